#pragma once

// What the cube FX engine's files share: the crossover's groups and limits, the phase, count and
// delay-line helpers, and the crossover's second-order step. For the engine's own files only.

#include "dsp/CubeFxEngine.h"
#include "dsp/mix/FastCurves.h"

#include <cmath>
#include <cstdint>
#include <limits>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define TORVELIN_CUBE_STAGES_SSE2 1
#else
 #define TORVELIN_CUBE_STAGES_SSE2 0
#endif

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

constexpr double piDouble = 3.14159265358979323846;

// The float nearest w is the same for every value within `margin` of w (rounding is monotone).
inline bool roundsAlike (double w, double margin) noexcept
{
    return (float) (w - margin) == (float) (w + margin);
}

// The CRYSTAL taps' windows 0.5 cos (2 pi z) + 0.5 for two phases in turns, in float. The fast
// cosine (the sine a quarter turn on) is within about 2e-15 of std::cos; where that could move
// the float (a window within 1e-13 of the boundary between two floats, a few in a million) the
// library's cosine decides, so the windows are std::cos's to the bit.
inline void tapWindowsFrom (double cos0, double cos1, double z0, double z1, float* window) noexcept
{
    const double w[2] { 0.5 * cos0 + 0.5, 0.5 * cos1 + 0.5 };
    const double z[2] { z0, z1 };
    for (int k = 0; k < 2; ++k)
        window[k] = roundsAlike (w[k], 1.0e-13) ? (float) w[k] : (float) (0.5 * std::cos (2.0 * piDouble * z[k]) + 0.5);
}

// tapWindowsFrom the fast cosines (sinTurns (z + 0.25)) of the two phases.
inline void tapWindows (double z0, double z1, float* window) noexcept
{
    const auto c = mix::curves::sinTurnsPair (z0 + 0.25, z1 + 0.25);
    tapWindowsFrom (c.a, c.b, z0, z1, window);
}

// A read of a delay line, wrapped into it (position 0 is the line's start): the two neighbours and
// the fraction between.
struct LineTap
{
    int at = 0, next = 0, wraps = 0;
    float fraction = 0.0f;

    bool operator== (const LineTap& o) const noexcept
    {
        return at == o.at && next == o.next && wraps == o.wraps && fraction == o.fraction;
    }
};

// The tap at a position already wrapped (at least 0, or NaN): the floor is the truncation there.
inline LineTap tapAtWrapped (int length, double wrapped, int wraps) noexcept
{
    LineTap t;
    t.wraps = wraps;
    const auto i0 = (int64_t) wrapped;
    t.fraction = (float) (wrapped - (double) i0);
    // i0 is at least 0 here and almost always below the length: the remainder without a division.
    t.at = i0 < (int64_t) length ? (int) i0 : (int) (i0 % length);
    t.next = t.at + 1 == length ? 0 : t.at + 1;
    return t;
}

inline LineTap tapAt (int length, double pos) noexcept
{
    int wraps = 0;
    while (pos < 0.0)
    {
        pos += (double) length;
        ++wraps;
    }
    return tapAtWrapped (length, pos, wraps);
}

inline float readTap (const float* line, const LineTap& t) noexcept
{
    const float a = line[t.at];
    const float b = line[t.next];
    return a + (b - a) * t.fraction;
}

inline float readWrapped (const float* line, int length, double pos) noexcept
{
    return readTap (line, tapAt (length, pos));
}

// The DRIFT read from the slow wobble's phase (position (sine) gives the read position), with the
// fast sine where no error of it can change the read: the tap is the same at both ends of a
// margin well above that error (the sine's 1.2e-15, scaled by the depth and the sample rate, and
// the roundings after it: below 1e-11 at 48 kHz), so it is the same at the library's value too.
// Elsewhere (about one read in a thousand) the library's sine decides.
// The margin also covers the rounding of the wrap (pos + length), so the test runs on the wrapped
// position: no whole position and no boundary between two floats of the fraction within it, and
// both ends wrapped alike.
template <typename Position>
inline LineTap driftTapFrom (int length, double slowPhase, double fastSine, Position position) noexcept
{
    const double pos = position (fastSine);
    const double margin = 2.0e-11 + 1.0e-15 * (double) length;
    const auto n = (double) length;
    if (pos >= margin || (pos < -margin && pos > margin - n))
    {
        const int wraps = pos < 0.0 ? 1 : 0;
        const double wrapped = pos < 0.0 ? pos + n : pos;
        const double fraction = wrapped - (double) (int64_t) wrapped;
        if (fraction >= margin && fraction + margin < 1.0 && roundsAlike (fraction, margin))
            return tapAtWrapped (length, wrapped, wraps);
    }
    return tapAt (length, position (std::sin (2.0 * piDouble * slowPhase)));
}

// driftTapFrom the fast sine of the phase (mix::curves::sinTurns (slowPhase)).
template <typename Position>
inline LineTap driftTap (int length, double slowPhase, Position position) noexcept
{
    return driftTapFrom (length, slowPhase, mix::curves::sinTurns (slowPhase), position);
}

// std::round (x) for a float, without the library call: the whole part, one up (away from
// zero) from a fraction of a half, and x's sign (so -0.3 gives -0). Both steps are exact.
inline float roundHalfAway (float x) noexcept
{
    const float ax = std::abs (x);
    if (! (ax < 8388608.0f)) // 2^23 and above are whole already; infinities and NaN pass
        return x;
    float t = (float) (int32_t) ax;
    if (ax - t >= 0.5f)
        t += 1.0f;
    return std::copysign (t, x);
}

