/*
 * Drives a CubeView through a rig that fakes the mouse, the clock and the display, and checks its
 * face geometry, drag commands, painting and turn animation. Time is the plain number rig.now, so
 * a test moves it and then calls pumpEvents to let turns end and start. buildFaces projects the
 * cube into the face list that hit testing reads, so tests that press on a sticker call it first.
 * Commands from a drag land in rig.sent, while turns to be played come from the rig's processor or
 * are put into the view directly. Painting tests read pixels at the sticker centres pinned down by
 * the first projection test.
 */
#include "support/CubeViewRig.h"
#include "support/ThemeChecks.h"

#include "editor/theme/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace torvelin;
using torvelin::test::CubeViewRig;
using torvelin::test::ThemeScope;
using torvelin::test::expectNear;
using torvelin::test::Command;

namespace
{
    // Averages the four projected sticker corners, so the result is in the view's pixels, the same
    // space as the mouse positions below.
    juce::Point<float> centreOf (const CubeFaceView& f)
    {
        juce::Point<float> c;
        for (const auto& p : f.stickerCorners)
            c += p;
        return c / 4.0f;
    }

    // Returns null when the sticker has no entry, which is how a face turned away shows up. The
    // pointer goes into the view's own list, so use it before the next buildFaces.
    const CubeFaceView* faceOf (const CubeView& view, int stickerIndex)
    {
        for (const auto& f : view.getFaces())
            if (f.stickerIndex == stickerIndex)
                return &f;
        return nullptr;
    }

    // Sticker indices of the solved cube: face-major U R F D L B, then rows and columns.
    constexpr int uCentre = 4, rCentre = 9 + 4, fCentre = 18 + 4;
}

//==============================================================================
TEST (CubeViewProjection, SolvedCubeAtTheDefaultViewShowsTheUpperRightAndFrontFaces)
{
    CubeViewRig rig;
    auto& view = rig.view;
    view.buildFaces();

    const auto& faces = view.getFaces();
    // Three visible faces of nine stickers make 27. The assertion stops the test here because the
    // later checks walk this list.
    ASSERT_EQ (faces.size(), 27u);
    for (const auto& f : faces)
    {
        // Nine stickers per face make integer division give the face: index 13, the R centre,
        // gives 13 / 9 = 1.
        const int face = f.stickerIndex / 9;
        EXPECT_TRUE (face == faceU || face == faceR || face == faceF) << f.stickerIndex;
        // Colours are numbered like faces, so on a solved cube a sticker's colour equals the
        // number of the face it lies on.
        EXPECT_EQ (f.colour, face);
    }

    // These positions are the base for other tests: drags press the F centre at (211.7, 278.5),
    // and painting reads its pixel at (211, 278). A change of the projection or the default view
    // moves them all.
    struct Case { int sticker; float x, y; };
    for (const auto& c : { Case { uCentre, 292.0f, 113.1f }, Case { fCentre, 211.7f, 278.5f }, Case { rCentre, 398.8f, 264.0f } })
    {
        const auto* f = faceOf (view, c.sticker);
        ASSERT_NE (f, nullptr) << c.sticker;
        const auto centre = centreOf (*f);
        EXPECT_NEAR (centre.x, c.x, 0.5f) << c.sticker;
        EXPECT_NEAR (centre.y, c.y, 0.5f) << c.sticker;
    }

    // Equal depths are allowed. The order matters because where faces overlap, the later entry has
    // to win both on screen and under the mouse.
    for (size_t i = 1; i < faces.size(); ++i)
        EXPECT_LE (faces[i - 1].depth, faces[i].depth) << "far to near at " << i;
}

TEST (CubeViewProjection, AFaceSeenEdgeOnIsLeftOut)
{
    CubeViewRig rig;
    auto& view = rig.view;
    view.pitch = 0.0;

    // With the view level, the R face's view normal z is -sin(yaw).
    auto rFaces = [&] (double normalZ) {
        // Inverts z = -sin(yaw) and converts to degrees: a wanted normal z of 0.021 gives a yaw of
        // about -1.2 degrees.
        view.yaw = -std::asin (normalZ) * 180.0 / juce::MathConstants<double>::pi;
        view.buildFaces();
        int n = 0;
        // The comparison binds tighter than the conditional, so this adds 1 for each sticker of
        // face R and 0 for the others.
        for (const auto& f : view.getFaces())
            n += f.stickerIndex / 9 == faceR ? 1 : 0;
        return n;
    };
    // The cut-off lies between 0.019 and 0.021, not at 0: a face that still points slightly
    // towards the viewer is dropped as well. It goes as a whole, nine stickers or none.
    EXPECT_EQ (rFaces (0.021), 9);
    EXPECT_EQ (rFaces (0.019), 0);
    EXPECT_EQ (rFaces (0.0), 0);
    // No U face at pitch 0 either (its view normal z is 0): the front and the sliver of R only.
    view.yaw = 0.0;
    view.buildFaces();
    // Nine entries are one face. At yaw 0 the normal z of R is 0 again, as in the last case above,
    // so F alone is left.
    EXPECT_EQ (view.getFaces().size(), 9u);
}

