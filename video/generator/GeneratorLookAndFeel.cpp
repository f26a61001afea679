/*
 * Draws combo boxes and buttons as pills whose corner radius is half their height. Colours come
 * from currentPalette or from the button at each paint, so a palette change shows at the next
 * repaint. For buttons, the background is built up from halo, body and outline, with shade giving
 * the hover and pressed tones, and per-button properties choose the variants.
 */
#include "video/generator/GeneratorLookAndFeel.h"

#include "editor/theme/ThemePalette.h"

#include <cmath>

namespace torvelin
{

juce::Colour GeneratorLookAndFeel::shade (juce::Colour c, float k)
{
    auto channel = [k] (juce::uint8 v) {
        // Scales the distance to white, so white stays white. A channel of 100 becomes 111 at k =
        // 0.08 and 73 at k = -0.15; a dark 20 would come to -21 when pressed, hence the clamp. k
        // must stay above -1.
        return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (255.0f - (255.0f - (float) v) / (1.0f + k)));
    };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

void GeneratorLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const juce::Rectangle<float> pill (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f);
    g.setColour (currentPalette.background);
    g.fillRoundedRectangle (pill, pill.getHeight() * 0.5f);
    g.setColour (box.hasKeyboardFocus (true) ? currentPalette.dimText : currentPalette.outline);
    g.drawRoundedRectangle (pill, pill.getHeight() * 0.5f, 1.2f);

    juce::Path arrow;
    const float w = (float) width, h = (float) height;
    arrow.addTriangle (w - 18.0f, h / 2.0f - 2.0f, w - 10.0f, h / 2.0f - 2.0f, w - 14.0f, h / 2.0f + 3.0f);
    g.setColour (currentPalette.dimText);
    g.fillPath (arrow);
}

void GeneratorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const float h = (float) button.getHeight();
    const bool big = (bool) button.getProperties().getWithDefault ("big", false);
    // Normal text stops growing at 13.5: a height of 26 gives 11.4, while 34 would give 15 and is
    // capped. Big text has no cap, so 54 gives 22.7.
    auto font = juce::Font (big ? 0.42f * h : juce::jmin (0.44f * h, 13.5f), juce::Font::bold).withExtraKerningFactor (0.08f);
    g.setFont (font);

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.45f);
    g.setColour (colour);
    g.drawText (button.getButtonText(), button.getLocalBounds().reduced (6, 0), juce::Justification::centred, false);
}

void GeneratorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                 bool isMouseOverButton, bool isButtonDown)
{
    const auto body = button.getLocalBounds().toFloat().reduced (1.5f);
    const float radius = body.getHeight() * 0.5f;

    auto colour = button.getToggleState() ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.4f);

    if ((bool) button.getProperties().getWithDefault ("glow", false) && button.isEnabled())
    {
        // The four pills overlap, so their faint alpha adds up and is strongest next to the body.
        // They are drawn before the hover shading, which leaves the halo unchanged.
        g.setColour (colour.withAlpha ((juce::uint8) 18));
        for (float grow : { 2.5f, 5.0f, 7.5f, 10.0f })
        {
            const auto halo = body.expanded (grow);
            g.fillRoundedRectangle (halo, halo.getHeight() * 0.5f);
        }
    }

    if (isButtonDown)
        colour = shade (colour, -0.15f);
    else if (isMouseOverButton)
        colour = shade (colour, 0.08f);
    g.setColour (colour);
    g.fillRoundedRectangle (body, radius);

    const auto outline = button.getProperties()["outline"];
    if (! outline.isVoid())
    {
        // Going through int64 keeps the low 32 bits even if the colour was stored as a negative
        // int: -1 becomes 0xffffffff.
        auto c = juce::Colour ((juce::uint32) (juce::int64) outline);
        if (! button.isEnabled())
            c = c.withMultipliedAlpha (0.4f);
        g.setColour (c);
        g.drawRoundedRectangle (body, radius, 1.6f);
    }
    else if (! button.getToggleState())
    {
        g.setColour (currentPalette.outline);
        g.drawRoundedRectangle (body, radius, 1.2f);
    }
}

} // namespace torvelin
