/*
 * Turns the current settings and host position into filter designs, gains and smoother targets
 * once per chunk, then renders the effects over the chunk in place. prepare must come first: it
 * sizes the rings, creates the filter designs and finishes with reset. process then chooses
 * between two routes: a short one when all gates rest at zero, and the full one, which works in
 * runs of 64 samples so that tanh can be taken in batches. Both routes end in the reverb tails and
 * the output stage, and the ring indices, filter states and smoothers carry on from chunk to
 * chunk.
 */
#include "dsp/PostFxEngine.h"
#include "dsp/LaneTanh.h"
#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torvelin
{

namespace
{
    using ArrayCoefs = juce::dsp::IIR::ArrayCoefficients<float>;

    constexpr double twoPi = 6.283185307179586476925;
    constexpr float juceQ = 0.7071f;
    // The two Q constants are close but not equal (0.7071 against about 0.707107), so swapping one
    // for the other changes the coefficients slightly.
    const float rootHalf = juce::MathConstants<float>::sqrt2 * 0.5f;

    // A rate of zero or below (a host that has not settled) would divide by zero in every design
    // and in the reverb impulse; work at the usual default instead.
    double usableRate (double sampleRate) noexcept
    {
        // The finite test is needed for infinity, which passes the first comparison; NaN already
        // fails it.
        return (sampleRate > 0.0 && std::isfinite (sampleRate)) ? sampleRate : 44100.0;
    }

    // The smallest power of two of at least 65536 samples that holds ten seconds.
    int tenSecondRing (double sampleRate) noexcept
    {
        // The power of two lets callers wrap an index with size - 1 as a mask. At 48000 Hz ten
        // seconds is 480000 samples, so n doubles three times to 524288; at 96000 Hz it reaches
        // 1048576.
        int n = 65536;
        while (10.0 * sampleRate > n)
            n *= 2;
        return n;
    }

    // The three false flags let setSize drop the old contents and leave new memory unset, so the
    // clear is what guarantees silence after a second prepare.
    void sizeAndClear (juce::AudioBuffer<float>& b, int channels, int samples)
    {
        b.setSize (channels, samples, false, false, false);
        b.clear();
    }

    // Gives the ramp a whole number of steps, for example 0.05 s at 44100 Hz is 2205, then puts
    // current and target on the same value so that no ramp is left running.
    void resetSmoother (juce::SmoothedValue<float>& s, double seconds, double sampleRate, float value)
    {
        s.reset ((int) std::floor (seconds * sampleRate));
        s.setCurrentAndTargetValue (value);
    }
}

PostFxEngine::PostFxEngine() = default;
PostFxEngine::~PostFxEngine() = default;

// Reads the member sampleRate, so prepare has to store the rate before the first design. The upper
// limit keeps a design below half the rate: 9000 Hz asked for at 16000 Hz becomes 7200 Hz.
float PostFxEngine::hz (double frequency) const noexcept
{
    return (float) juce::jlimit (1.0, 0.45 * sampleRate, frequency);
}

// Works only on local state, so it can be called without a prepared engine. At 44100 Hz the lead
// is 1323 samples and the body 185220, giving 186543 in total.
juce::AudioBuffer<float> PostFxEngine::makeReverbImpulse (double sampleRateIn)
{
    const double sr = usableRate (sampleRateIn);
    const int body = (int) (4.2 * sr);
    const int lead = (int) (0.03 * sr);
    const int fadeLength = (int) (0.004 * sr);
    const double fadeSpan = 0.004 * sr;
    const float cutoff = (float) std::min (4200.0, 0.45 * sr);

    juce::AudioBuffer<float> impulse (2, body + lead);
    impulse.clear();

    uint64_t state = 5; // runs on from the left channel into the right
    for (int ch = 0; ch < 2; ++ch)
    {
        IirSection first, second;
        first.coefficients = Coefs::makeLowPass (sr, cutoff, rootHalf);
        // Both sections can point at one design because the design is only read; each section
        // keeps its own running state.
        second.coefficients = first.coefficients;

        float* out = impulse.getWritePointer (ch) + lead;
        double energy = 0.0;

        for (int j = 0; j < body; ++j)
        {
            // Maps the uniform number to roughly -1.732 to 1.732, which has a variance of about 1.
            // The final scaling cancels this level, so it does not affect the loudness of the
            // result.
            const double noise = (2.0 * nextUniform (state) - 1.0) * 1.732;
            const float x = (float) (noise * std::exp (-(j / sr) * 6.9 / 4.2)); // -60 dB over 4.2 s
            float y = second.processSample (first.processSample (x));
            // The fade is applied after the filters and does not enter their states. It starts at
            // exactly zero, so the join with the silent lead has no step.
            if (j < fadeLength)
                y = (float) (y * (j / fadeSpan));
            out[j] = y;
            energy += (double) y * (double) y;
        }

        // Energy is summed after filtering and fading, so the sum of squares of the finished
        // channel is 1. The lower bound keeps the division finite if the body is silent or empty.
        const auto scale = (float) (1.0 / std::sqrt (std::max (energy, 1.0e-12)));
        juce::FloatVectorOperations::multiply (out, scale, body);
    }

    return impulse;
}

// Can be called again at any time outside process. Gate targets, the held mix values and the wow
// phases survive; rings, caches and designs are renewed for the new rate.
void PostFxEngine::prepare (double sampleRateIn, int maxBlockSize)
{
    sampleRate = usableRate (sampleRateIn);
    const double sr = sampleRate;
    blockSize = std::max (maxBlockSize, 32);
    figureInputs.set = false; // the per-chunk figures depend on the rate too

    // Rings and lines.
    const int ringSize = tenSecondRing (sr);
    sizeAndClear (historyRing, 2, ringSize);
    // Wrapping with & works only while the mask is one less than a power-of-two size, so ring size
    // and mask must change together.
    historyMask = ringSize - 1;
    historyCount = 0;

    sizeAndClear (wowRing, 2, wowRingSize);
    wowIndex = 0;
    for (int k = 0; k < 3; ++k)
        wowSteps[k] = wowRates[k] / sr;

    delayRingA.assign ((size_t) delayLineSize, 0.0f);
    delayRingB.assign ((size_t) delayLineSize, 0.0f);
    delayIndex = 0;
    // The lines have just been zeroed, so the count starts at a full line length. That lets
    // process treat the delay as silent from the first chunk.
    delayZeroRun = delayLineSize;

    sizeAndClear (sendBuffer, 2, blockSize);

    // Fixed designs. Each replaces the section's previous design object.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* t = tapeFilters + ch * tapeFiltersPerChannel;
        // This creates the coefficient object that updateChunkState later overwrites in place, so
        // it must exist before the first chunk even though its values are soon replaced.
        t[toneLowPass].coefficients = Coefs::makeLowPass (sr, hz (9000.0), juceQ);
        t[bumpLowPass].coefficients = Coefs::makeLowPass (sr, hz (180.0), juceQ);
        t[bumpHighPass].coefficients = Coefs::makeHighPass (sr, hz (40.0), juceQ);
        t[hissHighPass].coefficients = Coefs::makeHighPass (sr, hz (3000.0), juceQ);
        t[reelLowPass5200].coefficients = Coefs::makeLowPass (sr, hz (5200.0), juceQ);
        t[reelLowPass9000].coefficients = Coefs::makeLowPass (sr, hz (9000.0), juceQ);
        t[stopLowPass].coefficients = Coefs::makeLowPass (sr, hz (7000.0), juceQ);
        reverbSendFilters[ch].coefficients = Coefs::makeHighPass (sr, hz (200.0), juceQ);
    }

    pitchShifter.prepare (sr);
    pitchRunning = false;
    for (auto& f : pitchFilters)
        f.coefficients = Coefs::makeLowPass (sr, hz (6000.0), juceQ);

    const juce::dsp::ProcessSpec stereoSpec { sr, (juce::uint32) blockSize, 2 };

    for (auto& f : muffleFilters)
    {
        f.prepare (stereoSpec);
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        f.setCutoffFrequency (hz (1400.0));
    }
    // Only the second filter has a fixed resonance; the first takes its value from the settings in
    // updateChunkState.
    muffleFilters[1].setResonance (juceQ);

    const float voxResonances[4] { 1.1f, 0.55f, 0.9f, 0.6f };
    for (int k = 0; k < 4; ++k)
    {
        voxLowPasses[k].prepare (stereoSpec);
        voxLowPasses[k].setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        voxLowPasses[k].setResonance (voxResonances[k]);
        voxLowPasses[k].setCutoffFrequency (hz (voxLowPasses[k].getCutoffFrequency())); // a lower rate may need it held
    }
    voxHighPass.prepare (stereoSpec);
    voxHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    voxHighPass.setResonance (juceQ);
    voxHighPass.setCutoffFrequency (hz (voxHighPass.getCutoffFrequency()));

    // VOX body: eight 220 Hz peaks of gain 1.0 .. 1.7, switched by pointer at run time.
    voxBodyDesigns.clear();
    voxBodyGains.clear();
    {
        const double w = twoPi * std::min (220.0, 0.45 * sr) / sr;
        const double alpha = std::sin (w) / 1.6; // Q 0.8
        const double cs = std::cos (w);
        for (int k = 0; k < 8; ++k)
        {
            const double g = 1.0 + 0.1 * k;
            // The peak's gain at its centre is A squared, so the square root makes it equal g. For
            // k = 3, g is 1.3 and A about 1.14; for k = 0 numerator and denominator match and the
            // filter changes nothing.
            const double A = std::sqrt (std::max (g, 1.0e-15));
            const double a0 = 1.0 + alpha / A;
            voxBodyGains.push_back ((float) g);
            // All terms are already divided by a0, which is why the fourth argument is 1. Building
            // the table here keeps these allocations out of process.
            voxBodyDesigns.push_back (new Coefs ((float) ((1.0 + alpha * A) / a0), (float) (-2.0 * cs / a0),
                                                 (float) ((1.0 - alpha * A) / a0), 1.0f, (float) (-2.0 * cs / a0),
                                                 (float) ((1.0 - alpha / A) / a0)));
        }
    }
    // Gives both sections a valid design (gain 1.3) until designVox picks one, which happens only
    // once VOX is switched on.
    for (auto& b : voxBody)
        b.coefficients = voxBodyDesigns[3];

    sizeAndClear (sliceRing, 2, ringSize);
    sliceMask = ringSize - 1;
    sliceCount = 0;

    for (auto& r : drumRings)
        r.assign ((size_t) smallRingSize, 0.0f);
    drumIndex = 0;
    // The -1 entries differ from ordinary amounts, so the shaping filters are designed again for
    // this rate on the next chunk with DRUMS on.
    std::fill (std::begin (drumCache), std::end (drumCache), -1.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        drumFilters[snapHighPassL + ch].design (RbjBiquad::highPass, sr, 3200.0, 0.7, 0.0);
        drumFilters[crunchLowPassL + ch].design (RbjBiquad::lowPass, sr, 5500.0, 0.7, 0.0);
    }
    drumFilters[widthMidHighPass].design (RbjBiquad::highPass, sr, 450.0, 0.7, 0.0);
    drumFilters[widthSideHighPass].design (RbjBiquad::highPass, sr, 300.0, 0.7, 0.0);

    voxMidRing.assign ((size_t) smallRingSize, 0.0f);
    voxMidIndex = 0;
    // Forces designVox to set its cutoffs and body again. While VOX stays off it is not called,
    // which is why the cutoffs were limited to the new rate above.
    std::fill (std::begin (voxCache), std::end (voxCache), -1.0f);

    resetSmoother (muffleCutoff, 0.08, sr, 1400.0f);

    delayInFilters[0].coefficients = Coefs::makeHighPass (sr, hz (250.0), juceQ);
    delayInFilters[1].coefficients = Coefs::makeLowPass (sr, hz (3500.0), juceQ);
    // A one-pole coefficient: at 44100 Hz the exponent is about -0.427 and the result about 0.652.
    // A lower frequency moves it nearer to 1.
    dampCoef = (float) std::exp (-twoPi * 3000.0 / sr);

    attackCoef = smoothingCoefficient (0.005, sr);
    releaseCoef = smoothingCoefficient (0.3, sr);
    envelope = 0.0f;

    // Each gate jumps to the target it already had, so a prepare during playback neither restarts
    // a fade nor closes an effect.
    for (auto& g : gates)
        resetSmoother (g, 0.03, sr, g.getTargetValue());

    resetSmoother (delaySamples, 0.05, sr, (float) (0.32142857142857145 * sr)); // 0.75 beats at 140 bpm

    fdn[0].prepare (sr, 0.7, hz (7500.0), 0.16f);
    fdn[1].prepare (sr, 2.2, hz (11000.0), 0.1f);
    fdn[2].prepare (sr, 6.0, hz (2400.0), 0.1f);

    sizeAndClear (fdnScratch, 2, blockSize);

    // These values make the comparisons in updateChunkState fail, so each design is redone at the
    // new rate. Tilt needs a far value such as -100 because zero and small negative tilts are real
    // settings.
    toneCache = dampCache = lowCutCache = -1.0f;
    tiltCache = -100.0f;
    resetSmoother (widthSmooth, 0.05, sr, 1.0f);

    tapeSmoothCoef = smoothingCoefficient (0.15, sr);
    tapeDriveSmooth = tapeDepthSmooth = 0.0f;

    resetSmoother (reverbAmountSmooth, 0.05, sr, reverbAmountNow);
    resetSmoother (delayMixSmooth, 0.05, sr, delayMixNow);

    // The impulse and its partition spectra depend only on the rate: a prepare at the same rate
    // (a new block size, a host restarting playback) keeps them, and reset() below clears the tail.
    if (convolutionRate != sr)
    {
        const auto impulse = makeReverbImpulse (sr);
        convolution.load (impulse.getReadPointer (0), impulse.getReadPointer (1), impulse.getNumSamples());
        convolutionRate = sr;
    }

    // process returns without touching the audio until this is set, because the rings and designs
    // do not exist before then.
    prepared = true;
    reset();
}