TEST (CubeViewProjection, WhereFacesOverlapTheNearerIsHit)
{
    CubeViewRig rig;
    auto& view = rig.view;
    // The U layer half-way round: its side stickers swing out over the faces below.
    view.turn = { 1, 1, -1 };
    view.turning = true;
    // The quick easing is symmetric and gives 0.5 at half time. With the clock at 0.5 in a turn of
    // length 1 the layer therefore stands at 45 degrees, where its corners stick out furthest.
    view.quickTurn = true;
    view.turnStart = 0.0;
    view.turnDuration = 1.0;
    rig.now = 0.5;
    // The layer's angle comes from the clock at this call, so the turn fields and rig.now have to
    // be set before it.
    view.buildFaces();

    const auto& faces = view.getFaces();
    int overlaps = 0;
    // Samples every third pixel both ways and compares stickerAt with a plain search through the
    // whole list.
    for (int y = 0; y < view.getHeight(); y += 3)
        for (int x = 0; x < view.getWidth(); x += 3)
        {
            const juce::Point<float> p ((float) x, (float) y);
            // Starting at -1 also covers points off the cube: no body contains them, and stickerAt
            // has to return -1 there.
            int nearest = -1, containing = 0;
            for (const auto& f : faces)
                if (f.body.contains (p, 1.0f))
                {
                    // Overwritten by each later hit, so after the loop it holds the last one, the
                    // nearest.
                    nearest = f.stickerIndex; // the list runs far to near
                    ++containing;
                }
            overlaps += containing > 1 ? 1 : 0;
            ASSERT_EQ (view.stickerAt (p), nearest) << x << ", " << y;
        }
    // Makes sure the test met its subject: without sample points inside two or more bodies, the
    // comparison above would say nothing about overlaps.
    EXPECT_GT (overlaps, 100);
}

