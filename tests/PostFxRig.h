/*
 * Drives a post effects engine chunk by chunk against a simulated transport and measures what
 * comes out. A test builds a Player, gives its engine settings from only() or everythingOn(),
 * renders a buffer and passes the result to the level, band, peak or crossing helpers. The
 * Player's running sample count sets the beat, so consecutive renders on one Player continue the
 * same timeline and keep the engine's state.
 */
#pragma once

// Signals, engines and measures shared by the post effects' tests; SLICE and REEL read a ramp at 120 bpm and 48 kHz.

#include "dsp/PostFxEngine.h"
#include "support/AllocationGuard.h"
#include "support/PitchMeasure.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>


using torvelin::PostFxEngine;
using torvelin::PostFxSettings;
using torvelin::test::noiseBuffer;
using torvelin::test::silentBuffer;
using torvelin::test::sineBuffer;

namespace
{
    constexpr double twoPi = 6.283185307179586476925;

    // Power of one frequency in a stretch of a channel (Goertzel).
    inline double toneLevel (const juce::AudioBuffer<float>& b, int ch, int start, int n, double hz, double sr)
    {
        const double k = 2.0 * std::cos (twoPi * hz / sr);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double s0 = b.getSample (ch, start + i) + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Dividing by n squared makes a sine of amplitude A read about A squared / 4, half its
        // mean square. Amplitude 0.12 gives 0.0036, which bandPower doubles to 0.0072.
        return (s1 * s1 + s2 * s2 - k * s1 * s2) / ((double) n * n);
    }

    // Power of a channel stretch in the DFT bins (spaced sr / n) from lo to hi Hz, one-sided: the
    // sum over all bins is the stretch's mean square.
    inline double bandPower (const juce::AudioBuffer<float>& b, int ch, int start, int n, double lo, double hi, double sr)
    {
        double sum = 0.0;
        const double spacing = sr / n;
        // Bins 0 and n / 2 have no mirror image to justify the factor 2, so both are left out.
        // With n = 48000 at 48 kHz the bins are 1 Hz apart, and 438 to 442 Hz sums five of them.
        for (int k = std::max (1, (int) std::ceil (lo / spacing)); k * spacing <= hi && k < n / 2; ++k)
            sum += 2.0 * toneLevel (b, ch, start, n, k * spacing, sr);
        return sum;
    }

    inline double rms (const juce::AudioBuffer<float>& b, int ch, int start, int n)
    {
        return (double) b.getRMSLevel (ch, start, n);
    }

