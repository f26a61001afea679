#include "dsp/MoreFxEngine.h"

// TIME (slot 17) and CHOPS (slot 18): the first two stages of the first pass, which cut and replay
// the recent input on the beat grid, and the CHOPS reverb that runs right after the pass. Both read
// one stereo capture ring holding the last 12.5 s of the engine's input.

namespace torvelin
{

namespace
{
    // Codes of the TIME steps; 0 leaves a step alone, anything above 7 acts as 7.
    enum TimeTrick : int
    {
        timeHalfSpeed = 1,
        timeReverse = 2,
        timeSixteenthRepeat = 3,
        timeThirtySecondRepeat = 4,
        timeTapeStop = 5,
        timeQuarterSpeed = 6,
        timeDoubleSpeed = 7
    };

    constexpr uint8_t chopsRest = 255;
}

void MoreFxEngine::prepareBeatSlices()
{
    for (auto& ring : captureRing)
        ring.setSize ((int) (12.5 * sampleRate));

    chopsState.level.setTimes (0.005, 1.2, sampleRate);
    chopsState.designedCrush = -1.0f;
}

void MoreFxEngine::resetBeatSlices() noexcept
{
    for (auto& ring : captureRing)
        ring.clear();
    capturedCount = 0;

    timeLastStep = -1;
    timeRunStart = timeRunEnd = 0;

    chopsState.level.clear();
    for (auto& f : chopsState.lowPass)
        f.reset();
}

void MoreFxEngine::beginBeatSlicesChunk (int) noexcept
{
    auto& c = chopsState;
    c.stepLength = juce::jlimit (1, 4, (int) settings.chopsQuantum);

    for (int j = 0; j < 16; ++j)
        c.ratio[j] = (float) std::pow (2.0, (double) settings.chopsSemitones[j] / 12.0);

    const float crush = settings.chopsCrush;
    if (crush != c.designedCrush)
    {
        // The corner falls from 12 kHz with no crush to 3.5 kHz at full crush.
        const double cornerHz = 12000.0 * std::pow (0.2916667, (double) crush);
        for (auto& f : c.lowPass)
            designBiquad (f, 0, sampleRate, cornerHz, 0.7, 0.0);
        c.designedCrush = crush;
    }

    // From 15 bits at a crush of 0.3 down to 9 bits at 1; below 0.3 no bit reduction.
    c.bitStep = crush > 0.3f ? (float) std::pow (2.0, -(15.0 - ((double) crush - 0.3) * 6.0 / 0.7)) : 0.0f;
}

void MoreFxEngine::timeStage (int i, float& l, float& r) noexcept
{
    // The capture ring hears every sample of the engine's input, whatever the slots do.
    captureRing[0].write (l);
    captureRing[1].write (r);
    capturedCount = juce::jmin (capturedCount + 1, idleSaturation);

    const float a = smoothers[moreTime].advance();
    const auto p = grid.at (i);
    const int code = settings.timeSteps[p.stepIndex];

    if (a <= activeThreshold || code == 0 || (settings.timeOddBarsOnly && p.bar % 2 == 0))
    {
        timeLastStep = -1;
        return;
    }

    // A run is a stretch of consecutive steps of one code; it plays as one trick.
    if (p.stepIndex != timeLastStep)
    {
        timeLastStep = p.stepIndex;
        timeRunStart = timeRunEnd = p.stepIndex;
        while (timeRunStart > 0 && settings.timeSteps[timeRunStart - 1] == code)
            --timeRunStart;
        while (timeRunEnd < 15 && settings.timeSteps[timeRunEnd + 1] == code)
            ++timeRunEnd;
    }

    const double sixteenth = grid.samplesPer16th;
    const double fadeLength = 0.003 * sampleRate;
    const double N = juce::jmax ((p.step16 - timeRunStart) * sixteenth, 0.0); // samples since the run began
    const double R = (timeRunEnd - timeRunStart + 1) * sixteenth;              // the run's length
    double fade = juce::jmin (1.0, N / fadeLength, (R - N) / fadeLength);
    double g = 1.0;
    double d;

    // d counts back from the sample just written (d = 1); W is where the run began.
    switch (juce::jmin (code, (int) timeDoubleSpeed))
    {
        case timeHalfSpeed:   d = N / 2.0; break;        // from W on at half speed
        case timeReverse:     d = 2.0 * N; break;        // backwards from W
        case timeSixteenthRepeat:
        case timeThirtySecondRepeat:
        {
            // The slice just before W, looped, each repeat faded at both ends.
            const double L = code == timeSixteenthRepeat ? sixteenth : sixteenth / 2.0;
            const double m = std::fmod (N, L);
            d = N - m + L;
            fade = juce::jmin (fade, (L - m) / fadeLength, m / fadeLength);
            break;
        }
        case timeTapeStop:
            // Slows linearly to a stop at the run's end.
            d = N * N / (2.0 * R);
            g = std::sqrt (juce::jmax (1.0 - N / R, 0.0));
            break;
        case timeQuarterSpeed: d = 0.75 * N; break;
        default:               d = R - N; break;         // double speed, meeting the live input at the end
    }

    const double limit = (double) (captureRing[0].mask - 2);
    d = juce::jlimit (1.0, limit, d);

    // Not enough history yet: the trick is silent and the dry signal passes.
    const float w = d > (double) capturedCount ? 0.0f
                                               : juce::jmin (1.6f * a, 1.0f) * (float) juce::jmax (fade, 0.0);
    const float gain = (float) g * w;

    l = captureRing[0].read (d) * gain + (1.0f - w) * l;
    r = captureRing[1].read (d) * gain + (1.0f - w) * r;
}

void MoreFxEngine::chopsStage (int i, float& l, float& r) noexcept
{
    auto& c = chopsState;
    const float a = smoothers[moreChops].advance();

    // The voice level is gated by the input's level, so the chops fall silent soon after it stops.
    const float follower = c.level.process ((std::abs (l) + std::abs (r)) * 0.5f);

    float* sendL = chops.send.getWritePointer (0);
    float* sendR = chops.send.getWritePointer (1);

    if (a <= activeThreshold)
    {
        sendL[i] = sendR[i] = 0.0f;
        c.lowPass[0].processSample (0.0f);
        c.lowPass[1].processSample (0.0f);
        return;
    }

    const auto p = grid.at (i);
    const int M = p.stepIndex - p.stepIndex % c.stepLength; // first sixteenth of the chop step
    const int slice = settings.chopsSlices[M];

    float v[2] = { 0.0f, 0.0f };
    if (slice != chopsRest)
    {
        const double ratio = (double) c.ratio[M];
        const double sixteenth = grid.samplesPer16th;
        const double fadeLength = 0.004 * sampleRate;
        const double U = juce::jmax ((p.step16 - M) * sixteenth, 0.0); // samples since the step began
        const double fade = juce::jmax (juce::jmin (1.0, U / fadeLength, (c.stepLength * sixteenth - U) / fadeLength), 0.0);

        // Slice `slice` of the previous bar (two bars back when pitched up), from its start, at
        // `ratio` times real time.
        const double D = (ratio > 1.0 ? 2.0 : 1.0) * 16.0 * sixteenth + p.beatInBar * grid.samplesPerBeat
                         - slice * sixteenth - ratio * U;

        if (D > (double) capturedCount)
        {
            v[0] = l;
            v[1] = r;
        }
        else if (D >= 1.0 && D < (double) (captureRing[0].mask - 2))
        {
            const float gain = (float) fade * juce::jmin (follower * 40.0f, 1.0f);
            v[0] = captureRing[0].read (D) * gain;
            v[1] = captureRing[1].read (D) * gain;
        }
    }

    const float wet = juce::jmin (1.5f * a, 1.0f);
    float* const sides[2] = { &l, &r };
    float* const sends[2] = { sendL, sendR };

    for (int side = 0; side < 2; ++side)
    {
        float x = c.lowPass[side].processSample (v[side]);
        if (c.bitStep > 0.0f)
            x = std::floor (x / c.bitStep + 0.5f) * c.bitStep;
        x = juce::jlimit (-1.2f, 1.2f, x);

        const float u = x * wet;
        sends[side][i] = u * settings.chopsReverbSend * 0.9f;
        *sides[side] = (1.0f - wet) * *sides[side] + u;
    }
}

void MoreFxEngine::chopsReverbStage (const Io& io) noexcept
{
    float* wetL = nullptr;
    float* wetR = nullptr;
    if (! chops.renderWet (io.numSamples, wetL, wetR))
        return;

    // With a mono buffer both reverb channels land on channel 0.
    for (int i = 0; i < io.numSamples; ++i)
    {
        io.left[i] += wetL[i];
        io.right[i] += wetR[i];
    }
}

} // namespace torvelin