//==============================================================================
TEST (CubeViewDrag, OneQuarterTurnOfTheLayerUnderTheStickerTheWayTheMouseWent)
{
    // In the expected command the second, third and fourth numbers are axis, layer and direction.
    // U' is { 0, 1, 1, 1, 0, 0 }: axis 1, layer 1, direction 1, the reverse of the U turn { 1, 1,
    // -1 } used elsewhere here.
    struct Case
    {
        const char* what;
        float x, y, dx, dy;
        Command expected;
    };
    // One sticker can turn two layers, and the drag direction picks between them: the F centre
    // dragged down turns the middle layer of axis 0, dragged right the middle layer of axis 1.
    const Case cases[] = {
        { "F centre down: M'", 211.7f, 278.5f, 0, 30, { 0, 0, 0, 1, 0, 0 } },
        { "F centre right: E'", 211.7f, 278.5f, 30, 0, { 0, 1, 0, 1, 0, 0 } },
        { "F top edge right: U'", 206.8f, 193.5f, 30, 0, { 0, 1, 1, 1, 0, 0 } },
        { "F right edge down: R'", 285.9f, 307.5f, 0, 30, { 0, 0, 1, 1, 0, 0 } },
        { "U centre right: S", 292.0f, 113.1f, 30, 0, { 0, 2, 0, -1, 0, 0 } },
        { "R face down: F", 352.1f, 302.1f, 0, 30, { 0, 2, 1, -1, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        // A new rig per case keeps the count of sent commands at one and starts each drag from the
        // default view.
        CubeViewRig rig;
        rig.view.buildFaces();
        rig.press (c.x, c.y);
        rig.drag (c.x + c.dx, c.y + c.dy);
        rig.release (c.x + c.dx, c.y + c.dy);
        ASSERT_EQ (rig.sent.size(), 1u) << c.what;
        EXPECT_EQ (rig.sent[0], c.expected) << c.what;
        // 26 and -36 degrees are the default pitch and yaw. A drag that began on a sticker must
        // leave both alone.
        EXPECT_DOUBLE_EQ (rig.view.pitch, 26.0) << c.what;
        EXPECT_DOUBLE_EQ (rig.view.yaw, -36.0) << c.what;
    }
}

TEST (CubeViewDrag, TheMoveGoesAtTwelvePixelsAndOnlyOnce)
{
    CubeViewRig rig;
    auto& view = rig.view;
    view.buildFaces();
    const float x = 211.7f, y = 278.5f;

    rig.press (x, y);
    // The threshold includes its end: 11.9 pixels send nothing, exactly 12.0 send the move.
    rig.drag (x, y + 11.9f);
    EXPECT_TRUE (rig.sent.empty());
    rig.drag (x, y + 12.0f);
    ASSERT_EQ (rig.sent.size(), 1u);
    // Going on, even back past the starting point with -80, must not send a second move or start
    // spinning the view during the same press.
    for (float d : { 30.0f, 120.0f, -80.0f })
        rig.drag (x + d, y + d);
    rig.release (x, y + 50.0f);
    EXPECT_EQ (rig.sent.size(), 1u);
    EXPECT_DOUBLE_EQ (view.pitch, 26.0);
    EXPECT_DOUBLE_EQ (view.yaw, -36.0);

    // A press and release without moving sends nothing and turns nothing.
    rig.press (x, y);
    // The count stays at the one command from the first drag, and a click without a drag leaves
    // the view where it was.
    rig.release (x, y);
    EXPECT_EQ (rig.sent.size(), 1u);
    EXPECT_DOUBLE_EQ (view.yaw, -36.0);
    // The view never turns its own cube from a drag.
    EXPECT_EQ (view.cube, CubeState());
}

TEST (CubeViewDrag, APressOffTheCubeSpinsTheView)
{
    CubeViewRig rig;
    auto& view = rig.view;
    view.buildFaces();

    // The corner (5, 5) lies off the cube, so this press takes hold of the view and not of a
    // layer.
    rig.press (5, 5);
    rig.drag (105, 5);
    EXPECT_NEAR (view.yaw, -36.0 + 45.0, 1e-9); // 100 px right: 45 degrees
    EXPECT_DOUBLE_EQ (view.pitch, 26.0);
    // Vertical movement runs at the same 0.45 degrees per pixel. 4995 pixels would add over 2000
    // degrees, so the result shows the clamp at 85.
    rig.drag (105, 5000);
    EXPECT_DOUBLE_EQ (view.pitch, 85.0);
    // The way back is longer than the way down, so the pitch has to reach the lower clamp too.
    rig.drag (105, -5000);
    EXPECT_DOUBLE_EQ (view.pitch, -85.0);
    rig.release (105, -5000);
    EXPECT_TRUE (rig.sent.empty());

    // Before the first face list, every press spins the view.
    CubeViewRig fresh;
    // This point is the F centre, but no buildFaces has run in this rig, so there is no sticker to
    // hit. The 40 pixels that follow add 40 x 0.45 = 18 degrees of pitch.
    fresh.press (211.7f, 278.5f);
    fresh.drag (211.7f, 318.5f);
    EXPECT_TRUE (fresh.sent.empty());
    EXPECT_NEAR (fresh.view.pitch, 26.0 + 18.0, 1e-9);
}

TEST (CubeViewDrag, TheMoveFollowsTheStickerPressedEvenWhenAQueuedTurnEndsBeforeTheDrag)
{
    // Both drag directions are tried, because each picks a different layer and both could go wrong
    // if the sticker were looked up again after the turn.
    for (const bool down : { false, true })
    {
        CubeViewRig rig;
        auto& view = rig.view;
        // A U turn reported by the processor starts playing at this very instant: angle 0.
        view.turnQueue.push_back ({ 1, 1, -1, 1, false });
        // Takes the queued turn and starts it at the current clock, so the faces built next still
        // show the layer unrotated.
        view.pumpEvents();
        ASSERT_TRUE (view.turning);
        view.buildFaces();

        // The press has to remember the sticker and its place at this moment: the list is rebuilt
        // below, and then another sticker lies under the same point.
        rig.press (206.8f, 193.5f); // the F top-edge sticker
        rig.now = 1.0;              // the turn ends before the drag reaches 12 pixels
        view.pumpEvents();
        ASSERT_FALSE (view.turning);
        // Replaces the list the press was made against, as a repaint between two mouse events
        // could.
        view.buildFaces();

        // Both drags cover 30 pixels, well past the 12 that trigger a move, so a single event is
        // enough.
        if (down)
            rig.drag (206.8f, 223.5f);
        else
            rig.drag (236.8f, 193.5f);
        ASSERT_EQ (rig.sent.size(), 1u);
        // Right: U' of the pressed sticker (the moved sticker, now on the left face, would give U);
        // down: M', not S'.
        EXPECT_EQ (rig.sent[0], down ? Command (0, 0, 0, 1, 0, 0) : Command (0, 1, 1, 1, 0, 0)) << down;
    }
}

//==============================================================================
TEST (CubeViewPainting, StandardStickersAreShadedByTheLightOnTheirFace)
{
    ThemeScope arcade (themeArcade);
    CubeViewRig rig;
    // Rendering comes after the theme is set, since the colours checked below belong to ARCADE.
    const auto image = rig.render();

    // U, F and R centres: the sticker colours at brightness x 0.955, 0.781 and 0.712.
    expectNear (image.getPixelAt (292, 113), 0xffceced5, 1, "U");
    expectNear (image.getPixelAt (211, 278), 0xff1b836c, 1, "F");
    expectNear (image.getPixelAt (398, 264), 0xff8e1a35, 1, "R");
    // Between two stickers: the cell body.
    EXPECT_EQ (image.getPixelAt (325, 119).getARGB(), 0xff030304u);
    // Off the cube but inside the backdrop's radius: a faint tint of the accent.
    const auto glow = image.getPixelAt (80, 230);
    // The glow has to be there but stay mostly transparent, and red has to outweigh green because
    // ARCADE's accent is a red.
    EXPECT_GT (glow.getAlpha(), 0);
    EXPECT_LT (glow.getAlpha(), 80);
    EXPECT_GT (glow.getRed(), glow.getGreen());
}

TEST (CubeViewPainting, TheBackdropStaysInsideItsRadiusAndSlateAndSessionHaveNone)
{
    for (int theme = 0; theme < numThemes; ++theme)
    {
        // A scope per round puts each theme in force before its rig is built and rendered.
        ThemeScope scope (theme);
        CubeViewRig rig;
        const auto image = rig.render();
        // RETRO's picture is a whole video screen: its vignette darkens every corner.
        if (theme != themeRetro)
        {
            // The corner lies beyond the backdrop's radius, so the pixel must be untouched: alpha
            // 0 and no colour.
            EXPECT_EQ (image.getPixelAt (5, 6).getARGB(), 0u) << theme;
        }
        if (theme == themeSlate || theme == themeSession)
        {
            // The same point shows a glow in ARCADE, so a fully transparent pixel here means that
            // these themes draw no backdrop at all.
            EXPECT_EQ (image.getPixelAt (80, 230).getARGB(), 0u) << theme;
        }
        // Every theme draws the cube: the U centre is an opaque sticker.
        EXPECT_EQ (image.getPixelAt (292, 113).getAlpha(), 255) << theme;
    }
}

TEST (CubeViewPainting, VectorDrawsScanlinesOverTheStickersAndTheGridUnderThem)
{
    ThemeScope vector (themeVector);
    CubeViewRig rig;
    const auto image = rig.render();

    // Between the F centre's sticker and its cell's glowing outline: the cell body.
    const auto* f = faceOf (rig.view, fCentre);
    // Rendering leaves the face list filled, so the corners used below match what was just drawn.
    ASSERT_NE (f, nullptr);
    int bodySeen = 0;
    juce::String seen;
    // Tries the middle of each of the four edges, because some of the points can fall on scanline
    // rows and are skipped.
    for (int k = 0; k < 4; ++k)
    {
        // Takes the corner and the one after it; the modulo joins the last corner back to the
        // first, so edge 3 runs from corner 3 to corner 0.
        const auto edgeMid = [] (const auto& c, int i) { return (c[(size_t) i] + c[(size_t) ((i + 1) % 4)]) * 0.5f; };
        const auto s = edgeMid (f->stickerCorners, k), b = edgeMid (f->bodyCorners, k);
        // A quarter of the way from the sticker's edge to the cell's edge stays clear of the
        // sticker and of the glow around the outline.
        const auto p = (s + (b - s) * 0.25f).roundToInt();
        // Scanlines cover the first two rows of each four: 113 % 4 = 1 is on one, 114 % 4 = 2 is
        // not.
        if (p.y % 4 < 2)
            continue; // a scanline row
        const auto c = image.getPixelAt (p.x, p.y);
        seen << p.toString() << " " << c.toDisplayString (true) << "; ";
        // Counts the point when each channel is within 1 of the body colour (2, 4, 3). The
        // differences are signed ints, so a channel below the target works too.
        bodySeen += std::abs (c.getRed() - 2) <= 1 && std::abs (c.getGreen() - 4) <= 1 && std::abs (c.getBlue() - 3) <= 1 ? 1 : 0;
    }
    // One clean point is enough. On failure the message lists the pixels that were read, with
    // their colours.
    EXPECT_GT (bodySeen, 0) << seen;

    // y = 113 lies on a scanline (4k + 1), y = 114 does not.
    const auto on = image.getPixelAt (292, 113), off = image.getPixelAt (292, 114);
    EXPECT_EQ (on.getAlpha(), 255);
    // Both rows lie in the same sticker, so they differ by the scanline alone. It scales each
    // channel by 199 / 255, about 0.78: a value of 200 becomes about 156.
    for (auto channel : { &juce::Colour::getRed, &juce::Colour::getGreen, &juce::Colour::getBlue })
        EXPECT_NEAR ((on.*channel)(), (off.*channel)() * 199.0 / 255.0, 2.0) << on.toDisplayString (true) << " " << off.toDisplayString (true);
    EXPECT_LT (on.getBrightness(), off.getBrightness());

    // Off the cube and out of the backdrop: the grid line at x = 40 carries the green accent.
    const auto line = image.getPixelAt (40, 22), beside = image.getPixelAt (41, 22);
    EXPECT_GT (line.getAlpha(), 0);
    EXPECT_GT (line.getGreen(), line.getRed());
    // The grid line is one pixel wide, so its right-hand neighbour must be fully transparent.
    EXPECT_EQ (beside.getARGB(), 0u);
}

TEST (CubeViewPainting, VectorLayersAreRemadeOnlyForANewSizeOrThemeGeneration)
{
    ThemeScope vector (themeVector);
    CubeViewRig rig;
    rig.render();
    // Comparing two juce::Image objects tests whether they share the same pixel data, not whether
    // they look alike. Holding these copies keeps the old data alive, so a remade layer cannot
    // turn up at the same address.
    const auto grid = rig.view.getGridImage(), lines = rig.view.getScanlineImage();
    rig.now = 3.0;
    // A later time and a new yaw change the cube's picture, but the grid and scanlines depend on
    // neither and must be kept.
    rig.view.yaw += 20.0;
    rig.render();
    EXPECT_TRUE (rig.view.getGridImage() == grid);
    EXPECT_TRUE (rig.view.getScanlineImage() == lines);

    setTheme (themeVector); // the same theme again still moves the generation
    rig.render();
    EXPECT_FALSE (rig.view.getGridImage() == grid);
    // Taken again after the theme change, so that the size check below compares with the newest
    // layer and cannot pass because of the earlier remake.
    const auto regenerated = rig.view.getGridImage();

    rig.view.setSize (400, 300);
    rig.render();
    EXPECT_FALSE (rig.view.getGridImage() == regenerated);
    EXPECT_EQ (rig.view.getGridImage().getWidth(), 400);
}

TEST (CubeViewPainting, AStillVectorFrameComesFromThePictureCacheUnchanged)
{
    ThemeScope vector (themeVector);
    CubeViewRig rig;
    // Drawn directly, as the reference for the cached frames.
    const auto direct = rig.render();
    EXPECT_FALSE (rig.view.getCacheImage().isValid()); // one frame is no reason to cache
    // The second request for the same picture fills the cache, so from here on an unchanged frame
    // can be copied from it.
    const auto cached = rig.render();
    ASSERT_TRUE (rig.view.getCacheImage().isValid());
    const auto picture = rig.view.getCacheImage();
    rig.render();
    // Identity again: the same pixel data means that the third frame did not rebuild the cache.
    EXPECT_TRUE (rig.view.getCacheImage() == picture); // blitted, not redrawn

    // Compares every second pixel in both directions. A single difference fails, since a frame
    // from the cache must not be told apart from a direct one.
    int differing = 0;
    for (int y = 0; y < direct.getHeight(); y += 2)
        for (int x = 0; x < direct.getWidth(); x += 2)
            differing += direct.getPixelAt (x, y) != cached.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // On a display of pixel scale 2 the picture is kept at twice the size.
    juce::Image big (juce::Image::ARGB, 2 * CubeViewRig::width, 2 * CubeViewRig::height, true);
    // Two paints are needed, because the first at a new pixel scale is again no reason to cache.
    for (int i = 0; i < 2; ++i)
    {
        juce::Graphics g (big);
        // The view is given no scale explicitly; it has to take it from the transform of the
        // graphics context.
        g.addTransform (juce::AffineTransform::scale (2.0f));
        rig.view.paint (g);
    }
    EXPECT_EQ (rig.view.getCacheImage().getWidth(), 2 * CubeViewRig::width);
    EXPECT_EQ (rig.view.getCacheImage().getHeight(), 2 * CubeViewRig::height);

    // The key follows every quarter-pixel move of the stickers, the size and the theme.
    rig.view.buildFaces();
    const auto key = rig.view.pictureKey (1.0f);
    // The scale is part of the key, so a picture made for one display is not used on another.
    EXPECT_NE (rig.view.pictureKey (2.0f), key);
    rig.view.yaw += 0.2;
    rig.view.buildFaces();
    EXPECT_NE (rig.view.pictureKey (1.0f), key);
    // Adding and then taking away 0.2 may leave a tiny rounding error in the yaw. The key still
    // has to return to its old value, which works because positions enter it in steps of a quarter
    // pixel.
    rig.view.yaw -= 0.2;
    rig.view.buildFaces();
    EXPECT_EQ (rig.view.pictureKey (1.0f), key);
    setTheme (themeVector);
    // The stickers have not moved, so it is the new theme generation alone that changes the key.
    EXPECT_NE (rig.view.pictureKey (1.0f), key);
}

TEST (CubeViewPainting, AVectorTurnDrawsTheStillFacesFromALayerWithTheSamePixels)
{
    // Every frame of a turn compared with a fresh view that paints the same frame directly, over a
    // cleared image and over an opaque ground, on a display of pixel scale 1 and 2.
    ThemeScope vector (themeVector);
    CubeViewRig rig;
    // A shuffled cube puts mixed colours on the faces, so a layer holding the wrong stickers would
    // show in the pixels.
    rig.processor->handleCommand (CubeCommand::ofType (cmdShuffle));
    rig.view.syncTo (rig.processor->getSnapshot());

    // The cases cover the three axes, outer and middle layers and both directions. One rig goes
    // through all of them, so a layer left over from the previous turn would also show up as a
    // difference.
    struct Case { int axis, layer, dir; float scale; };
    for (const auto& c : { Case { 0, 1, -1, 1.0f }, Case { 1, 1, 1, 1.0f }, Case { 2, 0, -1, 1.0f }, Case { 0, -1, 1, 1.0f },
                           Case { 1, -1, 1, 2.0f } })
    {
        // The cast applies to the scale alone, before the multiplication, which is exact for the
        // whole scales 1 and 2.
        const int w = (int) c.scale * CubeViewRig::width, h = (int) c.scale * CubeViewRig::height;
        rig.view.turn = { c.axis, c.layer, c.dir };
        rig.view.turning = true;
        // Chooses the slow easing, so equal steps of the clock give unequal steps of the angle.
        rig.view.quickTurn = false;
        rig.view.turnStart = 0.0;
        rig.view.turnDuration = 1.0;
        for (int frame = 0; frame < 4; ++frame)
        {
            // The four frames are at 0.05, 0.3, 0.55 and 0.8 of the turn, since its length is 1.
            rig.now = 0.05 + 0.25 * frame;
            CubeViewRig direct;
            // Cube, turn and clock are copied, so both views stand at the same angle; what differs
            // is that this one has no earlier frames to draw from.
            direct.view.cube = rig.view.cube;
            direct.view.turn = rig.view.turn;
            direct.view.turning = true;
            direct.view.quickTurn = false;
            direct.view.turnStart = 0.0;
            direct.view.turnDuration = 1.0;
            direct.now = rig.now;

            // A layer laid over a clear image blends differently from one over an opaque ground,
            // so rounding errors could show in one case and not in the other.
            for (bool opaque : { false, true })
            {
                juce::Image layered (juce::Image::ARGB, w, h, true);
                juce::Image reference (juce::Image::ARGB, w, h, true);
                for (auto* image : { &layered, &reference })
                {
                    // The context lives for one pass of this loop, so both drawings are finished
                    // before the pixels are read below.
                    juce::Graphics g (*image);
                    g.addTransform (juce::AffineTransform::scale (c.scale));
                    if (opaque)
                        g.fillAll (juce::Colour (0xff101418));
                    (image == &layered ? rig : direct).view.paint (g);
                }
                const juce::Image::BitmapData a (layered, juce::Image::BitmapData::readOnly);
                const juce::Image::BitmapData b (reference, juce::Image::BitmapData::readOnly);
                int differingRows = 0;
                // Compares row by row, at four bytes per ARGB pixel, because the image may pad its
                // rows beyond w * 4 bytes.
                for (int y = 0; y < h; ++y)
                    differingRows += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) w * 4) != 0 ? 1 : 0;
                EXPECT_EQ (differingRows, 0) << "turn " << c.axis << c.layer << " frame " << frame << (opaque ? " opaque" : " clear");
            }
            // From the third frame on the layer of still faces has to exist, in device pixels:
            // twice the view's width at scale 2.
            if (frame >= 2)
            {
                EXPECT_EQ (rig.view.getStillImage().getWidth(), w) << "turn " << c.axis << c.layer << " frame " << frame;
            }
        }
    }
}

