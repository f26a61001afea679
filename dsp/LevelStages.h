#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace torvelin
{

// Keeps the processed sound's tone close to the input's. Pass-through until built.
class ToneBalance
{
public:
    void prepare (double sr) noexcept { sampleRate = sr; }
    void analyseInput (const juce::AudioBuffer<float>&, int) noexcept {}
    void process (juce::AudioBuffer<float>&, int) noexcept {}

private:
    double sampleRate = 48000.0;
};

// Keeps the processed level near the input's and applies the output gain.
// Until built it applies only the output gain (with A/B dry the chunk passes unchanged).
class AutoLevel
{
public:
    void prepare (double sr) noexcept { sampleRate = sr; }
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled; }
    void trackInput (const juce::AudioBuffer<float>&, int) noexcept {}

    void process (juce::AudioBuffer<float>& chunk, int numSamples, float outGain, bool abDry) noexcept
    {
        if (! abDry && outGain != 1.0f)
            for (int ch = 0; ch < chunk.getNumChannels(); ++ch)
                chunk.applyGain (ch, 0, numSamples, outGain);
    }

private:
    double sampleRate = 48000.0;
    bool enabled = false;
};

} // namespace torvelin
