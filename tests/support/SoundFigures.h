#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <gtest/gtest.h>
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

// Writes one scenario's figures, a row of numbers per channel, in the layout of the committed
// figure files (a new recording is made from the code as it stands by pointing `out` at a file).
template <typename FiguresOf>
void writeFigureRecord (std::FILE* out, size_t scenario, const std::vector<std::vector<float>>& channels, FiguresOf&& figuresOf)
{
    std::fprintf (out, "    { // %zu\n", scenario);
    for (const auto& channel : channels)
    {
        std::fprintf (out, "        {");
        for (double v : figuresOf (channel))
            std::fprintf (out, " %.9g,", v);
        std::fprintf (out, " },\n");
    }
    std::fprintf (out, "    },\n");
}

// Every figure of a rendered channel within toleranceDb of the channel's programme level (its RMS
// over the whole run) of the recorded one.
inline void expectFiguresNear (const std::vector<float>& channel, const std::vector<double>& figures,
                               const double* expected, int count, double toleranceDb, int channelIndex)
{
    const double level = rmsOf (channel, 0, channel.size());
    ASSERT_GT (level, 1.0e-3);
    const double tolerance = level * std::pow (10.0, toleranceDb / 20.0);
    for (int f = 0; f < count; ++f)
        EXPECT_NEAR (figures[(size_t) f], expected[f], tolerance) << "channel " << channelIndex << ", figure " << f;
}

} // namespace torvelin::test
