#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/AnalysisFeeds.h"
#include "dsp/AutoLevel.h"
#include "dsp/CubeFxEngine.h"
#include "dsp/MoreFxEngine.h"
#include "dsp/PostFxEngine.h"
#include "dsp/ToneBalance.h"
#include "dsp/TransposeShifter.h"
#include "dsp/mix/MixRack.h"
#include "dsp/vox/VoxChain.h"
#include "dsp/BlockTransport.h"
#include "processor/CubeModel.h"
#include "processor/EditorHandover.h"
#include "dsp/EffectSettings.h"
#include "processor/LoopPlayer.h"
#include "processor/PresetData.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// The audio processor of both deliverables. Everything the audio side needs is held inline; nothing
// lives in globals but the once-per-process module pin.
class TorvelinProcessor : public juce::AudioProcessor
{
public:
    using CubeState = torvelin::CubeState;
    using CubeMove = torvelin::CubeMove;
    using CubeCommand = torvelin::CubeCommand;
    using CubeEvent = torvelin::CubeEvent;
    using CubeSnapshot = torvelin::CubeSnapshot;

    static constexpr int commandQueueSize = 512;
    static constexpr int eventQueueSize = 2048;
    static constexpr int eventsPerRead = 64;
    static constexpr int positionTableSize = 256;
    // The move history never grows beyond its reserved room: once full, the oldest
    // historyDropCount turns go (a multiple of 16, so the loop checkpoints stay aligned) and undo
    // keeps the newest historyCapacity - historyDropCount turns at least.
    static constexpr int historyCapacity = 65536;
    static constexpr int historyDropCount = 16384;
    static constexpr float silenceThreshold = 1.6e-5f;
    static constexpr int silenceCountLimit = 1 << 30;

