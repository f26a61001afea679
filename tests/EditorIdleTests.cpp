// An idle editor costs next to nothing: the cube view repaints only when its picture would differ
// from the last one painted, every frame it does paint is the frame a view repainting on every tick
// paints, and the content's backdrop is drawn once and blitted.
#include "support/CubeViewRig.h"
#include "support/EditorRig.h"
#include "support/ImageProbe.h"
#include "support/RepaintCounter.h"
#include "support/ScopedDataFolder.h"

#include "editor/theme/ThemePalette.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

using namespace torvelin;
using namespace torvelin::test;

namespace
{
    // Two identical views on processors of their own, stepped tick by tick on one clock: "eager"
    // is painted on every tick (the picture a view repainting every tick shows), "lazy" only when
    // its tick asked for a repaint. Every frame lazy paints must be eager's frame, and every frame
    // it leaves out must equal the last one it painted.
    // The repaints a component asks for, with their areas, without a window.
    struct RepaintAreas : juce::CachedComponentImage
    {
        juce::RectangleList<int> areas;
        int count = 0;
        juce::Component* owner = nullptr;

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++count; areas.add (owner->getLocalBounds()); return false; }
        bool invalidate (const juce::Rectangle<int>& r) override { ++count; areas.add (r); return false; }
        void releaseResources() override {}

        int take()
        {
            const int n = count;
            count = 0;
            return n;
        }
    };

    // The pixels of an area of one image into another of the same size, as they are: a clear area
    // with the image blitted over it holds the image's own pixels.
    void copyArea (const juce::Image& from, juce::Image& to, juce::Rectangle<int> area)
    {
        area = area.getIntersection (from.getBounds());
        to.clear (area);
        juce::Graphics g (to);
        g.drawImage (from, area.getX(), area.getY(), area.getWidth(), area.getHeight(), area.getX(), area.getY(),
                     area.getWidth(), area.getHeight());
    }

    RepaintAreas& recordRepaints (juce::Component& c)
    {
        auto* areas = new RepaintAreas();
        areas->owner = &c;
        c.setCachedComponentImage (areas);
        areas->count = 0;
        areas->areas.clear();
        return *areas;
    }

    struct TwinViews
    {
        CubeViewRig eager, lazy;
        RepaintAreas& lazyRepaints = recordRepaints (lazy.view);
        juce::Image shown; // what lazy's screen shows
        int ticks = 0, paints = 0, partialPaints = 0;
        int strayEvery = 0; // every so many ticks a strip of the view is painted unasked
        juce::Time wallClock { 2026, 11, 27, 21, 59, 58, 0, true };

        TwinViews()
        {
            for (auto* rig : { &eager, &lazy })
            {
                rig->view.setVisible (true); // an invisible component drops its repaints
                rig->view.drips.random.setSeed (17);
                rig->view.localTime = [this] { return wallClock; };
            }
            shown = lazy.render();
            lazyRepaints.take();
        }

        void command (const CubeCommand& c)
        {
            for (auto* rig : { &eager, &lazy })
            {
                rig->processor->pushCommand (c);
                rig->processor->drainCommandsIfIdle();
            }
        }

        // One editor tick of 16 ms on both.
        void tick()
        {
            wallClock = wallClock + juce::RelativeTime::milliseconds (16);
            for (auto* rig : { &eager, &lazy })
            {
                rig->now += 0.016;
                rig->view.pumpEvents();
            }
            ++ticks;
            const auto expected = eager.render();
            // A repaint nobody in the view asked for, of a strip only (as the move label over the
            // view makes when its text changes): the screen takes that strip.
            if (strayEvery > 0 && ticks % strayEvery == 0)
            {
                const juce::Rectangle<int> strip (0, 8, lazy.view.getWidth(), 60);
                juce::Image frame (juce::Image::ARGB, shown.getWidth(), shown.getHeight(), true);
                {
                    juce::Graphics g (frame);
                    g.reduceClipRegion (strip);
                    lazy.view.paint (g);
                }
                copyArea (frame, shown, strip);
            }
            if (lazyRepaints.take() > 0)
            {
                // The screen takes the new frame only inside the areas asked for.
                const auto frame = lazy.render();
                // A new size repaints the whole view.
                juce::Image next = (frame.getBounds() == shown.getBounds() ? shown : frame).createCopy();
                for (const auto& r : lazyRepaints.areas)
                    if (r != lazy.view.getLocalBounds())
                        ++partialPaints;
                for (const auto& r : lazyRepaints.areas)
                    copyArea (frame, next, r);
                shown = next;
                lazyRepaints.areas.clear();
                ++paints;
            }
            ASSERT_TRUE (samePixels (shown, expected)) << "tick " << ticks << ", " << paints << " paints";
        }

        void run (int count)
        {
            for (int i = 0; i < count && ! ::testing::Test::HasFatalFailure(); ++i)
                tick();
        }
    };

    CubeCommand move (int axis, int layer, int dir)
    {
        CubeCommand c;
        c.type = cmdMove;
        c.axis = axis;
        c.layer = layer;
        c.dir = dir;
        return c;
    }

    struct ThemeGuard
    {
        explicit ThemeGuard (int theme) { setTheme (theme); }
        ~ThemeGuard() { setTheme (themeArcade); }
    };
}

