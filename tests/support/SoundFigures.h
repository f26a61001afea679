#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Figures that stand for a rendered channel in the sound reference tests: single samples spread
// over the run, then the RMS of equal windows.
namespace torvelin::test
{

inline double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}

// numPoints samples past the first 1 / skipDivisor of the run (the p-th moved on by p * step, so
// they fall at different phases of any period), then numWindows RMS windows.
inline std::vector<double> soundFigures (const std::vector<float>& x, int numPoints, int numWindows, size_t skipDivisor, size_t step)
{
    std::vector<double> f;
    const size_t n = x.size();
    for (int p = 0; p < numPoints; ++p)
        f.push_back (x[n / skipDivisor + (size_t) ((double) p / numPoints * (double) (n - n / skipDivisor - 1)) + (size_t) p * step]);
    for (int w = 0; w < numWindows; ++w)
        f.push_back (rmsOf (x, n * (size_t) w / (size_t) numWindows, n * (size_t) (w + 1) / (size_t) numWindows));
    return f;
}

} // namespace torvelin::test
