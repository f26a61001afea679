#include "processor/TorvelinProcessor.h"
#include "processor/ParameterSet.h"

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
            return token.getIntValue(); // unchecked: the sequencer rests below 0 and maps the rest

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

    // From here until processing resumes the audio callback outputs silence, so it never sees a
    // half-built cube or history.
    suspendProcessing (true);

    presetMovesBefore = history;

    rebuildCubeFromMoves (preset.moves);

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

    presetMovesAfter = history;
    presetMovesPending = true;

    suspendProcessing (false);

    if (preset.fxMode == 7)
        setVocalChain (preset.vox); // an empty spec gives the default chain

    if (preset.rack.isNotEmpty())
        setRackState (preset.rack);

    setPresetName (preset.name);

    // Last, so an editor that sees the new count finds the name and the snapshot already in place.
    changeCounter.fetch_add (1);
}

torvelin::PresetData TorvelinProcessor::capturePreset (const juce::String& name)
{
    using namespace torvelin::ParamIds;

    torvelin::PresetData preset;
    preset.name = name;
    preset.category = "MY PRESETS";

    suspendProcessing (true);
    preset.moves = movesText (history);
    suspendProcessing (false);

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
        preset.vox = vocalChainText;

    if (rawParameter (rackOn)->load() > 0.5f)
        preset.rack = getRackState();

    return preset;
}
