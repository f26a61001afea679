#include "dsp/vox/VoxChain.h"
#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>

namespace torvelin::vox
{

namespace
{
    // drive * x through tanh, normalised so that full scale stays full scale. A drive so small that
    // tanh (drive) is 0 would make that 0/0; the limit is x itself.
    inline float normalisedTanh (float x, float drive) noexcept
    {
        const float norm = std::tanh (drive);
        return norm != 0.0f ? std::tanh (drive * x) / norm : x;
    }
}

float VoxChain::outputClip (float v) noexcept
{
    const float a = std::abs (v);
    if (a < 0.7f)
        return v;
    const float bent = 0.7f + 0.28f * std::tanh ((a - 0.7f) / 0.28f);
    return v < 0.0f ? -bent : bent;
}

VoxChain::VoxChain() = default;
VoxChain::~VoxChain() = default;

void VoxChain::prepare (double newSampleRate, int maximumBlockSize, int engineVersion)
{
    // A host that reports no rate gets the common default rather than filters designed for 0 Hz.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    tuner.prepare (sampleRate);

    for (auto& ring : delayRings)
        ring.setMinSize ((int) (sampleRate * 2.2));
    plateSilence = 0;
    plateSilenceNeeded = (int) (0.015 * sampleRate) + 4;

    for (auto& voice : voices)
        voice.prepare (sampleRate, 60.0);
    shimmerShifter.prepare (sampleRate, 60.0);

    setMaxBlockSize (std::max (1, maximumBlockSize));

    // Size the reverbs' lines for this rate now, so that a spec taken over later on the audio
    // thread only re-tunes them.
    roomReverb.prepare (sampleRate, roomTime, 8000.0, 0.3f);
    plateReverb.prepare (sampleRate, plateTime, plateDampHz, 0.3f);

    prepared = true;
    configure();
    setEngineVersion (engineVersion);

    // A state left poisoned by an earlier setting (a NaN envelope, say) must not outlive a prepare.
    reset();
}

void VoxChain::reset() noexcept
{
    tuner.reset();
    plateSilence = 0;

    for (auto* b : { &hpA, &hpB, &exciterBand, &exciterA, &exciterB, &lp2A, &lp2B, &hp2Filter, &e16Band, &ppBand,
                     &ppLoopLeft, &ppLoopRight, &tapeBand, &plateHp, &plateLp, &shimmerHp, &shimmerLp })
        b->reset();
    for (auto& b : eqSections)
        b.reset();
    for (int i = 0; i < numVoices; ++i)
    {
        voiceHp[i].reset();
        voiceLp[i].reset();
        voices[i].reset();
    }
    shimmerShifter.reset();

    for (auto* c : { &comp1, &comp2 })
        c->envelope = c->gainReductionDb = 0.0f;
    for (auto* d : { &deEsser1, &deEsser2 })
    {
        d->sideA.reset();
        d->sideB.reset();
        d->envelope = 0.0f;
    }
    duck.envelope = duck.peak = 0.0f;
    levelPower = levelGainDb = 0.0f;

    for (auto& ring : delayRings)
        ring.clear();
    roomReverb.clear();
    plateReverb.clear();
    for (auto* buffer : { &roomSend, &plateSend, &reverbLeft, &reverbRight })
        std::fill (buffer->begin(), buffer->end(), 0.0f);

    samplePosition = 0;
    gainReduction.store (0.0f, std::memory_order_relaxed);
}

VoxParams VoxChain::stableParams (const VoxParams& source, double sr) noexcept
{
    VoxParams p = source;

    // Linear levels: up to +12 dB. Levels at or below 0 switch their stage off and stay as given.
    auto level = [] (float& v) { v = std::min (v, 4.0f); };
    auto signedLevel = [] (float& v) { v = std::clamp (v, -4.0f, 4.0f); };
    // Corners within the same range as the biquads' designs (the reverb's damping has no clamp of its own).
    auto corner = [sr] (float& hz) { hz = (float) std::clamp ((double) hz, 1.0, 0.49 * sr); };
    // Reverb times: 0 or below leaves the time unset; a minute is far past any useful tail.
    auto reverbTime = [] (float& s) { s = std::min (s, 60.0f); };

    // Compressor 1: a make-up of several hundred dB overflows the gain to infinity, which the
    // envelope of compressor 2 turns into NaN.
    p.c1[4] = std::clamp (p.c1[4], -60.0f, 40.0f);

    p.gritmix = std::clamp (p.gritmix, 0.0f, 1.0f); // a share of the saturated signal
    p.exc = std::clamp (p.exc, 0.0f, 20.0f);

    // 10^(db / 40) overflows far beyond; at 24 dB even sixteen bands boosting together stay
    // within the range of a float.
    for (auto& band : p.eq)
        band.db = std::clamp (band.db, -24.0f, 24.0f);

    signedLevel (p.dry);

    for (auto& layer : p.layers)
    {
        layer.semitones = std::clamp (layer.semitones, -36.0f, 36.0f); // 2^(s / 12) overflows far beyond
        signedLevel (layer.gain);
    }

    for (auto* v : { &p.doubler, &p.flange, &p.micro, &p.chorus, &p.thick, &p.shimmer })
        level (*v);

    for (auto& slap : p.slaps)
        signedLevel (slap.level);

    level (p.e16[1]);
    level (p.pp[2]);
    p.pp[3] = std::clamp (p.pp[3], 0.0f, 1.0f); // ducking share
    level (p.tape[2]);

    reverbTime (p.room[0]);
    level (p.room[1]);
    reverbTime (p.plate[0]);
    level (p.plate[1]);
    corner (p.plate[2]);
    corner (p.plate[3]);

    return p;
}

void VoxChain::setMaxBlockSize (int n)
{
    if ((int) roomSend.size() >= n)
        return;
    for (auto* buffer : { &roomSend, &plateSend, &reverbLeft, &reverbRight })
        buffer->assign ((size_t) n, 0.0f);
}

void VoxChain::setEngineVersion (int version) noexcept
{
    const bool sync = version > 1;
    tuner.setPitchSync (sync);
    for (auto& voice : voices)
        voice.pitchSync.store (sync);
    shimmerShifter.pitchSync.store (sync);
}

void VoxChain::setParams (const VoxParams& p) noexcept
{
    params = p;
    if (prepared)
        configure();
}

void VoxChain::configure() noexcept
{
    if (! prepared)
        return;

    const double sr = sampleRate;

    params = stableParams (params, sr);
    tuner.setParams (params);

    hpA.setHighPass (sr, params.hpf, 0.54);
    hpB.setHighPass (sr, params.hpf, 1.31);

    comp1.attackCoef = onePoleCoefficient (params.c1[2] * 0.001, sr);
    comp1.releaseCoef = onePoleCoefficient (params.c1[3] * 0.001, sr);
    comp1.thresholdDb = params.c1[0];
    comp1.ratio = std::max (params.c1[1], 1.0f);
    comp1.makeupDb = params.c1[4];

    comp2.attackCoef = onePoleCoefficient (0.001, sr);
    comp2.releaseCoef = onePoleCoefficient (0.06, sr);
    comp2.thresholdDb = -24.0f;
    comp2.ratio = std::max (params.c2, 1.0f);
    comp2.makeupDb = 4.0f;

    deEsser1.setUp (sr, 6500.0, -30.0f, 4.0f);
    deEsser2.setUp (sr, 7500.0, -28.0f, 4.0f);

    exciterBand.setHighPass (sr, 3000.0, 0.7071);
    exciterA.setHighPass (sr, 7000.0, 0.54);
    exciterB.setHighPass (sr, 7000.0, 1.31);
    if (! (params.exc > 0.0f))
    {
        exciterBand.reset();
        exciterA.reset();
        exciterB.reset();
    }

    eqCount = 0;
    for (const auto& band : params.eq)
    {
        if (eqCount >= (uint64_t) maxEqSections)
            break;
        auto& section = eqSections[eqCount];
        section.reset();
        if (band.type == 0)
            section.setEqHighPass (sr, band.hz);
        else if (band.type == 2)
            section.setHighShelf (sr, band.hz, band.db);
        else
            section.setPeak (sr, band.hz, band.db);
        ++eqCount;
    }

    if (params.lp2 > 0.0f)
    {
        lp2A.setLowPass (sr, params.lp2, 0.7071);
        lp2B.setLowPass (sr, params.lp2, 0.7071);
    }
    if (params.hp2 > 0.0f)
        hp2Filter.setHighPass (sr, params.hp2, 0.7071);

    levelPowerCoef = smoothingCoefficient (0.08, sr);
    levelRiseCoef = smoothingCoefficient (1.5, sr);
    levelFallCoef = smoothingCoefficient (0.03, sr);

    configureVoicesAndEchoes();
}

void VoxChain::process (const float* input, float* outLeft, float* outRight, int numSamples, double tempo,
                        float intensityScale) noexcept
{
    if (numSamples <= 0)
    {
        gainReduction.store (0.0f, std::memory_order_relaxed);
        return;
    }

    if (! prepared)
    {
        std::fill (outLeft, outLeft + numSamples, 0.0f);
        std::fill (outRight, outRight + numSamples, 0.0f);
        gainReduction.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const float h = intensityScale > 0.0f ? std::min (intensityScale, 2.0f) : 0.0f;
    const double beat = 60.0 / (tempo > 40.0 ? tempo : 40.0);

    // A chunk longer than the work buffers (the owner forgot setMaxBlockSize) is taken in pieces
    // rather than written past their ends.
    const int capacity = (int) roomSend.size();
    float minReduction = 0.0f;
    for (int done = 0; done < numSamples;)
    {
        const int length = std::min (capacity, numSamples - done);
        minReduction = std::min (minReduction, processPiece (input + done, outLeft + done, outRight + done, length, beat, h));
        done += length;
    }

    gainReduction.store (minReduction, std::memory_order_relaxed);
}

float VoxChain::processPiece (const float* input, float* outLeft, float* outRight, int numSamples, double beat,
                              float h) noexcept
{
    float minReduction = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        if ((i & 63) == 0 && params.tune && tuner.pitchSyncOn())
            sizeVoicesToPitch();

        float x = input[i];
        if (params.tune)
            x = tuner.processSample (x);

        x = hpA.process (hpB.process (x));

        x = comp1.process (x);
        x = comp2.process (x);
        minReduction = std::min (minReduction, comp1.gainReductionDb + comp2.gainReductionDb);

        const float lead = leadSample (x);

        const double t = (double) (samplePosition + i) / sampleRate;
        float left, right;
        renderStereo (lead, i, t, beat, h, left, right);
        outLeft[i] = left;
        outRight[i] = right;
    }

    addReverbs (outLeft, outRight, numSamples, h);

    const float out = params.out;
    for (int i = 0; i < numSamples; ++i)
    {
        outLeft[i] = outputClip (out * outLeft[i]);
        outRight[i] = outputClip (out * outRight[i]);
    }

    samplePosition += numSamples;
    return minReduction;
}

// From the saturation to the leveller.
float VoxChain::leadSample (float x) noexcept
{
    // A stage at a share of 0 adds nothing; it is left out (the exciter's filters then rest at
    // zero, so switching it on starts it from silence).
    if (params.gritmix > 0.0f)
        x = params.gritmix * normalisedTanh (x, params.drive) + (1.0f - params.gritmix) * x;

    x = deEsser1.process (x);

    if (params.exc > 0.0f)
    {
        const float excite = exciterA.process (exciterB.process (std::tanh (12.0f * exciterBand.process (x))));
        x += params.exc * 0.06f * excite;
    }

    for (uint64_t k = 0; k < eqCount; ++k)
        x = eqSections[k].process (x);

    x = deEsser2.process (x);

    if (params.lp2 > 0.0f)
        x = lp2B.process (lp2A.process (x));
    if (params.hp2 > 0.0f)
        x = hp2Filter.process (x);

    if (params.grit > 0.0f)
        x = 0.5f * normalisedTanh (x, params.grit) + 0.5f * x;

    // Leveller: mean power towards the target, falling fast and rising slowly; held in pauses.
    // The power is capped at +40 dBFS: a lead far beyond any music (sixteen bands boosting at
    // once) would otherwise overflow its square and leave the follower at NaN; above the cap the
    // target gain is the lowest anyway, and the follower comes back from it in about a second.
    levelPower += (std::min (x * x, 1e4f) - levelPower) * levelPowerCoef;
    const float levelDb = 10.0f * std::log10 (levelPower + 1e-12f);
    if (levelDb > -45.0f)
    {
        const float target = std::clamp (params.level - levelDb, -18.0f, 12.0f);
        levelGainDb += (target - levelGainDb) * (levelGainDb > target ? levelFallCoef : levelRiseCoef);
    }
    return x * levelGain.of (levelGainDb); // held in pauses: worked out again only when it moves
}

void VoxChain::sizeVoicesToPitch() noexcept
{
    const double period = tuner.getPeriod();
    if (! (period > 0.0))
        return;

    // The period of the corrected voice, which is what the harmony voices hear.
    const double corrected = period / std::max (tuner.getSmoothedRatio(), 0.25f);
    for (auto& voice : voices)
        voice.targetLength = PitchShifter::windowForPeriod (corrected, voice.baseLength);
    shimmerShifter.targetLength = PitchShifter::windowForPeriod (corrected, shimmerShifter.baseLength);
}

} // namespace torvelin::vox
