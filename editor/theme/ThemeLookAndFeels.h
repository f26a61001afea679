#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Loading the current palette into the editor's look-and-feels.
namespace torvelin
{

// The current palette as a JUCE colour scheme: windowBackground background, widgetBackground and
// menuBackground panel, outline outline, defaultText, highlightedText and menuText text,
// defaultFill and highlightedFill accent.
juce::LookAndFeel_V4::ColourScheme themeColourScheme();

// How a look-and-feel colours its pop-up menus on top of the scheme.
enum class PopupStyle
{
    plain,     // highlight accent, highlighted text textOnAccent
    vector,    // highlight accent at alpha 64, highlighted text accent2
    paperAware // plain, but in SKETCH the paper background fff2f0ea with a faint outline highlight
};

// Sets the scheme (the look-and-feel re-initialises all its colours from it), then the pop-up
// colours of the given style.
void applyThemeColours (juce::LookAndFeel_V4& lookAndFeel, PopupStyle style);

} // namespace torvelin
