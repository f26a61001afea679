#include "dsp/SplitFft.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace torvelin
{

void SplitFft::setSize (int newSize)
{
    size = newSize;
    twiddleRe.clear();
    twiddleIm.clear();
    twiddleRe.reserve ((size_t) size);
    twiddleIm.reserve ((size_t) size);

    // Radix-4 passes while four or more points are left: for a pass of length n, the twiddles
    // w^p, w^2p and w^3p (w = e^(-2 pi i / n)), p < n / 4, as three runs.
    for (int n = size; n >= 4; n /= 4)
        for (int k = 1; k <= 3; ++k)
            for (int p = 0; p < n / 4; ++p)
            {
                const double angle = -6.283185307179586476925 * (double) (k * p) / (double) n;
                twiddleRe.push_back ((float) std::cos (angle));
                twiddleIm.push_back ((float) std::sin (angle));
            }
}

void SplitFft::forward (float* re, float* im, float* workRe, float* workIm) const noexcept
{
    float* xr = re;
    float* xi = im;
    float* yr = workRe;
    float* yi = workIm;
    const float* wr = twiddleRe.data();
    const float* wi = twiddleIm.data();
    bool inWork = false;

    // One radix-4 pass of length n = 4m at stride s: a, b, c, d = x[q + s (p + k m)], k = 0 … 3,
    // become y[q + s (4p + k)] = the four-point transform of a … d, twiddled by w^kp.
    int n = size, s = 1;
    for (; n >= 4; n /= 4, s *= 4)
    {
        const int m = n / 4;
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

        wr += 3 * m;
        wi += 3 * m;
        std::swap (xr, yr);
        std::swap (xi, yi);
        inWork = ! inWork;
    }

    // An odd power of two ends with one radix-2 pass of length 2 (no twiddles).
    if (n == 2)
    {
        const float* __restrict ar = xr;
        const float* __restrict ai = xi;
        const float* __restrict br = xr + s;
        const float* __restrict bi = xi + s;
        float* __restrict sumR = yr;
        float* __restrict sumI = yi;
        float* __restrict difR = yr + s;
        float* __restrict difI = yi + s;
        for (int q = 0; q < s; ++q)
        {
            sumR[q] = ar[q] + br[q];
            sumI[q] = ai[q] + bi[q];
            difR[q] = ar[q] - br[q];
            difI[q] = ai[q] - bi[q];
        }
        inWork = ! inWork;
    }

    if (inWork)
    {
        std::memcpy (re, workRe, sizeof (float) * (size_t) size);
        std::memcpy (im, workIm, sizeof (float) * (size_t) size);
    }
}

void SplitFft::splitRealPair (const float* re, const float* im, int n, float scale,
                              float* lRe, float* lIm, float* rRe, float* rIm, int stride) noexcept
{
    // Z = L + iR with L, R Hermitian: L(k) = (Z(k) + conj Z(n − k)) / 2, R(k) = −i (Z(k) − conj Z(n − k)) / 2.
    for (int k = 0; k <= n / 2; ++k)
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
    for (int k = 0; k <= half; ++k)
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
