#pragma once

#include "dsp/vox/VoxTuner.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace torvelin::test
{

constexpr double voxPi = 3.14159265358979323846;

inline double midiToHz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }
inline double hzToMidi (double hz) { return 12.0 * std::log2 (hz / 440.0) + 69.0; }

// A tone with `harmonics` partials falling as 1/n, peak about `amplitude`.
inline std::vector<float> harmonicTone (double hz, double sampleRate, int numSamples, float amplitude = 0.3f,
                                        int harmonics = 1)
{
    std::vector<float> x ((size_t) numSamples);
    double norm = 0.0;
    for (int k = 1; k <= harmonics; ++k)
        norm += 1.0 / k;
    for (int i = 0; i < numSamples; ++i)
    {
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += std::sin (2.0 * voxPi * hz * k * i / sampleRate) / k;
        x[(size_t) i] = (float) (amplitude * v / norm);
    }
    return x;
}

// Amplitude of the component at hz over x[from, to) (Goertzel).
inline double toneAmplitude (const float* x, int from, int to, double hz, double sampleRate)
{
    const double w = 2.0 * voxPi * hz / sampleRate;
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i)
    {
        re += x[i] * std::cos (w * i);
        im += x[i] * std::sin (w * i);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (to - from);
}

inline double rms (const float* x, int from, int to)
{
    double s = 0.0;
    for (int i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (to - from));
}

// The pitch of a signal as a tuner that corrects nothing reads it: the median of the voiced
// analyses of its second half, MIDI note number (-1 when none was voiced).
inline double measuredPitch (const std::vector<float>& x, double sampleRate)
{
    auto tuner = std::make_unique<vox::VoxTuner>();
    tuner->prepare (sampleRate);
    vox::VoxParams p;
    p.amount = 0.0f;
    p.key = -1;
    tuner->setParams (p);

    std::vector<float> pitches;
    const size_t half = x.size() / 2;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const uint32_t before = tuner->displayCount.load();
        tuner->processSample (x[i]);
        if (i >= half && tuner->displayCount.load() != before)
        {
            const float pitch = tuner->displayPitch[before % vox::VoxTuner::displaySize].load();
            if (pitch > 0.0f)
                pitches.push_back (pitch);
        }
    }
    if (pitches.empty())
        return -1.0;
    std::nth_element (pitches.begin(), pitches.begin() + (long) pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

} // namespace torvelin::test
