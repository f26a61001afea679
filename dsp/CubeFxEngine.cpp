#include "dsp/CubeFxEngine.h"
#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

namespace torvelin
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Groups of the crossover, by role (each group: two identical second-order stages per channel).
    enum BandGroup : int
    {
        inLowPass = 0, inMidHighPass, inLowHighPass, inMidLowPass, inSub, inHigh,
        stutterLowPass, stutterHighPass, sprayHighPass, sprayLowPass, freezeHighPass, freezeLowPass
    };

    // Filter frequencies stay well inside the band: at or above 0.45 of the sample rate a
    // bilinear design loses its stability margin and its state runs off to infinity.
    constexpr double maxHzFraction = 0.45;
    constexpr double minHz = 10.0;

    inline double frac (double x) noexcept { return x - std::floor (x); }

    // frac (phase + step) for a phase in [0, 1) and a step in [0, 1): the sum's floor is 0 or 1,
    // so the same subtraction without the floor.
    inline double wrapStep (double phase, double step) noexcept
    {
        const double x = phase + step;
        return x >= 1.0 ? x - 1.0 : x;
    }

    inline int addSaturating (int count, int n) noexcept
    {
        return count > std::numeric_limits<int>::max() - n ? std::numeric_limits<int>::max() : count + n;
    }

    // out[i] = tanh (drive x in[i]) within 3e-7 of the true value, by a rational fit run four
    // samples at a time. Only for the PRESSURE envelope while its output goes unheard, where it
    // keeps the envelope far below -120 dB of the one the library's tanh gives.
    void envelopeTanh (const float* in, float* out, float drive, int n) noexcept
    {
        constexpr float limit = 7.90531110763549805f, small = 0.0004f;
        constexpr float alpha[7] { -2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f, 5.12229709037114e-08f,
                                   1.48572235717979e-05f, 6.37261928875436e-04f, 4.89352455891786e-03f };
        constexpr float beta[4] { 1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f, 4.89352518554385e-03f };
        int i = 0;
#if defined (__SSE2__) || defined (_M_X64)
        const __m128 d = _mm_set1_ps (drive), hi = _mm_set1_ps (limit), lo = _mm_set1_ps (-limit);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), smallV = _mm_set1_ps (small);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 c = _mm_min_ps (hi, _mm_max_ps (lo, _mm_mul_ps (d, _mm_loadu_ps (in + i))));
            const __m128 c2 = _mm_mul_ps (c, c);
            __m128 p = _mm_add_ps (_mm_mul_ps (c2, _mm_set1_ps (alpha[0])), _mm_set1_ps (alpha[1]));
            for (int k = 2; k < 7; ++k)
                p = _mm_add_ps (_mm_mul_ps (p, c2), _mm_set1_ps (alpha[k]));
            p = _mm_mul_ps (p, c);
            __m128 q = _mm_add_ps (_mm_mul_ps (c2, _mm_set1_ps (beta[0])), _mm_set1_ps (beta[1]));
            q = _mm_add_ps (_mm_mul_ps (q, c2), _mm_set1_ps (beta[2]));
            q = _mm_add_ps (_mm_mul_ps (q, c2), _mm_set1_ps (beta[3]));
            const __m128 tiny = _mm_cmplt_ps (_mm_and_ps (c, absMask), smallV);
            _mm_storeu_ps (out + i, _mm_or_ps (_mm_and_ps (tiny, c), _mm_andnot_ps (tiny, _mm_div_ps (p, q))));
        }
