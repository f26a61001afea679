#include "dsp/mix/EqFirProducts.h"

#include <juce_core/juce_core.h>

#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

// The multiply-accumulate of the FIR modes' convolution at every vector width.

namespace torvelin::mix
{

namespace
{
    // The loop of firSumsOfProducts `lanes` bins to a register (P the intrinsics' prefix: _mm,
    // _mm256, _mm512), two registers of real and two of imaginary parts at a time: per bin,
    // re += xr kr - xi ki and im += xi kr + xr ki, partition after partition, the arithmetic of
    // the plain loop at every width, so every width gives the same bits. Every output's sums of
    // one group of bins are taken before the next group's, so the delay-line blocks the first
    // output read are still in the nearest cache when the second reads them.
    // Every value is loaded once: each is used twice, and a load folded into both of its
    // multiplies would be made twice (the loads, not the arithmetic, bound the loop).
#if defined (__GNUC__)
 #define TORVELIN_IN_REGISTERS(a, b, c, d) __asm__ ("" : "+v" (a), "+v" (b), "+v" (c), "+v" (d))
#else
 #define TORVELIN_IN_REGISTERS(a, b, c, d)
#endif
#define TORVELIN_SUM_OF_PRODUCTS_LOOP(V, P, lanes)                                                     \
    for (; b + 2 * (lanes) <= numBins; b += 2 * (lanes))                                              \
        for (int o = 0; o < numSums; ++o)                                                             \
        {                                                                                             \
            const FirProductSums& sum = sums[o];                                                      \
            V re0 = P##_setzero_ps(), re1 = P##_setzero_ps(), im0 = P##_setzero_ps(), im1 = P##_setzero_ps(); \
            for (int l = 0; l < sum.numLists; ++l)                                                    \
            {                                                                                         \
                const auto& list = sum.lists[l];                                                      \
                for (int p = list.first; p < list.count; ++p)                                                  \
                {                                                                                     \
                    const float* xr = list.slot (p) + b;                                              \
                    const float* kr = list.partition (p) + b;                                         \
                    const float* xi = xr + list.imaginary;                                            \
                    const float* ki = kr + list.imaginary;                                            \
                    V xr0 = P##_loadu_ps (xr), xr1 = P##_loadu_ps (xr + (lanes));                     \
                    V xi0 = P##_loadu_ps (xi), xi1 = P##_loadu_ps (xi + (lanes));                     \
                    V kr0 = P##_loadu_ps (kr), kr1 = P##_loadu_ps (kr + (lanes));                     \
                    V ki0 = P##_loadu_ps (ki), ki1 = P##_loadu_ps (ki + (lanes));                     \
                    TORVELIN_IN_REGISTERS (xr0, xr1, xi0, xi1);                                       \
                    TORVELIN_IN_REGISTERS (kr0, kr1, ki0, ki1);                                       \
                    re0 = P##_add_ps (re0, P##_sub_ps (P##_mul_ps (xr0, kr0), P##_mul_ps (xi0, ki0))); \
                    re1 = P##_add_ps (re1, P##_sub_ps (P##_mul_ps (xr1, kr1), P##_mul_ps (xi1, ki1))); \
                    im0 = P##_add_ps (im0, P##_add_ps (P##_mul_ps (xi0, kr0), P##_mul_ps (xr0, ki0))); \
                    im1 = P##_add_ps (im1, P##_add_ps (P##_mul_ps (xi1, kr1), P##_mul_ps (xr1, ki1))); \
                }                                                                                     \
            }                                                                                         \
            P##_storeu_ps (sum.re + b, re0);                                                          \
            P##_storeu_ps (sum.re + b + (lanes), re1);                                                \
            P##_storeu_ps (sum.im + b, im0);                                                          \
            P##_storeu_ps (sum.im + b + (lanes), im1);                                                \
        }

#if TORVELIN_EQ_FIR_AVX
    // Returns the bins done.
    __attribute__ ((target ("avx"))) int sumsOfProductsAvx (const FirProductSums* sums, int numSums, int numBins) noexcept
    {
        int b = 0;
        TORVELIN_SUM_OF_PRODUCTS_LOOP (__m256, _mm256, 8)
        return b;
    }

    // AVX-512F brings fused multiply-adds, which the compiler would otherwise form from the
    // separate multiplies and adds and so change the bits.
    __attribute__ ((target ("avx512f"), optimize ("fp-contract=off"))) int sumsOfProductsAvx512 (const FirProductSums* sums, int numSums, int numBins) noexcept
    {
 #if defined (__clang__)
  #pragma clang fp contract(off)
 #endif
        int b = 0;
        TORVELIN_SUM_OF_PRODUCTS_LOOP (__m512, _mm512, 16)
        return b;
    }
#endif
}

// The bins are taken eight at a time (16 or 32 with AVX or AVX-512) with the sums held in
// registers over all the partitions.
void firSumsOfProducts (const FirProductSums* sums, int numSums, int numBins, int simd) noexcept
{
    int b = 0;
#if TORVELIN_EQ_FIR_AVX
    if (simd >= 2)
        b = sumsOfProductsAvx512 (sums, numSums, numBins);
    else if (simd == 1)
        b = sumsOfProductsAvx (sums, numSums, numBins);
#else
    juce::ignoreUnused (simd);
#endif
#if defined (__SSE2__) || defined (_M_X64)
    TORVELIN_SUM_OF_PRODUCTS_LOOP (__m128, _mm, 4)
#endif
    for (; b < numBins; ++b)
        for (int o = 0; o < numSums; ++o)
        {
            const FirProductSums& sum = sums[o];
            float re = 0.0f, im = 0.0f;
            for (int l = 0; l < sum.numLists; ++l)
            {
                const auto& list = sum.lists[l];
                for (int p = list.first; p < list.count; ++p)
                {
                    const float* x = list.slot (p) + b;
                    const float* k = list.partition (p) + b;
                    const float xr = x[0], xi = x[list.imaginary];
                    const float kr = k[0], ki = k[list.imaginary];
                    re += xr * kr - xi * ki;
                    im += xi * kr + xr * ki;
                }
            }
            sum.re[b] = re;
            sum.im[b] = im;
        }
}
#undef TORVELIN_SUM_OF_PRODUCTS_LOOP
#undef TORVELIN_IN_REGISTERS

} // namespace torvelin::mix
