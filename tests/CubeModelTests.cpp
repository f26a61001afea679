/*
 * Pins down the cube model by turning a solved cube with indexed moves and reading it back as a
 * string of 54 colour digits, nine per face. Fixed strings and hash values hold the sticker order,
 * the turning directions and the hash functions in place, so a change to one of them shows up here
 * even if the model still agrees with itself. Other tests check properties instead: inverses,
 * index round trips, generator ranges, and the agreement of two ways to read a state. Damaged
 * states are included, since reading them must still give a defined colour.
 */
#include "processor/CubeModel.h"

#include <gtest/gtest.h>
#include <string>
#include <juce_core/juce_core.h>

using namespace torvelin;

namespace
{
    // The buffer has no room for a terminating zero, so the string is built with an explicit
    // length.
    std::string facelets (const CubeState& cube)
    {
        char f[faceletCount];
        faceletString (cube, f);
        return std::string (f, faceletCount);
    }

    // Applies the moves from left to right to a solved cube. The order matters, as turns of
    // different axes don't commute.
    CubeState afterMoves (std::initializer_list<int> indices)
    {
        CubeState cube;
        for (int i : indices)
            cube.applyMove (moveFromIndex (i));
        return cube;
    }

    // Each letter takes two indices, the plain turn on the even one and its inverse on the odd one
    // after it.
    constexpr int R = 0, U = 4;
}

TEST (CubeModel, SolvedCubeNamesItsFaces)
{
    CubeState cube;
    EXPECT_EQ (facelets (cube), std::string (9, '0') + std::string (9, '1') + std::string (9, '2')
                                    + std::string (9, '3') + std::string (9, '4') + std::string (9, '5'));
    EXPECT_EQ (distanceFromSolved (cube), 0);

    const auto f = facelets (cube);
    // These constants depend on the facelet order as well as on the hash, so renumbering the faces
    // would break them too.
    EXPECT_EQ (fnv1a32 (f.data(), f.size()), 0xBFFC4C26u);
    EXPECT_EQ (positionHash64 (cube), 0x186B498935911A7Cull);
}

TEST (CubeModel, OnePlainRTurnMatchesTheReferencePosition)
{
    const auto cube = afterMoves ({ R });
    const auto f = facelets (cube);

    auto face = [&] (int faceIndex) { return f.substr ((size_t) faceIndex * 9, 9); };
    // The turn carries a column of three around four faces: F's colour 2 goes to U, D's 3 to F,
    // B's 5 to D and U's 0 to B. R only spins in place and L is untouched.
    EXPECT_EQ (face (faceU), "002002002");
    EXPECT_EQ (face (faceR), "111111111");
    EXPECT_EQ (face (faceF), "223223223");
    EXPECT_EQ (face (faceD), "335335335");
    EXPECT_EQ (face (faceL), "444444444");
    EXPECT_EQ (face (faceB), "055055055");

    EXPECT_EQ (fnv1a32 (f.data(), f.size()), 0x5FB224F4u);
    EXPECT_EQ (mixHash32 (f.data()), 0xA692BBD9u);
    EXPECT_EQ (positionHash64 (cube), 0x452559CDDA12A16Aull);
}

TEST (CubeModel, DistancesOfShortSequences)
{
    EXPECT_EQ (distanceFromSolved (afterMoves ({ R })), 12);
    EXPECT_EQ (distanceFromSolved (afterMoves ({ 12 })), 12); // M
    // R leaves 12 stickers off their colour. U then fills the top rows of four side faces with
    // wrong colours (12), while U and D keep 3 wrong each and F and B keep 2 each below the top
    // row: 12 + 6 + 4 = 22.
    EXPECT_EQ (distanceFromSolved (afterMoves ({ R, U })), 22);
}

TEST (CubeModel, EveryMoveIsUndoneByItsInverseAndByFourQuarterTurns)
{
    const CubeState solved;
    for (int i = 0; i < numMoveIndices; ++i)
    {
        const auto move = moveFromIndex (i);
        CubeState a;
        a.applyMove (move);
        // Without this, a move that did nothing would pass both the inverse and the four-turn
        // check.
        EXPECT_NE (a, solved) << i;
        a.applyMove (move.inverse());
        EXPECT_EQ (a, solved) << i;

        CubeState b;
        for (int k = 0; k < 4; ++k)
            b.applyMove (move);
        EXPECT_EQ (b, solved) << i;
    }
}

TEST (CubeModel, MoveIndexRoundTripsAndClamps)
{
    for (int i = 0; i < numMoveIndices; ++i)
        EXPECT_EQ (moveToIndex (moveFromIndex (i)), i);

    EXPECT_EQ (moveToIndex (moveFromIndex (-1)), 0);  // R
    // Above the range the direction survives: even 18 ends at the plain S and odd 19 at its
    // inverse.
    EXPECT_EQ (moveToIndex (moveFromIndex (18)), 16); // S
    EXPECT_EQ (moveToIndex (moveFromIndex (19)), 17); // S'
    EXPECT_EQ (moveToIndex (CubeMove { 0, 1, 5 }), 0); // no match gives R
}

