/*
 * Puts each effect slot to work with settings under which it is audible, then checks what the
 * whole signal path must keep: a change of sound, finite output, repeatable output, no heap use in
 * process and a known relation between mono and stereo runs. busySettings supplies two variants; a
 * rig takes them either with one slot alone through only() or with a hand-made slot mix through
 * apply(), and render feeds it a function of channel and sample index. Since that input depends on
 * nothing else, two rigs given the same function hear the same signal.
 */
#include "support/AllocationGuard.h"
#include "support/MoreFxRig.h"

#include <gtest/gtest.h>

#include <cmath>

using torvelin::MoreFxEngine;
using torvelin::MoreFxSettings;
using torvelin::test::MoreFxRig;
using torvelin::test::noiseSample;

namespace
{
    constexpr int numSlots = torvelin::numMoreFxSlots;

    // Settings under which every slot has work to do (the defaults leave TIME's steps empty).
    MoreFxSettings busySettings (int variant)
    {
        MoreFxSettings s;
        for (int j = 0; j < 16; ++j)
        {
            // Variant 0 leaves steps 0 to 7 empty, gives 8 to 11 code 1 and 12 to 15 code 2;
            // variant 1 raises the last run to code 3. Either way two different tricks follow each
            // other within one bar.
            s.timeSteps[j] = (uint8_t) (j >= 12 ? 2 + variant : j >= 8 ? 1 : 0);
            s.chopLevels[j] = (uint8_t) (j % 2 == 0 ? 100 : 15);
            // Each fourth step holds 255, a rest. The others jump about in the bar: steps 0, 1, 2
            // and 4 get slices 0, 5, 10 and 4.
            s.chopsSlices[j] = (uint8_t) (j % 4 == 3 ? 255 : (j * 5) % 16);
            s.chopsSemitones[j] = (int8_t) (j % 3 == 0 ? 12 : j % 3 == 1 ? -12 : 7);
        }
        s.chopsQuantum = 1 + variant;
        s.chopsCrush = 0.8f;
        s.timeOddBarsOnly = variant == 1;
        s.radioType = 2;
        s.vinylCrackle = 1.0f;
        s.robotShape = 2;
        s.blurFreezeBeats = 2;
        s.harmonyVoices = variant == 0 ? 0 : 3;
        s.swirlMode = variant % 3;
        s.sweepMode = (variant + 1) % 3;
        s.panMode = 2;
        s.panSquare = variant == 1;
        s.chopMode = variant == 0 ? 3 : 2;
        s.chopDecay = 0.7f;
        s.dirtMode = variant + 1;
        s.resonateChord = variant;
        s.shimmerFifth = variant == 1;
        // The variant is 0 or 1 in these tests. This field and the next count down with it, so a
        // variant of 3 would already make gateHold negative.
        s.pumpRate = 3 - variant;
        s.gateHold = 2 - variant;
        s.gatePredelay = 0.5f;
        s.swellBeats = 1 + variant;
        s.punchSustain = variant == 0 ? 0.8f : -0.8f;
        return s;
    }

    // Noise, with a loud square burst in some chunks.
    float loud (int ch, size_t n)
    {
        // The first burst covers samples 12288 to 16383 and comes back every 28672 samples. It
        // flips sign every 20 samples, a period of 40.
        if ((n / 4096) % 7 == 3)
            return (n / 20) % 2 == 0 ? 4.0f : -4.0f;
        return 1000.0f * noiseSample (ch, n);
    }
}

TEST (MoreFxEffects, EverySlotAtFullLevelChangesTheSound)
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        // A new rig per slot keeps the tails of one slot from counting as the change made by the
        // next.
        MoreFxRig rig;
        rig.settings = busySettings (0);
        rig.engine.setDetectedKey (4);
        rig.only (slot);
        // Noise over a bass line, so that SUB has low end to follow.
        const size_t start = rig.render ((int) (4.0 * 22050), [] (int ch, size_t n)
        {
            return 0.3f * noiseSample (ch, n) + torvelin::test::sineSample (80.0, 44100.0, n, 0.4f);
        }) + 22050;

        const auto d = torvelin::test::difference (rig.outL, rig.inL);
        // start lies one beat after the first rendered sample, which leaves the fade-in out. Over
        // the other three beats the RMS of output minus input must exceed 5 % of the input's RMS.
        const double change = torvelin::test::rms (d, start, d.size()) / torvelin::test::rms (rig.inL, start, d.size());
        EXPECT_GT (change, 0.05) << "slot " << slot;
    }
}

class MoreFxAtRate : public ::testing::TestWithParam<double> {};

TEST_P (MoreFxAtRate, EverySlotStaysFiniteForLoudInput)
{
    const double sr = GetParam();
    for (int slot = -1; slot < numSlots; ++slot) // -1: every slot at once
        for (int channels : { 2, 1 })
        {
            MoreFxRig rig (sr, 512);
            // For slot -1 the remainder is -1 and not 0, so all slots together run with variant 1,
            // and the key set below is -1 too.
            rig.settings = busySettings (slot % 2 == 0 ? 0 : 1);
            rig.transport.bpm = 175.0;
            rig.engine.setDetectedKey (slot % 24);
            if (slot < 0)
            {
                for (auto& s : rig.settings.slots)
                    s = { true, 100 };
                rig.apply();
            }
            else
            {
                rig.only (slot);
            }

            rig.render ((int) (0.6 * sr), loud, channels);
            for (size_t t = 0; t < rig.outL.size(); ++t)
                ASSERT_TRUE (std::isfinite (rig.outL[t]) && std::isfinite (rig.outR[t]))
                    << "slot " << slot << " at " << sr << " Hz, " << channels << " channel(s), sample " << t;
        }
}

