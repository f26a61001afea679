/*
 * Drives MoreFxEngine chunk by chunk and checks its rules down to the sample: how level and
 * intensity become a slot's amount, how amounts ramp, how the beat grid follows the transport,
 * when tails fall asleep and which chunks are turned away. EngineRig plays the host, so a typical
 * test sets a level, runs a number of noise samples and then reads the engine's state. A new level
 * or intensity reaches the ramps only with the next accepted chunk, so the order of set, run and
 * read matters. The last section tests filters, random draws, delay ring and smoother on their
 * own, without a running engine.
 */
#include "dsp/MoreFxEngine.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using torvelin::BlockTransport;
using torvelin::MoreFxEngine;
using torvelin::MoreFxSettings;

namespace
{
    constexpr int numSlots = torvelin::numMoreFxSlots;

    // Plays a host for one engine: fills chunks with deterministic noise and keeps the transport
    // moving at the chunk's tempo.
    struct EngineRig
    {
        MoreFxEngine engine;
        double sampleRate = 44100.0;
        int blockSize = 512;
        BlockTransport transport;
        // The seed is fixed, but each noise() call moves the generator on: two rigs hear the same
        // signal only if they ask for the same buffers in the same order.
        juce::Random random { 1234 };

        explicit EngineRig (double sr = 44100.0, int block = 512, float intensity = 100.0f)
            : sampleRate (sr), blockSize (block)
        {
            engine.prepare (sr, block);
            engine.setIntensity (intensity);
            transport.bpm = 120.0;
            transport.positionValid = true;
            transport.beatPosition = 0.0;
        }

        juce::AudioBuffer<float> noise (int numSamples, int channels = 2, float gain = 0.5f)
        {
            juce::AudioBuffer<float> b (channels, numSamples);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    b.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * gain);
            return b;
        }

        void process (juce::AudioBuffer<float>& b)
        {
            // The position handed over belongs to the chunk's first sample, so it moves on after
            // the call. At 120 BPM and 44.1 kHz, 512 samples add 512 * 120 / (60 * 44100), about
            // 0.0232 beats. The floor of 20 BPM matches the one in the engine, which keeps
            // position and grid in step at slower tempos.
            engine.process (b, transport);
            transport.beatPosition += b.getNumSamples() * juce::jmax (20.0, transport.bpm) / (60.0 * sampleRate);
        }

        // Runs `numSamples` of noise through the engine in chunks of at most the block size.
        void run (int numSamples, int channels = 2)
        {
            // run (1000) with 512-sample blocks makes chunks of 512 and 488. The output is
            // dropped, as callers look only at the engine's state.
            while (numSamples > 0)
            {
                const int n = juce::jmin (numSamples, blockSize);
                auto b = noise (n, channels);
                process (b);
                numSamples -= n;
            }
        }

        void allOn (int level = 100)
        {
            for (int s = 0; s < numSlots; ++s)
                engine.setLevel (s, level);
        }
    };

    // Compares without tolerance. A NaN differs even from itself, so a buffer holding one never
    // counts as equal.
    bool samplesEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return false;
        return true;
    }

    // These slots keep an idle count, while PUMP reports -1. The table of tail lengths further
    // down lists the same five.
    constexpr int tailedSlots[] = { torvelin::moreChops, torvelin::moreGateVerb, torvelin::moreSwell,
                                    torvelin::moreShimmer, torvelin::moreBlur };

    // Response of a biquad at normalised angular frequency w.
    double magnitude (const MoreFxEngine::Biquad& f, double w)
    {
        // Evaluates the transfer function on the unit circle, with a0 already divided out. At w =
        // 0 it comes to (b0 + b1 + b2) / (1 + a1 + a2); w = pi is half the sample rate, and f Hz
        // is 2 * pi * f / sampleRate.
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
        return std::abs (((double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z2)
                         / (1.0 + (double) f.a1 * z1 + (double) f.a2 * z2));
    }
}

//==================================================================================================
// Amounts, smoothing and the set-level rule.

TEST (MoreFxEngine, AllSlotsOffLeavesTheSignalBitExact)
{
    for (int channels : { 2, 1 })
    {
        EngineRig rig;
        for (int chunk = 0; chunk < 40; ++chunk)
        {
            auto b = rig.noise (chunk % 2 == 0 ? 512 : 37, channels);
            const auto input = b;
            rig.process (b);
            ASSERT_TRUE (samplesEqual (b, input)) << "channels " << channels << ", chunk " << chunk;
        }
    }
}

TEST (MoreFxEngine, AllSlotsOffIsBitExactAgainOnceTheTailsHaveSlept)
{
    EngineRig rig;
    rig.allOn (100);
    rig.run (44100);

    // The fade takes 1323 samples and ends inside the third chunk; idle counting begins with the
    // fourth. Of the 311047 samples run below, 309511 are therefore idle, against the 308700 of a
    // 7 s tail. The two extra blocks pay for this rounding to chunks.
    rig.engine.setSettings (MoreFxSettings {});
    // The longest tail (SWELL) rings 7 s after its slot's ramp down has finished.
    rig.run ((int) (7.0 * rig.sampleRate) + 1323 + 2 * rig.blockSize);

    for (int slot : tailedSlots)
        EXPECT_FALSE (rig.engine.isTailAwake (slot)) << slot;

    for (int chunk = 0; chunk < 8; ++chunk)
    {
        auto b = rig.noise (512);
        const auto input = b;
        rig.process (b);
        ASSERT_TRUE (samplesEqual (b, input)) << chunk;
    }
}

