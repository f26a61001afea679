// The lanes follow the single-precision sine of Arm's optimized-routines, which glibc has used
// since 2.28 (Copyright (c) 2018 Arm Limited; SPDX-License-Identifier: MIT): the argument in
// double, reduced by one multiply-subtract of n pi/2 with the quadrant n from a scaled truncation,
// then a short odd polynomial for the sine or an even one for the cosine of the rest, the sign by
// the quadrant. glibc builds it twice and picks the build with fused multiply-adds on processors
// with AVX2 and FMA; the lanes are that build's arithmetic, every fused step fused as there and
// nothing else (every sum below is an explicit fused multiply-add, so contraction cannot move a
// bit). Arguments of 120 and above (the long reduction), infinities and NaNs go to the library.

#include "dsp/LaneSin.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__GNUC__) && defined (__x86_64__) && defined (__GLIBC__) && ! defined (_WIN32)
 #define TORVELIN_LANE_SIN_FMA 1
 #include <immintrin.h>
#else
 #define TORVELIN_LANE_SIN_FMA 0
#endif

#if TORVELIN_LANE_SIN_FMA
 #pragma GCC optimize ("fp-contract=off")
#endif

namespace torvelin::lanesin
{

namespace
{
#if TORVELIN_LANE_SIN_FMA
    // 2/pi scaled by 2^24 (so the quadrant lands in bits 24 and up of the truncation), and pi/2.
    constexpr double halfPiInverse = 0x1.45F306DC9C883p+23, halfPi = 0x1.921FB54442D18p0;
    // cos r ~ c0 + c1 r^2 + ... + c4 r^8; sin r ~ r + s1 r^3 + s2 r^5 + s3 r^7 (|r| <= pi/4).
    constexpr double c0 = 0x1p0, c1 = -0x1.ffffffd0c621cp-2, c2 = 0x1.55553e1068f19p-5, c3 = -0x1.6c087e89a359dp-10,
                     c4 = 0x1.99343027bf8c3p-16;
    constexpr double s1 = -0x1.555545995a603p-3, s2 = 0x1.1107605230bc4p-7, s3 = -0x1.994eb3774cf24p-13;

