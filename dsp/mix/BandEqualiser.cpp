#include "dsp/mix/BandEqualiser.h"
#include "dsp/DspPrimitives.h"
#include "dsp/mix/FastCurves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

#if defined (__GNUC__) && defined (__x86_64__)
 #define TORVELIN_CHAIN_FUSED 1
#else
 #define TORVELIN_CHAIN_FUSED 0
#endif

namespace torvelin::mix
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    inline int nextPowerOfTwo (int64_t v) noexcept
    {
        int64_t p = 1;
        while (p < v)
            p <<= 1;
        return (int) p;
    }

    inline double clampFreq (double f) noexcept { return std::isfinite (f) ? std::clamp (f, 10.0, 30000.0) : 1000.0; }
    inline double clampQ (double q) noexcept    { return std::isfinite (q) ? std::clamp (q, 0.025, 40.0) : 1.0; }

    inline float dbToGain (double db) noexcept
    {
        return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
    }

    AnalogSection makeSection (int32_t kind, double freqHz, double q, double sampleRate) noexcept
    {
        AnalogSection s;
        s.kind = kind;
        s.w0 = 2.0 * pi * freqHz / sampleRate;
        s.q = q;
        return s;
    }
}

//==================================================================================================
BandEq::BandEq()
{
    for (auto& g : dynamicGains)
        g.store (0.0f, std::memory_order_relaxed);
    for (size_t i = 0; i < bands.size(); ++i)
        clearHold (i);
}

BandEq::~BandEq()
{
    if (worker != nullptr)
    {
        worker->stopThread (2000);
        worker.reset();
    }
    releaseKernels();
}

int BandEq::firLength (int phaseMode, int resolution, double sr) noexcept
{
    int base = 8192;
    if (phaseMode == (int) PhaseMode::linearPhase)
    {
        static constexpr int bases[] = { 2048, 4096, 8192, 16384 };
        base = bases[std::clamp (resolution, 0, 3)];
    }
    return nextPowerOfTwo ((int64_t) std::llround (base * std::max (sr / 48000.0, 0.5)));
}

int BandEq::latencyFor (int phaseMode, int resolution, double sr) noexcept
{
    if (phaseMode == (int) PhaseMode::linearPhase)
        return firLength (phaseMode, resolution, sr) / 2 + partitionSize;

    if (phaseMode == (int) PhaseMode::naturalPhase)
    {
        const int r = (int) std::lround (64.0 * sr / 48000.0);
        return r <= 32 ? 288 : r + partitionSize;
    }

    return 0;
}

void BandEq::moveHold (float thresholdDb, float rangeDb, double designedGain, float& low, float& high) noexcept
{
    low = std::numeric_limits<float>::infinity();
    high = -std::numeric_limits<float>::infinity();
    if (! std::isfinite (thresholdDb) || ! std::isfinite (rangeDb) || rangeDb == 0.0f || ! std::isfinite (designedGain))
        return;

    // The move is the range's sign times a magnitude that never falls as the envelope rises:
    // 0.75 dB per dB of the soft knee over the threshold, up to the range. The envelopes that keep
    // it within [lower, upper] lie between the levels where it reaches those.
    constexpr double margin = 1.0e-3; // dB: the rounded move lies within 1e-4 dB of the exact one
    const double sign = rangeDb < 0.0f ? -1.0 : 1.0, full = std::abs ((double) rangeDb);
    const double lower = sign * designedGain - (redesignStepDb - margin);
    const double upper = sign * designedGain + (redesignStepDb - margin);
    if (lower > full || upper < 0.0)
        return;

    // Both ends side by side, with no library call: the level at which the magnitude reaches the
    // end (past the knee, or into it by the root of its square), and that level's envelope
    // 10^(level / 20) = 2^j e^y, |y| <= ln 2 / 2, by the series up to y^6 (to a relative 2e-7),
    // nudged 1e-5 further in (1e-4 dB).
    const double ends[2] = { std::max (lower, 0.0), std::max (upper, 0.0) };
    double level[2], envelope[2];
    for (int k = 0; k < 2; ++k)
    {
        const double knee = ends[k] * (4.0 / 3.0); // 0.75 dB per dB
        level[k] = (double) thresholdDb + (knee >= 3.0 ? knee : std::sqrt (12.0 * knee) - 3.0);

        const double x = std::clamp (level[k] * 0.16609640474436813, -1000.0, 1000.0); // log2 (10) / 20
        const int j = (int) (x >= 0.0 ? x + 0.5 : x - 0.5);
        const double y = (x - j) * 0.6931471805599453, yy = y * y;
        const double e = (1.0 + y) + yy * ((1.0 / 2 + y * (1.0 / 6)) + yy * ((1.0 / 24 + y * (1.0 / 120)) + yy * (1.0 / 720)));
        const uint64_t scaleBits = (uint64_t) (j + 1023) << 52;
        double scale;
        std::memcpy (&scale, &scaleBits, sizeof scale);
        envelope[k] = e * scale * (k == 0 ? 1.0 + 1.0e-5 : 1.0 - 1.0e-5);
    }

    constexpr double floorDb = -120.0; // the level an envelope is taken as at the least
    float from = -1.0f;                // from silence up
    if (lower > 0.0 && level[0] > floorDb)
        from = (float) envelope[0];
    float to = std::numeric_limits<float>::infinity();
    if (upper < full)
    {
        if (level[1] < floorDb)
            return; // even silence moves it further
        to = (float) envelope[1];
    }
    low = from;
    high = to;
}

