/*
 * Tests the sequencer row from three sides: the text helpers that name a move, the mouse and menu
 * path that edits a step, and the painting in the different themes. The interaction tests go from
 * release position to step, from step to menu, and from menu id to the value stored in the
 * processor's seqSteps. The paint tests render the row to an image through one fixture and read
 * single pixels or cell regions. The theme is global, so the fixture puts it back after each test.
 */
#include "support/PaintRig.h"

#include "editor/SeqRow.h"
#include "editor/theme/ThemePalette.h"
#include "processor/TorvelinProcessor.h"

#include <gtest/gtest.h>

using namespace torvelin;
using torvelin::test::mouseEventAt;
using torvelin::test::near;
using torvelin::test::paintAlone;
using torvelin::test::sameRegion;

namespace
{
    // Built through CharPointer_UTF8 because a plain char literal passed to juce::String is
    // expected to be ASCII.
    const juce::String prime (juce::CharPointer_UTF8 ("\xe2\x80\xb2"));

    struct SeqRowTest : ::testing::Test
    {
        // Declared before the row, which is constructed from it; members are destroyed in reverse
        // order, so the row goes first.
        TorvelinProcessor processor;
        SeqRow row { processor };

        SeqRowTest()
        {
            // 996 / 16 gives cells 62.25 px wide, so most cell edges fall between pixels. The
            // positions and tolerances below depend on this size.
            row.setSize (996, 76);
            for (int i = 0; i < 16; ++i)
                processor.seqSteps[(size_t) i] = (i % 3 == 2) ? -1 : i; // rests at 2, 5, 8, 11, 14
            processor.currentStep = -1;
        }
        ~SeqRowTest() override { setTheme (themeArcade); }

        // Sets the theme and the current step before painting, as the row reads both while it
        // draws. The theme stays set afterwards, so palette colours read next belong to it.
        juce::Image paintIn (int theme, int current)
        {
            setTheme (theme);
            processor.currentStep = current;
            return paintAlone (row);
        }

        // The cell's box, as painted (x = i x 62.25 + 3, width 56.25, y 3, height 70).
        static juce::Rectangle<int> cell (int i) { return { (int) (i * 62.25f), 0, 62, 76 }; }
        // Fractional x values passed here are cut to whole pixels: 2 x 62.25 + 20 = 144.5 reads
        // pixel 144.
        static juce::Colour at (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }
    };
}

// Negative indices give a dot, even ones a plain letter and odd ones a prime. Past 17 the letter
// stays S and parity still decides, so 19 is S prime and 1000 is S.
TEST (MoveText, MoveNameTable)
{
    struct Case { int index; juce::String text; };
    for (const auto& c : { Case { -1, juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) }, Case { -7, juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) },
                           Case { 0, "R" }, Case { 1, "R" + prime }, Case { 2, "L" }, Case { 5, "U" + prime },
                           Case { 6, "D" }, Case { 8, "F" }, Case { 11, "B" + prime }, Case { 12, "M" },
                           Case { 14, "E" }, Case { 16, "S" }, Case { 17, "S" + prime }, Case { 18, "S" },
                           Case { 19, "S" + prime }, Case { 1000, "S" } })
        EXPECT_EQ (moveName (c.index), c.text) << c.index;
}

// Text that names no move, lower case included, must give an empty description.
TEST (MoveText, DescribeMoveTable)
{
    struct Case { juce::String text, words; };
    for (const auto& c : { Case { "", "" }, Case { "X", "" }, Case { "x", "" }, Case { "R", "RIGHT SIDE, CLOCKWISE" },
                           Case { "R" + prime, "RIGHT SIDE, THE OTHER WAY" },
                           Case { "E" + prime, "MIDDLE SLICE (FLAT), THE OTHER WAY" },
                           Case { "U", "TOP (UP), CLOCKWISE" }, Case { "B" + prime, "BACK, THE OTHER WAY" },
                           Case { "S", "MIDDLE SLICE (FRONT TO BACK), CLOCKWISE" } })
        EXPECT_EQ (describeMove (c.text), c.words) << c.text;
}

TEST_F (SeqRowTest, ReleaseOpensTheMenuOfTheStepUnderIt)
{
    // No case expects this value, so a hook that is never called fails the first case.
    int opened = -99;
    row.showMenuForTesting = [&] (const juce::PopupMenu&, int step) { opened = step; };
    struct Case { float x; int step; };
    for (const auto& c : { Case { -20.0f, 0 }, Case { 0.0f, 0 }, Case { 130.0f, 2 }, Case { 62.24f, 0 },
                           Case { 62.25f, 1 }, Case { 995.0f, 15 }, Case { 1000.0f, 15 }, Case { 1.0e9f, 15 } })
    {
        // Only the release position counts, wherever the press was.
        row.mouseUp (mouseEventAt (row, { c.x, 30.0f }, { 500.0f, 30.0f }, true));
        EXPECT_EQ (opened, c.step) << c.x;
    }

    // With no width there is no cell width to divide by; step 0 is expected. The last case left 15
    // here, so a 0 proves the hook ran again.
    row.setSize (0, 76);
    row.mouseUp (mouseEventAt (row, { 10.0f, 30.0f }, { 10.0f, 30.0f }));
    EXPECT_EQ (opened, 0);
}

