#include "dsp/TransposeShifter.h"

#include <algorithm>
#include <cmath>

namespace torvelin
{

void TransposeShifter::prepare (double sampleRate, bool fixedLatency)
{
    // A rate of zero or below (a host that has not settled yet) would give an empty sweep and an
    // infinite phase step; work at the usual default instead.
    const double sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? sampleRate : 44100.0;

    shifter.prepare (sr, GrainShifter::defaultGrainSeconds, fixedLatency);
    prepared = true;
    wet = 0.0f;
    wetStep = (float) (1.0 / (0.03 * sr));
    dryDelay = 0.0f;
    dryDelayStep = (float) (1.0 / (0.005 * sr));
}

void TransposeShifter::reset() noexcept
{
    shifter.clear();
    wet = 0.0f;
    dryDelay = 0.0f;
}

void TransposeShifter::process (juce::AudioBuffer<float>& buffer, int numSamples, int semitones) noexcept
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (! prepared || numSamples <= 0)
        return;

    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    if (channels <= 0)
        return;

    if (semitones != 0)
        shifter.setRatio (std::pow (2.0, semitones / 12.0));

    float frame[2] {};

    const int latency = shifter.getLatency();
    if (semitones == 0 && wet <= 0.0f && dryDelay <= 0.0f)
    {
        // Idle: keep the lines current without touching the buffer (nor its cleared flag).
        const float* in[2] = {};
        for (int j = 0; j < channels; ++j)
            in[j] = buffer.getReadPointer (j);

        if (channels == 2)
        {
            shifter.writeStereo (in[0], in[1], numSamples); // the same values, in runs
            return;
        }
        for (int i = 0; i < numSamples; ++i)
        {
            for (int j = 0; j < channels; ++j)
                frame[j] = in[j][i];
            shifter.write (frame, channels);
        }
        return;
    }

    // A shift that starts from dry lines its taps up on the recent past first.
    if (wet <= 0.0f && semitones != 0)
        shifter.realign();

    float* data[2] = {};
    for (int j = 0; j < channels; ++j)
        data[j] = buffer.getWritePointer (j); // marks the buffer as not cleared

    if (latency == 0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (semitones != 0)
                wet = juce::jmin (wet + wetStep, 1.0f);
            else
                wet = juce::jmax (wet - wetStep, 0.0f);

            for (int j = 0; j < channels; ++j)
                frame[j] = data[j][i];
            shifter.process (frame, channels);

            for (int j = 0; j < channels; ++j)
            {
                const float x = data[j][i];
                data[j][i] = (frame[j] - x) * wet + x;
            }
        }
        return;
    }

    // Fixed latency: while a shift is asked for, the dry signal under the fade is the input as
    // late as the shifted sound; back at zero it is the input itself again.
    for (int i = 0; i < numSamples; ++i)
    {
        if (semitones != 0 && wet >= 1.0f && dryDelay >= 1.0f && channels == 2)
        {
            // Faded in: the rest of the chunk is the shifted sound alone (the steps below would
            // keep both shares at 1), in the shifter's own runs.
            shifter.processStereo (data[0] + i, data[1] + i, numSamples - i);
            return;
        }
        if (semitones != 0)
        {
            wet = juce::jmin (wet + wetStep, 1.0f);
            dryDelay = juce::jmin (dryDelay + dryDelayStep, 1.0f);
        }
        else
        {
            wet = juce::jmax (wet - wetStep, 0.0f);
            dryDelay = juce::jmax (dryDelay - dryDelayStep, 0.0f);
        }

        for (int j = 0; j < channels; ++j)
            frame[j] = data[j][i];
        shifter.process (frame, channels);

        if (wet >= 1.0f)
        {
            for (int j = 0; j < channels; ++j)
                data[j][i] = frame[j];
            continue;
        }
        for (int j = 0; j < channels; ++j)
        {
            const float x = data[j][i];
            const float dry = x + (shifter.delayedInput (j, latency) - x) * dryDelay;
            data[j][i] = (frame[j] - dry) * wet + dry;
        }
    }
}

} // namespace torvelin
