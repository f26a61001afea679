#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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
// Also the tooltips: `panel` behind `text`, framed in `outline`.
void applyThemeColours (juce::LookAndFeel_V4& lookAndFeel, PopupStyle style);

// Pop-up menus open inside the component marked here (the editor's content), as children of it,
// so that a host that embeds the editor shows them and they scale with the window. Every themed
// look-and-feel answers the menu's parent with menuParentFor.
void setMenuParent (juce::Component&);
// The options' own parent when they name one, else the marked component that holds the menu's
// target component; null when there is none (the menu opens on the desktop).
juce::Component* menuParentFor (const juce::PopupMenu::Options&);

// Shows a menu for a button or other component: in the component's look-and-feel (the sub-menus
// take it over from their parent window) and inside the marked parent. The callback gets the
// chosen id, 0 when the menu is dismissed.
void showThemedMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> callback);

// The look-and-feel of the themes without a look of their own: JUCE's, coloured by the palette.
class PlainLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& o) override
    {
        return menuParentFor (o);
    }
};

} // namespace torvelin
