/*
 * Pushes generated noise, sines, impulses and silence through a PostFxEngine chunk by chunk and
 * compares the samples that come out, and the values its getters report, with figures worked out
 * by hand. Player owns one engine and the running transport; a test gives it settings and
 * intensity, runs a buffer that is changed in place, then measures. New settings show only once a
 * chunk has been processed, so a run stands between a setting and its check. Effects fade in over
 * 30 ms, and the convolution impulse arrives from another thread, so tests that measure levels
 * first run past the fade or wait for the impulse.
 */
#include "dsp/PostFxEngine.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using torvelin::PostFxEngine;
using torvelin::PostFxSettings;

namespace
{
    // Values lie between -amp and amp. The channels are filled one after the other from a single
    // generator, so left and right differ, while the same seed and shape always give the same
    // buffer.
    juce::AudioBuffer<float> noise (int channels, int numSamples, juce::int64 seed, float amp = 0.5f)
    {
        juce::Random r (seed);
        juce::AudioBuffer<float> b (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, amp * (2.0f * r.nextFloat() - 1.0f));
        return b;
    }

    // The phase starts at zero and is the same on every channel, so the signal is mono in content.
    // At the default 0.25 its RMS level is about -15 dB.
    juce::AudioBuffer<float> sine (int channels, int numSamples, double hz, double sr, float amp = 0.25f)
    {
        juce::AudioBuffer<float> b (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sr));
        return b;
    }

    // Plays the processor's part: hands the engine the buffer in chunks with a running transport.
    struct Player
    {
        // Each Player has an engine of its own, so two players in one test share no gates, tails
        // or history.
        std::unique_ptr<PostFxEngine> engine = std::make_unique<PostFxEngine>();
        torvelin::BlockTransport transport;
        // Has to match the rate the engine was last prepared with: run() advances the beat by it
        // and waitForImpulse() sizes its final silence from it. A test that prepares the engine
        // again at another rate must update this too.
        double sampleRate = 48000.0;
        int chunk = 512;

        // The engine is prepared while its settings are still the defaults, so all gates start
        // closed. An effect a test turns on afterwards therefore goes through the 30 ms ramp
        // instead of being open from the first sample.
        explicit Player (double sr = 48000.0, int block = 512) : sampleRate (sr), chunk (block)
        {
            transport.bpm = 120.0;
            transport.positionValid = true;
            transport.beatPosition = 0.0;
            engine->prepare (sr, block);
        }

        // Works in place and can be called repeatedly: engine state and beat position carry on
        // from one buffer to the next, as in a continuous stream.
        void run (juce::AudioBuffer<float>& b)
        {
            for (int start = 0; start < b.getNumSamples(); start += chunk)
            {
                // The last chunk may be shorter: 24,000 samples in chunks of 512 make 46 full
                // chunks and one of 448.
                const int n = juce::jmin (chunk, b.getNumSamples() - start);
                // Refers to the caller's memory from `start` on, so the engine writes straight
                // into b and nothing is copied back.
                juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), start, n);
                engine->process (view, transport);
                // Advanced after processing, so the engine sees the beat at the start of each
                // chunk. At 120 bpm and 48 kHz, 512 samples add about 0.0213 beats.
                transport.beatPosition += n / sampleRate * transport.bpm / 60.0;
            }
        }

        // Throws the output away; what counts is that gates, tails, glides and the beat move on by
        // numSamples.
        void runSilence (int numSamples, int channels = 2)
        {
            juce::AudioBuffer<float> b (channels, numSamples);
            b.clear();
            run (b);
        }

        // Processes silence until JUCE's loader thread has installed an impulse of the given length,
        // then long enough for the convolution's 50 ms cross-fade to finish.
        bool waitForImpulse (int length, int channels = 2)
        {
            // Returns false after 20 s, so a loader that does not deliver fails the test instead
            // of hanging it. Only the length is compared: an impulse already installed with the
            // same length counts as ready at once, so a test that rebuilds one needs a different
            // length beforehand.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (engine->getConvolutionIrSize() != length)
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                runSilence (chunk, channels);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            // 4,800 samples at 48 kHz, twice the cross-fade. This also outlasts the 1,440-sample
            // gate ramp, so a reverb turned on before the wait is fully open when it returns.
            runSilence ((int) (0.1 * sampleRate), channels);
            return true;
        }
    };

    // Colour stays off, and without colour the engine uses the convolution whatever reverbKind
    // says. Tests of the other kinds must set colourOn as well.
    PostFxSettings reverbOnly (float amount = 0.5f)
    {
        PostFxSettings s;
        s.on[torvelin::postReverb] = true;
        s.reverbAmount = amount;
        return s;
    }

    // Compares with ==, without tolerance, so a stage that merely multiplies by almost 1 is
    // caught. A failed ASSERT leaves only this helper; the calling test goes on.
    void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }

    // Silence gives -200 dB instead of minus infinity, which keeps differences between two levels
    // finite.
    double rmsDb (const juce::AudioBuffer<float>& b, int ch, int start, int n)
    {
        return juce::Decibels::gainToDecibels ((double) b.getRMSLevel (ch, start, n), -200.0);
    }

    // Tail and lead-in are truncated to whole samples separately, as the length check requires. At
    // 48 kHz this is 201,600 + 1,440 = 203,040 samples.
    int impulseLength (double sr) { return (int) (4.2 * sr) + (int) (0.03 * sr); }
}