    // The floor turns a silent output into -240 dB instead of minus infinity.
    inline double db (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-12)); }

    inline float peakIn (const juce::AudioBuffer<float>& b, int ch, int from, int to)
    {
        return b.getMagnitude (ch, from, to - from);
    }

    inline float peakOf (const juce::AudioBuffer<float>& b, int from, int to) { return peakIn (b, 0, from, to); }

    // Zero counts as positive, so a sample exactly on the axis does not add a second crossing. A
    // sine gives two per cycle.
    inline int zeroCrossings (const juce::AudioBuffer<float>& b, int ch, int start, int n)
    {
        int count = 0;
        for (int i = start + 1; i < start + n; ++i)
            if ((b.getSample (ch, i - 1) < 0.0f) != (b.getSample (ch, i) < 0.0f))
                ++count;
        return count;
    }

    // Hands the engine a buffer in chunks with a running transport, as the processor does. The beat
    // position of each chunk is computed from the sample count, so the sixteenths fall exactly.
    struct Player
    {
        std::unique_ptr<PostFxEngine> engine = std::make_unique<PostFxEngine>();
        torvelin::BlockTransport transport;
        double sampleRate;
        int chunk;
        // Samples played so far, kept across run() calls.
        juce::int64 done = 0;
        bool beatFrozen = false;

        explicit Player (double sr = 48000.0, int block = 500, double bpm = 120.0) : sampleRate (sr), chunk (block)
        {
            transport.bpm = bpm;
            transport.positionValid = true;
            transport.beatPosition = 0.0;
            engine->prepare (sr, block);
            engine->setIntensity (100.0f);
        }

        // 24000 at 48 kHz and 120 bpm. The tempo is read on each call, so changing transport.bpm
        // midway moves the whole position, not just the beats to come.
        double samplesPerBeat() const { return 60.0 * sampleRate / transport.bpm; }

        void run (juce::AudioBuffer<float>& b)
        {
            for (int start = 0; start < b.getNumSamples(); start += chunk)
            {
                // The last chunk may be shorter, but none exceeds the block size given to
                // prepare().
                const int n = juce::jmin (chunk, b.getNumSamples() - start);
                // The view refers to the caller's samples without copying, so the engine's output
                // replaces the input in b.
                juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), start, n);
                if (! beatFrozen)
                    transport.beatPosition = (double) done / samplesPerBeat();
                engine->process (view, transport);
                done += n;
            }
        }

        // Taking the buffer by value leaves a named input untouched, so a test can compare it with
        // the result.
        juce::AudioBuffer<float> render (juce::AudioBuffer<float> in)
        {
            run (in);
            return in;
        }
    };

    inline PostFxSettings only (int slot)
    {
        PostFxSettings s;
        s.on[slot] = true;
        return s;
    }

    // A failed ASSERT leaves only this function, at the first bad sample; the calling test runs
    // on.
    inline void expectFinite (const juce::AudioBuffer<float>& b, float bound, const std::string& what)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float v = b.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (v)) << what << " channel " << ch << " sample " << i;
                ASSERT_LT (std::abs (v), bound) << what << " channel " << ch << " sample " << i;
            }
    }

    // Every effect on, with values that make each of them work hard.
    inline PostFxSettings everythingOn (int variant)
    {
        PostFxSettings s;
        for (auto& on : s.on)
            on = true;
        s.colourOn = true;
        s.tapeAmount = 1.0f;
        s.tapeWow = 2.6f;
        s.tapeToneHz = 15000.0f;
        s.delayBeats = variant == 0 ? 0.25 : 2.0 / 3.0;
        s.delayFeedback = 0.6f;
        s.delayMix = 0.6f;
        s.delayMode = variant % 2;
        s.delayDampHz = 9000.0f;
        s.reverbAmount = 0.5f;
        s.reverbKind = 1 + variant % 3;
        s.tapeStopBars = 1;
        s.tapeStopBeats = 2.0;
        s.muffleHz = 3200.0f;
        s.muffleResonance = 2.2f;
        s.muffleSweepBars = 2;
        s.pitchSemitones = variant == 1 ? -12.0f : -3.0f;
        s.pitchMix = 1.0f;
        s.voxLowPassHz = 1900.0f;
        s.voxHighPassHz = 170.0f;
        s.voxBodyGain = 1.7f;
        s.voxDrive = 0.85f;
        s.voxWidth = 0.6f;
        for (auto& a : s.drumAmounts)
            a = 1.0f;
        s.drumMotionMode = variant % 3;
        for (int row = 0; row < 2; ++row)
            for (int step = 0; step < 16; ++step)
            {
                // The row offset gives the two rows different kinds at the same step: with variant
                // 0, step 10 holds 1 in row 0 and 2 in row 1.
                s.sliceKinds[row][step] = (uint8_t) ((step + row + variant) % 9);
                // 7 shares no factor with 16, so a row visits all sixteen steps once in scrambled
                // order: 0, 7, 14, 5 and so on for variant 0.
                s.sliceSteps[row][step] = (uint8_t) ((step * 7 + variant) % 16);
            }
        s.slicePan = 1;
        s.tiltDb = 4.5f;
        s.lowCutHz = 70.0f;
        s.width = 1.6f;
        return s;
    }
}

namespace
{
    // A left sample divided by this step gives the input position it was read from, so 0.06 means
    // sample 6000.
    constexpr double rampStep = 1.0e-5;
    // Lengths in samples, valid only at 48 kHz and 120 bpm: a quarter of a 24000-sample beat, and
    // four beats.
    constexpr int sixteenth = 6000, bar = 96000;

    // The right channel is the left times -0.5, so swapped or mixed channels show up. One bar
    // climbs to about 0.96 and longer ramps pass 1.0.
    inline juce::AudioBuffer<float> ramp (int numSamples)
    {
        juce::AudioBuffer<float> b (2, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            b.setSample (0, i, (float) (i * rampStep));
            b.setSample (1, i, (float) (-0.5 * i * rampStep));
        }
        return b;
    }
}
