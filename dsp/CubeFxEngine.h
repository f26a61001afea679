#pragma once

#include "dsp/FdnReverb.h"
#include "dsp/IirSection.h"
#include "dsp/BlockTransport.h"
#include "dsp/EffectSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

namespace torvelin
{

struct InputMeasure;

// One grain or stutter voice: replays a stretch of the engine's input history into the voice bus.
struct CubeVoice
{
    enum Kind : int32_t { spray = 0, freeze = 1, stutter = 2, warp = 3 }; // warp also carries REVERSE hits

    bool active = false;
    int32_t kind = 0;          // adds into voice bus channels 2 kind and 2 kind + 1
    int64_t start = 0;         // engine position of the first sample
    int32_t length = 0;        // samples to play
    int32_t age = 0;           // samples played so far
    double readPos = 0.0;      // history position of the next read
    double rate = 1.0;         // history samples per output sample at the start
    double endRate = 1.0;      // speed at the end of a glide
    double glideLength = 0.0;  // samples over which the speed glides
    bool reverse = false;
    bool glide = false;
    float gain = 1.0f;
    float fade = 1.0f;         // envelope time in samples
    float pan = 1.0f;          // -1 left .. +1 right, turned into the matrix when the voice is added
    int32_t envelope = 0;      // 0/1 fade in and out, 2 swell, 3 stop
    float leftFromLeft = 1.0f, leftFromRight = 0.0f, rightFromRight = 1.0f, rightFromLeft = 0.0f;
};

// The PRESSURE compressor: JUCE's peak compressor step for step (its ballistics filter, threshold
// and ratio arithmetic, written out here so the per-sample step is inlined), with the envelope
// reachable alone for stretches whose output nobody hears, so that it is in place when they are
// heard again. Two channels.
class PressureCompressor
{
public:
    PressureCompressor() { update(); }

    void prepare (double sampleRate) noexcept
    {
        expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        update();
        reset();
    }
    void reset() noexcept { envelope[0] = envelope[1] = 0.0f; }

    void setThreshold (float db) noexcept { thresholdDb = db; update(); }
    void setRatio (float r) noexcept { ratio = r; update(); }
    void setAttack (float ms) noexcept { attackMs = ms; update(); }
    void setRelease (float ms) noexcept { releaseMs = ms; update(); }

    float processSample (int channel, float x) noexcept
    {
        return gainAt (follow (channel, x)) * x;
    }

    // processSample over a stretch of both channels, in place: the two envelopes side by side in
    // a register (the same arithmetic), then the gains (the same sample by sample).
    void processStereo (float* left, float* right, int n) noexcept
    {
#if defined (__SSE2__) || defined (_M_X64)
        constexpr int run = 64;
        alignas (16) float envelopes[run][4];
        for (int start = 0; start < n; start += run)
        {
            const int m = std::min (run, n - start);
            float* const l = left + start;
            float* const r = right + start;
            followLanes (l, r, m, [&] (int i, __m128 both) { _mm_store_ps (envelopes[i], both); });
            for (int i = 0; i < m; ++i)
            {
                l[i] = gainAt (envelopes[i][0]) * l[i];
                r[i] = gainAt (envelopes[i][1]) * r[i];
            }
        }
#else
        for (int i = 0; i < n; ++i)
        {
            left[i] = processSample (0, left[i]);
            right[i] = processSample (1, right[i]);
        }
#endif
    }

    // The peak envelope alone, moved on as processSample moves it.
    float follow (int channel, float x) noexcept
    {
        const float level = std::abs (x);
        float& old = envelope[channel];
        const float ctes[2] { releaseCte, attackCte }; // picked by index: noise defeats a branch
        old = level + ctes[level > old ? 1 : 0] * (old - level);
        return old;
    }

    // follow's step for both channels side by side (the same arithmetic), its state held by the
    // caller's loop: take it with stereoFollower(), step it, give it back with keepFollowed().
    struct StereoFollower
    {
#if defined (__SSE2__) || defined (_M_X64)
        __m128 old, attack, release, absMask;

        void step (const float* left, const float* right, int i) noexcept
        {
            const __m128 level = _mm_and_ps (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)), absMask);
            const __m128 rising = _mm_cmpgt_ps (level, old);
            const __m128 cte = _mm_or_ps (_mm_and_ps (rising, attack), _mm_andnot_ps (rising, release));
            old = _mm_add_ps (level, _mm_mul_ps (cte, _mm_sub_ps (old, level)));
        }
#else
        float old[2], attack, release;

