/*
 * Drives an editor by hand: the tests change the processor or press a button, call timerCallback
 * or slowTick themselves, then read back labels, child views and the logged events. The fixture
 * replaces the editor's command hook and the cube view's clock, so a turn moves on when a test
 * advances the time. Changes pushed straight into the processor show up at the next tick, which is
 * why nearly every check follows one. Theme and settings are shared beyond a single editor, so the
 * fixture sets or restores them around each test.
 */
#include "support/CubeViewRig.h"
#include "support/EditorRig.h"
#include "support/HostHarness.h"
#include "support/RepaintCounter.h"

#include "editor/SequencerTools.h"
#include "editor/theme/ThemePalette.h"
#include "presets/factory/FactoryPresets.h"
#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

using namespace torvelin;
using torvelin::test::Command;
using torvelin::test::countRepaints;
using torvelin::test::makeEditor;

namespace
{
    juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

    // An editor on a processor that no host calls (the fallback drains its commands), with the
    // cube view's clock in the test's hands and every command and usage event logged in order.
    struct EditorTickTest : ::testing::Test
    {
        // Declared ahead of the processor, so it is in place before the processor is built and is
        // torn down after it.
        test::ScopedDataFolder data;
        std::unique_ptr<TorvelinProcessor> owned = std::make_unique<TorvelinProcessor>();
        TorvelinProcessor& processor = *owned;
        // The time the cube view reads through its clock hook. Only playOut moves it, so a turn
        // started by a tick is still running when the test looks at it.
        double now = 0.0;
        // Holds pushes and usage events in one sequence, so a test can check whether a button
        // sends its command before or after recording the click.
        std::vector<juce::String> log;
        std::vector<Command> sent;

        EditorTickTest()
        {
            setSetting ("winScale2", "1.000");
            // Event and detail are joined with a space, which gives entries such as "click SOLVE"
            // or "mode GLITCH".
            usage::setTrackSinkForTesting ([this] (const juce::String& e, const juce::String& d) { log.push_back (e + " " + d); });
        }
        // The theme is global and some tests change it; putting it back keeps the next test from
        // starting with another palette.
        ~EditorTickTest() override { setTheme (themeArcade); }

        // The hooks go in after construction, so whatever the constructor does runs without them.
        // They capture the fixture and the processor by reference, so the editor must be destroyed
        // before either.
        std::unique_ptr<TorvelinEditor> open (TorvelinProcessor& p)
        {
            auto editor = makeEditor (p);
            editor->cubeView.clock = [this] { return now; };
            // Replaces the editor's own sending, so it has to forward the command itself or
            // nothing would reach the processor. Commands a test pushes directly on the processor
            // bypass both logs.
            editor->sendCommand = [this, &p] (const CubeCommand& c) {
                sent.emplace_back (c);
                log.push_back ("push " + juce::String (c.type));
                p.pushCommand (c);
            };
            return editor;
        }
        std::unique_ptr<TorvelinEditor> open() { return open (processor); }

        // Ticks with the clock far ahead until the cube view has played everything.
        void playOut (TorvelinEditor& e)
        {
            // Both conditions are needed because a finished turn may leave others queued. The
            // limit of 200 ticks turns a view that never settles into a failed assertion instead
            // of an endless loop.
            for (int i = 0; i < 200 && (e.cubeView.turning || ! e.cubeView.turnQueue.empty()); ++i)
            {
                now += 10.0;
                e.timerCallback();
            }
            ASSERT_FALSE (e.cubeView.turning);
        }

        // Takes the value in the parameter's own units, not normalised to 0..1: 7.0f selects mode
        // 7.
        void setParameter (const char* id, float plain) { processor.setParameterPlain (juce::String (id), plain); }
    };
}

