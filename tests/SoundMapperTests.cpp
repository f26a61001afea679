#include "processor/SoundMapper.h"
#include "support/AllocationGuard.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace torvelin;

namespace
{
    constexpr int numModes = 9;

    CubeState cubeAfter (std::initializer_list<int> moveIndices)
    {
        CubeState c;
        for (int i : moveIndices)
            c.applyMove (moveFromIndex (i));
        return c;
    }

    CubeState cubeAfter (const std::vector<int>& moveIndices)
    {
        CubeState c;
        for (int i : moveIndices)
            c.applyMove (moveFromIndex (i));
        return c;
    }

    const CubeState& afterR()
    {
        static const CubeState c = cubeAfter ({ 0 });
        return c;
    }

    std::string hexCode (uint32_t h)
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%08X", h);
        return std::string (text, 4) + "-" + std::string (text + 4, 4);
    }

    uint32_t faceletHash (const CubeState& cube)
    {
        char f[faceletCount];
        faceletString (cube, f);
        return fnv1a32 (f, sizeof (f));
    }

    // Steps 0..15 whose entry is non-zero.
    template <typename T>
    std::vector<int> setSteps (const T (&steps)[16])
    {
        std::vector<int> out;
        for (int i = 0; i < 16; ++i)
            if (steps[i] != 0)
                out.push_back (i);
        return out;
    }

    std::vector<int> onSlots (const bool* on, int count)
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i)
            if (on[i])
                out.push_back (i);
        return out;
    }

    template <size_t N>
    std::vector<int> onSlots (const FxSlot (&slots)[N])
    {
        std::vector<int> out;
        for (size_t i = 0; i < N; ++i)
            if (slots[i].on)
                out.push_back ((int) i);
        return out;
    }

    // Random move lists from a fixed seed: every run sees the same positions.
    std::vector<std::vector<int>> randomMoveLists (int count, uint32_t seed)
    {
        std::mt19937 rng (seed);
        std::uniform_int_distribution<int> length (1, 40), move (0, numMoveIndices - 1);
        std::vector<std::vector<int>> lists ((size_t) count);
        for (auto& l : lists)
        {
            l.resize ((size_t) length (rng));
            for (auto& m : l)
                m = move (rng);
        }
        return lists;
    }

    const std::vector<CubeState>& randomPositions()
    {
        static const auto positions = []
        {
            std::vector<CubeState> out;
            for (const auto& l : randomMoveLists (2000, 20240101u))
            {
                auto c = cubeAfter (l);
                if (distanceFromSolved (c) > 0)
                    out.push_back (c);
            }
            return out;
        }();
        return positions;
    }
}

//==============================================================================
// Solved cube: every record is exactly its default, in every mode.

TEST (SoundMapper, SolvedCubeGivesTheDefaultsInEveryMode)
{
    const CubeState solved;
    EXPECT_EQ (mapCubeFx (solved), CubeFxSettings());
    EXPECT_STREQ (mapCubeFx (solved).positionCode, "CLEAN");
    EXPECT_EQ (mapMoreFx (solved), MoreFxSettings());
    EXPECT_EQ (mapMoreFx (solved).mainSlot, -1);
    for (int mode = 0; mode < numModes; ++mode)
    {
        const auto pf = mapPostFx (solved, mode);
        EXPECT_EQ (pf, PostFxSettings()) << "mode " << mode;
        EXPECT_FALSE (pf.colourOn);
    }
}

TEST (SoundMapper, SolvedAgainAfterMovesAndInversesGivesTheDefaults)
{
    const auto c = cubeAfter ({ 0, 4, 13, 12, 5, 1 }); // R U E' E U' R'
    ASSERT_EQ (distanceFromSolved (c), 0);
    EXPECT_EQ (mapCubeFx (c), CubeFxSettings());
    EXPECT_EQ (mapMoreFx (c), MoreFxSettings());
    for (int mode = 0; mode < numModes; ++mode)
        EXPECT_EQ (mapPostFx (c, mode), PostFxSettings());
}

//==============================================================================
// One plain R turn from solved.

