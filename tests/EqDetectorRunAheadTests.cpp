// ZERO LATENCY runs its detectors ahead over a whole call where the bands they follow cannot change
// before the call's end, and hands each block the envelopes the block before it left. That must
// give every output bit and every published move that running them block by block gives: at every
// chunk size and rate, in mono and stereo, while bands switch off (and leave the detectors while
// their cascades fade out) and on (and join them at their first design), change type, and while a
// bad value clears every filter part way through a call.

#include "dsp/mix/BandEqualiser.h"

#include "support/EqBands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace torvelin::mix;

namespace
{
    EqSettings dynamicSettings()
    {
        EqSettings s;
        s.model = (int32_t) EqModel::clean;
        s.phaseMode = (int32_t) PhaseMode::zeroLatency;
        for (int i = 0; i < numBands; ++i)
        {
            const auto type = i % 4 == 3 ? BandType::highShelf : i % 7 == 5 ? BandType::lowShelf : BandType::bell;
            auto b = torvelin::test::eqBand (type, 40.0f * std::pow (400.0f, (float) i / 23.0f), i % 2 == 0 ? 3.0f : -2.5f,
                                             1.2f, (StereoMode) (i % 5));
            b.dynamic = i % 6 != 4;
            b.rangeDb = i % 3 == 0 ? 5.0f : -7.0f;
            b.thresholdDb = i % 2 == 0 ? -26.0f : -38.0f;
            s.bands[(size_t) i] = b;
        }
        // One band starts off: it joins the detectors when it is switched on.
        s.bands[20].on = false;
        return s;
    }

    // The settings as they stand `done` samples in (a change lands at the next call).
    void moveSettings (EqSettings& s, int done, double rate)
    {
        const int second = (int) rate;
        if (done >= second / 4)
        {
            s.bands[7].on = false;      // leaves the detectors, its cascade fades out over many calls
            s.bands[20].on = true;      // joins them at its first design
        }
        if (done >= second / 2)
        {
            s.bands[9].type = (int32_t) BandType::lowShelf;
            s.bands[7].on = true;
        }
        if (done >= 3 * second / 4)
            s.bands[12].dynamic = false;
    }

    std::vector<std::vector<float>> input (int n, double rate)
    {
        std::vector<std::vector<float>> x (2, std::vector<float> ((size_t) n));
        juce::Random r (23);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                x[(size_t) c][(size_t) i] = (r.nextFloat() - 0.5f) * 0.8f * (0.03f + std::abs (std::sin ((float) (i / rate) * 3.0f + (float) c)));
        // A NaN and, later, a value the output stage rejects: each clears every filter and detector.
        x[0][(size_t) (n / 3 + 5)] = std::numeric_limits<float>::quiet_NaN();
        x[1][(size_t) (2 * n / 3 + 11)] = 3.0e7f;
        return x;
    }

    struct Render
    {
        std::vector<std::vector<float>> out;
        std::vector<float> moves; // every band's published move after every call
    };

    Render render (bool runAhead, int chunk, double rate, int numChannels)
    {
        const int length = (int) rate; // one second
        Render r;
        r.out = input (length, rate);
        BandEq eq;
        eq.prepare (rate, chunk);
        eq.setOffline (true);
        eq.setDetectorRunAhead (runAhead);
        auto settings = dynamicSettings();
        for (int at = 0; at < length; at += chunk)
        {
            const int n = std::min (chunk, length - at);
            moveSettings (settings, at, rate);
            eq.apply (settings);
            float* channels[2] = { r.out[0].data() + at, r.out[1].data() + at };
            eq.process (channels, numChannels, n);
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

TEST (EqDetectorRunAhead, GivesTheBitsOfDetectorsRunBlockByBlock)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int chunk : { 1, 7, 37, 64, 500, 512, 4096 })
            for (int numChannels : { 2, 1 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, chunks of " << chunk << ", " << numChannels << " channel(s)");
                const auto plain = render (false, chunk, rate, numChannels);
                const auto ahead = render (true, chunk, rate, numChannels);
                EXPECT_EQ (firstDifference (ahead.moves, plain.moves), -1);
                for (int c = 0; c < numChannels; ++c)
                    EXPECT_EQ (firstDifference (ahead.out[(size_t) c], plain.out[(size_t) c]), -1) << "channel " << c;

                // The bands moved, and the clears left no stuck value behind.
                float lowest = 0.0f, highest = 0.0f;
                for (float g : ahead.moves)
                {
                    lowest = std::min (lowest, g);
                    highest = std::max (highest, g);
                }
                EXPECT_LT (lowest, -1.0f);
                EXPECT_GT (highest, 1.0f);
                for (int c = 0; c < numChannels; ++c)
                    EXPECT_TRUE (std::isfinite (ahead.out[(size_t) c].back()));
            }
}