TEST (CubeViewIdle, AStillCubeIsPaintedOnceAndThenLeftAlone)
{
    for (int theme : { (int) themeArcade, (int) themeVector, (int) themeSketch, (int) themeSlate, (int) themeKyoto })
    {
        const ThemeGuard guard (theme);
        TwinViews twins;
        twins.run (120);
        EXPECT_LE (twins.paints, 1) << themeTable[(size_t) theme].name;
    }
}

TEST (CubeViewIdle, EveryFrameOfATurnIsPaintedAndEqualsTheEagerOne)
{
    for (int theme : { (int) themeArcade, (int) themeVector, (int) themeRetro, (int) themeSketch, (int) themeThrowed })
    {
        const ThemeGuard guard (theme);
        TwinViews twins;
        twins.run (3);
        const int before = twins.paints;
        twins.command (move (0, 1, 1));
        twins.run (30); // a hand turn of 0.26 s and the still frames after it
        twins.command (move (1, -1, -1));
        twins.command (move (2, 0, 1));
        twins.run (40);
        EXPECT_GE (twins.paints - before, 16 + 2) << themeTable[(size_t) theme].name; // each running tick at least
        if (theme != themeThrowed && theme != themeRetro)
        {
            EXPECT_LT (twins.paints, twins.ticks) << themeTable[(size_t) theme].name;
        }
    }
}

TEST (CubeViewIdle, ASpinRepaintsWhileTheViewMovesAndStopsWithIt)
{
    const ThemeGuard guard (themeArcade);
    TwinViews twins;
    twins.run (2);
    for (auto* rig : { &twins.eager, &twins.lazy })
        rig->press (20.0f, 20.0f); // off the cube: the view spins
    for (int i = 1; i <= 10; ++i)
    {
        for (auto* rig : { &twins.eager, &twins.lazy })
            rig->drag (20.0f + 6.0f * (float) i, 20.0f + 2.0f * (float) i);
        twins.tick();
    }
    for (auto* rig : { &twins.eager, &twins.lazy })
        rig->release (80.0f, 40.0f);
    const int afterSpin = twins.paints;
    EXPECT_GE (afterSpin, 10);
    twins.run (60);
    EXPECT_LE (twins.paints - afterSpin, 1);
}

TEST (CubeViewIdle, ThrowedDripsRepaintOnlyWhileTheirPictureMoves)
{
    const ThemeGuard guard (themeThrowed);
    TwinViews twins;
    twins.strayEvery = 7;
    twins.command (move (0, 1, 1)); // the turn kicks the drips
    twins.run (240);                // 3.8 s: the drips swing out and settle
    EXPECT_GT (twins.paints, 30);
    EXPECT_LT (twins.paints, twins.ticks);
    EXPECT_GT (twins.partialPaints, 10); // only the syrup's area, once the turn is over
}

TEST (CubeViewIdle, TheRetroClockRepaintsOnceASecond)
{
    const ThemeGuard guard (themeRetro);
    TwinViews twins;
    twins.run (5 * 63); // 5.04 s from 21:59:58.000, across a minute's and an hour's turn on the clock
    EXPECT_EQ (twins.paints, 5);

    // Strips of the view painted unasked in between never leave the clock behind (the strip does
    // not reach the clock line, so the tick still repaints the whole view at each new second).
    TwinViews strays;
    strays.strayEvery = 5;
    strays.run (5 * 63);
    EXPECT_EQ (strays.paints, 5);
}

