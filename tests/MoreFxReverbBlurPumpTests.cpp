#include "support/MoreFxRig.h"
#include "support/PitchMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

using torvelin::MoreFxEngine;
using torvelin::test::MoreFxRig;
using torvelin::test::noiseSample;
using torvelin::test::rms;
using torvelin::test::sine;
using torvelin::test::sineSample;
using torvelin::test::tonePower;

namespace
{
    constexpr double sr = 44100.0;
    constexpr double spb = 22050.0; // 120 BPM

    auto impulseAt (size_t at)
    {
        return [at] (int, size_t n) { return n == at ? 1.0f : 0.0f; };
    }

    // Power within +-20 Hz of hz.
    double band (const std::vector<float>& v, size_t from, size_t to, double hz)
    {
        double p = 0.0;
        for (int k = -20; k <= 20; k += 2)
            p += tonePower (v, from, to, hz + k, sr);
        return p;
    }

    size_t firstNonZero (const std::vector<float>& v, size_t from)
    {
        for (size_t t = from; t < v.size(); ++t)
            if (v[t] != 0.0f)
                return t;
        return v.size();
    }
}

//==================================================================================================
// GATE VERB

TEST (MoreFxGateVerb, PredelayDelaysOnlyTheReverbInput)
{
    // The shortest reverb line (1,031 samples at 44.1 kHz) feeds the left output first; with
    // predelay 0 the input enters the reverb at once (D = 1 is the current sample), with predelay 1
    // it enters 1,102 samples (25 ms) later. The dry hit itself is untouched.
    struct Case { float predelay; size_t delay; };
    for (const auto& c : { Case { 0.0f, 0 }, Case { 1.0f, 1102 }, Case { 0.5f, 551 } })
    {
        MoreFxRig rig;
        rig.settings.gatePredelay = c.predelay;
        rig.only (torvelin::moreGateVerb);
        rig.renderSilence (4096);
        const size_t hit = rig.render (8192, impulseAt (4096));
        EXPECT_EQ (rig.outL[hit], 1.0f) << c.predelay;
        EXPECT_EQ (firstNonZero (rig.outL, hit + 1), hit + c.delay + 1031) << c.predelay;
    }
}

TEST (MoreFxGateVerb, TheReverbSoundsForTheHoldThenCloses)
{
    // gateHold 1: half a beat, 250 ms at 120 BPM, then an 8 ms release. The onset keeps restarting
    // the hold while the fast follower is still above its floor after the hit (about 2,000 samples
    // for a lone impulse).
    for (int hold : { 0, 1, 2 })
    {
        MoreFxRig rig;
        rig.settings.gateHold = hold;
        rig.only (torvelin::moreGateVerb);
        rig.renderSilence (4096);
        rig.render ((int) (2.0 * sr), impulseAt (4096));

        const auto holdSamples = (size_t) ((hold == 0 ? 0.25 : hold == 1 ? 0.5 : 1.0) * spb);
        const size_t openUntil = 4096 + holdSamples;
        const size_t closed = openUntil + 2000 + 12 * 353; // twelve release time constants on
        const double before = rms (rig.outL, openUntil - 2000, openUntil - 10);
        const double after = rms (rig.outL, closed, closed + 2000);
        EXPECT_GT (before, 1e-4) << hold;
        EXPECT_LT (after, before * 1e-3) << hold;
    }
}

TEST (MoreFxGateVerb, EveryHitReopensTheGate)
{
    MoreFxRig rig;
    rig.settings.gateHold = 0; // a quarter beat
    rig.only (torvelin::moreGateVerb);
    rig.renderSilence (4096);
    rig.render ((int) (3.0 * spb), [] (int, size_t n) { return n % 22050 == 100 ? 1.0f : 0.0f; });

    for (int beat = 1; beat < 3; ++beat)
    {
        const auto hit = (size_t) (beat * spb + 100);
        EXPECT_GT (rms (rig.outL, hit + 1100, hit + 5000), 1e-3) << beat;   // open after the hit
        EXPECT_LT (rms (rig.outL, hit + 12000, hit + 21000), 1e-5) << beat; // closed before the next
    }
}

//==================================================================================================
// SWELL

TEST (MoreFxSwell, NothingInTheFirstSegmentThenTheReverbBackwards)
{
    MoreFxRig rig;
    rig.settings.swellBeats = 1;
    rig.only (torvelin::moreSwell);
    rig.render ((int) (4.0 * spb), noiseSample);

    // Nothing has been recorded before the first beat ends.
    for (size_t t = 0; t < (size_t) spb; ++t)
        ASSERT_EQ (rig.outL[t], rig.inL[t]) << t;

    const auto added = torvelin::test::difference (rig.outL, rig.inL);
    EXPECT_GT (rms (added, (size_t) spb, (size_t) (2.0 * spb)), 1e-3);
}