// From 50 upwards intensity no longer changes an amount, so both rigs must agree bit for bit in
// sound, amounts and ramps.
TEST (MoreFxEngine, IntensityFiftyAndHundredAreIdentical)
{
    EngineRig half (44100.0, 512, 50.0f), full (44100.0, 512, 100.0f);
    for (int s = 0; s < numSlots; ++s)
    {
        half.engine.setLevel (s, 5 + 5 * s);
        full.engine.setLevel (s, 5 + 5 * s);
    }

    juce::Random source (99);
    for (int chunk = 0; chunk < 12; ++chunk)
    {
        juce::AudioBuffer<float> a (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                a.setSample (ch, i, source.nextFloat() - 0.5f);
        // The copy has to be made before the first process call, which overwrites a.
        auto b = a;

        half.process (a);
        full.process (b);
        ASSERT_TRUE (samplesEqual (a, b)) << chunk;

        for (int s = 0; s < numSlots; ++s)
        {
            ASSERT_EQ (half.engine.slotAmount (s), full.engine.slotAmount (s)) << s;
            ASSERT_EQ (half.engine.getSmoother (s).current, full.engine.getSmoother (s).current) << s;
        }
    }
}

TEST (MoreFxEngine, IntensityTwentyFiveScalesEveryAmount)
{
    EngineRig quarter (44100.0, 512, 25.0f), full (44100.0, 512, 100.0f);
    const float factor = std::pow (0.5f, 0.7f);
    EXPECT_NEAR (factor, 0.616f, 0.0005f);

    for (int s = 0; s < numSlots; ++s)
    {
        // Slot 5 gets level 80: an amount of 0.8 at full intensity and about 0.616 * 0.8 = 0.493
        // at intensity 25.
        const int level = 100 - 4 * s;
        quarter.engine.setLevel (s, level);
        full.engine.setLevel (s, level);
        EXPECT_FLOAT_EQ (full.engine.slotAmount (s), (float) level / 100.0f) << s;
        EXPECT_FLOAT_EQ (quarter.engine.slotAmount (s), factor * (float) level / 100.0f) << s;
    }

    // After the ramp every smoother sits exactly on its scaled target.
    quarter.run (2048);
    for (int s = 0; s < numSlots; ++s)
    {
        // Exact equality needs the last ramp step to set the target itself; a sum of small
        // increments would usually miss it by a rounding error.
        EXPECT_EQ (quarter.engine.getSmoother (s).current, quarter.engine.slotAmount (s)) << s;
        EXPECT_EQ (quarter.engine.getSmoother (s).remaining, 0) << s;
    }
}

TEST (MoreFxEngine, AmountCurveAcrossIntensities)
{
    MoreFxEngine e;
    e.setLevel (torvelin::moreDirt, 80);
    EXPECT_EQ (e.getIntensity(), 35.0f); // until first set

    struct Case { float intensity; float expected; };
    // The amount is min (1, intensity / 50) to the power 0.7, times level / 100: intensity 10
    // gives 0.2 ^ 0.7 * 0.8, about 0.259. The clamp at 0 must come before the power, since a
    // negative base with this exponent gives NaN.
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 10.0f, std::pow (0.2f, 0.7f) * 0.8f },
                           Case { 50.0f, 0.8f }, Case { 73.0f, 0.8f }, Case { 100.0f, 0.8f },
                           Case { -20.0f, 0.0f }, Case { 400.0f, 0.8f } })
    {
        e.setIntensity (c.intensity);
        const float a = e.slotAmount (torvelin::moreDirt);
        EXPECT_TRUE (std::isfinite (a)) << c.intensity;
        EXPECT_FLOAT_EQ (a, c.expected) << c.intensity;
    }

    // Comparisons with NaN are false, so a plain range check can let it through. Here it has to
    // count as no intensity at all.
    e.setIntensity (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (e.slotAmount (torvelin::moreDirt), 0.0f);

    e.setLevel (torvelin::moreDirt, 0);
    e.setIntensity (100.0f);
    EXPECT_EQ (e.slotAmount (torvelin::moreDirt), 0.0f); // off
    // Indices just outside the slot range give 0 instead of reading beyond the slots.
    EXPECT_EQ (e.slotAmount (-1), 0.0f);
    EXPECT_EQ (e.slotAmount (numSlots), 0.0f);
}

TEST (MoreFxEngine, RampLengthIsThirtyMilliseconds)
{
    struct Case { double sampleRate; int ramp; };
    // The length is 0.03 times the rate, rounded down: 22050 * 0.03 = 661.5 gives 661.
    for (const auto& c : { Case { 44100.0, 1323 }, Case { 48000.0, 1440 }, Case { 22050.0, 661 }, Case { 96000.0, 2880 } })
    {
        MoreFxEngine e;
        e.prepare (c.sampleRate, 512);
        for (int s = 0; s < numSlots; ++s)
        {
            EXPECT_EQ (e.getSmoother (s).rampLength, c.ramp) << c.sampleRate;
            EXPECT_EQ (e.getSmoother (s).current, 0.0f);
            EXPECT_EQ (e.getSmoother (s).target, 0.0f);
        }
    }
}

