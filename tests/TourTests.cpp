// The guided tour: its start and end, the 13 cards and where they sit, the scrim and glow, the
// keys, and the THEMES card's preview.
#include "support/OverlayRig.h"
#include "support/RepaintCounter.h"

#include "editor/TourOverlay.h"
#include "editor/theme/ThemeFonts.h"
#include "platform/JuceCompat.h"
#include "presets/factory/FactoryPresets.h"

#include <cmath>

namespace
{
using namespace torvelin;
using namespace torvelin::test;
using R = juce::Rectangle<int>;
using RF = juce::Rectangle<float>;

// Opens real editors on the test rig and drives the tour through the calls its buttons, keys and
// timers make, then reads the overlay's own members and rendered pixels. Most tests go through
// openOnCard, which marks the tour as done so that it cannot start by itself, opens it by hand and
// jumps to a card. What happens at once is checked straight after the call, while what waits for a
// message needs runMessages first. Theme and settings live outside the editor, so tests that
// depend on them set them before opening, and tests of the saved flag put it back to "0" after
// openOnCard.
struct TourTest : OverlayRig
{
    // An editor with the tour open on a card (the first card comes with the next message).
    std::unique_ptr<TorvelinEditor> openOnCard (int card)
    {
        // With the flag at "1" the 600 ms automatic start stays out of the way, so the one tour in
        // play is the one started below. A test that asks whether the flag gets written must set
        // it to "0" again afterwards, or it would only find this value.
        setSetting ("tour_done", "1");
        auto editor = open();
        editor->startTour (true);
        runMessages();
        EXPECT_NE (editor->tourOverlay, nullptr);
        // GoogleTest's ASSERT macros return without a value, so they cannot be used in a function
        // that returns the editor. The failed EXPECT is followed by this test instead, which keeps
        // a missing overlay from being dereferenced.
        if (editor->tourOverlay != nullptr)
        {
            EXPECT_EQ (editor->tourOverlay->stepIndex, 0);
            editor->tourOverlay->goToStep (card);
        }
        return editor;
    }

    // The default of 0 makes a flag that was never written read the same as a stored "0", and the
    // cast turns the stored text "1" into the number 1.
    static int tourDone() { return (int) getSetting ("tour_done", juce::var (0)); }
};

//==============================================================================
TEST_F (TourTest, AFirstStartOpensTheTourSixHundredMillisecondsAfterTheEditor)
{
    // Taken before the editor is built, so the time measured from here is never shorter than the
    // editor's age. The lower bound of 600 ms further down therefore cannot fail just because
    // building the editor was slow.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto editor = open();
    EXPECT_EQ (editor->tourOverlay, nullptr);
    runMessages (400);
    // The editor was made after start, so while less than 600 ms have passed since start the tour
    // must not be up (a slow build, such as the sanitizer one, may take longer than that to get here).
    if (juce::Time::getMillisecondCounterHiRes() - start < 590.0)
    {
        // The guard stops at 590 rather than 600, which leaves 10 ms between reading the clock and
        // making this check.
        EXPECT_EQ (editor->tourOverlay, nullptr) << "not before 600 ms";
    }
    // The 10 seconds only limit a failing run; the loop ends as soon as the tour is there.
    // Messages have to be pumped because JUCE timers call back on the message thread.
    while (editor->tourOverlay == nullptr && juce::Time::getMillisecondCounterHiRes() - start < 10000.0)
        runMessages (10);
    ASSERT_NE (editor->tourOverlay, nullptr);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 600.0);

    auto& tour = *editor->tourOverlay;
    EXPECT_EQ (tour.getBounds(), R (0, 0, 1080, 860));
    EXPECT_EQ (tour.getParentComponent(), &editor->content);
    // JUCE keeps children in back-to-front order, so the last one is painted over the others and
    // is the first to be found by a mouse press.
    EXPECT_EQ (editor->content.getChildren().getLast(), &tour) << "in front of every child";
    EXPECT_EQ (tour.steps.size(), 13u);
    runMessages();
    EXPECT_EQ (tour.stepIndex, 0);
    // Showing the tour does not write the flag; finishing it does. A tour that was merely opened
    // thus comes up again in the next editor.
    EXPECT_EQ (tourDone(), 0);
}

