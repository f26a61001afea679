#include "userfiles/PresetBar.h"

#include "editor/theme/ThemePalette.h"
#include "online/PackStore.h"
#include "online/UsageTracker.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/LikesAndHistory.h"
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
    nameButton.setButtonText (processor.presetName);
}

void PresetBar::openPackStore()
{
    auto* editorContent = getParentComponent();
    if (editorContent == nullptr)
        return;
    torvelin::usage::track ("click", "PACKS");
    torvelin::setSetting ("packs_seen", "1");

    auto store = std::make_unique<torvelin::PackStore>();
    // A sample preset stays loaded like any preset chosen in the bar.
    store->onPreview = [this] (const torvelin::PresetData& preset) {
        processor.loadPreset (preset);
        torvelin::notePresetLoaded (preset);
        refreshName();
    };
    store->onPacksChanged = [this] { refreshName(); };
    store->onClose = [this] { closePackStore(); };
    editorContent->addAndMakeVisible (*store);
    store->setBounds (editorContent->getLocalBounds());
    store->toFront (true);
    // The new store is in before the old one goes.
    packStore = std::move (store);
}

void PresetBar::closePackStore()
{
    // Never inside the store's own click or key handler: the deletion is posted, and it deletes
    // only the store that asked (a newer one may have replaced it meanwhile).
    juce::Component::SafePointer<PresetBar> safe (this);
    juce::Component::SafePointer<juce::Component> asking (packStore.get());
    juce::MessageManager::callAsync ([safe, asking] {
        if (auto* bar = safe.getComponent(); bar != nullptr && bar->packStore != nullptr && bar->packStore.get() == asking.getComponent())
            bar->packStore.reset();
    });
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