TEST (CubeViewPainting, AViewWithoutWidthOrHeightStillPaints)
{
    for (int theme : { (int) themeArcade, (int) themeVector, (int) themeSlate })
    {
        ThemeScope scope (theme);
        // Covers a missing width, a missing height and both missing. An image of size 0 could not
        // be drawn into, which is why the checks below expect at least 1 pixel.
        for (auto size : { juce::Point<int> (0, 460), juce::Point<int> (584, 0), juce::Point<int> (0, 0) })
        {
            CubeViewRig rig;
            rig.view.setSize (size.x, size.y);
            const auto image = rig.render();
            EXPECT_EQ (image.getWidth(), juce::jmax (1, size.x));
            if (theme == themeVector)
            {
                EXPECT_EQ (rig.view.getGridImage().getWidth(), juce::jmax (1, size.x));
            }
        }
    }
}

//==============================================================================
namespace
{
    // Plays every queued turn to its end, stepping the clock to each end exactly; returns the
    // (start, length) of each turn played.
    std::vector<std::pair<double, double>> playOut (CubeViewRig& rig)
    {
        // Each turn is noted before the clock moves, because pumpEvents replaces start and length
        // as soon as the next turn begins. The loop ends when a pump finds nothing left to start.
        std::vector<std::pair<double, double>> played;
        rig.view.pumpEvents();
        while (rig.view.turning)
        {
            played.emplace_back (rig.view.turnStart, rig.view.turnDuration);
            // The extra nanosecond keeps rounding in the sum from leaving the clock just short of
            // the end, which would repeat the same turn.
            rig.now = rig.view.turnStart + rig.view.turnDuration + 1e-9;
            rig.view.pumpEvents();
        }
        return played;
    }

