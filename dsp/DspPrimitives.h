#pragma once

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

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

// The largest magnitude of n samples, as peak = std::max (peak, std::abs (x)) from 0 over them
// gives it (a NaN never wins), taken eight lanes at a time: the largest of a set of values does
// not depend on the order they are looked at in, so the result is the same to the bit.
inline float peakMagnitude (const float* d, int n) noexcept
{
    float peak = 0.0f;
    int i = 0;
#if defined (__SSE2__) || defined (_M_X64)
    if (n >= 8)
    {
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps();
        for (; i + 8 <= n; i += 8)
        {
            // maxps (x, p) is x > p ? x : p, lane by lane: std::max (p, x), a NaN x keeping p.
            p0 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (d + i), absMask), p0);
            p1 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (d + i + 4), absMask), p1);
        }
        alignas (16) float lanes[8];
        _mm_store_ps (lanes, p0);
        _mm_store_ps (lanes + 4, p1);
        for (float lane : lanes)
            peak = std::max (peak, lane);
    }
#endif
    for (; i < n; ++i)
        peak = std::max (peak, std::abs (d[i]));
    return peak;
}

// Phases stepped over a chunk by adds alone (phases[k] = before[k] plus steps[k], n times) are the
// wrapped steps (phase + step, less one from one on) wherever the adds stayed below one: with no
// step below zero a phase that ends under one never reached one on the way. The others take the
// chunk again from before[k] with the wrap.
inline void wrapClimbedPhases (double* phases, const double* before, const double* steps, int count, int n) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        if (steps[k] >= 0.0 && ! (phases[k] >= 1.0))
            continue;
        double p = before[k];
        for (int i = 0; i < n; ++i)
        {
            p += steps[k];
            if (p >= 1.0)
                p -= 1.0;
        }
        phases[k] = p;
    }
}

} // namespace torvelin
