// The cubes the RETRO and SKETCH themes draw for themselves, and the picture cache they share.
#include "support/CubeViewRig.h"
#include "support/ThemeChecks.h"
#include "support/RecordingContext.h"

#include "editor/cube/RetroCubeArt.h"
#include "editor/cube/SketchCube.h"
#include "editor/theme/SketchKit.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "platform/JuceCompat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace torvelin;
using torvelin::test::CubeViewRig;
using torvelin::test::ThemeScope;
using torvelin::test::expectNear;
using torvelin::test::RecordingContext;

namespace
{
    // The view painted into an image of its size times the scale, through a transform of that scale.
    juce::Image renderScaled (CubeView& view, float scale, int imageWidth, int imageHeight)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, imageWidth), juce::jmax (1, imageHeight), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
        return image;
    }

    bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        return a.getBounds() == b.getBounds() && samePixels (a, b, a.getBounds());
    }


    // A hand turn taken by the processor and started by the view at the rig's time.
    void startTurn (CubeViewRig& rig, int moveIndex)
    {
        rig.processor->pushCommand (CubeCommand::move (moveFromIndex (moveIndex)));
        rig.processor->drainCommandsIfIdle();
        rig.view.pumpEvents();
    }

    const juce::Rectangle<int> clockArea { 0, CubeViewRig::height - 40, 290, 40 };
}

//==============================================================================
class PictureCache : public ::testing::TestWithParam<int>
{
};

TEST_P (PictureCache, ASecondPaintWithNothingChangedDrawsTheStoredPicture)
{
    ThemeScope theme (GetParam());
    CubeViewRig rig;
    // RETRO's clock line shows the local time: held still, so a second that ticks between the two
    // paints (a slow build) changes nothing.
    const juce::Time still (2024, 2, 5, 9, 5, 3, 0, true);
    rig.view.localTime = [still] { return still; };
    const auto first = rig.render();
    EXPECT_EQ (rig.view.getPictureDraws(), 1);
    const auto picture = rig.view.getCacheImage();
    EXPECT_EQ (picture.getWidth(), 584);
    EXPECT_EQ (picture.getHeight(), 460);

    const auto second = rig.render();
    EXPECT_EQ (rig.view.getPictureDraws(), 1);
    EXPECT_TRUE (rig.view.getCacheImage() == picture);
    EXPECT_TRUE (samePixels (first, second));
}

TEST_P (PictureCache, AThemeChangeAndBackRedrawsAtTheSameSize)
{
    ThemeScope theme (GetParam());
    CubeViewRig rig;
    rig.render();
    setTheme (themeArcade);
    setTheme (GetParam());
    rig.render();
    EXPECT_EQ (rig.view.getPictureDraws(), 2);
}

TEST_P (PictureCache, ThePictureIsKeptAtTheDisplaysPixelScale)
{
    ThemeScope theme (GetParam());
    CubeViewRig rig;

    const auto doubled = renderScaled (rig.view, 2.0f, 1168, 920);
    EXPECT_EQ (rig.view.getCacheImage().getWidth(), 1168);
    EXPECT_EQ (rig.view.getCacheImage().getHeight(), 920);
    // Drawn at half scale through the doubling transform: device pixel for device pixel (the
    // RETRO clock line is drawn over it).
    EXPECT_TRUE (samePixels (doubled, rig.view.getCacheImage(), { 0, 0, 1168, 840 }));

    // A scale below 1 counts as 1.
    renderScaled (rig.view, 0.5f, 292, 230);
    EXPECT_EQ (rig.view.getCacheImage().getWidth(), 584);
    EXPECT_EQ (rig.view.getCacheImage().getHeight(), 460);
    EXPECT_EQ (rig.view.getPictureDraws(), 2);
}