    // Runs the processor's commands the way the editor tick does while no audio runs.
    void runCommands (CubeViewRig& rig, std::initializer_list<CubeCommand> commands)
    {
        // All commands are pushed before the single drain, so the view sees their turns together
        // at its next pumpEvents.
        for (const auto& c : commands)
            rig.processor->pushCommand (c);
        rig.processor->drainCommandsIfIdle();
    }
}

TEST (CubeViewAnimation, AHandTurnPlaysSlowlyWithASmallOvershoot)
{
    CubeViewRig rig;
    runCommands (rig, { CubeCommand::move ({ 0, 1, 1 }) });
    rig.view.pumpEvents();
    ASSERT_TRUE (rig.view.turning);
    EXPECT_FALSE (rig.view.quickTurn);
    // A single move is no batch and gets the fixed length of 0.26 seconds.
    EXPECT_DOUBLE_EQ (rig.view.turnDuration, 0.26);

    double peak = 0.0, peakAt = 0.0;
    // Searches the easing curve in 10001 steps for its highest point. A peak of 1.03 means that
    // the layer swings to about 92.7 degrees before it settles at 90.
    for (int i = 0; i <= 10000; ++i)
    {
        const double f = i / 10000.0, e = CubeView::easeTurn (f, false);
        if (e > peak)
        {
            peak = e;
            peakAt = f;
        }
    }
    EXPECT_NEAR (peak, 1.03, 0.003);
    EXPECT_NEAR (peakAt, 0.684, 0.002);
    EXPECT_NEAR (CubeView::easeTurn (0.0, false), 0.0, 1e-12);
    // The end value has to be exactly 1, or the layer would jump when the finished turn is applied
    // to the cube.
    EXPECT_DOUBLE_EQ (CubeView::easeTurn (1.0, false), 1.0);
    EXPECT_NEAR (CubeView::easeTurn (0.5, true), 0.5, 1e-12);

    rig.now = 0.2599;
    rig.view.pumpEvents();
    EXPECT_TRUE (rig.view.turning);
    // The move enters the view's cube when the turn ends, not when it starts, so just before 0.26
    // the cube is still solved.
    EXPECT_EQ (rig.view.cube, CubeState());
    // The end is inclusive: at exactly start plus length the turn is over.
    rig.now = 0.26;
    rig.view.pumpEvents();
    EXPECT_FALSE (rig.view.turning);
    EXPECT_EQ (rig.view.cube, rig.processor->getCube());
}

