// The drawing kits of the themes: the sketch strokes and textures, frames, panels, DAW buttons and
// header, the theme pictures and the RETRO title art.
#include "support/ImageProbe.h"

#include "editor/theme/RetroKit.h"
#include "editor/theme/SketchKit.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/ThemePanels.h"
#include "platform/JuceCompat.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace torvelin;
using namespace torvelin::test;

namespace
{
    // Holds a theme for the length of a scope and then always goes back to ARCADE, not to the
    // theme that was set before. It has to be a named local variable: an unnamed temporary would
    // end at once and the drawing after it would run in ARCADE.
    struct ThemeGuard
    {
        explicit ThemeGuard (int theme) { setTheme (theme); }
        ~ThemeGuard() { setTheme (themeArcade); }
    };

    using P = juce::Point<float>;
    using F = juce::Rectangle<float>;
}

//==============================================================================
TEST (SketchStream, FirstDrawsOfSeedsZeroAndOne)
{
    struct Case { int seed; float draws[3]; };
    for (const auto& c : { Case { 0, { 0.047945f, 0.180988f, 0.724842f } }, Case { 1, { 0.482651f, 0.790497f, 0.342222f } } })
    {
        // The first draws are pinned because the sketch drawings take their wobble from a seed;
        // another generator or another seeding would change the look of all that is drawn from it.
        auto stream = SketchStream::fromSeed (c.seed);
        for (const float expected : c.draws)
            EXPECT_NEAR (stream.next(), expected, 1.0e-6) << c.seed;
    }

    // Symmetric draws are 2r - 1 of the same stream; negative seeds wrap like any other.
    auto a = SketchStream::fromSeed (-7), b = SketchStream::fromSeed (-7);
    // The two streams stay in step only if a symmetric draw uses up exactly one value. A first
    // draw of 0.047945, for instance, becomes -0.90411.
    for (int i = 0; i < 100; ++i)
    {
        const float r = a.next(), s = b.symmetric();
        EXPECT_FLOAT_EQ (s, 2.0f * r - 1.0f);
        EXPECT_GE (r, 0.0f);
        EXPECT_LE (r, 1.0f);
    }
}

TEST (SketchStrokes, LineIsRepeatableAndFollowsItsSeed)
{
    auto line = [] (int seed, int passes, P from = { 10.0f, 20.0f }, P to = { 110.0f, 40.0f }) {
        return drawn (130, 60, [&] (juce::Graphics& g) { drawSketchLine (g, from, to, 1.6f, 0.9f, seed, passes); });
    };

    const auto first = line (42, 2);
    // The ink count comes first, since two empty images would also be equal and the repeatability
    // check would then say nothing.
    EXPECT_GT (inkedPixels (first), 100);
    EXPECT_TRUE (samePixels (first, line (42, 2)));
    EXPECT_FALSE (samePixels (first, line (43, 2)));
    // A third pass adds a stroke; none draws nothing.
    EXPECT_FALSE (samePixels (first, line (42, 3)));
    // Zero and negative pass counts both end in an empty picture, so a caller may pass a computed
    // count without checking it.
    EXPECT_EQ (inkedPixels (line (42, 0)), 0);
    EXPECT_EQ (inkedPixels (line (42, -3)), 0);

    // The overshoot: the ends reach at most 4 px past from and to, never further (JUCE's stroker
    // leaves the odd alpha-1 speck along a nearly straight curve; those do not count).
    for (int seed = 0; seed < 40; ++seed)
    {
        // The line runs from x = 20 to 120 at y = 20. The permitted box covers x 15 to 125 and y
        // 16 to 24: the overshoot of 4 px plus room for the stroke's own width and its soft edge.
        // Forty seeds are tried because each gives another wobble.
        const auto flat = drawn (140, 40, [&] (juce::Graphics& g) { drawSketchLine (g, { 20.0f, 20.0f }, { 120.0f, 20.0f }, 1.0f, 1.0f, seed, 2); });
        int outside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 140; ++x)
                outside += flat.getPixelAt (x, y).getAlpha() > 8 && ! juce::Rectangle<int> (15, 16, 111, 9).contains (x, y) ? 1 : 0;
        EXPECT_EQ (outside, 0) << seed;
    }

    // From = to: a dot at from, and no failure.
    const auto dot = line (5, 2, { 30.0f, 30.0f }, { 30.0f, 30.0f });
    EXPECT_GT (dot.getPixelAt (30, 30).getAlpha(), 0);
    // With true as the last argument inkedPixels counts outside the rectangle. Here that means no
    // ink may lie beyond the 6 x 6 pixels around the dot.
    EXPECT_EQ (inkedPixels (dot, { 27, 27, 6, 6 }, true), 0);
}

TEST (SketchStrokes, HatchStaysInsideItsRoundedArea)
{
    // These five calls must leave the picture empty: a spacing of 0, below 0 or not a number, with
    // which stepping from line to line would not get anywhere, and then areas without width or
    // with a negative height.
    EXPECT_EQ (inkedPixels (drawn (60, 40, [] (juce::Graphics& g) { fillSketchHatch (g, { 10, 10, 20, 10 }, 0.0f, 45.0f, 1.0f, 1.0f, 3); })), 0);
    EXPECT_EQ (inkedPixels (drawn (60, 40, [] (juce::Graphics& g) { fillSketchHatch (g, { 10, 10, 20, 10 }, -2.0f, 45.0f, 1.0f, 1.0f, 3); })), 0);
    EXPECT_EQ (inkedPixels (drawn (60, 40, [] (juce::Graphics& g) { fillSketchHatch (g, { 10, 10, 20, 10 }, std::nanf (""), 45.0f, 1.0f, 1.0f, 3); })), 0);
    EXPECT_EQ (inkedPixels (drawn (60, 40, [] (juce::Graphics& g) { fillSketchHatch (g, { 10, 10, 0, 10 }, 3.0f, 45.0f, 1.0f, 1.0f, 3); })), 0);
    EXPECT_EQ (inkedPixels (drawn (60, 40, [] (juce::Graphics& g) { fillSketchHatch (g, { 10, 10, 20, -1 }, 3.0f, 45.0f, 1.0f, 1.0f, 3); })), 0);

    const auto hatch = drawn (60, 40, [] (juce::Graphics& g) { fillSketchHatch (g, { 10, 10, 20, 10 }, 3.0f, 45.0f, 1.0f, 1.0f, 3); });
    // The same area with a usable spacing does give ink, so the empty results above come from the
    // refused values and not from the drawing setup.
    EXPECT_GT (inkedPixels (hatch, { 10, 10, 20, 10 }), 60);
    EXPECT_EQ (inkedPixels (hatch, { 10, 10, 20, 10 }, true), 0);

    // The clip's edges are rounded to whole pixels: (10.4, 10.6) - (29.6, 20.1) clips to (10, 11) - (30, 20).
    const auto rounded = drawn (60, 40, [] (juce::Graphics& g) { fillSketchHatch (g, { 10.4f, 10.6f, 19.2f, 9.5f }, 1.0f, 0.0f, 1.5f, 1.0f, 3); });
    EXPECT_EQ (inkedPixels (rounded, { 10, 11, 20, 9 }, true), 0);
    EXPECT_GT (rounded.getPixelAt (10, 15).getAlpha(), 0);
    EXPECT_GT (rounded.getPixelAt (29, 15).getAlpha(), 0);

    // The clip is given back.
    const auto after = drawn (60, 40, [] (juce::Graphics& g) {
        // The white rectangle lies wholly outside the hatched area. It can only appear if the clip
        // set for the hatch was removed again before the function returned.
        fillSketchHatch (g, { 10, 10, 20, 10 }, 3.0f, 45.0f, 1.0f, 1.0f, 3);
        g.setColour (juce::Colours::white);
        g.fillRect (40, 30, 10, 5);
    });
    EXPECT_EQ (argbAt (after, 45, 32), 0xffffffffu);
}

