#pragma once

#include "dsp/FdnReverb.h"
#include "dsp/vox/PitchShifter.h"
#include "dsp/vox/RingBuffer.h"
#include "dsp/vox/VoxBiquad.h"
#include "dsp/vox/VoxDynamics.h"
#include "dsp/vox/VoxParams.h"
#include "dsp/vox/VoxTuner.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace torvelin::vox
{

// The engine of FX mode 7: a vocal channel strip for one mono voice with a stereo output.
// The lead passes the tuner, input high-pass, two compressors, saturation, a de-esser, the exciter,
// the equaliser, a second de-esser, the optional low-pass, high-pass and grit, and the leveller;
// the levelled lead then feeds the harmony voices, the wideners, the echoes and the reverb sends.
// After each chunk the reverbs are added and the output is gained and soft-clipped.
//
// prepare, configure and process run where the processor prepares and processes; only the
// engine version (atomic flags) and the read-outs cross threads.
class VoxChain
{
public:
    static constexpr int numVoices = 3;
    static constexpr int maxEqSections = 16;

    enum Ring { doublingRing, slapRing, e16Ring, tapeRing, pingPongLeftRing, pingPongRightRing, plateDelayRing, numRings };

    VoxChain();
    ~VoxChain();

    // Sizes everything for the rate and block size, reconfigures and applies the engine version.
    void prepare (double sampleRate, int maximumBlockSize, int engineVersion);

    // Grows the four work buffers to n samples (never shrinks). Allocates.
    void setMaxBlockSize (int n);

    // Engine version 2 switches on pitch-synchronous window sizing, key detection with automatic
    // key and the tuner's semitone-relative flex rule. Any thread.
    void setEngineVersion (int version) noexcept;

    // Copies the settings and, once prepared, reconfigures every stage from them.
    void setParams (const VoxParams& p) noexcept;
    const VoxParams& getParams() const noexcept { return params; }

    // Holds the settings to the ranges in which their stages stay stable, then recomputes every
    // stage from them. Skipped until prepared. The states (dynamics, delay lines) are kept.
    void configure() noexcept;

    // Clears every state of every stage (filters, dynamics, leveller, tuner, voices, delay lines,
    // reverbs), as prepare leaves it; settings and coefficients stay. Allocates nothing, so it may
    // run on the audio thread, e.g. after a chunk that came out non-finite.
    void reset() noexcept;

    // The settings held to the ranges in which every stage of the chain is stable at sampleRate;
    // everything the shipped chains use passes unchanged. Pure.
    static VoxParams stableParams (const VoxParams& p, double sampleRate) noexcept;

    // numSamples mono samples in, two channels out. tempo in bpm; intensityScale = intensity / 50.
    void process (const float* input, float* outLeft, float* outRight, int numSamples, double tempo,
                  float intensityScale) noexcept;

    // The output stage's soft clip: unchanged below 0.7, bending smoothly towards 0.98 above.
    static float outputClip (float v) noexcept;

    VoxTuner& getTuner() noexcept { return tuner; }
    const VoxTuner& getTuner() const noexcept { return tuner; }
    const PitchShifter& getVoice (int i) const noexcept { return voices[i]; }
    const PitchShifter& getShimmerShifter() const noexcept { return shimmerShifter; }
    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getEqCount() const noexcept { return (int) eqCount; }
    float getLevelGainDb() const noexcept { return levelGainDb; }
    const VoxCompressor& getCompressor (int i) const noexcept { return i == 0 ? comp1 : comp2; }
    int getWorkBufferSize() const noexcept { return (int) roomSend.size(); }

    // Deepest combined reduction of the two compressors over the last chunk, dB (<= 0). Any thread.
    std::atomic<float> gainReduction { 0.0f };

private:
    float processPiece (const float* input, float* outLeft, float* outRight, int numSamples, double beat,
                        float h) noexcept;
    // What sizes the harmony voices at a 64-sample mark: the tuner's state there.
    struct PitchMark
    {
        bool apply = false; // the tuner sized them (pitch-synchronous windows on)
        double period = 0.0;
        float ratio = 1.0f;
    };

    float inputStages (float* x, int numSamples) noexcept;
    void leadStages (float* x, int numSamples) noexcept;
    void sizeVoicesToPitch (const PitchMark& mark) noexcept;
    void renderStereo (float lead, int i, double beat, float h, float& left, float& right) noexcept;
    bool plainRender() const noexcept;
    void renderPlain (const float* lead, float* outLeft, float* outRight, int numSamples) noexcept;
    void addReverbs (float* outLeft, float* outRight, int numSamples, float h) noexcept;
    void configureVoicesAndEchoes() noexcept;

    double sampleRate = 44100.0;
    bool prepared = false;
    VoxParams params;
    int64_t samplePosition = 0;
    std::vector<float> roomSend, plateSend, reverbLeft, reverbRight;
    std::vector<float> leadBuffer;     // the lead through the chain's stages, a chunk at a time
    std::vector<float> reductions;     // the second compressor's reduction, sample by sample
    std::vector<PitchMark> pitchMarks; // one per 64 samples of a chunk
    int plateSilence = 0;       // silent samples written into the plate's pre-delay since it went off
    int plateSilenceNeeded = 0; // enough of them to cover the pre-delay's read
    VoxTuner tuner;
    Biquad hpA, hpB;
    Biquad exciterBand, exciterA, exciterB;
    Biquad lp2A, lp2B;
    Biquad hp2Filter;
    Biquad e16Band, ppBand, ppLoopLeft, ppLoopRight, tapeBand, plateHp, plateLp, shimmerHp, shimmerLp;
    Biquad eqSections[maxEqSections];
    uint64_t eqCount = 0;
    Biquad voiceHp[numVoices];
    Biquad voiceLp[numVoices];
    PitchShifter voices[numVoices];
    PitchShifter shimmerShifter;
    VoxCompressor comp1, comp2;
    float levelQuietBound = 0.0f; // mean power below which the leveller is held (-45 dB)
    float satNorm = 1.0f, gritNorm = 1.0f; // tanh of the saturation's and the grit's drive
    VoxDeEsserBand deEsser1, deEsser2;
    VoxDuckEnvelope duck;
    float levelPower = 0.0f;
    float levelPowerCoef = 0.0f, levelRiseCoef = 0.0f, levelFallCoef = 0.0f;
    float levelGainDb = 0.0f;
    RingBuffer delayRings[numRings];
    FdnReverb roomReverb, plateReverb;
    float roomReturnGain = 1.6f, plateReturnGain = 1.6f;

    // A reverb plays only once a spec has given it a reverb time (its lines are sized in prepare
    // so that taking that spec over on the audio thread allocates nothing).
    bool roomReady = false, plateReady = false;
    double roomTime = 1.0, plateTime = 1.0, plateDampHz = 6000.0;
};

} // namespace torvelin::vox
