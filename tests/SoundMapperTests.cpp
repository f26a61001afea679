/*
 * Checks the sound mapping at three depths: exact values for known cube positions, rules that must
 * hold over a fixed set of random positions, and the processor's remap that combines the results.
 * Positions are built by applying move indices to a solved cube and then passed to mapCubeFx,
 * mapPostFx and mapMoreFx, whose records are compared with literals, ranges or each other. The
 * remap tests drive a hosted processor instead: they place the cube by commands, set the fxMode
 * parameter, call remapSound and compare the engines' settings with freshly mapped ones. The
 * random positions are built once and shared.
 */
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
    // Modes are walked as plain ints 0 to 8. A mode added beyond that is not reached by these
    // loops until this number grows.
    constexpr int numModes = 9;

    // Takes braced literals, while lists built at run time go to the vector overload. Both start
    // from a default-constructed cube, which is the solved one, and apply the moves from left to
    // right.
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

    // Built on the first call and then shared, so it does not depend on the initialisation order
    // of globals in other source files. Move index 0 is a plain R.
    const CubeState& afterR()
    {
        static const CubeState c = cubeAfter ({ 0 });
        return c;
    }

    // The padding to eight digits matters: 0x1A becomes 0000-001A, so the dash falls after the
    // fourth digit and the result has nine characters for every hash.
    std::string hexCode (uint32_t h)
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%08X", h);
        return std::string (text, 4) + "-" + std::string (text + 4, 4);
    }

    // The f array has exactly faceletCount bytes and sizeof covers all of them, so the hash takes
    // in the facelets and no terminator.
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
        // Steps are collected in rising order, so a result can be compared with a sorted literal
        // and front() is the earliest step.
        std::vector<int> out;
        for (int i = 0; i < 16; ++i)
            if (steps[i] != 0)
                out.push_back (i);
        return out;
    }

    // A plain pointer carries no length, so the caller must pass a count no larger than the array.
    std::vector<int> onSlots (const bool* on, int count)
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i)
            if (on[i])
                out.push_back (i);
        return out;
    }

    // Here the array is taken by reference, so its length is deduced and can't disagree with the
    // data.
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
        // The generator's raw sequence is fixed by the C++ standard, but the way
        // uniform_int_distribution turns it into numbers is left to the library. Another standard
        // library may therefore give other positions from the same seed.
        std::mt19937 rng (seed);
        // Both ends of each range are included, hence numMoveIndices - 1 as the highest move. A
        // list has at least one move.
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

    // The lambda runs once, on first use, and every later caller gets the same vector. The mapper
    // tests then look at the same positions without replaying up to 2000 move lists each.
    const std::vector<CubeState>& randomPositions()
    {
        static const auto positions = []
        {
            std::vector<CubeState> out;
            for (const auto& l : randomMoveLists (2000, 20240101u))
            {
                auto c = cubeAfter (l);
                // A list can lead back to solved, for example a turn and its inverse. Such
                // positions give default records, where mainSlot is -1 and colourOn is false, and
                // would break the rules checked below, so they are dropped. The vector may
                // therefore hold fewer than 2000 cubes.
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
    // Comparing with a default record would still pass if the default itself changed. The literal
    // CLEAN, and the -1 below, pin the default too.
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

// The mapping must depend on the position reached and not on the moves made, so a cube brought
// back to solved has to give the same records as one never turned.
TEST (SoundMapper, SolvedAgainAfterMovesAndInversesGivesTheDefaults)
{
    // Move indices come in pairs that differ in the lowest bit, a turn and its inverse. The list
    // cancels from the middle outwards: 13 with 12, then 4 with 5, then 0 with 1.
    const auto c = cubeAfter ({ 0, 4, 13, 12, 5, 1 }); // R U E' E U' R'
    // If the moves did not cancel, the comparisons below would fail for a reason that has nothing
    // to do with the mappers, so the test stops here.
    ASSERT_EQ (distanceFromSolved (c), 0);
    EXPECT_EQ (mapCubeFx (c), CubeFxSettings());
    EXPECT_EQ (mapMoreFx (c), MoreFxSettings());
    for (int mode = 0; mode < numModes; ++mode)
        EXPECT_EQ (mapPostFx (c, mode), PostFxSettings());
}

TEST (EffectSettings, DefaultsAndCopiesCompareEqualByteForByte)
{
    const CubeFxSettings c1, c2;
    const PostFxSettings p1, p2;
    const MoreFxSettings m1, m2;
    // memcmp also reads any padding between fields, so this holds only if default construction
    // leaves every byte the same, gaps included.
    EXPECT_EQ (std::memcmp (&c1, &c2, sizeof (c1)), 0);
    EXPECT_EQ (std::memcmp (&p1, &p2, sizeof (p1)), 0);
    EXPECT_EQ (std::memcmp (&m1, &m2, sizeof (m1)), 0);

    // Mapped records travel by copy into the engines and the snapshot.
    const auto cf = mapCubeFx (afterR());
    const auto pf = mapPostFx (afterR(), fxAfterHours);
    const auto mf = mapMoreFx (afterR());
    // The copies are made by assignment onto records that already hold defaults, so a field
    // skipped by the assignment would keep its default and show up in the comparison.
    CubeFxSettings cfCopy;
    PostFxSettings pfCopy;
    MoreFxSettings mfCopy;
    cfCopy = cf;
    pfCopy = pf;
    mfCopy = mf;
    EXPECT_EQ (cfCopy, cf);
    EXPECT_EQ (pfCopy, pf);
    EXPECT_EQ (mfCopy, mf);
    // Makes sure the mapped records really differ from the defaults. Without this the copy checks
    // above could pass on records that a broken copy had left untouched.
    EXPECT_NE (cf, c1);
    EXPECT_NE (pf, p1);
    EXPECT_NE (mf, m1);

    // With the last byte zero, the code can be read as a C string whatever text stands before it.
    // This is checked for a default record and for a mapped one.
    EXPECT_EQ (c1.positionCode[sizeof (c1.positionCode) - 1], '\0');
    EXPECT_EQ (cf.positionCode[sizeof (cf.positionCode) - 1], '\0');
}

//==============================================================================
// One plain R turn from solved.

TEST (CubeFxMapper, OnePlainRTurn)
{
    const auto r = mapCubeFx (afterR());
    // The properties below divide the distance by 48, so this position sits at 12 / 48 = 0.25 of
    // the scale. That gives a level ceiling of 60 + 40 * 0.25 = 70, and the highest level in the
    // table is 68.
    EXPECT_EQ (r.distance, 12);
    EXPECT_STREQ (r.positionCode, "5FB2-24F4");

    // Levels are pinned for slots that are off as well, so a change to the level of a silent slot
    // is noticed too.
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

    // Exact comparison of doubles works here because these values are whole numbers or halves,
    // which binary floating point holds without rounding.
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
    // This amount is a computed fraction and not a round setting, so it is compared with a
    // tolerance. The same goes for the tilt and the width below.
    EXPECT_NEAR (r.tapeAmount, 0.94981f, 1e-5);
    EXPECT_EQ (r.delayBeats, 0.5);
    EXPECT_EQ (r.tapeStopBars, 2);
    EXPECT_EQ (r.tapeStopBeats, 1.0);
    // Freeze is the one cube slot that Studio lets through for this position, and mapCubeFx leaves
    // freeze off after an R. The two together leave no cube slot playing, which the remap test
    // near the end checks.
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

// Because the whole records are equal, the numbers pinned for Studio hold for these three modes as
// well.
TEST (PostFxMapper, OnePlainRTurnInTheGeneralModesIsTheSame)
{
    const auto studio = mapPostFx (afterR(), fxStudio);
    for (int mode : { fxChaos, fxVocalChain, fxMoreFx })
        EXPECT_EQ (mapPostFx (afterR(), mode), studio) << "mode " << mode;
}

TEST (PostFxMapper, OnePlainRTurnInAfterHours)
{
    const auto r = mapPostFx (afterR(), fxAfterHours);
    // Tape and delay are on as in Studio, with reverb and muffle added for the same position.
    EXPECT_EQ (onSlots (r.on, numPostFxSlots), (std::vector<int> { postTape, postDelay, postReverb, postMuffle }));
    EXPECT_EQ (r.muffleHz, 1200.0f);
    EXPECT_EQ (r.muffleSweepBars, 0);
    // The pitch value is mapped although postPitch is not in the list of slots that are on, so a
    // non-zero field does not mean that its effect plays.
    EXPECT_EQ (r.pitchSemitones, -12.0f);
    EXPECT_TRUE (onSlots (r.cubeSlotAllowed, numCubeFxSlots).empty());
    // In Studio the same position gives about 0.95, so the cap of this mode takes effect here. The
    // tilt of about -1.49 is already below its cap of 1.5.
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
    // The tape slot is off in this mode, yet its amount is set. Resetting the switch alone would
    // not give back a default record.
    EXPECT_EQ (r.tapeAmount, 0.3f);
    EXPECT_FALSE (r.colourOn);
}

TEST (PostFxMapper, OnePlainRTurnInDrums)
{
    const auto r = mapPostFx (afterR(), fxDrums);
    EXPECT_EQ (onSlots (r.on, numPostFxSlots), (std::vector<int> { postDrums }));
    EXPECT_EQ (r.drumKit, 3);
    EXPECT_NEAR (r.drumAmounts[3], 0.64220f, 1e-5);
    // Stage 3 is the main one and this position draws no extra stage, so the other five must be
    // exactly zero.
    for (int i : { 0, 1, 2, 4, 5 })
        EXPECT_EQ (r.drumAmounts[i], 0.0f) << "stage " << i;
    EXPECT_EQ (r.drumMotionMode, 2);
}

TEST (PostFxMapper, OnePlainRTurnInGlitch)
{
    const auto r = mapPostFx (afterR(), fxGlitch);
    EXPECT_EQ (onSlots (r.on, numPostFxSlots), (std::vector<int> { postReverb, postSlice }));
    EXPECT_EQ (r.slicePan, 1);
    // For this position both rows hold the same kinds. Step 0 is empty and kind 8 is absent, which
    // fits the shape rules checked over the random positions.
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
    // At a quarter of the scale the main level may reach 80 + 20 * 0.25 = 85, so 83 fits. The
    // companion's 22 lies within its own range of 20 to 60.
    EXPECT_EQ (r.slots[moreBlur].level, 83);
    EXPECT_EQ (r.slots[moreDirt].level, 22);
    for (int i = 0; i < numMoreFxSlots; ++i)
        if (i != moreBlur && i != moreDirt)
        {
            // Slots that are off keep level 50, whatever the position.
            EXPECT_EQ (r.slots[i].level, 50) << "slot " << i;
        }

    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (r.chopLevels[s], s % 2 == 0 ? 100 : 15) << "step " << s;
    // Twelve active steps starting at step 4 is the fullest pattern the property test accepts: at
    // most 12 steps, none before the fourth.
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (r.timeSteps[s], s >= 4 ? 1 : 0) << "step " << s;
    EXPECT_EQ (r.chopsQuantum, 1);

    // With a quantum of 1 each step stands for itself, so neighbours may differ. A step holds a
    // slice from 0 to 15 or the separate value 255.
    const int slices[16] = { 2, 1, 3, 255, 4, 4, 255, 7, 5, 9, 13, 255, 12, 255, 8, 15 };
    // The values -5, -7, -12 and 0 all belong to the third semitone set of the property test. The
    // other two sets have no -5.
    const int semitones[16] = { -5, 0, -7, -12, -7, -12, 0, -12, -5, 0, -12, 0, -12, 0, 0, -5 };
    for (int s = 0; s < 16; ++s)
    {
        EXPECT_EQ (r.chopsSlices[s], slices[s]) << "step " << s;
        EXPECT_EQ (r.chopsSemitones[s], semitones[s]) << "step " << s;
    }
}

// The code is a hash of the facelets, so one literal covers the move table, the facelet order and
// the hash together. A change in any of them would give this position another code.
TEST (CubeFxMapper, DailyPositionOfNewYear2024HasItsCode)
{
    // R' F U B' R' D R' U' B L' F' R D B U
    const auto c = cubeAfter ({ 1, 8, 4, 11, 1, 6, 1, 5, 10, 3, 9, 0, 6, 10, 4 });
    const auto r = mapCubeFx (c);
    EXPECT_EQ (r.distance, 32);
    EXPECT_STREQ (r.positionCode, "CA5F-80FE");
}

//==============================================================================
// Properties over many positions.

TEST (SoundMapper, SamePositionByDifferentMoveOrdersGivesIdenticalSettings)
{
    std::mt19937 rng (77u);
    for (const auto& list : randomMoveLists (300, 4242u))
    {
        // Same position, different route: turns of one axis commute, and a turn followed by its
        // inverse (or four equal turns) changes nothing.
        std::vector<int> other;
        for (int m : list)
        {
            // Drawn before the switch in every round, even when the default case ignores it, so
            // each move uses the same number of draws in this loop.
            const int extra = (int) (rng() % (uint32_t) numMoveIndices);
            switch (rng() % 3)
            {
                // Flipping the lowest bit swaps a turn with its inverse: 4 ^ 1 is 5, so U is
                // followed by U' and the position stays as it was.
                case 0: other.insert (other.end(), { extra, extra ^ 1 }); break;
                case 1: other.insert (other.end(), { extra, extra, extra, extra }); break;
                default: break;
            }
            other.push_back (m);
        }
        // Starts at 1 because each step looks back at its neighbour. Only turns about the same
        // axis are swapped, since turns about different axes do not commute and would lead to
        // another position.
        for (size_t i = 1; i < other.size(); ++i)
            if (moveFromIndex (other[i]).axis == moveFromIndex (other[i - 1]).axis && rng() % 2 == 0)
                std::swap (other[i], other[i - 1]);

        const auto a = cubeAfter (list);
        const auto b = cubeAfter (other);
        // The comparisons below mean something only if both routes reach the same cube, so a
        // mismatch ends the test here.
        ASSERT_EQ (a, b);
        EXPECT_EQ (mapCubeFx (a), mapCubeFx (b));
        EXPECT_EQ (mapMoreFx (a), mapMoreFx (b));
        for (int mode = 0; mode < numModes; ++mode)
            EXPECT_EQ (mapPostFx (a, mode), mapPostFx (b, mode)) << "mode " << mode;
    }
}

TEST (CubeFxMapper, PropertiesHoldOverRandomPositions)
{
    // Every entry is a sum of a few powers of two and is held exactly, so std::find can compare
    // with == further down.
    static constexpr double grainTable[] = { 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4 };
    int everOn[numCubeFxSlots] = {};

    for (const auto& cube : randomPositions())
    {
        const auto r = mapCubeFx (cube);
        const int d = distanceFromSolved (cube);
        const double t = d / 48.0;
        // The position code is added to every failure message in this round, so a failing position
        // can be recognised among the many.
        SCOPED_TRACE (r.positionCode);

        EXPECT_EQ (r.distance, d);
        int onInFirstEight = 0;
        for (int i = 0; i < numCubeFxSlots; ++i)
        {
            onInFirstEight += (i < 8 && r.slots[i].on) ? 1 : 0;
            everOn[i] += r.slots[i].on ? 1 : 0;
            EXPECT_GE (r.slots[i].level, 25);
            // The ceiling rises with the distance from solved: at d = 24 it is 60 + 20 = 80 and at
            // d = 48 it is 100. The floor of 25 stays the same.
            EXPECT_LE (r.slots[i].level, roundHalfUp (60.0 + 40.0 * t));
        }
        // Slots after the eighth are not counted, so two of the first eight must be on even when a
        // later slot is on as well.
        EXPECT_GE (onInFirstEight, 2);

        ASSERT_EQ (std::strlen (r.positionCode), 9u);
        // Works out the code again from the facelets, so the text in the record must belong to
        // this very position and not merely have the right form.
        EXPECT_EQ (std::string (r.positionCode), hexCode (faceletHash (cube)));

        EXPECT_GE (r.filterHz, 70.0);
        EXPECT_LE (r.filterHz, 2240.0);
        EXPECT_EQ (r.filterHz, std::floor (r.filterHz));
        EXPECT_GE (r.filterOctavesUp, 0.5);
        EXPECT_LE (r.filterOctavesUp, 6.0);
        // A value in steps of a quarter becomes whole when multiplied by 4: 3.5 gives 14, while
        // 3.6 would give 14.4 and fail.
        EXPECT_EQ (r.filterOctavesUp * 4.0, std::floor (r.filterOctavesUp * 4.0));
        EXPECT_GE (r.filterOctavesDown, 0.5);
        EXPECT_LE (r.filterOctavesDown, 4.5);
        EXPECT_EQ (r.filterOctavesDown * 4.0, std::floor (r.filterOctavesDown * 4.0));
        EXPECT_GE (r.filterBlend, 0.0);
        EXPECT_LE (r.filterBlend, 80.0);
        for (double g : r.grainRates)
            EXPECT_NE (std::find (std::begin (grainTable), std::end (grainTable), g), std::end (grainTable));
        EXPECT_TRUE (r.freezeRate == 0.5 || r.freezeRate == 1.0 || r.freezeRate == 2.0);
        EXPECT_GE (r.reverseChance, 0.0);
        EXPECT_LT (r.reverseChance, 0.7);
        EXPECT_FALSE (setSteps (r.warpSteps).empty());
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_TRUE (r.stutterSteps[i] == 0 || r.stutterSteps[i] == 1);
            EXPECT_TRUE (r.warpSteps[i] == 0 || r.warpSteps[i] == 1);
        }
        EXPECT_GE (r.warpShift, 0);
        EXPECT_LE (r.warpShift, 3);
    }

    // A slot that never switched on would pass every check above unnoticed, so the whole set of
    // positions must turn each one on at least once.
    for (int i = 0; i < numCubeFxSlots; ++i)
        EXPECT_GT (everOn[i], 0) << "slot " << i << " never switched on";
}

TEST (PostFxMapper, GeneralModesAlwaysPlayAndNeverPairReelWithTapeStop)
{
    int everOn[numPostFxSlots] = {};
    for (const auto& cube : randomPositions())
    {
        const auto r = mapPostFx (cube, fxStudio);
        for (int mode : { fxChaos, fxVocalChain, fxMoreFx })
            ASSERT_EQ (mapPostFx (cube, mode), r) << "mode " << mode;

        EXPECT_TRUE (r.on[postTape] || r.on[postReel] || r.on[postDelay] || r.on[postReverb] || r.on[postTapeStop]);
        // Either of the two may play alone or both may be off. The line above still asks for at
        // least one of the five general slots.
        EXPECT_FALSE (r.on[postReel] && r.on[postTapeStop]);
        // Relies on the enum order: postMuffle and everything after it are the slots that the
        // general modes leave off. A new general slot placed after postMuffle would fail here.
        for (int i = postMuffle; i < numPostFxSlots; ++i)
            EXPECT_FALSE (r.on[i]) << "slot " << i;
        for (int i = 0; i < numPostFxSlots; ++i)
            everOn[i] += r.on[i] ? 1 : 0;

        EXPECT_TRUE (r.colourOn);
        EXPECT_GE (r.reverbKind, 0);
        EXPECT_LE (r.reverbKind, 3);
        EXPECT_GE (r.tiltDb, -5.0f);
        EXPECT_LE (r.tiltDb, 4.5f);
        EXPECT_TRUE (r.lowCutHz == 20.0f || r.lowCutHz == 70.0f || r.lowCutHz == 120.0f);
        // The two fixed widths are compared exactly, while the wide case is a range. The R turn's
        // 1.448 falls into that range.
        EXPECT_TRUE (r.width == 0.55f || r.width == 1.0f || (r.width >= 1.2f && r.width <= 1.6f));
        EXPECT_GE (r.tapeWow, 0.4f);
        EXPECT_LE (r.tapeWow, 2.6f);
        EXPECT_GE (r.tapeAmount, 0.4f);
        EXPECT_LE (r.tapeAmount, 1.0f);
    }
    // Walks the enum from postTape to postTapeStop, so the general slots must stay next to each
    // other for this loop to cover them.
    for (int i = postTape; i <= postTapeStop; ++i)
        EXPECT_GT (everOn[i], 0) << "slot " << i << " never switched on";
}

TEST (PostFxMapper, AfterHoursLeansOnMuffleAndPitch)
{
    for (const auto& cube : randomPositions())
    {
        const auto r = mapPostFx (cube, fxAfterHours);
        EXPECT_TRUE (r.on[postMuffle] || r.on[postPitch]);
        EXPECT_FALSE (r.on[postTapeStop]);
        EXPECT_FALSE (r.on[postVox] || r.on[postDrums] || r.on[postSlice]);
        EXPECT_LE (r.tapeAmount, 0.75f);
        EXPECT_LE (r.tiltDb, 1.5f);
        // No cube slot is let through in this mode, so the remap silences them all whatever
        // mapCubeFx chose.
        EXPECT_TRUE (onSlots (r.cubeSlotAllowed, numCubeFxSlots).empty());
        EXPECT_TRUE (r.colourOn);
        EXPECT_GE (r.muffleResonance, 0.8f);
        EXPECT_LE (r.muffleResonance, 2.2f);
        EXPECT_TRUE (r.muffleSweepBars == 0 || r.muffleSweepBars == 2 || r.muffleSweepBars == 4);
    }
}

// The signature modes start from the defaults: resetting the fields their step names must give back
// a default record.
TEST (PostFxMapper, SignatureModesTouchOnlyTheirOwnFields)
{
    const PostFxSettings defaults;
    for (const auto& cube : randomPositions())
    {
        for (int mode : { fxVocalTexture, fxDrums, fxBeat, fxGlitch })
        {
            // Taken as a copy that can be changed, because the test undoes the mode's fields one
            // by one and then compares what is left.
            auto r = mapPostFx (cube, mode);
            SCOPED_TRACE ("mode " + std::to_string (mode));

            // Beat and glitch both end up at postSlice. Beat also switches the drums on, which is
            // checked separately below.
            const int signature = mode == fxVocalTexture ? postVox : mode == fxDrums ? postDrums : postSlice;
            EXPECT_TRUE (r.on[signature]);
            if (mode == fxBeat)
            {
                EXPECT_TRUE (r.on[postDrums]);
            }
            if (mode == fxDrums)
            {
                // Has to come before the resets, which switch tape and reverb off in every mode
                // and would hide a slot left on.
                EXPECT_FALSE (r.on[postTape]);
                EXPECT_FALSE (r.on[postReverb]);
            }
            EXPECT_FALSE (r.colourOn);

            r.on[signature] = false;
            r.on[postTape] = r.on[postReverb] = false;
            if (mode == fxVocalTexture)
            {
                r.voxLowPassHz = defaults.voxLowPassHz;
                r.voxHighPassHz = defaults.voxHighPassHz;
                r.voxBodyGain = defaults.voxBodyGain;
                r.voxDrive = defaults.voxDrive;
                r.voxWidth = defaults.voxWidth;
                r.reverbAmount = defaults.reverbAmount;
                r.tapeAmount = defaults.tapeAmount;
            }
            if (mode == fxDrums || mode == fxBeat)
            {
                r.on[postDrums] = false;
                std::copy (std::begin (defaults.drumAmounts), std::end (defaults.drumAmounts), std::begin (r.drumAmounts));
                r.drumKit = defaults.drumKit;
                r.drumMotionMode = defaults.drumMotionMode;
            }
            if (mode == fxBeat || mode == fxGlitch)
            {
                // Zeroing stands for resetting here, so it gives equal records only while the
                // default slice arrays are all zero.
                std::memset (r.sliceKinds, 0, sizeof (r.sliceKinds));
                std::memset (r.sliceSteps, 0, sizeof (r.sliceSteps));
                r.slicePan = defaults.slicePan;
            }
            if (mode == fxGlitch)
            {
                r.tapeAmount = defaults.tapeAmount;
                r.reverbAmount = defaults.reverbAmount;
            }
            // Any field the mode wrote that was not reset above still differs and fails here. When
            // a mode starts to set a new field, its reset must be added to that mode's block.
            EXPECT_EQ (r, defaults);
        }
    }
}

TEST (PostFxMapper, DrumsHaveOneMainStageAndAtMostTwoExtras)
{
    for (const auto& cube : randomPositions())
    {
        const auto r = mapPostFx (cube, fxDrums);
        // These two stop the test on failure because drumKit is used as an index into the six
        // amounts right after.
        ASSERT_GE (r.drumKit, 0);
        ASSERT_LE (r.drumKit, 5);
        EXPECT_GE (r.drumAmounts[r.drumKit], 0.55f);
        EXPECT_LE (r.drumAmounts[r.drumKit], 1.0f);
        int extras = 0;
        for (int i = 0; i < 6; ++i)
        {
            // An unused stage holds exactly zero and not merely a small value, so the exact
            // comparison tells it apart from a quiet extra.
            if (i == r.drumKit || r.drumAmounts[i] == 0.0f)
                continue;
            ++extras;
            EXPECT_GE (r.drumAmounts[i], 0.2f);
            EXPECT_LE (r.drumAmounts[i], 0.6f);
        }
        EXPECT_LE (extras, 2);
        EXPECT_GE (r.drumMotionMode, 0);
        EXPECT_LE (r.drumMotionMode, 2);
    }
}

TEST (PostFxMapper, SliceStepsKeepTheirShape)
{
    int beatStep8Empty = 0, beatRows = 0;
    int kindSeen[9] = {};
    for (const auto& cube : randomPositions())
    {
        for (int mode : { fxBeat, fxGlitch })
        {
            const auto r = mapPostFx (cube, mode);
            EXPECT_EQ (r.slicePan, mode == fxGlitch ? 1 : 0);
            for (int row = 0; row < 2; ++row)
            {
                // Step 0 stays empty in both rows and both modes, so the bar begins on an
                // unaltered slice step.
                EXPECT_EQ (r.sliceKinds[row][0], 0);
                for (int s = 0; s < 16; ++s)
                {
                    // Stops the test on failure since the kind is used as an index into kindSeen,
                    // which has places for 0 to 8.
                    ASSERT_LE (r.sliceKinds[row][s], 8);
                    ASSERT_LE (r.sliceSteps[row][s], 15);
                    if (s < 12)
                    {
                        // Kind 8 may appear in the last four steps, 12 to 15, and nowhere earlier.
                        EXPECT_NE (r.sliceKinds[row][s], 8) << "step " << s;
                    }
                    ++kindSeen[r.sliceKinds[row][s]];
                }
                if (mode == fxBeat)
                {
                    ++beatRows;
                    beatStep8Empty += r.sliceKinds[row][8] == 0 ? 1 : 0;
                }
            }
        }
    }
    // A share over all beat rows, two for each position, and not a rule for a single row. With
    // 2000 positions, at least 2400 of the 4000 rows must leave step 8 empty.
    EXPECT_GE ((double) beatStep8Empty / beatRows, 0.6);
    for (int k = 1; k <= 8; ++k)
        EXPECT_GT (kindSeen[k], 0) << "kind " << k << " never drawn";
}

TEST (MoreFxMapper, PropertiesHoldOverRandomPositions)
{
    int mainSeen[numMoreFxSlots] = {};
    int withCompanions = 0;
    // Some values are repeated within a set. The check below asks only whether a value is in the
    // set, so repeats make no difference to it.
    static constexpr int8_t semitoneSets[3][6] = { { 0, 3, 5, 7, 12, 12 }, { 0, 0, 5, 7, -12, 12 }, { 0, -5, -7, -12, -12, 0 } };

    for (const auto& cube : randomPositions())
    {
        const auto r = mapMoreFx (cube);
        const double t = distanceFromSolved (cube) / 48.0;

        // mainSlot indexes two arrays below, and its default of -1 would read outside them, so a
        // bad value ends the test here.
        ASSERT_GE (r.mainSlot, 0);
        ASSERT_LT (r.mainSlot, numMoreFxSlots);
        ++mainSeen[r.mainSlot];
        EXPECT_TRUE (r.slots[r.mainSlot].on);
        EXPECT_GE (r.slots[r.mainSlot].level, 55);
        EXPECT_LE (r.slots[r.mainSlot].level, roundHalfUp (80.0 + 20.0 * t));

        const auto on = onSlots (r.slots);
        // One main effect and at most two companions.
        EXPECT_LE (on.size(), 3u);
        withCompanions += on.size() > 1 ? 1 : 0;
        int reverbs = 0;
        for (int i : on)
        {
            reverbs += isReverbSlot (i) ? 1 : 0;
            if (i != r.mainSlot)
            {
                // A companion stays between 20 and 60 and the main effect starts at 55, so the
                // ranges overlap a little and a companion may be slightly louder.
                EXPECT_GE (r.slots[i].level, 20);
                EXPECT_LE (r.slots[i].level, 60);
            }
        }
        for (int i = 0; i < numMoreFxSlots; ++i)
            if (! r.slots[i].on)
            {
                EXPECT_EQ (r.slots[i].level, 50);
            }
        EXPECT_LE (reverbs, 1);
        // The pair is ruled out when either of the two is the main effect. Having both as
        // companions of a third effect is not checked.
        if (r.mainSlot == moreHarmony || r.mainSlot == moreRobot)
        {
            EXPECT_FALSE (r.slots[moreHarmony].on && r.slots[moreRobot].on);
        }

        EXPECT_EQ (r.chopLevels[0], 100);
        const auto timed = setSteps (r.timeSteps);
        EXPECT_GE (timed.size(), 2u);
        EXPECT_LE (timed.size(), 12u);
        EXPECT_GE (timed.front(), 4);
        for (uint8_t a : r.timeSteps)
            EXPECT_LE (a, 7);

        EXPECT_NE (r.chopsSlices[0], 255);
        const int q = r.chopsQuantum;
        ASSERT_TRUE (q == 1 || q == 2 || q == 4);
        const int8_t* set = nullptr;
        // All sixteen semitones must fit into one set. A pattern of zeros fits all three and the
        // last one wins, which does no harm because only null counts as a failure.
        for (const auto& candidate : semitoneSets)
        {
            bool fits = true;
            for (int8_t s : r.chopsSemitones)
                fits = fits && std::find (std::begin (candidate), std::end (candidate), s) != std::end (candidate);
            if (fits)
                set = candidate;
        }
        EXPECT_NE (set, nullptr) << "semitones from more than one set";
        for (int s = 0; s < 16; ++s)
        {
            // Step 0 is divisible by every quantum, so this branch starts at step 1 at the
            // earliest and s - 1 stays inside the array.
            if (s % q != 0)
            {
                EXPECT_EQ (r.chopsSlices[s], r.chopsSlices[s - 1]) << "step " << s;
                EXPECT_EQ (r.chopsSemitones[s], r.chopsSemitones[s - 1]) << "step " << s;
            }
            else if (r.chopsSlices[s] != 255)
            {
                EXPECT_LT (r.chopsSlices[s], 16);
                // With a quantum of 4, step 8 may hold slice 0, 4, 8 or 12 but not 6, and steps 9
                // to 11 must repeat whatever it holds.
                EXPECT_TRUE (r.chopsSlices[s] == s || r.chopsSlices[s] % q == 0) << "step " << s;
            }
        }

        EXPECT_GE (r.robotOctave, -1);
        EXPECT_LE (r.robotOctave, 1);
        EXPECT_GE (r.punchSustain, -0.8f);
        EXPECT_LE (r.punchSustain, 0.8f);
        // Leaves a gap between -0.4 and 0.3, so the attack is never close to having no effect.
        EXPECT_TRUE (r.punchAttack >= 0.3f || (r.punchAttack <= -0.4f && r.punchAttack >= -1.0f));
        EXPECT_TRUE (r.blurFreezeBeats == 0 || r.blurFreezeBeats == 2 || r.blurFreezeBeats == 4);
        EXPECT_TRUE (r.sweepRate == 1 || r.sweepRate == 2 || r.sweepRate == 4);
        EXPECT_TRUE (r.swirlBeats == 1 || r.swirlBeats == 2 || r.swirlBeats == 4 || r.swirlBeats == 8);
        EXPECT_TRUE (r.chopDecay == 0.0f || (r.chopDecay >= 0.4f && r.chopDecay <= 1.0f));
    }

    for (int i = 0; i < numMoreFxSlots; ++i)
        EXPECT_GT (mainSeen[i], 0) << "slot " << i << " never the main effect";
    EXPECT_GT (withCompanions, 0);
}

// Names the four slots outright, because the limit of one reverb in the property test above relies
// on isReverbSlot being right.
TEST (MoreFxMapper, OnlyTheFourReverbsCountAsReverbSlots)
{
    for (int i = 0; i < numMoreFxSlots; ++i)
        EXPECT_EQ (isReverbSlot (i), i == moreGateVerb || i == moreSwell || i == moreShimmer || i == moreBlur) << i;
}

//==============================================================================
// The remap: all three mappers, the FX mode's mask on the cube FX slots.

namespace
{
    // Builds the expected result without the processor. The mask can switch a slot off but not on,
    // the levels stay as mapped, and Chaos skips the mask.
    CubeFxSettings maskedFor (const CubeState& cube, int mode)
    {
        auto cf = mapCubeFx (cube);
        const auto pf = mapPostFx (cube, mode);
        if (mode != fxChaos)
            for (int i = 0; i < numCubeFxSlots; ++i)
                cf.slots[i].on = cf.slots[i].on && pf.cubeSlotAllowed[i];
        return cf;
    }

    void setPosition (TorvelinProcessor& p, const std::vector<int>& moves)
    {
        // Solving first makes the position depend on the given moves alone. Otherwise each list
        // would continue from the position the last one left.
        p.handleCommand (TorvelinProcessor::CubeCommand::ofType (cmdSolve));
        for (int m : moves)
            p.handleCommand (TorvelinProcessor::CubeCommand::move (moveFromIndex (m)));
    }
}

TEST (Remap, MasksCubeFxSlotsByMode)
{
    test::HostHarness host;
    host.prepare();
    auto& p = *host.processor;

    auto lists = randomMoveLists (40, 99u);
    lists.push_back ({ 0 });
    for (const auto& moves : lists)
    {
        setPosition (p, moves);
        const auto& cube = p.getCube();
        // Mapped once for each position, since the mode loop changes only the parameter and leaves
        // the cube where it is.
        const auto unmasked = mapCubeFx (cube);

        for (int mode = 0; mode < numModes; ++mode)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode));
            // Setting the parameter is followed by an explicit remap, so the settings read below
            // belong to this mode.
            host.setParameter ("fxMode", (float) mode);
            p.remapSound();

            EXPECT_EQ (p.getAppliedFxMode(), mode);
            const auto& cf = p.cubeFx.getSettings();
            // Compares the whole record, so levels and step patterns must come through the mask
            // unchanged as well.
            EXPECT_EQ (cf, maskedFor (cube, mode));
            EXPECT_EQ (p.postFx.getSettings(), mapPostFx (cube, mode));
            EXPECT_EQ (p.moreFx.getSettings(), mapMoreFx (cube));

            if (mode == fxChaos)
            {
                EXPECT_EQ (cf, unmasked);
            }
            else if (mode >= fxAfterHours && mode <= fxGlitch)
            {
                // The range test relies on the five modes from fxAfterHours to fxGlitch standing
                // together in the enum. None of them lets a cube slot through.
                EXPECT_TRUE (onSlots (cf.slots).empty());
            }
            else
            {
                const auto& allowed = p.postFx.getSettings().cubeSlotAllowed;
                for (int i = 0; i < numCubeFxSlots; ++i)
                    EXPECT_EQ (cf.slots[i].on, unmasked.slots[i].on && allowed[i]) << "slot " << i;
            }
        }
    }
}