TEST (SketchStrokes, QuadHatchClipsToTheShapeAndGivesTheClipBack)
{
    const P quad[4] = { { 10, 10 }, { 50, 12 }, { 48, 40 }, { 12, 36 } };
    juce::Path shape;
    shape.addQuadrilateral (10, 10, 50, 12, 48, 40, 12, 36);

    // No lines and a negative number must behave like an empty hatch, yet still give the clip
    // back; the white square in the corner is checked for all three counts.
    for (const int count : { 0, -2, 9 })
    {
        const auto image = drawn (70, 50, [&] (juce::Graphics& g) {
            hatchSketchQuad (g, quad, count, true, 1.2f, 1.0f, 11);
            g.setColour (juce::Colours::white);
            g.fillRect (60, 0, 10, 10);
        });
        EXPECT_EQ (argbAt (image, 65, 5), 0xffffffffu) << count;
        // The conditional picks one of the two counters and the increment applies to it. Inside
        // means the shape's bounding box widened by 1 px for soft edges, (9, 9) to (51, 41). The
        // scan stops at x = 60, before the white square.
        int inside = 0, outside = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ++(shape.getBounds().expanded (1.0f).contains ((float) x + 0.5f, (float) y + 0.5f) ? inside : outside);
        EXPECT_EQ (outside, 0) << count;
        if (count < 1)
            EXPECT_EQ (inside, 0) << count;
        else
            EXPECT_GT (inside, 100);
    }

    // Along the other edge gives other lines.
    const auto first = drawn (70, 50, [&] (juce::Graphics& g) { hatchSketchQuad (g, quad, 9, true, 1.2f, 1.0f, 11); });
    // Only the flag differs between the two calls, with count and seed the same, so the difference
    // comes from the edges the lines are spread along.
    const auto other = drawn (70, 50, [&] (juce::Graphics& g) { hatchSketchQuad (g, quad, 9, false, 1.2f, 1.0f, 11); });
    EXPECT_FALSE (samePixels (first, other));
}

TEST (SketchStrokes, ArcsAndEllipsesAreRepeatableAndStayNearTheirCircle)
{
    const auto arc = [] (int seed) {
        return drawn (100, 100, [&] (juce::Graphics& g) { drawSketchArc (g, 50, 50, 30, -2.0f, 2.0f, 1.5f, 1.0f, seed); });
    };
    const auto ellipse = [] (int seed) {
        return drawn (100, 100, [&] (juce::Graphics& g) { drawSketchEllipse (g, { 20, 30, 60, 40 }, 1.5f, 1.0f, seed); });
    };
    EXPECT_TRUE (samePixels (arc (3), arc (3)));
    EXPECT_FALSE (samePixels (arc (3), arc (4)));
    EXPECT_TRUE (samePixels (ellipse (3), ellipse (3)));
    EXPECT_FALSE (samePixels (ellipse (3), ellipse (4)));

    // The jitter moves the centre by at most 1.2 px, the radii by at most 1 and turns the ellipse
    // by at most 0.05 radians: the ink stays within 4.5 px of the ellipse.
    const auto e = ellipse (9);
    int strays = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
        {
            // Dividing by the radii 30 and 20 turns the ellipse into a unit circle, on which d is
            // 1. Multiplying by 20 gives pixels again, exactly so along the short axis: a point
            // 23.5 px below the centre has d = 1.175 and counts as 3.5 px away.
            const float dx = ((float) x + 0.5f - 50.0f) / 30.0f, dy = ((float) y + 0.5f - 50.0f) / 20.0f;
            const float d = std::sqrt (dx * dx + dy * dy);
            if (e.getPixelAt (x, y).getAlpha() > 8 && std::abs (d - 1.0f) * 20.0f > 4.5f)
                ++strays;
        }
    EXPECT_EQ (strays, 0);
    // A full turn and a bit: ink on every side.
    for (const auto& p : { juce::Point<int> (20, 50), juce::Point<int> (79, 50), juce::Point<int> (50, 30), juce::Point<int> (50, 69) })
        EXPECT_GT (inkedPixels (e, { p.x - 3, p.y - 3, 7, 7 }), 0) << p.toString();
}

