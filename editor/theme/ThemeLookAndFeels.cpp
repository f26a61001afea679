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
    return { p.background, p.panel, p.panel, p.outline, p.text, p.accent, p.text, p.accent, p.text };
}

void applyThemeColours (juce::LookAndFeel_V4& lookAndFeel, PopupStyle style)
{
    const auto& p = currentPalette;
    lookAndFeel.setColourScheme (themeColourScheme());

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

} // namespace torvelin