//==============================================================================
TEST_F (EditorTickTest, WithTheHostStoppedTheTickCarriesOutTheCommandsAndTheViewAnimatesThem)
{
    auto e = open();
    e->shuffle();
    e->timerCallback();
    EXPECT_EQ (processor.getHistory().size(), 12u);
    EXPECT_FALSE (processor.isSuspended());
    EXPECT_TRUE (e->cubeView.turning);
    // The distance is read from the snapshot, so the check holds wherever the shuffle lands; only
    // the count of 12 moves is fixed.
    EXPECT_EQ (e->statusLabel.getText(), TorvelinEditor::statusText (processor.getSnapshot().cubeFx.distance, 12));
    playOut (*e);
    // Compared after playing out, because the processor already holds the final cube while the
    // view is still turning towards it.
    EXPECT_EQ (e->cubeView.cube, processor.getCube());

    e->solve();
    e->timerCallback();
    // Solving empties the history instead of adding the solving moves to it.
    EXPECT_TRUE (processor.getHistory().empty());
    EXPECT_FALSE (processor.isSuspended());
    EXPECT_TRUE (e->cubeView.turning);
    EXPECT_EQ (e->statusLabel.getText(), utf8 ("CHAOS 0%   \xc2\xb7   MOVES 0"));
    playOut (*e);
    EXPECT_EQ (e->cubeView.cube, CubeState());
}

TEST_F (EditorTickTest, WhileBlocksArriveTheTickLeavesTheCommandsToTheAudioThread)
{
    test::HostHarness host;
    host.prepare();
    auto e = open (*host.processor);

    // A block must arrive before the tick, otherwise the editor would take the host for stopped
    // and drain the command itself.
    host.processSilence (1);
    host.processor->pushCommand (CubeCommand::move ({ 0, 1, -1 }));
    e->timerCallback();
    EXPECT_TRUE (host.processor->getHistory().empty());

    // This block applies the queued move on the processor's side; the tick after it merely notices
    // the new move and starts the animation.
    host.processSilence (1);
    EXPECT_EQ (host.processor->getHistory().size(), 1u);
    e->timerCallback();
    EXPECT_TRUE (e->cubeView.turning);
}

TEST_F (EditorTickTest, TheFxModeChangedWhileStoppedRemapsAndSwitchesThePage)
{
    auto e = open();
    setParameter (ParamIds::fxMode, 7.0f);
    e->timerCallback();
    EXPECT_EQ (processor.getAppliedFxMode(), 7);
    EXPECT_TRUE (e->vocalMode);
    EXPECT_TRUE (e->vocalView->isVisible());
    EXPECT_FALSE (e->cubeView.isVisible());
    EXPECT_EQ (e->codeLabel.getText(), "VOCAL MODE");
    EXPECT_EQ (e->statusLabel.getText(), "TUNE + MIX FOR VOCALS");

    setParameter (ParamIds::fxMode, 2.0f);
    e->timerCallback();
    EXPECT_EQ (processor.getAppliedFxMode(), 2);
    EXPECT_FALSE (e->vocalMode);
    EXPECT_TRUE (e->cubeView.isVisible());
    // The vocal page hides the cube view, and returning to a cube mode brings it back and records
    // that mode here.
    EXPECT_EQ (e->lastCubeMode, 2);
    EXPECT_EQ (e->statusLabel.getText(), utf8 ("CHAOS 0%   \xc2\xb7   MOVES 0"));
}

TEST_F (EditorTickTest, TheMixButtonShowsTheRackSwitch)
{
    auto e = open();
    const auto dotted = utf8 ("MIX RACK \xe2\x97\x8f");
    // Looks the colour up on each call, so it can be compared after every tick and theme change.
    auto textColour = [&] { return e->mixButton.findColour (juce::TextButton::textColourOffId); };

    setParameter (ParamIds::rackOn, 1.0f);
    e->timerCallback();
    EXPECT_EQ (e->mixButton.getButtonText(), dotted);
    EXPECT_EQ (textColour(), currentPalette.accent);

    setParameter (ParamIds::rackOn, 0.0f);
    e->timerCallback();
    EXPECT_EQ (e->mixButton.getButtonText(), "MIX RACK");
    EXPECT_EQ (textColour(), currentPalette.text);

    setParameter (ParamIds::rackOn, 1.0f);
    e->timerCallback();
    setTheme (themeVector);
    e->applyTheme();
    // Applying a theme resets the button to its plain text. The next tick must restore the dot
    // although the rack switch itself has not changed.
    EXPECT_EQ (e->mixButton.getButtonText(), "MIX RACK");
    e->timerCallback();
    EXPECT_EQ (e->mixButton.getButtonText(), dotted);
    EXPECT_EQ (textColour(), currentPalette.accent);
}

