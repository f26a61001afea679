// The cube FX engine's frame: preparing and resetting, the settings and the ramps they aim, and the
// chunk's way through the stages (history, voices, the band split, the low path, the mid path's
// effects and the output). The stages themselves live in CubeFxCrossover.cpp, CubeFxLowPath.cpp,
// CubeFxMidPath.cpp and CubeFxVoices.cpp.

#include "dsp/CubeFxEngine.h"
#include "dsp/CubeFxStages.h"
#include "dsp/DspPrimitives.h"
#include "dsp/ToneBalance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif
// Where the processor has AVX, the held output takes eight samples at a time. (Not on Windows,
// whose compilers do not keep the stack aligned for spilled AVX registers.)
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #include <immintrin.h>
 #define TORVELIN_CUBE_OUTPUT_AVX 1
#else
 #define TORVELIN_CUBE_OUTPUT_AVX 0
#endif

namespace torvelin
{

using namespace cubefx;

#if TORVELIN_CUBE_OUTPUT_AVX
namespace
{
    // Asked once at load time, so the audio thread never waits on a first-use guard.
    const bool outputHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();

    // One side of the held output, eight samples: the scalar loop's operations in its order.
    __attribute__ ((target ("avx"))) inline __m256 heldSideAvx (const float* a, const float* b, const float* c, const float* dry,
                                                               __m256 wet, __m256 dryLevel, __m256 out) noexcept
    {
        const __m256 paths = _mm256_add_ps (_mm256_add_ps (_mm256_loadu_ps (a), _mm256_loadu_ps (b)), _mm256_loadu_ps (c));
        return _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (paths, wet), _mm256_mul_ps (dryLevel, _mm256_loadu_ps (dry))), out);
    }

    // The output with held gains over the samples [0, end), end a multiple of eight; a, b and c
    // are the three buses summed per side.
    __attribute__ ((target ("avx"))) void heldOutputAvx (int end, bool stereo, float* const* io, const float* const* dry,
                                                        const float* const* a, const float* const* b, const float* const* c,
                                                        float wetGain, float dryGain, float outGain) noexcept
    {
        const __m256 wet = _mm256_set1_ps (wetGain), dryLevel = _mm256_set1_ps (dryGain), out = _mm256_set1_ps (outGain);
        for (int i = 0; i < end; i += 8)
        {
            // Both sides read their dry samples before either is written (in mono both are io[0]).
            const __m256 left = heldSideAvx (a[0] + i, b[0] + i, c[0] + i, dry[0] + i, wet, dryLevel, out);
            const __m256 right = heldSideAvx (a[1] + i, b[1] + i, c[1] + i, dry[1] + i, wet, dryLevel, out);
            if (stereo)
            {
                _mm256_storeu_ps (io[0] + i, left);
                _mm256_storeu_ps (io[1] + i, right);
            }
            else
                _mm256_storeu_ps (io[0] + i, _mm256_mul_ps (_mm256_add_ps (left, right), _mm256_set1_ps (0.5f)));
        }
    }
}
#endif

CubeFxEngine::CubeFxEngine() = default;
CubeFxEngine::~CubeFxEngine() = default;

