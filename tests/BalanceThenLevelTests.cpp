#include "dsp/AutoLevel.h"
#include "dsp/ToneBalance.h"
#include "support/TestSignals.h"
#include "references/LevelFeedsScenarios.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

// The tone balance and the auto level on the engines' output, with the auto level's width guard
// run inside the balance's pass where both are likely to leave the chunk alone, against the two
// plain passes one after the other (the balance's shortcuts off): every output bit and every
// published state after every chunk, over rates, chunk sizes, mono chunks, signed zeros, a NaN, a
// scene the balance corrects and one the auto level lifts to a settled gain.

namespace
{
    using torvelin::test::levelfeeds::forEachChunk;
    using torvelin::test::levelfeeds::movingInput;

    template <typename T>
    bool sameBits (T a, T b) { return std::memcmp (&a, &b, sizeof (T)) == 0; }

    // The moving noise with its highs taken down, as music mostly is, stretches of exact zeros of
    // both signs (digital silence, whose sign the balance's products may turn) and a stretch of
    // pure side (the right channel the left turned over), which the width guard narrows.
    juce::AudioBuffer<float> musicLike (double sr, double seconds)
    {
        auto b = movingInput (sr, seconds, (int) ((seconds - 0.1) * sr));
        for (int ch = 0; ch < 2; ++ch)
        {
            float y = 0.0f;
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float x = b.getSample (ch, i);
                y = std::isfinite (x) ? y + 0.1f * (x - y) : x;
                const double t = i / sr;
                // At the start every state is zero too, so a zero's sign reaches the output.
                const bool zero = t < 0.05 || (t > 0.75 && t < 0.85);
                // Every pair of signs across the two channels in turn.
                b.setSample (ch, i, zero ? (((i >> ch) & 1) != 0 ? -0.0f : 0.0f) : 3.0f * y);
            }
        }
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (i / sr > 0.9 && i / sr < 1.25)
                b.setSample (1, i, -b.getSample (0, i));
        return b;
    }

    struct Scene
    {
        const char* name;
        // The engines' output from their input.
        std::function<float (float x, float& state)> engines;
        // A/B dry now and then (the guard off, the gain back towards 1).
        bool abDryAtTimes = true;
    };

    const Scene unchanged { "unchanged", [] (float x, float&) { return x; } };
    // Highs stressed and lows thinned: the balance corrects.
    const Scene brightened { "brightened", [] (float x, float& last) { const float y = 1.6f * (x - 0.8f * last); last = x; return y; } };
    // Much quieter than the input: the auto level lifts it, up to its largest lift, where the gain
    // settles again (away from 1).
    const Scene quieter { "quieter", [] (float x, float&) { return 0.1f * x; }, false };

    struct Rig
    {
        torvelin::ToneBalance balance;
        torvelin::AutoLevel level;

        Rig (double sr, int chunk, bool shortcuts)
        {
            balance.prepare (sr, chunk);
            balance.setShortcuts (shortcuts);
            level.prepare (sr);
            level.setEnabled (true);
        }

        void input (juce::AudioBuffer<float>& in, int n, double sr)
        {
            balance.inputMeter.analyse (in, n, sr);
            level.trackInput (in, n);
        }
    };

    struct Counts
    {
        int fused = 0, fusedAwayFromOne = 0, fusedNarrowed = 0, chunks = 0;
    };

    Counts runScene (const Scene& scene, double sr, int chunk, double seconds)
    {
        const auto input = musicLike (sr, seconds);
        auto output = input;
        for (int ch = 0; ch < 2; ++ch)
        {
            float state = 0.0f;
            for (int i = 0; i < output.getNumSamples(); ++i)
                output.setSample (ch, i, scene.engines (input.getSample (ch, i), state));
        }
        auto plainOut = output;
        Rig plain (sr, chunk, false), fused (sr, chunk, true);
        Counts counts;
        const std::string where = std::string (scene.name) + ", " + std::to_string ((int) sr) + " Hz, chunks of " + std::to_string (chunk);
        forEachChunk (input.getNumSamples(), chunk, [&] (int start, int n, int index)
        {
            if (testing::Test::HasFatalFailure())
                return;
            const int channels = index % 5 == 3 ? 1 : 2;
            const bool abDry = scene.abDryAtTimes && index % 97 == 50;
            const float outGain = 1.0f;
            juce::AudioBuffer<float> in (const_cast<float* const*> (input.getArrayOfReadPointers()), channels, start, n);
            plain.input (in, n, sr);
            fused.input (in, n, sr);

            juce::AudioBuffer<float> a (plainOut.getArrayOfWritePointers(), channels, start, n);
            juce::AudioBuffer<float> b (output.getArrayOfWritePointers(), channels, start, n);
            plain.balance.process (a, n);
            plain.level.process (a, n, outGain, abDry);
            if (torvelin::balanceThenLevel (fused.balance, fused.level, b, n, outGain, abDry))
            {
                ++counts.fused;
                if (fused.level.getWidth() < 1.0f)
                    ++counts.fusedNarrowed;
                if (fused.level.getGain() != 1.0)
                    ++counts.fusedAwayFromOne;
            }
            ++counts.chunks;

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (a.getSample (ch, i), b.getSample (ch, i)))
                        << where << ", chunk " << index << ", channel " << ch << ", sample " << i << ": "
                        << a.getSample (ch, i) << " vs " << b.getSample (ch, i);
            ASSERT_TRUE (sameBits (plain.level.getGain(), fused.level.getGain())
                         && sameBits (plain.level.getWidth(), fused.level.getWidth())
                         && sameBits (plain.level.getOutputMeanSquare(), fused.level.getOutputMeanSquare())
                         && sameBits (plain.balance.outputMeter.full, fused.balance.outputMeter.full)
                         && sameBits (plain.balance.outputMeter.high, fused.balance.outputMeter.high)
                         && sameBits (plain.balance.getHighCut(), fused.balance.getHighCut())
                         && sameBits (plain.balance.getMidCut(), fused.balance.getMidCut())
                         && sameBits (plain.balance.getLowLift(), fused.balance.getLowLift()))
                << where << ", chunk " << index;
        });
        return counts;
    }

    TEST (BalanceThenLevel, MatchesTheTwoPlainPassesBitForBit)
    {
        for (const double sr : { 44100.0, 48000.0, 96000.0 })
            for (const int chunk : { 1, 7, 37, 64, 500, 512, 4096 })
            {
                const double seconds = chunk < 32 ? 1.3 : 3.0;
                const auto same = runScene (unchanged, sr, chunk, seconds);
                ASSERT_FALSE (HasFatalFailure());
                // The guard runs beside on many of the chunks the engines left alone (not on mono
                // chunks, the one after each, and where the signed zeros turn), where it can run
                // beside at all; elsewhere never.
                if (torvelin::balanceCarriesTheGuard())
                {
                    EXPECT_GT (same.fused, same.chunks / 3) << sr << " Hz, chunks of " << chunk;
                    EXPECT_GT (same.fusedNarrowed, 0) << sr << " Hz, chunks of " << chunk;
                }
                else
                    EXPECT_EQ (same.fused, 0) << sr << " Hz, chunks of " << chunk;

                const auto corrected = runScene (brightened, sr, chunk, seconds);
                ASSERT_FALSE (HasFatalFailure());
                EXPECT_LT (corrected.fused, corrected.chunks) << sr << " Hz, chunks of " << chunk;
            }
    }

    // The lift takes about 40 s to settle at its largest; at a low rate that is few samples.
    TEST (BalanceThenLevel, MatchesWithTheGainSettledAwayFromOne)
    {
        for (const int chunk : { 7, 512, 4096 })
        {
            const auto lifted = runScene (quieter, 8000.0, chunk, 45.0);
            ASSERT_FALSE (HasFatalFailure());
            if (torvelin::balanceCarriesTheGuard())
                EXPECT_GT (lifted.fusedAwayFromOne, 0) << "chunks of " << chunk;
        }
    }
}
