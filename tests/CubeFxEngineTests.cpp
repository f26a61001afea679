/*
 * Plays noise and silence through the cube FX engine and checks its level, filters, slots, voices,
 * freeze point and reverb tails. A Rig holds an engine with its settings and intensity and runs a
 * signal through it in place, chunk by chunk; its afterChunk hook lets a test read or change the
 * engine between chunks. Many tests compare two runs on the same input, one of them with every
 * slot off, so that the difference is the effect alone. Default settings stand for the solved
 * cube, which the first test confirms before relying on it.
 */
#include "CubeFxRig.h"

namespace
{
    //==============================================================================
    // The solved cube switches every slot off; the engine then only splits and re-sums the bands.
    class SolvedCubeSplit : public ::testing::TestWithParam<double> {};

    // With all slots off the output must equal a separately computed sum of the four bands, scaled
    // by one constant, at low sample rates as well as usual ones.
    TEST_P (SolvedCubeSplit, OutputIsTheFourBandSumTimesTheIntensityTrim)
    {
        const double sr = GetParam();
        const auto settings = torvelin::mapCubeFx (torvelin::CubeState {});
        // The later tests pass empty settings to mean every slot off; this is what ties that
        // shorthand to the solved cube.
        ASSERT_TRUE (settings == CubeFxSettings {});

        Rig rig (sr, 256, settings, 35.0f);
        const auto input = noise ((size_t) (sr * 0.5), 0.5f, 11);
        auto out = input;
        rig.run (out);

        // A fixed factor of 0.85 times the trim of -2.5025 dB that goes with intensity 35: 0.85 *
        // 0.7497 = 0.637.
        const double gain = 0.85 * std::pow (10.0, -2.5025 / 20.0);
        EXPECT_NEAR (gain, 0.637, 5e-4);
        // Three octaves above 180 Hz is 1440 Hz. Even at 8 kHz the limit is 3600 Hz, so 1440 is
        // used at all the rates here; the lowest split, 45 Hz, lies two octaves below 180.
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

    // Asks for splits far beyond the band and checks that they are limited and that the output
    // stays finite.
    TEST (CubeFxEngine, FilterFrequenciesStayBelowFortyFivePercentOfTheRate)
    {
        for (double sr : { 8000.0, 12000.0, 16000.0, 48000.0 })
        {
            CubeFxSettings s = allOn (30);
            s.filterHz = 5000.0;
            // Six octaves above 5000 Hz would be 320 kHz. At 8 kHz even the base of 5000 Hz lies
            // above the limit of 3600 Hz.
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

    // In dry mode the effects are not heard and the intensity trim does not apply, but the voices
    // keep being scheduled. Warp voices are the exception and must not start.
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
                    // Counts active voices per chunk, so a voice that lasts ten chunks adds ten;
                    // only being above zero matters.
                    ++voicesSeen;
                    warpStarted = warpStarted || rig.engine.getVoice (i).kind == CubeVoice::warp;
                }
        };

        const auto input = noise (48000 * 3, 0.5f, 21);
        auto out = input;
        rig.run (out);

        // About 0.426: the fixed 0.85 and the -6 dB output level, with nothing taken off for the
        // intensity of 100.
        const float gain = 0.85f * std::pow (10.0f, -6.0f / 20.0f);
        // Leaves out the first four chunks, so a level still settling at the start does not count.
        for (size_t i = 2048; i < out.size(); ++i)
        {
            ASSERT_NEAR (out.left[i], input.left[i] * gain, 1e-6f) << i;
            ASSERT_NEAR (out.right[i], input.right[i] * gain, 1e-6f) << i;
        }
        EXPECT_GT (voicesSeen, 0);
        EXPECT_FALSE (warpStarted);
    }

    // Output level, intensity, and whether the two together must give exact silence.
    struct SilenceCase { float outputDb; float intensity; bool silent; };
    class OutputFloor : public ::testing::TestWithParam<SilenceCase> {};

