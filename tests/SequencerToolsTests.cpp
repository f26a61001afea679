/*
 * Checks the step sequencer's tools at two levels. The first tests call the free functions for
 * move tokens, patterns, the pattern menu and random phrases directly, with no editor. The fixture
 * tests then drive an editor's button and menu handlers and read the processor's step values back,
 * using those same functions as the expected result. Throughout, a step is -1 for a rest or a move
 * index from 0 to 17, where an odd index is the inverse of the even one below it.
 */
#include "support/EditorRig.h"
#include "support/RepaintCounter.h"

#include "editor/SequencerTools.h"
#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

using namespace torvelin;
using torvelin::test::countRepaints;

namespace
{
    constexpr int rest = -1;

    // Copies the steps one atomic load at a time into a plain array that can be compared with ==.
    StepPattern stepsOf (const TorvelinProcessor& p)
    {
        StepPattern s;
        for (int i = 0; i < numSequencerSteps; ++i)
            s[(size_t) i] = p.seqSteps[(size_t) i].load();
        return s;
    }

    // Whether the first draw of a seeded generator picks an 8-step phrase.
    bool eightStepDraw (juce::int64 seed) { return juce::Random (seed).nextBool(); }
}

TEST (SequencerTokens, AMoveLetterWithAnOptionalPrime)
{
    struct Case { const char* token; int value; };
    // Digits are passed over and a prime adds one: "U'" is 4 + 1 = 5, and "E2'" is 14 + 1 = 15.
    // Lower case, unknown letters and a leading prime all give a rest.
    for (const auto& c : { Case { ".", -1 }, Case { "", -1 }, Case { "R", 0 }, Case { "R2", 0 }, Case { "U'", 5 },
                           Case { "M'", 13 }, Case { "S'", 17 }, Case { "S", 16 }, Case { "B'", 11 }, Case { "r", -1 },
                           Case { "X", -1 }, Case { "'R", -1 }, Case { "E2'", 15 } })
        EXPECT_EQ (parseMoveToken (c.token), c.value) << c.token;
}

TEST (SequencerPatterns, ThePatternTextsFollowTheTokenRule)
{
    const int _ = rest;
    // 0, 4, 1, 5 on every fourth step is R U R' U', each followed by three rests.
    EXPECT_EQ (patternSteps (1), (StepPattern { 0, _, _, _, 4, _, _, _, 1, _, _, _, 5, _, _, _ })); // SEXY MOVE

    const auto tPerm = patternSteps (11);
    for (int i = 0; i < 15; ++i)
        EXPECT_GE (tPerm[(size_t) i], 0) << i;
    EXPECT_EQ (tPerm[15], rest);
    // "R2" parses as a single R, so a half turn has to fill two steps, here 6 and 7.
    EXPECT_EQ (tPerm[6], 0);
    EXPECT_EQ (tPerm[7], 0);

    // TRAP ROLL's roll is U U' U U': 4, 5, 4, 5 by the token rule (2 and 3 would be L and L').
    const auto trap = patternSteps (7);
    EXPECT_EQ ((std::array<int, 4> { trap[12], trap[13], trap[14], trap[15] }), (std::array<int, 4> { 4, 5, 4, 5 }));
    EXPECT_EQ (trap[0], 0);
    EXPECT_EQ (trap[8], 1);

    for (int id = 1; id <= numSequencerPatterns; ++id)
    {
        juce::StringArray tokens;
        tokens.addTokens (sequencerPatterns[(size_t) id - 1].text, " ", "");
        // A doubled space would yield an empty token, so the count catches stray spacing as well
        // as missing steps.
        EXPECT_EQ (tokens.size(), 16) << id;
        for (int v : patternSteps (id))
            EXPECT_TRUE (v >= -1 && v < 18) << id;
    }
    for (int id : { 0, -3, 14 })
        EXPECT_EQ (patternSteps (id), (StepPattern { _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _ }));
}

TEST (SequencerPatterns, TheMenuListsTheThirteenNames)
{
    auto menu = makePatternMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    int id = 0;
    while (it.next())
    {
        const auto& item = it.getItem();
        ++id;
        // Ids start at 1 because JUCE reports 0 for a menu closed without a choice.
        EXPECT_EQ (item.itemID, id);
        EXPECT_EQ (item.text, sequencerPatterns[(size_t) id - 1].name);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isTicked);
    }
    // An empty menu would skip the loop without a failure, so the count is checked afterwards.
    EXPECT_EQ (id, 13);
    EXPECT_STREQ (sequencerPatterns[0].name, "SEXY MOVE");
    EXPECT_STREQ (sequencerPatterns[12].name, "DRUNK WALK");
}

