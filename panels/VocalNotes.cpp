// The vocal page's note editor: the frozen notes as a small piano roll over the recorded pitch, with
// bars that drag a note's pitch, a double-click to reset, and scrolling and zooming.
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "panels/VocalView.h"
#include "platform/JuceCompat.h"
#include "processor/TorvelinProcessor.h"

#include <algorithm>
#include <cmath>

using torvelin::vox::VoxNote;

namespace
{
    const char* const noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    constexpr const char* blackKeys = "010100101010";

    bool isEdited (const VoxNote& n) noexcept { return n.edit != 0.0f; }

    // The middle value (the upper of two middles) of a list, which it reorders.
    float middleOf (std::vector<float>& values)
    {
        // The list must not be empty, or mid would be its end. With 57, 59, 60 and 62 the index is
        // 2 and the result 60.
        const auto mid = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), mid, values.end());
        return *mid;
    }
}

// A negative key means no key is set, and every pitch class passes. Otherwise pc is compared
// modulo 12 with the seven scale steps above the key: for A minor, key 9, the step 3 gives 12,
// which wraps to 0, so C is in.
bool VocalView::isInScale (int pc, int key, bool minor)
{
    if (key < 0)
        return true;
    const int steps[7] = { 0, 2, minor ? 3 : 4, 5, 7, minor ? 8 : 9, minor ? 10 : 11 };
    for (int s : steps)
        if (((key + s) % 12 + 12) % 12 == ((pc % 12) + 12) % 12)
            return true;
    return false;
}

// One snapshot of the view that painting and hit tests both use, so a bar is caught where it is
// drawn. The 46 pixels at the left are for the key labels, and 4 stay free at the right.
VocalView::NoteLayout VocalView::noteLayout() const
{
    NoteLayout l;
    l.area = pitchArea;
    const auto w = (float) pitchArea.getWidth(), h = (float) pitchArea.getHeight();
    l.plotLeft = (float) pitchArea.getX() + 46.0f;
    l.plotTop = (float) pitchArea.getY();
    l.plotWidth = juce::jmax (0.0f, juce::jmax (0.0f, w - 46.0f) - 4.0f);
    l.plotHeight = h;
    l.rowHeight = h / 13.0f;
    // The rounded centre is the middle of the 13 rows: 60 gives a top of 66 and a bottom of 54. A
    // centre of 60.5 goes to 60, one of 61.5 to 62.
    l.topNote = (int) std::nearbyint (viewCentre) + 6; // a half goes to the even neighbour
    l.viewStart = viewStart;
    l.viewSpan = viewSpan;
    return l;
}

