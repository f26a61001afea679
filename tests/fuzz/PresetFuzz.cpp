#include "fuzz/FuzzRig.h"
#include "fuzz/FuzzTargets.h"

#include "processor/PresetData.h"
#include "processor/TorvelinProcessor.h"

#include <charconv>
#include <string>
#include <system_error>

// A preset record as any reader hands it to TorvelinProcessor::loadPreset: one field a line, in
// the record's order (name, category, moves, intensity, mix, fxMode, seqRun, seqRate, seq, vox,
// pack, rack); numbers are read strictly (numberOf), missing or unreadable ones stay at the record's defaults.
//
// The user preset file reader has a target of its own (user_preset_file): its bytes go to the
// reader, and what the reader returns goes through loadPreset as here.
namespace
{
    // Numbers as a reader must take them from outside text: whatever the locale, and a number out
    // of range is no number (JUCE's own readers overflow on long digit runs).
    template <typename Number>
    Number numberOf (const juce::String& text, Number fallback)
    {
        const auto utf8 = text.trim().toStdString();
        Number value {};
        const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);
        (void) end;
        return error == std::errc() ? value : fallback;
    }
}

int torvelin::fuzz::presetRecord (const uint8_t* data, size_t size)
{
    const auto lines = juce::StringArray::fromLines (textOf (data, size));
    auto field = [&lines] (int i) { return i < lines.size() ? lines[i] : juce::String(); };

    PresetData preset;
    preset.name = field (0);
    preset.category = field (1);
    preset.moves = field (2);
    preset.intensity = numberOf (field (3), preset.intensity);
    preset.mix = numberOf (field (4), preset.mix);
    preset.fxMode = numberOf (field (5), preset.fxMode);
    preset.seqRun = numberOf (field (6), 0) != 0;
    preset.seqRate = numberOf (field (7), preset.seqRate);
    preset.seq = field (8);
    preset.vox = field (9);
    preset.pack = numberOf (field (10), preset.pack);
    preset.rack = field (11);

    auto& p = *rig().processor;
    p.loadPreset (preset);
    playAndCheck();
    p.loadPreset (p.capturePreset (preset.name));
    return 0;
}
