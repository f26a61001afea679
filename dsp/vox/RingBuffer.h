#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace torvelin::vox
{

// Circular sample memory of a power-of-two size. `index` is the next slot to write.
struct RingBuffer
{
    std::vector<float> samples;
    int index = 0;
    int mask = 0;

    // The smallest power of two of at least n + 4 samples, all zero. Allocates when it grows.
    void setMinSize (int n)
    {
        int size = 1;
        while (size < n + 4)
            size <<= 1;
        samples.assign ((size_t) size, 0.0f);
        index = 0;
        mask = size - 1;
    }

    bool empty() const noexcept { return samples.empty(); }

    // All zero again, the size kept. Allocates nothing.
    void clear() noexcept
    {
        std::fill (samples.begin(), samples.end(), 0.0f);
        index = 0;
    }

    void write (float x) noexcept
    {
        samples[(size_t) index] = x;
        index = (index + 1) & mask;
    }

    // The sample `delay` slots behind `index`, linearly interpolated; the delay is kept within
    // 1 ... mask - 2 samples.
    float readAt (double delay) const noexcept
    {
        const double d = delay >= 1.0 ? std::min (delay, (double) (mask - 2)) : 1.0; // a NaN reads 1 behind
        const double p = (double) index - d;
        const double whole = std::floor (p);
        const int i = (int) whole;
        const float f = (float) (p - whole);
        return (1.0f - f) * samples[(size_t) (i & mask)] + f * samples[(size_t) ((i + 1) & mask)];
    }
};

} // namespace torvelin::vox
