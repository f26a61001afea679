/*
 * Checks the editor's overlays (panels, notices, consent bar, tour and move legend): how they
 * open, stack, resize and close, and what happens to them and to the usage queue when the editor
 * itself goes. Overlays are owned by editor members and are children of content, which stays 1080
 * by 860. Button toggles remove them at once, while an overlay's own close request is posted and
 * acts in a later message, so those tests call runMessages before they look. Closing the editor
 * records a close event and then saves the queue if consent is 1. Other tests cover the switch
 * between the cube and vocal pages and the legend's exact layout.
 */
#include "support/OverlayRig.h"
#include "support/RepaintCounter.h"

#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace torvelin;
using torvelin::test::OverlayRig;
using Overlay = TorvelinEditor::Overlay;

namespace
{
    using R = juce::Rectangle<int>;

    // Given as UTF-8 bytes through CharPointer_UTF8, because juce::String takes a plain char
    // pointer as ASCII.
    const juce::String prime (juce::CharPointer_UTF8 ("\xe2\x80\xb2"));

    bool inFront (TorvelinEditor& e, const juce::Component* c)
    {
        // JUCE paints children in order, so the last one lies on top. Null counts as not in front,
        // which makes a panel that failed to open fail the check.
        return c != nullptr && e.content.getChildren().getLast() == c;
    }

    // Tells the host about every parameter change, as a DAW records automation.
    struct ChangeCounter : juce::AudioProcessorListener
    {
        // -1 matches no parameter, so nothing is counted until a test sets the index.
        int index = -1, changes = 0;
        // The comparison adds 1 for the watched parameter and 0 for the others.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { changes += i == index; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    int parameterIndex (TorvelinProcessor& p, const char* id)
    {
        // The id must belong to an existing parameter, since the result is used straight away.
        return p.parameters.getParameter (id)->getParameterIndex();
    }
}

using EditorOverlays = OverlayRig;

//==============================================================================
TEST_F (EditorOverlays, PanelButtonsToggleTheirPanelsOverTheWholeContent)
{
    auto editor = open();
    auto& e = *editor;
    struct Case
    {
        juce::Button& button;
        // A function and not a pointer, because the member is filled and emptied between the
        // checks.
        std::function<juce::Component*()> panel;
        const char* detail;
    };
    const Case cases[] = {
        { e.videoButton, [&] { return (juce::Component*) e.videoPanel.get(); }, "MAKE A VIDEO" },
        { e.mixButton, [&] { return (juce::Component*) e.mixPanel.get(); }, "MIX" },
    };
    for (const auto& c : cases)
    {
        events.clear();
        // Calls the handler directly; JUCE's triggerClick would deliver the click in a later
        // message.
        c.button.onClick();
        auto* panel = c.panel();
        ASSERT_NE (panel, nullptr) << c.detail;
        EXPECT_EQ (panel->getParentComponent(), &e.content);
        EXPECT_EQ (panel->getBounds(), R (0, 0, 1080, 860));
        EXPECT_TRUE (panel->isVisible());
        EXPECT_TRUE (inFront (e, panel)) << c.detail;
        EXPECT_EQ (events, (decltype (events) { { "click", c.detail } }));

        // No runMessages follows, so a toggle has to delete the panel within the click itself.
        c.button.onClick();
        EXPECT_EQ (c.panel(), nullptr) << c.detail;
        EXPECT_EQ (events.size(), 1u) << "closing records nothing";
    }

    // Both at once: the one opened last is in front.
    e.videoButton.onClick();
    e.mixButton.onClick();
    EXPECT_TRUE (inFront (e, e.mixPanel.get()));
    EXPECT_NE (e.videoPanel, nullptr);
    // The first click closes the video panel and the second opens a new one, which joins the
    // children last and so lands in front of the mix panel.
    e.videoButton.onClick();
    e.videoButton.onClick();
    EXPECT_TRUE (inFront (e, e.videoPanel.get()));
    EXPECT_NE (e.mixPanel, nullptr);
}

TEST_F (EditorOverlays, MixRackChipTogglesTheSamePanel)
{
    auto editor = open();
    auto& e = *editor;
    // Mode 7 is the vocal page, where the chip lives.
    e.selectFxMode (7);
    ASSERT_TRUE (e.vocalView->onOpenMixRack);

    e.vocalView->onOpenMixRack();
    ASSERT_NE (e.mixPanel, nullptr);
    EXPECT_TRUE (inFront (e, e.mixPanel.get()));
    EXPECT_TRUE (recorded ("click", "MIX"));

    e.vocalView->onOpenMixRack();
    EXPECT_EQ (e.mixPanel, nullptr);

    // The MIX button's panel is the same one.
    e.mixButton.onClick();
    // The chip closes a panel the button opened, so both must work on the same member; a second
    // panel would leave mixPanel filled.
    e.vocalView->onOpenMixRack();
    EXPECT_EQ (e.mixPanel, nullptr);
}

//==============================================================================
TEST_F (EditorOverlays, EveryOverlayClosesInALaterMessageAndOnlyTheLegendLeavesTheContentUnpainted)
{
    auto editor = open();
    auto& e = *editor;
    // The two panels and the legend are opened by the editor's own methods. The bar and the
    // notices are built by hand, which needs neither a download nor a first start.
    struct Case
    {
        Overlay which;
        std::function<void()> make;
        std::function<juce::Component*()> member;
        bool repaintsContent;
    };
    auto place = [&] (juce::Component& c) { e.content.addAndMakeVisible (c); };
    const Case cases[] = {
        { Overlay::consentBar, [&] { e.consentBar = std::make_unique<usage::ConsentBar>(); place (*e.consentBar); },
          [&] { return (juce::Component*) e.consentBar.get(); }, true },
        { Overlay::updateNotice, [&] { e.updateNotice = std::make_unique<UpdateNotice> (news::Item()); place (*e.updateNotice); },
          [&] { return (juce::Component*) e.updateNotice.get(); }, true },
        { Overlay::freePackNotice,
          [&] { e.freePackNotice = std::make_unique<FreePackNotice> (shop::Weekly(), std::vector<packs::Pack>()); place (*e.freePackNotice); },
          [&] { return (juce::Component*) e.freePackNotice.get(); }, true },
        { Overlay::mixPanel, [&] { e.showMixPanel (true); }, [&] { return (juce::Component*) e.mixPanel.get(); }, true },
        { Overlay::videoPanel, [&] { e.showVideoPanel (true); }, [&] { return (juce::Component*) e.videoPanel.get(); }, true },
        { Overlay::moveLegend, [&] { e.toggleMoveLegend(); }, [&] { return (juce::Component*) e.moveLegend.get(); }, false },
    };

    // A repaint of the whole content, as opposed to the area a removed child covered.
    auto* repaints = &test::countRepaints (e.content);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.which);
        c.make();
        ASSERT_NE (c.member(), nullptr);
        // Becomes null when the component is deleted, so the test can tell a deleted overlay from
        // a member that was merely emptied.
        juce::Component::SafePointer<juce::Component> overlay (c.member());

