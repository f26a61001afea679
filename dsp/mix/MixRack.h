#pragma once

#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/EqDesign.h"
#include "dsp/mix/RackSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace torvelin::mix
{

enum class RackStage : int32_t
{
    eq = 0,
    comp,
    tape,
    drift
};

enum class CompType : int32_t
{
    off = 0,
    fet,
    opto,
    bus,
    variMu
};

using RackOrder = std::array<RackStage, 4>;

// The 24 orders of the four stages: every permutation of (EQ, COMP, TAPE, DRIFT) in lexicographic
// order, built once.
const std::array<RackOrder, 24>& rackOrders();

// The last stage of the audio road: equaliser, compressor, tape and drift in any of 24 orders. It
// fades itself in and out with Mix Rack On and keeps a dry path delayed by the equaliser's latency,
// so switching it (or A/B Dry) never shifts the timing.
class MixRack
{
public:
    // A cookbook filter with its own state, run in transposed direct form II in double precision
    // once designed.
    struct RackFilter
    {
        Biquad coefficients;
        std::array<double, 2> state {};
        bool designed = false;

        double process (double x) noexcept { return designed ? runBiquad (coefficients, state.data(), x) : x; }
    };

    // A compressor character at an amount and speed (both 0..100).
    struct CompressorDesign
    {
        double attack = 0.01;         // seconds
        double release = 0.1;         // seconds; FET and VARI-MU lengthen it with the reduction
        double drive = 0.0;
        double knee = 6.0;            // dB
        double ratio = 2.0;           // VARI-MU: the ratio at the threshold, rising with the level
        double detectorTime = 0.008;  // seconds
        bool autoRelease = false;     // BUS: release follows the recent reduction
        bool twoStage = false;        // VARI-MU: fast and slow followers
    };

    static CompressorDesign compressorDesign (int type, float amount, float speed) noexcept;

    // Gain reduction in dB (positive) for a level `overDb` above the threshold.
    static double compressorReduction (double overDb, double kneeDb, double ratio) noexcept;

    MixRack();
    ~MixRack();

    void prepare (double sampleRate, int blockSize);
    void setSettings (const RackSettings& settings) noexcept;
    // For a chunk whose settings are the last ones given to setSettings: what setSettings would
    // do again with them. Only while settingsPending() is false.
    bool settingsPending() const noexcept { return ! settingsSeen || eq.needsApply(); }
    void keepSettings() noexcept { eq.keepSettings(); }
    void process (juce::AudioBuffer<float>& buffer, int numSamples, bool abDry) noexcept;
    // True when process would leave the buffer as it is (the rack off and no latency to keep).
    bool passesThrough (bool abDry) const noexcept { return ! runsFor (abDry) && eq.getLatency() == 0; }
    void reset() noexcept;

    void setNonRealtime (bool offline) noexcept { eq.setOffline (offline); }
    int getLatencySamples() const noexcept { return eq.getLatency(); }
    float getGainReduction() const noexcept { return gainReduction.load (std::memory_order_relaxed); }
    const RackSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Audio-EQ-cookbook design into one of the rack's filters (type 0 low-pass, 1 high-pass,
    // 2 peaking, 3 low shelf, 4 high shelf, 5 first-order low-pass, 6 first-order high-pass; any
    // other type is the identity). The filter's state is left alone.
    void designFilter (RackFilter& filter, int type, double freqHz, double q, double gainDb) const noexcept;

    BandEq& getEqualiser() noexcept { return eq; }
    const BandEq& getEqualiser() const noexcept { return eq; }

private:
    struct Compressor
    {
        double programmeMeanSquare = 0.016;
        float peak = 0.0f;
        float detector = 0.0f;
        float fast = 0.0f;
        float slow = 0.0f;
        float reduction = 0.0f;     // dB, positive = reduction
        float history = 0.0f;
        float averageReduction = 0.0f;
        double makeUpLog = 0.0;     // the make-up gain's natural logarithm
        std::array<double, 4> driveDc {}; // per channel: previous input, previous output
    };

    struct DriftGenerator
    {
        float previous = 0.0f;
        float next = 0.0f;
        float phase = 1.0f;
        uint32_t seed = 0;
    };

    bool runsFor (bool abDry) const noexcept
    {
        return (rackOnGain.getCurrentValue() > 0.0f || rackOnGain.getTargetValue() > 0.0f) && ! abDry;
    }
    void processEq (float* left, float* right, int numSamples) noexcept;
    void processCompressor (float* left, float* right, int numSamples) noexcept;
    void processTape (float* left, float* right, int numSamples) noexcept;
    void processTapeStereo (float* left, float* right, int numSamples) noexcept;
    void processDrift (float* left, float* right, int numSamples) noexcept;
    void resetCompressor() noexcept;
    bool statesFinite() const noexcept;
    void reseedDrift() noexcept;

    double sampleRate = 44100.0;
    RackSettings settings;
    juce::AudioBuffer<float> dryBuffer { 2, 0 }, scratchBuffer { 2, 0 };
    bool settingsSeen = false;
    std::array<std::vector<float>, 2> dryRings { std::vector<float> (1024, 0.0f), std::vector<float> (1024, 0.0f) };
    int dryWrite = 0;
    int dryLatency = 0; // the latency the dry ring was last read with
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> rackOnGain, driftAmount, tapeAmount, compMixAmount;
    std::atomic<float> gainReduction { 0.0f };
    BandEq eq;
    Compressor comp;
    // Compressor detector high-pass, tape bump, tape low-pass, tape high-pass; left and right each.
    RackFilter detectorHpL, detectorHpR, bumpL, bumpR, tapeLpL, tapeLpR, tapeHpL, tapeHpR;
    float tapeDesigned = -1.0f;
    std::array<double, 4> tapeDc {}; // per channel: previous shaped, previous output
    std::array<DriftGenerator, 4> drift {};
    std::array<std::vector<float>, 2> driftLines { std::vector<float> (8192, 0.0f), std::vector<float> (8192, 0.0f) };
    int driftWrite = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driftActive;

    JUCE_DECLARE_NON_COPYABLE (MixRack)
};

} // namespace torvelin::mix