    // The output level and the intensity trim are added, and a sum of -100 dB or less must give
    // exact zeros, not just a very quiet signal.
    TEST_P (OutputFloor, HundredDecibelsDownIsSilence)
    {
        const auto c = GetParam();
        Rig rig (48000.0, 512, {}, c.intensity);
        rig.engine.setOutputDb (c.outputDb);
        auto out = noise (48000, 1.0f, 2);
        rig.run (out);
        float peak = 0.0f;
        // Looks only after the first eight chunks, once the level has had time to settle.
        for (size_t i = 4096; i < out.size(); ++i)
            peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
        if (c.silent)
            EXPECT_EQ (peak, 0.0f);
        else
            EXPECT_GT (peak, 0.0f);
    }

    // The bound itself counts as silent. The sums are -100, -100.5, -99.5 and -99 dB. The fixed
    // 0.85 is not part of the sum: it would bring the last case to about -100.4 dB, yet that one
    // must sound.
    INSTANTIATE_TEST_SUITE_P (Levels, OutputFloor,
        ::testing::Values (SilenceCase { -100.0f, 0.0f, true },   // k = 0
                           SilenceCase { -98.0f, 35.0f, true },   // -98 - 2.5025
                           SilenceCase { -97.0f, 35.0f, false },
                           SilenceCase { -99.0f, 0.0f, false }));

    //==============================================================================
    class EachSlot : public ::testing::TestWithParam<int> {};

    // Runs the same noise with no slot and with one slot on; a slot that did nothing would leave
    // the two outputs equal.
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

