#include "dsp/ToneBalance.h"
#include "dsp/DspPrimitives.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace torvelin
{

namespace
{
    using Design = juce::dsp::IIR::Coefficients<float>;

    constexpr double butterworthQ = 0.7071067811865476;

    // A rate of 0 or less would make every design NaN; the audio road runs such a processor at
    // 44.1 kHz, so the stages do too.
    inline double usableRate (double sr) noexcept { return sr > 0.0 ? sr : 44100.0; }

    inline void install (IirSection& section, Design::Ptr design) noexcept
    {
        section.coefficients = std::move (design);
        section.reset();
    }

    // A band's share of the whole signal, in dB.
    inline double shareDb (double band, double full) noexcept
    {
        return 10.0 * std::log10 ((band + 1e-14) / (full + 1e-14));
    }

    inline float correctionGain (float db) noexcept
    {
        return db <= -100.0f ? -1.0f : std::pow (10.0f, db / 20.0f) - 1.0f;
    }
}

double ToneBalance::designFrequency (double nominalHz, double sr) noexcept
{
    return juce::jmin (nominalHz, 0.45 * sr);
}

void BandEnergyMeter::prepare (double sr)
{
    sr = usableRate (sr);
    install (lowPass, Design::makeLowPass (sr, (float) ToneBalance::designFrequency (110.0, sr), (float) butterworthQ));
    install (bandPass, Design::makeBandPass (sr, (float) ToneBalance::designFrequency (320.0, sr), 0.8f));
    install (highPass, Design::makeHighPass (sr, (float) ToneBalance::designFrequency (4000.0, sr), (float) butterworthQ));
    full = low = mid = high = lastFull = 0.0;
}

void BandEnergyMeter::reset() noexcept
{
    lowPass.reset();
    bandPass.reset();
    highPass.reset();
    full = low = mid = high = lastFull = 0.0;
}

void BandEnergyMeter::analyse (const juce::AudioBuffer<float>& chunk, int numSamples, double sr) noexcept
{
    sr = usableRate (sr);
    const int channels = chunk.getNumChannels();
    const int n = channels > 0 ? juce::jmin (numSamples, chunk.getNumSamples()) : 0;
    const float* a = channels > 0 ? chunk.getReadPointer (0) : nullptr;
    const float* b = channels > 1 ? chunk.getReadPointer (1) : nullptr;

    double sumFull = 0.0, sumLow = 0.0, sumMid = 0.0, sumHigh = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float x = b != nullptr ? (a[i] + b[i]) * 0.5f : a[i];
        const float l = lowPass.processSample (x);
        const float m = bandPass.processSample (x);
        const float h = highPass.processSample (x);
        sumFull += (double) x * (double) x;
        sumLow += (double) l * (double) l;
        sumMid += (double) m * (double) m;
        sumHigh += (double) h * (double) h;
    }

    const double k = 1.0 - std::exp (-(double) numSamples / (2.0 * sr));
    const double d = (double) juce::jmax (numSamples, 1);
    lastFull = sumFull / d;
    full += (sumFull / d - full) * k;
    low += (sumLow / d - low) * k;
    mid += (sumMid / d - mid) * k;
    high += (sumHigh / d - high) * k;
}

void ToneBalance::prepare (double sr)
{
    sampleRate = usableRate (sr);
    inputMeter.prepare (sampleRate);
    outputMeter.prepare (sampleRate);
    highCut = midCut = lowLift = 0.0f;
    highGain = midGain = lowGain = 0.0f;

    // One design per section, so the two channels never share a coefficient object.
    for (int ch = 0; ch < 2; ++ch)
    {
        install (highFilter[ch], Design::makeHighPass (sampleRate, (float) designFrequency (4500.0, sampleRate), 0.6f));
        install (midFilter[ch], Design::makeBandPass (sampleRate, (float) designFrequency (320.0, sampleRate), 0.9f));
        install (lowFilter[ch], Design::makeLowPass (sampleRate, (float) designFrequency (90.0, sampleRate), 0.6f));
    }
    gainCoef = smoothingCoefficient (0.05, sampleRate);
}

void ToneBalance::reset() noexcept
{
    inputMeter.reset();
    outputMeter.reset();
    highCut = midCut = lowLift = 0.0f;
    highGain = midGain = lowGain = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        highFilter[ch].reset();
        midFilter[ch].reset();
        lowFilter[ch].reset();
    }
}

void ToneBalance::updateCorrections (int numSamples) noexcept
{
    if (inputMeter.lastFull < 1e-6)
    {
        // The input has (nearly) stopped: let the corrections fade out over about 0.5 s.
        const float keep = (float) (1.0 - juce::jmin ((double) numSamples / (0.5 * sampleRate), 1.0));
        highCut *= keep;
        midCut *= keep;
        lowLift *= keep;
        return;
    }

    if (! (inputMeter.full > 1e-7 && outputMeter.full > 1e-7))
        return;

    const double inHigh = shareDb (inputMeter.high, inputMeter.full);
    const double inMid = shareDb (inputMeter.mid, inputMeter.full);
    const double inLow = shareDb (inputMeter.low, inputMeter.full);
    const double outHigh = shareDb (outputMeter.high, outputMeter.full);
    const double outMid = shareDb (outputMeter.mid, outputMeter.full);
    const double outLow = shareDb (outputMeter.low, outputMeter.full);

    const double highExcess = outHigh - inHigh;
    const double midExcess = outMid - inMid;
    const double lowChange = outLow - inLow;

    const double highTarget = outHigh > -22.0 ? juce::jlimit (-8.0, 0.0, -0.7 * (highExcess - 4.0)) : 0.0;
    const double midTarget = juce::jlimit (-6.0, 0.0, -0.7 * (midExcess - 8.0));
    // A lift only where the input had lows worth restoring and the highs were not lost as well
    // (a plain volume drop is the auto level's business).
    const double lowTarget = inLow > -18.0 && highExcess > -6.0 ? juce::jlimit (0.0, 6.0, -0.7 * (lowChange + 6.0)) : 0.0;

    const double e = juce::jmin ((double) numSamples / (1.2 * sampleRate), 1.0);
    highCut = (float) (highCut + (highTarget - highCut) * e);
    midCut = (float) (midCut + (midTarget - midCut) * e);
    lowLift = (float) (lowLift + (lowTarget - lowLift) * e);
}

void ToneBalance::process (juce::AudioBuffer<float>& chunk, int numSamples) noexcept
{
    outputMeter.analyse (chunk, numSamples, sampleRate);
    updateCorrections (numSamples);

    const float targetHigh = correctionGain (highCut);
    const float targetMid = correctionGain (midCut);
    const float targetLow = correctionGain (lowLift);

    const int channels = juce::jmin (chunk.getNumChannels(), 2);
    const int n = channels > 0 ? juce::jmin (numSamples, chunk.getNumSamples()) : 0;
    float* const* data = chunk.getArrayOfWritePointers();

    for (int i = 0; i < n; ++i)
    {
        highGain += (targetHigh - highGain) * gainCoef;
        midGain += (targetMid - midGain) * gainCoef;
        lowGain += (targetLow - lowGain) * gainCoef;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float x = data[ch][i];
            data[ch][i] = x + highFilter[ch].processSample (x) * highGain
                            + midFilter[ch].processSample (x) * midGain
                            + lowFilter[ch].processSample (x) * lowGain;
        }
    }
}

} // namespace torvelin