        // Opening the overlay may itself have repainted the content, so counting starts here.
        repaints->whole = 0;
        auto close = e.deferredClose (c.which);
        // Posts the close and returns. Deleting here would destroy the overlay while its own
        // handler may still be on the stack.
        close();
        EXPECT_NE (overlay.getComponent(), nullptr) << "alive until the message loop runs";
        EXPECT_EQ (c.member(), overlay.getComponent());
        EXPECT_EQ (repaints->whole, 0);

        runMessages();
        EXPECT_EQ (c.member(), nullptr);
        EXPECT_EQ (overlay.getComponent(), nullptr);
        // The legend is the one case that expects no repaint of the whole content.
        EXPECT_EQ (repaints->whole > 0, c.repaintsContent);
    }
    // Takes the cached image used for counting off the content before the editor closes.
    e.content.setCachedComponentImage (nullptr);
}

TEST_F (EditorOverlays, PostedClosesActOnTheMemberAsTheyFindIt)
{
    auto editor = open();
    auto& e = *editor;

    // Two closes posted before either runs: the second finds the member empty.
    e.showMixPanel (true);
    auto close = e.deferredClose (Overlay::mixPanel);
    close();
    // Both calls are in the queue before either has run, so the second must cope with a member
    // that is already null.
    close();
    runMessages();
    EXPECT_EQ (e.mixPanel, nullptr);

    // A close posted, then a new panel of that kind opened before the call runs: the new one goes.
    e.showVideoPanel (true);
    e.deferredClose (Overlay::videoPanel)();
    // This closes the first panel at once, while the call posted for it is still waiting. That
    // call names the kind of overlay and not the object, so it removes the second panel.
    e.showVideoPanel (false);
    e.showVideoPanel (true);
    runMessages();
    EXPECT_EQ (e.videoPanel, nullptr);

    // A close whose overlay was toggled off meanwhile does nothing.
    e.toggleMoveLegend();
    // Queues a close, which the toggle below overtakes.
    e.moveLegend->onClose();
    e.toggleMoveLegend();
    EXPECT_EQ (e.moveLegend, nullptr);
    runMessages();
    EXPECT_EQ (e.moveLegend, nullptr);
}

