#pragma once

#include "processor/PresetData.h"

#include <cstdint>
#include <vector>

namespace torvelin
{

// The 2,800 built-in presets in table order. The first call builds the table (thread-safe; concurrent
// first callers wait); every later call returns the same read-only vector.
const std::vector<PresetData>& getFactoryPresets();

namespace factory
{

constexpr int numPresets = 2800;
constexpr int numCategories = 44;
constexpr int numBlockCategories = 35;   // categories 0..34 are contiguous blocks before the vocal block
constexpr int numCubePresets = 2700;     // the records that carry a cube position
constexpr int firstVocalPreset = 2700;
constexpr int numVocalPresets = 100;
constexpr int movesByItselfCategory = 7;
constexpr int numSequencerPatterns = 20;
constexpr int movesByItselfCount = 206;

struct CategoryInfo
{
    const char* text;
    int count;
    int first;         // first table index of the block; -1 for the interleaved vocal-chain categories
    int fxMode;
    int group;         // what categoryGroup gives for the text
    int minIntensity;
    int maxIntensity;
};

// The 44 categories in table order (the order in which each first occurs).
extern const CategoryInfo categories[numCategories];

// Category number 0..43 of each record of the vocal-chain block (2700..2799).
extern const uint8_t vocalBlockCategories[numVocalPresets];

// Category number 0..43 of a table index 0..2799.
int categoryOf (int index) noexcept;

extern const char* const presetNames[numPresets];

// The sixteen sequencer steps of each pattern, and the pattern (1..20) and rate (0..2) of every
// "MOVES BY ITSELF" preset in table order.
extern const char* const sequencerPatterns[numSequencerPatterns];
extern const uint8_t movesByItselfPatterns[movesByItselfCount];
extern const uint8_t movesByItselfRates[movesByItselfCount];

// Written by the preset generator (presets/factory/generator): the cube position and intensity of
// every record 0..2699, and the vocal-chain spec of every record 2700..2799.
struct CubeRow
{
    const char* moves;
    int intensity;
};

extern const CubeRow cubeRows[numCubePresets];
extern const char* const vocalSpecs[numVocalPresets];

// Makes a fresh copy of the whole table from the literal values above.
std::vector<PresetData> buildFactoryPresets();

} // namespace factory
} // namespace torvelin
