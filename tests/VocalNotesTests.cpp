/*
 * Drives the note editor of the vocal page by calling its mouse, wheel and timer handlers directly
 * and then reading the page's view fields, the processor's notes or a painted image. A test puts
 * notes into the processor, sets the clock through now and the host state through the processor,
 * and takes pixel positions from noteLayout(), so the expectations are written in beats and
 * semitones. The layout is a snapshot of viewStart, viewSpan and viewCentre: a test that changes
 * these and still needs matching positions must fetch it again. Edits are read back from the
 * processor, which holds the notes; the page holds the drag and view state.
 */
#include "editor/theme/ThemePalette.h"
#include "support/VocalPageRig.h"

#include <gtest/gtest.h>

#include <cmath>

using torvelin::test::mouseEventAt;
using torvelin::test::VocalPageRig;
using torvelin::vox::TrackPoint;
using torvelin::vox::VoxNote;

namespace
{
    juce::MouseWheelDetails wheel (float dx, float dy)
    {
        // The braces zero the whole struct, so the reversed, smooth and inertial flags stay false
        // and the two deltas alone decide what the handler does.
        juce::MouseWheelDetails w {};
        w.deltaX = dx;
        w.deltaY = dy;
        return w;
    }
}

class VocalNotes : public VocalPageRig
{
protected:
    // A page in edit mode over a list of notes.
    VocalView& editing (const std::vector<VoxNote>& notes)
    {
        // The page is built before the notes go in, and the frozen flag is what selects the
        // editor: with it false, the wheel test below finds the page leaving viewCentre alone.
        auto& p = build ("hpf=100");
        processor.setVocalNotes (notes);
        processor.notesFrozen = true;
        return p;
    }

