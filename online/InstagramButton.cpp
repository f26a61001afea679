/*
 * Draws a follow button from plain shapes and opens the profile link when clicked. layout() works
 * out the glyph and label boxes from the current size, and paintButton draws exactly into them
 * over the look-and-feel's button background. Measuring and drawing share labelFont() and
 * labelText(), which must stay in step for the label to fit.
 */
#include "online/InstagramButton.h"

#include "editor/theme/ThemeFonts.h"
#include "online/WebService.h"
#include "platform/OpenLink.h"

namespace torvelin::social
{

namespace
{
    juce::Font labelFont()
    {
        return themedFont (13.0f, juce::Font::bold);
    }
}

InstagramButton::InstagramButton()
{
    setButtonText ({});
    setTooltip ("Follow " + followHandle() + " on Instagram");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    const auto link = followLink();
    setEnabled (link.isNotEmpty());
    // The link is the build's own value (checked when the build is configured).
    onClick = [link] {
        if (link.isNotEmpty())
            platform::openLink (link);
    };
}

InstagramButton::~InstagramButton() = default;

juce::String InstagramButton::labelText() const
{
    return "FOLLOW " + followHandle();
}

InstagramButton::Layout InstagramButton::layout() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float e = 0.56f * h;
    Layout l;
    // At a height of 40, a width of 120 is still compact and 121 shows the label.
    l.compact = 3.0f * h >= w;
    const float tw = l.compact ? 0.0f : labelFont().getStringWidthFloat (labelText());
    const float gap = l.compact ? 0.0f : 0.55f * e;
    // Glyph, gap and label are centred as one group; when compact, gap and label are zero and the
    // glyph alone is centred.
    const float x0 = w / 2.0f - (e + gap + tw) / 2.0f, y0 = h / 2.0f - e / 2.0f;
    l.glyph = { x0, y0, e, e };
    if (! l.compact)
        l.label = { x0 + e + gap, 0.0f, tw + 4.0f, h };
    return l;
}

void InstagramButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    const auto l = layout();
    const float e = l.glyph.getWidth(), x0 = l.glyph.getX(), y0 = l.glyph.getY();
    // The lower limit keeps the strokes visible on small buttons; it takes over once the glyph is
    // narrower than about 12.7 pixels.
    const float t = juce::jmax (0.11f * e, 1.4f);
    auto colour = findColour (juce::TextButton::textColourOffId);
    if (! isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    g.setColour (colour);

    // Strokes are centred on their path, so the outline is inset by half a stroke on each side to
    // stay within the glyph's square.
    const float side = juce::jmax (e - t, 0.0f);
    g.drawRoundedRectangle (x0 + t / 2.0f, y0 + t / 2.0f, side, side, 0.28f * e, t);
    const float ring = 0.46f * e;
    g.drawEllipse (l.glyph.getCentreX() - ring / 2.0f, l.glyph.getCentreY() - ring / 2.0f, ring, ring, t);
    const float dot = 1.3f * t;
    g.fillEllipse (x0 + 0.75f * e - dot / 2.0f, y0 + 0.25f * e - dot / 2.0f, dot, dot);

    if (! l.compact)
    {
        g.setFont (labelFont());
        g.drawText (labelText(), l.label, juce::Justification::centredLeft, false);
    }
}

} // namespace torvelin::social
