#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 // The four-lane forms: not on Windows, where GCC does not align the stack for AVX registers
 // it spills.
 #if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
  #include <immintrin.h>
  #define TORVELIN_CURVES_AVX 1
 #endif
 #define TORVELIN_CURVES_SSE2 1
#else
 #define TORVELIN_CURVES_SSE2 0
#endif

// The exponential and the tanh the rack's per-sample stages run on (compressor gain and release,
// the saturation curves of drive, tape and the tube colour), two values at a time: one SSE2
// register carries the left and the right channel through the same arithmetic, so a mono signal
// and either side of a stereo one come out alike. Both stay within about 1e-14 (relative for exp,
// absolute for tanh) of the library's functions, far below anything audible, at a fraction of
// their cost. Non-finite inputs stay non-finite, so the rack's poison checks still see them.

namespace torvelin::mix::curves
{

struct Pair
{
    double a = 0.0, b = 0.0;
};

// exp (x) as 2^(n / 32) * e^r with |r| <= ln 2 / 64: a table of the 32 steps of 2^(j / 32) and a
// degree-5 Taylor polynomial (relative error about 2e-15). Inputs beyond +-708 are clamped (no
// denormal or infinite results); NaN passes through.
namespace detail
{
    constexpr double toSteps = 0x1.71547652b82fep+5;              // 32 / ln 2
    constexpr double stepHi = 6.93147180369123816490e-01 / 32.0;  // ln 2 / 32, split so n * stepHi is exact
    constexpr double stepLo = 1.90821492927058770002e-10 / 32.0;
    constexpr double roundMagic = 6755399441055744.0;             // 1.5 * 2^52: adding it rounds to an integer
    constexpr double limit = 708.0;
    constexpr double tanhLimit = 20.0;                            // tanh is 1 to the last place beyond 19.1

    alignas (64) inline constexpr double steps[32] = {
        0x1.0000000000000p+0,
        0x1.059b0d3158574p+0,
        0x1.0b5586cf9890fp+0,
        0x1.11301d0125b51p+0,
        0x1.172b83c7d517bp+0,
        0x1.1d4873168b9aap+0,
        0x1.2387a6e756238p+0,
        0x1.29e9df51fdee1p+0,
        0x1.306fe0a31b715p+0,
        0x1.371a7373aa9cbp+0,
        0x1.3dea64c123422p+0,
        0x1.44e086061892dp+0,
        0x1.4bfdad5362a27p+0,
        0x1.5342b569d4f82p+0,
        0x1.5ab07dd485429p+0,
        0x1.6247eb03a5585p+0,
        0x1.6a09e667f3bcdp+0,
        0x1.71f75e8ec5f74p+0,
        0x1.7a11473eb0187p+0,
        0x1.82589994cce13p+0,
        0x1.8ace5422aa0dbp+0,
        0x1.93737b0cdc5e5p+0,
        0x1.9c49182a3f090p+0,
        0x1.a5503b23e255dp+0,
        0x1.ae89f995ad3adp+0,
        0x1.b7f76f2fb5e47p+0,
        0x1.c199bdd85529cp+0,
        0x1.cb720dcef9069p+0,
        0x1.d5818dcfba487p+0,
        0x1.dfc97337b9b5fp+0,
        0x1.ea4afa2a490dap+0,
        0x1.f50765b6e4540p+0,
    };

    // 2^(n / 32) from the bits of `shifted` (whose low bits hold n): the table's step times 2^(n >> 5).
    inline double stepScale (uint64_t shiftedBits) noexcept
    {
        const uint64_t j = shiftedBits & 31u;
        uint64_t bits;
        std::memcpy (&bits, &steps[j], sizeof bits);
        bits += (shiftedBits - j) << 47;
        double scale;
        std::memcpy (&scale, &bits, sizeof scale);
        return scale;
    }

    constexpr double c5 = 1.0 / 120.0, c4 = 1.0 / 24.0, c3 = 1.0 / 6.0, c2 = 0.5;
}

#if TORVELIN_CURVES_SSE2
inline __m128d expLanes (__m128d x) noexcept
{
    using namespace detail;
    // min/max with x second keeps a NaN in x.
    x = _mm_max_pd (_mm_set1_pd (-limit), _mm_min_pd (_mm_set1_pd (limit), x));
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (toSteps)), _mm_set1_pd (roundMagic));
    const __m128d n = _mm_sub_pd (shifted, _mm_set1_pd (roundMagic));
    const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (n, _mm_set1_pd (stepHi))), _mm_mul_pd (n, _mm_set1_pd (stepLo)));

    __m128d p = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (c5), r), _mm_set1_pd (c4));
    p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (c3));
    p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (c2));
    p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (1.0));
    p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (1.0));

    alignas (16) uint64_t bits[2];
    _mm_store_si128 ((__m128i*) bits, _mm_castpd_si128 (shifted));
    return _mm_mul_pd (p, _mm_set_pd (stepScale (bits[1]), stepScale (bits[0])));
}