BandEq::GainBounds BandEq::dynamicGainBounds (float thresholdDb, float rangeDb) noexcept
{
    GainBounds b;
    b.quietGain = dynamicGainFor (0.0f, thresholdDb, rangeDb);
    if (! std::isfinite (thresholdDb) || ! std::isfinite (rangeDb))
        return b;

    // Below the knee (and above the -120 dB floor the level is clamped to) nothing moves.
    constexpr double margin = 0.01;
    const double quietDb = (double) thresholdDb - 3.0 - margin;
    if (quietDb > -120.0 + margin)
        b.quiet = (float) std::pow (10.0, quietDb / 20.0);

    // Past the knee, once 0.75 dB per dB over reaches the range, the range is the move.
    if (rangeDb != 0.0f)
    {
        const double loudDb = (double) thresholdDb + std::max (3.0, std::abs ((double) rangeDb) / 0.75) + margin;
        if (loudDb < 300.0)
            b.loud = (float) std::pow (10.0, loudDb / 20.0);
    }
    return b;
}

//==================================================================================================
void BandEq::prepare (double newSampleRate, int maxBlockSize)
{
    if (worker != nullptr)
    {
        worker->stopThread (2000);
        worker.reset();
    }
    releaseKernels();
    handledCounter.store (requestCounter.load()); // requests made for the old worker are void

    sampleRate = newSampleRate;
    detectors.setWidth (EqDetectorBank::widestSupported());
    detectorLayoutDirty = true;
    outputGain.reset (sampleRate, 0.05);
    outputGain.setCurrentAndTargetValue (1.0f);
    firstUse = true;
    designPending = true;
    ++correctionLinkChanges;

    prepareConvolution (maxBlockSize);

    reset();

    worker = std::make_unique<Worker> (*this);
    worker->startThread (juce::Thread::Priority::low);
}

void BandEq::reset() noexcept
{
    clearFilterStates();
    for (auto& g : dynamicGains)
        g.store (0.0f, std::memory_order_relaxed);
    clearConvolution();
    clearRings();
    currentSlot = 0;
    blockPosition = 0;
    ringWrite = 0;
}

void BandEq::clearRings() noexcept
{
    for (auto& c : fir)
        std::fill (c.ring.begin(), c.ring.end(), 0.0f);
}

void BandEq::clearFilterStates() noexcept
{
    for (auto& b : bands)
    {
        b.cascadeState = {};
        b.dynamicState = {};
        b.detectorState = {};
    }
    envelopes.fill (0.0f);
    ++correctionStateWrites;
    detectors.clearStates();
    ++detectorClears;
    soloState = {};
    // The colour stage feeds back too (the tube's DC blocker, the console's low-pass): a non-finite
    // value left there would silence every later sample.
    colourState = {};
}

//==================================================================================================
void BandEq::designDetector (BandState& state) noexcept
{
    const auto& band = state.band;
    const double freq = std::clamp ((double) band.freqHz, 10.0, 0.45 * sampleRate);

    if (band.type == (int32_t) BandType::lowShelf)
        state.detector = designMatched (makeSection (SectionKind::lowPass2, freq, 0.7071, sampleRate), 1.0);
    else if (band.type == (int32_t) BandType::highShelf)
        state.detector = designMatched (makeSection (SectionKind::highPass2, freq, 0.7071, sampleRate), 1.0);
    else
        state.detector = designMatched (makeSection (SectionKind::bandPass, freq, std::max ((double) band.q, 0.5), sampleRate), 1.0);
}

void BandEq::apply (const EqSettings& s) noexcept
{
    const bool latencyChanged = firstUse || s.phaseMode != current.phaseMode || s.linearResolution != current.linearResolution;
    const bool designChanged = firstUse || designPending || ! s.sameDesign (current);
    const bool modelChanged = firstUse || s.model != current.model;
    const double scale = s.gainScale / 100.0;
    ++correctionLinkChanges;  // the dynamic bands and their stereo modes may change here

    for (size_t i = 0; i < bands.size(); ++i)
    {
        const EqBand& nb = s.bands[i];
        BandState& st = bands[i];
        const EqBand& ob = st.band;

        const bool detectorChanged = firstUse || nb.dynamic != ob.dynamic || nb.freqHz != ob.freqHz
                                  || nb.q != ob.q || nb.type != ob.type;
        const bool shapeChanged = firstUse || nb.on != ob.on || nb.type != ob.type || nb.slope != ob.slope
                               || nb.stereo != ob.stereo || s.model != current.model;

        if (detectorChanged || nb.stereo != ob.stereo)
            detectorLayoutDirty = true;
        if (firstUse || nb.thresholdDb != ob.thresholdDb || nb.rangeDb != ob.rangeDb)
        {
            st.gainBounds = dynamicGainBounds (nb.thresholdDb, nb.rangeDb);
            clearHold (i);
        }

        st.band = nb;

        if (detectorChanged)
            designDetector (st);

        if (shapeChanged)
        {
            st.smoothedFreq = clampFreq (nb.freqHz);
            st.smoothedQ = clampQ (nb.q);
            const bool gainType = isGainType (nb.type);
            const double target = gainType ? nb.gainDb * scale : 0.0;
            if (firstUse || ! gainType)
                st.smoothedGain = target;
            else if (! st.active)
                st.smoothedGain = 0.0; // a band switched on fades in
            if (nb.on)
                st.active = true;
            st.designedCount = -1;
        }
    }

    if (firstUse)
        for (auto& g : dynamicGains)
            g.store (0.0f, std::memory_order_relaxed);

    uint32_t mask = 0;
    for (size_t i = 0; i < bands.size(); ++i)
        mask |= (uint32_t) bandIsDynamic (bands[i].band) << i;
    if (mask != dynamicBandMask)
        staticCorrectionsStale = true;
    dynamicBandMask = mask;

    current = s;

    if (latencyChanged)
    {
        latency = latencyFor (s.phaseMode, s.linearResolution, sampleRate);
        activeLayout = FirLayout::forLength (firLength (s.phaseMode, s.linearResolution, sampleRate));
        retireKernels (currentSet);
        retireKernels (oldSet);
        currentSet = nullptr;
        oldSet = nullptr;
        retireKernels (handOver.exchange (nullptr));
        clearConvolution();
        // Whatever the rings hold now was written for another latency, or not at all while the
        // equaliser sat idle: the new latency reads silence until the input reaches it.
        clearRings();
        blockPosition = 0;
        crossfadeRemaining = 0;
    }

    if (modelChanged)
        colourState = {};

    if (designChanged)
    {
        designPending = false;
        updateAnalysis();
        if (s.phaseMode == (int) PhaseMode::naturalPhase || s.phaseMode == (int) PhaseMode::linearPhase)
            requestKernels();
    }

    attackCoeff = smoothingCoefficient (std::max ((double) s.dynAttackMs, 0.05) * 0.001, sampleRate);
    releaseCoeff = smoothingCoefficient (std::max ((double) s.dynReleaseMs, 1.0) * 0.001, sampleRate);

    const double outDb = s.outputDb + (s.autoGain ? autoGainDb.load (std::memory_order_relaxed) : 0.0f);
    const float factor = dbToGain (outDb);
    if (firstUse)
    {
        outputGain.setCurrentAndTargetValue (factor);
        firstUse = false;
    }
    else
    {
        outputGain.setTargetValue (factor);
    }
}

