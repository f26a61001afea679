#include "panels/KeyBox.h"

#include "editor/theme/ThemePalette.h"

KeyBox::KeyBox (TorvelinProcessor& p) : processor (p)
{
    downButton.setButtonText ("-");
    upButton.setButtonText ("+");
    pickButton.setButtonText ("PICK KEY");
    for (auto* b : { &downButton, &upButton, &pickButton })
        addAndMakeVisible (b);
    applyThemeColours();
}

KeyBox::~KeyBox() = default;

void KeyBox::applyThemeColours()
{
    for (auto* b : { &downButton, &upButton, &pickButton })
    {
        b->setColour (juce::TextButton::buttonColourId, torvelin::currentPalette.panel);
        b->setColour (juce::TextButton::textColourOffId, torvelin::currentPalette.text);
    }
    repaint();
}

void KeyBox::resized()
{
    auto area = getLocalBounds().reduced (6);
    pickButton.setBounds (area.removeFromRight (96));
    upButton.setBounds (area.removeFromRight (36).withTrimmedRight (4));
    downButton.setBounds (area.removeFromRight (36).withTrimmedRight (4));
}
