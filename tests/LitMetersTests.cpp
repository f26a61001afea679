/*
 * Drives the LitMeters component with synthetic mouse events and reads pixels from offscreen
 * paints. Presses and drags are checked for the bar they choose, the level they set and the
 * CubeCommand they send, which the fixture collects through a sink; one test instead follows a
 * press through to the processor's snapshot. Painting tests set slot states directly, switch the
 * theme and compare pixels with that theme's colours. The theme is global state, and most expected
 * coordinates assume the fixture's size of 412 x 442.
 */
#include "support/HostHarness.h"
#include "support/PaintRig.h"

#include "editor/LitMeters.h"
#include "editor/theme/ThemePalette.h"
#include "processor/TorvelinProcessor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace torvelin;
using torvelin::test::mouseEventAt;
using torvelin::test::near;
using torvelin::test::paintAlone;

namespace
{
    struct LitMetersTest : ::testing::Test
    {
        TorvelinProcessor processor;
        // Declared after the processor because it is built from it; members are destroyed in
        // reverse order, so the meters go first.
        LitMeters meters { processor };
        std::vector<CubeCommand> sent;

        LitMetersTest()
        {
            // Ten bars across 412 px give a pitch of 41.2. The height splits into 60 px of header,
            // 312 px of bars and 70 px of labels.
            meters.setSize (412, 442);
            meters.commandSinkForTesting = [this] (const CubeCommand& c) { sent.push_back (c); };
        }
        // The theme outlives the fixture, so a test that switched it would otherwise change the
        // colours seen by the next one.
        ~LitMetersTest() override { setTheme (themeArcade); }

        void press (float x, float y) { meters.mouseDown (mouseEventAt (meters, { x, y }, { x, y })); }
        // The current position comes first and the press point second. `significant` tells the
        // component whether the pointer has moved far enough to count as a drag.
        void drag (float x, float y, float fromX, float fromY, bool significant = true)
        {
            meters.mouseDrag (mouseEventAt (meters, { x, y }, { fromX, fromY }, significant));
        }

        // Slot 2 on at 50, slot 3 off, chip 0 on.
        void paintingFixture()
        {
            meters.cubeFx = {};
            meters.postFx = {};
            meters.cubeFx.slots[2] = { true, 50 };
            meters.cubeFx.slots[3] = { false, 80 };
            meters.postFx.on[0] = true;
        }

        // The theme stays set on return, so callers can compare against currentPalette and repaint
        // with paintAlone in the same theme.
        juce::Image paintIn (int theme)
        {
            setTheme (theme);
            return paintAlone (meters);
        }

        // The list must hold six values, in the order type, axis, layer, dir, arg, value:
        // std::equal takes its length from v and would read past a shorter list.
        static bool same (const CubeCommand& a, std::initializer_list<int> b)
        {
            const int v[6] = { a.type, a.axis, a.layer, a.dir, a.arg, a.value };
            return std::equal (v, v + 6, b.begin());
        }
    };
}