// Ids are 1 for the rest and 100 + k for move k. Id 0 stays unused because JUCE returns it for a
// dismissed menu.
TEST_F (SeqRowTest, StepMenuHasRestAndTheEighteenMoves)
{
    const auto menu = SeqRow::makeStepMenu();
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // The menu is built by a static function that is given no step, so it has no current value
        // to tick.
        EXPECT_FALSE (item.isTicked);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isSeparator);
        items.push_back ({ item.itemID, item.text });
    }
    ASSERT_EQ (items.size(), 19u);
    EXPECT_EQ (items[0], std::make_pair (1, juce::String ("REST")));
    EXPECT_EQ (items[1], std::make_pair (100, juce::String ("R    right side, clockwise")));
    // Move k sits at position k + 1, after REST: id 105 is move 5, at items[6].
    EXPECT_EQ (items[2], std::make_pair (101, "R" + prime + "    right side, the other way"));
    EXPECT_EQ (items[6], std::make_pair (105, "U" + prime + "    top (up), the other way"));
    EXPECT_EQ (items[18], std::make_pair (117, "S" + prime + "    middle slice (front to back), the other way"));
    for (int k = 0; k < 18; ++k)
        EXPECT_EQ (items[(size_t) k + 1].first, 100 + k);
}

TEST_F (SeqRowTest, MenuResultsStoreARestAMoveOrNothing)
{
    processor.seqSteps[3] = 5; // U'
    row.applyMenuResult (3, 1);
    EXPECT_EQ (processor.seqSteps[3].load(), -1);

    processor.seqSteps[4] = 4;
    row.applyMenuResult (4, 0); // dismissed
    EXPECT_EQ (processor.seqSteps[4].load(), 4);

    // The two ends of the move range: 117 - 100 stores 17, and 100 stores 0.
    row.applyMenuResult (4, 117);
    EXPECT_EQ (processor.seqSteps[4].load(), 17);
    row.applyMenuResult (4, 100);
    EXPECT_EQ (processor.seqSteps[4].load(), 0);

    // Ids the menu never gives change nothing.
    for (int r : { -1, 2, 99, 118 })
    {
        row.applyMenuResult (4, r);
        EXPECT_EQ (processor.seqSteps[4].load(), 0) << r;
    }
}

TEST_F (SeqRowTest, ArcadeCells)
{
    const auto image = paintIn (themeArcade, 5); // step 5 is a rest: the current style wins
    const juce::Colour accent (0xffe3264f);
    EXPECT_EQ (at (image, 330, 12), accent);
    // A move (cell 0): the faint accent fill and the accent outline.
    EXPECT_TRUE (near (at (image, 30, 12), accent.withAlpha (0.15f), 2));
    // Cell 0's box starts at x 3, so this pixel lies on its left edge.
    EXPECT_TRUE (near (at (image, 3, 40), accent, 2));
    // A rest that is not current (cell 2): only the outline, nothing inside.
    EXPECT_EQ (at (image, 2 * 62.25f + 20, 12).getAlpha(), 0);
    // This box starts at x 127.5 and the pixel read is 127, which the line may cover only in part;
    // hence a bound on alpha, not an exact colour.
    EXPECT_GT (at (image, 2 * 62.25f + 3, 40).getAlpha(), 100);

    // The same cell as a move must look the same there, so being current outranks both kinds of
    // step.
    processor.seqSteps[5] = 3;
    EXPECT_EQ (at (paintIn (themeArcade, 5), 330, 12), accent);
}

