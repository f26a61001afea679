// The equaliser's sound held against figures recorded from its earlier, slower code path: every
// phase mode, static and dynamic bands of every type and stereo mode (near-Nyquist bands among
// them, where the digital design searches its warp), several rates and chunk sizes, and a move of
// the settings half way. Speed work on the equaliser must keep each figure within -90 dB of the
// programme level.
//
// The FIR modes' figures (marked in the figures file) were recorded again when those modes came
// to redesign their dynamic corrections at a lower rate (every 64 samples, and in between only for
// a move of more than 0.1 dB): a correction then lags its move by up to 0.1 dB for up to 64
// samples, which moved those scenarios' output by -19 to -37 dB (peak) and -44 to -63 dB (RMS) of
// the programme level, far beyond -90 dB. What the detectors publish did not move (see the moves
// test below); ZERO LATENCY, whose detectors are the double ones still and whose control
// rate is the earlier one, is bit for bit. (Earlier, the figures of scenarios 4, 5 and 8 had been
// recorded again when the FIR modes' detectors came to run in single precision: a move next to a
// 0.02 dB redesign step may cross it a block earlier or later.) They were recorded once more when
// the control points came every 128 samples in place of 64: single samples moved by -34 to -62 dB
// and the RMS windows by -48 to -78 dB of the programme level; the published moves again did not.
//
// Run with TORVELIN_EQ_REFERENCE_WRITE=<file> to write the figures of the code as it stands (only
// when a change of sound is meant), and with TORVELIN_EQ_REFERENCE_DUMP=<file> to write every
// output sample, for a bit-exact comparison of two builds.

#include "dsp/mix/BandEqualiser.h"

