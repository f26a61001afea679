#include "dsp/AutoLevel.h"
#include "dsp/DspPrimitives.h"
#include "dsp/GrainShifter.h"
#include "dsp/KeyFeed.h"
#include "dsp/ToneBalance.h"
#include "support/HostHarness.h"
#include "support/TestSignals.h"
#include "references/LevelFeedsScenarios.h"
#include "references/Recordings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The level stages and the key feed keep their per-sample states in registers, share passes over
// the chunk and batch their FIFO writes. Each test runs the new code beside the old (the old path
// forced on, the old code kept here, or the recording the old code made in tests/references) over a table of rates and chunk sizes, through loud,
// quiet, silent, mono and non-finite chunks, and asks for the same bits.

namespace
{
    using torvelin::test::levelfeeds::forEachChunk;
    using torvelin::test::levelfeeds::movingInput;

    using torvelin::test::levelfeeds::Case;
    using torvelin::test::levelfeeds::cases;

    std::string caseName (const testing::TestParamInfo<Case>& info)
    {
        return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string (info.param.chunk);
    }

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

    // Each channel through a filter step (x, state) -> y that starts from a zero state.
    template <typename Step>
    juce::AudioBuffer<float> filtered (const juce::AudioBuffer<float>& in, Step step)
    {
        juce::AudioBuffer<float> out (in);
        for (int ch = 0; ch < 2; ++ch)
        {
            float state = 0.0f;
            for (int i = 0; i < out.getNumSamples(); ++i)
                out.setSample (ch, i, step (in.getSample (ch, i), state));
        }
        return out;
    }

    // The noise with its highs taken down (a one-pole low-pass), as music mostly is.
    juce::AudioBuffer<float> darkened (const juce::AudioBuffer<float>& in)
    {
        return filtered (in, [] (float x, float& y) { y = std::isfinite (x) ? y + 0.1f * (x - y) : x; return 3.0f * y; });
    }

    // The same noise with its highs stressed and its lows thinned, as an engine might give it.
    juce::AudioBuffer<float> brightened (const juce::AudioBuffer<float>& in)
    {
        return filtered (in, [] (float x, float& last) { const float y = 1.6f * (x - 0.8f * last); last = x; return y; });
    }

