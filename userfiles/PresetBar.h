#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TorvelinProcessor;

namespace torvelin
{
class PackStore;
}

// The preset strip of the editor's header: previous, next, the preset's name, SAVE and FEEDBACK.
// For now it shows the processor's preset name and steps nowhere; the preset library brings the
// browsing and saving.
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (TorvelinProcessor&);
    ~PresetBar() override;

    // The current palette on the five buttons, then a repaint.
    void applyThemeColours();
    // Shows the processor's current preset name (after a preset load or state restore).
    void refreshName();
    // The PACKS action: opens the pack store over the whole editor (nothing without a parent).
    void openPackStore();
    // Deletes the store a little later, after the click or key that asked has been handled.
    void closePackStore();

    void resized() override;

    juce::TextButton previousButton, nextButton, nameButton, saveButton, feedbackButton;
    std::unique_ptr<torvelin::PackStore> packStore;

private:
    TorvelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