//==============================================================================
TEST (PostFxEngine, GeneratorIsJuceRandomsFortyEightBitStep)
{
    uint64_t state = 5;
    juce::Random reference (5);
    for (int i = 0; i < 1000; ++i)
    {
        // The cast maps negative integers to the upper half of the range: -1 becomes 4294967295
        // and divides to 0.9999999998, which the limit in the next line brings down to 0.9999999.
        // The generator's result thus stays clearly below 1.
        const auto expected = (double) (uint32_t) reference.nextInt() / 4294967296.0;
        ASSERT_DOUBLE_EQ (PostFxEngine::nextUniform (state), juce::jmin (expected, 0.9999999)) << i;
    }
}

TEST (PostFxEngine, ReverbImpulseHasSilentLeadInUnitEnergyAndASixtyDbDecay)
{
    for (double sr : { 44100.0, 48000.0, 96000.0, 8000.0 })
    {
        const auto ir = PostFxEngine::makeReverbImpulse (sr);
        const int lead = (int) (0.03 * sr);
        ASSERT_EQ (ir.getNumChannels(), 2);
        ASSERT_EQ (ir.getNumSamples(), impulseLength (sr)) << sr;

        for (int ch = 0; ch < 2; ++ch)
        {
            // 30 ms of exact silence; the 4 ms fade starts from zero, so the first sound is one later.
            for (int i = 0; i <= lead; ++i)
                ASSERT_EQ (ir.getSample (ch, i), 0.0f) << sr << " " << i;
            EXPECT_NE (ir.getSample (ch, lead + 1), 0.0f);

            double energy = 0.0;
            for (int i = 0; i < ir.getNumSamples(); ++i)
            {
                const float v = ir.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (v));
                energy += (double) v * v;
            }
            // Each channel is checked on its own, so scaling the pair by a common factor would not
            // be enough unless both noises happened to have equal energy.
            EXPECT_NEAR (energy, 1.0, 1e-4) << sr << " channel " << ch;

            // 60 dB over 4.2 s: the last 200 ms lie about 55 dB under the first 200 ms of sound.
            const int w = (int) (0.2 * sr);
            const double drop = rmsDb (ir, ch, lead, w) - rmsDb (ir, ch, ir.getNumSamples() - w, w);
            EXPECT_GT (drop, 48.0) << sr;
            EXPECT_LT (drop, 62.0) << sr;
        }

        // The generator runs on from the left channel into the right: two different noises.
        EXPECT_NE (ir.getSample (0, lead + 500), ir.getSample (1, lead + 500));
    }
}

TEST (PostFxEngine, ReverbImpulseIsTheSameEveryTime)
{
    const auto a = PostFxEngine::makeReverbImpulse (48000.0);
    const auto b = PostFxEngine::makeReverbImpulse (48000.0);
    expectIdentical (a, b);
}

