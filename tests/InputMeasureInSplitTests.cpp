#include "dsp/CubeFxEngine.h"
#include "processor/ParameterSet.h"
#include "support/HostHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

// On the cube FX modes with the level stages on, the input meter's pass (its sections, the key
// feed's low-pass and average, the auto level's sum of squares) runs inside the cube FX split's
// loop where the chunk reaches the split as the audio road measured it. Each test plays one
// processor with that and one whose cube FX runs every stage's own loop (the plain passes),
// through scenes that leave the carried form (a transposed stretch and its tail, a loop, twists
// out of the solved cube and back, A/B dry, non-finite input) and come back, and compares every
// output bit and every measure after each block.

namespace
{
    namespace ids = torvelin::ParamIds;

    struct Case
    {
        double sampleRate;
        int block;
        int channels;
        int fxMode;
    };

    std::string caseName (const testing::TestParamInfo<Case>& info)
    {
        const auto& c = info.param;
        return "mode" + std::to_string (c.fxMode) + "_" + std::to_string ((int) c.sampleRate) + "Hz_" + std::to_string (c.block)
               + (c.channels == 1 ? "_mono" : "_stereo");
    }

    template <typename T>
    bool sameBits (T a, T b) { return std::memcmp (&a, &b, sizeof (T)) == 0; }

