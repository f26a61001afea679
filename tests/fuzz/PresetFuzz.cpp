#include "fuzz/FuzzRig.h"
#include "fuzz/FuzzTargets.h"

#include "processor/PresetData.h"
#include "processor/TorvelinProcessor.h"

// A preset record as any reader hands it to TorvelinProcessor::loadPreset: one field a line, in
// the record's order (name, category, moves, intensity, mix, fxMode, seqRun, seqRate, seq, vox,
// pack, rack); numbers are read as JUCE reads them, missing lines stay at the record's defaults.
//
// The user preset file reader gets a target of its own beside this one: its bytes go to the
// reader, and what the reader returns goes through loadPreset as here.
int torvelin::fuzz::presetRecord (const uint8_t* data, size_t size)
{
    const auto lines = juce::StringArray::fromLines (textOf (data, size));
    auto field = [&lines] (int i) { return i < lines.size() ? lines[i] : juce::String(); };

    PresetData preset;
    preset.name = field (0);
    preset.category = field (1);
    preset.moves = field (2);
    if (lines.size() > 3)  preset.intensity = field (3).getFloatValue();
    if (lines.size() > 4)  preset.mix = field (4).getFloatValue();
    if (lines.size() > 5)  preset.fxMode = field (5).getIntValue();
    if (lines.size() > 6)  preset.seqRun = field (6).getIntValue() != 0;
    if (lines.size() > 7)  preset.seqRate = field (7).getIntValue();
    preset.seq = field (8);
    preset.vox = field (9);
    if (lines.size() > 10) preset.pack = field (10).getIntValue();
    preset.rack = field (11);

    auto& p = *rig().processor;
    p.loadPreset (preset);
    playAndCheck();
    p.loadPreset (p.capturePreset (preset.name));
    return 0;
}
