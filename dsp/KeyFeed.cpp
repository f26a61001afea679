#include "dsp/KeyFeed.h"

#include <algorithm>
#include <cmath>

namespace torvelin
{

KeyFeed::KeyFeed()
    : fifoBuffer ((size_t) fifoSize, 0.0f),
      ring ((size_t) ringSize, 0.0f),
      fftBuffer ((size_t) (2 << fftOrder), 0.0f)
{
    lowPass.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f); // passes everything
}

void KeyFeed::prepare (double sampleRate)
{
    // A host that reports no rate still gets a working filter rather than NaN coefficients.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    const int d = (int) std::lround (rate / targetRate);
    decimation = d < 2 ? 1 : d;
    analysisRate = rate / decimation;

    accumulatedCount = 0;
    accumulatedSum = 0.0f;

    const double cutoff = juce::jmin (0.45 * analysisRate, maxCutoffHz);
    lowPass.coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, (float) cutoff);
    lowPass.reset();
}

void KeyFeed::push (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept
{
    const int numChannels = chunk.getNumChannels();
    if (numChannels <= 0)
        return;

    numSamples = juce::jmin (numSamples, chunk.getNumSamples());
    const float* in0 = chunk.getReadPointer (0);
    const float* in1 = numChannels > 1 ? chunk.getReadPointer (1) : nullptr;

    // The low-pass over a run of the chunk with its states in registers, then the run's values
    // into the average.
    constexpr int run = 256;
    float lowPassed[run];
    for (int done = 0; done < numSamples; done += run)
    {
        const int n = juce::jmin (run, numSamples - done);
        const float* a = in0 + done;
        const float* b = in1 != nullptr ? in1 + done : nullptr;
        lowPass.run (n, [a, b] (int i) { return b != nullptr ? (a[i] + b[i]) * 0.5f : a[i]; },
                     [&lowPassed] (int i, float y) { lowPassed[i] = y; });
        pushLowPassed (lowPassed, n);
    }
}

void KeyFeed::pushLowPassed (const float* lowPassed, int numSamples) noexcept
{
    // The running average stays in registers for the run; its values go out a batch at a time.
    constexpr int batchSize = 128;
    float batch[batchSize];
    int pending = 0;
    Average average = takeAverage();
    for (int i = 0; i < numSamples; ++i)
        if (average.add (lowPassed[i], batch[pending]) && ++pending == batchSize)
        {
            pushDecimated (batch, pending);
            pending = 0;
        }
    giveAverage (average);
    if (pending > 0)
        pushDecimated (batch, pending);
}

void KeyFeed::pushDecimated (const float* values, int count) noexcept
{
    // Batches of 128: one look at the free space and one publication per batch rather than per
    // value. Values that find no room are dropped.
    constexpr int batchSize = 128;
    for (int done = 0; done < count; done += batchSize)
    {
        const int pending = juce::jmin (batchSize, count - done);
        const float* batch = values + done;
        int start1, size1, start2, size2;
        fifo.prepareToWrite (pending, start1, size1, start2, size2);
        std::copy (batch, batch + size1, fifoBuffer.data() + start1);
        std::copy (batch + size1, batch + size1 + size2, fifoBuffer.data() + start2);
        if (size1 + size2 > 0)
            fifo.finishedWrite (size1 + size2);
    }
}

void KeyFeed::appendToRing (int start, int count) noexcept
{
    if (start < 0 || count <= 0)
        return;

    count = juce::jmin (count, fifoSize - start);
    for (int i = 0; i < count; ++i)
    {
        ring[(size_t) ringIndex] = fifoBuffer[(size_t) (start + i)];
        ringIndex = (ringIndex + 1) & (ringSize - 1);
    }
}

double KeyFeed::profileCorrelation (const std::array<double, 12>& profile, int root) const noexcept
{
    return profileCorrelation (profile.data(), root);
}

double KeyFeed::profileCorrelation (const double* profile, int root) const noexcept
{
    double profileMean = 0.0, chromaMean = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        profileMean += profile[k];
        chromaMean += chroma[(size_t) k];
    }
    profileMean /= 12.0;
    chromaMean /= 12.0;

    const int r = ((root % 12) + 12) % 12;
    double sumPC = 0.0, sumPP = 0.0, sumCC = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        const double p = profile[k] - profileMean;
        const double c = chroma[(size_t) ((r + k) % 12)] - chromaMean;
        sumPC += p * c;
        sumPP += p * p;
        sumCC += c * c;
    }
    return sumPC / std::sqrt (sumPP * sumCC + 1e-12);
}

} // namespace torvelin