TEST_F (EditorTickTest, AThemeChosenInOneEditorReachesTheOthersAtTheirNextTick)
{
    // Declared before the editors so that it outlives the one opened on it.
    TorvelinProcessor second;
    auto one = open(), two = open (second);
    setTheme (themeSlate);
    one->applyTheme();
    // Each editor owns its look-and-feel objects, so the addresses are compared with members of
    // the same editor.
    EXPECT_EQ (&one->getLookAndFeel(), &one->dawLookAndFeel);
    EXPECT_EQ (&two->getLookAndFeel(), &two->plainLookAndFeel);
    two->timerCallback();
    EXPECT_EQ (&two->getLookAndFeel(), &two->dawLookAndFeel);
    EXPECT_EQ (two->seenThemeGeneration, themeGeneration);
}

TEST_F (EditorTickTest, APresetLoadPlaysAsAJumpOnceAndARestoredStateShowsAtOnce)
{
    const auto& factory = getFactoryPresets();
    // Mode 7 is left out because it hides the cube view, and at least three moves are required so
    // that there is something to animate.
    const auto preset = std::find_if (factory.begin(), factory.end(), [] (const PresetData& p) {
        return p.fxMode != 7 && juce::StringArray::fromTokens (p.moves, " ", "").size() >= 3;
    });
    ASSERT_NE (preset, factory.end());

    auto e = open();
    // Starts from a turned cube, so the preset has to replace an existing position and not just
    // build on a solved one.
    processor.pushCommand (CubeCommand::move ({ 1, 1, -1 }));
    e->timerCallback();
    playOut (*e);

    processor.loadPreset (*preset);
    e->timerCallback();
    // The tick consumes this flag; were it left set, a later tick would play the same moves again.
    EXPECT_FALSE (processor.presetMovesPending);
    EXPECT_TRUE (e->cubeView.turning);
    EXPECT_TRUE (e->cubeView.quickTurn);
    EXPECT_EQ (e->presetBar->nameButton.getButtonText(), preset->name.toUpperCase());
    playOut (*e);
    EXPECT_EQ (e->cubeView.cube, processor.getCube());
    e->timerCallback();
    EXPECT_FALSE (e->cubeView.turning); // played once

    // A state restored from another instance: the new cube at once, no animation.
    TorvelinProcessor other;
    // handleCommand applies each move at once, so this processor needs neither an editor nor a
    // tick.
    for (int i : { 0, 7, 12, 3 })
        other.handleCommand (CubeCommand::move (moveFromIndex (i)));
    other.presetName = "FROM THE PROJECT";
    juce::MemoryBlock state;
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    e->timerCallback();
    EXPECT_FALSE (e->cubeView.turning);
    EXPECT_EQ (e->cubeView.cube, other.getCube());
    EXPECT_EQ (e->presetBar->nameButton.getButtonText(), "FROM THE PROJECT");
}

TEST_F (EditorTickTest, TheLabelsFollowTheSnapshot)
{
    auto e = open();
    // No tick has been called by the test yet, so these texts come from opening the editor.
    EXPECT_EQ (e->statusLabel.getText(), utf8 ("CHAOS 0%   \xc2\xb7   MOVES 0"));
    EXPECT_EQ (e->lettersButton.getButtonText(), "LETTERS?");
    EXPECT_EQ (e->moveLabel.getText(), "");
    EXPECT_EQ (e->codeLabel.getText(), juce::String (processor.getSnapshot().cubeFx.positionCode));

    processor.pushCommand (CubeCommand::move ({ 0, 1, 1 })); // R′
    e->timerCallback();
    EXPECT_EQ (e->moveLabel.getText(), utf8 ("R\xe2\x80\xb2"));
    EXPECT_EQ (e->lettersButton.getButtonText(), utf8 ("WHAT'S R\xe2\x80\xb2?"));
    EXPECT_EQ (e->statusLabel.getText(),
               TorvelinEditor::statusText (processor.getSnapshot().cubeFx.distance, 1));

    // Slot 2 is set to level 80 by hand, so the levels no longer follow from the cube and the
    // position code gives way to a fixed word.
    processor.pushCommand (CubeCommand::ofType (cmdSetLevel, 2, 80));
    e->timerCallback();
    EXPECT_EQ (e->codeLabel.getText(), "CUSTOM");

    struct Case { int distance, moves; const char* text; };
    // The percentage is the distance out of 48, with halves rounded to the even number: 6 of 48 is
    // 12.5 and shows 12, while 18 of 48 is 37.5 and shows 38.
    for (const auto& c : { Case { 12, 7, "CHAOS 25%   \xc2\xb7   MOVES 7" }, Case { 0, 0, "CHAOS 0%   \xc2\xb7   MOVES 0" },
                           Case { 48, 130, "CHAOS 100%   \xc2\xb7   MOVES 130" }, Case { 6, 1, "CHAOS 12%   \xc2\xb7   MOVES 1" },
                           Case { 18, 2, "CHAOS 38%   \xc2\xb7   MOVES 2" }, Case { 1, 3, "CHAOS 2%   \xc2\xb7   MOVES 3" } })
        EXPECT_EQ (TorvelinEditor::statusText (c.distance, c.moves), utf8 (c.text)) << c.distance;
}

