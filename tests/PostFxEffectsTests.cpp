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

// The ten post effects, one by one: what each does to the sound, its exact values where the
// arithmetic allows them, and the edges (limits, short history, silence, mono, loud input).

using torvelin::PostFxEngine;
using torvelin::PostFxSettings;
using torvelin::test::noiseBuffer;
using torvelin::test::silentBuffer;
using torvelin::test::sineBuffer;

namespace
{
    constexpr double twoPi = 6.283185307179586476925;

    // Power of one frequency in a stretch of a channel (Goertzel).
    double toneLevel (const juce::AudioBuffer<float>& b, int ch, int start, int n, double hz, double sr)
    {
        const double k = 2.0 * std::cos (twoPi * hz / sr);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double s0 = b.getSample (ch, start + i) + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return (s1 * s1 + s2 * s2 - k * s1 * s2) / ((double) n * n);
    }

    // Power of a channel stretch in the DFT bins (spaced sr / n) from lo to hi Hz, one-sided: the
    // sum over all bins is the stretch's mean square.
    double bandPower (const juce::AudioBuffer<float>& b, int ch, int start, int n, double lo, double hi, double sr)
    {
        double sum = 0.0;
        const double spacing = sr / n;
        for (int k = std::max (1, (int) std::ceil (lo / spacing)); k * spacing <= hi && k < n / 2; ++k)
            sum += 2.0 * toneLevel (b, ch, start, n, k * spacing, sr);
        return sum;
    }

    double rms (const juce::AudioBuffer<float>& b, int ch, int start, int n)
    {
        return (double) b.getRMSLevel (ch, start, n);
    }

    double db (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-12)); }

    float peakIn (const juce::AudioBuffer<float>& b, int ch, int from, int to)
    {
        return b.getMagnitude (ch, from, to - from);
    }

    float peakOf (const juce::AudioBuffer<float>& b, int from, int to) { return peakIn (b, 0, from, to); }

    int zeroCrossings (const juce::AudioBuffer<float>& b, int ch, int start, int n)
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

        double samplesPerBeat() const { return 60.0 * sampleRate / transport.bpm; }

        void run (juce::AudioBuffer<float>& b)
        {
            for (int start = 0; start < b.getNumSamples(); start += chunk)
            {
                const int n = juce::jmin (chunk, b.getNumSamples() - start);
                juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), start, n);
                if (! beatFrozen)
                    transport.beatPosition = (double) done / samplesPerBeat();
                engine->process (view, transport);
                done += n;
            }
        }

        juce::AudioBuffer<float> render (juce::AudioBuffer<float> in)
        {
            run (in);
            return in;
        }
    };

    PostFxSettings only (int slot)
    {
        PostFxSettings s;
        s.on[slot] = true;
        return s;
    }

    void expectFinite (const juce::AudioBuffer<float>& b, float bound, const std::string& what)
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
    PostFxSettings everythingOn (int variant)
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
                s.sliceKinds[row][step] = (uint8_t) ((step + row + variant) % 9);
                s.sliceSteps[row][step] = (uint8_t) ((step * 7 + variant) % 16);
            }
        s.slicePan = 1;
        s.tiltDb = 4.5f;
        s.lowCutHz = 70.0f;
        s.width = 1.6f;
        return s;
    }
}

//==============================================================================
TEST (PostFxEffects, HermiteHitsTheSamplesAndFollowsLinesAndParabolas)
{
    struct Case { float ym1, y0, y1, y2, t, expected; };
    const Case cases[] = {
        { 3.0f, -2.0f, 5.0f, 1.0f, 0.0f, -2.0f },   // t = 0 is the sample itself
        { 0.0f, 1.0f, 2.0f, 3.0f, 0.25f, 1.25f },   // a line stays a line
        { -1.0f, 0.0f, 1.0f, 2.0f, 0.9f, 0.9f },
        { 1.0f, 0.0f, 1.0f, 4.0f, 0.5f, 0.25f },    // x^2 through -1, 0, 1, 2
        { 1.0f, 0.0f, 1.0f, 4.0f, 0.75f, 0.5625f },
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f },
        { 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5625f },  // a lone impulse: Catmull-Rom overshoots a little
    };
    for (const auto& c : cases)
        EXPECT_NEAR (PostFxEngine::hermite (c.ym1, c.y0, c.y1, c.y2, c.t), c.expected, 1e-6f)
            << c.ym1 << " " << c.y0 << " " << c.y1 << " " << c.y2 << " @ " << c.t;
}

//==============================================================================
// SLICE at 120 bpm and 48 kHz: a beat is 24,000 samples, a sixteenth 6,000 and a bar 96,000. The
// input is a ramp, which the Hermite read reproduces exactly, so every read position shows.
namespace
{
    constexpr double rampStep = 1.0e-5;
    constexpr int sixteenth = 6000, bar = 96000;

