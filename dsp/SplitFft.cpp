#include "dsp/SplitFft.h"

#include <cmath>
#include <cstring>
#include <utility>

#if defined (__SSE2__) || defined (_M_X64)
 #include <xmmintrin.h>
#endif

// Not on Windows: its GCC does not align the stack for the 32-byte spills these butterflies need.
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_FFT_AVX 1
 #include <immintrin.h>
#else
 #define TORVELIN_FFT_AVX 0
#endif

namespace torvelin
{

void SplitFft::setSize (int newSize)
{
    size = newSize;
#if TORVELIN_FFT_AVX
    __builtin_cpu_init();
    useAvx = __builtin_cpu_supports ("avx");
#endif
    twiddleRe.clear();
    twiddleIm.clear();
    twiddleRe.reserve ((size_t) size);
    twiddleIm.reserve ((size_t) size);

    // Radix-4 passes while four or more points are left: for a pass of length n, the twiddles
    // w^p, w^2p and w^3p (w = e^(-2 pi i / n)), p < n / 4, as three runs.
    numRadix4Passes = 0;
    twiddleOffsets.clear();
    for (int n = size; n >= 4; n /= 4)
    {
        ++numRadix4Passes;
        twiddleOffsets.push_back ((int) twiddleRe.size());
        for (int k = 1; k <= 3; ++k)
            for (int p = 0; p < n / 4; ++p)
            {
                const double angle = -6.283185307179586476925 * (double) (k * p) / (double) n;
                twiddleRe.push_back ((float) std::cos (angle));
                twiddleIm.push_back ((float) std::sin (angle));
            }
    }
}

// One radix-4 pass of length n = 4m at stride s: a, b, c, d = x[q + s (p + k m)], k = 0 … 3,
// become y[q + s (4p + k)] = the four-point transform of a … d, twiddled by w^kp.
void SplitFft::radix4Pass (const float* xr, const float* xi, float* yr, float* yi, const float* wr, const float* wi,
                           int m, int s) noexcept
{
    const float* w1r = wr;
    const float* w1i = wi;
    const float* w2r = wr + m;
    const float* w2i = wi + m;
    const float* w3r = wr + 2 * m;
    const float* w3i = wi + 2 * m;

    for (int p = 0; p < m; ++p)
    {
        const float c1r = w1r[p], c1i = w1i[p], c2r = w2r[p], c2i = w2i[p], c3r = w3r[p], c3i = w3i[p];
        const float* __restrict ar = xr + s * p;
        const float* __restrict ai = xi + s * p;
        const float* __restrict br = xr + s * (p + m);
        const float* __restrict bi = xi + s * (p + m);
        const float* __restrict cr = xr + s * (p + 2 * m);
        const float* __restrict ci = xi + s * (p + 2 * m);
        const float* __restrict dr = xr + s * (p + 3 * m);
        const float* __restrict di = xi + s * (p + 3 * m);
        float* __restrict y0r = yr + s * (4 * p);
        float* __restrict y0i = yi + s * (4 * p);
        float* __restrict y1r = yr + s * (4 * p + 1);
        float* __restrict y1i = yi + s * (4 * p + 1);
        float* __restrict y2r = yr + s * (4 * p + 2);
        float* __restrict y2i = yi + s * (4 * p + 2);
        float* __restrict y3r = yr + s * (4 * p + 3);
        float* __restrict y3i = yi + s * (4 * p + 3);

        for (int q = 0; q < s; ++q)
        {
            const float apcR = ar[q] + cr[q], apcI = ai[q] + ci[q];
            const float amcR = ar[q] - cr[q], amcI = ai[q] - ci[q];
            const float bpdR = br[q] + dr[q], bpdI = bi[q] + di[q];
            const float jbmdR = di[q] - bi[q], jbmdI = br[q] - dr[q]; // i (b - d)

            y0r[q] = apcR + bpdR;
            y0i[q] = apcI + bpdI;

            const float t1r = amcR - jbmdR, t1i = amcI - jbmdI;
            y1r[q] = t1r * c1r - t1i * c1i;
            y1i[q] = t1r * c1i + t1i * c1r;

            const float t2r = apcR - bpdR, t2i = apcI - bpdI;
            y2r[q] = t2r * c2r - t2i * c2i;
            y2i[q] = t2r * c2i + t2i * c2r;

            const float t3r = amcR + jbmdR, t3i = amcI + jbmdI;
            y3r[q] = t3r * c3r - t3i * c3i;
            y3i[q] = t3r * c3i + t3i * c3r;
        }
    }
}

// The last pass of an odd power of two: radix 2 at stride s, no twiddles. Each output is
// written where its inputs were read, so y may be x (the pass in place).
void SplitFft::radix2Pass (const float* xr, const float* xi, float* yr, float* yi, int s) noexcept
{
    for (int q = 0; q < s; ++q)
    {
        const float ar = xr[q], ai = xi[q], br = xr[s + q], bi = xi[s + q];
        yr[q] = ar + br;
        yi[q] = ai + bi;
        yr[s + q] = ar - br;
        yi[s + q] = ai - bi;
    }
}

#if TORVELIN_FFT_AVX
namespace
{
    // The butterflies of forward(), eight (or four) values to a register: the same multiplies,
    // adds and subtracts in the same order (AVX has no fused multiply-add), so every value is the
    // same as the plain loops give.
    struct Radix4Avx
    {
        __m256 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;

