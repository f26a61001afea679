#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin
{

// The look of the RETRO theme (chunky toy-like controls). The editor owns one and sets its colour scheme whenever the
// theme is applied; until its own drawing lands it draws as juce::LookAndFeel_V4.
class RetroLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RetroLookAndFeel();
    ~RetroLookAndFeel() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RetroLookAndFeel)
};

} // namespace torvelin
