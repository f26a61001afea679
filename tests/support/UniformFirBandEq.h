#pragma once

// The equaliser as it ran its FIR modes before the non-uniform partitioning: one uniformly
// partitioned convolution of 256-sample partitions over the whole kernel. Kept unchanged but for
// its namespace, as the reference the faster convolution is held to.

#include "dsp/AnalysisFeeds.h"
#include "dsp/SplitFft.h"
#include "dsp/mix/EqDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace torvelin::mix::uniform
{

// One FIR design: the partitioned spectra of the equaliser's 2x2 channel matrix. Allocated by the
// designer; freed by the worker (or, offline, by the audio thread), never by the real-time path.
struct FirKernelSet
{
    int32_t partitionCount = 0;  // ceil(N / 256)
    int32_t latency = 0;         // the latency this set was designed for
    bool midSide = false;        // any band works on MID or SIDE: the cross kernels are needed
    // [0] left from left, [1] right from right, [2] left from right, [3] right from left;
    // partitionCount * 257 bins each (the cross kernels stay empty without mid/side).
    std::array<std::vector<std::complex<float>>, 4> spectra;
};

// Designs a kernel set for the settings' phase mode and resolution from the bands' exact analog
// responses. Pure apart from allocating its result.
std::unique_ptr<FirKernelSet> designFirKernels (const EqSettings& settings, double sampleRate, int partitionSize);

// The mix rack's 24-band equaliser. ZERO LATENCY runs one biquad cascade per band, redesigned on the
// audio thread every 16 samples while parameters glide. NATURAL PHASE and LINEAR PHASE run one FIR
// per channel pair as a uniformly partitioned convolution; its kernels come from a low-priority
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
    // The FIR modes' control period, as the product's (BandEq::firControlSamples) has it.
    static constexpr int controlSamples = 128;

    using CascadeState = std::array<double, 2 * maxSections>;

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
        float dynamicGain = 0.0f;           // dB
        BiquadCascade dynamicCascade;       // FIR path correction filter
        std::array<WarpSearchGrid, 2> dynamicGrids {}; // its sections' warp search frequencies
        int32_t dynamicCount = 0;
        std::array<CascadeState, 2> dynamicState {};
        bool dynamicIdle = false;           // designed for 0 dB and settled: the correction passes the signal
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

    void processFir (float* const* channels, int numChannels, int numSamples) noexcept;
    void retireKernels (FirKernelSet* set) noexcept;
    void releaseKernels() noexcept;

    void setOffline (bool isOffline) noexcept { offline = isOffline; }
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
        std::vector<std::complex<float>> delayLine;     // numBins * slots
        std::vector<std::complex<float>> accumulator;   // numBins
        std::vector<float> previousBlock, currentBlock, outCurrent, outOld;
        std::vector<float> ring;
    };

    void processIir (float* const* channels, int numChannels, int numSamples) noexcept;
    void processDelayOnly (float* const* channels, int numChannels, int numSamples) noexcept;
    void updateBands (int numSamples) noexcept;
    // The product's control rate for the corrections (so the renders compared differ in their
    // convolution only): a redesign for a move of more than 0.02 dB every controlSamples samples,
    // and in between only for one of more than 0.1 dB.
    void updateDynamicCorrections (bool control) noexcept;
    int sinceControl = controlSamples;
    void updateAnalysis() noexcept;
    void requestKernels() noexcept;
    void designDetector (BandState& state) noexcept;
    bool bandIsDynamic (const EqBand& band) const noexcept;
    float bandDynamicGain (const BandState& state) const noexcept;
    // One band of a chain: its filter, its state (both channels) and its stereo mode.
    struct ChainLink
    {
        const BiquadCascade* cascade;
        CascadeState* state;
        int32_t stereo;
    };
    static void filterByStereo (const BiquadCascade& cascade, CascadeState* state, int32_t stereo,
                                float& left, float& right) noexcept;
    static void filterChain (const ChainLink* chain, int numLinks, float* left, float* right, int numSamples) noexcept;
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
    void clearRings() noexcept;

    double sampleRate = 44100.0;
    EqSettings current;
    bool firstUse = true;
    bool designPending = true;
    bool offline = false;
    bool useAvx = false;                // the detectors may run four to a register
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

// One sample of both channels through one band, by its stereo mode.
inline void BandEq::filterByStereo (const BiquadCascade& c, CascadeState* state, int32_t stereo,
                                    float& left, float& right) noexcept
{
    switch ((StereoMode) stereo)
    {
        case StereoMode::left:
            left = runCascade (c, state[0].data(), left);
            break;
        case StereoMode::right:
            right = runCascade (c, state[1].data(), right);
            break;
        case StereoMode::mid:
        {
            const float side = (left - right) * 0.5f;
            const float mid = runCascade (c, state[0].data(), (left + right) * 0.5f);
            left = mid + side;
            right = mid - side;
            break;
        }
        case StereoMode::side:
        {
            const float mid = (left + right) * 0.5f;
            const float side = runCascade (c, state[0].data(), (left - right) * 0.5f);
            left = mid + side;
            right = mid - side;
            break;
        }
        case StereoMode::stereo:
        default:
        {
            // Both channels section by section, side by side.
            double* sl = state[0].data();
            double* sr = state[1].data();
            double yl = left, yr = right;
            for (int i = 0; i < c.count; ++i)
                runBiquadPair (c.biquads[(size_t) i], sl + 2 * i, sr + 2 * i, yl, yr);
            left = (float) yl;
            right = (float) yr;
            break;
        }
    }
}

// A run of samples through a chain of bands, as a wavefront: at each step every band takes the
// sample the band before it finished at the step before. A band's recursion waits on its own
// previous sample only, so the bands of one step are independent and the processor runs them side
// by side, where sample after sample through band after band would wait on each in turn. Each
// value goes through exactly the arithmetic of the plain order.
inline void BandEq::filterChain (const ChainLink* chain, int numLinks, float* left, float* right, int numSamples) noexcept
{
    const int steps = numSamples + numLinks - 1;
    for (int t = 0; t < steps; ++t)
    {
        const int first = std::max (0, t - numSamples + 1);
        const int last = std::min (numLinks - 1, t);
        for (int k = first; k <= last; ++k)
        {
            const auto& link = chain[k];
            const int i = t - k;
            filterByStereo (*link.cascade, link.state, link.stereo, left[i], right[i]);
        }
    }
}

} // namespace torvelin::mix::uniform
