// Sheets of the themed look-and-feels (every control kind in its off, hovered, pressed, on and
// disabled states) and the backgrounds of the six picture themes, written as PNG pictures for
// people to look at.
#include "tests/screens/ThemeSheets.h"

#include "editor/theme/DawLookAndFeel.h"
#include "editor/theme/RetroLookAndFeel.h"
#include "editor/theme/SketchKit.h"
#include "editor/theme/SketchLookAndFeel.h"
#include "editor/theme/ThemeLookAndFeels.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/ThemePanels.h"
#include "editor/theme/VectorLookAndFeel.h"
#include "platform/JuceCompat.h"

#include <iostream>

namespace
{
using namespace torvelin;

// Draws controls by calling the look-and-feel's draw methods directly, with each state passed in
// as arguments, so no window, mouse or keyboard focus is needed. lookSheet selects the theme, lays
// out a grid of kinds by states and moves the origin and clip to each cell; Painter then builds a
// short-lived control there and draws it. The theme is global, so it is set before any palette
// colour is read. Sheets and picture backgrounds go through the shared naming and PNG helpers,
// which the other shot files use too, and failures are summed.
constexpr int labelWidth = 150, cellWidth = 200, cellHeight = 96, headerHeight = 40;
// The position is the state number that Painter tests: 1 is hovered, 2 pressed, 3 on and 4
// disabled. valueFor's table follows the same order, so a reordering has to be made in all of
// these places.
const char* const states[] = { "off", "hovered", "pressed", "on", "disabled" };
// The order matches the sizes table and the switch in lookSheet; a new kind needs an entry in
// each, and numKinds raised.
const char* const kinds[] = { "text button", "combo box", "text editor", "label", "linear slider", "rotary slider",
                              "pop-up menu" };
constexpr int numStates = 5, numKinds = 7;

// Draws one control of one kind in one state into the cell's graphics (origin at the control).
struct Painter
{
    // Borrowed, not owned. The methods that give it to a control set the control back to nullptr
    // at the end, since JUCE asserts when a look-and-feel is destroyed while a component still
    // refers to it.
    juce::LookAndFeel_V4& lf;