TEST_F (EditorOverlays, PostedCloseDoesNothingOnceTheEditorIsGone)
{
    auto editor = open();
    editor->toggleMoveLegend();
    ASSERT_NE (editor->moveLegend, nullptr);
    editor->moveLegend->onClose();
    editor->showMixPanel (true);
    // Two calls are now waiting, one for the legend and one for the mix panel, and the editor goes
    // before either runs.
    editor->deferredClose (Overlay::mixPanel)();
    editor.reset();

    // A new editor (possibly at the same address) is never reached by the old editor's calls.
    auto next = open();
    // Opens the same two kinds of overlay, so that a stray call would have something to close and
    // would be noticed.
    next->toggleMoveLegend();
    next->showMixPanel (true);
    runMessages();
    EXPECT_NE (next->moveLegend, nullptr);
    EXPECT_NE (next->mixPanel, nullptr);
}

TEST_F (EditorOverlays, AResizeRestoresTheFullWindowOverlaysAndTheConsentBar)
{
    auto editor = open();
    auto& e = *editor;
    e.showVideoPanel (true);
    e.showMixPanel (true);
    e.toggleMoveLegend();
    e.tourOverlay = std::make_unique<TourOverlay> (std::vector<TourStep>(), nullptr);
    e.updateNotice = std::make_unique<UpdateNotice> (news::Item());
    e.freePackNotice = std::make_unique<FreePackNotice> (shop::Weekly(), std::vector<packs::Pack>());
    e.consentBar = std::make_unique<usage::ConsentBar>();
    const std::initializer_list<juce::Component*> all { e.videoPanel.get(), e.mixPanel.get(), e.moveLegend.get(),
                                                        e.tourOverlay.get(), e.updateNotice.get(),
                                                        e.freePackNotice.get(), e.consentBar.get() };
    // No layout would produce these bounds, so whatever still has them afterwards was left alone
    // by the resize.
    const R odd (5, 6, 70, 80);
    for (auto* c : all)
    {
        e.content.addAndMakeVisible (c);
        c->setBounds (odd);
    }

    // 1.2 times 1080 by 860. The expected bounds below stay in content coordinates and do not grow
    // with the window.
    e.setSize (1296, 1032);
    for (auto* c : { (juce::Component*) e.videoPanel.get(), (juce::Component*) e.tourOverlay.get(), (juce::Component*) e.updateNotice.get(),
                     (juce::Component*) e.freePackNotice.get() })
        EXPECT_EQ (c->getBounds(), R (0, 0, 1080, 860));
    // Centred: (1080 - 820) / 2 is 130. Its lower edge is at 792 + 54 = 846, 14 above the bottom.
    EXPECT_EQ (e.consentBar->getBounds(), R (130, 792, 820, 54));
    // A resize does not lay out the mix panel or the legend.
    EXPECT_EQ (e.mixPanel->getBounds(), odd);
    EXPECT_EQ (e.moveLegend->getBounds(), odd);
}

