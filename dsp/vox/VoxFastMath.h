#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TORVELIN_VOX_SSE2 1
#endif

// Inline forms of the logarithm, power and tanh the working stages of the vocal chain take every
// sample (compressors, de-essers, leveller, saturation, exciter). Each is within a few float
// roundings of the library's (relative error below 1e-6, far under anything audible; the chain's
// output stays within -120 dB of the library forms), and being inline, they overlap with the
// filters around them instead of stalling the chain on a call. Arguments outside the ranges the
// chain gives them (non-finite, subnormal, beyond +-126 octaves) go to the library.

namespace torvelin::vox::fastmath
{

inline uint32_t bitsOf (float x) noexcept
{
    uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

inline float floatOf (uint32_t u) noexcept
{
    float x;
    std::memcpy (&x, &u, sizeof x);
    return x;
}

// log2 x for x > 0: the exponent, and atanh series of the mantissa taken into [sqrt 1/2, sqrt 2).
inline float log2 (float x) noexcept
{
    if (! (x >= std::numeric_limits<float>::min() && x <= std::numeric_limits<float>::max()))
        return std::log2 (x);
    // Taking the bits of sqrt(1/2) off puts the octave in the exponent field and leaves a
    // mantissa in [sqrt 1/2, sqrt 2) (the bits of a normal float grow by 1 << 23 an octave).
    constexpr int32_t sqrtHalfBits = 0x3f3504f3;
    const int32_t s = (int32_t) bitsOf (x) - sqrtHalfBits;
    const int octave = s >> 23; // floor: an arithmetic shift
    const float m = floatOf ((uint32_t) ((s & 0x007fffff) + sqrtHalfBits));
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    // ln m = 2 (t + t^3/3 + t^5/5 + t^7/7 + t^9/9), |t| <= 0.1716
    const float series = t * (2.0f + t2 * (0.6666666667f + t2 * (0.4f + t2 * (0.2857142857f + t2 * 0.2222222222f))));
    return (float) octave + series * 1.4426950409f;
}

// 2^x: the whole octaves in the exponent, the fraction in [-1/2, 1/2] by its Taylor series.
inline float exp2 (float x) noexcept
{
    if (! (x > -126.0f && x < 126.0f))
        return std::exp2 (x);
    const float whole = (float) (int) (x + (x >= 0.0f ? 0.5f : -0.5f)); // nearest whole octave
    const float y = (x - whole) * 0.6931471806f; // |y| <= 0.3466
    const float p = 1.0f + y * (1.0f + y * (0.5f + y * (0.1666666667f + y * (0.04166666667f
                                + y * (0.008333333333f + y * (0.001388888889f + y * 0.0001984126984f))))));
    return p * floatOf ((uint32_t) ((int) whole + 127) << 23);
}

// tanh x: odd, 1 - 2 / (e^(2|x|) + 1), whose error stays below one rounding of 1 (absolute).
inline float tanh (float x) noexcept
{
    const float a = std::abs (x);
    if (! (a < 9.0f)) // tanh is 1 to float precision from 9 on; a NaN goes to the library
        return std::tanh (x);
    const float e = exp2 (2.8853900818f * a); // e^(2a)
    const float r = 1.0f - 2.0f / (e + 1.0f);
    return x < 0.0f ? -r : r;
}

// out[i] = log2 (in[i]), 2^in[i] or tanh (in[i]) over n values (out may be in), four at a time where
// the processor has SSE2, every lane with the same operations in the same order as the single forms
// above, so the bits are the same; lanes outside their range take the single form.
#if TORVELIN_VOX_SSE2
// Stores four lanes at out, those not set in the in-range mask taken by the single form from in
// (read before the store: out may be in).
template <typename Single>
inline void storeLanes (float* out, const float* in, __m128 lanes, __m128 inRange, Single single) noexcept
{
    alignas (16) float y[4];
    _mm_store_ps (y, lanes);
    if (_mm_movemask_ps (inRange) != 0xf)
        for (int k = 0; k < 4; ++k)
            y[k] = single (in[k]);
    _mm_storeu_ps (out, _mm_load_ps (y));
}
#endif

inline void log2Of (const float* in, float* out, int n) noexcept
{
    int i = 0;
#if TORVELIN_VOX_SSE2
    const __m128i sqrtHalfBits = _mm_set1_epi32 (0x3f3504f3), mantissa = _mm_set1_epi32 (0x007fffff);
    const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f), c3 = _mm_set1_ps (0.6666666667f),
                 c5 = _mm_set1_ps (0.4f), c7 = _mm_set1_ps (0.2857142857f), c9 = _mm_set1_ps (0.2222222222f),
                 invLn2 = _mm_set1_ps (1.4426950409f), lowest = _mm_set1_ps (std::numeric_limits<float>::min()),
                 highest = _mm_set1_ps (std::numeric_limits<float>::max());
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        const __m128i s = _mm_sub_epi32 (_mm_castps_si128 (x), sqrtHalfBits);
        const __m128 octave = _mm_cvtepi32_ps (_mm_srai_epi32 (s, 23));
        const __m128 m = _mm_castsi128_ps (_mm_add_epi32 (_mm_and_si128 (s, mantissa), sqrtHalfBits));
        const __m128 t = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
        const __m128 t2 = _mm_mul_ps (t, t);
        __m128 series = _mm_add_ps (c7, _mm_mul_ps (t2, c9));
        series = _mm_add_ps (c5, _mm_mul_ps (t2, series));
        series = _mm_add_ps (c3, _mm_mul_ps (t2, series));
        series = _mm_mul_ps (t, _mm_add_ps (two, _mm_mul_ps (t2, series)));
        storeLanes (out + i, in + i, _mm_add_ps (octave, _mm_mul_ps (series, invLn2)),
                    _mm_and_ps (_mm_cmpge_ps (x, lowest), _mm_cmple_ps (x, highest)), [] (float v) { return log2 (v); });
    }
#endif
    for (; i < n; ++i)
        out[i] = log2 (in[i]);
}