    juce::AudioBuffer<float> ramp (int numSamples)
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

TEST (PostFxEffects, SliceReadsWhereEachKindSays)
{
    // Bar 1 (the second bar, row 1), sixteenth 5: it starts at sample S = 96,000 + 5 x 6,000.
    const int step = 5;
    const double S = bar + step * sixteenth;
    struct Case { int kind; int param; int since; double position; double gain; };
    const Case cases[] = {
        { 1, 2, 3000, S - bar + (2 - step) * sixteenth + 3000, 1.0 },  // sixteenth 2 of the previous bar
        { 1, 5, 1000, S - bar + 1000, 1.0 },                           // the same sixteenth, a bar ago
        { 2, 0, 3000, S - 2 - 3000, 1.0 },                             // backwards, from 2 before the start
        { 2, 0, 200, S - 2 - 200, 1.0 },
        { 3, 0, 3700, S - bar + 2 * 700, 1.0 },                        // last bar's, double speed, second pass
        { 4, 0, 3000, S - bar + 1500, 1.0 },                           // last bar's, half speed
        { 5, 1, 3700, S + 700, 1.0 },                                  // odd: repeats the first quarter (1500)
        { 5, 2, 3700, S + 700, 1.0 },                                  // even: the first half (3000)
        { 5, 2, 3300, S + 300, 1.0 },
        { 6, 0, 3700, S + 820, 1.0 },                                  // 20 ms (960-sample) repeats
        { 6, 0, 500, S + 500 - 3, 1.0 },                               // S + 500 is now: held 3 behind
        { 8, 0, 3700, S + 3700 - 3700.0 * 3700.0 / 12000.0, 1.0 - 0.6 * 3700.0 / 6000.0 }, // slowing down
        { 7, 0, 3000, 0.0, 0.0 },                                      // silence
    };

    for (const auto& c : cases)
    {
        Player p;
        PostFxSettings s = only (torvelin::postSlice);
        s.sliceKinds[1][step] = (uint8_t) c.kind;
        s.sliceSteps[1][step] = (uint8_t) c.param;
        p.engine->setSettings (s);

        const auto in = ramp (2 * bar);
        const auto out = p.render (in);
        const int i = (int) S + c.since;
        EXPECT_NEAR (out.getSample (0, i), c.gain * c.position * rampStep, 2e-6) << "kind " << c.kind << " at " << c.since;
        EXPECT_NEAR (out.getSample (1, i), -0.5 * c.gain * c.position * rampStep, 2e-6) << "kind " << c.kind;

        // Only that sixteenth of that bar is touched: the bar before, the neighbouring sixteenths
        // and the same sixteenth of row 0 pass bit for bit.
        for (int j : { (int) S - 1, (int) S + sixteenth, bar + 4 * sixteenth + 3000, step * sixteenth + 3000 })
            EXPECT_EQ (out.getSample (0, j), in.getSample (0, j)) << "kind " << c.kind << " sample " << j;
    }
}

TEST (PostFxEffects, SliceFadesItsEdgesAndLoopTurns)
{
    // Kind 5 with an even step repeats the first 3,000 samples: the loop turn at 3,000 is faded
    // over 1 ms (48 samples), the sixteenth's edges over 3 ms (144 samples).
    Player p;
    PostFxSettings s = only (torvelin::postSlice);
    s.sliceKinds[1][5] = 5;
    p.engine->setSettings (s);
    const auto in = ramp (2 * bar);
    const auto out = p.render (in);
    const int S = bar + 5 * sixteenth;

    auto expected = [&] (int since)
    {
        const double loop = std::fmod ((double) since, 3000.0);
        const double gain = std::min (1.0, std::min ((3000.0 - loop) / 48.0, loop / 48.0));
        const double m = std::min (1.0, std::min ((6000.0 - since) / 144.0, since / 144.0));
        const double z = gain * std::min ((double) S + loop, (double) S + since - 3.0) * rampStep;
        return (1.0 - m) * in.getSample (0, S + since) + m * z;
    };
    for (int since : { 0, 1, 72, 143, 2990, 3000, 3024, 5900, 5999 })
        EXPECT_NEAR (out.getSample (0, S + since), expected (since), 2e-6) << since;
    EXPECT_EQ (out.getSample (0, S), in.getSample (0, S)); // the first sample of a sixteenth is still dry
}

TEST (PostFxEffects, SliceWaitsForOneBarOfHistory)
{
    // Every sixteenth of both rows silenced: the first bar and 8 samples pass untouched (the ring
    // does not hold a bar yet), after that every sixteenth is cut.
    Player p;
    PostFxSettings s = only (torvelin::postSlice);
    for (auto& row : s.sliceKinds)
        for (auto& k : row)
            k = 7;
    p.engine->setSettings (s);
    const auto in = sineBuffer (2, bar + 2 * sixteenth, 330.0, 48000.0);
    const auto out = p.render (in);

    const int first = (int) (4.0 * 24000.0) + 8;
    for (int i = 0; i <= first; ++i)
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i)) << i;
    for (int i = bar + 200; i < bar + sixteenth - 200; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
}

TEST (PostFxEffects, SlicePanLeansOddSixteenthsRightAndEvenOnesLeft)
{
    Player p;
    PostFxSettings s = only (torvelin::postSlice);
    s.slicePan = 1;
    s.sliceKinds[1][5] = 1; // replay of the same sixteenth a bar ago
    s.sliceSteps[1][5] = 5;
    s.sliceKinds[1][6] = 1;
    s.sliceSteps[1][6] = 6;
    p.engine->setSettings (s);
    const auto out = p.render (sineBuffer (2, 2 * bar, 220.0, 48000.0, 0.3f));

    const int odd = bar + 5 * sixteenth + 500, even = bar + 6 * sixteenth + 500;
    EXPECT_GT (db (rms (out, 1, odd, 5000) / rms (out, 0, odd, 5000)), 6.0);
    EXPECT_GT (db (rms (out, 0, even, 5000) / rms (out, 1, even, 5000)), 6.0);
}