// Gives the index of the note whose bar lies nearest in height to the point, or -1. The pitch with
// its edit counts, so what is hit is the moved bar, not its ghost.
int VocalView::noteAt (juce::Point<float> p) const
{
    const auto l = noteLayout();
    const auto notes = processor.getVocalNotes();
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < (int) notes.size(); ++i)
    {
        const auto& n = notes[(size_t) i];
        const float left = l.xOf (n.start);
        if (p.x < left - 3.0f)
            continue;
        // The same least width of 6 pixels that paintNotes draws, with 3 pixels of slack at either
        // end.
        const float right = juce::jmax (l.xOf (n.end), left + 6.0f);
        if (p.x > right + 3.0f)
            continue;
        const float d = std::abs (p.y - l.yOf (n.note + n.edit));
        if (d < 0.75f * l.rowHeight && (best < 0 || d < bestDistance))
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void VocalView::setNoteEdit (int index, float edit)
{
    auto notes = processor.getVocalNotes();
    // An unchanged value stops here, so a drag that hasn't reached the next step neither writes
    // the list nor repaints.
    if (index < 0 || index >= (int) notes.size() || notes[(size_t) index].edit == edit)
        return;
    notes[(size_t) index].edit = edit;
    processor.setVocalNotes (notes);
    repaint();
}

void VocalView::freezeNotes()
{
    // Detection runs before the notes are read, since the view is then placed by its result. With
    // no notes the view stays where it was.
    processor.detectVocalNotes();
    processor.notesFrozen = true;

    const auto notes = processor.getVocalNotes();
    if (! notes.empty())
    {
        const double position = processor.hostBeatPosition.load();
        const VoxNote* anchor = &notes.front();
        // Ends on the last listed note that is over by the play position, give or take 0.01 beats;
        // if none is, the first note stays the anchor.
        for (const auto& n : notes)
            if (n.end <= position + 0.01)
                anchor = &n;
        // Puts the anchor's end near nine tenths of the view, then goes back to the start of a bar
        // of four beats. With an end at 27 and a span of 16, 12.6 becomes 12 and the view shows
        // beats 12 to 28.
        viewStart = juce::jmax (0.0, 4.0 * std::floor (juce::jmax (0.0, anchor->end - 0.9 * viewSpan) / 4.0));

        std::vector<float> inView, all;
        for (const auto& n : notes)
        {
            all.push_back (n.note);
            if (n.start < viewStart + viewSpan && n.end > viewStart)
                inView.push_back (n.note + n.edit);
        }
        // The middle value keeps one stray pitch from moving the view: 57, 59, 60, 60 and 84
        // centre on 60, though their mean is 64. If no note is in view, all of them count, and
        // that list can't be empty here.
        viewCentre = middleOf (inView.empty() ? all : inView);
    }

    lastViewChange = clock();
    repaint();
}

void VocalView::showLiveView()
{
    processor.notesFrozen = false;
    repaint();
}

//==================================================================================================
// Gestures

void VocalView::notePressed (const juce::MouseEvent& e)
{
    // A drag is worked out from what is stored at the press. Mode 1 moves the note under the
    // pointer; mode 2, on empty space, moves the view. mouseDrag passes both to noteDragged, and
    // mouseUp goes back to 0.
    mouseDownPos = e.position;
    dragNote = noteAt (e.position);
    if (dragNote >= 0)
    {
        const auto notes = processor.getVocalNotes();
        dragMode = 1;
        dragStartEdit = notes[(size_t) dragNote].edit;
    }
    else
    {
        dragMode = 2;
        dragStartView = viewStart;
    }
}

void VocalView::noteDragged (const juce::MouseEvent& e)
{
    const auto l = noteLayout();
    if (dragMode == 1 && dragNote >= 0)
    {
        if (l.rowHeight <= 0.0f)
            return;
        // Upwards is positive, as y grows downwards, and one row is one semitone. The distance is
        // measured from the press each time, so rounding doesn't add up over the drag.
        const float d = (mouseDownPos.y - e.position.y) / l.rowHeight;
        const bool fine = e.mods.isShiftDown() || e.mods.isAltDown();
        // Coarse steps round the whole edit; with Shift or Alt a row counts a quarter, in
        // hundredths. From 0, a rise of 1.4 rows gives 1 coarse and 0.35 fine.
        const float edit = fine ? (float) juce::roundToIntAccurate ((dragStartEdit + d / 4.0f) * 100.0f) / 100.0f
                                : std::round (dragStartEdit + d);
        setNoteEdit (dragNote, juce::jlimit (-12.0f, 12.0f, edit));
    }
    else if (dragMode == 2 && l.plotWidth > 0.0f)
    {
        // Dragging to the right shows earlier beats, down to 0: 100 pixels on a plot 400 wide with
        // a span of 16 go back 4 beats.
        viewStart = juce::jmax (0.0, dragStartView - (e.position.x - mouseDownPos.x) / l.plotWidth * viewSpan);
        lastViewChange = clock();
        repaint (pitchArea);
    }
}

void VocalView::noteDoubleClicked (const juce::MouseEvent& e)
{
    if (const int i = noteAt (e.position); i >= 0)
        setNoteEdit (i, 0.0f);
}

// With the command key the wheel zooms; with Shift, or when it moves more sideways than up, it
// scrolls through time; otherwise it shifts the pitch centre by 8 semitones for each unit, held
// within 24 to 96.
void VocalView::noteWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto l = noteLayout();
    auto scroll = [this] (float dv) { viewStart = juce::jmax (0.0, viewStart - dv * viewSpan * 0.5); };

    if (e.mods.isCommandDown())
    {
        if (l.plotWidth > 0.0f)
        {
            // The beat under the pointer stays in place while the span changes. From start 8 and
            // span 16, with the pointer at beat 16 and a deltaY of 0.5, the span halves to 8 and
            // the start becomes 12, so 16 is still in the middle. viewStart must be set first, as
            // its formula needs the old span.
            const double t = viewStart + (e.position.x - l.plotLeft) / l.plotWidth * viewSpan;
            const double newSpan = juce::jlimit (1.0, 64.0, viewSpan * std::pow (0.5, 2.0 * wheel.deltaY));
            viewStart = juce::jmax (0.0, t - (t - viewStart) * newSpan / viewSpan);
            viewSpan = newSpan;
        }
    }
    else if (e.mods.isShiftDown())
        scroll (wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY);
    else if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
        scroll (wheel.deltaX);
    else
        viewCentre = juce::jlimit (24.0f, 96.0f, viewCentre + wheel.deltaY * 8.0f);

    lastViewChange = clock();
    repaint (pitchArea);
}

