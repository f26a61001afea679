#pragma once

#include "processor/PresetData.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace torvelin::packs
{

// One pack of the store's catalogue.
struct Pack
{
    Pack() = default;
    Pack (juce::String packId, juce::String packName) : id (std::move (packId)), name (std::move (packName)) {}

    juce::String id, name;                 // name: at most 40 characters, never empty
    int number = 0;                        // 1 to 255
    juce::String price, tag, blurb;        // at most 12, 40 and 160 characters
    juce::String buyUrl;                   // the pack's page; always a trusted link
    juce::Colour colour { 0xffe3264f };
    int count = 0;                         // presets in the pack, as the catalogue states it
    std::vector<PresetData> previews;      // sample presets the store lets the user hear
    juce::StringArray names;               // the pack's preset names, each at most 60 characters
};

// A catalogue document's packs, in document order; packs without a number of 1 to 255, without a
// name or without a trusted buy link are dropped. Text that is not JSON gives none.
std::vector<Pack> parseCatalogue (const juce::String& text);

// One pack preset object of a pack document, with the caller's category and pack number.
PresetData presetFromJson (const juce::var& object, const juce::String& category, int pack);

// Answers on the message thread with the catalogue and whether the service answered: at once once
// it is known (or "packs-test.json" stands in for it), otherwise when the one download in flight
// ends. Only a status-200 answer is final for the process; after a failure the next call asks again.
void fetchCatalogue (std::function<void (const std::vector<Pack>&, bool ok)> callback);

// Tests only: forgets the catalogue and the cube pictures of this process.
void resetForTesting();

} // namespace torvelin::packs