//==============================================================================
void CubeFxEngine::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    maxBlockSize = juce::jmax (newMaxBlockSize, 1);

    history.setSize (2, historySize, false, false, true);
    history.clear();
    voiceBus.setSize (8, maxBlockSize, false, false, true);
    voiceBus.clear();
    voiceBusDirty = 0;
    for (auto* b : { &shimmerBus, &pressureBus, &roomBus, &feedbackBus, &pathA, &pathB, &bypassBus })
    {
        b->setSize (2, maxBlockSize, false, false, true);
        b->clear();
    }

    pressure.prepare (sampleRate);
    pressure.reset();
    pressure.setAttack (2.0f);
    pressure.setRelease (90.0f);

    roomReverb.prepare (sampleRate, 0.5, 6000.0, 0.114f);
    shimmerReverb.prepare (sampleRate, 10.0, 5200.0, 0.07f);
    freezeReverb.prepare (sampleRate, 16.0, 4200.0, 0.06f);

    for (auto& group : bandFilters)
    {
        Coefs::Ptr identity = new Coefs (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        for (auto& section : group)
            section.coefficients = identity;
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        shimmerHighPass[ch].coefficients = Coefs::makeHighPass (sampleRate, (float) safeHz (500.0));
        returnHighPass[ch].coefficients = Coefs::makeHighPass (sampleRate, (float) safeHz (700.0));
        driftLowPass[ch].coefficients = new Coefs (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    }

    for (auto& line : shimmerDelay)
        line.assign ((size_t) std::floor (0.2 * sampleRate) + 4, 0.0f);
    for (auto& line : driftDelay)
        line.assign ((size_t) std::floor (0.3 * sampleRate) + 4, 0.0f);

    const int rampLength = (int) std::floor (0.03 * sampleRate);
    for (auto& t : targets)
        t.reset (rampLength);

    dipCoef = smoothingCoefficient (0.006, sampleRate);
    releaseCoef = smoothingCoefficient (0.02, sampleRate);

    reset();
    for (auto& hz : designedHz)
        hz = -1.0;
    chunkLength = 0;
    updateFilters();
    updateTargets (true);
}

void CubeFxEngine::reset() noexcept
{
    history.clear(); // a no-op while nothing has been written since the last clear
    writePos = 0;
    silentSamples = 0;
    onsetTarget = -1;
    activity = 1.0f;
    for (auto& v : voices)
        v.active = false;
    nextSprayTime = nextFreezeTime = nextDriftCheck = 0.0;
    lastStep = -1;
    gateUntil = busyUntil = 0;
    gate = 1.0f;
    gateCoef = smoothingCoefficient (0.002, sampleRate);
    duckStart = duckEnd = -1;
    dipStart = dipEnd = -1;
    dipLevel = 1.0f;

    for (auto& group : bandFilters)
        for (auto& section : group)
            section.reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        shimmerHighPass[ch].reset();
        returnHighPass[ch].reset();
        driftLowPass[ch].reset();
    }

    pressure.reset();
    roomReverb.clear();
    shimmerReverb.clear();
    freezeReverb.clear();
    feedbackBus.clear();

    for (auto& line : shimmerDelay)
        std::fill (line.begin(), line.end(), 0.0f);
    for (auto& line : driftDelay)
        std::fill (line.begin(), line.end(), 0.0f);
    shimmerWrite = driftWrite = 0;
    shimmerPhase = slowPhase = fastPhase = 0.0;

    crushCount[0] = crushCount[1] = 0.0;
    crushHeld[0] = crushHeld[1] = 0.0f;
    driftLevel = 1.0f;
    crystalQuiet = false;
    crystalBusesZero = 0;
    driftLowPassStale = false;

    // The shimmer and freeze reverbs are silent now: with nothing fed since, their tails have
    // nothing left to ring out. (The room is fed by the PRESSURE path whether it is on or not.)
    shimmerTail = freezeTail = shortcuts ? std::numeric_limits<int>::max() : 0;
}

//==============================================================================
void CubeFxEngine::setSettings (const CubeFxSettings& s) noexcept
{
    settings = s;
    freezePoint = writePos - (int64_t) (0.6 * sampleRate);
}

void CubeFxEngine::setLevel (int slot, int level) noexcept
{
    if (slot < 0 || slot >= numCubeFxSlots)
        return;
    const int v = juce::jlimit (0, 100, level);
    settings.slots[slot].on = v > 0;
    settings.slots[slot].level = juce::jmax (v, 1);
    settings.setPositionCode ("CUSTOM");
}

double CubeFxEngine::intensityCurve() const noexcept
{
    return std::pow (juce::jlimit (0.0, 1.0, (double) intensity / 100.0), 0.9);
}

double CubeFxEngine::slotAmount (int slot) const noexcept
{
    if (slot < 0 || slot >= numCubeFxSlots || ! settings.slots[slot].on)
        return 0.0;
    return intensityCurve() * (double) settings.slots[slot].level / 100.0;
}

int CubeFxEngine::getNumActiveVoices() const noexcept
{
    int count = 0;
    for (const auto& v : voices)
        count += v.active ? 1 : 0;
    return count;
}

double CubeFxEngine::safeHz (double hz) const noexcept
{
    return juce::jlimit (minHz, maxHzFraction * sampleRate, hz);
}