TEST (CubeModel, LettersTurnTheLayersTheirNamesSay)
{
    // Layer 1 or -1 is an outer side and 0 the middle. The plain middle turns M and S have
    // direction -1, like R and F.
    struct Case { int index; int axis, layer, dir; };
    const Case cases[] = {
        { 0, 0, 1, -1 },  { 1, 0, 1, 1 },   // R R'
        { 2, 0, -1, 1 },  { 3, 0, -1, -1 }, // L L'
        { 4, 1, 1, -1 },  { 7, 1, -1, -1 }, // U D'
        { 8, 2, 1, -1 },  { 11, 2, -1, -1 },// F B'
        { 12, 0, 0, -1 }, { 15, 1, 0, 1 },  // M E'
        { 16, 2, 0, -1 }, { 17, 2, 0, 1 },  // S S'
    };
    for (const auto& c : cases)
    {
        const auto m = moveFromIndex (c.index);
        EXPECT_EQ (m.axis, c.axis) << c.index;
        EXPECT_EQ (m.layer, c.layer) << c.index;
        EXPECT_EQ (m.dir, c.dir) << c.index;
    }
}

TEST (CubeModel, PlainRSendsTheUpRightColumnToTheBack)
{
    // A plain R turns clockwise seen from the right: the sticker at U's right column goes to B.
    const auto f = facelets (afterMoves ({ R }));
    // Position face * 9 + row * 3 + column: 45 is the top left sticker of B, and 46 the one beside
    // it.
    EXPECT_EQ (f[5 * 9 + 0], '0'); // B's left column (seen from behind) now carries U's colour
    const auto m = facelets (afterMoves ({ 12 }));
    EXPECT_EQ (m[5 * 9 + 1], '0'); // M sends U's middle column to B as well
}

TEST (CubeModel, NotationUsesThePrimeSign)
{
    char text[8];
    moveNotation (moveFromIndex (1), text);
    // The prime sign is three bytes in UTF-8, so an inverse move takes 4 bytes plus the
    // terminator.
    EXPECT_STREQ (text, "R\xE2\x80\xB2");
    moveNotation (moveFromIndex (0), text);
    EXPECT_STREQ (text, "R");

    const char* letters = "RLUDFBMES";
    for (int i = 0; i < numMoveIndices; ++i)
    {
        moveNotation (moveFromIndex (i), text);
        EXPECT_EQ (text[0], letters[i / 2]) << i;
        EXPECT_EQ (std::strlen (text), (i % 2) ? 4u : 1u) << i;
    }
}

TEST (CubeModel, HashesAndGeneratorFollowTheirDefinitions)
{
    // With a length of zero the start value comes back unchanged and the null pointer is not read.
    EXPECT_EQ (fnv1a32 (nullptr, 0), 0x811C9DC5u);

    // mulberry32 from state 0: the first output comes from state 0x6D2B79F5.
    Mulberry32 g (0);
    uint32_t t = 0x6D2B79F5u;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    const double expected = (double) (t ^ (t >> 14)) / 4294967296.0;
    EXPECT_DOUBLE_EQ (g.next(), expected);
    EXPECT_EQ (g.state, 0x6D2B79F5u);

    // Two generators with one seed run in step, which holds only if next and nextInt each use up
    // exactly one output per call.
    Mulberry32 a (1234), b (1234);
    for (int i = 0; i < 100; ++i)
    {
        const double u = a.next();
        EXPECT_GE (u, 0.0);
        EXPECT_LT (u, 1.0);
        EXPECT_EQ (b.nextInt (8), (int) std::floor (u * 8));
    }

    EXPECT_EQ (roundHalfUp (2.5), 3);
    // Halves go towards positive infinity, not away from zero, so -2.5 becomes -2.
    EXPECT_EQ (roundHalfUp (-2.5), -2);
    EXPECT_EQ (roundHalfUp (2.49), 2);
}

TEST (CubeModel, CorruptStickersReadAsColourZero)
{
    CubeState cube;
    cube.stickers[9].nx = 0; // the first R sticker no longer sits on any face
    // Zero is the fallback when no sticker is found, and also U's own colour, so the result alone
    // doesn't reveal a damaged state.
    EXPECT_EQ (stickerColour (cube, faceR, 0, 0), 0);
    EXPECT_EQ (facelets (cube)[9], '0');
}

TEST (CubeModel, FaceletStringAgreesWithTheStickerSearchOnAnyState)
{
    juce::Random r (5);
    for (int round = 0; round < 300; ++round)
    {
        CubeState cube;
        for (int i = 0; i < 30; ++i)
            cube.applyMove (moveFromIndex (r.nextInt (18)));
        // Every third round, 100 of the 300, damages the state. When two stickers claim one place
        // or none does, both readers must still pick the same colour.
        if (round % 3 == 0) // corrupt a few stickers: duplicates and impossible positions
        {
            cube.stickers[r.nextInt (54)] = cube.stickers[r.nextInt (54)];
            cube.stickers[r.nextInt (54)].x = 0;
            cube.stickers[r.nextInt (54)].ny = 0;
        }

        const auto f = facelets (cube);
        for (int face = 0; face < 6; ++face)
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    ASSERT_EQ (f[(size_t) (face * 9 + row * 3 + column)] - '0', stickerColour (cube, face, row, column));
    }
}