    void button (juce::Graphics& g, int state)
    {
        juce::TextButton b ("UNDO");
        b.setLookAndFeel (&lf);
        b.setSize (150, 40);
        b.setColour (juce::TextButton::textColourOffId, currentPalette.text);
        b.setToggleState (state == 3, juce::dontSendNotification);
        b.setEnabled (state != 4);
        // Pressed counts as highlighted too, as a real button has the mouse over it while it is
        // held down.
        const bool highlighted = state == 1 || state == 2, down = state == 2;
        lf.drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), highlighted, down);
        lf.drawButtonText (g, b, highlighted, down);
        b.setLookAndFeel (nullptr);
    }

    void comboBox (juce::Graphics& g, int state)
    {
        juce::ComboBox box;
        box.setLookAndFeel (&lf);
        box.setSize (150, 28);
        // Ids start at 1 because 0 means no selection in a ComboBox. The on state picks id 2, so
        // its cell reads CHAOS FX and the others STUDIO FX.
        box.addItemList ({ "STUDIO FX", "CHAOS FX" }, 1);
        box.setSelectedId (state == 3 ? 2 : 1, juce::dontSendNotification);
        box.setEnabled (state != 4);
        // Only the pressed flag and the enabled state reach this call, so the hovered cell gets
        // the same input as the off cell.
        lf.drawComboBox (g, 150, 28, state == 2, 0, 0, 150, 28, box);
        // A combo box normally shows its text in a child label, which drawComboBox does not paint.
        // A separate label is placed by the look-and-feel and drawn with the origin moved to its
        // position, because drawLabel works from the label's own top left corner.
        juce::Label text;
        text.setLookAndFeel (&lf);
        lf.positionComboBoxText (box, text);
        text.setText (box.getText(), juce::dontSendNotification);
        text.setColour (juce::Label::textColourId, box.findColour (juce::ComboBox::textColourId));
        text.setEnabled (state != 4);
        const juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (text.getPosition());
        lf.drawLabel (g, text);
        text.setLookAndFeel (nullptr);
        box.setLookAndFeel (nullptr);
    }

    // frame is the theme's static frame function. It takes the focus as a plain flag, so focus can
    // be shown although this editor is never on screen.
    void textEditor (juce::Graphics& g, int state, void (*frame) (juce::Graphics&, int, int, bool))
    {
        juce::TextEditor editor;
        editor.setLookAndFeel (&lf);
        editor.setSize (150, 30);
        editor.setEnabled (state != 4);
        lf.fillTextEditorBackground (g, 150, 30, editor);
        // Pressed and on: with the keyboard focus.
        frame (g, 150, 30, state == 2 || state == 3);
        // The text is drawn by hand: at half alpha when disabled, and with a bar in place of the
        // caret when on.
        g.setColour (editor.findColour (juce::TextEditor::textColourId).withMultipliedAlpha (state == 4 ? 0.5f : 1.0f));
        g.setFont (editor.getFont());
        g.drawText (state == 3 ? "My preset|" : "My preset", juce::Rectangle<int> (6, 0, 140, 30), juce::Justification::centredLeft, false);
        editor.setLookAndFeel (nullptr);
    }

    // Hovered and pressed get no treatment of their own, so those cells are drawn like off.
    void label (juce::Graphics& g, int state)
    {
        juce::Label l;
        l.setLookAndFeel (&lf);
        l.setSize (150, 28);
        l.setText ("INTENSITY", juce::dontSendNotification);
        l.setFont (compat::font (16.0f, juce::Font::bold));
        l.setColour (juce::Label::textColourId, currentPalette.text);
        // On: with an outline colour.
        if (state == 3)
            l.setColour (juce::Label::outlineColourId, currentPalette.outline);
        l.setEnabled (state != 4);
        lf.drawLabel (g, l);
        l.setLookAndFeel (nullptr);
    }

    // The slider rows show the value by state: off 0, hovered 0.35, pressed 0.65, on 1, disabled 0.5.
    static double valueFor (int state)
    {
        // Indexed without a check, so state must be from 0 to 4.
        const double values[] = { 0.0, 0.35, 0.65, 1.0, 0.5 };
        return values[state];
    }

    void linearSlider (juce::Graphics& g, int state)
    {
        juce::Slider s (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        s.setLookAndFeel (&lf);
        s.setSize (170, 40);
        s.setEnabled (state != 4);
        // The track is 146 wide, from 12 to 158, the same span as the x and width passed below.
        // Hovered, at 0.35, puts the thumb at 12 + 0.35 * 146 = 63.1.
        const float left = 12.0f, right = 158.0f;
        const auto pos = (float) (left + valueFor (state) * (right - left));
        lf.drawLinearSlider (g, 12, 0, 146, 40, pos, left, right, juce::Slider::LinearHorizontal, s);
        s.setLookAndFeel (nullptr);
    }

    void rotarySlider (juce::Graphics& g, int state)
    {
        juce::Slider s (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        s.setLookAndFeel (&lf);
        s.setSize (84, 84);
        s.setEnabled (state != 4);
        const auto rotary = s.getRotaryParameters();
        // The value is passed as a proportion from 0 to 1 between the two angles, not in the
        // slider's own range; disabled, at 0.5, points half-way.
        lf.drawRotarySlider (g, 0, 0, 84, 84, (float) valueFor (state), rotary.startAngleRadians, rotary.endAngleRadians, s);
        s.setLookAndFeel (nullptr);
    }

    void popupMenu (juce::Graphics& g, int state)
    {
        lf.drawPopupMenuBackground (g, 170, 84);
        // Two rows of 34 leave 8 px free above and below in the height of 84. The first shows the
        // highlight for hovered and pressed, the second the tick for on, and both are inactive
        // when disabled.
        const juce::Rectangle<int> first (2, 8, 166, 34), second (2, 42, 166, 34);
        const bool active = state != 4;
        const auto colour = lf.findColour (juce::PopupMenu::textColourId);
        lf.drawPopupMenuItem (g, first, false, active, state == 1 || state == 2, false, false, "ARCADE", {}, nullptr, &colour);
        lf.drawPopupMenuItem (g, second, false, active, false, state == 3, false, "RETRO", {}, nullptr, &colour);
    }
};

// Returns one sheet of 1150 x 712: 150 + 5 * 200 wide and 40 + 7 * 96 high. The look-and-feel
// passed in is recoloured and stays so afterwards. The paper is drawn for SKETCH only, and an
// invalid one leaves the plain background.
juce::Image lookSheet (int theme, juce::LookAndFeel_V4& lf, void (*frame) (juce::Graphics&, int, int, bool), const juce::Image& paper)
{
    setTheme (theme);
    applyThemeColours (lf, theme == themeVector ? PopupStyle::vector : PopupStyle::paperAware);

    const int width = labelWidth + numStates * cellWidth, height = headerHeight + numKinds * cellHeight;
    juce::Image sheet (juce::Image::RGB, width, height, true);
    juce::Graphics g (sheet);
    g.fillAll (currentPalette.background);
    if (theme == themeSketch && paper.isValid())
        g.drawImageAt (paper, 0, 0);

    g.setColour (currentPalette.dimText);
    g.setFont (compat::font (15.0f, juce::Font::bold));
    g.drawText (juce::String (themeTable[(size_t) theme].name), 10, 0, labelWidth - 10, headerHeight, juce::Justification::centredLeft);
    for (int s = 0; s < numStates; ++s)
        g.drawText (states[s], labelWidth + s * cellWidth, 0, cellWidth, headerHeight, juce::Justification::centred);

    Painter painter { lf };
    for (int k = 0; k < numKinds; ++k)
    {
        const int y = headerHeight + k * cellHeight;
        g.setColour (currentPalette.dimText);
        g.setFont (compat::font (14.0f, juce::Font::plain));
        g.drawText (kinds[k], 10, y, labelWidth - 10, cellHeight, juce::Justification::centredLeft);

        for (int s = 0; s < numStates; ++s)
        {
            // Restores origin and clip after each cell; without it the offsets would add up from
            // cell to cell.
            const juce::Graphics::ScopedSaveState saved (g);
            const int x = labelWidth + s * cellWidth;
            // These repeat the sizes Painter gives its controls, so a size changed there has to
            // change here too, or the control sits off centre and may be cut.
            const juce::Point<int> sizes[] = { { 150, 40 }, { 150, 28 }, { 150, 30 }, { 150, 28 }, { 170, 40 }, { 84, 84 }, { 170, 84 } };
            const auto size = sizes[k];
            // Centres the control in its cell. The first button, 150 x 40, starts at 150 + 25 =
            // 175 across and 40 + 28 = 68 down.
            g.setOrigin (x + (cellWidth - size.x) / 2, y + (cellHeight - size.y) / 2);
            // Pop-up backgrounds fill their whole clip, the others may draw a shadow or glow outside.
            const int margin = k == 6 ? 0 : 8;
            // Counted from the new origin: with a margin of 8 the button's clip runs from -8, -8
            // and is 166 x 56.
            g.reduceClipRegion (-margin, -margin, size.x + 2 * margin, size.y + 2 * margin);
            switch (k)
            {
                case 0: painter.button (g, s); break;
                case 1: painter.comboBox (g, s); break;
                case 2: painter.textEditor (g, s, frame); break;
                case 3: painter.label (g, s); break;
                case 4: painter.linearSlider (g, s); break;
                case 5: painter.rotarySlider (g, s); break;
                default: painter.popupMenu (g, s); break;
            }
        }
    }
    return sheet;
}

// A picture theme's background as the editor shows it: the picture stretched over 1080 x 860,
// with a raised panel where the sequencer strip sits and a sunken one where the meters sit.
juce::Image pictureBackground (int theme)
{
    setTheme (theme);
    juce::Image image (juce::Image::RGB, 1080, 860, true);
    juce::Graphics g (image);
    // Lies under the picture and shows wherever that is transparent.
    g.fillAll (currentPalette.background);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (themeBackgroundImage(), juce::Rectangle<float> (0.0f, 0.0f, 1080.0f, 860.0f), juce::RectanglePlacement::stretchToFit);
    drawThemedPanel (g, { 18.0f, 672.0f, 1044.0f, 170.0f }, true);
    drawThemedPanel (g, { 594.0f, 88.0f, 468.0f, 420.0f }, false);
    g.setColour (currentPalette.text);
    g.setFont (compat::font (30.0f, juce::Font::bold));
    g.drawText ("TORVELIN", 24, 14, 300, 40, juce::Justification::centredLeft);
    g.setColour (currentPalette.dimText);
    g.setFont (compat::font (14.0f, juce::Font::bold));
    g.drawText ("SEQUENCER", 42, 680, 300, 24, juce::Justification::centredLeft);
    g.drawText ("WHAT'S LIT", 610, 96, 300, 24, juce::Justification::centredLeft);
    return image;
}

} // namespace