TEST (SketchStrokes, ComponentSeedFollowsNameXYAndWidthButNotHeight)
{
    juce::Component c ("UNDO");
    c.setBounds (22, 616, 89, 40);
    // The number itself is pinned, not just its stability: a changed hash would give every control
    // seeded by it a new set of strokes.
    EXPECT_EQ (componentSeed (c, 0), 476428061);
    // The second argument is combined with the hash by exclusive or, so one component can seed
    // several strokes differently, and 0 leaves the hash as it is.
    EXPECT_EQ (componentSeed (c, 5), 476428061 ^ 5);

    c.setBounds (22, 616, 89, 80);
    EXPECT_EQ (componentSeed (c, 0), 476428061);

    // Each rectangle changes exactly one of x, y and width from the original, so a seed that
    // ignored one of them would fail on that entry.
    for (const auto& moved : { juce::Rectangle<int> (23, 616, 89, 40), juce::Rectangle<int> (22, 617, 89, 40),
                               juce::Rectangle<int> (22, 616, 90, 40) })
    {
        c.setBounds (moved);
        EXPECT_NE (componentSeed (c, 0), 476428061) << moved.toString();
    }

    c.setBounds (22, 616, 89, 40);
    c.setName ("REDO");
    EXPECT_NE (componentSeed (c, 0), 476428061);

    // The bounds are those in the parent, transform applied.
    juce::Component t ("UNDO");
    // 11 + 11 = 22 and 308 + 308 = 616: position and translation together give the rectangle of
    // the first component. That is checked on its own before the seeds are compared.
    t.setBounds (11, 308, 89, 40);
    t.setTransform (juce::AffineTransform::translation (11.0f, 308.0f));
    EXPECT_EQ (t.getBoundsInParent(), juce::Rectangle<int> (22, 616, 89, 40));
    EXPECT_EQ (componentSeed (t, 0), 476428061);
}

TEST (SketchTextures, PaperIsRepeatableWarmOffWhiteWithDarkerCorners)
{
    const auto paper = makeSketchPaper();
    EXPECT_EQ (paper.getFormat(), juce::Image::RGB);
    EXPECT_EQ (paper.getWidth(), 1080);
    EXPECT_EQ (paper.getHeight(), 860);
    EXPECT_TRUE (samePixels (paper, makeSketchPaper()));

    // A square of 64 px around the middle of the page: 540 - 32 = 508 and 430 - 32 = 398.
    // Averaging over it evens out the grain, so the mean can be held to 6 levels.
    const juce::Rectangle<int> centre (508, 398, 64, 64);
    const double expected[3] = { 242.0, 240.0, 237.0 };
    double middle[3];
    for (int ch = 0; ch < 3; ++ch)
    {
        middle[ch] = meanChannel (paper, centre, ch);
        EXPECT_NEAR (middle[ch], expected[ch], 6.0) << ch;
    }
    // The corners are compared with the measured middle and not with fixed values, so the check is
    // about the darkening itself, about 12 levels in each channel.
    for (const auto& corner : { juce::Rectangle<int> (0, 0, 12, 12), juce::Rectangle<int> (1068, 0, 12, 12),
                                juce::Rectangle<int> (0, 848, 12, 12), juce::Rectangle<int> (1068, 848, 12, 12) })
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR (middle[ch] - meanChannel (paper, corner, ch), 12.0, 6.0) << corner.toString() << " " << ch;

    // Grain: neighbouring pixels differ.
    int differing = 0;
    // A hundred neighbouring pairs in one row are enough; more than half of them have to differ,
    // which a smooth gradient would not reach.
    for (int x = 100; x < 200; ++x)
        differing += paper.getPixelAt (x, 300) != paper.getPixelAt (x + 1, 300) ? 1 : 0;
    EXPECT_GT (differing, 50);
}

TEST (SketchTextures, FibreTextureIsMadeOnceAndTilesWithoutASeam)
{
    const auto& texture = getSketchTexture();
    // The same address and the same pixel pointer show that the second call hands out the stored
    // texture and does not build another. makeSketchTexture does build one each time, and the
    // result must be equal.
    EXPECT_EQ (&texture, &getSketchTexture());
    EXPECT_EQ (texture.getPixelData(), getSketchTexture().getPixelData());
    EXPECT_EQ (texture.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (texture.getWidth(), 256);
    EXPECT_EQ (texture.getHeight(), 256);
    EXPECT_TRUE (samePixels (texture, makeSketchTexture()));

    // Ink only, faint: every pixel is sketch ink at some alpha, and some are empty.
    int specks = 0, empty = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const auto c = texture.getPixelAt (x, y);
            // Colour is checked from alpha 40 up only. The pixels are stored premultiplied, so at
            // a low alpha few levels are left per channel and the ink colour cannot be recovered
            // closely; such pixels are still counted as specks.
            if (c.getAlpha() == 0)
            {
                ++empty;
            }
            else if (c.getAlpha() >= 40)
            {
                EXPECT_TRUE (near (c.withAlpha ((juce::uint8) 255), sketchInk, 6)) << x << "," << y;
            }
            specks += c.getAlpha() > 0 ? 1 : 0;
        }
    EXPECT_GT (empty, 1000);
    EXPECT_GT (specks, 20000);

    // Tiled twice side by side (through the textured fill): the pair of columns 255 | 256 differs no
    // more than neighbouring columns inside the tile do.
    const auto tiled = drawn (512, 256, [] (juce::Graphics& g) {
        // The strip is exactly two tiles wide, which puts the seam between columns 255 and 256 and
        // lets every column x of the first tile be compared with x + 256.
        juce::Path strip;
        strip.addRectangle (0, 0, 512, 256);
        fillWithSketchTexture (g, strip, 1.0f, 0.0f);
    });
    auto columnDifference = [&] (int a, int b) {
        long sum = 0;
        for (int y = 0; y < 256; ++y)
            sum += std::abs (tiled.getPixelAt (a, y).getAlpha() - tiled.getPixelAt (b, y).getAlpha());
        return sum;
    };
    // The roughest step between neighbours within the tile sets the measure, so the seam is judged
    // against the texture's own grain and no limit has to be chosen by hand.
    long largestInside = 0;
    for (int x = 0; x < 255; ++x)
        largestInside = std::max (largestInside, columnDifference (x, x + 1));
    EXPECT_LE (columnDifference (255, 256), largestInside);
    // Column 259 is column 3 of the second tile. The difference of exactly 0 shows that the tile
    // repeats without being shifted or resampled.
    EXPECT_EQ (columnDifference (3, 259), 0);

    // Faint fills draw nothing.
    const auto faint = drawn (64, 64, [] (juce::Graphics& g) {
        juce::Path p;
        p.addRectangle (0, 0, 64, 64);
        fillWithSketchTexture (g, p, 0.005f, 0.0f);
    });
    EXPECT_EQ (inkedPixels (faint), 0);
}