//==============================================================================
TEST_F (EditorOverlays, PageTabsSetTheModeAsAHostNotifiedChange)
{
    ChangeCounter host;
    host.index = parameterIndex (processor, ParamIds::fxMode);
    // The listener is a local of this test while the processor belongs to the rig, so it has to be
    // removed again before the test ends.
    processor.addListener (&host);
    // The raw value is a float; rounding keeps 6.9999 from being read as mode 6.
    auto fxMode = [&] { return (int) std::lrint (processor.rawParameter (ParamIds::fxMode)->load()); };
    {
        auto editor = open();
        auto& e = *editor;

        e.vocalsTab.onClick();
        EXPECT_EQ (fxMode(), 7);
        EXPECT_EQ (host.changes, 1);
        EXPECT_TRUE (e.vocalMode);
        EXPECT_TRUE (e.vocalView->isVisible());
        EXPECT_FALSE (e.cubeView.isVisible());

        // Already 7: the host is told again.
        e.vocalsTab.onClick();
        EXPECT_EQ (fxMode(), 7);
        EXPECT_EQ (host.changes, 2);
        EXPECT_TRUE (e.vocalView->isVisible());

        // No cube mode seen yet: STUDIO.
        e.beatFxTab.onClick();
        EXPECT_EQ (fxMode(), 0);
        EXPECT_EQ (host.changes, 3);
        EXPECT_FALSE (e.vocalMode);
        EXPECT_TRUE (e.cubeView.isVisible());
    }
    {
        // The tick notes the cube mode; BEAT FX goes back to it.
        processor.setParameterPlain (ParamIds::fxMode, 3.0f);
        auto editor = open();
        auto& e = *editor;
        // Gives the editor's tick time to run; without it the mode 3 would not have been noted and
        // BEAT FX would fall back to 0.
        runMessages (60);
        e.vocalsTab.onClick();
        EXPECT_EQ (fxMode(), 7);
        e.beatFxTab.onClick();
        EXPECT_EQ (fxMode(), 3);
        EXPECT_FALSE (e.vocalMode);
    }
    // Both editors are closed by now, so nothing they do can reach the counter after this.
    processor.removeListener (&host);
}

TEST_F (EditorOverlays, VocalPageClosesTheLegendAndTheCubePageBringsBackTheSequencer)
{
    auto editor = open();
    auto& e = *editor;
    e.lettersButton.onClick();
    ASSERT_NE (e.moveLegend, nullptr);

    e.vocalsTab.onClick();
    // Checked without runMessages: the page switch removes the legend directly and does not post a
    // close.
    EXPECT_EQ (e.moveLegend, nullptr);
    // The element type is spelled out because these members have different types and no common one
    // could be deduced.
    for (auto* c : std::initializer_list<juce::Component*> { &e.seqRow, &e.runButton, &e.rateBox, &e.patternButton,
                                                             &e.randomizeButton, &e.followButton })
        EXPECT_FALSE (c->isVisible());

    e.beatFxTab.onClick();
    for (auto* c : std::initializer_list<juce::Component*> { &e.seqRow, &e.runButton, &e.rateBox, &e.patternButton,
                                                             &e.randomizeButton, &e.followButton })
        EXPECT_TRUE (c->isVisible());
}

TEST_F (EditorOverlays, SelectingAModeWithoutItsParameterOnlySwitchesThePage)
{
    ChangeCounter host;
    host.index = parameterIndex (processor, ParamIds::fxMode);
    processor.addListener (&host);
    auto editor = open();
    auto& e = *editor;
    // An id the processor does not know, so there is no parameter to set.
    e.fxModeParameter = "noSuchParameter";

    e.selectFxMode (7);
    EXPECT_TRUE (e.vocalMode);
    EXPECT_TRUE (e.vocalView->isVisible());
    // The page shows vocals while the parameter keeps its 0 and the host hears nothing.
    EXPECT_EQ (processor.rawParameter (ParamIds::fxMode)->load(), 0.0f);
    EXPECT_EQ (host.changes, 0);
    processor.removeListener (&host);
}

//==============================================================================
TEST_F (EditorOverlays, LegendIsCentredOnTheCubeAndSizedByTheTwist)
{
    auto editor = open();
    auto& e = *editor;
    events.clear();
    ASSERT_EQ (e.cubeView.getBounds().getCentre(), juce::Point<int> (310, 330));

    struct Case { juce::String twist; R bounds; };
    // 440 wide around x 310 starts at 90. With a twist the card is 404 high and starts at 330 -
    // 202 = 128; without one it is 360 high and starts at 330 - 180 = 150.
    for (const auto& c : { Case { "R" + prime, { 90, 128, 440, 404 } }, Case { {}, { 90, 150, 440, 360 } } })
    {
        // The legend takes its twist from the text of this label, so setting the text is enough
        // and no move has to be played.
        e.moveLabel.setText (c.twist, juce::dontSendNotification);
        e.lettersButton.onClick();
        ASSERT_NE (e.moveLegend, nullptr);
        EXPECT_EQ (e.moveLegend->getBounds(), c.bounds);
        EXPECT_EQ (e.moveLegend->getBounds().getCentre(), e.cubeView.getBounds().getCentre());
        EXPECT_EQ (e.moveLegend->getParentComponent(), &e.content);
        EXPECT_TRUE (e.moveLegend->isVisible());
        EXPECT_TRUE (inFront (e, e.moveLegend.get()));
        EXPECT_EQ (e.moveLegend->lastTwist, c.twist);

        // LETTERS? again closes it at once.
        e.lettersButton.onClick();
        EXPECT_EQ (e.moveLegend, nullptr);
    }
    EXPECT_TRUE (events.empty()) << "the legend records no usage";
}

