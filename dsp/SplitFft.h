#pragma once

#include <vector>

namespace torvelin
{

// A complex FFT of a power-of-two size on split arrays (real parts in one array, imaginary parts
// in another), in natural order at both ends. It is a radix-4 Stockham autosort transform (with
// one radix-2 pass more for odd powers of two): every pass reads one array pair and writes the
// other, so there is no bit-reversal step and the inner loops run over contiguous memory, which
// the compiler vectorises. The twiddles of every pass are
// tabled at construction; transforming allocates nothing.
//
// The inverse is the forward transform with the real and imaginary arrays swapped; it is not
// scaled (a forward and an inverse multiply by the size).
class SplitFft
{
public:
    SplitFft() = default;
    explicit SplitFft (int fftSize) { setSize (fftSize); }

    // Allocates; size must be a power of two of at least 2.
    void setSize (int size);
    int getSize() const noexcept { return size; }

    // Transforms re/im in place; work must hold two arrays of getSize() floats each.
    void forward (float* re, float* im, float* workRe, float* workIm) const noexcept;
    void inverse (float* re, float* im, float* workRe, float* workIm) const noexcept
    {
        forward (im, re, workIm, workRe);
    }

    // The same transforms one step at a time, to spread a large one over time: steps 0 …
    // getNumSteps() − 1 run in turn on the same arrays give what forward() / inverse() give (the
    // same passes in the same order, so the same values). A step is one pass over the arrays.
    int getNumSteps() const noexcept { return numRadix4Passes + 1; }
    void forwardStep (int step, float* re, float* im, float* workRe, float* workIm) const noexcept;
    void inverseStep (int step, float* re, float* im, float* workRe, float* workIm) const noexcept
    {
        forwardStep (step, im, re, workIm, workRe);
    }

    // The second half of inverse()'s output times `scale`, into outRe / outIm (getSize() / 2
    // floats each; outIm may be null), for the transforms whose first half is thrown away
    // (overlap-save): the same values as inverse() then the products, without the first half's
    // share of an odd power of two's last pass. re / im and the work arrays are left as working
    // space.
    void inverseSecondHalf (float* re, float* im, float* workRe, float* workIm, float scale,
                            float* outRe, float* outIm) const noexcept;

    // Two real signals transformed together as l + i r: splits the transform (re, im) of size n
    // into the two spectra, bins 0 … n / 2, each multiplied by `scale` (1/2 gives the plain
    // transforms). The outputs are written every `stride` floats, so they can be split arrays
    // (stride 1) or interleaved complex values (stride 2, imaginary part one float after the real).
    static void splitRealPair (const float* re, const float* im, int n, float scale,
                               float* lRe, float* lIm, float* rRe, float* rIm, int stride) noexcept;

    // The inverse of that: builds the full transform of l + i r from the two spectra (bins
    // 0 … n / 2, Hermitian each; the imaginary parts at 0 and n / 2 are dropped), ready for inverse().
    static void joinRealPair (const float* lRe, const float* lIm, const float* rRe, const float* rIm, int stride,
                              int n, float* re, float* im) noexcept;

private:
    static void splitRealPair (const float* re, const float* im, int n, float scale,
                               float* lRe, float* lIm, float* rRe, float* rIm, int stride, int first, int end) noexcept;
    static void radix4Pass (const float* xr, const float* xi, float* yr, float* yi, const float* wr, const float* wi,
                            int m, int s) noexcept;
    static void radix2Pass (const float* xr, const float* xi, float* yr, float* yi, int s) noexcept;
    static bool radix4PassAvx (const float* xr, const float* xi, float* yr, float* yi, const float* wr, const float* wi,
                               int m, int s) noexcept;
    static bool radix2PassAvx (const float* xr, const float* xi, float* yr, float* yi, int s) noexcept;

    int size = 0;
    int numRadix4Passes = 0;
    std::vector<int> twiddleOffsets; // where each radix-4 pass's twiddles start
    bool useAvx = false; // the butterflies eight at a time
    std::vector<float> twiddleRe, twiddleIm; // pass after pass: w^p, w^2p, w^3p for p < n / 4
};

} // namespace torvelin
