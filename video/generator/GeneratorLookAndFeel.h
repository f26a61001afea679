#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin
{

// The loop generator page's own look: pill combo boxes and buttons in the current theme's colours.
// A button's "big" property draws its text larger, "glow" adds a halo, "outline" (a colour) its
// own outline.
class GeneratorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;

    // A body channel while hovered (k = 0.08) or pressed (k = -0.15): 255 - (255 - c) / (1 + k).
    static juce::Colour shade (juce::Colour c, float k);
};

} // namespace torvelin
