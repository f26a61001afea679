#pragma once

// The audio road's read-and-guard passes over a channel: four samples a step with SSE2, sixteen
// where the processor has AVX, the plain loop for the rest. Each gives what its plain loop gives,
// to the bit: the largest of a set of magnitudes does not depend on the order they are taken in.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif
// Where the processor has AVX, the guard and the scan take sixteen samples a step. (Not on
// Windows, whose compilers do not keep the stack aligned for spilled AVX registers.)
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #include <immintrin.h>
 #define TORVELIN_ROAD_AVX 1
#else
 #define TORVELIN_ROAD_AVX 0
#endif

namespace torvelin::chunkscans
{

#if TORVELIN_ROAD_AVX
// Asked once at load time, so the audio thread never waits on a first-use guard.
inline const bool roadHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();

__attribute__ ((target ("avx"))) inline float largestLane (__m256 p0, __m256 p1) noexcept
{
    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, _mm256_max_ps (p0, p1));
    float peak = 0.0f;
    for (float lane : lanes)
        peak = std::max (peak, lane);
    return peak;
}

__attribute__ ((target ("avx"))) inline __m256 guardEightAvx (float* at, __m256 p, __m256 absMask, __m256 limit) noexcept
{
    const __m256 x = _mm256_loadu_ps (at);
    const __m256 kept = _mm256_and_ps (_mm256_cmp_ps (_mm256_and_ps (x, absMask), limit, _CMP_LE_OQ), x); // NaN fails the test
    _mm256_storeu_ps (at, kept);
    return _mm256_max_ps (_mm256_and_ps (kept, absMask), p);
}

// guardChannel's loop over [0, end), end a multiple of sixteen: its peak there.
__attribute__ ((target ("avx"))) inline float guardAvx (float* d, int end, float limitValue) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 limit = _mm256_set1_ps (limitValue);
    __m256 p0 = _mm256_setzero_ps(), p1 = _mm256_setzero_ps();
    for (int i = 0; i < end; i += 16)
    {
        p0 = guardEightAvx (d + i, p0, absMask, limit);
        p1 = guardEightAvx (d + i + 8, p1, absMask, limit);
    }
    return largestLane (p0, p1);
}

// An infinity or a NaN is what fails |x| <= the largest float. maxps keeps p where x is NaN.
__attribute__ ((target ("avx"))) inline __m256 scanEightAvx (const float* at, __m256 p, __m256& bad, __m256 absMask, __m256 largest) noexcept
{
    const __m256 magnitude = _mm256_and_ps (_mm256_loadu_ps (at), absMask);
    bad = _mm256_or_ps (bad, _mm256_cmp_ps (magnitude, largest, _CMP_NLE_UQ));
    return _mm256_max_ps (magnitude, p);
}

// scanChannel's loop over [0, end), end a multiple of sixteen.
__attribute__ ((target ("avx"))) inline float scanAvx (const float* d, int end, bool& nonFinite) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 largest = _mm256_set1_ps (std::numeric_limits<float>::max());
    __m256 p0 = _mm256_setzero_ps(), p1 = _mm256_setzero_ps(), bad = _mm256_setzero_ps();
    for (int i = 0; i < end; i += 16)
    {
        p0 = scanEightAvx (d + i, p0, bad, absMask, largest);
        p1 = scanEightAvx (d + i + 8, p1, bad, absMask, largest);
    }
    nonFinite = nonFinite || _mm256_movemask_ps (bad) != 0;
    return largestLane (p0, p1);
}
#endif

#if defined (__SSE2__) || defined (_M_X64)
inline float largestLane (__m128 p0, __m128 p1) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, _mm_max_ps (p0, p1));
    float peak = 0.0f;
    for (float lane : lanes)
        peak = std::max (peak, lane);
    return peak;
}
#endif

// Every sample whose magnitude is not at most `limit` (a NaN's is not) becomes 0; gives the
// largest magnitude left in the channel.
inline float guardChannel (float* d, int numSamples, float limit) noexcept
{
    float peak = 0.0f;
    int i = 0;
#if TORVELIN_ROAD_AVX
    if (roadHasAvx && numSamples >= 16)
    {
        i = numSamples & ~15;
        peak = guardAvx (d, i, limit);
    }
#endif
#if defined (__SSE2__) || defined (_M_X64)
    if (numSamples - i >= 8)
    {
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 limits = _mm_set1_ps (limit);
        __m128 p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps();
        auto guardFour = [&] (float* at, __m128 p)
        {
            const __m128 x = _mm_loadu_ps (at);
            const __m128 kept = _mm_and_ps (_mm_cmple_ps (_mm_and_ps (x, absMask), limits), x); // NaN fails the test
            _mm_storeu_ps (at, kept);
            return _mm_max_ps (_mm_and_ps (kept, absMask), p);
        };
        for (; i + 8 <= numSamples; i += 8)
        {
            p0 = guardFour (d + i, p0);
            p1 = guardFour (d + i + 4, p1);
        }
        peak = std::max (peak, largestLane (p0, p1));
    }
#endif
    for (; i < numSamples; ++i)
    {
        d[i] = std::abs (d[i]) <= limit ? d[i] : 0.0f; // false for NaN
        peak = std::max (peak, std::abs (d[i]));
    }
    return peak;
}

// The largest magnitude in a channel, as peakMagnitude gives it (a NaN never wins), and whether
// any of its samples is an infinity or a NaN (an exponent of all ones), in one pass.
inline float scanChannel (const float* d, int numSamples, bool& nonFinite) noexcept
{
    float peak = 0.0f;
    uint32_t any = 0;
    int i = 0;
#if TORVELIN_ROAD_AVX
    if (roadHasAvx && numSamples >= 16)
    {
        i = numSamples & ~15;
        peak = scanAvx (d, i, nonFinite);
    }
#endif
#if defined (__SSE2__) || defined (_M_X64)
    if (numSamples - i >= 8)
    {
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128i exponent = _mm_set1_epi32 (0x7f800000);
        __m128 p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps();
        __m128i bad = _mm_setzero_si128();
        auto scanFour = [&] (const float* at, __m128 p)
        {
            const __m128 x = _mm_loadu_ps (at);
            bad = _mm_or_si128 (bad, _mm_cmpeq_epi32 (_mm_and_si128 (_mm_castps_si128 (x), exponent), exponent));
            return _mm_max_ps (_mm_and_ps (x, absMask), p); // maxps keeps p where x is NaN
        };
        for (; i + 8 <= numSamples; i += 8)
        {
            p0 = scanFour (d + i, p0);
            p1 = scanFour (d + i + 4, p1);
        }
        peak = std::max (peak, largestLane (p0, p1));
        any = (uint32_t) _mm_movemask_epi8 (bad);
    }
#endif
    for (; i < numSamples; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, d + i, sizeof (bits));
        any |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
        peak = std::max (peak, std::abs (d[i]));
    }
    nonFinite = nonFinite || any != 0;
    return peak;
}

} // namespace torvelin::chunkscans
