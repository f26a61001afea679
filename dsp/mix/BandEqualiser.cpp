/*
 * Holds the setup and control side of an equaliser that works in place on up to two channels.
 * prepare() comes first: it stops the old worker, sizes the buffers and marks the next apply() as
 * a first use, which jumps to its targets instead of gliding. apply() compares the new settings
 * with the last ones and marks what a difference has made stale. A changed design then refreshes
 * the auto gain and, in the two FIR modes, asks for kernels, from the worker or, offline, on the
 * spot. process() works from the settings apply() stored, so a change is heard after the next
 * apply().
 */
#include "dsp/mix/BandEqualiser.h"
#include "dsp/DspPrimitives.h"
#include "dsp/mix/BandEqCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The equaliser's settings, preparation and block loop: apply() glides and redesigns the bands,
// process() hands each run to its phase mode's path (BandEqZeroLatency.cpp, EqFirPath.cpp).

namespace torvelin::mix
{

using eqdetail::clampFreq;
using eqdetail::clampQ;
using eqdetail::makeSection;
using eqdetail::pi;

namespace
{
    // Rounds up, so 7526 gives 8192 and 8192 stays itself; zero and negative values give 1. The
    // result has to fit an int, so v may be at most 2^30.
    inline int nextPowerOfTwo (int64_t v) noexcept
    {
        int64_t p = 1;
        while (p < v)
            p <<= 1;
        return (int) p;
    }

    // Levels of -100 dB and below become exact silence; above that, -20 dB gives 0.1.
    inline float dbToGain (double db) noexcept
    {
        return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
    }
}

//==================================================================================================
BandEq::BandEq()
{
    for (auto& g : dynamicGains)
        g.store (0.0f, std::memory_order_relaxed);
    // The hold arrays have no initialisers in the class, so this is what first makes them empty.
    for (size_t i = 0; i < bands.size(); ++i)
        clearHold (i);
}

BandEq::~BandEq()
{
    // The worker holds a reference to this object, so it has to stop before the kernels and the
    // other members go.
    if (worker != nullptr)
    {
        worker->stopThread (2000);
        worker.reset();
    }
    releaseKernels();
}

// The base length holds for 48 kHz and is scaled with the rate, so the kernel spans about the same
// time. At 44.1 kHz, 8192 scales to 7526 and rounds back up to 8192; at 96 kHz it becomes 16384.
// The factor stops at 0.5, so low rates do not shorten the kernel further.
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
    // Half the kernel is the delay of a symmetric response, and one partition is added for
    // collecting a block: 8192 taps give 4096 + 256 = 4352 samples.
    if (phaseMode == (int) PhaseMode::linearPhase)
        return firLength (phaseMode, resolution, sr) / 2 + partitionSize;

    if (phaseMode == (int) PhaseMode::naturalPhase)
    {
        // 64 samples at 48 kHz, scaled with the rate, plus a partition: 320 at 48 kHz, 384 at 96
        // kHz. Below 24 kHz the first part stays at 32, hence 288.
        const int r = (int) std::lround (64.0 * sr / 48000.0);
        return r <= 32 ? 288 : r + partitionSize;
    }

    return 0;
}

//==================================================================================================
void BandEq::prepare (double newSampleRate, int maxBlockSize)
{
    // The old worker must be gone before the kernels are released and the buffers it may design
    // for are sized anew.
    if (worker != nullptr)
    {
        worker->stopThread (2000);
        worker.reset();
    }
    releaseKernels();
    handledCounter.store (requestCounter.load()); // requests made for the old worker are void

    sampleRate = newSampleRate;
    detectors.setWidth (EqDetectorBank::widestSupported());
    fastDetectors.setWidth (EqFastDetectorBank::widestSupported());
    detectorLayoutDirty = true;
    outputGain.reset (sampleRate, 0.05);
    outputGain.setCurrentAndTargetValue (1.0f);
    // These flags make the next apply() treat every band, the latency and the design as changed,
    // whatever the settings were before.
    firstUse = true;
    designPending = true;
    ++correctionLinkChanges;
    ++bandLinkChanges;

    prepareConvolution (maxBlockSize);

    reset();

    // Started last, so the thread finds the sample rate, buffers and counters already set.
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
    // The chain caches keep their own copy of the states and read them again when these counts
    // move. Without the increments they would carry on with the old states and write them back
    // over the zeros.
    ++correctionStateWrites;
    ++bandStateWrites;
    detectors.clearStates();
    fastDetectors.clearStates();
    ++detectorClears;
    soloState = {};
    // The colour stage feeds back too (the tube's DC blocker, the console's low-pass): a non-finite
    // value left there would silence every later sample.
    colourState = {};
}