        __attribute__ ((target ("avx"))) Radix4Avx (__m256 ar, __m256 ai, __m256 br, __m256 bi, __m256 cr, __m256 ci,
                                                    __m256 dr, __m256 di, __m256 c1r, __m256 c1i, __m256 c2r, __m256 c2i,
                                                    __m256 c3r, __m256 c3i) noexcept
        {
            const __m256 apcR = _mm256_add_ps (ar, cr), apcI = _mm256_add_ps (ai, ci);
            const __m256 amcR = _mm256_sub_ps (ar, cr), amcI = _mm256_sub_ps (ai, ci);
            const __m256 bpdR = _mm256_add_ps (br, dr), bpdI = _mm256_add_ps (bi, di);
            const __m256 jbmdR = _mm256_sub_ps (di, bi), jbmdI = _mm256_sub_ps (br, dr);

            y0r = _mm256_add_ps (apcR, bpdR);
            y0i = _mm256_add_ps (apcI, bpdI);

            const __m256 t1r = _mm256_sub_ps (amcR, jbmdR), t1i = _mm256_sub_ps (amcI, jbmdI);
            y1r = _mm256_sub_ps (_mm256_mul_ps (t1r, c1r), _mm256_mul_ps (t1i, c1i));
            y1i = _mm256_add_ps (_mm256_mul_ps (t1r, c1i), _mm256_mul_ps (t1i, c1r));

            const __m256 t2r = _mm256_sub_ps (apcR, bpdR), t2i = _mm256_sub_ps (apcI, bpdI);
            y2r = _mm256_sub_ps (_mm256_mul_ps (t2r, c2r), _mm256_mul_ps (t2i, c2i));
            y2i = _mm256_add_ps (_mm256_mul_ps (t2r, c2i), _mm256_mul_ps (t2i, c2r));

            const __m256 t3r = _mm256_add_ps (amcR, jbmdR), t3i = _mm256_add_ps (amcI, jbmdI);
            y3r = _mm256_sub_ps (_mm256_mul_ps (t3r, c3r), _mm256_mul_ps (t3i, c3i));
            y3i = _mm256_add_ps (_mm256_mul_ps (t3r, c3i), _mm256_mul_ps (t3i, c3r));
        }
    };

    // w[p] in the low four floats, w[p + 1] in the high four.
    __attribute__ ((target ("avx"))) __m256 pairTwiddle (const float* w, int p) noexcept
    {
        return _mm256_set_m128 (_mm_set1_ps (w[p + 1]), _mm_set1_ps (w[p]));
    }