TEST_F (EditorOverlays, LegendTextsAndRows)
{
    struct Case
    {
        juce::String twist;
        // freePixels is the height left under the last piece, less a margin of 14: 404 - 366 - 14
        // = 24 with a twist, 360 - 326 - 14 = 20 without.
        int height, freePixels;
        juce::String lastLine;
    };
    // X is not among the nine letters explained, so its line ends after the equals sign instead of
    // failing.
    const Case cases[] = {
        { "R" + prime, 404, 24, "LAST TWIST: R" + prime + "  =  RIGHT SIDE, THE OTHER WAY" },
        { "E", 404, 24, "LAST TWIST: E  =  MIDDLE SLICE (FLAT), CLOCKWISE" },
        { "X", 404, 24, "LAST TWIST: X  =  " },
        { {}, 360, 20, {} },
    };
    const char* const rows[9][2] = {
        { "R", "right side" }, { "L", "left side" }, { "U", "top (up)" }, { "D", "bottom (down)" }, { "F", "front" },
        { "B", "back" }, { "M", "middle slice, between L and R" }, { "E", "middle slice, between U and D" },
        { "S", "middle slice, between F and B" },
    };
    const auto& p = currentPalette;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.twist);
        MoveLegend legend (c.twist);
        legend.setSize (MoveLegend::sizeFor (c.twist).getWidth(), MoveLegend::sizeFor (c.twist).getHeight());
        ASSERT_EQ (legend.getHeight(), c.height);
        // Starts at -1 so that a call which does not write the value is noticed.
        int freePixels = -1;
        const auto pieces = legend.pieces (&freePixels);
        EXPECT_EQ (freePixels, c.freePixels);
        // Three heading pieces, two for each of the nine rows, the prime note, and the last twist
        // if there is one: 23 pieces, or 22 without a twist.
        ASSERT_EQ (pieces.size(), 3u + 18u + 1u + (c.twist.isEmpty() ? 0u : 1u));

        EXPECT_EQ (pieces[0].text, "TAP TO CLOSE");
        EXPECT_EQ (pieces[0].area, R (16, 14, 408, 20));
        EXPECT_EQ (pieces[0].justification, juce::Justification::topRight);
        EXPECT_EQ (pieces[0].colour, p.dimText);
        EXPECT_EQ (pieces[1].text, "WHAT THE LETTERS MEAN");
        EXPECT_EQ (pieces[1].area, R (20, 14, 400, 26));
        EXPECT_EQ (pieces[1].fontHeight, 17.0f);
        EXPECT_EQ (pieces[2].text, "Every twist has a name, the same one cubers use. The letter is the part of the cube that turns.");
        EXPECT_EQ (pieces[2].area, R (20, 40, 400, 34));
        EXPECT_EQ (pieces[2].maxLines, 2);

        // Nine rows of 22 after a gap of 6.
        for (int i = 0; i < 9; ++i)
        {
            // Letters and descriptions alternate after the three headings, so row i is at 3 + 2i
            // and 4 + 2i.
            const auto& letter = pieces[3 + 2 * (size_t) i];
            const auto& description = pieces[4 + 2 * (size_t) i];
            EXPECT_EQ (letter.text, rows[i][0]);
            // The subtitle ends at 40 + 34 = 74 and the gap of 6 makes 80. The last row starts at
            // 256 and ends at 278.
            EXPECT_EQ (letter.area, R (20, 80 + 22 * i, 34, 22));
            EXPECT_EQ (letter.colour, p.accent);
            EXPECT_EQ (letter.justification, juce::Justification::centred);
            EXPECT_EQ (description.text, rows[i][1]);
            EXPECT_EQ (description.area, R (54, 80 + 22 * i, 366, 22));
            EXPECT_EQ (description.colour, p.text);
        }

        // A gap of 8, then the prime note of 40.
        const auto& note = pieces[21];
        EXPECT_EQ (note.text, juce::String (juce::CharPointer_UTF8 (
                                  "A \xe2\x80\xb2 after the letter (say \"prime\") = turn it the other way. "
                                  "R = right side clockwise, R\xe2\x80\xb2 = right side back.")));
        // 278 plus the gap of 8 is 286, and the note ends at 326.
        EXPECT_EQ (note.area, R (20, 286, 400, 40));
        EXPECT_EQ (note.colour, p.accent3);

        if (c.twist.isNotEmpty())
        {
            // A gap of 6, then the last twist in 34.
            EXPECT_EQ (pieces[22].text, c.lastLine);
            // 326 plus 6 is 332. The line ends at 366, which the 404 high card holds.
            EXPECT_EQ (pieces[22].area, R (20, 332, 400, 34));
            EXPECT_EQ (pieces[22].minimumScale, 0.85f);
            EXPECT_EQ (MoveLegend::lastTwistLine (c.twist), c.lastLine);
        }
    }

    // A card too small for its rows: the last rows get what is left, never a negative height.
    MoveLegend tiny ("R");
    // The full layout reaches down to 366, so a height of 100 cuts it off among the rows.
    tiny.setSize (30, 100);
    int freePixels = -1;
    for (const auto& piece : tiny.pieces (&freePixels))
        EXPECT_GE (piece.area.getHeight(), 0) << piece.text;
    EXPECT_EQ (freePixels, 0);
}

