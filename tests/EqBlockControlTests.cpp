// The equaliser's control works block by block (16 samples), whatever the host's chunk: a chunk of
// many blocks skips the work a settled band does not need between its first and last block (the
// bands' moves are published at a chunk's end), so it must give every bit a chunk of one block
// gives, as the settings move under it: gains, frequencies and types gliding, thresholds, ranges
// and the dynamic switch changing, bands switching off and on, the gain scale, a reset, a bad
// sample, and a spell in a FIR mode, where the corrections design the dynamic moves apart.

#include "dsp/mix/BandEqualiser.h"

#include "support/EqBands.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace torvelin::mix;

namespace
{
    constexpr int longChunk = 32 * BandEq::blockLength;

    EqSettings startSettings (int model)
    {
        EqSettings s;
        s.model = model;
        s.phaseMode = (int32_t) PhaseMode::zeroLatency;
        for (int i = 0; i < numBands; ++i)
        {
            const auto type = i == 0 ? BandType::lowCut : i % 4 == 3 ? BandType::highShelf : i % 7 == 5 ? BandType::lowShelf : BandType::bell;
            auto b = torvelin::test::eqBand (type, 40.0f * std::pow (400.0f, (float) i / 23.0f), i % 2 == 0 ? 3.0f : -2.5f,
                                             1.2f, (StereoMode) (i % 5));
            b.dynamic = i % 6 != 4;
            b.rangeDb = i % 3 == 0 ? 5.0f : -7.0f;
            b.thresholdDb = i % 2 == 0 ? -26.0f : -38.0f;
            s.bands[(size_t) i] = b;
        }
        return s;
    }

    // The settings as they stand at chunk k of the long chunks.
    void moveSettings (EqSettings& s, int k)
    {
        switch (k)
        {
            case 6:  s.bands[2].gainDb = -6.0f; s.bands[5].freqHz *= 2.0f; break;
            case 9:  s.bands[8].thresholdDb = -12.0f; s.bands[11].rangeDb = 2.0f; break;
            case 12: s.bands[3].dynamic = false; s.bands[4].dynamic = true; s.bands[13].on = false; break;
            case 15: s.gainScale = 60.0f; s.bands[6].type = (int32_t) BandType::highShelf; break;
            case 18: s.bands[13].on = true; s.bands[10].rangeDb = 0.0f; s.bands[9].q = 4.0f; break;
            case 21: s.phaseMode = (int32_t) PhaseMode::linearPhase; break;
            case 26: s.phaseMode = (int32_t) PhaseMode::zeroLatency; s.bands[3].dynamic = true; break;
            case 30: s.bands[14].thresholdDb = std::numeric_limits<float>::quiet_NaN(); break;
            case 33: s.bands[14].thresholdDb = -30.0f; s.bands[16].gainDb = 0.0f; break;
            default: break;
        }
    }

    std::vector<std::vector<float>> input (int n)
    {
        std::vector<std::vector<float>> x (2, std::vector<float> ((size_t) n));
        juce::Random r (41);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                x[(size_t) c][(size_t) i] = (r.nextFloat() - 0.5f) * 0.7f * (0.05f + std::abs (std::sin ((float) i * 0.0009f + (float) c)));
        // A stretch of silence (the moves fall back), then a bad sample (every filter cleared).
        for (int i = 40 * longChunk; i < 43 * longChunk; ++i)
            x[0][(size_t) i] = x[1][(size_t) i] = 0.0f;
        x[1][(size_t) (45 * longChunk + 100)] = std::numeric_limits<float>::quiet_NaN();
        return x;
    }

    struct Render
    {
        std::vector<std::vector<float>> out;
        std::vector<float> moves; // every band's published move after every long chunk
    };

    // In calls of `chunk` samples (a divisor of longChunk), the settings moved and the moves read
    // at the long chunks' boundaries only.
    Render render (int chunk, int model, int numChannels)
    {
        constexpr int numLong = 50;
        Render r;
        r.out = input (numLong * longChunk);
        BandEq eq;
        eq.prepare (48000.0, longChunk);
        eq.setOffline (true);
        auto settings = startSettings (model);
        for (int k = 0; k < numLong; ++k)
        {
            moveSettings (settings, k);
            if (k == 36)
                eq.reset();
            for (int at = 0; at < longChunk; at += chunk)
            {
                eq.apply (settings);
                float* channels[2] = { r.out[0].data() + k * longChunk + at, r.out[1].data() + k * longChunk + at };
                eq.process (channels, numChannels, chunk);
            }
            for (const auto& g : eq.dynamicGains)
                r.moves.push_back (g.load());
        }
        return r;
    }

    long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return 0;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return (long) i;
        return -1;
    }
}

TEST (EqBlockControl, ALongChunkGivesTheBitsOfOneBlockChunks)
{
    for (int model : { (int) EqModel::clean, (int) EqModel::tube })
        for (int numChannels : { 2, 1 })
        {
            SCOPED_TRACE (testing::Message() << "model " << model << ", " << numChannels << " channel(s)");
            const auto blocks = render (BandEq::blockLength, model, numChannels);
            const auto chunks = render (longChunk, model, numChannels);
            EXPECT_EQ (firstDifference (chunks.moves, blocks.moves), -1);
            for (int c = 0; c < numChannels; ++c)
            {
                EXPECT_EQ (firstDifference (chunks.out[(size_t) c], blocks.out[(size_t) c]), -1) << "channel " << c;
                for (float v : chunks.out[(size_t) c])
                    ASSERT_TRUE (std::isfinite (v));
            }
            // The bands did move, both ways.
            float lowest = 0.0f, highest = 0.0f;
            for (float g : chunks.moves)
            {
                lowest = std::min (lowest, g);
                highest = std::max (highest, g);
            }
            EXPECT_LT (lowest, -1.0f);
            EXPECT_GT (highest, 1.0f);
        }
}