#endif
        for (; i < n; ++i)
        {
            const float c = std::min (limit, std::max (-limit, drive * in[i]));
            const float c2 = c * c;
            float p = c2 * alpha[0] + alpha[1];
            for (int k = 2; k < 7; ++k)
                p = p * c2 + alpha[k];
            p *= c;
            float q = c2 * beta[0] + beta[1];
            q = q * c2 + beta[2];
            q = q * c2 + beta[3];
            out[i] = std::abs (c) < small ? c : p / q;
        }
    }

    inline float readWrapped (const float* line, int length, double pos) noexcept
    {
        while (pos < 0.0)
            pos += (double) length;
        const auto i0 = (int64_t) std::floor (pos);
        const auto fracPart = (float) (pos - (double) i0);
        const float a = line[(int) (i0 % length)];
        const float b = line[(int) ((i0 + 1) % length)];
        return a + (b - a) * fracPart;
    }
}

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
void CubeFxEngine::updateTargets (bool snap) noexcept
{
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

//==============================================================================
void CubeFxEngine::designLowPass (Coefs& coefs, double hz, double sr, float inverseQ) noexcept
{
    const float g = 1.0f / std::tan (juce::MathConstants<float>::pi * (float) hz / (float) sr);
    const float h = 1.0f / (inverseQ * g + 1.0f + g * g);
    float* k = coefs.getRawCoefficients();
    k[0] = h;
    k[1] = 2.0f * h;
    k[2] = h;
    k[3] = 2.0f * h * (1.0f - g * g);
    k[4] = (1.0f - inverseQ * g + g * g) * h;
}

void CubeFxEngine::designHighPass (Coefs& coefs, double hz, double sr) noexcept
{
    const float root2 = juce::MathConstants<float>::sqrt2;
    const float g = std::tan (juce::MathConstants<float>::pi * (float) hz / (float) sr);
    const float h = 1.0f / (root2 * g + 1.0f + g * g);
    float* k = coefs.getRawCoefficients();
    k[0] = h;
    k[1] = -2.0f * h;
    k[2] = h;
    k[3] = 2.0f * h * (g * g - 1.0f);
    k[4] = (1.0f - root2 * g + g * g) * h;
}

double CubeFxEngine::glideTo (double g, double x) const noexcept
{
    if (g <= 0.0 || chunkLength == 0)
        return x;
    const double k = std::pow (2.0, (double) chunkLength / (0.04 * sampleRate));
    g = juce::jlimit (g / k, g * k, x);
    if (std::abs (std::log2 (g / x)) < 0.003)
        g = x;
    return g;
}

void CubeFxEngine::designBands (int which, double hz) noexcept
{
    const float root2 = juce::MathConstants<float>::sqrt2;
    auto lowPass = [&] (int group) { designLowPass (*bandFilters[group][0].coefficients, hz, sampleRate, root2); };
    auto highPass = [&] (int group) { designHighPass (*bandFilters[group][0].coefficients, hz, sampleRate); };

    switch (which)
    {
        case 0: // split between the low and the mid band
            lowPass (inLowPass);
            lowPass (stutterLowPass);
            highPass (inMidHighPass);
            highPass (sprayHighPass);
            highPass (freezeHighPass);
            break;
        case 1: // upper split
            lowPass (inMidLowPass);
            lowPass (sprayLowPass);
            lowPass (freezeLowPass);
            highPass (inHigh);
            break;
        case 2: // lowest split
            highPass (inLowHighPass);
            highPass (stutterHighPass);
            lowPass (inSub);
            break;
        default:
            break;
    }
}

void CubeFxEngine::updateFilters() noexcept
{
    const double hz = settings.filterHz;
    const double wanted[3] = {
        hz,
        std::min ({ maxHzFraction * sampleRate, hz * std::pow (2.0, settings.filterOctavesUp), 20000.0 }),
        std::max (hz / std::pow (2.0, settings.filterOctavesDown), 20.0)
    };

    for (int i = 0; i < 3; ++i)
    {
        glideHz[i] = glideTo (glideHz[i], safeHz (wanted[i]));
        if (glideHz[i] != designedHz[i])
        {
            designBands (i, glideHz[i]);
            designedHz[i] = glideHz[i];
        }
    }
}

//==============================================================================
// The crossover stages run the section's second-order step written out on the group's design,
// which is always second order, so the inner loops skip the order dispatch.
static inline float secondOrderStep (IirSection& s, const float* k, float x) noexcept
{
    const float y = k[0] * x + s.s1;
    s.s1 = k[1] * x - k[3] * y + s.s2;
    s.s2 = k[2] * x - k[4] * y;
    return y;
}

inline float CubeFxEngine::stage (int group, int channel, float x) noexcept
{
    auto* g = bandFilters[group];
    const float* k = bandCoefs[group];
    return secondOrderStep (g[2 + channel], k, secondOrderStep (g[channel], k, x));
}

inline float CubeFxEngine::band (int group1, int group2, int channel, float x) noexcept
{
    return stage (group2, channel, stage (group1, channel, x));
}

bool CubeFxEngine::isAt (int target, float value) const noexcept
{
    return ! targets[target].isSmoothing() && targets[target].getCurrentValue() == value;
}

bool CubeFxEngine::statesSilent (std::initializer_list<int> groups) const noexcept
{
    for (int g : groups)
        for (const auto& section : bandFilters[g])
            if (section.s1 != 0.0f || section.s2 != 0.0f)
                return false;
    return true;
}

bool CubeFxEngine::checkCrystalQuiet() const noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        if (shimmerHighPass[ch].s1 != 0.0f || shimmerHighPass[ch].s2 != 0.0f
            || returnHighPass[ch].s1 != 0.0f || returnHighPass[ch].s2 != 0.0f)
            return false;
        for (float x : shimmerDelay[ch])
            if (x != 0.0f)
                return false;
        const float* fb = feedbackBus.getReadPointer (ch);
        for (int i = 0; i < feedbackBus.getNumSamples(); ++i)
            if (fb[i] != 0.0f)
                return false;
    }
    return true;
}

