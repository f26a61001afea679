// The vocal page's own drawing: six sections with their buttons, the live pitch view and the four
// stage graphs. The knobs draw themselves.
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/ThemePanels.h"
#include "panels/VocalView.h"
#include "processor/TorvelinProcessor.h"

#include <array>
#include <cmath>

namespace
{
    using torvelin::currentPalette;
    using torvelin::currentThemeIndex;

    // Indexed by semitones above C, for both the key boxes and a detected tonic, so the order must
    // stay chromatic from C.
    const char* const noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // Both parts must be plain ASCII, because a juce::String made straight from a char pointer
    // expects that. The middle dot between them is given as UTF-8 bytes and so goes through
    // CharPointer_UTF8.
    juce::String twoPart (const char* a, const char* b)
    {
        return juce::String (a) + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ")) + b;
    }

    // Literals with symbols such as the arrows and dots on the pills have to pass through here, or
    // their bytes would be read one by one as separate characters.
    juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

    juce::Font bold (float height) { return torvelin::themedFont (height, juce::Font::bold); }

    // Accent slot n of the palette: 0-3 the four accents, 12-21 the effect colours.
    juce::Colour accent (int n)
    {
        const auto& pal = currentPalette;
        switch (n)
        {
            case 0: return pal.accent;
            case 1: return pal.accent2;
            case 2: return pal.accent3;
            case 3: return pal.accent4;
            default: return pal.effect[(size_t) juce::jlimit (0, 9, n - 11)];
        }
    }

    // Colours repeat after eight groups. Adding 8 before the second modulo keeps a negative index
    // inside the table: -1 becomes 7, and 9 becomes 1. A slot of -1 stands for the plain text
    // colour instead of an accent.
    juce::Colour groupColour (int index)
    {
        static constexpr int slots[8] = { 0, 3, 2, 1, -1, 12, 20, 19 };
        const int slot = slots[((index % 8) + 8) % 8];
        return slot < 0 ? currentPalette.text : accent (slot);
    }

    void drawPanel (juce::Graphics& g, juce::Rectangle<int> area, float corner)
    {
        const auto r = area.toFloat();
        // The vector theme draws its own frame and leaves early, so the fill and outline below
        // apply to the other themes.
        if (currentThemeIndex == torvelin::themeVector)
        {
            torvelin::drawAccentFrame (g, r, corner, false);
            return;
        }
        g.setColour (currentPalette.panel);
        g.fillRoundedRectangle (r, corner);
        g.setColour (currentPalette.outline);
        g.drawRoundedRectangle (r, corner, 1.5f);
    }

    // The number and title are centred on the full height of the area, so a caller with a tall
    // panel has to pass just its header strip. The title gets 110 pixels and is cut with an
    // ellipsis beyond that.
    void drawSectionHeader (juce::Graphics& g, juce::Rectangle<int> area, int number, juce::Colour colour, const char* title)
    {
        const auto r = area.toFloat();
        const juce::Rectangle<float> circle (r.getX() + 14.0f, r.getCentreY() - 15.0f, 30.0f, 30.0f);
        g.setColour (colour);
        g.fillEllipse (circle);

        // This default serves the themes without a case below. The others bring their own face and
        // size so that the digit fits the same 30 pixel circle.
        juce::Font font = juce::Font (16.0f, juce::Font::bold);
        switch (currentThemeIndex)
        {
            case torvelin::themeVector: font = torvelin::getDotFont (17.28f, 0.0f); break;
            case torvelin::themeRetro: font = torvelin::getThemeFont (torvelin::fontLilitaOne, 17.92f, 0.03f); break;
            case torvelin::themeSketch: font = torvelin::getThemeFont (torvelin::fontGochiHand, 20.8f, 0.02f); break;
            case torvelin::themeSlate:
            case torvelin::themeSession: font = juce::Font (14.08f, juce::Font::bold); break;
            default: break;
        }
        g.setColour (currentThemeIndex == torvelin::themeVector ? currentPalette.background : juce::Colour (0xff0b0b10));
        g.setFont (font);
        g.drawText (juce::String (number), circle, juce::Justification::centred, false);

        g.setColour (currentPalette.text);
        g.setFont (bold (19.0f));
        g.drawText (title, juce::Rectangle<float> (r.getX() + 54.0f, r.getY(), 110.0f, r.getHeight()), juce::Justification::centredLeft, true);
    }

    // The accent colour counts only while the pill is on; an off pill uses the palette's
    // background, outline and dim text whatever colour is passed. Being disabled changes the text
    // alone and wins over on.
    void drawPill (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour, bool on, bool enabled,
                   float fontHeight)
    {
        const auto& pal = currentPalette;
        // A stroke is centred on its path, so the body is pulled in a little to keep the outline
        // from spilling over the given area.
        const auto body = area.toFloat().reduced (0.75f);
        if (on)
        {
            g.setColour (colour.withAlpha (currentThemeIndex == torvelin::themeVector ? 0.22f : 0.16f));
            g.fillRoundedRectangle (body, 8.0f);
            g.setColour (colour);
            g.drawRoundedRectangle (body, 8.0f, 1.6f);
        }
        else
        {
            // The cast picks the 0-255 overload of withAlpha, so 140 is about 0.55 opacity. The
            // float overload would take the number as a fraction.
            g.setColour (pal.background.withAlpha ((juce::uint8) 140));
            g.fillRoundedRectangle (body, 8.0f);
            g.setColour (pal.outline.brighter (0.25f));
            g.drawRoundedRectangle (body, 8.0f, 1.2f);
        }
        g.setColour (! enabled ? pal.dimText.withAlpha ((juce::uint8) 102) : on ? colour : pal.dimText);
        g.setFont (bold (fontHeight));
        // The text stays on one line and may be squeezed to 80 % of its width before it is
        // shortened.
        g.drawFittedText (text, area.withTrimmedLeft (4).withTrimmedRight (4), juce::Justification::centred, 1, 0.8f);
    }
}