TEST (CubeFxMapper, OnePlainRTurn)
{
    const auto r = mapCubeFx (afterR());
    EXPECT_EQ (r.distance, 12);
    EXPECT_STREQ (r.positionCode, "5FB2-24F4");

    struct Expected { int slot; bool on; int level; };
    const Expected slots[] = {
        { cubeCrush, true, 38 }, { cubeFold, false, 55 }, { cubeStutter, false, 46 }, { cubePressure, true, 68 },
        { cubeCrystal, true, 42 }, { cubeFreeze, false, 50 }, { cubeSpray, true, 42 }, { cubeDrift, true, 36 },
        { cubeWarp, false, 58 }, { cubeReverse, false, 52 },
    };
    for (const auto& e : slots)
    {
        EXPECT_EQ (r.slots[e.slot].on, e.on) << "slot " << e.slot;
        EXPECT_EQ (r.slots[e.slot].level, e.level) << "slot " << e.slot;
    }

    EXPECT_EQ (r.filterHz, 1328.0);
    EXPECT_EQ (r.filterOctavesUp, 6.0);
    EXPECT_EQ (r.filterOctavesDown, 3.5);
    EXPECT_EQ (r.filterBlend, 33.0);
    EXPECT_EQ (r.grainRates[0], 4.0);
    EXPECT_EQ (r.grainRates[1], 4.0);
    EXPECT_EQ (r.grainRates[2], 4.0);
    EXPECT_EQ (r.freezeRate, 1.0);
    EXPECT_EQ (setSteps (r.stutterSteps), (std::vector<int> { 1, 2, 3, 4, 8, 10, 11, 12, 13, 14, 15 }));
    EXPECT_EQ (setSteps (r.warpSteps), (std::vector<int> { 0, 6, 8, 12, 14 }));
    EXPECT_EQ (r.warpShift, 0);
}

TEST (PostFxMapper, OnePlainRTurnInStudio)
{
    const auto r = mapPostFx (afterR(), fxStudio);
    EXPECT_EQ (onSlots (r.on, numPostFxSlots), (std::vector<int> { postTape, postDelay }));
    EXPECT_NEAR (r.tapeAmount, 0.94981f, 1e-5);
    EXPECT_EQ (r.delayBeats, 0.5);
    EXPECT_EQ (r.tapeStopBars, 2);
    EXPECT_EQ (r.tapeStopBeats, 1.0);
    EXPECT_EQ (onSlots (r.cubeSlotAllowed, numCubeFxSlots), (std::vector<int> { cubeFreeze }));
    EXPECT_TRUE (r.colourOn);
    EXPECT_EQ (r.reverbKind, 0);
    EXPECT_EQ (r.delayMode, 0);
    EXPECT_EQ (r.delayDampHz, 2600.0f);
    EXPECT_EQ (r.tapeToneHz, 12000.0f);
    EXPECT_EQ (r.lowCutHz, 20.0f);
    EXPECT_NEAR (r.tiltDb, -1.4949f, 1e-4);
    EXPECT_NEAR (r.width, 1.4480f, 1e-4);
}

TEST (PostFxMapper, OnePlainRTurnInTheGeneralModesIsTheSame)
{
    const auto studio = mapPostFx (afterR(), fxStudio);
    for (int mode : { fxChaos, fxVocalChain, fxMoreFx })
        EXPECT_EQ (mapPostFx (afterR(), mode), studio) << "mode " << mode;
}

TEST (PostFxMapper, OnePlainRTurnInAfterHours)
{
    const auto r = mapPostFx (afterR(), fxAfterHours);
    EXPECT_EQ (onSlots (r.on, numPostFxSlots), (std::vector<int> { postTape, postDelay, postReverb, postMuffle }));
    EXPECT_EQ (r.muffleHz, 1200.0f);
    EXPECT_EQ (r.muffleSweepBars, 0);
    EXPECT_EQ (r.pitchSemitones, -12.0f);
    EXPECT_TRUE (onSlots (r.cubeSlotAllowed, numCubeFxSlots).empty());
    EXPECT_LE (r.tapeAmount, 0.75f);
    EXPECT_LE (r.tiltDb, 1.5f);
    EXPECT_TRUE (r.colourOn);
}