TEST (MoreFxEngine, ASlotSwitchedOnRampsInOver1323SamplesAt44k1)
{
    for (int slot : { (int) torvelin::morePump, (int) torvelin::moreHarmony, (int) torvelin::moreTime, (int) torvelin::moreBlur })
    {
        EngineRig rig (44100.0, 512, 100.0f);
        rig.run (1000);
        rig.engine.setLevel (slot, 100);

        // The change shows in the settings at once, but the ramp starts with the next chunk.
        EXPECT_EQ (rig.engine.slotAmount (slot), 1.0f);
        EXPECT_EQ (rig.engine.getSmoother (slot).target, 0.0f);

        rig.run (661);
        // sm refers to the engine's own smoother, so it shows the new state after each later run.
        const auto& sm = rig.engine.getSmoother (slot);
        EXPECT_NEAR (sm.current, 661.0f / 1323.0f, 1e-4f) << slot; // a straight line

        // 661 + 661 = 1322 samples, one short of the whole ramp.
        rig.run (1322 - 661);
        EXPECT_EQ (sm.remaining, 1) << slot;
        EXPECT_LT (sm.current, 1.0f) << slot;

        rig.run (1);
        EXPECT_EQ (sm.remaining, 0) << slot;
        EXPECT_EQ (sm.current, 1.0f) << slot; // lands exactly

        // A lower level ramps down over the same length and lands exactly too.
        rig.engine.setLevel (slot, 30);
        // The ramp time is fixed and the slope varies: from 1 to 0.3 each step is 0.7 / 1323.
        rig.run (1322);
        EXPECT_GT (sm.current, 0.3f);
        rig.run (1);
        EXPECT_EQ (sm.current, 0.3f) << slot;
    }
}

TEST (MoreFxEngine, IntensityZeroTakesEveryAmountToZeroWithinThirtyMilliseconds)
{
    EngineRig rig (44100.0, 512, 100.0f);
    rig.allOn (70);
    rig.run (4096);
    for (int s = 0; s < numSlots; ++s)
        ASSERT_EQ (rig.engine.getSmoother (s).current, 0.7f) << s;

    rig.engine.setIntensity (0.0f);
    // Exactly one ramp length, split into chunks of 512, 512 and 299. A slot that needed one
    // sample more would still be above 0 and active.
    rig.run (1323);
    for (int s = 0; s < numSlots; ++s)
    {
        EXPECT_EQ (rig.engine.getSmoother (s).current, 0.0f) << s;
        EXPECT_FALSE (rig.engine.isSlotActive (s)) << s;
    }
}

TEST (MoreFxEngine, SetLevelClampsAndIgnoresUnknownSlots)
{
    MoreFxEngine e;
    struct Case { int value; bool on; int level; };
    // Zero or less switches the slot off and stores level 1, so the stored level stays within 1 to
    // 100 even then. The cases share one engine, so 250 followed by -3 also checks the step from
    // on to off.
    for (const auto& c : { Case { 0, false, 1 }, Case { 250, true, 100 }, Case { -3, false, 1 },
                           Case { 1, true, 1 }, Case { 40, true, 40 }, Case { 100, true, 100 } })
    {
        e.setLevel (torvelin::moreSwell, c.value);
        EXPECT_EQ (e.getSettings().slots[torvelin::moreSwell].on, c.on) << c.value;
        EXPECT_EQ (e.getSettings().slots[torvelin::moreSwell].level, c.level) << c.value;
    }

    const MoreFxSettings before = e.getSettings();
    for (int slot : { 19, -1, 100, 118 })
        e.setLevel (slot, 80);
    EXPECT_EQ (e.getSettings(), before);
}

TEST (MoreFxEngine, ActivityFollowsTheRampAndTheTarget)
{
    EngineRig rig;
    const int slot = torvelin::moreRobot;
    EXPECT_FALSE (rig.engine.isSlotActive (slot));

    rig.engine.setLevel (slot, 50);
    EXPECT_TRUE (rig.engine.isSlotActive (slot)); // its target amount is above zero

    // 2000 samples finish the ramp to 0.5. The 1 + 1322 samples that follow the switch-off make
    // one whole fade, and the slot must count as active until its end, though its target is 0 from
    // the first of them.
    rig.run (2000);
    rig.engine.setLevel (slot, 0);
    rig.run (1);
    EXPECT_TRUE (rig.engine.isSlotActive (slot)); // still ramping down
    rig.run (1322);
    EXPECT_FALSE (rig.engine.isSlotActive (slot));
}

//==================================================================================================
// Beat grid.

TEST (MoreFxEngine, BeatGridAtOneHundredTwentyBpm)
{
    MoreFxEngine::BeatGrid g;
    g.setChunk (48000.0, 120.0, 3.5);
    EXPECT_EQ (g.samplesPerBeat, 24000.0);
    EXPECT_EQ (g.samplesPer16th, 6000.0);

    struct Case { int sample; double position; int64_t bar; double beatInBar; double step16; int stepIndex; };
    // The position is 3.5 + sample / 24000, the bar is the floor of position / 4, and step16 is
    // four times the beat in the bar. Sample 60000 lies 2.5 beats on, at 6.0: bar 1, beat 2, step
    // 8. Sample 11999 reaches step 15.9998 and must still give index 15.
    for (const auto& c : { Case { 0, 3.5, 0, 3.5, 14.0, 14 },
                           Case { 6000, 3.75, 0, 3.75, 15.0, 15 },
                           Case { 11999, 3.5 + 11999.0 / 24000.0, 0, 3.5 + 11999.0 / 24000.0, 4.0 * (3.5 + 11999.0 / 24000.0), 15 },
                           Case { 12000, 4.0, 1, 0.0, 0.0, 0 },
                           Case { 18000, 4.25, 1, 0.25, 1.0, 1 },
                           Case { 48000 + 12000, 6.0, 1, 2.0, 8.0, 8 } })
    {
        const auto p = g.at (c.sample);
        EXPECT_DOUBLE_EQ (p.position, c.position) << c.sample;
        EXPECT_EQ (p.bar, c.bar) << c.sample;
        EXPECT_DOUBLE_EQ (p.beatInBar, c.beatInBar) << c.sample;
        EXPECT_DOUBLE_EQ (p.step16, c.step16) << c.sample;
        EXPECT_EQ (p.stepIndex, c.stepIndex) << c.sample;
    }
}