TEST_F (EditorOverlays, LegendBorderIsAccent3OnThePanel)
{
    auto editor = open();
    auto& e = *editor;
    e.moveLabel.setText ("R" + prime, juce::dontSendNotification);
    e.toggleMoveLegend();
    // Drawn at scale 1, so the pixel positions below equal the card's own coordinates.
    const auto image = e.moveLegend->createComponentSnapshot (e.moveLegend->getLocalBounds(), true, 1.0f);
    // Row 200 is far from the corners, so x 1 hits the left border and x 438 its mirror image on
    // the 440 wide card. x 10 lies between the border and the text, which starts at 20. The colour
    // is written out, so it depends on the theme the rig starts with.
    EXPECT_EQ (image.getPixelAt (1, 200).getARGB(), 0xffe8b84au);
    EXPECT_EQ (image.getPixelAt (10, 200), currentPalette.panel);
    EXPECT_EQ (image.getPixelAt (438, 200).getARGB(), 0xffe8b84au);
}

TEST_F (EditorOverlays, LegendShowsTheTwistOfTheMomentItOpenedAndATapClosesItLater)
{
    auto editor = open();
    auto& e = *editor;
    e.moveLabel.setText ("R" + prime, juce::dontSendNotification);
    e.lettersButton.onClick();
    // The label moves on while the legend is open; the card must keep its own copy of the older
    // text.
    e.moveLabel.setText ("U", juce::dontSendNotification);
    ASSERT_NE (e.moveLegend, nullptr);
    EXPECT_EQ (e.moveLegend->lastTwist, "R" + prime);

    juce::Component::SafePointer<juce::Component> legend (e.moveLegend.get());
    // A single click without dragging, built by hand because no real mouse is involved.
    const juce::MouseEvent tap (juce::Desktop::getInstance().getMainMouseSource(), { 200.0f, 200.0f }, {},
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, legend.getComponent(),
                                legend.getComponent(), juce::Time::getCurrentTime(), { 200.0f, 200.0f },
                                juce::Time::getCurrentTime(), 1, false);
    e.moveLegend->mouseUp (tap);
    EXPECT_NE (legend.getComponent(), nullptr) << "never deleted inside its own mouse handler";
    runMessages();
    EXPECT_EQ (legend.getComponent(), nullptr);
    EXPECT_EQ (e.moveLegend, nullptr);

    // A tap, then the editor closes before the posted call runs: nothing is deleted twice.
    e.lettersButton.onClick();
    // Near the corner this time, away from any text: a tap closes the card wherever it lands.
    e.moveLegend->mouseUp (tap.withNewPosition (juce::Point<float> (5.0f, 5.0f)));
    editor.reset();
    // Delivers the posted close after the editor, and with it the legend, has been deleted.
    runMessages();
}