TEST_F (LitMetersTest, LayoutOfTheBarsAndLabels)
{
    auto l = meters.layout();
    EXPECT_FLOAT_EQ (l.pitch, 41.2f);
    EXPECT_FLOAT_EQ (l.top, 60.0f);
    EXPECT_FLOAT_EQ (l.barHeight, 312.0f);
    EXPECT_TRUE (l.labelsTurned());
    EXPECT_NEAR (l.bar (1).getX() - l.bar (0).getX(), 41.2f, 1e-4f);
    // The 4-px gap is taken off both sides of the pitch: 41.2 - 8 = 33.2.
    EXPECT_NEAR (l.bar (0).getWidth(), 33.2f, 1e-4f);
    EXPECT_FLOAT_EQ (l.bar (3).getBottom(), 372.0f);

    struct Case { int width; bool moreFx; bool turned; };
    // Both modes turn their labels once the pitch falls below 56 px: 1064 / 19 and 560 / 10 are
    // exactly 56, and one pixel less in width falls under it.
    for (const auto& c : { Case { 1064, true, false }, Case { 1063, true, true }, Case { 560, false, false },
                           Case { 559, false, true } })
    {
        meters.moreFxMode = c.moreFx;
        meters.setSize (c.width, 442);
        EXPECT_EQ (meters.layout().labelsTurned(), c.turned) << c.width;
        EXPECT_EQ (meters.layout().count, c.moreFx ? 19 : 10);
        EXPECT_FLOAT_EQ (meters.layout().gap, c.moreFx ? 2.0f : 4.0f);
    }

    // Small heights keep every row non-negative.
    for (int h : { 0, 10, 25, 59, 60, 70 })
    {
        meters.setSize (412, h);
        const auto s = meters.layout();
        EXPECT_GE (s.headerHeight, 0.0f);
        // At height 70 the header fits, but 70 - 60 - 70 would be -60, so the bar height has to
        // stop at zero.
        EXPECT_GE (s.barHeight, 0.0f);
        EXPECT_FLOAT_EQ (s.top, (float) juce::jmin (h, 60)) << h;
    }
}

TEST_F (LitMetersTest, PressSetsTheLevelOfTheBarUnderIt)
{
    // 100 / 41.2 is 2.4, so bar 2 is hit; y 216 lies 156 px into the 312 px of bar, which is level
    // 50.
    press (100, 216);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (same (sent[0], { 4, 0, 1, 1, 2, 50 }));
    EXPECT_EQ (meters.dragBar, 2);
    EXPECT_TRUE (meters.cubeFx.slots[2].on);
    EXPECT_EQ (meters.cubeFx.slots[2].level, 50);

    // Heights above the bars clamp to 100 and heights below them to 0, so no part of the column is
    // dead.
    press (100, 30); // title or chip rows
    EXPECT_TRUE (same (sent.back(), { 4, 0, 1, 1, 2, 100 }));
    press (100, 60);
    EXPECT_EQ (sent.back().value, 100);
    press (100, 372);
    EXPECT_EQ (sent.back().value, 0);

    press (100, 400); // label strip
    EXPECT_TRUE (same (sent.back(), { 4, 0, 1, 1, 2, 0 }));
    EXPECT_FALSE (meters.cubeFx.slots[2].on);
    // The command carries 0, but the local slot is switched off with its level held at 1.
    EXPECT_EQ (meters.cubeFx.slots[2].level, 1);

    // Off either end: the first or the last bar.
    press (-30, 216);
    EXPECT_EQ (sent.back().arg, 0);
    press (5000, 216);
    EXPECT_EQ (sent.back().arg, 9);

    // With 19 bars the pitch is about 21.7, so x 100 falls on slot 4. Command arguments for these
    // slots start at 100, which gives 104 here and 118 for the last.
    meters.moreFxMode = true;
    press (100, 216);
    EXPECT_TRUE (same (sent.back(), { 4, 0, 1, 1, 104, 50 }));
    EXPECT_EQ (meters.moreFx.slots[4].level, 50);
    EXPECT_TRUE (meters.moreFx.slots[4].on);
    press (5000, 216);
    EXPECT_EQ (sent.back().arg, 118);
}

TEST_F (LitMetersTest, ADragKeepsItsBarUntilItReturnsToThePressPoint)
{
    press (100, 216);
    // x 300 lies over bar 7, yet the level goes to bar 2, the one chosen by the press.
    drag (300, 100, 100, 216);
    EXPECT_EQ (sent.back().arg, 2);
    EXPECT_EQ (sent.back().value, 87); // (1 - 40 / 312) x 100
    drag (10, 300, 100, 216);
    EXPECT_EQ (sent.back().arg, 2);
    EXPECT_EQ (meters.cubeFx.slots[0].level, 50); // untouched

    // Not yet a significant drag: the bar follows the pointer.
    drag (300, 216, 100, 216, false);
    EXPECT_EQ (sent.back().arg, 7);

    // Exactly back at the press point: the bar under it is chosen again.
    meters.dragBar = 7;
    drag (100, 216, 100, 216);
    EXPECT_EQ (meters.dragBar, 2);
    EXPECT_EQ (sent.back().arg, 2);
}