void BandEq::requestKernels() noexcept
{
    if (offline)
    {
        // Offline there is no deadline: design right here so the render hears the new curve at once.
        auto set = designFirKernels (current, sampleRate, partitionSize);
        delete handOver.exchange (set.release());
        return;
    }

    int32_t expected = 0;
    if (! pendingSpin.compare_exchange_strong (expected, 1, std::memory_order_acquire))
    {
        designPending = true; // the worker is copying; ask again next chunk
        return;
    }
    pendingSettings = current;
    pendingSpin.store (0, std::memory_order_release);
    requestCounter.fetch_add (1, std::memory_order_release);
}

void BandEq::updateAnalysis() noexcept
{
    const auto& s = current;

    soloActive = false;
    if (s.soloBand >= 0 && s.soloBand < numBands && s.bands[(size_t) s.soloBand].on)
    {
        const auto& band = s.bands[(size_t) s.soloBand];
        const bool cut = band.type == (int32_t) BandType::lowCut || band.type == (int32_t) BandType::highCut;
        const double freq = std::clamp ((double) band.freqHz, 10.0, 0.45 * sampleRate);
        const double q = cut ? 0.7 : std::max ((double) band.q, 0.3);
        solo = designMatched (makeSection (SectionKind::bandPass, freq, q, sampleRate), 1.0);
        soloActive = true;
    }

    consoleLowPass = designMatched (makeSection (SectionKind::lowPass2, 180.0, 0.7071, sampleRate), 1.0);

    // Auto gain: minus the mean response of the enabled bands over 40 Hz .. 12 kHz.
    double total = 0.0;
    if (s.model != (int) EqModel::off)
    {
        const double scale = s.gainScale / 100.0;
        SectionList lists[numBands];
        double weights[numBands];
        int count = 0;
        for (const auto& band : s.bands)
        {
            if (! band.on)
                continue;
            const double gain = isGainType (band.type) ? band.gainDb * scale : 0.0;
            lists[count] = planBandSections (band, s.model, sampleRate, band.freqHz, band.q, gain);
            weights[count] = band.stereo == (int32_t) StereoMode::stereo ? 1.0 : 0.5;
            ++count;
        }

        for (int i = 0; i < 24; ++i)
        {
            const double f = 40.0 * std::pow (300.0, i / 23.0);
            const double w = 2.0 * pi * f / sampleRate;
            for (int b = 0; b < count; ++b)
                total += weights[b] * 20.0 * std::log10 (std::max (std::abs (listResponse (lists[b], w)), 1.0e-9));
        }
    }
    autoGainDb.store ((float) std::clamp (-total / 24.0, -12.0, 12.0), std::memory_order_relaxed);
}

//==================================================================================================
// The detectors of the dynamic bands over a run of samples. They hear the equaliser's input (or,
// in the FIR modes, its delayed copy), never the filtered signal, so each band can follow its
// input through the whole run before the bands filter it. The bank is laid out again only when the
// set of bands that run changes, or a detector filter or a stereo mode does.
void BandEq::runDetectors (const float* left, const float* right, int numSamples, bool firPath, int tick, float* snapshots) noexcept
{
    auto runs = [&] (const BandState& st)
    {
        return firPath ? st.dynamicCount != 0 : (st.active && st.cascade.count != 0 && bandIsDynamic (st.band));
    };

    // In the FIR modes updateDynamicCorrections has just given exactly the dynamic bands a
    // correction (a count of at least one) and every other band none.
    static_assert (numBands < 32, "one bit per band and one for the path");
    uint32_t key = firPath ? (1u << numBands) | dynamicBandMask : 0u;
    if (! firPath)
        for (size_t i = 0; i < bands.size(); ++i)
            if (runs (bands[i]))
                key |= 1u << i;

    if (key != detectorKey || detectorLayoutDirty)
    {
        EqDetectorBank::Band list[numBands];
        int count = 0;
        for (size_t i = 0; i < bands.size(); ++i)
            if (auto& st = bands[i]; runs (st))
                list[count++] = { &st.detector, &st.detectorState, &envelopes[i], st.band.stereo };
        detectors.assign (list, count);
        detectorKey = key;
        detectorLayoutDirty = false;
    }

    detectors.run (left, right, numSamples, attackCoeff, releaseCoeff, tick, snapshots);
}

namespace
{
    // The tube colour of one or two channels, both curves in one call: the asymmetric curve with
    // unit slope at 0, then a DC blocker for the offset it makes. `a` and `b` are read and
    // replaced; `b` and its state only when `both`.
    template <typename ColourState>
    inline void tubeColour (ColourState& stateA, ColourState& stateB, float& a, float& b, bool both) noexcept
    {
        static const double bias = std::tanh (0.261);
        const double xa = a, xb = b;
        const auto shaped = curves::biasedCurvePair (xa, xb, 1.45, bias);
        auto blockDc = [] (ColourState& state, double x, double curve)
        {
            const double y = x + 0.18 * (curve - x);
            const double out = y - state.tubePrevShaped + 0.9995 * state.tubePrevOut;
            state.tubePrevShaped = y;
            state.tubePrevOut = out;
            return (float) out;
        };
        a = blockDc (stateA, xa, shaped.a);
        if (both)
            b = blockDc (stateB, xb, shaped.b);
    }
}