//==============================================================================
TEST (ThemePanels, AccentFrameFillsFaintlyAndOutlinesInside)
{
    const ThemeGuard theme (themeArcade);
    const auto accent = currentPalette.accent;
    struct Case { bool strong; int fill, outline; float width; };
    for (const auto& c : { Case { false, 18, 76, 1.5f }, Case { true, 51, 217, 2.0f } })
    {
        const auto image = drawn (100, 40, [&] (juce::Graphics& g) { drawAccentFrame (g, { 0, 0, 100, 40 }, 0.0f, c.strong); });
        EXPECT_EQ (image.getPixelAt (50, 20).getAlpha(), c.fill) << c.strong;
        EXPECT_TRUE (near (image.getPixelAt (50, 20).withAlpha ((juce::uint8) 255), accent, 8)) << c.strong;
        // Column 0 lies wholly inside the outline (from -0.25 or 0 to 1.5 or 1.75).
        const int composite = c.outline + c.fill * (255 - c.outline) / 255;
        // The outline lies over the fill, so their alphas combine as o + f (255 - o) / 255. The
        // weak frame gives 76 + 12 = 88, the strong one 217 + 7 = 224, both rounded down; hence
        // the tolerance of 2.
        EXPECT_NEAR (image.getPixelAt (0, 20).getAlpha(), composite, 2) << c.strong;
        EXPECT_NEAR (image.getPixelAt (50, 39).getAlpha(), composite, 2) << c.strong;
        EXPECT_TRUE (near (image.getPixelAt (0, 20).withAlpha ((juce::uint8) 255), accent, 4));
        // Column 2 is past it.
        EXPECT_EQ (image.getPixelAt (2, 20).getAlpha(), c.fill) << c.strong;
    }

    // The corner size rounds both.
    const auto rounded = drawn (100, 40, [] (juce::Graphics& g) { drawAccentFrame (g, { 0, 0, 100, 40 }, 10.0f, false); });
    // At a corner size of 10 the pixel in the corner lies outside both shapes. It would hold ink
    // if either the fill or the outline had stayed square.
    EXPECT_EQ (rounded.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (rounded.getPixelAt (50, 20).getAlpha(), 18);

    // Degenerate rectangles draw without failing.
    drawn (10, 10, [] (juce::Graphics& g) {
        // One rectangle is narrower than the strong outline and the other has no area, each with a
        // corner size larger than itself. The picture is not looked at; it is enough that the
        // calls return.
        drawAccentFrame (g, { 2, 2, 1, 5 }, 4.0f, true);
        drawAccentFrame (g, { 2, 2, 0, 0 }, 4.0f, false);
    });
}

TEST (ThemePanels, ThemedPanelsByTheme)
{
    {
        // The inner block ends this guard before the SLATE one below is made, so its return to
        // ARCADE cannot undo the theme of the second half.
        const ThemeGuard theme (themeArcade);
        struct Case { bool raised; juce::uint32 fill; int alpha; };
        for (const auto& c : { Case { true, 0xff101016, 140 }, Case { false, 0xff15151c, 230 } })
        {
            const auto image = drawn (100, 40, [&] (juce::Graphics& g) { drawThemedPanel (g, { 0, 0, 100, 40 }, c.raised); });
            EXPECT_EQ (argbAt (image, 50, 20), c.fill) << c.raised;
            // The expected edge is computed, not pinned: the outline colour laid over the fill at
            // the given alpha. For the raised panel red becomes 16 + (36 - 16) x 140 / 255, about
            // 27.
            const auto edge = over (juce::Colour (c.fill), juce::Colour (0xff24242e), c.alpha);
            for (const auto& p : { juce::Point<int> (0, 20), juce::Point<int> (99, 20), juce::Point<int> (50, 0), juce::Point<int> (50, 39) })
                EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), edge, 2)) << c.raised << " " << p.toString();
        }
    }

    const ThemeGuard theme (themeSlate);
    const auto panel = juce::Colour (0xff4c575e);
    const auto top = panel.brighter (0.07f), bottom = panel.darker (0.06f);
    const auto raised = drawn (100, 40, [] (juce::Graphics& g) { drawThemedPanel (g, { 0, 0, 100, 40 }, true); });
    // Pixel rows are sampled at their centres, so row 5 stands at 5.5 / 40 = 0.1375 of the way
    // from the lighter top colour to the darker bottom one.
    for (const int y : { 5, 20, 35 })
        EXPECT_TRUE (near (raised.getPixelAt (50, y), top.interpolatedWith (bottom, ((float) y + 0.5f) / 40.0f), 2)) << y;
    EXPECT_TRUE (near (raised.getPixelAt (50, 0), juce::Colour (0xff1f2528), 1));
    EXPECT_TRUE (near (raised.getPixelAt (50, 39), juce::Colour (0xff1f2528), 1));
    EXPECT_TRUE (near (raised.getPixelAt (0, 20), juce::Colour (0xff1f2528), 1));
    // The sheen covers half of row 1: white at about 11 over the gradient.
    EXPECT_TRUE (near (raised.getPixelAt (50, 1), over (top.interpolatedWith (bottom, 1.5f / 40.0f), juce::Colours::white, 12), 3));

    const auto sunken = drawn (100, 40, [] (juce::Graphics& g) { drawThemedPanel (g, { 0, 0, 100, 40 }, false); });
    const auto inset = juce::Colour (0xff22292d);
    EXPECT_EQ (argbAt (sunken, 50, 20), inset.getARGB());
    // A sunken panel is shaded the other way round from a raised one, dark along the top and light
    // along the bottom. Row 38 already has the plain inset colour, so the light line is one pixel
    // high.
    EXPECT_TRUE (near (sunken.getPixelAt (50, 0), over (inset, juce::Colours::black, 115), 2));
    EXPECT_TRUE (near (sunken.getPixelAt (50, 39), over (inset, juce::Colours::white, 20), 2));
    EXPECT_EQ (argbAt (sunken, 50, 38), inset.getARGB());
}