INSTANTIATE_TEST_SUITE_P (Rates, MoreFxAtRate, ::testing::Values (8000.0, 44100.0, 96000.0));

TEST (MoreFxEffects, TwoFreshEnginesRenderIdentically)
{
    // Random draws (RADIO, VINYL, ROBOT, the BLUR freeze) come from seeded generators; nothing else
    // varies between instances.
    for (int variant : { 0, 1 })
    {
        MoreFxRig a, b;
        for (auto* rig : { &a, &b })
        {
            rig->settings = busySettings (variant);
            // Levels differ from slot to slot, 40 for slot 0 and 55 for slot 5, so mixed amounts
            // are compared as well. The comparison is exact: one extra random draw in one engine
            // would shift its later draws.
            for (int s = 0; s < numSlots; ++s)
                rig->settings.slots[s] = { true, 40 + 3 * s };
            rig->engine.setDetectedKey (16);
            rig->apply();
            rig->render ((int) (3.0 * 44100), noiseSample);
        }
        ASSERT_EQ (a.outL, b.outL) << variant;
        ASSERT_EQ (a.outR, b.outR) << variant;
    }
}

TEST (MoreFxEffects, ProcessDoesNotAllocateWhateverTheSlotsDo)
{
    MoreFxRig rig (48000.0, 512);
    juce::AudioBuffer<float> stereo (2, 512), mono (1, 200);
    for (int i = 0; i < 512; ++i)
    {
        stereo.setSample (0, i, noiseSample (0, (size_t) i));
        stereo.setSample (1, i, noiseSample (1, (size_t) i));
    }
    for (int i = 0; i < 200; ++i)
        mono.setSample (0, i, noiseSample (0, (size_t) i));

    // The list is built before the guard exists, since push_back allocates. Slot values below
    // numSlots switch on one slot alone; the last value, numSlots, switches on all of them.
    std::vector<MoreFxSettings> settings;
    for (int variant : { 0, 1 })
        for (int slot = 0; slot <= numSlots; ++slot)
        {
            auto s = busySettings (variant);
            for (int k = 0; k < numSlots; ++k)
                s.slots[k] = { slot == numSlots || k == slot, 100 };
            s.dirtToneHz = 3000.0f + 100.0f * (float) slot; // redesigned in process
            s.vinylToneHz = 5000.0f + 100.0f * (float) slot;
            s.swellTone = 0.05f * (float) variant;
            settings.push_back (s);
        }

    torvelin::test::AllocationGuard guard;
    int chunk = 0;
    for (const auto& s : settings)
    {
        rig.engine.setSettings (s);
        // chunk runs on across the settings, so the first three get keys -1, 5 and 11, and the key
        // stays within -1 to 23.
        rig.engine.setDetectedKey (chunk % 25 - 1);
        for (int k = 0; k < 6; ++k, ++chunk)
        {
            // Every third chunk is 200 mono samples among stereo ones of 512, so width and length
            // change between calls.
            rig.engine.process (k % 3 == 2 ? mono : stereo, rig.transport);
            // At 48 kHz and 120 BPM 512 samples last about 0.02 beats. Moving on by 0.27 passes
            // more than a sixteenth per call, so new steps come up quickly.
            rig.transport.beatPosition += 0.27;
        }
    }
    EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations, " << guard.deallocations() << " frees";
}

TEST (MoreFxEffects, AMonoBufferServesAsBothSides)
{
    // With one channel every stage still runs (its left and right results land on channel 0) and the
    // result matches a stereo run only where the stage treats the sides alike.
    for (int slot : { (int) torvelin::moreDirt, (int) torvelin::morePump, (int) torvelin::moreChop, (int) torvelin::moreBlur })
    {
        MoreFxRig stereo, mono;
        for (auto* rig : { &stereo, &mono })
        {
            rig->settings = busySettings (0);
            // Mode 0 replaces the mode 3 of busySettings (0), as the comparison below needs
            // processing that is the same left and right.
            rig->settings.chopMode = 0;
            rig->only (slot);
        }
        // Both stereo channels get channel 0's noise, the very signal of the mono run.
        stereo.render (20000, [] (int, size_t n) { return noiseSample (0, n); });
        mono.render (20000, [] (int, size_t n) { return noiseSample (0, n); }, 1);
        for (size_t t = 0; t < stereo.outL.size(); ++t)
            ASSERT_NEAR (mono.outL[t], stereo.outL[t], 1e-6f) << "slot " << slot << " at " << t;
    }

    // Stages that add a stereo signal add both of its channels to the one channel.
    MoreFxRig stereo, mono;
    for (auto* rig : { &stereo, &mono })
    {
        rig->settings.harmonyVoices = 0;
        rig->only (torvelin::moreHarmony);
    }
    stereo.render (8192, [] (int, size_t n) { return noiseSample (0, n); });
    mono.render (8192, [] (int, size_t n) { return noiseSample (0, n); }, 1);
    // By sample 2000 the 1323-sample ramp is over. Subtracting the input leaves what the stage
    // added.
    for (size_t t = 2000; t < stereo.outL.size(); t += 17)
    {
        const float addedL = stereo.outL[t] - stereo.inL[t], addedR = stereo.outR[t] - stereo.inR[t];
        ASSERT_NEAR (mono.outL[t] - mono.inL[t], addedL + addedR, 1e-5f) << t;
    }
}