// The FIR modes redesign a dynamic band's correction for a move of more than 0.02 dB only every
// firControlSamples (128) samples, and in between only once the move has gone more than 0.1 dB from the design: a fast
// attack or release still follows in steps of 0.1 dB, a slow move is not designed at every block.
// Watched after every one-block call (each publishes its block's moves): a sharp swell that sends
// the bands far both ways, in both FIR modes.
TEST (EqBlockControl, FirCorrectionsFollowTheirMovesAtTheLowerControlRate)
{
    for (const auto mode : { PhaseMode::linearPhase, PhaseMode::naturalPhase })
    {
        SCOPED_TRACE ((int) mode);
        auto settings = startSettings ((int) EqModel::clean);
        settings.phaseMode = (int32_t) mode;
        settings.dynAttackMs = 2.0f;
        BandEq eq;
        eq.prepare (48000.0, BandEq::blockLength);
        eq.setOffline (true);

        constexpr int calls = 3000;
        constexpr int perControl = BandEq::firControlSamples / BandEq::blockLength;
        juce::Random random (7);
        std::array<double, numBands> designed {};
        int between = 0, caughtUp = 0, atControl = 0;
        float l[BandEq::blockLength], r[BandEq::blockLength];
        for (int k = 0; k < calls; ++k)
        {
            // Loud and quiet by turns, 0.1 s each, with a hard edge.
            const float level = (k / 300) % 2 == 0 ? 0.6f : 0.003f;
            for (int i = 0; i < BandEq::blockLength; ++i)
            {
                l[i] = level * (random.nextFloat() - 0.5f);
                r[i] = level * (random.nextFloat() - 0.5f);
            }
            float* channels[2] = { l, r };
            eq.apply (settings);
            eq.process (channels, 2, BandEq::blockLength);

            const bool control = k % perControl == 0;
            for (size_t b = 0; b < (size_t) numBands; ++b)
            {
                if (! settings.bands[b].dynamic)
                    continue;
                const double move = eq.dynamicGains[b].load();
                const double now = eq.getBandState ((int) b).lastDynamicGain;
                if (k > 0)
                {
                    const double lag = std::abs (move - designed[b]);
                    const bool redesigned = now != designed[b];
                    // Designed again exactly when the move has gone beyond the step that holds
                    // now, and then for the move.
                    ASSERT_EQ (redesigned, lag > (control ? 0.02 : 0.1)) << "call " << k << ", band " << b;
                    if (redesigned)
                        ASSERT_EQ (now, move);
                    between += ! control && ! redesigned && lag > 0.02 + 1.0e-6;
                    caughtUp += ! control && redesigned;
                    atControl += control && redesigned;
                }
                designed[b] = now;
            }
        }
        // Moves beyond the redesign step waited for a control point, fast ones caught up in
        // between, and slow ones were designed at the control points.
        EXPECT_GT (between, 100);
        EXPECT_GT (caughtUp, 100);
        EXPECT_GT (atControl, 100);
    }
}

// The FIR modes voice the TUBE colour a run of up to 16 samples at a time: every sample's curve
// first (two samples to a register), then the DC blockers. In calls of one sample every run is one
// sample long and goes through the two-lane curve alone, so both must give the same bits, also where
// an output beyond the limit clears every filter part way through a run (that run is then voiced
// again from its start, sample by sample).
TEST (EqBlockControl, FirTubeColourOfARunGivesTheBitsOfOneSampleAtATime)
{
    for (const auto mode : { PhaseMode::linearPhase, PhaseMode::naturalPhase })
    {
        SCOPED_TRACE ((int) mode);
        auto s = startSettings ((int) EqModel::tube);
        s.phaseMode = (int32_t) mode;
        for (auto& b : s.bands)
            b.dynamic = false; // a dynamic band's moves are decided on whole blocks

        constexpr int length = 50 * longChunk; // the whole of `input`, with its silence and bad sample
        constexpr int burstAt = 20 * longChunk + 83;
        auto render = [&] (int chunk)
        {
            auto x = input (length);
            x[0][(size_t) burstAt] = 4.0e6f; // its response passes the limit part way through a run
            BandEq eq;
            eq.prepare (48000.0, longChunk);
            eq.setOffline (true);
            for (int at = 0; at < length; at += chunk)
            {
                eq.apply (s);
                float* channels[2] = { x[0].data() + at, x[1].data() + at };
                eq.process (channels, 2, chunk);
            }
            return x;
        };
        const auto runs = render (longChunk);
        const auto samples = render (1);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (firstDifference (runs[(size_t) c], samples[(size_t) c]), -1) << c;

        // The output was cleared at a sample that is not the first of a run, after the burst and
        // with sound before it, and it plays on after the clear.
        const auto& left = runs[0];
        long cleared = -1;
        for (long i = burstAt; i < length && cleared < 0; ++i)
            if (left[(size_t) i] == 0.0f && left[(size_t) i - 1] != 0.0f)
                cleared = i;
        ASSERT_GT (cleared, 0);
        EXPECT_NE (cleared % BandEq::blockLength, 0) << cleared;
        EXPECT_GT (std::abs (left[(size_t) length - 1]), 0.0f);
    }
}