//==================================================================================================
// Painting

juce::String VocalView::editLabel (float edit)
{
    const auto whole = std::round (edit);
    // Edits within 0.005 of a whole number lose their decimals: 2 shows as +2 and -0.25 as -0.25,
    // the minus coming from the number itself.
    const auto text = std::abs (edit - whole) <= 0.005f ? juce::String ((int) whole) : juce::String (edit, 2);
    return (edit > 0.0f ? "+" : "") + text;
}

std::vector<std::pair<long long, bool>> VocalView::gridLines() const
{
    std::vector<std::pair<long long, bool>> lines;
    // Above 24 beats only the bar lines stay, so the grid doesn't crowd. The bool marks a bar,
    // every fourth beat from 0; rounding outwards may add a line past either edge, which the clip
    // in paintNotes hides.
    const bool barsOnly = viewSpan > 24.0;
    for (auto b = (long long) std::floor (viewStart); b <= (long long) std::ceil (viewStart + viewSpan); ++b)
        if (! barsOnly || b % 4 == 0)
            lines.emplace_back (b, b % 4 == 0);
    return lines;
}

juce::String VocalView::noteStatus (bool anyNotes) const
{
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    // Missing notes are reported before the state of tune. An empty string means there is nothing
    // to tell, and paintNotes then draws no box.
    if (! anyNotes)
        return "NO NOTES YET" + dot + "PRESS PLAY IN YOUR DAW: THE VOCAL FILLS IN AS IT PLAYS";
    if (params.tune)
        return processor.hostPlaying.load() ? juce::String() : juce::String ("PRESS PLAY IN YOUR DAW TO HEAR YOUR EDITS");
    return "TUNE IS OFF" + dot + "TURN IT ON IN LIVE VIEW TO HEAR YOUR EDITS";
}

juce::String VocalView::rowLabel (int note)
{
    const int pc = ((note % 12) + 12) % 12;
    return juce::String (noteNames[pc]) + (pc == 0 ? juce::String (note / 12 - 1) : juce::String());
}

bool VocalView::rowMarked (int pc) const
{
    // With a key set the marked rows are those in its scale; without one they are the white keys
    // of a piano.
    return params.key >= 0 ? isInScale (pc, params.key, params.scale == 1) : blackKeys[((pc % 12) + 12) % 12] != '1';
}

void VocalView::paintRows (juce::Graphics& g, juce::Rectangle<float> area, int topNote, float r) const
{
    const auto& pal = torvelin::currentPalette;
    const float x = area.getX(), y = area.getY(), w = area.getWidth();
    const bool keySet = params.key >= 0;
    const float chipHeight = juce::jmax (0.0f, r - 2.0f);
    g.setFont (torvelin::themedFont (9.5f, juce::Font::bold));
    for (int row = 0; row < 13; ++row)
    {
        const int note = topNote - row;
        const int pc = ((note % 12) + 12) % 12;
        const float top = y + (float) row * r;
        const bool marked = rowMarked (pc);
        if (keySet && marked)
        {
            g.setColour (pal.text.withAlpha (0.035f));
            g.fillRect (x + 40.0f, top, juce::jmax (0.0f, w - 40.0f), r);
        }
        g.setColour (pal.outline.withAlpha (0.6f));
        g.fillRect (x + 40.0f, top + r - 0.5f, juce::jmax (0.0f, w - 40.0f), 1.0f);
        g.setColour (marked ? pal.text.withAlpha (torvelin::currentThemeIndex == torvelin::themeVector ? 0.5f : 0.82f) : pal.panel.brighter (0.08f));
        g.fillRoundedRectangle (x + 2.0f, top + 1.0f, 36.0f, chipHeight, 3.0f);
        g.setColour (marked ? pal.background : pal.dimText);
        g.drawText (rowLabel (note), juce::Rectangle<float> (x + 6.0f, top + 1.0f, 32.0f, chipHeight), juce::Justification::centredLeft, true);
        if (keySet && pc == ((params.key % 12) + 12) % 12)
        {
            g.setColour (pal.accent3);
            g.fillRect (x + 39.0f, top + 2.0f, 3.0f, juce::jmax (0.0f, chipHeight - 2.0f));
        }
    }
}