TEST_F (SeqRowTest, SlateCells)
{
    const auto image = paintIn (themeSlate, 6);
    // The height of the cap's gradient: 76 - 6 - 8 = 62, running from y 7 to y 69.
    const float a = 76.0f - 6.0f - 8.0f;
    // Rebuilds the cap's shading from its base colour and samples it at the pixel's centre: row 20
    // lies at (20.5 - 7) / 62 = 0.22 of the way down.
    auto expected = [a] (juce::uint32 base, int y) {
        const juce::Colour b (base);
        return juce::ColourGradient (b.brighter (0.12f), 0.0f, 7.0f, b.darker (0.18f), 0.0f, 7.0f + a, false)
            .getColourAtPosition ((y + 0.5 - 7.0) / a);
    };
    // A column near the middle of cell i: 31 for cell 0, 280 for cell 4.
    auto mid = [] (int i) { return juce::roundToInt (i * 62.25f + 3.0f + 28.0f); };
    // Moves by group: steps 0-3 and 8-11 light, 4-7 and 12-15 red.
    EXPECT_TRUE (near (at (image, mid (0), 20), expected (0xffdde4e8, 20), 3));
    EXPECT_TRUE (near (at (image, mid (4), 20), expected (0xffe8a4a0, 20), 3));
    // Rests: 2 (group 0), 5 (group 1).
    EXPECT_TRUE (near (at (image, mid (2), 20), expected (0xff535d64, 20), 3));
    EXPECT_TRUE (near (at (image, mid (5), 20), expected (0xff6e4a4c, 20), 3));
    // The current step (6) is outlined in the accent above its cap.
    EXPECT_EQ (at (image, mid (6), 5), juce::Colour (0xfff7a23a));
    // Row 5 is above the cap, so it stays transparent for a step that is not current.
    EXPECT_EQ (at (image, mid (7), 5).getAlpha(), 0);
}

TEST_F (SeqRowTest, SessionCells)
{
    const auto image = paintIn (themeSession, 6);
    // Read after paintIn has switched the theme, so the expected colours come from the session
    // palette.
    const auto& pal = currentPalette;
    auto mid = [] (int i) { return juce::roundToInt (i * 62.25f + 3.0f + 28.0f); };
    EXPECT_EQ (at (image, mid (6), 20), pal.accent3);
    // These three moves match sticker[i / 4 + 1], one colour for each group of four: 0 gives 1, 7
    // gives 2, 13 gives 4.
    EXPECT_EQ (at (image, mid (0), 20), pal.sticker[1]);
    EXPECT_EQ (at (image, mid (7), 20), pal.sticker[2]);
    EXPECT_EQ (at (image, mid (13), 20), pal.sticker[4]);
    EXPECT_EQ (at (image, mid (2), 20), juce::Colour (0xffc4c4c4));
    EXPECT_EQ (at (image, mid (5), 20), juce::Colour (0xffb4b4b4));
    // Outline: 2 px of ff111111 round the current step, 1 px of ff7a7a7a round the others.
    // (Cell 6's box starts at x 378.5, so its 2-px frame covers pixel 379 fully; cell 7's starts at
    // 441.75, and its 1-px frame blends three quarters grey into pixel 441.)
    EXPECT_EQ (at (image, 379, 30), juce::Colour (0xff111111));
    EXPECT_EQ (at (image, 379, 66), juce::Colour (0xff111111));
    const auto frame7 = at (image, 441, 30), expected7 = pal.sticker[2].interpolatedWith (juce::Colour (0xff7a7a7a), 0.75f);
    EXPECT_TRUE (near (frame7, expected7, 8)) << frame7.toString();
}

// Cells 0 to 14 are compared with a picture where 15 is current, and cell 15 with one where 0 is
// current. A stopped row must therefore match the plain look in each cell.
TEST_F (SeqRowTest, NoCellIsHighlightedWhileTheSequencerIsStopped)
{
    for (int theme = 0; theme < numThemes; ++theme)
    {
        const auto stopped = paintIn (theme, -1);
        const auto lastPlaying = paintIn (theme, 15);
        const auto firstPlaying = paintIn (theme, 0);
        for (int i = 0; i < 15; ++i)
            EXPECT_TRUE (sameRegion (stopped, lastPlaying, cell (i))) << theme << " cell " << i;
        EXPECT_TRUE (sameRegion (stopped, firstPlaying, cell (15))) << theme;
        // Shows that the highlight is visible at all; without it the equalities above could pass
        // on a row that never draws one.
        EXPECT_FALSE (sameRegion (stopped, lastPlaying, cell (15))) << theme;
    }
}

// Any irregularity in the sketch drawing has to be repeatable, or the row would change its look at
// each repaint.
TEST_F (SeqRowTest, SketchRepaintsIdentically)
{
    const auto first = paintIn (themeSketch, 4);
    const auto second = paintIn (themeSketch, 4);
    EXPECT_TRUE (torvelin::test::sameImage (first, second));
    EXPECT_FALSE (torvelin::test::sameImage (first, paintIn (themeSketch, 3)));
}

// Passes if painting returns. These sizes are smaller than the 6 px of margins: 5 / 16 - 6 and 2 -
// 6 would both give negative box sizes.
TEST_F (SeqRowTest, TinyRowsPaintWithoutFailing)
{
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (5, 3), juce::Point<int> (996, 2) })
    {
        row.setSize (size.x, size.y);
        for (int theme : { themeArcade, themeSketch, themeSlate, themeSession })
            paintIn (theme, 3);
    }
}