    // The event counts as moved exactly when pos differs from down, so passing the same point
    // twice gives a plain press, release or double click. The left button is added to whatever
    // modifiers the caller gives.
    juce::MouseEvent at (juce::Point<float> pos, juce::Point<float> down, juce::ModifierKeys mods = {})
    {
        return mouseEventAt (*page, pos, down, pos != down, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    }

    // Asks the processor afresh on each call, so it sees the effect of the last handler. The index
    // is not checked and must be below the number of notes.
    float editOf (int i) { return processor.getVocalNotes()[(size_t) i].edit; }
};

TEST_F (VocalNotes, LayoutOfTheNoteArea)
{
    auto& p = editing ({ { 1.0, 2.0, 64.0f, 0.0f } });
    const auto l = p.noteLayout();
    EXPECT_FLOAT_EQ (l.plotLeft, 60.0f);
    EXPECT_FLOAT_EQ (l.plotWidth, 966.0f);
    EXPECT_NEAR (l.rowHeight, 210.0f / 13.0f, 1e-5);
    EXPECT_EQ (l.topNote, 70);
    EXPECT_NEAR (l.xOf (1.0), 180.75f, 1e-4);
    EXPECT_NEAR (l.xOf (2.0), 301.5f, 1e-4);
    EXPECT_NEAR (l.yOf (64.0f), 283.0f, 1e-3);

    // Half a note rounds to the even neighbour.
    p.viewCentre = 64.5f;
    // 64.5 goes to 64, giving 70, while 65.5 goes to 66, giving 72. Rounding halves upwards would
    // give 71 for the first.
    EXPECT_EQ (p.noteLayout().topNote, 70);
    p.viewCentre = 65.5f;
    EXPECT_EQ (p.noteLayout().topNote, 72);
}

TEST_F (VocalNotes, HitTest)
{
    // Two bars a third of a row apart, and a note that ends before it starts.
    auto& p = editing ({ { 1.0, 2.0, 64.0f, 0.0f }, { 1.5, 3.0, 64.0f, 0.3f }, { 5.0, 4.0, 60.0f, 0.0f } });
    // The second note is drawn at 64 + 0.3, its edited pitch, and overlaps the first between beats
    // 1.5 and 2. Beat 1.7 therefore tests the choice between two bars, and beat 2.5 tests the
    // second bar alone.
    const auto l = p.noteLayout();
    const float y64 = l.yOf (64.0f), row = l.rowHeight;
    struct Case { float x, y; int note; };
    // A bar is hit up to 0.75 of a row from its centre, which the 0.74 and 0.76 cases bracket. For
    // the note running from 5 back to 4, the 6 px minimum width plus 3 px of slack reaches 9 px
    // right of its start, hence 8.9 and 9.1.
    const Case cases[] = {
        { l.xOf (1.2), y64, 0 },
        { l.xOf (1.7), y64, 0 },                // both bars: the nearer centre
        { l.xOf (1.7), l.yOf (64.3f), 1 },
        { l.xOf (1.7), l.yOf (64.15f), 0 },     // a tie: the earlier note
        { l.xOf (2.5), l.yOf (64.3f) + 0.74f * row, 1 },
        { l.xOf (2.5), l.yOf (64.3f) + 0.76f * row, -1 },
        { l.xOf (1.0) - 2.9f, y64, 0 },         // 3 px of slack on both sides
        { l.xOf (1.0) - 3.1f, y64, -1 },
        { l.xOf (5.0) + 8.9f, l.yOf (60.0f), 2 }, // drawn and hit 6 px wide
        { l.xOf (5.0) + 9.1f, l.yOf (60.0f), -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.noteAt ({ c.x, c.y }), c.note) << c.x << ", " << c.y;
    // With an empty list the point that hit note 0 above must give -1, the same answer as a miss.
    processor.setVocalNotes ({});
    EXPECT_EQ (p.noteAt ({ l.xOf (1.2), y64 }), -1);
}

TEST_F (VocalNotes, DraggingANoteRePitchesIt)
{
    auto& p = editing ({ { 1.0, 2.0, 64.0f, 0.0f } });
    const auto l = p.noteLayout();
    // Beat 1.5 at pitch 64 is the middle of the bar, so the press picks up the note (mode 1) and
    // not the view (mode 2).
    const juce::Point<float> down (l.xOf (1.5), l.yOf (64.0f));
    p.mouseDown (at (down, down));
    EXPECT_EQ (p.dragMode, 1);
    EXPECT_EQ (p.dragNote, 0);

    // Screen y grows downwards, so a negative offset raises the pitch. 2.4 rows up is 2.4
    // semitones, which snaps to 2; 20 rows either way stops at the limit of 12. Each drag is
    // measured from the press point, so the last one goes straight from +12 to -12.
    p.mouseDrag (at (down.translated (0, -2.4f * l.rowHeight), down));
    EXPECT_FLOAT_EQ (editOf (0), 2.0f);
    p.mouseDrag (at (down.translated (0, -20.0f * l.rowHeight), down));
    EXPECT_FLOAT_EQ (editOf (0), 12.0f);
    p.mouseDrag (at (down.translated (0, 20.0f * l.rowHeight), down));
    EXPECT_FLOAT_EQ (editOf (0), -12.0f);
    // Letting go must clear both fields, since a drag mode left set would also hold back detection
    // in the timer.
    p.mouseUp (at (down, down));
    EXPECT_EQ (p.dragMode, 0);
    EXPECT_EQ (p.dragNote, -1);

    // Fine: a quarter as far, in 0.01 steps.
    processor.setVocalNotes ({ { 1.0, 2.0, 64.0f, 0.0f } });
    // A new press is needed after the notes are replaced, because the release ended the earlier
    // drag. With shift, 1.4 rows / 4 = 0.35; with alt, 20 / 4 = 5, which stays within the limit of
    // 12.
    p.mouseDown (at (down, down));
    p.mouseDrag (at (down.translated (0, -1.4f * l.rowHeight), down, juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ (editOf (0), 0.35f);
    p.mouseDrag (at (down.translated (0, -20.0f * l.rowHeight), down, juce::ModifierKeys::altModifier));
    EXPECT_FLOAT_EQ (editOf (0), 5.0f);
}

TEST_F (VocalNotes, PanningMovesTheView)
{
    auto& p = editing ({ { 1.0, 2.0, 64.0f, 0.0f } });
    p.viewStart = 8.0;
    // Taken after viewStart is set, so the plot covers beats 8 to 16. Beat 12 at pitch 60 is far
    // from the note at beats 1 to 2, and a press on empty ground starts a pan.
    const auto l = p.noteLayout();
    const juce::Point<float> down (l.xOf (12.0), l.yOf (60.0f));
    p.mouseDown (at (down, down));
    EXPECT_EQ (p.dragMode, 2);
    // The clock is set between the press and the drag, so lastViewChange can equal 200 only if the
    // drag stamps it.
    now = 200.0;
    // A quarter of the width is 2 of the 8 beats, and dragging right shows earlier music: 8 - 2 =
    // 6. Four widths would be 32 beats back, which stops at 0.
    p.mouseDrag (at (down.translated (l.plotWidth / 4.0f, 0), down));
    EXPECT_NEAR (p.viewStart, 6.0, 1e-9);
    EXPECT_EQ (p.lastViewChange, 200.0);
    p.mouseDrag (at (down.translated (l.plotWidth * 4.0f, 0), down));
    EXPECT_EQ (p.viewStart, 0.0);
}

TEST_F (VocalNotes, DoubleClickResetsAndClearEditsIsOneCall)
{
    auto& p = editing ({ { 1.0, 2.0, 64.0f, 0.0f }, { 3.0, 4.0, 66.0f, 1.5f } });
    const auto l = p.noteLayout();
    // An unedited note: nothing reaches the processor.
    const juce::Point<float> first (l.xOf (1.5), l.yOf (64.0f));
    p.mouseDoubleClick (at (first, first));
    EXPECT_EQ (processor.getVocalNotes().size(), 2u);
    EXPECT_FLOAT_EQ (editOf (1), 1.5f);
    // The bar sits at its edited pitch, 66 + 1.5 = 67.5, so that is where the double click has to
    // land.
    const juce::Point<float> second (l.xOf (3.5), l.yOf (67.5f));
    p.mouseDoubleClick (at (second, second));
    EXPECT_FLOAT_EQ (editOf (1), 0.0f);

    processor.setVocalNotes ({ { 1.0, 2.0, 64.0f, 2.0f }, { 3.0, 4.0, 66.0f, -1.0f } });
    // The edit button clears the edits of both notes with one press and leaves the page in the
    // editor.
    p.mouseDown (at (p.editButton.getCentre().toFloat(), p.editButton.getCentre().toFloat()));
    EXPECT_FLOAT_EQ (editOf (0), 0.0f);
    EXPECT_FLOAT_EQ (editOf (1), 0.0f);
    EXPECT_TRUE (processor.notesFrozen);

    // Out of range or unchanged: nothing.
    p.setNoteEdit (-1, 3.0f);
    // With two notes, 2 is the first index past the end, and -1 is what noteAt gives for a miss.
    p.setNoteEdit (2, 3.0f);
    p.setNoteEdit (0, 0.0f);
    EXPECT_FLOAT_EQ (editOf (0), 0.0f);
}

TEST_F (VocalNotes, FreezeAnchorsTheViewOnTheLastNoteBeforeThePosition)
{
    auto& p = build ("hpf=100");
    // Position 40 falls inside the third note (38 to 45), so the anchor is the second, which ended
    // at 37. The 8-beat view from 28 contains its start at 35 but not the third note's at 38, so
    // pitch 62 has no say in the centre.
    processor.setVocalNotes ({ { 3.0, 5.0, 60.0f, 0.0f }, { 35.0, 37.0, 67.0f, 2.0f }, { 38.0, 45.0, 62.0f, 0.0f } });
    processor.hostBeatPosition = 40.0;
    now = 300.0;
    p.freezeNotes();
    EXPECT_TRUE (processor.notesFrozen);
    EXPECT_DOUBLE_EQ (p.viewStart, 28.0);
    // Notes in [28, 36): only 67 + 2.
    EXPECT_FLOAT_EQ (p.viewCentre, 69.0f);
    EXPECT_EQ (p.lastViewChange, 300.0);

    processor.hostBeatPosition = 1.0; // before every end: the first note
    p.freezeNotes();
    EXPECT_DOUBLE_EQ (p.viewStart, 0.0);
    EXPECT_FLOAT_EQ (p.viewCentre, 60.0f);

    // Going back to the live view drops the frozen flag but keeps the three notes, so the edits
    // survive a later freeze.
    p.showLiveView();
    EXPECT_FALSE (processor.notesFrozen);
    EXPECT_EQ (processor.getVocalNotes().size(), 3u);
}

TEST_F (VocalNotes, WheelZoomsScrollsAndMovesTheCentre)
{
    auto& p = editing ({ { 1.0, 2.0, 64.0f, 0.0f } });
    const auto l = p.noteLayout();
    p.viewStart = 8.0;
    // The middle of the plot is beat 12 while the view covers 8 to 16. Half a wheel unit halves
    // the span to 4, and keeping beat 12 in the middle puts the start at 12 - 2 = 10.
    const juce::Point<float> middle (l.plotLeft + l.plotWidth / 2.0f, l.yOf (64.0f));
    p.mouseWheelMove (at (middle, middle, juce::ModifierKeys::commandModifier), wheel (0.0f, 0.5f));
    EXPECT_NEAR (p.viewSpan, 4.0, 1e-9);
    EXPECT_NEAR (p.viewStart, 10.0, 1e-9); // the beat under the pointer stays put
    // Ten full turns each way overshoot the limits of the span, which holds at 1 beat and at 64.
    for (int i = 0; i < 10; ++i)
        p.mouseWheelMove (at (middle, middle, juce::ModifierKeys::commandModifier), wheel (0.0f, 1.0f));
    EXPECT_DOUBLE_EQ (p.viewSpan, 1.0);
    for (int i = 0; i < 10; ++i)
        p.mouseWheelMove (at (middle, middle, juce::ModifierKeys::commandModifier), wheel (0.0f, -1.0f));
    EXPECT_DOUBLE_EQ (p.viewSpan, 64.0);

    // The zooming above left the view elsewhere; the scroll distances below depend on the span, so
    // both fields are put back.
    p.viewSpan = 8.0;
    p.viewStart = 8.0;
    // A scroll moves by the wheel delta times half the span: 0.5 * 4 = 2 beats back with shift,
    // and 1 * 4 = 4 beats on for the sideways turn. There the larger horizontal delta wins over
    // the 0.1 of vertical movement.
    p.mouseWheelMove (at (middle, middle, juce::ModifierKeys::shiftModifier), wheel (0.0f, 0.5f));
    EXPECT_DOUBLE_EQ (p.viewStart, 6.0);
    p.mouseWheelMove (at (middle, middle), wheel (-1.0f, 0.1f)); // horizontal
    EXPECT_DOUBLE_EQ (p.viewStart, 10.0);
    // Without modifiers one unit is 8 semitones: 64 to 72. Five more would reach 112 and stop at
    // 96; twelve down from there would reach 0 and stop at 24.
    p.mouseWheelMove (at (middle, middle), wheel (0.0f, 1.0f));
    EXPECT_FLOAT_EQ (p.viewCentre, 72.0f);
    for (int i = 0; i < 5; ++i)
        p.mouseWheelMove (at (middle, middle), wheel (0.0f, 1.0f));
    EXPECT_FLOAT_EQ (p.viewCentre, 96.0f);
    for (int i = 0; i < 12; ++i)
        p.mouseWheelMove (at (middle, middle), wheel (0.0f, -1.0f));
    EXPECT_FLOAT_EQ (p.viewCentre, 24.0f);

    // Outside the note area, or in the live view, the wheel is not the editor's.
    const auto centre = p.viewCentre;
    // 500 lies within the plot's 60 to 1026 px, so it is the height that puts this point outside.
    // The turns are upwards because the centre rests on its lower limit, where a downward turn
    // would show nothing.
    const juce::Point<float> outside (500.0f, 600.0f);
    p.mouseWheelMove (at (outside, outside), wheel (0.0f, 1.0f));
    processor.notesFrozen = false;
    p.mouseWheelMove (at (middle, middle), wheel (0.0f, 1.0f));
    EXPECT_FLOAT_EQ (p.viewCentre, centre);
}

TEST_F (VocalNotes, TheTimerReDetectsAndFollowsThePlayPosition)
{
    auto& p = editing ({ { 1.0, 2.0, 64.0f, 0.0f } });
    auto& t = tuner();
    // Two beats of steady pitch 62, from 10.0 to 11.99, well clear of the note at beats 1 to 2.
    // Detection has to add to that note, hence the check for more than one.
    for (int i = 0; i < 200; ++i)
        t.recordTrackPoint (10.0 + i * 0.01, 62.0f, 62.0f);
    processor.hostPlaying = true;
    processor.hostBeatPosition = 12.0;
    now = 100.0;
    p.lastViewChange = 96.5;
    p.timerCallback();
    EXPECT_EQ (p.lastTrackCount, (int) t.trackCount.load());
    EXPECT_EQ (p.lastAutoDetect, 100.0);
    EXPECT_GT (processor.getVocalNotes().size(), 1u);
    // 3.5 s since the last scroll: the view jumps to the play position.
    EXPECT_DOUBLE_EQ (p.viewStart, 12.0 - 0.8);

    // Too soon, or under a drag: no detection; then nothing new recorded: none either.
    processor.setVocalNotes ({});
    // The new point makes the track count differ from lastTrackCount, so time and the drag are
    // what hold detection back. At 100.3 it is 0.3 s after the last run; at 100.6 enough time has
    // passed, but the drag blocks it until dragMode is 0 again.
    t.recordTrackPoint (13.0, 62.0f, 62.0f);
    now = 100.3;
    p.timerCallback();
    EXPECT_TRUE (processor.getVocalNotes().empty());
    p.dragMode = 2;
    now = 100.6;
    p.timerCallback();
    EXPECT_TRUE (processor.getVocalNotes().empty());
    p.dragMode = 0;
    p.timerCallback();
    EXPECT_FALSE (processor.getVocalNotes().empty());
    processor.setVocalNotes ({});
    // 0.9 s after the last detection the delay is over, but no point has been recorded since, so
    // the emptied list stays empty.
    now = 101.5;
    p.timerCallback();
    EXPECT_TRUE (processor.getVocalNotes().empty());

    // A recent scroll keeps the view.
    p.lastViewChange = now - 1.0;
    // Beat 40 is far from the play position at 12, so following it would show at once as a jump to
    // 11.2.
    p.viewStart = 40.0;
    p.timerCallback();
    EXPECT_DOUBLE_EQ (p.viewStart, 40.0);
}

TEST_F (VocalNotes, DamagedNotesFromAProjectAreDroppedOrMended)
{
    // A real saved state supplies the surrounding structure, so the note attribute is the one
    // thing replaced.
    processor.setVocalNotes ({ { 0.0, 1.0, 60.0f, 0.0f } });
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // An entry is start, end, note and edit. One with a start, end or note that is not finite is
    // dropped, which removes the second, third and fourth; an edit that is not finite becomes 0
    // and its note stays. Four of the seven remain, and notes[1] is the entry at beat 4.
    xml->setAttribute ("voxNotes", "0:1:60:nan,nan:2:61:0,1:inf:62:0,2:3:nan:0,4:5:64:nan,6:7:65:inf,8:9:66:1.5");
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*xml, damaged);
    processor.setStateInformation (damaged.getData(), (int) damaged.getSize());
    const auto notes = processor.getVocalNotes();
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_FLOAT_EQ (notes[0].edit, 0.0f);
    EXPECT_FLOAT_EQ (notes[1].note, 64.0f);
    EXPECT_FLOAT_EQ (notes[1].edit, 0.0f);
    EXPECT_FLOAT_EQ (notes[2].edit, 0.0f);
    EXPECT_FLOAT_EQ (notes[3].edit, 1.5f);
}

TEST_F (VocalNotes, BarLinesAndTheirNumbers)
{
    auto& p = editing ({});
    // The window is 2.5 to 10.5 and the lines run from 2 to 11, one past each edge. Bars fall on
    // multiples of 4 and count from 1, so beat 8 is bar 3.
    p.viewStart = 2.5;
    p.viewSpan = 8.0;
    juce::StringArray lines;
    for (const auto& [beat, bar] : p.gridLines())
        lines.add (juce::String (beat) + (bar ? "|" + juce::String (beat / 4 + 1) : juce::String()));
    EXPECT_EQ (lines.joinIntoString (" "), "2 3 4|2 5 6 7 8|3 9 10 11");
    p.viewStart = 0.0;
    // Over 32 beats the single beats are left out and bar lines remain, including the one on the
    // right edge.
    p.viewSpan = 32.0;
    lines.clear();
    for (const auto& [beat, bar] : p.gridLines())
        lines.add (juce::String (beat) + (bar ? "|" : ""));
    EXPECT_EQ (lines.joinIntoString (" "), "0| 4| 8| 12| 16| 20| 24| 28| 32|");
}

TEST_F (VocalNotes, TracesNeedSixPointsAndSplitAtGapsAndSteps)
{
    auto& p = editing ({ { 2.0, 3.0, 64.0f, 2.0f } });
    const auto l = p.noteLayout();
    // Replaces the processor's track and builds the sung and tuned paths, in that order, against
    // whatever notes the processor holds at that moment.
    auto traceOf = [&] (std::vector<TrackPoint> points) {
        processor.vocalTrack = std::move (points);
        return p.noteTraces (l, processor.getVocalNotes());
    };
    // Makes n points a fixed step apart. From index jumpAt on, the jump is added to the first
    // pitch of the point and not the second; a negative jumpAt means no jump.
    auto run = [] (double start, int n, float pitch, double step = 0.05, float jumpAt = -1, float jump = 0.0f) {
        std::vector<TrackPoint> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back ({ start + i * step, pitch + (i >= jumpAt && jumpAt >= 0 ? jump : 0.0f), pitch });
        return pts;
    };
    EXPECT_TRUE (traceOf (run (0.5, 5, 60.0f)).first.isEmpty());
    EXPECT_FALSE (traceOf (run (0.5, 6, 60.0f)).first.isEmpty());
    EXPECT_TRUE (traceOf (run (0.5, 6, 60.0f, 0.07)).first.isEmpty()) << "gaps over 0.06 beats split every point";
    // Six points become two runs of three, each short of the six a trace needs. A step of 0.6
    // keeps the run whole.
    EXPECT_TRUE (traceOf (run (0.5, 6, 60.0f, 0.05, 3, 0.61f)).first.isEmpty()) << "a step over 0.6 splits the run";
    EXPECT_FALSE (traceOf (run (0.5, 6, 60.0f, 0.05, 3, 0.6f)).first.isEmpty());

    // Inside the edited note the tuned trace carries the edit; the sung one does not.
    const auto [sung, tuned] = traceOf (run (2.1, 8, 64.0f));
    EXPECT_NEAR (sung.getBounds().getCentreY(), l.yOf (64.0f), 0.01f);
    EXPECT_NEAR (tuned.getBounds().getCentreY(), l.yOf (66.0f), 0.01f);
}

TEST_F (VocalNotes, LabelsStatusAndRows)
{
    EXPECT_EQ (VocalView::editLabel (2.0f), "+2");
    EXPECT_EQ (VocalView::editLabel (-1.0f), "-1");
    EXPECT_EQ (VocalView::editLabel (0.35f), "+0.35");
    // Rounding to two decimals gives 2.00, and the trailing zeros go, so the label reads like that
    // of a whole edit.
    EXPECT_EQ (VocalView::editLabel (1.996f), "+2");
    EXPECT_EQ (VocalView::rowLabel (60), "C4");
    EXPECT_EQ (VocalView::rowLabel (61), "C#");
    EXPECT_EQ (VocalView::rowLabel (48), "C3");

    auto& p = editing ({});
    EXPECT_TRUE (p.noteStatus (false).startsWith ("NO NOTES YET"));
    processor.hostPlaying = false;
    EXPECT_EQ (p.noteStatus (true), "PRESS PLAY IN YOUR DAW TO HEAR YOUR EDITS");
    processor.hostPlaying = true;
    EXPECT_EQ (p.noteStatus (true), "");
    // The host is still playing here, where the line was empty a moment ago, so the message comes
    // from the tune setting.
    p.setSpec ("tune=0");
    EXPECT_TRUE (p.noteStatus (true).startsWith ("TUNE IS OFF"));

    // No key: the naturals are marked; D minor: its scale.
    p.setSpec ("key=-1");
    juce::String marks;
    for (int pc = 0; pc < 12; ++pc)
        marks << (p.rowMarked (pc) ? "1" : "0");
    // Position 0 is C, so the ones stand at 0, 2, 4, 5, 7, 9 and 11. D minor below trades 11 for
    // 10, the B flat.
    EXPECT_EQ (marks, "101011010101");
    p.setSpec ("key=2;scale=1");
    marks.clear();
    for (int pc = 0; pc < 12; ++pc)
        marks << (p.rowMarked (pc) ? "1" : "0");
    EXPECT_EQ (marks, "101011010110");
}

TEST_F (VocalNotes, EditedBarsShowTheirEditAndAGhost)
{
    // The first bar is 2 beats wide, about 241 px; the second is 0.2 beats, about 24 px, too
    // narrow for a label. The third has no edit and stays at 64.
    auto& p = editing ({ { 1.0, 3.0, 64.0f, 2.0f }, { 4.0, 4.2, 64.0f, 1.0f }, { 5.0, 7.0, 64.0f, 0.0f } });
    const auto l = p.noteLayout();
    const auto image = torvelin::test::paintAlone (p);
    const auto& pal = torvelin::currentPalette;
    auto inked = [&] (juce::Rectangle<float> r, juce::Colour c) {
        int n = 0;
        for (int y = (int) r.getY(); y < (int) r.getBottom(); ++y)
            for (int x = (int) r.getX(); x < (int) r.getRight(); ++x)
            {
                const auto px = image.getPixelAt (x, y);
                // Counts pixels within 40 of the colour in each channel, so softened glyph edges
                // still match. Coordinates are used as they are, which needs an image at one pixel
                // per unit.
                n += std::abs (px.getRed() - c.getRed()) < 40 && std::abs (px.getGreen() - c.getGreen()) < 40 && std::abs (px.getBlue() - c.getBlue()) < 40;
            }
        return n;
    };
    const float hb = 0.78f * l.rowHeight;
    // The wide edited bar has its label in the main text colour; the narrow one has none.
    const juce::Rectangle<float> wideLabel (l.xOf (1.0) + 6.0f, l.yOf (66.0f) - hb / 2.0f, 30.0f, hb);
    EXPECT_GT (inked (wideLabel, pal.text), 0);
    const juce::Rectangle<float> narrowInside (l.xOf (4.0) + 2.0f, l.yOf (65.0f) - hb / 4.0f, l.xOf (4.2) - l.xOf (4.0) - 4.0f, hb / 2.0f);
    EXPECT_EQ (inked (narrowInside, pal.text), 0);
    // The ghost at the detected pitch of an edited note, none for the unedited one.
    const auto ghostEdge = juce::Rectangle<float> (l.xOf (1.5), l.yOf (64.0f) - hb / 2.0f - 1.0f, l.xOf (2.5) - l.xOf (1.5), 2.0f).toNearestInt();
    processor.setVocalNotes ({ { 4.0, 4.2, 64.0f, 1.0f }, { 5.0, 7.0, 64.0f, 0.0f } });
    const auto without = torvelin::test::paintAlone (p);
    EXPECT_FALSE (torvelin::test::sameRegion (image, without, ghostEdge));
    // The bar is again at 66, but now as the detected pitch with no edit, so the strip at 64 must
    // match the picture without the note.
    processor.setVocalNotes ({ { 1.0, 3.0, 66.0f, 0.0f }, { 4.0, 4.2, 64.0f, 1.0f }, { 5.0, 7.0, 64.0f, 0.0f } });
    EXPECT_TRUE (torvelin::test::sameRegion (torvelin::test::paintAlone (p), without, ghostEdge)) << "an unedited note has no ghost";
}
