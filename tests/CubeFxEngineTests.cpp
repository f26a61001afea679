#include "dsp/CubeFxEngine.h"
#include "processor/CubeModel.h"
#include "processor/SoundMapper.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

using torvelin::BlockTransport;
using torvelin::CubeFxEngine;
using torvelin::CubeFxSettings;
using torvelin::CubeVoice;

namespace
{
    using Signal = std::vector<float>;

    struct Stereo
    {
        Signal left, right;
        size_t size() const { return left.size(); }
    };

    Stereo noise (size_t n, float amplitude, int seed)
    {
        juce::Random r (seed);
        Stereo s { Signal (n), Signal (n) };
        for (size_t i = 0; i < n; ++i)
        {
            s.left[i] = (r.nextFloat() * 2.0f - 1.0f) * amplitude;
            s.right[i] = (r.nextFloat() * 2.0f - 1.0f) * amplitude;
        }
        return s;
    }

    CubeFxSettings allOn (int level = 100)
    {
        CubeFxSettings s;
        for (auto& slot : s.slots) { slot.on = true; slot.level = level; }
        return s;
    }

    CubeFxSettings only (int slot, int level = 100)
    {
        CubeFxSettings s;
        s.slots[slot].on = true;
        s.slots[slot].level = level;
        return s;
    }

    // Drives one engine the way the processor does: fixed chunks with a running beat position.
    struct Rig
    {
        CubeFxEngine engine;
        double sampleRate = 48000.0;
        int block = 512;
        double bpm = 120.0;
        bool positionValid = true;
        juce::AudioBuffer<float> chunk;
        // Called after every chunk with the chunk's start; lets a test look at the engine's state.
        std::function<void (int64_t)> afterChunk;

        explicit Rig (double sr = 48000.0, int blockSize = 512, const CubeFxSettings& s = {}, float intensity = 35.0f)
            : sampleRate (sr), block (blockSize)
        {
            engine.setSettings (s);
            engine.setIntensity (intensity);
            engine.prepare (sr, blockSize);
            engine.setSettings (s);
            chunk.setSize (2, blockSize);
        }

        BlockTransport transportAt (int64_t position) const
        {
            BlockTransport t;
            t.bpm = bpm;
            t.positionValid = positionValid;
            t.beatPosition = (double) position / (sampleRate * 60.0 / bpm);
            return t;
        }

        // Processes the input in place (stereo), chunk by chunk.
        void run (Stereo& s)
        {
            juce::ScopedNoDenormals noDenormals;
            for (size_t start = 0; start < s.size(); start += (size_t) block)
            {
                const int n = (int) std::min ((size_t) block, s.size() - start);
                chunk.setSize (2, n, false, false, true);
                chunk.copyFrom (0, 0, s.left.data() + start, n);
                chunk.copyFrom (1, 0, s.right.data() + start, n);
                const int64_t w = engine.getWritePosition();
                engine.process (chunk, transportAt (w));
                std::copy (chunk.getReadPointer (0), chunk.getReadPointer (0) + n, s.left.begin() + (long) start);
                std::copy (chunk.getReadPointer (1), chunk.getReadPointer (1) + n, s.right.begin() + (long) start);
                if (afterChunk)
                    afterChunk (w);
            }
        }

        Stereo silence (size_t n) { Stereo s { Signal (n, 0.0f), Signal (n, 0.0f) }; run (s); return s; }
    };

    bool allFinite (const Stereo& s)
    {
        for (size_t i = 0; i < s.size(); ++i)
            if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
                return false;
        return true;
    }