    // Music-like input: noise under a swell with two low tones, a near-silent stretch, a loud one,
    // a NaN and an infinity (the audio road's guard silences them, for both processors alike).
    juce::AudioBuffer<float> sceneInput (int channels, double sr, double seconds)
    {
        auto b = torvelin::test::noiseBuffer (channels, (int) (seconds * sr), 91, 0.5f);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double t = i / sr;
                const double swell = (0.6 + 0.4 * std::sin (t * 2.3)) * (t > 2.0 && t < 2.2 ? 2.5 : 1.0);
                const double tone = 0.2 * std::sin (t * 2.0 * juce::MathConstants<double>::pi * (110.0 + 40.0 * ch));
                const double level = t > 0.6 && t < 0.75 ? 1.0e-5 : swell;
                b.setSample (ch, i, (float) (level * (b.getSample (ch, i) + tone)));
            }
        b.setSample (0, (int) (0.4 * sr), std::numeric_limits<float>::quiet_NaN());
        b.setSample (channels - 1, (int) (0.45 * sr), std::numeric_limits<float>::infinity());
        return b;
    }

    struct Player
    {
        torvelin::test::HostHarness host;
        int64_t chunks = 0;

        Player (const Case& c, bool carried, const std::shared_ptr<torvelin::LoopData>& loop)
        {
            host.processor->cubeFx.setCarriedSteps (carried);
            host.prepare (c.sampleRate, c.block, c.channels);
            host.setParameter (ids::fxMode, (float) c.fxMode);
            host.processor->loopPlayer.setLoop (loop);
        }

        // Transposed over [0.9, 1.1) s (its tail runs on after), the loop over [1.4, 1.7), a
        // twist out of the solved cube at 1.9 and back at 2.35, A/B dry over [2.5, 2.6).
        void scene (double t, double length)
        {
            auto at = [&] (double s) { return t <= s && t + length > s; };
            host.setParameter (ids::transpose, t >= 0.9 && t < 1.1 ? 5.0f : 0.0f);
            host.setParameter (ids::loopOn, t >= 1.4 && t < 1.7 ? 1.0f : 0.0f);
            host.setParameter (ids::dry, t >= 2.5 && t < 2.6 ? 1.0f : 0.0f);
            if (at (1.9))
                host.processor->pushCommand (torvelin::CubeCommand::move ({ 0, 1, 1 }));
            if (at (2.35))
                host.processor->pushCommand (torvelin::CubeCommand::ofType (torvelin::cmdSolve));
        }
    };

    class InputMeasureInTheSplit : public testing::TestWithParam<Case> {};

    TEST_P (InputMeasureInTheSplit, MatchesThePlainPassesBitForBit)
    {
        const Case c = GetParam();
        auto loop = std::make_shared<torvelin::LoopData>();
        loop->audio.setSize (2, 4096);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
                loop->audio.setSample (ch, i, 0.3f * (float) std::sin (i * 0.05));

        Player carried (c, true, loop), plain (c, false, loop);
        const auto input = sceneInput (c.channels, c.sampleRate, 2.8);
        const int total = input.getNumSamples();
        const int chunkSize = carried.host.processor->getChunkSize();
        juce::AudioBuffer<float> a (c.channels, c.block), b (c.channels, c.block);
        double beat = 0.0;
        int64_t chunks = 0;
        int index = 0;
        for (int start = 0; start < total; start += c.block, ++index)
        {
            const int n = juce::jmin (c.block, total - start);
            const double t = start / c.sampleRate;
            juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), c.channels, 0, n);
            juce::AudioBuffer<float> viewB (b.getArrayOfWritePointers(), c.channels, 0, n);
            for (int ch = 0; ch < c.channels; ++ch)
            {
                viewA.copyFrom (ch, 0, input, ch, start, n);
                viewB.copyFrom (ch, 0, input, ch, start, n);
            }
            for (auto* p : { &carried, &plain })
            {
                p->scene (t, n / c.sampleRate);
                p->host.playHead.set (126.0, beat, true);
            }
            carried.host.process (viewA);
            plain.host.process (viewB);
            beat += n / c.sampleRate * 126.0 / 60.0;
            chunks += (n + chunkSize - 1) / chunkSize;

            const std::string where = "block " + std::to_string (index) + " (" + std::to_string (t) + " s)";
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (viewA.getSample (ch, i), viewB.getSample (ch, i)))
                        << where << ", channel " << ch << ", sample " << i << ": " << viewA.getSample (ch, i) << " vs "
                        << viewB.getSample (ch, i);

            auto& p = *carried.host.processor;
            auto& q = *plain.host.processor;
            ASSERT_TRUE (sameBits (p.autoLevel.getGain(), q.autoLevel.getGain())) << where;
            ASSERT_TRUE (sameBits (p.autoLevel.getWidth(), q.autoLevel.getWidth())) << where;
            ASSERT_TRUE (sameBits (p.autoLevel.getInputMeanSquare(), q.autoLevel.getInputMeanSquare())) << where;
            ASSERT_TRUE (sameBits (p.autoLevel.getInputPeak(), q.autoLevel.getInputPeak())) << where;
            ASSERT_TRUE (sameBits (p.autoLevel.getOutputMeanSquare(), q.autoLevel.getOutputMeanSquare())) << where;
            const auto& m = p.toneBalance.inputMeter;
            const auto& r = q.toneBalance.inputMeter;
            for (auto [x, y] : { std::pair { m.full, r.full }, std::pair { m.low, r.low }, std::pair { m.mid, r.mid },
                                 std::pair { m.high, r.high }, std::pair { m.lastFull, r.lastFull } })
                ASSERT_TRUE (sameBits (x, y)) << where << ": meter " << x << " vs " << y;
            for (auto [x, y] : { std::pair { &m.lowPass, &r.lowPass }, std::pair { &m.bandPass, &r.bandPass },
                                 std::pair { &m.highPass, &r.highPass }, std::pair<const torvelin::IirSection*, const torvelin::IirSection*> { &p.keyFeed.lowPass, &q.keyFeed.lowPass } })
                ASSERT_TRUE (sameBits (x->s1, y->s1) && sameBits (x->s2, y->s2)) << where << ": section states";
            ASSERT_TRUE (sameBits (p.keyFeed.accumulatedSum, q.keyFeed.accumulatedSum)) << where;
            ASSERT_EQ (p.keyFeed.accumulatedCount, q.keyFeed.accumulatedCount) << where;
            ASSERT_TRUE (sameBits (p.toneBalance.getHighCut(), q.toneBalance.getHighCut())
                         && sameBits (p.toneBalance.getMidCut(), q.toneBalance.getMidCut())
                         && sameBits (p.toneBalance.getLowLift(), q.toneBalance.getLowLift())) << where;
            ASSERT_EQ (p.keyFeed.fifo.getNumReady(), q.keyFeed.fifo.getNumReady()) << where;
        }
        // Nothing reads the key feed's FIFO here and the scene does not fill it: every value it
        // was given is still in it.
        const auto& fedA = carried.host.processor->keyFeed.fifoBuffer;
        const auto& fedB = plain.host.processor->keyFeed.fifoBuffer;
        ASSERT_LT (carried.host.processor->keyFeed.fifo.getNumReady(), torvelin::KeyFeed::fifoSize - 1);
        EXPECT_GT (carried.host.processor->keyFeed.fifo.getNumReady(), 0);
        EXPECT_EQ (std::memcmp (fedA.data(), fedB.data(), fedA.size() * sizeof (float)), 0) << "key feed";

        // The reference never carries; the carried processor carries on the stereo chunks that
        // allow it, and falls back on the others (the transposed stretch, the loop). Without the
        // wide loop (no AVX, Windows) every chunk takes the plain passes.
        EXPECT_EQ (plain.host.processor->cubeFx.getCarriedMeasures(), 0);
        const auto taken = carried.host.processor->cubeFx.getCarriedMeasures();
        if (c.channels == 2 && torvelin::splitCarriesTheMeasures())
        {
            EXPECT_GT (taken, chunks / 2) << "the split's loop seldom carried the measures";
            EXPECT_LT (taken, chunks) << "no chunk fell back to the plain passes";
        }
        else
            EXPECT_EQ (taken, 0);
    }

    //==============================================================================
    // With CRYSTAL quiet, the shimmer and feedback buses hold zeros, written once and then left
    // until CRYSTAL works again. An engine with the shortcuts and one without (which writes them on
    // every quiet chunk) through CRYSTAL on, quiet, on again and quiet again give the same bits.
    class CrystalQuietBuses : public testing::TestWithParam<double> {};

    TEST_P (CrystalQuietBuses, StayZeroUntilCrystalWorksAgain)
    {
        const juce::ScopedNoDenormals asTheAudioThreadRuns;
        const double sr = GetParam();
        const auto input = torvelin::test::noiseBuffer (2, (int) (16.0 * sr), 33, 0.4f);
        // Long chunks while CRYSTAL works and rings out, short ones (64) in the last stretch
        // before each quiet one, long ones again once quiet: the zeros of the short chunks do not
        // reach as far as the long ones read.
        constexpr int lengths[] { 4096, 512, 1, 4096, 37, 500, 4096, 7 };
        juce::AudioBuffer<float> out[2] { input, input };
        int quietStretches = 0;
        for (const bool shortcuts : { true, false })
        {
            auto engine = std::make_unique<torvelin::CubeFxEngine>();
            engine->setShortcuts (shortcuts);
            engine->prepare (sr, 4096);
            torvelin::BlockTransport transport;
            transport.bpm = 120.0;
            transport.positionValid = true;
            bool wasQuiet = false;
            auto& buffer = out[shortcuts ? 0 : 1];
            for (int start = 0, k = 0; start < buffer.getNumSamples(); ++k)
            {
                const double t = start / sr;
                const bool shortChunks = (t >= 2.0 && t < 6.0) || (t >= 12.0 && t < 14.0);
                const int n = juce::jmin (shortChunks ? 64 : lengths[(size_t) k % std::size (lengths)], buffer.getNumSamples() - start);
                auto s = engine->getSettings();
                const bool on = t < 0.5 || (t >= 8.0 && t < 8.5);
                if (s.slots[torvelin::cubeCrystal].on != on)
                {
                    s.slots[torvelin::cubeCrystal].on = on;
                    s.slots[torvelin::cubeCrystal].level = 80;
                    engine->setSettings (s);
                }
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, n);
                engine->process (view, transport);
                transport.beatPosition += n / sr * transport.bpm / 60.0;
                if (shortcuts && engine->isCrystalQuiet() && ! wasQuiet)
                    ++quietStretches;
                wasQuiet = engine->isCrystalQuiet();
                start += n;
            }
        }
        EXPECT_EQ (quietStretches, 2) << "CRYSTAL did not go quiet twice";
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_TRUE (sameBits (out[0].getSample (ch, i), out[1].getSample (ch, i)))
                    << "channel " << ch << ", sample " << i << " (" << i / sr << " s)";
    }

    INSTANTIATE_TEST_SUITE_P (Rates, CrystalQuietBuses, testing::Values (44100.0, 96000.0),
                              [] (const testing::TestParamInfo<double>& rate) { return std::to_string ((int) rate.param) + "Hz"; });

    INSTANTIATE_TEST_SUITE_P (ModesRatesAndBlocks, InputMeasureInTheSplit,
                              testing::Values (Case { 44100.0, 1, 2, 3 }, Case { 48000.0, 7, 2, 0 }, Case { 96000.0, 37, 2, 1 },
                                               Case { 44100.0, 64, 2, 2 }, Case { 48000.0, 500, 2, 5 }, Case { 48000.0, 512, 2, 3 },
                                               Case { 96000.0, 512, 2, 6 }, Case { 44100.0, 4096, 2, 3 }, Case { 96000.0, 4096, 2, 0 },
                                               Case { 48000.0, 512, 1, 3 }, Case { 44100.0, 37, 1, 6 }),
                              caseName);
}
