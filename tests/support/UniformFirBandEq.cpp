// The reference equaliser (see UniformFirBandEq.h), its settings, preparation and block loop: the
// code as it stood, in its own namespace.

#include "support/UniformFirBandEqCommon.h"

namespace torvelin::mix::uniform
{

//==================================================================================================
BandEq::BandEq()
{
    for (auto& g : dynamicGains)
        g.store (0.0f, std::memory_order_relaxed);
}

BandEq::~BandEq()
{
    // The worker holds a reference to this object, so it has to stop before any member goes.
    // Kernel sets are released only afterwards, when the thread that hands them over and frees
    // them is no longer running.
    if (worker != nullptr)
    {
        worker->stopThread (2000);
        worker.reset();
    }
    releaseKernels();
}

// Scales the base length with the sample rate, never below half, and rounds it to a power of two
// so the kernel divides evenly into partitions. Linear phase at resolution 1 and 44.1 kHz: 4096 *
// 0.91875 is about 3763, which becomes 4096 taps. Other modes ignore the resolution and start from
// 8192.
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
    // Half the kernel, where a linear-phase response is centred, plus one partition for gathering
    // a block before it can be transformed. A 4096-tap kernel gives 2048 + 256 = 2304 samples.
    if (phaseMode == (int) PhaseMode::linearPhase)
        return firLength (phaseMode, resolution, sr) / 2 + partitionSize;

    if (phaseMode == (int) PhaseMode::naturalPhase)
    {
        // The kernel's own delay is 64 samples at 48 kHz and scales with the rate, but never drops
        // below 32; 288 is that minimum plus one partition. At 48 kHz the result is 64 + 256 =
        // 320.
        const int r = (int) std::lround (64.0 * sr / 48000.0);
        return r <= 32 ? 288 : r + partitionSize;
    }

    return 0;
}

// Turns a detector level into a gain move: 0.75 dB for each dB over the threshold, in the
// direction of the range's sign and never beyond the range. An envelope of 0.1 is -20 dB; with a
// threshold of -26 dB it is 6 dB over, so the move is 4.5 dB. A range of 12 gives +4.5, a range of
// -3 stops at -3, and a range of 0 gives no move.
float BandEq::dynamicGainFor (float envelope, float thresholdDb, float rangeDb) noexcept
{
    // Silence is pinned to -120 dB, which keeps the logarithm away from zero.
    const float level = envelope > 0.0f ? std::max (20.0f * std::log10 (envelope), -120.0f) : -120.0f;
    const float over = level - thresholdDb;

    // 6 dB soft knee.
    float knee = 0.0f;
    // The quadratic meets both neighbours without a step: 0 at 3 dB below the threshold, and 36 /
    // 12 = 3 at 3 dB above it. Exactly at the threshold it gives 0.75.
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
    // The old worker must be gone before the kernels are freed and the sample rate it designs for
    // changes.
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

    // The FIR path is sized for the longest kernel this rate can ask for.
    fft = std::make_unique<SplitFft> (fftSize);
    const int maxLength = nextPowerOfTwo ((int64_t) std::llround (std::max (sampleRate / 48000.0, 0.5) * maxFirBase));
    numSlots = maxLength / partitionSize + 1;
    // A power of two, so positions wrap with a bit mask. It has room for the longest linear-phase
    // latency, half the kernel plus a partition, and a whole block on top.
    ringLength = nextPowerOfTwo ((int64_t) maxBlockSize + maxLength / 2 + 263 + 1);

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

    reset();

    // Started last, so the thread never sees half-sized buffers or a stale sample rate.
    worker = std::make_unique<Worker> (*this);
    worker->startThread (juce::Thread::Priority::low);
}

void BandEq::reset() noexcept
{
    // The published gains are zeroed along with the internal ones, so a reader does not keep
    // showing movement from before the reset.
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
}

void BandEq::clearRings() noexcept
{
    for (auto& c : fir)
        std::fill (c.ring.begin(), c.ring.end(), 0.0f);
}

