#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace torvelin::bench
{

// Stereo noise under a slow swell, so that dynamic bands move: the input of the mix-rack
// benchmarks, and of the peer plug-ins timed beside them. Plain C++ (no JUCE), so the peer timing
// program can share it; the generator is the 48-bit linear congruence of juce::Random (seed 11),
// so the samples are those the benchmarks were always fed.
inline void fillSwellingNoise (float* left, float* right, int numSamples)
{
    float* channels[2] = { left, right };
    uint64_t seed = 11;
    for (float* out : channels)
        for (int i = 0; i < numSamples; ++i)
        {
            seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
            const auto bits = (uint32_t) (seed >> 16);
            float unit = (float) bits / ((float) std::numeric_limits<uint32_t>::max() + 1.0f);
            if (unit == 1.0f)
                unit = 1.0f - std::numeric_limits<float>::epsilon();
            out[i] = (unit * 0.5f - 0.25f) * (1.0f + std::sin ((float) i * 0.0007f));
        }
}

// The length the benchmarks loop over: 65,536 samples (about 1.4 s at 48 kHz).
constexpr int swellingNoiseLength = 1 << 16;

} // namespace torvelin::bench
