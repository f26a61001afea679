#include "dsp/mix/BandEqualiser.h"
#include "dsp/DspPrimitives.h"
#include "dsp/mix/FastCurves.h"

#if defined (__GNUC__) && defined (__x86_64__)
 #define TORVELIN_EQ_AVX 1
 #include <immintrin.h>
#else
 #define TORVELIN_EQ_AVX 0
#endif

#include <algorithm>
#include <cmath>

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
#if TORVELIN_EQ_AVX
    __builtin_cpu_init();
    useAvx = __builtin_cpu_supports ("avx");
#endif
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
    return dynamicGainFor (state.envelope, state.band.thresholdDb, state.band.rangeDb);
}

namespace
{
    // The detector filters of one block, one chain per column: coefficients, states and inputs.
    struct DetectorChains
    {
        const double *b0, *b1, *b2, *a1, *a2;
        double *s0, *s1;
        const double* const* input;
        int count;   // a multiple of four
    };

    using DetectorLevels = float[BandEq::blockLength][2 * numBands + 4];

    // Every chain, sample by sample, two to a register: the arithmetic of runBiquad on each, then
    // the level |(float) y| (the rounding first, then the sign dropped, as std::abs of the float).
    void runDetectorChains (const DetectorChains& d, DetectorLevels& levels, int numSamples) noexcept
    {
#if defined (__SSE2__) || defined (_M_X64)
        const __m128 floatAbs = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < d.count; c += 2)
            {
                const __m128d x = _mm_set_pd (d.input[c + 1][i], d.input[c][i]);
                const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_load_pd (d.b0 + c), x), _mm_load_pd (d.s0 + c));
                _mm_store_pd (d.s0 + c, _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_load_pd (d.b1 + c), x), _mm_mul_pd (_mm_load_pd (d.a1 + c), y)),
                                                    _mm_load_pd (d.s1 + c)));
                _mm_store_pd (d.s1 + c, _mm_sub_pd (_mm_mul_pd (_mm_load_pd (d.b2 + c), x), _mm_mul_pd (_mm_load_pd (d.a2 + c), y)));
                _mm_storel_pi (reinterpret_cast<__m64*> (levels[i] + c), _mm_and_ps (_mm_cvtpd_ps (y), floatAbs));
            }
#else
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < d.count; ++c)
            {
                const Biquad b { d.b0[c], d.b1[c], d.b2[c], d.a1[c], d.a2[c] };
                double st[2] = { d.s0[c], d.s1[c] };
                levels[i][c] = std::abs ((float) runBiquad (b, st, d.input[c][i]));
                d.s0[c] = st[0];
                d.s1[c] = st[1];
            }
#endif
    }

#if TORVELIN_EQ_AVX
    // The same four to a register, where the processor has AVX (plain multiplies and adds, no fused
    // ones, so every value is the same). Unaligned loads: some compilers do not align the stack to
    // 32 bytes.
    __attribute__ ((target ("avx"))) void runDetectorChainsAvx (const DetectorChains& d, DetectorLevels& levels, int numSamples) noexcept
    {
        const __m128 floatAbs = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < d.count; c += 4)
            {
                const __m256d x = _mm256_set_pd (d.input[c + 3][i], d.input[c + 2][i], d.input[c + 1][i], d.input[c][i]);
                const __m256d y = _mm256_add_pd (_mm256_mul_pd (_mm256_loadu_pd (d.b0 + c), x), _mm256_loadu_pd (d.s0 + c));
                _mm256_storeu_pd (d.s0 + c, _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (_mm256_loadu_pd (d.b1 + c), x),
                                                                         _mm256_mul_pd (_mm256_loadu_pd (d.a1 + c), y)),
                                                          _mm256_loadu_pd (d.s1 + c)));
                _mm256_storeu_pd (d.s1 + c, _mm256_sub_pd (_mm256_mul_pd (_mm256_loadu_pd (d.b2 + c), x),
                                                          _mm256_mul_pd (_mm256_loadu_pd (d.a2 + c), y)));
                _mm_storeu_ps (levels[i] + c, _mm_and_ps (_mm256_cvtpd_ps (y), floatAbs));
            }
    }
#endif
}

