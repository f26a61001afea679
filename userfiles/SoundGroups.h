#pragma once

#include "processor/PresetData.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace torvelin
{

// How the browser sorts presets by sound: eight sound groups (indexed like categoryGroup), the
// curated BEST OF table, the section group of every preset, and the rankings MORE LIKE THIS and FOR
// YOU built on preset fingerprints. Nothing here touches a file or the processor; message thread.

struct SoundGroup
{
    const char* name;
    juce::uint32 argb;
};

constexpr int numSoundGroups = 8;
extern const SoundGroup soundGroupTable[numSoundGroups];

// Section groups beyond the sound groups.
constexpr int packsSectionGroup = 8;       // presets of an installed pack
constexpr int myPresetsSectionGroup = 9;   // the user's presets and folders, and unknown categories
constexpr int forYouSectionGroup = 1000;   // the browser's FOR YOU section
constexpr int likedSectionGroup = -1;      // the browser's liked section

// 8 for a pack preset, otherwise the category's sound group, with unknown categories in 9.
int sectionGroupOf (const PresetData& preset);

// The name of a section group 0-9; empty for any other value.
juce::String sectionGroupName (int group);

// The colour of a section group in the current theme, read when called: a sound group's own
// colour, PACKS the palette's third accent, FOR YOU the main accent, anything else dim text.
juce::Colour sectionGroupColour (int group);

struct BestOfRow
{
    const char* name;   // matched exactly against preset names
    int group;          // sound group 0-7
};

constexpr int numBestOfRows = 96;
extern const BestOfRow bestOfTable[numBestOfRows];

struct BestOfEntry
{
    int index;   // position in the preset list
    int group;   // the row's sound group
};

// The BEST OF rows that a preset of the list bears, in table order: for each row the first preset of
// that name. Rows that no preset bears are left out.
std::vector<BestOfEntry> findBestOf (const std::vector<PresetData>& presets);

// The list position of the first preset of each name (exact).
std::unordered_map<juce::String, int> firstIndexOfNames (const std::vector<PresetData>& presets);

// The effects that a preset's cube position switches on in its FX mode, as the processor sets them
// up when the preset loads: bits 0-9 the cube FX slots the mode plays, 10-19 the post FX effects,
// 20-38 the more-FX slots (MORE FX only); 0 in VOCAL CHAIN. Cached by FX mode and moves text, so a
// preset saved again with another position gets the fingerprint of its new position.
uint64_t presetFingerprint (const PresetData& preset);

// Shared lit effects over all lit effects (0 when neither lights any), + 0.15 for the same FX mode,
// + 0.1 for the same category, - |intensity difference| / 400. Symmetric; -0.25 to 1.25.
float presetSimilarity (const PresetData& a, const PresetData& b);

// Benchmarks: forget every fingerprint, as at process start.
void clearFingerprintCacheForTesting();

constexpr int maxMoreLikeThis = 30;
constexpr int maxForYou = 12;
constexpr int maxForYouSeeds = 24;

struct MoreLikeThis
{
    bool found = false;        // a preset bears the reference name
    std::vector<int> indices;  // best first, at most maxMoreLikeThis
};

// The presets most similar to the first preset of the reference name; never one of that name, a
// VOCAL CHAIN preset or a pack preset. Equal scores keep list order.
MoreLikeThis rankMoreLikeThis (const std::vector<PresetData>& presets, const juce::String& referenceName);

// The presets most similar to what the user keeps and likes (seeds: the newest kept names, then the
// likes, at most maxForYouSeeds), scored by the best and 0.35 x the second-best seed similarity. Never
// the loaded preset, a liked, kept or skipped one, a VOCAL CHAIN or pack preset, or a name twice.
// Empty when there are no seeds.
std::vector<int> rankForYou (const std::vector<PresetData>& presets, const juce::String& loadedName,
                             const juce::StringArray& likes, const juce::StringArray& kept,
                             const juce::StringArray& skipped);

} // namespace torvelin