// Returns the sung pitch and the tuned pitch as two paths in pixels. Both are cut at the same
// places and take the same points in time; the tuned one follows the target plus the edit of the
// note at that time.
std::pair<juce::Path, juce::Path> VocalView::noteTraces (const NoteLayout& l, const std::vector<VoxNote>& notes) const
{
    // Runs of voiced points without gaps over 0.06 beats or steps over 0.6, drawn from 6 points on.
    const auto track = processor.getVocalTrack();
    juce::Path sung, tuned;
    std::vector<juce::Point<float>> runSung, runTuned;
    int runPoints = 0;
    juce::Point<float> lastSung, lastTuned;
    bool pendingLast = false;
    auto endRun = [&] {
        // A point held back by the thinning is added now, so the line reaches the run's true end.
        if (pendingLast)
        {
            runSung.push_back (lastSung);
            runTuned.push_back (lastTuned);
        }
        if (runPoints >= 6)
        {
            sung.startNewSubPath (runSung.front());
            tuned.startNewSubPath (runTuned.front());
            for (size_t i = 1; i < runSung.size(); ++i)
            {
                sung.lineTo (runSung[i]);
                tuned.lineTo (runTuned[i]);
            }
        }
        runSung.clear();
        runTuned.clear();
        runPoints = 0;
        pendingLast = false;
    };
    // The edit of the first note (in list order) covering t. The points come in time order
    // and the notes by start, so the notes that ended before t are passed over for good.
    size_t firstOpen = 0;
    auto editAt = [&notes, &firstOpen] (double t) {
        while (firstOpen < notes.size() && notes[firstOpen].end <= t && notes[firstOpen].start <= t)
            ++firstOpen;
        // A long note still open holds firstOpen in place, so notes after it that have already
        // ended are skipped here. Outside all notes the edit is 0.
        for (size_t i = firstOpen; i < notes.size() && notes[i].start <= t; ++i)
            if (t < notes[i].end)
                return notes[i].edit;
        return 0.0f;
    };
    double prevTime = -1.0;
    float prevSung = -1.0f, prevTuned = -1.0f;
    for (const auto& point : track)
    {
        // The half beat beyond each edge lets the lines run out of the plot and be clipped there.
        if (point.time < viewStart - 0.5 || point.time > viewStart + viewSpan + 0.5)
        {
            endRun();
            continue;
        }
        const bool voiced = point.pitch > 0.0f && point.target > 0.0f;
        // The empty test comes before the comparisons, since after a break the previous values may
        // belong to another run or to an unvoiced point. A jump in either pitch breaks both lines:
        // going from 60 to 60.7 starts a new run.
        const bool continues = voiced && ! runSung.empty() && point.time - prevTime <= 0.06
                            && std::abs (point.pitch - prevSung) <= 0.6f && std::abs (point.target - prevTuned) <= 0.6f;
        if (! continues)
            endRun();
        if (voiced)
        {
            // Points within a pixel of the last one kept add nothing visible to
            // the line; a run still counts every point it holds.
            const float px = l.xOf (point.time);
            ++runPoints;
            if (runSung.empty() || px - runSung.back().x >= 1.0f)
            {
                runSung.push_back ({ px, l.yOf (point.pitch) });
                runTuned.push_back ({ px, l.yOf (point.target + editAt (point.time)) });
                pendingLast = false;
            }
            else
            {
                lastSung = { px, l.yOf (point.pitch) };
                lastTuned = { px, l.yOf (point.target + editAt (point.time)) };
                pendingLast = true;
            }
        }
        prevTime = point.time;
        prevSung = point.pitch;
        prevTuned = point.target;
    }
    endRun();
    return { sung, tuned };
}

