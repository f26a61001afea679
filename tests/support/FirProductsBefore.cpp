// The convolution's multiply-accumulate as it stood before its outputs shared one pass over the
// bins: one output's sums at a time. Kept unchanged but for its namespace and the declarations
// above it, as the reference the shared pass is held to bit for bit.

#include "support/FirProductsBefore.h"

#include <juce_core/juce_core.h>

#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_EQ_FIR_AVX 1
#else
 #define TORVELIN_EQ_FIR_AVX 0
#endif
#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

namespace torvelin::mix::before
{

namespace
{
    // The loop of sumOfProducts `lanes` bins to a register (P the intrinsics' prefix: _mm, _mm256,
    // _mm512), two registers of real and two of imaginary parts at a time: per bin,
    // re += xr kr - xi ki and im += xi kr + xr ki, partition after partition, the arithmetic of
    // the plain loop at every width, so every width gives the same bits.
#define TORVELIN_SUM_OF_PRODUCTS_LOOP(V, P, lanes)                                                     \
    for (; b + 2 * (lanes) <= numBins; b += 2 * (lanes))                                              \
    {                                                                                                 \
        V re0 = P##_setzero_ps(), re1 = P##_setzero_ps(), im0 = P##_setzero_ps(), im1 = P##_setzero_ps(); \
        for (int l = 0; l < numLists; ++l)                                                            \
        {                                                                                             \
            const auto& list = lists[l];                                                              \
            for (int p = 0; p < list.count; ++p)                                                      \
            {                                                                                         \
                const float* xr = list.slot (p) + b;                                                  \
                const float* kr = list.partition (p) + b;                                             \
                const float* xi = xr + list.imaginary;                                                \
                const float* ki = kr + list.imaginary;                                                \
                const V xr0 = P##_loadu_ps (xr), xr1 = P##_loadu_ps (xr + (lanes));                   \
                const V xi0 = P##_loadu_ps (xi), xi1 = P##_loadu_ps (xi + (lanes));                   \
                const V kr0 = P##_loadu_ps (kr), kr1 = P##_loadu_ps (kr + (lanes));                   \
                const V ki0 = P##_loadu_ps (ki), ki1 = P##_loadu_ps (ki + (lanes));                   \
                re0 = P##_add_ps (re0, P##_sub_ps (P##_mul_ps (xr0, kr0), P##_mul_ps (xi0, ki0)));    \
                re1 = P##_add_ps (re1, P##_sub_ps (P##_mul_ps (xr1, kr1), P##_mul_ps (xi1, ki1)));    \
                im0 = P##_add_ps (im0, P##_add_ps (P##_mul_ps (xi0, kr0), P##_mul_ps (xr0, ki0)));    \
                im1 = P##_add_ps (im1, P##_add_ps (P##_mul_ps (xi1, kr1), P##_mul_ps (xr1, ki1)));    \
            }                                                                                         \
        }                                                                                             \
        P##_storeu_ps (accRe + b, re0);                                                               \
        P##_storeu_ps (accRe + b + (lanes), re1);                                                     \
        P##_storeu_ps (accIm + b, im0);                                                               \
        P##_storeu_ps (accIm + b + (lanes), im1);                                                     \
    }

#if TORVELIN_EQ_FIR_AVX
    // Returns the bins done.
    __attribute__ ((target ("avx"))) int sumOfProductsAvx (float* accRe, float* accIm, const PartitionProducts* lists, int numLists, int numBins) noexcept
    {
        int b = 0;
        TORVELIN_SUM_OF_PRODUCTS_LOOP (__m256, _mm256, 8)
        return b;
    }

    // AVX-512F brings fused multiply-adds, which the compiler would otherwise form from the
    // separate multiplies and adds and so change the bits.
    __attribute__ ((target ("avx512f"), optimize ("fp-contract=off"))) int sumOfProductsAvx512 (float* accRe, float* accIm, const PartitionProducts* lists, int numLists, int numBins) noexcept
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

// acc = the sum over every list of its products, partition after partition, in that order, into
// the split block accRe / accIm. The bins are taken eight at a time (16 or 32 with AVX or
// AVX-512: `simd` 1 or 2) with the sums held in registers over all the partitions.
void sumOfProducts (float* accRe, float* accIm, const PartitionProducts* lists, int numLists, int numBins, int simd) noexcept
{
    int b = 0;
#if TORVELIN_EQ_FIR_AVX
    if (simd >= 2)
        b = sumOfProductsAvx512 (accRe, accIm, lists, numLists, numBins);
    else if (simd == 1)
        b = sumOfProductsAvx (accRe, accIm, lists, numLists, numBins);
#else
    juce::ignoreUnused (simd);
#endif
#if defined (__SSE2__) || defined (_M_X64)
    TORVELIN_SUM_OF_PRODUCTS_LOOP (__m128, _mm, 4)
#endif
    for (; b < numBins; ++b)
    {
        float re = 0.0f, im = 0.0f;
        for (int l = 0; l < numLists; ++l)
            for (int p = 0; p < lists[l].count; ++p)
            {
                const float* x = lists[l].slot (p) + b;
                const float* k = lists[l].partition (p) + b;
                const float xr = x[0], xi = x[lists[l].imaginary];
                const float kr = k[0], ki = k[lists[l].imaginary];
                re += xr * kr - xi * ki;
                im += xi * kr + xr * ki;
            }
        accRe[b] = re;
        accIm[b] = im;
    }
}
#undef TORVELIN_SUM_OF_PRODUCTS_LOOP

} // namespace torvelin::mix::before