//==============================================================================
TEST (PostFxEffects, TapeWithoutLevelIsASteadyFourMillisecondSaturatedDelay)
{
    // Intensity 0 or tapeAmount 0 leave the tape level at 0: no wow, no flutter, no hiss.
    const double sr = 48000.0;
    struct Case { float intensity; float amount; };
    for (const auto c : { Case { 0.0f, 1.0f }, Case { 100.0f, 0.0f } })
    {
        PostFxSettings s = only (torvelin::postTape);
        s.tapeAmount = c.amount;
        s.colourOn = true;
        s.tapeWow = 2.6f;
        s.tapeToneHz = 9000.0f;
        auto player = [&]
        {
            auto p = std::make_unique<Player> (sr);
            p->engine->setSettings (s);
            p->engine->setIntensity (c.intensity);
            p->engine->setHiss (1.0f);
            return p;
        };

        // Two impulses 0.8 s apart get the same answer.
        auto p = player();
        auto in = silentBuffer (2, 48000);
        for (int at : { 4800, 43200 })
            in.setSample (0, at, 0.5f), in.setSample (1, at, 0.5f);
        const auto out = p->render (in);

        int peak = 0;
        for (int i = 1; i < 4000; ++i)
        {
            ASSERT_NEAR (out.getSample (0, 4800 + i), out.getSample (0, 43200 + i), 1e-6f) << i;
            if (std::abs (out.getSample (0, 4800 + i)) > std::abs (out.getSample (0, 4800 + peak)))
                peak = i;
        }
        EXPECT_GE (peak, 192) << c.intensity; // 4 ms, then the tone low-pass's few samples
        EXPECT_LE (peak, 195) << c.intensity;
        for (int i = 0; i < 190; ++i)
            ASSERT_EQ (out.getSample (0, 4800 + i), 0.0f) << i;

        // A held level settles on the saturation curve tanh(0.96 w) / tanh(0.96) (the bump, at
        // weight 0.15, is a band-pass and adds nothing to a steady level).
        for (float level : { 0.1f, 0.5f, 0.9f, -0.7f })
        {
            auto q = player();
            auto held = silentBuffer (2, 24000);
            for (int i = 0; i < held.getNumSamples(); ++i)
                held.setSample (0, i, level), held.setSample (1, i, level);
            const auto o = q->render (held);
            EXPECT_NEAR (o.getSample (0, 23999), std::tanh (0.96f * level) / std::tanh (0.96f), 2e-4f) << level;
        }
    }
}

TEST (PostFxEffects, TapeWowMovesTheDelayMoreWithoutTheLevelStages)
{
    // An impulse every 0.25 s for 4 s: the spread of their delays shows the wow depth.
    auto spread = [] (float intensity, bool levels, float wow)
    {
        Player p;
        PostFxSettings s = only (torvelin::postTape);
        s.tapeAmount = 1.0f;
        s.colourOn = true;
        s.tapeWow = wow;
        p.engine->setSettings (s);
        p.engine->setIntensity (intensity);
        p.engine->setLevelsEnabled (levels);
        p.engine->setHiss (0.0f);

        auto in = silentBuffer (2, 48000 * 5);
        for (int t = 24000; t < 48000 * 5 - 2000; t += 12000)
            in.setSample (0, t, 0.5f), in.setSample (1, t, 0.5f);
        const auto out = p.render (in);

        int lo = 1 << 20, hi = -1;
        for (int t = 24000; t < 48000 * 5 - 2000; t += 12000)
        {
            int best = 0;
            for (int i = 1; i < 1200; ++i)
                if (std::abs (out.getSample (0, t + i)) > std::abs (out.getSample (0, t + best)))
                    best = i;
            lo = std::min (lo, best);
            hi = std::max (hi, best);
        }
        return hi - lo;
    };

    EXPECT_LE (spread (0.0f, false, 2.6f), 1);
    const int shallow = spread (100.0f, true, 2.6f);  // the level stages hold the wow at 1.2
    const int deep = spread (100.0f, false, 2.6f);
    EXPECT_GT (shallow, 150);
    EXPECT_GT (deep, shallow * 3 / 2);
}

TEST (PostFxEffects, DeepTapeWowNeverReadsAheadOfTheTape)
{
    // With tapeWow 2.6 and no level stages the wow swings the delay below zero. Tone bursts with
    // gaps: from 50 ms into each gap the output must stay silent. A read ahead of the newest
    // sample would replay the ring's 170 ms old contents (the burst) into the gap.
    Player p;
    PostFxSettings s = only (torvelin::postTape);
    s.tapeAmount = 1.0f;
    s.colourOn = true;
    s.tapeWow = 2.6f;
    p.engine->setSettings (s);
    p.engine->setHiss (0.0f);

    const int period = 14400; // 0.15 s on, 0.15 s off
    auto in = sineBuffer (2, 48000 * 6, 500.0, 48000.0, 0.4f);
    for (int i = 0; i < in.getNumSamples(); ++i)
        if ((i / (period / 2)) % 2 == 1)
            in.setSample (0, i, 0.0f), in.setSample (1, i, 0.0f);
    const auto out = p.render (in);

    for (int gap = period / 2; gap + period / 2 < out.getNumSamples(); gap += period)
        for (int i = gap + 2400; i < gap + period / 2; ++i)
            ASSERT_LT (std::abs (out.getSample (0, i)), 2e-3f) << "gap at " << gap << ", sample " << i;
}

TEST (PostFxEffects, TapeHissFollowsTheHissAmountAndIsSilentOnSilence)
{
    PostFxSettings s = only (torvelin::postTape);
    s.tapeAmount = 1.0f;

    // Silence in, silence out, at full hiss.
    {
        Player p;
        p.engine->setSettings (s);
        p.engine->setHiss (1.0f);
        const auto out = p.render (silentBuffer (2, 24000));
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    }

    // On a signal the hiss is the only difference between Hiss amounts, and it scales with them;
    // at Hiss 0 there is none.
    const auto in = sineBuffer (2, 48000, 300.0, 48000.0, 0.3f);
    juce::AudioBuffer<float> outs[3];
    const float amounts[3] { 0.0f, 0.5f, 1.0f };
    for (int k = 0; k < 3; ++k)
    {
        Player p;
        p.engine->setSettings (s);
        p.engine->setHiss (amounts[k]);
        outs[k] = p.render (in);
    }
    double full = 0.0, half = 0.0, mismatch = 0.0;
    for (int i = 24000; i < 48000; ++i)
    {
        const double d1 = outs[2].getSample (0, i) - outs[0].getSample (0, i);
        const double dh = outs[1].getSample (0, i) - outs[0].getSample (0, i);
        full += d1 * d1;
        half += dh * dh;
        mismatch += (dh - 0.5 * d1) * (dh - 0.5 * d1);
    }
    EXPECT_GT (std::sqrt (full / 24000), 2e-4);  // 0.0045 x full drive x the high-passed noise
    EXPECT_LT (std::sqrt (full / 24000), 5e-3);
    EXPECT_LT (std::sqrt (mismatch / 24000), 1e-6);
}