TEST (CubeViewAnimation, AShuffleReadInOneTickPlaysAsARunBackToBack)
{
    CubeViewRig rig;
    runCommands (rig, { CubeCommand::ofType (cmdShuffle) });
    const auto played = playOut (rig);
    ASSERT_EQ (played.size(), 12u);
    EXPECT_DOUBLE_EQ (played.front().first, 0.0);
    // The first turn of a run takes 1.7 times the base length: 0.115 x 1.7 = 0.1955. The last
    // takes 1.9 times: 0.2185.
    EXPECT_NEAR (played.front().second, 0.1955, 1e-12);
    for (size_t i = 1; i < 11; ++i)
        EXPECT_NEAR (played[i].second, 0.115, 1e-12) << i;
    EXPECT_NEAR (played.back().second, 0.2185, 1e-12);
    // Each turn starts at the planned end of the one before, not at the tick that noticed it, so
    // the nanosecond added by playOut does not build up.
    for (size_t i = 1; i < played.size(); ++i)
        EXPECT_DOUBLE_EQ (played[i].first, played[i - 1].first + played[i - 1].second) << i;
    EXPECT_EQ (rig.view.cube, rig.processor->getCube());
}

TEST (CubeViewAnimation, LongRunsPlayFasterAndALateTickCatchesUp)
{
    CubeViewRig rig;
    runCommands (rig, { CubeCommand::ofType (cmdDaily, 20240101), CubeCommand::ofType (cmdDaily, 20240102) });
    rig.view.pumpEvents();
    ASSERT_TRUE (rig.view.turning);
    // More than 14 turns wait behind this one, so the shorter base applies: 0.085 x 1.7 = 0.1445.
    EXPECT_NEAR (rig.view.turnDuration, 0.1445, 1e-12); // 29 more queued
    rig.now = 0.1445 + 1e-9;
    rig.view.pumpEvents();
    EXPECT_NEAR (rig.view.turnDuration, 0.085, 1e-12);
    EXPECT_NEAR (rig.view.turnStart, 0.1445, 1e-12); // where the first one ended

    // The next tick comes 200 ms late: the next turn starts 50 ms in the past.
    rig.now = 0.1445 + 0.085 + 0.2;
    rig.view.pumpEvents();
    // The second turn ended at 0.2295 and the clock is at 0.4295. Starting at the old end would
    // skip the next turn completely, so the delay carried over is capped at 0.05 and the start is
    // 0.3795.
    EXPECT_NEAR (rig.view.turnStart, rig.now - 0.05, 1e-12);
    EXPECT_TRUE (rig.view.turning);

    // Each step of 0.3 is longer than any turn of a run, so the loop works through the queue and
    // must still reach the processor's cube, with no move lost.
    while (rig.view.turning)
    {
        rig.now += 0.3;
        rig.view.pumpEvents();
    }
    EXPECT_EQ (rig.view.cube, rig.processor->getCube());

    // The values sit on both sides of the switch: 14 remaining still gives 0.115, 15 gives 0.085.
    for (int remaining : { 0, 1, 14, 15, 40 })
    {
        const double base = remaining > 14 ? 0.085 : 0.115;
        // With the second argument false the turn opens a run, and 1.7 applies even when nothing
        // remains. With it true, 1.9 applies to the last turn and the plain base to the others.
        EXPECT_NEAR (CubeView::turnLength (true, false, remaining), base * 1.7, 1e-12);
        EXPECT_NEAR (CubeView::turnLength (true, true, remaining), remaining == 0 ? base * 1.9 : base, 1e-12);
        EXPECT_DOUBLE_EQ (CubeView::turnLength (false, false, remaining), 0.26);
    }
}

