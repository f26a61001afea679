#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace torvelin::test
{

// Deterministic buffers for the engine tests: every channel holds the same sine, or seeded white
// noise drawn channel by channel.

inline juce::AudioBuffer<float> sineBuffer (int channels, int numSamples, double hz, double sr, float amp = 0.25f)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sr));
    return b;
}

// Overwrites the buffer with uniform noise in -level .. level, continuing the generator's sequence.
inline void fillNoise (juce::AudioBuffer<float>& b, juce::Random& r, float level)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, level * (2.0f * r.nextFloat() - 1.0f));
}

inline juce::AudioBuffer<float> noiseBuffer (int channels, int numSamples, juce::int64 seed, float amp = 0.5f)
{
    juce::Random r (seed);
    juce::AudioBuffer<float> b (channels, numSamples);
    fillNoise (b, r, amp);
    return b;
}

inline juce::AudioBuffer<float> silentBuffer (int channels, int numSamples)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    b.clear();
    return b;
}

} // namespace torvelin::test
