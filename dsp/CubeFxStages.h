#pragma once

// What the cube FX engine's files share: the crossover's groups and limits, the phase, count and
// delay-line helpers, and the crossover's second-order step. For the engine's own files only.

#include "dsp/CubeFxEngine.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace torvelin
{
namespace cubefx
{

// Groups of the crossover, by role (each group: two identical second-order stages per channel).
enum BandGroup : int
{
    inLowPass = 0, inMidHighPass, inLowHighPass, inMidLowPass, inSub, inHigh,
    stutterLowPass, stutterHighPass, sprayHighPass, sprayLowPass, freezeHighPass, freezeLowPass
};

// Filter frequencies stay well inside the band: at or above 0.45 of the sample rate a
// bilinear design loses its stability margin and its state runs off to infinity.
constexpr double maxHzFraction = 0.45;
constexpr double minHz = 10.0;

inline double frac (double x) noexcept { return x - std::floor (x); }

// frac (phase + step) for a phase in [0, 1) and a step in [0, 1): the sum's floor is 0 or 1,
// so the same subtraction without the floor.
inline double wrapStep (double phase, double step) noexcept
{
    const double x = phase + step;
    return x >= 1.0 ? x - 1.0 : x;
}

inline int addSaturating (int count, int n) noexcept
{
    return count > std::numeric_limits<int>::max() - n ? std::numeric_limits<int>::max() : count + n;
}

inline float readWrapped (const float* line, int length, double pos) noexcept
{
    while (pos < 0.0)
        pos += (double) length;
    const auto i0 = (int64_t) std::floor (pos);
    const auto fracPart = (float) (pos - (double) i0);
    const float a = line[(int) (i0 % length)];
    const float b = line[(int) ((i0 + 1) % length)];
    return a + (b - a) * fracPart;
}

// The crossover stages run the section's second-order step written out on the group's design,
// which is always second order, so the inner loops skip the order dispatch.
inline float secondOrderStep (IirSection& s, const float* k, float x) noexcept
{
    const float y = k[0] * x + s.s1;
    s.s1 = k[1] * x - k[3] * y + s.s2;
    s.s2 = k[2] * x - k[4] * y;
    return y;
}

} // namespace cubefx

inline float CubeFxEngine::stage (int group, int channel, float x) noexcept
{
    auto* g = bandFilters[group];
    const float* k = bandCoefs[group];
    return cubefx::secondOrderStep (g[2 + channel], k, cubefx::secondOrderStep (g[channel], k, x));
}

inline float CubeFxEngine::band (int group1, int group2, int channel, float x) noexcept
{
    return stage (group2, channel, stage (group1, channel, x));
}

} // namespace torvelin