// The delay is counted on the editor's clock by its tick, so a timer that runs out early (the
// timer thread counts a new timer's first period from its own last wake-up) cannot bring the tour
// up sooner; and a tour the user opened and closed before the delay does not come back.
TEST_F (TourTest, TheTourWaitsSixHundredMillisecondsOnTheEditorClock)
{
    auto editor = open();
    const juce::uint32 opened = editor->openTime;
    juce::uint32 now = opened;
    // The lambda holds now by reference, so each later assignment to now moves this editor's clock
    // without installing a new function.
    editor->millisecondClock = [&now] { return now; };
    // No messages run in this test, so the tick is only the calls below.

    for (const juce::uint32 at : { 0u, 300u, 599u })
    {
        now = opened + at;
        editor->timerCallback();
        EXPECT_EQ (editor->tourOverlay, nullptr) << "at " << at << " ms";
    }
    // Together with the 599 ms step above, this fixes the limit as inclusive: 599 elapsed is too
    // early and exactly 600 is enough.
    now = opened + 600;
    editor->timerCallback();
    ASSERT_NE (editor->tourOverlay, nullptr) << "at 600 ms";

    // "?" before the delay: the tour shows, and once closed it stays closed.
    auto early = open();
    early->millisecondClock = [&now] { return now; };
    // The clock variable still holds the first editor's time, so it is set from this editor's own
    // openTime before anything is pressed. At 100 ms the automatic start is still 500 ms away.
    now = early->openTime + 100;
    early->tourButton.onClick();
    ASSERT_NE (early->tourOverlay, nullptr);
    early->startTour (false);
    // Well past the 600 ms, so this tick would bring the tour up if opening it by hand had not
    // used up the automatic start.
    now = early->openTime + 2000;
    early->timerCallback();
    EXPECT_EQ (early->tourOverlay, nullptr);
}

TEST_F (TourTest, ADoneTourDoesNotStartByItselfButQuestionMarkStartsIt)
{
    setSetting ("tour_done", "1");
    auto editor = open();
    // 300 ms more than the delay, so an automatic start would have had time to show itself.
    runMessages (900);
    EXPECT_EQ (editor->tourOverlay, nullptr);

    editor->tourButton.onClick();
    ASSERT_NE (editor->tourOverlay, nullptr);
    EXPECT_FALSE (recorded ("click", "?")) << "\"?\" records no usage event";
}

TEST_F (TourTest, AnEditorClosedBeforeTheDelayLeavesNothingBehind)
{
    auto editor = open();
    runMessages (100);
    editor.reset();
    // Runs past the moment the closed editor's tour was due, so a callback that outlived the
    // editor would fire here, inside the test.
    runMessages (900);
    EXPECT_EQ (tourDone(), 0);
    // The next editor still starts the tour.
    auto next = open();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (next->tourOverlay == nullptr && juce::Time::getMillisecondCounterHiRes() - start < 10000.0)
        runMessages (10);
    EXPECT_NE (next->tourOverlay, nullptr);
}

TEST_F (TourTest, QuestionMarkDuringTheTourDoesNothing)
{
    auto editor = openOnCard (3);
    // Kept to compare identity: a restart would put another overlay in its place. The step index
    // is checked as well, since a restarted tour would be back on card 0.
    auto* tour = editor->tourOverlay.get();
    editor->tourButton.onClick();
    runMessages();
    EXPECT_EQ (editor->tourOverlay.get(), tour);
    EXPECT_EQ (tour->stepIndex, 3);
}

TEST_F (TourTest, StartingTheTourClosesTheVideoMaker)
{
    setSetting ("tour_done", "1");
    auto editor = open();
    editor->showVideoPanel (true);
    ASSERT_NE (editor->videoPanel, nullptr);
    editor->startTour (true);
    EXPECT_EQ (editor->videoPanel, nullptr);
    EXPECT_NE (editor->tourOverlay, nullptr);
}