TEST (MoreFxSwell, EachSegmentSwellsIntoTheNextBoundary)
{
    // One hit early in beat 0: beat 1 hears beat 0's reverb reversed, growing towards beat 2.
    for (int beats : { 1, 2 })
    {
        MoreFxRig rig;
        rig.settings.swellBeats = beats;
        rig.only (torvelin::moreSwell);
        rig.render ((int) (3.0 * beats * spb), impulseAt (200));

        const double L = beats * spb;
        const auto early = rms (rig.outL, (size_t) (L + 0.2 * L), (size_t) (L + 0.4 * L));
        const auto late = rms (rig.outL, (size_t) (L + 0.7 * L), (size_t) (L + 0.95 * L));
        EXPECT_GT (late, 1.5 * early) << beats;
        EXPECT_GT (early, 1e-4) << beats;

        // It closes with a 4 ms fade right at the boundary.
        EXPECT_LT (std::abs (rig.outL[(size_t) (2.0 * L) - 1]), 0.1 * late) << beats;
    }
}

//==================================================================================================
// SHIMMER

TEST (MoreFxShimmer, TheFeedbackComesBackAnOctaveOrAFifthUpForAnyChunkLength)
{
    // A tone, then silence: the tail holds the reverb's own tone and its shifted feedback.
    for (int block : { 37, 512, 4096 })
        for (bool fifth : { false, true })
        {
            MoreFxRig rig (sr, block);
            rig.settings.shimmerFeedback = 0.7f;
            rig.settings.shimmerFifth = fifth;
            rig.only (torvelin::moreShimmer);
            const size_t toneEnd = rig.render (2 * (int) sr, sine (440.0, 0.5f)) + 2 * (size_t) sr;
            const size_t start = rig.renderSilence ((int) (0.5 * sr)) + 4410;
            const size_t end = rig.outL.size();

            const double up = band (rig.outL, start, end, fifth ? 660.0 : 880.0);
            const double other = band (rig.outL, start, end, fifth ? 880.0 : 660.0);
            EXPECT_GT (up, 10.0 * other) << "block " << block << " fifth " << fifth;
            EXPECT_GT (up, 0.01 * band (rig.outL, start, end, 440.0)) << "block " << block << " fifth " << fifth;

            // While the tone plays the reverb follows it exactly (its tail after the tone rings at
            // its own modes near the tone), so there the feedback sits on the interval itself.
            torvelin::test::ToneMeter meter (15);
            const auto added = torvelin::test::difference (rig.outL, rig.inL);
            meter.spectrum (added.data() + toneEnd - (size_t) meter.getSize());
            const double target = fifth ? 660.0 : 880.0;
            EXPECT_NEAR (torvelin::test::centsBetween (meter.peakHz (sr, target * 0.97, target * 1.03), target), 0.0, 5.0)
                << "block " << block << " fifth " << fifth;
        }
}

TEST (MoreFxShimmer, SwitchedOffTheTailRingsForSixSecondsThenStops)
{
    MoreFxRig rig;
    rig.only (torvelin::moreShimmer);
    rig.render ((int) sr, noiseSample);
    rig.settings.slots[torvelin::moreShimmer].on = false;
    rig.apply();
    const size_t off = rig.renderSilence ((int) (7.0 * sr));

    EXPECT_GT (rms (rig.outL, off + 44100, off + 88200), 1e-4); // still ringing a second later
    // Asleep after the ramp down and 6 s: nothing is added any more.
    const auto asleep = off + (size_t) (6.0 * sr) + 1323 + 1024;
    for (size_t t = asleep; t < rig.outL.size(); ++t)
        ASSERT_EQ (rig.outL[t], 0.0f) << t;
}

//==================================================================================================
// BLUR

TEST (MoreFxBlur, FreezesForThreeBeatsOfEveryFour)
{
    // The transport starts on beat 3, where the freeze cycle follows the input; from beat 4 the
    // spectrum holds what it had just before, for three beats, and follows again from beat 7.
    MoreFxRig rig;
    rig.settings.blurAmount = 0.2f;
    rig.settings.blurFreezeBeats = 4;
    rig.transport.beatPosition = 3.0;
    rig.only (torvelin::moreBlur);
    auto tones = [] (int, size_t n)
    {
        return sineSample (n < (size_t) (2.0 * spb) ? 500.0 : 1500.0, sr, n, 0.4f); // 1,500 Hz from beat 5
    };
    rig.render ((int) (6.0 * spb), tones);

    auto window = [] (double beat) { return (size_t) ((beat - 3.0) * spb); };
    const double frozen500 = band (rig.outL, window (5.5), window (6.9), 500.0);
    const double follow500 = band (rig.outL, window (7.6), window (7.95), 500.0);
    const double follow1500 = band (rig.outL, window (7.6), window (7.95), 1500.0);
    EXPECT_GT (frozen500, 1e-3);             // the frozen 500 Hz goes on under the new tone
    EXPECT_LT (follow500, frozen500 * 0.05); // gone once the blur follows again
    EXPECT_GT (follow1500, 1e-3);
}