// Returns false when the file can't be opened or the encoding fails. The old file is deleted first
// because a FileOutputStream on an existing file starts at its end, which would add the new
// picture after the old one.
bool writeScreenPng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// Builds prefix, theme number and theme name: theme 4 named "Blue Sky" with prefix "cube" would
// give "cube-04-blue-sky.png". The two-digit number keeps the files in theme order when sorted by
// name. theme must be a valid index into themeTable.
juce::String screenFileName (const char* prefix, int theme)
{
    return juce::String (prefix) + "-" + juce::String (theme).paddedLeft ('0', 2) + "-"
           + juce::String (torvelin::themeTable[(size_t) theme].name).toLowerCase().replaceCharacter (' ', '-') + ".png";
}

// Returns 0 or 1 rather than a bool so that callers can add the result to their failure count.
int writeScreenOrSay (const juce::Image& image, const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    if (writeScreenPng (image, file))
        return 0;
    std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
    return 1;
}

int writeThemeSheets (const juce::File& folder)
{
    using namespace torvelin;
    int failures = 0;
    auto write = [&] (const juce::Image& image, const juce::String& name) { failures += writeScreenOrSay (image, folder, name); };

    VectorLookAndFeel vector;
    RetroLookAndFeel retro;
    SketchLookAndFeel sketch;
    // Serves both SLATE and SESSION, one after the other; lookSheet applies the theme's colours
    // anew each time.
    DawLookAndFeel daw;
    const auto paper = makeSketchPaper();

    write (lookSheet (themeVector, vector, VectorLookAndFeel::drawTextEditorFrame, paper), screenFileName ("looks", themeVector));
    write (lookSheet (themeRetro, retro, RetroLookAndFeel::drawTextEditorFrame, paper), screenFileName ("looks", themeRetro));
    write (lookSheet (themeSketch, sketch, SketchLookAndFeel::drawTextEditorFrame, paper), screenFileName ("looks", themeSketch));
    write (lookSheet (themeSlate, daw, DawLookAndFeel::drawTextEditorFrame, paper), screenFileName ("looks", themeSlate));
    write (lookSheet (themeSession, daw, DawLookAndFeel::drawTextEditorFrame, paper), screenFileName ("looks", themeSession));

    // Runs over the enum values from first to last inclusive, so the picture themes have to stay
    // next to each other in the enum.
    for (int theme = themeBloodMoon; theme <= themeChristmas; ++theme)
        write (pictureBackground (theme), screenFileName ("background", theme));

    // The sheets leave their last theme selected, so ARCADE is set again for whatever is drawn
    // next.
    setTheme (themeArcade);
    return failures;
}