//==============================================================================
TEST_F (TourTest, DoneSkipAndEscapeFinishTheTourAndItClosesWithTheNextMessage)
{
    struct Case { const char* name; int card; std::function<void (TourOverlay&)> act; };
    const Case cases[] = {
        { "NEXT on the last card", 12, [] (TourOverlay& t) { t.nextButton.onClick(); } },
        { "SKIP TOUR on card 0", 0, [] (TourOverlay& t) { t.skipButton.onClick(); } },
        { "SKIP TOUR on card 6", 6, [] (TourOverlay& t) { t.skipButton.onClick(); } },
        { "Esc", 4, [] (TourOverlay& t) { EXPECT_TRUE (t.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); } },
    };
    for (const auto& c : cases)
    {
        // Each case needs an editor of its own, because finishing the tour removes the overlay the
        // next case would act on.
        auto editor = openOnCard (c.card);
        // openOnCard left the flag at "1"; from "0", the "1" expected below can only come from the
        // action itself.
        setSetting ("tour_done", "0");
        auto& repaints = countRepaints (editor->content);
        c.act (*editor->tourOverlay);
        EXPECT_EQ (getSetting ("tour_done", {}).toString(), "1") << c.name;
        // The button whose onClick is running belongs to the overlay, so deleting the overlay
        // inside the handler would destroy the object that is still executing. Until the next
        // message it stays alive with a step index of -1, which stands for no card.
        ASSERT_NE (editor->tourOverlay, nullptr) << c.name << ": deleted on the next message, not in the handler";
        EXPECT_EQ (editor->tourOverlay->stepIndex, -1) << c.name;
        // Repaints caused by the action itself are dropped, so the count below covers only the
        // message that removes the overlay. The content must be repainted then, or the scrim would
        // stay on screen.
        repaints.whole = 0;
        runMessages();
        EXPECT_EQ (editor->tourOverlay, nullptr) << c.name;
        EXPECT_GE (repaints.whole, 1) << c.name;
        editor->content.setCachedComponentImage (nullptr);
    }
}

TEST_F (TourTest, ArrowKeysStepThroughTheCards)
{
    auto editor = openOnCard (0);
    auto& tour = *editor->tourOverlay;
    const juce::KeyPress left (juce::KeyPress::leftKey), right (juce::KeyPress::rightKey);

    // A false return means the key was not used, so JUCE can offer it to other components and on
    // to the host.
    EXPECT_FALSE (tour.keyPressed (left)) << "nothing before the first card";
    EXPECT_EQ (tour.stepIndex, 0);

    // The right arrow clicks NEXT, which answers with the next message.
    EXPECT_TRUE (tour.keyPressed (right));
    runMessages();
    EXPECT_EQ (tour.stepIndex, 1);
    EXPECT_TRUE (tour.keyPressed (right));
    runMessages();
    EXPECT_EQ (tour.stepIndex, 2);
    // Going back happens inside the call, unlike the right arrow's click, so the card is checked
    // without running messages.
    EXPECT_TRUE (tour.keyPressed (left));
    EXPECT_EQ (tour.stepIndex, 1);

    // Keys with shift, ctrl or alt, and every other key, are the host's.
    for (const auto& key : { juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0),
                             juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::ctrlModifier, 0),
                             juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0),
                             juce::KeyPress (juce::KeyPress::spaceKey), juce::KeyPress ('a') })
        EXPECT_FALSE (tour.keyPressed (key)) << key.getTextDescription();
    // A click started by mistake would only arrive with a message, so messages run before the card
    // is checked.
    runMessages();
    EXPECT_EQ (tour.stepIndex, 1);
    EXPECT_NE (editor->tourOverlay, nullptr);
}