inline __m128d tanhLanes (__m128d x) noexcept
{
    using namespace detail;
    const __m128d signMask = _mm_set1_pd (-0.0);
    const __m128d sign = _mm_and_pd (x, signMask);
    const __m128d ax = _mm_min_pd (_mm_set1_pd (tanhLimit), _mm_andnot_pd (signMask, x));
    const __m128d e = expLanes (_mm_add_pd (ax, ax));
    const __m128d t = _mm_sub_pd (_mm_set1_pd (1.0), _mm_div_pd (_mm_set1_pd (2.0), _mm_add_pd (e, _mm_set1_pd (1.0))));
    return _mm_or_pd (t, sign);
}

inline Pair toPair (__m128d v) noexcept
{
    Pair out;
    _mm_storel_pd (&out.a, v);
    _mm_storeh_pd (&out.b, v);
    return out;
}

inline Pair expPair (double a, double b) noexcept { return toPair (expLanes (_mm_set_pd (b, a))); }
inline Pair tanhPair (double a, double b) noexcept { return toPair (tanhLanes (_mm_set_pd (b, a))); }

inline double exp (double x) noexcept { return _mm_cvtsd_f64 (expLanes (_mm_set1_pd (x))); }
inline double tanh (double x) noexcept { return _mm_cvtsd_f64 (tanhLanes (_mm_set1_pd (x))); }

#else
// The same arithmetic one value at a time.
inline double exp (double x) noexcept
{
    using namespace detail;
    x = x != x ? x : (x < -limit ? -limit : (x > limit ? limit : x));
    const double shifted = x * toSteps + roundMagic;
    const double n = shifted - roundMagic;
    const double r = (x - n * stepHi) - n * stepLo;
    double p = c5 * r + c4;
    p = p * r + c3;
    p = p * r + c2;
    p = p * r + 1.0;
    p = p * r + 1.0;
    uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    return p * stepScale (bits);
}

inline double tanh (double x) noexcept
{
    using namespace detail;
    const bool negative = std::signbit (x);
    double ax = negative ? -x : x;
    ax = ax > tanhLimit ? tanhLimit : ax;
    const double t = 1.0 - 2.0 / (exp (ax + ax) + 1.0);
    return negative ? -t : t;
}

inline Pair expPair (double a, double b) noexcept { return { exp (a), exp (b) }; }
inline Pair tanhPair (double a, double b) noexcept { return { tanh (a), tanh (b) }; }
#endif

// The asymmetric saturation of the tube colour and the compressor's drive: unit slope at 0, a
// bias of 0.18 before the curve (its DC is left to the caller's blocker). `bias` is
// std::tanh (0.18 * width), computed once by the caller.
inline Pair biasedCurvePair (double a, double b, double width, double bias) noexcept
{
    const double scale = (1.0 - bias * bias) * width;
#if TORVELIN_CURVES_SSE2
    const __m128d t = tanhLanes (_mm_mul_pd (_mm_add_pd (_mm_set_pd (b, a), _mm_set1_pd (0.18)), _mm_set1_pd (width)));
    return toPair (_mm_div_pd (_mm_sub_pd (t, _mm_set1_pd (bias)), _mm_set1_pd (scale)));
#else
    const Pair t = tanhPair ((a + 0.18) * width, (b + 0.18) * width);
    return { (t.a - bias) / scale, (t.b - bias) / scale };
#endif
}

// The same curve with the inverse of its divisor, 1 / ((1 - bias^2) width), given too, for a caller
// that runs it on every sample at one width: a multiply in place of the division (the two differ
// by a rounding in the last place at most).
#if TORVELIN_CURVES_SSE2
inline __m128d biasedCurveLanes (__m128d x, double width, double bias, double inverseScale) noexcept
{
    const __m128d t = tanhLanes (_mm_mul_pd (_mm_add_pd (x, _mm_set1_pd (0.18)), _mm_set1_pd (width)));
    return _mm_mul_pd (_mm_sub_pd (t, _mm_set1_pd (bias)), _mm_set1_pd (inverseScale));
}
#endif

#if TORVELIN_CURVES_AVX
// expLanes, tanhLanes and biasedCurveLanes of four values in one AVX register, for a caller that
// has checked the processor has AVX: the same operations lane by lane (no fused multiply-adds, the
// table's steps one lane at a time), so each lane has the bits of the two-lane form.
__attribute__ ((target ("avx"))) inline __m256d expLanesAvx (__m256d x) noexcept
{
    using namespace detail;
    x = _mm256_max_pd (_mm256_set1_pd (-limit), _mm256_min_pd (_mm256_set1_pd (limit), x));
    const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (toSteps)), _mm256_set1_pd (roundMagic));
    const __m256d n = _mm256_sub_pd (shifted, _mm256_set1_pd (roundMagic));
    const __m256d r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (n, _mm256_set1_pd (stepHi))), _mm256_mul_pd (n, _mm256_set1_pd (stepLo)));

    __m256d p = _mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (c5), r), _mm256_set1_pd (c4));
    p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (c3));
    p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (c2));
    p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (1.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (1.0));

    alignas (32) uint64_t bits[4];
    _mm256_store_si256 ((__m256i*) bits, _mm256_castpd_si256 (shifted));
    return _mm256_mul_pd (p, _mm256_set_pd (stepScale (bits[3]), stepScale (bits[2]), stepScale (bits[1]), stepScale (bits[0])));
}