//==================================================================================================
juce::Path VocalView::dashed (const juce::Path& path, float width, float on, float off)
{
    // Each sub-path dashed alone: dashing the whole path joins one run's end to the next run's start.
    juce::Path result, run;
    // One dash and one gap, in pixels, repeated along the run; the 2 passed below is the length of
    // this array.
    const float pattern[] = { on, off };
    // Turns the collected run into dash outlines, adds them to the result and empties the run for
    // the next sub-path. The first call finds nothing collected and returns at once.
    auto flush = [&] {
        if (run.isEmpty())
            return;
        juce::Path part;
        // The dashes come out as closed outlines already as wide as the stroke, which is why
        // callers fill the result instead of stroking it.
        juce::PathStrokeType (width).createDashedStroke (part, run, pattern, 2);
        result.addPath (part);
        run.clear();
    };
    for (juce::Path::Iterator it (path); it.next();)
    {
        switch (it.elementType)
        {
            // The finished run has to be flushed before the new start point is added, otherwise
            // both would land in the same dashed stroke.
            case juce::Path::Iterator::startNewSubPath: flush(); run.startNewSubPath (it.x1, it.y1); break;
            case juce::Path::Iterator::lineTo: run.lineTo (it.x1, it.y1); break;
            case juce::Path::Iterator::quadraticTo: run.quadraticTo (it.x1, it.y1, it.x2, it.y2); break;
            case juce::Path::Iterator::cubicTo: run.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3); break;
            case juce::Path::Iterator::closePath: run.closeSubPath(); break;
            default: break;
        }
    }
    // No element marks the end of a path, so the last run is still waiting here.
    flush();
    return result;
}

// Frames above 0 keep their value when a neighbour is voiced and near, the mean with both
// neighbours when both are; a lone voiced frame is dropped.
std::array<float, VocalView::liveFrames> VocalView::smoothTrace (const std::array<float, liveFrames>& v)
{
    // Results go to a copy while the tests and sums read v, so one smoothed frame does not
    // influence the next.
    std::array<float, liveFrames> out = v;
    // Near means within 1.5 semitones. The bounds test comes first, so the first and last frames
    // simply lack one neighbour; they can be kept or dropped but not averaged.
    auto near = [&v] (int i, int j) { return j >= 0 && j < liveFrames && v[(size_t) j] > 0.0f && std::abs (v[(size_t) j] - v[(size_t) i]) <= 1.5f; };
    for (int i = 0; i < liveFrames; ++i)
    {
        // Written as a negated comparison so that NaN is skipped as well as zero and negative
        // values; such frames pass through unchanged.
        if (! (v[(size_t) i] > 0.0f))
            continue;
        // The frame itself weighs twice as much as each neighbour. For 60.0, 60.4, 61.2 the middle
        // becomes (120.8 + 60.0 + 61.2) / 4 = 60.5. With one near neighbour the value stays as it
        // was copied.
        const bool before = near (i, i - 1), after = near (i, i + 1);
        if (before && after)
            out[(size_t) i] = (2.0f * v[(size_t) i] + v[(size_t) i - 1] + v[(size_t) i + 1]) / 4.0f;
        else if (! before && ! after)
            out[(size_t) i] = -1.0f;
    }
    return out;
}

// Turns one pitch history into line runs. Frame 0 lies at firstX and the last frame at lastX;
// gaps, invalid values and jumps split the path into separate sub-paths, which dashed() then
// treats one by one.
juce::Path VocalView::tracePath (const std::array<float, liveFrames>& v, float firstX, float lastX, int topNote, float rowHeight, float top)
{
    auto xOf = [&] (int j) { return firstX + (lastX - firstX) * (float) j / (float) (liveFrames - 1); };
    // The half row puts a whole note in the middle of its row. With topNote 66, rows 20 high and
    // top 0, note 60 lies at (66 - 60 + 0.5) * 20 = 130.
    auto yOf = [&] (float value) { return ((float) topNote - value + 0.5f) * rowHeight + top; };
    juce::Path path;
    int runStart = -1;
    // A run of voiced frames without a step above half a semitone is drawn when it holds more than 5.
    auto flush = [&] (int end) {
        // The end index is exclusive, so a run of five frames is discarded and one of six is
        // drawn. Either way runStart is reset, which lets the caller open a new run.
        if (runStart >= 0 && end - runStart > 5)
        {
            path.startNewSubPath (xOf (runStart), yOf (v[(size_t) runStart]));
            for (int j = runStart + 1; j < end; ++j)
                path.lineTo (xOf (j), yOf (v[(size_t) j]));
        }
        runStart = -1;
    };
    for (int j = 0; j < liveFrames; ++j)
    {
        const float value = v[(size_t) j];
        // Both tests come before the step comparison, so a NaN or infinite value cannot enter a
        // run.
        if (! (value > 0.0f) || ! std::isfinite (value))
        {
            flush (j);
            continue;
        }
        // An open run means the previous frame was voiced and finite, so reading j - 1 is valid
        // here. A step from 60.0 to 60.6 closes the old run, and the next test opens a new one at
        // this same frame.
        if (runStart >= 0 && std::abs (value - v[(size_t) j - 1]) > 0.5f)
            flush (j);
        if (runStart < 0)
            runStart = j;
    }
    // A run that reaches the newest frame has met no gap to close it.
    flush (liveFrames);
    return path;
}

