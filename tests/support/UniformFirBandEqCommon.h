/*
 * Gives each including source file private helpers that bound band values and convert them into
 * gains and analog sections.
 */
#pragma once

// What the reference equaliser's units share (see UniformFirBandEq.h): the vector-unit switch and
// the small conversions of band figures.

#include "support/UniformFirBandEq.h"
#include "dsp/DspPrimitives.h"

#if defined (__GNUC__) && defined (__x86_64__)
 // Compile-time only: runDetectors still tests useAvx before entering AVX code.
 #define TORVELIN_EQ_AVX 1
 #include <immintrin.h>
#else
 #define TORVELIN_EQ_AVX 0
#endif

#include <algorithm>
#include <cmath>

namespace torvelin::mix::uniform
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Rounds up: 5 gives 8, 8 stays 8, zero or less gives 1; v above 2^30 would not fit the int.
    inline int nextPowerOfTwo (int64_t v) noexcept
    {
        int64_t p = 1;
        while (p < v)
            p <<= 1;
        return (int) p;
    }

    // std::clamp would let a NaN through, so non-finite values are replaced first.
    inline double clampFreq (double f) noexcept { return std::isfinite (f) ? std::clamp (f, 10.0, 30000.0) : 1000.0; }
    inline double clampQ (double q) noexcept    { return std::isfinite (q) ? std::clamp (q, 0.025, 40.0) : 1.0; }

    inline float dbToGain (double db) noexcept
    {
        return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
    }

    // w0 is in radians per sample: 12000 Hz at 48000 gives pi/2. Nothing is clamped here.
    inline AnalogSection makeSection (int32_t kind, double freqHz, double q, double sampleRate) noexcept
    {
        AnalogSection s;
        s.kind = kind;
        s.w0 = 2.0 * pi * freqHz / sampleRate;
        s.q = q;
        return s;
    }

    constexpr int maxFirBase = 16384;
}

} // namespace torvelin::mix::uniform