TEST_P (PictureCache, TurningTheViewOrFinishingATurnRedraws)
{
    ThemeScope theme (GetParam());
    CubeViewRig rig;
    rig.render();
    rig.view.yaw += 1.0;
    rig.render();
    EXPECT_EQ (rig.view.getPictureDraws(), 2);

    startTurn (rig, 0); // R
    rig.render();       // the layer has not moved yet at its first instant
    const int atStart = rig.view.getPictureDraws();
    rig.now += 0.1;
    rig.render();
    EXPECT_EQ (rig.view.getPictureDraws(), atStart + 1);
    rig.now += 1.0;
    rig.view.pumpEvents();
    ASSERT_FALSE (rig.view.turning);
    rig.render();
    EXPECT_EQ (rig.view.getPictureDraws(), atStart + 2);
    rig.render();
    EXPECT_EQ (rig.view.getPictureDraws(), atStart + 2);
}

TEST_P (PictureCache, AViewWithoutSizePaintsWithOnePixelImages)
{
    ThemeScope theme (GetParam());
    CubeViewRig rig;
    rig.view.setSize (0, 0);
    rig.render();
    EXPECT_EQ (rig.view.getCacheImage().getWidth(), 1);
    EXPECT_EQ (rig.view.getCacheImage().getHeight(), 1);
    if (GetParam() == themeRetro)
    {
        EXPECT_EQ (rig.view.getOverlayImage().getWidth(), 1);
        EXPECT_EQ (rig.view.getOverlayImage().getHeight(), 1);
    }
}

// The cached pictures are blitted only where they hold ink: over a busy background every pixel
// must come out as a blit of the whole picture gives it (a rectangle cut too small would leave
// the background showing, or a stroke's edge cut off).
TEST (PictureCacheBlit, AStoredPictureBlendsOverTheBackgroundAsAWholeBlitWould)
{
    auto busyBackground = [] {
        juce::Image image (juce::Image::ARGB, CubeViewRig::width, CubeViewRig::height, true);
        juce::Image::BitmapData d (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                d.setPixelColour (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 3), (juce::uint8) (x + y),
                                                      (juce::uint8) ((x * y) % 256)));
        return image;
    };

    for (int themeIndex : { (int) themeRetro, (int) themeSketch, (int) themeVector })
    {
        SCOPED_TRACE (themeIndex);
        ThemeScope theme (themeIndex);
        CubeViewRig rig;
        juce::Image painted;
        for (int pass = 0; pass < 3; ++pass) // VECTOR keeps its picture once a frame repeats
        {
            painted = busyBackground();
            juce::Graphics g (painted);
            rig.view.paint (g);
        }
        ASSERT_GE (rig.view.getPictureDraws(), 1);

        auto whole = busyBackground();
        {
            juce::Graphics g (whole);
            g.drawImageAt (rig.view.getCacheImage(), 0, 0);
        }
        // RETRO's clock line goes over the picture.
        EXPECT_TRUE (samePixels (painted, whole, { 0, 0, CubeViewRig::width, CubeViewRig::height - 40 }));
    }
}

// A VECTOR frame of a turn is painted directly: the backdrop-and-grid layer blitted where it has
// ink and the scanline bands filled in place must give the pixels of both layers blitted whole.
TEST (PictureCacheBlit, AVectorFrameOfATurnMatchesItsLayersBlittedWhole)
{
    ThemeScope theme (themeVector);
    CubeViewRig rig;
    startTurn (rig, 0); // R
    rig.now += 0.1;

    juce::Image background (juce::Image::ARGB, CubeViewRig::width, CubeViewRig::height, true);
    background.clear (background.getBounds(), juce::Colour (0x80406080));
    auto painted = background.createCopy();
    {
        juce::Graphics g (painted);
        rig.view.paint (g);
    }
    ASSERT_EQ (rig.view.getPictureDraws(), 0);

    auto layers = background.createCopy();
    {
        juce::Graphics g (layers);
        g.drawImageAt (rig.view.getGridImage(), 0, 0);
        rig.view.drawVectorFaces (g);
        g.setOpacity (1.0f);
        g.drawImageAt (rig.view.getScanlineImage(), 0, 0);
    }
    EXPECT_TRUE (samePixels (painted, layers));
}

INSTANTIATE_TEST_SUITE_P (RetroAndSketch, PictureCache, ::testing::Values ((int) themeRetro, (int) themeSketch));

