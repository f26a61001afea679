/*
 * Draws an opaque page with a title and a close button, and hands both ways of closing it to one
 * callback. The button and Escape each run onClose, and theme changes arrive through
 * lookAndFeelChanged(), which recolours the button and repaints.
 */
#include "editor/StandInPage.h"

#include "editor/HostKeys.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"

namespace torvelin
{

StandInPage::StandInPage (const juce::String& pageTitle, std::function<void()> closeCallback)
    : title (pageTitle), onClose (std::move (closeCallback))
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setKeepsKeys (*this);
    closeButton.setTooltip ("Close");
    // A click on the X must not take the focus from the page, or Escape would no longer reach
    // keyPressed().
    closeButton.setWantsKeyboardFocus (false);
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);
    styleCloseButton();
}

StandInPage::~StandInPage() = default;

juce::Rectangle<int> StandInPage::closeArea (int width)
{
    // At width 1000 the X spans 938 to 982, leaving 18 to the right edge.
    return { width - 18 - 44, 18, 44, 44 };
}

void StandInPage::paint (juce::Graphics& g)
{
    g.fillAll (currentPalette.background);
    g.setColour (currentPalette.text);
    g.setFont (themedFont (28.0f, juce::Font::bold));
    // The 80 kept free on the right is the X's 44 with 18 on both sides.
    g.drawText (title, juce::Rectangle<int> (36, 18, juce::jmax (0, getWidth() - 36 - 80), 44),
                juce::Justification::centredLeft, true);
}

void StandInPage::resized()
{
    closeButton.setBounds (closeArea (getWidth()));
}

bool StandInPage::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        // Escape counts as handled even when the callback is empty.
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

void StandInPage::lookAndFeelChanged()
{
    styleCloseButton();
    repaint();
}

void StandInPage::styleCloseButton()
{
    const auto& p = currentPalette;
    closeButton.setColour (juce::TextButton::buttonColourId, p.panel);
    closeButton.setColour (juce::TextButton::buttonOnColourId, p.text);
    closeButton.setColour (juce::TextButton::textColourOffId, p.text);
    closeButton.setColour (juce::TextButton::textColourOnId, p.textOnAccent);
}

} // namespace torvelin