TEST (ThemePanels, DawButtonFacesAndLeds)
{
    const F r (0, 0, 100, 30);
    const juce::Colour green (0xff8fe04a);
    {
        const ThemeGuard theme (themeSlate);
        const juce::Colour light (0xff434c52), dark (0xff30373c);
        const auto on = drawn (100, 30, [&] (juce::Graphics& g) { drawDawButton (g, r, true, false, false, green, true); });
        // x = 60 is well away from the LED near the left edge, so these two points show the bare
        // gradient of the face.
        EXPECT_TRUE (near (on.getPixelAt (60, 15), light.interpolatedWith (dark, 15.5f / 30.0f), 2));
        EXPECT_TRUE (near (on.getPixelAt (60, 3), light.interpolatedWith (dark, 3.5f / 30.0f), 2));
        EXPECT_EQ (argbAt (on, 10, 15), green.getARGB());
        EXPECT_EQ (argbAt (on, 9, 14), green.getARGB());
        // The glow round the LED: the colour at alpha 89 over the face.
        const auto glow = over (light.interpolatedWith (dark, 14.5f / 30.0f), green, 89);
        // The point at x = 5 lies beside the LED itself. The button that is off has the plain
        // gradient there, as checked further down, so the glow belongs to the lit state only.
        EXPECT_TRUE (near (on.getPixelAt (5, 14), glow, 4));
        EXPECT_TRUE (near (on.getPixelAt (0, 15), juce::Colour (0xff181c1f), 1));

        const auto off = drawn (100, 30, [&] (juce::Graphics& g) { drawDawButton (g, r, false, false, false, green, true); });
        EXPECT_EQ (argbAt (off, 10, 15), 0xff2a3034u);
        EXPECT_EQ (argbAt (off, 9, 14), 0xff2a3034u);
        EXPECT_TRUE (near (off.getPixelAt (5, 14), light.interpolatedWith (dark, 14.5f / 30.0f), 2));

        // On without LED: the colour's own shades; pressed turns the gradient over; hovered is brighter.
        const auto coloured = drawn (100, 30, [&] (juce::Graphics& g) { drawDawButton (g, r, true, false, false, green, false); });
        // Without an LED the whole face has to show that the button is on, so the gradient is
        // built from the button's colour instead of the theme's greys.
        EXPECT_TRUE (near (coloured.getPixelAt (60, 3), green.brighter (0.1f).interpolatedWith (green.darker (0.3f), 3.5f / 30.0f), 2));
        const auto pressed = drawn (100, 30, [&] (juce::Graphics& g) { drawDawButton (g, r, false, false, true, green, true); });
        EXPECT_TRUE (near (pressed.getPixelAt (60, 3), dark.interpolatedWith (light, 3.5f / 30.0f), 2));
        const auto hovered = drawn (100, 30, [&] (juce::Graphics& g) { drawDawButton (g, r, false, true, false, green, true); });
        // Both ends of the gradient are brightened before they are mixed. Brightening the mixed
        // colour instead would be a different calculation, so the expected value keeps this order.
        EXPECT_TRUE (near (hovered.getPixelAt (60, 15), light.brighter (0.07f).interpolatedWith (dark.brighter (0.07f), 15.5f / 30.0f), 2));
    }

    const ThemeGuard theme (themeSession);
    const juce::Colour orange (0xffffb32e);
    struct Case { bool on, highlighted, down; juce::uint32 face, outline; };
    const Case cases[] = {
        { false, false, false, 0xffd2d2d2, 0xff6a6a6a },
        { false, true, false, 0xffdbdbdb, 0xff6a6a6a },
        { false, true, true, 0xffc3c3c3, 0xff6a6a6a },
        { false, false, true, 0xffbbbbbb, 0xff6a6a6a },
        { true, false, false, orange.getARGB(), orange.darker (0.45f).getARGB() },
        { true, true, false, orange.getARGB(), orange.darker (0.45f).getARGB() },
    };
    // On wins over hover: both orange rows have the same face. When off, hover lifts the grey from
    // 210 to 219 and pressing lowers it to 187; with both the result is 195, so the two effects
    // add up and neither hides the other.
    for (const auto& c : cases)
    {
        const auto image = drawn (100, 30, [&] (juce::Graphics& g) { drawDawButton (g, r, c.on, c.highlighted, c.down, orange, true); });
        EXPECT_TRUE (near (image.getPixelAt (50, 15), juce::Colour (c.face), 1)) << c.on << c.highlighted << c.down;
        EXPECT_EQ (argbAt (image, 0, 15), c.outline) << c.on << c.highlighted << c.down;
        // SESSION has no LED.
        EXPECT_TRUE (near (image.getPixelAt (10, 15), juce::Colour (c.face), 1));
    }
}

TEST (ThemePanels, DawLogoAndHeaderBar)
{
    {
        const ThemeGuard theme (themeSlate);
        // drawn returns the picture, so the width that the icon function returns is carried out
        // through a captured variable.
        float width = 0.0f;
        const auto logo = drawn (40, 40, [&] (juce::Graphics& g) { width = drawDawLogoIcon (g, { 0, 0, 40, 40 }); });
        // The returned width is the same in both DAW themes, so what a caller places after the
        // icon does not move when the theme changes. At x = 30, past those 26 px, nothing may be
        // drawn.
        EXPECT_EQ (width, 26.0f);
        EXPECT_EQ (argbAt (logo, 15, 12), 0xff3a4247u);
        EXPECT_EQ (argbAt (logo, 8, 17), currentPalette.accent.getARGB());
        EXPECT_EQ (logo.getPixelAt (30, 17).getAlpha(), 0);

        const auto bar = drawn (1080, 68, [] (juce::Graphics& g) { drawDawHeaderBar (g, { 0, 0, 1080, 68 }); });
        EXPECT_TRUE (near (bar.getPixelAt (540, 0), over (juce::Colour (0xff353d42), juce::Colours::white, 18), 2));
        // Row 1 already has the plain top colour, so the highlight above it is a single pixel row.
        // In the same way row 66 still belongs to the gradient and only row 67 is the dark closing
        // line.
        EXPECT_TRUE (near (bar.getPixelAt (540, 1), juce::Colour (0xff353d42), 2));
        EXPECT_TRUE (near (bar.getPixelAt (540, 66), juce::Colour (0xff272d31), 2));
        EXPECT_EQ (argbAt (bar, 540, 67), 0xff15191bu);
        EXPECT_EQ (argbAt (bar, 0, 67), 0xff15191bu);
    }

    const ThemeGuard theme (themeSession);
    float width = 0.0f;
    const auto logo = drawn (40, 40, [&] (juce::Graphics& g) { width = drawDawLogoIcon (g, { 0, 0, 40, 40 }); });
    EXPECT_EQ (width, 26.0f);
    EXPECT_EQ (argbAt (logo, 4, 13), currentPalette.accent3.getARGB());
    // The power symbol's bar and ring in ff1a1a1a, open at the top of the ring.
    EXPECT_EQ (argbAt (logo, 9, 13), 0xff1a1a1au);

    const auto bar = drawn (1080, 68, [] (juce::Graphics& g) { drawDawHeaderBar (g, { 0, 0, 1080, 68 }); });
    EXPECT_EQ (argbAt (bar, 540, 30), 0xffcbcbcbu);
    EXPECT_EQ (argbAt (bar, 540, 67), 0xff8a8a8au);
    // A small dark spot 14 px from the right edge. The two points 8 px to either side already have
    // the bar's flat colour, which limits its size as well as fixing its place.
    EXPECT_EQ (argbAt (bar, 1066, 11), 0xff3a3a3au);
    EXPECT_EQ (argbAt (bar, 1058, 11), 0xffcbcbcbu);
    EXPECT_EQ (argbAt (bar, 1074, 11), 0xffcbcbcbu);
}

