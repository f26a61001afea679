/*
 * Holds a programme's output level against its input: it pulls the output down when it rises too
 * far above the input's recent peak level, and when enabled lifts output that fell too low and
 * narrows an oversized stereo side. For each chunk trackInput measures the untreated input first,
 * then process measures the processed chunk, picks a target gain from both and glides towards it
 * sample by sample. Both share the smoothed mean squares, so swapping the calls would judge the
 * output against the previous chunk's input. prepare sets the rate-dependent coefficients and
 * clears every follower.
 */
#pragma once

#include "dsp/AutoLevel.h"
#include "dsp/DspPrimitives.h"

#include <cmath>

namespace torvelin::test
{

// The auto level as it was before its per-sample followers were kept in registers: the reference
// the engine's AutoLevel must match bit for bit. Measures and the lift, the ceiling and the width
// guard as in dsp/AutoLevel.cpp; trackInput and prepare are the same code.
class ReferenceAutoLevel
{
public:
    // Leaves the enabled flag as it is, so a new rate does not switch the lift off.
    void prepare (double sr) noexcept
    {
        sampleRate = sr > 0.0 ? sr : 44100.0;
        inputMeanSquare = lastInputMeanSquare = outputMeanSquare = inputPeak = 0.0;
        gain = 1.0;
        sideLow = midEnergy = sideEnergy = 0.0f;
        width = 1.0f;
        // One-pole low-pass coefficient for 120 Hz, about 0.0156 at 48 kHz.
        sideLowCoef = (float) (1.0 - std::exp (-6.283185307179586 * 120.0 / sampleRate));
        energyCoef = smoothingCoefficient (0.3, sampleRate);
    }

    // Gates only the lift and the width guard; the ceiling acts either way.
    void setEnabled (bool on) noexcept { enabled = on; }

    // The smoothing factor depends on the chunk length, so 480 samples at 48 kHz keep exp(-0.025),
    // about 97.5 %, of the old mean square.
    double trackInput (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept
    {
        const double m = AutoLevel::meanSquare (chunk, numSamples);
        lastInputMeanSquare = m;
        const double a = std::exp (-(double) numSamples / (0.4 * sampleRate));
        inputMeanSquare = (1.0 - a) * m + a * inputMeanSquare;
        // The peak falls over 3 s but is held at or above the current mean square.
        inputPeak = juce::jmax (inputPeak * std::exp (-(double) numSamples / (3.0 * sampleRate)), inputMeanSquare);
        return inputPeak;
    }

    void process (juce::AudioBuffer<float>& chunk, int numSamples, float outGain, bool abDry) noexcept
    {
        const int n = juce::jmin (numSamples, chunk.getNumSamples());
        const int channels = chunk.getNumChannels();

        const double a = std::exp (-(double) numSamples / (0.4 * sampleRate));
        // Measured before this chunk's gain is applied, so the gain does not feed back into its
        // own target.
        outputMeanSquare = (1.0 - a) * AutoLevel::meanSquare (chunk, numSamples) + a * outputMeanSquare;

        const double g = (double) outGain;
        // threeDb is 10^0.15, about 1.41 in amplitude.
        const double ceiling = std::sqrt (inputPeak) * (double) threeDb * g;
        const double out = std::sqrt (outputMeanSquare);

        double target = 1.0;
        // out exceeds both limits here, so the target is below 1 and the division has a nonzero
        // divisor.
        if (! abDry && out > ceiling && out > ceilingFloor)
            target = juce::jmax (ceilingFloor, ceiling) / out;

        // The level floors keep near-silence from being lifted.
        if (enabled && ! abDry && out < ceiling
            && inputMeanSquare > 1e-5 && lastInputMeanSquare > 1e-6 && out > 1e-5)
        {
            // 0.398 is about -8 dB: output is lifted only once it lies that far below the input
            // times outGain.
            const double lift = std::sqrt (inputMeanSquare) * 0.398 * g;
            if (lift > out)
                target = juce::jmin (lift / out, maxLift);
        }

        // Falls fast (0.15 s) so a loud output is caught quickly, rises slowly (1.5 s).
        const double tau = gain > target ? 0.15 : 1.5;
        const double k = 1.0 - std::exp (-1.0 / (tau * sampleRate));

        const bool guardWidth = enabled && ! abDry && channels == 2;
        float* const* data = chunk.getArrayOfWritePointers();
        float* left = channels > 0 ? data[0] : nullptr;
        float* right = channels > 1 ? data[1] : nullptr;

        // A gain whose step leaves it where it is stays there for the chunk: one factor for every
        // sample (none at all when it is 1).
        const bool gainSettled = settlesAt (gain, target, k);
        if (gainSettled)
        {
            const float gi = (float) gain;
            if (gi != 1.0f)
                for (int ch = 0; ch < channels; ++ch)
                    juce::FloatVectorOperations::multiply (data[ch], gi, n);
        }

        // Skipped altogether when the gain has settled and no width guard runs.
        for (int i = 0; i < n && (guardWidth || ! gainSettled); ++i)
        {
            if (! gainSettled)
            {
                gain += (target - gain) * k;
                const float gi = (float) gain;
                for (int ch = 0; ch < channels; ++ch)
                    data[ch][i] *= gi;
            }

            if (! guardWidth)
                continue;

            const float l = left[i];
            const float r = right[i];
            const float s = (l - r) * 0.5f;
            sideLow += (s - sideLow) * sideLowCoef;
            const float m = (l + r) * 0.5f;
            midEnergy += (m * m - midEnergy) * energyCoef;
            // What the 120 Hz follower holds is dropped from the side, even at width 1.
            const float h = s - sideLow;
            sideEnergy += (h * h - sideEnergy) * energyCoef;

            // Side energy may reach 1.5 times the mid's. With mid 0.1 and side 0.6 the width aims
            // at sqrt(0.15 / 0.6) = 0.5. The tiny constant keeps silence from reaching the
            // division.
            const float w = sideEnergy > 1.5f * midEnergy + 1e-12f ? std::sqrt (1.5f * midEnergy / sideEnergy) : 1.0f;
            // Narrows four times as fast as it widens again.
            width += (w - width) * (width > w ? 4.0f * energyCoef : energyCoef);

            left[i] = m + width * h;
            right[i] = m - width * h;
        }
    }

    double getGain() const noexcept { return gain; }
    float getWidth() const noexcept { return width; }

private:
    static constexpr double maxLift = AutoLevel::maxLift;
    static constexpr double ceilingFloor = AutoLevel::ceilingFloor;
    const float threeDb = std::pow (10.0f, 0.15f);

    bool enabled = false;
    double sampleRate = 48000.0;
    double inputMeanSquare = 0.0, lastInputMeanSquare = 0.0, outputMeanSquare = 0.0, inputPeak = 0.0;
    double gain = 1.0;
    float sideLowCoef = 0.01f, energyCoef = 0.0001f;
    float sideLow = 0.0f, midEnergy = 0.0f, sideEnergy = 0.0f, width = 1.0f;
};

} // namespace torvelin::test