float BandEq::colour (float x, int channel) noexcept
{
    auto& c = colourState[(size_t) channel];
    switch ((EqModel) current.model)
    {
        case EqModel::tube:
        {
            // Asymmetric curve with unit slope at 0, then a DC blocker for the offset it makes.
            float out = x, unused = 0.0f;
            tubeColour (c, c, out, unused, false);
            return out;
        }
        case EqModel::console:
        {
            // Saturates the low band only.
            const double low = runBiquad (consoleLowPass, c.console.data(), x);
            const double y = x + 0.44 * (std::tanh (1.8 * low) / 1.8 - low);
            return (float) (y + 0.05 * (std::tanh (y) - y));
        }
        case EqModel::punch:
        {
            const float m = std::abs (x);
            if (m > 0.6f)
                return std::copysign (0.6f + 0.4f * std::tanh ((m - 0.6f) / 0.4f), x);
            return x;
        }
        case EqModel::off:
        case EqModel::clean:
        default:
            return x;
    }
}

void BandEq::voiceSample (float dryL, float dryR, float bandL, float bandR, bool stereo, float& left, float& right) noexcept
{
    if (soloActive)
    {
        left = (float) runBiquad (solo, soloState[0].data(), dryL);
        right = (float) runBiquad (solo, soloState[1].data(), dryR);
    }
    else if (stereo && current.model == (int) EqModel::tube)
    {
        left = bandL;
        right = bandR;
        tubeColour (colourState[0], colourState[1], left, right, true);
    }
    else
    {
        left = colour (bandL, 0);
        right = stereo ? colour (bandR, 1) : left;
    }
}

bool BandEq::outputStage (float& left, float& right) noexcept
{
    const float g = outputGain.getNextValue();
    left *= g;
    right *= g;

    if (! (std::abs (left) < 10000.0f) || ! (std::abs (right) < 10000.0f))
    {
        // The FIR path's delay lines and latency rings carry the bad value too; kept, they would
        // silence the output for the whole filter length.
        clearFilterStates();
        clearConvolution();
        clearRings();
        left = right = 0.0f;
        return false;
    }

    left = std::clamp (left, -64.0f, 64.0f);
    right = std::clamp (right, -64.0f, 64.0f);
    return true;
}

bool BandEq::plainVoice() const noexcept
{
    return ! soloActive && (current.model == (int) EqModel::clean || current.model == (int) EqModel::off);
}

int BandEq::scaleAndClamp (const float* inL, const float* inR, float gain, float* outL, float* outR, int numSamples) noexcept
{
    int j = 0;
#if defined (__SSE2__) || defined (_M_X64)
    // Four at a time: the same products, the same rejection (a NaN fails the comparison too) and,
    // for the finite values that pass, the same clamp.
    const __m128 g = _mm_set1_ps (gain);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 limit = _mm_set1_ps (10000.0f);
    const __m128 low = _mm_set1_ps (-64.0f), high = _mm_set1_ps (64.0f);
    for (; j + 4 <= numSamples; j += 4)
    {
        const __m128 l = _mm_mul_ps (_mm_loadu_ps (inL + j), g);
        const __m128 r = _mm_mul_ps (_mm_loadu_ps (inR + j), g);
        const __m128 good = _mm_and_ps (_mm_cmplt_ps (_mm_and_ps (l, magnitude), limit),
                                        _mm_cmplt_ps (_mm_and_ps (r, magnitude), limit));
        if (_mm_movemask_ps (good) != 0xf)
            break;
        _mm_storeu_ps (outL + j, _mm_min_ps (_mm_max_ps (l, low), high));
        if (outR != nullptr)
            _mm_storeu_ps (outR + j, _mm_min_ps (_mm_max_ps (r, low), high));
    }
#endif
    for (; j < numSamples; ++j)
    {
        const float l = inL[j] * gain;
        const float r = inR[j] * gain;
        if (! (std::abs (l) < 10000.0f) || ! (std::abs (r) < 10000.0f))
            break;
        outL[j] = std::clamp (l, -64.0f, 64.0f);
        if (outR != nullptr)
            outR[j] = std::clamp (r, -64.0f, 64.0f);
    }
    return j;
}

//==================================================================================================
void BandEq::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (fft == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    numChannels = std::min (numChannels, 2);

    const bool firMode = current.phaseMode == (int) PhaseMode::naturalPhase || current.phaseMode == (int) PhaseMode::linearPhase;

    if (current.model == (int) EqModel::off)
    {
        if (latency > 0)
            processDelayOnly (channels, numChannels, numSamples);
        return;
    }

    inputSpectrum.push (channels[0], numChannels > 1 ? channels[1] : channels[0], numSamples);

    if (firMode)
        processFir (channels, numChannels, numSamples);
    else
        processIir (channels, numChannels, numSamples);
}

void BandEq::processDelayOnly (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int mask = ringLength - 1;
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;
    auto& ringL = fir[0].ring;
    auto& ringR = fir[1].ring;

    for (int i = 0; i < numSamples; ++i)
    {
        const int read = (ringWrite - latency) & mask;
        ringL[(size_t) ringWrite] = left[i];
        ringR[(size_t) ringWrite] = right != nullptr ? right[i] : left[i];
        left[i] = ringL[(size_t) read];
        if (right != nullptr)
            right[i] = ringR[(size_t) read];
        ringWrite = (ringWrite + 1) & mask;
    }
}