//==============================================================================
TEST (PostFxEngine, DefaultSettingsLeaveTheSignalBitExact)
{
    struct Case { double sr; int block; int channels; };
    // Covers mono and a chunk size that does not divide the buffer: 11,025 samples in chunks of 33
    // end with a chunk of only 3.
    const Case cases[] = { { 48000.0, 512, 2 }, { 44100.0, 64, 2 }, { 96000.0, 1024, 1 }, { 22050.0, 33, 2 } };

    for (const auto& c : cases)
    {
        Player p (c.sr, c.block);
        const auto in = noise (c.channels, (int) (c.sr * 0.5), 17);
        auto out = in;
        p.run (out);
        expectIdentical (in, out);
        EXPECT_FALSE (p.engine->isOutputStageActive());
    }
}

TEST (PostFxEngine, IntensityZeroLeavesReverbSilentAndUnducked)
{
    Player p;
    p.engine->setSettings (reverbOnly (1.0f));
    p.engine->setIntensity (0.0f);
    // Half a second is far longer than the gate ramp, so the input must pass unchanged both while
    // the reverb's gate opens and after it is open. Only the intensity curve, which is 0 here,
    // keeps the wet signal and the ducking out.
    const auto in = noise (2, 24000, 3);
    auto out = in;
    p.run (out);
    expectIdentical (in, out);
    EXPECT_EQ (p.engine->getIntensityCurve(), 0.0f);
}

TEST (PostFxEngine, ZeroLengthChunkStillTakesTheChunkSettings)
{
    Player p;
    PostFxSettings s;
    s.on[torvelin::postTape] = true;
    p.engine->setSettings (s);

    // With no samples the gate gets its new target but cannot take a step: it reports moving while
    // still at 0, and nothing enters the history.
    juce::AudioBuffer<float> empty (2, 0);
    p.engine->process (empty, p.transport);
    EXPECT_TRUE (p.engine->isGateMoving (torvelin::postTape));
    EXPECT_EQ (p.engine->getGate (torvelin::postTape), 0.0f);
    EXPECT_EQ (p.engine->getHistoryCount(), 0);
}

//==============================================================================
TEST (PostFxEngine, GatesRampLinearlyOver30ms)
{
    for (double sr : { 44100.0, 48000.0 })
    {
        // Chunks of 100 do not divide the ramp (1,323 samples at 44.1 kHz, 1,440 at 48 kHz), so it
        // has to run on across chunk borders and end in the middle of one.
        Player p (sr, 100);
        const int ramp = (int) std::floor (0.03 * sr);

        PostFxSettings all;
        for (auto& on : all.on)
            on = true;
        p.engine->setSettings (all);

        p.runSilence (ramp - 1);
        for (int k = 0; k < PostFxEngine::numSlots; ++k)
        {
            EXPECT_LT (p.engine->getGate (k), 1.0f) << k;
            // One step at 48 kHz is 1/1440, about 0.0007. The tolerance of 0.0001 is smaller, so a
            // ramp that is one sample early or late fails.
            EXPECT_NEAR (p.engine->getGate (k), (ramp - 1) / (float) ramp, 1e-4f) << k;
        }

        // The very next sample must land on exactly 1, without leftover rounding error, and the
        // gate must then count as at rest.
        p.runSilence (1);
        for (int k = 0; k < PostFxEngine::numSlots; ++k)
        {
            EXPECT_EQ (p.engine->getGate (k), 1.0f) << k;
            EXPECT_FALSE (p.engine->isGateMoving (k)) << k;
        }

        p.engine->setSettings (PostFxSettings());
        p.runSilence (ramp);
        for (int k = 0; k < PostFxEngine::numSlots; ++k)
            EXPECT_EQ (p.engine->getGate (k), 0.0f) << k;
    }
}