TEST (MoreFxBlur, WithoutFreezeTheWetPathFollowsTheInput)
{
    MoreFxRig rig;
    rig.settings.blurAmount = 0.2f;
    rig.settings.blurFreezeBeats = 0;
    rig.only (torvelin::moreBlur);
    const size_t start = rig.render ((int) sr, sine (700.0, 0.4f)) + 8192;

    // Dry at 0.4, plus 1.7 x the overlap-added resynthesis of the same tone.
    const double level = std::sqrt (2.0 * tonePower (rig.outL, start, rig.outL.size(), 700.0, sr));
    EXPECT_GT (level, (1.7 - 0.4) * 0.4 * 0.95); // whatever the phase between dry and wet
    EXPECT_LT (level, (0.4 + 1.7) * 0.4 * 1.05);
    EXPECT_LT (tonePower (rig.outL, start, rig.outL.size(), 1100.0, sr), 1e-5);
    EXPECT_EQ (rig.outL, rig.outR); // same input on both sides, mono wet
}

//==================================================================================================
// PUMP

TEST (MoreFxPump, DipsOnTheBeatGridAndRecoversLinearly)
{
    // pumpRate 1 (one beat), pumpCurve 0: the target drops to 0.08 on each beat and rises in a straight
    // line over three quarters of the beat; the gain follows with 1 ms down and 4 ms up.
    MoreFxRig rig;
    rig.settings.pumpRate = 1;
    rig.settings.pumpCurve = 0.0f;
    rig.only (torvelin::morePump);
    rig.render ((int) (4.0 * spb), [] (int, size_t) { return 0.5f; });

    const double lag = 0.92 / (0.75 * spb) * (0.004 * sr); // steady lag behind a rising target
    for (int beat = 1; beat < 4; ++beat)
    {
        double lowest = 1.0;
        for (auto t = (size_t) (beat * spb); t < (size_t) (beat * spb + 1000); ++t)
            lowest = juce::jmin (lowest, rig.outL[t] / 0.5);
        EXPECT_NEAR (lowest, 0.08, 0.02) << beat;

        for (double tau : { 0.2, 0.4, 0.6 })
        {
            const auto t = (size_t) ((beat + tau) * spb);
            EXPECT_NEAR (rig.outL[t] / 0.5, 1.0 - 0.92 * (1.0 - tau / 0.75) - lag, 0.003) << beat << " " << tau;
        }
        EXPECT_NEAR (rig.outL[(size_t) ((beat + 0.95) * spb)] / 0.5, 1.0, 1e-3) << beat;
    }
}

TEST (MoreFxPump, RatesAndTheOffBeat)
{
    // The dip's deepest point for each rate: every 2 beats, every beat, every half beat, and every
    // half beat a quarter beat after the grid.
    struct Case { int rate; double first, period; };
    for (const auto& c : { Case { 0, 0.0, 2.0 }, Case { 1, 0.0, 1.0 }, Case { 2, 0.0, 0.5 }, Case { 3, 0.25, 0.5 } })
    {
        MoreFxRig rig;
        rig.settings.pumpRate = c.rate;
        rig.settings.pumpCurve = 1.0f;
        rig.only (torvelin::morePump);
        rig.render ((int) (8.0 * spb), [] (int, size_t) { return 0.5f; });

        for (double beat = c.first + 2.0 * c.period; beat < 7.5; beat += c.period)
        {
            const auto t = (size_t) (beat * spb);
            EXPECT_LT (rig.outL[t + 200] / 0.5, 0.2) << c.rate << " at beat " << beat;
            // Three quarters through the period the target is back at 1.
            const auto later = (size_t) ((beat + 0.9 * c.period) * spb);
            EXPECT_GT (rig.outL[later] / 0.5, 0.99) << c.rate << " at beat " << beat;
        }
    }
}

TEST (MoreFxPump, ACurveMakesTheRecoveryLater)
{
    auto gainAt = [] (float curve, double tau)
    {
        MoreFxRig rig;
        rig.settings.pumpRate = 1;
        rig.settings.pumpCurve = curve;
        rig.only (torvelin::morePump);
        rig.render ((int) (3.0 * spb), [] (int, size_t) { return 0.5f; });
        return rig.outL[(size_t) ((2.0 + tau) * spb)] / 0.5;
    };
    // At tau 0.375 the dip is 0.5^(1 + 2.5 c): curve 0 -> 0.5, curve 1 -> 0.5^3.5.
    EXPECT_NEAR (gainAt (0.0f, 0.375), 1.0 - 0.92 * 0.5, 0.02);
    EXPECT_NEAR (gainAt (1.0f, 0.375), 1.0 - 0.92 * std::pow (0.5, 3.5), 0.02);
}