void BandEq::updateBands (int n) noexcept
{
    const double d = 1.0 - std::exp (-n / (0.03 * sampleRate));
    const double scale = current.gainScale / 100.0;

    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& st = bands[i];
        if (! st.active)
            continue;

        const auto& band = st.band;
        const bool gainType = isGainType (band.type);
        const double targetGain = (band.on && gainType) ? band.gainDb * scale : 0.0;

        bool full = st.designedCount < 0;
        bool redesign = full;

        // A settled band skips the glide arithmetic (the comparisons decide the same).
        const double targetFreq = clampFreq (band.freqHz);
        if (targetFreq != st.smoothedFreq && std::abs (std::log (targetFreq / st.smoothedFreq)) > 1.0e-4)
        {
            st.smoothedFreq *= std::pow (targetFreq / st.smoothedFreq, d);
            full = true;
        }
        else
        {
            st.smoothedFreq = targetFreq;
        }

        const double targetQ = clampQ (band.q);
        if (targetQ != st.smoothedQ && std::abs (std::log (targetQ / st.smoothedQ)) > 1.0e-4)
        {
            st.smoothedQ *= std::pow (targetQ / st.smoothedQ, d);
            full = true;
        }
        else
        {
            st.smoothedQ = targetQ;
        }

        if (std::abs (targetGain - st.smoothedGain) > 0.005)
        {
            st.smoothedGain += (targetGain - st.smoothedGain) * d;
            redesign = true;
        }
        else if (st.smoothedGain != targetGain)
        {
            st.smoothedGain = targetGain;
            redesign = true;
        }

        const float g = bandIsDynamic (band) ? bandDynamicGain (i) : 0.0f;
        dynamicGains[i].store (g, std::memory_order_relaxed);

        if (! band.on && (! gainType || std::abs (st.smoothedGain) < 0.05))
        {
            st.active = false;
            st.cascade.count = 0;
            st.designedCount = 0;
            continue;
        }

        if (! (full || redesign || std::abs (g - st.lastDynamicGain) > redesignStepDb))
            continue;

        const auto list = planBandSections (band, current.model, sampleRate, st.smoothedFreq, st.smoothedQ, st.smoothedGain + g);
        const bool countChanged = list.count != st.designedCount;
        if (countChanged)
            st.cascadeState = {};

        for (int k = 0; k < list.count; ++k)
        {
            const auto& sec = list.sections[(size_t) k];
            auto& biquad = st.cascade.biquads[(size_t) k];
            auto& warp = st.warps[(size_t) k];
            if ((size_t) k < st.grids.size())
            {
                auto& grid = st.grids[(size_t) k];
                biquad = (full || countChanged) ? digitizeSection (sec, warp, grid)
                                                : designMatched (sec, warp, grid); // gain only: keep the warp
            }
            else
            {
                biquad = (full || countChanged) ? digitizeSection (sec, warp) : designMatched (sec, warp);
            }
        }
        st.cascade.count = list.count;
        st.designedCount = list.count;
        st.lastDynamicGain = g;
        clearHold (i); // the FIR modes' hold was for their own design
        setSettling (i, g == 0.0f && ! st.dynamicIdle);
    }
}

void BandEq::processIir (float* const* channels, int numChannels, int numSamples) noexcept
{
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;

    // The latency ring is kept current here too, for a later switch to a mode that reads it.
    const int mask = ringLength - 1;
    for (int i = 0; i < numSamples; ++i)
    {
        fir[0].ring[(size_t) ((ringWrite + i) & mask)] = left[i];
        fir[1].ring[(size_t) ((ringWrite + i) & mask)] = right != nullptr ? right[i] : left[i];
    }
    ringWrite = (ringWrite + numSamples) & mask;

    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int end = std::min (numSamples, start + blockLength);
        const int n = end - start;
        const float* inL = left + start;
        const float* inR = (right != nullptr ? right : left) + start;
        updateBands (n);
        runDetectors (inL, inR, n, false);

        // The bands with a filter to run in this block, in order.
        std::array<ChainLink, numBands> running;
        int numRunning = 0;
        for (auto& st : bands)
            if (st.active && st.cascade.count > 0)
                running[(size_t) numRunning++] = { &st.cascade, st.cascadeState.data(), st.band.stereo };

        // The block through every band from sample `from` on (the samples before it are already out).
        float bandL[blockLength], bandR[blockLength];
        auto filterFrom = [&] (int from)
        {
            for (int j = from; j < n; ++j)
            {
                bandL[j] = inL[j];
                bandR[j] = inR[j];
            }
            filterChain (running.data(), numRunning, bandL + from, bandR + from, n - from);
        };
        filterFrom (0);

        // Without a solo, a colour or a gain glide, each output is the band's sample times the
        // output gain: the same values as the general loop below, without its per-sample choices.
        // It stops at the first bad value, which the general loop then deals with.
        int j = 0;
        if (plainVoice() && ! outputGain.isSmoothing())
            j = scaleAndClamp (bandL, right != nullptr ? bandR : bandL, outputGain.getTargetValue(),
                               left + start, right != nullptr ? right + start : nullptr, n);

        for (; j < n; ++j)
        {
            float l, r;
            voiceSample (inL[j], inR[j], bandL[j], bandR[j], right != nullptr, l, r);

            // A bad value clears every filter: the rest of the block plays from the cleared states.
            const bool good = outputStage (l, r);
            left[start + j] = l;
            if (right != nullptr)
                right[start + j] = r;
            if (! good && j + 1 < n)
                filterFrom (j + 1);
        }
    }
}

//==================================================================================================
// The band chain. It runs as a plan of steps: each step is one biquad section on both lanes of a
// pair, with coefficients and states per lane. The lanes are left and right, or mid and side
// (m = (l + r) / 2, s = (l - r) / 2) while MID and SIDE bands run; the pair changes domain only
// where consecutive steps need the other one. A band on one channel fills one lane of a step and
// leaves the other lane's value as it is; a later section on the other lane of the same domain,
// with nothing on that lane between, fills the free lane of that step (a LEFT band then a RIGHT
// band, a MID band then a SIDE band, the sections of a many-section band beside the next band's):
// lanes are independent, so the order of the two does not change a bit. The signal stays in
// double from the chain's start to its end.
namespace
{
    struct alignas (16) ChainStep
    {
        double b0[2], b1[2], b2[2], a1[2], a2[2];
        double s0[2], s1[2];
        uint64_t keep[2];          // all ones in the lanes the step filters
        double* state[2];          // each lane's state between calls (null: the lane passes)
        int32_t toDomain;          // -1, or the domain to change to before the step (0 left/right, 1 mid/side)
        bool passes;               // a lane passes its value
    };

