/*
 * Checks when the engine starts voices, what they play and how the pool holds them. Trigger tests
 * switch on a slot and let the engine start voices itself; playback tests first fill the history
 * with a known signal, then add a CubeVoice by hand at the current write position or later. Both
 * look at the pool and the voice bus after each chunk, since the next one overwrites the bus. Warp
 * voices are read on bus channels 6 and 7, a spray voice on channel 1. Several tests also assert
 * that something did play, so that silence cannot pass.
 */
#include "CubeFxRig.h"

namespace
{
    //==============================================================================
    // Voices.

    struct GridCase { double bpm; bool positionValid; int64_t sixteenth; };
    // The sixteenth field is the expected step length in samples at 48 kHz: at 120 bpm, 48000 * 60
    // / 120 / 4 = 6000.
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
            // The two bounds differ only when a chunk ends on a boundary or one sample after it.
            // At 120 bpm the last chunk ends at 72000, where 71998 / 6000 = 11 and 72000 / 6000 =
            // 12, so either step is accepted.
            EXPECT_GE (last, (end - 2) / c.sixteenth) << "chunk at " << w;
            EXPECT_LE (last, end / c.sixteenth) << "chunk at " << w;
            // A voice that outlives a chunk is seen again after the next one; the set keeps its
            // start once.
            for (int i = 0; i < CubeFxEngine::numVoices; ++i)
            {
                const auto& v = rig.engine.getVoice (i);
                if (v.active && v.kind == CubeVoice::stutter)
                    starts.insert (v.start);
            }
        };
        // run needs an object it can write to, which a plain temporary could not give; the
        // dereferenced pointer can, and it lives until the statement ends.
        rig.run (*std::make_unique<Stereo> (noise ((size_t) (c.sixteenth * 12), 0.3f, 5)));

        const int64_t slack = c.positionValid ? 1 : 0;
        // The two counts must sum to exactly 1, so a boundary hit both on time and a sample early
        // fails as a double trigger.
        for (int64_t k = 0; k < 12; ++k)
            EXPECT_EQ (starts.count (k * c.sixteenth) + (slack ? starts.count (k * c.sixteenth - 1) : 0), 1u) << "step " << k;
        for (auto start : starts) // repeats split a sixteenth into halves or quarters
        {
            const int64_t quarter = c.sixteenth / 4;
            // For 6000 the quarter is 1500. With slack, a start at 5999, 6000 or 6001 gives 0, 1
            // or 2, so one sample either way passes; without it the start must be an exact
            // multiple.
            const int64_t off = (start + slack) % quarter;
            EXPECT_LE (off, 2 * slack) << start;
        }
    }

    // The last case expects the length for 20 bpm, 48000 * 60 / 20 / 4 = 36000; 10 bpm taken
    // literally would give 72000.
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
        // The refused steps must leave the last step at 10; were it moved to 9, the following
        // calls would be judged from the wrong place.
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
            // Counted afresh for each chunk, so after the run it holds the state at the last chunk
            // only.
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

        // Grains must still start during the second second of silence, or the upper limit below
        // would hold for an engine that added none.
        EXPECT_GT (std::count_if (starts.begin(), starts.end(), [&] (int64_t t) { return t >= quietFrom + 48000 && t < quietFrom + 96000; }), 0);
        // 96000 samples are the two seconds; the extra 480 allow for one chunk.
        for (auto t : starts)
            EXPECT_LT (t, quietFrom + 96000 + 480) << "grain added after 2 s of silence";
        EXPECT_EQ (activeAtEnd, 0);

        // And the freeze wash fades out after 3 s of silence, over 2 s.
        auto later = rig.silence ((size_t) (sr * 2.5));
        // This run begins 2.7 s into the silence, so its part from 2.4 s on starts at 5.1 s, just
        // past the end of the fade at 3 + 2 = 5 s.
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
                // A hit is counted when the start changes, not once per chunk the voice lives
                // through.
                if (v.start != lastHit) { ++hits; lastHit = v.start; }

                // The input is 375 whole chunks of 512, so the bus holds fresh samples over this
                // whole range every time.
                for (int j = 0; j < 512; ++j)
                {
                    const int64_t pos = w + j;
                    const double a = (double) (pos - v.start);
                    if (a < 0 || a >= v.length)
                        continue;
                    // For a voice started at 6000, the sample at age 0 comes from 6000 and the one
                    // at age 100 from 5900.
                    const int64_t src = v.start - (int64_t) a; // history read backwards from the step
                    if (src < 0)
                        continue;
                    double e;
                    if (v.envelope == 2)
                    {
                        // Rises exponentially from 0.08 to 14.375 * 0.08 = 1.15 where the closing
                        // fade begins, then holds that value while the next line scales it down to
                        // 0. The lower limit of 1 keeps the divisor positive when the fade is as
                        // long as the voice.
                        e = std::pow (14.374999999999998, std::min (a / std::max (v.length - v.fade, 1.0f), 1.0)) * 0.08;
                        if (v.fade > v.length - a) e *= (v.length - a) / v.fade;
                    }
                    else
                        e = std::min ({ 1.0, a / v.fade, (v.length - a) / v.fade });
                    const float l = input.left[(size_t) src], r = input.right[(size_t) src];
                    // Expects a centred voice: each side at full gain, plus the small cross feed
                    // from right to left that pan 0 leaves. A failed assertion ends only this
                    // callback, and the run goes on.
                    ASSERT_NEAR (bus.getSample (6, j), e * (l + r * v.leftFromRight), 1e-5) << pos;
                    ASSERT_NEAR (bus.getSample (7, j), e * r, 1e-5) << pos;
                    ++checked;
                }
            }
        };
        auto out = input;
        rig.run (out);
        // All the comparisons above are skipped while no warp voice is active, so these two counts
        // prove that enough audio was really compared.
        EXPECT_GE (hits, 3);
        EXPECT_GT (checked, 48000);
    }

    TEST (CubeFxVoices, SwellStartsAtAFractionAndRisesAboveFullLevel)
    {
        Rig rig (48000.0, 512, {}, 35.0f);
        // With a constant 0.5 in the history, each played sample is half the envelope, which can
        // then be read straight off the bus.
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
        // One chunk more than the voice's 4096 samples, so the sample after its end is recorded
        // and the engine has had time to release it.
        rig.silence (512 * 9);

        EXPECT_FLOAT_EQ (played[0], 0.5f * 0.08f);
        // At age 4096 - 288 = 3808 the rise is complete and the fade has just begun. By 4095 the
        // factor is 1 / 288, about 0.002 in all.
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
        // Falls in the second chunk, at offset 488: the first must skip the voice altogether and
        // the second must begin it partway through.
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
        // Index 1001 rather than 1000: a fade-in that grows as age / fade is still 0 at age 0, and
        // with a fade of 1 it is full at age 1.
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
            // The start doubles as a label. The voice with start 96 finds the pool full and must
            // be dropped, leaving the first 96 in the order they were added.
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

    // addVoice derives the four gains from pan. At -1 the right input moves wholly into the left
    // output and the right output falls silent; at 1 it is the mirror image. At 0.5 the left input
    // is shared out, about 0.707 to each side.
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

    // Half pi rounded to float lies slightly above the true value, so its cosine is slightly
    // negative. EXPECT_FLOAT_EQ allows only a few units in the last place, so an expected 0 would
    // not match it.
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
        // Taken before the silence, so it names the position reached once those 1234 samples have
        // run, which is where the slot goes on.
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
        // Also fails when no voice appeared, as first is then still -1. The limit of 2400 samples
        // is 50 ms at 48 kHz.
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
        // Needed before the exact comparisons, since a NaN never equals itself. The last check
        // makes sure the effects changed the signal, as two engines that passed it through would
        // also agree.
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
        // Starts at the next chunk and lasts exactly its 512 samples, so nothing of the voice is
        // due afterwards. It reads from position 10 in the 1024 samples already fed.
        v.start = e.getWritePosition();
        v.length = 512;
        v.readPos = 10.0;
        v.pan = 0.0f;
        e.addVoice (v);

        // Takes in all eight bus channels, so the test need not know which pair this voice's kind
        // plays on.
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
        // Only the first 100 samples belong to this chunk; the rest of the bus is judged after the
        // next full one.
        EXPECT_EQ (busPeak (100), 0.0f);

        chunk.clear();
        e.process (chunk, {});
        // Samples 100 to 511 were outside the short chunk, so this is where a leftover of the
        // finished voice would show.
        EXPECT_EQ (busPeak (512), 0.0f);
    }
}