//==============================================================================
// Every shift lands on its pitch at the input's level whatever the input frequency. One engine per
// shift plays the nine inputs one after the other, so each new input is also a note change the
// grains must settle on within 100 ms. Upward shifts, which the sound mapper never gives, work too.
class PostFxPitchGrid : public ::testing::TestWithParam<double> {};

TEST_P (PostFxPitchGrid, EveryShiftOfEveryInputLandsOnPitchAtFullLevel)
{
    const double sr = GetParam();
    const int settle = (int) (0.1 * sr);
    torvelin::test::ToneMeter meter (torvelin::test::gridMeterOrder (sr));
    const int segment = settle + meter.getSize();
    const auto& inputs = torvelin::test::gridInputsHz;
    constexpr int numInputs = (int) std::size (inputs);

    juce::AudioBuffer<float> in (2, segment * numInputs);
    for (int k = 0; k < numInputs; ++k)
        for (int i = 0; i < segment; ++i)
            for (int ch = 0; ch < 2; ++ch)
                in.setSample (ch, k * segment + i, 0.3f * (float) std::sin (twoPi * inputs[k] * i / sr));

    torvelin::test::GridTally tally;
    for (int semitones = -12; semitones <= 12; ++semitones)
    {
        Player p (sr, 512);
        PostFxSettings s = only (torvelin::postPitch);
        s.pitchSemitones = (float) semitones;
        s.pitchMix = 1.0f; // wet only
        p.engine->setSettings (s);
        const auto out = p.render (in);

        for (int k = 0; k < numInputs; ++k)
        {
            const auto r = meter.measure (out.getReadPointer (0, k * segment + settle), sr);
            tally.add (semitones, inputs[k], inputs[k] * std::pow (2.0, semitones / 12.0), r, 0.3 / std::sqrt (2.0));
        }
    }
    tally.expectWithin (5.0, 3.0, -30.0, "post FX PITCH at " + juce::String (sr).toStdString());
}