//==============================================================================
TEST (ThemePictures, EveryPictureIsTheCommittedFile)
{
    struct Picture { const char* resource; const char* file; int width, height; };
    const Picture pictures[] = {
        { "golden_beach_jpg", "golden_beach.jpg", 2160, 1720 }, { "throwed_jpg", "throwed.jpg", 2160, 1720 },
        { "blood_moon_jpg", "blood_moon.jpg", 1080, 860 },     { "neon_rain_jpg", "neon_rain.jpg", 1080, 860 },
        { "crates_jpg", "crates.jpg", 1080, 860 },             { "kyoto_jpg", "kyoto.jpg", 1080, 860 },
        { "blossom_jpg", "blossom.jpg", 1080, 860 },           { "christmas_jpg", "christmas.jpg", 1080, 860 },
    };
    // The folder comes from a path fixed at build time, so this test needs the source tree on the
    // machine it runs on, not only the built program.
    const auto folder = juce::File (TORVELIN_SOURCE_DIR).getChildFile ("resources/pictures");
    for (const auto& p : pictures)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (p.resource, size);
        ASSERT_NE (data, nullptr) << p.resource;
        juce::MemoryBlock file;
        ASSERT_TRUE (folder.getChildFile (p.file).loadFileAsData (file)) << p.file;
        EXPECT_EQ ((size_t) size, file.getSize()) << p.file;
        // Comparing the bytes shows that the embedded data is the file as it stands, neither
        // encoded again nor left over from an earlier build. Decoding is checked separately by the
        // sizes below.
        EXPECT_EQ (std::memcmp (data, file.getData(), file.getSize()), 0) << p.file;

        const auto image = decodePictureResource (p.resource);
        EXPECT_EQ (image.getWidth(), p.width) << p.resource;
        EXPECT_EQ (image.getHeight(), p.height) << p.resource;
    }
    // Compares the text of the names. Comparing the pointers would depend on whether equal
    // literals share storage.
    EXPECT_STREQ (goldenBeachPictureResource, "golden_beach_jpg");
    EXPECT_STREQ (throwedPictureResource, "throwed_jpg");

    // The generator's sources are not compiled in.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String original (BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[i]));
        EXPECT_FALSE (original.endsWith (".cpp") || original.endsWith (".txt") || original.endsWith (".md")) << original;
    }

    EXPECT_FALSE (decodePictureResource ("").isValid());
    EXPECT_FALSE (decodePictureResource (nullptr).isValid());
    EXPECT_FALSE (decodePictureResource ("no_such_picture_jpg").isValid());
    // This resource exists but is a font, so the lookup succeeds and the decoding fails. The three
    // calls above fail in other ways: an empty name, a null pointer and an unknown name. All four
    // give an invalid image.
    EXPECT_FALSE (decodePictureResource ("ShrikhandRegular_ttf").isValid());
}

TEST (ThemePictures, DarkWherePanelsAndTextSitLightInBlossom)
{
    const char* dark[] = { "golden_beach_jpg", "throwed_jpg", "blood_moon_jpg", "neon_rain_jpg", "crates_jpg", "kyoto_jpg", "christmas_jpg" };
    auto brightness = [] (const juce::Image& image, juce::Rectangle<int> logical) {
        // Areas are given for a page 1080 wide and scaled to the picture at hand. For one 2160
        // wide s is 2, and the header of 1080 x 64 is measured over 2160 x 128 pixels.
        const float s = (float) image.getWidth() / 1080.0f;
        const auto area = logical.toFloat().transformedBy (juce::AffineTransform::scale (s)).toNearestInt();
        return (meanChannel (image, area, 0) + meanChannel (image, area, 1) + meanChannel (image, area, 2)) / 3.0;
    };
    // The strip reaches exactly to the bottom of the page, 690 + 170 = 860.
    const juce::Rectangle<int> header (0, 0, 1080, 64), strip (0, 690, 1080, 170);
    for (const auto* name : dark)
    {
        const auto image = decodePictureResource (name);
        EXPECT_LT (brightness (image, header), 40.0) << name;
        EXPECT_LT (brightness (image, strip), 40.0) << name;
    }
    const auto blossom = decodePictureResource ("blossom_jpg");
    EXPECT_GT (brightness (blossom, header), 220.0);
    EXPECT_GT (brightness (blossom, strip), 220.0);
}

TEST (ThemePictures, EachPictureThemeDecodesItsPictureOncePerProcess)
{
    const ThemeGuard theme (themeBloodMoon);
    // Counts through the themes by number, so the picture themes have to stay consecutive from
    // BLOOD MOON to CHRISTMAS; a theme without a picture put between them would be tested here
    // too.
    for (int t = themeBloodMoon; t <= themeChristmas; ++t)
    {
        setTheme (t);
        auto& image = themeBackgroundImage();
        EXPECT_EQ (image.getWidth(), 1080) << t;
        EXPECT_EQ (image.getHeight(), 860) << t;
        EXPECT_EQ (&themeBackgroundImage(), &image);
    }

    setTheme (themeNeonRain);
    auto* neon = &themeBackgroundImage();
    // The pixel pointer is kept besides the image's address. An entry decoded again could sit at
    // the same address but would have new pixels, and the last check of the round trip would
    // notice that.
    const auto* neonPixels = neon->getPixelData();
    setTheme (themeKyoto);
    auto* kyoto = &themeBackgroundImage();
    EXPECT_NE (neon, kyoto);
    setTheme (themeNeonRain);
    EXPECT_EQ (&themeBackgroundImage(), neon);
    EXPECT_EQ (themeBackgroundImage().getPixelData(), neonPixels);

    // Below 11 asks for the first entry.
    setTheme (themeSlate);
    // BLOOD MOON is visited between the two SLATE settings only to learn the address of the first
    // entry, which SLATE must then return.
    setTheme (themeBloodMoon);
    auto* blood = &themeBackgroundImage();
    setTheme (themeSlate);
    EXPECT_EQ (&themeBackgroundImage(), blood);

    // A cache of its own counts its decodes.
    ThemePictureCache cache (themePictureResources);
    // A separate cache is needed for counting, because the shared one may already hold pictures
    // that other tests asked for. Four requests for two different themes make two decodes.
    setTheme (themeNeonRain);
    cache.current();
    setTheme (themeKyoto);
    cache.current();
    setTheme (themeNeonRain);
    cache.current();
    cache.current();
    EXPECT_EQ (cache.decodes(), 2);
}