// One position is remapped under two modes in a row. Chaos must bring back all five slots although
// Studio has just silenced them, so a remap has to start from the cube and not from the masked
// settings.
TEST (Remap, OnePlainRTurnPlaysNothingInStudioAndFiveSlotsInChaos)
{
    test::HostHarness host;
    host.prepare();
    auto& p = *host.processor;
    setPosition (p, { 0 });

    host.setParameter ("fxMode", (float) fxStudio);
    p.remapSound();
    EXPECT_TRUE (onSlots (p.cubeFx.getSettings().slots).empty());

    host.setParameter ("fxMode", (float) fxChaos);
    p.remapSound();
    EXPECT_EQ (onSlots (p.cubeFx.getSettings().slots),
               (std::vector<int> { cubeCrush, cubePressure, cubeCrystal, cubeSpray, cubeDrift }));
}

TEST (Remap, RunsWithoutTouchingTheHeap)
{
    test::HostHarness host;
    host.prepare();
    auto& p = *host.processor;
    setPosition (p, { 0, 4, 8, 13, 16 });

    for (int mode = 0; mode < numModes; ++mode)
    {
        host.setParameter ("fxMode", (float) mode);
        // Created after the parameter is set, so only the remap falls within its watch, and
        // created anew for each mode, so a failure names the right one.
        test::AllocationGuard guard;
        p.remapSound();
        EXPECT_TRUE (guard.clean()) << "mode " << mode;
    }
}
