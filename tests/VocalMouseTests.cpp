/*
 * Drives the vocal page by calling its mouse handlers directly with made-up events, then checks
 * the spec text, the page's own state and the processor. Points are taken from the page's layout
 * rectangles, so most tests follow a moved control, while the small offsets pin how far a hit area
 * reaches. The page has two states, the live view and the note editor, switched by the processor's
 * notesFrozen flag, and the same press or wheel move can act differently in each. Slider drags
 * need the order press, drag, release.
 */
#include "support/VocalPageRig.h"

#include <gtest/gtest.h>

using torvelin::test::mouseEventAt;
using torvelin::test::VocalPageRig;

// press, drag and release act on the rig's page, so build has to run before them.
class VocalMouse : public VocalPageRig
{
protected:
    // Sends the mouse-down alone. A press that starts a slider drag leaves sliderDrag set until
    // release is called.
    void press (juce::Point<int> p, bool right = false)
    {
        const auto mods = juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
        page->mouseDown (mouseEventAt (*page, p.toFloat(), p.toFloat(), false, mods));
    }
    void drag (juce::Point<int> p, juce::Point<int> from)
    {
        page->mouseDrag (mouseEventAt (*page, p.toFloat(), from.toFloat(), true, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    }
    void release (juce::Point<int> p) { page->mouseUp (mouseEventAt (*page, p.toFloat(), p.toFloat())); }
};

TEST_F (VocalMouse, KeyBoxesScalePillsAndDetect)
{
    auto& p = build ("hpf=100");
    for (int j : { 0, 2, 11 })
    {
        // Index 2 is pressed with the right button, which has to pick the key just as the left one
        // does.
        press (p.keyBoxes[(size_t) j].getCentre(), j == 2);
        EXPECT_EQ (spec ("key"), juce::String (j));
    }

    // Engine 2 with no key: the pill toggles the automatic key.
    p.setSpec ("key=-1;auto=1");
    press (p.scaleButton.getCentre());
    EXPECT_EQ (p.specText, "key=-1;auto=0");
    press (p.scaleButton.getCentre());
    EXPECT_EQ (p.specText, "key=-1;auto=1");
    // With a key set it writes no key and the automatic key, in one change.
    p.setSpec ("key=4;auto=0");
    // Cleared by hand so that the check below proves this press marked the spec as changed.
    p.specDirty = false;
    press (p.scaleButton.getCentre());
    EXPECT_EQ (p.specText, "key=-1;auto=1");
    EXPECT_TRUE (p.specDirty);

    // MAJ with no key also sets C.
    p.setSpec ("key=-1");
    press (p.majButton.getCentre());
    EXPECT_EQ (p.specText, "key=0;scale=0");
    // The key is already 0 here, so MIN changes the scale and leaves the key alone.
    press (p.minButton.getCentre());
    EXPECT_EQ (p.specText, "key=0;scale=1");

    press (p.detectButton.getCentre());
    EXPECT_EQ (p.detectState, 1);
    press (p.detectButton.getCentre());
    EXPECT_EQ (p.detectState, 2);
}

TEST_F (VocalMouse, EngineOneAlwaysWritesNoKeyAndTheAutomaticKey)
{
    // Engine 1 is reached through a saved state: the state is turned into XML, its engine
    // attribute is rewritten, and the result is restored as a host would do it.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    xml->setAttribute ("engine", 1);
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (processor.getEngineVersion(), 1);

    auto& p = build ("key=-1;auto=1");
    // A detected tonic gives the label something it could show, so CHROMATIC proves that it is
    // ignored even with auto=1.
    tuner().detectedTonic = 4;
    EXPECT_EQ (p.scaleText(), "CHROMATIC"); // engine 1 never shows the automatic key
    press (p.scaleButton.getCentre());
    // A toggle would have given auto=0 here. The text stays the same, yet the spec still counts as
    // changed.
    EXPECT_EQ (p.specText, "key=-1;auto=1");
    EXPECT_TRUE (p.specDirty);
}

TEST_F (VocalMouse, DoubleClickReachesTheNotesOnlyInTheEditor)
{
    auto& p = build ("hpf=100");
    processor.setVocalNotes ({ { 1.0, 2.0, 64.0f, 2.0f } });
    const auto l = p.noteLayout();
    // The bar sits at the edited pitch: note 64 plus edit 2 is 66, and 1.5 is the middle of its
    // time span.
    const juce::Point<float> bar (l.xOf (1.5), l.yOf (66.0f));
    p.mouseDoubleClick (mouseEventAt (p, bar, bar));
    EXPECT_FLOAT_EQ (processor.getVocalNotes()[0].edit, 2.0f);
    processor.notesFrozen = true;
    const auto outside = p.stageBoxes[1].getCentre().toFloat();
    p.mouseDoubleClick (mouseEventAt (p, outside, outside));
    EXPECT_FLOAT_EQ (processor.getVocalNotes()[0].edit, 2.0f);
    // In the editor a double-click on the bar resets the edit to 0, while the one outside the
    // pitch area just before left it at 2.
    p.mouseDoubleClick (mouseEventAt (p, bar, bar));
    EXPECT_FLOAT_EQ (processor.getVocalNotes()[0].edit, 0.0f);
}

TEST_F (VocalMouse, LiveViewButtonsAndSliders)
{
    auto& p = build ("tune=1;speed=10");
    press (p.liveButton.getCentre());
    EXPECT_EQ (spec ("tune"), "0");
    press (p.liveButton.getCentre(), true);
    EXPECT_EQ (spec ("tune"), "1");

    const auto track = p.speedTrack;
    // The hit area reaches above the track: 8 pixels over its top still grabs it, 11 pixels, tried
    // further down, does not. The press itself already writes a value.
    press ({ track.getX(), track.getY() - 8 });
    EXPECT_EQ (p.sliderDrag, 0);
    EXPECT_EQ (spec ("speed"), "100");
    drag ({ track.getRight(), track.getY() }, track.getPosition());
    EXPECT_EQ (spec ("speed"), "0");
    // SPEED runs backwards, with 100 at the left end and 0 at the right, so 35 pixels in gives 65.
    // The height is ignored during a drag, even 500 pixels below.
    drag ({ track.getX() + 35, track.getY() + 500 }, track.getPosition());
    EXPECT_EQ (spec ("speed"), "65");
    release ({ 0, 0 });
    EXPECT_EQ (p.sliderDrag, -1);
    drag ({ track.getX(), track.getY() }, track.getPosition());
    EXPECT_EQ (spec ("speed"), "65"); // no drag after the release

    // Set back to 10 so that a write by the missed press would show; the left end would give 100.
    p.setSpec ("speed=10");
    press ({ track.getX(), track.getY() - 11 });
    EXPECT_EQ (p.sliderDrag, -1);
    EXPECT_EQ (spec ("speed"), "10");

    const auto human = p.humanizeTrack;
    // Six pixels left of the track still grabs it, and the value is clamped to 0. The drag 40
    // pixels past the right end is clamped to 1 in the same way.
    press ({ human.getX() - 6, human.getCentreY() });
    EXPECT_EQ (p.sliderDrag, 1);
    EXPECT_EQ (spec ("human"), "0");
    drag ({ human.getRight() + 40, human.getY() }, human.getPosition());
    EXPECT_EQ (spec ("human"), "1");
    drag ({ human.getX() + 35, human.getY() }, human.getPosition());
    EXPECT_EQ (spec ("human"), "0.35");
    release ({ 0, 0 });

    // FREEZE + EDIT opens the editor; a press in the live pitch view does nothing.
    const auto before = p.specText;
    press (p.pitchArea.getCentre());
    EXPECT_EQ (p.specText, before);
    EXPECT_EQ (p.dragMode, 0);
    press (p.editButton.getCentre());
    EXPECT_TRUE (processor.notesFrozen);
    // In the editor the SPEED track does nothing, LIVE VIEW goes back.
    press ({ track.getX(), track.getY() });
    EXPECT_EQ (p.sliderDrag, -1);
    press (p.liveButton.getCentre());
    EXPECT_FALSE (processor.notesFrozen);
}

TEST_F (VocalMouse, HumanizeIsWrittenInTheCLocale)
{
    auto& p = build ("hpf=100");
    const auto human = p.humanizeTrack;
    {
        const torvelin::test::CommaLocale comma;
        press ({ human.getX() + 35, human.getCentreY() });
        // Without a locale that writes a decimal comma the test would prove nothing, so it is
        // skipped. With one, locale-aware formatting would give 0,35 instead of 0.35.
        if (! comma.switched)
            GTEST_SKIP() << "no comma locale installed";
    }
    EXPECT_EQ (spec ("human"), "0.35");
}

TEST_F (VocalMouse, ShapeRowAndStages)
{
    juce::Component parent;
    auto& p = build ("c1=-20:3:10:120:3;c2=4;pp=0.5:0.4:0.3:0;tape=300:0.3:0.2;plate=2:0.3:300:5000");
    parent.addAndMakeVisible (p);

    press (p.rackButton.getCentre()); // unset: nothing
    int rack = 0;
    p.onOpenMixRack = [&rack] { ++rack; };
    press (p.rackButton.getCentre());
    EXPECT_EQ (rack, 1);

    for (int j = 0; j < 3; ++j)
    {
        press (p.shapeButtons[j].getCentre());
        // The page is child 0 and earlier boxes stay open, so box j appears at index 1 + j and the
        // count becomes 2 + j.
        ASSERT_EQ (parent.getNumChildComponents(), 2 + j);
        auto* box = dynamic_cast<juce::CallOutBox*> (parent.getChildComponent (1 + j));
        ASSERT_NE (box, nullptr);
    }
    // Counts down so that a box leaving the list cannot make the loop step over another. The boxes
    // go away through the message queue, hence the pumping until the page is the one child left.
    for (int i = parent.getNumChildComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (parent.getChildComponent (i)))
            box->exitModalState (0);
    torvelin::test::pumpMessagesUntil ([&] { return parent.getNumChildComponents() == 1; });

    const float dry = processor.rawParameter ("dry")->load();
    press (p.shapeButtons[3].getCentre());
    // The parameter is compared as on or off around 0.5. The left press flips it and the right
    // press flips it back.
    EXPECT_NE (processor.rawParameter ("dry")->load() > 0.5f, dry > 0.5f);
    press (p.shapeButtons[3].getCentre(), true);
    EXPECT_EQ (processor.rawParameter ("dry")->load() > 0.5f, dry > 0.5f);

    // A stage's title row switches it; lower presses do nothing.
    const auto box = p.stageBoxes[0];
    // 39 and 41 pixels below the top of the box lie on either side of the title row's lower edge.
    press ({ box.getX() + 100, box.getY() + 39 });
    EXPECT_FALSE (p.isStageOn (0));
    press ({ box.getX() + 100, box.getY() + 39 });
    EXPECT_TRUE (p.isStageOn (0));
    // Taken after the two switches, so that it holds the text as the page itself last wrote it.
    const auto unchanged = p.specText;
    press ({ box.getX() + 100, box.getY() + 41 });
    press ({ box.getX() + 4, box.getBottom() - 4 });
    press (p.stageGraphs[0].getCentre());
    press (p.stageGraphs[1].getCentre());
    EXPECT_EQ (p.specText, unchanged);

    // The DELAY and REVERB graphs flip what their knobs edit, without touching the spec.
    ASSERT_FALSE (p.tapeDelay);
    press (p.stageGraphs[2].getCentre());
    EXPECT_TRUE (p.tapeDelay);
    // The first tape value, 300, lands at (300 - 40) / 760, about 0.342 of the knob's travel.
    EXPECT_NEAR (knob (7).getValue(), 260.0 / 760.0, 1e-6);
    press (p.stageGraphs[3].getCentre());
    EXPECT_TRUE (p.roomReverb);
    // The spec has a plate but no room entry, so after the flip to the room this knob has nothing
    // to edit.
    EXPECT_FALSE (knob (12).isEnabled());
    EXPECT_EQ (p.specText, unchanged);
    parent.removeChildComponent (&p);
}

TEST_F (VocalMouse, TheWheelGoesToTheParentOutsideTheEditor)
{
    struct Parent : juce::Component
    {
        // Counts the wheel moves that arrive here. The counter is never reset, so an unchanged
        // number means the page kept the move.
        int wheels = 0;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    } parent;
    auto& p = build();
    parent.addAndMakeVisible (p);
    juce::MouseWheelDetails w {};
    w.deltaY = 1.0f;
    const auto at = p.pitchArea.getCentre().toFloat();
    p.mouseWheelMove (mouseEventAt (p, at, at), w);
    EXPECT_EQ (parent.wheels, 1);
    processor.notesFrozen = true;
    p.mouseWheelMove (mouseEventAt (p, at, at), w);
    EXPECT_EQ (parent.wheels, 1);
    const auto outside = p.stageBoxes[0].getCentre().toFloat();
    // Even in the editor, a wheel move over a stage box is passed on, because only the pitch area
    // uses it.
    p.mouseWheelMove (mouseEventAt (p, outside, outside), w);
    EXPECT_EQ (parent.wheels, 2);
    // The page belongs to the fixture and the parent is a local, so it is detached before the
    // parent goes away.
    parent.removeChildComponent (&p);
}
