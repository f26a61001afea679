#pragma once

#include "processor/PresetData.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace torvelin
{

// A user preset file holds one PresetData as the attributes of a "TORVELIN_PRESET" element, in
// JUCE's default XML text layout. The user's own presets sit in the presets folder itself; "MY
// FOLDERS" and "PACKS" below it hold the presets of the user's folders and of installed packs.
// Message thread only; nothing is cached.

// "Presets" in the data folder, created (with its parents) when missing. An invalid File when there
// is no data folder.
juce::File userPresetsFolder();

// Writes "<legal name>.torvelin" into the presets folder with the category "MY PRESETS", whatever
// category the record carries; an older file of that name is replaced. False when nothing was
// written (also for a name that cannot be a file name, such as "CON").
bool saveUserPreset (PresetData preset);

// Every "*.torvelin" file below the presets folder (sub-folders included), sorted by name ignoring
// case. Files that are larger than a preset can be or do not parse are left out.
std::vector<PresetData> loadUserPresets();

// A preset file is a few hundred bytes; anything above this is not read.
constexpr size_t maxPresetFileBytes = 1u << 20;

// The file name a preset has in any folder: JUCE's legal form of the name, then ".torvelin".
juce::String presetFileName (const juce::String& presetName);

// The writer behind saveUserPreset and the folder writer: name, the given category, moves,
// intensity, mix, fxMode, seqRun, seqRate, seq, vox when not empty, pack when withPack and it is
// above 0, rack when not empty. Replaces the target through a temporary file; false for an invalid
// target or a failed write.
bool writePresetFile (const PresetData& preset, const juce::String& category, bool withPack, const juce::File& target);

// Where the pack attribute goes: nowhere, after vox (the writer above), or third, after name and
// category (the pack installer's files: name, category, pack, moves, … seq, vox when not empty).
enum class PackAttribute { none, afterVox, third };
bool writePresetFile (const PresetData& preset, const juce::String& category, PackAttribute pack, const juce::File& target);

// One preset file read back, or nothing when it cannot be read or parsed. Missing attributes take
// the record's defaults; the name falls back to the file name. Intensity and mix that are not finite
// numbers read as 0, and fxMode is brought into 0-8 as the parameter brings it when the preset loads.
std::optional<PresetData> readPresetFile (const juce::File& file);

} // namespace torvelin
