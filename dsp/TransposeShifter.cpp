#include "dsp/TransposeShifter.h"

#include <algorithm>
#include <cmath>

namespace torvelin
{

void TransposeShifter::prepare (double sampleRate)
{
    // A rate of zero or below (a host that has not settled yet) would give an empty sweep and an
    // infinite phase step; work at the usual default instead.
    const double sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? sampleRate : 44100.0;

    windowLength = 0.07 * sr;

    // Room for the longest tap delay (windowLength + 1) with a margin, as a power of two so that
    // a negative read index wraps with the mask.
    const int needed = 16 + (int) (0.14 * sr);
    int size = 1;
    while (size < needed)
        size <<= 1;

    for (auto& ring : rings)
        ring.assign ((size_t) size, 0.0f);

    mask = size - 1;
    writeIndex = 0;
    phase = 0.0;
    wet = 0.0f;
    wetStep = (float) (1.0 / (0.03 * sr));
}

void TransposeShifter::reset() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0;
    wet = 0.0f;
}

void TransposeShifter::process (juce::AudioBuffer<float>& buffer, int numSamples, int semitones) noexcept
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (mask == 0 || numSamples <= 0)
        return;

    const int channels = juce::jmin (buffer.getNumChannels(), 2);

    if (semitones != 0)
        ratio = std::pow (2.0, semitones / 12.0);

    if (semitones == 0 && wet <= 0.0f)
    {
        // Idle: keep the lines current without touching the buffer (nor its cleared flag).
        const float* in[2] = {};
        for (int j = 0; j < channels; ++j)
            in[j] = buffer.getReadPointer (j);

        for (int i = 0; i < numSamples; ++i)
        {
            for (int j = 0; j < channels; ++j)
                rings[j][(size_t) writeIndex] = in[j][i];
            writeIndex = (writeIndex + 1) & mask;
        }
        return;
    }

    float* data[2] = {};
    for (int j = 0; j < channels; ++j)
        data[j] = buffer.getWritePointer (j); // marks the buffer as not cleared

    const double inc = (1.0 - ratio) / windowLength;

    for (int i = 0; i < numSamples; ++i)
    {
        phase += inc;
        phase -= std::floor (phase);

        if (semitones != 0)
            wet = juce::jmin (wet + wetStep, 1.0f);
        else
            wet = juce::jmax (wet - wetStep, 0.0f);

        for (int j = 0; j < channels; ++j)
        {
            float* ring = rings[j].data();
            const float x = data[j][i];
            ring[writeIndex] = x;

            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                const double p = k * 0.25 + phase;
                const double f = p - std::floor (p);
                const float w = (float) std::sin (juce::MathConstants<double>::pi * f);
                const double r = writeIndex - (windowLength * f + 1.0);
                const double flo = std::floor (r);
                const int t = (int) flo;
                const float a = (float) (r - flo);
                const float tap = a * ring[(t + 1) & mask] + (1.0f - a) * ring[t & mask];
                sum += tap * w * w;
            }

            data[j][i] = ((sum * 0.8165f) - x) * wet + x;
        }

        writeIndex = (writeIndex + 1) & mask;
    }
}

} // namespace torvelin
