#include "dsp/vox/VoxChain.h"
#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>

namespace torvelin::vox
{

namespace
{
    // x = wet * tanh (drive * x) / norm + dry * x in place, with norm = tanh (drive) so that full
    // scale stays full scale; work holds n samples. A drive so small that tanh (drive) is 0 would
    // make that 0/0; the limit is x itself.
    void saturate (float* x, int n, float drive, float norm, float wet, float dry, float* work) noexcept
    {
        for (int i = 0; i < n; ++i)
            work[i] = drive * x[i];
        fastmath::tanhOf (work, work, n);
        for (int i = 0; i < n; ++i)
            x[i] = wet * (norm != 0.0f ? work[i] / norm : x[i]) + dry * x[i];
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
    for (auto* buffer : { &roomSend, &plateSend, &reverbLeft, &reverbRight, &leadBuffer, &reductions })
        buffer->assign ((size_t) n, 0.0f);
    pitchMarks.assign ((size_t) (n + 63) / 64, PitchMark {});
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

    satNorm = std::tanh (params.drive);
    gritNorm = std::tanh (params.grit);
    levelQuietBound = (float) (std::pow (10.0, -4.5) * (1.0 - 1.0e-4));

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

// The chunk goes through the chain stage by stage: every stage runs over the whole chunk before
// the next, which keeps each stage's state in registers and lets the samples of one stage overlap
// (sample by sample through the whole chain, every sample waited for the one before at each
// stage). Each stage does the same arithmetic on each sample in the same order as before.
float VoxChain::processPiece (const float* input, float* outLeft, float* outRight, int numSamples, double beat,
                              float h) noexcept
{
    float* const lead = leadBuffer.data();

    // The tuner, noting every 64 samples the pitch the harmony voices are sized to there.
    const bool tune = params.tune;
    if (tune)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if ((i & 63) == 0)
            {
                auto& mark = pitchMarks[(size_t) (i >> 6)];
                mark.apply = tuner.pitchSyncOn();
                mark.period = tuner.getPeriod();
                mark.ratio = tuner.getSmoothedRatio();
            }
            lead[i] = tuner.processSample (input[i]);
        }
    }
    else
        std::copy (input, input + numSamples, lead);

    const float minReduction = inputStages (lead, numSamples);
    leadStages (lead, numSamples);

    if (plainRender())
    {
        // No voice plays, but they keep the size the tuner gave them for when one comes on.
        if (tune)
            for (int i = 0; i < numSamples; i += 64)
                if (pitchMarks[(size_t) (i >> 6)].apply)
                    sizeVoicesToPitch (pitchMarks[(size_t) (i >> 6)]);
        renderPlain (lead, outLeft, outRight, numSamples);
    }
    else
        for (int i = 0; i < numSamples; ++i)
        {
            if (tune && (i & 63) == 0 && pitchMarks[(size_t) (i >> 6)].apply)
                sizeVoicesToPitch (pitchMarks[(size_t) (i >> 6)]);

            float left, right;
            renderStereo (lead[i], i, beat, h, left, right);
            outLeft[i] = left;
            outRight[i] = right;
        }

    addReverbs (outLeft, outRight, numSamples, h);

    // The output gain, and the soft clip only over a chunk that reaches it (below 0.7 it leaves
    // every sample as it is).
    const float out = params.out;
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        outLeft[i] *= out;
        outRight[i] *= out;
        peak = std::max (peak, std::max (std::abs (outLeft[i]), std::abs (outRight[i])));
    }
    if (! (peak < 0.7f))
        for (int i = 0; i < numSamples; ++i)
        {
            outLeft[i] = outputClip (outLeft[i]);
            outRight[i] = outputClip (outRight[i]);
        }

    samplePosition += numSamples;
    return minReduction;
}

// The input high-pass and both compressors, in place; the deepest combined reduction.
float VoxChain::inputStages (float* x, int n) noexcept
{
    auto a = hpA, b = hpB;
    for (int i = 0; i < n; ++i)
        x[i] = (float) a.step (b.step (x[i]));
    hpA = a;
    hpB = b;

    float* const work = reverbLeft.data(); // the reverbs' own work buffers come into use only after
    float* const first = reverbRight.data();
    float* const second = reductions.data();
    comp1.processBlock (x, n, work, first);
    comp2.processBlock (x, n, work, second);

    float minReduction = 0.0f;
    for (int i = 0; i < n; ++i)
        minReduction = std::min (minReduction, first[i] + second[i]);
    return minReduction;
}

