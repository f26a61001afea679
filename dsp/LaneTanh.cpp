// The lanes follow the float tanh and expm1 of fdlibm, whose notice is kept here:
//
// ====================================================
// Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//
// Developed at SunPro, a Sun Microsystems, Inc. business.
// Permission to use, copy, modify, and distribute this
// software is freely granted, provided that this notice
// is preserved.
// ====================================================
//
// (Conversion to float by Ian Lance Taylor, Cygnus Support.)
//
// Each branch of the scalar functions is computed for every lane and the lane's own branch is
// selected, with the scalar code's float operations in its order; nothing may be fused (a fused
// multiply-add rounds once where the scalar code rounds twice), hence no FMA target below.

#include "dsp/LaneTanh.h"

#include <cstdint>
#include <cstring>

#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_LANE_TANH_AVX2 1 // (not on Windows, whose compilers do not keep the stack aligned for AVX spills)
#else
 #define TORVELIN_LANE_TANH_AVX2 0
#endif

#if defined (__FMA__)
 #pragma GCC optimize ("fp-contract=off")
#endif
// The eight-lane helpers are inlined into the AVX2 loop only; no value crosses a call in a 32-byte register.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace torvelin::lanetanh
{

namespace
{
    typedef float F4 __attribute__ ((vector_size (16)));
    typedef int32_t I4 __attribute__ ((vector_size (16)));
    typedef uint32_t U4 __attribute__ ((vector_size (16)));
#if TORVELIN_LANE_TANH_AVX2
    typedef float F8 __attribute__ ((vector_size (32)));
    typedef int32_t I8 __attribute__ ((vector_size (32)));
    typedef uint32_t U8 __attribute__ ((vector_size (32)));
#endif

    // expm1 of a (in lanes) for the arguments tanh gives it: 2|x| for 1 <= |x| < 22, -2|x| for
    // |x| < 1. (So the scalar code's k = 1 case and its overflow and -1 limits never arise.)
    // Every lane is worked out, also those whose input takes another branch (|x| >= 22, an
    // infinity, a NaN): their k is held to a range where its sums and shifts are defined, and the
    // exponent arithmetic runs unsigned (the same bits as two's complement), so those lanes' results,
    // thrown away later, never overflow a signed integer.
    template <typename F, typename I, typename U>
    inline __attribute__ ((always_inline)) F expm1Lanes (F a) noexcept
    {
        constexpr float ln2Hi = 6.9313812256e-01f, ln2Lo = 9.0580006145e-06f, invLn2 = 1.4426950216e+00f;
        constexpr float q1 = -3.3333335072e-02f, q2 = 1.5873016091e-03f, q3 = -7.9365076090e-05f, q4 = 4.0082177293e-06f,
                        q5 = -2.0109921195e-07f;
        const F one = F {} + 1.0f, half = F {} + 0.5f;

        const I ha = (I) a;
        const I hx = ha & 0x7fffffff;
        const I negative = ha < 0;

        // Argument reduction: a = k ln2 + r, |r| <= 0.5 ln2; k = +-1 just above 0.5 ln2 (where
        // the scalar code's own branch gives the same hi and lo as the general form with t = +-1),
        // 0 below it.
        F kRounded = invLn2 * a + (negative ? -half : half);
        kRounded = kRounded > 128.0f ? F {} + 128.0f : kRounded; // (|k| <= 64 on the lanes that are used)
        kRounded = kRounded < -128.0f ? F {} - 128.0f : kRounded;
        kRounded = kRounded == kRounded ? kRounded : F {};
        I k = __builtin_convertvector (kRounded, I);
        k = hx < 0x3f851592 ? (negative ? I {} - 1 : I {} + 1) : k;
        k = hx > 0x3eb17218 ? k : I {};
        const F t = __builtin_convertvector (k, F);
        const F hi = a - t * ln2Hi;
        const F lo = t * ln2Lo;
        const F x = hi - lo;
        const F c = (hi - x) - lo;

        const F hfx = 0.5f * x;
        const F hxs = x * hfx;
        const F r1 = one + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
        const F t3 = 3.0f - r1 * hfx;
        const F e = hxs * ((r1 - t3) / (6.0f - x * t3));

        const F atZero = x - (x * e - hxs);
        const F ek = (x * (e - c) - c) - hxs;
        const F atMinusOne = 0.5f * (x - ek) - 0.5f;
        const U exponentShift = (U) k << 23;
        const F pow2MinusK = (F) ((U {} + 0x7fu - (U) k) << 23); // 2^-k, as the scalar code builds it
        const F farOut = (F) ((U) (one - (ek - x)) + exponentShift) - 1.0f;      // k <= -2 or k > 56
        const F below23 = (F) ((U) ((one - pow2MinusK) - (ek - x)) + exponentShift); // 2 <= k < 23 (1 - 2^-k exact)
        const F from23 = (F) ((U) ((x - (ek + pow2MinusK)) + one) + exponentShift);  // 23 <= k <= 56

        F y = k < 23 ? below23 : from23;
        y = (k <= -2) | (k > 56) ? farOut : y;
        y = k == -1 ? atMinusOne : y;
        y = k == 0 ? atZero : y;
        // |a| < 2^-25: a itself, as the scalar code returns it.
        const F huge = F {} + 1.0e30f;
        return hx < 0x33000000 ? a - ((huge + a) - (huge + a)) : y;
    }

    template <typename F, typename I, typename U>
    inline __attribute__ ((always_inline)) F tanhLanes (F x) noexcept
    {
        const F one = F {} + 1.0f, two = F {} + 2.0f;
        const I jx = (I) x;
        const I ix = jx & 0x7fffffff;
        const F ax = (F) ix;
        const I fromOne = ix >= 0x3f800000;

        const F t = expm1Lanes<F, I, U> (fromOne ? 2.0f * ax : -2.0f * ax);
        F z = fromOne ? one - two / (t + two) : -t / (t + two);
        z = ix >= 0x41b00000 ? one : z; // |x| >= 22 (1 - 1e-30 rounds to 1)
        z = jx >= 0 ? z : -z;
        z = ix < 0x24000000 ? x * (one + x) : z; // |x| < 2^-55 (and x = +-0, returned as it is)
        z = ix == 0 ? x : z;
        // Infinities give +-1, a NaN itself (quieted).
        return ix >= 0x7f800000 ? one / x + (jx >= 0 ? one : -one) : z;
    }

    // Whole groups of lanes from i on; returns where they end.
    template <typename F, typename I, typename U>
    inline __attribute__ ((always_inline)) int tanhGroups (const float* in, float* out, int i, int n) noexcept
    {
        constexpr int width = (int) (sizeof (F) / sizeof (float));
        for (; i + width <= n; i += width)
        {
            F x;
            std::memcpy (&x, in + i, sizeof x);
            x = tanhLanes<F, I, U> (x);
            std::memcpy (out + i, &x, sizeof x);
        }
        return i;
    }

    int tanhFours (const float* in, float* out, int i, int n) noexcept { return tanhGroups<F4, I4, U4> (in, out, i, n); }

#if TORVELIN_LANE_TANH_AVX2
    // Asked once at load time, so the audio thread never waits on a first-use guard.
    const bool processorHasAvx2 = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx2") != 0; }();

    __attribute__ ((target ("avx2"))) int tanhEights (const float* in, float* out, int n) noexcept
    {
        return tanhGroups<F8, I8, U8> (in, out, 0, n);
    }
#endif
} // namespace

void tanhMany (const float* in, float* out, int n) noexcept
{
    int i = 0;
#if TORVELIN_LANE_TANH_AVX2
    if (processorHasAvx2)
        i = tanhEights (in, out, n);
#endif
    i = tanhFours (in, out, i, n);
    if (i < n)
    {
        float rest[4] {};
        std::memcpy (rest, in + i, sizeof (float) * (size_t) (n - i));
        tanhFours (rest, rest, 0, 4);
        std::memcpy (out + i, rest, sizeof (float) * (size_t) (n - i));
    }
}

float tanhOne (float x) noexcept
{
    F4 v {};
    v[0] = x;
    return tanhLanes<F4, I4, U4> (v)[0];
}

} // namespace torvelin::lanetanh