TEST (PictureCacheRetro, TheClockLineIsDrawnOverThePictureOnEveryPaint)
{
    ThemeScope theme (themeRetro);
    CubeViewRig rig;
    juce::Time local (2024, 2, 5, 9, 5, 3, 0, true);
    rig.view.localTime = [&local] { return local; };
    const auto before = rig.render();
    local = local + juce::RelativeTime::seconds (1.0);
    const auto after = rig.render();
    EXPECT_EQ (rig.view.getPictureDraws(), 1);
    EXPECT_FALSE (samePixels (before, after, clockArea));
    EXPECT_TRUE (samePixels (before, after, { 0, 0, 584, clockArea.getY() }));
}

//==============================================================================
TEST (RetroCube, StickersAreGlossyAndShadedByTheirLight)
{
    ThemeScope theme (themeRetro);
    CubeViewRig rig;
    const auto image = rig.render();

    // Brightness x (0.5 + 0.6 shade) of the palette's sticker colours (RETRO's cream, green and
    // red); the highlight and shadow gradients end before the centres, and these rows are not
    // scanline rows.
    expectNear (image.getPixelAt (292, 113), 0xffecece8, 1, "U");
    expectNear (image.getPixelAt (211, 278), 0xff007f4d, 1, "F");
    expectNear (image.getPixelAt (398, 265), 0xff91162b, 1, "R");

    // The same with ARCADE's sticker colours in the palette.
    {
        const auto stickers = currentPalette.sticker;
        for (size_t i = 0; i < 6; ++i)
            currentPalette.sticker[i] = juce::Colour (themeTable[themeArcade].sticker[i]);
        CubeViewRig arcadeColours;
        const auto recoloured = arcadeColours.render();
        currentPalette.sticker = stickers;
        expectNear (recoloured.getPixelAt (292, 113), 0xffd1d1d7, 1, "U");
        expectNear (recoloured.getPixelAt (211, 278), 0xff1b876f, 1, "F");
        expectNear (recoloured.getPixelAt (398, 265), 0xff941b38, 1, "R");
    }

    // y = 114 is a scanline row (3k): about 16 % darker.
    const auto line = image.getPixelAt (292, 114), plain = image.getPixelAt (292, 113);
    EXPECT_NEAR (line.getBrightness() / plain.getBrightness(), 0.84, 0.02);

    // The far corner lies under the vignette: black at about half alpha over the faded backdrop.
    const auto corner = image.getPixelAt (2, 458);
    EXPECT_GT (corner.getAlpha(), 120);
    EXPECT_LT (corner.getBrightness(), 0.05f);
}

TEST (RetroCube, TheTitleBoxScalesWithTheViewBetweenItsLimits)
{
    EXPECT_NEAR (retroBoxLayout (584.0f).z, 198.56f, 1e-3f);
    EXPECT_FLOAT_EQ (retroBoxLayout (470.0f).z, 160.0f);
    EXPECT_FLOAT_EQ (retroBoxLayout (648.0f).z, 220.0f);
    EXPECT_NEAR (retroBoxLayout (500.0f).z, 170.0f, 1e-3f);

    for (float W : { 470.0f, 584.0f, 648.0f })
    {
        const auto b = retroBoxLayout (W);
        juce::Image image (juce::Image::ARGB, 700, 300, true);
        {
            juce::Graphics g (image);
            drawRetroTitleBox (g, W);
        }
        // Inside the box, left of the tagline: the yellow of the box, turned by -3 degrees.
        const auto p = juce::Point<float> (b.left + 40.0f * b.e, b.top + 185.0f * b.e)
                           .transformedBy (juce::AffineTransform::rotation (b.angle, b.cx, b.cy));
        EXPECT_EQ (image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y)).getARGB(), 0xffffd500u) << W;
        // Outside the box and its shadow nothing is drawn.
        EXPECT_EQ (image.getPixelAt (690, 290).getARGB(), 0u);
    }
}