        // Checked first, since a difference measured on NaN would mean nothing.
        ASSERT_TRUE (allFinite (out));
        EXPECT_GT (maxDifference (out, reference), 0.02f) << "slot " << slot;
    }

    INSTANTIATE_TEST_SUITE_P (Slots, EachSlot, ::testing::Range (0, (int) torvelin::numCubeFxSlots));

    // The amount is the intensity as a fraction to the power 0.9, times the level as a fraction:
    // 0.35^0.9 * 0.5 is about 0.194. An intensity of 140 counts as 100, which leaves 0.5. A slot
    // that is off and a slot number past the end both give 0.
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

    // The level handed in, then the on state and the level that must be stored.
    struct LevelCase { int level; bool on; int stored; };
    class SetLevel : public ::testing::TestWithParam<LevelCase> {};

    // Level 0 or less switches the slot off but stores 1, so the stored level stays within 1 to
    // 100.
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

    // Equality with default settings also shows that a refused call does not mark the position as
    // custom.
    TEST (CubeFxEngine, SetLevelIgnoresSlotsOutsideTheTen)
    {
        CubeFxEngine e;
        e.setLevel (10, 80);
        e.setLevel (-1, 80);
        EXPECT_TRUE (e.getSettings() == CubeFxSettings {});
    }

    //==============================================================================
    struct RateCase { double sampleRate; int block; };
    // Noise far above full scale with every slot on, over low and high rates and uneven block
    // sizes, to bring out filters or feedback that run away.
    class LoudInput : public ::testing::TestWithParam<RateCase> {};

    TEST_P (LoudInput, EveryRateAndSlotStaysFinite)
    {
        const auto c = GetParam();
        Rig rig (c.sampleRate, c.block, allOn(), 100.0f);
        auto out = noise ((size_t) (c.sampleRate * 1.5), 8.0f, 41);
        // Every 3000 samples, 400 samples are held at 12.0; the inner bound keeps the last burst
        // inside the signal.
        for (size_t i = 0; i < out.size(); i += 3000) // loud DC bursts on top
            for (size_t j = i; j < std::min (out.size(), i + 400); ++j)
                out.left[j] = out.right[j] = 12.0f;
        rig.run (out);
        ASSERT_TRUE (allFinite (out));
        // A second of silence follows, because feedback that grows would show after the input has
        // stopped.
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
        // Created after the rig and buffers exist, so only the calls in the loop are counted,
        // including changes of settings and level and a switch to a shorter mono chunk.
        torvelin::test::AllocationGuard guard;
        for (int i = 0; i < 300; ++i)
        {
            // The chunk is processed in place and not refilled, so each pass works on the output
            // of the one before.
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

    // A chunk that is too long, empty or given before prepare is left alone as a whole. The write
    // position must not move either, or the delay lines and the transport would drift apart.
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

    // The mono output must equal the mean of the two stereo outputs exactly, not just closely,
    // over 94 chunks or about one second.
    TEST (CubeFxEngine, MonoChunkIsTheMeanOfTwoIdenticalChannels)
    {
        const auto input = noise (512 * 94, 0.5f, 13);
        Rig stereo (48000.0, 512, allOn (80), 90.0f);
        Stereo both { input.left, input.left };
        stereo.run (both);

        CubeFxEngine mono;
        // Given before prepare so that the splits start on their targets; set later they would
        // glide there.
        mono.setSettings (allOn (80));
        mono.setIntensity (90.0f);
        mono.prepare (48000.0, 512);
        mono.setSettings (allOn (80));
        juce::AudioBuffer<float> chunk (1, 512);
        juce::ScopedNoDenormals noDenormals;
        for (size_t start = 0; start < input.size(); start += 512)
        {
            chunk.copyFrom (0, 0, input.left.data() + start, 512);
            // Takes the transport from the stereo rig at this engine's own position, so both
            // engines see the same beat in the same chunk.
            mono.process (chunk, stereo.transportAt (mono.getWritePosition()));
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (chunk.getSample (0, i), (both.left[start + (size_t) i] + both.right[start + (size_t) i]) * 0.5f)
                    << start + (size_t) i;
        }
    }

    // Settings made before prepare take effect without a glide: 1000 Hz, three octaves up at 8000
    // Hz and two octaves down at 250 Hz. At 48 kHz the delay lengths are 0.2 s and 0.3 s plus four
    // samples: 9600 + 4 and 14400 + 4.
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

    // A chunk of 10 ms may move the split by a quarter octave: about 214 Hz after the first, 360
    // after four, 720 after eight and 1440 after twelve. The last two chunks show that it stops on
    // the target.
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
        // The point lies 0.6 s, or 28800 samples, behind the write position. This early it is
        // negative, -23800, which is allowed.
        EXPECT_EQ (rig.engine.getFreezePoint(), 5000 - 28800);
    }

    // Sound that follows a long enough silence becomes the new freeze point, but only once 0.6 s
    // of it has been written.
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
        // After the sixtieth chunk the write position is onset + 28800, and the point jumps to the
        // onset. It must then stay there while the noise goes on.
        EXPECT_EQ (points[59], onset);
        EXPECT_EQ (points.back(), onset);
    }

    //==============================================================================
    // Reverb tails: after the slot goes off its reverb rings on for a fixed time, then the engine
    // sounds exactly like one that never had the slot on.
    struct TailCase { int slot; double seconds; };
    class ReverbTail : public ::testing::TestWithParam<TailCase> {};

    // Compares a run whose slot goes off after about a second with one that never had it on,
    // shortly before and after the tail should end.
    TEST_P (ReverbTail, RingsForItsTimeThenFallsSilent)
    {
        const auto c = GetParam();
        const double sr = 48000.0;
        // Two seconds beyond the tail: one before the slot goes off, one to hold the window that
        // must match.
        const auto input = noise ((size_t) (sr * (c.seconds + 2.0)), 0.3f, 17);

        Rig reference (sr, 480, {}, 100.0f);
        auto ref = input;
        reference.run (ref);

        Rig rig (sr, 480, only (c.slot), 100.0f);
        const int64_t offAt = 48000;
        // 48000 is a multiple of the 480-sample chunk, so the equality is met exactly once and the
        // slot goes off on a chunk boundary.
        rig.afterChunk = [&] (int64_t w) { if (w + 480 == offAt) rig.engine.setSettings ({}); };
        auto out = input;
        rig.run (out);

        const auto at = [&] (double s) { return (size_t) ((double) offAt + s * sr); };
        // The tail must still be measurable until just before its end, and from 0.05 s after it
        // both outputs must be bit for bit the same. For a 5 s tail the windows are 4.6 to 4.95 s
        // and 5.05 to 5.9 s.
        EXPECT_GT (maxDifference (out, ref, at (c.seconds - 0.4), at (c.seconds - 0.05)), 1e-5f);
        EXPECT_EQ (maxDifference (out, ref, at (c.seconds + 0.05), at (c.seconds + 0.9)), 0.0f);
    }

    INSTANTIATE_TEST_SUITE_P (Slots, ReverbTail,
        ::testing::Values (TailCase { torvelin::cubeCrystal, 5.0 }, TailCase { torvelin::cubeFreeze, 6.5 }));
}