//==============================================================================
std::array<uint64_t, 5 + numCubeFxSlots> CubeFxEngine::currentTargetInputs() const noexcept
{
    auto bits = [] (auto v)
    {
        uint64_t b = 0;
        std::memcpy (&b, &v, sizeof v);
        return b;
    };
    std::array<uint64_t, 5 + numCubeFxSlots> key {};
    key[0] = bits (intensity);
    key[1] = bits (mix);
    key[2] = bits (outputDb);
    key[3] = dry ? 1u : 0u;
    key[4] = bits (settings.filterBlend);
    for (int k = 0; k < numCubeFxSlots; ++k)
        key[(size_t) (5 + k)] = (settings.slots[k].on ? 1u : 0u) | ((uint64_t) (uint32_t) settings.slots[k].level << 1);
    return key;
}

void CubeFxEngine::updateTargets (bool snap) noexcept
{
    // The targets' setTargetValue leaves a ramp alone when its target does not change, the
    // compressor's and the low-pass's designs come from these inputs alone (and the sample rate,
    // which only prepare changes, with a snap), so unchanged inputs would leave every bit as it is.
    const auto inputs = currentTargetInputs();
    if (shortcuts && ! snap && targetInputsSet && inputs == targetInputs)
        return;
    targetInputs = inputs;
    targetInputsSet = true;

    const double b = intensityCurve();
    const double e = std::min (b + 0.1, 1.0);

    const double c = slotAmount (cubeCrush);
    const double l = slotAmount (cubeFold);
    const double t = slotAmount (cubePressure);
    const double s = slotAmount (cubeCrystal);
    const double f = slotAmount (cubeFreeze);
    const double p = slotAmount (cubeSpray);
    const double d = slotAmount (cubeDrift);

    const double v = std::min (1.6 * t + (b > 0.95 ? 1.0 : 0.0), 1.0);

    const double x = (double) intensity / 100.0;
    const double k = dry ? 0.0 : 11.0 * x * (1.0 - x);
    const double level = (double) outputDb - k;

    double values[numTargets];
    values[crushWet] = c > 0.0 ? e : 0.0;
    values[crushDry] = c > 0.0 ? 1.0 - e : 1.0;
    values[crushGain] = 1.0 + 0.6 * c;
    values[foldDrive] = std::pow (l, (1.0 - b) * 1.2 + 1.0) * 0.97 + 0.06;
    values[foldWet] = l > 0.0 ? e : 0.0;
    values[foldDry] = l > 0.0 ? e * 0.35 * (1.0 - l) + (1.0 - e) : 1.0;
    values[pressureDrive] = 1.0 + 7.0 * t;
    values[pressureGain] = ((2.0 * t + 2.0) / (3.0 * t + 1.0) - 1.0) * v + 1.0;
    values[roomSend] = 0.9 * t;
    values[pressureOn] = t > 0.0 ? 1.0 : 0.0;
    values[pressureDry] = t > 0.0 ? 0.3 * (1.0 - t) : 1.0;
    values[crystalSend] = 1.2 * s;
    values[crystalFeedback] = 0.5 * s;
    values[freezeSend] = 1.6 * f;
    values[freezeDuck] = 1.0 - 0.75 * f;
    values[sprayLevel] = 1.8 * p;
    values[driftSlowDepth] = 0.014 * d;
    values[driftFastDepth] = 0.0018 * d;
    values[driftWet] = d > 0.0 ? 1.0 : 0.0;
    values[driftDry] = d > 0.0 ? 0.0 : 1.0;
    values[bandBlend] = settings.filterBlend / 100.0 * 0.8;
    values[wetGain] = dry ? 0.0 : (double) mix / 100.0;
    values[dryGain] = dry ? 1.0 : 1.0 - (double) mix / 100.0;
    values[outputGain] = level <= -100.0 ? 0.0 : 0.85 * std::pow (10.0, level / 20.0);

    for (int i = 0; i < numTargets; ++i)
    {
        if (snap)
            targets[i].setCurrentAndTargetValue ((float) values[i]);
        else
            targets[i].setTargetValue ((float) values[i]);
    }

    if (c > 0.0 || snap)
    {
        crushBits = 16.0 - 13.5 * c;
        crushHold = 1.0 + 45.0 * c * c;
    }

    pressure.setRatio ((float) (1.5 + 18.5 * v));
    pressure.setThreshold ((float) (-8.0 - 40.0 * t));

    const double driftHz = safeHz (9000.0 - 5500.0 * d);
    if (driftHz != designedHz[3])
    {
        for (auto& section : driftLowPass)
            designLowPass (*section.coefficients, driftHz, sampleRate, 1.25f);
        designedHz[3] = driftHz;
    }
}

