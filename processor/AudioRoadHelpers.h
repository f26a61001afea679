#pragma once

#include "dsp/BlockTransport.h"

#include <algorithm>
#include <cmath>

namespace torvelin
{

// Magnitudes above 0.79 are bent smoothly towards 0.99 (continuous, slope 1 at the knee); the sign
// is kept and everything at or below 0.79 passes untouched.
inline float softClip (float x) noexcept
{
    const float a = std::abs (x);
    if (a <= 0.79f)
        return x;
    const float bent = 0.79f + 0.2f * std::tanh ((a - 0.79f) / 0.2f);
    return x < 0.0f ? -bent : bent;
}

// Cuts a block of numSamples into consecutive chunks of at most chunkSize samples and calls
// onChunk (offset, length, transport) for each; the beat position advances with every chunk.
template <typename OnChunk>
void forEachChunk (int numSamples, int chunkSize, BlockTransport transport, double sampleRate, OnChunk&& onChunk)
{
    for (int offset = 0; offset < numSamples; offset += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - offset);
        onChunk (offset, length, static_cast<const BlockTransport&> (transport));
        transport.beatPosition += length / sampleRate * transport.bpm / 60.0;
    }
}

} // namespace torvelin