__attribute__ ((target ("avx"))) inline __m256d tanhLanesAvx (__m256d x) noexcept
{
    using namespace detail;
    const __m256d signMask = _mm256_set1_pd (-0.0);
    const __m256d sign = _mm256_and_pd (x, signMask);
    const __m256d ax = _mm256_min_pd (_mm256_set1_pd (tanhLimit), _mm256_andnot_pd (signMask, x));
    const __m256d e = expLanesAvx (_mm256_add_pd (ax, ax));
    const __m256d t = _mm256_sub_pd (_mm256_set1_pd (1.0), _mm256_div_pd (_mm256_set1_pd (2.0), _mm256_add_pd (e, _mm256_set1_pd (1.0))));
    return _mm256_or_pd (t, sign);
}

__attribute__ ((target ("avx"))) inline __m256d biasedCurveLanesAvx (__m256d x, double width, double bias, double inverseScale) noexcept
{
    const __m256d t = tanhLanesAvx (_mm256_mul_pd (_mm256_add_pd (x, _mm256_set1_pd (0.18)), _mm256_set1_pd (width)));
    return _mm256_mul_pd (_mm256_sub_pd (t, _mm256_set1_pd (bias)), _mm256_set1_pd (inverseScale));
}
#endif

inline Pair biasedCurvePair (double a, double b, double width, double bias, double inverseScale) noexcept
{
#if TORVELIN_CURVES_SSE2
    return toPair (biasedCurveLanes (_mm_set_pd (b, a), width, bias, inverseScale));
#else
    const Pair t = tanhPair ((a + 0.18) * width, (b + 0.18) * width);
    return { (t.a - bias) * inverseScale, (t.b - bias) * inverseScale };
#endif
}

// sin (2 pi u) of a phase in turns (finite, |u| < 2^51), for the oscillators that run every sample
// (tape wow and flutter, the grain windows): the phase less its nearest whole turn, folded into a
// quarter turn either side of 0 (sin (pi - x) = sin x), then the sine's Taylor series to the 21st
// power (truncation below 2e-18 there). Within about 2e-16 of std::sin (2 pi u), far below anything
// audible; two phases at a time in one SSE2 register. The cosine is the sine a quarter turn on.
namespace detail
{
    constexpr double twoPi = 6.283185307179586476925;
    // 1 / (2k + 1)! for k = 1 ... 10, with alternating signs.
    constexpr double s3 = -1.0 / 6.0, s5 = 1.0 / 120.0, s7 = -1.0 / 5040.0, s9 = 1.0 / 362880.0;
    constexpr double s11 = -1.0 / 39916800.0, s13 = 1.0 / 6227020800.0, s15 = -1.0 / 1307674368000.0;
    constexpr double s17 = 1.0 / 355687428096000.0, s19 = -1.0 / 121645100408832000.0;
    constexpr double s21 = 1.0 / 51090942171709440000.0;
}

#if TORVELIN_CURVES_SSE2
inline __m128d sinTurnsLanes (__m128d u) noexcept
{
    using namespace detail;
    const __m128d magic = _mm_set1_pd (roundMagic);
    __m128d r = _mm_sub_pd (u, _mm_sub_pd (_mm_add_pd (u, magic), magic)); // [-0.5, 0.5], exact
    const __m128d signMask = _mm_set1_pd (-0.0);
    const __m128d half = _mm_or_pd (_mm_set1_pd (0.5), _mm_and_pd (r, signMask)); // +-0.5 with r's sign
    const __m128d outer = _mm_cmpgt_pd (_mm_andnot_pd (signMask, r), _mm_set1_pd (0.25));
    r = _mm_or_pd (_mm_and_pd (outer, _mm_sub_pd (half, r)), _mm_andnot_pd (outer, r)); // exact
    const __m128d x = _mm_mul_pd (r, _mm_set1_pd (twoPi));
    const __m128d x2 = _mm_mul_pd (x, x);
    __m128d p = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (s21), x2), _mm_set1_pd (s19));
    p = _mm_add_pd (_mm_mul_pd (p, x2), _mm_set1_pd (s17));
    p = _mm_add_pd (_mm_mul_pd (p, x2), _mm_set1_pd (s15));
    p = _mm_add_pd (_mm_mul_pd (p, x2), _mm_set1_pd (s13));
    p = _mm_add_pd (_mm_mul_pd (p, x2), _mm_set1_pd (s11));
    p = _mm_add_pd (_mm_mul_pd (p, x2), _mm_set1_pd (s9));
    p = _mm_add_pd (_mm_mul_pd (p, x2), _mm_set1_pd (s7));
    p = _mm_add_pd (_mm_mul_pd (p, x2), _mm_set1_pd (s5));
    p = _mm_add_pd (_mm_mul_pd (p, x2), _mm_set1_pd (s3));
    return _mm_add_pd (x, _mm_mul_pd (_mm_mul_pd (p, x2), x));
}