namespace
{
    std::vector<CubeMove> movesFromIndices (std::initializer_list<int> indices)
    {
        std::vector<CubeMove> moves;
        for (int i : indices)
            moves.push_back (moveFromIndex (i));
        return moves;
    }

    // Keeps axis, layer and direction and leaves out serial and batch flag, so the queue can be
    // compared with a plain list of moves.
    std::vector<CubeMove> queuedMoves (const CubeView& view)
    {
        std::vector<CubeMove> moves;
        for (const auto& e : view.turnQueue)
            moves.push_back ({ e.axis, e.layer, e.dir });
        return moves;
    }

    // Starts from the solved cube and applies the moves in order, giving the position a history
    // stands for.
    CubeState cubeAfter (const std::vector<CubeMove>& moves)
    {
        CubeState c;
        for (const auto& m : moves)
            c.applyMove (m);
        return c;
    }
}

TEST (CubeViewAnimation, APresetJumpUnwindsTheOldMovesAndPlaysTheNewWithAFlourish)
{
    CubeViewRig rig;
    const auto oldMoves = movesFromIndices ({ 0, 5, 9 }), newMoves = movesFromIndices ({ 2, 15 });
    const uint32_t serial = 41;
    rig.view.jumpTo (oldMoves, newMoves, serial);

    EXPECT_EQ (rig.view.cube, cubeAfter (oldMoves)); // the old position exactly, then the unwinding
    // 13 = 4 flourish moves + their 4 inverses + 3 old moves undone + 2 new moves.
    ASSERT_EQ (rig.view.turnQueue.size(), 13u);
    for (const auto& e : rig.view.turnQueue)
    {
        // All queued turns carry the jump's serial and count as one batch, so they play at the
        // speed of a run.
        EXPECT_EQ (e.serial, serial);
        EXPECT_TRUE (e.batch);
    }
    EXPECT_EQ (rig.view.lastSerial, serial);

    // The flourish is random but repeatable: the same seed, here 41 x 7919 = 324679, gives the
    // same four moves. The test has to draw from the generator just as the view does.
    juce::Random random ((juce::int64) serial * 7919);
    std::vector<CubeMove> expected;
    for (int i = 0; i < 4; ++i)
        expected.push_back (moveFromIndex (random.nextInt (12)));
    // Backwards, so that the inverses cancel the four moves from the inside out and the cube is
    // back at the old position.
    for (int i = 3; i >= 0; --i)
        expected.push_back (expected[(size_t) i].inverse());
    // Undoing the old moves from last to first leads to the solved cube, from which the new moves
    // are counted.
    for (auto it = oldMoves.rbegin(); it != oldMoves.rend(); ++it)
        expected.push_back (it->inverse());
    expected.insert (expected.end(), newMoves.begin(), newMoves.end());
    EXPECT_EQ (queuedMoves (rig.view), expected);

    // Playing empties the queue, so the order had to be compared before this.
    const auto played = playOut (rig);
    EXPECT_EQ (played.size(), 13u);
    EXPECT_EQ (rig.view.cube, cubeAfter (newMoves));
}