//==============================================================================
TEST_F (EditorOverlays, ClosingRecordsTheWholeSecondsOpen)
{
    // In the wrapping case 256 ms lead up to zero, so the closing time is 90500 - 256 = 90244.
    // Subtracting the opening time modulo 2^32 gives 90500 again, which is 90 whole seconds. In
    // the last case 999 ms are cut to 0 and not rounded to 1.
    struct Case { juce::uint32 opened, closed; const char* detail; };
    // The millisecond counter wraps after 49.7 days; the difference is taken in unsigned arithmetic.
    for (const auto& c : { Case { 1000, 91500, "90" }, Case { 0xffffff00u, 0xffffff00u + 90500u, "90" },
                           Case { 5000, 5999, "0" } })
    {
        events.clear();
        auto editor = open();
        // Set after opening, so that it replaces the time the editor noted itself.
        editor->openTime = c.opened;
        editor->millisecondClock = [&c] { return c.closed; };
        editor.reset();
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events.back(), std::make_pair (juce::String ("close"), juce::String (c.detail)));
    }
}

TEST_F (EditorOverlays, ClosingWithConsentKeepsTheQueueAsOneLineOfJson)
{
    startWithConsent (1);
    auto editor = open();
    auto& queue = usage::state().queue;
    // Drops what opening queued, so the file holds exactly the click, the theme and the close.
    queue.clear();
    usage::track ("click", "MIX");
    // Text beyond ASCII shows whether the file is written and read back as UTF-8.
    usage::track ("theme", juce::String (juce::CharPointer_UTF8 ("BL\xc3\x96SSOM \xe2\x80\xb2")));
    editor.reset();

    // A successful save empties the queue; otherwise the next save would write the same events
    // again.
    EXPECT_TRUE (queue.isEmpty());
    const auto file = data.folder.getChildFile ("TORVELIN").getChildFile ("usage-queue.json");
    ASSERT_TRUE (file.existsAsFile());
    // Read as raw bytes, because loading the file as a string would hide a byte-order mark from
    // the check.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    ASSERT_FALSE (text.empty());
    EXPECT_EQ (text.front(), '[') << "no byte-order mark";
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);

    const auto saved = juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_TRUE (saved.isArray());
    ASSERT_EQ (saved.size(), 3);
    // In a saved event, position 1 is its name and position 2 its detail.
    EXPECT_EQ (saved[0][1].toString(), "click");
    EXPECT_EQ (saved[0][2].toString(), "MIX");
    EXPECT_EQ (saved[1][2].toString(), juce::String (juce::CharPointer_UTF8 ("BL\xc3\x96SSOM \xe2\x80\xb2")));
    EXPECT_EQ (saved[2][1].toString(), "close");
}

TEST_F (EditorOverlays, WithoutConsentOrEventsNothingIsWritten)
{
    const auto file = data.folder.getChildFile ("TORVELIN").getChildFile ("usage-queue.json");
    for (int consent : { -1, 0 })
    {
        SCOPED_TRACE (consent);
        startWithConsent (consent);
        auto editor = open();
        // Puts something in the queue, so that a missing file is due to the consent and not to an
        // empty queue.
        usage::state().queue.add (juce::var ("held"));
        editor.reset();
        EXPECT_FALSE (file.existsAsFile());
    }

    // The close event is always queued first, so an empty queue only reaches the saving itself.
    startWithConsent (1);
    torvelin::usage::saveQueue();
    EXPECT_FALSE (file.existsAsFile());
}

