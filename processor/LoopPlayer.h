#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <memory>

namespace torvelin
{

// A loop carried in the saved state: stereo audio with its own tempo and length in bars.
struct LoopData
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;
    double bpm = 140.0;
    int bars = 4;
    int seed = 0;
    juce::String key, style, kit;
    int srcId = -1;
    juce::String mood;
};

// Plays the current loop into every chunk, locked to the beat position.
// Pass-through until loop playback is built: it holds the loop and the switches but adds nothing.
class LoopPlayer
{
public:
    bool preview = false;
    std::atomic<bool> enabled { true };
    std::atomic<float> levelDb { 0.0f };
    std::atomic<float> progress { -1.0f };

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    void setLoop (std::shared_ptr<LoopData> loop) { current = std::move (loop); }
    const std::shared_ptr<LoopData>& getLoop() const noexcept { return current; }

    void process (juce::AudioBuffer<float>&, int, double, double, bool) noexcept {}

private:
    std::shared_ptr<LoopData> current;
    double sampleRate = 44100.0;
};

} // namespace torvelin
