// The editor as a user meets it: the stand-in pages show and close and trap nothing, menus and
// tooltips take the theme and open inside the editor, the status line fits its cell, the tour
// holds the keys while it shows and its NEXT stands out in every theme, and the standalone
// program's sequencer says when no audio runs.
#include "support/ImageProbe.h"
#include "support/NativeWindow.h"
#include "support/OverlayRig.h"
#include "support/ThemeChecks.h"

#include "editor/HostKeys.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemeLookAndFeels.h"
#include "editor/theme/ThemePalette.h"
#include "platform/JuceCompat.h"
#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

#include <functional>

using namespace torvelin;
using namespace torvelin::test;

namespace
{
    // Common ground for these tests: the settings are written in the constructor, so they are in
    // place before a test body or a derived SetUp opens an editor.
    struct InUse : OverlayRig
    {
        InUse()
        {
            // A finished tour is recorded under this key as "1", so the tour counts as already
            // seen; tests that need it start it themselves.
            setSetting ("tour_done", "1");
            setSetting ("usage_ok", "0");
            usage::resetForTesting();
        }
    };

    // Finds what a click in the middle of the child would hit: the child itself when nothing
    // covers it, or the page lying on top. The child's bounds are used as content coordinates, so
    // it must be a direct child of the content.
    juce::Component* topChildAt (TorvelinEditor& e, juce::Component& child)
    {
        return e.content.getComponentAt (child.getBounds().getCentre());
    }

    // A stand-in page, opened and closed through the editor.
    struct StandIn
    {
        const char* title;
        // Asked anew at each use, because opening and closing replaces the editor's pointer; null
        // means the page is closed.
        std::function<StandInPage*()> page;
        // Works as a toggle: called while the page is up, it closes it.
        std::function<void()> open;   // the opening button's action
        juce::TextButton* button;     // null: opened by a chip of the vocal page
    };

    // The lambdas hold the editor by reference, so the list must not outlive it. The first and
    // third entries watch the same mixPanel through two different openers, so a test over the list
    // covers both ways in.
    std::vector<StandIn> standIns (TorvelinEditor& e)
    {
        return { { "MIX RACK", [&e] { return (StandInPage*) e.mixPanel.get(); }, [&e] { e.mixButton.onClick(); }, &e.mixButton },
                 { "MAKE A VIDEO", [&e] { return (StandInPage*) e.videoPanel.get(); }, [&e] { e.videoButton.onClick(); }, &e.videoButton },
                 { "MIX RACK", [&e] { return (StandInPage*) e.mixPanel.get(); }, [&e] { e.vocalView->onOpenMixRack(); }, nullptr } };
    }
}

TEST_F (InUse, AStandInPageShowsItsTitleAndAnXOnTheThemesBackground)
{
    auto editor = open();
    auto& e = *editor;
    e.timerCallback();
    for (int theme : { (int) themeArcade, (int) themeSketch, (int) themeSlate, (int) themeKyoto })
    {
        setTheme (theme);
        // setTheme changes the current palette; applyTheme makes the open editor take it up, so
        // both are needed before any pixel is compared with currentPalette.
        e.applyTheme();
        for (const auto& s : standIns (e))
        {
            s.open();
            auto* page = s.page();
            ASSERT_NE (page, nullptr) << s.title;
            EXPECT_EQ (page->title, s.title);
            // JUCE skips painting what lies behind an opaque component, so the page has to fill
            // all of its bounds itself; the pixels sampled below check that it does.
            EXPECT_TRUE (page->isOpaque());
            EXPECT_EQ (page->getBounds(), e.content.getLocalBounds());
            // The X spans x 1018 to 1062, which leaves 18 pixels to the right edge of the 1080
            // wide content, the same as its gap at the top.
            EXPECT_EQ (page->closeButton.getBounds(), juce::Rectangle<int> (1080 - 62, 18, 44, 44));

            const auto shot = e.content.createComponentSnapshot (e.content.getLocalBounds(), true, 1.0f);
            // The background everywhere but the title and the X: the cube page is gone.
            for (auto at : { juce::Point<int> (540, 430), juce::Point<int> (20, 840), juce::Point<int> (1060, 840),
                             juce::Point<int> (300, 330) })
                EXPECT_EQ (argbAt (shot, at.x, at.y), currentPalette.background.getARGB()) << s.title << " " << theme;
            // This strip ends at x 336, far left of the X at 1018, so any ink found in it comes
            // from the title.
            EXPECT_GT (inkedPixels (shot.getClippedImage ({ 36, 18, 300, 44 })), 0);
            s.open(); // the opening button again closes it
            EXPECT_EQ (s.page(), nullptr) << s.title;
            // The chip's entry puts the effect mode back to 0, so the next theme's round starts
            // from the same page.
            if (s.button == nullptr)
                e.selectFxMode (0);
        }
    }
}

