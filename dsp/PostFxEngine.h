#pragma once

#include "dsp/FdnReverb.h"
#include "dsp/GrainShifter.h"
#include "dsp/PartitionedConvolution.h"
#include "dsp/IirSection.h"
#include "dsp/RbjBiquad.h"
#include "dsp/BlockTransport.h"
#include "dsp/EffectSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace torvelin
{

// The second engine of FX modes 0-6. Ten switchable effects in slot order TAPE, REEL, DELAY, REVERB,
// TAPE STOP, MUFFLE, PITCH, VOX, DRUMS, SLICE, each faded in and out by its own 30 ms gate so a turn
// of the cube never clicks, followed by the reverb tails and an output stage (tilt, low cut, width).
// Every sample passes the effects in the fixed order SLICE, TAPE, PITCH, VOX, (history write), REEL,
// TAPE STOP, DELAY, DRUMS, MUFFLE, REVERB. Everything is allocated in prepare; process neither
// allocates nor locks for chunks up to the prepared length.
class PostFxEngine
{
public:
    static constexpr int numSlots = numPostFxSlots;
    static constexpr int idleLimit = 1 << 30;
    static constexpr int delayLineSize = 524288;
    static constexpr int wowRingSize = 8192;
    static constexpr int smallRingSize = 4096;
    static constexpr float gateFloor = 1.0e-4f;

    PostFxEngine();
    ~PostFxEngine();

    // Sizes and clears every ring and buffer, designs the fixed filters, builds the reverb impulse
    // and installs it in the convolution when the rate changed (at the same rate the installed
    // one is kept), then resets the effect states. Allocates.
    void prepare (double sampleRate, int maxBlockSize);

    // Clears the effect states (filters, tails, followers); rings, indices, phases, gates and
    // smoothers stay where they are.
    void reset() noexcept;

    // Replaced between chunks by the processor's remap; read throughout the next chunk.
    void setSettings (const PostFxSettings& s) noexcept { settings = s; }
    const PostFxSettings& getSettings() const noexcept { return settings; }

    // Per-chunk inputs, set by the processor before every process call.
    void setIntensity (float v) noexcept { intensity = juce::jlimit (0.0f, 100.0f, v); }
    void setHiss (float amount) noexcept { hissAmount = juce::jlimit (0.0f, 1.0f, amount); }
    void setLevelsEnabled (bool on) noexcept { autoLevelOn = on; }

    // Renders a one- or two-channel chunk in place. A mono chunk runs through both paths and keeps
    // the right path's result.
    void process (juce::AudioBuffer<float>& chunk, const BlockTransport& transport) noexcept;

    // The convolution reverb's impulse: 30 ms of silence, then 4.2 s of twice low-passed noise
    // decaying by 60 dB, each channel scaled to unit energy. A fixed seed makes it the same every time.
    static juce::AudioBuffer<float> makeReverbImpulse (double sampleRate);

    // One step of the 48-bit linear congruential generator (the drand48 constants, as juce::Random
    // uses): a uniform number in [0, 0.9999999].
    static double nextUniform (uint64_t& state) noexcept
    {
        // Unsigned wrap-around keeps the low 48 bits exact, so masking gives the product mod 2^48.
        state = (state * 0x5DEECE66DULL + 11ULL) & ((1ULL << 48) - 1ULL);
        const auto top = (uint32_t) (state >> 16);
        return std::min ((double) top * (1.0 / 4294967296.0), 0.9999999);
    }

    // 4-point cubic Hermite (Catmull-Rom) interpolation between y0 and y1 at fraction t in [0, 1),
    // the read rule of every ring in the engine.
    static float hermite (float ym1, float y0, float y1, float y2, float t) noexcept
    {
        return hermiteOf (ym1, y0, y1, y2, t);
    }

    // Inspection, for the tests' and the editor's benefit.
    double getSampleRate() const noexcept { return sampleRate; }
    float getGate (int slot) const noexcept { return gates[slot].getCurrentValue(); }
    bool isGateMoving (int slot) const noexcept { return gates[slot].isSmoothing(); }
    float getDelayTargetSamples() const noexcept { return delaySamples.getTargetValue(); }
    float getFeedbackCeiling() const noexcept { return feedbackCeiling; }
    float getIntensityCurve() const noexcept { return curve; }
    float getOutputTiltDb() const noexcept { return tiltCache; }
    float getOutputLowCutHz() const noexcept { return lowCutCache; }
    float getWidthTarget() const noexcept { return widthSmooth.getTargetValue(); }
    float getDampingHz() const noexcept { return dampCache; }
    float getToneHz() const noexcept { return toneCache; }
    int getReverbKind() const noexcept { return reverbKindNow; }
    int getDelayMode() const noexcept { return delayModeNow; }
    int getHistorySize() const noexcept { return historyMask + 1; }
    int64_t getHistoryCount() const noexcept { return historyCount; }
    int getConvolutionIrSize() const noexcept { return convolution.getImpulseLength(); }
    int getReverbOffCount() const noexcept { return reverbOffCount; }
    int getConvolutionIdle() const noexcept { return convIdle; }
    int getFdnIdle (int k) const noexcept { return fdnIdle[k]; }
    bool isDelaySilent() const noexcept { return delaySilent; }

    // The shortcuts for shut effects and rung-out lines are on by default; switched off, every
    // chunk takes the full per-sample path, the reference the shortcuts must match bit for bit.
    void setShortcuts (bool on) noexcept { shortcuts = on; }
    bool isOutputStageActive() const noexcept { return outputStageActive; }
    float getMuffleCutoff() const noexcept { return muffleCutoff.getCurrentValue(); }
    float getFeedbackGate() const noexcept { return feedbackGate; }

private:
    using Coefs = juce::dsp::IIR::Coefficients<float>;
    using Svf = juce::dsp::StateVariableTPTFilter<float>;

    // Per channel, seven sections each: index channel * tapeFiltersPerChannel + one of these.
    enum TapeFilter : int { toneLowPass = 0, bumpLowPass, bumpHighPass, hissHighPass, reelLowPass5200, reelLowPass9000,
                            stopLowPass, tapeFiltersPerChannel };

    // DRUMS: the six shaping sections (left, right) redesigned from the amounts, then the fixed ones.
    enum DrumFilter : int { snapShelfL = 0, snapShelfR, thumpShelfL, thumpShelfR, thumpPeakL, thumpPeakR,
                            snapHighPassL, snapHighPassR, crunchLowPassL, crunchLowPassR, widthMidHighPass,
                            widthSideHighPass, numDrumFilters };

    // What every effect of one sample sees: the beat position and the gate values after this
    // sample's step.
    struct SampleFrame
    {
        double beat = 0.0;
        int index = 0;
        float gate[numSlots] {};
    };

    // Per-chunk steps.
    void updateChunkState (const BlockTransport& transport) noexcept;
    void designVox() noexcept;
    void designDrums() noexcept;
    void designOutputStage (float tilt, float lowCut) noexcept;

    // The effects, per sample, in the order the signal passes them. Each keeps its rings current on
    // every sample and does its gated work only while its gate is above gateFloor.
    void runSlice (float& l, float& r, const SampleFrame& f) noexcept;
    void runPitch (float& l, float& r, const SampleFrame& f) noexcept;
    void runVox (float& l, float& r, const SampleFrame& f) noexcept;
    void writeHistory (float l, float r) noexcept;

    // TAPE and REEL take their drive's tanh for a run of samples at once (lanetanh, the C
    // library's bits): a first pass keeps the stage's rings and followers and gathers the drive's
    // arguments (neither stage's arguments depend on its own output), the batch runs, and a second
    // pass finishes each sample. TAPE STOP's sound is computed in REEL's first pass (it reads the
    // history as it stands at that sample) and mixed in after REEL.
    static constexpr int laneRun = 64;
    struct TapeStep { float c, norm, hissGain, g; bool on; };
    struct ReelStep { float g, fade; bool on; };
    struct StopStep { float k, out[2]; bool mix; };
    void runTapeWow (int n, bool tapeMayRun, double* sines) noexcept;
    bool runTapeFront (float l, float r, const SampleFrame& f, const double* wow, float* args, TapeStep& step) noexcept;
    void runTapeBack (float& l, float& r, const float* tanhs, const TapeStep& step) noexcept;
    bool runReelFront (const SampleFrame& f, float* args, ReelStep& step) noexcept;
    void runReelBack (float& l, float& r, const float* tanhs, const ReelStep& step) noexcept;
    void runTapeStopFront (const SampleFrame& f, StopStep& step) noexcept;
    static void mixTapeStop (float& l, float& r, const StopStep& step) noexcept;
    // A run's first pass (SLICE, TAPE's first part) and its middle one (TAPE's second part to
    // REEL's first and TAPE STOP's sound), each one loop with its stages inlined; they return
    // whether TAPE, and REEL, ran on a sample of the run.
    bool runSliceAndTapeFront (const SampleFrame* frames, int m, float* runL, float* runR, const double* wow, float* drive,
                               TapeStep* tapeSteps) noexcept;
    bool runTapeToReelFront (const SampleFrame* frames, int m, float* runL, float* runR, float* drive, const TapeStep* tapeSteps,
                             ReelStep* reelSteps, StopStep* stopSteps) noexcept;
    void runReelToSend (const SampleFrame* frames, int m, const float* runL, const float* runR, const float* drive,
                        const ReelStep* reelSteps, const StopStep* stopSteps, float* left, float* right) noexcept;
    void runDelay (float& l, float& r, const SampleFrame& f) noexcept;
    void runDrums (float& l, float& r, const SampleFrame& f) noexcept;
    void runMuffle (float& l, float& r, const SampleFrame& f) noexcept;
    void runReverbSend (float& l, float& r, const SampleFrame& f) noexcept;
    void advanceFeedbackGate (float delayInput) noexcept
    {
        // Echoes that outlive 4 s of silent input fade out within 2 s; new input brings them back.
        if (std::abs (delayInput) > 3.0e-4f)
        {
            quietCount = 0;
            feedbackGate = std::min (1.0f, feedbackGate + 0.002f);
        }
        else
        {
            if (quietCount < idleLimit)
                ++quietCount;
            if (quietCount > (int) (4.0 * sampleRate))
                feedbackGate = std::max (0.0f, feedbackGate - (float) (1.0 / (2.0 * sampleRate)));
        }
    }

    // DELAY with its lines and taps at zero and its gate shut for the chunk: every read, write and
    // wet term would be zero; the input filters, the quiet count and the smoothers move on.
    void runSilentDelay (float l, float r, float gate) noexcept
    {
        delaySamples.getNextValue();
        advanceFeedbackGate (gate * delayInFilters[1].processSample (delayInFilters[0].processSample ((l + r) * 0.5f)));
        delayIndex = (delayIndex + 1) & (delayLineSize - 1);
        delayMixSmooth.getNextValue();
    }

    // Every gate shut for the whole chunk: each effect passes the sample unchanged, so only what
    // the per-sample path keeps moving while its gate is shut moves on (rings, indices, followers,
    // the delay's ringing out and the reverb send's filters), in the same order and arithmetic.
    void runShut (float* left, float* right, int n) noexcept;

    // Move filter states on over a run of input whose filtered output is not needed.
    static void runSection (IirSection& f, const float* x, int n) noexcept;
    // runShut with the delay silent: what follows the input moves on in one pass (the tape's
    // phases and envelope, TAPE STOP's activity, the feedback gate, the VOX and PITCH lines, the
    // delay's input filters and the REVERB send's filters), each with its own arithmetic.
    void runShutFollowers (const float* left, const float* right, int n) noexcept;
    void runSectionsOnMid (IirSection& first, IirSection& second, const float* left, const float* right, int n) noexcept;

    // After the sample loop: the FdnReverbs and the convolution add their wet signal.
    void runReverbTails (juce::AudioBuffer<float>& chunk, int numChannels, int n, float amountAtStart) noexcept;
    void runOutputStage (juce::AudioBuffer<float>& chunk, int numChannels, int n) noexcept;

    float hz (double frequency) const noexcept; // held at or below 0.45 x the sample rate

    // The four taps and the fraction of a Hermite read of a power-of-two ring at a fractional
    // position; negative positions wrap.
    struct RingPoint
    {
        int64_t i0, i1, i2, i3;
        float t;
    };
    static RingPoint ringPoint (int64_t mask, double position) noexcept
    {
        const double floorPos = std::floor (position);
        const auto base = (int64_t) floorPos;
        return { (base - 1) & mask, base & mask, (base + 1) & mask, (base + 2) & mask, (float) (position - floorPos) };
    }
    static float readAt (const float* ring, const RingPoint& p) noexcept
    {
        return hermite (ring[p.i0], ring[p.i1], ring[p.i2], ring[p.i3], p.t);
    }

    static float readRing (const float* ring, int64_t mask, double position) noexcept
    {
        return readAt (ring, ringPoint (mask, position));
    }

    // hermite's arithmetic on floats or, lane by lane, on a register of them.
    template <typename Value>
    static Value hermiteOf (Value ym1, Value y0, Value y1, Value y2, Value t) noexcept
    {
        const Value c1 = (y1 - ym1) * 0.5f;
        const Value v = y0 - y1 + c1;
        const Value c3 = (y2 - y0) * 0.5f + v + (y0 - y1);
        return ((c3 * t - (v + c3)) * t + c1) * t + y0;
    }

    // readRing of two rings of one size at one position: the position is split once, and the two
    // reads run side by side in one register (each lane the scalar read's arithmetic).
    static void readRingPair (const float* ringA, const float* ringB, int64_t mask, double position,
                              float& a, float& b) noexcept
    {
        typedef float Lanes __attribute__ ((vector_size (16)));
        const auto p = ringPoint (mask, position);
        const Lanes y = hermiteOf (Lanes { ringA[p.i0], ringB[p.i0], 0.0f, 0.0f }, Lanes { ringA[p.i1], ringB[p.i1], 0.0f, 0.0f },
                                   Lanes { ringA[p.i2], ringB[p.i2], 0.0f, 0.0f }, Lanes { ringA[p.i3], ringB[p.i3], 0.0f, 0.0f },
                                   Lanes { p.t, p.t, 0.0f, 0.0f });
        a = y[0];
        b = y[1];
    }
    float readHistory (int channel, double position) const noexcept;

    // x modulo a positive period, in [0, period): beat positions before zero count back from the end.
    static double wrapInto (double x, double period) noexcept;

    PostFxSettings settings;
    double sampleRate = 44100.0;
    float intensity = 35.0f;
    float hissAmount = 1.0f;
    uint64_t noiseState = 31390;
    float envelope = 0.0f, attackCoef = 0.0f, releaseCoef = 0.0f;
    int historyMask = 0x7FFFF;
    juce::AudioBuffer<float> historyRing;
    int64_t historyCount = 0;
    juce::AudioBuffer<float> wowRing;
    int wowIndex = 0;
    double wowPhases[3] {};
    // TAPE's wow (0.55 Hz), flutter (6.3 Hz) and slow drift (1.7 Hz), and their phase steps per
    // sample at the prepared rate.
    static constexpr double wowRates[3] { 0.55, 6.3, 1.7 };
    double wowSteps[3] {};
    IirSection tapeFilters[2 * tapeFiltersPerChannel];

    // Four second-order sections side by side, one SSE register wide: the TAPE and REEL sections
    // of both channels (and TAPE's hiss beside its tone) run as one. Their states live here, lane
    // by lane (the tapeFilters sections keep only the designs), and their coefficients are taken
    // from the designs on the first sample of every chunk, after the chunk's redesigns.
    struct SectionLanes
    {
        alignas (16) float k[5][4] {};
        alignas (16) float s1[4] {};
        alignas (16) float s2[4] {};

        void take (const IirSection* const (&sections)[4]) noexcept;
        void clear() noexcept;
    };
    SectionLanes tapeLanes[3]; // tone (left, right) and hiss (left, right); bump low-pass; bump high-pass
    SectionLanes reelLanes[2]; // 9000 Hz low-pass (left, right); 5200 Hz low-pass
    void takeLaneDesigns() noexcept;
    IirSection delayInFilters[2];   // high-pass 250 Hz, low-pass 3500 Hz, on the mid signal
    IirSection reverbSendFilters[2];
    float delayTapStates[2] {};
    float dampCoef = 0.0f;
    int quietCount = 0;
    float feedbackGate = 1.0f;
    bool autoLevelOn = false;
    bool stopping = false;
    double stopReadPos = 0.0;
    float stopActivity = 0.0f, stopActivityCoef = 0.01f;
    float stopOut[2] {};
    std::vector<float> delayRingA, delayRingB;
    int delayIndex = 0;
    int delayZeroRun = delayLineSize; // samples since a non-zero value last went into the lines
    bool delaySilent = false;         // this chunk: lines and taps at zero and the gate shut
    bool shortcuts = true;
    juce::SmoothedValue<float> delaySamples;
    PartitionedConvolution convolution;
    double convolutionRate = 0.0; // the rate the installed impulse was generated for
    juce::AudioBuffer<float> sendBuffer;
    int reverbOffCount = idleLimit;
    Svf muffleFilters[2];
    juce::SmoothedValue<float> muffleCutoff;
    int muffleCount = 0;
    GrainShifter pitchShifter;   // 30 ms grains
    bool pitchRunning = false;   // the shifter's output was used on the last sample
    IirSection pitchFilters[2];
    float pitchMixNow = 0.6f;
    Svf voxLowPasses[4], voxHighPass;
    IirSection voxBody[2];
    std::vector<float> voxMidRing;
    int voxMidIndex = 0;
    double voxPhase = 0.0;
    float voxSideStates[2] {};
    float voxCache[3] { -1.0f, -1.0f, -1.0f };
    std::vector<Coefs::Ptr> voxBodyDesigns;
    std::vector<float> voxBodyGains;
    RbjBiquad drumFilters[numDrumFilters];
    float drumEnv = 0.0f;
    float drumHeld[2] {};
    int drumHoldCount = 0;
    double drumPhase = 0.0;
    std::vector<float> drumRings[3];
    int drumIndex = 0;
    float drumCache[6] { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    int sliceMask = 0x7FFFF;
    juce::AudioBuffer<float> sliceRing;
    int64_t sliceCount = 0;
    juce::SmoothedValue<float> gates[numSlots];
    float delayMixNow = 0.5f, feedbackNow = 0.45f, reverbAmountNow = 0.4f;
    juce::SmoothedValue<float> reverbAmountSmooth, delayMixSmooth;
    float tapeDepthSmooth = 0.0f, tapeDriveSmooth = 0.0f, tapeSmoothCoef = 0.001f;
    float tapeNormFor = -1.0f, tapeNorm = 1.0f; // the drive 1.6 c that tapeNorm = 1 / tanh (1.6 c) was taken for
    FdnReverb fdn[3];
    int fdnIdle[3] { idleLimit, idleLimit, idleLimit };
    int reverbKindNow = 0;
    int convIdle = idleLimit;
    juce::AudioBuffer<float> fdnScratch;
    float toneCache = -1.0f, dampCache = -1.0f, tiltCache = -100.0f, lowCutCache = -1.0f;
    int delayModeNow = 0;
    RbjBiquad outFilters[6]; // per channel: low shelf 250 Hz, high shelf 2500 Hz, high-pass
    juce::SmoothedValue<float> widthSmooth;

    // Derived once per chunk.
    float curve = 0.0f;            // the intensity curve U
    double samplesPerBeat = 0.0;
    float feedbackCeiling = 1.0f;
    bool outputStageActive = false;
    double stopCycle = 4.0, stopLength = 1.0, stopStart = 3.0; // TAPE STOP, in beats
    double stopCycleNumber = 0.0;  // the cycle the running stop belongs to
    float voxSideCoef = 0.0f;      // the VOX side signal's one-pole smoothing
    float voxDrive = 2.2f, voxDriveNorm = 1.0f;
    float crunchOffset = 0.0f, crunchNorm = 1.0f;
    // The inputs the figures above were last worked out from, as bits (none yet after prepare):
    // the same inputs give the same figures, so a chunk takes them again without the maths.
    struct FigureInputs
    {
        uint32_t intensity = 0, voxLowPassHz = 0, voxDrive = 0, crunchDrum = 0, delayTarget = 0;
        bool set = false;
    } figureInputs;
    int blockSize = 32;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (PostFxEngine)
};

} // namespace torvelin