void CubeFxEngine::replayDriftLowPass() noexcept
{
    // While DRIFT was off its delay stood still at 30 ms, and the line kept being written. Running
    // the low-pass over the last stretch it would have read gives the state it would have had: the
    // filter forgets its older state far below float resolution within these samples.
    constexpr int replay = 512;
    const int N = (int) driftDelay[0].size();
    const double delay = 0.03 * sampleRate;
    for (int j = replay; j >= 1; --j)
    {
        const int w = (int) (((int64_t) driftWrite - j + (int64_t) N * 2) % N);
        const double readPos = (double) w - delay;
        for (int ch = 0; ch < 2; ++ch)
            driftLowPass[ch].processSample (readWrapped (driftDelay[ch].data(), N, readPos));
    }
    driftLowPassStale = false;
}

// The four-band split of the input. The first four sections (the split's low-pass and high-pass,
// the sub and the high band) all filter the same sample, and the second sections of the low and
// mid bands of both channels run side by side, so each step runs four sections at once. The
// arithmetic is the scalar section's, lane by lane.
void CubeFxEngine::splitBands (int n, const float* const* input, const float* const* warpVoices, int64_t start) noexcept
{
    float* a[2] = { pathA.getWritePointer (0), pathA.getWritePointer (1) };
    float* bPath[2] = { pathB.getWritePointer (0), pathB.getWritePointer (1) };
    float* bypass[2] = { bypassBus.getWritePointer (0), bypassBus.getWritePointer (1) };
    const double duckRamp = 0.006 * sampleRate;

    auto duckAt = [&] (int i)
    {
        const int64_t pos = start + i;
        float q = 1.0f;
        if (pos >= duckStart && pos < duckEnd)
            q = (float) juce::jlimit (0.0, 1.0, std::max (1.0 - (double) (duckEnd - pos) / duckRamp,
                                                          1.0 - (double) (pos - duckStart) / duckRamp));
        return q;
    };

#if defined (__SSE2__) || defined (_M_X64)
    const int firstGroups[4] = { inLowPass, inMidHighPass, inSub, inHigh };
    const int secondGroups[4] = { inLowHighPass, inMidLowPass, inLowHighPass, inMidLowPass };

    __m128 kA[5], kB[5];
    for (int j = 0; j < 5; ++j)
    {
        kA[j] = _mm_setr_ps (bandCoefs[firstGroups[0]][j], bandCoefs[firstGroups[1]][j], bandCoefs[firstGroups[2]][j], bandCoefs[firstGroups[3]][j]);
        kB[j] = _mm_setr_ps (bandCoefs[secondGroups[0]][j], bandCoefs[secondGroups[1]][j], bandCoefs[secondGroups[2]][j], bandCoefs[secondGroups[3]][j]);
    }

    // States: [channel][section] for the first groups, [section] for the second (lanes 0-1 the
    // left channel, 2-3 the right).
    __m128 a1[2][2], a2[2][2], b1[2], b2[2];
    auto gather = [this] (const int* groups, const int* sections, float IirSection::*member)
    {
        return _mm_setr_ps (bandFilters[groups[0]][sections[0]].*member, bandFilters[groups[1]][sections[1]].*member,
                            bandFilters[groups[2]][sections[2]].*member, bandFilters[groups[3]][sections[3]].*member);
    };
    auto scatter = [this] (const int* groups, const int* sections, float IirSection::*member, __m128 v)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, v);
        for (int k = 0; k < 4; ++k)
            bandFilters[groups[k]][sections[k]].*member = lanes[k];
    };
    int firstSections[2][2][4], secondSections[2][4];
    for (int ch = 0; ch < 2; ++ch)
        for (int sec = 0; sec < 2; ++sec)
            for (int k = 0; k < 4; ++k)
                firstSections[ch][sec][k] = 2 * sec + ch;
    for (int sec = 0; sec < 2; ++sec)
        for (int k = 0; k < 4; ++k)
            secondSections[sec][k] = 2 * sec + (k < 2 ? 0 : 1);

    for (int ch = 0; ch < 2; ++ch)
        for (int sec = 0; sec < 2; ++sec)
        {
            a1[ch][sec] = gather (firstGroups, firstSections[ch][sec], &IirSection::s1);
            a2[ch][sec] = gather (firstGroups, firstSections[ch][sec], &IirSection::s2);
        }
    for (int sec = 0; sec < 2; ++sec)
    {
        b1[sec] = gather (secondGroups, secondSections[sec], &IirSection::s1);
        b2[sec] = gather (secondGroups, secondSections[sec], &IirSection::s2);
    }

    auto step = [] (const __m128* k, __m128& s1, __m128& s2, __m128 x)
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (k[0], x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (k[1], x), _mm_mul_ps (k[3], y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (k[2], x), _mm_mul_ps (k[4], y));
        return y;
    };

    // Outside a duck and with the blend settled, every sample takes the same two factors.
    auto run = [&] (auto duck, auto nextBlend)
    {
    for (int i = 0; i < n; ++i)
    {
        const float q = duck (i);
        const float blend = nextBlend();

        __m128 first[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const __m128 x = _mm_set1_ps (q * input[ch][i] + warpVoices[ch][i]);
            first[ch] = step (kA, a1[ch][1], a2[ch][1], step (kA, a1[ch][0], a2[ch][0], x));
        }
        const __m128 second = step (kB, b1[1], b2[1], step (kB, b1[0], b2[0], _mm_movelh_ps (first[0], first[1])));

        alignas (16) float f[2][4], s[4];
        _mm_store_ps (f[0], first[0]);
        _mm_store_ps (f[1], first[1]);
        _mm_store_ps (s, second);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float low = s[2 * ch], mid = s[2 * ch + 1], sub = f[ch][2], high = f[ch][3];
            bypass[ch][i] = high + sub;
            a[ch][i] = low + blend * mid;
            bPath[ch][i] = mid + blend * low;
        }
    }
    };
    const bool duckFree = duckEnd <= start || duckStart >= start + n || duckStart >= duckEnd;
    if (duckFree && ! targets[bandBlend].isSmoothing())
    {
        const float blend = targets[bandBlend].getTargetValue();
        run ([] (int) { return 1.0f; }, [blend] { return blend; });
    }
    else
        run (duckAt, [this] { return targets[bandBlend].getNextValue(); });

    for (int ch = 0; ch < 2; ++ch)
        for (int sec = 0; sec < 2; ++sec)
        {
            scatter (firstGroups, firstSections[ch][sec], &IirSection::s1, a1[ch][sec]);
            scatter (firstGroups, firstSections[ch][sec], &IirSection::s2, a2[ch][sec]);
        }
    for (int sec = 0; sec < 2; ++sec)
    {
        scatter (secondGroups, secondSections[sec], &IirSection::s1, b1[sec]);
        scatter (secondGroups, secondSections[sec], &IirSection::s2, b2[sec]);
    }
