#pragma once

#include "dsp/FdnReverb.h"
#include "dsp/RbjBiquad.h"
#include "dsp/DspPrimitives.h"
#include "dsp/GrainShifter.h"
#include "dsp/TransposeShifter.h"
#include "dsp/BlockTransport.h"
#include "dsp/EffectSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace torvelin
{

// The engine of FX mode 8 (MORE FX): nineteen switchable effects run in series, in one fixed order,
// on the same stereo pair. Each slot's amount follows the cube's settings through a 30 ms linear
// ramp; tempo-synced stages read the host's beat position sample by sample; the reverb-tailed
// stages ring out after their slot goes off and then sleep.
//
// The effects themselves live in one source file per family (beat-sliced, tone and dynamics,
// harmony and modulation, reverb/blur/pump). Each family plugs into the frame through its prepare,
// reset and chunk set-up hooks and one stage function per slot; every stage advances its slot's
// smoother once per sample, whether it does any work or not.
class MoreFxEngine
{
public:
    //==============================================================================================
    // Shared value types of the stages.

    // A slot's amount, ramped linearly towards its target so that it lands on it exactly.
    struct SlotSmoother
    {
        float current = 0.0f;   // the amount the stage uses
        float target = 0.0f;
        int32_t remaining = 0;  // ramp samples left
        float step = 0.0f;      // change per sample
        int32_t rampLength = 0; // samples of a full ramp

        void setTarget (float amount) noexcept
        {
            if (juce::approximatelyEqual (amount, target))
                return;

            target = amount;
            if (rampLength > 0)
            {
                remaining = rampLength;
                step = (amount - current) / (float) rampLength;
            }
            else
            {
                current = amount;
                remaining = 0;
            }
        }

        // Once per sample, at the point of the chunk where the slot's stage runs.
        float advance() noexcept
        {
            if (remaining > 0)
            {
                --remaining;
                current = remaining > 0 ? current + step : target;
            }
            return current;
        }
    };

    // Second-order section in transposed direct form II; coefficients normalised by a0.
    using Biquad = RbjBiquad;

    // A power-of-two delay line read back at fractional delays with linear interpolation.
    struct DelayRing
    {
        std::vector<float> data;
        int32_t writeIndex = 0;
        int32_t mask = 0;

        // Grows to the smallest power of two that holds minimumSize (at least 16) and clears.
        // Allocates: prepare only.
        void setSize (int minimumSize);
        void clear() noexcept;

        void write (float x) noexcept
        {
            data[(size_t) writeIndex] = x;
            writeIndex = (writeIndex + 1) & mask;
        }

        // The value `delay` samples back from writeIndex.
        float read (double delay) const noexcept
        {
            const double position = (double) writeIndex - delay;
            const double base = std::floor (position);
            const auto t = (int32_t) (int64_t) base;
            const auto a = (float) (position - base);
            return a * data[(size_t) ((t + 1) & mask)] + (1.0f - a) * data[(size_t) (t & mask)];
        }
    };

    // Topology-preserving state-variable filter.
    struct SvfState
    {
        float g = 0.0f;  // tan (pi * f / sr)
        float k = 1.0f;  // 1 / Q
        float ic1 = 0.0f, ic2 = 0.0f;

        struct Outputs { float lowPass, bandPass, highPass; };

        Outputs process (float x) noexcept
        {
            const float h = 1.0f / ((k + g) * g + 1.0f);
            const float bp = (ic1 + g * (x - ic2)) * h;
            const float lp = ic2 + g * bp;
            ic1 = 2.0f * bp - ic1;
            ic2 = 2.0f * lp - ic2;
            return { lp, bp, x - k * bp - lp };
        }

        void clearState() noexcept { ic1 = ic2 = 0.0f; }
    };

    // Envelope follower: one coefficient while rising, another while falling.
    struct OnePole
    {
        float value = 0.0f;

        float process (float input, float riseCoefficient, float fallCoefficient) noexcept
        {
            value += (input - value) * (input > value ? riseCoefficient : fallCoefficient);
            return value;
        }

        // For a time constant of `seconds`.
        static float coefficient (double seconds, double sampleRate) noexcept
        {
            return smoothingCoefficient (seconds, sampleRate);
        }
    };

    // The chunk's beat grid: every tempo-synced phase is computed from the beat position of the
    // sample itself, never accumulated, so it stays locked to the host and jumps when it relocates.
    struct BeatGrid
    {
        double startBeat = 0.0;        // beat position of the chunk's first sample, quarter notes
        double samplesPerBeat = 22050.0;
        double samplesPer16th = 5512.5;

        struct Point
        {
            double position;   // beats
            int64_t bar;       // bars of four beats
            double beatInBar;  // 0 .. < 4
            double step16;     // sixteenths into the bar, 0 .. < 16
            int stepIndex;     // 0 .. 15
        };

        // A tempo below 20 BPM counts as 20.
        void setChunk (double sampleRate, double bpm, double beatPosition) noexcept
        {
            samplesPerBeat = sampleRate * 60.0 / juce::jmax (20.0, bpm);
            samplesPer16th = samplesPerBeat / 4.0;
            startBeat = beatPosition;
        }

        double position (int sample) const noexcept { return startBeat + (double) sample / samplesPerBeat; }

        Point at (int sample) const noexcept
        {
            Point p;
            p.position = position (sample);
            const double barStart = std::floor (p.position / 4.0);
            p.bar = (int64_t) barStart;
            p.beatInBar = p.position - 4.0 * barStart;
            p.step16 = p.beatInBar * 4.0;
            // Rounding can leave a hair below zero or land on 16 exactly; the step stays a valid index.
            p.stepIndex = p.step16 >= 16.0 ? 15 : (p.step16 >= 1.0 ? (int) p.step16 : 0);
            return p;
        }
    };

    //==============================================================================================
    MoreFxEngine();
    ~MoreFxEngine();

    MoreFxEngine (const MoreFxEngine&) = delete;
    MoreFxEngine& operator= (const MoreFxEngine&) = delete;

    // Sizes every buffer, ring and reverb for the sample rate and the largest chunk, then resets.
    // Allocates: call it while audio is stopped.
    void prepare (double newSampleRate, int blockSize);

    // Silences every stage; the tailed stages start asleep.
    void reset() noexcept;

    // Renders one chunk in place (channels 0 and 1; a mono buffer serves as both sides).
    void process (juce::AudioBuffer<float>& buffer, const BlockTransport& transport) noexcept;

    void setSettings (const MoreFxSettings& s) noexcept { settings = s; }
    const MoreFxSettings& getSettings() const noexcept { return settings; }

    // Slot 0..18: on when level > 0, level clamped to 1..100. Any other slot is ignored.
    void setLevel (int slot, int level) noexcept;

    // The Intensity parameter, 0..100.
    void setIntensity (float newIntensity) noexcept;
    // -1 none, 0..11 major keys C..B, 12..23 minor keys.
    void setDetectedKey (int key) noexcept { detectedKey = key; }

    float slotAmount (int slot) const noexcept;
    bool isSlotActive (int slot) const noexcept;

    // Cookbook design: 0 low-pass, 1 high-pass, 2 peaking, 3 low shelf, 4 high shelf, any other a
    // band-pass with 0 dB peak. The frequency is held at or below 0.45 x the sample rate.
    static void designBiquad (Biquad& filter, int type, double sampleRate, double freqHz, double q, double gainDb) noexcept;
    static float midiNoteToHz (double note) noexcept;

    // One draw of the 48-bit linear congruential step, in [0, 0.9999999].
    static float nextRandom (uint64_t& state) noexcept;

    // Read-only views for meters and checks.
    const SlotSmoother& getSmoother (int slot) const noexcept { return smoothers[slot]; }
    const BeatGrid& getBeatGrid() const noexcept { return grid; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getIntensity() const noexcept { return intensity; }
    int getDetectedKey() const noexcept { return detectedKey; }
    // Samples since a tailed slot (CHOPS, GATE VERB, SWELL, SHIMMER, BLUR) was last active; -1 for the others.
    int getIdleSamples (int slot) const noexcept;
    // Whether that slot's tail stage renders in the current chunk.
    bool isTailAwake (int slot) const noexcept;

    // Per-chunk values the stages derived from the settings, the key and the tempo.
    float getSubSquare() const noexcept { return subSquare; }
    float getRobotCarrierHz() const noexcept { return robot.carrierHz; }
    int getResonateNoteCount() const noexcept { return resonate.count; }
    float getResonateNoteHz (int note) const noexcept { return resonate.noteHz[note]; }
    float getResonateGain() const noexcept { return resonate.gain; }
    // 0 while HARMONY is inactive.
    int getHarmonyVoiceCount() const noexcept { return harmony.active ? harmony.voices : 0; }
    int getHarmonyInterval (int voice) const noexcept { return harmony.intervals[voice]; }
    float getChopsBitStep() const noexcept { return chopsState.bitStep; }
    const Biquad& getChopsLowPass() const noexcept { return chopsState.lowPass[0]; }
    float getPumpGain() const noexcept { return pumpGain; }
    float getChopValue() const noexcept { return chopGain; }

    static constexpr int32_t idleSaturation = 1 << 30;
    static constexpr float activeThreshold = 0.0001f;

private:
    // A follower with its rise and fall coefficients, set for the sample rate in prepare.
    struct Follower
    {
        OnePole env;
        float rise = 1.0f, fall = 1.0f;

        void setTimes (double riseSeconds, double fallSeconds, double sampleRate) noexcept
        {
            rise = OnePole::coefficient (riseSeconds, sampleRate);
            fall = OnePole::coefficient (fallSeconds, sampleRate);
        }

        float process (float input) noexcept { return env.process (input, rise, fall); }
        float value() const noexcept { return env.value; }
        void clear() noexcept { env.value = 0.0f; }
    };

    // The I/O pair of a chunk; for a mono buffer both sides point at channel 0.
    struct Io
    {
        float* left;
        float* right;
        bool mono;
        int numSamples;
    };

    // A reverb-tailed stage: its reverb, the send it renders in place, and how long its slot has been idle.
    struct ReverbGroup
    {
        FdnReverb reverb;
        juce::AudioBuffer<float> send;
        int32_t idle = idleSaturation;
        int32_t tailSamples = 0;

        bool awake() const noexcept { return idle < tailSamples; }

        // While awake, runs the reverb over the send in place and points wetL / wetR at it; asleep,
        // returns false and leaves both.
        bool renderWet (int numSamples, float*& wetL, float*& wetR) noexcept
        {
            if (! awake())
                return false;
            wetL = send.getWritePointer (0);
            wetR = send.getWritePointer (1);
            reverb.process (wetL, wetR, numSamples);
            return true;
        }
    };

    static void updateIdle (int32_t& idle, bool active, int numSamples) noexcept;
    void updateSlotTargets() noexcept;

    //----------------------------------------------------------------------------------------------
    // Beat-sliced effects: TIME (17), CHOPS (18) and the CHOPS reverb.
    void prepareBeatSlices();
    void resetBeatSlices() noexcept;
    void beginBeatSlicesChunk (int numSamples) noexcept;
    void timeStage (int i, float& l, float& r) noexcept;
    void chopsStage (int i, float& l, float& r) noexcept;
    void chopsReverbStage (const Io& io) noexcept;

    // Tone and dynamics: PUNCH (11), SUB (10), DIRT (6), RADIO (5), VINYL (4), ROBOT (14).
    void prepareToneDynamics();
    void resetToneDynamics() noexcept;
    void beginToneDynamicsChunk (int numSamples) noexcept;
    void punchStage (int i, float& l, float& r) noexcept;
    void subStage (int i, float& l, float& r) noexcept;
    void dirtStage (int i, float& l, float& r) noexcept;
    void radioStage (int i, float& l, float& r) noexcept;
    void vinylStage (int i, float& l, float& r) noexcept;
    void robotStage (int i, float& l, float& r) noexcept;

    // Harmony and modulation: HARMONY (13) between the passes; RESONATE (12), SWIRL (1), SWEEP (2),
    // PAN (3) and CHOP (16) in the second pass.
    void prepareHarmonyModulation();
    void resetHarmonyModulation() noexcept;
    void beginHarmonyModulationChunk (int numSamples) noexcept;
    void harmonyStage (const Io& io) noexcept;
    void resonateStage (int i, float& l, float& r) noexcept;
    void swirlStage (int i, float& l, float& r) noexcept;
    void sweepStage (int i, float& l, float& r) noexcept;
    void panStage (int i, float& l, float& r) noexcept;
    void chopStage (int i, float& l, float& r) noexcept;

    // Reverb, blur and pump: GATE VERB (7) and SWELL (8) collect at the end of the second pass; their
    // reverbs, SHIMMER (9), BLUR (15) and PUMP (0) follow over the chunk.
    void prepareReverbBlurPump();
    void resetReverbBlurPump() noexcept;
    void beginReverbBlurPumpChunk (int numSamples) noexcept;
    void gateVerbCollect (int i, float l, float r) noexcept;
    void swellCollect (int i, float l, float r) noexcept;
    void gateVerbReverbStage (const Io& io) noexcept;
    void swellReverbStage (const Io& io) noexcept;
    void shimmerStage (const Io& io) noexcept;
    void blurStage (const Io& io) noexcept;
    void pumpStage (const Io& io) noexcept;
    void renderBlurFrame (float smear, bool freeze) noexcept;

    //==============================================================================================
    MoreFxSettings settings;
    double sampleRate = 44100.0;
    float intensity = 35.0f;
    int32_t detectedKey = -1;
    uint64_t noiseState = 255905;       // RADIO, VINYL and ROBOT draw from it
    SlotSmoother smoothers[numMoreFxSlots];

    // chainCopy holds the signal after the first pass; the voice buffers the two HARMONY voices.
    // Between the second pass and the reverbs, voiceBuffers[0] carries the GATE VERB gate level
    // (channel 0) and the SWELL amount (channel 1) per sample.
    juce::AudioBuffer<float> chainCopy;
    juce::AudioBuffer<float> voiceBuffers[2];

    // Tone and dynamics state. All six stages listen to one mono detector, taken after CHOPS.
    float toneDetector = 0.0f;

    struct PunchState
    {
        Follower fast, slow, body;
    } punch;

    struct SubState
    {
        Biquad detector[3];        // high-pass 40 Hz, low-pass 160 Hz twice
        Biquad output[2];          // low-pass 130 Hz twice, in series
        Follower subEnv, fullEnv;
        bool armed = false;        // the bass has been at or below zero since the last upward crossing
        int32_t holdoff = 0;
        int32_t holdoffLength = 0; // a 300 Hz period
    } sub;
    float subSquare = 1.0f;        // the octave divider's square wave, +1 or -1

    struct DirtState
    {
        Biquad tone[2];
        float designedHz = -1.0f;
    } dirt;

    struct RadioState
    {
        Biquad highPass[2][2], lowPass[2][2], peak[2]; // per side
        Follower level;
        int32_t designedType = -1;
    } radio;

    struct VinylState
    {
        DelayRing ring[2];
        double wowPhase = 0.0, flutterPhase = 0.0;
        Follower level;
        int32_t burst = 0;          // crackle samples left
        int32_t burstLength = 0;    // 0.8 ms
        float burstAmplitude = 0.0f;
        Biquad crackleBand;         // 2,200 Hz
        Biquad tone[2], lowCut[2];
        float designedHz = -1.0f;
    } vinyl;

    struct RobotState
    {
        static constexpr int numBands = 12;
        double phase = 0.0;
        float carrierHz = 110.0f;
        Biquad analysis[numBands], synthesis[numBands];
        Follower bands[numBands];
        Biquad outputHighPass[2];   // 150 Hz, in series
        Biquad air;                 // 5 kHz
        float airOut = 0.0f;
    } robot;

    TransposeShifter harmonyShifters[2];
    struct HarmonyState
    {
        bool active = false;
        int voices = 0;
        int intervals[2] {};
    } harmony;

    // Modulation state, then the PUMP gain.
    struct ResonateState
    {
        static constexpr int maxNotes = 4;
        DelayRing rings[maxNotes];
        float damp[maxNotes] {};
        float noteHz[maxNotes] {};
        double period[maxNotes] {};  // loop delay in samples, less the damping filter's phase delay
        int count = 0;
        int32_t keyFor = -99, chordFor = -99; // what the notes were computed for
        Biquad inputHighPass;                 // 140 Hz
        float damping = 0.0f, feedback = 0.0f, gain = 0.0f;
    } resonate;

    struct SwirlState
    {
        DelayRing feedbackRing[2], dryRing[2];
        float feedback[2] {};
        float allPass[2][4] {};
    } swirl;

    struct SweepState
    {
        SvfState filters[2];
        int32_t counter = 0;
    } sweep;

    float pumpGain = 1.0f;
    double pumpPeriod = 1.0, pumpOffset = 0.0;
    float pumpCoefficient = 0.0f;

    ReverbGroup gateVerb, swell, shimmer;

    struct GateState
    {
        Follower fast, slow;
        int32_t hold = 0;
        float level = 0.0f;
        DelayRing preDelay[2];
        int32_t holdLength = 0;
        int32_t preDelaySamples = 1;
        float closeCoefficient = 0.0f; // 8 ms release
    } gate;

    // The SWELL segment: one pair of buffers records the reverb while the other plays the previous
    // segment backwards; they swap at every segment boundary.
    double swellLastSegment = -1.0;
    struct SwellState
    {
        std::vector<float> buffers[2][2]; // [pair][side]
        int recordPair = 0;
        int32_t length = 0;               // samples each buffer holds
        int32_t recordCount = 0, playLength = 0, playPos = 0;
        Biquad lowPass[2];
        float designedTone = -1.0f;
    } swellState;

    struct ShimmerState
    {
        GrainShifter shifter;     // the reverb's own output, 30 ms grains
        DelayRing shiftRing[2];   // what the shifter made of it, read back one block later
        Follower level;
        Biquad highPass[2];       // 320 Hz
        double ratio = 2.0;
    } shimmerState;

    // CHOP state.
    float chopGain = 1.0f;        // the smoothed step value
    struct ChopState
    {
        SvfState filters[2];
        float coefficient = 0.0f;
    } chop;

    // TIME run memory, then the CHOPS group.
    DelayRing captureRing[2];
    int32_t capturedCount = 0;
    int32_t timeLastStep = -1;
    int32_t timeRunStart = 0, timeRunEnd = 0;
    ReverbGroup chops;
    struct ChopsState
    {
        Follower level;
        Biquad lowPass[2];
        float designedCrush = -1.0f;
        float bitStep = 0.0f;
        float ratio[16] {};
        int stepLength = 2;       // sixteenths per chop step
    } chopsState;

    // BLUR's spectral stage.
    std::unique_ptr<juce::dsp::FFT> blurFft;
    static constexpr int blurSize = 2048, blurHop = 512, blurBins = blurSize / 2 + 1;
    std::vector<float> blurIn, blurOut, blurWindow, blurWork, blurMagnitudes, blurFrozenMagnitudes, blurPhases;
    int32_t blurPosition = 0;
    int32_t blurIdle = idleSaturation;
    int32_t blurTailSamples = 0;
    bool blurFrozen = false;
    uint64_t blurRandom = 77;

    // Frame bookkeeping.
    BeatGrid grid;
    int workCapacity = 0; // samples the work buffers hold; 0 until prepared
};

} // namespace torvelin
