#pragma once

#include "platform/JuceCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Small pieces the four themed look-and-feels share.
namespace torvelin::lookparts
{

// A button marked primary (the one action a card leads to, such as the tour's NEXT) is drawn the
// way the look draws a button that is on, so it stands out in every theme.
inline void markPrimary (juce::Button& button)
{
    button.getProperties().set ("primary", true);
}

inline bool isPrimary (const juce::Button& button)
{
    return button.getProperties().contains ("primary");
}

inline bool isLit (const juce::Button& button)
{
    return button.getToggleState() || isPrimary (button);
}

// A slider's own text box is a label whose parent is the slider.
inline bool isSliderTextBox (const juce::Label& label)
{
    return dynamic_cast<const juce::Slider*> (label.getParentComponent()) != nullptr;
}

inline bool hasFocus (const juce::TextEditor& editor)
{
    return editor.hasKeyboardFocus (true);
}

// One line, centred, never an ellipsis.
inline void drawCentredLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.drawText (text, area, juce::Justification::centred, false);
}

// JUCE's angle convention: radians clockwise from 12 o'clock.
inline juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
{
    return { cx + std::sin (angle) * radius, cy - std::cos (angle) * radius };
}

inline juce::Path arc (float cx, float cy, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    return p;
}

// The square a rotary slider's drawing fits in: the component's rectangle less an inset on every
// side, with its centre, radius and the angle of the current value.
struct RotaryFrame
{
    float cx, cy, radius, angle;

    RotaryFrame (int x, int y, int w, int h, float inset, float pos, float startAngle, float endAngle)
    {
        const float W = juce::jmax ((float) w - 2.0f * inset, 0.0f), H = juce::jmax ((float) h - 2.0f * inset, 0.0f);
        cx = (float) x + inset + W / 2.0f;
        cy = (float) y + inset + H / 2.0f;
        radius = juce::jmin (W, H) / 2.0f;
        angle = startAngle + pos * (endAngle - startAngle);
    }
};

// Only horizontal linear sliders are themed: any other style is drawn by juce::LookAndFeel_V4 here,
// and the answer is true.
inline bool drawnAsV4Slider (juce::LookAndFeel_V4& lf, juce::Graphics& g, int x, int y, int width, int height,
                             float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                             juce::Slider& slider)
{
    if (style == juce::Slider::LinearHorizontal)
        return false;
    lf.juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                               slider);
    return true;
}

// A button font that shrinks to fit its text: when the text is wider than `avail`, the height
// becomes max(avail / width, minFactor) x the height (kept within 0.1 to 10,000); `shrunk` gives
// the font for the new height.
template <typename MakeFont>
juce::Font fitButtonFont (const juce::Font& normal, const juce::String& text, float avail, float minFactor,
                          MakeFont shrunk)
{
    const float t = compat::stringWidth (normal, text);
    if (! (t > avail) || ! (t > 0.0f))
        return normal;
    const float height = juce::jlimit (0.1f, 10000.0f, juce::jmax (avail / t, minFactor) * normal.getHeight());
    return shrunk (height);
}

} // namespace torvelin::lookparts
