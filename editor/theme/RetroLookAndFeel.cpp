/*
 * Draws the RETRO theme's buttons, text editors, popup menus, combo boxes and sliders, and picks
 * their fonts. Each control is layered from back to front, mixing the fixed toy colours with the
 * inset and panel shades of currentPalette. Buttons and combo boxes share one raised face. A
 * button's background and text are drawn by separate methods, which agree because both ask isLit
 * and both move down by the same 2 px when pressed. The drawing methods keep no state between
 * calls.
 */
#include "editor/theme/RetroLookAndFeel.h"

#include "editor/theme/LookAndFeelParts.h"
#include "editor/theme/RetroKit.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"

namespace torvelin
{

using namespace lookparts;

namespace
{
    const juce::Colour black = juce::Colours::black;

    juce::Font lilita (float height, float kerning) { return getThemeFont (fontLilitaOne, height, kerning); }

    juce::PathStrokeType groove (float width, juce::PathStrokeType::EndCapStyle ends)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::curved, ends);
    }

    // The raised toy face of buttons and combo boxes: a hard black shadow 3 px below (none when
    // pressed, and the face moves 2 px down), a highlight at the top, a shade at the bottom and a
    // 2-px black outline.
    void drawRetroFace (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, bool pressed)
    {
        // The corner grows with the face and stops at 10 px, reached at a height of about 33 px.
        const float corner = juce::jmin (0.3f * r.getHeight(), 10.0f);
        if (pressed)
        {
            // Moving r itself carries the tints, the clip and the outline along with the face.
            r = r.translated (0.0f, 2.0f);
        }
        else
        {
            g.setColour (black);
            g.fillRoundedRectangle (r.translated (0.0f, 3.0f), corner);
        }

        g.setColour (fill);
        g.fillRoundedRectangle (r, corner);
        {
            const juce::Graphics::ScopedSaveState saved (g);
            // The clip holds both tints within the face's rectangle. It must end before the
            // outline is drawn, because that line is centred on the edge and its outer half would
            // be cut off.
            g.reduceClipRegion (juce::Rectangle<int> (juce::roundToInt (r.getX()), juce::roundToInt (r.getY()),
                                                      juce::roundToInt (r.getWidth()), juce::roundToInt (r.getHeight())));
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 56));
            // A face 30 px high gets a highlight of 0.38 x 30 - 4 = 7.4 px; the limits at 0 keep a
            // tiny face from giving a negative size.
            g.fillRoundedRectangle (r.getX() + 2.0f, r.getY() + 2.0f, juce::jmax (r.getWidth() - 4.0f, 0.0f),
                                    juce::jmax (juce::jmax (0.38f * r.getHeight(), 0.0f) - 4.0f, 0.0f), 0.7f * corner);
            g.setColour (black.withAlpha ((juce::uint8) 56));
            g.fillRect (juce::Rectangle<float> (r.getX(), r.getY() + 0.78f * r.getHeight(), r.getWidth(),
                                                juce::jmax (0.22f * r.getHeight(), 0.0f)));
        }
        g.setColour (black);
        g.drawRoundedRectangle (r, corner, 2.0f);
    }
}

RetroLookAndFeel::RetroLookAndFeel() = default;
RetroLookAndFeel::~RetroLookAndFeel() = default;

void RetroLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool down)
{
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    // The height leaves room for the shadow and the pressed shift. In a button 40 px high the face
    // runs from 1.5 to 36, its shadow reaches 39, and the pressed face with its outline also ends
    // at 39.
    const juce::Rectangle<float> face (1.5f, 1.5f, juce::jmax (w - 3.0f, 0.0f),
                                       juce::jmax (juce::jmax (h - 3.0f, 0.0f) - 2.5f, 0.0f));
    const bool on = isLit (button);
    auto fill = on ? retro::yellow : retro::buttonFace;
    // A lit button stays plain yellow under the mouse; only the dark face brightens.
    if (highlighted && ! on)
        fill = fill.brighter (0.15f);
    drawRetroFace (g, face, fill, down);
}

