#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin
{

// The look of the SKETCH theme (pencil lines on paper). The editor owns one and sets its colour scheme whenever the
// theme is applied; until its own drawing lands it draws as juce::LookAndFeel_V4.
class SketchLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SketchLookAndFeel();
    ~SketchLookAndFeel() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SketchLookAndFeel)
};

} // namespace torvelin