TEST (RetroCube, TheBadgeIsCentredOnTheBoxAndGrowsWithItsText)
{
    const auto b = retroBoxLayout (584.0f);
    const auto badge = retroBadgeBounds (b, "NEW! FOR PRODUCERS");
    const auto wider = retroBadgeBounds (b, "NEW! FOR PRODUCERS AND DJS");
    EXPECT_NEAR (badge.getCentreX(), b.cx, 1e-3f);
    EXPECT_NEAR (wider.getCentreX(), b.cx, 1e-3f);
    EXPECT_GT (wider.getWidth(), badge.getWidth());
    const float textWidth = compat::stringWidth (getThemeFont (fontLilitaOne, 34.0f * b.e, 0.0f), "NEW! FOR PRODUCERS");
    EXPECT_NEAR (badge.getWidth(), textWidth + 50.0f * b.e, 1e-3f);
    EXPECT_NEAR (badge.getHeight(), 52.0f * b.e, 1e-4f);
    EXPECT_NEAR (badge.getY(), b.top - 30.0f * b.e, 1e-4f);
}

TEST (RetroCube, TheTapeLabelIsRightJustifiedAtTheTopRight)
{
    ThemeScope theme (themeRetro);
    CubeViewRig rig;
    const auto image = rig.render();
    const int W = CubeViewRig::width;

    // The rightmost light pixel of the label's rows: the end of "SP", near the box's right edge
    // (W - 14), never beyond it by more than the blue fringe.
    int rightmost = -1;
    for (int y = 6; y < 34; ++y)
        for (int x = W - 150; x < W; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                rightmost = juce::jmax (rightmost, x);
    EXPECT_GE (rightmost, W - 22);
    EXPECT_LE (rightmost, W - 12);

#if JUCE_LINUX
    // The triangle comes from the fallback face: its glyph box has white ink.
    juce::GlyphArrangement glyphs;
    const auto font = getThemeFont (fontVT323, 26.0f, 0.04f);
    const juce::String label (juce::CharPointer_UTF8 ("PLAY \xe2\x96\xb6  SP"));
    const juce::Rectangle<float> area ((float) W - 150.0f, 6.0f, 136.0f, 28.0f);
    glyphs.addCurtailedLineOfText (font, label, 0.0f, 0.0f, area.getWidth(), false);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centredRight);
    const auto box = glyphs.getGlyph (5).getBounds().getSmallestIntegerContainer();
    int ink = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            ink += c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200 ? 1 : 0;
        }
    EXPECT_GT (ink, 20) << box.toString();
#endif
}

TEST (RetroCube, TheClockLineReadsMonthDayTheYear1981AndTheTime)
{
    struct Case { int month, day, hour, minute, second; const char* text; };
    for (const auto& c : { Case { 2, 5, 9, 5, 3, "MAR.05 1981  9:05:03" }, Case { 11, 23, 18, 40, 9, "DEC.23 1981  18:40:09" },
                           Case { 0, 1, 0, 0, 0, "JAN.01 1981  0:00:00" }, Case { 6, 31, 23, 59, 59, "JUL.31 1981  23:59:59" } })
        EXPECT_EQ (retroClockText (juce::Time (2026, c.month, c.day, c.hour, c.minute, c.second, 0, true)), juce::String (c.text));
}

//==============================================================================
namespace
{
    struct SketchRecord
    {
        juce::Image image;
        std::vector<RecordingContext::Fill> fills;
    };

    // The SKETCH painter alone, given a face list, with every fill written down: those made
    // through the context and those the painter makes in its faces' layer.
    SketchRecord renderSketch (const std::vector<CubeFaceView>& faces)
    {
        SketchRecord record { juce::Image (juce::Image::ARGB, CubeViewRig::width, CubeViewRig::height, true), {} };
        RecordingContext context (record.image);
        std::vector<SketchMark> marks;
        {
            juce::Graphics g (context);
            juce::Image ground;
            paintSketchCube (g, faces, CubeViewRig::width, CubeViewRig::height, ground, &marks);
        }
        record.fills = std::move (context.fills);
        for (auto& m : marks)
            record.fills.push_back ({ std::move (m.path), m.colour, m.solid, m.clip });
        return record;
    }