    // Runs of this many samples go through every step of a plan in turn, held in registers: a
    // step's recursion waits on its own previous sample only, so the processor overlaps step k + 1's
    // first samples with step k's later ones. (Runs of 2, 8 and 16 samples were slower; a wavefront
    // of runs through memory, each step a run behind the one before, was no faster.)
    constexpr int chainRun = 4;
    // Samples a chain takes per pass through its plans.
    constexpr int chainSegment = 64;

    // Where a link's section went in a chain's plans: its plan, its step, its lane (-1: both).
    struct SectionAt
    {
        uint8_t plan = 0;
        uint8_t step = 0;
        int8_t lane = -1;
    };

    struct ChainPlan
    {
        // Steps per plan: a longer chain runs as several plans, one after the other.
        static constexpr int capacity = 32;
        std::array<ChainStep, capacity> steps;
        int numSteps = 0;
        bool endsMidSide = false;

        // The plan of the links from `first` on, as many as fit, with their states; returns the
        // link after the last one taken. With `where`, section i of link k is noted at
        // where[k * maxSections + i], as in plan `planIndex`.
        int build (const BandEq::ChainLink* chain, int first, int numLinks, SectionAt* where = nullptr, int planIndex = 0) noexcept
        {
            numSteps = 0;
            int domain = 0, pendingDomain = -1;
            int freeFrom[2] = { 0, 0 };    // per lane: the first step after the last one that filters it
            int k = first;
            for (; k < numLinks; ++k)
            {
                const auto& link = chain[k];
                const int count = link.cascade->count;
                if (numSteps + count > capacity)
                    break;
                int lane = -1, bandDomain = 0;
                double* base[2] = { link.state[0].data(), link.state[1].data() };
                switch ((StereoMode) link.stereo)
                {
                    case StereoMode::left:  lane = 0; break;
                    case StereoMode::right: lane = 1; break;
                    case StereoMode::mid:   lane = 0; bandDomain = 1; break;
                    case StereoMode::side:  lane = 1; bandDomain = 1; base[1] = link.state[0].data(); break;
                    case StereoMode::stereo:
                    default: break;
                }
                if (count > 0 && bandDomain != domain)
                {
                    domain = pendingDomain = bandDomain;
                    freeFrom[0] = freeFrom[1] = numSteps;
                }

                const Biquad* biquads = link.cascade->biquads.data();
                if (lane < 0)
                {
                    for (int i = 0; i < count; ++i)
                    {
                        ChainStep& step = steps[(size_t) numSteps++];
                        fill (step, 0, biquads[i], base[0] + 2 * i);
                        fill (step, 1, biquads[i], base[1] + 2 * i);
                        step.toDomain = pendingDomain;
                        step.passes = false;
                        pendingDomain = -1;
                        if (where != nullptr)
                            where[k * maxSections + i] = { (uint8_t) planIndex, (uint8_t) (numSteps - 1), -1 };
                    }
                    freeFrom[0] = freeFrom[1] = numSteps;
                    continue;
                }
                for (int i = 0; i < count; ++i)
                {
                    int at = freeFrom[lane];
                    if (at < numSteps)
                    {
                        steps[(size_t) at].passes = false;
                    }
                    else
                    {
                        at = numSteps++;
                        ChainStep& step = steps[(size_t) at];
                        pass (step, 1 - lane);
                        step.toDomain = pendingDomain;
                        step.passes = true;
                        pendingDomain = -1;
                    }
                    fill (steps[(size_t) at], lane, biquads[i], base[lane] + 2 * i);
                    freeFrom[lane] = at + 1;
                    if (where != nullptr)
                        where[k * maxSections + i] = { (uint8_t) planIndex, (uint8_t) at, (int8_t) lane };
                }
            }
            endsMidSide = domain == 1;
            return k;
        }

        // Lane l of a step filters with `b` from the state at `state`.
        static void fill (ChainStep& step, int l, const Biquad& b, double* state) noexcept
        {
            setFilter (step, l, b);
            step.s0[l] = state[0];
            step.s1[l] = state[1];
            step.keep[l] = ~(uint64_t) 0;
            step.state[l] = state;
        }

        static void setFilter (ChainStep& step, int l, const Biquad& b) noexcept
        {
            step.b0[l] = b.b0;
            step.b1[l] = b.b1;
            step.b2[l] = b.b2;
            step.a1[l] = b.a1;
            step.a2[l] = b.a2;
        }

        // Lane l of a step passes its value (its filter runs on zeros, its state is not kept).
        static void pass (ChainStep& step, int l) noexcept
        {
            step.b0[l] = step.b1[l] = step.b2[l] = step.a1[l] = step.a2[l] = 0.0;
            step.s0[l] = step.s1[l] = 0.0;
            step.keep[l] = 0;
            step.state[l] = nullptr;
        }

        // The states as a fresh build would take them: the links' own, zeros in passing lanes.
        void loadStates() noexcept
        {
            for (int k = 0; k < numSteps; ++k)
            {
                auto& step = steps[(size_t) k];
                for (int l = 0; l < 2; ++l)
                {
                    const double* state = step.state[l];
                    step.s0[l] = state != nullptr ? state[0] : 0.0;
                    step.s1[l] = state != nullptr ? state[1] : 0.0;
                }
            }
        }