void PostFxEngine::reset() noexcept
{
    for (auto& f : tapeFilters) f.reset();
    for (auto& lanes : tapeLanes) lanes.clear();
    for (auto& lanes : reelLanes) lanes.clear();
    for (auto& f : delayInFilters) f.reset();
    for (auto& f : reverbSendFilters) f.reset();
    for (auto& f : pitchFilters) f.reset();
    for (auto& f : voxBody) f.reset();
    for (auto& f : outFilters) f.reset();

    for (auto& f : muffleFilters) f.reset();
    for (auto& f : voxLowPasses) f.reset();
    voxHighPass.reset();

    delayTapStates[0] = delayTapStates[1] = 0.0f;
    // Restarts the wait before echoes fade: at 44100 Hz, 176400 quiet samples pass before the gate
    // starts to fall. delayZeroRun is left alone because the delay lines keep their contents
    // through a reset.
    quietCount = 0;
    feedbackGate = 1.0f;
    envelope = 0.0f;

    stopping = false;
    stopActivity = 0.0f;
    stopOut[0] = stopOut[1] = 0.0f;
    // Depends on the rate, so prepare must have stored the new sampleRate before it calls reset.
    stopActivityCoef = smoothingCoefficient (0.0015, sampleRate);

    for (auto& f : fdn)
        f.clear();
    // The tails were just cleared, so their idle counters go to the same limit as in a new engine
    // instead of starting at zero.
    for (auto& idle : fdnIdle)
        idle = idleLimit;
    convIdle = idleLimit;
    reverbOffCount = idleLimit;

    convolution.reset();
}