    void expectSameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_TRUE (sameBits (a.getSample (ch, i), b.getSample (ch, i)))
                    << "channel " << ch << " sample " << i << ": " << a.getSample (ch, i) << " vs " << b.getSample (ch, i);
    }

    //==============================================================================
    class ToneBalanceOnePass : public testing::TestWithParam<Case> {};

    // One pass for the meter and the corrections' filters against the two passes, with the
    // corrections engaged (a brightened output) and fading out over the silence; every seventh
    // chunk goes through as mono and a NaN arrives near the end.
    TEST_P (ToneBalanceOnePass, MatchesTheTwoPassesBitForBit)
    {
        const Case given = GetParam(); // named members: a lambda may not capture a structured binding in C++17
        const double sr = given.sampleRate;
        const int chunk = given.chunk;
        const double seconds = chunk < 32 ? 1.5 : 4.0;
        const auto input = darkened (movingInput (sr, seconds, (int) ((seconds - 0.2) * sr)));
        const auto engineOut = brightened (input);

        torvelin::ToneBalance fast, full;
        fast.prepare (sr, chunk);
        full.prepare (sr, chunk);
        full.setShortcuts (false);

        juce::AudioBuffer<float> outFast (engineOut), outFull (engineOut);
        bool corrected = false;
        forEachChunk (input.getNumSamples(), chunk, [&] (int start, int n, int index)
        {
            const int channels = index % 7 == 3 ? 1 : 2;
            juce::AudioBuffer<float> in (const_cast<float* const*> (input.getArrayOfReadPointers()), channels, start, n);
            fast.inputMeter.analyse (in, n, sr);
            full.inputMeter.analyse (in, n, sr);
            juce::AudioBuffer<float> a (outFast.getArrayOfWritePointers(), channels, start, n);
            juce::AudioBuffer<float> b (outFull.getArrayOfWritePointers(), channels, start, n);
            fast.process (a, n);
            full.process (b, n);
            ASSERT_TRUE (sameBits (fast.getHighCut(), full.getHighCut()) && sameBits (fast.getMidCut(), full.getMidCut())
                         && sameBits (fast.getLowLift(), full.getLowLift())) << "chunk " << index;
            ASSERT_TRUE (sameBits ((float) fast.outputMeter.full, (float) full.outputMeter.full)) << "chunk " << index;
            corrected = corrected || fast.getHighCut() < -0.5f || fast.getLowLift() > 0.5f;
        });
        expectSameBits (outFast, outFull);
        EXPECT_TRUE (corrected) << "the scene never engaged a correction";
    }

    // A chunk longer than the room prepared for falls back to the two passes.
    TEST (ToneBalanceOnePassRoom, ALongerChunkThanPreparedTakesTheTwoPasses)
    {
        const double sr = 48000.0;
        const auto input = movingInput (sr, 1.0, -1);
        const auto engineOut = brightened (input);
        torvelin::ToneBalance fast, full;
        fast.prepare (sr, 256);
        full.prepare (sr, 256);
        full.setShortcuts (false);
        juce::AudioBuffer<float> a (engineOut), b (engineOut);
        forEachChunk (input.getNumSamples(), 3000, [&] (int start, int n, int)
        {
            juce::AudioBuffer<float> in (const_cast<float* const*> (input.getArrayOfReadPointers()), 2, start, n);
            fast.inputMeter.analyse (in, n, sr);
            full.inputMeter.analyse (in, n, sr);
            juce::AudioBuffer<float> va (a.getArrayOfWritePointers(), 2, start, n), vb (b.getArrayOfWritePointers(), 2, start, n);
            fast.process (va, n);
            full.process (vb, n);
        });
        expectSameBits (a, b);
    }

    INSTANTIATE_TEST_SUITE_P (RatesAndChunks, ToneBalanceOnePass, testing::ValuesIn (cases), caseName);

    //==============================================================================
    class AutoLevelRegisters : public testing::TestWithParam<Case> {};

    // The gain rising and falling, the width guard at work, the level stages switched off and A/B
    // dry in places, mono chunks and a NaN: the same bits as the old code.
    TEST_P (AutoLevelRegisters, MatchTheOldCodeBitForBit)
    {
        TORVELIN_SKIP_UNLESS_RECORDED_MATHS();
        static const auto recorded = torvelin::test::recordings ("AutoLevelRegisters");
        ASSERT_FALSE (recorded.records.empty());
        const auto name = torvelin::test::levelfeeds::autoLevelName (GetParam().sampleRate, GetParam().chunk);
        auto run = torvelin::test::levelfeeds::autoLevelRun<torvelin::AutoLevel> (GetParam().sampleRate, GetParam().chunk);
        // The gain and width after every chunk, then every output sample, channel after channel.
        EXPECT_EQ (recorded.differenceFrom (name + "/registers", run.registers), "");
        EXPECT_EQ (recorded.differenceFrom (name + "/output", run.output), "");
    }

    INSTANTIATE_TEST_SUITE_P (RatesAndChunks, AutoLevelRegisters, testing::ValuesIn (cases), caseName);

    //==============================================================================
    // The key feed's push as it was: one FIFO write per decimated value.
    void referencePush (torvelin::KeyFeed& feed, const juce::AudioBuffer<float>& chunk, int numSamples)
    {
        const int numChannels = chunk.getNumChannels();
        numSamples = juce::jmin (numSamples, chunk.getNumSamples());
        const float* in0 = chunk.getReadPointer (0);
        const float* in1 = numChannels > 1 ? chunk.getReadPointer (1) : nullptr;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = in1 != nullptr ? (in0[i] + in1[i]) * 0.5f : in0[i];
            feed.accumulatedSum += feed.lowPass.processSample (x);
            if (++feed.accumulatedCount < feed.decimation)
                continue;
            const float value = feed.accumulatedSum / (float) feed.decimation;
            feed.accumulatedCount = 0;
            feed.accumulatedSum = 0.0f;
            int start1, size1, start2, size2;
            feed.fifo.prepareToWrite (1, start1, size1, start2, size2);
            if (size1 > 0)
            {
                feed.fifoBuffer[(size_t) start1] = value;
                feed.fifo.finishedWrite (1);
            }
        }
    }

    std::vector<float> drain (torvelin::KeyFeed& feed)
    {
        std::vector<float> out;
        int s1, n1, s2, n2;
        feed.fifo.prepareToRead (feed.fifo.getNumReady(), s1, n1, s2, n2);
        out.insert (out.end(), feed.fifoBuffer.begin() + s1, feed.fifoBuffer.begin() + s1 + n1);
        out.insert (out.end(), feed.fifoBuffer.begin() + s2, feed.fifoBuffer.begin() + s2 + n2);
        feed.fifo.finishedRead (n1 + n2);
        return out;
    }

    class KeyFeedBatches : public testing::TestWithParam<Case> {};

    // Drained now and then, and once left to fill up entirely: the FIFO holds the same values, the
    // ones that find it full are dropped alike, and the running average carries on the same.
    TEST_P (KeyFeedBatches, FillTheFifoAsOneWriteAValueDid)
    {
        const Case given = GetParam(); // named members: a lambda may not capture a structured binding in C++17
        const double sr = given.sampleRate;
        const int chunk = given.chunk;
        const double seconds = chunk < 32 ? 1.0 : 8.0; // long enough to fill the FIFO undrained
        const auto input = movingInput (sr, seconds, -1);

        auto ours = std::make_unique<torvelin::KeyFeed>();
        auto reference = std::make_unique<torvelin::KeyFeed>();
        ours->prepare (sr);
        reference->prepare (sr);

        bool filled = false;
        forEachChunk (input.getNumSamples(), chunk, [&] (int start, int n, int index)
        {
            const int channels = index % 5 == 2 ? 1 : 2;
            juce::AudioBuffer<float> in (const_cast<float* const*> (input.getArrayOfReadPointers()), channels, start, n);
            ours->push (in, n);
            referencePush (*reference, in, n);
            filled = filled || ours->fifo.getFreeSpace() == 0;
            // Drained through the first second only: after that the FIFO fills and drops.
            if (start / sr < 1.0 && index % 3 == 0)
            {
                ASSERT_EQ (drain (*ours), drain (*reference)) << "chunk " << index;
            }
            ASSERT_TRUE (sameBits (ours->accumulatedSum, reference->accumulatedSum));
            ASSERT_EQ (ours->accumulatedCount, reference->accumulatedCount);
        });
        EXPECT_EQ (drain (*ours), drain (*reference));
        EXPECT_TRUE (sameBits (ours->lowPass.s1, reference->lowPass.s1) && sameBits (ours->lowPass.s2, reference->lowPass.s2));
        if (seconds > 5.0)
        {
            EXPECT_TRUE (filled) << "the FIFO never filled: the scene misses the dropping";
        }
    }

    INSTANTIATE_TEST_SUITE_P (RatesAndChunks, KeyFeedBatches, testing::ValuesIn (cases), caseName);

    //==============================================================================
    // The idle transposer writes its lines in runs: the lines the shifter then reads when a shift
    // begins are those the frame-by-frame writes left.
    TEST (GrainShifterLines, WrittenInRunsShiftAsWrittenFrameByFrame)
    {
        for (double sr : { 44100.0, 48000.0, 96000.0 })
        {
            torvelin::GrainShifter runs, frames;
            runs.prepare (sr);
            frames.prepare (sr);
            const auto input = movingInput (sr, 1.2, -1);
            const int idle = (int) (0.8 * sr);
            for (int start = 0; start < idle; start += 333)
            {
                const int n = juce::jmin (333, idle - start);
                runs.writeStereo (input.getReadPointer (0, start), input.getReadPointer (1, start), n);
                for (int i = start; i < start + n; ++i)
                {
                    const float frame[2] { input.getSample (0, i), input.getSample (1, i) };
                    frames.write (frame, 2);
                }
            }
            runs.setRatio (std::pow (2.0, 7.0 / 12.0));
            frames.setRatio (std::pow (2.0, 7.0 / 12.0));
            runs.realign();
            frames.realign();
            for (int i = idle; i < input.getNumSamples(); ++i)
            {
                float a[2] { input.getSample (0, i), input.getSample (1, i) };
                float b[2] { a[0], a[1] };
                runs.process (a, 2);
                frames.process (b, 2);
                ASSERT_TRUE (sameBits (a[0], b[0]) && sameBits (a[1], b[1])) << sr << " Hz, sample " << i;
            }
        }
    }

    //==============================================================================
    // The soft clip's and the cube FX engine's peak: eight lanes at a time against the running
    // std::max it replaced, over every length up to 70 and every offset, with NaN, infinities,
    // negative zero and denormals among the samples.
    TEST (PeakMagnitude, IsTheRunningMaximumToTheBit)
    {
        auto noise = torvelin::test::noiseBuffer (1, 80, 5, 0.8f);
        float* d = noise.getWritePointer (0);
        d[9] = std::numeric_limits<float>::quiet_NaN();
        d[23] = -0.0f;
        d[31] = 1.0e-40f;
        d[50] = -std::numeric_limits<float>::infinity();
        d[61] = std::numeric_limits<float>::quiet_NaN();
        d[70] = -1.5f;
        for (int from = 0; from < 10; ++from)
            for (int n = 0; n + from <= 80 && n <= 70; ++n)
            {
                float peak = 0.0f;
                for (int i = from; i < from + n; ++i)
                    peak = std::max (peak, std::abs (d[i]));
                ASSERT_TRUE (sameBits (torvelin::peakMagnitude (d + from, n), peak)) << "from " << from << ", " << n << " samples";
            }
    }

    //==============================================================================
    // In the processor the key feed takes the input beside the input meter (where the level
    // stages run and the transposer is idle) or on its own: in every FX mode, with the transposer
    // switched on and off again, mono and stereo, and across a silence long enough to send the
    // processor to sleep, it receives the input exactly as the old feed fed straight from it.
    struct FeedCase
    {
        double sampleRate;
        int block;
        int fxMode;
        int channels;
        bool sleep;
    };

    class KeyFeedInTheProcessor : public testing::TestWithParam<FeedCase> {};

    TEST_P (KeyFeedInTheProcessor, TakesTheInputAsItCame)
    {
        const auto c = GetParam();
        torvelin::test::HostHarness host;
        host.prepare (c.sampleRate, c.block, c.channels);
        host.setParameter ("fxMode", (float) c.fxMode);
        auto& fed = host.processor->keyFeed;

        auto reference = std::make_unique<torvelin::KeyFeed>();
        reference->prepare (c.sampleRate);

        const double silence = c.sleep ? 15.0 : 0.0;
        const double seconds = 2.4 + silence;
        const auto music = movingInput (c.sampleRate, 2.4, -1);
        const int total = (int) (seconds * c.sampleRate);
        juce::AudioBuffer<float> block (c.channels, c.block);
        bool slept = false;
        forEachChunk (total, c.block, [&] (int start, int n, int index)
        {
            const double t = start / c.sampleRate;
            host.setParameter ("transpose", t > 0.8 && t < 1.3 ? 5.0f : 0.0f);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), c.channels, 0, n);
            const int from = t < 1.2 || t >= 1.2 + silence ? (t < 1.2 ? start : start - (int) (silence * c.sampleRate)) : -1;
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    view.setSample (ch, i, from >= 0 && from + i < music.getNumSamples() ? music.getSample (ch, from + i) : 0.0f);

            {
                const juce::ScopedNoDenormals asTheAudioThreadRuns; // denormals flushed, as processBlock has them
                referencePush (*reference, view, n);
            }
            host.process (view);
            slept = slept || host.processor->isSleeping();
            if (index % 4 == 0)
            {
                ASSERT_EQ (drain (fed), drain (*reference)) << "block " << index;
            }
        });
        EXPECT_EQ (drain (fed), drain (*reference));
        EXPECT_TRUE (sameBits (fed.accumulatedSum, reference->accumulatedSum) && fed.accumulatedCount == reference->accumulatedCount);
        EXPECT_TRUE (sameBits (fed.lowPass.s1, reference->lowPass.s1) && sameBits (fed.lowPass.s2, reference->lowPass.s2));
        if (c.sleep)
        {
            EXPECT_TRUE (slept) << "the processor never went to sleep";
        }
    }

    INSTANTIATE_TEST_SUITE_P (ModesRatesAndBlocks, KeyFeedInTheProcessor,
                              testing::Values (FeedCase { 48000.0, 512, 0, 2, true }, FeedCase { 44100.0, 32, 3, 2, false },
                                               FeedCase { 96000.0, 500, 4, 2, false }, FeedCase { 48000.0, 64, 7, 2, false },
                                               FeedCase { 48000.0, 4096, 8, 2, false }, FeedCase { 44100.0, 500, 5, 1, false },
                                               FeedCase { 48000.0, 1, 6, 2, false }),
                              [] (const testing::TestParamInfo<FeedCase>& testCase)
                              {
                                  const auto& c = testCase.param;
                                  return "mode" + std::to_string (c.fxMode) + "_" + std::to_string ((int) c.sampleRate) + "Hz_"
                                         + std::to_string (c.block) + (c.channels == 1 ? "_mono" : "") + (c.sleep ? "_sleeping" : "");
                              });

    // The input meter with the key feed beside it: the meter's values and the feed's as the two
    // apart give them.
    TEST (KeyFeedBesideTheMeter, GivesTheMeterAndTheFeedTheirOwnValues)
    {
        for (const Case& c : cases)
        {
            const auto input = movingInput (c.sampleRate, c.chunk < 32 ? 0.3 : 1.5, (int) (0.2 * c.sampleRate));
            torvelin::BandEnergyMeter together, apart;
            together.prepare (c.sampleRate);
            apart.prepare (c.sampleRate);
            auto feedTogether = std::make_unique<torvelin::KeyFeed>();
            auto feedApart = std::make_unique<torvelin::KeyFeed>();
            feedTogether->prepare (c.sampleRate);
            feedApart->prepare (c.sampleRate);
            forEachChunk (input.getNumSamples(), c.chunk, [&] (int start, int n, int index)
            {
                juce::AudioBuffer<float> in (const_cast<float* const*> (input.getArrayOfReadPointers()), index % 5 == 1 ? 1 : 2, start, n);
                together.analyse (in, n, c.sampleRate, feedTogether.get());
                apart.analyse (in, n, c.sampleRate);
                feedApart->push (in, n);
                for (auto [x, y] : { std::pair { together.full, apart.full }, std::pair { together.low, apart.low },
                                     std::pair { together.mid, apart.mid }, std::pair { together.high, apart.high } })
                    ASSERT_EQ (std::memcmp (&x, &y, sizeof (double)), 0) << c.sampleRate << " Hz, chunks of " << c.chunk << ", chunk " << index;
            });
            const auto a = drain (*feedTogether), b = drain (*feedApart);
            ASSERT_EQ (a.size(), b.size());
            EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0) << c.sampleRate << " Hz, chunks of " << c.chunk;
            EXPECT_TRUE (std::isnan (feedApart->lowPass.s1)) << "the NaN never reached the feed";
        }
    }

    // The chunk's sum of squares that the input meter's pass (with and without the key feed) and
    // the tone balance's one pass give the auto level: the bits AutoLevel::sumOfSquares gives for
    // the chunk, over odd and even chunks, mono and stereo, a NaN, and a scene whose corrections
    // engage (then the tone balance gives no sum: it changed the chunk).
    TEST (SumsOfSquaresBesideThePasses, AreTheAutoLevelsOwnSums)
    {
        auto sameDouble = [] (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; };
        for (const double sr : { 44100.0, 48000.0, 96000.0 })
            for (const int chunk : { 1, 7, 37, 500, 512, 4096 })
                for (const bool brighten : { false, true })
                {
                    const double seconds = chunk < 32 ? 0.4 : 3.0;
                    const auto input = darkened (movingInput (sr, seconds, (int) ((seconds - 0.1) * sr)));
                    auto output = brighten ? brightened (input) : input;
                    torvelin::ToneBalance balance;
                    balance.prepare (sr, chunk);
                    torvelin::BandEnergyMeter plain;
                    plain.prepare (sr);
                    auto feed = std::make_unique<torvelin::KeyFeed>();
                    feed->prepare (sr);
                    int given = 0, withheld = 0;
                    forEachChunk (input.getNumSamples(), chunk, [&] (int start, int n, int index)
                    {
                        const int channels = index % 5 == 1 ? 1 : 2;
                        juce::AudioBuffer<float> in (const_cast<float* const*> (input.getArrayOfReadPointers()), channels, start, n);
                        const double expected = torvelin::AutoLevel::sumOfSquares (in, n);
                        double beside = -1.0, alone = -1.0;
                        balance.inputMeter.analyse (in, n, sr, feed.get(), &beside);
                        plain.analyse (in, n, sr, nullptr, &alone);
                        ASSERT_TRUE (sameDouble (beside, expected) && sameDouble (alone, expected))
                            << sr << " Hz, chunks of " << chunk << ", chunk " << index << ": " << beside << ", " << alone << " vs " << expected;

                        juce::AudioBuffer<float> out (output.getArrayOfWritePointers(), channels, start, n);
                        double squares = -1.0;
                        if (balance.process (out, n, squares))
                        {
                            ++given;
                            ASSERT_TRUE (sameDouble (squares, torvelin::AutoLevel::sumOfSquares (out, n)))
                                << sr << " Hz, chunks of " << chunk << ", chunk " << index;
                        }
                        else
                            ++withheld;
                    });
                    // The balance holds where the engines changed nothing; a brightened output
                    // is corrected from its first chunks on.
                    EXPECT_GT (brighten ? withheld : given, 0) << sr << " Hz, chunks of " << chunk << (brighten ? ", brightened" : "");
                }
    }
}
