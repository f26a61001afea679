#include "support/MoreFxRig.h"

#include <gtest/gtest.h>

#include <cmath>

using torvelin::MoreFxEngine;
using torvelin::test::MoreFxRig;

namespace
{
    constexpr double sr = 44100.0;
    constexpr double spb = 22050.0;    // 120 BPM
    constexpr double sp16 = spb / 4.0; // 5512.5
    constexpr double bar = 4.0 * spb;  // 88200

    // Slow, smooth and distinct per channel, so that interpolated reads and gentle filters are
    // checked to a tight tolerance and any read from the wrong place shows.
    float smooth (int ch, size_t n)
    {
        const double t = (double) n / sr;
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        return (float) (ch == 0 ? 0.45 * std::sin (twoPi * 3.1 * t) + 0.2 * std::sin (twoPi * 0.37 * t)
                                : 0.4 * std::cos (twoPi * 2.3 * t) - 0.25 * std::sin (twoPi * 0.61 * t));
    }

    // Always well above the CHOPS level gate.
    float positive (int ch, size_t n)
    {
        const double t = (double) n / sr;
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        return (float) (ch == 0 ? 0.45 + 0.3 * std::sin (twoPi * 0.7 * t) : 0.4 - 0.25 * std::cos (twoPi * 1.3 * t));
    }

    void setRun (torvelin::MoreFxSettings& s, int first, int last, int code)
    {
        for (int j = first; j <= last; ++j)
            s.timeSteps[j] = (uint8_t) code;
    }
}

//==================================================================================================
// TIME

TEST (MoreFxTime, StepsAllZeroPassTheSignalUnchanged)
{
    MoreFxRig rig;
    rig.only (torvelin::moreTime);
    rig.render ((int) (2 * bar), smooth);
    ASSERT_EQ (rig.outL, rig.inL);
    ASSERT_EQ (rig.outR, rig.inR);
}

TEST (MoreFxTime, EachTrickReadsTheCaptureAtItsDelay)
{
    // d counts back from the sample just written, so the ring value d back is input[t + 1 - d];
    // N is the samples since the run began, R the run's length, all in bar 1.
    struct Case
    {
        int code, first, last;
        const char* name;
    };
    const Case cases[] = {
        { 1, 8, 15, "half speed" },     { 2, 12, 15, "reverse" },     { 3, 14, 15, "sixteenth repeat" },
        { 4, 13, 15, "32nd repeat" },   { 5, 13, 15, "tape stop" },   { 6, 8, 11, "quarter speed" },
        { 7, 6, 7, "double speed" },    { 11, 6, 7, "code above 7" },
    };

    for (const auto& c : cases)
    {
        MoreFxRig rig;
        setRun (rig.settings, c.first, c.last, c.code);
        rig.only (torvelin::moreTime);
        rig.render ((int) (2 * bar), smooth);

        const double W = bar + c.first * sp16;
        const double R = (c.last - c.first + 1) * sp16;
        int checked = 0;

        for (double N = 200.0; N < R - 200.0; N += 97.0)
        {
            const auto t = (size_t) std::llround (W + N);
            const double n = (double) t - W;
            double d = 0.0, g = 1.0;
            switch (c.code)
            {
                case 1: d = n / 2.0; break;
                case 2: d = 2.0 * n; break;
                case 3:
                case 4:
                {
                    const double L = c.code == 3 ? sp16 : sp16 / 2.0;
                    const double m = std::fmod (n, L);
                    if (m < 150.0 || L - m < 150.0)
                        continue; // inside a repeat's fades
                    d = n - m + L;
                    break;
                }
                case 5: d = n * n / (2.0 * R); g = std::sqrt (1.0 - n / R); break;
                case 6: d = 0.75 * n; break;
                default: d = R - n; break;
            }
            d = juce::jmax (d, 1.0);

            ASSERT_NEAR (rig.outL[t], g * MoreFxRig::at (rig.inL, (double) t + 1.0 - d), 2e-4) << c.name << " N " << n;
            ASSERT_NEAR (rig.outR[t], g * MoreFxRig::at (rig.inR, (double) t + 1.0 - d), 2e-4) << c.name << " N " << n;
            ++checked;
        }
        EXPECT_GT (checked, 20) << c.name;

        // Outside the run the signal passes untouched.
        for (size_t t = (size_t) bar; t < (size_t) (bar + c.first * sp16) - 1; t += 31)
            ASSERT_EQ (rig.outL[t], rig.inL[t]) << c.name;
    }
}