inline Pair sinTurnsPair (double a, double b) noexcept { return toPair (sinTurnsLanes (_mm_set_pd (b, a))); }
inline double sinTurns (double u) noexcept { return _mm_cvtsd_f64 (sinTurnsLanes (_mm_set1_pd (u))); }

 #if TORVELIN_CURVES_AVX
// sinTurnsLanes of four phases in one AVX register, for a caller that has checked the processor
// has AVX: the same operations, lane by lane (no fused multiply-adds), so the same bits.
__attribute__ ((target ("avx"))) inline __m256d sinTurnsLanesAvx (__m256d u) noexcept
{
    using namespace detail;
    const __m256d magic = _mm256_set1_pd (roundMagic);
    __m256d r = _mm256_sub_pd (u, _mm256_sub_pd (_mm256_add_pd (u, magic), magic));
    const __m256d signMask = _mm256_set1_pd (-0.0);
    const __m256d half = _mm256_or_pd (_mm256_set1_pd (0.5), _mm256_and_pd (r, signMask));
    const __m256d outer = _mm256_cmp_pd (_mm256_andnot_pd (signMask, r), _mm256_set1_pd (0.25), _CMP_GT_OQ);
    r = _mm256_or_pd (_mm256_and_pd (outer, _mm256_sub_pd (half, r)), _mm256_andnot_pd (outer, r));
    const __m256d x = _mm256_mul_pd (r, _mm256_set1_pd (twoPi));
    const __m256d x2 = _mm256_mul_pd (x, x);
    __m256d p = _mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (s21), x2), _mm256_set1_pd (s19));
    p = _mm256_add_pd (_mm256_mul_pd (p, x2), _mm256_set1_pd (s17));
    p = _mm256_add_pd (_mm256_mul_pd (p, x2), _mm256_set1_pd (s15));
    p = _mm256_add_pd (_mm256_mul_pd (p, x2), _mm256_set1_pd (s13));
    p = _mm256_add_pd (_mm256_mul_pd (p, x2), _mm256_set1_pd (s11));
    p = _mm256_add_pd (_mm256_mul_pd (p, x2), _mm256_set1_pd (s9));
    p = _mm256_add_pd (_mm256_mul_pd (p, x2), _mm256_set1_pd (s7));
    p = _mm256_add_pd (_mm256_mul_pd (p, x2), _mm256_set1_pd (s5));
    p = _mm256_add_pd (_mm256_mul_pd (p, x2), _mm256_set1_pd (s3));
    return _mm256_add_pd (x, _mm256_mul_pd (_mm256_mul_pd (p, x2), x));
}
 #endif
#else
inline double sinTurns (double u) noexcept
{
    using namespace detail;
    double r = u - ((u + roundMagic) - roundMagic);
    if (r > 0.25)
        r = 0.5 - r;
    else if (r < -0.25)
        r = -0.5 - r;
    const double x = r * twoPi;
    const double x2 = x * x;
    double p = s21 * x2 + s19;
    p = p * x2 + s17;
    p = p * x2 + s15;
    p = p * x2 + s13;
    p = p * x2 + s11;
    p = p * x2 + s9;
    p = p * x2 + s7;
    p = p * x2 + s5;
    p = p * x2 + s3;
    return x + p * x2 * x;
}

inline Pair sinTurnsPair (double a, double b) noexcept { return { sinTurns (a), sinTurns (b) }; }
#endif

// log10 (x) for a finite x > 0 (normal or not): x = 2^e m with m in [sqrt 1/2, sqrt 2), and
// ln m = 2 atanh (s), s = (m - 1) / (m + 1), by its series to the 21st power (|s| < 0.172, so the
// truncation is below 1e-17). Within a few units in the last place of std::log10 (about 1e-15
// relative); the caller keeps zero, negative and non-finite values away.
inline double log10Positive (double x) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    int e = 0;
    if ((bits >> 52) == 0) // subnormal: scale into the normal range first
    {
        x *= 0x1p54;
        std::memcpy (&bits, &x, sizeof bits);
        e = -54;
    }
    e += (int) (bits >> 52) - 1023;
    bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull; // m in [1, 2)
    double m;
    std::memcpy (&m, &bits, sizeof m);
    if (m > 1.4142135623730950488)
    {
        m *= 0.5;
        ++e;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 21.0;
    p = p * s2 + 1.0 / 19.0;
    p = p * s2 + 1.0 / 17.0;
    p = p * s2 + 1.0 / 15.0;
    p = p * s2 + 1.0 / 13.0;
    p = p * s2 + 1.0 / 11.0;
    p = p * s2 + 1.0 / 9.0;
    p = p * s2 + 1.0 / 7.0;
    p = p * s2 + 1.0 / 5.0;
    p = p * s2 + 1.0 / 3.0;
    const double lnM = 2.0 * s + 2.0 * s * s2 * p;
    constexpr double log10Of2 = 0.30102999566398119521;
    constexpr double log10OfE = 0.43429448190325182765;
    return (double) e * log10Of2 + lnM * log10OfE;
}