TEST_F (InUse, XEscapeAndTheOpeningButtonCloseAStandInAndThenSolveSolves)
{
    auto editor = open();
    auto& e = *editor;
    std::vector<CubeCommand> sent;
    // Commands are collected here in place of the editor's own sending, so the test sees exactly
    // what a button asks for without watching the cube.
    e.sendCommand = [&sent] (const CubeCommand& c) { sent.push_back (c); };
    e.timerCallback();

    enum class Way { cross, escape, button };
    for (const auto& s : standIns (e))
    {
        // The chip has no opening button to press again, so it takes no part in the three ways of
        // closing.
        if (s.button == nullptr)
            continue;
        // Each round opens the page afresh, so every way of closing is tried on a new page and
        // must leave the editor usable for the next.
        for (auto way : { Way::cross, Way::escape, Way::button })
        {
            s.open();
            ASSERT_NE (s.page(), nullptr);
            // While it is up nothing of the cube page takes a click.
            EXPECT_EQ (topChildAt (e, e.solveButton), s.page());
            // Two spots are probed, a small button and the large cube view, since a page that left
            // either uncovered would let clicks through to it.
            EXPECT_EQ (topChildAt (e, e.cubeView), s.page());

            if (way == Way::cross)
                s.page()->closeButton.onClick();
            else if (way == Way::escape)
                EXPECT_TRUE (s.page()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            else
                s.open();
            // Pending messages run before the check, so the same check holds for a way of closing
            // that finishes through the message loop.
            runMessages();
            EXPECT_EQ (s.page(), nullptr) << s.title;

            // The same probe as before now has to give the button itself; a page merely hidden
            // from sight but still taking hits would fail here.
            EXPECT_EQ (topChildAt (e, e.solveButton), &e.solveButton);
            // Drops whatever opening and closing may have sent, so the count of one belongs to the
            // SOLVE click alone.
            sent.clear();
            e.solveButton.onClick();
            // Fatal on purpose: with nothing sent, reading the first element below would run off
            // an empty vector.
            ASSERT_EQ (sent.size(), 1u);
            EXPECT_EQ (sent[0].type, cmdSolve);
        }
    }
}

TEST_F (InUse, AStandInKeepsTheKeysOnlyWhileItIsUp)
{
    auto editor = open();
    editor->showVideoPanel (true);
    EXPECT_TRUE (editor->videoPanel->getWantsKeyboardFocus());
    EXPECT_TRUE (keepsKeys (editor->videoPanel.get()));
    // The page has the focus but returns false for Space, so the key stays free to travel on, and
    // the page stays open.
    EXPECT_FALSE (editor->videoPanel->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_NE (editor->videoPanel, nullptr);
}

//==============================================================================
TEST_F (InUse, MenusOpenInsideTheEditorInItsLookAndFeel)
{
    auto editor = open();
    auto& e = *editor;
    // The parent is worked out from the menu's target component, so buttons, the sequencer row and
    // combo boxes are all tried; each must lead to the content.
    for (juce::Component* target : std::initializer_list<juce::Component*> { &e.themeButton, &e.sizeButton, &e.patternButton,
                                                                            &e.seqRow, &e.modeBox, &e.rateBox })
        EXPECT_EQ (menuParentFor (juce::PopupMenu::Options().withTargetComponent (target)), &e.content);

    // A component outside any editor opens its menus on the desktop; a parent given wins.
    juce::TextButton alone;
    // Null is JUCE's answer for no parent, which gives the menu a desktop window of its own.
    EXPECT_EQ (menuParentFor (juce::PopupMenu::Options().withTargetComponent (&alone)), nullptr);
    EXPECT_EQ (menuParentFor (juce::PopupMenu::Options().withTargetComponent (&e.themeButton).withParentComponent (&alone)), &alone);

    // Every themed look-and-feel answers the same.
    const auto options = juce::PopupMenu::Options().withTargetComponent (&e.themeButton);
    // JUCE asks the look-and-feel in use for the menu's parent, so a single theme's look that did
    // not pass the question on would send its menus to the desktop.
    for (juce::LookAndFeel* look : std::initializer_list<juce::LookAndFeel*> { &e.plainLookAndFeel, &e.vectorLookAndFeel,
                                                                             &e.retroLookAndFeel, &e.sketchLookAndFeel,
                                                                             &e.dawLookAndFeel })
        EXPECT_EQ (look->getParentComponentForMenuOptions (options), &e.content);
}

namespace
{
    // A menu window open inside the content (JUCE names it "menu").
    juce::Component* openMenuWindow (TorvelinEditor& e)
    {
        // Only direct children of the content are searched, so a menu that opened on the desktop
        // counts as not found. Hidden windows are passed over.
        for (auto* c : e.content.getChildren())
            if (c->getName() == "menu" && c->isVisible())
                return c;
        return nullptr;
    }
}

namespace
{
    // The editor in a window of its own on the display, with the window's focus.
    struct GuiInUse : InUse
    {
        // Held by the fixture rather than the test body, so TearDown can take the window down even
        // after a fatal failure.
        std::unique_ptr<TorvelinEditor> editor;

        void SetUp() override
        {
            // Skipping here returns from SetUp and leaves out the test body, but TearDown still
            // runs, with the editor still null.
            if (! hasMainDisplay())
                GTEST_SKIP() << "no display";
            native::ignoreXErrors();
            editor = open();
            editor->addToDesktop (0);
            editor->setVisible (true);
            // Focus arrives from the window system in its own time, so it is asked for again on
            // every round, at most 100 times. Running out of rounds is not a failure here; a test
            // that needs the focus has to check it.
            for (int i = 0; i < 100 && ! (editor->getPeer() != nullptr && editor->getPeer()->isFocused()); ++i)
            {
                if (editor->getPeer() != nullptr)
                    editor->getPeer()->grabFocus();
                runMessages (10);
            }
        }

        void TearDown() override
        {
            // The null check covers a skipped SetUp. The window leaves the desktop before the
            // editor is deleted, and the messages run afterwards clear what was still queued
            // before the next test begins.
            if (editor != nullptr && editor->isOnDesktop())
                editor->removeFromDesktop();
            editor.reset();
            runMessages();
        }
    };
}

TEST_F (GuiInUse, EveryMenuTakesTheThemeOfTheEditor)
{
    auto& e = *editor;

    const std::pair<const char*, std::function<void()>> menus[] = {
        { "THEME", [&] { e.themeButton.onClick(); } },
        { "size", [&] { e.sizeButton.onClick(); } },
        { "PATTERN", [&] { e.patternButton.onClick(); } },
        { "mode box", [&] { e.modeBox.showPopup(); } },
    };
    for (int theme : { (int) themeArcade, (int) themeVector, (int) themeRetro, (int) themeSketch, (int) themeSlate })
    {
        setTheme (theme);
        e.applyTheme();
        for (const auto& [name, show] : menus)
        {
            show(); // the window is made at once; the message loop would let it fade in
            auto* menu = openMenuWindow (e);
            // Goes into the failure message only: the name of each child of the content, with +
            // for visible and - for hidden.
            juce::String names;
            for (auto* c : e.content.getChildren())
                names << c->getName() << (c->isVisible() ? "+ " : "- ");
            ASSERT_NE (menu, nullptr) << name << " " << theme << " " << names;
            // Addresses are compared, so the menu must use the very look-and-feel object the
            // editor uses, not just one of the same class.
            EXPECT_EQ (&menu->getLookAndFeel(), &e.getLookAndFeel()) << name << " " << theme;
            // Off the items, at the window's inner edge, the menu shows its background: the theme's
            // panel (SKETCH's paper; the DAW look paints its own grey), never JUCE's stock ff323e44.
            const auto shot = menu->createComponentSnapshot (menu->getLocalBounds(), false, 1.0f);
            // One pixel, 8 in from the right and bottom edges. The colour checks below allow a
            // small tolerance instead of asking for exact equality.
            const auto edge = juce::Colour (argbAt (shot, shot.getWidth() - 8, shot.getHeight() - 8));
            if (theme == themeSlate)
            {
                EXPECT_TRUE (near (edge, juce::Colour (0xff353d42), 4)) << name; // the DAW look's own grey
            }
            else
            {
                EXPECT_FALSE (near (edge, juce::Colour (0xff323e44), 6)) << name << " " << theme;
            }
            if (theme == themeSketch)
            {
                EXPECT_TRUE (near (edge, juce::Colour (0xfff2f0ea), 4)) << name;
            }
            else if (theme == themeArcade)
            {
                EXPECT_TRUE (near (edge, currentPalette.panel, 4)) << name << " " << edge.toDisplayString (true) << " " << currentPalette.panel.toDisplayString (true);
            }
            // The menu must be gone before the next round, or openMenuWindow could find this one
            // and test it again under the next entry's name.
            juce::PopupMenu::dismissAllActiveMenus();
            runMessages (30);
            EXPECT_EQ (openMenuWindow (e), nullptr);
        }
    }
}

//==============================================================================
TEST_F (InUse, TheEditorOwnsAThemedTooltipWindow)
{
    auto editor = open();
    // The parent is the editor itself, unlike the menus, whose parent is the content.
    EXPECT_EQ (editor->tooltipWindow.getParentComponent(), editor.get());
    EXPECT_EQ (TorvelinEditor::tooltipDelayMs, 700);
    for (int theme = 0; theme < numThemes; ++theme)
    {
        setTheme (theme);
        editor->applyTheme();
        // The palette changes with every pass, so these lookups fail if applyTheme leaves the
        // previous theme's colours in place.
        EXPECT_EQ (editor->tooltipWindow.findColour (juce::TooltipWindow::backgroundColourId), currentPalette.panel) << theme;
        EXPECT_EQ (editor->tooltipWindow.findColour (juce::TooltipWindow::textColourId), currentPalette.text) << theme;
        EXPECT_EQ (&editor->tooltipWindow.getLookAndFeel(), &editor->getLookAndFeel()) << theme;
    }
    // The controls' tips are there to show.
    EXPECT_TRUE (editor->modeBox.getTooltip().startsWith ("STUDIO:"));
    EXPECT_TRUE (editor->mixButton.getTooltip().isNotEmpty());
}

//==============================================================================
TEST_F (InUse, TheStatusLineFitsItsCellOnOneLineInEveryTheme)
{
    auto editor = open();
    auto& e = *editor;
    e.timerCallback();
    // Which digits run widest depends on the theme's font, so both nines and eights are tried,
    // next to the texts for zero and the fixed line.
    const juce::String longest[] = { TorvelinEditor::statusText (48, 9999), TorvelinEditor::statusText (48, 8888),
                                     TorvelinEditor::statusText (36, 9999), TorvelinEditor::statusText (0, 0),
                                     TorvelinEditor::statusText (47, 8888), "TUNE + MIX FOR VOCALS" };
    for (int theme = 0; theme < numThemes; ++theme)
    {
        setTheme (theme);
        e.applyTheme();
        EXPECT_EQ (e.statusLabel.getBounds(), juce::Rectangle<int> (183, 70, 135, 30)) << theme;
        const float width = e.statusTextWidth();
        // The label is 135 wide and the text keeps 5 free on each side: 135 - 5 - 5 = 125.
        EXPECT_EQ (width, 125.0f);
        for (const auto& text : longest)
        {
            e.showStatusText (text);
            // Read after showStatusText, which chooses the font height to suit the text; a font
            // fetched earlier would belong to the previous line.
            const auto font = e.statusLabel.getFont();
            EXPECT_LE (compat::stringWidth (font, text), width) << text << " " << themeTable[(size_t) theme].name;
            // The height may shrink to make a line fit but may not grow past the themed 14.
            EXPECT_LE (font.getHeight(), themedFont (14.0f, juce::Font::bold).getHeight());
            // The label draws it whole on one line: no ellipsis, no second row of glyphs.
            juce::GlyphArrangement glyphs;
            // Laid out in the cell's inner area, 5 in from the left and 1 from the top, 125 by 28.
            // Two lines and squeezing to 0.7 are allowed, so a text too long would show as a wrap
            // or an ellipsis. An unchanged glyph count rules out the ellipsis, and equal baselines
            // of the first and last glyph rule out the wrap.
            glyphs.addFittedText (font, text, 5.0f, 1.0f, width, 28.0f, juce::Justification::centredLeft, 2, 0.7f);
            ASSERT_EQ (glyphs.getNumGlyphs(), text.length()) << text << " " << theme;
            EXPECT_FLOAT_EQ (glyphs.getGlyph (0).getBaselineY(), glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getBaselineY());
        }
    }
    // A short line keeps the full 14.
    setTheme (themeArcade);
    e.applyTheme();
    e.showStatusText ("CHAOS 0%");
    // Shrinking is per text: after the long lines above, a short one has to get the full height
    // back.
    EXPECT_EQ (e.statusLabel.getFont().getHeight(), themedFont (14.0f, juce::Font::bold).getHeight());
}

//==============================================================================
TEST_F (InUse, TheToursNextStandsOutFromItsOtherButtonsInEveryTheme)
{
    auto editor = open();
    auto& e = *editor;
    e.timerCallback();
    e.startTour (true);
    runMessages();
    ASSERT_NE (e.tourOverlay, nullptr);
    auto& tour = *e.tourOverlay;
    for (int card : { 0, 1, 12 })
    {
        tour.goToStep (card);
        for (int theme = 0; theme < numThemes; ++theme)
        {
            setTheme (theme);
            e.applyTheme();
            // Averages the whole button, caption included, into one opaque colour, so the
            // comparison is about how the button looks overall rather than about a single pixel.
            auto mean = [&] (juce::Button& b) {
                const auto shot = b.createComponentSnapshot (b.getLocalBounds(), false, 1.0f);
                const auto body = shot.getBounds();
                return juce::Colour::fromFloatRGBA ((float) meanChannel (shot, body, 0) / 255.0f, (float) meanChannel (shot, body, 1) / 255.0f,
                                                    (float) meanChannel (shot, body, 2) / 255.0f, 1.0f);
            };
            const auto next = mean (tour.nextButton);
            for (auto* other : { &tour.backButton, &tour.skipButton })
            {
                // A card may hide some of its buttons; a hidden one has nothing to stand out from.
                if (! other->isVisible())
                    continue;
                const auto o = mean (*other);
                // The differences of the three channels are added up. For example, 7 in each gives
                // 21 and passes, while 7, 7 and 6 give 20 and fail.
                const int distance = std::abs (next.getRed() - o.getRed()) + std::abs (next.getGreen() - o.getGreen())
                                     + std::abs (next.getBlue() - o.getBlue());
                EXPECT_GT (distance, 20) << other->getButtonText() << " card " << card << " " << themeTable[(size_t) theme].name;
            }
        }
    }
    e.startTour (false);
}

TEST_F (GuiInUse, TheTourTakesTheKeysAndGivesThemBack)
{
    auto& e = *editor;

    e.startTour (true);
    runMessages (50);
    ASSERT_NE (e.tourOverlay, nullptr);
    // This plain pointer is good only until Escape closes the tour; after that the test looks at
    // e.tourOverlay instead.
    auto* tour = e.tourOverlay.get();
    // With true, focus on a child of the overlay counts as well, so it does not matter which part
    // of the tour holds it.
    EXPECT_TRUE (tour->hasKeyboardFocus (true));
    ASSERT_EQ (tour->stepIndex, 0);

    // Keys enter through the window's peer, as real key presses do, so they reach the tour only if
    // it truly has the focus. Calling keyPressed directly would not show that.
    auto press = [&] (int key) { return e.getPeer()->handleKeyPress (juce::KeyPress (key)); };
    press (juce::KeyPress::rightKey);
    runMessages (50);
    EXPECT_EQ (tour->stepIndex, 1);
    press (juce::KeyPress::rightKey);
    runMessages (50);
    EXPECT_EQ (tour->stepIndex, 2);
    press (juce::KeyPress::leftKey);
    EXPECT_EQ (tour->stepIndex, 1);
    // Space is not the tour's: it goes on (to the host in a plug-in).
    EXPECT_FALSE (tour->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (tour->stepIndex, 1);

    press (juce::KeyPress::escapeKey);
    runMessages (50);
    EXPECT_EQ (e.tourOverlay, nullptr);
    EXPECT_EQ (getSetting ("tour_done", juce::var (0)).toString(), "1");
    // The keys went back: nothing of the editor holds them.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Focus may be nowhere or outside the editor's children. The editor component itself is not
    // counted by isParentOf.
    EXPECT_TRUE (focused == nullptr || ! e.isParentOf (focused));
}

//==============================================================================
TEST_F (InUse, TheStandaloneSequencerSaysWhenNoAudioRuns)
{
    // The processor's constructor picks up its wrapper type from this setting, so it is set just
    // before construction and put back right after, or processors made later would count as
    // standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto standalone = std::make_unique<TorvelinProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (standalone->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    // createEditor hands over ownership. The editor is declared after its processor, so it is
    // destroyed first even if an assertion ends the test early.
    std::unique_ptr<TorvelinEditor> editor (static_cast<TorvelinEditor*> (standalone->createEditor()));
    auto& e = *editor;
    const juce::String hint ("no audio running: the sequencer follows the audio");

    // The state is refreshed by the editor's tick, so each change below is followed by a
    // timerCallback before it is checked.
    e.timerCallback();
    EXPECT_FALSE (e.noAudioShown) << "RUN is off";
    EXPECT_NE (e.captions().front().first, hint);

    // RUN goes on while no block has been processed yet, and the hint needs both.
    standalone->setParameterPlain (ParamIds::seqRun, 1.0f);
    e.timerCallback();
    EXPECT_TRUE (e.noAudioShown);
    EXPECT_EQ (e.captions().front().first, hint);
    EXPECT_EQ (e.captions().front().second, juce::Rectangle<int> (42, 686, 996, 18));
    // Drawn in mutedText.
    const auto shot = e.content.createComponentSnapshot (e.captions().front().second, false, 1.0f);
    bool muted = false;
    // One pixel close to mutedText is enough. The edges of glyphs blend with the background, so
    // the search looks for a spot where the text colour comes through and stops at the first.
    for (int y = 0; y < shot.getHeight() && ! muted; ++y)
        for (int x = 0; x < shot.getWidth() && ! muted; ++x)
            muted = near (juce::Colour (argbAt (shot, x, y)), currentPalette.mutedText, 8);
    EXPECT_TRUE (muted);

    // Audio runs: the caption is the sequencer's own again.
    standalone->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    // A single block is enough for the next tick to take the audio as running.
    standalone->processBlock (block, midi);
    e.timerCallback();
    EXPECT_FALSE (e.noAudioShown);
    EXPECT_NE (e.captions().front().first, hint);
    // The standalone's editor is closed before the fixture opens another one on its own processor.
    editor.reset();

    // A plug-in in a stopped host keeps its caption.
    auto plugin = open();
    // The same situation as the hint's case, RUN on and no block processed in this test, but on a
    // processor that is not standalone: the wrapper type alone makes the difference.
    processor.setParameterPlain (ParamIds::seqRun, 1.0f);
    plugin->timerCallback();
    EXPECT_FALSE (plugin->noAudioShown);
}