TEST (PostFxEngine, PrepareSnapsGatesToTheirTargetsAndSizesTheHistory)
{
    struct Case { double sr; int size; };
    // The sizes are powers of two that hold at least 10.9 s: 524,288 samples at 48 kHz are 10.92
    // s, while 8 kHz gets 16.4 s from 131,072.
    const Case cases[] = { { 8000.0, 131072 }, { 22050.0, 262144 }, { 44100.0, 524288 }, { 48000.0, 524288 }, { 96000.0, 1048576 } };
    for (const auto& c : cases)
    {
        Player p (c.sr, 256);
        EXPECT_EQ (p.engine->getHistorySize(), c.size) << c.sr;
        // No chunk has been processed yet, so this target comes from prepare() alone and not from
        // the transport's 120 bpm.
        EXPECT_FLOAT_EQ (p.engine->getDelayTargetSamples(), (float) (0.32142857142857145 * c.sr));
    }

    Player p;
    PostFxSettings s;
    s.on[torvelin::postMuffle] = true;
    p.engine->setSettings (s);
    // 100 of 1,440 samples leave the gate at about 0.07, so the jump to 1 below can only come from
    // prepare(), which also has to keep the settings given before it.
    p.runSilence (100);
    ASSERT_TRUE (p.engine->isGateMoving (torvelin::postMuffle));

    p.engine->prepare (48000.0, 512);
    EXPECT_EQ (p.engine->getGate (torvelin::postMuffle), 1.0f);
    EXPECT_FALSE (p.engine->isGateMoving (torvelin::postMuffle));
    EXPECT_EQ (p.engine->getHistoryCount(), 0);
}

TEST (PostFxEngine, NonPositiveSampleRateFallsBackTo44100)
{
    for (double sr : { 0.0, -48000.0 })
    {
        // Driven without a Player, whose beat step divides by the sample rate and would be
        // infinite at 0.
        PostFxEngine e;
        e.prepare (sr, 512);
        EXPECT_EQ (e.getSampleRate(), 44100.0);

        auto b = noise (2, 512, 1);
        torvelin::BlockTransport t;
        e.process (b, t);
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
    }
}

//==============================================================================
TEST (PostFxEngine, DelayTimeFollowsTempoWithinItsLimits)
{
    struct Case { double sr; double bpm; double beats; float samples; };
    // The target is beats x 60 / bpm x sample rate: 0.75 x 0.5 x 44,100 = 16,537.5, and the
    // fraction is kept. The upper limit of 524,280 lies 8 samples below the history size at 48
    // kHz.
    const Case cases[] = {
        { 48000.0, 300.0, 0.25, 2400.0f },
        { 44100.0, 120.0, 0.75, 16537.5f },
        { 48000.0, 300.0, 0.001, 64.0f },     // 9.6 samples: held at 64
        { 48000.0, 20.0, 8.0, 524280.0f },    // 1,152,000 samples: held at 524,280
        { 48000.0, 5.0, 1.0, 144000.0f },     // below 20 bpm counts as 20
        { 96000.0, 60.0, 4.0, 384000.0f },
    };

    for (const auto& c : cases)
    {
        Player p (c.sr, 512);
        PostFxSettings s;
        s.delayBeats = c.beats;
        p.engine->setSettings (s);
        p.transport.bpm = c.bpm;
        p.runSilence (512);

        EXPECT_FLOAT_EQ (p.engine->getDelayTargetSamples(), c.samples) << c.bpm << " bpm x " << c.beats;
        // Echoes fall by 60 dB in 4.5 s.
        EXPECT_NEAR (p.engine->getFeedbackCeiling(), std::pow (10.0, -3.0 * c.samples / (4.5 * c.sr)), 1e-6);
    }
}

TEST (PostFxEngine, SwitchedOffEffectsKeepTheirLatchedValues)
{
    Player p;
    PostFxSettings s;
    s.colourOn = true;
    s.on[torvelin::postReverb] = true;
    s.on[torvelin::postDelay] = true;
    s.reverbKind = 2;
    s.delayMode = 1;
    s.delayDampHz = 5000.0f;
    s.tapeToneHz = 4000.0f;
    p.engine->setSettings (s);

    p.runSilence (512);
    EXPECT_EQ (p.engine->getReverbKind(), 2);
    EXPECT_EQ (p.engine->getDelayMode(), 1);
    // Tape itself is off throughout this test: its tone follows the colour settings without being
    // latched by a switch.
    EXPECT_EQ (p.engine->getToneHz(), 4000.0f);
    EXPECT_EQ (p.engine->getDampingHz(), 3000.0f); // the first chunk after prepare damps at 3 kHz
    p.runSilence (512);
    EXPECT_EQ (p.engine->getDampingHz(), 5000.0f);

    // Off: the tails keep the kind, mode and damping they had.
    s.on[torvelin::postReverb] = false;
    s.on[torvelin::postDelay] = false;
    s.reverbKind = 3;
    s.delayMode = 0;
    s.delayDampHz = 1000.0f;
    p.engine->setSettings (s);
    p.runSilence (512);
    EXPECT_EQ (p.engine->getReverbKind(), 2);
    EXPECT_EQ (p.engine->getDelayMode(), 1);
    EXPECT_EQ (p.engine->getDampingHz(), 5000.0f);

    // Without colour: convolution reverb, ping-pong, 3 kHz damping, 9 kHz tone.
    s.colourOn = false;
    s.on[torvelin::postReverb] = true;
    s.on[torvelin::postDelay] = true;
    p.engine->setSettings (s);
    p.runSilence (512);
    EXPECT_EQ (p.engine->getReverbKind(), 0);
    EXPECT_EQ (p.engine->getDelayMode(), 0);
    EXPECT_EQ (p.engine->getDampingHz(), 3000.0f);
    EXPECT_EQ (p.engine->getToneHz(), 9000.0f);
}

