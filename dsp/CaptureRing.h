#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace torvelin
{

// Stereo capture of the processor's final output for the video maker. The audio thread writes it
// only while armed and never resizes it; the video maker arms, sizes and reads it.
//
// Reader's contract: every frame numbered below `total` has been stored, and frame f stays intact
// until `total` passes f + capacity. `total` is the last store of a write (release), so a reader
// that loads it first (acquire) sees the frames and the chunk stamps before it.
struct CaptureRing
{
    std::vector<float> left, right;       // `capacity` frames each
    uint64_t capacity = 0;
    std::atomic<bool> armed { false };
    bool playing = false;                 // host play state during the last chunk written
    std::atomic<uint64_t> total { 0 };    // frames written since the ring was last sized
    uint64_t chunkStart = 0;              // frame number of the first frame of the last chunk
    double sampleRate = 44100.0;          // stamps of the last chunk written
    double bpm = 120.0;
    double chunkBeat = 0.0;               // beat position (quarter notes) at its first frame

    // Audio thread: appends the chunk (a mono chunk goes to both sides) and stamps it.
    void write (const juce::AudioBuffer<float>& chunk, double chunkSampleRate, double chunkBpm,
                double beatPosition, bool hostPlaying) noexcept;
};

} // namespace torvelin