TEST_F (LitMetersTest, NoBarHeightSendsNothing)
{
    // (H - 60) - 70 <= 0: the level would divide by zero or a negative span.
    for (int h : { 0, 40, 60, 100, 130 })
    {
        meters.setSize (412, h);
        const auto before = meters.cubeFx;
        press (100, 10);
        drag (200, 50, 100, 10);
        EXPECT_TRUE (sent.empty()) << h;
        EXPECT_TRUE (meters.cubeFx == before) << h;
        // A refused press must not leave a bar held, or the drag after it would have one to
        // change.
        EXPECT_EQ (meters.dragBar, -1);
    }
    // One pixel more than 130 leaves a bar span of 1 px, enough for a press to send its command.
    meters.setSize (412, 131);
    press (100, 60);
    EXPECT_EQ (sent.size(), 1u);

    // With no width the pitch is zero and no bar can be worked out from x, so the count stays at
    // 1.
    meters.setSize (0, 442);
    press (0, 100);
    EXPECT_EQ (sent.size(), 1u);
}

TEST (LitMeters, TheCommandReachesTheProcessor)
{
    torvelin::test::HostHarness host;
    host.prepare();
    LitMeters meters (*host.processor);
    meters.setSize (412, 442);
    meters.mouseDown (mouseEventAt (meters, { 100, 216 }, { 100, 216 }));
    // A block is processed between the press and the snapshot, so the processor has had a chance
    // to take the command.
    host.processSilence (1);
    const auto snap = host.processor->getSnapshot();
    EXPECT_TRUE (snap.cubeFx.slots[2].on);
    EXPECT_EQ (snap.cubeFx.slots[2].level, 50);
    EXPECT_STREQ (snap.cubeFx.positionCode, "CUSTOM");
}

TEST_F (LitMetersTest, ShowRepaintsOnlyOnAChange)
{
    const auto snap = processor.getSnapshot();
    // Matching the generation rules out the theme as a cause of repainting. The first show only
    // stores the state, so its result is not checked.
    meters.seenThemeGeneration = themeGeneration;
    meters.show (snap.cubeFx, snap.postFx, snap.moreFx, false);
    EXPECT_FALSE (meters.show (snap.cubeFx, snap.postFx, snap.moreFx, false));
    EXPECT_TRUE (meters.show (snap.cubeFx, snap.postFx, snap.moreFx, true));

    auto cube = snap.cubeFx;
    cube.slots[4].level = 77;
    EXPECT_TRUE (meters.show (cube, snap.postFx, snap.moreFx, true));
    cube.distance = 30; // not shown
    EXPECT_FALSE (meters.show (cube, snap.postFx, snap.moreFx, true));
    auto post = snap.postFx;
    post.on[9] = true;
    EXPECT_TRUE (meters.show (cube, post, snap.moreFx, true));
    auto more = snap.moreFx;
    more.slots[18].on = true;
    EXPECT_TRUE (meters.show (cube, post, more, true));
    // The theme alone makes show return true with unchanged data, and only once, because the new
    // generation is then remembered.
    setTheme (themeMono);
    EXPECT_TRUE (meters.show (cube, post, more, true));
    EXPECT_FALSE (meters.show (cube, post, more, true));
}