TEST (MoreFxTime, ReverseOnTheLastBeatPlaysTheBeatBeforeItBackwardsWithShortFades)
{
    MoreFxRig rig;
    setRun (rig.settings, 12, 15, 2);
    rig.only (torvelin::moreTime);
    rig.render ((int) (3 * bar), smooth);

    for (int b = 0; b < 3; ++b)
    {
        const double W = b * bar + 3.0 * spb; // the last beat of the bar
        const double fadeLength = 0.003 * sr;

        // 3 ms fades at both ends of the run: halfway through a fade, half trick and half dry.
        for (double N : { 33.0, 66.0, 99.0, spb - 66.0 })
        {
            const auto t = (size_t) (W + N);
            const double w = juce::jmin (N / fadeLength, (spb - N) / fadeLength);
            const double expected = MoreFxRig::at (rig.inL, W - N + 1.0) * w + (1.0 - w) * rig.inL[t];
            EXPECT_NEAR (rig.outL[t], expected, 2e-4) << "bar " << b << " N " << N;
        }

        // Across the middle of the beat the audio runs backwards from the run's start.
        for (double N = 500.0; N < spb - 500.0; N += 250.0)
        {
            const auto t = (size_t) (W + N);
            ASSERT_NEAR (rig.outL[t], rig.inL[(size_t) (W - N + 1.0)], 2e-4) << "bar " << b;
        }
    }
}

TEST (MoreFxTime, SixteenthRepeatPlaysTheSliceBeforeTheRunTwiceEachFaded)
{
    MoreFxRig rig;
    setRun (rig.settings, 14, 15, 3);
    rig.only (torvelin::moreTime);
    rig.render ((int) (2 * bar), smooth);

    const double W = bar + 14.0 * sp16;
    for (int repeat = 0; repeat < 2; ++repeat)
        for (double m : { 1000.0, 2500.0, 4000.0 })
        {
            const auto t = (size_t) std::llround (W + repeat * sp16 + m);
            const double mm = (double) t - W - repeat * sp16;
            EXPECT_NEAR (rig.outL[t], MoreFxRig::at (rig.inL, W - sp16 + mm + 1.0), 2e-4) << repeat << " " << m;
        }

    // Where one repeat hands over to the next, both fades are nearly closed: the dry signal shows.
    const auto seam = (size_t) std::ceil (W + sp16);
    EXPECT_NEAR (rig.outL[seam], rig.inL[seam], 0.01);
}

TEST (MoreFxTime, OddBarsOnlyLeavesEvenBarsAlone)
{
    MoreFxRig rig;
    setRun (rig.settings, 12, 15, 2);
    rig.settings.timeOddBarsOnly = true;
    rig.only (torvelin::moreTime);
    rig.render ((int) (4 * bar), smooth);

    for (int b = 0; b < 4; ++b)
    {
        bool changed = false;
        for (auto t = (size_t) (b * bar); t < (size_t) ((b + 1) * bar); ++t)
            changed |= rig.outL[t] != rig.inL[t];
        EXPECT_EQ (changed, b % 2 == 1) << "bar " << b;
    }
}

TEST (MoreFxTime, WithTooLittleHistoryTheTrickIsSilentAndTheDryPasses)
{
    // Double speed over the whole bar reads a full bar back at its start: right after prepare that
    // history does not exist until the delay meets the samples written.
    MoreFxRig rig;
    setRun (rig.settings, 0, 15, 7);
    rig.only (torvelin::moreTime);
    rig.render ((int) bar, smooth);

    const auto half = (size_t) (bar / 2.0) - 2;
    for (size_t t = 0; t < half; ++t)
        ASSERT_EQ (rig.outL[t], rig.inL[t]) << t;

    bool trickHeard = false;
    for (auto t = (size_t) (bar / 2.0) + 200; t < (size_t) bar - 200; ++t)
        trickHeard |= std::abs (rig.outL[t] - rig.inL[t]) > 1e-3f;
    EXPECT_TRUE (trickHeard);
}

TEST (MoreFxTime, TheTrickFollowsATransportJump)
{
    // A host that relocates to the last beat of a bar starts the reverse run at once.
    MoreFxRig rig;
    setRun (rig.settings, 12, 15, 2);
    rig.only (torvelin::moreTime);
    rig.render ((int) bar, smooth);
    rig.transport.beatPosition = 4.0 * 7 + 3.0; // bar 7, beat 3
    const size_t jump = rig.render ((int) spb, smooth);

    const double N = 2000.0;
    EXPECT_NEAR (rig.outL[jump + 2000], rig.inL[(size_t) ((double) jump - N + 1.0)], 2e-4);
}

//==================================================================================================
// CHOPS

TEST (MoreFxChops, CrushSetsTheToneAndTheBitDepth)
{
    struct Case { float crush; double cornerHz; double bits; };
    for (const auto& c : { Case { 0.0f, 12000.0, 0.0 }, Case { 0.3f, 12000.0 * std::pow (0.2916667, 0.3), 0.0 },
                           Case { 0.31f, 12000.0 * std::pow (0.2916667, 0.31), 15.0 - 0.01 * 6.0 / 0.7 },
                           Case { 1.0f, 3500.0, 9.0 } })
    {
        MoreFxRig rig;
        rig.settings.chopsCrush = c.crush;
        rig.only (torvelin::moreChops);
        rig.render (64, smooth);

        MoreFxEngine::Biquad expected;
        MoreFxEngine::designBiquad (expected, 0, sr, c.cornerHz, 0.7, 0.0);
        const auto& lp = rig.engine.getChopsLowPass();
        EXPECT_NEAR (lp.b0, expected.b0, 1e-6f) << c.crush;
        EXPECT_NEAR (lp.a1, expected.a1, 1e-6f) << c.crush;
        EXPECT_NEAR (lp.a2, expected.a2, 1e-6f) << c.crush;

        if (c.bits == 0.0)
            EXPECT_EQ (rig.engine.getChopsBitStep(), 0.0f) << c.crush;
        else
            EXPECT_NEAR (rig.engine.getChopsBitStep(), (float) std::pow (2.0, -c.bits), 1e-9f) << c.crush;
    }
}