#if TORVELIN_VOX_SSE2
// exp2 of four lanes inside (-126, 126), with the operations of the single form.
inline __m128 exp2x4 (__m128 x) noexcept
{
    const __m128 up = _mm_cmpge_ps (x, _mm_setzero_ps());
    const __m128 offset = _mm_or_ps (_mm_and_ps (up, _mm_set1_ps (0.5f)), _mm_andnot_ps (up, _mm_set1_ps (-0.5f)));
    const __m128i wholeInt = _mm_cvttps_epi32 (_mm_add_ps (x, offset));
    const __m128 y = _mm_mul_ps (_mm_sub_ps (x, _mm_cvtepi32_ps (wholeInt)), _mm_set1_ps (0.6931471806f));
    const __m128 one = _mm_set1_ps (1.0f);
    __m128 p = _mm_add_ps (_mm_set1_ps (0.001388888889f), _mm_mul_ps (y, _mm_set1_ps (0.0001984126984f)));
    p = _mm_add_ps (_mm_set1_ps (0.008333333333f), _mm_mul_ps (y, p));
    p = _mm_add_ps (_mm_set1_ps (0.04166666667f), _mm_mul_ps (y, p));
    p = _mm_add_ps (_mm_set1_ps (0.1666666667f), _mm_mul_ps (y, p));
    p = _mm_add_ps (_mm_set1_ps (0.5f), _mm_mul_ps (y, p));
    p = _mm_add_ps (one, _mm_mul_ps (y, p));
    p = _mm_add_ps (one, _mm_mul_ps (y, p));
    const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (wholeInt, _mm_set1_epi32 (127)), 23));
    return _mm_mul_ps (p, scale);
}
#endif

inline void exp2Of (const float* in, float* out, int n) noexcept
{
    int i = 0;
#if TORVELIN_VOX_SSE2
    const __m128 low = _mm_set1_ps (-126.0f), high = _mm_set1_ps (126.0f);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        storeLanes (out + i, in + i, exp2x4 (x), _mm_and_ps (_mm_cmpgt_ps (x, low), _mm_cmplt_ps (x, high)),
                    [] (float v) { return exp2 (v); });
    }
#endif
    for (; i < n; ++i)
        out[i] = exp2 (in[i]);
}

inline void tanhOf (const float* in, float* out, int n) noexcept
{
    int i = 0;
#if TORVELIN_VOX_SSE2
    const __m128 signBit = _mm_set1_ps (-0.0f), one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f),
                 twoOverLn2 = _mm_set1_ps (2.8853900818f), limit = _mm_set1_ps (9.0f);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        const __m128 a = _mm_andnot_ps (signBit, x);
        const __m128 e = exp2x4 (_mm_mul_ps (twoOverLn2, _mm_min_ps (a, limit)));
        const __m128 r = _mm_sub_ps (one, _mm_div_ps (two, _mm_add_ps (e, one)));
        const __m128 negative = _mm_cmplt_ps (x, _mm_setzero_ps());
        storeLanes (out + i, in + i, _mm_xor_ps (r, _mm_and_ps (negative, signBit)), _mm_cmplt_ps (a, limit),
                    [] (float v) { return tanh (v); });
    }
#endif
    for (; i < n; ++i)
        out[i] = tanh (in[i]);
}

constexpr float log2Of10Over20 = 0.16609640474f; // 10^(dB/20) = 2^(dB * this)
constexpr float dbPerOctave = 6.0205999133f;     // 20 log10 x = log2 x * this

} // namespace torvelin::vox::fastmath
