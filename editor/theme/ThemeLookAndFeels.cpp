/*
 * Copies the current palette into JUCE look-and-feels and decides where themed pop-up menus open.
 * The colours are written when applyThemeColours runs, so it has to run again after a theme
 * change. The menu half rests on a property that marks one component: a search up from the menu's
 * target finds it, and it becomes the menu's parent.
 */
#include "editor/theme/ThemeLookAndFeels.h"

#include "editor/theme/ThemePalette.h"

namespace torvelin
{

namespace
{
    const juce::Colour sketchPaper { 0xfff2f0ea };
}

juce::LookAndFeel_V4::ColourScheme themeColourScheme()
{
    const auto& p = currentPalette;
    // JUCE takes these nine colours by position: window, widget and menu background, outline,
    // default text, default fill, highlighted text, highlighted fill, menu text. Swapping two
    // still compiles but colours the wrong parts.
    return { p.background, p.panel, p.panel, p.outline, p.text, p.accent, p.text, p.accent, p.text };
}

void applyThemeColours (juce::LookAndFeel_V4& lookAndFeel, PopupStyle style)
{
    const auto& p = currentPalette;
    // Has to come first: tooltip and pop-up colours set before it would be overwritten by those of
    // the scheme.
    lookAndFeel.setColourScheme (themeColourScheme());
    lookAndFeel.setColour (juce::TooltipWindow::backgroundColourId, p.panel);
    lookAndFeel.setColour (juce::TooltipWindow::textColourId, p.text);
    lookAndFeel.setColour (juce::TooltipWindow::outlineColourId, p.outline);

    switch (style)
    {
        case PopupStyle::plain:
            lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accent);
            lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, p.textOnAccent);
            break;

        case PopupStyle::vector:
            lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accent.withAlpha ((juce::uint8) 64));
            lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, p.accent2);
            break;

        case PopupStyle::paperAware:
            if (currentThemeIndex == themeSketch)
            {
                lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, p.outline.withAlpha ((juce::uint8) 89));
                lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, p.text);
                lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, sketchPaper);
            }
            else
            {
                lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accent);
                lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, p.textOnAccent);
                lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, p.panel);
            }
            break;
    }
}

namespace
{
    const juce::Identifier menuParentProperty ("torMenuParent");
}

void setMenuParent (juce::Component& c)
{
    // menuParentFor tests only that the property exists, so setting it to false would not unmark
    // the component.
    c.getProperties().set (menuParentProperty, true);
}

juce::Component* menuParentFor (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;
    // The search starts at the target itself, so a menu opened on the marked component finds it
    // too. Without a target the loop body does not run.
    for (auto* c = options.getTargetComponent(); c != nullptr; c = c->getParentComponent())
        if (c->getProperties().contains (menuParentProperty))
            return c;
    return nullptr;
}

void showThemedMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> callback)
{
    menu.setLookAndFeel (&target.getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), std::move (callback));
}

} // namespace torvelin