TEST (MoreFxChops, EachStepReplaysItsSliceOfAnEarlierBarAtItsPitch)
{
    // Slice s of the step is read from its start at ratio r times real time; pitched-up slices
    // come from two bars back, the others from the bar before.
    struct Case { int semitones; int barsBack; int quantum; };
    for (const auto& c : { Case { 0, 1, 1 }, Case { 12, 2, 4 }, Case { -12, 1, 2 }, Case { 7, 2, 2 } })
    {
        MoreFxRig rig;
        auto& s = rig.settings;
        s.chopsQuantum = c.quantum;
        s.chopsCrush = 0.0f;       // 12 kHz low-pass, no bit reduction
        s.chopsReverbSend = 0.0f;
        for (int j = 0; j < 16; ++j)
        {
            s.chopsSlices[j] = (uint8_t) (((j - j % c.quantum) * 7) % 16);
            s.chopsSemitones[j] = (int8_t) c.semitones;
        }
        rig.only (torvelin::moreChops);
        rig.render ((int) (3 * bar), positive);

        const double ratio = std::pow (2.0, c.semitones / 12.0);
        const double stepLength = c.quantum * sp16;
        int checked = 0;
        for (int j = 0; j < 16; j += c.quantum)
            for (double U = 400.0; U < stepLength - 400.0; U += 333.0)
            {
                const auto t = (size_t) std::llround (2 * bar + j * sp16 + U);
                const double u = (double) t - 2 * bar - j * sp16;
                const double from = (2 - c.barsBack) * bar + s.chopsSlices[j] * sp16 + ratio * u + 1.0;
                ASSERT_NEAR (rig.outL[t], MoreFxRig::at (rig.inL, from), 2e-3) << c.semitones << " step " << j;
                ASSERT_NEAR (rig.outR[t], MoreFxRig::at (rig.inR, from), 2e-3) << c.semitones << " step " << j;
                ++checked;
            }
        EXPECT_GT (checked, 40);
    }
}

TEST (MoreFxChops, WithoutHistoryTheLiveSignalPlays)
{
    MoreFxRig rig;
    rig.settings.chopsQuantum = 1;
    rig.settings.chopsCrush = 0.0f;
    rig.settings.chopsReverbSend = 0.0f;
    for (int j = 0; j < 16; ++j)
        rig.settings.chopsSlices[j] = (uint8_t) j; // a bar back: nothing is there yet in bar 0
    rig.only (torvelin::moreChops);
    rig.render ((int) bar, positive);

    for (size_t t = 2000; t < (size_t) bar - 2000; t += 101)
        ASSERT_NEAR (rig.outL[t], rig.inL[t], 2e-3) << t;
}

TEST (MoreFxChops, RestsLeaveOnlyTheAttenuatedDry)
{
    MoreFxRig rig;
    for (auto& slice : rig.settings.chopsSlices)
        slice = 255;
    rig.settings.chopsReverbSend = 0.0f;
    rig.only (torvelin::moreChops, 50); // amount 0.5: wet 0.75
    rig.render ((int) bar, smooth);

    for (size_t t = 1400; t < (size_t) bar; ++t)
        ASSERT_EQ (rig.outL[t], 0.25f * rig.inL[t]) << t;
}

TEST (MoreFxChops, AfterTheChopsStopOnlyTheReverbTailRemains)
{
    auto run = [] (float send)
    {
        auto rig = std::make_unique<MoreFxRig>();
        rig->settings.chopsReverbSend = send;
        rig->settings.chopsQuantum = 1;
        for (int j = 0; j < 16; ++j)
            rig->settings.chopsSlices[j] = (uint8_t) j;
        rig->only (torvelin::moreChops);
        rig->render ((int) (2 * bar), torvelin::test::noiseSample);

        for (auto& slice : rig->settings.chopsSlices)
            slice = 255;
        rig->apply();
        rig->render ((int) bar, torvelin::test::noiseSample);
        return rig;
    };

    const auto dry = run (0.0f);
    const auto wet = run (1.0f);
    const auto restStart = (size_t) (2 * bar) + 1024;
    const auto end = (size_t) (3 * bar);

    for (size_t t = restStart; t < end; ++t)
        ASSERT_EQ (dry->outL[t], 0.0f) << t;

    const double early = torvelin::test::rms (wet->outL, restStart, restStart + 8192);
    const double late = torvelin::test::rms (wet->outL, end - 8192, end);
    EXPECT_GT (early, 0.005);
    EXPECT_LT (late, early * 0.7); // a decaying tail
}