void BandEq::apply (const EqSettings& s) noexcept
{
    // On first use the comparisons with current mean nothing, so firstUse forces each of these
    // flags. designPending also brings back a kernel request that found the worker busy.
    const bool latencyChanged = firstUse || s.phaseMode != current.phaseMode || s.linearResolution != current.linearResolution;
    const bool designChanged = firstUse || designPending || ! s.sameDesign (current);
    const bool modelChanged = firstUse || s.model != current.model;
    const double scale = s.gainScale / 100.0;
    ++correctionLinkChanges;  // the dynamic bands and their stereo modes may change here
    ++bandLinkChanges;

    for (size_t i = 0; i < bands.size(); ++i)
    {
        const EqBand& nb = s.bands[i];
        BandState& st = bands[i];
        const EqBand& ob = st.band;

        const bool detectorChanged = firstUse || nb.dynamic != ob.dynamic || nb.freqHz != ob.freqHz
                                  || nb.q != ob.q || nb.type != ob.type;
        const bool shapeChanged = firstUse || nb.on != ob.on || nb.type != ob.type || nb.slope != ob.slope
                               || nb.stereo != ob.stereo || s.model != current.model;

        // A stereo mode leaves the detector's filter as it is but changes which signal it follows,
        // so it asks for a new layout without a new filter.
        if (detectorChanged || nb.stereo != ob.stereo)
            detectorLayoutDirty = true;
        // Whatever moves a band's targets or its design takes it out of the settled ones.
        const bool sameBand = nb.on == ob.on && nb.type == ob.type && nb.freqHz == ob.freqHz && nb.gainDb == ob.gainDb
                           && nb.q == ob.q && nb.slope == ob.slope && nb.stereo == ob.stereo && nb.dynamic == ob.dynamic
                           && nb.rangeDb == ob.rangeDb && nb.thresholdDb == ob.thresholdDb;
        // gainScale belongs here too, as it moves a band's target without touching the band: 6 dB
        // at 50 percent is a target of 3 dB.
        if (firstUse || ! sameBand || s.gainScale != current.gainScale || s.model != current.model)
        {
            settledBands &= ~(1u << i);
            clearIirHold (i);
        }
        if (firstUse || nb.thresholdDb != ob.thresholdDb || nb.rangeDb != ob.rangeDb)
        {
            // The bounds and holds were worked out for the old threshold and range; kept, they
            // would let an envelope pass as needing no move when it does.
            st.gainBounds = dynamicGainBounds (nb.thresholdDb, nb.rangeDb);
            clearHold (i);
        }

        // ob refers to this same band, so every comparison with the old values has to stand above
        // this line.
        st.band = nb;

        if (detectorChanged)
            designDetector (st);

        if (shapeChanged)
        {
            // A change of shape cannot be glided, so frequency and Q jump to their targets. The
            // gain of a band already running stays where the glide left it. Switching a band off
            // leaves active set here.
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
    // Compared before the new mask is stored, so that bands which have just stopped being dynamic
    // get their corrections cleared.
    if (mask != dynamicBandMask)
        staticCorrectionsStale = true;
    dynamicBandMask = mask;

    // Stored after the band loop, which still compares with the old model and gain scale, and
    // before updateAnalysis() and requestKernels(), which read the new settings from here.
    current = s;

    if (latencyChanged)
    {
        latency = latencyFor (s.phaseMode, s.linearResolution, sampleRate);
        activeLayout = FirLayout::forLength (firLength (s.phaseMode, s.linearResolution, sampleRate));
        // The sets are handed on for retirement, as the audio thread must not free them. One still
        // waiting in handOver was designed for the old latency and goes too; this comes before the
        // new request, so a set made offline below survives.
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

    // The stored samples belong to the previous model's colour stage and would leak into the new
    // one.
    if (modelChanged)
        colourState = {};

    if (designChanged)
    {
        // Cleared before the request, because requestKernels() sets it again when the worker is
        // busy.
        designPending = false;
        updateAnalysis();
        if (s.phaseMode == (int) PhaseMode::naturalPhase || s.phaseMode == (int) PhaseMode::linearPhase)
            requestKernels();
    }

    // The floors of 0.05 ms and 1 ms keep the times above zero; the factor turns milliseconds into
    // seconds.
    attackCoeff = smoothingCoefficient (std::max ((double) s.dynAttackMs, 0.05) * 0.001, sampleRate);
    releaseCoeff = smoothingCoefficient (std::max ((double) s.dynReleaseMs, 1.0) * 0.001, sampleRate);

    // updateAnalysis() has run by now if the design changed, so the auto gain already fits the new
    // curve.
    const double outDb = s.outputDb + (s.autoGain ? autoGainDb.load (std::memory_order_relaxed) : 0.0f);
    const float factor = dbToGain (outDb);
    if (firstUse)
    {
        outputGain.setCurrentAndTargetValue (factor);
        // Cleared at the end, since the tests above depend on it.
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
        // exchange returns a set nobody has picked up yet, which is deleted here as the new one
        // replaces it.
        delete handOver.exchange (set.release());
        return;
    }

    int32_t expected = 0;
    // One try without waiting: the audio thread must not block on the worker's copy.
    if (! pendingSpin.compare_exchange_strong (expected, 1, std::memory_order_acquire))
    {
        designPending = true; // the worker is copying; ask again next chunk
        return;
    }
    pendingSettings = current;
    pendingSpin.store (0, std::memory_order_release);
    // Counted after the copy is complete and the flag is free, so a worker that sees the new count
    // finds whole settings.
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
        // The upper limit stays below Nyquist: 21.6 kHz at 48 kHz. Cuts are heard through a fixed
        // Q of 0.7, other types through their own, but no narrower setting than 0.3 is needed at
        // the wide end.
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
            // Planned from the target frequency, Q and gain rather than the gliding ones, so the
            // auto gain is worked out once per design change.
            lists[count] = planBandSections (band, s.model, sampleRate, band.freqHz, band.q, gain);
            // A band on part of the stereo signal counts half: a flat 6 dB would give -6 dB of
            // auto gain in stereo mode and -3 dB otherwise.
            weights[count] = band.stereo == (int32_t) StereoMode::stereo ? 1.0 : 0.5;
            ++count;
        }

        for (int i = 0; i < 24; ++i)
        {
            // 24 points evenly spaced in pitch, from 40 Hz at i = 0 to 40 * 300 = 12000 Hz at i =
            // 23.
            const double f = 40.0 * std::pow (300.0, i / 23.0);
            const double w = 2.0 * pi * f / sampleRate;
            // The floor of 1e-9, or -180 dB, keeps a zero in the response from giving minus
            // infinity.
            for (int b = 0; b < count; ++b)
                total += weights[b] * 20.0 * std::log10 (std::max (std::abs (listResponse (lists[b], w)), 1.0e-9));
        }
    }
    autoGainDb.store ((float) std::clamp (-total / 24.0, -12.0, 12.0), std::memory_order_relaxed);
}

//==================================================================================================
void BandEq::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (fft == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    // Channels beyond the second are left as they came.
    numChannels = std::min (numChannels, 2);

    const bool firMode = current.phaseMode == (int) PhaseMode::naturalPhase || current.phaseMode == (int) PhaseMode::linearPhase;

    if (current.model == (int) EqModel::off)
    {
        // With the model off the signal is still delayed by the reported latency, so its timing
        // matches that of the filtered signal.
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
        // The mask wraps a negative index, which needs a ring length that is a power of two and
        // greater than the latency. With a ring of 1024, write position 10 and latency 320, it
        // reads 714.
        const int read = (ringWrite - latency) & mask;
        ringL[(size_t) ringWrite] = left[i];
        // Mono input fills both rings, so the right one holds usable history if a second channel
        // appears.
        ringR[(size_t) ringWrite] = right != nullptr ? right[i] : left[i];
        left[i] = ringL[(size_t) read];
        if (right != nullptr)
            right[i] = ringR[(size_t) read];
        ringWrite = (ringWrite + 1) & mask;
    }
}

} // namespace torvelin::mix