//==============================================================================
TEST (PostFxEngine, OutputTiltMovesInQuarterDecibelSteps)
{
    struct Case { float intensity; float tiltDb; float expected; };
    // The tilt is multiplied by U = min(1, intensity / 50)^0.7 and rounded to quarters of a
    // decibel. For intensity 25 and 2 dB: 2 x 0.616 = 1.23 dB, or 4.92 quarters, which gives 5
    // quarters = 1.25 dB. Quarters are exact in a float, so the test can compare with ==.
    const Case cases[] = {
        { 100.0f, 1.125f, 1.25f },   // 4.5 rounds away from zero
        { 100.0f, -1.125f, -1.25f },
        { 100.0f, 1.1f, 1.0f },      // 4.4 rounds to 4
        { 25.0f, 2.0f, 1.25f },      // U = 0.5^0.7: 4.92 rounds to 5
        { 50.0f, 6.0f, 6.0f },       // U saturates at intensity 50
        { 0.0f, 6.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        Player p;
        PostFxSettings s;
        s.colourOn = true;
        s.tiltDb = c.tiltDb;
        p.engine->setSettings (s);
        p.engine->setIntensity (c.intensity);
        p.runSilence (64);
        EXPECT_EQ (p.engine->getOutputTiltDb(), c.expected) << c.intensity << " / " << c.tiltDb;
    }
}

TEST (PostFxEngine, OutputTiltLowersTheLowsAndRaisesTheHighs)
{
    const double sr = 48000.0;
    struct Case { double hz; double gainDb; };
    const Case cases[] = { { 60.0, -3.0 }, { 12000.0, 3.0 }, { 1000.0, 0.0 } };

    for (const auto& c : cases)
    {
        Player p (sr);
        PostFxSettings s;
        s.colourOn = true;
        s.tiltDb = 6.0f; // at intensity 100: -3 dB below 250 Hz, +3 dB above 2.5 kHz
        s.lowCutHz = 20.0f;
        p.engine->setSettings (s);
        p.engine->setIntensity (100.0f);

        const auto in = sine (2, 48000, c.hz, sr);
        auto out = in;
        p.run (out);
        // Only the second half second is measured, after the filters have settled, and the same
        // stretch of input is the reference.
        const double gain = rmsDb (out, 0, 24000, 24000) - rmsDb (in, 0, 24000, 24000);
        EXPECT_NEAR (gain, c.gainDb, c.hz == 1000.0 ? 1.0 : 0.4) << c.hz;
    }
}

TEST (PostFxEngine, OutputLowCutRemovesTheLowsAndStaysBelowNyquist)
{
    const double sr = 48000.0;
    struct Case { float lowCut; double hz; double minDrop; };
    // 50 Hz lies two octaves under the 200 Hz cut, where a first-order filter would take off only
    // about 12 dB, so the 20 dB demand a steeper one. 30 kHz is above the 24 kHz Nyquist limit, so
    // the engine has to lower it before designing the filter.
    const Case cases[] = { { 200.0f, 50.0, 20.0 }, { 30000.0f, 5000.0, 20.0 } };

    for (const auto& c : cases)
    {
        Player p (sr);
        PostFxSettings s;
        s.colourOn = true;
        s.lowCutHz = c.lowCut;
        p.engine->setSettings (s);
        p.engine->setIntensity (100.0f);

        const auto in = sine (2, 24000, c.hz, sr);
        auto out = in;
        p.run (out);
        // This check is needed beside the level: a NaN level comes out of rmsDb() as -200 dB and
        // would pass as a very large drop.
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
        EXPECT_GT (rmsDb (in, 0, 12000, 12000) - rmsDb (out, 0, 12000, 12000), c.minDrop) << c.lowCut;
    }
}

TEST (PostFxEngine, WidthZeroFoldsToMonoAndColourOffSkipsTheStage)
{
    Player p;
    PostFxSettings s;
    s.colourOn = true;
    s.width = 0.0f;
    p.engine->setSettings (s);
    p.engine->setIntensity (100.0f);

    auto warm = noise (2, 2400, 1); // 50 ms: the width glide
    p.run (warm);
    EXPECT_EQ (p.engine->getWidthTarget(), 0.0f);

    auto out = noise (2, 4800, 2);
    p.run (out);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;

    // Back without colour: the width glides back to 1, after which the stage is skipped.
    p.engine->setSettings (PostFxSettings());
    // The glide back takes 2,400 samples; the extra 512 add at least one full chunk in which the
    // width is already 1 and the stage can drop out.
    p.runSilence (2400 + 512);
    const auto in = noise (2, 4800, 3);
    auto dry = in;
    p.run (dry);
    EXPECT_FALSE (p.engine->isOutputStageActive());
    expectIdentical (in, dry);
}

//==============================================================================
TEST (PostFxEngine, ConvolutionPlaysTheGeneratedImpulseAfterItsLeadIn)
{
    const double sr = 48000.0;
    Player stereo (sr), mono (sr);
    for (auto* p : { &stereo, &mono })
    {
        p->engine->setSettings (reverbOnly (0.5f));
        p->engine->setIntensity (100.0f);
    }
    ASSERT_TRUE (stereo.waitForImpulse (impulseLength (sr)));
    ASSERT_TRUE (mono.waitForImpulse (impulseLength (sr), 1));

    const int length = (int) (2.5 * sr); // holds all but 0.03 % of the tail's energy
    juce::AudioBuffer<float> a (2, length), m (1, length);
    a.clear();
    m.clear();
    a.setSample (0, 0, 1.0f);
    a.setSample (1, 0, 1.0f);
    m.setSample (0, 0, 1.0f);
    stereo.run (a);
    mono.run (m);

    const int lead = (int) (0.03 * sr);
    for (int ch = 0; ch < 2; ++ch)
    {
        // Trim off would cut the lead-in: nothing for 30 ms, then the tail.
        float before = 0.0f, after = 0.0f;
        // Sample 0 holds the dry impulse, so this loop and the energy sum below begin at 1 and see
        // only the reverb.
        for (int i = 1; i <= lead; ++i)
            before = std::max (before, std::abs (a.getSample (ch, i)));
        for (int i = lead + 1; i < lead + 2000; ++i)
            after = std::max (after, std::abs (a.getSample (ch, i)));
        EXPECT_LT (before, 1e-5f) << ch;
        EXPECT_GT (after, 1e-3f) << ch;

        // Unit-energy impulse, no normalising: the wet energy is that of the send (an impulse
        // through the 200 Hz high-pass) times the wet gain 1.4 x U x amount, squared.
        double energy = 0.0;
        for (int i = 1; i < length; ++i)
            energy += (double) a.getSample (ch, i) * a.getSample (ch, i);
        // U is 1 at intensity 100, so k = 0.7 and the expected energy is at most 0.49. The lower
        // bound leaves room for what the high-pass takes away.
        const double k = 1.4 * 0.5;
        EXPECT_GT (energy, 0.85 * k * k) << ch;
        EXPECT_LT (energy, 1.05 * k * k) << ch;
    }

    // The two channels carry different tails, and a mono chunk hears both.
    EXPECT_NE (a.getSample (0, lead + 100), a.getSample (1, lead + 100));
    // A mono chunk gets the sum of the two tails, not their average. The tolerance covers the
    // different order of the float additions.
    for (int i = 1; i < 20000; ++i)
        ASSERT_NEAR (m.getSample (0, i), a.getSample (0, i) + a.getSample (1, i), 1e-5f) << i;
}

TEST (PostFxEngine, PreparingAgainGivesTheSameReverb)
{
    // One engine prepared twice, one prepared once: the same reverb tail. The first rate is one
    // whose impulse, resampled by JUCE to 48 kHz, has another length (203,042 samples), so the
    // test can tell when the rebuilt impulse is in place.
    const double sr = 48000.0;
    Player again (22050.0), once (sr);
    // Leaves used state behind at the first rate, so prepare() has something to clear.
    again.runSilence (4800);
    again.engine->prepare (sr, 512);
    again.sampleRate = sr;

    for (auto* p : { &again, &once })
    {
        p->engine->setSettings (reverbOnly (0.7f));
        p->engine->setIntensity (80.0f);
        p->transport.beatPosition = 0.0;
    }
    ASSERT_TRUE (again.waitForImpulse (impulseLength (sr)));
    ASSERT_TRUE (once.waitForImpulse (impulseLength (sr)));

    auto a = noise (2, 48000, 21);
    auto b = a;
    again.run (a);
    once.run (b);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-6f) << ch << " " << i;
}

