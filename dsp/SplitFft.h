#pragma once

#include <vector>

namespace torvelin
{

// A complex FFT of a power-of-two size on split arrays (real parts in one array, imaginary parts
// in another), in natural order at both ends. It is a Stockham autosort transform: every pass
// reads one array pair and writes the other, so there is no bit-reversal step and the inner loops
// run over contiguous memory, which the compiler vectorises. The twiddles of every pass are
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

private:
    int size = 0;
    std::vector<float> twiddleRe, twiddleIm; // pass after pass, n / 2 entries for a pass of length n
};

} // namespace torvelin