TEST (CubeViewIdle, AThemeOrSizeChangeRepaintsAStillCube)
{
    const ThemeGuard guard (themeArcade);
    TwinViews twins;
    twins.run (3);
    const int still = twins.paints;
    setTheme (themeAcid);
    twins.tick();
    EXPECT_EQ (twins.paints, still + 1);
    for (auto* rig : { &twins.eager, &twins.lazy })
        rig->view.setSize (CubeViewRig::width - 40, CubeViewRig::height);
    twins.lazyRepaints.take(); // the resize asks for its own repaint
    twins.tick();
    EXPECT_EQ (twins.paints, still + 2);
    twins.run (10);
    EXPECT_EQ (twins.paints, still + 2);
}

TEST (CubeViewIdle, ACoveredViewAnimatesWithoutRepainting)
{
    CubeViewRig rig;
    rig.view.setVisible (true);
    auto& repaints = countRepaints (rig.view);
    rig.processor->pushCommand (move (0, 1, 1));
    rig.processor->drainCommandsIfIdle();
    rig.view.pumpEvents (false);
    EXPECT_TRUE (rig.view.turning);
    rig.now += 1.0;
    rig.view.pumpEvents (false);
    EXPECT_FALSE (rig.view.turning);
    EXPECT_EQ (repaints.take(), 0);
}

//==============================================================================
namespace
{
    struct IdleEditor : ::testing::Test
    {
        ScopedDataFolder data;
        TorvelinProcessor processor;

        IdleEditor()
        {
            setSetting ("winScale2", "1.000");
            setSetting ("tour_done", "1");
            setSetting ("usage_ok", "0"); // no consent bar comes up in the middle
            usage::resetForTesting();
        }
        ~IdleEditor() override { setTheme (themeArcade); }
    };

    juce::Image paintContentAt (TorvelinEditor& e, float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1080 * scale), juce::roundToInt (860 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        e.content.paint (g);
        return image;
    }

    juce::Image paintBackdropAt (TorvelinEditor& e, float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1080 * scale), juce::roundToInt (860 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        e.paintBackdrop (g);
        return image;
    }
}

TEST_F (IdleEditor, AnIdleTickRepaintsNothing)
{
    auto editor = makeEditor (processor);
    for (int i = 0; i < 5; ++i)
        editor->timerCallback();
    // What a window would paint (headless nothing is painted unless asked).
    (void) editor->content.createComponentSnapshot (editor->content.getLocalBounds());
    auto& cube = countRepaints (editor->cubeView);
    auto& meters = countRepaints (editor->litMeters);
    auto& row = countRepaints (editor->seqRow);
    // Every other child gets a counter of its own (a second counter would delete the first).
    std::vector<std::pair<juce::Component*, RepaintCounter*>> children;
    for (auto* child : editor->content.getChildren())
        if (child != &editor->cubeView && child != &editor->litMeters && child != &editor->seqRow)
            children.emplace_back (child, &countRepaints (*child));
    auto& content = countRepaints (editor->content);
    for (int i = 0; i < 60; ++i)
        editor->timerCallback();
    EXPECT_EQ (cube.take(), 0);
    EXPECT_EQ (meters.take(), 0);
    EXPECT_EQ (row.take(), 0);
    EXPECT_EQ (content.take(), 0);
    for (auto& [child, counter] : children)
        EXPECT_EQ (counter->take(), 0) << child->getName() << " " << typeid (*child).name();
}

TEST_F (IdleEditor, UnderAFullPageTheCubeIsNotRepaintedEvenWhileItTurns)
{
    auto editor = makeEditor (processor);
    editor->timerCallback();
    for (auto open : { std::function<void()> ([&] { editor->showMixPanel (true); }),
                       std::function<void()> ([&] { editor->showVideoPanel (true); }) })
    {
        open();
        auto& cube = countRepaints (editor->cubeView);
        editor->solve();
        editor->shuffle();
        for (int i = 0; i < 30; ++i)
            editor->timerCallback();
        EXPECT_EQ (cube.take(), 0);
        editor->showMixPanel (false);
        editor->showVideoPanel (false);
        editor->cubeView.setCachedComponentImage (nullptr);
    }
}

TEST_F (IdleEditor, TheBackdropIsDrawnOnceAndBlittedWithTheSamePixels)
{
    auto editor = makeEditor (processor);
    editor->timerCallback();
    for (int theme : { (int) themeArcade, (int) themeRetro, (int) themeSketch, (int) themeGoldenBeach, (int) themeSlate, (int) themeKyoto })
    {
        setTheme (theme);
        editor->applyTheme();
        for (float scale : { 1.0f, 1.15f, 1.3f })
        {
            const int draws = editor->backdropDraws;
            const auto cached = paintContentAt (*editor, scale);
            EXPECT_EQ (editor->backdropDraws, draws + 1) << theme << " " << scale;
            const auto again = paintContentAt (*editor, scale);
            EXPECT_EQ (editor->backdropDraws, draws + 1) << theme << " " << scale;
            EXPECT_TRUE (samePixels (cached, again));
            EXPECT_TRUE (samePixels (cached, paintBackdropAt (*editor, scale))) << theme << " " << scale;
        }
    }
}