#if TORVELIN_CURVES_SSE2
// log10Positive of two values at once, for x normal (x >= 2^-1022), finite and > 0 in both lanes:
// the same operations in the same order, so each lane has the bits of log10Positive (x). The
// caller sends any other value to log10Positive or the library itself.
inline __m128d log10NormalLanes (__m128d x) noexcept
{
    const __m128i bits = _mm_castpd_si128 (x);
    // The biased exponent as a double: its bits under those of 2^52, less 2^52 (exact).
    const __m128d twoTo52 = _mm_set1_pd (0x1p52);
    const __m128d biased = _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (bits, 52), _mm_castpd_si128 (twoTo52))), twoTo52);
    __m128d e = _mm_sub_pd (biased, _mm_set1_pd (1023.0));
    const __m128i mantissa = _mm_set1_epi64x ((long long) 0x000fffffffffffffull);
    __m128d m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, mantissa), _mm_castpd_si128 (_mm_set1_pd (1.0))));
    const __m128d big = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730950488));
    m = _mm_or_pd (_mm_and_pd (big, _mm_mul_pd (m, _mm_set1_pd (0.5))), _mm_andnot_pd (big, m));
    e = _mm_add_pd (e, _mm_and_pd (big, _mm_set1_pd (1.0)));
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d s = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
    const __m128d s2 = _mm_mul_pd (s, s);
    __m128d p = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (1.0 / 21.0), s2), _mm_set1_pd (1.0 / 19.0));
    p = _mm_add_pd (_mm_mul_pd (p, s2), _mm_set1_pd (1.0 / 17.0));
    p = _mm_add_pd (_mm_mul_pd (p, s2), _mm_set1_pd (1.0 / 15.0));
    p = _mm_add_pd (_mm_mul_pd (p, s2), _mm_set1_pd (1.0 / 13.0));
    p = _mm_add_pd (_mm_mul_pd (p, s2), _mm_set1_pd (1.0 / 11.0));
    p = _mm_add_pd (_mm_mul_pd (p, s2), _mm_set1_pd (1.0 / 9.0));
    p = _mm_add_pd (_mm_mul_pd (p, s2), _mm_set1_pd (1.0 / 7.0));
    p = _mm_add_pd (_mm_mul_pd (p, s2), _mm_set1_pd (1.0 / 5.0));
    p = _mm_add_pd (_mm_mul_pd (p, s2), _mm_set1_pd (1.0 / 3.0));
    const __m128d twoS = _mm_mul_pd (_mm_set1_pd (2.0), s);
    const __m128d lnM = _mm_add_pd (twoS, _mm_mul_pd (_mm_mul_pd (twoS, s2), p));
    return _mm_add_pd (_mm_mul_pd (e, _mm_set1_pd (0.30102999566398119521)), _mm_mul_pd (lnM, _mm_set1_pd (0.43429448190325182765)));
}

 #if TORVELIN_CURVES_AVX
// log10NormalLanes of four values in one AVX register, for a caller that has checked the processor
// has AVX and that every lane is normal, finite and > 0: the same operations in the same order
// (the exponent's shift on each 128-bit half), so each lane has the bits of log10Positive (x).
__attribute__ ((target ("avx"))) inline __m256d log10NormalLanesAvx (__m256d x) noexcept
{
    const __m128d twoTo52 = _mm_set1_pd (0x1p52);
    const __m128i lowBits = _mm_castpd_si128 (_mm256_castpd256_pd128 (x));
    const __m128i highBits = _mm_castpd_si128 (_mm256_extractf128_pd (x, 1));
    const __m128d lowBiased = _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (lowBits, 52), _mm_castpd_si128 (twoTo52))), twoTo52);
    const __m128d highBiased = _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (highBits, 52), _mm_castpd_si128 (twoTo52))), twoTo52);
    __m256d e = _mm256_sub_pd (_mm256_insertf128_pd (_mm256_castpd128_pd256 (lowBiased), highBiased, 1), _mm256_set1_pd (1023.0));
    const __m256d mantissa = _mm256_castsi256_pd (_mm256_set1_epi64x ((long long) 0x000fffffffffffffull));
    const __m256d one = _mm256_set1_pd (1.0);
    __m256d m = _mm256_or_pd (_mm256_and_pd (x, mantissa), one);
    const __m256d big = _mm256_cmp_pd (m, _mm256_set1_pd (1.4142135623730950488), _CMP_GT_OQ);
    m = _mm256_or_pd (_mm256_and_pd (big, _mm256_mul_pd (m, _mm256_set1_pd (0.5))), _mm256_andnot_pd (big, m));
    e = _mm256_add_pd (e, _mm256_and_pd (big, one));
    const __m256d s = _mm256_div_pd (_mm256_sub_pd (m, one), _mm256_add_pd (m, one));
    const __m256d s2 = _mm256_mul_pd (s, s);
    __m256d p = _mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (1.0 / 21.0), s2), _mm256_set1_pd (1.0 / 19.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s2), _mm256_set1_pd (1.0 / 17.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s2), _mm256_set1_pd (1.0 / 15.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s2), _mm256_set1_pd (1.0 / 13.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s2), _mm256_set1_pd (1.0 / 11.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s2), _mm256_set1_pd (1.0 / 9.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s2), _mm256_set1_pd (1.0 / 7.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s2), _mm256_set1_pd (1.0 / 5.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s2), _mm256_set1_pd (1.0 / 3.0));
    const __m256d twoS = _mm256_mul_pd (_mm256_set1_pd (2.0), s);
    const __m256d lnM = _mm256_add_pd (twoS, _mm256_mul_pd (_mm256_mul_pd (twoS, s2), p));
    return _mm256_add_pd (_mm256_mul_pd (e, _mm256_set1_pd (0.30102999566398119521)), _mm256_mul_pd (lnM, _mm256_set1_pd (0.43429448190325182765)));
}
 #endif
