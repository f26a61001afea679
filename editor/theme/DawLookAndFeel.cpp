/*
 * Draws the controls of two themes from one set of overrides, each of which asks slate() while
 * painting and takes the SLATE branch or, for every other theme index, the SESSION one. No theme
 * state is held here: colours come from the shared current palette or are fixed in place, so a
 * theme change shows at the next repaint. Button background, font and text share the same lit,
 * accent and LED tests, and their insets have to agree. Panels, centred text and the slider frame
 * come from shared helpers, while non-slider labels and some sliders go back to the V4 drawing.
 */
#include "editor/theme/DawLookAndFeel.h"

#include "editor/theme/LookAndFeelParts.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/ThemePanels.h"
#include "platform/JuceCompat.h"

namespace torvelin
{

using namespace lookparts;

namespace
{
    bool slate() { return currentThemeIndex == themeSlate; }

    const juce::Colour ledGreen { 0xff8fe04a };

    // Tabs and the primary button are lit in the accent, every other button has its lamp.
    bool accentLit (const juce::Button& button) { return DawLookAndFeel::isTab (button) || isPrimary (button); }
    // Decides both the lamp in the background and the wider left inset of the text, so the two
    // can't disagree about whether a lamp is there.
    bool hasLed (const juce::Button& button) { return slate() && ! accentLit (button); }

    juce::PathStrokeType buttEnded (float width)
    {
        // Butt ends stop an arc exactly at its angle; rounded ends would run past it by half the
        // stroke width and make the value look larger.
        return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    }
}

DawLookAndFeel::DawLookAndFeel() = default;
DawLookAndFeel::~DawLookAndFeel() = default;

bool DawLookAndFeel::isTab (const juce::Button& button)
{
    // The width test uses the current size, so resizing a button across 64 px changes its class,
    // and one not yet laid out, with width 0, counts as a tab.
    return button.getRadioGroupId() != 0 || button.getProperties().contains ("tab") || button.getWidth() < 64;
}

void DawLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool down)
{
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    const float most = slate() ? 26.0f : 22.0f;
    // The body fills the height less 1 px above and below, up to the theme's limit, and is then
    // centred. In SLATE a 40 px button gives b = 38, bh = 26 and a top of 1 + 6 = 7; a 20 px one
    // gives bh = 18 and a top of 1. The lower limit of 0 keeps tiny buttons from getting a
    // negative size.
    const float b = juce::jmax (h - 2.0f, 0.0f), bh = juce::jmin (most, b);
    const juce::Rectangle<float> body (2.0f, 1.0f + (b - bh) / 2.0f, juce::jmax (w - 4.0f, 0.0f), bh);
    const auto colour = slate() ? (accentLit (button) ? currentPalette.accent : ledGreen) : currentPalette.accent3;
    drawDawButton (g, body, isLit (button), highlighted, down, colour, hasLed (button));
}

juce::Font DawLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The size follows the height until the cap: 20 px gives 9.6 in both themes, 30 px would give
    // 14.4 and is held at 12 or 11.5.
    const float size = juce::jmin (0.48f * (float) buttonHeight, slate() ? 12.0f : 11.5f);
    const auto normal = compat::font (size, juce::Font::bold);
    // The width offered for fitting is a little less than the text area in drawButtonText, which
    // gives up 20 px beside a lamp and 8 px without one. Change these insets together, or fitted
    // text may no longer fit its area.
    const float avail = (float) button.getWidth() - (slate() ? 26.0f : 10.0f);
    return fitButtonFont (normal, button.getButtonText(), avail, 0.65f,
                          [&] (float height) { return normal.withHeight (height); });
}

void DawLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    auto colour = currentPalette.text;
    if (isLit (button))
        colour = ! slate() ? juce::Colour (0xff111111)
                 : accentLit (button) ? currentPalette.textOnAccent
                                  : juce::Colour (0xffeaf0f2);
    // Applied after the colour is chosen, so lit and unlit buttons dim alike when disabled.
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.4f);
    g.setColour (colour);

    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    // Beside a lamp the text starts at 16 instead of 4, and both areas end 4 px before the right
    // edge: a 100 px button gives 16 to 96 or 4 to 96.
    const auto area = hasLed (button) ? juce::Rectangle<float> (16.0f, 0.0f, juce::jmax (w - 20.0f, 0.0f), h)
                                      : juce::Rectangle<float> (4.0f, 0.0f, juce::jmax (w - 8.0f, 0.0f), h);
    drawCentredLine (g, button.getButtonText(), area);
}

void DawLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    drawThemedPanel (g, { 0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f }, false);
}

void DawLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    drawTextEditorFrame (g, width, height, hasFocus (editor));
}

void DawLookAndFeel::drawTextEditorFrame (juce::Graphics& g, int width, int height, bool focused)
{
    // Without focus nothing is added, leaving the panel painted by fillTextEditorBackground as the
    // field's only edge.
    if (! focused)
        return;
    g.setColour (slate() ? currentPalette.accent : currentPalette.accent2);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

void DawLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (slate() ? 0xff353d42 : 0xffd6d6d6));
    g.setColour (juce::Colour (slate() ? 0xff15191b : 0xff6a6a6a));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

juce::Font DawLookAndFeel::getPopupMenuFont()
{
    return compat::font (13.0f, juce::Font::plain);
}

void DawLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const float w = (float) width, h = (float) height;
    // The box is at most 24 px high and centred in a taller component: height 30 gives bh = 24 and
    // a top of 0.5 + 2.5 = 3.
    const float bh = juce::jmin (24.0f, h - 1.0f);
    const juce::Rectangle<float> box (0.5f, 0.5f + (h - 1.0f - bh) / 2.0f, w - 1.0f, bh);
    drawThemedPanel (g, box, false);

    const float my = box.getCentreY();
    juce::Path arrow;
    arrow.addTriangle (w - 16.0f, my - 2.0f, w - 8.0f, my - 2.0f, w - 12.0f, my + 3.0f);
    g.setColour (slate() ? currentPalette.accent : juce::Colour (0xff222222));
    g.fillPath (arrow);
}

juce::Font DawLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return compat::font (juce::jmin (0.48f * (float) box.getHeight(), 12.5f), slate() ? juce::Font::bold : juce::Font::plain);
}

void DawLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends at 5 + width - 22 = width - 17, one pixel before the arrow that drawComboBox
    // starts at width - 16. Moving either one means moving the other.
    label.setBounds (5, 1, box.getWidth() - 22, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void DawLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    if (! isSliderTextBox (label))
    {
        juce::LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    const juce::Rectangle<float> r (10.0f, 1.0f, juce::jmax ((float) label.getWidth() - 20.0f, 0.0f),
                                    juce::jmax ((float) label.getHeight() - 2.0f, 0.0f));
    if (slate())
        drawThemedPanel (g, r, false);
    // The panel stays during editing but the text is left out, since the label's own editor is
    // showing it and the two would overlap.
    if (label.isBeingEdited())
        return;
    g.setFont (compat::font (11.5f, slate() ? juce::Font::bold : juce::Font::plain));
    g.setColour (slate() ? currentPalette.accent : juce::Colour (0xff111111));
    drawCentredLine (g, label.getText(), r);
}

void DawLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                       juce::Slider& slider)
{
    if (drawnAsV4Slider (*this, g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider))
        return;

    const float fx = (float) x, w = (float) width, cy = (float) y + (float) height / 2.0f;
    // The filled part runs from the track's start to the thumb: x = 10 and sliderPos = 50 give
    // left = 10 and d = 40. A position before the start gives d = 0, so nothing is filled.
    const float d = juce::jmax (sliderPos - fx, 0.0f), left = juce::jmin (sliderPos, fx);

    if (slate())
    {
        drawThemedPanel (g, { fx, cy - 2.5f, w, 5.0f }, false);
        g.setColour (currentPalette.accent.withAlpha ((juce::uint8) 217));
        g.fillRect (juce::Rectangle<float> (left, cy - 1.0f, d, 2.0f));

        // The fader cap, 12 x 20, with a soft shadow below.
        const juce::Rectangle<float> cap (sliderPos - 6.0f, cy - 10.0f, 12.0f, 20.0f);
        // Painted from back to front: the shadow, 1.5 px lower, must come before the cap that
        // covers most of it, and the outline and grip line come last.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 102));
        g.fillRoundedRectangle (cap.translated (0.0f, 1.5f), 2.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb3bcc2), 0.0f, cy - 10.0f, juce::Colour (0xff5d676e),
                                                 0.0f, cy + 10.0f, false));
        g.fillRoundedRectangle (cap, 2.0f);
        g.setColour (juce::Colour (0xff15191b));
        g.drawRoundedRectangle (cap, 2.0f, 1.0f);
        g.fillRect (juce::Rectangle<float> (sliderPos - 4.0f, cy - 0.75f, 8.0f, 1.5f));
        return;
    }

    g.setColour (juce::Colour (0xff7a7a7a));
    g.fillRect (juce::Rectangle<float> (fx, cy - 2.0f, w, 4.0f));
    g.setColour (currentPalette.accent);
    g.fillRect (juce::Rectangle<float> (left, cy - 2.0f, d, 4.0f));
    juce::Path pointer;
    // The tip touches the lower edge of the 4 px track at cy + 2 and the base lies 7 px below, so
    // the pointer leaves the value bar uncovered.
    pointer.addTriangle (sliderPos - 5.0f, cy + 9.0f, sliderPos + 5.0f, cy + 9.0f, sliderPos, cy + 2.0f);
    g.setColour (juce::Colour (0xff111111));
    g.fillPath (pointer);
}

void DawLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float startAngle, float endAngle, juce::Slider&)
{
    const RotaryFrame f (x, y, width, height, slate() ? 9.0f : 12.0f, sliderPos, startAngle, endAngle);
    const float r = f.radius;

    if (slate())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 71));
        // Eleven dots make ten equal steps, with one on each end angle and i = 5 halfway between.
        for (int i = 0; i <= 10; ++i)
        {
            const auto dot = onCircle (f.cx, f.cy, r + 1.5f, startAngle + (endAngle - startAngle) * (float) i / 10.0f);
            g.fillEllipse (dot.x - 1.0f, dot.y - 1.0f, 2.0f, 2.0f);
        }
        g.setColour (juce::Colour (0xff1e2427));
        // The 2 px stroke covers r - 4 to r - 2, between the dots outside it and the knob, whose
        // edge is at r - 7. The value arc below uses the same radius and width, so it covers the
        // track exactly up to the current angle.
        g.strokePath (arc (f.cx, f.cy, r - 3.0f, startAngle, endAngle), buttEnded (2.0f));
        g.setColour (currentPalette.accent);
        g.strokePath (arc (f.cx, f.cy, r - 3.0f, startAngle, f.angle), buttEnded (2.0f));

        const float k = r - 7.0f;
        const juce::Rectangle<float> knob (f.cx - k, f.cy - k, 2.0f * k, 2.0f * k);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 128));
        g.fillEllipse (knob.translated (0.0f, 2.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4d565c), 0.0f, f.cy - k, juce::Colour (0xff1c2124),
                                                 0.0f, f.cy + k, false));
        g.fillEllipse (knob);
        g.setColour (juce::Colour (0xff0f1214));
        g.drawEllipse (knob, 1.0f);

        // A bar from 2 px inside the knob's edge towards the centre.
        juce::Path pointer;
        // Built around the origin pointing straight up, where the rotation angle is zero. With k =
        // 20 it spans y = -18 to -10. The transform has to rotate before it translates, or the bar
        // would swing around the component's corner instead of the knob's centre.
        pointer.addRectangle (-1.0f, 2.0f - k, 2.0f, 0.6f * k);
        g.setColour (juce::Colour (0xffe8eef0));
        g.fillPath (pointer, juce::AffineTransform::rotation (f.angle).translated (f.cx, f.cy));
        return;
    }

    g.setColour (juce::Colour (0xff8a8a8a));
    g.strokePath (arc (f.cx, f.cy, r, startAngle, endAngle), buttEnded (3.0f));
    g.setColour (currentPalette.accent);
    g.strokePath (arc (f.cx, f.cy, r, startAngle, f.angle), buttEnded (3.0f));

    juce::Path pointer;
    pointer.startNewSubPath (f.cx, f.cy);
    // The line ends at radius r, the middle of the 3 px arc, so it meets the end of the coloured
    // part at the same angle.
    pointer.lineTo (onCircle (f.cx, f.cy, r, f.angle));
    g.setColour (juce::Colour (0xff111111));
    g.strokePath (pointer, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace torvelin
