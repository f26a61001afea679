#include "dsp/MoreFxEngine.h"

// HARMONY (13), between the two passes, and the second pass's RESONATE (12), SWIRL (1), SWEEP (2),
// PAN (3) and CHOP (16). The tempo-synced ones take their LFO phase straight from the beat position
// of the sample, so they stay locked to the host's grid.

namespace torvelin
{

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr float sqrt2 = 1.41421f;

    // (position / period) mod 1, in [0, 1).
    double lfoPhase (double position, double periodBeats) noexcept
    {
        const double x = position / periodBeats;
        const double phase = x - std::floor (x);
        return phase < 1.0 ? phase : 0.0;
    }

    bool isMajorKey (int key) noexcept { return key >= 0 && key <= 11; }

    // The largest loop gain SWIRL's phaser and flanger feed back with.
    constexpr float maxSwirlLoopGain = 0.95f;
}

void MoreFxEngine::prepareHarmonyModulation()
{
    const double sr = sampleRate;

    harmonyShifters[0].prepare (sr);
    harmonyShifters[1].prepare (sr);

    for (auto& ring : resonate.rings)
        ring.setSize (8 + (int) (sr / 30.0));
    designBiquad (resonate.inputHighPass, 1, sr, 140.0, 0.7, 0.0);

    for (int side = 0; side < 2; ++side)
    {
        swirl.feedbackRing[side].setSize (8 + (int) (0.012 * sr));
        swirl.dryRing[side].setSize (8 + (int) (0.04 * sr));

        sweep.filters[side].g = (float) std::tan (pi * juce::jmin (0.45 * sr, 1000.0) / sr);
        sweep.filters[side].k = 1.0f;

        chop.filters[side].g = (float) std::tan (pi * juce::jmin (0.45 * sr, 14000.0) / sr);
        chop.filters[side].k = 1.25f;
    }
}

void MoreFxEngine::resetHarmonyModulation() noexcept
{
    harmony.active = false;

    for (auto& ring : resonate.rings)
        ring.clear();
    for (auto& d : resonate.damp)
        d = 0.0f;
    resonate.inputHighPass.reset();
    resonate.keyFor = resonate.chordFor = -99; // the next chunk computes the notes

    for (int side = 0; side < 2; ++side)
    {
        swirl.feedbackRing[side].clear();
        swirl.dryRing[side].clear();
        swirl.feedback[side] = 0.0f;
        for (auto& st : swirl.allPass[side])
            st = 0.0f;

        sweep.filters[side].clearState();
        chop.filters[side].clearState();
    }
    sweep.counter = 0;

    chopGain = 1.0f;
}

void MoreFxEngine::beginHarmonyModulationChunk (int) noexcept
{
    // HARMONY decides once per chunk.
    harmony.active = isSlotActive (moreHarmony);
    if (harmony.active)
    {
        const int third = isMajorKey (detectedKey) ? 4 : 3;
        switch (settings.harmonyVoices)
        {
            case 0:  harmony.voices = 2; harmony.intervals[0] = third; harmony.intervals[1] = 7; break;
            case 1:  harmony.voices = 2; harmony.intervals[0] = 7; harmony.intervals[1] = 12; break;
            case 2:  harmony.voices = 1; harmony.intervals[0] = 12; harmony.intervals[1] = 0; break;
            case 3:  harmony.voices = 2; harmony.intervals[0] = -12; harmony.intervals[1] = 7; break;
            default: harmony.voices = 1; harmony.intervals[0] = third; harmony.intervals[1] = 0; break;
        }
    }

    // RESONATE notes follow the key and the chord; the rings ring on through a change.
    const int chord = juce::jlimit (0, 3, (int) settings.resonateChord);
    if (detectedKey != resonate.keyFor || settings.resonateChord != resonate.chordFor)
    {
        const int root = detectedKey >= 0 ? 48 + detectedKey % 12 : 57;
        const int third = isMajorKey (detectedKey) ? 4 : 3;
        int intervals[3] = { 0, 0, 0 };
        int count = 3;
        switch (chord)
        {
            case 0:  intervals[1] = 7; intervals[2] = 12; break;
            case 1:  intervals[1] = third; intervals[2] = 7; break;
            case 2:  intervals[1] = 12; intervals[2] = 24; break;
            default: count = 1; break;
        }
        for (int j = 0; j < count; ++j)
            resonate.noteHz[j] = midiNoteToHz (root + intervals[j]);
        for (int j = count; j < ResonateState::maxNotes; ++j)
            resonate.noteHz[j] = 0.0f;
        resonate.count = count;
        resonate.keyFor = detectedKey;
        resonate.chordFor = settings.resonateChord;
    }

    // The loop's damping corner stays within the usable band at low sample rates.
    const double dampHz = juce::jmin (1500.0 + 6000.0 * (double) settings.resonateDamping, 0.45 * sampleRate);
    resonate.damping = (float) std::exp (-2.0 * pi * dampHz / sampleRate);
    // Each comb's loop is its delay line plus the damping one-pole, whose phase delay at the note
    // (about d / (1 - d) samples low down) would flatten the ring; the line is shortened by it, at a
    // fractional length, so the loop's phase turns a whole cycle at the note itself.
    const double d = resonate.damping;
    for (int j = 0; j < resonate.count; ++j)
    {
        const double w = 2.0 * pi * (double) resonate.noteHz[j] / sampleRate;
        const double filterDelay = std::atan2 (d * std::sin (w), 1.0 - d * std::cos (w)) / w;
        resonate.period[j] = juce::jmax (sampleRate / (double) resonate.noteHz[j] - filterDelay, 2.0);
    }

    resonate.feedback = 0.9f + 0.085f * settings.resonateFeedback;
    resonate.gain = (1.0f - resonate.feedback) * 2.2f;

    chop.coefficient = OnePole::coefficient (0.0015 + 0.025 * (double) settings.chopSmoothing, sampleRate);
}

