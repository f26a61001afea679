#include "dsp/CaptureRing.h"

namespace torvelin
{

void CaptureRing::write (const juce::AudioBuffer<float>& chunk, double chunkSampleRate, double chunkBpm,
                         double beatPosition, bool hostPlaying) noexcept
{
    if (! armed.load (std::memory_order_acquire))
        return;

    const int numFrames = chunk.getNumSamples();
    const int numChannels = chunk.getNumChannels();
    if (numFrames <= 0 || numChannels <= 0)
        return;

    // An armed ring that was never given room (or lost it) has nowhere to put a frame.
    if (capacity == 0 || left.size() < capacity || right.size() < capacity)
        return;

    const float* inL = chunk.getReadPointer (0);
    const float* inR = chunk.getReadPointer (numChannels > 1 ? 1 : 0);

    const uint64_t start = total.load (std::memory_order_relaxed);
    uint64_t index = start % capacity;
    for (int i = 0; i < numFrames; ++i)
    {
        left[(size_t) index] = inL[i];
        right[(size_t) index] = inR[i];
        if (++index == capacity)
            index = 0;
    }

    sampleRate = chunkSampleRate;
    bpm = chunkBpm;
    chunkBeat = beatPosition;
    chunkStart = start;
    playing = hostPlaying;
    total.store (start + (uint64_t) numFrames, std::memory_order_release);
}

} // namespace torvelin