TEST_F (LitMetersTest, ArcadeBarsAndChips)
{
    paintingFixture();
    const auto image = paintIn (themeArcade);
    // Bar 2 runs from x 86.4 to 119.6, so 103 is its middle. At level 50 its lower half is lit: y
    // 300 shows the colour and y 150 the inset.
    EXPECT_EQ (image.getPixelAt (103, 300), juce::Colour (0xffe8b84a));
    EXPECT_EQ (image.getPixelAt (103, 150), juce::Colour (0xff15151c));
    // Bar 3 is off: the inset down to y 368, then its 4-px stub.
    const int x3 = 3 * 41.2f + 4 + 16;
    // Slot 3 holds level 80 but is off, so none of that level may show.
    EXPECT_EQ (image.getPixelAt (x3, 366), juce::Colour (0xff15151c));
    EXPECT_EQ (image.getPixelAt (x3, 369), juce::Colour (0xffececf1));
    EXPECT_EQ (image.getPixelAt (x3, 371), juce::Colour (0xffececf1));

    // Chip 0 on: its colour at alpha 0.18 inside, the colour on the edge; chip 5 off: inset and
    // the inset outline (chip 5 takes chip colour 0 when on).
    EXPECT_TRUE (near (image.getPixelAt (20, 26), juce::Colour (0xffe8b84a).withAlpha (0.18f), 3));
    EXPECT_TRUE (near (image.getPixelAt (20, 22), juce::Colour (0xffe8b84a).withAlpha (0.75f), 4));
    EXPECT_EQ (image.getPixelAt (225, 26), juce::Colour (0xff15151c));
    EXPECT_TRUE (near (image.getPixelAt (225, 22), juce::Colour (0xff2c2c38).withAlpha (0.75f), 4));

    meters.postFx.on[5] = true;
    const auto both = paintAlone (meters);
    EXPECT_TRUE (near (both.getPixelAt (225, 26), juce::Colour (0xffe8b84a).withAlpha (0.18f), 3));
}

TEST_F (LitMetersTest, SlateLedSegments)
{
    paintingFixture();
    meters.cubeFx.slots[2].level = 100;
    const auto image = paintIn (themeSlate);
    // Bar 2: inner area from y 63 to b0 = 369; segment j fills (K + 1, 3.5) with K = 369 - 5 (j + 1).
    auto segmentY = [] (int j) { return 369 - 5 * (j + 1) + 2; };
    // Height of a segment's top within the 306 px between y 63 and 369. Segment 30 gives 0.51
    // (green), 45 gives 0.75 (yellow) and 59 gives 0.98 (red); the colours change at 0.62 and
    // 0.85.
    auto fraction = [] (int j) { return 5.0f * (j + 1) / 306.0f; };
    EXPECT_LT (fraction (30), 0.62f);
    EXPECT_EQ (image.getPixelAt (103, segmentY (0)), juce::Colour (0xff8fe04a));
    EXPECT_EQ (image.getPixelAt (103, segmentY (30)), juce::Colour (0xff8fe04a));
    EXPECT_EQ (image.getPixelAt (103, segmentY (45)), juce::Colour (0xffffd84a));
    EXPECT_EQ (image.getPixelAt (103, segmentY (59)), juce::Colour (0xffff5040));

    // Bar 3 is off: every segment at alpha 18 over the bar's face (the gap just above it).
    const int x3 = 3 * 41.2f + 4 + 16;
    for (int j : { 0, 45, 59 })
    {
        const int K = 369 - 5 * (j + 1);
        const juce::Colour segment (fraction (j) < 0.62f ? 0xff8fe04a : fraction (j) < 0.85f ? 0xffffd84a : 0xffff5040);
        // Row K is the gap above the segment and shows the bare face. Blending from that pixel
        // avoids assuming the face has one flat colour.
        const auto expected = image.getPixelAt (x3, K).interpolatedWith (segment, 18.0f / 255.0f);
        EXPECT_TRUE (near (image.getPixelAt (x3, K + 2), expected, 3)) << j;
    }

    // Half a bar lights up to 50 %.
    meters.cubeFx.slots[2].level = 50;
    const auto half = paintAlone (meters);
    EXPECT_EQ (half.getPixelAt (103, segmentY (29)), juce::Colour (0xff8fe04a)); // f 0.490
    EXPECT_NE (half.getPixelAt (103, segmentY (31)), juce::Colour (0xff8fe04a)); // f 0.523
}