TEST (ThemePictures, APictureThatDoesNotDecodeIsAFlatFieldAndNotRetried)
{
    const ThemeGuard theme (themeBloodMoon);
    // The names stand in theme order from BLOOD MOON on. The first is a font, the second unknown
    // and the fifth empty, so three themes fail, each in its own way, while the entries between
    // them still load.
    ThemePictureCache cache ({ "ShrikhandRegular_ttf", "no_such_picture_jpg", "crates_jpg", "kyoto_jpg", "", "blossom_jpg" });

    auto& broken = cache.current();
    EXPECT_EQ (broken.getWidth(), 4);
    EXPECT_EQ (broken.getHeight(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ (argbAt (broken, x, y), 0xff070204u);
    // A failed attempt counts as a decode as well. That is what lets the unchanged count at the
    // end show that the failure was remembered.
    EXPECT_EQ (cache.decodes(), 1);

    setTheme (themeNeonRain);
    // The flat field takes a colour that depends on the theme asked for: BLOOD MOON, NEON RAIN and
    // BLOSSOM each give another one, the last of them light.
    EXPECT_EQ (argbAt (cache.current(), 1, 1), 0xff07030fu);
    setTheme (themeCrates);
    EXPECT_EQ (cache.current().getWidth(), 1080);
    EXPECT_EQ (cache.decodes(), 3);
    setTheme (themeBlossom);
    EXPECT_EQ (argbAt (cache.current(), 0, 0), 0xfffbf2f5u);
    EXPECT_EQ (cache.decodes(), 4);

    // Back in BLOOD MOON from another theme: the field keeps the colour of its failure, no retry.
    setTheme (themeKyoto);
    // KYOTO was only set and never asked for a picture, so it adds no decode. The count stays at 4
    // because the broken entry is handed out again as it is.
    setTheme (themeBloodMoon);
    EXPECT_EQ (&cache.current(), &broken);
    EXPECT_EQ (argbAt (cache.current(), 2, 2), 0xff070204u);
    EXPECT_EQ (cache.decodes(), 4);
}

//==============================================================================
TEST (RetroKit, TitleWidthAndDepth)
{
    const auto width = [] (float size, float angle) {
        float w = 0.0f;
        // The picture is thrown away; only the returned width is of interest here, and drawing is
        // the only way to get it.
        drawn (400, 120, [&] (juce::Graphics& g) { w = drawRetroTitle (g, 10.0f, 80.0f, size, angle); });
        return w;
    };
    const float text42 = compat::stringWidth (getThemeFont (fontShrikhand, 42.0f, 0.0f), "Torvelin");
    // The extra width is 3 x 0.13 x size for the diamond and 5 depth units of 0.045 x size: 16.38
    // + 9.45 = 25.83 at size 42. The angle has no part in it, so a tilted title reports the width
    // of an upright one.
    EXPECT_NEAR (width (42.0f, -4.0f), text42 + 25.83f, 1.0e-3);
    EXPECT_NEAR (width (42.0f, 0.0f), text42 + 25.83f, 1.0e-3);
    // At 20 the depth unit is 1: 3 x 2.6 + 5.
    const float text20 = compat::stringWidth (getThemeFont (fontShrikhand, 20.0f, 0.0f), "Torvelin");
    EXPECT_NEAR (width (20.0f, 0.0f), text20 + 12.8f, 1.0e-3);
    // The depth unit does not go below 1. At size 10 the diamond part shrinks to 3 x 1.3 = 3.9
    // while the depth stays at 5, which makes 8.9.
    EXPECT_NEAR (width (10.0f, 0.0f), compat::stringWidth (getThemeFont (fontShrikhand, 10.0f, 0.0f), "Torvelin") + 8.9f, 1.0e-3);
}

TEST (RetroKit, TitleExtrusionRunsDarkToOrangeBehindAYellowFace)
{
    // Large, so that every copy is several pixels wide.
    const float size = 100.0f, l = 4.5f;
    const auto image = drawn (700, 200, [&] (juce::Graphics& g) { drawRetroTitle (g, 20.0f, 130.0f, size, 0.0f); });
    // The same font, text and origin as the title give the bounds of the bare glyphs, against
    // which the depth of the extrusion is measured.
    const auto glyphs = makeTextPath (getThemeFont (fontShrikhand, size, 0.0f), "Torvelin", 20.0f, 130.0f);

    // Ink reaches 5 l + l (the outline) below the glyphs, and the art is upright at angle 0.
    int lowest = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 700; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                lowest = y;
    // Adding 1 turns the index of the last inked row into the position of its lower edge. The ink
    // should end 6 x 4.5 = 27 px below the glyphs.
    EXPECT_NEAR ((float) lowest + 1.0f, glyphs.getBounds().getBottom() + 6.0f * l, 1.5f);

    // The colours in the order they are met from the face outwards: yellow, its dark outline, four
    // copies from orange to green, the dark outline of the whole and at last the empty background
    // as 0.
    const juce::uint32 order[] = { 0xffffd500, 0xff111111, 0xffff5800, 0xffc41e3a, 0xff0051ba, 0xff009e60, 0xff111111, 0 };
    bool found = false;
    for (int y = 0; y < 200 && ! found; y += 3)
        for (int x = 0; x < 700 && ! found; x += 3)
        {
            if (argbAt (image, x, y) != 0xffffd500u)
                continue;
            // Walk down and to the right, collecting the colours met in whole pixels.
            std::vector<juce::uint32> seen;
            // The copies are shifted by equal amounts to the right and down, so a diagonal walk
            // crosses them one after the other. A run of one colour is recorded once, and the
            // first empty pixel ends the walk.
            for (int k = 0; x + k < 700 && y + k < 200; ++k)
            {
                const auto c = argbAt (image, x + k, y + k);
                if (std::find (std::begin (order), std::end (order), c) == std::end (order))
                    continue; // antialiased edges and blends of two neighbouring copies
                if (seen.empty() || seen.back() != c)
                    seen.push_back(c);
                if (c == 0)
                    break;
            }
            // One walk with the complete sequence is enough. Many others start where a
            // neighbouring letter or a thin stroke gets in the way, so they cannot be expected to
            // match.
            found = seen == std::vector<juce::uint32> (std::begin (order), std::end (order));
        }
    EXPECT_TRUE (found);

    // The diamond mark in ffe3264f right of the text.
    const float w = compat::stringWidth (getThemeFont (fontShrikhand, size, 0.0f), "Torvelin");
    // The size of the mark is 0.13 x 100, the same share of the font size that enters the title's
    // width. The sampled point lies 18.2 px right of the text and 14.3 px above the baseline.
    const float d = 13.0f;
    EXPECT_EQ (argbAt (image, juce::roundToInt (20.0f + w + 1.4f * d), juce::roundToInt (130.0f - 1.1f * d)), 0xffe3264fu);
}

TEST (RetroKit, GlitchTextFringes)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    // The strongest pixel of a colour (premultiplied storage rounds faint pixels' channels).
    auto strongestOf = [] (const juce::Image& image, juce::uint32 rgb) {
        int strongest = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getAlpha() >= 60 && near (c.withAlpha ((juce::uint8) 255), juce::Colour (0xff000000u | rgb), 4))
                    strongest = std::max (strongest, (int) c.getAlpha());
            }
        return strongest;
    };

    // Shifted by thirds of a pixel, one of the renderings has a fringe that covers whole pixels.
    int red = 0, blue = 0, white = 0;
    // The strongest value over the three positions is kept, so only one of them needs to have a
    // stroke edge that falls on whole pixels.
    for (const float shift : { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f })
    {
        const auto image = drawn (120, 60, [&] (juce::Graphics& g) {
            drawGlitchText (g, "I", { 10.0f + shift, 5.0f, 100.0f, 50.0f }, juce::Justification::centred, 40.0f, 1.0f);
        });
        red = std::max (red, strongestOf (image, 0xff3050));
        blue = std::max (blue, strongestOf (image, 0x30a0ff));
        white = std::max (white, strongestOf (image, 0xffffff));
    }
    EXPECT_NEAR (red, 115, 1);
    EXPECT_NEAR (blue, 115, 1);
    // The white text keeps its full strength while the two fringes stay at 115, so the letter
    // remains readable on top of them.
    EXPECT_EQ (white, 255);

    const auto none = drawn (120, 60, [] (juce::Graphics& g) {
        drawGlitchText (g, "I", { 10.0f, 5.0f, 100.0f, 50.0f }, juce::Justification::centred, 40.0f, 0.0f);
    });
    EXPECT_EQ (inkedPixels (none), 0);
}