// The detectors of the dynamic bands over a run of samples. They hear the equaliser's input (or,
// in the FIR modes, its delayed copy), never the filtered signal, so each band can follow its
// input through the whole run before the bands filter it.
void BandEq::runDetectors (const float* left, const float* right, int numSamples, bool firPath) noexcept
{
    numSamples = std::min (numSamples, (int) blockLength);

    // The four signals a detector can hear, in double as the detector filters run.
    alignas (16) double sources[4][blockLength];
    for (int i = 0; i < numSamples; ++i)
    {
        sources[0][i] = left[i];
        sources[1][i] = right[i];
        sources[2][i] = (left[i] + right[i]) * 0.5f;
        sources[3][i] = (left[i] - right[i]) * 0.5f;
    }

    // One chain per detector filter: a STEREO band has two (left and right), the others one. Each
    // chain is a recursion of its own, so they run side by side, two to a register, sample by
    // sample: the arithmetic of runBiquad on each, in the same order.
    constexpr int maxChains = 2 * numBands;
    alignas (16) double b0[maxChains + 4], b1[maxChains + 4], b2[maxChains + 4], a1[maxChains + 4], a2[maxChains + 4];
    alignas (16) double s0[maxChains + 4], s1[maxChains + 4];
    const double* input[maxChains + 4];
    double* state[maxChains];
    BandState* following[numBands];
    int numChains = 0, numFollowing = 0;

    auto addChain = [&] (const Biquad& b, double* st, const double* source)
    {
        b0[numChains] = b.b0;
        b1[numChains] = b.b1;
        b2[numChains] = b.b2;
        a1[numChains] = b.a1;
        a2[numChains] = b.a2;
        s0[numChains] = st[0];
        s1[numChains] = st[1];
        state[numChains] = st;
        input[numChains] = source;
        ++numChains;
    };

    // Follower b hears chain b; a STEREO band also hears the louder of that and its right chain,
    // which comes after every first chain. The STEREO bands come first, so the louder-of-two is
    // taken over one contiguous run.
    auto runs = [&] (const BandState& st)
    {
        return firPath ? st.dynamicCount != 0 : (st.active && st.cascade.count != 0 && bandIsDynamic (st.band));
    };
    for (auto& st : bands)
        if (runs (st) && ((StereoMode) st.band.stereo == StereoMode::stereo || st.band.stereo < 0 || st.band.stereo > 4))
        {
            addChain (st.detector, st.detectorState[0].data(), sources[0]);
            following[numFollowing++] = &st;
        }
    const int numStereo = numFollowing;
    for (auto& st : bands)
    {
        if (! runs (st))
            continue;
        double* d0 = st.detectorState[0].data();
        double* d1 = st.detectorState[1].data();
        switch ((StereoMode) st.band.stereo)
        {
            case StereoMode::left:  addChain (st.detector, d0, sources[0]); break;
            case StereoMode::right: addChain (st.detector, d1, sources[1]); break;
            case StereoMode::mid:   addChain (st.detector, d0, sources[2]); break;
            case StereoMode::side:  addChain (st.detector, d0, sources[3]); break;
            case StereoMode::stereo:
            default:
                continue;
        }
        following[numFollowing++] = &st;
    }
    for (int b = 0; b < numStereo; ++b)
        addChain (following[b]->detector, following[b]->detectorState[1].data(), sources[1]);

    if (numFollowing == 0)
        return;

    // The chain count is filled up to a multiple of four with silent partners, so every register is full.
    const int paddedChains = (numChains + 3) & ~3;
    for (int c = numChains; c < paddedChains; ++c)
    {
        b0[c] = b1[c] = b2[c] = a1[c] = a2[c] = 0.0;
        s0[c] = s1[c] = 0.0;
        input[c] = input[numChains - 1];
    }

    alignas (16) float levels[blockLength][maxChains + 4];
    const DetectorChains chains { b0, b1, b2, a1, a2, s0, s1, input, paddedChains };
#if TORVELIN_EQ_AVX
    if (useAvx)
        runDetectorChainsAvx (chains, levels, numSamples);
    else
#endif
        runDetectorChains (chains, levels, numSamples);

    for (int c = 0; c < numChains; ++c)
    {
        state[c][0] = s0[c];
        state[c][1] = s1[c];
    }

    // The followers, four bands to a register: each moves towards its level at the attack or the
    // release rate, whichever the direction asks for.
    alignas (16) float envelopes[numBands];
    for (int b = 0; b < numFollowing; ++b)
        envelopes[b] = following[b]->envelope;
    const int numQuads = (numFollowing + 3) / 4;
    for (int b = numFollowing; b < 4 * numQuads; ++b)
        envelopes[b] = 0.0f;

    alignas (16) float heard[numBands];
    for (int b = numFollowing; b < 4 * numQuads; ++b)
        heard[b] = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        for (int b = 0; b < numFollowing; ++b)
            heard[b] = levels[i][b];
        for (int b = 0; b < numStereo; ++b)
            heard[b] = std::max (heard[b], levels[i][numFollowing + b]);
#if defined (__SSE2__) || defined (_M_X64)
        const __m128 attack = _mm_set1_ps (attackCoeff), release = _mm_set1_ps (releaseCoeff);
        for (int q = 0; q < numQuads; ++q)
        {
            const __m128 x = _mm_load_ps (heard + 4 * q);
            const __m128 e = _mm_load_ps (envelopes + 4 * q);
            const __m128 up = _mm_cmpgt_ps (x, e);
            const __m128 coefficient = _mm_or_ps (_mm_and_ps (up, attack), _mm_andnot_ps (up, release));
            _mm_store_ps (envelopes + 4 * q, _mm_add_ps (e, _mm_mul_ps (_mm_sub_ps (x, e), coefficient)));
        }
#else
        for (int b = 0; b < numFollowing; ++b)
            envelopes[b] += (heard[b] - envelopes[b]) * (heard[b] > envelopes[b] ? attackCoeff : releaseCoeff);
#endif
    }
    for (int b = 0; b < numFollowing; ++b)
        following[b]->envelope = envelopes[b];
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

        for (int j = 0; j < n; ++j)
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

} // namespace torvelin::mix
