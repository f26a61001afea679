// The rack's compressor, tape and drift held against figures recorded from their earlier code:
// every compressor model at slow and fast speeds (the two-stage and auto-release followers among
// them), tape and drift, several rates and chunk sizes, and a move of the settings half way. Speed
// work on these stages must keep each figure within -90 dB of the programme level.
//
// Run with TORVELIN_RACK_REFERENCE_WRITE=<file> to write the figures of the code as it stands (only
// when a change of sound is meant).

#include "dsp/mix/MixRack.h"

#include "support/SoundFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace torvelin::mix;

namespace
{
    constexpr int numPoints = 32;      // single samples per channel
    constexpr int numWindows = 8;      // RMS windows per channel
    constexpr int figuresPerChannel = numPoints + numWindows;

    struct Scenario
    {
        int compType;
        float speed;
        double sampleRate;
        int chunk;
    };

    std::vector<Scenario> scenarios()
    {
        std::vector<Scenario> list;
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        const int chunks[] = { 1, 64, 500, 4096 };
        const float speeds[] = { 10.0f, 50.0f, 90.0f };
        int k = 0;
        for (int type = 1; type <= 4; ++type)
            for (int r = 0; r < 3; ++r, ++k)
                list.push_back ({ type, speeds[(k + type) % 3], rates[r], chunks[k % 4] });
        return list;
    }

    RackSettings settingsOf (const Scenario& sc)
    {
        RackSettings s;
        s.rackOn = true;
        s.eq.model = (int32_t) EqModel::off;
        s.compType = sc.compType;
        s.compAmt = 70.0f;
        s.compSpeed = sc.speed;
        s.compMix = 90.0f;
        s.rackTape = 60.0f;
        s.rackDrift = 50.0f;
        s.rackOrder = 0;
        return s;
    }

    // What moves half way: the amount, the speed, the mix, tape and drift (their ramps run on).
    void moveSettings (RackSettings& s)
    {
        s.compAmt = 35.0f;
        s.compSpeed = 100.0f - s.compSpeed;
        s.compMix = 100.0f;
        s.rackTape = 20.0f;
        s.rackDrift = 85.0f;
    }

    std::vector<float> input (int n, int channel, double sampleRate)
    {
        juce::Random r (301 + channel);
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // Noise under a swell deep enough that the compressor attacks and releases, and a
            // low tone for the tape's bump and saturation.
            const double t = i / sampleRate;
            const double swell = 0.01 + 0.7 * std::pow (0.5 + 0.5 * std::sin (2.0 * 3.14159265358979 * (2.1 + channel * 0.3) * t), 2.0);
            x[(size_t) i] = (float) (swell * (r.nextFloat() - 0.5f) + 0.1 * std::sin (2.0 * 3.14159265358979 * 70.0 * t));
        }
        return x;
    }

    std::vector<std::vector<float>> render (const Scenario& sc)
    {
        const int n = (int) (0.8 * sc.sampleRate);
        std::vector<std::vector<float>> out { input (n, 0, sc.sampleRate), input (n, 1, sc.sampleRate) };

        MixRack rack;
        rack.prepare (sc.sampleRate, sc.chunk);
        rack.setNonRealtime (true);
        auto settings = settingsOf (sc);
        juce::AudioBuffer<float> block (2, sc.chunk);
        for (int start = 0; start < n; start += sc.chunk)
        {
            if (start >= n / 2 && start - sc.chunk < n / 2)
                moveSettings (settings);
            const int count = std::min (sc.chunk, n - start);
            rack.setSettings (settings);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, out[(size_t) c].data() + start, count);
            rack.process (block, count, false);
            for (int c = 0; c < 2; ++c)
                std::copy (block.getReadPointer (c), block.getReadPointer (c) + count, out[(size_t) c].data() + start);
        }
        return out;
    }

    std::vector<double> figuresOf (const std::vector<float>& x)
    {
        return torvelin::test::soundFigures (x, numPoints, numWindows, 16, 5);
    }

    const double referenceFigures[][2][figuresPerChannel] = {
#include "MixRackSoundReferenceFigures.inc"
    };
}

TEST (MixRackSoundReference, EveryCompressorRateAndChunkSizeKeepsItsRecordedSound)
{
    const auto list = scenarios();
    const char* writePath = std::getenv ("TORVELIN_RACK_REFERENCE_WRITE");
    FILE* write = writePath != nullptr ? std::fopen (writePath, "w") : nullptr;
    if (write == nullptr)
    {
        ASSERT_EQ (std::size (referenceFigures), list.size());
    }

    for (size_t s = 0; s < list.size(); ++s)
    {
        const auto& sc = list[s];
        SCOPED_TRACE (testing::Message() << "scenario " << s << ": compressor " << sc.compType << ", speed " << sc.speed
                                         << ", " << sc.sampleRate << " Hz, chunk " << sc.chunk);
        const auto out = render (sc);

        if (write != nullptr)
        {
            torvelin::test::writeFigureRecord (write, s, out, figuresOf);
            continue;
        }

        for (int c = 0; c < 2; ++c)
        {
            const auto figures = figuresOf (out[(size_t) c]);
            const auto* expected = referenceFigures[s][c];
            // Another maths library may round a logarithm or an exponential differently; the
            // compressor's state carries such a step on for a while, but far below -90 dB.
            torvelin::test::expectFiguresNear (out[(size_t) c], figures, expected, figuresPerChannel, -90.0, c);
        }
    }

    if (write != nullptr)
        std::fclose (write);
}