    float maxDifference (const Stereo& a, const Stereo& b, size_t from = 0, size_t to = SIZE_MAX)
    {
        float d = 0.0f;
        for (size_t i = from; i < std::min ({ to, a.size(), b.size() }); ++i)
            d = std::max ({ d, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]) });
        return d;
    }

    // Independent double-precision model of the four-band split at its default frequencies.
    struct Biquad
    {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;

        static Biquad lowPass (double f, double sr)
        {
            const double g = 1.0 / std::tan (juce::MathConstants<double>::pi * f / sr), r = std::sqrt (2.0);
            const double h = 1.0 / (r * g + 1.0 + g * g);
            return { h, 2 * h, h, 2 * h * (1 - g * g), (1 - r * g + g * g) * h };
        }
        static Biquad highPass (double f, double sr)
        {
            const double g = std::tan (juce::MathConstants<double>::pi * f / sr), r = std::sqrt (2.0);
            const double h = 1.0 / (r * g + 1.0 + g * g);
            return { h, -2 * h, h, 2 * h * (g * g - 1), (1 - r * g + g * g) * h };
        }
        double operator() (double x)
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            return y;
        }
    };

    Signal fourBandSum (const Signal& x, double sr, double split, double upper, double lowest)
    {
        auto twice = [] (Biquad b) { return std::vector<Biquad> { b, b }; };
        auto low = twice (Biquad::lowPass (split, sr));
        auto lowHp = twice (Biquad::highPass (lowest, sr));
        auto mid = twice (Biquad::highPass (split, sr));
        auto midLp = twice (Biquad::lowPass (upper, sr));
        auto sub = twice (Biquad::lowPass (lowest, sr));
        auto high = twice (Biquad::highPass (upper, sr));
        auto chain = [] (std::vector<Biquad>& c, double v) { for (auto& b : c) v = b (v); return v; };

        Signal y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double v = x[i];
            y[i] = (float) (chain (lowHp, chain (low, v)) + chain (midLp, chain (mid, v)) + chain (sub, v) + chain (high, v));
        }
        return y;
    }

    //==============================================================================
    // The solved cube switches every slot off; the engine then only splits and re-sums the bands.
    class SolvedCubeSplit : public ::testing::TestWithParam<double> {};

    TEST_P (SolvedCubeSplit, OutputIsTheFourBandSumTimesTheIntensityTrim)
    {
        const double sr = GetParam();
        const auto settings = torvelin::mapCubeFx (torvelin::CubeState {});
        ASSERT_TRUE (settings == CubeFxSettings {});

        Rig rig (sr, 256, settings, 35.0f);
        const auto input = noise ((size_t) (sr * 0.5), 0.5f, 11);
        auto out = input;
        rig.run (out);

        const double gain = 0.85 * std::pow (10.0, -2.5025 / 20.0);
        EXPECT_NEAR (gain, 0.637, 5e-4);
        const double upper = std::min (0.45 * sr, 180.0 * 8.0);
        const auto expectedLeft = fourBandSum (input.left, sr, 180.0, upper, 45.0);
        const auto expectedRight = fourBandSum (input.right, sr, 180.0, upper, 45.0);

        ASSERT_TRUE (allFinite (out));
        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_NEAR (out.left[i], expectedLeft[i] * gain, 2e-4) << "sample " << i;
            ASSERT_NEAR (out.right[i], expectedRight[i] * gain, 2e-4) << "sample " << i;
        }
    }

    // Below 20 kHz the DRIFT low-pass would sit above the usable band; at 12 and 16 kHz its
    // unclamped design is unstable and would turn the silent DRIFT path into NaN.
    INSTANTIATE_TEST_SUITE_P (Rates, SolvedCubeSplit, ::testing::Values (8000.0, 11025.0, 12000.0, 16000.0, 44100.0, 48000.0));

    TEST (CubeFxEngine, FilterFrequenciesStayBelowFortyFivePercentOfTheRate)
    {
        for (double sr : { 8000.0, 12000.0, 16000.0, 48000.0 })
        {
            CubeFxSettings s = allOn (30);
            s.filterHz = 5000.0;
            s.filterOctavesUp = 6.0;
            s.filterOctavesDown = 0.5;
            Rig rig (sr, 128, s, 100.0f);
            auto out = noise ((size_t) (sr * 0.5), 1.0f, 4);
            rig.run (out);
            EXPECT_TRUE (allFinite (out)) << sr;
            for (int i = 0; i < 3; ++i)
                EXPECT_LE (rig.engine.getSplitHz (i), 0.45 * sr) << sr;
            EXPECT_LE (rig.engine.getDriftLowPassHz(), 0.45 * sr) << sr;
        }
    }

    TEST (CubeFxEngine, DryPlaysTheInputAtTheOutputLevelWhileTheVoicesRunUnheard)
    {
        Rig rig (48000.0, 512, allOn(), 100.0f);
        rig.engine.setAbDry (true);
        rig.engine.setOutputDb (-6.0f);

        bool warpStarted = false;
        int voicesSeen = 0;
        rig.afterChunk = [&] (int64_t)
        {
            for (int i = 0; i < CubeFxEngine::numVoices; ++i)
                if (rig.engine.getVoice (i).active)
                {
                    ++voicesSeen;
                    warpStarted = warpStarted || rig.engine.getVoice (i).kind == CubeVoice::warp;
                }
        };

        const auto input = noise (48000 * 3, 0.5f, 21);
        auto out = input;
        rig.run (out);

        const float gain = 0.85f * std::pow (10.0f, -6.0f / 20.0f);
        for (size_t i = 2048; i < out.size(); ++i)
        {
            ASSERT_NEAR (out.left[i], input.left[i] * gain, 1e-6f) << i;
            ASSERT_NEAR (out.right[i], input.right[i] * gain, 1e-6f) << i;
        }
        EXPECT_GT (voicesSeen, 0);
        EXPECT_FALSE (warpStarted);
    }

    struct SilenceCase { float outputDb; float intensity; bool silent; };
    class OutputFloor : public ::testing::TestWithParam<SilenceCase> {};

    TEST_P (OutputFloor, HundredDecibelsDownIsSilence)
    {
        const auto c = GetParam();
        Rig rig (48000.0, 512, {}, c.intensity);
        rig.engine.setOutputDb (c.outputDb);
        auto out = noise (48000, 1.0f, 2);
        rig.run (out);
        float peak = 0.0f;
        for (size_t i = 4096; i < out.size(); ++i)
            peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
        if (c.silent)
            EXPECT_EQ (peak, 0.0f);
        else
            EXPECT_GT (peak, 0.0f);
    }

    INSTANTIATE_TEST_SUITE_P (Levels, OutputFloor,
        ::testing::Values (SilenceCase { -100.0f, 0.0f, true },   // k = 0
                           SilenceCase { -98.0f, 35.0f, true },   // -98 - 2.5025
                           SilenceCase { -97.0f, 35.0f, false },
                           SilenceCase { -99.0f, 0.0f, false }));

    //==============================================================================
    class EachSlot : public ::testing::TestWithParam<int> {};

    TEST_P (EachSlot, ChangesTheSound)
    {
        const int slot = GetParam();
        const auto input = noise (48000 * 2, 0.4f, 31);

        Rig off (48000.0, 512, {}, 80.0f);
        auto reference = input;
        off.run (reference);

        Rig on (48000.0, 512, only (slot), 80.0f);
        auto out = input;
        on.run (out);

        ASSERT_TRUE (allFinite (out));
        EXPECT_GT (maxDifference (out, reference), 0.02f) << "slot " << slot;
    }

    INSTANTIATE_TEST_SUITE_P (Slots, EachSlot, ::testing::Range (0, (int) torvelin::numCubeFxSlots));

    TEST (CubeFxEngine, SlotAmountFollowsTheIntensityCurve)
    {
        CubeFxEngine e;
        CubeFxSettings s;
        s.slots[3].on = true;
        s.slots[3].level = 50;
        e.setSettings (s);
        e.setIntensity (35.0f);
        EXPECT_DOUBLE_EQ (e.slotAmount (3), std::pow (0.35, 0.9) * 0.5);
        EXPECT_EQ (e.slotAmount (4), 0.0);
        EXPECT_EQ (e.slotAmount (10), 0.0);
        e.setIntensity (140.0f);
        EXPECT_DOUBLE_EQ (e.slotAmount (3), 0.5);
    }

    struct LevelCase { int level; bool on; int stored; };
    class SetLevel : public ::testing::TestWithParam<LevelCase> {};

    TEST_P (SetLevel, SwitchesTheSlotAndMarksThePositionCustom)
    {
        const auto c = GetParam();
        CubeFxEngine e;
        e.setLevel (7, c.level);
        EXPECT_EQ (e.getSettings().slots[7].on, c.on);
        EXPECT_EQ (e.getSettings().slots[7].level, c.stored);
        EXPECT_STREQ (e.getSettings().positionCode, "CUSTOM");
    }

    INSTANTIATE_TEST_SUITE_P (Levels, SetLevel,
        ::testing::Values (LevelCase { 0, false, 1 }, LevelCase { -5, false, 1 }, LevelCase { 1, true, 1 },
                           LevelCase { 64, true, 64 }, LevelCase { 150, true, 100 }));

    TEST (CubeFxEngine, SetLevelIgnoresSlotsOutsideTheTen)
    {
        CubeFxEngine e;
        e.setLevel (10, 80);
        e.setLevel (-1, 80);
        EXPECT_TRUE (e.getSettings() == CubeFxSettings {});
    }

    //==============================================================================
    struct RateCase { double sampleRate; int block; };
    class LoudInput : public ::testing::TestWithParam<RateCase> {};

    TEST_P (LoudInput, EveryRateAndSlotStaysFinite)
    {
        const auto c = GetParam();
        Rig rig (c.sampleRate, c.block, allOn(), 100.0f);
        auto out = noise ((size_t) (c.sampleRate * 1.5), 8.0f, 41);
        for (size_t i = 0; i < out.size(); i += 3000) // loud DC bursts on top
            for (size_t j = i; j < std::min (out.size(), i + 400); ++j)
                out.left[j] = out.right[j] = 12.0f;
        rig.run (out);
        ASSERT_TRUE (allFinite (out));
        auto tail = rig.silence ((size_t) c.sampleRate);
        EXPECT_TRUE (allFinite (tail));
    }

    INSTANTIATE_TEST_SUITE_P (Rates, LoudInput,
        ::testing::Values (RateCase { 8000.0, 64 }, RateCase { 11025.0, 128 }, RateCase { 16000.0, 100 },
                           RateCase { 22050.0, 512 }, RateCase { 44100.0, 32 }, RateCase { 96000.0, 1024 }));

    TEST (CubeFxEngine, ProcessDoesNotAllocate)
    {
        Rig rig (48000.0, 512, allOn(), 100.0f);
        auto input = noise (512, 0.7f, 8);
        rig.chunk.copyFrom (0, 0, input.left.data(), 512);
        rig.chunk.copyFrom (1, 0, input.right.data(), 512);

        juce::AudioBuffer<float> mono (1, 256);
        mono.clear();
        torvelin::test::AllocationGuard guard;
        for (int i = 0; i < 300; ++i)
        {
            rig.engine.process (rig.chunk, rig.transportAt (rig.engine.getWritePosition()));
            if (i % 50 == 0)
            {
                rig.engine.setSettings (allOn (60 + i / 50));
                rig.engine.setLevel (i % 10, 90);
                rig.engine.process (mono, rig.transportAt (rig.engine.getWritePosition()));
            }
        }
        EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations";
    }

    TEST (CubeFxEngine, UnusableChunksPassUnchanged)
    {
        Rig rig (48000.0, 256, allOn(), 100.0f);
        juce::AudioBuffer<float> tooLong (2, 257);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 257; ++i)
                tooLong.setSample (ch, i, 0.25f);
        rig.engine.process (tooLong, {});
        for (int i = 0; i < 257; ++i)
            ASSERT_EQ (tooLong.getSample (1, i), 0.25f);
        EXPECT_EQ (rig.engine.getWritePosition(), 0);

        juce::AudioBuffer<float> empty (2, 0);
        rig.engine.process (empty, {});
        EXPECT_EQ (rig.engine.getWritePosition(), 0);

        CubeFxEngine unprepared;
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        b.setSample (0, 3, 1.0f);
        unprepared.process (b, {});
        EXPECT_EQ (b.getSample (0, 3), 1.0f);
    }

    TEST (CubeFxEngine, MonoChunkIsTheMeanOfTwoIdenticalChannels)
    {
        const auto input = noise (512 * 94, 0.5f, 13);
        Rig stereo (48000.0, 512, allOn (80), 90.0f);
        Stereo both { input.left, input.left };
        stereo.run (both);

        CubeFxEngine mono;
        mono.setSettings (allOn (80));
        mono.setIntensity (90.0f);
        mono.prepare (48000.0, 512);
        mono.setSettings (allOn (80));
        juce::AudioBuffer<float> chunk (1, 512);
        juce::ScopedNoDenormals noDenormals;
        for (size_t start = 0; start < input.size(); start += 512)
        {
            chunk.copyFrom (0, 0, input.left.data() + start, 512);
            mono.process (chunk, stereo.transportAt (mono.getWritePosition()));
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (chunk.getSample (0, i), (both.left[start + (size_t) i] + both.right[start + (size_t) i]) * 0.5f)
                    << start + (size_t) i;
        }
    }

    TEST (CubeFxEngine, PrepareSizesTheDelayLinesAndSetsTheSplitsAtOnce)
    {
        CubeFxSettings s;
        s.filterHz = 1000.0;
        CubeFxEngine e;
        e.setSettings (s);
        e.prepare (48000.0, 512);
        EXPECT_EQ (e.getShimmerDelayLength(), 9604);
        EXPECT_EQ (e.getDriftDelayLength(), 14404);
        EXPECT_DOUBLE_EQ (e.getSplitHz (0), 1000.0);
        EXPECT_DOUBLE_EQ (e.getSplitHz (1), 8000.0);
        EXPECT_DOUBLE_EQ (e.getSplitHz (2), 250.0);
        EXPECT_DOUBLE_EQ (e.getDriftLowPassHz(), 9000.0);
    }

    TEST (CubeFxEngine, SplitsGlideAtMostAnOctavePerFortyMilliseconds)
    {
        Rig rig (48000.0, 480, {}, 35.0f); // 480 samples = 10 ms
        CubeFxSettings s;
        s.filterHz = 1440.0; // three octaves up from 180
        rig.engine.setSettings (s);

        std::vector<double> splits;
        rig.afterChunk = [&] (int64_t) { splits.push_back (rig.engine.getSplitHz (0)); };
        rig.silence (480 * 14);

        ASSERT_EQ (splits.size(), 14u);
        EXPECT_NEAR (splits[0], 180.0 * std::pow (2.0, 0.25), 1e-9);
        EXPECT_NEAR (splits[3], 360.0, 1e-9);
        EXPECT_NEAR (splits[7], 720.0, 1e-9);
        EXPECT_DOUBLE_EQ (splits[11], 1440.0);
        EXPECT_DOUBLE_EQ (splits[13], 1440.0);
        // The upper split is capped at 20 kHz and 0.45 of the rate while it follows.
        EXPECT_DOUBLE_EQ (rig.engine.getSplitHz (1), std::min (1440.0 * 8.0, 0.45 * 48000.0));
    }

    TEST (CubeFxEngine, SetSettingsAimsFreezeBehindTheWritePosition)
    {
        Rig rig (48000.0, 500, {}, 35.0f);
        rig.silence (5000);
        rig.engine.setSettings (only (torvelin::cubeFreeze));
        EXPECT_EQ (rig.engine.getFreezePoint(), 5000 - 28800);
    }

    TEST (CubeFxEngine, SoundAfterAPauseMovesTheFreezePointToItsOnset)
    {
        Rig rig (48000.0, 480, {}, 35.0f);
        rig.silence (48000 / 2); // 0.5 s of silence: more than 0.4 s
        const int64_t onset = rig.engine.getWritePosition();
        const int64_t before = rig.engine.getFreezePoint();

        std::vector<int64_t> points;
        rig.afterChunk = [&] (int64_t) { points.push_back (rig.engine.getFreezePoint()); };
        auto loud = noise (48000, 0.5f, 3);
        rig.run (loud);

        // 0.6 s = 28800 samples = 60 chunks: unchanged before the write position reaches onset + 0.6 s.
        for (size_t i = 0; i + 1 < 60; ++i)
            ASSERT_EQ (points[i], before) << i;
        EXPECT_EQ (points[59], onset);
        EXPECT_EQ (points.back(), onset);
    }

    //==============================================================================
    // Reverb tails: after the slot goes off its reverb rings on for a fixed time, then the engine
    // sounds exactly like one that never had the slot on.
    struct TailCase { int slot; double seconds; };
    class ReverbTail : public ::testing::TestWithParam<TailCase> {};

    TEST_P (ReverbTail, RingsForItsTimeThenFallsSilent)
    {
        const auto c = GetParam();
        const double sr = 48000.0;
        const auto input = noise ((size_t) (sr * (c.seconds + 2.0)), 0.3f, 17);

        Rig reference (sr, 480, {}, 100.0f);
        auto ref = input;
        reference.run (ref);

        Rig rig (sr, 480, only (c.slot), 100.0f);
        const int64_t offAt = 48000;
        rig.afterChunk = [&] (int64_t w) { if (w + 480 == offAt) rig.engine.setSettings ({}); };
        auto out = input;
        rig.run (out);

        const auto at = [&] (double s) { return (size_t) ((double) offAt + s * sr); };
        EXPECT_GT (maxDifference (out, ref, at (c.seconds - 0.4), at (c.seconds - 0.05)), 1e-5f);
        EXPECT_EQ (maxDifference (out, ref, at (c.seconds + 0.05), at (c.seconds + 0.9)), 0.0f);
    }

    INSTANTIATE_TEST_SUITE_P (Slots, ReverbTail,
        ::testing::Values (TailCase { torvelin::cubeCrystal, 5.0 }, TailCase { torvelin::cubeFreeze, 6.5 }));

    //==============================================================================
    // Voices.

    struct GridCase { double bpm; bool positionValid; int64_t sixteenth; };
    class SixteenthGrid : public ::testing::TestWithParam<GridCase> {};

    TEST_P (SixteenthGrid, StutterHitsLandOnEverySixteenth)
    {
        const auto c = GetParam();
        CubeFxSettings s = only (torvelin::cubeStutter);
        for (auto& step : s.stutterSteps) step = 1;
        Rig rig (48000.0, 512, s, 100.0f); // full STUTTER at full intensity fires on every set step
        rig.bpm = c.bpm;
        rig.positionValid = c.positionValid;

        std::set<int64_t> starts;
        rig.afterChunk = [&] (int64_t w)
        {
            const int64_t end = rig.engine.getWritePosition();
            // Boundaries at whole sixteenths; one taken from the beat position may land a sample early.
            const int64_t last = rig.engine.getLastStep();
            EXPECT_GE (last, (end - 2) / c.sixteenth) << "chunk at " << w;
            EXPECT_LE (last, end / c.sixteenth) << "chunk at " << w;
            for (int i = 0; i < CubeFxEngine::numVoices; ++i)
            {
                const auto& v = rig.engine.getVoice (i);
                if (v.active && v.kind == CubeVoice::stutter)
                    starts.insert (v.start);
            }
        };
        rig.run (*std::make_unique<Stereo> (noise ((size_t) (c.sixteenth * 12), 0.3f, 5)));

        const int64_t slack = c.positionValid ? 1 : 0;
        for (int64_t k = 0; k < 12; ++k)
            EXPECT_EQ (starts.count (k * c.sixteenth) + (slack ? starts.count (k * c.sixteenth - 1) : 0), 1u) << "step " << k;
        for (auto start : starts) // repeats split a sixteenth into halves or quarters
        {
            const int64_t quarter = c.sixteenth / 4;
            const int64_t off = (start + slack) % quarter;
            EXPECT_LE (off, 2 * slack) << start;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Tempi, SixteenthGrid,
        ::testing::Values (GridCase { 120.0, true, 6000 }, GridCase { 120.0, false, 6000 },
                           GridCase { 90.0, true, 8000 }, GridCase { 10.0, false, 36000 })); // below 20 bpm: 20

    TEST (CubeFxVoices, BeatPositionJumpsRetriggerOnlyWhenTwoOrMoreStepsBack)
    {
        CubeFxSettings s = only (torvelin::cubeStutter);
        for (auto& step : s.stutterSteps) step = 1;
        CubeFxEngine e;
        e.setIntensity (100.0f);
        e.prepare (48000.0, 512);
        e.setSettings (s);
        juce::AudioBuffer<float> chunk (2, 512);

        // A chunk whose step boundary k lies 100 samples in; returns whether a STUTTER voice started there.
        auto chunkWithBoundary = [&] (int64_t k)
        {
            chunk.clear();
            BlockTransport t;
            t.bpm = 120.0;
            t.positionValid = true;
            t.beatPosition = ((double) k * 6000.0 - 100.0) / 24000.0;
            const int64_t w = e.getWritePosition();
            e.process (chunk, t);
            for (int i = 0; i < CubeFxEngine::numVoices; ++i)
                if (e.getVoice (i).active && e.getVoice (i).kind == CubeVoice::stutter
                    && (e.getVoice (i).start == w + 100 || e.getVoice (i).start == w + 99)) // beat-position rounding
                    return true;
            return false;
        };

        EXPECT_TRUE (chunkWithBoundary (10));
        EXPECT_EQ (e.getLastStep(), 10);
        EXPECT_FALSE (chunkWithBoundary (10)); // the same step again
        EXPECT_FALSE (chunkWithBoundary (9));  // one step back: not repeated
        EXPECT_EQ (e.getLastStep(), 10);
        EXPECT_TRUE (chunkWithBoundary (4));   // a jump back: resumes there
        EXPECT_EQ (e.getLastStep(), 4);
        EXPECT_TRUE (chunkWithBoundary (5));
    }

    TEST (CubeFxVoices, FreezeAddsNoGrainsAfterTwoSecondsOfSilence)
    {
        const double sr = 48000.0;
        Rig rig (sr, 480, only (torvelin::cubeFreeze), 100.0f);
        auto sound = noise (48000, 0.5f, 19);
        rig.run (sound);
        const int64_t quietFrom = rig.engine.getWritePosition();

        std::set<int64_t> starts;
        int activeAtEnd = 0;
        rig.afterChunk = [&] (int64_t)
        {
            activeAtEnd = 0;
            for (int i = 0; i < CubeFxEngine::numVoices; ++i)
            {
                const auto& v = rig.engine.getVoice (i);
                if (v.active && v.kind == CubeVoice::freeze)
                {
                    starts.insert (v.start);
                    ++activeAtEnd;
                }
            }
        };
        auto quiet = rig.silence ((size_t) (sr * 2.7));

        EXPECT_GT (std::count_if (starts.begin(), starts.end(), [&] (int64_t t) { return t >= quietFrom + 48000 && t < quietFrom + 96000; }), 0);
        for (auto t : starts)
            EXPECT_LT (t, quietFrom + 96000 + 480) << "grain added after 2 s of silence";
        EXPECT_EQ (activeAtEnd, 0);

        // And the freeze wash fades out after 3 s of silence, over 2 s.
        auto later = rig.silence ((size_t) (sr * 2.5));
        float peak = 0.0f;
        for (size_t i = (size_t) (sr * 2.4); i < later.size(); ++i)
            peak = std::max ({ peak, std::abs (later.left[i]), std::abs (later.right[i]) });
        EXPECT_LT (peak, 1e-6f);
    }

    TEST (CubeFxVoices, ReversePlaysThePrecedingAudioBackwards)
    {
        CubeFxSettings s = only (torvelin::cubeReverse);
        for (auto& step : s.warpSteps) step = 1;
        Rig rig (48000.0, 512, s, 100.0f);
        const auto input = noise (48000 * 4, 0.5f, 23);

        int checked = 0, hits = 0;
        int64_t lastHit = -1;
        rig.afterChunk = [&] (int64_t w)
        {
            const auto& bus = rig.engine.getVoiceBus();
            for (int i = 0; i < CubeFxEngine::numVoices; ++i)
            {
                const auto& v = rig.engine.getVoice (i);
                if (! v.active || v.kind != CubeVoice::warp)
                    continue;
                ASSERT_TRUE (v.reverse);
                if (v.start != lastHit) { ++hits; lastHit = v.start; }

                for (int j = 0; j < 512; ++j)
                {
                    const int64_t pos = w + j;
                    const double a = (double) (pos - v.start);
                    if (a < 0 || a >= v.length)
                        continue;
                    const int64_t src = v.start - (int64_t) a; // history read backwards from the step
                    if (src < 0)
                        continue;
                    double e;
                    if (v.envelope == 2)
                    {
                        e = std::pow (14.374999999999998, std::min (a / std::max (v.length - v.fade, 1.0f), 1.0)) * 0.08;
                        if (v.fade > v.length - a) e *= (v.length - a) / v.fade;
                    }
                    else
                        e = std::min ({ 1.0, a / v.fade, (v.length - a) / v.fade });
                    const float l = input.left[(size_t) src], r = input.right[(size_t) src];
                    ASSERT_NEAR (bus.getSample (6, j), e * (l + r * v.leftFromRight), 1e-5) << pos;
                    ASSERT_NEAR (bus.getSample (7, j), e * r, 1e-5) << pos;
                    ++checked;
                }
            }
        };
        auto out = input;
        rig.run (out);
        EXPECT_GE (hits, 3);
        EXPECT_GT (checked, 48000);
    }

    TEST (CubeFxVoices, SwellStartsAtAFractionAndRisesAboveFullLevel)
    {
        Rig rig (48000.0, 512, {}, 35.0f);
        Stereo dc { Signal (48000, 0.5f), Signal (48000, 0.5f) };
        rig.run (dc);
        const int64_t w = rig.engine.getWritePosition();

        CubeVoice v;
        v.kind = CubeVoice::warp;
        v.start = w;
        v.length = 4096;
        v.readPos = 1000.0;
        v.fade = 288.0f;
        v.envelope = 2;
        v.pan = 0.0f;
        rig.engine.addVoice (v);

        std::vector<float> played;
        rig.afterChunk = [&] (int64_t) { for (int j = 0; j < 512; ++j) played.push_back (rig.engine.getVoiceBus().getSample (7, j)); };
        rig.silence (512 * 9);

        EXPECT_FLOAT_EQ (played[0], 0.5f * 0.08f);
        EXPECT_NEAR (played[4096 - 288], 0.5f * 1.15f, 1e-4f);
        EXPECT_LT (played[4095], 0.01f);
        EXPECT_EQ (played[4096], 0.0f);
        EXPECT_EQ (rig.engine.getNumActiveVoices(), 0);
    }

    TEST (CubeFxVoices, AVoiceStaysSilentUntilItsStart)
    {
        Rig rig (48000.0, 512, {}, 35.0f);
        Stereo dc { Signal (20000, 0.5f), Signal (20000, 0.5f) };
        rig.run (dc);
        const int64_t w = rig.engine.getWritePosition();

        CubeVoice v;
        v.kind = CubeVoice::spray;
        v.start = w + 1000;
        v.length = 2000;
        v.readPos = 100.0;
        v.fade = 1.0f;
        v.pan = 0.0f;
        rig.engine.addVoice (v);

        std::vector<float> played;
        rig.afterChunk = [&] (int64_t) { for (int j = 0; j < 512; ++j) played.push_back (rig.engine.getVoiceBus().getSample (1, j)); };
        rig.silence (512 * 8);
        for (size_t i = 0; i < 1000; ++i)
            ASSERT_EQ (played[i], 0.0f) << i;
        EXPECT_NE (played[1001], 0.0f);
    }

    TEST (CubeFxVoices, PoolHoldsNinetySixVoices)
    {
        CubeFxEngine e;
        e.prepare (48000.0, 512);
        for (int i = 0; i < 97; ++i)
        {
            CubeVoice v;
            v.length = 100000;
            v.start = i;
            v.pan = 0.0f;
            e.addVoice (v);
        }
        EXPECT_EQ (e.getNumActiveVoices(), 96);
        for (int i = 0; i < 96; ++i)
            EXPECT_EQ (e.getVoice (i).start, i);
    }

    struct PanCase { float pan; float ll, lr, rr, rl; };
    class VoicePan : public ::testing::TestWithParam<PanCase> {};

    TEST_P (VoicePan, SetsTheStereoMatrix)
    {
        const auto c = GetParam();
        CubeFxEngine e;
        CubeVoice v;
        v.pan = c.pan;
        e.addVoice (v);
        const auto& got = e.getVoice (0);
        EXPECT_FLOAT_EQ (got.leftFromLeft, c.ll);
        EXPECT_FLOAT_EQ (got.leftFromRight, c.lr);
        EXPECT_FLOAT_EQ (got.rightFromRight, c.rr);
        EXPECT_FLOAT_EQ (got.rightFromLeft, c.rl);
    }

    const float floatCosHalfPi = std::cos (1.57079632679489661923f); // about -4.4e-8, not 0

    INSTANTIATE_TEST_SUITE_P (Pans, VoicePan,
        ::testing::Values (PanCase { 0.0f, 1.0f, floatCosHalfPi, 1.0f, 0.0f },
                           PanCase { -1.0f, 1.0f, 1.0f, 0.0f, 0.0f },
                           PanCase { -3.0f, 1.0f, 1.0f, 0.0f, 0.0f }, // clamped
                           PanCase { 1.0f, floatCosHalfPi, 0.0f, 1.0f, 1.0f },
                           PanCase { 0.5f, std::cos (0.5f * 1.57079632679489661923f), 0.0f, 1.0f, std::sin (0.5f * 1.57079632679489661923f) }));

    TEST (CubeFxVoices, PanZeroLeavesATinyCrossFeed)
    {
        CubeFxEngine e;
        CubeVoice v;
        v.pan = 0.0f;
        e.addVoice (v);
        EXPECT_NE (e.getVoice (0).leftFromRight, 0.0f);
        EXPECT_NEAR (e.getVoice (0).leftFromRight, -4.37e-8f, 1e-9f);
    }

    TEST (CubeFxVoices, SpraySwitchedOnStartsWithinFiftyMilliseconds)
    {
        Rig rig (48000.0, 480, {}, 100.0f);
        auto sound = noise (48000, 0.5f, 29);
        rig.run (sound);
        const int64_t onAt = rig.engine.getWritePosition() + 1234; // between decisions
        rig.silence (1234);
        rig.engine.setSettings (only (torvelin::cubeSpray));

        int64_t first = -1;
        rig.afterChunk = [&] (int64_t)
        {
            for (int i = 0; i < CubeFxEngine::numVoices && first < 0; ++i)
                if (rig.engine.getVoice (i).active)
                    first = rig.engine.getVoice (i).start;
        };
        rig.silence (4800);
        ASSERT_GE (first, onAt);
        EXPECT_LT (first, onAt + 2400);
    }

    TEST (CubeFxVoices, TwoFreshEnginesGiveIdenticalOutput)
    {
        const auto input = noise (48000 * 3, 0.5f, 37);
        auto a = input, b = input;
        Rig first (48000.0, 512, allOn (90), 85.0f);
        Rig second (48000.0, 512, allOn (90), 85.0f);
        first.run (a);
        second.run (b);
        ASSERT_TRUE (allFinite (a));
        EXPECT_TRUE (a.left == b.left);
        EXPECT_TRUE (a.right == b.right);
        EXPECT_GT (maxDifference (a, input), 0.01f);
    }
}

