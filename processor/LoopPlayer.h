#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace juce { class OutputStream; }

namespace torvelin
{

// A loop carried in the saved state: stereo audio with its own tempo and length in bars. Held only
// through std::shared_ptr (made with std::make_shared). Only audio, sampleRate, bpm and bars shape
// playback; the rest describes how the loop was made.
struct LoopData
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;
    double bpm = 140.0;
    int bars = 4;                 // bars of 4 beats
    int seed = 0;
    juce::String key, style, kit;
    int srcId = -1;               // not saved
    juce::String mood;            // not saved
};

// Plays the current loop into every chunk, locked to the beat position: bar k of the song meets bar
// k mod bars of the loop whatever the tempo, the loop being read faster or slower (pitch follows).
//
// Hand-over: the message thread publishes the loop's address atomically; the audio thread only
// reads through that plain pointer. The message thread keeps every loop the audio thread may still
// be reading alive (the current one and the ones replaced in the last 2 s), so nothing is ever
// freed on the audio thread.
class LoopPlayer
{
public:
    static constexpr double retireAfterMs = 2000.0;
    static constexpr float gainStep = 1.0f / 441.0f;   // per sample: full gain in 441 samples
    static constexpr float silentGain = 1.0e-4f;

    std::atomic<bool> preview { false };        // plays while the transport is stopped (the loop generator page writes it)
    std::atomic<bool> enabled { true };         // loopOn, stored every chunk
    std::atomic<float> levelDb { 0.0f };        // loopLevel, stored every chunk
    std::atomic<float> progress { -1.0f };      // 0..1 through the loop, -1 when not playing

    // Message thread, processing stopped: the processor's sample rate; restarts the fade-in and the
    // free-running position.
    void prepare (double newSampleRate) noexcept;

    // Message thread: makes the loop (may be empty) current and publishes it to the audio thread.
    void setLoop (std::shared_ptr<LoopData> loop);
    // As setLoop, with the clock reading given (milliseconds on the hi-res counter's scale).
    void setLoopAt (std::shared_ptr<LoopData> loop, double nowMs);

    const std::shared_ptr<LoopData>& getLoop() const noexcept { return current; }
    size_t numRetired() const noexcept { return retired.size(); }

    // Audio thread: adds the loop to the chunk's first m samples and publishes progress. False when
    // it left the chunk as it was (no loop to play, or silent and staying so).
    bool process (juce::AudioBuffer<float>& chunk, int numSamples, double beatPosition, double bpm,
                  bool hostPlaying) noexcept;

private:
    struct Retired
    {
        std::shared_ptr<LoopData> loop;
        double timeMs = 0.0;
    };

    std::shared_ptr<LoopData> current;
    std::vector<Retired> retired;
    std::atomic<LoopData*> playing { nullptr };
    LoopData* lastPlayed = nullptr;
    double sampleRate = 44100.0;
    double freePosition = 0.0;
    bool lastPreview = false;
    float gain = 0.0f;
};

// Reads WAV bytes into the loop: 2 channels (a mono file fills both) at the file's rate. False, with
// the loop untouched, when the bytes are no readable WAV or hold no samples.
bool readLoopWav (LoopData& loop, const void* data, size_t numBytes);

// Writes the loop as a 2-channel PCM WAV at the loop's rate into the stream, which it finishes and
// releases; false when no writer can be made for it (an unsupported depth) or the write fails.
bool writeLoopWav (const LoopData& loop, std::unique_ptr<juce::OutputStream> stream, int bitsPerSample);

} // namespace torvelin