INSTANTIATE_TEST_SUITE_P (Rates, PostFxPitchGrid, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (PostFxEffects, PitchMixKeepsPartOfTheDrySignal)
{
    const double sr = 48000.0;
    Player p (sr);
    PostFxSettings s = only (torvelin::postPitch);
    s.pitchSemitones = -12.0f;
    s.pitchMix = 0.6f;
    p.engine->setSettings (s);
    const auto out = p.render (sineBuffer (2, 96000, 440.0, sr, 0.3f));
    // 0.4 of the dry sine remains (power 0.12^2 / 2); the wet octave below carries the rest.
    EXPECT_NEAR (bandPower (out, 0, 48000, 48000, 438.0, 442.0, sr), 0.0072, 0.0072 * 0.05);
    EXPECT_GT (bandPower (out, 0, 48000, 48000, 200.0, 240.0, sr), 0.005);
}

//==============================================================================
TEST (PostFxEffects, VoxBandLimitsTheVoiceAndWidensIt)
{
    const double sr = 48000.0;
    PostFxSettings s = only (torvelin::postVox);
    s.voxLowPassHz = 900.0f;
    s.voxHighPassHz = 120.0f;

    auto gainDb = [&] (double hz, float width)
    {
        Player p (sr);
        PostFxSettings v = s;
        v.voxWidth = width;
        p.engine->setSettings (v);
        const auto in = sineBuffer (2, 24000, hz, sr, 0.2f);
        const auto out = p.render (in);
        return db (rms (out, 0, 12000, 12000) / rms (in, 0, 12000, 12000));
    };
    const double mids = gainDb (400.0, 0.0);
    EXPECT_GT (mids, -6.0);
    EXPECT_LT (gainDb (8000.0, 0.0), mids - 50.0); // two low-pass pairs at 900 Hz
    EXPECT_LT (gainDb (30.0, 0.0), mids - 12.0);   // and the 120 Hz high-pass

    // Identical channels stay identical without width and part with it.
    for (float width : { 0.0f, 0.5f })
    {
        Player p (sr);
        PostFxSettings v = s;
        v.voxWidth = width;
        p.engine->setSettings (v);
        auto in = noiseBuffer (2, 24000, 3, 0.3f);
        in.copyFrom (1, 0, in, 0, 0, in.getNumSamples());
        const auto out = p.render (in);
        double side = 0.0;
        for (int i = 12000; i < 24000; ++i)
            side = std::max (side, (double) std::abs (out.getSample (0, i) - out.getSample (1, i)));
        if (width == 0.0f)
            EXPECT_EQ (side, 0.0);
        else
            EXPECT_GT (side, 1e-3);
    }
}

//==============================================================================
TEST (PostFxEffects, ReelReplaysEachBarAnOctaveDownFromItsStart)
{
    const double sr = 48000.0;
    Player p (sr);
    p.engine->setSettings (only (torvelin::postReel));
    const auto in = sineBuffer (2, 2 * bar, 880.0, sr, 0.25f);
    const auto out = p.render (in);

    // Half speed: an 880 Hz tone comes back at 440 Hz.
    for (int start : { 20000, bar + 40000 })
    {
        const double down = toneLevel (out, 0, start, 24000, 440.0, sr);
        const double source = toneLevel (out, 0, start, 24000, 880.0, sr);
        EXPECT_GT (10.0 * std::log10 (down / source), 30.0) << start;
    }

    // The replay fades in over 4 ms from silence at the bar line and out before the next one
    // (0.47 is the saturation's gain on a 0.25 peak: tanh(1.9 x 0.25) / tanh(1.9)).
    EXPECT_EQ (out.getSample (0, bar), 0.0f);
    EXPECT_LT (std::abs (out.getSample (0, bar + 10)), 0.47f * 10.0f / 192.0f);
    EXPECT_LT (std::abs (out.getSample (0, bar - 2)), 0.47f * 2.0f / 192.0f);
    EXPECT_GT (peakOf (out, bar + 400, bar + 2000), 0.4f);
}

//==============================================================================
TEST (PostFxEffects, TapeStopSlowsToSilenceAtTheEndOfEachCycle)
{
    // One bar (2 s at 120 bpm) per cycle, the last beat of it stopping.
    const double sr = 48000.0;
    const int cycle = 96000, stopLen = 24000;
    Player p (sr);
    PostFxSettings s = only (torvelin::postTapeStop);
    s.tapeStopBars = 1;
    s.tapeStopBeats = 1.0;
    p.engine->setSettings (s);
    const auto in = sineBuffer (2, 2 * cycle + 4800, 440.0, sr, 0.3f);
    const auto out = p.render (in);

    for (int c = 0; c < 2; ++c)
    {
        const int stop = c * cycle + cycle - stopLen;

        // Before the stop (once the last cycle's stop has faded, 1.5 ms one-pole) the tape runs dry.
        for (int i = c * cycle + 2400; i < stop; ++i)
            ASSERT_EQ (out.getSample (0, i), in.getSample (0, i)) << i;

        // Slower and slower: fewer zero crossings in each quarter of the stop, and quieter.
        const int source = zeroCrossings (in, 0, stop, stopLen / 4);
        int previous = source + 1;
        for (int q = 0; q < 4; ++q)
        {
            const int crossings = zeroCrossings (out, 0, stop + q * stopLen / 4, stopLen / 4);
            EXPECT_LT (crossings, previous) << "cycle " << c << " quarter " << q;
            previous = crossings;
        }
        EXPECT_LT (previous, source / 8);

        // Silent at the end: the level falls as the square root of the remaining time.
        EXPECT_LT (rms (out, 0, stop + stopLen - 48, 48), 0.1 * rms (in, 0, stop, stopLen));
        EXPECT_LT (std::abs (out.getSample (0, stop + stopLen - 1)), 0.005f);
    }

    // After the cycle's end the tape runs again.
    EXPECT_NEAR (out.getSample (0, 2 * cycle + 4000), in.getSample (0, 2 * cycle + 4000), 1e-6f);
}

TEST (PostFxEffects, TapeStopLongerThanTheCycleStopsAllCycleLong)
{
    const double sr = 48000.0;
    const int cycle = 96000;
    Player p (sr);
    PostFxSettings s = only (torvelin::postTapeStop);
    s.tapeStopBars = 1;
    s.tapeStopBeats = 8.0; // held at the cycle: one long stop
    p.engine->setSettings (s);
    const auto in = sineBuffer (2, 2 * cycle, 440.0, sr, 0.3f);
    const auto out = p.render (in);

    const int eighth = cycle / 8;
    const int source = zeroCrossings (in, 0, cycle, eighth);
    EXPECT_GT (zeroCrossings (out, 0, cycle + 200, eighth), source * 8 / 10);
    EXPECT_LT (zeroCrossings (out, 0, cycle + 6 * eighth, 2 * eighth), source / 4);
}

TEST (PostFxEffects, TapeStopFillingTheCycleRestartsFromTheNewestTapeEachCycle)
{
    // A new pitch every cycle: the start of each stop plays (nearly at speed) the cycle's own
    // tone, not one from a cycle ago.
    const double sr = 48000.0;
    const int cycle = 96000;
    Player p (sr);
    PostFxSettings s = only (torvelin::postTapeStop);
    s.tapeStopBars = 1;
    s.tapeStopBeats = 4.0;
    p.engine->setSettings (s);

    const double tones[4] { 300.0, 450.0, 675.0, 1000.0 };
    juce::AudioBuffer<float> in (2, 4 * cycle);
    for (int c = 0; c < 4; ++c)
    {
        const auto part = sineBuffer (2, cycle, tones[c], sr, 0.3f);
        for (int ch = 0; ch < 2; ++ch)
            in.copyFrom (ch, c * cycle, part, ch, 0, cycle);
    }
    const auto out = p.render (in);

    for (int c = 1; c < 4; ++c)
    {
        // Over the first 1/16 of the cycle the speed is 0.9 to 1.
        const int from = c * cycle + 300, n = cycle / 16 - 300;
        const double expected = 2.0 * tones[c] * n / sr * 0.95;
        EXPECT_NEAR (zeroCrossings (out, 0, from, n), expected, expected * 0.07) << "cycle " << c;
    }
}

//==============================================================================
namespace
{
    // An impulse on both channels at `at`, after a warm-up that lets the delay time settle.
    juce::AudioBuffer<float> impulseAt (int channels, int length, int at)
    {
        auto b = silentBuffer (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, at, 1.0f);
        return b;
    }

    int loudest (const juce::AudioBuffer<float>& b, int ch, int from, int to)
    {
        int best = from;
        for (int i = from; i < to; ++i)
            if (std::abs (b.getSample (ch, i)) > std::abs (b.getSample (ch, best)))
                best = i;
        return best;
    }

}

TEST (PostFxEffects, DelayRepeatsAtItsBeatsRightFirstInPingPong)
{
    const double sr = 48000.0;
    struct Case { double bpm; double beats; };
    for (const auto c : { Case { 120.0, 0.5 }, Case { 90.0, 0.75 }, Case { 140.0, 1.0 / 3.0 } })
    {
        Player p (sr, 500, c.bpm);
        PostFxSettings s = only (torvelin::postDelay);
        s.delayBeats = c.beats;
        p.engine->setSettings (s);
        const int d = (int) std::lround (p.samplesPerBeat() * c.beats);
        const int t0 = 9600;
        const auto out = p.render (impulseAt (2, t0 + 3 * d + 2000, t0));

        // Right first, one delay later; the left only one delay after that.
        EXPECT_NEAR (loudest (out, 1, t0 + 100, t0 + d + d / 2), t0 + d + 8, 10) << c.bpm;
        EXPECT_LT (peakIn (out, 0, t0 + 100, t0 + 2 * d - 50), 1e-7f) << c.bpm;
        EXPECT_NEAR (loudest (out, 0, t0 + d + d / 2, t0 + 2 * d + d / 2), t0 + 2 * d + 10, 12) << c.bpm;
        EXPECT_GT (peakIn (out, 0, t0 + 2 * d - 50, t0 + 2 * d + 200), 1e-3f) << c.bpm;
    }
}

TEST (PostFxEffects, DelayInMonoModeEchoesAlikeOnBothSides)
{
    Player p;
    PostFxSettings s = only (torvelin::postDelay);
    s.colourOn = true; // tilt 0, low cut 20, width 1: the output stage stays out of it
    s.delayMode = 1;
    s.delayBeats = 0.25;
    p.engine->setSettings (s);
    const auto out = p.render (impulseAt (2, 9600 + 30000, 9600));
    EXPECT_NEAR (loudest (out, 0, 9700, 9600 + 9000), 9600 + 6000 + 8, 10);
    EXPECT_GT (peakIn (out, 0, 9600 + 11800, 9600 + 12400), 1e-3f); // and it feeds back
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;
}

TEST (PostFxEffects, MonoChunkHearsOnlyThePingPongsRightHandEchoes)
{
    Player p;
    PostFxSettings s = only (torvelin::postDelay);
    s.delayBeats = 0.25; // 6000 samples
    s.delayFeedback = 0.6f;
    p.engine->setSettings (s);
    const int t0 = 9600;
    const auto out = p.render (impulseAt (1, t0 + 20000, t0));
    EXPECT_GT (peakIn (out, 0, t0 + 5900, t0 + 6200), 1e-3f);
    EXPECT_LT (peakIn (out, 0, t0 + 11900, t0 + 12200), 1e-7f); // the left-hand echo is not written
    EXPECT_GT (peakIn (out, 0, t0 + 17900, t0 + 18300), 1e-4f);
}

TEST (PostFxEffects, DelayEchoesFadeAfterFourSecondsOfSilenceAndComeBackWithInput)
{
    // Full feedback: only the 60 dB-in-4.5 s ceiling limits the echoes, so without the fader they
    // would still be audible after 7 s. The fader takes them to exact silence 4-6 s after the input.
    const double sr = 48000.0;
    Player p (sr);
    PostFxSettings s = only (torvelin::postDelay);
    s.delayBeats = 0.25;
    s.delayFeedback = 1.0f;
    p.engine->setSettings (s);

    const auto out = p.render (impulseAt (2, (int) (7.5 * sr), 4800));
    EXPECT_GT (peakIn (out, 1, (int) (3.0 * sr), (int) (3.5 * sr)), 1e-5f);
    EXPECT_LT (peakIn (out, 1, (int) (4.0 * sr), (int) (4.1 * sr)), peakIn (out, 1, (int) (3.0 * sr), (int) (3.1 * sr)));
    EXPECT_EQ (peakIn (out, 1, (int) (6.6 * sr), (int) (7.5 * sr)), 0.0f);
    EXPECT_EQ (p.engine->getFeedbackGate(), 0.0f);

    // New input opens the fader again at 0.002 per sample, so the new echoes feed back again.
    const auto again = p.render (impulseAt (2, 20000, 100));
    EXPECT_GT (p.engine->getFeedbackGate(), 0.0f);
    EXPECT_GT (peakIn (again, 0, 100 + 11900, 100 + 12300), 0.0f); // the second echo, on the left
}

TEST (PostFxEffects, DelaySwitchedOffLetsItsEchoesRingOut)
{
    Player p;
    PostFxSettings s = only (torvelin::postDelay);
    s.delayBeats = 0.25;
    s.delayMix = 0.5f;
    p.engine->setSettings (s);
    p.render (impulseAt (2, 9600 + 3000, 9600));

    // Off: no new input enters, but the echo already in the line arrives with the latched mix.
    PostFxSettings off;
    off.delayBeats = 0.25; // the time still glides while off: keep it
    off.delayMix = 0.0f;   // not latched while DELAY is off
    p.engine->setSettings (off);
    auto next = impulseAt (2, 12000, 2000);
    const auto out = p.render (next);
    EXPECT_GT (peakIn (out, 1, 2400, 4000), 1e-3f);              // the old echo, 6000 after the first impulse
    EXPECT_LT (peakIn (out, 1, 2000 + 100, 2400), 1e-7f);
    EXPECT_LT (peakIn (out, 1, 2000 + 5000, 2000 + 7000), 1e-7f); // the new impulse made none
}

//==============================================================================
TEST (PostFxEffects, DrumsPassUnchangedAtIntensityZero)
{
    Player p;
    PostFxSettings s = only (torvelin::postDrums);
    for (auto& a : s.drumAmounts)
        a = 1.0f;
    p.engine->setSettings (s);
    p.engine->setIntensity (0.0f);
    const auto in = noiseBuffer (2, 24000, 4);
    const auto out = p.render (in);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << i;
}

TEST (PostFxEffects, DrumThumpLiftsTheLowsAndSnapTheHighs)
{
    // One amount at a time at intensity 60 (amounts as set): the gain a quiet tone gets at the
    // frequency the stage is for, against the gain at the other end.
    const double sr = 48000.0;
    auto gainDb = [&] (int amount, double hz)
    {
        Player p (sr);
        PostFxSettings s = only (torvelin::postDrums);
        s.drumAmounts[amount] = 1.0f;
        p.engine->setSettings (s);
        p.engine->setIntensity (60.0f);
        const auto in = sineBuffer (2, 24000, hz, sr, 0.05f);
        const auto out = p.render (in);
        return db (rms (out, 0, 12000, 12000) / rms (in, 0, 12000, 12000));
    };
    struct Case { int amount; double favoured; double other; double minLift; };
    const Case cases[] = {
        { 1, 60.0, 6000.0, 6.0 },  // thump: low shelf +9 dB at 110 Hz
        { 0, 8000.0, 100.0, 9.0 }, // snap: high shelf +12 dB at 3.5 kHz
    };
    for (const auto& c : cases)
    {
        const double favoured = gainDb (c.amount, c.favoured);
        EXPECT_GT (favoured, 6.0) << c.amount;
        EXPECT_GT (favoured - gainDb (c.amount, c.other), c.minLift) << c.amount;
    }
}

TEST (PostFxEffects, DrumCrunchAddsEvenHarmonics)
{
    // The biased drive makes a second harmonic that a plain sine does not have.
    const double sr = 48000.0;
    for (float amount : { 0.0f, 0.5f })
    {
        Player p (sr);
        PostFxSettings s = only (torvelin::postDrums);
        s.drumAmounts[3] = amount;
        s.drumAmounts[0] = 0.01f; // a barely-there snap keeps the stage busy when crunch is 0
        p.engine->setSettings (s);
        p.engine->setIntensity (60.0f);
        const auto out = p.render (sineBuffer (2, 24000, 200.0, sr, 0.3f));
        const double second = 10.0 * std::log10 (toneLevel (out, 0, 12000, 12000, 400.0, sr)
                                                 / toneLevel (out, 0, 12000, 12000, 200.0, sr));
        if (amount == 0.0f)
            EXPECT_LT (second, -80.0);
        else
            EXPECT_GT (second, -35.0);
    }
}

TEST (PostFxEffects, DrumClipHoldsPeaksAtItsTrimEvenPastFullAmount)
{
    // The clip knee never passes 1, the trim is 0.95 - 0.15 x min(clip, 1): 0.8 from full amount
    // on, whatever the input and even at 1.6 times the setting.
    for (float intensity : { 60.0f, 100.0f })
    {
        Player p;
        PostFxSettings s = only (torvelin::postDrums);
        s.drumAmounts[2] = 1.0f;
        p.engine->setSettings (s);
        p.engine->setIntensity (intensity);
        const auto out = p.render (sineBuffer (2, 12000, 150.0, 48000.0, 4.0f));
        const float peak = peakIn (out, 0, 2400, 12000);
        EXPECT_LE (peak, 0.8f + 1e-6f) << intensity;
        EXPECT_GT (peak, 0.79f) << intensity;
    }
}

TEST (PostFxEffects, DrumWidthTurnsAMonoKitStereo)
{
    for (float width : { 0.0f, 1.0f })
    {
        Player p;
        PostFxSettings s = only (torvelin::postDrums);
        s.drumAmounts[4] = width;
        s.drumAmounts[0] = 0.5f; // something else running, so the stage order matters
        p.engine->setSettings (s);
        p.engine->setIntensity (60.0f);
        auto in = noiseBuffer (2, 24000, 11, 0.3f);
        in.copyFrom (1, 0, in, 0, 0, in.getNumSamples());
        const auto out = p.render (in);

        double side = 0.0, mid = 0.0;
        for (int i = 12000; i < 24000; ++i)
        {
            const double l = out.getSample (0, i), r = out.getSample (1, i);
            side += (l - r) * (l - r);
            mid += (l + r) * (l + r);
        }
        if (width == 0.0f)
            EXPECT_EQ (side, 0.0);
        else
            EXPECT_GT (10.0 * std::log10 (side / mid), -15.0);
    }
}

TEST (PostFxEffects, DrumMotionHoldsSamplesInModeTwo)
{
    // Full motion: the held pair is taken every 10 samples, and each output is 0.7 of the held
    // sample plus 0.3 of the current one.
    Player p (48000.0, 480);
    PostFxSettings s = only (torvelin::postDrums);
    s.drumAmounts[5] = 1.0f;
    s.drumMotionMode = 2;
    p.engine->setSettings (s);
    p.engine->setIntensity (60.0f);
    p.render (silentBuffer (2, 4800)); // the gate opens

    const auto in = noiseBuffer (2, 4800, 12);
    const auto out = p.render (in);
    int refreshes = 0;
    for (int i = 1; i < in.getNumSamples(); ++i)
    {
        const float held = (out.getSample (0, i) - 0.3f * in.getSample (0, i)) / 0.7f;
        const float before = (out.getSample (0, i - 1) - 0.3f * in.getSample (0, i - 1)) / 0.7f;
        if (std::abs (held - before) > 1e-5f)
        {
            ++refreshes;
            ASSERT_NEAR (held, in.getSample (0, i), 1e-5f) << i; // a refresh takes the current sample
        }
    }
    EXPECT_NEAR (refreshes, 480, 2);

    // A smaller amount between chunks shortens the period (here to every sample) at once, even
    // with the count already past it.
    p.render (noiseBuffer (2, 3, 15));   // leave the count in mid-period
    p.engine->setIntensity (6.0f); // motion 0.1: the output is the input, held or not
    const auto in2 = noiseBuffer (2, 960, 13);
    const auto out2 = p.render (in2);
    for (int i = 0; i < in2.getNumSamples(); ++i)
        ASSERT_NEAR (out2.getSample (0, i), in2.getSample (0, i), 1e-6f) << i;
}

TEST (PostFxEffects, DrumMotionModesAllMoveTheSound)
{
    for (int mode : { 0, 1, 2 })
    {
        Player p;
        PostFxSettings s = only (torvelin::postDrums);
        s.drumAmounts[5] = 1.0f;
        s.drumMotionMode = mode;
        p.engine->setSettings (s);
        p.engine->setIntensity (100.0f);
        const auto in = noiseBuffer (2, 24000, 14, 0.4f);
        const auto out = p.render (in);
        double diff = 0.0;
        for (int i = 12000; i < 24000; ++i)
            diff += std::pow (out.getSample (0, i) - in.getSample (0, i), 2.0);
        EXPECT_GT (std::sqrt (diff / 12000), 0.02) << mode;
        expectFinite (out, 4.0f, "motion");
    }
}

//==============================================================================
TEST (PostFxEffects, MuffleCutoffFollowsBaseIntensityAndSweepWithinItsLimits)
{
    struct Case { double sr; float intensity; float hz; int sweepBars; double beat; double expected; };
    const Case cases[] = {
        { 48000.0, 100.0f, 1400.0f, 0, 0.0, 1400.0 },
        { 48000.0, 0.0f, 1400.0f, 0, 0.0, 4900.0 },                        // 3.5 x at intensity 0
        { 48000.0, 25.0f, 1000.0f, 0, 0.0, 1000.0 * ((1.0 - std::pow (0.5, 0.7)) * 2.5 + 1.0) },
        { 48000.0, 100.0f, 50.0f, 0, 0.0, 200.0 },                         // never below 200 Hz
        { 8000.0, 0.0f, 2200.0f, 0, 0.0, 3600.0 },                         // nor above 0.45 x the rate
        { 96000.0, 0.0f, 20000.0f, 0, 0.0, 43200.0 },
        { 48000.0, 100.0f, 1400.0f, 1, 2.0, 1400.0 * std::pow (2.0, 1.6) }, // top of a one-bar sweep
        { 48000.0, 100.0f, 1400.0f, 2, 0.0, 1400.0 },                      // lowest at its start
        { 48000.0, 100.0f, 1400.0f, 2, 4.0, 1400.0 * std::pow (2.0, 1.6) },
        { 48000.0, 100.0f, 1400.0f, 4, 4.0, 1400.0 * std::pow (2.0, 0.8) },
        { 48000.0, 100.0f, 1400.0f, 1, -1.0, 1400.0 * std::pow (2.0, 0.8) }, // before zero counts back
    };
    for (const auto& c : cases)
    {
        Player p (c.sr, 32); // 32-sample chunks: every update sees the chunk's own beat
        PostFxSettings s = only (torvelin::postMuffle);
        s.muffleHz = c.hz;
        s.muffleSweepBars = c.sweepBars;
        p.engine->setSettings (s);
        p.engine->setIntensity (c.intensity);
        p.beatFrozen = true;
        p.transport.beatPosition = c.beat;
        p.render (silentBuffer (2, (int) (0.1 * c.sr))); // past the 80 ms glide
        EXPECT_NEAR (p.engine->getMuffleCutoff(), c.expected, c.expected * 1e-5) << c.sr << " " << c.hz << " " << c.beat;
    }
}

TEST (PostFxEffects, MuffleRemovesTheHighs)
{
    const double sr = 48000.0;
    auto gainDb = [&] (double hz)
    {
        Player p (sr);
        p.engine->setSettings (only (torvelin::postMuffle)); // 1400 Hz, resonance 1
        const auto in = sineBuffer (2, 24000, hz, sr, 0.2f);
        const auto out = p.render (in);
        return db (rms (out, 1, 12000, 12000) / rms (in, 1, 12000, 12000));
    };
    EXPECT_NEAR (gainDb (150.0), db (1.12), 0.3); // the lows pass with the 1.12 make-up
    EXPECT_LT (gainDb (8000.0), -50.0);
    EXPECT_LT (gainDb (3000.0), -8.0);
}

//==============================================================================
TEST (PostFxEffects, EveryEffectStaysFiniteOnLoudInputAtEveryRate)
{
    for (double sr : { 8000.0, 44100.0, 96000.0 })
        for (int variant = 0; variant < 3; ++variant)
        {
            Player p (sr, 256, 300.0); // a bar in 0.8 s, so SLICE gets to work
            p.engine->setSettings (everythingOn (variant));
            p.engine->setLevelsEnabled (variant == 2);
            auto b = noiseBuffer (2, (int) (1.9 * sr), 20 + variant, 8.0f);
            p.run (b);
            expectFinite (b, 1000.0f, "rate " + std::to_string (sr) + " variant " + std::to_string (variant));
            EXPECT_GT (b.getRMSLevel (0, (int) (1.0 * sr), (int) (0.5 * sr)), 0.01f);
        }
}

TEST (PostFxEffects, TwoFreshEnginesSoundTheSame)
{
    // The hiss generator, the oscillators and every ring start alike: identical output, bit for bit.
    const double sr = 44100.0;
    Player a (sr, 256, 300.0), b (sr, 256, 300.0);
    for (auto* p : { &a, &b })
    {
        p->engine->setSettings (everythingOn (1));
        p->engine->setHiss (1.0f);
    }
    const auto in = noiseBuffer (2, (int) (1.8 * sr), 30);
    const auto x = a.render (in);
    const auto y = b.render (in);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (x.getSample (ch, i), y.getSample (ch, i)) << ch << " " << i;
}

TEST (PostFxEffects, EffectsAllocateNothingWhileTheyRun)
{
    Player p (48000.0, 512, 240.0);
    p.engine->setSettings (everythingOn (0));
    p.render (noiseBuffer (2, 48000 * 2, 40)); // past the first bar, so SLICE reads

    PostFxSettings variants[4] { everythingOn (0), everythingOn (1), everythingOn (2), everythingOn (0) };
    variants[3].colourOn = false; // the convolution reverb, the plain tape
    variants[3].pitchSemitones = 4.0f;

    auto block = noiseBuffer (2, 512, 41);
    torvelin::test::AllocationGuard guard;
    for (int round = 0; round < 3; ++round)
        for (const auto& v : variants)
        {
            p.engine->setSettings (v);
            for (int k = 0; k < 12; ++k)
            {
                p.transport.beatPosition += 512.0 / p.samplesPerBeat();
                p.engine->process (block, p.transport);
            }
        }
    EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations, " << guard.deallocations() << " frees";
}