        void step (const float* left, const float* right, int i) noexcept
        {
            const float x[2] { left[i], right[i] };
            for (int ch = 0; ch < 2; ++ch)
            {
                const float level = std::abs (x[ch]);
                const float ctes[2] { release, attack };
                old[ch] = level + ctes[level > old[ch] ? 1 : 0] * (old[ch] - level);
            }
        }
#endif
    };

    StereoFollower stereoFollower() const noexcept
    {
#if defined (__SSE2__) || defined (_M_X64)
        return { _mm_setr_ps (envelope[0], envelope[1], 0.0f, 0.0f), _mm_set1_ps (attackCte), _mm_set1_ps (releaseCte),
                 _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)) };
#else
        return { { envelope[0], envelope[1] }, attackCte, releaseCte };
#endif
    }

    void keepFollowed (const StereoFollower& f) noexcept
    {
#if defined (__SSE2__) || defined (_M_X64)
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, f.old);
        envelope[0] = lanes[0];
        envelope[1] = lanes[1];
#else
        envelope[0] = f.old[0];
        envelope[1] = f.old[1];
#endif
    }

    // follow over a stretch of both channels, the two envelopes side by side (the same arithmetic).
    // alongside (i) runs with every sample's step, for work that shares no state with it.
    void followStereo (const float* left, const float* right, int n) noexcept
    {
        followStereo (left, right, n, [] (int) {});
    }

    template <typename Alongside>
    void followStereo (const float* left, const float* right, int n, Alongside&& alongside) noexcept
    {
        StereoFollower f = stereoFollower();
        for (int i = 0; i < n; ++i)
        {
            f.step (left, right, i);
            alongside (i);
        }
        keepFollowed (f);
    }

private:
    float gainAt (float env) const noexcept
    {
        return env < threshold ? 1.0f : std::pow (env * thresholdInverse, ratioInverse - 1.0f);
    }

#if defined (__SSE2__) || defined (_M_X64)
    // follow for both channels in lanes 0 and 1; each (i, envelopes) runs after sample i's step.
    template <typename Each>
    void followLanes (const float* left, const float* right, int n, Each&& each) noexcept
    {
        StereoFollower f = stereoFollower();
        for (int i = 0; i < n; ++i)
        {
            f.step (left, right, i);
            each (i, f.old);
        }
        keepFollowed (f);
    }
#endif

    float limitedCte (float ms) const noexcept { return ms < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / ms); }

    void update() noexcept
    {
        threshold = juce::Decibels::decibelsToGain (thresholdDb, -200.0f);
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / ratio;
        attackCte = limitedCte (attackMs);
        releaseCte = limitedCte (releaseMs);
    }

    double expFactor = -0.142;
    float envelope[2] {};
    float attackCte = 0.0f, releaseCte = 0.0f;
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f;
    float thresholdDb = 0.0f, ratio = 1.0f, attackMs = 1.0f, releaseMs = 100.0f;
};

// The first engine of FX modes 0-6: ten cube-driven slots (CRUSH, FOLD, STUTTER, PRESSURE, CRYSTAL,
// FREEZE, SPRAY, DRIFT, WARP, REVERSE) around a four-band split of the input, with voices that
// replay the input history and three reverbs. Everything is allocated in prepare; process is
// allocation- and lock-free.
class CubeFxEngine
{
public:
    static constexpr int historyBits = 20;
    static constexpr int historySize = 1 << historyBits;
    static constexpr int64_t historyMask = historySize - 1;
    static constexpr int numVoices = 96;
    static constexpr int numBandGroups = 12;

    CubeFxEngine();
    ~CubeFxEngine();

    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    // Replaces the settings and re-aims FREEZE 0.6 s behind the write position.
    void setSettings (const CubeFxSettings& s) noexcept;
    const CubeFxSettings& getSettings() const noexcept { return settings; }

    // Set-level command: slot 0..9 on when v > 0, level max (v, 1); the position code becomes "CUSTOM".
    void setLevel (int slot, int level) noexcept;