void MoreFxEngine::harmonyStage (const Io& io) noexcept
{
    auto& smoother = smoothers[moreHarmony];
    const int n = io.numSamples;

    if (! harmony.active)
    {
        // Keep the shifters' rings current and let any fade-out finish on the copy; nothing is added.
        for (int i = 0; i < n; ++i)
            smoother.advance();
        harmonyShifters[0].process (chainCopy, n, 0);
        harmonyShifters[1].process (chainCopy, n, 0);
        return;
    }

    for (int v = 0; v < harmony.voices; ++v)
    {
        voiceBuffers[v].copyFrom (0, 0, chainCopy, 0, 0, n);
        voiceBuffers[v].copyFrom (1, 0, chainCopy, 1, 0, n);
        harmonyShifters[v].process (voiceBuffers[v], n, harmony.intervals[v]);
    }

    // A voice the type does not use is fed like the inactive branch feeds both: its line stays
    // current and its fade runs out, so when it returns it fades in on current audio rather than
    // playing back what it held when it was dropped. The voice copies are already made.
    for (int v = harmony.voices; v < 2; ++v)
        harmonyShifters[v].process (chainCopy, n, 0);

    // Voice 0 leans left and voice 1 right; a lone voice is 1.4 times louder.
    const float M = 0.6f * settings.harmonySpread;
    const float* v0L = voiceBuffers[0].getReadPointer (0);
    const float* v0R = voiceBuffers[0].getReadPointer (1);
    const float* v1L = voiceBuffers[1].getReadPointer (0);
    const float* v1R = voiceBuffers[1].getReadPointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float g = 0.75f * smoother.advance();
        if (harmony.voices == 2)
        {
            io.left[i] += ((1.0f - M) * v1L[i] + (1.0f + M) * v0L[i]) * 0.5f * g;
            io.right[i] += ((1.0f - M) * v0R[i] + (1.0f + M) * v1R[i]) * 0.5f * g;
        }
        else
        {
            io.left[i] += (1.0f + M) * v0L[i] * 0.5f * g * 1.4f;
            io.right[i] += (1.0f - M) * v0R[i] * 0.5f * g * 1.4f;
        }
    }
}

void MoreFxEngine::resonateStage (int, float& l, float& r) noexcept
{
    const float a = smoothers[moreResonate].advance();
    const float h = resonate.inputHighPass.processSample ((l + r) * 0.5f);

    if (a <= activeThreshold)
    {
        for (int j = 0; j < ResonateState::maxNotes; ++j)
        {
            resonate.rings[j].write (0.0f);
            resonate.damp[j] = 0.0f;
        }
        return;
    }

    const float d = resonate.damping;
    float leftSum = 0.0f, rightSum = 0.0f;

    for (int j = 0; j < resonate.count; ++j)
    {
        // One comb per note: a loop of one period, damped by a one-pole low-pass, saturated.
        auto& ring = resonate.rings[j];
        const float back = ring.read (resonate.period[j]);
        resonate.damp[j] = back * (1.0f - d) + d * resonate.damp[j];
        const float u = resonate.damp[j] * resonate.feedback + h;
        ring.write (std::tanh (u));

        const bool even = (j % 2) == 0;
        leftSum += u * (even ? 1.3f : 0.7f);
        rightSum += u * (even ? 0.7f : 1.3f);
    }

    const float scale = resonate.gain / std::sqrt ((float) juce::jmax (resonate.count, 1)) * a * 1.6f;
    l += leftSum * scale;
    r += rightSum * scale;
}

