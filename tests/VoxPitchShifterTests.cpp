#include "VoxTunerRig.h"

//==============================================================================
// Ring buffer and pitch shifter

TEST (VoxRingBuffer, SizesToAPowerOfTwoWithFourSpareSamples)
{
    const std::pair<int, int> cases[] = { { 0, 4 }, { 4, 8 }, { 12, 16 }, { 13, 32 }, { 97020, 131072 } };
    for (auto [n, size] : cases)
    {
        RingBuffer r;
        r.setMinSize (n);
        EXPECT_EQ ((int) r.samples.size(), size) << n;
        EXPECT_EQ (r.mask, size - 1);
        EXPECT_EQ (r.index, 0);
    }
}

TEST (VoxRingBuffer, ReadsInterpolatedAndLimitsTheDelay)
{
    RingBuffer r;
    r.setMinSize (12); // 16 slots
    for (int i = 0; i < 10; ++i)
        r.write ((float) i);

    EXPECT_FLOAT_EQ (r.readAt (1.0), 9.0f);   // the newest sample
    EXPECT_FLOAT_EQ (r.readAt (2.5), 7.5f);
    EXPECT_FLOAT_EQ (r.readAt (0.2), 9.0f);   // below one sample: one sample
    EXPECT_FLOAT_EQ (r.readAt (100.0), r.readAt (13.0)); // beyond mask - 2: mask - 2
}

TEST (VoxPitchShifter, PrepareSizesTheWindowAndTheRing)
{
    PitchShifter s;
    s.ratio = 1.5f;
    s.pitchSync.store (true);
    s.prepare (44100.0, 28.0);
    EXPECT_DOUBLE_EQ (s.length, 1234.8);
    EXPECT_DOUBLE_EQ (s.baseLength, 1234.8);
    EXPECT_EQ (s.ring.samples.size(), 4096u); // >= 2 * 1234 + 12
    EXPECT_FLOAT_EQ (s.ratio, 1.5f);          // kept
    EXPECT_TRUE (s.pitchSync.load());

    s.prepare (48000.0, 60.0);
    EXPECT_DOUBLE_EQ (s.length, 2880.0);
    EXPECT_EQ (s.ring.samples.size(), 8192u);
}

TEST (VoxPitchShifter, TapWeightsSumToOneAtEveryRatio)
{
    for (float ratio : { 0.5f, 1.0f, 1.26f, 2.0f })
    {
        PitchShifter s;
        s.prepare (44100.0, 60.0);
        s.ratio = ratio;
        for (int i = 0; i < 20000; ++i)
        {
            const float y = s.process (1.0f);
            if (i > 6000)
            {
                ASSERT_NEAR (y, 1.0f, 1e-5f) << "ratio " << ratio << " sample " << i;
            }
        }
    }
}

TEST (VoxPitchShifter, ShiftsThePitchByItsRatio)
{
    // The taps sit half a window apart and each restarts one window back. With a window of an even
    // number of input periods (14 here) neither costs phase, and the output holds a clean partial
    // at ratio x f. (An odd number would put the two taps in antiphase.)
    const double sr = 44100.0;
    const double f = 14.0 * sr / 2646.0; // 60 ms = 2646 samples
    const auto in = harmonicTone (f, sr, 44100);
    for (float ratio : { 2.0f, 0.749154f, 1.189207f })
    {
        PitchShifter s;
        s.prepare (sr, 60.0);
        s.ratio = ratio;
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = s.process (in[i]);

        const double target = f * ratio;
        const double atTarget = toneAmplitude (out.data(), 4410, 44100, target, sr);
        EXPECT_GT (atTarget, 0.2) << ratio;
        for (double other : { f, target * 1.0594631, target / 1.0594631 })
            EXPECT_GT (atTarget, 4.0 * toneAmplitude (out.data(), 4410, 44100, other, sr)) << ratio << " vs " << other;
    }
}

TEST (VoxPitchShifter, ResizesOnlyWithPitchSyncAndWithoutAJump)
{
    const double sr = 44100.0;
    const auto in = harmonicTone (200.0, sr, 30000, 0.5f);

    for (bool sync : { false, true })
    {
        PitchShifter s;
        s.prepare (sr, 60.0);
        s.pitchSync.store (sync);
        s.ratio = 1.2f;

        float previous = 0.0f, largestStep = 0.0f;
        for (size_t i = 0; i < in.size(); ++i)
        {
            if (i == 8000)
                s.targetLength = 2425.5; // eleven periods of 200 Hz, a little under the 60 ms window
            const float y = s.process (in[i]);
            if (i > 4000)
                largestStep = std::max (largestStep, std::abs (y - previous));
            previous = y;
        }

        if (sync)
            EXPECT_DOUBLE_EQ (s.length, 2425.5);
        else
            EXPECT_DOUBLE_EQ (s.length, s.baseLength);

        // A 240 Hz tone of peak 0.5 moves at most 2 pi 240 / sr * 0.5 = 0.017 per sample. The resize
        // happens while one tap is nearly silent and keeps the other's delay, so it adds only a small
        // step; moving the sounding tap would jump by up to the full amplitude.
        EXPECT_LT (largestStep, sync ? 0.08f : 0.02f) << "pitchSync " << sync;
    }
}

TEST (VoxPitchShifter, WindowForPeriodSpansAnEvenNumberOfPeriods)
{
    const double base = 2646.0; // 60 ms at 44.1 kHz
    EXPECT_DOUBLE_EQ (PitchShifter::windowForPeriod (200.0, base), 2.0 * 4.0 * 200.0);      // 0.275 * 2646 / 200 = 3.64
    EXPECT_DOUBLE_EQ (PitchShifter::windowForPeriod (2000.0, base), 2646.0);               // one period pair is longer than the base
    EXPECT_DOUBLE_EQ (PitchShifter::windowForPeriod (727.65, base), 2.0 * 1.0 * 727.65);   // 0.275 * 2646 / 727.65 = 1.0
}