#if TORVELIN_CUBE_STAGES_SSE2
// roundHalfAway lane by lane, without a branch: the truncation through a whole number, the half's
// step as a sum of 0 or 1 (t is whole and not negative, so t + 0 is t), x's sign; 2^23 and above,
// infinities and NaN pass. The same values.
inline __m128 roundHalfAwayLanes (__m128 x) noexcept
{
    const __m128 signMask = _mm_set1_ps (-0.0f);
    const __m128 ax = _mm_andnot_ps (signMask, x);
    const __m128 small = _mm_cmplt_ps (ax, _mm_set1_ps (8388608.0f));
    const __m128 t = _mm_cvtepi32_ps (_mm_cvttps_epi32 (ax));
    const __m128 up = _mm_and_ps (_mm_cmpge_ps (_mm_sub_ps (ax, t), _mm_set1_ps (0.5f)), _mm_set1_ps (1.0f));
    const __m128 r = _mm_or_ps (_mm_add_ps (t, up), _mm_and_ps (x, signMask));
    return _mm_or_ps (_mm_and_ps (small, r), _mm_andnot_ps (small, x));
}
#endif

// std::floor for the history positions (far inside +-2^52): the truncation, one down where it
// rounded a negative value up, and a whole x itself (so -0 stays -0). Exact.
inline double floorOf (double x) noexcept
{
    const auto t = (double) (int64_t) x;
    return t > x ? t - 1.0 : (t == x ? x : t);
}

#if TORVELIN_CUBE_STAGES_SSE2
// floorOf two positions at once (|x| < 2^51, which every history position is): x rounded to the
// nearest whole by the 1.5 * 2^52 shift, one less where that rounded up, x itself where it is
// whole; the shifted value's low bits are the whole number's, so the ring indices (the floors
// masked by `mask`, a power of two less one) come from them. Returns the fractions x - floor,
// exact, in float in lanes 0 and 1.
inline __m128 splitPositions (__m128d x, size_t* index, int64_t mask) noexcept
{
    const __m128d shift = _mm_set1_pd (6755399441055744.0);
    const __m128d shifted = _mm_add_pd (x, shift);
    const __m128d r = _mm_sub_pd (shifted, shift);
    const __m128d up = _mm_cmpgt_pd (r, x), whole = _mm_cmpeq_pd (r, x);
    const __m128d down = _mm_or_pd (_mm_and_pd (whole, x), _mm_andnot_pd (whole, _mm_sub_pd (r, _mm_and_pd (up, _mm_set1_pd (1.0)))));
    const __m128i low = _mm_and_si128 (_mm_add_epi64 (_mm_castpd_si128 (shifted), _mm_castpd_si128 (up)), _mm_set1_epi64x (mask));
    index[0] = (size_t) _mm_cvtsi128_si64 (low);
    index[1] = (size_t) _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (low, low));
    return _mm_cvtpd_ps (_mm_sub_pd (x, down));
}
#endif

// The crossover stages run the section's second-order step written out on the group's design,
// which is always second order, so the inner loops skip the order dispatch.
inline float secondOrderStep (IirSection& s, const float* k, float x) noexcept
{
    const float y = k[0] * x + s.s1;
    s.s1 = k[1] * x - k[3] * y + s.s2;
    s.s2 = k[2] * x - k[4] * y;
    return y;
}

#if TORVELIN_CUBE_STAGES_SSE2
// Up to four chains of four second-order sections side by side, one chain to a lane: lane l runs
// chains[l][0] ... chains[l][3], the first two on designs[l][0], the last two on designs[l][1]
// (a band: two stages of two sections). Each lane is secondOrderStep's arithmetic, so the
// results are the scalar chains' to the bit. A null chain leaves its lane at zero.
struct FourChains
{
    __m128 k[2][5];
    __m128 s1[4], s2[4];
    IirSection* const (*chains)[4];

    FourChains (IirSection* const (&sectionChains)[4][4], const float* const (&designs)[4][2]) noexcept
        : chains (sectionChains)
    {
        alignas (16) float lanes[4];
        for (int d = 0; d < 2; ++d)
            for (int j = 0; j < 5; ++j)
            {
                for (int l = 0; l < 4; ++l)
                    lanes[l] = chains[l][0] != nullptr ? designs[l][d][j] : 0.0f;
                k[d][j] = _mm_load_ps (lanes);
            }
        for (int j = 0; j < 4; ++j)
        {
            for (int l = 0; l < 4; ++l)
                lanes[l] = chains[l][j] != nullptr ? chains[l][j]->s1 : 0.0f;
            s1[j] = _mm_load_ps (lanes);
            for (int l = 0; l < 4; ++l)
                lanes[l] = chains[l][j] != nullptr ? chains[l][j]->s2 : 0.0f;
            s2[j] = _mm_load_ps (lanes);
        }
    }

    __m128 run (__m128 x) noexcept
    {
        for (int j = 0; j < 4; ++j)
        {
            const __m128* c = k[j / 2];
            const __m128 y = _mm_add_ps (_mm_mul_ps (c[0], x), s1[j]);
            s1[j] = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c[1], x), _mm_mul_ps (c[3], y)), s2[j]);
            s2[j] = _mm_sub_ps (_mm_mul_ps (c[2], x), _mm_mul_ps (c[4], y));
            x = y;
        }
        return x;
    }

    // The states back into the sections.
    void store() const noexcept
    {
        alignas (16) float a[4], b[4];
        for (int j = 0; j < 4; ++j)
        {
            _mm_store_ps (a, s1[j]);
            _mm_store_ps (b, s2[j]);
            for (int l = 0; l < 4; ++l)
                if (chains[l][j] != nullptr)
                {
                    chains[l][j]->s1 = a[l];
                    chains[l][j]->s2 = b[l];
                }
        }
    }
};
#endif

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
