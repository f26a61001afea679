#include "dsp/PostFxEngine.h"
#include "dsp/ToneBalance.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

// On a solved cube the engines leave the balance as it came: the tone balance's corrections stay
// at zero and its one pass then leaves the chunk alone but for signed zeros (whose sign x + c x 0
// may turn). It must give what the two passes give, to the bit, zeros of both signs included.

namespace
{
    struct Case
    {
        double sampleRate;
        int chunk;
    };

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

    class ToneBalanceAtRest : public testing::TestWithParam<Case> {};

    TEST_P (ToneBalanceAtRest, LeavesTheChunkAsTheTwoPassesDoZerosOfBothSignsIncluded)
    {
        const double sr = GetParam().sampleRate;
        const int chunk = GetParam().chunk;
        auto signal = torvelin::test::noiseBuffer (2, (int) (2.0 * sr), 23, 0.4f);
        for (int ch = 0; ch < 2; ++ch)
        {
            float* d = signal.getWritePointer (ch);
            for (int i = 0; i < signal.getNumSamples(); ++i)
            {
                if (i % 13 == ch)
                    d[i] = -0.0f;
                else if (i % 17 == 2 * ch)
                    d[i] = 0.0f;
                else if (i > (int) (1.2 * sr) && i < (int) (1.25 * sr))
                    d[i] = i % 2 ? -0.0f : 0.0f; // a dead stretch of zeros
            }
        }

        torvelin::ToneBalance fast, full;
        fast.prepare (sr, chunk);
        full.prepare (sr, chunk);
        full.setShortcuts (false);
        juce::AudioBuffer<float> outFast (signal), outFull (signal);
        int negativeZeros = 0;
        for (int start = 0; start < signal.getNumSamples(); start += chunk)
        {
            const int n = juce::jmin (chunk, signal.getNumSamples() - start);
            juce::AudioBuffer<float> in (const_cast<float* const*> (signal.getArrayOfReadPointers()), 2, start, n);
            fast.inputMeter.analyse (in, n, sr);
            full.inputMeter.analyse (in, n, sr);
            juce::AudioBuffer<float> a (outFast.getArrayOfWritePointers(), 2, start, n);
            juce::AudioBuffer<float> b (outFull.getArrayOfWritePointers(), 2, start, n);
            fast.process (a, n);
            full.process (b, n);
            // The engines changed nothing: no correction moves.
            ASSERT_EQ (fast.getHighCut(), 0.0f);
            ASSERT_EQ (fast.getMidCut(), 0.0f);
            ASSERT_EQ (fast.getLowLift(), 0.0f);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < signal.getNumSamples(); ++i)
            {
                const float x = outFast.getSample (ch, i);
                ASSERT_TRUE (sameBits (x, outFull.getSample (ch, i))) << "channel " << ch << " sample " << i;
                negativeZeros += x == 0.0f && std::signbit (x) ? 1 : 0;
            }
        EXPECT_GT (negativeZeros, 0) << "no negative zero came through to compare";
    }

    INSTANTIATE_TEST_SUITE_P (RatesAndChunks, ToneBalanceAtRest,
                              testing::Values (Case { 44100.0, 1 }, Case { 44100.0, 37 }, Case { 48000.0, 512 },
                                               Case { 96000.0, 256 }, Case { 96000.0, 4096 }),
                              [] (const testing::TestParamInfo<Case>& info)
                              { return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string (info.param.chunk); });

    //==============================================================================
    // The shut post FX engine moves the feedback gate on in closed form: the count climbs, and
    // the gate falls on each sample past four seconds of quiet until it rests at zero. The gate
    // must match the full path's after every chunk, through the whole fall.
    class PostFxShutGate : public testing::TestWithParam<Case> {};

    TEST_P (PostFxShutGate, FallsAsTheFullPathSampleForSample)
    {
        const double sr = GetParam().sampleRate;
        const int chunk = GetParam().chunk;
        const auto input = torvelin::test::noiseBuffer (2, (int) (8.0 * sr), 77, 0.4f);
        torvelin::PostFxEngine fast, full;
        full.setShortcuts (false);
        juce::AudioBuffer<float> outFast (input), outFull (input);
        for (auto* e : { &fast, &full })
            e->prepare (sr, chunk);
        torvelin::BlockTransport transport;
        transport.bpm = 120.0;
        transport.positionValid = true;
        int fallingWhileSilent = 0;
        for (int start = 0; start < input.getNumSamples(); start += chunk)
        {
            const int n = juce::jmin (chunk, input.getNumSamples() - start);
            torvelin::PostFxSettings s; // every effect shut from the start
            juce::AudioBuffer<float> a (outFast.getArrayOfWritePointers(), 2, start, n);
            juce::AudioBuffer<float> b (outFull.getArrayOfWritePointers(), 2, start, n);
            fast.setSettings (s);
            full.setSettings (s);
            fast.process (a, transport);
            full.process (b, transport);
            transport.beatPosition += n / sr * transport.bpm / 60.0;
            const float gate = fast.getFeedbackGate(), reference = full.getFeedbackGate();
            ASSERT_TRUE (sameBits (gate, reference)) << "at sample " << start << ": " << gate << " against " << reference;
            fallingWhileSilent += fast.isDelaySilent() && gate > 0.0f && gate < 1.0f ? 1 : 0;
        }
        EXPECT_GT (fallingWhileSilent, 0) << "the gate never fell on the shortcut";
        EXPECT_EQ (fast.getFeedbackGate(), 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_TRUE (sameBits (outFast.getSample (ch, i), outFull.getSample (ch, i))) << "channel " << ch << " sample " << i;
    }

    INSTANTIATE_TEST_SUITE_P (RatesAndChunks, PostFxShutGate,
                              testing::Values (Case { 44100.0, 1 }, Case { 48000.0, 37 }, Case { 48000.0, 512 }, Case { 96000.0, 4096 }),
                              [] (const testing::TestParamInfo<Case>& info)
                              { return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string (info.param.chunk); });
}
