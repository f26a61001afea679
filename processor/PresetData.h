#pragma once

#include <juce_core/juce_core.h>

namespace torvelin
{

// One preset: a cube position given as the turns from the solved cube, plus the settings around it.
struct PresetData
{
    juce::String name;
    juce::String category;
    juce::String moves;    // move indices 0..17, separated by single blanks
    juce::String movesStart; // where the moves start: empty for the solved cube, else historyStart text
    float intensity = 35.0f;
    float mix = 100.0f;
    int fxMode = 0;
    bool seqRun = false;
    int seqRate = 1;       // 0 "1/4", 1 "1/8", 2 "1/16"
    juce::String seq;      // 16 step tokens; empty leaves the steps alone
    juce::String vox;      // vocal-chain spec, used only in VOCAL CHAIN mode
    int pack = 0;
    juce::String rack;     // rack-state string; empty leaves the rack alone
};

// Category text -> group 0..7, or -1. Group 4 is the drum group.
int categoryGroup (const juce::String& category);

} // namespace torvelin