    // Four vectors of eight, v0 … v3 holding element k of eight points, to those 32 floats in point
    // order (point p's four elements together).
    __attribute__ ((target ("avx"))) void storeInterleaved4 (float* out, __m256 v0, __m256 v1, __m256 v2, __m256 v3) noexcept
    {
        const __m256 a = _mm256_unpacklo_ps (v0, v1); // 0: v0 v1 of p0 p1 | p4 p5
        const __m256 b = _mm256_unpackhi_ps (v0, v1); //    p2 p3 | p6 p7
        const __m256 c = _mm256_unpacklo_ps (v2, v3);
        const __m256 d = _mm256_unpackhi_ps (v2, v3);
        const __m256 p04 = _mm256_shuffle_ps (a, c, 0x44); // p0 | p4
        const __m256 p15 = _mm256_shuffle_ps (a, c, 0xee); // p1 | p5
        const __m256 p26 = _mm256_shuffle_ps (b, d, 0x44);
        const __m256 p37 = _mm256_shuffle_ps (b, d, 0xee);
        _mm256_storeu_ps (out, _mm256_permute2f128_ps (p04, p15, 0x20));
        _mm256_storeu_ps (out + 8, _mm256_permute2f128_ps (p26, p37, 0x20));
        _mm256_storeu_ps (out + 16, _mm256_permute2f128_ps (p04, p15, 0x31));
        _mm256_storeu_ps (out + 24, _mm256_permute2f128_ps (p26, p37, 0x31));
    }
}

// One radix-4 pass with the butterflies eight at a time: over q where the stride is eight or
// more, over p in the first pass (stride 1; the four outputs of each point are interleaved on the
// way out), two points of four in the pass of stride 4. False where the pass has no such shape
// (the plain loop runs it then).
__attribute__ ((target ("avx"))) bool SplitFft::radix4PassAvx (const float* xr, const float* xi, float* yr, float* yi,
                                                               const float* wr, const float* wi, int m, int s) noexcept
{
    const float* w1r = wr;
    const float* w1i = wi;
    const float* w2r = wr + m;
    const float* w2i = wi + m;
    const float* w3r = wr + 2 * m;
    const float* w3i = wi + 2 * m;

    if (s == 1 && m % 8 == 0)
    {
        for (int p = 0; p < m; p += 8)
        {
            const Radix4Avx b (_mm256_loadu_ps (xr + p), _mm256_loadu_ps (xi + p),
                               _mm256_loadu_ps (xr + p + m), _mm256_loadu_ps (xi + p + m),
                               _mm256_loadu_ps (xr + p + 2 * m), _mm256_loadu_ps (xi + p + 2 * m),
                               _mm256_loadu_ps (xr + p + 3 * m), _mm256_loadu_ps (xi + p + 3 * m),
                               _mm256_loadu_ps (w1r + p), _mm256_loadu_ps (w1i + p),
                               _mm256_loadu_ps (w2r + p), _mm256_loadu_ps (w2i + p),
                               _mm256_loadu_ps (w3r + p), _mm256_loadu_ps (w3i + p));
            storeInterleaved4 (yr + 4 * p, b.y0r, b.y1r, b.y2r, b.y3r);
            storeInterleaved4 (yi + 4 * p, b.y0i, b.y1i, b.y2i, b.y3i);
        }
    }
    else if (s % 8 == 0)
    {
        for (int p = 0; p < m; ++p)
        {
            const __m256 c1r = _mm256_set1_ps (w1r[p]), c1i = _mm256_set1_ps (w1i[p]);
            const __m256 c2r = _mm256_set1_ps (w2r[p]), c2i = _mm256_set1_ps (w2i[p]);
            const __m256 c3r = _mm256_set1_ps (w3r[p]), c3i = _mm256_set1_ps (w3i[p]);
            const float* ar = xr + s * p;
            const float* ai = xi + s * p;
            const float* br = xr + s * (p + m);
            const float* bi = xi + s * (p + m);
            const float* cr = xr + s * (p + 2 * m);
            const float* ci = xi + s * (p + 2 * m);
            const float* dr = xr + s * (p + 3 * m);
            const float* di = xi + s * (p + 3 * m);
            float* y0r = yr + s * (4 * p);
            float* y0i = yi + s * (4 * p);

            for (int q = 0; q < s; q += 8)
            {
                const Radix4Avx b (_mm256_loadu_ps (ar + q), _mm256_loadu_ps (ai + q), _mm256_loadu_ps (br + q),
                                   _mm256_loadu_ps (bi + q), _mm256_loadu_ps (cr + q), _mm256_loadu_ps (ci + q),
                                   _mm256_loadu_ps (dr + q), _mm256_loadu_ps (di + q), c1r, c1i, c2r, c2i, c3r, c3i);
                _mm256_storeu_ps (y0r + q, b.y0r);
                _mm256_storeu_ps (y0i + q, b.y0i);
                _mm256_storeu_ps (y0r + s + q, b.y1r);
                _mm256_storeu_ps (y0i + s + q, b.y1i);
                _mm256_storeu_ps (y0r + 2 * s + q, b.y2r);
                _mm256_storeu_ps (y0i + 2 * s + q, b.y2i);
                _mm256_storeu_ps (y0r + 3 * s + q, b.y3r);
                _mm256_storeu_ps (y0i + 3 * s + q, b.y3i);
            }
        }
    }
    else if (s == 4 && m % 2 == 0)
    {
        // Two points p, p + 1 to a register: their four values each are contiguous.
        for (int p = 0; p < m; p += 2)
        {
            const Radix4Avx b (_mm256_loadu_ps (xr + 4 * p), _mm256_loadu_ps (xi + 4 * p),
                               _mm256_loadu_ps (xr + 4 * (p + m)), _mm256_loadu_ps (xi + 4 * (p + m)),
                               _mm256_loadu_ps (xr + 4 * (p + 2 * m)), _mm256_loadu_ps (xi + 4 * (p + 2 * m)),
                               _mm256_loadu_ps (xr + 4 * (p + 3 * m)), _mm256_loadu_ps (xi + 4 * (p + 3 * m)),
                               pairTwiddle (w1r, p), pairTwiddle (w1i, p), pairTwiddle (w2r, p),
                               pairTwiddle (w2i, p), pairTwiddle (w3r, p), pairTwiddle (w3i, p));
            const __m256 outs[8] { b.y0r, b.y0i, b.y1r, b.y1i, b.y2r, b.y2i, b.y3r, b.y3i };
            for (int k = 0; k < 4; ++k)
            {
                // Point p's outputs go to 16 p + 4 k, point p + 1's to 16 (p + 1) + 4 k.
                _mm_storeu_ps (yr + 16 * p + 4 * k, _mm256_castps256_ps128 (outs[2 * k]));
                _mm_storeu_ps (yi + 16 * p + 4 * k, _mm256_castps256_ps128 (outs[2 * k + 1]));
                _mm_storeu_ps (yr + 16 * (p + 1) + 4 * k, _mm256_extractf128_ps (outs[2 * k], 1));
                _mm_storeu_ps (yi + 16 * (p + 1) + 4 * k, _mm256_extractf128_ps (outs[2 * k + 1], 1));
            }
        }
    }
    else
    {
        return false;
    }
    return true;
}

// The last pass of an odd power of two (radix 2, no twiddles), eight at a time, in place or
// not as radix2Pass; false where the stride is below eight.
__attribute__ ((target ("avx"))) bool SplitFft::radix2PassAvx (const float* xr, const float* xi, float* yr, float* yi, int s) noexcept
{
    if (s % 8 != 0)
        return false;
    for (int q = 0; q < s; q += 8)
    {
        const __m256 ar = _mm256_loadu_ps (xr + q), ai = _mm256_loadu_ps (xi + q);
        const __m256 br = _mm256_loadu_ps (xr + s + q), bi = _mm256_loadu_ps (xi + s + q);
        _mm256_storeu_ps (yr + q, _mm256_add_ps (ar, br));
        _mm256_storeu_ps (yi + q, _mm256_add_ps (ai, bi));
        _mm256_storeu_ps (yr + s + q, _mm256_sub_ps (ar, br));
        _mm256_storeu_ps (yi + s + q, _mm256_sub_ps (ai, bi));
    }
    return true;
}
#endif

void SplitFft::forward (float* re, float* im, float* workRe, float* workIm) const noexcept
{
    float* xr = re;
    float* xi = im;
    float* yr = workRe;
    float* yi = workIm;
    const float* wr = twiddleRe.data();
    const float* wi = twiddleIm.data();
    bool inWork = false;

    int n = size, s = 1;
    for (; n >= 4; n /= 4, s *= 4)
    {
        const int m = n / 4;
#if TORVELIN_FFT_AVX
        if (! useAvx || ! radix4PassAvx (xr, xi, yr, yi, wr, wi, m, s))
#endif
            radix4Pass (xr, xi, yr, yi, wr, wi, m, s);

        wr += 3 * m;
        wi += 3 * m;
        std::swap (xr, yr);
        std::swap (xi, yi);
        inWork = ! inWork;
    }

    // An odd power of two ends with one radix-2 pass of length 2 (no twiddles), written straight
    // into re / im (in place where the radix-4 passes left the values there): no copy back.
    if (n == 2)
    {
#if TORVELIN_FFT_AVX
        if (! useAvx || ! radix2PassAvx (xr, xi, re, im, s))
#endif
            radix2Pass (xr, xi, re, im, s);
        inWork = false;
    }

    if (inWork)
    {
        std::memcpy (re, workRe, sizeof (float) * (size_t) size);
        std::memcpy (im, workIm, sizeof (float) * (size_t) size);
    }
}

void SplitFft::inverseSecondHalf (float* re, float* im, float* workRe, float* workIm, float scale,
                                  float* outRe, float* outIm) const noexcept
{
    const int half = size / 2;
    const float* xr = re;
    const float* xi = im;
    if ((size >> (2 * numRadix4Passes)) == 2)
    {
        // Every step but the last as inverse() takes them; then the last, a radix-2 pass of
        // stride half the size, whose second half is a - b for each pair (its own subtraction).
        const int last = numRadix4Passes;
        for (int step = 0; step < last; ++step)
            inverseStep (step, re, im, workRe, workIm);
        const bool fromWork = (last % 2) == 1;
        auto secondHalf = [half, scale] (const float* a, float* out)
        {
            int q = 0;
#if defined (__SSE2__) || defined (_M_X64)
            const __m128 g = _mm_set1_ps (scale);
            for (; q + 4 <= half; q += 4)
                _mm_storeu_ps (out + q, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (a + q), _mm_loadu_ps (a + half + q)), g));
#endif
            for (; q < half; ++q)
                out[q] = (a[q] - a[half + q]) * scale;
        };
        secondHalf (fromWork ? workRe : re, outRe);
        if (outIm != nullptr)
            secondHalf (fromWork ? workIm : im, outIm);
        return;
    }

    // A power of four ends with a radix-4 pass: the whole inverse.
    inverse (re, im, workRe, workIm);
    for (int q = 0; q < half; ++q)
        outRe[q] = xr[half + q] * scale;
    if (outIm != nullptr)
        for (int q = 0; q < half; ++q)
            outIm[q] = xi[half + q] * scale;
}

