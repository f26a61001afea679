#include "dsp/MoreFxEngine.h"

// GATE VERB (7) and SWELL (8), which collect their reverb input at the end of the second pass, their
// reverbs, then SHIMMER (9), BLUR (15) and PUMP (0). The four tailed stages touch nothing while
// asleep; PUMP runs on every sample.

namespace torvelin
{

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // x mod 1, in [0, 1), also for negative beat positions.
    double wrap01 (double x) noexcept
    {
        const double f = x - std::floor (x);
        return f < 1.0 ? f : 0.0;
    }
}

void MoreFxEngine::prepareReverbBlurPump()
{
    const double sr = sampleRate;

    gate.fast.setTimes (0.0005, 0.030, sr);
    gate.slow.setTimes (0.030, 0.300, sr);
    for (auto& ring : gate.preDelay)
        ring.setSize (8 + (int) (0.03 * sr));
    gate.closeCoefficient = OnePole::coefficient (0.008, sr);

    swellState.length = (int32_t) (6.5 * sr);
    for (auto& pair : swellState.buffers)
        for (auto& side : pair)
            side.assign ((size_t) swellState.length, 0.0f);
    swellState.designedTone = -1.0f;

    shimmerState.shifter.prepare (sr);
    for (auto& ring : shimmerState.shiftRing)
        ring.setSize (8 + workCapacity);
    shimmerState.level.setTimes (0.010, 1.0, sr);
    for (auto& f : shimmerState.highPass)
        designBiquad (f, 1, sr, 320.0, 0.7, 0.0);

    if (blurFft == nullptr)
        blurFft = std::make_unique<juce::dsp::FFT> (11);
    blurIn.assign ((size_t) blurSize, 0.0f);
    blurOut.assign ((size_t) blurSize, 0.0f);
    blurWork.assign ((size_t) (2 * blurSize), 0.0f);
    blurMagnitudes.assign ((size_t) blurBins, 0.0f);
    blurFrozenMagnitudes.assign ((size_t) blurBins, 0.0f);
    blurPhases.assign ((size_t) blurBins, 0.0f);
    blurWindow.resize ((size_t) blurSize);
    for (int k = 0; k < blurSize; ++k)
        blurWindow[(size_t) k] = (float) (0.5 - 0.5 * std::cos (twoPi * k / blurSize));

    pumpCoefficient = OnePole::coefficient (0.004, sr);
}

void MoreFxEngine::resetReverbBlurPump() noexcept
{
    gate.fast.clear();
    gate.slow.clear();
    gate.hold = 0;
    gate.level = 0.0f;
    for (auto& ring : gate.preDelay)
        ring.clear();

    swellLastSegment = -1.0;
    for (auto& pair : swellState.buffers)
        for (auto& side : pair)
            std::fill (side.begin(), side.end(), 0.0f);
    swellState.recordPair = 0;
    swellState.recordCount = swellState.playLength = swellState.playPos = 0;
    for (auto& f : swellState.lowPass)
        f.reset();

    shimmerState.shifter.clear();
    for (auto& ring : shimmerState.shiftRing)
        ring.clear();
    shimmerState.level.clear();
    for (auto& f : shimmerState.highPass)
        f.reset();

    std::fill (blurIn.begin(), blurIn.end(), 0.0f);
    std::fill (blurOut.begin(), blurOut.end(), 0.0f);
    std::fill (blurMagnitudes.begin(), blurMagnitudes.end(), 0.0f);
    std::fill (blurFrozenMagnitudes.begin(), blurFrozenMagnitudes.end(), 0.0f);
    std::fill (blurPhases.begin(), blurPhases.end(), 0.0f);
    blurPosition = 0;
    blurFrozen = false;

    pumpGain = 1.0f;
}

