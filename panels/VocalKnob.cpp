// The vocal page's rotary knob.
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "panels/VocalView.h"

#include <cmath>

namespace
{
    // Angles run clockwise from twelve o'clock, as addCentredArc takes them: the arc starts at 225
    // degrees, lower left, and its 270 degrees of travel end at the lower right, leaving a quarter
    // open at the bottom.
    constexpr float arcStart = 1.25f * juce::MathConstants<float>::pi;
    constexpr float arcTravel = 1.5f * juce::MathConstants<float>::pi;
}

VocalView::Knob::~Knob() = default;

// The output style puts the dial at the left and the text beside it; the other style stacks dial,
// value and label. At 120 by 40 the output dial is 34 square at (3, 3), and the text starts at x
// 46 and is 74 wide.
VocalView::Knob::Geometry VocalView::Knob::geometryFor (float w, float h, bool output)
{
    Geometry g;
    if (output)
    {
        const float m = juce::jmin (w, h);
        g.dial = { 3.0f, 3.0f, juce::jmax (0.0f, m - 6.0f), juce::jmax (0.0f, h - 6.0f) };
        const float tw = juce::jmax (0.0f, w - m - 6.0f);
        g.value = { m + 6.0f, 0.0f, tw, 0.52f * h };
        g.label = { m + 6.0f, 0.52f * h, tw, 0.48f * h };
    }
    else
    {
        // The 36 taken from the height is the room the rest needs: 4 + 17 + 15. At 70 by 100, d is
        // 54 and b 58, the value fills y 58 to 75 and the label 75 to 90.
        const float d = juce::jmin (w - 6.0f, h - 36.0f, 54.0f);
        const float b = juce::jmin (h, d + 4.0f);
        g.dial = { (w - d) / 2.0f, (b - d) / 2.0f, d, d };
        const float v = juce::jmin (h - b, 17.0f);
        g.value = { 0.0f, b, w, v };
        g.label = { 0.0f, b + v, w, juce::jmin (h - b - v, 15.0f) };
    }
    // Less than half the dial, so that half the stroke fits inside it. It goes negative for a dial
    // under 6 wide, which paint checks for before it draws the arcs.
    g.radius = g.dial.getWidth() / 2.0f - 3.0f;
    g.stroke = juce::jmax (0.075f * g.dial.getWidth(), 3.0f);
    return g;
}

juce::String VocalView::Knob::shownText() const
{
    if (! isEnabled())
        return juce::CharPointer_UTF8 ("\xe2\x80\x94");
    if (valueFormatter)
        return valueFormatter (getValue());
    return juce::String (getValue(), 2);
}

void VocalView::Knob::paint (juce::Graphics& g)
{
    const auto& pal = torvelin::currentPalette;
    const bool enabled = isEnabled();
    const auto geo = geometryFor ((float) getWidth(), (float) getHeight(), outputStyle);
    const float cx = geo.dial.getCentreX(), cy = geo.dial.getCentreY();
    const float r = geo.radius, t = geo.stroke;
    const auto arcColour = accent.withAlpha (enabled ? 1.0f : 0.3f);
    // The slider's own mapping gives the proportion, so the arc follows any skew. A p of 0.5
    // brings the angle to a full turn, pointing straight up.
    const float p = (float) juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()));
    const juce::PathStrokeType stroke (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    if (r > 0.0f)
    {
        juce::Path track;
        track.addCentredArc (cx, cy, r, r, 0.0f, arcStart, arcStart + arcTravel, true);
        g.setColour (pal.outline.brighter (0.15f));
        g.strokePath (track, stroke);

        // Near zero the rounded caps alone would show as a dot.
        if (p > 0.002f)
        {
            juce::Path value;
            value.addCentredArc (cx, cy, r, r, 0.0f, arcStart, arcStart + arcTravel * p, true);
            if (torvelin::currentThemeIndex == torvelin::themeVector)
            {
                g.setColour (accent.withAlpha ((juce::uint8) 64));
                g.strokePath (value, juce::PathStrokeType (2.2f * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
            g.setColour (arcColour);
            g.strokePath (value, stroke);
        }
    }

    // The limits stop the reduction at half the dial, so a tiny dial can't give the body a
    // negative size.
    const auto inset = t + 5.0f;
    const auto body = geo.dial.reduced (juce::jmin (inset, geo.dial.getWidth() / 2.0f), juce::jmin (inset, geo.dial.getHeight() / 2.0f));
    g.setColour (pal.background.brighter (0.06f));
    g.fillEllipse (body);

    // Sine for x and minus cosine for y turn the clockwise angle into screen offsets, where y
    // grows downwards.
    const float a = arcStart + arcTravel * p;
    g.setColour (enabled ? pal.text : pal.dimText.withAlpha ((juce::uint8) 128));
    g.drawLine (cx + std::sin (a) * 0.22f * r, cy - std::cos (a) * 0.22f * r, cx + std::sin (a) * 0.58f * r,
                cy - std::cos (a) * 0.58f * r, juce::jmax (0.75f * t, 2.0f));

    const auto text = shownText();
    if (outputStyle)
    {
        g.setColour (pal.text);
        g.setFont (torvelin::themedFont (13.0f, juce::Font::bold));
        g.drawText (text, geo.value, juce::Justification::bottomLeft, true);
        g.setColour (pal.dimText);
        g.setFont (torvelin::themedFont (10.5f, juce::Font::bold));
        g.drawText (label, geo.label, juce::Justification::topLeft, true);
    }
    else
    {
        g.setColour (enabled ? pal.text : pal.dimText.withAlpha ((juce::uint8) 128));
        g.setFont (torvelin::themedFont (13.0f, juce::Font::bold));
        g.drawFittedText (text, geo.value.toNearestInt(), juce::Justification::centred, 1, 0.7f);
        g.setColour (pal.dimText);
        g.setFont (torvelin::themedFont (10.5f, juce::Font::bold));
        g.drawFittedText (label, geo.label.toNearestInt(), juce::Justification::centred, 1, 0.7f);
    }
}
