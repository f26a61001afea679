#include "support/MoreFxRig.h"

#include <gtest/gtest.h>

#include <cmath>

using torvelin::MoreFxEngine;
using torvelin::test::MoreFxRig;
using torvelin::test::noiseSample;
using torvelin::test::rms;
using torvelin::test::sineSample;
using torvelin::test::tonePower;

namespace
{
    constexpr double sr = 44100.0;

    auto sine (double hz, float gain = 0.5f)
    {
        return [hz, gain] (int, size_t n) { return sineSample (hz, sr, n, gain); };
    }

    auto constant (float value)
    {
        return [value] (int, size_t) { return value; };
    }

    // Counts the sign changes of SUB's square wave, one sample per chunk.
    int squareFlips (double hz, int seconds)
    {
        MoreFxRig rig (sr, 1);
        rig.only (torvelin::moreSub);
        rig.render ((int) sr / 2, sine (hz)); // let the detector settle

        int flips = 0;
        float last = rig.engine.getSubSquare();
        const auto f = sine (hz);
        for (int n = 0; n < seconds * (int) sr; ++n)
        {
            rig.render (1, f);
            if (rig.engine.getSubSquare() != last)
                ++flips;
            last = rig.engine.getSubSquare();
        }
        return flips;
    }
}

//==================================================================================================
// PUNCH

TEST (MoreFxPunch, AttackShapesTransientsWithinItsGainBounds)
{
    // A burst after silence: a positive attack lifts the onset (gain 1 + 3t), a negative one softens
    // it (1 / (1 + 3t)); t is at most 1.
    struct Case { float attack; double lowest, highest; bool lifts; };
    for (const auto& c : { Case { 1.0f, 1.0, 4.0, true }, Case { -1.0f, 0.25, 1.0, false } })
    {
        MoreFxRig rig;
        rig.settings.punchAttack = c.attack;
        rig.settings.punchSustain = 0.0f;
        rig.only (torvelin::morePunch);
        rig.renderSilence (4410);
        const size_t onset = rig.render (4410, sine (1000.0));

        double inPeak = 0.0, outPeak = 0.0;
        for (size_t t = onset; t < onset + 220; ++t) // the first 5 ms
        {
            inPeak = juce::jmax (inPeak, (double) std::abs (rig.inL[t]));
            outPeak = juce::jmax (outPeak, (double) std::abs (rig.outL[t]));
        }
        for (size_t t = onset; t < rig.inL.size(); ++t)
        {
            const double in = std::abs (rig.inL[t]);
            ASSERT_GE (std::abs (rig.outL[t]), in * c.lowest - 1e-6) << c.attack;
            ASSERT_LE (std::abs (rig.outL[t]), in * c.highest + 1e-6) << c.attack;
        }
        if (c.lifts)
            EXPECT_GT (outPeak, inPeak * 1.3);
        else
            EXPECT_LT (outPeak, inPeak * 0.8);
    }
}

TEST (MoreFxPunch, SustainLiftsOrLowersHeldNotes)
{
    // On a held note the transient term is near 0: sustain +0.8 lifts by up to 1 + 1.2, -0.8 lowers to
    // about 1 / (1 + 1.6).
    struct Case { float sustain; double low, high; };
    for (const auto& c : { Case { 0.8f, 1.8, 2.2 }, Case { -0.8f, 1.0 / 2.6, 0.5 } })
    {
        MoreFxRig rig;
        rig.settings.punchAttack = 0.0f;
        rig.settings.punchSustain = c.sustain;
        rig.only (torvelin::morePunch);
        const size_t start = rig.render ((int) sr, sine (220.0));
        const double ratio = rms (rig.outL, start + 22050, start + 44100) / rms (rig.inL, start + 22050, start + 44100);
        EXPECT_GT (ratio, c.low) << c.sustain;
        EXPECT_LE (ratio, c.high) << c.sustain;
    }
}

//==================================================================================================
// SUB

TEST (MoreFxSub, TheSquareDividesTheBassByTwo)
{
    // 100 Hz: every upward crossing flips the square, a 50 Hz wave (100 flips a second). 400 Hz: the
    // crossings come every 2.5 ms, inside the 3.3 ms hold-off, so only every other one counts.
    EXPECT_NEAR (squareFlips (100.0, 1), 100, 1);
    EXPECT_NEAR (squareFlips (400.0, 1), 200, 1);
}

TEST (MoreFxSub, AddsAnOctaveBelowTheBass)
{
    MoreFxRig rig;
    rig.only (torvelin::moreSub);
    const size_t start = rig.render ((int) sr, sine (100.0, 0.4f)) + 11025;
    const size_t end = rig.inL.size();

    const auto added = torvelin::test::difference (rig.outL, rig.inL);
    const double total = torvelin::test::energy (added, start, end) / (double) (end - start);
    EXPECT_GT (total, 1e-4);
    EXPECT_GT (tonePower (added, start, end, 50.0, sr), 0.6 * total); // mostly the 50 Hz sub
    EXPECT_LT (tonePower (added, start, end, 200.0, sr), 0.02 * total);
    EXPECT_EQ (rig.outL, rig.outR);
}