TEST (SequencerRandomize, AnEightStepPhraseIsMirroredAsItsInverseTurns)
{
    int eightStep = 0, allRest = 0, dropped = 0, sixteenStep = 0;
    std::array<int, 16> turnsAt {};
    for (juce::int64 seed = 1; seed <= 4000; ++seed)
    {
        juce::Random random (seed);
        const auto s = drawRandomSteps (random);
        for (int v : s)
            ASSERT_TRUE (v >= -1 && v < 18);

        // The helper seeds its own generator, repeating the first draw without advancing the one
        // above. This sorts seeds correctly only while drawRandomSteps decides the length with its
        // first draw.
        if (! eightStepDraw (seed))
        {
            ++sixteenStep;
            for (int i = 0; i < 16; ++i)
                turnsAt[(size_t) i] += s[(size_t) i] >= 0 ? 1 : 0;
            continue;
        }
        ++eightStep;

        std::vector<int> firstHalf, mirrored;
        // Undoing a phrase takes its last turn first, hence the walk down from step 7; ^ 1 swaps a
        // turn with its inverse, so 4 becomes 5. Rests are left out, as they may fall differently
        // in the two halves.
        for (int j = 7; j >= 0; --j)
            if (s[(size_t) j] >= 0)
                firstHalf.push_back (s[(size_t) j] ^ 1);
        for (int i = 8; i < 16; ++i)
            if (s[(size_t) i] >= 0)
                mirrored.push_back (s[(size_t) i]);
        // This must stop the test on failure: std::equal below reads as many entries from
        // firstHalf as mirrored holds.
        ASSERT_LE (mirrored.size(), firstHalf.size()) << seed;
        EXPECT_TRUE (std::equal (mirrored.begin(), mirrored.end(), firstHalf.begin())) << seed;
        // No rest may come before the first mirrored turn: 16 on step 7 needs 17 on step 8.
        if (s[7] >= 0)
        {
            EXPECT_EQ (s[8], s[7] ^ 1) << seed;
        }
        dropped += mirrored.size() < firstHalf.size() ? 1 : 0;
        if (firstHalf.empty())
        {
            ++allRest;
            EXPECT_TRUE (std::all_of (s.begin(), s.end(), [] (int v) { return v == rest; })) << seed;
        }
    }
    EXPECT_GT (eightStep, 1000); // juce::Random's first bool over consecutive seeds is not an even coin
    EXPECT_GT (allRest, 0);
    EXPECT_GT (dropped, 0); // random rests pushed some mirrored turns past the last slot

    // A 16-step draw fills the second half as it fills the first: down beats likely, odd steps not.
    for (int i = 0; i < 8; ++i)
    {
        const double a = turnsAt[(size_t) i] / (double) sixteenStep, b = turnsAt[(size_t) i + 8] / (double) sixteenStep;
        // Steps 0 and 4 expect 0.75, steps 2 and 6 expect 0.45, odd ones 0.2. Step 12 is compared
        // as i = 4, so it also expects 0.75.
        const double p = (i % 2) != 0 ? 0.2 : (i % 4) == 0 ? 0.75 : 0.45;
        EXPECT_NEAR (a, p, 0.05) << i;
        EXPECT_NEAR (b, p, 0.05) << i + 8;
    }
}

//==============================================================================
namespace
{
    struct SequencerToolsTest : ::testing::Test
    {
        // Declared first, so it is built before the processor and editor and destroyed after them.
        test::ScopedDataFolder data;
        std::vector<juce::String> log; // before the editor: its destructor still records "close"
        TorvelinProcessor processor;
        std::unique_ptr<TorvelinEditor> editor;

        SequencerToolsTest()
        {
            setSetting ("winScale2", "1.000");
            editor = test::makeEditor (processor);
            // Set only once the editor exists, so nothing recorded while building it reaches the
            // log, which a test compares whole.
            usage::setTrackSinkForTesting ([this] (const juce::String& e, const juce::String& d) { log.push_back (e + " " + d); });
        }

        // The editor records "close" as it goes, into the log: it must go while the log is there.
        ~SequencerToolsTest() override { editor.reset(); }

        float raw (const char* id) { return processor.rawParameter (id)->load(); }
    };
}

TEST_F (SequencerToolsTest, RandomizeAndPatternWriteTheStepsAndNothingElse)
{
    processor.setParameterPlain (juce::String (ParamIds::seqRun), 1.0f);
    processor.setParameterPlain (juce::String (ParamIds::seqRate), 2.0f);
    auto& row = countRepaints (editor->seqRow);

    // A fixed seed lets the test repeat the button's draw with a generator of its own.
    editor->randomSource = [] { return juce::Random (1234); };
    editor->randomizeButton.onClick();
    juce::Random same (1234);
    EXPECT_EQ (stepsOf (processor), drawRandomSteps (same));
    EXPECT_EQ (log, (std::vector<juce::String> { "click RANDOMIZE" }));
    // take() also clears the count, so each check covers only the action before it. Sixteen
    // changed steps cost one repaint.
    EXPECT_EQ (row.take(), 1);

    editor->loadPattern (1);
    EXPECT_EQ (stepsOf (processor), patternSteps (1));
    EXPECT_EQ (row.take(), 1);
    editor->loadPattern (0); // menu dismissed
    EXPECT_EQ (stepsOf (processor), patternSteps (1));
    EXPECT_EQ (row.take(), 0);
    editor->loadPattern (7);
    EXPECT_EQ (stepsOf (processor), patternSteps (7));

    EXPECT_EQ (raw (ParamIds::seqRun), 1.0f);
    EXPECT_EQ (raw (ParamIds::seqRate), 2.0f);
}

TEST_F (SequencerToolsTest, TheStepMenuStoresARestOrAMove)
{
    auto& row = countRepaints (editor->seqRow);
    editor->loadPattern (1);
    row.take();

    struct Case { int id, stored; };
    // Id 1 is a rest and 100 plus a move index is that move, so 105 stores 5. Ids 0, 2, 99 and 118
    // fall outside both and leave the step at 17.
    for (const auto& c : { Case { 105, 5 }, Case { 1, -1 }, Case { 100, 0 }, Case { 117, 17 }, Case { 0, 17 },
                           Case { 2, 17 }, Case { 99, 17 }, Case { 118, 17 } })
    {
        // Puts a known move in the step, so that a dismissed menu can be seen to keep it.
        if (c.id == 0)
            editor->stepChosen (3, 117);
        editor->stepChosen (3, c.id);
        EXPECT_EQ (processor.seqSteps[3].load(), c.stored) << c.id;
        EXPECT_GE (row.take(), 1) << c.id; // repainted in every case
    }
    // Pattern 1 has U on step 4, right beside the edited step.
    EXPECT_EQ (processor.seqSteps[4].load(), 4); // the other steps stay
}
