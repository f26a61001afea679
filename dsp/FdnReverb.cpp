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

void FdnReverb::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    float* data[numLines];
    for (int i = 0; i < numLines; ++i)
        data[i] = lines[i].data();

    constexpr float norm = 0.35355338f; // 1 / sqrt (8)

    for (int n = 0; n < numSamples; ++n)
    {
        float o[numLines], h[numLines];
        for (int i = 0; i < numLines; ++i)
            h[i] = o[i] = data[i][positions[i]];

        for (int m = 1; m < numLines; m <<= 1)
            for (int b = 0; b < numLines; b += 2 * m)
                for (int j = b; j < b + m; ++j)
                {
                    const float a = h[j], c = h[j + m];
                    h[j] = a + c;
                    h[j + m] = a - c;
                }

        const float inL = left[n] * 0.5f;
        const float inR = right[n] * 0.5f;

        for (int i = 0; i < numLines; ++i)
        {
            const float x = h[i] * norm * lineGains[i];
            dampStates[i] = (dampStates[i] - x) * dampCoefs[i] + x;
            data[i][positions[i]] = dampStates[i] + ((i & 1) == 0 ? inL : inR);
            if (++positions[i] >= lengths[i])
                positions[i] = 0;
        }

        left[n] = (o[0] + o[2] + o[4] + o[6]) * outputGain;
        right[n] = (o[1] + o[3] + o[5] + o[7]) * outputGain;
    }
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
