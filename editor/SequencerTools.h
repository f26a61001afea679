#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class TorvelinProcessor;

// What the cube page's sequencer tools write into the 16 step slots, and the daily cube's seed.
// A step slot holds a move index 0-17 or -1 for a rest. Message thread only.
namespace torvelin
{

constexpr int numSequencerSteps = 16;
using StepPattern = std::array<int, numSequencerSteps>;

struct SequencerPattern
{
    const char* name;
    const char* text; // 16 tokens: "." a rest, a move letter, "'" after it for the prime turn
};

constexpr int numSequencerPatterns = 13;
extern const std::array<SequencerPattern, numSequencerPatterns> sequencerPatterns;

// One pattern token as a step value: 2 x the letter's position in "RLUDFBMES", plus 1 when the
// token holds "'" anywhere; "." or an empty token or any other first letter is a rest (-1).
int parseMoveToken (const juce::String& token);

// The 16 steps of pattern id 1-13 (missing tokens are rests).
StepPattern patternSteps (int id);

// RANDOMIZE's draw: 8 or 16 steps, down beats likelier than off beats; an 8-step phrase is
// mirrored into the second half as its inverse turns backwards, with random rests between them
// (mirrored turns that fall past the last slot are dropped).
StepPattern drawRandomSteps (juce::Random& random);

// The PATTERN menu: the 13 names as ids 1-13.
juce::PopupMenu makePatternMenu();

// The daily cube's seed for a local date, yyyymmdd.
int dailySeed (const juce::Time& localTime);

// Stores all 16 slots into the processor in step order, one atomic exchange each.
void storeSteps (TorvelinProcessor& processor, const StepPattern& steps);

// The step menu's result for one slot: 1 a rest, 100-117 that move; anything else stores nothing.
void storeStepChoice (TorvelinProcessor& processor, int step, int menuId);

} // namespace torvelin