TEST_F (EditorTickTest, WithNothingChangedATickRepaintsOnlyTheCubeView)
{
    auto e = open();
    // Settles anything left from opening, so the counters attached next start with nothing
    // outstanding.
    e->timerCallback();
    auto& cube = countRepaints (e->cubeView);
    auto& keys = countRepaints (e->keyBox);
    auto& meters = countRepaints (e->litMeters);
    auto& steps = countRepaints (e->seqRow);

    e->timerCallback();
    // Reading a counter also resets it, so each later value covers just the ticks since the
    // previous read.
    EXPECT_EQ (cube.take(), 1);
    EXPECT_EQ (keys.take(), 0);
    EXPECT_EQ (meters.take(), 0);
    EXPECT_EQ (steps.take(), 0);

    processor.keyFeed.detectedKey.store (14);
    e->timerCallback();
    EXPECT_EQ (keys.take(), 1);
    EXPECT_EQ (e->keyBox.shownKey, 14);
    setParameter (ParamIds::transpose, 3.0f);
    e->timerCallback();
    EXPECT_EQ (keys.take(), 1);
    EXPECT_EQ (e->keyBox.shownTranspose, 3);
    e->timerCallback();
    EXPECT_EQ (keys.take(), 0);

    processor.currentStep.store (5);
    e->timerCallback();
    EXPECT_EQ (steps.take(), 1);
    e->timerCallback();
    EXPECT_EQ (steps.take(), 0);

    // The meters get every record but repaint only for what they show.
    processor.pushCommand (CubeCommand::ofType (cmdSetLevel, 0, 77));
    e->timerCallback();
    EXPECT_EQ (meters.take(), 1);
    EXPECT_EQ (e->litMeters.cubeFx.slots[0].level, 77);
    e->timerCallback();
    EXPECT_EQ (meters.take(), 0);
    // Pretends the meters last painted under a different theme generation, which must trigger a
    // repaint even though no level changed.
    e->litMeters.seenThemeGeneration = themeGeneration + 5;
    e->timerCallback();
    EXPECT_EQ (meters.take(), 1);
    EXPECT_EQ (e->litMeters.seenThemeGeneration, themeGeneration);
    // Eight ticks have run since the first read of this counter, with one repaint for each.
    EXPECT_EQ (cube.take(), 8);
}

TEST (EditorKeyBox, TheFirstTickAlwaysShowsTheKey)
{
    test::ScopedDataFolder data;
    setSetting ("winScale2", "1.000");
    TorvelinProcessor processor;
    auto e = makeEditor (processor);
    EXPECT_EQ (e->keyBox.shownKey, -1); // the constructor's tick
    EXPECT_EQ (e->keyBox.shownTranspose, 0);
}

//==============================================================================
TEST_F (EditorTickTest, TheModeIsReportedAfterTwoDifferingOnceASecondChecks)
{
    auto e = open();
    log.clear();
    e->slowTick();
    EXPECT_TRUE (log.empty());

    setParameter (ParamIds::fxMode, 6.0f); // GLITCH
    // The first differing check only remembers the new mode; the second one, finding it unchanged,
    // reports it.
    e->slowTick();
    EXPECT_TRUE (log.empty());
    e->slowTick();
    EXPECT_EQ (log, (std::vector<juce::String> { "mode GLITCH" }));
    e->slowTick();
    EXPECT_EQ (log.size(), 1u);

    // Away and back before the second check: nothing.
    setParameter (ParamIds::fxMode, 0.0f);
    // Mode 0 is noted here, but the next check finds the already reported mode 6 again and drops
    // it, so the count never reaches two.
    e->slowTick();
    setParameter (ParamIds::fxMode, 6.0f);
    e->slowTick();
    e->slowTick();
    EXPECT_EQ (log.size(), 1u);

    // The tick runs the once-a-second work on its 60th call.
    setParameter (ParamIds::fxMode, 1.0f);
    e->tickCount = 0;
    // Runs 119 ticks, which include a single check at the 60th. The 120th tick brings the second
    // check and with it the report.
    for (int i = 0; i < 2 * TorvelinEditor::ticksPerSecond - 1; ++i)
        e->timerCallback();
    EXPECT_EQ (log.size(), 1u);
    e->timerCallback();
    EXPECT_EQ (log.back(), "mode CHAOS");
}