TEST (PostFxMapper, OnePlainRTurnInVocalTexture)
{
    const auto r = mapPostFx (afterR(), fxVocalTexture);
    EXPECT_EQ (onSlots (r.on, numPostFxSlots), (std::vector<int> { postReverb, postVox }));
    EXPECT_EQ (r.voxLowPassHz, 650.0f);
    EXPECT_EQ (r.voxHighPassHz, 120.0f);
    EXPECT_EQ (r.tapeAmount, 0.3f);
    EXPECT_FALSE (r.colourOn);
}

TEST (PostFxMapper, OnePlainRTurnInDrums)
{
    const auto r = mapPostFx (afterR(), fxDrums);
    EXPECT_EQ (onSlots (r.on, numPostFxSlots), (std::vector<int> { postDrums }));
    EXPECT_EQ (r.drumKit, 3);
    for (int i = 0; i < 6; ++i)
        if (i == 3)
            EXPECT_NEAR (r.drumAmounts[i], 0.64220f, 1e-5);
        else
            EXPECT_EQ (r.drumAmounts[i], 0.0f) << "stage " << i;
    EXPECT_EQ (r.drumMotionMode, 2);
}

TEST (PostFxMapper, OnePlainRTurnInGlitch)
{
    const auto r = mapPostFx (afterR(), fxGlitch);
    EXPECT_EQ (onSlots (r.on, numPostFxSlots), (std::vector<int> { postReverb, postSlice }));
    EXPECT_EQ (r.slicePan, 1);
    const uint8_t kinds[16] = { 0, 0, 6, 4, 4, 1, 0, 4, 4, 3, 0, 0, 0, 0, 0, 0 };
    for (int row = 0; row < 2; ++row)
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ (r.sliceKinds[row][s], kinds[s]) << "row " << row << " step " << s;
    EXPECT_EQ (r.tapeAmount, 0.45f);
    EXPECT_EQ (r.reverbAmount, 0.22f);
}

TEST (MoreFxMapper, OnePlainRTurn)
{
    const auto r = mapMoreFx (afterR());
    EXPECT_EQ (r.mainSlot, moreBlur);
    EXPECT_EQ (onSlots (r.slots), (std::vector<int> { moreDirt, moreBlur }));
    EXPECT_EQ (r.slots[moreBlur].level, 83);
    EXPECT_EQ (r.slots[moreDirt].level, 22);
    for (int i = 0; i < numMoreFxSlots; ++i)
        if (i != moreBlur && i != moreDirt)
            EXPECT_EQ (r.slots[i].level, 50) << "slot " << i;

    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (r.chopLevels[s], s % 2 == 0 ? 100 : 15) << "step " << s;
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (r.timeSteps[s], s >= 4 ? 1 : 0) << "step " << s;
    EXPECT_EQ (r.chopsQuantum, 1);

    const int slices[16] = { 2, 1, 3, 255, 4, 4, 255, 7, 5, 9, 13, 255, 12, 255, 8, 15 };
    const int semitones[16] = { -5, 0, -7, -12, -7, -12, 0, -12, -5, 0, -12, 0, -12, 0, 0, -5 };
    for (int s = 0; s < 16; ++s)
    {
        EXPECT_EQ (r.chopsSlices[s], slices[s]) << "step " << s;
        EXPECT_EQ (r.chopsSemitones[s], semitones[s]) << "step " << s;
    }
}

TEST (CubeFxMapper, DailyPositionOfNewYear2024HasItsCode)
{
    // R' F U B' R' D R' U' B L' F' R D B U
    const auto c = cubeAfter ({ 1, 8, 4, 11, 1, 6, 1, 5, 10, 3, 9, 0, 6, 10, 4 });
    const auto r = mapCubeFx (c);
    EXPECT_EQ (r.distance, 32);
    EXPECT_STREQ (r.positionCode, "CA5F-80FE");
}