//==================================================================================================
void VocalView::paint (juce::Graphics& g)
{
    const auto& pal = currentPalette;

    // 1. Sound: the preset tabs, or the hint while there are none.
    drawPanel (g, soundArea, 16.0f);
    drawSectionHeader (g, soundArea, 1, accent (0), "Sound");
    // With no groups the tab loop below runs zero times, so the hint has the row to itself.
    if (groups.empty())
    {
        g.setColour (pal.dimText);
        g.setFont (bold (12.0f));
        g.drawText (twoPart ("NO VOCAL PRESETS YET", "PUT THE TORVELIN VOCAL BANK IN MUSIC / TORVELIN / PRESETS"),
                    soundArea.withTrimmedLeft (150).withTrimmedRight (130), juce::Justification::centredLeft, true);
    }
    const int current = currentGroup();
    // Both bounds are needed because the tab rectangles and the groups are separate lists whose
    // lengths may differ.
    for (int i = 0; i < (int) groupTabs.size() && i < (int) groups.size(); ++i)
    {
        const auto tab = groupTabs[(size_t) i].toFloat();
        const auto colour = groupColour (i);
        // Emptiness is judged for the list now shown, main or adlib, so the same tab can be dim in
        // one mode and bright in the other.
        const bool empty = groups[(size_t) i].presets[showAdlibs != 0 ? 1 : 0].empty();
        if (i == current)
        {
            g.setColour (colour.withAlpha (0.14f));
            g.fillRoundedRectangle (tab, 9.0f);
            g.setColour (colour);
            g.drawRoundedRectangle (tab.reduced (0.8f), 9.0f, 2.0f);
        }
        else
        {
            g.setColour (pal.background.withAlpha (0.55f));
            g.fillRoundedRectangle (tab, 9.0f);
            g.setColour (pal.outline.brighter (0.2f));
            g.drawRoundedRectangle (tab.reduced (0.6f), 9.0f, 1.2f);
        }
        g.setColour (empty ? pal.dimText.withAlpha (0.45f) : pal.text);
        g.setFont (bold (13.0f));
        const auto label = groups[(size_t) i].name + (i == current ? utf8 (" \xe2\x96\xbe") : juce::String());
        // The lowest 10 pixels are left out of the text area to make room for the coloured bar
        // drawn under the name.
        g.drawFittedText (label, tab.withTrimmedBottom (10.0f).toNearestInt().reduced (4, 0), juce::Justification::centred, 1, 0.75f);
        g.setColour (colour.withAlpha (empty ? 0.35f : 1.0f));
        g.fillRoundedRectangle (tab.getX() + 10.0f, tab.getBottom() - 9.0f, tab.getWidth() - 20.0f, 3.0f, 1.5f);
    }
    // Passed as off in both modes; the word on the pill carries the state, not its colour.
    drawPill (g, adlibButton, juce::String (showAdlibs != 0 ? "ADLIB" : "MAIN") + utf8 (" \xe2\x96\xbe"), pal.dimText, false, true, 12.5f);

    // 2. Key.
    drawPanel (g, keyArea, 16.0f);
    drawSectionHeader (g, keyArea, 2, accent (2), "Key");
    const auto& tuner = processor.vocalChain.getTuner();
    // The detected key is shown under three conditions together: an engine version above 1, no key
    // chosen by hand (a negative key) and auto key switched on.
    const bool automatic = processor.getEngineVersion() > 1 && params.key < 0 && params.autoKey;
    int shownKey = params.key;
    bool shownMinor = params.scale == 1;
    if (automatic)
    {
        // A tonic below 0 means nothing is detected yet, and the boxes then stay dim.
        shownKey = tuner.detectedTonic.load();
        shownMinor = tuner.detectedMode.load() == 1;
    }
    for (int i = 0; i < 12 && i < (int) keyBoxes.size(); ++i)
    {
        const auto box = keyBoxes[(size_t) i].toFloat();
        // Compares with the chosen key, not the shown one. A detected key therefore brightens the
        // notes of its scale without filling its own box.
        if (i == params.key)
        {
            g.setColour (accent (2));
            g.fillRoundedRectangle (box, 7.0f);
            g.setColour (pal.background);
        }
        else
        {
            g.setColour (pal.background.withAlpha (0.55f));
            g.fillRoundedRectangle (box, 7.0f);
            g.setColour (pal.outline.brighter (0.2f));
            g.drawRoundedRectangle (box.reduced (0.6f), 7.0f, 1.2f);
            // The test for a shown key comes first so that isInScale is not asked about a negative
            // tonic. With neither a chosen nor a detected key, all twelve names are dim.
            g.setColour (shownKey >= 0 && isInScale (i, shownKey, shownMinor) ? pal.text : pal.dimText);
        }
        g.setFont (bold (13.5f));
        g.drawText (noteNames[i], box, juce::Justification::centred, false);
    }
    // Lit when no key is chosen. MIN and MAJ need a chosen key as well as the matching scale
    // value, so these pills do not light together with this one.
    drawPill (g, scaleButton, scaleText(), accent (1), params.key < 0, true, 11.5f);
    drawPill (g, minButton, "MIN", accent (2), params.scale == 1 && params.key >= 0, true, 12.5f);
    drawPill (g, majButton, "MAJ", accent (2), params.scale == 0 && params.key >= 0, true, 12.5f);
    // State 1 is listening, 2 shows the stored result, and other values offer the button again.
    const auto detectText = detectState == 1 ? juce::String ("LISTENING...") : detectState == 2 ? detectResult : utf8 ("\xe2\x97\x89 DETECT");
    drawPill (g, detectButton, detectText, accent (1), detectState != 0, true, 12.0f);
    if (detectState == 1)
    {
        const auto d = detectButton.toFloat();
        const juce::Rectangle<float> line (d.getX() + 10.0f, d.getBottom() - 6.0f, d.getWidth() - 20.0f, 2.5f);
        g.setColour (accent (1).withAlpha (0.25f));
        g.fillRect (line);
        g.setColour (accent (1));
        // Progress is the tuner's running total measured against 8: a total of 2 fills a quarter
        // of the line, and anything past 8 stays at full width.
        g.fillRect (line.withWidth (line.getWidth() * juce::jlimit (0.0f, 1.0f, tuner.meter.total.load() / 8.0f)));
    }

    // 3. Live tune.
    drawPanel (g, tuneArea, 16.0f);
    // The header sits in the row above the pitch view, beside the legend and the buttons.
    drawSectionHeader (g, tuneArea.withHeight (juce::jmin (46, tuneArea.getHeight())), 3, accent (1), "Live tune");
    {
        const auto x = (float) tuneArea.getX(), y = (float) tuneArea.getY();
        juce::Path legend;
        legend.startNewSubPath (x + 170.0f, y + 23.0f);
        legend.lineTo (x + 192.0f, y + 23.0f);
        g.setColour (pal.text.withAlpha (0.6f));
        // The sample goes through dashed() like the sung curve, and the solid bar after it uses
        // the tuned curve's colour, so the legend matches what paintLivePitch draws.
        g.fillPath (dashed (legend, 1.6f, 4.0f, 3.0f));
        g.setFont (bold (11.5f));
        g.setColour (pal.dimText);
        g.drawText ("YOU", juce::Rectangle<float> (x + 198.0f, y, 172.0f, 46.0f), juce::Justification::centredLeft, true);
        g.setColour (accent (2));
        g.fillRoundedRectangle (x + 240.0f, y + 21.5f, 22.0f, 3.0f, 1.5f);
        g.setColour (pal.dimText);
        g.drawText ("TUNED", juce::Rectangle<float> (x + 268.0f, y, 102.0f, 46.0f), juce::Justification::centredLeft, true);
    }

    const auto notes = processor.getVocalNotes();
    bool anyEdited = false;
    // An exact comparison: an edit in either direction counts, and a note whose edit is back at
    // exactly 0 does not.
    for (const auto& n : notes)
        anyEdited = anyEdited || n.edit != 0.0f;

    // The live and edit rectangles serve both states with different labels, so click handling has
    // to look at the same flag to know what a press means.
    if (processor.notesFrozen)
    {
        drawPill (g, refreezeButton, utf8 ("\xe2\x9d\x84 RE-FREEZE"), accent (1), false, true, 11.5f);
        drawPill (g, liveButton, utf8 ("\xe2\x97\x80 LIVE VIEW"), accent (1), false, true, 11.5f);
        drawPill (g, editButton, "CLEAR EDITS", accent (0), false, anyEdited, 11.5f);
        const auto dot = utf8 ("  \xc2\xb7  ");
        g.setColour (pal.dimText);
        g.setFont (bold (10.0f));
        g.drawFittedText ("DRAG A NOTE UP / DOWN" + dot + "SHIFT = FINE" + dot + "DOUBLE-CLICK = RESET",
                          { tuneArea.getX() + 360, tuneArea.getY() + 8, refreezeButton.getX() - tuneArea.getX() - 370, 30 },
                          juce::Justification::centredRight, 1, 0.8f);
        paintNotes (g);
    }
    else
    {
        // The track is held by reference to a member rectangle, so these entries are meant to live
        // no longer than this call.
        struct Slider { const juce::Rectangle<int>& track; const char* label; int labelWidth; juce::Colour colour; float fraction; juce::String value; };
        const Slider sliders[2] = {
            { speedTrack, "SPEED", 48, accent (2), juce::jlimit (0.0f, 1.0f, 1.0f - params.speed / 100.0f), juce::String (juce::roundToInt (params.speed)) + " ms" },
            { humanizeTrack, "HUMANIZE", 68, accent (1), juce::jlimit (0.0f, 1.0f, params.human), percentText (params.human) },
        };
        for (const auto& s : sliders)
        {
            const auto t = s.track.toFloat();
            g.setColour (pal.dimText);
            g.setFont (bold (11.0f));
            g.drawText (s.label, juce::Rectangle<float> (t.getX() - (float) s.labelWidth - 4.0f, t.getY() - 6.0f, (float) s.labelWidth, 20.0f),
                        juce::Justification::centredRight, true);
            g.setColour (pal.outline.brighter (0.2f));
            g.fillRoundedRectangle (t, 4.0f);
            g.setColour (s.colour);
            // At least 8 pixels are filled, so a value of zero still shows as a small rounded knob
            // of colour.
            g.fillRoundedRectangle (t.withWidth (juce::jmax (8.0f, t.getWidth() * s.fraction)), 4.0f);
            g.setColour (pal.dimText.withAlpha (0.8f));
            g.setFont (bold (9.5f));
            g.drawText (s.value, juce::Rectangle<float> (t.getX(), t.getY() + 9.0f, t.getWidth(), 12.0f), juce::Justification::centredRight, true);
        }
        const double now = clock();
        // Tune being off is tested first, so a recent pitch cannot show LIVE while correction is
        // disabled. LIVE needs a pitch less than 1.0 old on clock(); older than that, the text
        // falls back to TUNE ON.
        const auto liveText = ! params.tune ? juce::String ("TUNE OFF")
                            : now - lastPitchTime < 1.0 ? utf8 ("\xe2\x97\x8f LIVE") : utf8 ("\xe2\x97\x8b TUNE ON");
        drawPill (g, liveButton, liveText, accent (1), params.tune, true, 12.5f);
        drawPill (g, editButton, anyEdited ? utf8 ("\xe2\x97\x8f EDIT NOTES") : juce::String ("FREEZE + EDIT"), accent (2), anyEdited, true, 11.5f);
        paintLivePitch (g);
    }

    // 5. Shape row.
    drawSectionHeader (g, shapeArea, 4, accent (3), "Shape it");
    g.setColour (pal.dimText);
    g.setFont (bold (11.0f));
    // The space on the right is kept for the buttons. In a narrow window the width is held at
    // zero, because the subtraction would otherwise go negative.
    g.drawText (twoPart ("EVERY STAGE, ALWAYS VISIBLE", "CLICK A TITLE TO BYPASS"),
                juce::Rectangle<int> (shapeArea.getX() + 160, shapeArea.getY(), juce::jmax (0, shapeArea.getWidth() - 620), shapeArea.getHeight()),
                juce::Justification::centredLeft, true);
    const auto* dry = processor.rawParameter ("dry");
    const char* shapeNames[4] = { "EQ", "WIDTH", "LAYERS", "A/B DRY" };
    for (int j = 0; j < 4; ++j)
    {
        const bool isDry = j == 3;
        // A/B DRY is the one pill here that lights up, when its parameter is above 0.5. A missing
        // parameter counts as off.
        drawPill (g, shapeButtons[j], shapeNames[j], isDry ? pal.text : pal.dimText, isDry && dry != nullptr && dry->load() > 0.5f, true, 12.5f);
    }
    // Drawn lit in both states; whether the rack is on shows in the dot that rackText() adds.
    drawPill (g, rackButton, rackText(), accent (0), true, true, 12.5f);

    // 6. Stages.
    for (int s = 0; s < 4; ++s)
        paintStage (g, s);

    // 7. Output.
    drawPanel (g, outputArea, 14.0f);
    g.setColour (pal.text);
    g.setFont (bold (15.0f));
    g.drawText ("Output", juce::Rectangle<int> (outputArea.getX() + 20, outputArea.getY(), 110, outputArea.getHeight()), juce::Justification::centredLeft, true);
    g.setColour (pal.dimText);
    g.setFont (bold (11.0f));
    g.drawText ("SPACE SCALES EVERY DELAY, REVERB AND WIDTH SEND",
                juce::Rectangle<int> (outputArea.getX() + 600, outputArea.getY(), juce::jmax (0, outputArea.getWidth() - 620), outputArea.getHeight()),
                juce::Justification::centredRight, true);
}