    // Per-chunk inputs, written by the processor before every process call.
    void setIntensity (float v) noexcept { intensity = juce::jlimit (0.0f, 100.0f, v); }
    void setMix (float v) noexcept { mix = juce::jlimit (0.0f, 100.0f, v); }
    void setOutputDb (float v) noexcept { outputDb = v; }
    void setAbDry (bool v) noexcept { dry = v; }
    void setLevelsEnabled (bool v) noexcept { autoFlag = v; }

    // 0 when the slot is off, else the intensity curve times level / 100.
    double slotAmount (int slot) const noexcept;

    // Processes a one- or two-channel chunk in place. Empty chunks, chunks without channels and
    // chunks longer than the prepared size pass unchanged.
    void process (juce::AudioBuffer<float>& chunk, const BlockTransport& transport) noexcept;
    // The same, for a caller that already knows the chunk's largest magnitude over channels 0 and 1
    // (channel 0 alone in mono), as peakMagnitude gives it.
    void process (juce::AudioBuffer<float>& chunk, const BlockTransport& transport, float inputPeak) noexcept;
    // The same, also taking the input's measures (see InputMeasure) before it writes the chunk:
    // where the split runs its wide loop on a stereo chunk with the key feed waiting, inside that
    // loop (the split reads the chunk unchanged), else by the measure's own pass.
    void process (juce::AudioBuffer<float>& chunk, const BlockTransport& transport, float inputPeak, InputMeasure& measure) noexcept;
    // How many chunks' input measures the split's loop carried (for the tests).
    int64_t getCarriedMeasures() const noexcept { return carriedMeasures; }

    // Inspection, for the editor's and the tests' benefit.
    int64_t getWritePosition() const noexcept { return writePos; }
    int64_t getFreezePoint() const noexcept { return freezePoint; }
    int64_t getLastStep() const noexcept { return lastStep; }
    bool isCrystalQuiet() const noexcept { return crystalQuiet; }
    int64_t getSilentSamples() const noexcept { return silentSamples; }
    const CubeVoice& getVoice (int i) const noexcept { return voices[i]; }
    int getNumActiveVoices() const noexcept;
    double getSplitHz (int which) const noexcept { return glideHz[which]; } // 0 split, 1 upper, 2 lowest
    double getDriftLowPassHz() const noexcept { return designedHz[3]; }
    int getShimmerDelayLength() const noexcept { return (int) shimmerDelay[0].size(); }
    int getDriftDelayLength() const noexcept { return (int) driftDelay[0].size(); }
    const juce::AudioBuffer<float>& getVoiceBus() const noexcept { return voiceBus; } // this chunk's voice output

    // The shortcuts for slots that are off are on by default; switched off (before prepare), every
    // stage runs its full arithmetic, the reference the shortcuts must match bit for bit.
    void setShortcuts (bool on) noexcept { shortcuts = on; }

    // Another stage's serial steps carried in the split's loop, on by default; off, each stage
    // runs its own loop: the reference the carried form must match bit for bit.
    void setCarriedSteps (bool on) noexcept { carriedSteps = on; }

    // Voices (the pool, the scheduler and the step trigger).
    void addVoice (const CubeVoice& v) noexcept;
    void scheduleVoices (int64_t chunkStart, int n, const BlockTransport& transport) noexcept;
    void triggerStep (int64_t position, int64_t step, double sixteenth) noexcept;
    void renderVoices (int n) noexcept;
    float readHistory (int channel, double position) const noexcept;

    void updateTargets (bool snap) noexcept;
    void updateFilters() noexcept;

private:
    enum Target : int
    {
        crushWet = 0, crushDry, crushGain, foldDrive, foldWet, foldDry,
        pressureDrive, pressureGain, roomSend, pressureOn, pressureDry,
        crystalSend, crystalFeedback, freezeSend, freezeDuck, sprayLevel,
        driftSlowDepth, driftFastDepth, driftWet, driftDry,
        bandBlend, wetGain, dryGain, outputGain,
        numTargets
    };

    using Coefs = juce::dsp::IIR::Coefficients<float>;

    double intensityCurve() const noexcept;
    double safeHz (double hz) const noexcept;
    double glideTo (double current, double target) const noexcept;
    void designBands (int which, double hz) noexcept;
    float band (int group1, int group2, int channel, float x) noexcept;
    float stage (int group, int channel, float x) noexcept;

    static void designLowPass (Coefs& c, double hz, double sampleRate, float inverseQ) noexcept;
    static void designHighPass (Coefs& c, double hz, double sampleRate) noexcept;