#include "support/EqBands.h"
#include "support/SoundFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
        int bandSet;   // 0: 24 dynamic bands as the benchmark has them; 1: every type, static and dynamic
        int model;
        int phaseMode;
        double sampleRate;
        int chunk;
    };

    EqBand band (BandType type, float hz, float gainDb, float q, int stereo)
    {
        return torvelin::test::eqBand (type, hz, gainDb, q, (StereoMode) stereo);
    }

    EqBand dynamicBand (EqBand b, float rangeDb, float thresholdDb)
    {
        b.dynamic = true;
        b.rangeDb = rangeDb;
        b.thresholdDb = thresholdDb;
        return b;
    }

    EqSettings settingsOf (const Scenario& sc)
    {
        EqSettings s;
        s.model = sc.model;
        s.phaseMode = sc.phaseMode;
        s.linearResolution = 1;

        if (sc.bandSet == 0)
        {
            for (int i = 0; i < numBands; ++i)
            {
                auto b = band (i % 4 == 3 ? BandType::highShelf : BandType::bell, 40.0f * std::pow (400.0f, (float) i / 23.0f),
                               i % 2 == 0 ? 3.0f : -2.5f, 1.2f, i % 5);
                s.bands[(size_t) i] = dynamicBand (b, -6.0f, -24.0f);
            }
            return s;
        }

        const float nyquistish = (float) (0.43 * sc.sampleRate);
        size_t i = 0;
        auto add = [&] (const EqBand& b) { s.bands[i++] = b; };
        add (band (BandType::lowCut, 30.0f, 0.0f, 1.0f, 0));
        s.bands[0].slope = 3;
        add (band (BandType::highCut, 0.4f * (float) sc.sampleRate, 0.0f, 1.0f, 0));
        s.bands[1].slope = 2;
        add (band (BandType::lowShelf, 120.0f, 4.0f, 1.0f, 0));
        add (band (BandType::tilt, 900.0f, 2.0f, 1.0f, 3));
        add (band (BandType::notch, 3100.0f, 0.0f, 4.0f, 1));
        add (band (BandType::bandPass, 6000.0f, 0.0f, 0.3f, 4));
        add (band (BandType::allPass, 700.0f, 0.0f, 2.0f, 2));
        add (band (BandType::flatTilt, 1000.0f, -3.0f, 1.0f, 0));
        add (band (BandType::highCut, 9000.0f, 0.0f, 0.8f, 1));
        s.bands[8].slope = 1;
        add (dynamicBand (band (BandType::bell, 250.0f, -2.0f, 2.0f, 0), -5.0f, -30.0f));
        add (dynamicBand (band (BandType::bell, 2500.0f, 1.0f, 1.5f, 3), 4.0f, -36.0f));
        add (dynamicBand (band (BandType::lowShelf, 90.0f, 2.0f, 0.8f, 4), -4.0f, -28.0f));
        add (dynamicBand (band (BandType::highShelf, 7000.0f, -1.0f, 1.0f, 1), -6.0f, -40.0f));
        add (dynamicBand (band (BandType::tilt, 1500.0f, 0.0f, 1.0f, 2), 3.0f, -34.0f));
        add (dynamicBand (band (BandType::bell, 0.8f * nyquistish, 2.0f, 3.0f, 0), -9.0f, -50.0f));
        add (dynamicBand (band (BandType::bell, nyquistish, -1.0f, 0.7f, 0), -12.0f, -50.0f));
        add (dynamicBand (band (BandType::highShelf, 0.7f * nyquistish, 0.0f, 1.4f, 3), 6.0f, -60.0f));
        add (dynamicBand (band (BandType::bell, 0.6f * nyquistish, 0.0f, 8.0f, 1), -8.0f, -55.0f));
        return s;
    }

    // What moves half way: a static gain, a frequency, a stereo mode and a dynamic range.
    void moveSettings (EqSettings& s)
    {
        s.bands[2].gainDb += 3.0f;
        s.bands[3].freqHz *= 1.5f;
        s.bands[9].stereo = 3;
        s.bands[10].rangeDb = -3.0f;
        s.dynReleaseMs = 60.0f;
    }

    std::vector<float> input (int n, int channel, double sampleRate)
    {
        juce::Random r (101 + channel);
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // Noise under a slow swell, so every detector crosses its threshold both ways, and a
            // high tone near the top bands.
            const double t = i / sampleRate;
            const double swell = 0.02 + 0.5 * (0.5 + 0.5 * std::sin (2.0 * 3.14159265358979 * (1.3 + channel * 0.4) * t));
            x[(size_t) i] = (float) (swell * (r.nextFloat() - 0.5f)
                                     + 0.05 * std::sin (2.0 * 3.14159265358979 * 0.41 * sampleRate * t));
        }
        return x;
    }

    std::vector<Scenario> scenarios()
    {
        std::vector<Scenario> list;
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        const int chunks[] = { 1, 64, 500, 4096 };
        int k = 0;
        for (int bandSet = 0; bandSet < 2; ++bandSet)
            for (int mode = 0; mode < 3; ++mode)
                for (int r = 0; r < 3; ++r)
                {
                    const int model = bandSet == 0 ? (int) EqModel::clean : (int) (k % 2 == 0 ? EqModel::console : EqModel::tube);
                    list.push_back ({ bandSet, model, mode, rates[r], chunks[k % 4] });
                    ++k;
                }
        // The rates and chunk sizes once more, crossed the other way.
        for (int mode = 0; mode < 3; ++mode)
            list.push_back ({ 0, (int) EqModel::punch, mode, 48000.0, chunks[(mode + 1) % 4] });
        return list;
    }

    // The dynamic bands' moves as the EQ graph reads them (dynamicGains) after a call, in band
    // order, after every call (after every 64th of a one-sample chunk, which would record 24 moves
    // per sample).
    int publicationStride (const Scenario& sc)
    {
        return sc.chunk == 1 ? 64 : 1;
    }

    // The stereo output of one scenario, offline (so the FIR kernels are designed in place and the
    // run is the same every time), and the moves it publishes.
    std::vector<std::vector<float>> render (const Scenario& sc, std::vector<float>* moves = nullptr)
    {
        const int n = (int) (0.6 * sc.sampleRate);
        std::vector<std::vector<float>> out { input (n, 0, sc.sampleRate), input (n, 1, sc.sampleRate) };

        BandEq eq;
        eq.prepare (sc.sampleRate, sc.chunk);
        eq.setOffline (true);
        auto settings = settingsOf (sc);
        for (int start = 0; start < n; start += sc.chunk)
        {
            if (start >= n / 2 && start - sc.chunk < n / 2)
                moveSettings (settings);
            const int count = std::min (sc.chunk, n - start);
            eq.apply (settings);
            float* channels[2] = { out[0].data() + start, out[1].data() + start };
            eq.process (channels, 2, count);
            if (moves != nullptr && (start / sc.chunk) % publicationStride (sc) == 0)
                for (int b = 0; b < numBands; ++b)
                    if (settings.bands[(size_t) b].dynamic)
                        moves->push_back (eq.dynamicGains[(size_t) b].load());
        }
        return out;
    }

    std::vector<double> figuresOf (const std::vector<float>& x)
    {
        return torvelin::test::soundFigures (x, numPoints, numWindows, 8, 7);
    }

    const double referenceFigures[][2][figuresPerChannel] = {
#include "EqSoundReferenceFigures.inc"
    };

    // Every scenario's output and moves, rendered once for the tests below.
    struct Rendered
    {
        std::vector<std::vector<float>> out;
        std::vector<float> moves;
    };

    const std::vector<Rendered>& rendered()
    {
        static const std::vector<Rendered> all = []
        {
            std::vector<Rendered> list;
            for (const auto& sc : scenarios())
            {
                Rendered r;
                r.out = render (sc, &r.moves);
                list.push_back (std::move (r));
            }
            return list;
        }();
        return all;
    }

    // The moves are recorded in thousandths of a dB (16 bits each, little-endian), scenario after
    // scenario.
    constexpr double moveUnitDb = 0.001;
}