void MoreFxEngine::beginReverbBlurPumpChunk (int) noexcept
{
    static constexpr double holdBeats[3] = { 0.25, 0.5, 1.0 };
    gate.holdLength = (int32_t) (holdBeats[juce::jlimit (0, 2, (int) settings.gateHold)] * grid.samplesPerBeat);
    gate.preDelaySamples = 1 + (int32_t) ((double) settings.gatePredelay * 0.025 * sampleRate);

    if (settings.swellTone != swellState.designedTone)
    {
        for (auto& f : swellState.lowPass)
            designBiquad (f, 0, sampleRate, 2500.0 + 8000.0 * (double) settings.swellTone, 0.7, 0.0);
        swellState.designedTone = settings.swellTone;
    }

    shimmerState.ratio = settings.shimmerFifth ? 1.5 : 2.0;
    shimmerState.shifter.setRatio (shimmerState.ratio);

    static constexpr double pumpBeats[4] = { 2.0, 1.0, 0.5, 0.5 };
    const int rate = juce::jlimit (0, 3, (int) settings.pumpRate);
    pumpPeriod = pumpBeats[rate];
    pumpOffset = rate == 3 ? 0.25 : 0.0; // off-beat: a quarter beat after the grid
}

void MoreFxEngine::gateVerbCollect (int i, float l, float r) noexcept
{
    const float a = smoothers[moreGateVerb].advance();
    const float level = (std::abs (l) + std::abs (r)) * 0.5f;
    const float fast = gate.fast.process (level);
    const float slow = gate.slow.process (level);

    if (! gateVerb.awake())
        return;

    // Every onset opens the gate and restarts its hold.
    if (fast > 1.8f * slow && fast > 0.01f)
        gate.hold = gate.holdLength;

    float target = 0.0f;
    if (gate.hold >= 1)
    {
        --gate.hold;
        target = 1.0f;
    }
    gate.level += (target - gate.level) * (target > gate.level ? 0.3f : gate.closeCoefficient);

    gate.preDelay[0].write (a * l);
    gate.preDelay[1].write (a * r);
    gateVerb.send.getWritePointer (0)[i] = gate.preDelay[0].read ((double) gate.preDelaySamples);
    gateVerb.send.getWritePointer (1)[i] = gate.preDelay[1].read ((double) gate.preDelaySamples);
    voiceBuffers[0].getWritePointer (0)[i] = gate.level;
}

void MoreFxEngine::swellCollect (int i, float l, float r) noexcept
{
    const float a = smoothers[moreSwell].advance();
    if (! swell.awake())
        return;

    const float send = 0.3f + 0.7f * a;
    swell.send.getWritePointer (0)[i] = send * l;
    swell.send.getWritePointer (1)[i] = send * r;
    voiceBuffers[0].getWritePointer (1)[i] = a;
}

void MoreFxEngine::gateVerbReverbStage (const Io& io) noexcept
{
    float* wetL = nullptr;
    float* wetR = nullptr;
    if (! gateVerb.renderWet (io.numSamples, wetL, wetR))
        return;

    // Only the reverb is gated; the dry signal is untouched.
    const float* gateLevel = voiceBuffers[0].getReadPointer (0);
    for (int i = 0; i < io.numSamples; ++i)
    {
        io.left[i] += gateLevel[i] * 2.6f * wetL[i];
        io.right[i] += gateLevel[i] * 2.6f * wetR[i];
    }
}

