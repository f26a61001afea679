#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace torvelin
{

// Stereo capture of the processor's final output for the video maker. The audio thread writes it
// only while armed and never resizes it; the video maker arms, sizes and reads it on the message
// thread. No lock anywhere, and the audio thread never waits.
//
// Reader's contract: every frame numbered below `total` has been stored, and frame f stays intact
// until `total` passes f + capacity. `total` is the last store of a write (release), so a reader
// that loads it first (acquire) sees the frames before it.
struct CaptureRing
{
    std::vector<float> left, right;       // `capacity` frames each
    uint64_t capacity = 0;
    std::atomic<bool> armed { false };
    std::atomic<uint64_t> total { 0 };    // frames written since the ring was last sized

    // Stamps of the last chunk written, stored together under `stampSequence` (odd while a write
    // is changing them); read them as one set with `stamps`.
    std::atomic<bool> playing { false };          // host play state
    std::atomic<uint64_t> chunkStart { 0 };       // frame number of the chunk's first frame
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<double> bpm { 120.0 };
    std::atomic<double> chunkBeat { 0.0 };        // beat position (quarter notes) at its first frame

    struct Stamps
    {
        uint64_t chunkStart = 0;
        double sampleRate = 44100.0, bpm = 120.0, chunkBeat = 0.0;
        bool playing = false;
    };

    // Audio thread: appends the chunk (a mono chunk goes to both sides) and stamps it.
    void write (const juce::AudioBuffer<float>& chunk, double chunkSampleRate, double chunkBpm,
                double beatPosition, bool hostPlaying) noexcept;

    // Message thread. Makes sure the ring is armed and holds 36 s of stereo at the higher of the
    // rate and 48 kHz. A ring that is armed and big enough is left alone (its count goes on);
    // otherwise it is disarmed, any write under way is let finish, and it is sized afresh.
    void arm (double forSampleRate);

    // Message thread. Copies frames [start, start + count) into the arrays; true only when all of
    // them were written and none was overwritten during the copy. A range within 4,096 frames of
    // being overwritten is refused before copying.
    bool read (uint64_t start, int count, float* leftOut, float* rightOut) const;

    // The beat position of the frame with count `frame`, from the last chunk's stamps.
    double beatAt (uint64_t frame) const noexcept;

    // The last chunk's stamps, all from the same chunk.
    Stamps stamps() const noexcept;

    // Tests: called by read between its copy and its second look at `total`.
    void (*afterCopyForTesting) (CaptureRing&) = nullptr;

private:
    std::atomic<bool> writing { false };          // raised for the length of a write
    std::atomic<uint32_t> stampSequence { 0 };
};

} // namespace torvelin
