#include "support/ControlBeforeBandEq.h"
#include "dsp/DspPrimitives.h"
#include "dsp/mix/FastCurves.h"

#include <algorithm>
#include <cmath>


#include "platform/ThreadYield.h"

#include <algorithm>
#include <climits>
#include <cmath>

// 32- and 64-byte vectors only where the compiler keeps their spills aligned (MinGW does not).
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_EQ_FIR_AVX 1
#else
 #define TORVELIN_EQ_FIR_AVX 0
#endif
#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

// The equaliser's FIR path: kernel design from the exact analog responses, the "TORVELIN EQ FIR"
// worker that designs off the audio thread, the lock-free hand-over, and the non-uniformly
// partitioned overlap-save convolution that runs the kernels: a head of 256-sample partitions
// computed at every boundary, then stages of longer partitions whose work is spread over their
// period (see FirLayout).

namespace torvelin::mix::controlbefore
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

float BandEq::dynamicGainFor (float envelope, float thresholdDb, float rangeDb) noexcept
{
    const float level = envelope > 0.0f ? std::max (20.0f * std::log10 (envelope), -120.0f) : -120.0f;
    const float over = level - thresholdDb;

    // 6 dB soft knee.
    float knee = 0.0f;
    if (over >= 3.0f)
        knee = over;
    else if (over >= -3.0f)
        knee = (over + 3.0f) * (over + 3.0f) / 12.0f;

    const float g = 0.75f * knee;
    if (rangeDb < 0.0f)
        return std::max (-g, rangeDb);
    if (rangeDb > 0.0f)
        return std::min (g, rangeDb);
    return 0.0f;
}

BandEq::GainBounds BandEq::dynamicGainBounds (float thresholdDb, float rangeDb) noexcept
{
    GainBounds b;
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

float BandEq::dynamicGainWithin (const GainBounds& bounds, float envelope, float thresholdDb, float rangeDb) noexcept
{
    if (envelope <= bounds.quiet)
        return dynamicGainFor (0.0f, thresholdDb, rangeDb); // silence: the same move, without the logarithm
    if (envelope >= bounds.loud)
        return rangeDb;
    return dynamicGainFor (envelope, thresholdDb, rangeDb);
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

    prepareConvolution (maxBlockSize);

    reset();

    worker = std::make_unique<Worker> (*this);
    worker->startThread (juce::Thread::Priority::low);
}

void BandEq::reset() noexcept
{
    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& b = bands[i];
        b.cascadeState = {};
        b.dynamicState = {};
        b.detectorState = {};
        b.envelope = 0.0f;
        b.dynamicGain = 0.0f;
        dynamicGains[i].store (0.0f, std::memory_order_relaxed);
    }
    detectors.clearStates();
    soloState = {};
    colourState = {};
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
        b.envelope = 0.0f;
    }
    detectors.clearStates();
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
            st.gainBounds = dynamicGainBounds (nb.thresholdDb, nb.rangeDb);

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

    const double outDb = s.outputDb + (s.autoGain ? autoGainDb : 0.0f);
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
    autoGainDb = (float) std::clamp (-total / 24.0, -12.0, 12.0);
}

//==================================================================================================
bool BandEq::bandIsDynamic (const EqBand& band) const noexcept
{
    return band.on && band.dynamic && isDynamicType (band.type) && band.rangeDb != 0.0f;
}

float BandEq::bandDynamicGain (const BandState& state) const noexcept
{
    return dynamicGainWithin (state.gainBounds, state.envelope, state.band.thresholdDb, state.band.rangeDb);
}