void MoreFxEngine::swellReverbStage (const Io& io) noexcept
{
    float* wetL = nullptr;
    float* wetR = nullptr;
    if (! swell.renderWet (io.numSamples, wetL, wetR))
        return;

    // Each segment of the beat grid records the reverb while it plays the previous segment's
    // recording backwards, so the sound swells into the next boundary.
    auto& s = swellState;
    const float* amount = voiceBuffers[0].getReadPointer (1);
    const double beats = (double) juce::jmax (1, (int) settings.swellBeats);
    const auto fadeOutLength = (float) (0.004 * sampleRate);

    for (int i = 0; i < io.numSamples; ++i)
    {
        const double segment = std::floor (grid.position (i) / beats);
        if (segment != swellLastSegment)
        {
            swellLastSegment = segment;
            s.recordPair ^= 1;
            s.playLength = s.recordCount;
            s.recordCount = 0;
            s.playPos = 0;
        }

        auto& record = s.buffers[s.recordPair];
        if (s.recordCount < s.length - 1)
        {
            record[0][(size_t) s.recordCount] = wetL[i];
            record[1][(size_t) s.recordCount] = wetR[i];
            ++s.recordCount;
        }

        if (s.playPos < s.playLength)
        {
            if (amount[i] > activeThreshold)
            {
                const auto& play = s.buffers[s.recordPair ^ 1];
                const int k = s.playLength - 1 - s.playPos;
                const float zL = s.lowPass[0].processSample (play[0][(size_t) k]);
                const float zR = s.lowPass[1].processSample (play[1][(size_t) k]);
                const float fadeIn = juce::jmin ((float) s.playPos / (0.15f * (float) s.playLength + 1.0f), 1.0f);
                const float fadeOut = juce::jmin ((float) k / fadeOutLength, 1.0f);
                const float g = fadeIn * fadeOut * amount[i] * 2.2f;
                io.left[i] += zL * g;
                io.right[i] += zR * g;
            }
            // Past the end nothing plays, so the position need not count on (a transport that stands
            // still never starts a new segment).
            ++s.playPos;
        }
    }
}

void MoreFxEngine::shimmerStage (const Io& io) noexcept
{
    auto& smoother = smoothers[moreShimmer];
    auto& s = shimmerState;
    const int n = io.numSamples;

    if (! shimmer.awake())
    {
        for (int i = 0; i < n; ++i)
        {
            smoother.advance();
            s.level.process ((std::abs (io.left[i]) + std::abs (io.right[i])) * 0.5f);
        }
        return;
    }

    // The reverb's output goes through the shifter as it is appended (below); the feedback reads
    // the shifted stream back a fixed workCapacity samples behind the append point, which the chunk
    // (never longer) cannot overtake, so the stream plays on seamlessly for any chunk length and
    // comes back at the ratio.
    const double behind = (double) workCapacity;
    float* sendL = shimmer.send.getWritePointer (0);
    float* sendR = shimmer.send.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float a = smoother.advance();
        const float xl = io.left[i], xr = io.right[i];
        const float level = s.level.process ((std::abs (xl) + std::abs (xr)) * 0.5f);
        const float F = settings.shimmerFeedback * 1.2f * juce::jmin (40.0f * level, 1.0f);

        const float tapL = s.shiftRing[0].read (behind - i);
        const float tapR = s.shiftRing[1].read (behind - i);
        sendL[i] = std::tanh (s.highPass[0].processSample (tapL) * F) + a * xl * 0.8f;
        sendR[i] = std::tanh (s.highPass[1].processSample (tapR) * F) + a * xr * 0.8f;
    }

    shimmer.reverb.process (sendL, sendR, n);

    const float wetGain = 0.6f + 0.8f * smoother.current;
    for (int i = 0; i < n; ++i)
    {
        float frame[2] { sendL[i], sendR[i] };
        s.shifter.process (frame, 2);
        s.shiftRing[0].write (frame[0]);
        s.shiftRing[1].write (frame[1]);
        io.left[i] += wetGain * sendL[i];
        io.right[i] += wetGain * sendR[i];
    }
}

void MoreFxEngine::blurStage (const Io& io) noexcept
{
    auto& smoother = smoothers[moreBlur];
    const int n = io.numSamples;

    if (blurIdle >= blurTailSamples)
    {
        for (int i = 0; i < n; ++i)
            smoother.advance();
        return;
    }

    const int freezeBeats = settings.blurFreezeBeats;
    for (int i = 0; i < n; ++i)
    {
        const float a = smoother.advance();
        const float xl = io.left[i], xr = io.right[i];

        blurIn[(size_t) blurPosition] = (xl + xr) * 0.5f;
        const float o = blurOut[(size_t) blurPosition];
        blurOut[(size_t) blurPosition] = 0.0f;
        blurPosition = (blurPosition + 1) % blurSize;

        if (blurPosition % blurHop == 0)
        {
            // Tempo-synced freezes: held for three quarters of every freezeBeats beats.
            const bool freeze = freezeBeats >= 1 && a > 0.2f
                                && wrap01 (grid.position (i) / (double) freezeBeats) < 0.75;
            renderBlurFrame (a * settings.blurAmount, freeze);
        }

        // The wet signal is mono.
        const float wet = 1.7f * a * o;
        io.left[i] = (1.0f - 0.6f * a) * xl + wet;
        io.right[i] = (1.0f - 0.6f * a) * xr + wet;
    }
}