TEST (EditorUsageUpload, OnlyWithConsentSomethingQueuedAndAMinuteSinceTheLastUpload)
{
    // Times are unsigned 32-bit milliseconds, so subtracting the start from now stays correct
    // across a wrap: 0xfffffff0 lies 16 before zero, and 5 + 16 gives 21. The limit is exclusive,
    // as 60000 is not yet due and 60001 is.
    struct Case { int consent, queued; juce::uint32 now, sendStart; bool due; };
    const Case cases[] = {
        { 1, 3, 60001, 0, true },
        { 1, 3, 60000, 0, false },
        { 1, 0, 90000, 0, false },
        { 0, 3, 90000, 0, false },
        { -1, 3, 90000, 0, false },
        { 1, 1, 5, 0xfffffff0u, false },          // the counter wrapped: 21 ms
        { 1, 1, 60016, 0xfffffff0u, true },       // 60,032 ms across the wrap
    };
    for (const auto& c : cases)
        EXPECT_EQ (torvelin::usage::batchDueAt (c.consent, c.queued, c.now, c.sendStart), c.due) << c.consent << " " << c.now;
}

//==============================================================================
TEST_F (EditorTickTest, TheCubeButtonsSendTheirCommandsAndRecordTheirClicks)
{
    auto e = open();
    log.clear();

    e->undoButton.onClick();
    EXPECT_EQ (sent.back(), Command (1, 0, 1, 1, 0, 0));
    // Undo sends its command without recording a click, unlike the other buttons pressed here.
    EXPECT_EQ (log, (std::vector<juce::String> { "push 1" }));

    e->shuffleButton.onClick();
    EXPECT_EQ (sent.back(), Command (3, 0, 1, 1, 0, 0));
    e->solveButton.onClick();
    EXPECT_EQ (sent.back(), Command (2, 0, 1, 1, 0, 0));
    EXPECT_EQ (log, (std::vector<juce::String> { "push 1", "push 3", "click TORVELIN", "push 2", "click SOLVE" }));

    // One tick drains all three queued commands in order, so the solve comes last and leaves the
    // history empty.
    e->timerCallback();
    EXPECT_TRUE (processor.getHistory().empty()); // SOLVE on the shuffled cube
    log.clear();
    e->solveButton.onClick(); // on a solved cube: still recorded
    EXPECT_EQ (log, (std::vector<juce::String> { "push 2", "click SOLVE" }));

    log.clear();
    // Months count from zero, so this is 1 January, half past midnight local time. The seed is
    // built as year, month, day: 2024, 01, 01 becomes 20240101.
    e->localClock = [] { return juce::Time (2024, 0, 1, 0, 30, 0, 0, true); };
    e->dailyButton.onClick();
    // Here the click is recorded before the command goes out, the reverse of shuffle and solve.
    EXPECT_EQ (log, (std::vector<juce::String> { "click DAILY", "push 5" }));
    EXPECT_EQ (sent.back(), Command (5, 0, 1, 1, 20240101, 0));
    e->dailyButton.onClick();
    e->timerCallback();
    EXPECT_EQ (processor.getHistory().size(), 30u);

    // Applies the same seed twice without an editor or a queue; equal cubes show that the daily
    // moves depend on the seed and the starting position alone.
    TorvelinProcessor reference;
    reference.handleCommand (CubeCommand::ofType (cmdDaily, 20240101));
    reference.handleCommand (CubeCommand::ofType (cmdDaily, 20240101));
    EXPECT_EQ (processor.getCube(), reference.getCube());
    EXPECT_EQ (dailySeed (juce::Time (1999, 11, 31, 23, 59, 0, 0, true)), 19991231);
}