    const CubeFaceView* faceContaining (const std::vector<CubeFaceView>& faces, juce::Point<float> p)
    {
        const CubeFaceView* found = nullptr;
        for (const auto& f : faces)
            if (f.sticker.contains (p))
                found = &f;
        return found;
    }

    bool isGlint (const RecordingContext::Fill& f)
    {
        return f.solid && f.colour.getRed() == 255 && f.colour.getGreen() == 255 && f.colour.getBlue() == 255;
    }
}

TEST (SketchCube, TheSameCubeAndSizeGiveTheSamePixelsAndNoPaletteColourIsUsed)
{
    ThemeScope theme (themeSketch);
    const auto first = CubeViewRig().render();
    const auto second = CubeViewRig().render();
    EXPECT_TRUE (samePixels (first, second));

    const auto stickers = currentPalette.sticker;
    for (auto& c : currentPalette.sticker)
        c = juce::Colour (0xffff00ff);
    const auto recoloured = CubeViewRig().render();
    currentPalette.sticker = stickers;
    EXPECT_TRUE (samePixels (first, recoloured));
}

TEST (SketchCube, LightStickersFacingTheLightGetAGlintAndDarkOnesNever)
{
    CubeViewRig rig;
    // F brings the L face's row (tone 0.56) up onto the U face beside six white stickers.
    rig.view.cube.applyMove (moveFromIndex (8));
    rig.view.buildFaces();
    const auto& faces = rig.view.getFaces();

    const auto record = renderSketch (faces);

    std::map<int, int> glints;
    for (const auto& fill : record.fills)
        if (isGlint (fill))
        {
            EXPECT_GE (fill.colour.getAlpha(), 40);
            EXPECT_LE (fill.colour.getAlpha(), 67);
            const auto* f = faceContaining (faces, fill.path.getBounds().getCentre());
            ASSERT_NE (f, nullptr);
            ++glints[f->stickerIndex];
        }

    int white = 0, dark = 0;
    for (const auto& f : faces)
    {
        if (rig.view.cube.stickers[f.stickerIndex].ny != 1)
            continue; // not on the U face
        EXPECT_NEAR (f.shade, 0.777f, 0.001f);
        if (f.colour == 0)
        {
            ++white;
            EXPECT_EQ (glints[f.stickerIndex], 1) << f.stickerIndex;
        }
        else if (f.colour == 4)
        {
            ++dark;
            EXPECT_EQ (glints[f.stickerIndex], 0) << f.stickerIndex;
        }
    }
    EXPECT_EQ (white, 6);
    EXPECT_EQ (dark, 3);
    // The F and R faces are not lit enough for a glint.
    int total = 0;
    for (const auto& [index, count] : glints)
        total += count;
    EXPECT_EQ (total, 6);
}

TEST (SketchCube, NeighbouringCellsAreHatchedInTheTwoDirectionsByIndexParity)
{
    CubeViewRig rig;
    rig.view.buildFaces();
    const auto& faces = rig.view.getFaces();
    const auto record = renderSketch (faces);

    int odd = 0, even = 0;
    for (const auto& f : faces)
    {
        const auto cell = f.body.getBounds();
        const auto along01 = f.bodyCorners[1] - f.bodyCorners[0], along03 = f.bodyCorners[3] - f.bodyCorners[0];
        int strokes = 0, acrossFirstEdge = 0;
        for (const auto& fill : record.fills)
        {
            if (! fill.solid || fill.clip.isEmpty() || fill.clip.getPosition().getDistanceFrom (cell.getPosition()) > 0.01f
                || std::abs (fill.clip.getWidth() - cell.getWidth()) > 0.01f)
                continue;
            // A stroked segment: its direction is the one between its two farthest outline points.
            std::vector<juce::Point<float>> points;
            for (juce::Path::Iterator it (fill.path); it.next();)
                points.emplace_back (it.x1, it.y1);
            juce::Point<float> dir;
            float longest = 0.0f;
            for (const auto& a : points)
                for (const auto& b : points)
                    if (a.getDistanceFrom (b) > longest)
                    {
                        longest = a.getDistanceFrom (b);
                        dir = b - a;
                    }
            auto cosine = [&dir] (juce::Point<float> e) { return std::abs (dir.getDotProduct (e)) / (dir.getDistanceFromOrigin() * e.getDistanceFromOrigin()); };
            ++strokes;
            acrossFirstEdge += cosine (along03) > cosine (along01) ? 1 : 0;
        }
        const float d = juce::jlimit (0.0f, 1.0f, 1.1f - f.shade);
        ASSERT_EQ (strokes, 7 + (int) std::floor (4.0f * d)) << f.stickerIndex;
        if (f.stickerIndex % 2 == 1)
        {
            ++odd;
            EXPECT_EQ (acrossFirstEdge, strokes) << f.stickerIndex; // from edge 0-1 over to edge 3-2
        }
        else
        {
            ++even;
            EXPECT_EQ (acrossFirstEdge, 0) << f.stickerIndex; // from edge 0-3 over to edge 1-2
        }
    }
    EXPECT_GT (odd, 5);
    EXPECT_GT (even, 5);
}