void SplitFft::forwardStep (int step, float* re, float* im, float* workRe, float* workIm) const noexcept
{
    // Pass i reads what pass i − 1 wrote: re / im for even i, the work arrays for odd i.
    const bool fromWork = (step % 2) == 1;
    const float* xr = fromWork ? workRe : re;
    const float* xi = fromWork ? workIm : im;

    if (step < numRadix4Passes)
    {
        float* yr = fromWork ? re : workRe;
        float* yi = fromWork ? im : workIm;
        const int m = (size >> (2 * step)) / 4;
        const int s = 1 << (2 * step);
        const float* wr = twiddleRe.data() + twiddleOffsets[(size_t) step];
        const float* wi = twiddleIm.data() + twiddleOffsets[(size_t) step];
#if TORVELIN_FFT_AVX
        if (! useAvx || ! radix4PassAvx (xr, xi, yr, yi, wr, wi, m, s))
#endif
            radix4Pass (xr, xi, yr, yi, wr, wi, m, s);
        return;
    }

    // The last step: the radix-2 pass of an odd power of two into re / im, or the values brought
    // back from the work arrays, as forward() ends.
    if ((size >> (2 * numRadix4Passes)) == 2)
    {
        const int s = 1 << (2 * numRadix4Passes);
#if TORVELIN_FFT_AVX
        if (! useAvx || ! radix2PassAvx (xr, xi, re, im, s))
#endif
            radix2Pass (xr, xi, re, im, s);
    }
    else if (fromWork)
    {
        std::memcpy (re, workRe, sizeof (float) * (size_t) size);
        std::memcpy (im, workIm, sizeof (float) * (size_t) size);
    }
}