#endif

// Float-precision forms for the stages whose result is rounded to a float sample soon after (the
// compressor's gain computer, gain and drive, the tape's curve, the drift's level): each within a
// few float units in the last place (about 4e-7 at worst, relative), far below anything audible and
// below the float output's own rounding in the loud part of a signal. The four-lane SSE forms, the
// eight-lane AVX forms and the one-value forms do the same float operations lane by lane (no fused
// multiply-adds), so a lane has the same bits whichever form ran it: mono is the left of stereo and
// Windows (SSE only) is Linux.
namespace detail
{
    // tanh (x) = x P (x^2) / Q (x^2), a rational fit on |x| <= 7.9053 (beyond it tanh is 1 in float).
    constexpr float tanhClamp = 7.90531110763549805f;
    constexpr float tp13 = -2.76076847742355e-16f, tp11 = 2.00018790482477e-13f, tp9 = -8.60467152213735e-11f;
    constexpr float tp7 = 5.12229709037114e-08f, tp5 = 1.48572235717979e-05f, tp3 = 6.37261928875436e-04f;
    constexpr float tp1 = 4.89352455891786e-03f;
    constexpr float tq6 = 1.19825839466702e-06f, tq4 = 1.18534705686654e-04f, tq2 = 2.26843463243900e-03f;
    constexpr float tq0 = 4.89352518554385e-03f;

    // exp (x) as 2^n e^r, |r| <= ln 2 / 2, by a degree-7 polynomial; x clamped to +-87.
    constexpr float expClamp = 87.0f, expToSteps = 1.44269504088896341f, expRound = 12582912.0f;
    constexpr float expHi = 0.693359375f, expLo = -2.12194440e-4f;
    constexpr float ep6 = 1.9875691500e-4f, ep5 = 1.3981999507e-3f, ep4 = 8.3334519073e-3f, ep3 = 4.1665795894e-2f;
    constexpr float ep2 = 1.6666665459e-1f, ep1 = 5.0000001201e-1f;

    constexpr float log10Of2f = 0.30102999566398119521f, log10OfEf = 0.43429448190325182765f;
}

#if TORVELIN_CURVES_SSE2
// The numerator and denominator of tanh (x): tanh (x) = p / q. A NaN stays NaN; an infinity is
// clamped (as tanh itself saturates).
inline void tanhPartsFloatLanes (__m128 x, __m128& p, __m128& q) noexcept
{
    using namespace detail;
    x = _mm_max_ps (_mm_set1_ps (-tanhClamp), _mm_min_ps (_mm_set1_ps (tanhClamp), x));
    const __m128 x2 = _mm_mul_ps (x, x);
    __m128 n = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (tp13), x2), _mm_set1_ps (tp11));
    n = _mm_add_ps (_mm_mul_ps (n, x2), _mm_set1_ps (tp9));
    n = _mm_add_ps (_mm_mul_ps (n, x2), _mm_set1_ps (tp7));
    n = _mm_add_ps (_mm_mul_ps (n, x2), _mm_set1_ps (tp5));
    n = _mm_add_ps (_mm_mul_ps (n, x2), _mm_set1_ps (tp3));
    n = _mm_add_ps (_mm_mul_ps (n, x2), _mm_set1_ps (tp1));
    p = _mm_mul_ps (n, x);
    __m128 d = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (tq6), x2), _mm_set1_ps (tq4));
    d = _mm_add_ps (_mm_mul_ps (d, x2), _mm_set1_ps (tq2));
    q = _mm_add_ps (_mm_mul_ps (d, x2), _mm_set1_ps (tq0));
}