TEST (RetroKit, PanelBandDiamondAndTextPath)
{
    // The picture is one column wider than the band, which leaves column 100 free to show what is
    // drawn past the right edge.
    const auto band = drawn (101, 10, [] (juce::Graphics& g) { drawRetroPanelBand (g, { 0, 0, 100, 10 }); });
    // Later stripes have to be painted over earlier ones: if each runs a little past its end, the
    // first column of the next must still have its own pure colour, as the loop checks at 20, 40,
    // 60 and 80.
    const juce::uint32 stripes[] = { 0xffc41e3a, 0xffff5800, 0xffffd500, 0xff009e60, 0xff0051ba };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (argbAt (band, 20 * i, 5), stripes[i]) << i;      // each stripe starts 20 px after the last
        EXPECT_EQ (argbAt (band, 20 * i + 19, 5), stripes[i]) << i; // and covers its 20 px whole
    }
    // The last one reaches half a pixel beyond the rectangle.
    EXPECT_NEAR (band.getPixelAt (100, 5).getAlpha(), 128, 2);
    // The neighbouring check expects an alpha of about 128, half of 255, which is what
    // antialiasing gives a column that is half covered.
    EXPECT_TRUE (near (band.getPixelAt (100, 5).withAlpha ((juce::uint8) 255), juce::Colour (0xff0051ba), 3));

    const auto diamond = makeDiamondPath (10.0f, 20.0f, 5.0f);
    EXPECT_EQ (diamond.getBounds(), F (5, 15, 10, 10));
    EXPECT_TRUE (diamond.contains (10.0f, 20.0f));
    // The point (6, 16) is inside the bounding box but 4 + 4 = 8 away when both distances are
    // added, more than the 5 of the diamond. A square path would contain it.
    EXPECT_FALSE (diamond.contains (6.0f, 16.0f));

    const auto point = makeDiamondPath (3.0f, 4.0f, 0.0f);
    int lines = 0, closes = 0;
    // With a size of 0 the path still has its four corners, all on one point, and one closing
    // element. It is therefore not empty, but it covers nothing, and filling it leaves no ink.
    for (juce::Path::Iterator it (point); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::closePath)
        {
            ++closes;
            // A closing element carries no point of its own, so its coordinates must not be
            // compared.
            continue;
        }
        ++lines;
        EXPECT_EQ (it.x1, 3.0f);
        EXPECT_EQ (it.y1, 4.0f);
    }
    EXPECT_EQ (lines, 4);
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (inkedPixels (drawn (10, 10, [&] (juce::Graphics& g) { g.setColour (juce::Colours::white); g.fillPath (point); })), 0);

    // The text path sits on its baseline ("Torvelin" has no descender) and starts at x.
    const auto text = makeTextPath (getThemeFont (fontShrikhand, 42.0f, 0.0f), "Torvelin", 10.0f, 80.0f);
    EXPECT_NEAR (text.getBounds().getBottom(), 80.0f, 1.5f);
    EXPECT_NEAR (text.getBounds().getX(), 10.0f, 4.0f);
    EXPECT_LT (text.getBounds().getY(), 60.0f);
    // Empty text gives an empty path and not one with a stray starting point, so callers can test
    // the result with isEmpty.
    EXPECT_TRUE (makeTextPath (getThemeFont (fontShrikhand, 42.0f, 0.0f), "", 10.0f, 80.0f).isEmpty());
}