TEST (MoreFxEngine, BeatGridBeforeZeroAndAtTheBarEdge)
{
    MoreFxEngine::BeatGrid g;
    // The bar has to be floored, not cut towards zero: -0.25 / 4 gives bar -1, and -0.25 + 4 =
    // 3.75 beats is step 15. Cutting would give bar 0 and a negative beat in the bar.
    g.setChunk (44100.0, 120.0, -0.25);
    auto p = g.at (0);
    EXPECT_EQ (p.bar, -1);
    EXPECT_DOUBLE_EQ (p.beatInBar, 3.75);
    EXPECT_EQ (p.stepIndex, 15);

    // A hair below a bar line rounds the beat in the bar up to 4: the step stays the last one.
    g.setChunk (44100.0, 120.0, -1e-17);
    p = g.at (0);
    EXPECT_EQ (p.bar, -1);
    EXPECT_GE (p.stepIndex, 0);
    EXPECT_LE (p.stepIndex, 15);
    EXPECT_EQ (p.stepIndex, 15);

    // This is 250000000 bars and 2 beats. A float could not tell it from 1e9, so the position must
    // stay in double all the way.
    g.setChunk (44100.0, 120.0, 1e9 + 2.0);
    p = g.at (0);
    EXPECT_EQ (p.bar, 250000000);
    EXPECT_EQ (p.stepIndex, 8);
}

TEST (MoreFxEngine, TempoBelowTwentyBpmCountsAsTwenty)
{
    struct Case { double bpm; double samplesPerBeat; };
    // 60 * 44100 / 20 = 132300. Without the floor a tempo close to 0 would stretch a beat without
    // limit.
    for (const auto& c : { Case { 10.0, 132300.0 }, Case { 0.5, 132300.0 }, Case { 20.0, 132300.0 },
                           Case { 60.0, 44100.0 }, Case { 140.0, 44100.0 * 60.0 / 140.0 } })
    {
        EngineRig rig;
        rig.transport.bpm = c.bpm;
        rig.transport.beatPosition = 7.25;
        // One chunk only: the grid keeps the start of the latest chunk, so after a second one
        // startBeat would no longer be 7.25.
        rig.run (64);
        EXPECT_DOUBLE_EQ (rig.engine.getBeatGrid().samplesPerBeat, c.samplesPerBeat) << c.bpm;
        EXPECT_DOUBLE_EQ (rig.engine.getBeatGrid().startBeat, 7.25) << c.bpm;
    }
}

TEST (MoreFxEngine, TheGridFollowsATransportJumpInTheSameChunk)
{
    EngineRig rig;
    rig.run (512);
    EXPECT_DOUBLE_EQ (rig.engine.getBeatGrid().startBeat, 0.0);

    rig.transport.beatPosition = 64.5; // the host loops or relocates
    auto b = rig.noise (256);
    rig.engine.process (b, rig.transport);
    const auto& g = rig.engine.getBeatGrid();
    EXPECT_DOUBLE_EQ (g.startBeat, 64.5);
    // 64.5 / 4 = 16.125, so bar 16 and half a beat into it, which is step 2.
    EXPECT_EQ (g.at (0).bar, 16);
    EXPECT_EQ (g.at (0).stepIndex, 2);
}

//==================================================================================================
// Tailed stages: idle counters and sleep.

TEST (MoreFxEngine, TailedStagesStartAsleep)
{
    EngineRig rig;
    rig.run (4096);
    for (int slot : tailedSlots)
    {
        // A stage that was never on starts at the saturation value, so its tail counts as long
        // over, and running idle chunks must not push the count further.
        EXPECT_EQ (rig.engine.getIdleSamples (slot), MoreFxEngine::idleSaturation) << slot;
        EXPECT_FALSE (rig.engine.isTailAwake (slot)) << slot;
    }
    EXPECT_EQ (rig.engine.getIdleSamples (torvelin::morePump), -1);
    EXPECT_FALSE (rig.engine.isTailAwake (torvelin::morePump));
}

TEST (MoreFxEngine, ATailRingsForItsLengthAfterTheSlotGoesQuiet)
{
    struct Case { int slot; double seconds; };
    for (const auto& c : { Case { torvelin::moreChops, 4.0 }, Case { torvelin::moreGateVerb, 2.5 },
                           Case { torvelin::moreSwell, 7.0 }, Case { torvelin::moreShimmer, 6.0 },
                           Case { torvelin::moreBlur, 1.0 } })
    {
        EngineRig rig (44100.0, 512, 100.0f);
        rig.engine.setLevel (c.slot, 60);
        rig.run (512);
        EXPECT_EQ (rig.engine.getIdleSamples (c.slot), 0) << c.slot;
        EXPECT_TRUE (rig.engine.isTailAwake (c.slot)) << c.slot;

        // With the chunk before, this makes 2048 samples, enough to finish the ramp up to 0.6
        // before the slot goes off.
        rig.run (3 * 512);
        rig.engine.setLevel (c.slot, 0);

        // While the amount ramps down (1323 samples) the slot still counts as active.
        int chunks = 0;
        // The fade ends inside the third chunk, as 1536 >= 1323. That chunk still counts as active
        // and leaves the idle count at 0. The limit of 10 stops the test if the slot never goes
        // quiet.
        while (rig.engine.isSlotActive (c.slot))
        {
            rig.run (512);
            ++chunks;
            ASSERT_LT (chunks, 10);
        }
        EXPECT_EQ (rig.engine.getIdleSamples (c.slot), 0) << c.slot;

        const int tail = (int) (c.seconds * 44100.0);
        int idle = 0;
        // The count grows by whole chunks, so sleep comes at the first multiple of 512 that
        // reaches the tail length. BLUR needs 44100: 86 chunks give 44032, still awake, and 87
        // give 44544, asleep. The idle == 0 part makes the loop body run at least once even if the
        // tail were already asleep.
        while (rig.engine.isTailAwake (c.slot) || idle == 0)
        {
            rig.run (512);
            idle += 512;
            ASSERT_EQ (rig.engine.getIdleSamples (c.slot), idle) << c.slot;
            ASSERT_EQ (rig.engine.isTailAwake (c.slot), idle < tail) << c.slot;
            ASSERT_LE (idle, tail + 512) << c.slot;
        }
        EXPECT_GE (idle, tail) << c.slot;

        // Switching the slot on again wakes the stage at the next chunk.
        rig.engine.setLevel (c.slot, 10);
        // 64 samples are enough, because waking depends on the slot being active and not on how
        // far its ramp has come.
        rig.run (64);
        EXPECT_EQ (rig.engine.getIdleSamples (c.slot), 0) << c.slot;
        EXPECT_TRUE (rig.engine.isTailAwake (c.slot)) << c.slot;
    }
}

