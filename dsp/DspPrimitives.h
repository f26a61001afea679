#pragma once

#include <cmath>

namespace torvelin
{

// The share of the remaining gap that a one-pole smoother or follower closes each sample for a
// time constant of `seconds`: 1 - exp (-1 / (seconds x sampleRate)), worked out in double and
// kept as float.
inline float smoothingCoefficient (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

} // namespace torvelin