TEST_F (IdleEditor, EveryWindowScaleBlitsTheCachedBackdrop)
{
    // A scale without an exact inverse would fall back to painting directly (no cache draw).
    auto editor = makeEditor (processor);
    editor->timerCallback();
    for (float scale : { 0.6f, 0.65f, 0.75f, 0.85f, 0.926f, 1.0f, 1.1f, 1.15f, 1.2f, 1.3f, 1.5f, 1.6f, 2.0f, 2.3f })
    {
        const int draws = editor->backdropDraws;
        const auto cached = paintContentAt (*editor, scale);
        EXPECT_EQ (editor->backdropDraws, draws + 1) << scale;
        EXPECT_TRUE (samePixels (cached, paintBackdropAt (*editor, scale))) << scale;
    }
}

TEST_F (IdleEditor, TheBackdropFollowsThePageAndTheTheme)
{
    auto editor = makeEditor (processor);
    editor->timerCallback();
    (void) paintContentAt (*editor, 1.0f);
    const int draws = editor->backdropDraws;
    editor->selectFxMode (7); // the vocal page: no panel frames, no captions
    (void) paintContentAt (*editor, 1.0f);
    EXPECT_EQ (editor->backdropDraws, draws + 1);
    editor->selectFxMode (0);
    setTheme (themeMono);
    editor->applyTheme();
    const auto shown = paintContentAt (*editor, 1.0f);
    EXPECT_EQ (editor->backdropDraws, draws + 2);
    EXPECT_TRUE (samePixels (shown, paintBackdropAt (*editor, 1.0f)));
}

TEST_F (IdleEditor, TheCubesBackdropBehindTheViewShowsTheSamePicture)
{
    // The editor draws the cube view's backdrop into its cached picture and the view draws only
    // the cube: the screen shows what the view drawing its own backdrop shows.
    auto editor = makeEditor (processor);
    editor->timerCallback();
    auto& view = editor->cubeView;
    for (int theme : { (int) themeArcade, (int) themeMono, (int) themeGoldenBeach, (int) themeKyoto, (int) themeChristmas })
    {
        setTheme (theme);
        editor->applyTheme();
        for (float scale : { 1.0f, 1.15f, 0.85f })
        {
            auto shot = [&] (bool behind) {
                // The whole content from its own origin, as the window paints it.
                view.backdropBehind = behind;
                return editor->content.createComponentSnapshot (editor->content.getLocalBounds(), true, scale);
            };
            const auto own = shot (false), behind = shot (true);
            int differ = 0, most = 0;
            for (int y = 0; y < own.getHeight(); ++y)
                for (int x = 0; x < own.getWidth(); ++x)
                {
                    const auto a = own.getPixelAt (x, y), b = behind.getPixelAt (x, y);
                    const int d = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                              std::abs (a.getBlue() - b.getBlue()));
                    differ += d > 0 ? 1 : 0;
                    most = juce::jmax (most, d);
                }
            EXPECT_EQ (differ, 0) << themeTable[(size_t) theme].name << " " << scale << " most " << most;
            EXPECT_TRUE (editor->cubeBackdropBehind());
        }
    }
    for (int theme : { (int) themeVector, (int) themeRetro, (int) themeSketch, (int) themeThrowed, (int) themeSlate, (int) themeSession })
    {
        setTheme (theme);
        EXPECT_FALSE (editor->cubeBackdropBehind()) << theme; // they draw their own pictures or none
    }
}

TEST_F (IdleEditor, TheEditorFillsOnlyWhereTheContentDoesNotReach)
{
    auto editor = makeEditor (processor);
    editor->getConstrainer()->setFixedAspectRatio (0.0);
    editor->setSize (1080, 900); // the content covers the top 860 rows
    juce::Image image (juce::Image::ARGB, 1080, 900, true);
    {
        juce::Graphics g (image);
        editor->paint (g);
    }
    EXPECT_EQ (argbAt (image, 540, 880), currentPalette.background.getARGB());
    EXPECT_EQ (argbAt (image, 540, 859), currentPalette.background.getARGB()); // the content's edge row, under it
    EXPECT_EQ (argbAt (image, 540, 430), 0u);
    EXPECT_EQ (argbAt (image, 5, 5), 0u);
}