// Narrower than reset(): the convolution buffers, the rings and their positions stay as they are,
// and so do the published dynamic gains.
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
    // The upper limit keeps the filter below Nyquist, for example 21.6 kHz at 48 kHz.
    const double freq = std::clamp ((double) band.freqHz, 10.0, 0.45 * sampleRate);

    // The detector listens where the band acts: below the corner for a low shelf, above it for a
    // high shelf, and around the centre for the rest, with Q held to at least 0.5 so the band-pass
    // does not get too wide.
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
    // designPending brings back a kernel request that could not be placed last time, even when the
    // settings have not changed since.
    const bool designChanged = firstUse || designPending || ! s.sameDesign (current);
    const bool modelChanged = firstUse || s.model != current.model;
    // A percentage: at 50, a band set to 6 dB aims for 3 dB.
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

        // ob refers to this same object, so every comparison between old and new has to be made
        // before this assignment.
        st.band = nb;

        if (detectorChanged)
            designDetector (st);

        // A change of shape cannot glide, so frequency and Q jump to their new values. A gain band
        // that was already active keeps its smoothed gain and continues from there.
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

    // Kernels designed for another latency must not be heard, including one already handed over
    // but not yet picked up. The sets are retired rather than deleted because this runs on the
    // audio thread.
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
        // Cleared before the request, because requestKernels() may set it again. updateAnalysis()
        // also has to run before the output gain below, which reads the auto gain it computes.
        designPending = false;
        updateAnalysis();
        if (s.phaseMode == (int) PhaseMode::naturalPhase || s.phaseMode == (int) PhaseMode::linearPhase)
            requestKernels();
    }

    attackCoeff = smoothingCoefficient (std::max ((double) s.dynAttackMs, 0.05) * 0.001, sampleRate);
    releaseCoeff = smoothingCoefficient (std::max ((double) s.dynReleaseMs, 1.0) * 0.001, sampleRate);

    const double outDb = s.outputDb + (s.autoGain ? autoGainDb : 0.0f);
    const float factor = dbToGain (outDb);
    // The first settings take effect at once; later changes ramp over the 50 ms set in prepare(),
    // which avoids clicks.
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
        // Whatever the exchange returns is an earlier design nobody collected, and it is owned
        // here, so it is deleted.
        delete handOver.exchange (set.release());
        return;
    }

    int32_t expected = 0;
    // One attempt only, never a wait, so the audio thread cannot be held up by the worker.
    if (! pendingSpin.compare_exchange_strong (expected, 1, std::memory_order_acquire))
    {
        designPending = true; // the worker is copying; ask again next chunk
        return;
    }
    pendingSettings = current;
    pendingSpin.store (0, std::memory_order_release);
    // Raised after the copy is complete, so a worker that sees the new count finds the matching
    // settings.
    requestCounter.fetch_add (1, std::memory_order_release);
}

void BandEq::updateAnalysis() noexcept
{
    const auto& s = current;

    soloActive = false;
    // Solo is ignored for an index out of range or a band that is switched off. Cuts have their Q
    // replaced by 0.7, so a steep or resonant setting does not narrow what is heard.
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
            // A band that works on left, right, mid or side alone counts half.
            weights[count] = band.stereo == (int32_t) StereoMode::stereo ? 1.0 : 0.5;
            ++count;
        }

        for (int i = 0; i < 24; ++i)
        {
            // The 24 points are evenly spaced in pitch, as 40 * 300 reaches 12 kHz at the last
            // one. A stereo band adding 6 dB at every point totals 144, so the auto gain is -144 /
            // 24 = -6 dB; on one side only it would be -3 dB. The floor of 1.0e-9 keeps a deep
            // null from producing an infinite logarithm.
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

//==================================================================================================
void BandEq::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (fft == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    numChannels = std::min (numChannels, 2);

    const bool firMode = current.phaseMode == (int) PhaseMode::naturalPhase || current.phaseMode == (int) PhaseMode::linearPhase;

    // With the model off the bands are skipped, but the FIR modes still delay the signal, so the
    // latency stays what getLatency() reports. Nothing reaches the input spectrum in this state.
    if (current.model == (int) EqModel::off)
    {
        if (latency > 0)
            processDelayOnly (channels, numChannels, numSamples);
        return;
    }

    // Must come before the processing, which overwrites the channels in place. Mono input is
    // pushed as both sides.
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
        // The mask also wraps negative positions: with a ring of 8192, a write position of 100 and
        // a latency of 320, the read position is 7972.
        const int read = (ringWrite - latency) & mask;
        ringL[(size_t) ringWrite] = left[i];
        // Mono input fills the right ring too, so it holds current signal if a second channel
        // appears later.
        ringR[(size_t) ringWrite] = right != nullptr ? right[i] : left[i];
        left[i] = ringL[(size_t) read];
        if (right != nullptr)
            right[i] = ringR[(size_t) read];
        ringWrite = (ringWrite + 1) & mask;
    }
}

} // namespace torvelin::mix::uniform
