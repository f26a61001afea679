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

// A one-pole step x += (goal - x) c that leaves x where it is leaves it there on every later
// sample with the same goal: a loop over such a follower may take its value once.
template <typename T>
inline bool settlesAt (T x, T goal, T c) noexcept
{
    return x + (goal - x) * c == x;
}

} // namespace torvelin