TEST (PostFxEngine, ReverbTailStopsCostingOnceItHasRunOut)
{
    const double sr = 48000.0;
    Player p (sr);
    p.engine->setSettings (reverbOnly (0.6f));
    p.engine->setIntensity (100.0f);
    auto loud = noise (2, 24000, 8);
    p.run (loud);
    EXPECT_EQ (p.engine->getConvolutionIdle(), 0);

    p.engine->setSettings (PostFxSettings());
    // 4.6 s is longer than the whole impulse of 4.23 s. The additional 4,096 samples leave room
    // for the 1,440-sample gate ramp before the reverb counts as off.
    p.runSilence ((int) (4.6 * sr) + 4096);
    EXPECT_GE (p.engine->getReverbOffCount(), (int) (4.6 * sr));

    // Nothing is added any more: the signal passes bit for bit.
    const auto in = noise (2, 4800, 9);
    auto out = in;
    p.run (out);
    expectIdentical (in, out);
}

TEST (PostFxEngine, FdnKindsFeedOnlyTheirOwnReverbAndClearAfterTheTail)
{
    const double sr = 48000.0;
    for (int kind = 1; kind <= 3; ++kind)
    {
        Player p (sr);
        PostFxSettings s = reverbOnly (0.5f);
        s.colourOn = true; // tilt 0, low cut 20 Hz, width 1: the output stage stays out of the way
        s.reverbKind = kind;
        p.engine->setSettings (s);
        p.engine->setIntensity (100.0f);
        p.runSilence (2400); // the gate opens

        // A left impulse reaches the left output after the first line of the FdnReverb (1122
        // samples at 48 kHz) and no earlier.
        juce::AudioBuffer<float> b (2, 4800);
        b.clear();
        b.setSample (0, 0, 1.0f);
        p.run (b);
        float early = 0.0f;
        for (int i = 1; i < 1122; ++i)
            early = std::max (early, std::abs (b.getSample (0, i)));
        EXPECT_LT (early, 1e-7f) << kind;
        EXPECT_GT (std::abs (b.getSample (0, 1122)), 1e-3f) << kind;

        // Kinds count from 1 because 0 is the convolution, while the idle counters and `tails`
        // count from 0. An idle count of 0 marks the reverb being fed; the other two must not have
        // received anything.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (p.engine->getFdnIdle (k) == 0, k == kind - 1) << kind << " " << k;

        // Off: each reverb rings for its own tail length, then is cleared and skipped.
        static constexpr double tails[3] { 1.2, 2.8, 6.5 };
        s.on[torvelin::postReverb] = false;
        p.engine->setSettings (s);
        p.runSilence ((int) (tails[kind - 1] * sr) + 4096);
        EXPECT_GE (p.engine->getFdnIdle (kind - 1), (int) (tails[kind - 1] * sr));

        const auto in = noise (2, 4800, 10);
        auto out = in;
        p.runSilence ((int) (4.6 * sr)); // and let the convolution's 4.6 s run out as well
        p.run (out);
        expectIdentical (in, out);
    }
}

