#pragma once

// What the factory table promises about the sound of its cube positions, as tests of what the
// sound mappers make of each position. The generator only keeps positions that pass, and the unit
// tests run the same tests over the table that ships, so a mapper change that breaks a preset's
// sound is caught.

#include "presets/factory/FactoryPresets.h"
#include "processor/CubeModel.h"
#include "dsp/EffectSettings.h"
#include "processor/SoundMapper.h"

#include <string>
#include <vector>

namespace torvelin::factory::rules
{

constexpr int studioPositionsTested = 180;   // block positions 0..179 of the STUDIO rows and GLITCH IT
constexpr int firstMoreFxCategory = 16;      // categories 16..34 follow the 19 more-FX slots
constexpr int glitchCategory = 8;
constexpr int minGlitchSlots = 4;

// Splits a move text into move indices; false when a token is no index 0..17 or the blanks are not single.
inline bool parseMoves (const std::string& text, std::vector<int>& out)
{
    out.clear();
    if (text.empty() || text.front() == ' ' || text.back() == ' ')
        return false;

    int value = -1;
    for (const char ch : text)
    {
        if (ch == ' ')
        {
            if (value < 0) return false;
            out.push_back (value);
            value = -1;
        }
        else if (ch >= '0' && ch <= '9')
        {
            value = (value < 0 ? 0 : value * 10) + (ch - '0');
            if (value >= numMoveIndices) return false;
        }
        else
        {
            return false;
        }
    }
    if (value < 0) return false;
    out.push_back (value);
    return true;
}

inline std::string movesText (const std::vector<int>& moves)
{
    std::string s;
    for (size_t i = 0; i < moves.size(); ++i)
        s += (i ? " " : "") + std::to_string (moves[i]);
    return s;
}

inline bool sameLayer (int a, int b)
{
    const CubeMove x = moveFromIndex (a), y = moveFromIndex (b);
    return x.axis == y.axis && x.layer == y.layer;
}

inline bool sameAxis (int a, int b)
{
    return moveFromIndex (a).axis == moveFromIndex (b).axis;
}

inline CubeState positionOf (const std::vector<int>& moves)
{
    CubeState cube;
    for (const int m : moves)
        cube.applyMove (moveFromIndex (m));
    return cube;
}

// Rows of the STUDIO categories: effects that must be on, effects that must be off, and how many
// cube FX slots may play (on in the cube FX mapper and allowed by the post FX mapper).
struct StudioRow
{
    std::vector<int> on, off;
    int maxActiveCubeSlots;
};

inline const StudioRow* studioRow (int category)
{
    static const StudioRow rows[6] = {
        { { postTape },                        { postReel, postDelay, postTapeStop }, 0 }, // MAKE IT DUSTY
        { { postTape, postDelay, postReverb }, { postReel, postTapeStop },            1 }, // WASH IT OUT
        { { postDelay },                       { postReel, postTapeStop },            0 }, // ECHO THROWS
        { { postReverb },                      { postReel, postDelay, postTapeStop }, 0 }, // DARK SPACE
        { { postReel },                        { postTapeStop },                      1 }, // HALF-TIME IT
        { { postTapeStop },                    { postReel },                          1 }, // TAPE STOPS
    };
    return category >= 0 && category < 6 ? &rows[category] : nullptr;
}

// Main drum stages that suit each DRUMS category (0 snap, 1 thump, 2 clip, 3 crunch, 4 width, 5 motion).
inline bool drumKitFits (int category, int kit)
{
    switch (category)
    {
        case 11: return kit == 1 || kit == 3;                         // THROW ON 808 + BASS
        case 12: return kit == 0 || kit == 1 || kit == 2 || kit == 4; // THROW ON DRUM BUS
        case 13: return kit == 3 || kit == 5;                         // GOOD FOR MIDS
        case 14: return kit == 0 || kit == 4;                         // THROW ON HATS
        default: return true;
    }
}

inline bool hasSoundTest (int category, int blockPosition)
{
    if (category < 6 || category == glitchCategory)
        return blockPosition < studioPositionsTested;
    return (category >= 11 && category <= 14) || (category >= firstMoreFxCategory && category < numBlockCategories);
}

// Whether the position passes its category's sound test at this block position; `why` names the failure.
inline bool soundFits (int category, int blockPosition, const CubeState& cube, std::string* why = nullptr)
{
    auto fail = [why] (const std::string& w) { if (why != nullptr) *why = w; return false; };

    if (! hasSoundTest (category, blockPosition))
        return true;

    if (const auto* row = studioRow (category))
    {
        const auto post = mapPostFx (cube, 0);
        const auto cubeFx = mapCubeFx (cube);
        for (const int e : row->on)
            if (! post.on[e]) return fail ("post FX effect " + std::to_string (e) + " is off");
        for (const int e : row->off)
            if (post.on[e]) return fail ("post FX effect " + std::to_string (e) + " is on");

        int active = 0;
        for (int s = 0; s < numCubeFxSlots; ++s)
            active += (cubeFx.slots[s].on && post.cubeSlotAllowed[s]) ? 1 : 0;
        if (active > row->maxActiveCubeSlots)
            return fail (std::to_string (active) + " active cube FX slots");
        return true;
    }

    if (category == glitchCategory)
    {
        const auto cubeFx = mapCubeFx (cube);
        int on = 0;
        for (const auto& s : cubeFx.slots)
            on += s.on ? 1 : 0;
        return on >= minGlitchSlots ? true : fail (std::to_string (on) + " cube FX slots on");
    }

    if (category >= 11 && category <= 14)
    {
        const auto post = mapPostFx (cube, 4);
        if (! post.on[postDrums])
            return fail ("no drum stage");
        return drumKitFits (category, post.drumKit) ? true : fail ("drum kit " + std::to_string (post.drumKit));
    }

    const int slot = mapMoreFx (cube).mainSlot;
    return slot == category - firstMoreFxCategory ? true : fail ("main more-FX slot " + std::to_string (slot));
}

} // namespace torvelin::factory::rules