juce::Font RetroLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto normal = lilita (juce::jmin (0.6f * (float) buttonHeight, 19.0f), 0.04f);
    // The text is drawn 8 px narrower than the button, so fitting it to 14 px less keeps 3 px
    // spare on each side. With 80 px available and text 100 px wide, an 18 px font becomes 14.4
    // px. The smaller font also drops the letter spacing, which narrows the text further.
    return fitButtonFont (normal, button.getButtonText(), (float) button.getWidth() - 14.0f, 0.6f,
                          [] (float height) { return lilita (height, 0.0f); });
}

void RetroLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool down)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    const bool on = isLit (button);
    auto colour = on ? retro::nearBlack : button.findColour (juce::TextButton::textColourOffId);
    // Being disabled shows in the text's colour alone, as drawButtonBackground does not look at
    // it.
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.4f);

    // Must match the distance drawRetroFace moves a pressed face, or the text would slide against
    // it.
    const float yo = down ? 2.0f : 0.0f;
    // Taking 4 px off the height raises the text's centre by 2 px, because the face sits above the
    // middle to make room for its shadow.
    const float tw = juce::jmax ((float) button.getWidth() - 8.0f, 0.0f), th = juce::jmax ((float) button.getHeight() - 4.0f, 0.0f);
    // Lit text is already near black on yellow, so a dark shadow is drawn only behind unlit text.
    if (! on)
    {
        g.setColour (black.withAlpha ((juce::uint8) 153));
        drawCentredLine (g, button.getButtonText(), { 5.5f, yo + 1.5f, tw, th });
    }
    g.setColour (colour);
    drawCentredLine (g, button.getButtonText(), { 4.0f, yo, tw, th });
}

void RetroLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (currentPalette.inset);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
}

void RetroLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    drawTextEditorFrame (g, width, height, hasFocus (editor));
}

// Takes a plain flag instead of the editor, so the same frame can be drawn without a TextEditor at
// hand. The corner radius equals the one in fillTextEditorBackground, and the 1 px inset keeps the
// whole 2 px line inside the bounds.
void RetroLookAndFeel::drawTextEditorFrame (juce::Graphics& g, int width, int height, bool focused)
{
    g.setColour (focused ? retro::yellow : black);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f, 6.0f, 2.0f);
}

void RetroLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (currentPalette.panel);
    drawRetroPanelBand (g, { 0.0f, 0.0f, (float) width, 4.0f });
    g.setColour (black);
    // Drawn last, the border covers the upper 2 px of the 4 px band, so 2 px of colour remain
    // below it.
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 2.0f);
}

juce::Font RetroLookAndFeel::getPopupMenuFont()
{
    return lilita (17.0f, 0.03f);
}

void RetroLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                     juce::ComboBox&)
{
    const float w = (float) width, h = (float) height;
    // For a box 30 px high the face ends at 26.5 and its shadow at 29.5, just inside the bounds.
    drawRetroFace (g, { 1.5f, 1.0f, w - 3.0f, h - 4.5f }, retro::buttonFace, isButtonDown);

    // The arrow stays where it is when the face is pressed.
    juce::Path arrow;
    arrow.addTriangle (w - 21.0f, 0.45f * h - 3.0f, w - 11.0f, 0.45f * h - 3.0f, w - 16.0f, 0.45f * h + 3.0f);
    g.setColour (retro::yellow);
    g.fillPath (arrow);
}

juce::Font RetroLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return lilita (juce::jmin (0.62f * (float) box.getHeight(), 17.0f), 0.03f);
}

void RetroLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (8, 0, box.getWidth() - 28, box.getHeight() - 4);
    // This label's parent is not a slider, so getLabelFont hands back whatever font is set here.
    label.setFont (getComboBoxFont (box));
}

juce::Font RetroLookAndFeel::getLabelFont (juce::Label& label)
{
    // A slider's text box gets its font from its own height: 18 px for a box 20 px high, and at
    // most 20 px.
    if (isSliderTextBox (label))
        return getThemeFont (fontVT323, juce::jmin (0.9f * (float) label.getHeight(), 20.0f), 0.02f);
    return label.getFont();
}

void RetroLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider)
{
    if (drawnAsV4Slider (*this, g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider))
        return;

    // Past the check above the slider is horizontal, so sliderPos is the x of the thumb's centre.
    // The track is 12 px high whatever the component's height.
    const float fx = (float) x, w = (float) width, cy = (float) y + (float) height / 2.0f, top = cy - 6.0f;

    g.setColour (black);
    g.fillRoundedRectangle (fx - 2.0f, top - 2.0f, juce::jmax (w + 4.0f, 0.0f), 16.0f, 7.0f);
    g.setColour (currentPalette.inset);
    g.fillRoundedRectangle (fx, top, w, 12.0f, 6.0f);

    {
        // The whole track is striped from its left end; the clip shows the part left of the thumb.
        const juce::Graphics::ScopedSaveState saved (g);
        // With the thumb at or before the track's left end the width is 0, so no stripe shows.
        g.reduceClipRegion (juce::Rectangle<int> (juce::roundToInt (juce::jmin (sliderPos, fx)), juce::roundToInt (top),
                                                  juce::roundToInt (juce::jmax (sliderPos - fx, 0.0f)), 12));
        // A 200 px track gets five 40 px stripes; a 30 px one gets four of 8 px, the last running
        // past the end. The 8 px minimum also keeps the loop finite, and i % 5 keeps the index
        // valid if rounding lets a sixth stripe through.
        const float seg = juce::jmax (w / 5.0f, 8.0f);
        for (int i = 0; (float) i * seg < w; ++i)
        {
            g.setColour (retro::toyColours[i % 5]);
            g.fillRect (juce::Rectangle<float> (fx + (float) i * seg, top, seg + 0.5f, 12.0f));
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 64));
        g.fillRect (juce::Rectangle<float> (fx, cy - 5.0f, sliderPos - fx, 3.0f));
    }

    g.setColour (black);
    // The shadow is the thumb's circle moved 1 px right and 3 px down.
    g.fillEllipse (sliderPos - 11.0f, cy - 9.0f, 24.0f, 24.0f);
    const juce::Rectangle<float> thumb (sliderPos - 12.0f, cy - 12.0f, 24.0f, 24.0f);
    g.setColour (retro::cream);
    g.fillEllipse (thumb);
    g.setColour (black);
    g.drawEllipse (thumb, 2.0f);
    g.setColour (retro::red);
    g.fillEllipse (sliderPos - 4.0f, cy - 4.0f, 8.0f, 8.0f);
}

void RetroLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float startAngle, float endAngle, juce::Slider&)
{
    // The widest stroke reaches 5 px beyond the radius, so the 8 px inset leaves 3 px free. A 100
    // px square gives a radius of 42.
    const RotaryFrame f (x, y, width, height, 8.0f, sliderPos, startAngle, endAngle);
    const auto track = arc (f.cx, f.cy, f.radius, startAngle, endAngle);

    g.setColour (black);
    g.strokePath (track, groove (10.0f, juce::PathStrokeType::rounded));
    g.setColour (currentPalette.inset);
    // Being 3 px narrower than the black stroke, this leaves a 1.5 px rim on both sides. Its flat
    // ends stop exactly at the end angles, so the black round caps stay visible.
    g.strokePath (track, groove (7.0f, juce::PathStrokeType::butt));
    g.setColour (retro::yellow);
    g.strokePath (arc (f.cx, f.cy, f.radius, startAngle, f.angle), groove (7.0f, juce::PathStrokeType::butt));

    // With a radius of 42 the knob's radius is about 27.7, well clear of the groove's inner edge
    // at 37.
    const float k = 0.66f * f.radius;
    const juce::Rectangle<float> knob (f.cx - k, f.cy - k, 2.0f * k, 2.0f * k);
    g.setColour (black);
    g.fillEllipse (knob.translated (2.0f, 3.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3848), f.cx, f.cy - k, juce::Colour (0xff1c1a26), f.cx,
                                             f.cy + k, false));
    g.fillEllipse (knob);
    g.setColour (black);
    g.drawEllipse (knob, 2.0f);

    g.setColour (retro::cream);
    // The pointer uses the same angle as the end of the yellow arc, so the two always agree.
    g.drawLine (juce::Line<float> (onCircle (f.cx, f.cy, 0.2f * k, f.angle), onCircle (f.cx, f.cy, 0.8f * k, f.angle)),
                3.5f);
}

} // namespace torvelin
