#include "dsp/FdnReverb.h"

#include <algorithm>
#include <cmath>

namespace torvelin
{

namespace
{
    // Mutually prime line lengths at 44.1 kHz, scaled with the sample rate.
    constexpr int baseLengths[FdnReverb::numLines] = { 1031, 1327, 1523, 1801, 2053, 2399, 2803, 3203 };
}

FdnReverb::FdnReverb() = default;
FdnReverb::~FdnReverb() = default;

void FdnReverb::prepare (double newSampleRate, double rt60Seconds, double dampHz, float newOutputGain)
{
    outputGain = newOutputGain;
    sampleRate = newSampleRate;

    const double scale = sampleRate / 44100.0;
    const auto d = (float) std::exp (-2.0 * 3.14159265358979323846 * dampHz / sampleRate);

    for (int i = 0; i < numLines; ++i)
    {
        // At least one sample, so that even an absurdly low rate cannot index an empty line.
        lengths[i] = std::max (1, (int) ((double) baseLengths[i] * scale));
        lines[i].assign ((size_t) lengths[i], 0.0f);
        positions[i] = 0;
        dampStates[i] = 0.0f;
        lineGains[i] = (float) std::pow (10.0, -3.0 * (double) lengths[i] / (rt60Seconds * sampleRate));
        dampCoefs[i] = d;
    }
}

namespace
{
    // Four lines side by side in one SSE register, two registers for the eight. Every lane takes
    // the scalar operations in the scalar order; a subtraction is the addition of the negated
    // value, which IEEE arithmetic gives exactly, so the butterflies keep every bit.
    typedef float Quad __attribute__ ((vector_size (16)));

    // The first two butterfly stages, which stay inside a group of four.
    inline void butterfliesInFour (Quad& h) noexcept
    {
        h = __builtin_shufflevector (h, h, 0, 0, 2, 2) + __builtin_shufflevector (h, h, 1, 1, 3, 3) * Quad { 1, -1, 1, -1 };
        h = __builtin_shufflevector (h, h, 0, 1, 0, 1) + __builtin_shufflevector (h, h, 2, 3, 2, 3) * Quad { 1, 1, -1, -1 };
    }

    inline Quad broadcast (float v) noexcept { return Quad { v, v, v, v }; }
}

void FdnReverb::process (float* left, float* right, int numSamples) noexcept
{
    static_assert (numLines == 8, "two groups of four lines");
    constexpr float norm = 0.35355338f; // 1 / sqrt (8)

    // The states live in registers while a run lasts, and a run goes up to the next wrap of any
    // line, so no sample tests eight positions.
    Quad state[2], gain[2], coef[2];
    for (int i = 0; i < numLines; ++i)
    {
        state[i / 4][i % 4] = dampStates[i];
        gain[i / 4][i % 4] = lineGains[i];
        coef[i / 4][i % 4] = dampCoefs[i];
    }
    const Quad scaledNorm = broadcast (norm);
    const float out = outputGain;

    for (int done = 0; done < numSamples;)
    {
        int run = numSamples - done;
        float* at[numLines];
        for (int i = 0; i < numLines; ++i)
        {
            run = std::min (run, lengths[i] - positions[i]);
            at[i] = lines[i].data() + positions[i];
        }

        for (int k = 0; k < run; ++k)
        {
            const Quad lo { at[0][k], at[1][k], at[2][k], at[3][k] }, hi { at[4][k], at[5][k], at[6][k], at[7][k] };
            Quad a = lo, b = hi;
            butterfliesInFour (a);
            butterfliesInFour (b);
            const Quad x0 = (a + b) * scaledNorm * gain[0];
            const Quad x1 = (a - b) * scaledNorm * gain[1];
            state[0] = (state[0] - x0) * coef[0] + x0;
            state[1] = (state[1] - x1) * coef[1] + x1;

            const float inL = left[done + k] * 0.5f;
            const float inR = right[done + k] * 0.5f;
            const Quad in { inL, inR, inL, inR };
            const Quad fed0 = state[0] + in, fed1 = state[1] + in;
            for (int i = 0; i < 4; ++i)
            {
                at[i][k] = fed0[i];
                at[i + 4][k] = fed1[i];
            }

            left[done + k] = (lo[0] + lo[2] + hi[0] + hi[2]) * out;
            right[done + k] = (lo[1] + lo[3] + hi[1] + hi[3]) * out;
        }

        for (int i = 0; i < numLines; ++i)
            if ((positions[i] += run) >= lengths[i])
                positions[i] = 0;
        done += run;
    }

    for (int i = 0; i < numLines; ++i)
        dampStates[i] = state[i / 4][i % 4];
}

void FdnReverb::clear() noexcept
{
    for (int i = 0; i < numLines; ++i)
    {
        std::fill (lines[i].begin(), lines[i].end(), 0.0f);
        dampStates[i] = 0.0f;
    }
}

} // namespace torvelin