TEST (CubeViewAnimation, ALongOldHistorySnapsToSolvedAndAPresetWithoutMovesOnlyUnwinds)
{
    {
        CubeViewRig rig;
        std::vector<CubeMove> oldMoves;
        for (int i = 0; i < 30; ++i)
            oldMoves.push_back (moveFromIndex (i % 12));
        const auto newMoves = movesFromIndices ({ 0, 4, 1 });
        rig.view.jumpTo (oldMoves, newMoves, 7);
        EXPECT_EQ (rig.view.cube, CubeState());
        // 11 = 8 flourish turns + 3 new moves. The 30 old moves are not unwound, since the cube
        // was set to solved at once.
        ASSERT_EQ (rig.view.turnQueue.size(), 11u); // fewer than 8 new moves: the flourish first
        const auto queued = queuedMoves (rig.view);
        EXPECT_EQ (std::vector<CubeMove> (queued.end() - 3, queued.end()), newMoves);

        std::vector<CubeMove> many;
        for (int i = 0; i < 9; ++i)
            many.push_back (moveFromIndex (i));
        // The eleven turns of the first jump are still waiting here. The check below finds just
        // the nine new ones, so a jump replaces the queue.
        rig.view.jumpTo (oldMoves, many, 8);
        EXPECT_EQ (queuedMoves (rig.view), many); // 8 or more: no flourish
    }
    {
        CubeViewRig rig;
        const auto oldMoves = movesFromIndices ({ 0, 5, 9 });
        rig.view.jumpTo (oldMoves, {}, 3);
        // Without new moves there is no flourish either, although 0 is fewer than 8: three
        // inverses, last move first.
        EXPECT_EQ (queuedMoves (rig.view), (std::vector<CubeMove> { oldMoves[2].inverse(), oldMoves[1].inverse(), oldMoves[0].inverse() }));
        playOut (rig);
        EXPECT_EQ (rig.view.cube, CubeState());
    }
}

TEST (CubeViewAnimation, EventsNotAboveTheLastSerialAreDropped)
{
    CubeViewRig rig;
    // Two turns reported before a preset jump whose serial is above both.
    runCommands (rig, { CubeCommand::move ({ 0, 1, 1 }), CubeCommand::move ({ 1, 1, 1 }) });
    // Both move lists are empty, so the jump queues nothing itself; what it does is raise the last
    // serial to the processor's current one.
    rig.view.jumpTo ({}, {}, rig.processor->getMoveSerial());
    rig.view.pumpEvents();
    EXPECT_FALSE (rig.view.turning);
    EXPECT_TRUE (rig.view.turnQueue.empty());

    // After a take-over too.
    runCommands (rig, { CubeCommand::move ({ 2, 1, 1 }) });
    // The snapshot already contains this turn. Playing its event as well would apply it twice.
    rig.view.syncTo (rig.processor->getSnapshot());
    rig.view.pumpEvents();
    EXPECT_FALSE (rig.view.turning);
    EXPECT_EQ (rig.view.cube, rig.processor->getCube());

    // A turn reported later plays.
    runCommands (rig, { CubeCommand::move ({ 2, -1, 1 }) });
    // This move's serial is above the one taken over, so its event passes.
    rig.view.pumpEvents();
    EXPECT_TRUE (rig.view.turning);
}

TEST (CubeViewAnimation, TakingASnapshotOverDropsTheRunningTurn)
{
    CubeViewRig rig;
    runCommands (rig, { CubeCommand::ofType (cmdShuffle) });
    rig.view.pumpEvents();
    // 0.05 seconds is inside the first turn, which lasts 0.1955, so the snapshot arrives with a
    // layer half turned and more turns waiting.
    rig.now = 0.05;
    rig.view.pumpEvents();
    ASSERT_TRUE (rig.view.turning);
    rig.view.syncTo (rig.processor->getSnapshot());
    EXPECT_FALSE (rig.view.turning);
    EXPECT_TRUE (rig.view.turnQueue.empty());
    EXPECT_EQ (rig.view.cube, rig.processor->getCube());
    // Long after the dropped turns would have ended, a leftover would by now have changed the
    // cube.
    rig.now = 5.0;
    rig.view.pumpEvents();
    EXPECT_EQ (rig.view.cube, rig.processor->getCube()); // nothing applied twice
}