#if TORVELIN_FFT_AVX
namespace
{
    // Settled when the program starts, so the audio thread never meets a guarded first use.
    const bool cpuHasAvx = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();

    bool hasAvx() noexcept { return cpuHasAvx; }

    // Eight floats in reverse order.
    __attribute__ ((target ("avx"))) __m256 reversed (__m256 v) noexcept
    {
        const __m256 inLanes = _mm256_permute_ps (v, _MM_SHUFFLE (0, 1, 2, 3));
        return _mm256_permute2f128_ps (inLanes, inLanes, 0x01);
    }

    // splitRealPair's loop for split outputs over bins k = 1 … (the last multiple of eight):
    // the mirrored bins n − k read as reversed vectors, the same arithmetic. Returns the next bin.
    __attribute__ ((target ("avx"))) int splitRealPairAvx (const float* re, const float* im, int n, float scale,
                                                           float* lRe, float* lIm, float* rRe, float* rIm) noexcept
    {
        const __m256 sc = _mm256_set1_ps (scale);
        int k = 1;
        for (; k + 8 <= n / 2 + 1; k += 8)
        {
            const __m256 zr = _mm256_loadu_ps (re + k), zi = _mm256_loadu_ps (im + k);
            const __m256 cr = reversed (_mm256_loadu_ps (re + n - k - 7));
            const __m256 ciNegated = reversed (_mm256_loadu_ps (im + n - k - 7)); // -ci
            _mm256_storeu_ps (lRe + k, _mm256_mul_ps (_mm256_add_ps (zr, cr), sc));
            _mm256_storeu_ps (lIm + k, _mm256_mul_ps (_mm256_sub_ps (zi, ciNegated), sc));
            _mm256_storeu_ps (rRe + k, _mm256_mul_ps (_mm256_add_ps (zi, ciNegated), sc));
            _mm256_storeu_ps (rIm + k, _mm256_mul_ps (_mm256_sub_ps (cr, zr), sc));
        }
        return k;
    }