// The detectors of the dynamic bands over a run of samples. They hear the equaliser's input (or,
// in the FIR modes, its delayed copy), never the filtered signal, so each band can follow its
// input through the whole run before the bands filter it. The bank is laid out again only when the
// set of bands that run changes, or a detector filter or a stereo mode does.
void BandEq::runDetectors (const float* left, const float* right, int numSamples, bool firPath) noexcept
{
    auto runs = [&] (const BandState& st)
    {
        return firPath ? st.dynamicCount != 0 : (st.active && st.cascade.count != 0 && bandIsDynamic (st.band));
    };

    static_assert (numBands < 32, "one bit per band and one for the path");
    uint32_t key = firPath ? 1u << numBands : 0u;
    for (size_t i = 0; i < bands.size(); ++i)
        if (runs (bands[i]))
            key |= 1u << i;

    if (key != detectorKey || detectorLayoutDirty)
    {
        EqDetectorBank::Band list[numBands];
        int count = 0;
        for (auto& st : bands)
            if (runs (st))
                list[count++] = { &st.detector, &st.detectorState, &st.envelope, st.band.stereo };
        detectors.assign (list, count);
        detectorKey = key;
        detectorLayoutDirty = false;
    }

    detectors.run (left, right, numSamples, attackCoeff, releaseCoeff);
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

        const float g = bandIsDynamic (band) ? bandDynamicGain (st) : 0.0f;
        st.dynamicGain = g;
        dynamicGains[i].store (g, std::memory_order_relaxed);

        if (! band.on && (! gainType || std::abs (st.smoothedGain) < 0.05))
        {
            st.active = false;
            st.cascade.count = 0;
            st.designedCount = 0;
            continue;
        }

        if (! (full || redesign || std::abs (g - st.lastDynamicGain) > 0.02))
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
        if (! soloActive && (current.model == (int) EqModel::clean || current.model == (int) EqModel::off)
            && ! outputGain.isSmoothing())
        {
            const float g = outputGain.getTargetValue();
            for (; j < n; ++j)
            {
                const float l = bandL[j] * g;
                const float r = (right != nullptr ? bandR[j] : bandL[j]) * g;
                if (! (std::abs (l) < 10000.0f) || ! (std::abs (r) < 10000.0f))
                    break;
                left[start + j] = std::clamp (l, -64.0f, 64.0f);
                if (right != nullptr)
                    right[start + j] = std::clamp (r, -64.0f, 64.0f);
            }
        }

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


// ---- the FIR path


namespace
{
    inline bool isFirMode (int32_t phaseMode) noexcept
    {
        return phaseMode == (int32_t) PhaseMode::naturalPhase || phaseMode == (int32_t) PhaseMode::linearPhase;
    }

    // One bin of acc += x * k, in plain float arithmetic (no complex-multiplication rules to honour).
    inline void multiplyAccumulateBin (float* a, const float* x, const float* k) noexcept
    {
        const float xr = x[0], xi = x[1];
        const float kr = k[0], ki = k[1];
        a[0] += xr * kr - xi * ki;
        a[1] += xr * ki + xi * kr;
    }

    // Slot p of a delay line (counted back from its newest slot) times partition p of a kernel,
    // for p < count; every slot and partition holds `stride` floats (interleaved complex bins).
    struct PartitionProducts
    {
        const float* line = nullptr;
        int newestSlot = 0;
        int numSlots = 1;
        const float* kernel = nullptr;
        int count = 0;
        int stride = 0;

        const float* slot (int p) const noexcept
        {
            const int s = newestSlot - p;
            return line + (ptrdiff_t) (s < 0 ? s + numSlots : s) * stride;
        }
        const float* partition (int p) const noexcept { return kernel + (ptrdiff_t) p * stride; }
    };

    inline int positiveModulo (int value, int modulus) noexcept
    {
        const int r = value % modulus;
        return r < 0 ? r + modulus : r;
    }

#if TORVELIN_EQ_FIR_AVX
    // The products of sumOfProducts four (AVX) or eight (AVX-512) bins to a register, four
    // registers at a time: the same multiplies and adds in the same order, so the same bits.
    // Returns the bins done.
    __attribute__ ((target ("avx"))) int sumOfProductsAvx (float* acc, const PartitionProducts* lists, int numLists, int numBins) noexcept
    {
        const __m256 negateReal = _mm256_castsi256_ps (_mm256_set_epi32 (0, INT_MIN, 0, INT_MIN, 0, INT_MIN, 0, INT_MIN));
        int b = 0;
        for (; b + 16 <= numBins; b += 16)
        {
            __m256 sum[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
            for (int l = 0; l < numLists; ++l)
                for (int p = 0; p < lists[l].count; ++p)
                {
                    const float* x = lists[l].slot (p) + 2 * b;
                    const float* k = lists[l].partition (p) + 2 * b;
                    for (int v = 0; v < 4; ++v)
                    {
                        const __m256 xv = _mm256_loadu_ps (x + 8 * v);
                        const __m256 kv = _mm256_loadu_ps (k + 8 * v);
                        const __m256 kr = _mm256_moveldup_ps (kv);
                        const __m256 ki = _mm256_movehdup_ps (kv);
                        const __m256 xs = _mm256_permute_ps (xv, _MM_SHUFFLE (2, 3, 0, 1));
                        const __m256 product = _mm256_add_ps (_mm256_mul_ps (xv, kr), _mm256_xor_ps (_mm256_mul_ps (xs, ki), negateReal));
                        sum[v] = _mm256_add_ps (sum[v], product);
                    }
                }
            for (int v = 0; v < 4; ++v)
                _mm256_storeu_ps (acc + 2 * b + 8 * v, sum[v]);
        }
        return b;
    }

    // AVX-512F brings fused multiply-adds, which the compiler would otherwise form from the
    // separate multiplies and adds and so change the bits.
    __attribute__ ((target ("avx512f"), optimize ("fp-contract=off"))) int sumOfProductsAvx512 (float* acc, const PartitionProducts* lists, int numLists, int numBins) noexcept
    {
        const __m512i negateReal = _mm512_set4_epi32 (0, INT_MIN, 0, INT_MIN);
        int b = 0;
        for (; b + 32 <= numBins; b += 32)
        {
            __m512 sum[4] = { _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps() };
            for (int l = 0; l < numLists; ++l)
                for (int p = 0; p < lists[l].count; ++p)
                {
                    const float* x = lists[l].slot (p) + 2 * b;
                    const float* k = lists[l].partition (p) + 2 * b;
                    for (int v = 0; v < 4; ++v)
                    {
                        const __m512 xv = _mm512_loadu_ps (x + 16 * v);
                        const __m512 kv = _mm512_loadu_ps (k + 16 * v);
                        const __m512 kr = _mm512_moveldup_ps (kv);
                        const __m512 ki = _mm512_movehdup_ps (kv);
                        const __m512 xs = _mm512_permute_ps (xv, _MM_SHUFFLE (2, 3, 0, 1));
                        const __m512 negated = _mm512_castsi512_ps (_mm512_xor_si512 (_mm512_castps_si512 (_mm512_mul_ps (xs, ki)), negateReal));
                        sum[v] = _mm512_add_ps (sum[v], _mm512_add_ps (_mm512_mul_ps (xv, kr), negated));
                    }
                }
            for (int v = 0; v < 4; ++v)
                _mm512_storeu_ps (acc + 2 * b + 16 * v, sum[v]);
        }
        return b;
    }
#endif

    // acc = the sum over every list of its products, partition after partition, in that order.
    // The bins are taken eight at a time (16 or 32 with AVX or AVX-512: `simd` 1 or 2) with the
    // sums held in registers over all the partitions; each bin sees the arithmetic of
    // multiplyAccumulateBin in the same order, whatever the width.
    void sumOfProducts (float* acc, const PartitionProducts* lists, int numLists, int numBins, int simd) noexcept
    {
        int b = 0;
#if TORVELIN_EQ_FIR_AVX
        if (simd >= 2)
            b = sumOfProductsAvx512 (acc, lists, numLists, numBins);
        else if (simd == 1)
            b = sumOfProductsAvx (acc, lists, numLists, numBins);
#else
        juce::ignoreUnused (simd);
#endif
#if defined (__SSE2__) || defined (_M_X64)
        const __m128 negateReal = _mm_castsi128_ps (_mm_set_epi32 (0, (int) 0x80000000, 0, (int) 0x80000000));
        for (; b + 8 <= numBins; b += 8)
        {
            __m128 sum[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
            for (int l = 0; l < numLists; ++l)
                for (int p = 0; p < lists[l].count; ++p)
                {
                    const float* x = lists[l].slot (p) + 2 * b;
                    const float* k = lists[l].partition (p) + 2 * b;
                    for (int v = 0; v < 4; ++v)
                    {
                        const __m128 xv = _mm_loadu_ps (x + 4 * v);   // xr0 xi0 xr1 xi1
                        const __m128 kv = _mm_loadu_ps (k + 4 * v);
                        const __m128 kr = _mm_shuffle_ps (kv, kv, _MM_SHUFFLE (2, 2, 0, 0));
                        const __m128 ki = _mm_shuffle_ps (kv, kv, _MM_SHUFFLE (3, 3, 1, 1));
                        const __m128 xs = _mm_shuffle_ps (xv, xv, _MM_SHUFFLE (2, 3, 0, 1)); // xi0 xr0 xi1 xr1
                        // (xr kr - xi ki, xi kr + xr ki): the subtraction as the addition of the negated product.
                        const __m128 product = _mm_add_ps (_mm_mul_ps (xv, kr), _mm_xor_ps (_mm_mul_ps (xs, ki), negateReal));
                        sum[v] = _mm_add_ps (sum[v], product);
                    }
                }
            for (int v = 0; v < 4; ++v)
                _mm_storeu_ps (acc + 2 * b + 4 * v, sum[v]);
        }
#endif
        for (; b < numBins; ++b)
        {
            float a[2] = { 0.0f, 0.0f };
            for (int l = 0; l < numLists; ++l)
                for (int p = 0; p < lists[l].count; ++p)
                    multiplyAccumulateBin (a, lists[l].slot (p) + 2 * b, lists[l].partition (p) + 2 * b);
            acc[2 * b] = a[0];
            acc[2 * b + 1] = a[1];
        }
    }
}

//==================================================================================================
void BandEq::retireKernels (FirKernelSet* set) noexcept
{
    if (set == nullptr)
        return;

    if (! offline && worker != nullptr)
    {
        for (auto& slot : retireSlots)
        {
            FirKernelSet* expected = nullptr;
            if (slot.compare_exchange_strong (expected, set, std::memory_order_acq_rel))
                return;
        }
    }

    // Offline, without a worker, or with every slot taken: nothing better than freeing it here.
    delete set;
}

void BandEq::releaseKernels() noexcept
{
    delete currentSet;
    delete oldSet;
    currentSet = nullptr;
    oldSet = nullptr;
    delete handOver.exchange (nullptr);
    for (auto& slot : retireSlots)
        delete slot.exchange (nullptr);
    crossfadeRemaining = 0;
}

//==================================================================================================
BandEq::Worker::Worker (BandEq& owner) : juce::Thread ("TORVELIN EQ FIR"), eq (owner) {}

BandEq::Worker::~Worker()
{
    stopThread (2000);
}

void BandEq::Worker::freeRetired() noexcept
{
    for (auto& slot : eq.retireSlots)
        delete slot.exchange (nullptr, std::memory_order_acq_rel);
}

void BandEq::Worker::run()
{
    while (! threadShouldExit())
    {
        freeRetired();

        const int32_t request = eq.requestCounter.load (std::memory_order_acquire);
        if (request == eq.handledCounter.load (std::memory_order_relaxed))
        {
            wait (10);
            continue;
        }

        // The audio thread holds the word only while it copies one settings record.
        for (int tries = 0;; ++tries)
        {
            int32_t expected = 0;
            if (eq.pendingSpin.compare_exchange_weak (expected, 1, std::memory_order_acquire))
                break;
            if (tries >= 20)
                torvelin::platform::yieldTimeSlice();
        }
        const EqSettings settings = eq.pendingSettings;
        eq.pendingSpin.store (0, std::memory_order_release);
        eq.handledCounter.store (request, std::memory_order_relaxed);

        if (! isFirMode (settings.phaseMode))
            continue;

        auto set = designFirKernels (settings, eq.sampleRate, partitionSize);
        delete eq.handOver.exchange (set.release(), std::memory_order_acq_rel); // one the audio thread never took
    }

    freeRetired();
}

//==================================================================================================
void BandEq::updateDynamicCorrections() noexcept
{
    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& st = bands[i];
        if (! bandIsDynamic (st.band))
        {
            st.dynamicCount = 0;
            st.dynamicCascade.count = 0;
            st.dynamicGain = 0.0f;
            dynamicGains[i].store (0.0f, std::memory_order_relaxed);
            continue;
        }

        bool force = false;
        if (st.dynamicCount == 0)
        {
            st.dynamicState = {};
            force = true;
        }

        const float g = bandDynamicGain (st);
        st.dynamicGain = g;
        dynamicGains[i].store (g, std::memory_order_relaxed);

        if (force || std::abs (g - st.lastDynamicGain) > 0.02)
        {
            // The kernel carries the static curve; this filter adds only the dynamic move.
            const auto list = planBandSections (st.band, (int) EqModel::clean, sampleRate, st.band.freqHz, st.band.q, g);
            float warp = 1.0f;
            for (int k = 0; k < list.count; ++k)
            {
                const auto& section = list.sections[(size_t) k];
                st.dynamicCascade.biquads[(size_t) k] = (size_t) k < st.grids.size()
                                                            ? digitizeSection (section, warp, st.grids[(size_t) k])
                                                            : digitizeSection (section, warp);
            }
            st.dynamicCascade.count = list.count;
            st.dynamicCount = std::max (list.count, 1);
            st.lastDynamicGain = g;
            st.dynamicIdle = false;
        }
        else if (! st.dynamicIdle && st.lastDynamicGain == 0.0f)
        {
            // Designed for no move: once the state has died away the correction is a plain
            // pass-through, and skipping it changes nothing that can be heard.
            double largest = 0.0;
            for (const auto& channel : st.dynamicState)
                for (double v : channel)
                    largest = std::max (largest, std::abs (v));
            if (largest < 1.0e-9)
            {
                st.dynamicState = {};
                st.dynamicIdle = true;
            }
        }
    }
}

void BandEq::processFir (float* const* channels, int numChannels, int numSamples) noexcept
{
    const bool stereo = numChannels > 1;
    float* left = channels[0];
    float* right = stereo ? channels[1] : nullptr;
    const int mask = ringLength - 1;
    auto& ringL = fir[0].ring;
    auto& ringR = fir[1].ring;

    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int end = std::min (numSamples, start + blockLength);
        updateDynamicCorrections();

        // The delayed dry signal of the block first: the detectors follow it, the bands' corrections
        // and the crossfades mix it.
        float dryBlock[2][blockLength];
        for (int i = start; i < end; ++i)
        {
            const int read = (ringWrite - latency) & mask;
            ringL[(size_t) ringWrite] = left[i];
            ringR[(size_t) ringWrite] = stereo ? right[i] : left[i];
            dryBlock[0][i - start] = ringL[(size_t) read];
            dryBlock[1][i - start] = ringR[(size_t) read];
            ringWrite = (ringWrite + 1) & mask;
        }
        runDetectors (dryBlock[0], dryBlock[1], end - start, true);

        // The corrections that still move the signal, in band order.
        std::array<ChainLink, numBands> correcting;
        int numCorrecting = 0;
        for (auto& st : bands)
            if (st.dynamicCount != 0 && ! st.dynamicIdle)
                correcting[(size_t) numCorrecting++] = { &st.dynamicCascade, st.dynamicState.data(), st.band.stereo };

        // The block in runs that end at a partition boundary at the latest: the convolution's
        // output (and a crossfade's start) change only there.
        for (int i = start; i < end;)
        {
            const int n = std::min (end - i, partitionSize - blockPosition);
            const int firstPosition = blockPosition;
            const int fadeAtStart = crossfadeRemaining;
            const float* dryL = dryBlock[0] + (i - start);
            const float* dryR = dryBlock[1] + (i - start);
            float wetL[blockLength], wetR[blockLength];

            // The convolution's output (or the dry signal before the first kernels), crossfaded,
            // then every correction, from sample `from` of the run on.
            auto wetFrom = [&] (int from)
            {
                crossfadeRemaining = std::max (fadeAtStart - from, 0);
                for (int j = from; j < n; ++j)
                {
                    const auto pos = (size_t) (firstPosition + j);
                    fir[0].currentBlock[pos] = left[i + j];
                    if (stereo)
                        fir[1].currentBlock[pos] = right[i + j];

                    float l = dryL[j], r = dryR[j];
                    if (currentSet != nullptr)
                    {
                        l = fir[0].outCurrent[pos];
                        r = stereo ? fir[1].outCurrent[pos] : l;
                    }

                    if (crossfadeRemaining > 0)
                    {
                        const float v = (float) crossfadeRemaining / (float) crossfadeLength;
                        float otherL = dryL[j], otherR = dryR[j];
                        if (oldSet != nullptr)
                        {
                            otherL = fir[0].outOld[pos];
                            otherR = stereo ? fir[1].outOld[pos] : otherL;
                        }
                        l = (1.0f - v) * l + v * otherL;
                        r = (1.0f - v) * r + v * otherR;
                        --crossfadeRemaining;
                    }

                    wetL[j] = l;
                    wetR[j] = stereo ? r : l;
                }

                filterChain (correcting.data(), numCorrecting, wetL + from, wetR + from, n - from);
            };
            wetFrom (0);

            // The old kernels go once their crossfade is over: at the end of the run, or before the
            // boundary (which may start the next crossfade).
            auto retireFinishedFade = [this]
            {
                if (crossfadeRemaining == 0 && oldSet != nullptr)
                {
                    retireKernels (oldSet);
                    oldSet = nullptr;
                }
            };

            for (int j = 0; j < n; ++j)
            {
                if (j == n - 1 && firstPosition + n == partitionSize)
                {
                    retireFinishedFade();
                    blockPosition = partitionSize;
                    blockBoundary (stereo);
                }

                float l, r;
                voiceSample (dryL[j], dryR[j], wetL[j], wetR[j], stereo, l, r);

                // A bad value clears every filter and the convolution: the rest of the run plays
                // from the cleared states.
                const bool good = outputStage (l, r);
                left[i + j] = l;
                if (stereo)
                    right[i + j] = r;
                if (! good && j + 1 < n)
                    wetFrom (j + 1);
            }

            retireFinishedFade();
            if (firstPosition + n < partitionSize)
                blockPosition = firstPosition + n;
            i += n;
        }
    }
}

void BandEq::prepareConvolution (int maxBlockSize)
{
#if TORVELIN_EQ_FIR_AVX
    __builtin_cpu_init();
    firSimd = __builtin_cpu_supports ("avx512f") ? 2 : __builtin_cpu_supports ("avx") ? 1 : 0;
#endif

    // Sized for the longest kernel this rate can ask for.
    fft = std::make_unique<SplitFft> (fftSize);
    const int maxLength = firLength ((int) PhaseMode::linearPhase, 3, sampleRate);
    const auto layout = FirLayout::forLength (maxLength);
    numSlots = std::max ((int) layout.headPartitions, FirLayout::uniformLength / partitionSize) + 1;
    ringLength = juce::nextPowerOfTwo (maxBlockSize + maxLength / 2 + 263 + 1);

    for (auto& c : fir)
    {
        c.delayLine.assign ((size_t) numBins * (size_t) numSlots, {});
        c.accumulator.assign ((size_t) numBins, {});
        c.previousBlock.assign ((size_t) partitionSize, 0.0f);
        c.currentBlock.assign ((size_t) partitionSize, 0.0f);
        c.outCurrent.assign ((size_t) partitionSize, 0.0f);
        c.outOld.assign ((size_t) partitionSize, 0.0f);
        c.ring.assign ((size_t) ringLength, 0.0f);
    }
    fftWork.assign ((size_t) fftSize * 4, 0.0f); // real, imaginary and the transform's work arrays

    for (int s = 0; s < FirLayout::numStages; ++s)
    {
        auto& st = stages[(size_t) s];
        const int count = layout.stagePartitions[(size_t) s];
        st.partition = FirLayout::stagePartition[(size_t) s];
        st.periods = st.partition / partitionSize;
        st.offset = 2 * s; // the stages' transforms fall on different boundaries
        st.bins = st.partition + 1;
        st.numSlots = count > 0 ? count + 2 : 0;
        st.newest = 0;
        const auto samples = count > 0 ? (size_t) (2 * st.partition) : 0;
        if (count > 0)
            st.fft.setSize (2 * st.partition);
        for (int c = 0; c < 2; ++c)
        {
            st.input[(size_t) c].assign (samples, 0.0f);
            st.delayLine[(size_t) c].assign ((size_t) st.bins * (size_t) st.numSlots, {});
            for (int role = 0; role < 2; ++role)
            {
                st.accumulator[(size_t) role][(size_t) c].assign (count > 0 ? (size_t) st.bins : 0, {});
                st.output[(size_t) role][(size_t) c].assign (samples, 0.0f);
            }
        }
        st.work.assign (4 * samples, 0.0f);
    }
    boundaryCount = 0;
    activeLayout = FirLayout::forLength (firLength (current.phaseMode, current.linearResolution, sampleRate));
}

void BandEq::clearConvolution() noexcept
{
    for (auto& c : fir)
    {
        std::fill (c.delayLine.begin(), c.delayLine.end(), std::complex<float> {});
        std::fill (c.accumulator.begin(), c.accumulator.end(), std::complex<float> {});
        std::fill (c.previousBlock.begin(), c.previousBlock.end(), 0.0f);
        std::fill (c.currentBlock.begin(), c.currentBlock.end(), 0.0f);
        std::fill (c.outCurrent.begin(), c.outCurrent.end(), 0.0f);
        std::fill (c.outOld.begin(), c.outOld.end(), 0.0f);
    }

    // Zeroed input, spectra and outputs are what silence would have left at any phase of a
    // stage's period, so the phases run on.
    for (auto& st : stages)
    {
        for (int c = 0; c < 2; ++c)
        {
            std::fill (st.input[(size_t) c].begin(), st.input[(size_t) c].end(), 0.0f);
            std::fill (st.delayLine[(size_t) c].begin(), st.delayLine[(size_t) c].end(), std::complex<float> {});
            for (int role = 0; role < 2; ++role)
            {
                auto& acc = st.accumulator[(size_t) role][(size_t) c];
                std::fill (acc.begin(), acc.end(), std::complex<float> {});
                auto& out = st.output[(size_t) role][(size_t) c];
                std::fill (out.begin(), out.end(), 0.0f);
            }
        }
    }
}

void BandEq::blockBoundary (bool stereo) noexcept
{
    float* re = fftWork.data();
    float* im = re + fftSize;

    // The newest two blocks of both channels in one transform (left real, right imaginary), split
    // into the delay lines' current slot as the two real spectra.
    auto window = [] (const FirChannel& ch, float* to)
    {
        std::copy (ch.previousBlock.begin(), ch.previousBlock.end(), to);
        std::copy (ch.currentBlock.begin(), ch.currentBlock.end(), to + partitionSize);
    };
    window (fir[0], re);
    if (stereo)
        window (fir[1], im);
    else
        std::fill (im, im + fftSize, 0.0f);
    fft->forward (re, im, im + fftSize, im + 2 * fftSize);

    auto* left = reinterpret_cast<float*> (fir[0].delayLine.data() + (ptrdiff_t) currentSlot * numBins);
    auto* right = reinterpret_cast<float*> (fir[1].delayLine.data() + (ptrdiff_t) currentSlot * numBins);
    SplitFft::splitRealPair (re, im, fftSize, 0.5f, left, left + 1, right, right + 1, 2);

    // Every kernel set of one latency has the same layout (activeLayout): the stages it leaves
    // empty do nothing (a change of latency clears them).
    auto stageRuns = [this] (const FirStage& st)
    {
        return st.numSlots > 0 && activeLayout.stagePartitions[(size_t) (&st - stages.data())] > 0;
    };

    // The block goes into every running stage's input as well, 256 samples of its last 2P.
    for (auto& st : stages)
    {
        if (! stageRuns (st))
            continue;
        const auto at = (size_t) positiveModulo (boundaryCount - st.offset, 2 * st.periods) * (size_t) partitionSize;
        std::copy (fir[0].currentBlock.begin(), fir[0].currentBlock.end(), st.input[0].begin() + (ptrdiff_t) at);
        if (stereo)
            std::copy (fir[1].currentBlock.begin(), fir[1].currentBlock.end(), st.input[1].begin() + (ptrdiff_t) at);
        else
            std::fill_n (st.input[1].begin() + (ptrdiff_t) at, partitionSize, 0.0f);
    }

    std::swap (fir[0].previousBlock, fir[0].currentBlock);
    if (stereo)
        std::swap (fir[1].previousBlock, fir[1].currentBlock);

    bool freshKernels = false;
    if (oldSet == nullptr && crossfadeRemaining == 0)
    {
        if (auto* fresh = handOver.exchange (nullptr, std::memory_order_acq_rel))
        {
            if (fresh->latency != latency)
            {
                retireKernels (fresh); // designed for a mode that is gone
            }
            else
            {
                const bool hadCurrent = currentSet != nullptr;
                oldSet = currentSet;
                currentSet = fresh;
                freshKernels = true;
                if (hadCurrent || ! offline)
                {
                    crossfadeLength = std::max ((int) std::lround (0.03 * sampleRate), partitionSize);
                    crossfadeRemaining = crossfadeLength;
                }

                // The stages' work in flight belongs to the set that now fades out.
                for (auto& st : stages)
                {
                    std::swap (st.accumulator[0], st.accumulator[1]);
                    std::swap (st.output[0], st.output[1]);
                }
            }
        }
    }

    for (auto& st : stages)
        if (stageRuns (st))
            runStage (st, boundaryCount - st.offset, stereo, freshKernels);

    if (currentSet != nullptr)
        computeOutput (*currentSet, false, stereo);
    if (oldSet != nullptr)
        computeOutput (*oldSet, true, stereo);

    currentSlot = (currentSlot + 1) % numSlots;
    blockPosition = 0;
    boundaryCount = (boundaryCount + 1) & 0xfffff; // a multiple of every stage's two periods
}

// One head boundary of a stage, `local` boundaries into its own count. A period starts where
// (local + 1) is a multiple of R: the input block that ends there (with the one before it) is
// transformed, and the period's output block, due 2P samples after the block's start in the
// kernel and played from the boundary after the period ends, is ready at its last boundary.
// A set that has just arrived has none of that work done: it catches up at once on the block
// playing now (and, at a period's start, on the one about to play) and on the phases of the
// period so far.
void BandEq::runStage (FirStage& st, int local, bool stereo, bool catchUp) noexcept
{
    const int periods = st.periods;
    const int p = st.partition;
    const int phase = positiveModulo (local + 1, periods);
    const int s = (int) (&st - stages.data());

    if (phase == 0)
    {
        float* re = st.work.data();
        float* im = re + 2 * p;
        const int oldest = positiveModulo (local + 1, 2 * periods) * partitionSize;
        for (int c = 0; c < 2; ++c)
        {
            const float* in = st.input[(size_t) c].data();
            float* to = c == 0 ? re : im;
            std::copy (in + oldest, in + 2 * p, to);
            std::copy (in, in + oldest, to + (2 * p - oldest));
        }
        st.fft.forward (re, im, im + 2 * p, im + 4 * p);
        st.newest = (st.newest + 1) % st.numSlots;
        auto* l = reinterpret_cast<float*> (st.delayLine[0].data() + (ptrdiff_t) st.newest * st.bins);
        auto* r = reinterpret_cast<float*> (st.delayLine[1].data() + (ptrdiff_t) st.newest * st.bins);
        SplitFft::splitRealPair (re, im, 2 * p, 0.5f, l, l + 1, r, r + 1, 2);
    }

    // The bins of one phase's share; a multiple of 32 wide but for the last, which has bin P too.
    const int share = p / periods;
    auto firstBin = [share] (int q) { return q * share; };
    auto endBin = [share, periods, p] (int q) { return q == periods - 1 ? p + 1 : (q + 1) * share; };
    // Where the output block of the period that starts at `start` goes.
    auto blockAt = [p] (int start) { return positiveModulo ((start + 1) * partitionSize + p, 2 * p); };
    const int start = local - phase;

    auto uses = [s] (const FirKernelSet* set) { return set != nullptr && set->layout.stagePartitions[(size_t) s] > 0; };
    jassert (! uses (currentSet) || currentSet->layout.stagePartitions == activeLayout.stagePartitions);

    if (catchUp && uses (currentSet))
    {
        if (phase == 0)
        {
            stageProducts (st, *currentSet, s, 0, 2, 0, p + 1, stereo);
            stageInverse (st, 0, blockAt (start - 2 * periods), stereo);
        }
        stageProducts (st, *currentSet, s, 0, 1, 0, p + 1, stereo);
        stageInverse (st, 0, blockAt (start - periods), stereo);
        for (int q = 0; q < phase; ++q)
            stageProducts (st, *currentSet, s, 0, 0, firstBin (q), endBin (q), stereo);
    }

    for (int role = 0; role < 2; ++role)
    {
        const FirKernelSet* set = role == 0 ? currentSet : oldSet;
        if (! uses (set))
            continue;
        stageProducts (st, *set, s, role, 0, firstBin (phase), endBin (phase), stereo);
        if (phase == periods - 1)
            stageInverse (st, role, blockAt (start), stereo);
    }
}

// Bins [firstBin, endBin) of a stage's sums for one set, with the input spectra `slotsBack`
// periods older than the newest.
void BandEq::stageProducts (FirStage& st, const FirKernelSet& set, int s, int role, int slotsBack,
                            int firstBin, int endBin, bool stereo) noexcept
{
    const int count = std::min ((int) set.layout.stagePartitions[(size_t) s], st.numSlots - 2);
    const size_t offset = set.layout.stageOffset (s);

    auto products = [&] (int channel, int kernel)
    {
        PartitionProducts list;
        list.line = reinterpret_cast<const float*> (st.delayLine[(size_t) channel].data()) + 2 * firstBin;
        list.newestSlot = positiveModulo (st.newest - slotsBack, st.numSlots);
        list.numSlots = st.numSlots;
        list.kernel = reinterpret_cast<const float*> (set.spectra[(size_t) kernel].data() + offset) + 2 * firstBin;
        list.count = count;
        list.stride = 2 * st.bins;
        return list;
    };

    const int numChannels = stereo ? 2 : 1;
    for (int c = 0; c < numChannels; ++c)
    {
        const PartitionProducts lists[2] = { products (c, c), set.midSide && stereo ? products (1 - c, c == 0 ? 2 : 3) : PartitionProducts {} };
        auto* acc = reinterpret_cast<float*> (st.accumulator[(size_t) role][(size_t) c].data()) + 2 * firstBin;
        sumOfProducts (acc, lists, lists[1].count > 0 ? 2 : 1, endBin - firstBin, firSimd);
    }
}

// A role's sums back to time: the second half of the transform is the stage's output block.
void BandEq::stageInverse (FirStage& st, int role, int writeAt, bool stereo) noexcept
{
    const int p = st.partition;
    float* re = st.work.data();
    float* im = re + 2 * p;
    auto& accumulators = st.accumulator[(size_t) role];
    if (! stereo)
        std::fill (accumulators[1].begin(), accumulators[1].end(), std::complex<float> {});
    const auto* l = reinterpret_cast<const float*> (accumulators[0].data());
    const auto* r = reinterpret_cast<const float*> (accumulators[1].data());
    SplitFft::joinRealPair (l, l + 1, r, r + 1, 2, 2 * p, re, im);
    st.fft.inverse (re, im, im + 2 * p, im + 4 * p);

    const float scale = 1.0f / (float) (2 * p);
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        const float* y = (c == 0 ? re : im) + p;
        float* out = st.output[(size_t) role][(size_t) c].data() + writeAt;
        for (int i = 0; i < p; ++i)
            out[i] = y[i] * scale;
    }
}