TEST (EqSoundReference, EveryModeRateAndChunkSizeKeepsItsRecordedSound)
{
    const auto list = scenarios();
    const char* writePath = std::getenv ("TORVELIN_EQ_REFERENCE_WRITE");
    const char* dumpPath = std::getenv ("TORVELIN_EQ_REFERENCE_DUMP");
    FILE* write = writePath != nullptr ? std::fopen (writePath, "w") : nullptr;
    FILE* dump = dumpPath != nullptr ? std::fopen (dumpPath, "wb") : nullptr;

    if (write == nullptr)
    {
        ASSERT_EQ (std::size (referenceFigures), list.size());
    }

    for (size_t s = 0; s < list.size(); ++s)
    {
        const auto& sc = list[s];
        SCOPED_TRACE (testing::Message() << "scenario " << s << ": bands " << sc.bandSet << ", model " << sc.model
                                         << ", mode " << sc.phaseMode << ", " << sc.sampleRate << " Hz, chunk " << sc.chunk);
        const auto& out = rendered()[s].out;

        if (dump != nullptr)
            for (const auto& channel : out)
                std::fwrite (channel.data(), sizeof (float), channel.size(), dump);

        if (write != nullptr)
        {
            torvelin::test::writeFigureRecord (write, s, out, figuresOf);
            continue;
        }

        for (int c = 0; c < 2; ++c)
        {
            const auto figures = figuresOf (out[(size_t) c]);
            const auto* expected = referenceFigures[s][c];
            // -90 dB of the programme's level (the RMS over the whole run). The figures come from
            // glibc's maths; another maths library rounds a logarithm or a sine differently now and
            // then, which can move a dynamic band's redesign by one 0.02 dB step (about -55 dB for a
            // few samples), so there the figures are held to -50 dB, which still tells a wrong design.
#if defined (__GLIBC__)
            constexpr double toleranceDb = -90.0;
#else
            constexpr double toleranceDb = -50.0;
#endif
            torvelin::test::expectFiguresNear (out[(size_t) c], figures, expected, figuresPerChannel, toleranceDb, c);
        }
    }

    if (write != nullptr)
        std::fclose (write);
    if (dump != nullptr)
        std::fclose (dump);
}

// The moves the EQ graph shows, held against those recorded from the double-precision detectors
// the FIR modes had before their single-precision bank (tests/references/EqPublishedMoves.bin): a
// cheaper detector, or a change of how often a band's filter follows its move, must leave what the
// bands publish within 0.05 dB at every publication. Run with
// TORVELIN_EQ_MOVES_WRITE=<file> to write the moves of the code as it stands (only when a change
// of the detectors is meant).
TEST (EqSoundReference, EveryScenarioPublishesItsRecordedDynamicMoves)
{
    const auto list = scenarios();
    if (const char* writePath = std::getenv ("TORVELIN_EQ_MOVES_WRITE"))
    {
        FILE* write = std::fopen (writePath, "wb");
        ASSERT_NE (write, nullptr);
        for (size_t s = 0; s < list.size(); ++s)
            for (float g : rendered()[s].moves)
            {
                const auto q = (int16_t) std::lround (g / moveUnitDb);
                const unsigned char bytes[2] = { (unsigned char) (q & 0xff), (unsigned char) (((uint16_t) q >> 8) & 0xff) };
                std::fwrite (bytes, 1, 2, write);
            }
        std::fclose (write);
        return;
    }

    FILE* read = std::fopen (TORVELIN_SOURCE_DIR "/tests/references/EqPublishedMoves.bin", "rb");
    ASSERT_NE (read, nullptr);
    std::vector<double> recorded;
    for (unsigned char bytes[2]; std::fread (bytes, 1, 2, read) == 2;)
        recorded.push_back ((int16_t) (uint16_t) (bytes[0] | (bytes[1] << 8)) * moveUnitDb);
    std::fclose (read);

    size_t at = 0;
    for (size_t s = 0; s < list.size(); ++s)
    {
        const auto& sc = list[s];
        SCOPED_TRACE (testing::Message() << "scenario " << s << ": bands " << sc.bandSet << ", mode " << sc.phaseMode
                                         << ", " << sc.sampleRate << " Hz, chunk " << sc.chunk);
        const auto& moves = rendered()[s].moves;
        ASSERT_LE (at + moves.size(), recorded.size());
        double largest = 0.0, moved = 0.0;
        size_t worst = 0;
        for (size_t k = 0; k < moves.size(); ++k)
        {
            const double d = std::abs ((double) moves[k] - recorded[at + k]);
            moved = std::max (moved, std::abs (recorded[at + k]));
            if (d > largest)
            {
                largest = d;
                worst = k;
            }
        }
        // The recording's rounding (half a unit) on top of the 0.05 dB allowed.
        EXPECT_LE (largest, 0.05 + 0.5 * moveUnitDb) << "publication value " << worst << " of " << moves.size();
        // The scenario moves its bands at all: a run that publishes nothing would pass anything.
        EXPECT_GT (moved, 1.0);
        if (std::getenv ("TORVELIN_EQ_MOVES_REPORT") != nullptr)
            std::printf ("scenario %zu: %zu moves, largest %.2f dB, deviation %.5f dB\n", s, moves.size(), moved, largest);
        at += moves.size();
    }
    EXPECT_EQ (at, recorded.size());
}