TEST (MoreFxEngine, IdleCountersSaturate)
{
    EngineRig rig;
    rig.engine.setLevel (torvelin::moreBlur, 100);
    rig.run (2048);
    rig.engine.setLevel (torvelin::moreBlur, 0);
    // Three of these eight chunks belong to the fade, so the count read next is 5 * 512 = 2560.
    rig.run (4096);
    const int before = rig.engine.getIdleSamples (torvelin::moreBlur);
    EXPECT_GT (before, 0);

    // An idle slot counts on chunk by chunk; one that never woke stays saturated instead of wrapping.
    rig.run (10 * 512);
    EXPECT_EQ (rig.engine.getIdleSamples (torvelin::moreBlur), before + 10 * 512);
    EXPECT_EQ (rig.engine.getIdleSamples (torvelin::moreChops), MoreFxEngine::idleSaturation);
}

//==================================================================================================
// Chunk handling and real-time safety.

TEST (MoreFxEngine, ChunksItCannotHoldPassUntouched)
{
    EngineRig rig (44100.0, 512, 100.0f);
    rig.allOn (100);

    // One sample more than the engine was prepared for. That all targets are still 0 afterwards,
    // with all levels at 100, shows that process turned back before it took over the amounts.
    auto tooLong = rig.noise (513);
    const auto input = tooLong;
    rig.engine.process (tooLong, rig.transport);
    EXPECT_TRUE (samplesEqual (tooLong, input));
    for (int s = 0; s < numSlots; ++s)
        EXPECT_EQ (rig.engine.getSmoother (s).target, 0.0f) << s; // the state did not move

    juce::AudioBuffer<float> empty (2, 0);
    rig.engine.process (empty, rig.transport);
    EXPECT_EQ (rig.engine.getSmoother (0).target, 0.0f);

    // An unprepared engine holds nothing at all.
    MoreFxEngine unprepared;
    // A level can be set before prepare, but without work buffers even a 64-sample chunk is passed
    // through and starts no ramp.
    unprepared.setLevel (torvelin::moreDirt, 100);
    auto b = rig.noise (64);
    const auto copy = b;
    unprepared.process (b, rig.transport);
    EXPECT_TRUE (samplesEqual (b, copy));
    EXPECT_EQ (unprepared.getSmoother (torvelin::moreDirt).target, 0.0f);
}

TEST (MoreFxEngine, WorkBuffersHoldAtLeastThirtyTwoSamples)
{
    // A block size of 16 is raised to a capacity of 32. The engine is called directly below,
    // because run() would cut the noise into chunks of 16. The refused chunk of 33 leaves the ramp
    // at 1291 remaining samples.
    EngineRig rig (44100.0, 16, 100.0f);
    rig.engine.setLevel (torvelin::moreSub, 100);

    auto fits = rig.noise (32);
    rig.engine.process (fits, rig.transport);
    EXPECT_EQ (rig.engine.getSmoother (torvelin::moreSub).remaining, 1323 - 32);

    auto tooLong = rig.noise (33);
    rig.engine.process (tooLong, rig.transport);
    EXPECT_EQ (rig.engine.getSmoother (torvelin::moreSub).remaining, 1323 - 32);
}

TEST (MoreFxEngine, ProcessMarksTheBufferNotCleared)
{
    EngineRig rig;
    juce::AudioBuffer<float> b (2, 256);
    // JUCE flags a cleared buffer, and calls such as applyGain skip their work while the flag is
    // set. If process left it on after writing samples, later calls could treat the output as
    // silence.
    b.clear();
    ASSERT_TRUE (b.hasBeenCleared());
    rig.engine.process (b, rig.transport);
    EXPECT_FALSE (b.hasBeenCleared());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (b.getSample (0, i), 0.0f);
}

TEST (MoreFxEngine, OutputStaysFiniteForLoudInput)
{
    for (int channels : { 2, 1 })
        for (double sr : { 8000.0, 44100.0, 96000.0 })
        {
            EngineRig rig (sr, 512, 100.0f);
            rig.allOn (100);
            rig.transport.bpm = 175.0;

            // The 120 chunks make 40 * 512 + 80 * 200 = 36480 samples, and 12 of them hold the
            // square wave. A NaN in a recursive filter does not die out, so a single bad value
            // would also show in later chunks.
            for (int chunk = 0; chunk < 120; ++chunk)
            {
                auto b = rig.noise (chunk % 3 == 0 ? 512 : 200, channels, 1000.0f);
                if (chunk % 10 == 5)
                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < b.getNumSamples(); ++i)
                            b.setSample (ch, i, (i / 20) % 2 == 0 ? 4.0f : -4.0f); // full-scale square
                rig.process (b);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < b.getNumSamples(); ++i)
                        ASSERT_TRUE (std::isfinite (b.getSample (ch, i))) << sr << " ch " << ch << " chunk " << chunk;
            }
        }
}