void BandEq::computeOutput (const FirKernelSet& set, bool old, bool stereo) noexcept
{
    const int numChannels = stereo ? 2 : 1;
    const int partitions = std::min (numSlots, (int) set.layout.headPartitions);

    auto products = [&] (int channel, int kernel)
    {
        PartitionProducts list;
        list.line = reinterpret_cast<const float*> (fir[(size_t) channel].delayLine.data());
        list.newestSlot = currentSlot;
        list.numSlots = numSlots;
        list.kernel = reinterpret_cast<const float*> (set.spectra[(size_t) kernel].data());
        list.count = partitions;
        list.stride = 2 * numBins;
        return list;
    };

    for (int c = 0; c < numChannels; ++c)
    {
        // Each channel from its own delay line, and with mid/side bands from the other's too.
        const PartitionProducts lists[2] = { products (c, c), set.midSide && stereo ? products (1 - c, c == 0 ? 2 : 3) : PartitionProducts {} };
        sumOfProducts (reinterpret_cast<float*> (fir[(size_t) c].accumulator.data()), lists, lists[1].count > 0 ? 2 : 1, numBins, firSimd);
    }

    // One inverse transform gives both channels (a mono chunk leaves the imaginary part silent).
    float* re = fftWork.data();
    float* im = re + fftSize;
    if (! stereo)
        std::fill (fir[1].accumulator.begin(), fir[1].accumulator.end(), std::complex<float> {});
    const auto* l = reinterpret_cast<const float*> (fir[0].accumulator.data());
    const auto* r = reinterpret_cast<const float*> (fir[1].accumulator.data());
    SplitFft::joinRealPair (l, l + 1, r, r + 1, 2, fftSize, re, im);
    fft->inverse (re, im, im + fftSize, im + 2 * fftSize);

    // The head's block, and the stages' share of it: the 256 samples of their output blocks that
    // fall on this one.
    constexpr float scale = 1.0f / (float) fftSize;
    const int role = old ? 1 : 0;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* y = (c == 0 ? re : im) + partitionSize;
        auto& out = old ? fir[(size_t) c].outOld : fir[(size_t) c].outCurrent;
        for (int i = 0; i < partitionSize; ++i)
            out[(size_t) i] = y[i] * scale;

        for (int s = 0; s < FirLayout::numStages; ++s)
        {
            auto& st = stages[(size_t) s];
            if (set.layout.stagePartitions[(size_t) s] == 0 || activeLayout.stagePartitions[(size_t) s] == 0)
                continue;
            const int at = positiveModulo (boundaryCount - st.offset, 2 * st.periods) * partitionSize;
            const float* part = st.output[(size_t) role][(size_t) c].data() + at;
            for (int i = 0; i < partitionSize; ++i)
                out[(size_t) i] += part[i];
        }
    }
}

} // namespace torvelin::mix::controlbefore