//==================================================================================================
void VocalView::paintLivePitch (juce::Graphics& g)
{
    const auto& pal = currentPalette;
    const auto area = pitchArea.toFloat();
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (pal.background.withAlpha (0.7f));
    g.fillRoundedRectangle (area, 8.0f);

    juce::Graphics::ScopedSaveState save (g);
    // The curves are built without regard to the visible range, so notes above or below the
    // thirteen rows would otherwise be painted over neighbouring controls. The saved state undoes
    // the clip on return.
    g.reduceClipRegion (pitchArea);

    const float r = h / 13.0f;
    // Six rows lie above the centre note and six below. A centre of 60.2 rounds to 60 and gives a
    // top note of 66, so the rows run from 66 down to 54.
    const int top = juce::roundToInt (pitchCentre) + 6;
    // The left 46 pixels stay free of curves. The newest frame sits at 82 % of the remaining
    // width: with w = 546 that is 410 pixels after x0. The strip to its right is lightly tinted.
    const float x0 = x + 46.0f, w0 = juce::jmax (0.0f, w - 46.0f), xn = x0 + 0.82f * w0;
    paintRows (g, area, top, r);

    g.setColour (pal.text.withAlpha (0.025f));
    g.fillRect (xn, y, x0 + w0 - xn, h);

    // The newest 640 frames of both histories, or the ones held at the stop.
    std::array<float, liveFrames> sung, tuned;
    // A value of -1 reads as unvoiced in the smoothing and drawing steps, so frames with no
    // history simply stay blank.
    sung.fill (-1.0f);
    tuned.fill (-1.0f);
    // Both stored histories must have exactly the expected length before they are copied into the
    // fixed arrays. If either differs, the view reads the tuner's ring even while paused.
    const bool held = paused && frozenSung.size() == (size_t) liveFrames && frozenTuned.size() == (size_t) liveFrames;
    const auto& tuner = processor.vocalChain.getTuner();
    auto xOf = [&] (int j) { return x0 + 4.0f + (xn - x0 - 4.0f) * (float) j / (float) (liveFrames - 1); };
    if (held)
    {
        std::copy (frozenSung.begin(), frozenSung.end(), sung.begin());
        std::copy (frozenTuned.begin(), frozenTuned.end(), tuned.begin());
    }
    else
    {
        constexpr int ring = torvelin::vox::VoxTuner::displaySize;
        const auto c = (long long) tuner.displayCount.load (std::memory_order_relaxed);
        g.setColour (pal.outline.withAlpha (0.8f));
        for (int j = 0; j < liveFrames; ++j)
        {
            // The absolute number of the frame, with the newest at c - 1 in the last slot. After
            // 100 frames of a 640 frame view, k is negative for the first 540 slots and they keep
            // their -1.
            const long long k = c - liveFrames + j;
            if (k < 0)
                continue;
            // The absolute number is wrapped into the ring, which must be at least liveFrames
            // long, or two slots would show the same entry.
            sung[(size_t) j] = tuner.displayPitch[(size_t) (k % ring)].load (std::memory_order_relaxed);
            tuned[(size_t) j] = tuner.displayOutput[(size_t) (k % ring)].load (std::memory_order_relaxed);
            // As c grows by one, the matching j drops by one, so the grid lines travel left
            // together with the curve instead of standing still.
            if ((c + j) % 64 == 0)
                g.fillRect (xOf (j), y, 1.0f, h);
        }
    }

    // Smoothing comes before the test for any tuned pitch, so a single stray frame is already gone
    // and does not replace the hint with an almost empty view.
    const auto smoothSung = smoothTrace (sung), smoothTuned = smoothTrace (tuned);
    bool anyTuned = false;
    for (auto v : smoothTuned)
        anyTuned = anyTuned || v > 0.0f;
    const auto dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    if (! anyTuned)
    {
        g.setColour (pal.dimText);
        g.setFont (bold (12.5f));
        g.drawText (params.tune ? twoPart ("SING OR PLAY A VOCAL", "YOUR PITCH SHOWS UP HERE, TUNED LIVE")
                                : twoPart ("TUNE IS OFF", "CLICK TUNE OFF TO SWITCH IT BACK ON"),
                    pitchArea, juce::Justification::centred, true);
    }
    else if (paused)
    {
        g.setColour (accent (2));
        g.setFont (bold (11.0f));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x9d\x9a\xe2\x9d\x9a  PAUSED WITH YOUR DAW")) + dot + "PLAY TO GO ON" + dot
                        + "FREEZE + EDIT TO FIX NOTES",
                    area.reduced (10.0f, 8.0f), juce::Justification::topLeft, true);
    }

    // Both curves share the same scale and origin, so their vertical distance at any frame is the
    // correction applied there.
    const auto tunedPath = tracePath (smoothTuned, x0 + 4.0f, xn, top, r, y);
    const auto sungPath = tracePath (smoothSung, x0 + 4.0f, xn, top, r, y);
    g.setColour (accent (2).withAlpha (0.16f));
    // The tuned curve is stroked twice: first as a faint band 0.7 of a row high, then as a thin
    // line. The sung dashes go between, above the band but under the line.
    g.strokePath (tunedPath, juce::PathStrokeType (0.7f * r, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (pal.text.withAlpha (0.55f));
    g.fillPath (dashed (sungPath, 1.5f, 4.5f, 3.5f));
    g.setColour (accent (2));
    g.strokePath (tunedPath, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (accent (1));
    g.fillRect (xn - 1.0f, y, 2.0f, h);
    // Taken from the smoothed trace, so the dot needs a near frame just before it. Its height uses
    // the same formula as tracePath and meets the end of the curve.
    const float newest = smoothTuned[(size_t) liveFrames - 1];
    if (newest > 0.0f)
        g.fillEllipse (xn - 6.0f, (top - newest + 0.5f) * r + y - 6.0f, 12.0f, 12.0f);
}

//==================================================================================================
juce::String VocalView::scaleText() const
{
    // CHROMATIC is also the text while a key is chosen by hand; paint() leaves the pill unlit in
    // that case, so it reads as an option and not as the current state.
    if (processor.getEngineVersion() <= 1 || params.key >= 0 || ! params.autoKey)
        return "CHROMATIC";
    const auto& tuner = processor.vocalChain.getTuner();
    const int tonic = tuner.detectedTonic.load();
    if (tonic < 0)
        return "AUTO KEY";
    // A tonic of 9 with mode 1 gives "AUTO Am". The modulo keeps a larger tonic inside the name
    // table.
    return "AUTO " + juce::String (noteNames[tonic % 12]) + (tuner.detectedMode.load() == 1 ? "m" : "");
}

// A missing parameter gives the same label as a rack that is off.
juce::String VocalView::rackText() const
{
    const auto* rackOn = processor.rawParameter ("rackOn");
    return rackOn != nullptr && rackOn->load() > 0.5f ? utf8 ("MIX RACK \xe2\x97\x8f") : juce::String ("MIX RACK");
}

// The short caption inside each stage graph. Missing times and decays are replaced by fixed values
// here, and paintStage repeats the same decay values so that text and curve agree.
juce::String VocalView::stageLabel (int stage) const
{
    switch (stage)
    {
        case 0:
            // The latest entry sits just before grCount in the ring of 48. Adding 48 handles a
            // count of 0, where -1 becomes index 47.
            return "GAIN REDUCTION " + juce::String (grHistory[((grCount - 1) % 48 + 48) % 48], 1) + " dB";
        case 1:
            return params.drive > 3.0f ? "HOT" : "TAPE";
        case 2:
        {
            if (tapeDelay)
                return juce::String (params.tape[0] > 0.0f ? juce::roundToInt (params.tape[0]) : 190) + " ms TAPE";
            // Lengths are in beats, with a quarter note as 1.0. The search below assumes exactly
            // these seven entries.
            static const std::pair<double, const char*> lengths[] = { { 0.25, "1/16" }, { 0.375, "1/16." }, { 0.5, "1/8" }, { 0.75, "1/8." },
                                                                       { 1.0, "1/4" },   { 1.5, "1/4." },   { 2.0, "1/2" } };
            // A time not above 0 plays as an eighth note, as the TIME knob reads it.
            const double beats = params.pp[0] > 0.0f ? (double) params.pp[0] : 0.5;
            int best = 0;
            for (int i = 1; i < 7; ++i)
                if (std::abs (lengths[i].first - beats) < std::abs (lengths[best].first - beats))
                    best = i;
            return juce::String (lengths[best].second) + " PING-PONG";
        }
        default:
        {
            // A decay not above 0 is shown as 0.4 s for the room and 2.0 s for the plate.
            const float decay = roomReverb ? (params.room[0] > 0.0f ? params.room[0] : 0.4f) : (params.plate[0] > 0.0f ? params.plate[0] : 2.0f);
            const juce::String kind = roomReverb ? "ROOM " : params.plate[3] < 3600.0f ? "DARK PLATE " : "PLATE ";
            return kind + juce::String (decay, 1) + " s";
        }
    }
}

// Each slap gets an entry, and a time not above 0 reads as an eighth note. Times of 120 and 0 give
// "SLAP 120 ms  SLAP 1/8". The sixteenth echo joins when its second value is above 0.
juce::String VocalView::echoLine() const
{
    juce::String echoes;
    for (const auto& slap : params.slaps)
        echoes << "SLAP " << (slap.ms > 0.0f ? juce::String (juce::roundToInt (slap.ms)) + " ms  " : juce::String ("1/8  "));
    if (params.e16[1] > 0.0f)
        echoes << "1/16 ECHO";
    // Each slap ends with two spaces as a separator, so the last one has to be trimmed for right
    // alignment.
    return echoes.trimEnd();
}

//==================================================================================================
void VocalView::paintStage (juce::Graphics& g, int s)
{
    static const char* const titles[4] = { "COMPRESSOR", "SATURATION", "DELAY", "REVERB" };
    static constexpr int colourSlots[4] = { 0, 12, 19, 20 };
    const auto& pal = currentPalette;
    const auto box = stageBoxes[s];
    // Being on or off affects colours and the ON/OFF word; the graph keeps its shape, so a
    // bypassed stage still shows its settings.
    const bool on = isStageOn (s);
    const auto colour = accent (colourSlots[s]);
    const auto bx = (float) box.getX(), by = (float) box.getY(), bw = (float) box.getWidth();

    drawPanel (g, box, 16.0f);
    g.setColour (on ? colour : pal.dimText.withAlpha (0.5f));
    g.fillEllipse (bx + 14.0f, by + 15.0f, 10.0f, 10.0f);
    g.setColour (on ? pal.text : pal.dimText);
    g.setFont (bold (15.0f));
    g.drawText (titles[s], juce::Rectangle<float> (bx + 32.0f, by, bw - 46.0f, 40.0f), juce::Justification::centredLeft, true);
    g.setColour (on ? colour : pal.dimText);
    g.setFont (bold (11.5f));
    g.drawText (on ? "ON" : "OFF", juce::Rectangle<float> (bx + 14.0f, by, bw - 28.0f, 40.0f), juce::Justification::centredRight, true);

    const auto graph = stageGraphs[s].toFloat();
    g.setColour (pal.background.withAlpha ((juce::uint8) 191));
    g.fillRoundedRectangle (graph, 8.0f);
    // The drawing area inside the graph's margins. Clamping at zero keeps a very small layout from
    // producing a negative size in the sums below.
    const juce::Rectangle<float> P (graph.getX() + 10.0f, graph.getY() + 8.0f, juce::jmax (0.0f, graph.getWidth() - 20.0f),
                                    juce::jmax (0.0f, graph.getHeight() - 16.0f));
    const auto graphFont = currentThemeIndex == torvelin::themeVector
                               ? torvelin::getDotFont (11.88f, 0.0f)
                               : juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::plain);
    // Set once for all captions in the graph; the label helper changes the colour but relies on
    // this font still being selected.
    g.setFont (graphFont);
    auto label = [&] (const juce::String& text, juce::Justification where) {
        g.setColour (pal.dimText);
        g.drawText (text, P, where, true);
    };

    if (s == 0)
    {
        // One column for each of the 48 history entries, with 16 pixels kept free at the bottom
        // for the caption.
        const float q = P.getWidth() / 48.0f, usable = P.getHeight() - 16.0f;
        g.setColour (colour.withAlpha (on ? 0.9f : 0.3f));
        for (int k = 0; k < 48; ++k)
        {
            // Starting at grCount puts the oldest entry on the left and the latest, the one quoted
            // in the caption, on the right.
            const float v = grHistory[(k + grCount) % 48];
            // Reduction is negative, so the sign is turned and bars hang from the top. -9 dB fills
            // half the usable height and -18 dB all of it; zero still leaves a 1.5 pixel stub.
            g.fillRect (P.getX() + (float) k * q + 1.0f, P.getY(), q - 2.0f, juce::jmax (1.5f, usable * juce::jlimit (0.0f, 1.0f, -v / 18.0f)));
        }
        label (stageLabel (0), juce::Justification::bottomLeft);
    }
    else if (s == 1)
    {
        // Holding the drive above 1 also keeps tanh(d), the divisor of the curve, away from zero.
        const float d = juce::jmax (params.drive, 1.01f), m = params.gritmix, yc = P.getCentreY();
        juce::Path straight, curve;
        for (int k = 0; k <= 60; ++k)
        {
            const float u = 2.0f * (float) k / 60.0f - 1.0f, xk = P.getX() + (float) k * P.getWidth() / 60.0f;
            const float ys = yc - P.getHeight() * u * 0.46f;
            // Dividing by tanh(d) makes the shaped part reach exactly 1 at full input, so the
            // curve meets the straight line at both ends for any mix. The factor 0.46 on each side
            // of the centre uses 92 % of the height.
            const float yv = yc - P.getHeight() * (std::tanh (u * d) * m / std::tanh (d) + (1.0f - m) * u) * 0.46f;
            if (k == 0)
            {
                straight.startNewSubPath (xk, ys);
                curve.startNewSubPath (xk, yv);
            }
            else
            {
                straight.lineTo (xk, ys);
                curve.lineTo (xk, yv);
            }
        }
        g.setColour (pal.outline.brighter (0.3f));
        g.strokePath (straight, juce::PathStrokeType (1.0f));
        g.setColour (colour.withAlpha ((juce::uint8) (on ? 255 : 89)));
        g.strokePath (curve, juce::PathStrokeType (2.2f));
        label (stageLabel (1), juce::Justification::bottomRight);
    }
    else if (s == 2)
    {
        // Both delay types keep feedback in the second value and mix in the third, so one drawing
        // serves either.
        const float mix = tapeDelay ? params.tape[2] : params.pp[2];
        const float feedback = tapeDelay ? params.tape[1] : params.pp[1];
        for (int k = 0; k < 7; ++k)
        {
            // Each repeat is the previous one times the feedback. Feedback 0.5 and mix 0.25 give
            // 0.6, 0.3, 0.15 of the height. The first bar does not depend on feedback, and later
            // ones are held to at least 4 %.
            const float height = P.getHeight() * juce::jlimit (0.04f, 1.0f, std::pow (feedback, (float) k) * (mix + 0.35f));
            g.setColour (on ? colour.withAlpha (1.0f - 0.1f * (float) k) : colour.withAlpha (0.3f));
            g.fillRoundedRectangle (P.getX() + 4.0f + 22.0f * (float) k, P.getBottom() - height, 10.0f, height, 2.0f);
        }
        label (stageLabel (2), juce::Justification::topRight);
        g.setColour (pal.dimText.withAlpha ((juce::uint8) 153));
        g.drawText (utf8 ("\xe2\x87\x84 SWAP"), P, juce::Justification::bottomRight, true);

        const auto echoes = echoLine();
        if (echoes.isNotEmpty())
        {
            g.setColour (pal.dimText);
            // Starts 16 pixels down so that the list clears the caption in the same corner, and
            // takes the right 55 % of the width.
            g.drawText (echoes, juce::Rectangle<float> (P.getX() + 0.45f * P.getWidth(), P.getY() + 16.0f, 0.55f * P.getWidth(),
                                                                   juce::jmax (0.0f, P.getBottom() - P.getY() - 16.0f)),
                        juce::Justification::topRight, true);
        }
    }
    else
    {
        // The same replacement values as in stageLabel; changing one place alone would make the
        // curve disagree with the printed time.
        const float decay = roomReverb ? (params.room[0] > 0.0f ? params.room[0] : 0.4f) : (params.plate[0] > 0.0f ? params.plate[0] : 2.0f);
        const float mix = roomReverb ? params.room[1] : params.plate[1];
        // The peak follows the mix but is held between 15 % and full height, so a dry reverb still
        // shows a tail.
        const float yp = P.getBottom() - P.getHeight() * juce::jlimit (0.15f, 1.0f, mix + 0.3f);
        juce::Path path;
        path.startNewSubPath (P.getX(), P.getBottom());
        path.lineTo (P.getX() + 6.0f, yp);
        for (int k = 1; k <= 40; ++k)
        {
            const float t = (float) k / 40.0f;
            // The fall is exponential over the full width. A decay of 2.0 ends at exp(-3), about 5
            // % of the peak. The floor of 0.3 prevents a division by zero and stops the tail from
            // shrinking to a bare spike.
            path.lineTo (P.getX() + 6.0f + (P.getWidth() - 6.0f) * t, P.getBottom() - std::exp (-6.0f * t / juce::jmax (decay, 0.3f)) * (P.getBottom() - yp));
        }
        // Going down to the baseline before closing makes the fill cover just the area under the
        // tail.
        path.lineTo (P.getRight(), P.getBottom());
        path.closeSubPath();
        g.setColour (colour.withAlpha (on ? 0.3f : 0.1f));
        g.fillPath (path);
        g.setColour (on ? colour : colour.withAlpha (0.35f));
        g.strokePath (path, juce::PathStrokeType (1.6f));
        label (stageLabel (3), juce::Justification::topRight);
    }
}