TEST_F (TourTest, APressOnTheScrimOrInTheHoleReachesNothingBelow)
{
    auto editor = openOnCard (1);
    auto& tour = *editor->tourOverlay;
    // Makes sure the first point below really lies in the hole, here at its centre. The other two
    // points are on the scrim, so both kinds of place are covered.
    ASSERT_TRUE (tour.targetArea().contains (310, 330));
    // Where a press lands is the component the content finds there.
    for (const auto& at : { juce::Point<int> (310, 330), juce::Point<int> (50, 50), juce::Point<int> (700, 780) })
        EXPECT_EQ (editor->content.getComponentAt (at), &tour) << at.toString();
    EXPECT_EQ (editor->content.getComponentAt (tour.nextButton.getBounds().getCentre()), &tour.nextButton);
}

TEST_F (TourTest, ClosingTheEditorDuringThePreviewPutsTheThemeBackAndLeavesTheTourUndone)
{
    // The other preview test starts from themeArcade. A different start here shows that closing
    // brings back the theme in use when the card was entered, not one fixed theme.
    setTheme (themeAcid);
    auto editor = openOnCard (11);
    setSetting ("tour_done", "0");
    ASSERT_NE (editor->previewTimer, nullptr);
    // Calls the timer's function directly, so the first theme change happens now instead of after
    // the timer's interval.
    editor->previewTimer->fn();
    ASSERT_EQ (currentThemeIndex, themeMono);
    editor.reset();
    EXPECT_EQ (currentThemeIndex, themeAcid);
    EXPECT_EQ (tourDone(), 0);
}

TEST_F (TourTest, TheThemesCardChangesTheThemeAfterASecondAndLeavingItRestoresTheStartTheme)
{
    auto editor = openOnCard (10);
    EXPECT_EQ (editor->previewTimer, nullptr);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor->tourOverlay->goToStep (11);
    ASSERT_NE (editor->previewTimer, nullptr);
    // The first change comes a period later. The wall clock is not held to it here: the timer
    // thread counts a new timer's first period from its own last wake-up, which on a loaded machine
    // can lie well before the card was entered.
    EXPECT_EQ (editor->previewTimer->getTimerInterval(), 1100);
    EXPECT_EQ (currentThemeIndex, themeArcade);
    // Polls every 10 ms, far below the 1100 ms period, so the loop normally stops on the first
    // change, before the preview moves on to a second theme.
    while (currentThemeIndex == themeArcade && juce::Time::getMillisecondCounterHiRes() - start < 10000.0)
        runMessages (10);
    EXPECT_EQ (currentThemeIndex, themeUltraviolet);

    editor->tourOverlay->goToStep (12);
    // The theme is back as soon as goToStep returns, with no message in between, and the timer is
    // gone too, so no late tick can change the theme again.
    EXPECT_EQ (currentThemeIndex, themeArcade);
    EXPECT_EQ (editor->previewTimer, nullptr);
}

//==============================================================================
TEST_F (TourTest, TheWelcomeCardSitsInTheMiddleWithoutAHole)
{
    auto editor = openOnCard (0);
    auto& tour = *editor->tourOverlay;
    EXPECT_TRUE (tour.targetArea().isEmpty());
    const float th = tour.bodyLayout.getHeight();
    // The expected card is built from this measured height, so without this check an empty text
    // layout would satisfy the formulas below as well.
    EXPECT_GT (th, 30.0f);
    // A = 1080 - 32 = 1048, V = 860 - 32 = 828.
    EXPECT_EQ (tour.cardArea, RF (310.0f, 414.0f + 16.0f - (th + 166.0f) / 2.0f, 460.0f, th + 166.0f));
    EXPECT_EQ (tour.counterText(), juce::String (juce::CharPointer_UTF8 ("QUICK TOUR \xc2\xb7 ABOUT A MINUTE")));
    EXPECT_FALSE (tour.backButton.isVisible());
    EXPECT_TRUE (tour.skipButton.isVisible());
    EXPECT_EQ (tour.nextButton.getButtonText(), "START THE TOUR");
    EXPECT_EQ (tour.nextButton.getWidth(), 190);
    EXPECT_EQ (tour.steps[0].title, "WELCOME TO TORVELIN");
    EXPECT_EQ (tour.steps[12].title, "YOU'RE SET");
}

