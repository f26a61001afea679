#pragma once

// The equaliser as it ran before its FIR modes' per-block control was streamlined (the dynamic
// bands' list, the output stage over whole runs, the ring copies): kept unchanged but for its
// namespace and for the band chains, kernel design and detectors, which it shares with the
// product, as the bit-exact reference that work is held to.

#include "dsp/mix/BandEqualiser.h"

namespace torvelin::mix::controlbefore
{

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
    };

    struct BandState
    {
        EqBand band;
        double smoothedFreq = 1000.0;
        double smoothedQ = 1.0;
        double smoothedGain = 0.0;          // dB
        bool active = false;
        int32_t designedCount = -1;         // -1 forces a full redesign
        std::array<float, maxSections> warps {};
        BiquadCascade cascade;
        std::array<CascadeState, 2> cascadeState {};
        double lastDynamicGain = 0.0;       // dB, as last designed
        Biquad detector;
        std::array<std::array<double, 2>, 2> detectorState {};
        float envelope = 0.0f;
        GainBounds gainBounds;              // for the band's threshold and range
        float dynamicGain = 0.0f;           // dB
        BiquadCascade dynamicCascade;       // FIR path correction filter
        int32_t dynamicCount = 0;
        std::array<CascadeState, 2> dynamicState {};
        bool dynamicIdle = false;           // designed for 0 dB and settled: the correction passes the signal
        // What the first sections' redesigns keep of their corners (read on redesigns only, so kept
        // apart from the fields every sample reads).
        std::array<WarpSearchGrid, 2> grids {};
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

    void processFir (float* const* channels, int numChannels, int numSamples) noexcept;
    void retireKernels (FirKernelSet* set) noexcept;
    void releaseKernels() noexcept;

    void setOffline (bool isOffline) noexcept { offline = isOffline; }
    // Caps the convolution's vector width (0 SSE, 1 AVX, 2 AVX-512; never above what the processor
    // has) after prepare. Every width gives the same bits: for comparisons.
    void limitConvolutionSimd (int level) noexcept { firSimd = std::min (firSimd, level); }
    int getConvolutionSimd() const noexcept { return firSimd; }
    int getLatency() const noexcept { return latency; }
    double getSampleRate() const noexcept { return sampleRate; }
    const EqSettings& getSettings() const noexcept { return current; }
    float getAutoGainDb() const noexcept { return autoGainDb; }
    int getCrossfadeRemaining() const noexcept { return crossfadeRemaining; }
    bool hasKernels() const noexcept { return currentSet != nullptr; }
    const FirKernelSet* getCurrentKernels() const noexcept { return currentSet; }
    bool isWorkerRunning() const noexcept { return worker != nullptr && worker->isThreadRunning(); }
    const juce::Thread* getWorker() const noexcept { return worker.get(); }
    const BandState& getBandState (int index) const noexcept { return bands[(size_t) index]; }

    // The band chains are the product's (held to their own references); only the control
    // around them is this copy's.
    using ChainLink = torvelin::mix::BandEq::ChainLink;
    // Samples per band and wavefront step in filterChain: enough that a band's state stays in
    // registers over several samples, few enough that several bands run side by side.
    // A run of samples through a chain of bands, in order (the band cascades of ZERO LATENCY, the
    // dynamic corrections of the FIR modes).
    static void filterChain (const ChainLink* chain, int numLinks, float* left, float* right, int numSamples) noexcept
    {
        torvelin::mix::BandEq::filterChain (chain, numLinks, left, right, numSamples);
    }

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
        std::vector<std::complex<float>> delayLine;     // numBins * slots
        std::vector<std::complex<float>> accumulator;   // numBins
        std::vector<float> previousBlock, currentBlock, outCurrent, outOld;
        std::vector<float> ring;
    };

    void processIir (float* const* channels, int numChannels, int numSamples) noexcept;
    void processDelayOnly (float* const* channels, int numChannels, int numSamples) noexcept;
    void updateBands (int numSamples) noexcept;
    void updateDynamicCorrections() noexcept;
    void updateAnalysis() noexcept;
    void requestKernels() noexcept;
    void designDetector (BandState& state) noexcept;
    bool bandIsDynamic (const EqBand& band) const noexcept;
    float bandDynamicGain (const BandState& state) const noexcept;
    void runDetectors (const float* left, const float* right, int numSamples, bool firPath) noexcept;
    float colour (float x, int channel) noexcept;
    // One output sample before the output gain: the solo band's pass over the dry input, or the
    // bands' output through the model's colour.
    void voiceSample (float dryL, float dryR, float bandL, float bandR, bool stereo, float& left, float& right) noexcept;
    bool outputStage (float& left, float& right) noexcept;
    void clearFilterStates() noexcept;
    void blockBoundary (bool stereo) noexcept;
    void computeOutput (const FirKernelSet& set, bool old, bool stereo) noexcept;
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
        std::array<std::vector<std::complex<float>>, 2> delayLine;  // [channel] bins * numSlots
        std::array<std::array<std::vector<std::complex<float>>, 2>, 2> accumulator; // [role][channel] bins
        std::array<std::array<std::vector<float>, 2>, 2> output;    // [role][channel] 2P: two output blocks
        std::vector<float> work;        // real, imaginary and the transform's work arrays, 2P each
    };
    void runStage (FirStage& stage, int localBoundary, bool stereo, bool catchUp) noexcept;
    void stageProducts (FirStage& stage, const FirKernelSet& set, int s, int role, int slotsBack,
                        int firstBin, int endBin, bool stereo) noexcept;
    void stageInverse (FirStage& stage, int role, int writeAt, bool stereo) noexcept;
    void clearRings() noexcept;

    double sampleRate = 44100.0;
    EqSettings current;
    bool firstUse = true;
    bool designPending = true;
    bool offline = false;
    EqDetectorBank detectors;
    uint32_t detectorKey = 0;           // the bands the detectors were laid out for, and the path
    bool detectorLayoutDirty = true;    // a detector filter or a stereo mode changed since
    int32_t latency = 0;
    std::array<BandState, numBands> bands {};
    Biquad solo;
    std::array<std::array<double, 2>, 2> soloState {};
    bool soloActive = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain { 1.0f };
    float autoGainDb = 0.0f;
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

} // namespace torvelin::mix::controlbefore