TEST (PostFxEngine, MonoChunkGetsOnlyTheLeftFdnTail)
{
    const double sr = 48000.0;
    Player stereo (sr), mono (sr);
    PostFxSettings s = reverbOnly (0.8f);
    s.colourOn = true;
    s.reverbKind = 2;
    for (auto* p : { &stereo, &mono })
    {
        p->engine->setSettings (s);
        p->engine->setIntensity (70.0f);
    }

    auto pair = noise (2, 24000, 4);
    // With right equal to left, the stereo engine gets the same material as the mono one. An exact
    // match on the left then shows that the right-hand tail is not mixed into a mono chunk, unlike
    // with the convolution.
    pair.copyFrom (1, 0, pair, 0, 0, pair.getNumSamples());
    juce::AudioBuffer<float> single (1, pair.getNumSamples());
    single.copyFrom (0, 0, pair, 0, 0, pair.getNumSamples());

    stereo.run (pair);
    mono.run (single);
    for (int i = 0; i < single.getNumSamples(); ++i)
        ASSERT_EQ (single.getSample (0, i), pair.getSample (0, i)) << i;
}

//==============================================================================
TEST (PostFxEngine, EveryRateAndSettingGivesFiniteOutput)
{
    for (double sr : { 8000.0, 11025.0, 44100.0, 192000.0 })
    {
        Player p (sr, 256);
        PostFxSettings s;
        for (auto& on : s.on)
            on = true;
        s.colourOn = true;
        s.reverbKind = 3;
        s.tiltDb = 12.0f;
        // This and the 90 kHz values below exceed Nyquist at every rate here but 192 kHz, so the
        // engine has to limit each cutoff itself. An unlimited one could make its filter unstable
        // and the output infinite or NaN.
        s.lowCutHz = 50000.0f;
        s.width = 2.0f;
        s.tapeToneHz = 90000.0f;
        s.voxLowPassHz = 90000.0f;
        s.voxHighPassHz = 90000.0f;
        s.delayDampHz = 90000.0f;
        for (auto& a : s.drumAmounts)
            a = 1.0f;
        p.engine->setSettings (s);
        p.engine->setIntensity (100.0f);

        auto b = noise (2, (int) (sr * 0.25), 5, 1.0f);
        p.run (b);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (ch, i))) << sr << " " << i;
    }
}