// From the saturation to the leveller, in place.
void VoxChain::leadStages (float* x, int n) noexcept
{
    // Work buffers of the de-essers and the leveller (the reverbs' own come into use only after).
    float* const scratchA = reverbLeft.data();
    float* const scratchB = reverbRight.data();

    // A stage at a share of 0 adds nothing; it is left out (the exciter's filters then rest at
    // zero, so switching it on starts it from silence).
    {
        const float mix = params.gritmix, drive = params.drive, norm = satNorm;
        if (mix > 0.0f)
            saturate (x, n, drive, norm, mix, 1.0f - mix, scratchA);
        deEsser1.processBlock (x, n, scratchA, scratchB);
    }

    if (params.exc > 0.0f)
    {
        auto band = exciterBand, a = exciterA, b = exciterB;
        const float share = params.exc * 0.06f;
        for (int i = 0; i < n; ++i)
            scratchA[i] = 12.0f * band.process (x[i]);
        fastmath::tanhOf (scratchA, scratchA, n);
        for (int i = 0; i < n; ++i)
            x[i] += share * (float) a.step (b.step (scratchA[i]));
        exciterBand = band;
        exciterA = a;
        exciterB = b;
    }

    // The equaliser, two sections a pass (each pass keeps its two in registers).
    for (uint64_t k = 0; k < eqCount; k += 2)
    {
        auto s = eqSections[k];
        if (k + 1 < eqCount)
        {
            auto t = eqSections[k + 1];
            for (int i = 0; i < n; ++i)
                x[i] = (float) t.step (s.step (x[i]));
            eqSections[k + 1] = t;
        }
        else
            for (int i = 0; i < n; ++i)
                x[i] = (float) s.step (x[i]);
        eqSections[k] = s;
    }

    deEsser2.processBlock (x, n, scratchA, scratchB);

    if (params.lp2 > 0.0f)
    {
        auto a = lp2A, b = lp2B;
        for (int i = 0; i < n; ++i)
            x[i] = (float) b.step (a.step (x[i]));
        lp2A = a;
        lp2B = b;
    }
    if (params.hp2 > 0.0f)
    {
        auto f = hp2Filter;
        for (int i = 0; i < n; ++i)
            x[i] = f.process (x[i]);
        hp2Filter = f;
    }

    if (params.grit > 0.0f)
        saturate (x, n, params.grit, gritNorm, 0.5f, 0.5f, scratchA);

    // Leveller: mean power towards the target, falling fast and rising slowly; held in pauses.
    // The power is capped at +40 dBFS: a lead far beyond any music (sixteen bands boosting at
    // once) would otherwise overflow its square and leave the follower at NaN; above the cap the
    // target gain is the lowest anyway, and the follower comes back from it in about a second.
    // The power follower, its level in dB four at a time, the gain's follower, and the gains four
    // at a time (the same bits as one sample at a time).
    float power = levelPower;
    for (int i = 0; i < n; ++i)
    {
        power += (std::min (x[i] * x[i], 1e4f) - power) * levelPowerCoef;
        scratchA[i] = power + 1e-12f;
    }
    levelPower = power;
    fastmath::log2Of (scratchA, scratchB, n);

    float gainDb = levelGainDb;
    const float target = params.level, rise = levelRiseCoef, fall = levelFallCoef, quiet = levelQuietBound;
    for (int i = 0; i < n; ++i)
    {
        // Below -45 dB (with a margin far beyond the logarithm's error) the gain is held.
        const float levelDb = 3.0102999566f * scratchB[i]; // 10 log10
        if (scratchA[i] >= quiet && levelDb > -45.0f)
        {
            const float to = std::clamp (target - levelDb, -18.0f, 12.0f);
            gainDb += (to - gainDb) * (gainDb > to ? fall : rise);
        }
        scratchB[i] = gainDb * fastmath::log2Of10Over20;
    }
    levelGainDb = gainDb;
    fastmath::exp2Of (scratchB, scratchB, n);
    for (int i = 0; i < n; ++i)
        x[i] *= scratchB[i];
}

void VoxChain::sizeVoicesToPitch (const PitchMark& mark) noexcept
{
    const double period = mark.period;
    if (! (period > 0.0))
        return;

    // The period of the corrected voice, which is what the harmony voices hear.
    const double corrected = period / std::max (mark.ratio, 0.25f);
    for (auto& voice : voices)
        voice.targetLength = PitchShifter::windowForPeriod (corrected, voice.baseLength);
    shimmerShifter.targetLength = PitchShifter::windowForPeriod (corrected, shimmerShifter.baseLength);
}

} // namespace torvelin::vox