void MoreFxEngine::swirlStage (int i, float& l, float& r) noexcept
{
    const float a = smoothers[moreSwirl].advance();
    const double phi = lfoPhase (grid.position (i), (double) juce::jmax (1, (int) settings.swirlBeats));

    swirl.feedbackRing[0].write (l + swirl.feedback[0]);
    swirl.feedbackRing[1].write (r + swirl.feedback[1]);
    swirl.dryRing[0].write (l);
    swirl.dryRing[1].write (r);

    if (a <= activeThreshold)
    {
        swirl.feedback[0] = swirl.feedback[1] = 0.0f;
        return;
    }

    // Each loop's gain (feedback x its stage factor x the amount) is held inside the unit circle:
    // the all-passes and the ring pass it at full magnitude, so at 1 or beyond the loop would grow
    // without end. The mapper's settings stay well below the hold.
    const float fbAmount = std::isfinite (settings.swirlFeedback) ? settings.swirlFeedback : 0.0f;
    auto holdLoopGain = [] (float g) { return juce::jlimit (-maxSwirlLoopGain, maxSwirlLoopGain, g); };
    float* const sides[2] = { &l, &r };

    switch (settings.swirlMode)
    {
        case 0: // phaser: four first-order all-passes swept from 250 Hz to 3 kHz, with feedback
        {
            const double s = 0.5 - 0.5 * std::cos (2.0 * pi * phi);
            const double fc = juce::jmin (0.45 * sampleRate, 250.0 * std::pow (12.0, s));
            const double t = std::tan (pi * fc / sampleRate);
            const auto alpha = (float) ((1.0 - t) / (1.0 + t));

            for (int side = 0; side < 2; ++side)
            {
                float u = *sides[side] + holdLoopGain (fbAmount * 1.5f * a) * swirl.feedback[side];
                for (auto& st : swirl.allPass[side])
                {
                    const float y = st - alpha * u;
                    st = alpha * y + u;
                    u = y;
                }
                swirl.feedback[side] = u;
                *sides[side] += a * u * 0.9f;
            }
            break;
        }

        case 1: // flanger: 0.8 .. 6 ms, fed back through its ring
        {
            const double s = 0.5 - 0.5 * std::cos (2.0 * pi * phi);
            const double D = (0.0008 + 0.0052 * s) * sampleRate + 1.0;
            for (int side = 0; side < 2; ++side)
            {
                const float tap = swirl.feedbackRing[side].read (D);
                swirl.feedback[side] = holdLoopGain (fbAmount * 1.2f * a) * tap;
                *sides[side] += a * tap * 0.8f;
            }
            break;
        }

        default: // chorus: two modulated taps per side, the right a quarter cycle on
        {
            for (int side = 0; side < 2; ++side)
            {
                const double ps = phi + (side == 0 ? 0.0 : 0.25);
                const double d1 = (0.018 + 0.006 * std::sin (2.0 * pi * ps)) * sampleRate;
                const double d2 = (0.026 + 0.005 * std::sin (2.0 * pi * (ps + 0.37))) * sampleRate;
                const float taps = swirl.dryRing[side].read (d1) + swirl.dryRing[side].read (d2);
                *sides[side] = taps * 0.5f * a * 0.8f + (1.0f - 0.35f * a) * *sides[side];
            }
            break;
        }
    }
}

