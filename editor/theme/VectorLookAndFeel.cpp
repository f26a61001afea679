/*
 * Draws JUCE controls as glowing lines in the accent colour, reading the current palette at each
 * paint. The glow needs no blur: a shape is painted wide and translucent first and narrower and
 * stronger on top, and text gets shifted translucent copies beneath it. Buttons, combo boxes and
 * framed labels share drawAccentFrame, and the text of buttons and labels goes through
 * drawGlowText. The order of the layers matters, since a later one covers an earlier one.
 */
#include "editor/theme/VectorLookAndFeel.h"

#include "editor/theme/LookAndFeelParts.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/ThemePanels.h"

namespace torvelin
{

using namespace lookparts;

namespace
{
    juce::Colour accentAt (juce::uint8 alpha) { return currentPalette.accent.withAlpha (alpha); }
}

// The four copies are shifted 1.2 px left, right, up and down and lie under the sharp text, so the
// glow shows around the glyph edges and is denser where copies overlap. Each call costs five text
// draws.
void drawGlowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification, juce::Colour colour, float glowAlpha)
{
    g.setColour (currentPalette.accent.withAlpha (juce::jlimit (0.0f, 1.0f, glowAlpha)));
    for (const auto offset : { juce::Point<float> (-1.2f, 0.0f), juce::Point<float> (1.2f, 0.0f),
                               juce::Point<float> (0.0f, -1.2f), juce::Point<float> (0.0f, 1.2f) })
        g.drawText (text, area + offset, justification, false);
    g.setColour (colour);
    g.drawText (text, area, justification, false);
}

VectorLookAndFeel::VectorLookAndFeel() = default;
VectorLookAndFeel::~VectorLookAndFeel() = default;

void VectorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    const float h = juce::jmax ((float) button.getHeight() - 2.0f, 0.0f);
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax ((float) button.getWidth() - 2.0f, 0.0f), h);
    // The corner grows with the height up to 12: a button 30 px high has h = 28 and a corner of
    // 8.96, and the cap takes over from h = 37.5.
    const float corner = juce::jmin (0.32f * h, 12.0f);
    drawAccentFrame (g, r, corner, down || isLit (button));
    if (highlighted && ! down)
    {
        g.setColour (accentAt (15));
        g.fillRoundedRectangle (r, corner);
    }
}

juce::Font VectorLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return themedFont (juce::jmin (0.5f * (float) buttonHeight, 15.0f), juce::Font::plain);
}

void VectorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    const bool on = isLit (button);
    // Only the unlit colour can be set per button; a lit one takes accent2 from the palette.
    auto colour = on ? currentPalette.accent2 : button.findColour (juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.4f);
    const juce::Rectangle<float> area (4.0f, 0.0f, juce::jmax ((float) button.getWidth() - 8.0f, 0.0f),
                                       (float) button.getHeight());
    drawGlowText (g, button.getButtonText(), area, juce::Justification::centred, colour, on ? 0.45f : 0.22f);
}

void VectorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    const float w = (float) width, h = (float) height;
    g.setColour (accentAt (18));
    g.fillRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 6.0f);
    g.setColour (accentAt (76));
    g.drawRoundedRectangle (1.25f, 1.25f, juce::jmax (w - 2.5f, 0.0f), juce::jmax (h - 2.5f, 0.0f), 6.0f, 1.5f);
}

void VectorLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    drawTextEditorFrame (g, width, height, hasFocus (editor));
}

void VectorLookAndFeel::drawTextEditorFrame (juce::Graphics& g, int width, int height, bool focused)
{
    // Without focus the faint outline from fillTextEditorBackground stays the only frame; with
    // focus the stronger one below is drawn over it.
    if (! focused)
        return;
    g.setColour (accentAt (217));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f, 6.0f, 2.0f);
}

void VectorLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The tint and the border are translucent, so the background goes under them first; on their
    // own they would let through what lies behind the menu.
    g.fillAll (currentPalette.background);
    g.setColour (accentAt (15));
    g.fillRect (0, 0, width, height);
    g.setColour (accentAt (89));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

juce::Font VectorLookAndFeel::getPopupMenuFont()
{
    return themedFont (15.0f, juce::Font::plain);
}

void VectorLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                      juce::ComboBox&)
{
    const float w = (float) width, h = (float) height;
    drawAccentFrame (g, { 0.5f, 0.5f, w - 1.0f, h - 1.0f }, juce::jmin (0.3f * h, 10.0f), isButtonDown);

    juce::Path chevron;
    chevron.startNewSubPath (w - 23.0f, h / 2.0f - 2.5f);
    chevron.lineTo (w - 18.0f, h / 2.0f + 2.5f);
    chevron.lineTo (w - 13.0f, h / 2.0f - 2.5f);
    g.setColour (currentPalette.accent);
    g.strokePath (chevron, juce::PathStrokeType (1.6f));
}

juce::Font VectorLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return themedFont (juce::jmin (0.55f * (float) box.getHeight(), 15.0f), juce::Font::plain);
}

void VectorLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts at 8 and ends 22 px before the right edge (8 + width - 30), about where the
    // chevron of drawComboBox begins.
    label.setBounds (8, 1, box.getWidth() - 30, box.getHeight() - 2);
    // drawLabel takes its font from the label itself, so without this the combo box text would not
    // follow getComboBoxFont.
    label.setFont (getComboBoxFont (box));
}

void VectorLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const float w = (float) label.getWidth(), h = (float) label.getHeight();
    if (! label.findColour (juce::Label::outlineColourId).isTransparent() || isSliderTextBox (label))
        drawAccentFrame (g, { 0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) }, 6.0f, false);

    // During editing the label's text editor shows the text, and drawing it here as well would put
    // a second copy behind it.
    if (label.isBeingEdited())
        return;

    g.setFont (getLabelFont (label));
    auto colour = label.findColour (juce::Label::textColourId);
    if (! label.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    const float b = (float) label.getBorderSize().getLeft();
    drawGlowText (g, label.getText(), { b, 0.0f, juce::jmax (w - 2.0f * b, 0.0f), h }, label.getJustificationType(),
                  colour, 0.3f);
}

juce::Font VectorLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

void VectorLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    // A true result means that the slider has already been painted, so the glowing bar below is
    // left for the remaining cases.
    if (drawnAsV4Slider (*this, g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider))
        return;

    const float left = (float) x, cy = (float) y + (float) height / 2.0f;
    // Length of the filled part, from the left edge to the thumb: x = 10 and sliderPos = 60 give
    // 50. A position left of the track gives 0.
    const float d = juce::jmax (sliderPos - left, 0.0f);
    g.setColour (accentAt (38));
    g.fillRoundedRectangle (left, cy - 3.0f, (float) width, 6.0f, 3.0f);
    g.setColour (accentAt (64));
    g.fillRoundedRectangle (left, cy - 5.0f, d, 10.0f, 5.0f);
    g.setColour (currentPalette.accent);
    g.fillRoundedRectangle (left, cy - 3.0f, d, 6.0f, 3.0f);
    g.setColour (accentAt (76));
    // Both circles are centred on sliderPos, so the 22 px halo shows as a 4 px ring around the 14
    // px thumb.
    g.fillEllipse (sliderPos - 11.0f, cy - 11.0f, 22.0f, 22.0f);
    g.setColour (currentPalette.accent2);
    g.fillEllipse (sliderPos - 7.0f, cy - 7.0f, 14.0f, 14.0f);
}

void VectorLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float startAngle, float endAngle, juce::Slider&)
{
    const RotaryFrame f (x, y, width, height, 8.0f, sliderPos, startAngle, endAngle);
    const auto rounded = [] (float w) {
        return juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };
    const auto value = arc (f.cx, f.cy, f.radius, startAngle, f.angle);

    g.setColour (accentAt (38));
    g.strokePath (arc (f.cx, f.cy, f.radius, startAngle, endAngle), rounded (6.0f));
    // The 12 px glow goes under the 5 px line and shows 3.5 px of itself on either side. The dot
    // at the tip is drawn last, and its 12 px diameter matches the rounded end of the glow.
    g.setColour (accentAt (64));
    g.strokePath (value, rounded (12.0f));
    g.setColour (currentPalette.accent);
    g.strokePath (value, rounded (5.0f));

    const auto tip = onCircle (f.cx, f.cy, f.radius, f.angle);
    g.setColour (currentPalette.accent2);
    g.fillEllipse (tip.x - 6.0f, tip.y - 6.0f, 12.0f, 12.0f);
}

} // namespace torvelin
