#pragma once

#include "dsp/vox/PitchShifter.h"
#include "dsp/vox/VoxBiquad.h"
#include "dsp/vox/VoxNote.h"
#include "dsp/vox/VoxParams.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace torvelin::vox
{

// How long the voice has sung each pitch class, for the vocal page's meter. The page switches it
// on and asks for a reset; the analysis serves the reset with an atomic exchange.
struct PitchClassMeter
{
    std::array<std::atomic<float>, 12> weights {};
    std::atomic<float> total { 0.0f };       // seconds of voiced analysis
    std::atomic<bool> enabled { false };
    std::atomic<bool> resetRequest { false };

    // pc < 0 only serves a pending reset.
    void add (int pc, float weight, double seconds) noexcept;
};

// First stage of the vocal chain: tracks the voice's pitch on a decimated copy, decides the note
// it should be on and moves it there with its own pitch shifter. It also keeps what the vocal page
// shows (display histories, pitch-class meter, detected key) and a pitch track stamped with the
// host's beat position, from which notes are cut for the note editor.
//
// Everything runs on the audio thread except pitchTrack and the read-outs, which the message
// thread reads without locks: they are relaxed atomics, element by element.
class VoxTuner
{
public:
    static constexpr int displaySize = 1024;
    static constexpr int trackSize = 32768;
    static constexpr int trackReadLimit = trackSize - 64; // margin below the ring for a live copy
    static constexpr int maxNotes = 1024;
    static constexpr int analysisRingSize = 2048;
    static constexpr int windowSize = 1024;
    static constexpr int hopSize = 128;  // decimated samples between analyses
    static constexpr int minLag = 22;
    static constexpr int maxLag = 400;
    static constexpr int diffLength = windowSize - maxLag; // 624 products per lag
    static constexpr int settledSpan = 32; // oldest samples that must carry the voice for a settled window

    VoxTuner();

    void prepare (double sampleRate);

    // Clears every processing state (decimation, analysis window, corrector, pitch decisions) as
    // prepare leaves it; the pitch track, displays, meter and detected key stay. Allocates nothing.
    void reset() noexcept;

    // Input samples per analysis sample at a rate: the analysis rate stays within 22.05 ... 24 kHz
    // where a whole factor allows (2 at 44.1 and 48 kHz, 4 at 88.2 and 96, 8 at 176.4 and 192),
    // elsewhere as near to that range as a whole factor comes (2 at 32 kHz, 1 at 22.05 kHz).
    static int decimationFor (double sampleRate) noexcept;
    void setParams (const VoxParams& p) noexcept { params = p; }
    const VoxParams& getParams() const noexcept { return params; }

    // Engine version 2: window resizing of the corrector, key detection and automatic key, and the
    // flex rule measured against the nearest semitone.
    void setPitchSync (bool on) noexcept { corrector.pitchSync.store (on); }
    bool pitchSyncOn() const noexcept { return corrector.pitchSync.load (std::memory_order_relaxed); }

    // Before every chunk: host position at its first sample, beats per sample, host playing.
    void beginChunk (double chunkTime, double beatsPerSample, bool recording) noexcept;

    // The first min(count, 1024) notes, sorted by start, become the note table.
    void setNotes (const VoxNote* notes, int count) noexcept;

    float processSample (float x) noexcept;

    // The decision half of one analysis, given what the detector found (f0 <= 0: unvoiced).
    // settled: the analysis window holds the voice from its oldest sample on. Windows that reach
    // back before an onset give provisional estimates (often an octave or a semitone off): the
    // first settled window of a phrase takes the pitch afresh, neither folded against them nor
    // held to the note they chose.
    void analyse (double f0, double confidence, float rms, double time, bool settled = true) noexcept;

    // Appends one point to the pitch-track ring.
    void recordTrackPoint (double time, float pitch, float target) noexcept;

    // Message thread: the recorded track without what later takes recorded over, sorted by time.
    std::vector<TrackPoint> pitchTrack() const;

    //==============================================================================
    // Read-outs of the vocal page.
    std::array<std::atomic<float>, displaySize> displayPitch {};
    std::array<std::atomic<float>, displaySize> displayOutput {};
    std::atomic<uint32_t> displayCount { 0 };
    PitchClassMeter meter;
    std::atomic<int> detectedTonic { -1 };
    std::atomic<int> detectedMode { 1 };
    std::atomic<uint32_t> trackCount { 0 };

    // State the chain and the tests look at.
    double getPeriod() const noexcept { return period; }
    float getSmoothedRatio() const noexcept { return smoothedRatio; }
    float getTargetRatio() const noexcept { return targetRatio; }
    int getHeldNote() const noexcept { return heldNote; }
    bool isVoiced() const noexcept { return voiced; }
    double getSmoothedPitch() const noexcept { return smoothedPitch; }
    double getRetuneOffset() const noexcept { return retuneOffset; }
    double getSmoothedEdit() const noexcept { return smoothedEdit; }
    double getKeyConfidence() const noexcept { return keyConfidence; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getAnalysisRate() const noexcept { return analysisRate; }
    int getDecimation() const noexcept { return decimation; }
    int getNoteCount() const noexcept { return noteCount; }
    const VoxNote& getNote (int i) const noexcept { return notes[(size_t) i]; }
    const PitchShifter& getCorrector() const noexcept { return corrector; }

private:
    void runAnalysis (double time) noexcept;
    void normalisedDifferences (const float* frame, float* out) const noexcept;
    bool useAvx = false; // set by prepare where the processor has AVX
    void updateKey (int pc, double weight, double seconds) noexcept;
    void writeDisplay (float pitch, float output) noexcept;
    int targetNote (double w) const noexcept;
    float noteEditAt (double time) const noexcept;

    std::array<std::atomic<double>, trackSize> trackTime {};
    std::array<std::atomic<float>, trackSize> trackPitch {};
    std::array<std::atomic<float>, trackSize> trackTarget {};

    double sampleRate = 44100.0;
    double analysisRate = 22050.0;
    VoxParams params;
    Biquad decimationFilters[2];
    int decimation = 2;
    int decimationPhase = 0; // input samples since the last analysis sample
    std::vector<float> analysisRing;
    int analysisWrite = 0;
    int hopCounter = 0;
    float cmnd[maxLag + 1] {};
    float window[windowSize] {};
    PitchShifter corrector;
    float smoothedRatio = 1.0f;
    float targetRatio = 1.0f;
    double retuneOffset = 0.0;
    double smoothedPitch = 0.0;
    double noteTime = 0.0;
    double prevRawPitch = 0.0;
    double wobPhase = 0.0;
    double wobTime = 0.0;
    int heldNote = -1;
    bool voiced = false;
    bool settledPhrase = false; // this phrase has had an analysis window full of voice
    double chunkTime = 0.0;
    double beatsPerSample = 0.0;
    int chunkSample = 0;
    bool recording = false;
    double period = 0.0;
    double keyEnergy[12] {};
    double keyTotal = 0.0;
    double keyCountdown = 0.0;
    double keyConfidence = -2.0;
    std::array<VoxNote, maxNotes> notes;
    int noteCount = 0;
    double smoothedEdit = 0.0;
};

} // namespace torvelin::vox