TEST (SketchCube, WithoutFacesOnlyTheShadowAndTheTableLineAreDrawn)
{
    const auto record = renderSketch ({});
    const auto& image = record.image;
    // The ground is one picture: no fill but its blit.
    EXPECT_TRUE (record.fills.empty());

    juce::Image ground (juce::Image::ARGB, 584, 460, true);
    RecordingContext context (ground);
    {
        juce::Graphics g (context);
        drawSketchGround (g, 584, 460);
    }
    // The shadow (gradient and texture), 26 one-pass scribbles and the two-pass table line.
    EXPECT_EQ (context.fills.size(), 30u);
    EXPECT_TRUE (samePixels (ground, image));

    const float u = 0.17f * 460.0f;
    const int top = (int) std::floor (230.0f + 2.19f * u) - 4;
    for (int y = 0; y < top; y += 2)
        for (int x = 0; x < 584; x += 2)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
    EXPECT_GT (image.getPixelAt (323, 421).getAlpha(), 0);
}

TEST (SketchCube, TheShadowDarkensThePaperAndTheRestLetsItShowThrough)
{
    ThemeScope theme (themeSketch);
    CubeViewRig rig;
    const auto image = rig.render();

    // Over the paper, the shadow beside the cube is darker than the paper.
    juce::Image onPaper (juce::Image::ARGB, 584, 460, true);
    {
        juce::Graphics g (onPaper);
        g.fillAll (sketchPaper);
        g.drawImageAt (image, 0, 0);
    }
    EXPECT_GT (image.getPixelAt (480, 421).getAlpha(), 0);
    EXPECT_LT (onPaper.getPixelAt (480, 421).getBrightness(), sketchPaper.getBrightness() - 0.02f);
    EXPECT_EQ (image.getPixelAt (50, 300).getARGB(), 0u);
}

TEST (SketchCube, AStickerKeepsItsLookAsItsLayerTurns)
{
    // A sticker's strokes are seeded by its index: drawn alone at two places, the same face gives
    // the same picture moved by the offset.
    CubeViewRig rig;
    rig.view.buildFaces();
    std::vector<CubeFaceView> one { rig.view.getFaces().back() };
    auto moved = one;
    const auto shift = juce::AffineTransform::translation (-40.0f, 0.0f);
    moved[0].body.applyTransform (shift);
    moved[0].sticker.applyTransform (shift);
    for (auto& p : moved[0].bodyCorners)
        p = p.transformedBy (shift);
    for (auto& p : moved[0].stickerCorners)
        p = p.transformedBy (shift);

    const auto a = renderSketch (one), b = renderSketch (moved);
    ASSERT_EQ (a.fills.size(), b.fills.size());
    ASSERT_GT (a.fills.size(), 30u);
    for (size_t i = 0; i < a.fills.size(); ++i)
    {
        const auto ba = a.fills[i].path.getBounds(), bb = b.fills[i].path.getBounds();
        EXPECT_NEAR (ba.getX() - 40.0f, bb.getX(), 0.01f) << i;
        EXPECT_NEAR (ba.getWidth(), bb.getWidth(), 0.01f) << i;
        EXPECT_EQ (a.fills[i].colour, b.fills[i].colour) << i;
    }
}