// Must run before takeLaneDesigns, which copies coefficients out of the sections changed here.
// Within it the order matters too: the drum amounts are cached before they are designed from, and
// the delay target is set before the feedback ceiling is derived from it.
void PostFxEngine::updateChunkState (const BlockTransport& transport) noexcept
{
    const auto& s = settings;
    const double sr = sampleRate;

    // Each figure below that a library function works out is taken again where its inputs kept
    // every bit (the sample rate only moves in prepare, which clears what was seen).
    auto bitsOf = [] (float v) noexcept
    {
        // Comparing bits instead of values makes a NaN equal to itself, so it does not cause a
        // recalculation on every chunk, and tells -0 from +0.
        uint32_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    };
    const bool firstFigures = ! figureInputs.set || ! shortcuts; // without the shortcuts: worked out every chunk
    figureInputs.set = true;
    auto moved = [firstFigures, &bitsOf] (uint32_t& seen, float now) noexcept
    {
        const uint32_t b = bitsOf (now);
        const bool changed = firstFigures || b != seen;
        // Stored even when the result is forced, so the next chunk compares against the input that
        // was really used.
        seen = b;
        return changed;
    };
    // Kept in a variable because two figures need the answer; a second call with the same value
    // would report no change.
    const bool intensityMoved = moved (figureInputs.intensity, intensity);

    if (intensityMoved)
        curve = (float) std::pow (std::min (intensity / 50.0, 1.0), 0.7);

    for (int k = 0; k < numSlots; ++k)
        gates[k].setTargetValue (s.on[k] ? 1.0f : 0.0f);

    // An effect switched off keeps the values it last had, so its tail decays as it sounded.
    if (s.on[postDelay])
    {
        delayMixNow = s.delayMix;
        feedbackNow = s.delayFeedback;
    }
    if (s.on[postReverb])
        reverbAmountNow = s.reverbAmount;
    reverbAmountSmooth.setTargetValue (reverbAmountNow);
    delayMixSmooth.setTargetValue (delayMixNow);

    if (s.on[postPitch])
    {
        // Twelve semitones give a ratio of 2, minus twelve give 0.5 and zero gives 1.
        pitchShifter.setRatio (std::pow (2.0, s.pitchSemitones / 12.0));
        pitchMixNow = s.pitchMix;
    }

    // A resonance of zero or below would divide by zero inside the filter.
    const float resonance = std::max (s.muffleResonance, 0.01f);
    // Compares with the value the filter itself holds, so no separate cache can fall out of step
    // with it.
    if (! shortcuts || bitsOf (muffleFilters[0].getResonance()) != bitsOf (resonance))
        muffleFilters[0].setResonance (resonance);

    if (s.on[postDrums] && ! std::equal (std::begin (s.drumAmounts), std::end (s.drumAmounts), std::begin (drumCache)))
    {
        // The copy comes first because designDrums reads its amounts from drumCache, not from the
        // settings.
        std::copy (std::begin (s.drumAmounts), std::end (s.drumAmounts), std::begin (drumCache));
        designDrums();
    }

    if (s.on[postVox])
        designVox();
    if (moved (figureInputs.voxLowPassHz, s.voxLowPassHz))
        voxSideCoef = (float) std::exp (-twoPi * hz (s.voxLowPassHz) / sr);

    // The drives that hold for the whole chunk, with their normalisations.
    if (moved (figureInputs.voxDrive, s.voxDrive))
    {
        // The added 1 keeps tanh away from zero for amounts of zero and up. An amount of 0.4 gives
        // a drive of 2.2 and a normalisation of about 1.025.
        voxDrive = 3.0f * s.voxDrive + 1.0f;
        voxDriveNorm = 1.0f / std::tanh (voxDrive);
    }
    // moved has to stand on the left. Were intensityMoved first, || would skip the call and leave
    // the stored amount old; a later return to that old amount would then look like no change and
    // keep the wrong figures.
    if (moved (figureInputs.crunchDrum, s.drumAmounts[3]) || intensityMoved)
    {
        const float crunch = juce::jlimit (0.0f, 1.6f, intensity / 60.0f) * s.drumAmounts[3];
        crunchOffset = std::tanh (0.15f * crunch);
        // With no crunch the argument is 0.35 + 1 = 1.35, so the divisor is well above zero.
        crunchNorm = 1.0f / std::tanh (0.35f * (18.0f * crunch + 1.0f) + 1.0f);
    }

    // TAPE STOP: a cycle of whole bars that ends in a stop of at most the cycle's length.
    stopCycle = 4.0 * s.tapeStopBars;
    // Bars count as four beats. One bar with a one-beat stop gives cycle 4, length 1 and start 3;
    // a stop longer than the cycle is cut to it and starts at 0.
    stopLength = std::min (stopCycle, s.tapeStopBeats);
    stopStart = stopCycle - stopLength;

    // The floor of 20 bpm avoids a division by zero or a negative length. At 120 bpm and 48000 Hz
    // a beat is 24000 samples.
    samplesPerBeat = 60.0 * sr / std::max (transport.bpm, 20.0);
    // The upper limit stays eight samples short of delayLineSize. At 24000 samples per beat, 0.75
    // beats gives 18000.
    delaySamples.setTargetValue ((float) juce::jlimit (64.0, 524280.0, samplesPerBeat * s.delayBeats));

    const float toneHz = s.colourOn ? s.tapeToneHz : 9000.0f;
    if (toneHz != toneCache)
    {
        toneCache = toneHz;
        const auto design = ArrayCoefs::makeLowPass (sr, hz (toneHz), rootHalf);
        for (int ch = 0; ch < 2; ++ch)
            *tapeFilters[ch * tapeFiltersPerChannel + toneLowPass].coefficients = design; // in place: no allocation
    }

    if (s.on[postDelay])
        delayModeNow = s.colourOn ? s.delayMode : 0;

    float dampHz = 3000.0f;
    // On the first chunk after prepare dampCache is still -1, so 3000 Hz is used even with colour
    // on. Later chunks follow the setting while DELAY is on and hold the last frequency while it
    // is off.
    if (s.colourOn && dampCache >= 0.0f)
        dampHz = s.on[postDelay] ? s.delayDampHz : dampCache;
    if (dampHz != dampCache)
    {
        dampCache = dampHz;
        dampCoef = (float) std::exp (-twoPi * hz (dampHz) / sr);
    }

    if (s.on[postReverb])
        reverbKindNow = s.colourOn ? s.reverbKind : 0;

    float tilt = 0.0f, lowCut = 20.0f;
    if (s.colourOn)
    {
        // Rounding means a slow intensity sweep redesigns the shelves only when it crosses a step.
        // With a curve of 0.78 and 3 dB, 9.36 rounds to 9 and gives 2.25 dB.
        tilt = std::round (4.0f * curve * s.tiltDb) / 4.0f; // quarter-dB steps, halves away from zero
        lowCut = s.lowCutHz;
    }
    if (tilt != tiltCache || lowCut != lowCutCache)
    {
        tiltCache = tilt;
        lowCutCache = lowCut;
        designOutputStage (tilt, lowCut);
    }
    // The curve scales only the distance from 1: a width of 1.4 at curve 0.5 gives 1.2, and
    // intensity zero leaves the stereo image unchanged.
    widthSmooth.setTargetValue (s.colourOn ? 1.0f + (s.width - 1.0f) * curve : 1.0f);

    // Echoes fall by 60 dB in 4.5 s whatever the delay time.
    if (moved (figureInputs.delayTarget, delaySamples.getTargetValue()))
        feedbackCeiling = (float) std::pow (10.0, -3.0 * delaySamples.getTargetValue() / (4.5 * sr));
}

