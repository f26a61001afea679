#pragma once

#include "dsp/mix/EqDesign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

// What the equaliser's units share inside dsp/mix: the ranges a band's frequency and Q are held
// to, and an analog section at a corner in Hz.

namespace torvelin::mix::eqdetail
{

inline constexpr double pi = 3.14159265358979323846;

inline double clampFreq (double f) noexcept { return std::isfinite (f) ? std::clamp (f, 10.0, 30000.0) : 1000.0; }
inline double clampQ (double q) noexcept    { return std::isfinite (q) ? std::clamp (q, 0.025, 40.0) : 1.0; }

inline AnalogSection makeSection (int32_t kind, double freqHz, double q, double sampleRate) noexcept
{
    AnalogSection s;
    s.kind = kind;
    s.w0 = 2.0 * pi * freqHz / sampleRate;
    s.q = q;
    return s;
}

// Bit i: envelope i lies strictly between lows[i] and highs[i] (never for a NaN), four bands at a
// time.
inline uint32_t insideHolds (const std::array<float, numBands>& envelopes, const std::array<float, numBands>& lows,
                             const std::array<float, numBands>& highs) noexcept
{
    static_assert (numBands <= 32 && numBands % 4 == 0);
    uint32_t inside = 0;
#if defined (__SSE2__) || defined (_M_X64)
    for (size_t i = 0; i < (size_t) numBands; i += 4)
    {
        const __m128 e = _mm_loadu_ps (envelopes.data() + i);
        const __m128 in = _mm_and_ps (_mm_cmpgt_ps (e, _mm_loadu_ps (lows.data() + i)),
                                      _mm_cmplt_ps (e, _mm_loadu_ps (highs.data() + i)));
        inside |= (uint32_t) _mm_movemask_ps (in) << i;
    }
#else
    for (size_t i = 0; i < (size_t) numBands; ++i)
        inside |= (uint32_t) (envelopes[i] > lows[i] && envelopes[i] < highs[i]) << i;
#endif
    return inside;
}

} // namespace torvelin::mix::eqdetail