TEST (MoreFxSub, ASignalWithoutLowEndGetsNothing)
{
    MoreFxRig rig;
    rig.only (torvelin::moreSub);
    rig.render ((int) sr / 2, sine (3000.0));
    for (size_t t = 0; t < rig.inL.size(); ++t)
        ASSERT_NEAR (rig.outL[t], rig.inL[t], 1e-6f) << t;
}

//==================================================================================================
// DIRT

TEST (MoreFxDirt, CurvesAndMakeupAtFullAmount)
{
    // At amount 1: drive 15, mix 1. A steady input settles through the tone low-pass (unity at DC)
    // on the curve's value divided by the makeup.
    const double U = 15.0, lnU = std::log (U);
    struct Case { int mode; float x; double expected; };
    auto curve = [&] (int mode, double x)
    {
        const double d = x * U;
        switch (mode)
        {
            case 0:  return (std::tanh (d + 0.3) - std::tanh (0.3)) / (1.0 + 0.25 * lnU);
            case 1:  return 1.4 * d / (std::abs (d) + 1.0) / (1.0 + 0.3 * lnU);
            case 2:  return 0.75 * std::tanh (2.0 * juce::jlimit (-0.7, 0.7, 2.5 * d)) / std::tanh (1.4) / (1.0 + 0.3 * lnU);
            default: return juce::jlimit (-0.8, 0.8, d) / (1.0 + 0.35 * lnU);
        }
    };

    for (int mode : { 0, 1, 2, 3, 9 })
        for (float x : { 0.5f, -0.5f, 0.02f, -0.01f })
        {
            MoreFxRig rig;
            rig.settings.dirtMode = mode;
            rig.only (torvelin::moreDirt);
            rig.render (4096, constant (x));
            EXPECT_NEAR (rig.outL.back(), curve (mode, x), 1e-4) << "mode " << mode << " x " << x;
            EXPECT_NEAR (rig.outR.back(), curve (mode, x), 1e-4) << "mode " << mode << " x " << x;
        }

    // Mode 3 clips at +-0.8 before its makeup.
    EXPECT_NEAR (curve (3, 0.5), 0.8 / (1.0 + 0.35 * lnU), 1e-12);
}

TEST (MoreFxDirt, HalfAmountMixesTheDriveIn)
{
    // Amount 0.5: drive 1 + 14 / 4 = 4.5, mix 0.8.
    MoreFxRig rig;
    rig.settings.dirtMode = 3;
    rig.only (torvelin::moreDirt, 50);
    rig.render (4096, constant (0.1f));
    const double z = 0.45 / (1.0 + 0.35 * std::log (4.5));
    EXPECT_NEAR (rig.outL.back(), 0.1 + (z - 0.1) * 0.8, 1e-4);
}

//==================================================================================================
// RADIO

TEST (MoreFxRadio, EachVoicingPassesItsBandOnly)
{
    struct Case { int type; double passHz, lowHz, highHz; };
    for (const auto& c : { Case { 0, 1200.0, 60.0, 14000.0 }, Case { 1, 1800.0, 30.0, 15000.0 }, Case { 2, 1500.0, 80.0, 13000.0 } })
    {
        auto ratioAt = [&] (double hz)
        {
            MoreFxRig rig;
            rig.settings.radioType = c.type;
            rig.only (torvelin::moreRadio);
            const size_t start = rig.render ((int) sr / 2, sine (hz, 0.3f)) + 4410;
            return rms (rig.outL, start, rig.outL.size()) / rms (rig.inL, start, rig.inL.size());
        };

        EXPECT_GT (ratioAt (c.passHz), 0.8) << c.type;
        EXPECT_LT (ratioAt (c.lowHz), 0.1) << c.type;
        EXPECT_LT (ratioAt (c.highHz), 0.1) << c.type;
    }
}

TEST (MoreFxRadio, NoiseFollowsTheInputLevel)
{
    // The noisy voicing adds noise only where there is input: silence stays silent, and a signal
    // that the band rejects comes out as the noise floor.
    for (int type : { 0, 1, 2 })
    {
        MoreFxRig rig;
        rig.settings.radioType = type;
        rig.only (torvelin::moreRadio);
        rig.renderSilence (8192);
        for (float v : rig.outL)
            ASSERT_EQ (v, 0.0f) << type;

        const size_t start = rig.render ((int) sr / 2, sine (25.0, 0.5f)) + 4410;
        const double floor = rms (rig.outL, start, rig.outL.size());
        if (type == 2)
            EXPECT_NEAR (floor, 0.02 / std::sqrt (3.0), 0.001); // uniform noise of +-0.02 at full level
        else
            EXPECT_LT (floor, 0.006) << type;
    }
}