TEST_F (TourTest, TheCubeCardCutsTheCubeOutAndSitsRightOfIt)
{
    auto editor = openOnCard (1);
    auto& tour = *editor->tourOverlay;
    ASSERT_EQ (editor->cubeView.getBounds(), R (18, 100, 584, 460));
    // The hole is the cube's bounds drawn in by 22 at each side and 12 at top and bottom: 18 + 22
    // = 40, 584 - 44 = 540, 100 + 12 = 112 and 460 - 24 = 436.
    EXPECT_EQ (tour.targetArea(), R (40, 112, 540, 436));
    const float ch = tour.bodyLayout.getHeight() + 166.0f;
    // The hole ends at 40 + 540 = 580 and the card starts 20 further right. Its vertical middle is
    // the hole's, 112 + 436 / 2 = 330.
    EXPECT_EQ (tour.cardArea, RF (600.0f, 330.0f - ch / 2.0f, 400.0f, ch));
    EXPECT_EQ (tour.counterText(), "1 / 12");
    EXPECT_EQ (tour.nextButton.getButtonText(), "NEXT");

    // The button row: 40 high at the card's bottom margin; NEXT right, BACK 8 left of it, SKIP left.
    const int x0 = juce::roundToInt (tour.cardArea.getX() + 24.0f);
    // Top and inner height are rounded separately, because rounding their sum once can differ by a
    // pixel. The inner width is 400 - 48 = 352, which puts x0 at 624, NEXT at 866 and BACK at 768,
    // so SKIP, ending at 744, stays clear of BACK.
    const int y = juce::roundToInt (tour.cardArea.getY() + 24.0f) + juce::roundToInt (ch - 48.0f) - 40;
    EXPECT_EQ (tour.nextButton.getBounds(), R (x0 + 352 - 110, y, 110, 40));
    EXPECT_EQ (tour.backButton.getBounds(), R (x0 + 352 - 110 - 8 - 90, y, 90, 40));
    EXPECT_EQ (tour.skipButton.getBounds(), R (x0, y, 120, 40));
    EXPECT_TRUE (tour.backButton.isVisible());
}

TEST_F (TourTest, TheLevelsCardTakesInTheCaptionsAboveTheKnobs)
{
    auto editor = openOnCard (7);
    auto& e = *editor;
    const auto sliders = e.intensitySlider.getBounds().getUnion (e.mixKnob.getBounds())
                             .getUnion (e.outKnob.getBounds()).getUnion (e.hissKnob.getBounds());
    const auto target = e.tourOverlay->steps[7].target();
    EXPECT_EQ (target, R (632, 546, 426, 112));
    // withTop moves the top edge and keeps the bottom, so the area grows by the 18 px of the
    // captions: the controls alone span y 564 to 658, and the target 546 to 658, which is 112
    // high.
    EXPECT_EQ (target, sliders.withTop (sliders.getY() - 18));
    EXPECT_EQ (e.tourOverlay->counterText(), "7 / 12");
}

TEST_F (TourTest, TheSequencerCardFallsBackToTheMiddleOnTheVocalPage)
{
    auto editor = openOnCard (9);
    auto& tour = *editor->tourOverlay;
    EXPECT_EQ (tour.steps[9].target(), R (34, 712, 1004, 124));
    EXPECT_FALSE (tour.targetArea().isEmpty());

    editor->setVocalMode (true);
    // target() works out the area when it is called, so it follows the page switch at once. The
    // overlay's own targetArea is checked only after goToStep has entered the card again.
    EXPECT_TRUE (tour.steps[9].target().isEmpty());
    tour.goToStep (9);
    EXPECT_TRUE (tour.targetArea().isEmpty());
    EXPECT_EQ (tour.cardArea.getX(), 310.0f);
    EXPECT_EQ (tour.cardArea.getWidth(), 460.0f);
}

