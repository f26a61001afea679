#pragma once

// The auto level's runs that tests/LevelFeedsOnePassTests.cpp holds to their recording
// (tests/references/AutoLevelRegisters.bits), and the moving input the level feeds' tests share.
// The gain rising and falling, the width guard at work, the level stages switched off and A/B dry
// in places, mono chunks and a NaN. `Level` is the auto level that runs them (the product in the
// tests).

#include "support/BitRecord.h"
#include "support/TestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <string>

namespace torvelin::test::levelfeeds
{
    struct Case
    {
        double sampleRate;
        int chunk;
    };

    // The rates and chunk sizes every level feed test runs over.
    inline constexpr Case cases[] { { 44100.0, 1 }, { 48000.0, 32 }, { 44100.0, 64 }, { 48000.0, 500 }, { 96000.0, 512 }, { 48000.0, 4096 } };

    // Noise whose level and width move: loud, then quiet, a stretch of silence, wide (the side
    // over the mid), and a single NaN where `nanAt` says (none for negative).
    inline juce::AudioBuffer<float> movingInput (double sr, double seconds, int nanAt)
    {
        auto b = torvelin::test::noiseBuffer (2, (int) (seconds * sr), 17, 0.5f);
        const auto common = torvelin::test::noiseBuffer (1, b.getNumSamples(), 18, 0.5f);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / sr;
            const float level = t < 0.4 ? 1.0f : t < 0.7 ? 0.05f : t < 0.9 ? 0.0f : (float) (0.6 + 0.4 * std::sin (t * 3.1));
            const float c = common.getSample (0, i);
            const float l = b.getSample (0, i), r = b.getSample (1, i);
            // Wide stretches: the channels opposed; elsewhere mostly the common part.
            const bool wide = t > 1.2 && t < 1.6;
            b.setSample (0, i, level * (wide ? l : 0.7f * c + 0.3f * l));
            b.setSample (1, i, level * (wide ? -l : 0.7f * c + 0.3f * r));
        }
        if (nanAt >= 0 && nanAt < b.getNumSamples())
            b.setSample (0, nanAt, std::numeric_limits<float>::quiet_NaN());
        return b;
    }

    template <typename Visit>
    void forEachChunk (int total, int chunk, Visit&& visit)
    {
        int index = 0;
        for (int start = 0; start < total; start += chunk, ++index)
            visit (start, juce::jmin (chunk, total - start), index);
    }

    // One rate and chunk size: the gain (as a float) and the width after every chunk, then every
    // output sample, channel after channel.
    struct AutoLevelRun
    {
        BitRecord registers, output;
    };

    template <typename Level>
    AutoLevelRun autoLevelRun (double sr, int chunk)
    {
        const double seconds = chunk < 32 ? 1.7 : 3.0;
        const auto input = movingInput (sr, seconds, (int) ((seconds - 0.1) * sr));
        auto output = input;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                output.setSample (ch, i, output.getSample (ch, i) * (i / sr < 0.3 ? 3.0f : i / sr < 1.0 ? 0.2f : 1.0f));

        Level level;
        level.prepare (sr);
        AutoLevelRun run;
        forEachChunk (input.getNumSamples(), chunk, [&] (int start, int n, int index)
        {
            const double t = start / sr;
            const bool enabled = ! (t > 1.9 && t < 2.1);
            const bool abDry = t > 2.3 && t < 2.4;
            const int channels = index % 11 == 5 ? 1 : 2;
            level.setEnabled (enabled);
            juce::AudioBuffer<float> in (const_cast<float* const*> (input.getArrayOfReadPointers()), channels, start, n);
            level.trackInput (in, n);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), channels, start, n);
            level.process (view, n, 0.9f, abDry);
            run.registers.add ((float) level.getGain());
            run.registers.add (level.getWidth());
        });
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            run.output.add (output.getReadPointer (ch), (size_t) output.getNumSamples());
        return run;
    }

    inline std::string autoLevelName (double sr, int chunk)
    {
        return std::to_string ((int) sr) + " Hz, chunk " + std::to_string (chunk);
    }
} // namespace torvelin::test::levelfeeds