TEST (SketchCube, TheFacesLayerFillsAsJuceDoesUpToTheAntiAliasing)
{
    // Pencil strokes, some clipped to a mask, a ring (a shape less one inside it) and a turned
    // ellipse, in the faces' layer and through JUCE, at the scales 1 and 2.
    const juce::Rectangle<float> area (40.0f, 30.0f, 200.0f, 160.0f);
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto pixels = (area * scale).getSmallestIntegerContainer();
        SketchLayer layer (pixels, scale);
        juce::Image reference (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        juce::Graphics g (reference);
        g.addTransform (juce::AffineTransform::scale (scale).translated ((float) -pixels.getX(), (float) -pixels.getY()));

        juce::Path clip;
        clip.addRoundedRectangle (area.reduced (50.0f, 40.0f), 12.0f);
        SketchLayer::Mask mask;
        layer.coverage (clip, nullptr, mask);

        juce::Random random (7);
        for (int i = 0; i < 60; ++i)
        {
            auto at = [&] { return area.reduced (10.0f).getRelativePoint (random.nextFloat(), random.nextFloat()); };
            const bool clipped = i % 3 == 0;
            forEachSketchLinePass (at(), at(), 0.7f + 3.0f * random.nextFloat(), 0.2f + 0.8f * random.nextFloat(), i, 2, scale,
                                   [&] (const juce::Path* outline, juce::Rectangle<float> dot, float alpha) {
                                       juce::Path p;
                                       if (outline != nullptr)
                                           p = *outline;
                                       else
                                           p.addEllipse (dot);
                                       layer.fill (p, sketchInkAt (alpha), clipped ? &mask : nullptr);
                                       const juce::Graphics::ScopedSaveState saved (g);
                                       if (clipped)
                                           g.reduceClipRegion (clip);
                                       g.setColour (sketchInkAt (alpha));
                                       g.fillPath (p);
                                   });
        }

        juce::Path outer, inner, ring;
        outer.addEllipse (area.getX() + 20.0f, area.getY() + 15.0f, 90.0f, 70.0f);
        inner.addEllipse (area.getX() + 35.0f, area.getY() + 28.0f, 55.0f, 40.0f);
        SketchLayer::Mask band;
        layer.coverage (outer, &inner, band);
        layer.blend (band, sketchInkAt (0.3f));
        ring.addPath (outer);
        ring.addPath (inner);
        ring.setUsingNonZeroWinding (false);
        g.setColour (sketchInkAt (0.3f));
        g.fillPath (ring);

        juce::Path glint;
        glint.addEllipse (area.getCentreX(), area.getCentreY(), 60.0f, 30.0f);
        glint.applyTransform (juce::AffineTransform::rotation (0.4f, area.getCentreX(), area.getCentreY()));
        layer.fill (glint, juce::Colours::white.withAlpha (0.25f), nullptr);
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.fillPath (glint);

        int inked = 0, off = 0, largest = 0;
        for (int y = 0; y < pixels.getHeight(); ++y)
            for (int x = 0; x < pixels.getWidth(); ++x)
            {
                // Premultiplied, as blended: a faint edge's colour is no difference.
                const auto a = layer.getImage().getPixelAt (x, y).getPixelARGB(), b = reference.getPixelAt (x, y).getPixelARGB();
                const int d = juce::jmax (std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                                          std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
                inked += b.getAlpha() > 0 ? 1 : 0;
                off += d > 8 ? 1 : 0;
                largest = juce::jmax (largest, d);
            }
        const int total = pixels.getWidth() * pixels.getHeight();
        EXPECT_GT (inked, total / 4) << scale;
        // Only the edges' anti-aliasing differs: the exact pixel area here, JUCE's sampled one.
        EXPECT_LT (off, total / 100) << scale;
        EXPECT_LE (largest, 40) << scale;
    }
}