TEST_F (TourTest, TheLastCardReadsDoneWithoutSkip)
{
    auto editor = openOnCard (12);
    auto& tour = *editor->tourOverlay;
    EXPECT_EQ (tour.nextButton.getButtonText(), "DONE");
    EXPECT_FALSE (tour.skipButton.isVisible());
    EXPECT_TRUE (tour.backButton.isVisible());
    EXPECT_EQ (tour.counterText(), "12 / 12");
    EXPECT_EQ (tour.targetArea(), editor->tourButton.getBounds().expanded (8));
    // Beyond the last card is the last card.
    tour.goToStep (40);
    EXPECT_EQ (tour.stepIndex, 12);
}

TEST_F (TourTest, TheModeAndPresetCardsTellTheTruth)
{
    auto editor = openOnCard (0);
    const auto& steps = editor->tourOverlay->steps;
    // The card's wording, the number of modes in the box and the size of the factory bank are tied
    // together here, so adding a mode or a preset means updating the matching expectations too.
    EXPECT_EQ (steps[5].text, "Nine modes: STUDIO polish, CHAOS, AFTER HOURS, VOCAL TEXTURE, DRUMS, BEAT TORVELIN, GLITCH, "
                              "VOCAL CHAIN for the vocal presets, and MORE FX.");
    EXPECT_EQ (editor->modeBox.getNumItems(), 9) << "the box the card points at";
    EXPECT_EQ (steps[8].text, "2,800 presets. The arrows step through them, click the name to browse, SAVE keeps your own "
                              "cube. FEEDBACK sends us a note straight from here.");
    EXPECT_EQ (getFactoryPresets().size(), 2800u);
}

TEST (TourText, ThousandsCommas)
{
    struct Case { int n; const char* text; };
    // The values sit on the edges of the grouping: 999 needs no comma and 1000 is the first that
    // does, 1234567 takes two, and the minus sign of -45000 does not count as a digit.
    for (const auto& c : { Case { 0, "0" }, Case { 999, "999" }, Case { 1000, "1,000" }, Case { 2800, "2,800" },
                           Case { 2572, "2,572" }, Case { 1234567, "1,234,567" }, Case { -45000, "-45,000" } })
        EXPECT_EQ (withThousandsCommas (c.n), c.text) << c.n;
}

TEST_F (TourTest, ALongTitleShrinksDownToThirteen)
{
    // The inner width of a 400 px card, after 24 px of margin on each side.
    const float width = 352.0f;
    auto widthAt = [] (float size, const juce::String& t) { return compat::stringWidth (themedFont (size, juce::Font::bold), t); };
    for (int theme : { (int) themeArcade, (int) themeSketch, (int) themeRetro })
    {
        setTheme (theme);
        EXPECT_EQ (TourOverlay::titleSize ("WELCOME TO TORVELIN", width), 22.0f) << theme;

        const juce::String longer ("INTENSITY AND MIX AND HISS AND OUT LEVEL");
        const float size = TourOverlay::titleSize (longer, width);
        EXPECT_LT (size, 22.0f) << theme;
        // Above the floor the size must be the largest whole step that fits, so it fits while one
        // point more does not. At 13 the title may still be too wide, so neither comparison
        // applies.
        if (size > 13.0f)
        {
            EXPECT_LE (widthAt (size, longer), width) << theme;
            EXPECT_GT (widthAt (size + 1.0f, longer), width) << theme;
        }

        EXPECT_EQ (TourOverlay::titleSize (longer + " " + longer + " " + longer, width), 13.0f) << theme;
    }
}

