// torvelin_vox_render record DIR   renders every spec at 44.1 and 96 kHz and writes DIR/<name>.f32
// torvelin_vox_render compare DIR  renders them again and compares with what DIR holds
//
// The specs: the default chain, it with the tuner off, the minimal chain with the tuner on and off,
// one with every stage on, and every factory vocal chain. The signal (mono, 400 blocks of 512) has a
// gliding sung tone with vibrato, pauses of silence, sibilant noise bursts, a swelling noise with a
// loud top octave and a held note. For each render compare prints a 64-bit FNV-1a hash of every
// output bit, whether it is identical, and the largest sample difference in dB relative to the
// render's peak (the figure a faster form must keep at or below -90 dB).

#include "dsp/vox/VoxChain.h"
#include "presets/factory/generator/GivenRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr int blockSize = 512;
    constexpr int numBlocks = 400;

    struct Spec { std::string name; std::string text; };

    std::vector<Spec> specs()
    {
        std::vector<Spec> list;
        const std::string def = torvelin::vox::defaultVocalChainSpec().toStdString();
        list.push_back ({ "default", def });
        list.push_back ({ "default-tune-off", def + ";tune=0" });
        list.push_back ({ "minimal-tune-on", "tune=1;c1=-20:1:10:120:0;c2=1;gritmix=0;exc=0" });
        list.push_back ({ "minimal-tune-off", "tune=0;c1=-20:1:10:120:0;c2=1;gritmix=0;exc=0" });
        list.push_back ({ "everything",
                          "tune=1;layers=12:0.5,-12:0.4,7:0.3;double=0.3;flange=0.2;micro=0.2;chorus=0.3;thick=0.2;"
                          "slaps=25:0.3:0,60:0.12:1;e16=0.3:0.2;pp=0.5:0.4:0.3:0.5;tape=120:0.3:0.2;"
                          "room=0.4:0.2;plate=2:0.3:300:7000;shimmer=0.5;lp2=9000;hp2=120;grit=2;c1=-24:4:5:80:4;c2=6;"
                          "gritmix=0.3;exc=0.8;eq=1:109.5:3,1:212.1:-7,1:424.3:1.51,1:848.5:1.66,1:1732:3.84,1:3536:3.91,"
                          "1:6325:-5.5,1:9798:12,1:1.47e+04:12" });
        for (const auto& c : torvelin::factory::given::singleChains)
            list.push_back ({ "chain-" + std::to_string (c.index), c.spec });
        for (const auto& f : torvelin::factory::given::families)
            list.push_back ({ "lead-" + std::to_string (f.firstIndex), f.leadSpec });
        return list;
    }

    std::vector<float> voiceSignal (double sr)
    {
        const int n = blockSize * numBlocks;
        std::vector<float> x ((size_t) n, 0.0f);
        std::mt19937 rng (54);
        std::normal_distribution<float> gauss (0.0f, 1.0f);
        double phase = 0.0;
        float hpState = 0.0f, prev = 0.0f;
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < n; ++i)
        {
            const double u = (double) i / n; // 0 ... 1 over the render
            const double sec = i / sr;
            float v = 0.0f;
            // Sung phrases with a glide (200 -> 330 Hz) and vibrato; pauses between them.
            const bool singing = (u > 0.02 && u < 0.22) || (u > 0.30 && u < 0.55) || (u > 0.80 && u < 0.97);
            const double f = 200.0 * std::pow (1.65, std::clamp ((u - 0.30) / 0.25, 0.0, 1.0))
                             * std::pow (2.0, 0.4 * std::sin (2.0 * pi * 5.5 * sec) / 12.0);
            phase += f / sr;
            phase -= std::floor (phase);
            if (singing)
            {
                double s = 0.0;
                for (int k = 1; k <= 8; ++k)
                    s += std::sin (2.0 * pi * k * phase) / k;
                v += (float) (0.25 * s);
            }
            // Sibilance: high-passed noise bursts at the phrases' edges.
            const float noise = gauss (rng);
            hpState = 0.6f * hpState + noise - prev;
            prev = noise;
            const bool sibilant = (u > 0.20 && u < 0.235) || (u > 0.52 && u < 0.56) || (u > 0.77 && u < 0.80);
            if (sibilant)
                v += 0.15f * hpState;
            // A swelling noise with a loud top octave (as the peers are timed on).
            if (u > 0.60 && u < 0.75)
                v += (float) (0.3 * std::sin (pi * (u - 0.60) / 0.15)) * 0.5f * noise;
            x[(size_t) i] = v;
        }
        return x;
    }

    std::vector<float> render (const std::string& spec, double sr)
    {
        torvelin::vox::VoxChain chain;
        chain.prepare (sr, blockSize, 2);
        chain.setParams (torvelin::vox::parseSpec (juce::String (spec)));
        const auto input = voiceSignal (sr);
        std::vector<float> out ((size_t) (2 * blockSize * numBlocks));
        std::vector<float> left (blockSize), right (blockSize);
        for (int b = 0; b < numBlocks; ++b)
        {
            chain.process (input.data() + b * blockSize, left.data(), right.data(), blockSize, 120.0, 0.7f);
            for (int i = 0; i < blockSize; ++i)
            {
                out[(size_t) (2 * (b * blockSize + i))] = left[(size_t) i];
                out[(size_t) (2 * (b * blockSize + i) + 1)] = right[(size_t) i];
            }
        }
        return out;
    }

    uint64_t fnv (const std::vector<float>& v)
    {
        uint64_t h = 1469598103934665603ull;
        const auto* bytes = reinterpret_cast<const unsigned char*> (v.data());
        for (size_t i = 0; i < v.size() * sizeof (float); ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
        return h;
    }
}

