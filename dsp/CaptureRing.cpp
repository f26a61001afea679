#include "dsp/CaptureRing.h"

#include "platform/ThreadYield.h"

#include <algorithm>

namespace torvelin
{

namespace
{
    // Lowers the in-write flag on every way out of write.
    struct WriteScope
    {
        explicit WriteScope (std::atomic<bool>& f) noexcept : flag (f) { flag.store (true); }
        ~WriteScope() { flag.store (false); }
        std::atomic<bool>& flag;
    };

    constexpr uint64_t refuseMargin = 4096; // a range this close to being overwritten is not read
    constexpr uint64_t lapMargin = 1024;    // a writer this close to the range after the copy spoils it
}

void CaptureRing::write (const juce::AudioBuffer<float>& chunk, double chunkSampleRate, double chunkBpm,
                         double beatPosition, bool hostPlaying) noexcept
{
    // Raised before `armed` is tested (both sequentially consistent): arm either sees a write under
    // way and lets it finish before resizing, or this write sees the ring disarmed.
    const WriteScope inWrite (writing);
    if (! armed.load())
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

    const auto sequence = stampSequence.load (std::memory_order_relaxed);
    stampSequence.store (sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    sampleRate.store (chunkSampleRate, std::memory_order_relaxed);
    bpm.store (chunkBpm, std::memory_order_relaxed);
    chunkBeat.store (beatPosition, std::memory_order_relaxed);
    chunkStart.store (start, std::memory_order_relaxed);
    playing.store (hostPlaying, std::memory_order_relaxed);
    stampSequence.store (sequence + 2, std::memory_order_release);

    total.store (start + (uint64_t) numFrames, std::memory_order_release);
}

void CaptureRing::arm (double forSampleRate)
{
    const auto needed = (uint64_t) (std::max (forSampleRate, 48000.0) * 36.0);
    if (armed.load() && capacity >= needed)
        return;

    // The audio thread never waits: the message thread does, until no write is under way.
    armed.store (false);
    while (writing.load())
        platform::yieldTimeSlice();

    left.assign ((size_t) needed, 0.0f);
    right.assign ((size_t) needed, 0.0f);
    capacity = needed;
    total.store (0);
    chunkStart.store (0);
    armed.store (true);
}

bool CaptureRing::read (uint64_t start, int count, float* leftOut, float* rightOut) const
{
    if (count <= 0 || capacity <= refuseMargin || leftOut == nullptr || rightOut == nullptr)
        return false;
    const uint64_t written = total.load (std::memory_order_acquire);
    if (start > written || (uint64_t) count > written - start)
        return false;
    if (written - start > capacity - refuseMargin)
        return false;

    for (int i = 0; i < count; ++i)
    {
        const auto index = (size_t) ((start + (uint64_t) i) % capacity);
        leftOut[i] = left[index];
        rightOut[i] = right[index];
    }

    if (afterCopyForTesting != nullptr)
        afterCopyForTesting (const_cast<CaptureRing&> (*this));

    std::atomic_thread_fence (std::memory_order_acquire);
    return total.load (std::memory_order_acquire) - start <= capacity - lapMargin;
}

CaptureRing::Stamps CaptureRing::stamps() const noexcept
{
    Stamps s;
    // A write changes the stamps only every few milliseconds: a few tries always find a quiet set.
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        const auto before = stampSequence.load (std::memory_order_acquire);
        s.sampleRate = sampleRate.load (std::memory_order_relaxed);
        s.bpm = bpm.load (std::memory_order_relaxed);
        s.chunkBeat = chunkBeat.load (std::memory_order_relaxed);
        s.chunkStart = chunkStart.load (std::memory_order_relaxed);
        s.playing = playing.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        if ((before & 1u) == 0 && stampSequence.load (std::memory_order_relaxed) == before)
            break;
        platform::yieldTimeSlice();
    }
    return s;
}

double CaptureRing::beatAt (uint64_t frame) const noexcept
{
    const auto s = stamps();
    return ((double) frame - (double) s.chunkStart) / s.sampleRate * s.bpm / 60.0 + s.chunkBeat;
}

} // namespace torvelin