bool CubeFxEngine::isAt (int target, float value) const noexcept
{
    return ! targets[target].isSmoothing() && targets[target].getCurrentValue() == value;
}

//==============================================================================
void CubeFxEngine::process (juce::AudioBuffer<float>& chunk, const BlockTransport& given) noexcept
{
    runChunk (chunk, given, nullptr);
}

void CubeFxEngine::process (juce::AudioBuffer<float>& chunk, const BlockTransport& given, float inputPeak) noexcept
{
    runChunk (chunk, given, &inputPeak);
}

void CubeFxEngine::process (juce::AudioBuffer<float>& chunk, const BlockTransport& given, float inputPeak, InputMeasure& measure) noexcept
{
    runChunk (chunk, given, &inputPeak, &measure);
}

void CubeFxEngine::runChunk (juce::AudioBuffer<float>& chunk, const BlockTransport& given, const float* inputPeak,
                             InputMeasure* measure) noexcept
{
    // A host position that is not finite never reaches a loop count or an index below.
    const BlockTransport transport = checkedTransport (given);
    const int n = chunk.getNumSamples();
    const int numChannels = chunk.getNumChannels();
    if (n <= 0 || numChannels <= 0 || n > maxBlockSize)
    {
        if (measure != nullptr)
            measure->measure (chunk, n);
        return;
    }

    const double sr = sampleRate;
    float* io[2] = { chunk.getWritePointer (0), chunk.getWritePointer (numChannels > 1 ? 1 : 0) };
    const int64_t W = writePos;

    // The input itself is the dry copy: the chunk is only written by the output stage, which reads
    // each sample's dry values before it writes them.
    const float* dryBuf[2] = { io[0], io[1] };
    ChunkBuses c;
    c.n = n;
    c.start = W;
    c.measure = numChannels == 2 && measure != nullptr && measure->keyFeed != nullptr ? measure : nullptr;
    for (int ch = 0; ch < 2; ++ch)
    {
        c.a[ch] = pathA.getWritePointer (ch);
        c.bPath[ch] = pathB.getWritePointer (ch);
        c.pb[ch] = pressureBus.getWritePointer (ch);
        c.rb[ch] = roomBus.getWritePointer (ch);
        c.sb[ch] = shimmerBus.getWritePointer (ch);
        c.fb[ch] = feedbackBus.getWritePointer (ch);
    }
    float* const* a = c.a;
    float* const* bPath = c.bPath;
    float* bypass[2] = { bypassBus.getWritePointer (0), bypassBus.getWritePointer (1) };

    // 1. History.
    {
        // The ring in at most two runs: up to its end, then from its start.
        const auto at = (size_t) (W & historyMask);
        const auto first = (size_t) std::min ((int64_t) n, historySize - (int64_t) at);
        for (int ch = 0; ch < 2; ++ch)
        {
            float* h = history.getWritePointer (ch);
            std::copy (io[ch], io[ch] + first, h + at);
            std::copy (io[ch] + first, io[ch] + n, h);
        }
    }

    // 2. Silence and onset: after a pause, FREEZE follows the sound that resumed.
    {
        const float peak = inputPeak != nullptr ? *inputPeak : std::max (peakMagnitude (dryBuf[0], n), peakMagnitude (dryBuf[1], n));

        if (peak < 0.0005f)
            silentSamples += n;
        else
        {
            if (silentSamples > (int64_t) (0.4 * sr))
                onsetTarget = W + (int64_t) (0.6 * sr);
            silentSamples = 0;
        }

        if (onsetTarget >= 0 && W + n >= onsetTarget)
        {
            freezePoint = onsetTarget - (int64_t) (0.6 * sr);
            onsetTarget = -1;
        }
    }

    // DRIFT about to be heard again: bring its low-pass up to date on the design it ran with.
    if (driftLowPassStale && settings.slots[cubeDrift].on)
        replayDriftLowPass();

    // 3. Filters and targets.
    chunkLength = n;
    updateFilters();
    chunkLength = 0;
    updateTargets (false);

    for (int g = 0; g < numBandGroups; ++g)
        bandCoefs[g] = bandFilters[g][0].coefficients->getRawCoefficients();

    // 4. Voices.
    scheduleVoices (W, n, transport);
    renderVoices (n);
    writePos = W + n;

    const float** vb = c.vb;
    for (int ch = 0; ch < 8; ++ch)
        vb[ch] = voiceBus.getReadPointer (ch);

    // A voice band whose filters are at rest and that gets no voice this chunk stays silent (the
    // split leaves those filters alone).
    const bool voicesSilent = voiceBusDirty == 0;
    const bool stutterSilent = voicesSilent && statesSilent ({ stutterLowPass, stutterHighPass });
    const bool grainsSilent = voicesSilent && statesSilent ({ freezeHighPass, freezeLowPass, sprayHighPass, sprayLowPass });
    c.stutterSilent = stutterSilent;
    c.grainsSilent = grainsSilent;

    // 5. Band split; WARP and REVERSE voices stand in for the ducked input.
    splitBands (c, dryBuf, vb + 6);

    // 6-9. CRUSH, FOLD, PRESSURE and its room on the low path.
    runLowPath (c);

    // 10-11. CRYSTAL and the shimmer.
    runCrystal (c);

    // 12-13. FREEZE and SPRAY.
    runFreezeAndSpray (c);

    // 14. DRIFT.
    runDrift (c);

    // The input's measures, where the split did not carry them: the chunk is still as it came.
    if (measure != nullptr)
        measure->measure (chunk, n);

    // 15. Output.
    auto output = [&] (int from, auto nextWet, auto nextDry, auto nextOut)
    {
        for (int i = from; i < n; ++i)
        {
            const float wet = nextWet();
            const float dryLevel = nextDry();
            const float out = nextOut();
            const float left = ((a[0][i] + bPath[0][i] + bypass[0][i]) * wet + dryLevel * dryBuf[0][i]) * out;
            const float right = ((a[1][i] + bPath[1][i] + bypass[1][i]) * wet + dryLevel * dryBuf[1][i]) * out;

            if (numChannels > 1)
            {
                io[0][i] = left;
                io[1][i] = right;
            }
            else
                io[0][i] = (left + right) * 0.5f;
        }
    };
    if (isStill (wetGain) && isStill (dryGain) && isStill (outputGain))
    {
        // Held gains: four samples at a time, each lane the loop's own operations in its order
        // (without the shortcuts, the loop itself: the reference).
        int from = 0;
#if defined (__SSE2__) || defined (_M_X64)
        const int vectorEnd = shortcuts ? n : 0;
 #if TORVELIN_CUBE_OUTPUT_AVX
        if (outputHasAvx && vectorEnd >= 8)
        {
            from = vectorEnd & ~7;
            heldOutputAvx (from, numChannels > 1, io, dryBuf, a, bPath, bypass, targets[wetGain].getTargetValue(),
                           targets[dryGain].getTargetValue(), targets[outputGain].getTargetValue());
        }
 #endif
        const __m128 wet = _mm_set1_ps (targets[wetGain].getTargetValue());
        const __m128 dryLevel = _mm_set1_ps (targets[dryGain].getTargetValue());
        const __m128 out = _mm_set1_ps (targets[outputGain].getTargetValue());
        auto side = [&] (int ch, int i)
        {
            const __m128 paths = _mm_add_ps (_mm_add_ps (_mm_loadu_ps (a[ch] + i), _mm_loadu_ps (bPath[ch] + i)),
                                             _mm_loadu_ps (bypass[ch] + i));
            return _mm_mul_ps (_mm_add_ps (_mm_mul_ps (paths, wet), _mm_mul_ps (dryLevel, _mm_loadu_ps (dryBuf[ch] + i))), out);
        };
        for (; from + 4 <= vectorEnd; from += 4)
        {
            // Both sides read their dry samples before either is written (in mono both are io[0]).
            const __m128 left = side (0, from);
            const __m128 right = side (1, from);
            if (numChannels > 1)
            {
                _mm_storeu_ps (io[0] + from, left);
                _mm_storeu_ps (io[1] + from, right);
            }
            else
                _mm_storeu_ps (io[0] + from, _mm_mul_ps (_mm_add_ps (left, right), _mm_set1_ps (0.5f)));
        }
#endif
        output (from, heldRamp (wetGain), heldRamp (dryGain), heldRamp (outputGain));
    }
    else
        output (0, runningRamp (wetGain), runningRamp (dryGain), runningRamp (outputGain));
}

} // namespace torvelin