TEST (MoreFxEngine, ProcessDoesNotAllocate)
{
    // The buffers are made ahead of the guard because building them allocates. Inside it the calls
    // cover all slots off, switching on, changes of width, switching off with tails still ringing,
    // and a chunk that is turned away for its length.
    EngineRig rig (48000.0, 512, 100.0f);
    auto stereo = rig.noise (512);
    auto mono = rig.noise (300, 1);
    auto oversized = rig.noise (1024);

    {
        torvelin::test::AllocationGuard guard;
        rig.engine.process (stereo, rig.transport); // all off
        for (int s = 0; s < numSlots; ++s)
            rig.engine.setLevel (s, 100);
        for (int chunk = 0; chunk < 40; ++chunk)
        {
            rig.engine.process (stereo, rig.transport);
            rig.engine.process (mono, rig.transport);
            rig.transport.beatPosition += 0.1;
        }
        rig.engine.setSettings (MoreFxSettings {});
        rig.engine.process (stereo, rig.transport);
        rig.engine.process (oversized, rig.transport);
        EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations, " << guard.deallocations() << " frees";
    }
}

TEST (MoreFxEngine, PrepareAgainStartsFromSilenceAndAsleep)
{
    EngineRig rig (44100.0, 512, 100.0f);
    rig.allOn (100);
    rig.run (8192);

    rig.engine.prepare (48000.0, 256);
    EXPECT_EQ (rig.engine.getSampleRate(), 48000.0);
    for (int s = 0; s < numSlots; ++s)
    {
        EXPECT_EQ (rig.engine.getSmoother (s).current, 0.0f);
        EXPECT_EQ (rig.engine.getSmoother (s).rampLength, 1440);
    }
    for (int slot : tailedSlots)
        EXPECT_FALSE (rig.engine.isTailAwake (slot));

    // The settings survive a prepare: the slots fade in again from zero on the next chunk.
    auto b = rig.noise (256);
    rig.engine.process (b, rig.transport);
    EXPECT_EQ (rig.engine.getSmoother (torvelin::morePump).remaining, 1440 - 256);
}

//==================================================================================================
// Shared primitives.

TEST (MoreFxEngine, LowAndHighPassDesigns)
{
    const double sr = 44100.0;
    MoreFxEngine::Biquad lp, hp;
    // The arguments after the filter are type, sample rate, corner in Hz, Q and gain in dB. Type 0
    // is a low-pass, 1 a high-pass, 2 a peak, 3 a low shelf and 4 a high shelf.
    MoreFxEngine::designBiquad (lp, 0, sr, 1000.0, 0.7071, 0.0);
    MoreFxEngine::designBiquad (hp, 1, sr, 1000.0, 0.7071, 0.0);

    // 1000 Hz is about 0.1425 radians per sample. A second-order low-pass or high-pass of this
    // kind has the gain Q at its corner, hence 0.7071 in both checks.
    const double wc = juce::MathConstants<double>::twoPi * 1000.0 / sr;
    EXPECT_NEAR (magnitude (lp, 0.0), 1.0, 1e-5);
    EXPECT_NEAR (magnitude (lp, juce::MathConstants<double>::pi), 0.0, 1e-5);
    EXPECT_NEAR (magnitude (lp, wc), std::sqrt (0.5), 1e-3); // Butterworth corner
    EXPECT_NEAR (magnitude (hp, 0.0), 0.0, 1e-5);
    EXPECT_NEAR (magnitude (hp, juce::MathConstants<double>::pi), 1.0, 1e-5);
    EXPECT_NEAR (magnitude (hp, wc), std::sqrt (0.5), 1e-3);
}

TEST (MoreFxEngine, PeakShelfAndBandPassDesigns)
{
    const double sr = 48000.0, pi = juce::MathConstants<double>::pi;
    const double w = 2.0 * pi * 2000.0 / sr;

    MoreFxEngine::Biquad peak, flat, lowShelf, highShelf, band;
    MoreFxEngine::designBiquad (peak, 2, sr, 2000.0, 1.0, 6.0);
    MoreFxEngine::designBiquad (flat, 2, sr, 2000.0, 1.0, 0.0);
    MoreFxEngine::designBiquad (lowShelf, 3, sr, 2000.0, 0.7071, 6.0);
    MoreFxEngine::designBiquad (highShelf, 4, sr, 2000.0, 0.7071, -6.0);
    MoreFxEngine::designBiquad (band, 9, sr, 2000.0, 4.5, 0.0);

    // 6 dB is a factor of about 1.995. The peak has it at its centre and is back at 1 at DC; each
    // shelf reaches its full gain at one end of the spectrum and stays at 1 at the other.
    const double sixDb = std::pow (10.0, 6.0 / 20.0);
    EXPECT_NEAR (magnitude (peak, w), sixDb, 1e-4);
    EXPECT_NEAR (magnitude (peak, 0.0), 1.0, 1e-4);
    EXPECT_NEAR (magnitude (flat, 0.3), 1.0, 1e-5);
    EXPECT_NEAR (magnitude (flat, 2.0), 1.0, 1e-5);
    EXPECT_NEAR (magnitude (lowShelf, 0.0), sixDb, 1e-4);
    EXPECT_NEAR (magnitude (lowShelf, pi), 1.0, 1e-4);
    EXPECT_NEAR (magnitude (highShelf, 0.0), 1.0, 1e-4);
    EXPECT_NEAR (magnitude (highShelf, pi), 1.0 / sixDb, 1e-4);

    // Any other type is a band-pass with 0 dB at its centre: b0 = alpha, b1 = 0, b2 = -alpha.
    EXPECT_NEAR (magnitude (band, w), 1.0, 1e-5);
    EXPECT_EQ (band.b1, 0.0f);
    EXPECT_EQ (band.b2, -band.b0);
    // alpha is sin (w) / (2 * Q), and 2 * 4.5 = 9. With w = 0.2618 it is about 0.02876, and
    // division by a0 = 1 + alpha gives b0 = 0.02795.
    const double alpha = std::sin (w) / 9.0;
    EXPECT_FLOAT_EQ (band.b0, (float) (alpha / (1.0 + alpha)));
}