TEST_F (EditorOverlays, AFailedWriteKeepsTheEventsQueued)
{
    const auto folder = data.folder.getChildFile ("TORVELIN");
    const auto file = folder.getChildFile ("usage-queue.json");
    struct Case
    {
        const char* what;
        std::function<bool()> spoil; // false: this machine cannot make the write fail that way
        std::function<void()> mend;
    };
    const Case cases[] = {
        { "the data folder is read-only",
          [&] {
              // Blocks new files in the folder, provided the process is bound by permissions,
              // which the probe finds out.
              folder.setReadOnly (true);
              // An administrator (root) writes into read-only folders all the same.
              const auto probe = folder.getChildFile ("probe");
              // create() returns a Result, and its ! is true on failure. So binds is true when the
              // folder really refuses the file.
              const bool binds = ! probe.create();
              probe.deleteFile();
              return binds;
          },
          [&] { folder.setReadOnly (false); } },
        { "the data folder's place is taken by a file",
          [&] { return folder.deleteRecursively() && folder.replaceWithText ("not a folder"); },
          [&] { folder.deleteFile(); } },
        { "the queue file's place is taken by a folder that is not empty",
          [&] {
              // Wine's ReplaceFile puts a file in the place of a folder.
              const bool windows = (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0;
              // The file inside matters: an empty folder could simply be deleted to make way for
              // the queue file.
              return ! windows && file.createDirectory() && file.getChildFile ("kept").replaceWithText ("x");
          },
          [&] { file.deleteRecursively(); } },
        { "no Music folder, so no data folder",
          [&] { setMusicFolderMissingForTesting (true); return true; },
          [&] { setMusicFolderMissingForTesting (false); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startWithConsent (1);
        auto editor = open();
        auto& queue = usage::state().queue;
        queue.clear();
        usage::track ("click", "MIX");
        usage::track ("click", "MAKE A VIDEO");
        // Spoiled after opening and tracking, so the failure hits the save at closing and not the
        // start.
        if (! c.spoil())
        {
            // Undoes whatever part of the spoiling took effect, so the next case starts from a
            // usable folder.
            c.mend();
            std::cout << "[   NOTE   ] not checked here: " << c.what << " (the process may write there)\n";
            continue;
        }
        editor.reset();

        EXPECT_FALSE (file.existsAsFile());
        // The two clicks and the close event: a queue is emptied after a successful write, not
        // before it.
        ASSERT_EQ (queue.size(), 3);
        EXPECT_EQ (queue[0][2].toString(), "MIX");
        EXPECT_EQ (queue[2][1].toString(), "close");
        c.mend();

        // The next editor of this process keeps them, once and in order, and saves them at its close.
        auto next = open();
        // At least the three kept events and the new open; startup may add more by this point.
        ASSERT_GE (queue.size(), 4);
        EXPECT_EQ (queue[0][2].toString(), "MIX");
        EXPECT_EQ (queue[3][1].toString(), "open");
        next.reset();
        const auto saved = juce::JSON::parse (file.loadFileAsString());
        // Three kept events, then open and close of the second editor. More would mean that the
        // kept ones were saved twice.
        ASSERT_EQ (saved.size(), 5);
        EXPECT_EQ (saved[0][2].toString(), "MIX");
        EXPECT_EQ (saved[4][1].toString(), "close");
        // Leaves no file behind, since the next case checks that none exists.
        file.deleteFile();
    }
}

TEST_F (EditorOverlays, ClosingDeletesTheOpenOverlaysWhileTheLookAndFeelStillDraws)
{
    setTheme (themeSketch);
    auto editor = open();
    auto& e = *editor;
    ASSERT_EQ (&e.getLookAndFeel(), &e.sketchLookAndFeel);
    // The tour first: it closes an open video panel.
    e.startTour (true);
    e.showVideoPanel (true);
    e.showMixPanel (true);

    struct Watch : juce::ComponentListener
    {
        TorvelinEditor* editor = nullptr;
        std::vector<std::pair<juce::Component*, bool>> deleted;
        void componentBeingDeleted (juce::Component& c) override
        {
            // Notes, at the moment of deletion, whether the editor still uses its sketch
            // look-and-feel. Had the editor let go of it first, getLookAndFeel would return
            // another object and the flag would be false.
            deleted.push_back ({ &c, &editor->getLookAndFeel() == &editor->sketchLookAndFeel });
        }
    } watch;
    watch.editor = &e;
    // After the reset these pointers serve as identities to compare; they are not dereferenced
    // again.
    juce::Component* const tour = e.tourOverlay.get();
    juce::Component* const mix = e.mixPanel.get();
    juce::Component* const video = e.videoPanel.get();
    for (auto* c : { tour, mix, video })
        c->addComponentListener (&watch);

    editor.reset();
    // The order is fixed: tour, mix panel, video panel, which is not the order in which they were
    // opened.
    ASSERT_EQ (watch.deleted.size(), 3u);
    EXPECT_EQ (watch.deleted[0].first, tour);
    EXPECT_EQ (watch.deleted[1].first, mix);
    EXPECT_EQ (watch.deleted[2].first, video);
    for (const auto& d : watch.deleted)
        EXPECT_TRUE (d.second) << "deleted while the editor still had its look-and-feel";
}
