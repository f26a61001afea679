#include "userfiles/PresetBar.h"

#include "editor/theme/ThemePalette.h"
#include "online/PackStore.h"
#include "online/UsageTracker.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/SettingsStore.h"

PresetBar::PresetBar (TorvelinProcessor& p) : processor (p)
{
    previousButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x80")));
    nextButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6")));
    saveButton.setButtonText ("SAVE");
    feedbackButton.setButtonText ("FEEDBACK");
    for (auto* b : { &previousButton, &nextButton, &nameButton, &saveButton, &feedbackButton })
        addAndMakeVisible (b);
    refreshName();
    applyThemeColours();
}

PresetBar::~PresetBar() = default;

void PresetBar::applyThemeColours()
{
    const auto& palette = torvelin::currentPalette;
    for (auto* b : { &previousButton, &nextButton, &nameButton, &saveButton, &feedbackButton })
    {
        b->setColour (juce::TextButton::buttonColourId, palette.panel);
        b->setColour (juce::TextButton::textColourOffId, palette.text);
    }
    saveButton.setColour (juce::TextButton::textColourOffId, palette.accent3);
    feedbackButton.setColour (juce::TextButton::textColourOffId, palette.dimText);
    repaint();
}

void PresetBar::refreshName()
{
    nameButton.setButtonText (processor.getPresetName());
}

void PresetBar::openPackStore()
{
    torvelin::usage::track ("click", "PACKS");
    torvelin::setSetting ("packs_seen", "1");
    auto* editorContent = getParentComponent();
    if (editorContent == nullptr)
        return;
    packStore = std::make_unique<torvelin::PackStore>();
    editorContent->addAndMakeVisible (*packStore);
    packStore->setBounds (editorContent->getLocalBounds());
}

void PresetBar::resized()
{
    auto area = getLocalBounds();
    previousButton.setBounds (area.removeFromLeft (36));
    nextButton.setBounds (area.removeFromLeft (36).withTrimmedLeft (4));
    feedbackButton.setBounds (area.removeFromRight (92).withTrimmedLeft (4));
    saveButton.setBounds (area.removeFromRight (64).withTrimmedLeft (4));
    nameButton.setBounds (area.withTrimmedLeft (4));
}