// tanh (x + a) - tanh (a), scaled: scale tanh (x) / (1 + tanh (a) tanh (x)) with bias = tanh (a),
// the addition theorem, so a small x keeps its relative precision beside the offset a. The
// compressor's drive is this with scale 1 / ((1 - bias^2) width) folded in, the tape's with its
// ceiling (1 - bias^2).
inline __m128 offsetTanhFloatLanes (__m128 x, __m128 bias, __m128 scale) noexcept
{
    __m128 p, q;
    tanhPartsFloatLanes (x, p, q);
    return _mm_div_ps (_mm_mul_ps (p, scale), _mm_add_ps (q, _mm_mul_ps (bias, p)));
}

inline __m128 expFloatLanes (__m128 x) noexcept
{
    using namespace detail;
    x = _mm_max_ps (_mm_set1_ps (-expClamp), _mm_min_ps (_mm_set1_ps (expClamp), x));
    const __m128 n = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (x, _mm_set1_ps (expToSteps)), _mm_set1_ps (expRound)), _mm_set1_ps (expRound));
    const __m128 r = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (n, _mm_set1_ps (expHi))), _mm_mul_ps (n, _mm_set1_ps (expLo)));
    __m128 p = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (ep6), r), _mm_set1_ps (ep5));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (ep4));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (ep3));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (ep2));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (ep1));
    const __m128 y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (p, _mm_mul_ps (r, r)), r), _mm_set1_ps (1.0f));
    // 2^n from n's bits (a NaN's n converts to the integer indefinite, but p carries the NaN).
    const __m128i scale = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (n), _mm_set1_epi32 (127)), 23);
    return _mm_mul_ps (y, _mm_castsi128_ps (scale));
}

// log10 (x) for x normal, finite and > 0: x = 2^e m, m in [sqrt 1/2, sqrt 2), ln m = 2 atanh (s),
// s = (m - 1) / (m + 1), to the 9th power. Within about a float unit in the last place of the
// result. A NaN or an infinity comes out as itself.
inline __m128 log10FloatLanes (__m128 x) noexcept
{
    using namespace detail;
    const __m128i bits = _mm_castps_si128 (x);
    __m128 e = _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127)));
    const __m128 one = _mm_set1_ps (1.0f);
    __m128 m = _mm_or_ps (_mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x007fffff))), one);
    const __m128 big = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356237f));
    m = _mm_or_ps (_mm_and_ps (big, _mm_mul_ps (m, _mm_set1_ps (0.5f))), _mm_andnot_ps (big, m));
    e = _mm_add_ps (e, _mm_and_ps (big, one));
    const __m128 s = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const __m128 s2 = _mm_mul_ps (s, s);
    __m128 p = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (1.0f / 9.0f), s2), _mm_set1_ps (1.0f / 7.0f));
    p = _mm_add_ps (_mm_mul_ps (p, s2), _mm_set1_ps (1.0f / 5.0f));
    p = _mm_add_ps (_mm_mul_ps (p, s2), _mm_set1_ps (1.0f / 3.0f));
    const __m128 twoS = _mm_add_ps (s, s);
    const __m128 lnM = _mm_add_ps (twoS, _mm_mul_ps (_mm_mul_ps (twoS, s2), p));
    const __m128 y = _mm_add_ps (_mm_mul_ps (e, _mm_set1_ps (log10Of2f)), _mm_mul_ps (lnM, _mm_set1_ps (log10OfEf)));
    const __m128 odd = _mm_cmpnle_ps (x, _mm_set1_ps (3.40282347e+38f)); // infinite or NaN
    return _mm_or_ps (_mm_and_ps (odd, x), _mm_andnot_ps (odd, y));
}

// The one-value forms for the few samples a run leaves over (lane 0 of the four-lane forms).
inline float offsetTanhFloat (float x, float bias, float scale) noexcept
{
    return _mm_cvtss_f32 (offsetTanhFloatLanes (_mm_set_ss (x), _mm_set_ss (bias), _mm_set_ss (scale)));
}
inline float expFloat (float x) noexcept { return _mm_cvtss_f32 (expFloatLanes (_mm_set_ss (x))); }

 #if TORVELIN_CURVES_AVX
__attribute__ ((target ("avx"))) inline __m256 offsetTanhFloatLanesAvx (__m256 x, __m256 bias, __m256 scale) noexcept
{
    using namespace detail;
    x = _mm256_max_ps (_mm256_set1_ps (-tanhClamp), _mm256_min_ps (_mm256_set1_ps (tanhClamp), x));
    const __m256 x2 = _mm256_mul_ps (x, x);
    __m256 n = _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (tp13), x2), _mm256_set1_ps (tp11));
    n = _mm256_add_ps (_mm256_mul_ps (n, x2), _mm256_set1_ps (tp9));
    n = _mm256_add_ps (_mm256_mul_ps (n, x2), _mm256_set1_ps (tp7));
    n = _mm256_add_ps (_mm256_mul_ps (n, x2), _mm256_set1_ps (tp5));
    n = _mm256_add_ps (_mm256_mul_ps (n, x2), _mm256_set1_ps (tp3));
    n = _mm256_add_ps (_mm256_mul_ps (n, x2), _mm256_set1_ps (tp1));
    const __m256 p = _mm256_mul_ps (n, x);
    __m256 d = _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (tq6), x2), _mm256_set1_ps (tq4));
    d = _mm256_add_ps (_mm256_mul_ps (d, x2), _mm256_set1_ps (tq2));
    const __m256 q = _mm256_add_ps (_mm256_mul_ps (d, x2), _mm256_set1_ps (tq0));
    return _mm256_div_ps (_mm256_mul_ps (p, scale), _mm256_add_ps (q, _mm256_mul_ps (bias, p)));
}