TEST (MoreFxEngine, DesignedCornersStayBelowFortyFivePercentOfTheRate)
{
    MoreFxEngine::Biquad high, capped, low, lowest;
    // The cap is 0.45 * 44100 = 19845 Hz, so a request for 30000 Hz must give the very same
    // coefficients as one for 19845.
    MoreFxEngine::designBiquad (high, 0, 44100.0, 30000.0, 0.7, 0.0);
    MoreFxEngine::designBiquad (capped, 0, 44100.0, 0.45 * 44100.0, 0.7, 0.0);
    EXPECT_EQ (high.b0, capped.b0);
    EXPECT_EQ (high.a1, capped.a1);
    EXPECT_EQ (high.a2, capped.a2);

    // Nothing a setting holds can push the poles out of the unit circle.
    MoreFxEngine::designBiquad (low, 0, 8000.0, -500.0, 0.7, 0.0);
    MoreFxEngine::designBiquad (lowest, 0, 8000.0, 0.0, 0.7, 0.0);
    for (const auto* f : { &high, &low, &lowest })
    {
        // Together these two conditions keep both poles of a second-order filter inside the unit
        // circle. They are strict, so a corner of 0 has to be lifted: at exactly 0 both poles
        // would sit at z = 1, with a1 = -2 and a2 = 1.
        EXPECT_LT (std::abs (f->a2), 1.0f);
        EXPECT_LT (std::abs (f->a1), 1.0f + f->a2);
    }
}

TEST (MoreFxEngine, AFreshBiquadPassesItsInput)
{
    // The defaults have to act as b0 = 1 and all else 0, so that a filter not designed yet is
    // transparent and not silent.
    MoreFxEngine::Biquad f;
    for (float x : { 0.25f, -1.0f, 3.0f, 0.0f })
        EXPECT_EQ (f.process (x), x);
}

TEST (MoreFxEngine, BiquadRunsTransposedDirectFormTwo)
{
    MoreFxEngine::Biquad f;
    f.b0 = 0.5f; f.b1 = 0.25f; f.b2 = -0.125f; f.a1 = -0.5f; f.a2 = 0.25f;
    // Reference: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
    const float x[] = { 1.0f, 0.0f, -0.5f, 2.0f, 0.0f, 0.0f };
    float y1 = 0, y2 = 0, x1 = 0, x2 = 0;
    for (float in : x)
    {
        // The a terms are subtracted, which turns a1 = -0.5 into + 0.5 * y1. The first three
        // outputs are 0.5, 0.5 and -0.25.
        const float ref = 0.5f * in + 0.25f * x1 - 0.125f * x2 + 0.5f * y1 - 0.25f * y2;
        const float out = f.process (in);
        EXPECT_NEAR (out, ref, 1e-6f);
        // The older values must move first, or x2 and y2 would take the newest sample. y1 takes
        // ref and not out, so the reference does not inherit rounding from the filter under test.
        x2 = x1; x1 = in; y2 = y1; y1 = ref;
    }
}

TEST (MoreFxEngine, MidiNotesToHz)
{
    struct Case { double note; float hz; };
    // The rule is 440 * 2 ^ ((note - 69) / 12). Note 45 lies 24 semitones below 69, two octaves,
    // so 440 / 4 = 110.
    for (const auto& c : { Case { 69.0, 440.0f }, Case { 45.0, 110.0f }, Case { 57.0, 220.0f },
                           Case { 55.0, 195.99771f }, Case { 81.0, 880.0f }, Case { 60.0, 261.62558f } })
        EXPECT_FLOAT_EQ (MoreFxEngine::midiNoteToHz (c.note), c.hz) << c.note;
}

TEST (MoreFxEngine, RandomDrawsFollowJuceRandom)
{
    for (juce::int64 seed : { (juce::int64) 255905, (juce::int64) 77 })
    {
        // The plain seed is the starting state on both sides, and each draw advances state in
        // place, so one missed step would put all later draws out of line.
        uint64_t state = (uint64_t) seed;
        juce::Random reference (seed);
        for (int i = 0; i < 2000; ++i)
        {
            // nextInt is signed. Reading its bits as unsigned maps negative values to the upper
            // half of the range: -1 becomes 4294967295 instead of a negative draw.
            const auto bits = (uint32_t) reference.nextInt();
            const float expected = juce::jmin ((float) bits / 4294967296.0f, 0.9999999f);
            const float draw = MoreFxEngine::nextRandom (state);
            ASSERT_EQ (draw, expected) << seed << " draw " << i;
            ASSERT_GE (draw, 0.0f);
            ASSERT_LT (draw, 1.0f);
        }
    }
}

