#pragma once

#include "dsp/AnalysisFeeds.h"
#include "dsp/SplitFft.h"
#include "dsp/mix/EqDesign.h"
#include "dsp/mix/EqDetectors.h"
#include "dsp/mix/EqFirProducts.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace torvelin::mix
{

// How a kernel of `length` taps is cut for the convolution: a head of 256-tap partitions, then
// stages of longer partitions. A stage of partition P starts 2P taps into the kernel, so its work
// for one period of P samples can be spread over that period and still be in time; the stages
// end where the next one starts. Up to `uniformLength` taps the head alone is cheaper (a stage's
// transforms cost more than the partitions they save).
struct FirLayout
{
    static constexpr int headPartition = 256;
    static constexpr int uniformLength = 4096;
    static constexpr int numStages = 2;
    static constexpr std::array<int, numStages> stagePartition { 1024, 4096 };
    static constexpr std::array<int, numStages> stageStart { 2048, 8192 };

    int32_t headPartitions = 0;
    std::array<int32_t, numStages> stagePartitions {};

    static FirLayout forLength (int length) noexcept;
    // Complex bins of one kernel in this layout: the head's partitions, then each stage's.
    size_t kernelBins() const noexcept;
    // Where stage s's partitions begin in a kernel's spectrum.
    size_t stageOffset (int stage) const noexcept;
    // Where stage s's partitions begin in a split kernel, in floats (numStages: the split
    // kernel's size): a partition of B bins takes 2 firBinPitch (B) floats.
    size_t splitStageOffset (int stage) const noexcept;
};

// One FIR design: the partitioned spectra of the equaliser's 2x2 channel matrix. Allocated by the
// designer; freed by the worker (or, offline, by the audio thread), never by the real-time path.
struct FirKernelSet
{
    int32_t partitionCount = 0;  // ceil(N / 256): the kernel's length in head partitions
    int32_t latency = 0;         // the latency this set was designed for
    bool midSide = false;        // any band works on MID or SIDE: the cross kernels are needed
    FirLayout layout;            // how the kernel is cut
    // [0] left from left, [1] right from right, [2] left from right, [3] right from left;
    // layout.kernelBins() bins each, partition after partition: the head's (257 bins each), then
    // each stage's (P + 1 bins each). The cross kernels stay empty without mid/side.
    std::array<std::vector<std::complex<float>>, 4> spectra;
    // The same spectra as the convolution reads them: each partition of B bins split into its B
    // real parts, then its B imaginary parts, each part padded to firBinPitch (B) floats.
    std::array<FirFloats, 4> splitSpectra;
    // Per kernel and part of the layout (0 the head, 1 + s stage s): the partitions [first, end)
    // the convolution multiplies. The partitions outside them hold together a negligible share
    // of the set's energy (see designFirKernels), so a long kernel's near-silent ends cost nothing.
    struct UsedPartitions
    {
        int32_t first = 0;
        int32_t end = INT32_MAX;
    };
    std::array<std::array<UsedPartitions, 1 + FirLayout::numStages>, 4> used {};
};

// Designs a kernel set for the settings' phase mode and resolution from the bands' exact analog
// responses. Pure apart from allocating its result.
std::unique_ptr<FirKernelSet> designFirKernels (const EqSettings& settings, double sampleRate, int partitionSize);

// The mix rack's 24-band equaliser. ZERO LATENCY runs one biquad cascade per band, redesigned on the
// audio thread every 16 samples while parameters glide. NATURAL PHASE and LINEAR PHASE run one FIR
// per channel pair as a non-uniformly partitioned convolution (see FirLayout); its kernels come from a low-priority
// worker thread through atomic slots, so the audio thread neither allocates nor frees. Dynamic bands
// work in every mode; the EQ model adds a colour stage after the bands.
class BandEq
{
public:
    static constexpr int blockLength = 16;      // parameter glide and redesign period
    static constexpr int partitionSize = 256;
    static constexpr int fftSize = 512;
    static constexpr int fftOrder = 9;
    static constexpr int numBins = partitionSize + 1;
    static constexpr int numRetireSlots = 4;

    using CascadeState = std::array<double, 2 * maxSections>;

    // Envelopes at or below `quiet` move a band by nothing, those at or above `loud` by its whole
    // range, so dynamicGainFor needs no logarithm there (a margin of 0.01 dB keeps every result
    // the same). A bound that does not apply is set where no envelope reaches it.
    struct GainBounds
    {
        float quiet = -1.0f;
        float loud = std::numeric_limits<float>::infinity();
        float quietGain = 0.0f;             // dynamicGainFor (0, threshold, range): the move at or below `quiet`
    };

    struct BandState
    {
        EqBand band;
        // What the dynamic move is worked out from and decided on, beside the band (the envelope
        // and the FIR modes' hold sit with the other bands', see envelopes).
        GainBounds gainBounds;              // for the band's threshold and range
        double lastDynamicGain = 0.0;       // dB, as last designed
        int32_t dynamicCount = 0;
        bool dynamicIdle = false;           // designed for 0 dB and settled: the correction passes the signal
        double smoothedFreq = 1000.0;
        double smoothedQ = 1.0;
        double smoothedGain = 0.0;          // dB
        bool active = false;
        int32_t designedCount = -1;         // -1 forces a full redesign
        std::array<float, maxSections> warps {};
        BiquadCascade cascade;
        std::array<CascadeState, 2> cascadeState {};
        Biquad detector;
        std::array<std::array<double, 2>, 2> detectorState {};
        BiquadCascade dynamicCascade;       // FIR path correction filter
        std::array<CascadeState, 2> dynamicState {};
        // What the first sections' redesigns keep of their corners (read on redesigns only, so kept
        // apart from the fields every sample reads).
        std::array<WarpSearchGrid, 2> grids {};
        CorrectionPlan correctionPlan;      // what the FIR modes' correction plans keep
    };

    // The "TORVELIN EQ FIR" filter-design thread.
    class Worker : public juce::Thread
    {
    public:
        explicit Worker (BandEq& owner);
        ~Worker() override;
        void run() override;

    private:
        void freeRetired() noexcept;
        BandEq& eq;
    };

    BandEq();
    ~BandEq();

    // Message thread, audio stopped: replaces the worker, sizes every buffer, resets.
    void prepare (double sampleRate, int maxBlockSize);

    // Audio thread, once per chunk.
    void apply (const EqSettings& settings) noexcept;
    // Audio thread: for a chunk whose settings are the ones last applied, in place of apply. Only
    // the counting of a possible change is left of apply then (while nothing is pending: the first
    // use and a kernel request the worker could not take yet need apply itself).
    bool needsApply() const noexcept { return firstUse || designPending; }
    void keepSettings() noexcept
    {
        ++correctionLinkChanges;
        ++bandLinkChanges;
    }
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // Clears every filter, detector, colour and convolution state; keeps settings, kernels,
    // smoothed values and latency.
    void reset() noexcept;

    static int firLength (int phaseMode, int resolution, double sampleRate) noexcept;
    static int latencyFor (int phaseMode, int resolution, double sampleRate) noexcept;

    // The gain a dynamic band moves by, in dB, for a detector envelope (linear).
    static float dynamicGainFor (float envelope, float thresholdDb, float rangeDb) noexcept;

    static GainBounds dynamicGainBounds (float thresholdDb, float rangeDb) noexcept;
    // dynamicGainFor, bit for bit, with the logarithm skipped outside the bounds.
    static float dynamicGainWithin (const GainBounds& bounds, float envelope, float thresholdDb, float rangeDb) noexcept;

    // Envelopes strictly between `low` and `high` move a band designed for `designedGain` dB by
    // less than the redesign step (redesignStepDb, less a margin far beyond the few roundings
    // dynamicGainWithin makes), so no figure needs working out for them. Empty (`low` above
    // `high`) where no envelope is sure, as for non-finite settings.
    static constexpr double redesignStepDb = 0.02;
    // With `stepDb`, the same for another step.
    static void moveHold (float thresholdDb, float rangeDb, double designedGain, float& low, float& high,
                          double stepDb = redesignStepDb) noexcept;
    // moveHold for two steps at once, each hold exactly as moveHold gives it for its step.
    static void moveHolds (float thresholdDb, float rangeDb, double designedGain, double stepA, float& lowA, float& highA,
                           double stepB, float& lowB, float& highB) noexcept;

    // The FIR modes redesign their dynamic corrections for every move of more than the redesign
    // step once every firControlSamples samples; in between only for a larger move (see
    // updateDynamicCorrections), so a fast attack still follows in small steps. What the
    // detectors publish (dynamicGains) is worked out at every call's end as before. Between two
    // control points (2.7 ms at 48 kHz) a correction lags its move by less than the larger step;
    // a control point every 64 samples cost the 24-band LINEAR mode an eighth more for no
    // difference a listener could hear.
    static constexpr int firControlSamples = 128;

    void processFir (float* const* channels, int numChannels, int numSamples) noexcept;
    void retireKernels (FirKernelSet* set) noexcept;
    void releaseKernels() noexcept;

    void setOffline (bool isOffline) noexcept { offline = isOffline; }
    // Caps the convolution's vector width (0 SSE, 1 AVX, 2 AVX-512; never above what the processor
    // has) after prepare. Every width gives the same bits: for comparisons.
    void limitConvolutionSimd (int level) noexcept { firSimd = std::min (firSimd, level); }
    int getConvolutionSimd() const noexcept { return firSimd; }
    // With false, the head's and the stages' transforms run at every boundary even where no kernel
    // set multiplies a partition of theirs (see blockBoundary). Either way gives the same bits: for
    // comparisons.
    void setTransformShortcuts (bool on) noexcept { transformShortcuts = on; }
    // With false, ZERO LATENCY runs its detectors block by block, never ahead over a call (see
    // processIir). Either way gives the same bits: for comparisons.
    void setDetectorRunAhead (bool on) noexcept { detectorRunAhead = on; }
    // With true, the FIR modes run each block in its plain form: the whole block into the delay
    // ring first, the bands' signal always through a copy of the convolution's output, and the
    // detector bank's own publish of the envelopes. Either way gives the same bits: for comparisons.
    void setPlainFirRuns (bool on) noexcept { plainFirRuns = on; }
    // With false, the FIR modes' dynamic corrections work every band's move out at every block and
    // plan each redesign in full (no holds, nothing kept from the last design; see
    // updateDynamicCorrections). Either way gives the same bits: for comparisons.
    void setDesignShortcuts (bool on) noexcept { designShortcuts = on; }
    int getLatency() const noexcept { return latency; }
    double getSampleRate() const noexcept { return sampleRate; }
    const EqSettings& getSettings() const noexcept { return current; }
    // Any thread: the editor shows it while the audio thread redesigns.
    float getAutoGainDb() const noexcept { return autoGainDb.load (std::memory_order_relaxed); }
    int getCrossfadeRemaining() const noexcept { return crossfadeRemaining; }
    bool hasKernels() const noexcept { return currentSet != nullptr; }
    const FirKernelSet* getCurrentKernels() const noexcept { return currentSet; }
    bool isWorkerRunning() const noexcept { return worker != nullptr && worker->isThreadRunning(); }
    const juce::Thread* getWorker() const noexcept { return worker.get(); }
    const BandState& getBandState (int index) const noexcept { return bands[(size_t) index]; }

    // One band of a chain: its filter, its state (both channels) and its stereo mode.
    struct ChainLink
    {
        const BiquadCascade* cascade;
        CascadeState* state;
        int32_t stereo;
    };
    // A run of samples through a chain of bands, in order (the band cascades of ZERO LATENCY, the
    // dynamic corrections of the FIR modes). The signal stays in double from the chain's start to
    // its end (BandEqChain.cpp runs it as a plan of two-lane steps).
    static void filterChain (const ChainLink* chain, int numLinks, float* left, float* right, int numSamples) noexcept;

    // One caller's chain plan kept between its calls, with the coefficients and states in it:
    // filterChain with a cache gives the same bits as without. It plans again when the links
    // (their filters, states or stereo modes) change or a link's section count does; a link whose
    // design count differs from the last call's has its coefficients read again. The states go
    // back to the links at the end of every call, but are read from them only when
    // `stateWrites` differs from the last call's: whatever else writes a link's state must change it.
    class ChainCache
    {
    public:
        // `midSideUnhalved`: a step that changes to mid/side takes (l + r, l - r) and halves its
        // filter's b0, b1 and b2 in place of the signal, one operation fewer on the way from step
        // to step. Its output is the same but for the last place where a sum is subnormal (below
        // 2.2e-308); the other form gives the bits of filterChain without a cache everywhere.
        explicit ChainCache (bool midSideUnhalved = false);
        ~ChainCache();

    private:
        friend class BandEq;
        struct Plans;
        std::unique_ptr<Plans> plans;
        JUCE_DECLARE_NON_COPYABLE (ChainCache)
    };
    // `designs[k]` counts the designs of link k's filter: it must change whenever the filter's
    // coefficients or section count do. `linkChanges` counts the changes to the links themselves
    // (one joining, leaving or moving, a filter or state in another place, a stereo mode): while it
    // is the last call's and so is numLinks, the links are taken to be the last call's without
    // looking at them, and only their design counts are compared.
    static void filterChain (ChainCache& cache, uint32_t linkChanges, const ChainLink* chain, const uint32_t* designs,
                             uint32_t stateWrites, int numLinks, float* left, float* right, int numSamples) noexcept;

    // Published for the EQ graph: the pre-EQ input and each band's current dynamic gain (dB).
    SpectrumFifo inputSpectrum;
    std::array<std::atomic<float>, numBands> dynamicGains {};

private:
    struct Colour
    {
        double tubePrevShaped = 0.0;
        double tubePrevOut = 0.0;
        std::array<double, 2> console {};
    };

    struct FirChannel
    {
        // The head: 256-sample partitions, computed whole at every partition boundary.
        // Spectra split, a block of numBins real parts, then numBins imaginary parts, each
        // padded to firBinPitch (numBins) floats.
        FirFloats delayLine;     // 2 firBinPitch (numBins) * slots
        FirFloats accumulator;   // 2 firBinPitch (numBins)
        std::vector<float> previousBlock, currentBlock, outCurrent, outOld;
        std::vector<float> ring;
    };

    void processIir (float* const* channels, int numChannels, int numSamples) noexcept;
    // Whether ZERO LATENCY's detectors may run ahead over the rest of a call from here: the bands
    // they follow cannot change before its end.
    bool iirDetectorsRunAhead() const noexcept;
    void processDelayOnly (float* const* channels, int numChannels, int numSamples) noexcept;
    // The bands' glide and ZERO LATENCY redesigns for the next block of numSamples; with
    // `publish` (a call's last block) every band's move goes to dynamicGains too. Between those,
    // a settled band whose envelope lies inside its hold around the last design needs nothing.
    void updateBands (int numSamples, bool publish) noexcept;
    // Every dynamic band's move for the next block and the designs it calls for; with `publish`
    // (a call's last block) the moves go to dynamicGains too. Between those, only the decisions
    // need them, and an envelope inside the band's hold needs none.
    // With `control` false (between the control points, see firControlSamples) a band is designed
    // again only for a larger move, or when it has no correction yet.
    void updateDynamicCorrections (bool publish, bool control) noexcept;
    void updateAnalysis() noexcept;
    void requestKernels() noexcept;
    void designDetector (BandState& state) noexcept;
    static bool bandIsDynamic (const EqBand& band) noexcept;
    float bandDynamicGain (size_t band) const noexcept;
    // With `snapshots`, the envelopes after every `tick` samples go there too (see EqDetectorBank::run).
    void runDetectors (const float* left, const float* right, int numSamples, bool firPath,
                       int tick = 0, float* snapshots = nullptr) noexcept;
    float colour (float x, int channel) noexcept;
    // One output sample before the output gain: the solo band's pass over the dry input, or the
    // bands' output through the model's colour.
    void voiceSample (float dryL, float dryR, float bandL, float bandR, bool stereo, float& left, float& right) noexcept;
    bool outputStage (float& left, float& right) noexcept;
    // outputStage over a run at a fixed gain with nothing to voice: `outR` may be null (mono).
    // Stops before the first value outputStage would reject and returns the samples written.
    static int scaleAndClamp (const float* inL, const float* inR, float gain, float* outL, float* outR, int numSamples) noexcept;
    bool plainVoice() const noexcept;
    // voiceSample over a stereo run of the bands' output in the TUBE model without the solo band
    // (see tubeVoice): every sample's curve first, then the DC blockers, the same bits.
    bool tubeVoice() const noexcept;
    void voiceTubeRun (const float* bandL, const float* bandR, float* outL, float* outR, int numSamples) noexcept;
    void clearFilterStates() noexcept;
    void blockBoundary (bool stereo) noexcept;
    // `headFresh`: the newest head slot holds its spectrum (see headStale).
    void computeOutput (const FirKernelSet& set, bool old, bool stereo, bool headFresh) noexcept;
    // Whether a set multiplies any head partition (with mid/side bands, counting the cross kernels).
    bool multipliesHead (const FirKernelSet* set) const noexcept;
    // The head spectrum of `slot` from its window in headWindows, into the delay lines.
    void transformHeadSlot (int slot) noexcept;
    // The same for a stage: whether a set multiplies any of stage s's partitions.
    static bool multipliesStage (const FirKernelSet* set, int s) noexcept;
    void clearConvolution() noexcept;
    void prepareConvolution (int maxBlockSize);

    // One stage of longer partitions (P = R * 256). Its period is R head boundaries: the first
    // transforms the input block that just completed, every one does 1/R of the
    // multiply-accumulate, the last transforms back. Role 0 is the current kernel set, role 1 the
    // one fading out.
    struct FirStage
    {
        int partition = 0;              // P
        int periods = 0;                // R
        int offset = 0;                 // head boundaries its period is shifted by (FFTs apart)
        int bins = 0;                   // P + 1
        int numSlots = 0;               // input spectra kept: the most partitions + 2
        int newest = 0;
        SplitFft fft;                   // 2P
        std::array<std::vector<float>, 2> input;                    // [channel] the last 2P samples, 256 at a time
        std::array<FirFloats, 2> delayLine;  // [channel] 2 firBinPitch (bins) * numSlots, split as the head's
        std::array<std::array<FirFloats, 2>, 2> accumulator; // [role][channel] 2 firBinPitch (bins)
        std::array<std::array<std::vector<float>, 2>, 2> output;    // [role][channel] 2P: two output blocks
        std::vector<float> work;        // real, imaginary and the transform's work arrays, 2P each
        // As the head's (see headWindows): while no set multiplies a partition of the stage, its
        // transforms wait, the windows kept per slot, the newest `stale` slots not yet transformed.
        std::vector<float> windows;     // 4P per slot: the left window, then the right
        int stale = 0;
    };
    void runStage (FirStage& stage, int localBoundary, bool stereo, bool catchUp) noexcept;
    // A stage slot's spectrum from its window in the stage's windows, into its delay lines.
    static void transformStageSlot (FirStage& stage, int slot) noexcept;
    void stageProducts (FirStage& stage, const FirKernelSet& set, int s, int role, int slotsBack,
                        int firstBin, int endBin, bool stereo) noexcept;
    void stageInverse (FirStage& stage, int role, int writeAt, bool stereo) noexcept;
    void clearRings() noexcept;

    double sampleRate = 44100.0;
    EqSettings current;
    bool firstUse = true;
    bool designPending = true;
    bool offline = false;
    EqDetectorBank detectors;           // ZERO LATENCY's
    EqFastDetectorBank fastDetectors;   // the FIR modes': only their published moves follow them
    uint32_t detectorKey = 0;           // the bands the detectors were laid out for, and the path
    uint32_t iirKey = 0;                // ZERO LATENCY's bands with a detector, as of bandLinkChanges iirKeyMadeAt
    uint32_t iirKeyMadeAt = 0;
    bool detectorLayoutDirty = true;    // a detector filter or a stereo mode changed since
    // The FIR modes run the detectors for up to detectorTicks blocks at once, ahead of the blocks'
    // corrections (the detectors hear only the delayed dry signal, all of it in the ring by then),
    // and hand each block the envelopes the block before it left; ZERO LATENCY does the same with
    // its input where it can (see iirDetectorsRunAhead).
    static constexpr int detectorTicks = EqDetectorBank::maxSamples / blockLength;
    std::array<float, (size_t) detectorTicks * EqDetectorBank::maxBands> envelopeTicks {};
    // A snapshot row's envelopes in band order, four bands at a time (see publishEnvelopes): band
    // b takes the row's entry envelopeFrom[b] where envelopeTaken[b] is all ones, and keeps its
    // envelope elsewhere. Made again after every detector run, as only a run lays the bank out.
    alignas (16) std::array<int32_t, numBands> envelopeFrom {};
    alignas (16) std::array<int32_t, numBands> envelopeTaken {};
    bool envelopesRouted = false;       // false: the bank's own publish
    void routeEnvelopes() noexcept;
    void publishEnvelopes (const float* row) noexcept;
    uint32_t detectorClears = 0;        // counts the clearing of the detectors' states and envelopes
    int32_t latency = 0;
    std::array<BandState, numBands> bands {};
    // Per band, side by side, as every block compares them all at once: the detector's envelope
    // (linear), and the FIR modes' moveHold around the last design. A hold is empty until a
    // design, and again once the threshold, the range or the design changes elsewhere; a band
    // with no correction (dynamicCount 0) always has an empty one.
    alignas (16) std::array<float, numBands> envelopes {};
    alignas (16) std::array<float, numBands> holdLows;
    alignas (16) std::array<float, numBands> holdHighs;
    // The same for the larger step between the FIR modes' control points.
    alignas (16) std::array<float, numBands> catchUpLows;
    alignas (16) std::array<float, numBands> catchUpHighs;
    int firSinceControl = firControlSamples; // samples since the FIR modes' last control point
    SectionList correctionList;         // the list every correction is planned into, as it is filled in part
    // Bit i: band i was last designed for no move and has not settled (lastDynamicGain 0 and not
    // dynamicIdle), so the FIR modes check it for having died away.
    uint32_t settlingBands = (1u << numBands) - 1;
    // The same for ZERO LATENCY's own designs (the band cascades), kept apart as the two paths
    // design at different times: empty until a design there, and again once the threshold, the
    // range or lastDynamicGain changes elsewhere. A band that is not dynamic holds every envelope
    // while it was last designed for no move.
    alignas (16) std::array<float, numBands> iirHoldLows;
    alignas (16) std::array<float, numBands> iirHoldHighs;
    // Bit i: band i's glide has reached its targets and its design is current (nothing but its
    // dynamic move can call for a redesign); cleared by apply() when the band's settings change.
    uint32_t settledBands = 0;
    // The glide's step per block (see updateBands), for blocks of glideSamples at glideRate.
    double glideStep = 0.0;
    double glideRate = 0.0;
    int32_t glideSamples = -1;
    void clearHold (size_t band) noexcept
    {
        holdLows[band] = std::numeric_limits<float>::infinity();
        holdHighs[band] = -std::numeric_limits<float>::infinity();
        catchUpLows[band] = std::numeric_limits<float>::infinity();
        catchUpHighs[band] = -std::numeric_limits<float>::infinity();
        clearIirHold (band);
    }
    void clearIirHold (size_t band) noexcept
    {
        iirHoldLows[band] = std::numeric_limits<float>::infinity();
        iirHoldHighs[band] = -std::numeric_limits<float>::infinity();
    }
    void setSettling (size_t band, bool settling) noexcept
    {
        settlingBands = (settlingBands & ~(1u << band)) | ((uint32_t) settling << band);
    }
    // Bit i: bandIsDynamic holds for band i, as of the last apply(). The FIR modes' corrections
    // and detectors run for these only. The others' corrections are cleared once, when the set
    // changes.
    uint32_t dynamicBandMask = 0;
    bool staticCorrectionsStale = true;
    // ZERO LATENCY's band cascades as one chain, planned once for many blocks: the running bands
    // in order and their design counts, listed again when bandLinkChanges moves (apply(), a band
    // leaving, a cascade's section count changing), and the writes to their states outside it.
    ChainCache bandChain;
    uint32_t bandLinkChanges = 1;
    uint32_t bandListMadeAt = 0;
    uint32_t bandStateWrites = 0;
    std::array<ChainLink, numBands> runningLinks {};
    std::array<uint8_t, numBands> runningBand {};
    std::array<uint32_t, numBands> runningDesigns {};
    std::array<uint32_t, numBands> cascadeDesigns {};   // per band, counts the writes to its cascade
    int32_t numRunning = 0;
    ChainCache correctionChain { true }; // the FIR modes' corrections, planned once for many blocks
    uint32_t correctionStateWrites = 0; // counts the writes to the corrections' states outside their chain
    // Counts the changes to which corrections run and how (apply(), a correction starting, going
    // idle or waking): the list below and the chain's links are made again when it moves. It
    // starts apart from the count the list was last made at, so the first block makes it.
    uint32_t correctionLinkChanges = 1;
    uint32_t correctionListMadeAt = 0;
    std::array<ChainLink, numBands> correcting {};
    std::array<uint8_t, numBands> correctingBand {};   // the band of each correcting link
    std::array<uint32_t, numBands> correctingDesigns {};
    // Per band, counts the writes to its dynamicCascade: the chain reads a link's coefficients
    // again when its count moves. Kept together, as every block reads the correcting bands' counts.
    std::array<uint32_t, numBands> designCounts {};
    void gatherCorrectingDesigns() noexcept;   // correctingDesigns of the correcting links
    int32_t numCorrecting = 0;
    Biquad solo;
    std::array<std::array<double, 2>, 2> soloState {};
    bool soloActive = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain { 1.0f };
    std::atomic<float> autoGainDb { 0.0f }; // stored once per design change
    float attackCoeff = 0.01f;
    float releaseCoeff = 0.001f;
    std::array<Colour, 2> colourState {};
    Biquad consoleLowPass;

    // FIR path.
    int32_t numSlots = 0;
    int32_t currentSlot = 0;
    int32_t blockPosition = 0;
    int32_t ringLength = 0;
    int32_t ringWrite = 0;
    std::unique_ptr<SplitFft> fft;      // both channels in one complex transform
    std::array<FirChannel, 2> fir;
    std::vector<float> fftWork;
    // A long linear-phase kernel of gentle bands often leaves every head partition out. Then the
    // head's transforms wait: each boundary's window (both channels, as the transform would take
    // them) goes into its slot here, and the newest `headStale` slots are transformed only once a
    // set multiplies the head again, so its delay line is then as if they had run all along.
    std::vector<float> headWindows;     // 2 fftSize per slot: the left window, then the right
    int32_t headStale = 0;
    bool transformShortcuts = true;
    bool detectorRunAhead = true;
    bool plainFirRuns = false;
    bool designShortcuts = true;
    std::array<FirStage, FirLayout::numStages> stages;
    int32_t boundaryCount = 0;          // head boundaries so far (wraps), for the stages' phases
    FirLayout activeLayout;             // the layout of the current phase mode's kernels (set with the latency): the stages that run
    int32_t firSimd = 0;                // the multiply-accumulate's width: 0 SSE, 1 AVX, 2 AVX-512
    FirKernelSet* currentSet = nullptr;
    FirKernelSet* oldSet = nullptr;
    int32_t crossfadeRemaining = 0;
    int32_t crossfadeLength = 2048;
    std::atomic<FirKernelSet*> handOver { nullptr };
    std::array<std::atomic<FirKernelSet*>, numRetireSlots> retireSlots {};
    EqSettings pendingSettings;
    std::atomic<int32_t> pendingSpin { 0 };
    std::atomic<int32_t> requestCounter { 0 };
    std::atomic<int32_t> handledCounter { 0 };
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (BandEq)
};

// The lowest set bit of a non-zero mask.
inline int lowestBit (uint32_t mask) noexcept
{
#if defined (__GNUC__)
    return __builtin_ctz (mask);
#else
    int k = 0;
    while ((mask & 1u) == 0)
    {
        mask >>= 1;
        ++k;
    }
    return k;
#endif
}

// Inline, as every block of every dynamic band asks for it.
inline float BandEq::dynamicGainFor (float envelope, float thresholdDb, float rangeDb) noexcept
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

inline float BandEq::dynamicGainWithin (const GainBounds& bounds, float envelope, float thresholdDb, float rangeDb) noexcept
{
    if (envelope <= bounds.quiet)
        return bounds.quietGain; // silence: the same move, without the logarithm
    if (envelope >= bounds.loud)
        return rangeDb;
    return dynamicGainFor (envelope, thresholdDb, rangeDb);
}

inline bool BandEq::bandIsDynamic (const EqBand& band) noexcept
{
    return band.on && band.dynamic && isDynamicType (band.type) && band.rangeDb != 0.0f;
}

inline float BandEq::bandDynamicGain (size_t band) const noexcept
{
    const auto& state = bands[band];
    return dynamicGainWithin (state.gainBounds, envelopes[band], state.band.thresholdDb, state.band.rangeDb);
}

} // namespace torvelin::mix