    // joinRealPair's loop for split inputs over bins k = 1 … (the last multiple of eight below
    // n / 2), the mirrored bins written as reversed vectors. Returns the next bin.
    __attribute__ ((target ("avx"))) int joinRealPairAvx (const float* lRe, const float* lIm, const float* rRe, const float* rIm,
                                                          int n, float* re, float* im) noexcept
    {
        int k = 1;
        for (; k + 8 <= n / 2; k += 8)
        {
            const __m256 lr = _mm256_loadu_ps (lRe + k), li = _mm256_loadu_ps (lIm + k);
            const __m256 rr = _mm256_loadu_ps (rRe + k), ri = _mm256_loadu_ps (rIm + k);
            _mm256_storeu_ps (re + k, _mm256_sub_ps (lr, ri));
            _mm256_storeu_ps (im + k, _mm256_add_ps (li, rr));
            _mm256_storeu_ps (re + n - k - 7, reversed (_mm256_add_ps (lr, ri)));
            _mm256_storeu_ps (im + n - k - 7, reversed (_mm256_sub_ps (rr, li)));
        }
        return k;
    }
}
#endif

void SplitFft::splitRealPair (const float* re, const float* im, int n, float scale,
                              float* lRe, float* lIm, float* rRe, float* rIm, int stride) noexcept
{
    // Z = L + iR with L, R Hermitian: L(k) = (Z(k) + conj Z(n − k)) / 2, R(k) = −i (Z(k) − conj Z(n − k)) / 2.
    int first = 0;
#if TORVELIN_FFT_AVX
    if (stride == 1 && n >= 16 && hasAvx())
    {
        const int next = splitRealPairAvx (re, im, n, scale, lRe, lIm, rRe, rIm);
        splitRealPair (re, im, n, scale, lRe, lIm, rRe, rIm, 1, 0, 1);
        first = next;
    }
#endif
    splitRealPair (re, im, n, scale, lRe, lIm, rRe, rIm, stride, first, n / 2 + 1);
}

void SplitFft::splitRealPair (const float* re, const float* im, int n, float scale,
                              float* lRe, float* lIm, float* rRe, float* rIm, int stride, int first, int end) noexcept
{
    for (int k = first; k < end; ++k)
    {
        const int c = (n - k) & (n - 1);
        const float zr = re[k], zi = im[k], cr = re[c], ci = -im[c];
        const size_t at = (size_t) k * (size_t) stride;
        lRe[at] = (zr + cr) * scale;
        lIm[at] = (zi + ci) * scale;
        rRe[at] = (zi - ci) * scale;
        rIm[at] = (cr - zr) * scale;
    }
}

void SplitFft::joinRealPair (const float* lRe, const float* lIm, const float* rRe, const float* rIm, int stride,
                             int n, float* re, float* im) noexcept
{
    const int half = n / 2;
    int k = 0;
#if TORVELIN_FFT_AVX
    if (stride == 1 && n >= 32 && hasAvx())
    {
        re[0] = lRe[0];
        im[0] = rRe[0];
        k = joinRealPairAvx (lRe, lIm, rRe, rIm, n, re, im);
    }
#endif
    for (; k <= half; ++k)
    {
        const size_t at = (size_t) k * (size_t) stride;
        const float lr = lRe[at], rr = rRe[at];
        if (k == 0 || k == half)
        {
            re[k] = lr;
            im[k] = rr;
            continue;
        }
        const float li = lIm[at], ri = rIm[at];
        re[k] = lr - ri;
        im[k] = li + rr;
        re[n - k] = lr + ri;
        im[n - k] = rr - li;
    }
}

} // namespace torvelin