// Splits the tilt evenly between the shelves: 2.25 dB lowers the bass by 1.125 dB and raises the
// treble by the same. Index channel * 3 + section is also the layout runOutputStage relies on.
void PostFxEngine::designOutputStage (float tilt, float lowCut) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        outFilters[ch * 3 + 0].design (RbjBiquad::lowShelf, sampleRate, 250.0, 0.7, -tilt / 2.0);
        outFilters[ch * 3 + 1].design (RbjBiquad::highShelf, sampleRate, 2500.0, 0.7, tilt / 2.0);
        outFilters[ch * 3 + 2].design (RbjBiquad::highPass, sampleRate, lowCut, 0.7, 0.0);
    }
}

// The constant parts keep some shaping at zero amounts: the snap shelf runs from 3 dB at 0 to 12
// dB at 1, the thump shelf from 2 to 9 dB and the thump peak from 1 to 5 dB.
void PostFxEngine::designDrums() noexcept
{
    const double snap = drumCache[0], thump = drumCache[1];
    for (int ch = 0; ch < 2; ++ch)
    {
        drumFilters[snapShelfL + ch].design (RbjBiquad::highShelf, sampleRate, 3500.0, 0.7, 9.0 * snap + 3.0);
        drumFilters[thumpShelfL + ch].design (RbjBiquad::lowShelf, sampleRate, 110.0, 0.7, 7.0 * thump + 2.0);
        drumFilters[thumpPeakL + ch].design (RbjBiquad::peak, sampleRate, 240.0, 0.9, 4.0 * thump + 1.0);
    }
}