//==================================================================================================
// VINYL

TEST (MoreFxVinyl, AtAnAmountOfAlmostNothingTheSignalPassesExactly)
{
    MoreFxRig rig;
    rig.engine.setIntensity (0.00005f); // amount (1e-6)^0.7, below the working threshold
    rig.only (torvelin::moreVinyl);
    ASSERT_LE (rig.engine.slotAmount (torvelin::moreVinyl), MoreFxEngine::activeThreshold);
    rig.render (8192, noiseSample);
    EXPECT_EQ (rig.outL, rig.inL);
    EXPECT_EQ (rig.outR, rig.inR);
}

TEST (MoreFxVinyl, TheWetPathIsDelayedBySixMilliseconds)
{
    MoreFxRig rig;
    rig.settings.vinylWobble = 0.0f;
    rig.settings.vinylCrackle = 0.0f;
    rig.settings.vinylToneHz = 20000.0f;
    rig.only (torvelin::moreVinyl);
    const size_t start = rig.render ((int) sr / 2, [] (int ch, size_t n) { return 0.1f * noiseSample (ch, n); }) + 4096;

    // d = 0.006 x sr = 264.6 samples back from the advanced write position: a lag of 263.6.
    int bestLag = 0;
    double best = 0.0;
    for (int lag = 200; lag < 330; ++lag)
    {
        double c = 0.0;
        for (size_t t = start; t < rig.outL.size(); ++t)
            c += (double) rig.outL[t] * (double) rig.inL[t - (size_t) lag];
        if (c > best)
        {
            best = c;
            bestLag = lag;
        }
    }
    EXPECT_GE (bestLag, 263);
    EXPECT_LE (bestLag, 264);
}

TEST (MoreFxVinyl, CrackleAndHissAreTheSameOnBothSidesAndNeedInput)
{
    auto run = [] (float crackle, bool silent)
    {
        auto rig = std::make_unique<MoreFxRig>();
        rig->settings.vinylCrackle = crackle;
        rig->only (torvelin::moreVinyl);
        if (silent)
            rig->renderSilence ((int) sr);
        else
            rig->render ((int) sr, sine (300.0, 0.3f));
        return rig;
    };

    // On silence the follower is 0: no hiss, no clicks.
    const auto quiet = run (1.0f, true);
    for (float v : quiet->outL)
        ASSERT_EQ (v, 0.0f);

    // With input, crackle adds one mono noise: the difference to a crackle-free run is the same on
    // both sides, and it holds clicks well above the hiss.
    const auto clean = run (0.0f, false);
    const auto noisy = run (1.0f, false);
    double peak = 0.0;
    for (size_t t = 0; t < clean->outL.size(); ++t)
    {
        const float dl = noisy->outL[t] - clean->outL[t];
        const float dr = noisy->outR[t] - clean->outR[t];
        ASSERT_NEAR (dl, dr, 1e-6f) << t;
        peak = juce::jmax (peak, (double) std::abs (dl));
    }
    EXPECT_GT (peak, 0.02);
}

//==================================================================================================
// ROBOT

TEST (MoreFxRobot, TheCarrierSitsOnTheKeysRoot)
{
    struct Case { int key; int octave; double note; };
    for (const auto& c : { Case { -1, 0, 45.0 }, Case { 0, 0, 36.0 }, Case { 14, 1, 50.0 }, Case { 7, -1, 31.0 }, Case { 21, 0, 45.0 } })
    {
        MoreFxRig rig;
        rig.engine.setDetectedKey (c.key);
        rig.settings.robotOctave = c.octave;
        rig.only (torvelin::moreRobot);
        rig.render (64, noiseSample);
        EXPECT_FLOAT_EQ (rig.engine.getRobotCarrierHz(), MoreFxEngine::midiNoteToHz (c.note)) << c.key;
    }
    EXPECT_NEAR (MoreFxEngine::midiNoteToHz (45.0), 110.0f, 1e-4f);
}

TEST (MoreFxRobot, TheVoiceIsMonoAndPitchedAtTheCarrier)
{
    for (int shape : { 0, 1 })
    {
        MoreFxRig rig;
        rig.settings.robotShape = shape;
        rig.only (torvelin::moreRobot);
        const size_t start = rig.render ((int) sr, noiseSample) + 11025;
        const size_t end = rig.outL.size();

        for (size_t t = start; t < end; ++t)
            ASSERT_NEAR (rig.outL[t], rig.outR[t], 1e-6f);

        // Harmonics of 110 Hz stand far above the frequencies between them.
        double on = 0.0, off = 0.0;
        for (int h : { 3, 5, 7 }) // odd harmonics: the square has no even ones
        {
            on += tonePower (rig.outL, start, end, 110.0 * h, sr);
            off += tonePower (rig.outL, start, end, 110.0 * (h + 0.5), sr);
        }
        EXPECT_GT (on, 20.0 * off) << shape;
    }
}