namespace
{
    // A short chunk between two full ones must not leave the end of an earlier voice in the bus.
    TEST (CubeFxVoices, ShortChunkLeavesNoStaleVoiceOutput)
    {
        CubeFxEngine e;
        e.prepare (48000.0, 512);
        juce::AudioBuffer<float> chunk (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                chunk.setSample (ch, i, 0.5f);
        e.process (chunk, {});
        e.process (chunk, {});

        CubeVoice v;
        v.start = e.getWritePosition();
        v.length = 512;
        v.readPos = 10.0;
        v.pan = 0.0f;
        e.addVoice (v);

        auto busPeak = [&] (int n)
        {
            float peak = 0.0f;
            for (int ch = 0; ch < 8; ++ch)
                for (int i = 0; i < n; ++i)
                    peak = std::max (peak, std::abs (e.getVoiceBus().getSample (ch, i)));
            return peak;
        };

        chunk.clear();
        e.process (chunk, {});
        EXPECT_GT (busPeak (512), 0.1f);

        juce::AudioBuffer<float> shortChunk (2, 100);
        shortChunk.clear();
        e.process (shortChunk, {});
        EXPECT_EQ (busPeak (100), 0.0f);

        chunk.clear();
        e.process (chunk, {});
        EXPECT_EQ (busPeak (512), 0.0f);
    }
}