void PostFxEngine::designVox() noexcept
{
    const auto& s = settings;

    if (s.voxLowPassHz != voxCache[0])
    {
        voxCache[0] = s.voxLowPassHz;
        for (auto& f : voxLowPasses)
            f.setCutoffFrequency (hz (s.voxLowPassHz));
    }

    if (s.voxHighPassHz != voxCache[1])
    {
        voxCache[1] = s.voxHighPassHz;
        voxHighPass.setCutoffFrequency (hz (s.voxHighPassHz));
    }

    if (s.voxBodyGain != voxCache[2] && ! voxBodyDesigns.empty())
    {
        voxCache[2] = s.voxBodyGain;
        size_t best = 0;
        for (size_t k = 1; k < voxBodyGains.size(); ++k)
            if (std::abs (voxBodyGains[k] - s.voxBodyGain) < std::abs (voxBodyGains[best] - s.voxBodyGain))
                best = k;
        for (auto& b : voxBody)
            b.coefficients = voxBodyDesigns[best]; // the designs stay owned by the table: nothing is freed here
    }
}

void PostFxEngine::process (juce::AudioBuffer<float>& chunk, const BlockTransport& given) noexcept
{
    // A host position that is not finite never reaches a loop count or an index below.
    const BlockTransport transport = checkedTransport (given);
    if (! prepared)
        return;

    const int n = chunk.getNumSamples();
    // Channels beyond the second are left untouched.
    const int numChannels = std::min (chunk.getNumChannels(), 2);

    // Only a chunk longer than the prepared block gets here; the processor's chunking never sends one.
    if (sendBuffer.getNumSamples() < n)
        sendBuffer.setSize (2, n, false, true, true);

    updateChunkState (transport);

    // Placed after updateChunkState so that an empty chunk still takes over new settings and
    // targets.
    if (n <= 0 || numChannels == 0)
        return;

    // Read before the sample loops, so runReverbTails gets the level the chunk began with even if
    // the smoother moves in between.
    const float amountAtStart = reverbAmountSmooth.getCurrentValue();

    float* left = chunk.getWritePointer (0);
    // In mono both pointers name the same memory. The full route copies its input to runL and runR
    // before writing anything back, so both paths see the original samples.
    float* right = chunk.getWritePointer (numChannels == 2 ? 1 : 0);

    // A gate at the start of a fade-in still reads 0, so the value alone is not enough; it must
    // also be at rest.
    auto shutAll = [] (const juce::SmoothedValue<float>& g) { return ! g.isSmoothing() && g.getCurrentValue() == 0.0f; };
    // A shut gate does not prove silence, since old echoes may still circulate. The zero run must
    // cover the whole line, about 11.9 s at 44100 Hz, and the tap states must be exactly zero.
    delaySilent = shortcuts && shutAll (gates[postDelay]) && delayZeroRun >= delayLineSize
                  && delayTapStates[0] == 0.0f && delayTapStates[1] == 0.0f;

    // The tails and output stage still run here, because reverb can ring on after its gate has
    // closed and the tone settings apply regardless of the gates.
    if (shortcuts && std::all_of (std::begin (gates), std::end (gates), shutAll))
    {
        runShut (left, right, n);
        runReverbTails (chunk, numChannels, n, amountAtStart);
        runOutputStage (chunk, numChannels, n);
        return;
    }

    // A gate that is not moving at the chunk's start stays at its target for the whole chunk (its
    // next value is the target on every sample); only moving ones step per sample.
    bool anyGateMoving = false;
    float steadyGates[numSlots];
    for (int k = 0; k < numSlots; ++k)
    {
        anyGateMoving = anyGateMoving || gates[k].isSmoothing();
        steadyGates[k] = gates[k].getTargetValue();
    }

    // The chunk's lane designs are in place (updateChunkState has redesigned the sections).
    takeLaneDesigns();

    // Run by run: TAPE's wow sines; SLICE and TAPE's first pass; TAPE's tanh; TAPE, PITCH, VOX, the history, REEL's
    // first pass and TAPE STOP's sound; REEL's tanh; REEL and the stages after it.
    SampleFrame frames[laneRun];
    // The frames are reused by each run, so steady gates are filled in once and only beat and
    // index change afterwards.
    if (! anyGateMoving)
        for (auto& frame : frames)
            std::copy (std::begin (steadyGates), std::end (steadyGates), frame.gate);
    float runL[laneRun], runR[laneRun];
    TapeStep tapeSteps[laneRun];
    ReelStep reelSteps[laneRun];
    StopStep stopSteps[laneRun];
    // Holds a left and a right value per sample. TAPE and REEL share it in turn, so TAPE's results
    // must be consumed before REEL's arguments are batched.
    float drive[2 * laneRun];
    double wow[3 * laneRun];
    const bool tapeMayRun = gates[postTape].isSmoothing() || gates[postTape].getTargetValue() > gateFloor;
    for (int start = 0; start < n; start += laneRun)
    {
        // The last run takes what is left: 150 samples are split into 64, 64 and 22.
        const int m = std::min (laneRun, n - start);

        runTapeWow (m, tapeMayRun, wow);
        for (int j = 0; j < m; ++j)
        {
            SampleFrame& frame = frames[j];
            const int i = start + j;
            // Worked out from the chunk's start for each sample instead of being added up, so
            // rounding errors do not accumulate.
            frame.beat = transport.beatPosition + i / samplesPerBeat;
            frame.index = i;
            if (anyGateMoving)
                for (int k = 0; k < numSlots; ++k)
                    frame.gate[k] = gates[k].getNextValue();
            runL[j] = left[i];
            runR[j] = right[i];
        }
        if (runSliceAndTapeFront (frames, m, runL, runR, wow, drive, tapeSteps))
            lanetanh::tanhMany (drive, drive, 2 * m);

        const bool reelOn = runTapeToReelFront (frames, m, runL, runR, drive, tapeSteps, reelSteps, stopSteps);
        if (reelOn)
            lanetanh::tanhMany (drive, drive, 2 * m);

        runReelToSend (frames, m, runL, runR, drive, reelSteps, stopSteps, left + start, right + start);
    }

    runReverbTails (chunk, numChannels, n, amountAtStart);
    runOutputStage (chunk, numChannels, n);
}