__attribute__ ((target ("avx"))) inline __m256 expFloatLanesAvx (__m256 x) noexcept
{
    using namespace detail;
    x = _mm256_max_ps (_mm256_set1_ps (-expClamp), _mm256_min_ps (_mm256_set1_ps (expClamp), x));
    const __m256 n = _mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (x, _mm256_set1_ps (expToSteps)), _mm256_set1_ps (expRound)),
                                    _mm256_set1_ps (expRound));
    const __m256 r = _mm256_sub_ps (_mm256_sub_ps (x, _mm256_mul_ps (n, _mm256_set1_ps (expHi))), _mm256_mul_ps (n, _mm256_set1_ps (expLo)));
    __m256 p = _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (ep6), r), _mm256_set1_ps (ep5));
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (ep4));
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (ep3));
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (ep2));
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (ep1));
    const __m256 y = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (p, _mm256_mul_ps (r, r)), r), _mm256_set1_ps (1.0f));
    // AVX has no eight-lane integer arithmetic: the exponent's bits on each half.
    const __m256i ni = _mm256_cvttps_epi32 (n);
    const __m128i bias = _mm_set1_epi32 (127);
    const __m128i low = _mm_slli_epi32 (_mm_add_epi32 (_mm256_castsi256_si128 (ni), bias), 23);
    const __m128i high = _mm_slli_epi32 (_mm_add_epi32 (_mm256_extractf128_si256 (ni, 1), bias), 23);
    return _mm256_mul_ps (y, _mm256_castsi256_ps (_mm256_insertf128_si256 (_mm256_castsi128_si256 (low), high, 1)));
}

__attribute__ ((target ("avx"))) inline __m256 log10FloatLanesAvx (__m256 x) noexcept
{
    using namespace detail;
    const __m128i lowBits = _mm_castps_si128 (_mm256_castps256_ps128 (x));
    const __m128i highBits = _mm_castps_si128 (_mm256_extractf128_ps (x, 1));
    const __m128i unbias = _mm_set1_epi32 (127);
    const __m128i lowE = _mm_sub_epi32 (_mm_srli_epi32 (lowBits, 23), unbias);
    const __m128i highE = _mm_sub_epi32 (_mm_srli_epi32 (highBits, 23), unbias);
    __m256 e = _mm256_cvtepi32_ps (_mm256_insertf128_si256 (_mm256_castsi128_si256 (lowE), highE, 1));
    const __m256 one = _mm256_set1_ps (1.0f);
    __m256 m = _mm256_or_ps (_mm256_and_ps (x, _mm256_castsi256_ps (_mm256_set1_epi32 (0x007fffff))), one);
    const __m256 big = _mm256_cmp_ps (m, _mm256_set1_ps (1.41421356237f), _CMP_GT_OQ);
    m = _mm256_or_ps (_mm256_and_ps (big, _mm256_mul_ps (m, _mm256_set1_ps (0.5f))), _mm256_andnot_ps (big, m));
    e = _mm256_add_ps (e, _mm256_and_ps (big, one));
    const __m256 s = _mm256_div_ps (_mm256_sub_ps (m, one), _mm256_add_ps (m, one));
    const __m256 s2 = _mm256_mul_ps (s, s);
    __m256 p = _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (1.0f / 9.0f), s2), _mm256_set1_ps (1.0f / 7.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, s2), _mm256_set1_ps (1.0f / 5.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, s2), _mm256_set1_ps (1.0f / 3.0f));
    const __m256 twoS = _mm256_add_ps (s, s);
    const __m256 lnM = _mm256_add_ps (twoS, _mm256_mul_ps (_mm256_mul_ps (twoS, s2), p));
    const __m256 y = _mm256_add_ps (_mm256_mul_ps (e, _mm256_set1_ps (log10Of2f)), _mm256_mul_ps (lnM, _mm256_set1_ps (log10OfEf)));
    const __m256 odd = _mm256_cmp_ps (x, _mm256_set1_ps (3.40282347e+38f), _CMP_NLE_UQ);
    return _mm256_or_ps (_mm256_and_ps (odd, x), _mm256_andnot_ps (odd, y));
}
 #endif
#endif

} // namespace torvelin::mix::curves