//==============================================================================
TEST_F (TourTest, TheScrimDarkensAllButTheHoleAndTheGlowBreathesRoundIt)
{
    auto editor = openOnCard (1);
    auto& tour = *editor->tourOverlay;
    auto snapshot = [&editor] { return editor->content.createComponentSnapshot (editor->content.getLocalBounds(), true, 1.0f); };
    // Hiding the overlay gives the same content without scrim or glow, as the reference for the
    // pixel comparisons below.
    tour.setVisible (false);
    const auto plain = snapshot();
    tour.setVisible (true);
    tour.pulse = juce::MathConstants<float>::pi / 4.8f; // glow at its widest (s = 1)
    const auto toured = snapshot();

    // Outside the hole, away from the card and the glow: 66/255 of every channel is left.
    for (const auto& at : { juce::Point<int> (5, 5), juce::Point<int> (300, 700), juce::Point<int> (1060, 840),
                            juce::Point<int> (900, 80), juce::Point<int> (60, 620) })
    {
        const auto was = plain.getPixelAt (at.x, at.y), now = toured.getPixelAt (at.x, at.y);
        // The scrim is black at 189/255, which leaves 66/255 of a channel: 200 becomes about 51.8.
        // The tolerance of just over 1 absorbs rounding to whole values.
        for (auto [a, b] : { std::pair { was.getRed(), now.getRed() }, std::pair { was.getGreen(), now.getGreen() },
                             std::pair { was.getBlue(), now.getBlue() } })
            EXPECT_NEAR ((double) b, a * 66.0 / 255.0, 1.01) << at.toString();
    }
    // Inside the hole, away from its rounded edge, nothing changes.
    for (const auto& at : { juce::Point<int> (310, 330), juce::Point<int> (60, 130), juce::Point<int> (560, 530) })
        EXPECT_EQ (toured.getPixelAt (at.x, at.y), plain.getPixelAt (at.x, at.y)) << at.toString();

    // The accent line on the hole's edge.
    const auto accent = currentPalette.accent;
    const auto edge = toured.getPixelAt (310, 112);
    EXPECT_NEAR (edge.getRed(), accent.getRed(), 40);
    EXPECT_NEAR (edge.getGreen(), accent.getGreen(), 40);
    EXPECT_NEAR (edge.getBlue(), accent.getBlue(), 40);

    // 9 px above the hole the wide glow shows at s = 1 and is gone at s = 0; 52 ticks of 33 ms
    // (about 1.7 s) bring it back.
    auto glowAbove = [&] { return snapshot().getPixelAt (310, 103); };
    // What the pixel would be with the scrim and no glow. A summed difference of up to 12 over the
    // three channels still counts as no glow, so blending and rounding errors do not matter.
    const auto scrimOnly = juce::Colour (plain.getPixelAt (310, 103)).interpolatedWith (juce::Colours::black, 189.0f / 255.0f);
    auto differs = [&] (juce::Colour c) { return std::abs (c.getRed() - scrimOnly.getRed()) + std::abs (c.getGreen() - scrimOnly.getGreen())
                                                 + std::abs (c.getBlue() - scrimOnly.getBlue()) > 12; };
    EXPECT_TRUE (differs (glowAbove()));
    // Ticks are called by hand and no messages run in between, so the real timer cannot add any.
    // These 26 take the glow from its widest to nothing, and the next 26 complete the cycle.
    for (int i = 0; i < 26; ++i)
        tour.timerCallback();
    EXPECT_FALSE (differs (glowAbove()));
    for (int i = 0; i < 26; ++i)
        tour.timerCallback();
    EXPECT_TRUE (differs (glowAbove()));
}

TEST_F (TourTest, ThemeApplicationRestylesTheOpenTour)
{
    auto editor = openOnCard (2);
    auto& tour = *editor->tourOverlay;
    EXPECT_EQ (tour.nextButton.findColour (juce::TextButton::buttonColourId), currentPalette.accent);
    setTheme (themeSketch);
    // setTheme alone changes the shared palette; this call carries it to the editor and the open
    // overlay. The expectations read currentPalette again afterwards, so they compare with the new
    // theme's colours.
    editor->applyTheme();
    EXPECT_EQ (tour.nextButton.findColour (juce::TextButton::buttonColourId), currentPalette.accent);
    EXPECT_EQ (tour.backButton.findColour (juce::TextButton::buttonColourId), currentPalette.panel);
    EXPECT_EQ (tour.skipButton.findColour (juce::TextButton::textColourOffId), currentPalette.dimText);
    EXPECT_EQ (tour.nextButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffffff));
    // Equal generations show that the overlay has caught up with the theme change in its layout as
    // well as in its button colours.
    EXPECT_EQ (tour.layoutGeneration, themeGeneration);
}

} // namespace
