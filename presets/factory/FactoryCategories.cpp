/*
 * Holds the category table of the built-in presets and finds the category of a table index.
 * Indices below 2700 lie in contiguous blocks, so a block's first index and count are enough to
 * place them; the 100 vocal-chain records after them are interleaved and need one entry each. The
 * table builder calls the lookup for every record, then copies the category's text and effect mode
 * into it. Counts, first indices and the per-record list therefore have to change together.
 */
#include "presets/factory/FactoryPresets.h"

namespace torvelin::factory
{

// A row's position is its category number, which other code uses as a literal (7 for the sequencer
// presets, 11 to 14 in the drum tests), so moving a row changes their meaning. In the first 35
// rows each block starts where the one before ends: 2266 + 15 = 2281, and the last, 2688 + 12,
// ends at 2700. Changing one count shifts every later first index.
const CategoryInfo categories[numCategories] =
{
    // text                          count  first  fxMode  group  intensity
    { "MAKE IT DUSTY",                206,     0,     0,     0,   45,  68 },
    { "WASH IT OUT",                  206,   206,     0,     0,   48,  68 },
    { "ECHO THROWS",                  206,   412,     0,     2,   40,  60 },
    { "DARK SPACE",                   206,   618,     0,     2,   45,  68 },
    { "HALF-TIME IT",                 206,   824,     0,     0,   48,  70 },
    { "TAPE STOPS",                   206,  1030,     0,     3,   48,  68 },
    { "LATE NIGHT",                   206,  1236,     2,     0,   52,  74 },
    { "MOVES BY ITSELF",              206,  1442,     0,     1,   40,  60 },
    { "GLITCH IT",                    206,  1648,     1,     3,   35,  55 },
    { "THROW ON GUITAR",              206,  1854,     6,     7,   50,  68 },
    { "ON VOCALS",                    206,  2060,     3,     6,   55,  70 },
    { "THROW ON 808 + BASS",           15,  2266,     4,     5,   56,  72 },
    { "THROW ON DRUM BUS",             39,  2281,     4,     4,   55,  70 },
    { "GOOD FOR MIDS",                 28,  2320,     4,     5,   55,  72 },
    { "THROW ON HATS",                 21,  2348,     4,     4,   56,  71 },
    { "CHOP THE BREAK",               103,  2369,     5,     3,   50,  68 },
    { "MAKE IT PUMP",                  12,  2472,     8,     4,   48,  68 },
    { "SWIRL IT",                      12,  2484,     8,     1,   47,  70 },
    { "FILTER SWEEPS",                 12,  2496,     8,     3,   48,  70 },
    { "BOUNCE IT AROUND",              12,  2508,     8,     1,   45,  69 },
    { "PUT IT ON VINYL",               12,  2520,     8,     0,   46,  68 },
    { "THROUGH THE RADIO",             12,  2532,     8,     0,   45,  69 },
    { "MAKE IT DIRTY",                 12,  2544,     8,     5,   48,  70 },
    { "80S GATED",                     12,  2556,     8,     4,   45,  70 },
    { "SWELL INTO IT",                 12,  2568,     8,     1,   46,  70 },
    { "SHIMMER IT",                    12,  2580,     8,     2,   47,  67 },
    { "ADD SUB",                       12,  2592,     8,     5,   45,  70 },
    { "MAKE IT PUNCH",                 12,  2604,     8,     4,   50,  70 },
    { "RING IT OUT",                   12,  2616,     8,     2,   45,  70 },
    { "ADD HARMONY",                   12,  2628,     8,     6,   45,  69 },
    { "ROBOT VOICE",                   12,  2640,     8,     6,   45,  70 },
    { "BLUR IT OUT",                   12,  2652,     8,     1,   51,  70 },
    { "CHOP IT UP",                    12,  2664,     8,     3,   45,  69 },
    { "TIME TRICKS",                   12,  2676,     8,     3,   46,  62 },
    { "CLOUD VOCAL CHOPS",             12,  2688,     8,     6,   46,  70 },
    { "POP VOCAL CHAIN",               20,    -1,     7,     6,   50,  50 },
    { "RAP VOCAL CHAIN",                8,    -1,     7,     6,   50,  50 },
    { "R&B VOCAL CHAIN",               16,    -1,     7,     6,   50,  50 },
    { "CLOUD & LO-FI VOCAL CHAIN",      7,    -1,     7,     6,   50,  50 },
    { "BRANVEK VOCAL CHAIN",           10,    -1,     7,     6,   50,  50 },
    { "OSMERAL VOCAL CHAIN",            9,    -1,     7,     6,   50,  50 },
    { "KYLANTH VOCAL CHAIN",           12,    -1,     7,     6,   50,  50 },
    { "ZUREV VOCAL CHAIN",              6,    -1,     7,     6,   50,  50 },
    { "AFRO & LATIN VOCAL CHAIN",      12,    -1,     7,     6,   50,  50 },
};

// The nine vocal-chain categories are interleaved: 28 single chains, then twelve families of six.
const uint8_t vocalBlockCategories[numVocalPresets] =
{
    35, 35, 36, 37, 37, 38, 36, 35, 39, 36, 40, 40, 39, 35, 36, 39, 35, 36, 40, 39, 37, 36, 36, 37, 36, 35,
    35, 35,
    40, 40, 40, 40, 40, 40,
    41, 41, 41, 41, 41, 41,
    42, 42, 42, 42, 42, 42,
    38, 38, 38, 38, 38, 38,
    39, 39, 39, 39, 39, 39,
    41, 41, 41, 41, 41, 41,
    43, 43, 43, 43, 43, 43,
    43, 43, 43, 43, 43, 43,
    37, 37, 37, 37, 37, 37,
    37, 37, 37, 37, 37, 37,
    35, 35, 35, 35, 35, 35,
    35, 35, 35, 35, 35, 35,
};

// Gives -1 for an index outside the table, negative ones included. The table builder uses the
// result as an array index without checking it, so every index from 0 to 2799 must find a
// category.
int categoryOf (int index) noexcept
{
    // Index 2704 reads entry 4 of the list and gives 37. The upper bound is tested before the list
    // is read.
    if (index >= firstVocalPreset)
        return index < numPresets ? (int) vocalBlockCategories[index - firstVocalPreset] : -1;

    // The upper end is exclusive: 2319 is the last index of category 12 (2281 + 39 = 2320), and
    // 2320 falls to category 13. The loop stops before the vocal rows, whose first index of -1
    // marks no block.
    for (int c = 0; c < numBlockCategories; ++c)
        if (index >= categories[c].first && index < categories[c].first + categories[c].count)
            return c;

    return -1;
}

} // namespace torvelin::factory