TEST (MoreFxEngine, RandomDrawNeverReachesOne)
{
    // Work back from a next state whose upper 32 bits are all ones: the float of that draw rounds to 1.
    const uint64_t mod = 1ull << 48, multiplier = 25214903917ull;
    // Each round doubles the number of correct low bits: from one, six rounds reach 64, more than
    // the 48 needed. Unsigned wrap-around does no harm because 2^48 divides 2^64.
    uint64_t inverse = 1; // Newton's iteration for the inverse of an odd number modulo 2^48
    for (int i = 0; i < 6; ++i)
        inverse = (inverse * (2 - multiplier * inverse)) % mod;
    ASSERT_EQ ((multiplier * inverse) % mod, 1ull);

    const uint64_t next = 0xFFFFFFFFFFFFull;
    // The generator steps by next = (state * multiplier + 11) mod 2^48, solved here for state. The
    // upper 32 bits of next are 4294967295, which as a float rounds to 2^32, so without the cap
    // the draw would be exactly 1.
    uint64_t state = ((next - 11) * inverse) % mod;
    EXPECT_EQ (MoreFxEngine::nextRandom (state), 0.9999999f);
    EXPECT_EQ (state, next);
}

TEST (MoreFxEngine, DelayRingSizesAndReads)
{
    MoreFxEngine::DelayRing ring;
    struct Case { int minimum; int size; };
    // Sizes go up to the next power of two, at least 16, so that size - 1 can serve as the index
    // mask. 17 needs 32, 8 + 882 = 890 needs 1024, and 600000 needs 1048576.
    for (const auto& c : { Case { 0, 16 }, Case { 16, 16 }, Case { 17, 32 }, Case { 8 + (int) (0.02 * 44100.0), 1024 },
                           Case { (int) (12.5 * 48000.0), 1048576 } })
    {
        ring.setSize (c.minimum);
        EXPECT_EQ (ring.mask + 1, c.size) << c.minimum;
        EXPECT_EQ ((int) ring.data.size(), c.size) << c.minimum;
    }

    ring.setSize (16);
    // 16 to 19 overwrite 0 to 3, which leaves 4 to 19. A delay of 1 reads the newest value, 19,
    // and 16 the oldest, 4. A delay of 2.25 lies a quarter of the way from 18 to 17, so 17.75.
    for (int i = 0; i < 20; ++i)
        ring.write ((float) i); // wraps past the end
    EXPECT_EQ (ring.read (1.0), 19.0f); // the sample just written
    EXPECT_EQ (ring.read (4.0), 16.0f);
    EXPECT_FLOAT_EQ (ring.read (2.25), 17.75f);
    EXPECT_EQ (ring.read (16.0), 4.0f);

    ring.clear();
    EXPECT_EQ (ring.read (3.5), 0.0f);
}

TEST (MoreFxEngine, SmootherWithoutRampJumps)
{
    // rampLength is still 0 here, so there is nothing to divide the change by and the target must
    // be taken over at once.
    MoreFxEngine::SlotSmoother s;
    s.setTarget (0.4f);
    EXPECT_EQ (s.current, 0.4f);
    EXPECT_EQ (s.remaining, 0);

    s.rampLength = 4;
    s.setTarget (0.4f + 1e-9f); // within float tolerance: no new ramp
    EXPECT_EQ (s.remaining, 0);
    // Going from 0.4 to 0 in 4 steps takes off 0.1 each time. The fourth step has to land on
    // exactly 0, and a call after the end must hold that value.
    s.setTarget (0.0f);
    EXPECT_EQ (s.remaining, 4);
    EXPECT_FLOAT_EQ (s.advance(), 0.3f);
    EXPECT_FLOAT_EQ (s.advance(), 0.2f);
    EXPECT_FLOAT_EQ (s.advance(), 0.1f);
    EXPECT_EQ (s.advance(), 0.0f);
    EXPECT_EQ (s.advance(), 0.0f);
}

TEST (MoreFxEngine, StateVariableFilterSplitsTheSignal)
{
    MoreFxEngine::SvfState f;
    // g is tan (pi * corner / sampleRate), about 0.0714 for 1000 Hz, and k is the damping, 1 / Q.
    // A constant input must end up wholly in the low-pass output, and 20000 samples give the
    // start-up swing time to die away.
    f.g = (float) std::tan (juce::MathConstants<double>::pi * 1000.0 / 44100.0);
    f.k = 1.0f;
    MoreFxEngine::SvfState::Outputs o {};
    for (int i = 0; i < 20000; ++i)
        o = f.process (1.0f); // DC
    EXPECT_NEAR (o.lowPass, 1.0f, 1e-4f);
    EXPECT_NEAR (o.bandPass, 0.0f, 1e-4f);
    EXPECT_NEAR (o.highPass, 0.0f, 1e-4f);
}

TEST (MoreFxEngine, FollowerRisesAndFallsAtItsOwnRates)
{
    const float rise = MoreFxEngine::OnePole::coefficient (0.005, 44100.0);
    const float fall = MoreFxEngine::OnePole::coefficient (0.3, 44100.0);
    EXPECT_FLOAT_EQ (rise, (float) (1.0 - std::exp (-1.0 / (0.005 * 44100.0))));

    MoreFxEngine::OnePole p;
    // The value moves by coefficient * (input - value), using rise when the input is above it and
    // fall when below. 5 ms is 220.5 samples and gives about 0.00452; 300 ms gives about
    // 0.0000756. From 0 towards 1 the first step is therefore the rise coefficient itself.
    p.process (1.0f, rise, fall);
    EXPECT_FLOAT_EQ (p.value, rise);
    const float peak = p.value;
    p.process (0.0f, rise, fall);
    EXPECT_FLOAT_EQ (p.value, peak - peak * fall);
}