#else
    for (int i = 0; i < n; ++i)
    {
        const float q = duckAt (i);
        const float blend = targets[bandBlend].getNextValue();

        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = q * input[ch][i] + warpVoices[ch][i];
            const float low = band (inLowPass, inLowHighPass, ch, x);
            const float mid = band (inMidHighPass, inMidLowPass, ch, x);
            const float sub = stage (inSub, ch, x);
            const float high = stage (inHigh, ch, x);
            bypass[ch][i] = high + sub;
            a[ch][i] = low + blend * mid;
            bPath[ch][i] = mid + blend * low;
        }
    }
#endif
}

void CubeFxEngine::process (juce::AudioBuffer<float>& chunk, const BlockTransport& given) noexcept
{
    // A host position that is not finite never reaches a loop count or an index below.
    const BlockTransport transport = checkedTransport (given);
    const int n = chunk.getNumSamples();
    const int numChannels = chunk.getNumChannels();
    if (n <= 0 || numChannels <= 0 || n > maxBlockSize)
        return;

    const double sr = sampleRate;
    float* io[2] = { chunk.getWritePointer (0), chunk.getWritePointer (numChannels > 1 ? 1 : 0) };
    const int64_t W = writePos;

    // A settled ramp gives its target on every sample: loops over settled ramps take it once.
    auto held = [this] (int target) { const float v = targets[target].getTargetValue(); return [v] { return v; }; };
    auto ramped = [this] (int target) { return [this, target] { return targets[target].getNextValue(); }; };

    // The input itself is the dry copy: the chunk is only written by the output stage, which reads
    // each sample's dry values before it writes them.
    const float* dryBuf[2] = { io[0], io[1] };
    float* a[2] = { pathA.getWritePointer (0), pathA.getWritePointer (1) };
    float* bPath[2] = { pathB.getWritePointer (0), pathB.getWritePointer (1) };
    float* bypass[2] = { bypassBus.getWritePointer (0), bypassBus.getWritePointer (1) };
    float* pb[2] = { pressureBus.getWritePointer (0), pressureBus.getWritePointer (1) };
    float* rb[2] = { roomBus.getWritePointer (0), roomBus.getWritePointer (1) };
    float* sb[2] = { shimmerBus.getWritePointer (0), shimmerBus.getWritePointer (1) };
    float* fb[2] = { feedbackBus.getWritePointer (0), feedbackBus.getWritePointer (1) };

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
        const float peak = std::max (peakMagnitude (dryBuf[0], n), peakMagnitude (dryBuf[1], n));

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

    const float* vb[8];
    for (int ch = 0; ch < 8; ++ch)
        vb[ch] = voiceBus.getReadPointer (ch);

    // 5. Band split; WARP and REVERSE voices stand in for the ducked input.
    splitBands (n, dryBuf, vb + 6, W);

    // A voice band whose filters are at rest and that gets no voice this chunk stays silent.
    const bool voicesSilent = voiceBusDirty == 0;
    const bool stutterSilent = voicesSilent && statesSilent ({ stutterLowPass, stutterHighPass });
    const bool grainsSilent = voicesSilent && statesSilent ({ freezeHighPass, freezeLowPass, sprayHighPass, sprayLowPass });

    const bool pressureActive = slotAmount (cubePressure) > 0.0;
    const bool crystalActive = slotAmount (cubeCrystal) > 0.0;
    const bool freezeActive = slotAmount (cubeFreeze) > 0.0;
    const bool pressureOff = isAt (roomSend, 0.0f) && isAt (pressureOn, 0.0f) && isAt (pressureDry, 1.0f) && isStill (pressureGain);
    const int roomTailAfter = pressureActive ? 0 : addSaturating (roomTail, n);

    // CRUSH and FOLD off and settled pass the low path as it is, and with PRESSURE off and settled
    // and the room run out, the compressor's output goes nowhere: only its envelope must follow
    // the driven path, to be in place when PRESSURE comes back. The hold of the crusher keeps its
    // count and its last sample, which CRUSH starts from.
    const bool lowPathPlain = shortcuts && stutterSilent && pressureOff && roomTailAfter >= (int) (0.6 * sr)
                              && isAt (crushWet, 0.0f) && isAt (crushDry, 1.0f) && isStill (crushGain)
                              && isAt (foldWet, 0.0f) && isAt (foldDry, 1.0f) && isStill (foldDrive) && isStill (pressureDrive);
    idlePhases.stepped = false;
    if (lowPathPlain)
    {
        const auto q = (float) std::pow (2.0, crushBits - 1.0);
        const float drive = 3.0f * targets[pressureDrive].getCurrentValue();

        // The gate open for the whole chunk and at the value its step keeps: one gain for all.
        if (gateUntil <= W && settlesAt (gate, 1.0f, gateCoef))
        {
            const float g = gate;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    a[ch][i] = g * a[ch][i] + 1.1f * 0.0f;
        }
        else
        {
            float g = gate;
            for (int i = 0; i < n; ++i)
            {
                g += ((W + i < gateUntil ? 0.0f : 1.0f) - g) * gateCoef;
                a[0][i] = g * a[0][i] + 1.1f * 0.0f;
                a[1][i] = g * a[1][i] + 1.1f * 0.0f;
            }
            gate = g;
        }

        for (int ch = 0; ch < 2; ++ch)
            envelopeTanh (a[ch], pb[ch], drive, n);

        // The envelope, the crusher's hold count and the CRYSTAL and DRIFT phases (for their idle
        // paths below) share no state: one pass steps them all, each with its own arithmetic.
        int lastHold[2] { -1, -1 };
        double count[2] { crushCount[0], crushCount[1] };
        const double hold = crushHold;
        double shimmer = shimmerPhase, slow = slowPhase, fast = fastPhase;
        const double shimmerStep = 1.0 / (0.05 * sr), slowStep = 0.45 / sr, fastStep = 7.5 / sr;
        pressure.followStereo (pb[0], pb[1], n, [&] (int i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                count[ch] += 1.0;
                if (count[ch] >= hold)
                {
                    count[ch] -= hold;
                    lastHold[ch] = i;
                }
            }
            shimmer = wrapStep (shimmer, shimmerStep);
            slow = wrapStep (slow, slowStep);
            fast = wrapStep (fast, fastStep);
        });
        crushCount[0] = count[0];
        crushCount[1] = count[1];
        for (int ch = 0; ch < 2; ++ch)
            if (lastHold[ch] >= 0)
                crushHeld[ch] = std::round (a[ch][lastHold[ch]] * q) / q;

        idlePhases.stepped = true;
        idlePhases.shimmer = shimmer;
        idlePhases.slow = slow;
        idlePhases.fast = fast;
    }

    // 6. CRUSH, FOLD and the PRESSURE drive on the low path.
    if (! lowPathPlain)
    {
        const auto q = (float) std::pow (2.0, crushBits - 1.0);
        const float foldScale = 17.0f * juce::MathConstants<float>::pi * 0.5f;

        for (int i = 0; i < n; ++i)
        {
            gate += ((W + i < gateUntil ? 0.0f : 1.0f) - gate) * gateCoef;
            const float cw = targets[crushWet].getNextValue();
            const float cd = targets[crushDry].getNextValue();
            const float cg = targets[crushGain].getNextValue();
            const float drive = targets[foldDrive].getNextValue();
            const float fw = targets[foldWet].getNextValue();
            const float fd = targets[foldDry].getNextValue();
            const float pd = targets[pressureDrive].getNextValue();

            for (int ch = 0; ch < 2; ++ch)
            {
                const float stutter = stutterSilent ? 0.0f : band (stutterLowPass, stutterHighPass, ch, vb[4 + ch][i]);
                const float y = gate * a[ch][i] + 1.1f * stutter;

                crushCount[ch] += 1.0;
                if (crushCount[ch] >= crushHold)
                {
                    crushCount[ch] -= crushHold;
                    crushHeld[ch] = std::round (y * q) / q;
                }

                const float z = cg * crushHeld[ch] * cw + y * cd;
                const float folded = (fw != 0.0f ? std::sin (z * drive * foldScale) * 0.7f * fw : 0.0f) + z * fd;
                a[ch][i] = folded;
                pb[ch][i] = std::tanh (3.0f * folded * pd);
            }
        }
    }

    // 7. The PRESSURE compressor, channel by channel.
    for (int ch = 0; ch < 2 && ! lowPathPlain; ++ch)
        for (int i = 0; i < n; ++i)
        {
            pb[ch][i] = pressure.processSample (ch, pb[ch][i]);
            rb[ch][i] = pb[ch][i];
        }

    // 8. Room.
    roomTail = roomTailAfter;
    if (roomTail < (int) (0.6 * sr))
        roomReverb.process (rb[0], rb[1], n);
    else
        roomBus.clear (0, n);

    // 9. PRESSURE mix; with PRESSURE off and settled it keeps the path as it is.
    for (int i = 0; i < (pressureOff ? 0 : n); ++i)
    {
        const float send = targets[roomSend].getNextValue();
        const float gain = targets[pressureGain].getNextValue();
        const float on = targets[pressureOn].getNextValue();
        const float keep = targets[pressureDry].getNextValue();
        for (int ch = 0; ch < 2; ++ch)
            a[ch][i] = (send * rb[ch][i] + gain * pb[ch][i]) * on + keep * a[ch][i];
    }

    // 10. CRYSTAL: two crossfaded taps sweeping through a delay line read at double speed. Off,
    // settled and with its line, filters, feedback and tail silent it would only write zeros into
    // a silent line: then only its sweep and write position move on.
    const bool crystalOff = isAt (crystalSend, 0.0f) && isAt (crystalFeedback, 0.0f) && shimmerTail >= (int) (5.0 * sr);
    crystalQuiet = crystalOff && (crystalQuiet || checkCrystalQuiet());
    if (crystalQuiet)
    {
        const double phaseStep = 1.0 / (0.05 * sr);
        if (idlePhases.stepped)
            shimmerPhase = idlePhases.shimmer;
        else
            for (int i = 0; i < n; ++i)
                shimmerPhase = wrapStep (shimmerPhase, phaseStep);
        shimmerWrite = (int) ((shimmerWrite + (int64_t) n) % (int64_t) shimmerDelay[0].size());
        for (int ch = 0; ch < 2; ++ch)
        {
            std::fill (sb[ch], sb[ch] + n, 0.0f);
            std::fill (fb[ch], fb[ch] + n, 0.0f);
        }
    }
    else
    {
        const int N = (int) shimmerDelay[0].size();
        float* line[2] = { shimmerDelay[0].data(), shimmerDelay[1].data() };
        const double phaseStep = 1.0 / (0.05 * sr);

        for (int i = 0; i < n; ++i)
        {
            const float send = targets[crystalSend].getNextValue();
            float window[2];
            double readPos[2];
            for (int k = 0; k < 2; ++k)
            {
                const double z = frac (0.5 * k + shimmerPhase);
                window[k] = (float) (0.5 * std::cos (2.0 * pi * z) + 0.5);
                const double delay = (0.03 - (2.0 * frac (0.5 + z) - 1.0) * 0.025) * sr;
                readPos[k] = (double) shimmerWrite - delay;
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                const float u = send * bPath[ch][i] + fb[ch][i];
                line[ch][shimmerWrite] = u;
                float sum = 0.0f;
                for (int k = 0; k < 2; ++k)
                    sum += readWrapped (line[ch], N, readPos[k]) * window[k] * 0.5f;
                sb[ch][i] = shimmerHighPass[ch].processSample (0.8f * (sum + u));
            }

            shimmerPhase = frac (shimmerPhase + phaseStep);
            shimmerWrite = (shimmerWrite + 1) % N;
        }
    }

    // 11. Shimmer reverb and its feedback for the next chunk.
    shimmerTail = crystalActive ? 0 : addSaturating (shimmerTail, n);
    if (! crystalQuiet)
    {
        if (shimmerTail < (int) (5.0 * sr))
            shimmerReverb.process (sb[0], sb[1], n);
        else
            shimmerBus.clear (0, n);

        for (int i = 0; i < n; ++i)
        {
            const float amount = targets[crystalFeedback].getNextValue();
            for (int ch = 0; ch < 2; ++ch)
                fb[ch][i] = returnHighPass[ch].processSample (amount * sb[ch][i]);
        }
    }

    // 12. FREEZE and SPRAY voices join the mid path.
    {
        const float goal = silentSamples <= (int64_t) (0.4 * sr) ? 1.0f : 0.0f;
        const float coef = smoothingCoefficient (goal > activity ? 0.02 : 0.6, sr);

        // No grain can sound, the ramps are settled and the activity sits where its step keeps
        // it: every sample takes the same send.
        if (shortcuts && grainsSilent && settlesAt (activity, goal, coef)
            && isStill (freezeSend) && isStill (freezeDuck) && isStill (sprayLevel))
        {
            const float send = targets[freezeSend].getTargetValue() * 0.0f * activity;
            const float duck = targets[freezeDuck].getTargetValue();
            const float sprayed = targets[sprayLevel].getTargetValue() * 0.0f;
            for (int ch = 0; ch < 2; ++ch)
            {
                std::fill (pb[ch], pb[ch] + n, send);
                for (int i = 0; i < n; ++i)
                    bPath[ch][i] = duck * bPath[ch][i] + 1.1f * sb[ch][i] + send + sprayed;
            }
        }
        else
        {
        auto join = [&] (auto nextFreeze, auto nextDuck, auto nextSpray)
        {
            for (int i = 0; i < n; ++i)
            {
                activity += (goal - activity) * coef;
                const float freezeAmount = nextFreeze();
                const float duck = nextDuck();
                const float spray = nextSpray();

                for (int ch = 0; ch < 2; ++ch)
                {
                    const float frozen = grainsSilent ? 0.0f : band (freezeHighPass, freezeLowPass, ch, vb[2 + ch][i]);
                    const float send = freezeAmount * frozen * activity;
                    pb[ch][i] = send;
                    const float grains = grainsSilent ? 0.0f : band (sprayHighPass, sprayLowPass, ch, vb[ch][i]);
                    bPath[ch][i] = duck * bPath[ch][i] + 1.1f * sb[ch][i] + send + spray * grains;
                }
            }
        };
        if (isStill (freezeSend) && isStill (freezeDuck) && isStill (sprayLevel))
            join (held (freezeSend), held (freezeDuck), held (sprayLevel));
        else
            join (ramped (freezeSend), ramped (freezeDuck), ramped (sprayLevel));
        }
    }

    // 13. Freeze wash, faded out after 3 s of silent input.
    freezeTail = freezeActive ? 0 : addSaturating (freezeTail, n);
    if (freezeTail < (int) (6.5 * sr))
    {
        freezeReverb.process (pb[0], pb[1], n);
        if ((double) silentSamples > 3.0 * sr)
            for (int j = 0; j < n; ++j)
            {
                const auto g = (float) juce::jlimit (0.0, 1.0, 1.0 - ((double) (j + silentSamples - n) - 3.0 * sr) / (2.0 * sr));
                pb[0][j] *= g;
                pb[1][j] *= g;
            }
    }
    else
        pressureBus.clear (0, n);

    // 14. DRIFT: a wobbling delay with dropouts. Off and settled, its wet term is zero: the line,
    // the wobble's phases and the dip level still move on, the read and the low-pass wait.
    const bool driftOff = isAt (driftSlowDepth, 0.0f) && isAt (driftFastDepth, 0.0f) && isAt (driftWet, 0.0f) && isAt (driftDry, 1.0f);
    if (! driftOff && driftLowPassStale)
        replayDriftLowPass();
    const bool dipInChunk = dipStart < W + n && dipEnd > W && dipStart < dipEnd;
    if (driftOff && shortcuts && ! dipInChunk && settlesAt (driftLevel, 1.0f, releaseCoef))
    {
        // Nor does the dip level move: only the phases step on and the line is written, in at
        // most two runs (up to its end, then from its start).
        const int N = (int) driftDelay[0].size();
        const double slowStep = 0.45 / sr;
        const double fastStep = 7.5 / sr;
        double slow = slowPhase, fast = fastPhase;
        if (idlePhases.stepped)
        {
            slow = idlePhases.slow;
            fast = idlePhases.fast;
        }
        else
            for (int i = 0; i < n; ++i)
            {
                slow = wrapStep (slow, slowStep);
                fast = wrapStep (fast, fastStep);
            }
        slowPhase = slow;
        fastPhase = fast;
        for (int done = 0; done < n;)
        {
            const int run = std::min (n - done, N - driftWrite);
            for (int ch = 0; ch < 2; ++ch)
            {
                float* line = driftDelay[ch].data() + driftWrite;
                const float* p = pb[ch] + done;
                float* b = bPath[ch] + done;
                for (int i = 0; i < run; ++i)
                {
                    const float v = 0.5f * p[i] + b[i];
                    line[i] = v;
                    b[i] = v;
                }
            }
            done += run;
            driftWrite = driftWrite + run == N ? 0 : driftWrite + run;
        }
        driftLowPassStale = true;
    }
    else if (driftOff)
    {
        const int N = (int) driftDelay[0].size();
        const double slowStep = 0.45 / sr;
        const double fastStep = 7.5 / sr;
        for (int i = 0; i < n; ++i)
        {
            slowPhase = wrapStep (slowPhase, slowStep);
            fastPhase = wrapStep (fastPhase, fastStep);
            const int64_t pos = W + i;
            const bool inDip = pos >= dipStart && pos < dipEnd;
            driftLevel += ((inDip ? dipLevel : 1.0f) - driftLevel) * (inDip ? dipCoef : releaseCoef);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float v = 0.5f * pb[ch][i] + bPath[ch][i];
                driftDelay[ch][(size_t) driftWrite] = v;
                bPath[ch][i] = v;
            }
            driftWrite = (driftWrite + 1) % N;
        }
        driftLowPassStale = true;
    }
    else
    {
        const int N = (int) driftDelay[0].size();
        float* line[2] = { driftDelay[0].data(), driftDelay[1].data() };
        const double k = autoFlag ? 0.45 : 1.0;
        const double slowStep = 0.45 / sr;
        const double fastStep = 7.5 / sr;

        for (int i = 0; i < n; ++i)
        {
            const double slow = targets[driftSlowDepth].getNextValue();
            const double fast = targets[driftFastDepth].getNextValue();
            const float wet = targets[driftWet].getNextValue();
            const float keep = targets[driftDry].getNextValue();

            const double delay = ((std::sin (2.0 * pi * slowPhase) * slow + fast * (1.0 - 4.0 * std::abs (fastPhase - 0.5))) * k + 0.03) * sr;
            slowPhase = frac (slowPhase + slowStep);
            fastPhase = frac (fastPhase + fastStep);

            const int64_t pos = W + i;
            const bool inDip = pos >= dipStart && pos < dipEnd;
            driftLevel += ((inDip ? dipLevel : 1.0f) - driftLevel) * (inDip ? dipCoef : releaseCoef);

            const double readPos = (double) driftWrite - delay;
            for (int ch = 0; ch < 2; ++ch)
            {
                const float v = 0.5f * pb[ch][i] + bPath[ch][i];
                line[ch][driftWrite] = v;
                const float delayed = readWrapped (line[ch], N, readPos);
                bPath[ch][i] = driftLowPass[ch].processSample (delayed) * driftLevel * wet + v * keep;
            }
            driftWrite = (driftWrite + 1) % N;
        }
    }

    // 15. Output.
    auto output = [&] (auto nextWet, auto nextDry, auto nextOut)
    {
        for (int i = 0; i < n; ++i)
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
        output (held (wetGain), held (dryGain), held (outputGain));
    else
        output (ramped (wetGain), ramped (dryGain), ramped (outputGain));
}

} // namespace torvelin