int main (int argc, char** argv)
{
    if (argc != 3 || (std::strcmp (argv[1], "record") != 0 && std::strcmp (argv[1], "compare") != 0))
    {
        std::fprintf (stderr, "usage: %s record|compare DIR\n", argv[0]);
        return 2;
    }
    const bool recording = std::strcmp (argv[1], "record") == 0;
    const std::string dir = argv[2];
    int identical = 0, within = 0, beyond = 0;
    double worstDb = -1000.0;

    for (const auto& spec : specs())
    {
        for (const double sr : { 44100.0, 96000.0 })
        {
            const auto out = render (spec.text, sr);
            const std::string file = dir + "/" + spec.name + "-" + std::to_string ((int) sr) + ".f32";
            if (recording)
            {
                std::ofstream (file, std::ios::binary).write (reinterpret_cast<const char*> (out.data()),
                                                              (std::streamsize) (out.size() * sizeof (float)));
                std::printf ("%-22s %6d  %016llx\n", spec.name.c_str(), (int) sr, (unsigned long long) fnv (out));
                continue;
            }
            std::vector<float> before (out.size());
            std::ifstream in (file, std::ios::binary);
            if (! in.read (reinterpret_cast<char*> (before.data()), (std::streamsize) (before.size() * sizeof (float))))
            {
                std::printf ("%-22s %6d  no recording\n", spec.name.c_str(), (int) sr);
                ++beyond;
                continue;
            }
            double peak = 0.0, maxDiff = 0.0;
            for (size_t i = 0; i < out.size(); ++i)
            {
                peak = std::max (peak, (double) std::abs (before[i]));
                const double d = std::abs ((double) out[i] - (double) before[i]);
                maxDiff = std::isnan (d) ? 1.0e30 : std::max (maxDiff, d);
            }
            const bool same = fnv (out) == fnv (before);
            const double db = maxDiff > 0.0 ? 20.0 * std::log10 (maxDiff / std::max (peak, 1e-30)) : -1000.0;
            worstDb = std::max (worstDb, db);
            same ? ++identical : (db <= -90.0 ? ++within : ++beyond);
            std::printf ("%-22s %6d  %016llx  %s", spec.name.c_str(), (int) sr, (unsigned long long) fnv (out),
                         same ? "identical" : db <= -90.0 ? "within" : "BEYOND");
            if (! same)
                std::printf ("  max difference %.1f dB below peak %.3f", -db, peak);
            std::printf ("\n");
        }
    }
    if (! recording)
        std::printf ("identical %d, within -90 dB %d, beyond %d; worst %.1f dB\n", identical, within, beyond, worstDb);
    return beyond == 0 ? 0 : 1;
}
