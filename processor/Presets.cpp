#include "processor/TorvelinProcessor.h"
#include "processor/ParameterSet.h"
#include "processor/TextNumbers.h"

namespace
{
    bool isIntegerToken (const juce::String& token)
    {
        return token.containsOnly ("-0123456789");
    }

    // One sequencer step from its token: a rest, a move index, or a move letter with an optional
    // apostrophe for the prime turn. A trailing "2" plays as one quarter turn.
    int stepToken (const juce::String& token)
    {
        if (token.isEmpty() || token == ".")
            return -1;

        if (isIntegerToken (token))
            return torvelin::readInt (token, 0); // unchecked: the sequencer rests below 0 and maps the rest

        const int letter = juce::String ("RLUDFBMES").indexOfChar (token[0]);
        if (letter < 0)
            return -1;

        return 2 * letter + (token.containsChar ('\'') ? 1 : 0);
    }
}

void TorvelinProcessor::loadPreset (const torvelin::PresetData& preset)
{
    using namespace torvelin::ParamIds;

    setParameterPlain (intensity, preset.intensity);
    setParameterPlain (mix, preset.mix);
    setParameterPlain (fxMode, (float) preset.fxMode);

    drumPreset.store (torvelin::categoryGroup (preset.category) == 4);

    setParameterPlain (seqRate, (float) preset.seqRate);
    setParameterPlain (seqRun, preset.seqRun ? 1.0f : 0.0f);

    PresetJump jump;
    const auto start = historyStartFromText (preset.movesStart);

    // From here until processing resumes the audio callback outputs silence, so it never sees a
    // half-built cube or history.
    suspendProcessing (true);

    auto before = copyHistory();
    jump.fromSolved = before.start == CubeState() && start == CubeState();
    jump.before = std::move (before.moves);

    rebuildCubeFromMoves (preset.moves, start);

    if (preset.seq.isNotEmpty())
    {
        const auto tokens = juce::StringArray::fromTokens (preset.seq, " ", "");
        for (int i = 0; i < (int) seqSteps.size(); ++i)
            seqSteps[(size_t) i].store (i < tokens.size() ? stepToken (tokens[i]) : -1);
    }

    moveSerial.store (moveSerial.load() + 1u); // unsigned: wraps without undefined behaviour
    remapSound();
    seqLastBoundary = -1.0;

    snapshotLock.lockWaiting();
    copySnapshotLocked (false); // the replay made no turn of its own, so the last-move text stays
    snapshotLock.unlock();

    jump.after = copyHistory().moves;

    suspendProcessing (false);

    if (preset.fxMode == 7)
        setVocalChain (preset.vox); // an empty spec gives the default chain

    if (preset.rack.isNotEmpty())
        setRackState (preset.rack);

    {
        const juce::SpinLock::ScopedLockType lock (stateTextLock);
        presetName = preset.name;
        presetJump = std::move (jump);
    }

    // Last, so an editor that sees the new count finds the name and the snapshot already in place.
    changeCounter.fetch_add (1);
}

torvelin::PresetData TorvelinProcessor::capturePreset (const juce::String& name)
{
    using namespace torvelin::ParamIds;

    torvelin::PresetData preset;
    preset.name = name;
    preset.category = "MY PRESETS";

    const auto turns = copyHistory();
    preset.moves = movesText (turns.moves);
    preset.movesStart = historyStartText (turns.start);

    preset.intensity = raw.intensity->load();
    preset.mix = raw.mix->load();
    preset.fxMode = juce::roundToInt (raw.fxMode->load());
    preset.seqRate = juce::roundToInt (raw.seqRate->load());
    preset.seqRun = raw.seqRun->load() > 0.5f;

    juce::String steps;
    for (const auto& step : seqSteps)
        steps << step.load() << ' ';
    preset.seq = steps.trim();

    if (preset.fxMode == 7)
        preset.vox = getVocalChainText();

    if (rawParameter (rackOn)->load() > 0.5f)
        preset.rack = getRackState();

    return preset;
}

juce::String TorvelinProcessor::getPresetName() const
{
    const juce::SpinLock::ScopedLockType lock (stateTextLock);
    return presetName;
}

void TorvelinProcessor::setPresetName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType lock (stateTextLock);
    presetName = name;
}

std::optional<TorvelinProcessor::PresetJump> TorvelinProcessor::takePresetJump()
{
    std::optional<PresetJump> taken;
    const juce::SpinLock::ScopedLockType lock (stateTextLock);
    taken.swap (presetJump);
    return taken;
}

std::vector<std::shared_ptr<torvelin::LoopData>> TorvelinProcessor::getLoops (int& current) const
{
    const juce::SpinLock::ScopedLockType lock (stateTextLock);
    current = currentLoop;
    return loops;
}

void TorvelinProcessor::setPlayerLoop (std::shared_ptr<torvelin::LoopData> loop)
{
    const juce::ScopedLock lock (playerLoopLock);
    loopPlayer.setLoop (std::move (loop));
}

std::shared_ptr<torvelin::LoopData> TorvelinProcessor::getPlayerLoop() const
{
    const juce::ScopedLock lock (playerLoopLock);
    return loopPlayer.getLoop();
}

void TorvelinProcessor::setLoops (std::vector<std::shared_ptr<torvelin::LoopData>> list, int current)
{
    {
        const juce::SpinLock::ScopedLockType lock (stateTextLock);
        loops.swap (list);
        currentLoop = current;
    }
    // The old list's loops are released here, outside the lock.
}