    // The sine of four floats below 120 in magnitude (others give values thrown away later).
    // Below 2^-12 the library returns the argument itself; the caller selects that.
    __attribute__ ((target ("avx2,fma"))) inline __m128 sinFour (__m128 y) noexcept
    {
        const __m256d x = _mm256_cvtps_pd (y);
        const __m128i truncated = _mm256_cvttpd_epi32 (_mm256_mul_pd (x, _mm256_set1_pd (halfPiInverse)));
        const __m128i quadrant = _mm_srai_epi32 (_mm_add_epi32 (truncated, _mm_set1_epi32 (0x800000)), 24);
        const __m256d r = _mm256_fnmadd_pd (_mm256_cvtepi32_pd (quadrant), _mm256_set1_pd (halfPi), x);
        const __m256d r2 = _mm256_mul_pd (r, r);

        const __m256d r3 = _mm256_mul_pd (r, r2);
        const __m256d sinHigh = _mm256_fmadd_pd (r2, _mm256_set1_pd (s3), _mm256_set1_pd (s2));
        const __m256d r7 = _mm256_mul_pd (r3, r2);
        const __m256d sinLow = _mm256_fmadd_pd (r3, _mm256_set1_pd (s1), r);
        const __m256d sine = _mm256_fmadd_pd (r7, sinHigh, sinLow);

        const __m256d r4 = _mm256_mul_pd (r2, r2);
        const __m256d cosHigh = _mm256_fmadd_pd (r2, _mm256_set1_pd (c4), _mm256_set1_pd (c3));
        const __m256d cosLow = _mm256_fmadd_pd (r2, _mm256_set1_pd (c1), _mm256_set1_pd (c0));
        const __m256d r6 = _mm256_mul_pd (r4, r2);
        const __m256d cosMid = _mm256_fmadd_pd (r4, _mm256_set1_pd (c2), cosLow);
        const __m256d cosine = _mm256_fmadd_pd (r6, cosHigh, cosMid);

        // Odd quadrants take the cosine; quadrants 2 and 3 the negative (the library negates the
        // sine's argument or the cosine's coefficients there, which negates the result exactly).
        const __m256i q = _mm256_cvtepi32_epi64 (quadrant);
        const __m256d odd = _mm256_castsi256_pd (_mm256_slli_epi64 (q, 63));
        const __m256d negative = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_srli_epi64 (q, 1), 63));
        return _mm256_cvtpd_ps (_mm256_xor_pd (_mm256_blendv_pd (sine, cosine, odd), negative));
    }

    // Whole groups of eight from 0; returns where they end.
    __attribute__ ((target ("avx2,fma"))) int sinEights (const float* in, float* out, int n) noexcept
    {
        const __m256i absMask = _mm256_set1_epi32 (0x7fffffff);
        const __m256i tinyBelow = _mm256_set1_epi32 (0x39800000); // 2^-12
        const __m256i farFrom = _mm256_set1_epi32 (0x42efffff);   // below 120.0f
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m256 y = _mm256_loadu_ps (in + i);
            const __m256i ay = _mm256_and_si256 (_mm256_castps_si256 (y), absMask);
            const __m256 tiny = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (tinyBelow, ay));
            const int far = _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (ay, farFrom)));
            const __m256 s = _mm256_set_m128 (sinFour (_mm256_extractf128_ps (y, 1)), sinFour (_mm256_castps256_ps128 (y)));
            _mm256_storeu_ps (out + i, _mm256_blendv_ps (s, y, tiny));
            if (far != 0)
            {
                // From the loaded arguments: in and out may be the same array.
                alignas (32) float args[8];
                _mm256_store_ps (args, y);
                for (int j = 0; j < 8; ++j)
                    if ((far >> j) & 1)
                        out[i + j] = std::sin (args[j]);
            }
        }
        return i;
    }

    bool lanesMatchTheLibrary() noexcept;

    // Asked once at load time, so the audio thread never waits on a first-use guard.
    const bool useLanes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0 && __builtin_cpu_supports ("fma") != 0 && lanesMatchTheLibrary();
    }();

    void sinLanes (const float* in, float* out, int n) noexcept
    {
        const int i = sinEights (in, out, n);
        if (i < n)
        {
            float rest[8] {};
            std::memcpy (rest, in + i, sizeof (float) * (size_t) (n - i));
            sinEights (rest, rest, 8);
            std::memcpy (out + i, rest, sizeof (float) * (size_t) (n - i));
        }
    }

    // The lanes against the library on a spread of arguments in every quadrant, near the branch
    // limits, and on arguments whose sine a build without fused steps rounds the other way: a C
    // library with another sine (or the build without FMA) shows within these.
    bool lanesMatchTheLibrary() noexcept
    {
        constexpr int count = 1024;
        float in[count], out[count];
        for (int i = 0; i < count; ++i)
            in[i] = (float) ((i - count / 2) * 0.2345678);
        const float edges[] { 0x1p-12f, -0x1p-12f, 0x1.fffffep-13f, 0.75f, 0.7853982f, 119.99999f, -119.99999f, 120.0f,
                              1.5707964f, 3.1415927f, 4.712389f, 6.2831855f, -1.5707964f, -3.1415927f,
                              // the only arguments below 120 whose sine the build without FMA rounds otherwise
                              0x1.ab6152p+5f, 0x1.46b80ep+6f, 0x1.46ba88p+6f, 0x1.52e6cp+6f, 0x1.9eb0a8p+6f, 0x1.d0f4aap+6f,
                              -0x1.ab6152p+5f, -0x1.46b80ep+6f, -0x1.46ba88p+6f, -0x1.52e6cp+6f, -0x1.9eb0a8p+6f, -0x1.d0f4aap+6f };
        static_assert (sizeof (edges) / sizeof (float) <= 32);
        std::memcpy (in, edges, sizeof edges);
        sinLanes (in, out, count);
        for (int i = 0; i < count; ++i)
        {
            const float want = std::sin (in[i]);
            if (std::memcmp (&want, out + i, sizeof want) != 0)
                return false;
        }
        return true;
    }
#endif
} // namespace

void sinMany (const float* in, float* out, int n) noexcept
{
#if TORVELIN_LANE_SIN_FMA
    if (useLanes)
    {
        sinLanes (in, out, n);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        out[i] = std::sin (in[i]);
}

bool lanesInUse() noexcept
{
#if TORVELIN_LANE_SIN_FMA
    return useLanes;
#else
    return false;
#endif
}

} // namespace torvelin::lanesin