        void storeStates() const noexcept
        {
            for (int k = 0; k < numSteps; ++k)
            {
                const auto& step = steps[(size_t) k];
                for (int l = 0; l < 2; ++l)
                    if (step.state[l] != nullptr)
                    {
                        step.state[l][0] = step.s0[l];
                        step.state[l][1] = step.s1[l];
                    }
            }
        }
    };

#if defined (__SSE2__) || defined (_M_X64)
    inline __m128d toMidSide (__m128d v) noexcept
    {
        const __m128d l = _mm_unpacklo_pd (v, v);
        const __m128d r = _mm_xor_pd (_mm_unpackhi_pd (v, v), _mm_set_pd (-0.0, 0.0));
        return _mm_mul_pd (_mm_add_pd (l, r), _mm_set1_pd (0.5));
    }

    inline __m128d toLeftRight (__m128d v) noexcept
    {
        const __m128d m = _mm_unpacklo_pd (v, v);
        const __m128d s = _mm_xor_pd (_mm_unpackhi_pd (v, v), _mm_set_pd (-0.0, 0.0));
        return _mm_add_pd (m, s);
    }

    // Up to chainRun pairs in `v` through one step.
    template <int M>
    inline void runStep (ChainStep& step, __m128d* v, int m) noexcept
    {
        const int count = M > 0 ? M : m;
        if (step.toDomain >= 0)
            for (int j = 0; j < count; ++j)
                v[j] = step.toDomain == 1 ? toMidSide (v[j]) : toLeftRight (v[j]);
        const __m128d b0 = _mm_load_pd (step.b0), b1 = _mm_load_pd (step.b1), b2 = _mm_load_pd (step.b2);
        const __m128d a1 = _mm_load_pd (step.a1), a2 = _mm_load_pd (step.a2);
        __m128d s0 = _mm_load_pd (step.s0), s1 = _mm_load_pd (step.s1);
        // Transposed direct form II; the input's term joins the state first, so the wait on the
        // previous output is a multiply and one subtraction.
        auto section = [&] (__m128d in)
        {
            const __m128d out = _mm_add_pd (_mm_mul_pd (b0, in), s0);
            s0 = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (b1, in), s1), _mm_mul_pd (a1, out));
            s1 = _mm_sub_pd (_mm_mul_pd (b2, in), _mm_mul_pd (a2, out));
            return out;
        };
        if (step.passes)
        {
            // The passing lane's value is kept as it was, whatever its filter's state did.
            const __m128d keep = _mm_load_pd (reinterpret_cast<const double*> (step.keep));
            for (int j = 0; j < count; ++j)
                v[j] = _mm_or_pd (_mm_and_pd (keep, section (v[j])), _mm_andnot_pd (keep, v[j]));
        }
        else
        {
            for (int j = 0; j < count; ++j)
                v[j] = section (v[j]);
        }
        _mm_store_pd (step.s0, s0);
        _mm_store_pd (step.s1, s1);
    }

    // Up to chainRun samples (pairs in `x`) through every step of a plan.
    template <int M>
    inline void runPlan (ChainPlan& plan, double* x, int m) noexcept
    {
        const int count = M > 0 ? M : m;
        __m128d v[chainRun];
        for (int j = 0; j < count; ++j)
            v[j] = _mm_load_pd (x + 2 * j);
        for (int k = 0; k < plan.numSteps; ++k)
            runStep<M> (plan.steps[(size_t) k], v, m);
        if (plan.endsMidSide)
            for (int j = 0; j < count; ++j)
                v[j] = toLeftRight (v[j]);
        for (int j = 0; j < count; ++j)
            _mm_store_pd (x + 2 * j, v[j]);
    }

#else
    template <int M>
    inline void runPlan (ChainPlan& plan, double* x, int m) noexcept
    {
        const int count = M > 0 ? M : m;
        auto change = [&] (int domain)
        {
            for (int j = 0; j < count; ++j)
            {
                const double a = x[2 * j], b = x[2 * j + 1];
                x[2 * j] = domain == 1 ? (a + b) * 0.5 : a + b;
                x[2 * j + 1] = domain == 1 ? (a + -b) * 0.5 : a + -b;
            }
        };
        for (int k = 0; k < plan.numSteps; ++k)
        {
            auto& step = plan.steps[(size_t) k];
            if (step.toDomain >= 0)
                change (step.toDomain);
            for (int l = 0; l < 2; ++l)
            {
                double s0 = step.s0[l], s1 = step.s1[l];
                for (int j = 0; j < count; ++j)
                {
                    const double in = x[2 * j + l];
                    const double out = step.b0[l] * in + s0;
                    s0 = (step.b1[l] * in + s1) - step.a1[l] * out;
                    s1 = step.b2[l] * in - step.a2[l] * out;
                    if (step.keep[l] != 0)
                        x[2 * j + l] = out;
                }
                step.s0[l] = s0;
                step.s1[l] = s1;
            }
        }
        if (plan.endsMidSide)
            change (0);
    }
#endif
}

namespace
{
    // A chain over a run of samples in segments of pairs; `plans (pairs, n)` runs a segment of n
    // pairs through every plan.
    template <typename Plans>
    void runSegments (float* left, float* right, int numSamples, Plans&& plans) noexcept
    {
        alignas (16) double pairs[2 * chainSegment];
        for (int start = 0; start < numSamples; start += chainSegment)
        {
            const int n = std::min (chainSegment, numSamples - start);
            for (int j = 0; j < n; ++j)
            {
                pairs[2 * j] = left[start + j];
                pairs[2 * j + 1] = right[start + j];
            }
            plans (pairs, n);
            for (int j = 0; j < n; ++j)
            {
                left[start + j] = (float) pairs[2 * j];
                right[start + j] = (float) pairs[2 * j + 1];
            }
        }
    }