void PostFxEngine::runOutputStage (juce::AudioBuffer<float>& chunk, int numChannels, int n) noexcept
{
    // Width must be at rest as well as equal to 1, since a ramp leaving 1 still reads 1 at its
    // start.
    outputStageActive = ! (tiltCache == 0.0f && lowCutCache <= 20.0f && ! widthSmooth.isSmoothing()
                           && widthSmooth.getCurrentValue() == 1.0f);
    if (! outputStageActive)
        return;

    float* data[2] { chunk.getWritePointer (0), numChannels == 2 ? chunk.getWritePointer (1) : nullptr };

    if (numChannels == 2)
    {
        // Both channels side by side through the three sections, their states held in registers
        // for the chunk: lane by lane the sections' own arithmetic, so the same bits.
        typedef float Lanes __attribute__ ((vector_size (16)));
        Lanes b0[3], b1[3], b2[3], a1[3], a2[3], s1[3], s2[3];
        for (int j = 0; j < 3; ++j)
        {
            const auto& fl = outFilters[j];
            const auto& fr = outFilters[3 + j];
            b0[j] = Lanes { fl.b0, fr.b0, 0.0f, 0.0f };
            b1[j] = Lanes { fl.b1, fr.b1, 0.0f, 0.0f };
            b2[j] = Lanes { fl.b2, fr.b2, 0.0f, 0.0f };
            a1[j] = Lanes { fl.a1, fr.a1, 0.0f, 0.0f };
            a2[j] = Lanes { fl.a2, fr.a2, 0.0f, 0.0f };
            s1[j] = Lanes { fl.s1, fr.s1, 0.0f, 0.0f };
            s2[j] = Lanes { fl.s2, fr.s2, 0.0f, 0.0f };
        }

        float* left = data[0];
        float* right = data[1];
        for (int i = 0; i < n; ++i)
        {
            Lanes x { left[i], right[i], 0.0f, 0.0f };
            for (int j = 0; j < 3; ++j)
            {
                const Lanes y = b0[j] * x + s1[j];
                // Uses s2 from the previous sample, so it has to come before the line that updates
                // s2. Both need the y just computed.
                s1[j] = b1[j] * x - a1[j] * y + s2[j];
                s2[j] = b2[j] * x - a2[j] * y;
                x = y;
            }

            const float w = widthSmooth.getNextValue();
            const float mid = (x[0] + x[1]) * 0.5f;
            // Scales only the difference between the channels. With 0.8 and 0.2 and w = 0.5, mid
            // is 0.5 and side 0.15, giving 0.65 and 0.35; w = 0 makes both channels equal.
            const float side = (x[0] - x[1]) * 0.5f * w;
            left[i] = mid + side;
            right[i] = mid - side;
        }

        for (int j = 0; j < 3; ++j)
        {
            // The states go back to the sections so the next chunk continues without a jump,
            // whichever channel count it has.
            outFilters[j].s1 = s1[j][0];
            outFilters[j].s2 = s2[j][0];
            outFilters[3 + j].s1 = s1[j][1];
            outFilters[3 + j].s2 = s2[j][1];
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* f = outFilters + ch * 3;
            data[ch][i] = f[2].processSample (f[1].processSample (f[0].processSample (data[ch][i])));
        }

        // Stepped for mono too, so that a width ramp finishes and the stage can become inactive
        // again.
        const float w = widthSmooth.getNextValue();
        if (numChannels == 2)
        {
            const float mid = (data[0][i] + data[1][i]) * 0.5f;
            const float side = (data[0][i] - data[1][i]) * 0.5f * w;
            data[0][i] = mid + side;
            data[1][i] = mid - side;
        }
    }
}

} // namespace torvelin