void MoreFxEngine::renderBlurFrame (float smear, bool freeze) noexcept
{
    float* work = blurWork.data();

    // The last 2,048 samples, oldest first, windowed.
    for (int k = 0; k < blurSize; ++k)
        work[k] = blurIn[(size_t) ((blurPosition + k) % blurSize)] * blurWindow[(size_t) k];
    std::fill (work + blurSize, work + 2 * blurSize, 0.0f);

    blurFft->performRealOnlyForwardTransform (work, false);

    const auto c = (float) std::exp (-1.0 / (60.0 * (double) smear * (double) smear + 1.0));

    // A freeze holds the magnitudes from just before it began.
    if (freeze && ! blurFrozen)
        std::copy (blurMagnitudes.begin(), blurMagnitudes.end(), blurFrozenMagnitudes.begin());
    blurFrozen = freeze;

    for (int b = 0; b < blurBins; ++b)
    {
        const float re = work[2 * b], im = work[2 * b + 1];
        auto& magnitude = blurMagnitudes[(size_t) b];
        auto& phase = blurPhases[(size_t) b];
        magnitude = (1.0f - c) * std::sqrt (re * re + im * im) + c * magnitude;

        float m;
        if (freeze)
        {
            // Advance each bin by its own hop rotation, with a little random drift. The phase is
            // kept within one turn: the same angle, without losing precision over long freezes.
            const float r = nextRandom (blurRandom);
            double p = (double) phase + twoPi * (double) blurHop * b / blurSize + ((double) r - 0.5) * 0.3;
            p -= twoPi * std::floor (p / twoPi);
            phase = (float) p;
            m = blurFrozenMagnitudes[(size_t) b];
        }
        else
        {
            phase = std::atan2 (im, re);
            m = magnitude;
        }

        const float cr = m * std::cos (phase), ci = m * std::sin (phase);
        work[2 * b] = cr;
        work[2 * b + 1] = ci;
        if (b >= 1 && b < blurSize / 2)
        {
            work[2 * (blurSize - b)] = cr;
            work[2 * (blurSize - b) + 1] = -ci;
        }
    }

    blurFft->performRealOnlyInverseTransform (work);

    // Hann-squared overlap-add at 75 % overlap sums to 1.5.
    for (int k = 0; k < blurSize; ++k)
        blurOut[(size_t) ((blurPosition + k) % blurSize)] += work[k] * blurWindow[(size_t) k] / 1.5f;
}

void MoreFxEngine::pumpStage (const Io& io) noexcept
{
    auto& smoother = smoothers[morePump];
    const float k = pumpCoefficient;

    for (int i = 0; i < io.numSamples; ++i)
    {
        const float a = smoother.advance();
        float target = 1.0f;
        if (a > activeThreshold)
        {
            const double tau = wrap01 ((grid.position (i) - pumpOffset) / pumpPeriod);
            const float dip = tau < 0.75 ? (float) std::pow (1.0 - tau / 0.75, 1.0 + 2.5 * (double) settings.pumpCurve) : 0.0f;
            target = 1.0f - 0.92f * a * dip;
        }

        // 1 ms down, 4 ms up.
        const float before = pumpGain;
        pumpGain += (target - pumpGain) * (target < pumpGain ? 4.0f * k : k);
        // Once the slot is off, the recovery stalls a few rounding steps below 1 where the step
        // becomes too small to change the gain; land on 1 there, so the signal passes untouched again.
        if (a <= activeThreshold && pumpGain == before)
            pumpGain = target;

        const float xl = io.left[i], xr = io.right[i];
        io.left[i] = xl * pumpGain;
        io.right[i] = xr * pumpGain;
    }
}

} // namespace torvelin