    // The runs of a segment through every step of a plan.
    forcedinline void runPlanRuns (ChainPlan& plan, double* pairs, int n) noexcept
    {
        int j = 0;
        for (; j + chainRun <= n; j += chainRun)
            runPlan<chainRun> (plan, pairs + 2 * j, chainRun);
        if (j < n)
            runPlan<0> (plan, pairs + 2 * j, n - j);
    }

#if TORVELIN_CHAIN_FUSED
    // The same runs built for AVX2 and FMA, where GCC fuses each product with the sum after it into
    // one multiply-add (one rounding where there were two; a clang build keeps them apart) and uses
    // the three-operand forms: half the operations, so far more of the steps overlap. The chain's
    // output moves by those roundings only, far below -90 dB of the unfused chain; nothing is
    // decided on it but whether a correction designed for no move has died away below 1e-9.
    __attribute__ ((target ("avx2,fma"))) void runPlanRunsFused (ChainPlan& plan, double* pairs, int n) noexcept
    {
        runPlanRuns (plan, pairs, n);
    }

    // Worked out once at start-up, never on the audio thread.
    const bool chainFused = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();
#endif

    // One plan over a segment of n pairs, from its links' states and back to them.
    void runSegment (ChainPlan& plan, double* pairs, int n) noexcept
    {
#if TORVELIN_CHAIN_FUSED
        if (chainFused)
            runPlanRunsFused (plan, pairs, n);
        else
#endif
            runPlanRuns (plan, pairs, n);
        plan.storeStates();
    }
}

void BandEq::filterChain (const ChainLink* chain, int numLinks, float* left, float* right, int numSamples) noexcept
{
    if (numLinks <= 0)
        return;
    ChainPlan plan;
    runSegments (left, right, numSamples, [&] (double* pairs, int n)
    {
        for (int first = 0; first < numLinks;)
        {
            first = plan.build (chain, first, numLinks);
            runSegment (plan, pairs, n);
        }
    });
}

struct BandEq::ChainCache::Plans
{
    struct Key
    {
        const BiquadCascade* cascade = nullptr;
        const CascadeState* state = nullptr;
        int32_t stereo = 0;
        int32_t count = 0;
    };
    uint32_t stateWrites = 0;
    uint32_t linkChanges = 0;

    // Every link takes at least one plan's room (a cascade has fewer sections than a plan has
    // steps), so a chain of up to numBands links needs at most numBands plans.
    std::array<ChainPlan, numBands> plans;
    int numPlans = 0;
    int numLinks = -1;                  // -1: nothing planned
    std::array<Key, numBands> keys;
    std::array<uint32_t, numBands> designs;     // each link's design count, as its plan has it
    std::array<SectionAt, (size_t) numBands * maxSections> where;
};

BandEq::ChainCache::ChainCache() : plans (std::make_unique<Plans>()) {}
BandEq::ChainCache::~ChainCache() = default;

void BandEq::filterChain (ChainCache& cache, uint32_t linkChanges, const ChainLink* chain, const uint32_t* designs,
                          uint32_t stateWrites, int numLinks, float* left, float* right, int numSamples) noexcept
{
    auto& c = *cache.plans;
    if (numLinks > numBands)
    {
        c.numLinks = -1;
        filterChain (chain, numLinks, left, right, numSamples);
        return;
    }
    if (numLinks <= 0)
        return;

    // The same links as last time, unless they may have changed, and the links whose design count
    // moved (a bit each: numBands fit). Only those links' cascades are read, and the plans stay
    // as long as their section counts do.
    bool same = c.numLinks == numLinks;
    if (same && c.linkChanges != linkChanges)
        for (int k = 0; same && k < numLinks; ++k)
        {
            const auto& key = c.keys[(size_t) k];
            const auto& link = chain[k];
            same = key.cascade == link.cascade && key.state == link.state && key.stereo == link.stereo;
        }
    c.linkChanges = linkChanges;
    uint32_t moved = 0;
    if (same)
    {
        int k = 0;
#if defined (__SSE2__) || defined (_M_X64)
        for (; k + 4 <= numLinks; k += 4)
        {
            const __m128i was = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (c.designs.data() + k));
            const __m128i now = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (designs + k));
            moved |= (uint32_t) (~_mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (was, now))) & 15) << k;
        }
#endif
        for (; k < numLinks; ++k)
            moved |= (uint32_t) (c.designs[(size_t) k] != designs[k]) << k;
    }

    // The filters redesigned since the last call are read again.
    for (uint32_t m = moved; same && m != 0; m &= m - 1)
    {
        const int k = lowestBit (m);
        auto& key = c.keys[(size_t) k];
        if (key.count != key.cascade->count)
        {
            same = false;
            break;
        }
        c.designs[(size_t) k] = designs[k];
        for (int i = 0; i < key.count; ++i)
        {
            const auto& at = c.where[(size_t) (k * maxSections + i)];
            auto& step = c.plans[at.plan].steps[at.step];
            const auto& biquad = key.cascade->biquads[(size_t) i];
            if (at.lane != 1)
                ChainPlan::setFilter (step, 0, biquad);
            if (at.lane != 0)
                ChainPlan::setFilter (step, 1, biquad);
        }
    }

    bool loadStates = c.stateWrites != stateWrites;
    if (! same)
    {
        c.numPlans = 0;
        for (int first = 0; first < numLinks; ++c.numPlans)
            first = c.plans[(size_t) c.numPlans].build (chain, first, numLinks, c.where.data(), c.numPlans);
        for (int k = 0; k < numLinks; ++k)
        {
            c.keys[(size_t) k] = { chain[k].cascade, chain[k].state, chain[k].stereo, chain[k].cascade->count };
            c.designs[(size_t) k] = designs[k];
        }
        c.numLinks = numLinks;
        loadStates = false;  // the build took them
    }
    c.stateWrites = stateWrites;

    runSegments (left, right, numSamples, [&] (double* pairs, int n)
    {
        for (int p = 0; p < c.numPlans; ++p)
        {
            auto& plan = c.plans[(size_t) p];
            if (loadStates)
                plan.loadStates();
            runSegment (plan, pairs, n);
        }
        loadStates = false;  // the plans hold them from here on
    });
}

} // namespace torvelin::mix