    juce::AudioBuffer<float> history;
    int64_t writePos = 0;
    CubeVoice voices[numVoices];
    juce::AudioBuffer<float> voiceBus;
    int voiceBusDirty = 0; // leading samples of the voice bus that may hold output
    double nextSprayTime = 0.0;
    double nextFreezeTime = 0.0;
    double nextDriftCheck = 0.0;
    int64_t lastStep = -1;
    bool autoFlag = false;
    float gate = 1.0f;
    float gateCoef = 0.01f;
    int64_t gateUntil = 0;
    int64_t busyUntil = 0;
    int64_t duckStart = -1, duckEnd = -1;
    int64_t dipStart = -1, dipEnd = -1;
    float dipLevel = 1.0f;
    int64_t freezePoint = 0;
    int64_t silentSamples = 0;
    int64_t onsetTarget = -1;
    float activity = 1.0f;
    IirSection bandFilters[numBandGroups][4]; // left stage 1, right stage 1, left stage 2, right stage 2
    const float* bandCoefs[numBandGroups] {}; // the groups' designs, fetched once per chunk
    IirSection shimmerHighPass[2];
    IirSection returnHighPass[2];
    IirSection driftLowPass[2];
    double designedHz[4] { -1.0, -1.0, -1.0, -1.0 };
    double glideHz[3] { -1.0, -1.0, -1.0 };
    int chunkLength = 0;
    double crushCount[2] {};
    float crushHeld[2] {};
    float driftLevel = 1.0f;
    PressureCompressor pressure;
    FdnReverb roomReverb, shimmerReverb, freezeReverb;
    int roomTail = 0, shimmerTail = 0, freezeTail = 0;
    juce::AudioBuffer<float> shimmerBus, pressureBus, roomBus, feedbackBus, pathA, pathB, bypassBus;
    std::vector<float> shimmerDelay[2];
    int shimmerWrite = 0;
    double shimmerPhase = 0.0;
    std::vector<float> driftDelay[2];
    int driftWrite = 0;
    double slowPhase = 0.0, fastPhase = 0.0;
    juce::SmoothedValue<float> targets[numTargets];
    double crushBits = 16.0;
    double crushHold = 1.0;
    // What updateTargets last worked from (every input of its values, as bits): the same inputs set
    // the same targets and designs again, so a chunk whose inputs did not move skips them.
    std::array<uint64_t, 5 + numCubeFxSlots> targetInputs {};
    bool targetInputsSet = false;
    std::array<uint64_t, 5 + numCubeFxSlots> currentTargetInputs() const noexcept;
    CubeFxSettings settings;
    double sampleRate = 44100.0;
    float intensity = 35.0f;
    float mix = 100.0f;
    float outputDb = 0.0f;
    bool dry = false;
    juce::Random rng { 1548368670 };

    int maxBlockSize = 0;
    float dipCoef = 0.0f, releaseCoef = 0.0f;

    // The idle paths. While a slot is off and its ramps have settled, the stages that can no
    // longer reach the output skip their arithmetic; what a slot switched on later would hear
    // (delay lines, phases, filter states) is kept as the full path keeps it.
    bool shortcuts = true;
    bool carriedSteps = true;
    int64_t carriedMeasures = 0;
    bool crystalQuiet = false;     // shimmer line, filters, feedback and tail all silent
    int crystalBusesZero = 0;      // the shimmer and feedback buses hold zeros over [0, this): the quiet path's fill
    bool driftLowPassStale = false; // DRIFT's low-pass skipped while off: replayed before it is heard
    struct
    {
        bool stepped = false; // this chunk's idle low path already stepped these on by the chunk's length
        double shimmer = 0.0, slow = 0.0, fast = 0.0;
    } idlePhases;
    bool isAt (int target, float value) const noexcept;
    bool isStill (int target) const noexcept { return ! targets[target].isSmoothing(); }
    bool statesSilent (std::initializer_list<int> groups) const noexcept;
    bool checkCrystalQuiet() const noexcept;
    void replayDriftLowPass() noexcept;
    void runChunk (juce::AudioBuffer<float>& chunk, const BlockTransport& given, const float* inputPeak,
                   InputMeasure* measure = nullptr) noexcept;

    // A settled ramp gives its target on every sample: loops over settled ramps take it once.
    auto heldRamp (int target) const noexcept { const float v = targets[target].getTargetValue(); return [v] { return v; }; }
    auto runningRamp (int target) noexcept { return [this, target] { return targets[target].getNextValue(); }; }