    TorvelinProcessor();
    ~TorvelinProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "TORVELIN"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 6.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts list the one program and expect it to have a name.
    const juce::String getProgramName (int) override { return "TORVELIN"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Parameters set on the user's behalf: snapped to the range, normalised, host-notified.
    void setParameterPlain (const juce::String& id, float plainValue);
    void setParameterPlain (const juce::String& id, double plainValue) { setParameterPlain (id, (float) plainValue); }
    std::atomic<float>* rawParameter (const juce::String& id) const;
    // The millisecond counter of the last audio callback (0 before the first).
    juce::uint32 lastBlockTime() const noexcept { return lastProcessMs.load(); }

    //==============================================================================
    // Editor hand-over (message thread).
    void pushCommand (const CubeCommand& command) noexcept;
    int readEvents (CubeEvent* out64) noexcept;
    CubeSnapshot getSnapshot() noexcept;
    void drainCommandsIfIdle();

    // Cube operations: audio thread, or the message thread while processing is suspended.
    void applyMove (const CubeMove& move, bool push, bool batch) noexcept;
    void handleCommand (const CubeCommand& command) noexcept;
    void checkHistoryLoop (int historyLength) noexcept;
    void remapSound() noexcept;
    void publishSnapshot() noexcept;

    // Presets (message thread): apply a record to the running processor, or record the current sound.
    void loadPreset (const torvelin::PresetData& preset);
    torvelin::PresetData capturePreset (const juce::String& name);

    // The rack-state string (message thread) and the rack settings record (any thread, lock-free).
    juce::String getRackState() const;
    void setRackState (const juce::String& text);
    torvelin::mix::RackSettings getRackSettings() const noexcept;

    // Vocal chain settings and notes from the message thread.
    void setVocalChain (const juce::String& spec);
    void setVocalNotes (const std::vector<torvelin::vox::VoxNote>& notes);
    int detectVocalNotes();
    // Whole copies for readers on other threads (the state writer).
    juce::String getVocalChainText() const;
    std::vector<torvelin::vox::VoxNote> getVocalNotes() const;
    std::vector<torvelin::vox::TrackPoint> getVocalTrack() const;

    int getChunkSize() const noexcept { return chunkSize; }
    bool isSleeping() const noexcept { return sleeping; }
    int getAppliedFxMode() const noexcept { return appliedFxMode.load(); }
    int getEngineVersion() const noexcept { return engineVersion.load(); }
    uint32_t getMoveSerial() const noexcept { return moveSerial.load(); }
    const std::vector<CubeMove>& getHistory() const noexcept { return history; }
    const CubeState& getCube() const noexcept { return cube; }
    // The position the kept history starts from: solved until the oldest turns were dropped.
    const CubeState& getHistoryStart() const noexcept { return historyStart; }

    // The history's start as states and presets store it ("movesStart"): the facelet each sticker
    // shows, 54 numbers separated by single blanks. Empty text, or text that is no whole position,
    // reads as the solved cube.
    static juce::String historyStartText (const CubeState& start);
    static CubeState historyStartFromText (const juce::String& text);

    // The preset's name, which a host's restore may rewrite on its own thread: any thread.
    juce::String getPresetName() const;
    void setPresetName (const juce::String& name);

    // The turns of the last preset load for the editor's jump animation, once (message thread).
    struct PresetJump
    {
        std::vector<CubeMove> before, after;
        bool fromSolved = true; // both lists start at the solved cube
    };
    std::optional<PresetJump> takePresetJump();

    // The loop list and the current loop as one copy (any thread): a restore may replace them.
    std::vector<std::shared_ptr<torvelin::LoopData>> getLoops (int& current) const;
    void setLoops (std::vector<std::shared_ptr<torvelin::LoopData>> list, int current);

    // The loop player's loop, set or read from any thread but the audio thread: a restore on the
    // host's thread replaces it while a save or the editor reads it.
    void setPlayerLoop (std::shared_ptr<torvelin::LoopData> loop);
    std::shared_ptr<torvelin::LoopData> getPlayerLoop() const;

    //==============================================================================
    // Hands the rack's latency to the host on the message thread. Posting a message from the audio
    // thread takes the message queue's lock and may allocate, so the audio thread only stores the
    // value and this timer picks it up.
    class LatencyUpdater : private juce::Timer
    {
    public:
        static constexpr int pollIntervalMs = 20;

        explicit LatencyUpdater (TorvelinProcessor& p) : owner (p) { startTimer (pollIntervalMs); }
        ~LatencyUpdater() override { stopTimer(); }

        // Message thread: tells the host when the pending latency differs from the reported one.
        void handleLatencyUpdate();

        std::atomic<int> pendingLatency { 0 };

    private:
        void timerCallback() override { handleLatencyUpdate(); }

        TorvelinProcessor& owner;
    };

    //==============================================================================
    // Members, in construction order. Public where the editor and the panels read or write them
    // across threads under the protocols of the hand-over.
    int chunkSize = 512;
    int inputSilence = 0;
    int outputSilence = 0;
    bool sleeping = false;
    std::array<std::atomic<int>, 16> seqSteps;
    std::atomic<int> currentStep { -1 };
    torvelin::LoopPlayer loopPlayer;
    std::vector<std::shared_ptr<torvelin::LoopData>> loops;
    int currentLoop = -1;
    std::atomic<double> hostTempo { 140.0 };
    std::atomic<bool> hostPlaying { false };
    std::atomic<bool> drumPreset { false };
    std::atomic<int> engineVersion { 2 };
    std::atomic<float> uiScale { 0.0f };
    std::atomic<int> changeCounter { 0 };
    juce::String vocalChainText;
    torvelin::SpinWord voxParamsLock;
    torvelin::vox::VoxParams pendingVoxParams;
    std::atomic<bool> voxParamsPending { false };
    torvelin::SpinWord voxNotesLock;
    std::vector<torvelin::vox::VoxNote> pendingVoxNotes;
    std::atomic<bool> voxNotesPending { false };
    std::vector<torvelin::vox::VoxNote> vocalNotes;
    std::vector<torvelin::vox::TrackPoint> vocalTrack;
    // The vocal page's edit mode (note editor instead of the live pitch view); message thread, not saved.
    bool notesFrozen = false;
    std::atomic<double> hostBeatPosition { 0.0 };
    torvelin::KeyFeed keyFeed;
    std::atomic<int> soloBand { -1 };
    torvelin::SpectrumFifo scope;
    torvelin::CaptureRing captureRing;
    juce::AudioProcessorValueTreeState parameters;
    torvelin::CubeFxEngine cubeFx;
    torvelin::PostFxEngine postFx;
    torvelin::MoreFxEngine moreFx;
    juce::AudioBuffer<float> dryBuffer;
    torvelin::ToneBalance toneBalance;
    torvelin::AutoLevel autoLevel;
    torvelin::mix::MixRack mixRack;
    LatencyUpdater latencyUpdater { *this };
    // The 16 scalar rack parameters in rack-state order, then the 24 bands' ten members; filled by
    // the first getRackSettings (from the constructor, before any audio runs).
    static constexpr int numRackCells = 16 + 24 * 10;
    mutable std::array<std::atomic<float>*, numRackCells> rackCells {};
    mutable bool rackCellsWhole = false; // every cell has its parameter (set with the cells)
    using RackCellValues = std::array<float, numRackCells>;
    // Counts the moves of the rack parameters' values (any thread that moves one): the audio
    // thread reads the cells again only after one.
    struct RackParameterMoves : juce::AudioProcessorValueTreeState::Listener
    {
        std::atomic<uint32_t> count { 0 };
        void parameterChanged (const juce::String&, float) override { count.fetch_add (1, std::memory_order_release); }
    };
    RackParameterMoves rackMoves;
    torvelin::vox::VoxChain vocalChain;
    torvelin::TransposeShifter transposer;
    juce::AudioBuffer<float> vocalMono, vocalStereo;

private:
    struct PositionEntry
    {
        uint64_t hash = 0;
        int32_t length = 0;
    };

    struct RawParameters
    {
        std::atomic<float>* intensity = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* out = nullptr;
        std::atomic<float>* dry = nullptr;
        std::atomic<float>* seqRun = nullptr;
        std::atomic<float>* seqRate = nullptr;
        std::atomic<float>* tempo = nullptr;
        std::atomic<float>* loopOn = nullptr;
        std::atomic<float>* loopLevel = nullptr;
        std::atomic<float>* fxMode = nullptr;
        std::atomic<float>* hiss = nullptr;
        std::atomic<float>* transpose = nullptr;
    };

    void processChunk (juce::AudioBuffer<float>& chunk, const torvelin::BlockTransport& transport, bool playing) noexcept;
    void takeVocalHandover (const torvelin::BlockTransport& transport, bool playing, double sampleRate) noexcept;
    bool drainCommandQueue() noexcept;
    // Output guard: silences the chunk and resets every state on the active mode's path.
    void silenceAfterNonFinite (juce::AudioBuffer<float>& chunk, int mode) noexcept;
    // The rack's latency plus the transposer's while transpose is not 0.
    int reportedLatency() const noexcept;
    // The rack parameters' values (0 for a cell without a parameter), the settings they make, and
    // (audio thread) the rack given them where they moved.
    void readRackCells (RackCellValues& values) const noexcept;
    void watchRackParameters (bool watch);
    torvelin::mix::RackSettings rackSettingsFrom (const RackCellValues& values, int solo) const noexcept;
    void applyRackSettings() noexcept;
    bool advanceSequencer (int numSamples, const torvelin::BlockTransport& transport, bool playing) noexcept;
    int fxModeParameter() const noexcept;
    void copySnapshotLocked (bool includeLastMove = true) noexcept;
    void drawOuterTurns (juce::int64 seed, int count) noexcept;
    void unwindLastTurn (bool batch) noexcept;
    void dropOldestTurns (int count) noexcept;
    void settleBoolParameters();

    // Message or host thread, processing suspended: the cube rebuilt from `start` by a move-index list.
    void rebuildCubeFromMoves (const juce::String& moves, const CubeState& start);

    // The history and its start as one copy, for a thread other than the audio thread.
    struct HistoryCopy
    {
        std::vector<CubeMove> moves;
        CubeState start;
    };
    HistoryCopy copyHistory() const;
    // Move indices separated by single blanks, as states and presets store them.
    static juce::String movesText (const std::vector<CubeMove>& moves);

    std::atomic<int> appliedFxMode { -1 };
    CubeState cube;
    std::vector<CubeMove> history;
    CubeState historyStart;
    std::array<PositionEntry, positionTableSize> positionTable {};
    int positionCount = 0;
    std::atomic<uint32_t> moveSerial { 0 };
    char lastMove[8] = {};
    juce::AbstractFifo commandQueue { commandQueueSize };
    std::array<CubeCommand, commandQueueSize> commandSlots {};
    juce::AbstractFifo eventQueue { eventQueueSize };
    std::array<CubeEvent, eventQueueSize> eventSlots {};
    torvelin::SpinWord snapshotLock;
    CubeSnapshot snapshot;
    std::atomic<juce::uint32> lastProcessMs { 0 };
    double seqLastBoundary = -1.0;
    juce::Random random;
    double freeBeatPosition = 0.0;
    double lastGoodBpm = 120.0; // the tempo a block runs at when the host's is unusable
    RawParameters raw;
    // Audio thread: the count of rack parameter moves and the solo band the rack's settings were
    // last made with.
    uint32_t appliedRackMoves = 0;
    int appliedRackSolo = -1;
    bool rackCellsApplied = false;
    double currentSampleRate = 44100.0;
    // Keeps the vocal text and note list whole for the state writer, which a host may call off the
    // message thread while the vocal page replaces them.
    mutable juce::SpinLock vocalTextLock, vocalNotesLock;
    // The short state lock: the preset name, the preset jump and the loop list, which a restore
    // rewrites on the host's thread while the editor reads them. Never taken by the audio thread.
    mutable juce::SpinLock stateTextLock;
    juce::String presetName { "INIT" };
    std::optional<PresetJump> presetJump;
    // Around the loop player's set and get (which frees retired loops: not for the spin lock).
    mutable juce::CriticalSection playerLoopLock;
    // Held by note detection and by a state restore (never the audio thread) over their
    // read-modify-write of vocalNotes and vocalTrack, which a host may run on different threads.
    juce::CriticalSection vocalEditLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TorvelinProcessor)
};