void VocalView::paintNotes (juce::Graphics& g)
{
    const auto& pal = torvelin::currentPalette;
    const auto l = noteLayout();
    const auto area = l.area.toFloat();
    const float y = area.getY(), h = area.getHeight(), r = l.rowHeight;
    const auto notes = processor.getVocalNotes();

    g.setColour (pal.background.withAlpha (0.7f));
    g.fillRoundedRectangle (area, 8.0f);
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (l.area);

        paintRows (g, area, l.topNote, r);

        // The rows are painted before the clip narrows to the plot; from here on nothing in this
        // block runs over the key labels.
        g.reduceClipRegion (juce::Rectangle<float> (l.plotLeft, l.plotTop, l.plotWidth, l.plotHeight).toNearestInt());

        // Beat and bar lines.
        g.setFont (torvelin::themedFont (9.5f, juce::Font::bold));
        for (const auto& [b, bar] : gridLines())
        {
            const float bx = l.xOf ((double) b);
            g.setColour (pal.outline.withAlpha (bar ? 1.0f : 0.5f));
            g.fillRect (bx, l.plotTop, bar ? 1.5f : 1.0f, h);
            if (bar)
            {
                g.setColour (pal.dimText);
                g.drawText (juce::String (b / 4 + 1), juce::Rectangle<float> (bx + 4.0f, y + 2.0f, 30.0f, 12.0f), juce::Justification::centredLeft, false);
            }
        }

        // The sung and tuned traces of the frozen track.
        {
            const auto [sung, tuned] = noteTraces (l, notes);
            g.setColour (pal.text.withAlpha ((juce::uint8) 102));
            g.fillPath (dashed (sung, 1.3f, 4.5f, 3.5f));
            g.setColour (pal.accent3.withAlpha ((juce::uint8) 217));
            g.strokePath (tuned, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        // The note bars, gathered by look so that each look is filled and outlined once: ghosts of
        // edited notes at their detected pitch, unedited bars, edited bars, the dragged bar on top.
        const float hb = 0.78f * r, corner = 0.45f * hb;
        juce::Path ghosts, plainBars, editedBars, draggedBar;
        bool draggedEdited = false;
        struct Label { juce::String text; juce::Rectangle<float> area; };
        std::vector<Label> labels;
        for (int i = 0; i < (int) notes.size(); ++i)
        {
            const auto& n = notes[(size_t) i];
            if (n.end < viewStart || n.start > viewStart + viewSpan)
                continue;
            const float left = l.xOf (n.start);
            const float width = juce::jmax (l.xOf (n.end), left + 6.0f) - left;
            const bool edited = isEdited (n);
            if (edited)
                ghosts.addRoundedRectangle (left, l.yOf (n.note) - hb / 2.0f, width, hb, corner);
            const juce::Rectangle<float> bar (left, l.yOf (n.note + n.edit) - hb / 2.0f, width, hb);
            if (i == dragNote)
            {
                draggedBar.addRoundedRectangle (bar, corner);
                draggedEdited = edited;
            }
            else
                (edited ? editedBars : plainBars).addRoundedRectangle (bar, corner);
            // Bars of 30 pixels or less get no label; the others keep 6 pixels free at both ends.
            if (edited && width > 30.0f)
                labels.push_back ({ editLabel (n.edit), { left + 6.0f, bar.getY(), juce::jmax (0.0f, width - 12.0f), hb } });
        }
        g.setColour (pal.dimText.withAlpha ((juce::uint8) 153));
        g.fillPath (dashed (ghosts, 1.0f, 3.0f, 3.0f));
        // The parameter types matter: withAlpha takes a float as 0 to 1 and a juce::uint8 as 0 to
        // 255.
        auto drawBars = [&g] (const juce::Path& bars, juce::Colour colour, float fillAlpha, juce::uint8 lineAlpha, float lineWidth) {
            if (bars.isEmpty())
                return;
            g.setColour (colour.withAlpha (fillAlpha));
            g.fillPath (bars);
            g.setColour (colour.withAlpha (lineAlpha));
            g.strokePath (bars, juce::PathStrokeType (lineWidth));
        };
        drawBars (plainBars, pal.accent2, 0.2f, 217, 1.4f);
        drawBars (editedBars, pal.accent3, 0.34f, 217, 1.4f);
        drawBars (draggedBar, draggedEdited ? pal.accent3 : pal.accent2, 0.5f, 255, 2.2f);
        g.setColour (pal.text);
        g.setFont (torvelin::themedFont (10.0f, juce::Font::bold));
        // Drawn after all bars, so that no bar covers a label.
        for (const auto& label : labels)
            g.drawText (label.text, label.area, juce::Justification::centredLeft, false);

        const double position = processor.hostBeatPosition.load();
        if (processor.hostPlaying.load() && position >= viewStart && position <= viewStart + viewSpan)
        {
            g.setColour (pal.accent2);
            g.fillRect (l.xOf (position) - 1.0f, y, 2.0f, h);
        }
    }

    const auto message = noteStatus (! notes.empty());
    if (message.isNotEmpty())
    {
        const auto font = torvelin::themedFont (11.0f, juce::Font::bold);
        const float width = std::ceil (torvelin::compat::stringWidth (font, message)) + 18.0f;
        g.setColour (pal.background.withAlpha ((juce::uint8) 217));
        g.fillRoundedRectangle (l.plotLeft + 8.0f, y + 18.0f, width, 20.0f, 5.0f);
        g.setColour (notes.empty() ? pal.text : pal.accent3);
        g.setFont (font);
        g.drawText (message, juce::Rectangle<float> (l.plotLeft + 17.0f, y + 18.0f, width - 9.0f, 20.0f), juce::Justification::centredLeft, false);
    }
}
