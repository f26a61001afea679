#include "support/HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The transposed sound lands where the host expects it: while transpose is not 0 the processor
// reports one fixed latency, the same for every amount, and what comes out lines up with it (the
// shifted sound came out 6-21 ms late with a latency of 0 reported, so a host's compensation was
// off by 300-1,000 samples whenever transpose was not 0).

using torvelin::test::HostHarness;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Clicks and plucks, one every 200 ms from 100 ms on; a pluck is a decaying tone whose partials
    // all start at their peak, so its onset is its first sample.
    std::vector<float> onsetSignal (double sr, bool plucks, int length, std::vector<int>& onsets)
    {
        std::vector<float> x ((size_t) length, 0.0f);
        for (int start = (int) (0.1 * sr); start + (int) (0.1 * sr) < length; start += (int) (0.2 * sr))
        {
            onsets.push_back (start);
            if (! plucks)
            {
                x[(size_t) start] = 0.5f;
                continue;
            }
            const double hz = 196.0;
            for (int i = 0; i < (int) (0.12 * sr); ++i)
            {
                const double t = i / sr;
                double v = 0.0;
                for (int k = 1; k <= 8; ++k)
                    v += std::cos (2.0 * pi * hz * k * t) / k;
                x[(size_t) (start + i)] = (float) (0.15 * std::exp (-t / 0.04) * v);
            }
        }
        return x;
    }

    // The first sample of [from, to) whose magnitude reaches a quarter of the stretch's peak.
    int onsetIn (const std::vector<float>& y, int from, int to)
    {
        from = std::max (from, 0);
        to = std::min (to, (int) y.size());
        float peak = 0.0f;
        for (int i = from; i < to; ++i)
            peak = std::max (peak, std::abs (y[(size_t) i]));
        for (int i = from; i < to; ++i)
            if (std::abs (y[(size_t) i]) >= 0.25f * peak && peak > 1.0e-4f)
                return i;
        return -1;
    }

    struct LatencyCounter : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                ++changes;
        }
    };
}

class TransposeLatency : public ::testing::TestWithParam<double> {};

TEST_P (TransposeLatency, OnsetsComeOutAtTheReportedLatencyForEveryAmount)
{
    const double sr = GetParam();
    const int block = 512;
    int fixedLatency = -1;

    for (int semitones : { 0, 12, 7, 1, -1, -5, -12 })
        for (bool plucks : { false, true })
        {
            HostHarness h;
            h.setParameter ("transpose", (float) semitones);
            h.prepare (sr, block);
            const int latency = h.processor->getLatencySamples();
            if (semitones == 0)
            {
                EXPECT_EQ (latency, 0);
            }
            else
            {
                // One latency for every amount, a grain (30 ms) and two samples.
                EXPECT_EQ (latency, (int) std::ceil (0.03 * sr) + 2) << sr;
                if (fixedLatency >= 0)
                    EXPECT_EQ (latency, fixedLatency) << semitones;
                fixedLatency = latency;
            }

            std::vector<int> onsets;
            const int length = (int) (1.5 * sr) / block * block;
            const auto x = onsetSignal (sr, plucks, length, onsets);
            std::vector<float> y ((size_t) length);
            juce::AudioBuffer<float> b (2, block);
            for (int start = 0; start < length; start += block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    b.copyFrom (ch, 0, x.data() + start, block);
                h.process (b);
                std::copy (b.getReadPointer (0), b.getReadPointer (0) + block, y.begin() + start);
            }

            const int tolerance = (int) std::lround (0.001 * sr);
            const int reach = (int) (0.05 * sr);
            for (const int onset : onsets)
            {
                const int in = onsetIn (x, onset - reach, onset + reach);
                const int out = onsetIn (y, onset + latency - reach, onset + latency + reach);
                ASSERT_GE (out, 0) << sr << " Hz, " << semitones << " semitones";
                EXPECT_NEAR (out - latency, in, tolerance)
                    << sr << " Hz, " << semitones << " semitones, " << (plucks ? "pluck" : "click") << " at " << onset
                    << ": " << 1000.0 * (out - latency - in) / sr << " ms";
            }
        }
}

INSTANTIATE_TEST_SUITE_P (Rates, TransposeLatency, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (TransposeLatency, ChangesOnlyBetweenZeroAndNotZero)
{
    HostHarness h;
    h.prepare (48000.0, 512);
    LatencyCounter counter;
    h.processor->addListener (&counter);
    ASSERT_EQ (h.processor->getLatencySamples(), 0);
    const int fixed = (int) std::ceil (0.03 * 48000.0) + 2;

    auto automate = [&] (float semitones)
    {
        h.setParameter ("transpose", semitones);
        h.processSilence (8);
        torvelin::test::pumpMessagesUntil ([] { return false; }, 150); // the updater polls every 20 ms
    };

    automate (3.0f);
    EXPECT_EQ (h.processor->getLatencySamples(), fixed);
    EXPECT_EQ (counter.changes, 1); // one announcement for 0 -> +3

    automate (5.0f);
    automate (-7.0f);
    EXPECT_EQ (h.processor->getLatencySamples(), fixed);
    EXPECT_EQ (counter.changes, 1); // none while it moves between non-zero amounts

    automate (0.0f);
    EXPECT_EQ (h.processor->getLatencySamples(), 0);
    EXPECT_EQ (counter.changes, 2);

    // The equaliser's linear-phase latency adds to it.
    h.setParameter ("eqPhase", 2.0f);
    automate (4.0f);
    EXPECT_EQ (h.processor->getLatencySamples(), 2304 + fixed);
    h.processor->removeListener (&counter);
}

// While a shift is asked for, the dry signal under its fade comes out as late as the shifted sound
// (it moves there in the fade's first 5 ms, so a shift that starts under a sound does not click): a
// click played while transpose fades in is heard once, at the reported latency, not also at once.
TEST (TransposeLatency, TheDryUnderTheFadeIsAsLateAsTheShift)
{
    const double sr = 48000.0;
    HostHarness h;
    h.setParameter ("transpose", 5.0f);
    h.prepare (sr, 512);
    const int latency = h.processor->getLatencySamples();

    juce::AudioBuffer<float> b (2, 512);
    const int click = 300; // 6.25 ms into the 30 ms fade: the dry is still most of the output
    b.clear();
    b.setSample (0, click, 0.5f);
    b.setSample (1, click, 0.5f);
    std::vector<float> y;
    for (int k = 0; k < 8; ++k)
    {
        h.process (b);
        y.insert (y.end(), b.getReadPointer (0), b.getReadPointer (0) + 512);
        b.clear();
    }
    float early = 0.0f;
    for (int i = 0; i < click + latency - 48; ++i)
        early = std::max (early, std::abs (y[(size_t) i]));
    EXPECT_LT (early, 1.0e-4f);
    EXPECT_NEAR (onsetIn (y, 0, (int) y.size()), click + latency, 2);
}