    // One chunk's buses, as process hands them from stage to stage.
    struct ChunkBuses
    {
        int n = 0;
        int64_t start = 0;       // engine position of the chunk's first sample
        float* a[2] {};          // the low path
        float* bPath[2] {};      // the mid path
        float* pb[2] {};         // the PRESSURE drive and compressor, then the FREEZE sends
        float* rb[2] {};         // the room
        float* sb[2] {};         // the shimmer
        float* fb[2] {};         // CRYSTAL's feedback
        const float* vb[8] {};   // the voice bus
        bool stutterSilent = false, grainsSilent = false; // their voice bands give nothing this chunk
        bool idleLowPathDone = false; // the split's loop already ran the idle low path's work
        InputMeasure* measure = nullptr; // input measures the split's loop may carry (a stereo chunk)
    };
    // The split; where the idle low path will run, its serial steps may ride in the split's loop.
    void splitBands (ChunkBuses& c, const float* const* input, const float* const* warpVoices) noexcept;

    // The idle low path's serial steps, one sample at a time: the PRESSURE envelope of both
    // channels, the crusher's hold counts and the CRYSTAL and DRIFT phases (climbing by adds,
    // wrapped after the chunk). They share no state, so one loop steps them all, and another
    // stage's loop may carry them.
    struct IdleLowPathSteps
    {
        PressureCompressor::StereoFollower envelope;
        const float* driven[2] {}; // the driven low path the envelope follows
        double count[2] {};
        double hold = 1.0;
        bool holdEach = false; // a hold of one from a count of zero: only the last sample is held
        int lastHold[2] { -1, -1 };
        double shimmer = 0.0, shimmerStep = 0.0, phasesBefore[3] {}, phaseSteps[3] {};
#if defined (__SSE2__) || defined (_M_X64)
        __m128d drift, driftSteps; // DRIFT's slow and fast phases side by side
#else
        double slow = 0.0, fast = 0.0;
#endif

        // One sample's steps, for a loop that knows holdEach.
        template <bool holdingEach>
        void stepAs (int i) noexcept
        {
            envelope.step (driven[0], driven[1], i);
            if constexpr (! holdingEach)
                for (int ch = 0; ch < 2; ++ch)
                {
                    count[ch] += 1.0;
                    if (count[ch] >= hold)
                    {
                        count[ch] -= hold;
                        lastHold[ch] = i;
                    }
                }
            shimmer += shimmerStep;
#if defined (__SSE2__) || defined (_M_X64)
            drift = _mm_add_pd (drift, driftSteps);
#else
            slow += phaseSteps[1];
            fast += phaseSteps[2];
#endif
        }

        // Samples from to to - 1, in order.
        void stepRun (int from, int to) noexcept
        {
            if (holdEach)
                for (int i = from; i < to; ++i)
                    stepAs<true> (i);
            else
                for (int i = from; i < to; ++i)
                    stepAs<false> (i);
        }
    };
    int roomTailAfterChunk (int n) const noexcept;
    bool pressureSettledOff() const noexcept;
    bool lowPathIsPlain (const ChunkBuses& c) const noexcept;
    // The plain low path with its gate open and settled: the one gain and the envelope's drive.
    bool idleGateSettled (const ChunkBuses& c) const noexcept;
    void gateAndDriveIdle (const ChunkBuses& c, int from, int length) noexcept; // settled gate, then the envelope's tanh
    IdleLowPathSteps startIdleSteps (const ChunkBuses& c) const noexcept;
    void finishIdleSteps (const IdleLowPathSteps& s, const ChunkBuses& c) noexcept;
    void runLowPath (const ChunkBuses& c) noexcept;        // CRUSH, FOLD, PRESSURE and the room
    void runCrystal (const ChunkBuses& c) noexcept;        // CRYSTAL and the shimmer reverb
    void runFreezeAndSpray (const ChunkBuses& c) noexcept; // FREEZE and SPRAY join the mid path; the wash
    void runDrift (const ChunkBuses& c) noexcept;
};

// Whether the split's loop can carry the input's measures at all: only its wide (AVX) loop does;
// elsewhere the audio road's measure runs as its own pass.
bool splitCarriesTheMeasures() noexcept;

} // namespace torvelin