TEST_F (LitMetersTest, SessionRetroAndSketch)
{
    paintingFixture();
    auto image = paintIn (themeSession);
    EXPECT_EQ (image.getPixelAt (103, 300), currentPalette.effect[2]);
    const int x3 = 3 * 41.2f + 4 + 16;
    // The mark of an off bar sits higher here than the Arcade stub, which starts at y 368.
    EXPECT_EQ (image.getPixelAt (x3, 367), juce::Colour (0xff7a7a7a));
    EXPECT_EQ (image.getPixelAt (x3, 368), juce::Colour (0xff7a7a7a));
    EXPECT_NE (image.getPixelAt (x3, 364), juce::Colour (0xff7a7a7a));

    image = paintIn (themeRetro);
    // Read again after paintIn, because switching the theme replaces the palette.
    const auto e = currentPalette.effect[2];
    // Bar 2 starts at x 86.4, so column 86 is its left edge.
    EXPECT_EQ (image.getPixelAt (86, 300), juce::Colour (0xff000000));  // the lit part's outline
    EXPECT_EQ (image.getPixelAt (103, 300), e);
    EXPECT_TRUE (near (image.getPixelAt (91, 300), e.interpolatedWith (juce::Colours::white, 0.25f), 2)); // shine

    // Two paints of the same state must match exactly, or the drawing would flicker on repaint.
    // The changed level afterwards proves that the comparison can fail.
    const auto first = paintIn (themeSketch);
    const auto second = paintAlone (meters);
    EXPECT_TRUE (torvelin::test::sameImage (first, second));
    meters.cubeFx.slots[2].level = 60;
    EXPECT_FALSE (torvelin::test::sameImage (first, paintAlone (meters)));
}

TEST_F (LitMetersTest, MoreFxHeaderAndEmptyBars)
{
    meters.moreFxMode = true;
    meters.moreFx = {};
    meters.moreFx.mainSlot = -1;
    EXPECT_EQ (meters.moreFxHeader(), juce::String (juce::CharPointer_UTF8 ("MORE FX  \xc2\xb7  SOLVED = CLEAN")));
    meters.moreFx.mainSlot = 9;
    EXPECT_EQ (meters.moreFxHeader(), juce::String (juce::CharPointer_UTF8 ("MORE FX  \xc2\xb7  SHIMMER LEADS")));
    // Slots end at 18, so 40 must give the same header as -1 instead of indexing past the names.
    meters.moreFx.mainSlot = 40;
    EXPECT_EQ (meters.moreFxHeader(), juce::String (juce::CharPointer_UTF8 ("MORE FX  \xc2\xb7  SOLVED = CLEAN")));

    // The solved cube: every bar shows its empty state (inset and the 4-px stub).
    meters.moreFx = processor.getSnapshot().moreFx;
    // Makes sure that a fresh processor has no leading slot, which the empty bars below rely on.
    EXPECT_LT (meters.moreFx.mainSlot, 0);
    const auto image = paintIn (themeArcade);
    const auto l = meters.layout();
    for (int i = 0; i < 19; ++i)
    {
        const int cx = juce::roundToInt (l.bar (i).getCentreX());
        EXPECT_EQ (image.getPixelAt (cx, 200), currentPalette.inset) << i;
        // Row 370 lies in the stub. There are more bars than the ten colours used, so bar 10
        // starts again with colour 0.
        EXPECT_EQ (image.getPixelAt (cx, 370), currentPalette.effect[(size_t) (i % 10)]) << i;
    }
}

// Nothing is compared: the test passes if every paint returns. The sizes cover no area, a pitch
// smaller than its gaps, a height that cuts the header, and one pixel below the header with no
// room for bars.
TEST_F (LitMetersTest, TinyMetersPaintWithoutFailing)
{
    paintingFixture();
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (3, 442), juce::Point<int> (412, 30), juce::Point<int> (412, 61) })
    {
        meters.setSize (size.x, size.y);
        for (bool more : { false, true })
        {
            meters.moreFxMode = more;
            for (int theme : { themeArcade, themeRetro, themeSketch, themeSlate, themeSession })
                paintIn (theme);
        }
    }
}
