#pragma once

#include <array>
#include <atomic>

namespace torvelin
{

// Mono ring of the newest 8,192 samples with a running count, written by the audio thread and read
// without a lock by the EQ graph and EQ match. A reader copies the samples that end at writeIndex and
// learns how many are new from the change of sampleCount since its last read (modulo 2^32); a copy
// that races a write only disturbs one displayed frame.
struct SpectrumFifo
{
    static constexpr int size = 8192;

    std::array<float, size> samples {};
    int writeIndex = 0;                        // next write position; the newest sample is just before it
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> sampleCount { 0 };        // total pushed, wrapping

    void setSampleRate (double newRate) noexcept { sampleRate.store (newRate); }

    // Audio thread: appends (left + right) / 2 of every sample; pass the same pointer twice for mono.
    void push (const float* left, const float* right, int count) noexcept;
};

} // namespace torvelin