TEST (PostFxEngine, ProcessDoesNotAllocate)
{
    Player p (48000.0, 512);
    p.engine->setIntensity (100.0f);
    p.runSilence (512);

    PostFxSettings variants[4];
    for (auto& on : variants[0].on)
        on = true;
    variants[0].colourOn = true;
    variants[0].tiltDb = 3.0f;
    variants[0].lowCutHz = 120.0f;
    variants[0].width = 1.4f;
    variants[0].tapeToneHz = 5000.0f;
    variants[0].voxLowPassHz = 1200.0f;
    variants[0].voxBodyGain = 1.6f;
    variants[0].drumAmounts[0] = 0.7f;
    variants[0].drumAmounts[1] = 0.4f;
    // Each variant builds on the one before and alters filter cutoffs and the reverb kind, so
    // switching forces new coefficients and a change of reverb while the old tail still rings.
    variants[1] = variants[0];
    variants[1].reverbKind = 1;
    variants[1].tapeToneHz = 7000.0f;
    variants[1].voxHighPassHz = 120.0f;
    variants[1].drumAmounts[1] = 0.9f;
    variants[2] = variants[1];
    variants[2].reverbKind = 3;
    variants[2].tiltDb = -4.0f;
    variants[3] = reverbOnly (0.9f); // the convolution

    auto b = noise (2, 512, 6);
    // Everything that needs the heap, such as the noise buffer, is made before the guard begins
    // counting. From here on setSettings() and process() are both covered.
    torvelin::test::AllocationGuard guard;
    for (int round = 0; round < 3; ++round)
        for (const auto& v : variants)
        {
            p.engine->setSettings (v);
            // Eight chunks are 4,096 samples, enough for the gates to finish their ramp before the
            // next switch. Repeating the rounds also covers the step from the last variant back to
            // the first.
            for (int k = 0; k < 8; ++k)
                p.engine->process (b, p.transport);
        }
    EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations, " << guard.deallocations() << " frees";
}
