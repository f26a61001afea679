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

    for (int n = size; n > 1; n /= 2)
        for (int p = 0; p < n / 2; ++p)
        {
            const double angle = -6.283185307179586476925 * (double) p / (double) n;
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

    // One radix-2 pass of length n at stride s: a = x[q + s p], b = x[q + s (p + m)] become
    // y[q + s 2p] = a + b and y[q + s (2p + 1)] = (a - b) w^p.
    for (int n = size, s = 1; n > 1; n /= 2, s *= 2)
    {
        const int m = n / 2;

        if (s == 1)
        {
            const float* __restrict ar0 = xr;
            const float* __restrict ai0 = xi;
            float* __restrict or0 = yr;
            float* __restrict oi0 = yi;
            for (int p = 0; p < m; ++p)
            {
                const float ar = ar0[p], ai = ai0[p], br = ar0[p + m], bi = ai0[p + m];
                const float dr = ar - br, di = ai - bi;
                or0[2 * p] = ar + br;
                oi0[2 * p] = ai + bi;
                or0[2 * p + 1] = dr * wr[p] - di * wi[p];
                oi0[2 * p + 1] = dr * wi[p] + di * wr[p];
            }
        }
        else
        {
            for (int p = 0; p < m; ++p)
            {
                const float cr = wr[p], ci = wi[p];
                const float* __restrict ar = xr + s * p;
                const float* __restrict ai = xi + s * p;
                const float* __restrict br = xr + s * (p + m);
                const float* __restrict bi = xi + s * (p + m);
                float* __restrict sr = yr + s * 2 * p;
                float* __restrict si = yi + s * 2 * p;
                float* __restrict dr = yr + s * (2 * p + 1);
                float* __restrict di = yi + s * (2 * p + 1);

                for (int q = 0; q < s; ++q)
                {
                    const float tr = ar[q] - br[q], ti = ai[q] - bi[q];
                    sr[q] = ar[q] + br[q];
                    si[q] = ai[q] + bi[q];
                    dr[q] = tr * cr - ti * ci;
                    di[q] = tr * ci + ti * cr;
                }
            }
        }

        wr += m;
        wi += m;
        std::swap (xr, yr);
        std::swap (xi, yi);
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