void MoreFxEngine::sweepStage (int i, float& l, float& r) noexcept
{
    const float a = smoothers[moreSweep].advance();

    if (a <= activeThreshold)
    {
        sweep.counter = 0;
        sweep.filters[0].clearState();
        sweep.filters[1].clearState();
        return;
    }

    const int mode = juce::jlimit (0, 2, (int) settings.sweepMode);

    // The cutoff moves on every 16th sample, starting with the first active one.
    if (sweep.counter++ % 16 == 0)
    {
        const double phi = lfoPhase (grid.position (i), 4.0 * juce::jmax (1, (int) settings.sweepRate));
        double s = 0.5 - 0.5 * std::cos (2.0 * pi * phi);
        if (settings.sweepInvert)
            s = 1.0 - s;

        static constexpr double ranges[3][2] = { { 150.0, 12000.0 }, { 40.0, 3000.0 }, { 180.0, 5000.0 } };
        const double lo = ranges[mode][0], hi = ranges[mode][1];
        const double fc = lo * std::pow (hi / lo, s);
        const auto g = (float) std::tan (pi * juce::jmin (0.45 * sampleRate, fc) / sampleRate);
        // A resonance of zero or below would put the filter's damping at infinity.
        const float k = 1.0f / juce::jmax (settings.sweepResonance, 0.01f);
        for (auto& f : sweep.filters)
        {
            f.g = g;
            f.k = k;
        }
    }

    float* const sides[2] = { &l, &r };
    for (int side = 0; side < 2; ++side)
    {
        const float x = *sides[side];
        const auto o = sweep.filters[side].process (x);
        const float y = mode == 0 ? o.lowPass : mode == 1 ? o.highPass : 2.4f * o.bandPass;
        *sides[side] = x + (y - x) * a;
    }
}

void MoreFxEngine::panStage (int i, float& l, float& r) noexcept
{
    const float a = smoothers[morePan].advance();
    if (a <= activeThreshold)
        return;

    static constexpr double periods[4] = { 2.0, 1.0, 0.5, 0.25 };
    const double phi = lfoPhase (grid.position (i), periods[juce::jlimit (0, 3, (int) settings.panRate)]);
    float lfo = (float) std::sin (2.0 * pi * phi);
    if (settings.panSquare)
        lfo = std::tanh (6.0f * lfo);

    const int mode = settings.panMode;
    if (mode != 1)
    {
        // Constant-power auto-pan: theta runs from 0.05 pi (left) to 0.45 pi (right) at full amount.
        const float theta = (1.0f + 0.9f * a * lfo) * (float) (pi / 4.0);
        l *= std::cos (theta) * sqrt2;
        r *= std::sin (theta) * sqrt2;
    }
    if (mode != 0)
    {
        const float tremolo = 1.0f - (0.5f * lfo + 0.5f) * a * 0.85f;
        l *= tremolo;
        r *= tremolo;
    }
}

void MoreFxEngine::chopStage (int i, float& l, float& r) noexcept
{
    const float a = smoothers[moreChop].advance();
    if (a <= activeThreshold)
    {
        chopGain = 1.0f;
        return;
    }

    const auto p = grid.at (i);
    const double b = p.step16; // sixteenths into the bar
    const int j = p.stepIndex;
    float L = (float) settings.chopLevels[j] / 100.0f;
    if (settings.chopDecay > 0.0f)
        L *= 1.0f - settings.chopDecay * 0.45f * (1.0f - (float) std::exp (-4.0 * (b - j))); // each step fades as it goes

    const float depth = juce::jmin (1.5f * a, 1.0f);
    const float kc = chop.coefficient;
    const int mode = settings.chopMode;

    auto filterChop = [&]
    {
        const double fc = juce::jmin (0.45 * sampleRate, 250.0 * std::pow (56.0, (double) chopGain));
        const auto g = (float) std::tan (pi * fc / sampleRate);
        for (auto& f : chop.filters)
        {
            f.g = g;
            f.k = 1.1111112f;
        }
        l = chop.filters[0].process (l).lowPass;
        r = chop.filters[1].process (r).lowPass;
    };

    if (mode == 2)
    {
        // Pan chop: the step level moves the sound between the sides.
        chopGain += (L - chopGain) * kc;
        const float theta = ((chopGain - 0.5f) * 2.0f * depth + 1.0f) * (float) (pi / 4.0);
        l *= std::cos (theta) * sqrt2;
        r *= std::sin (theta) * sqrt2;
        return;
    }

    chopGain += ((1.0f - (1.0f - L) * depth) - chopGain) * kc;
    switch (mode)
    {
        case 0:
            l *= chopGain;
            r *= chopGain;
            break;
        case 1:
            filterChop();
            break;
        case 3:
        {
            const float g = 0.5f * chopGain + 0.5f;
            l *= g;
            r *= g;
            filterChop();
            break;
        }
        default:
            break;
    }
}

} // namespace torvelin
