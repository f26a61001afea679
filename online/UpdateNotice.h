#pragma once

#include "online/NewsFeed.h"
#include "online/NoticeCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The card that announces a newer version of the program, over the whole editor: the version, its
// title and up to six notes, GET THE UPDATE (opens the download page) and LATER (puts this version
// off for three days; a click beside the card counts as LATER).
class UpdateNotice : public juce::Component, public juce::Timer
{
public:
    explicit UpdateNotice (const torvelin::news::Item& item);
    ~UpdateNotice() override;

    // Called when the card is dismissed; the editor deletes the card later, never inside this call.
    std::function<void()> onClose;

    juce::Rectangle<float> cardBounds() const;
    juce::Rectangle<float> mainButtonBounds() const;
    juce::Rectangle<float> laterButtonBounds() const;

    // "TORVELIN.  v" and the version without its own leading "v"s.
    juce::String headerText() const;
    juce::String titleText() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // Public for the tests.
    torvelin::news::Item item;
    double pulsePhase = 0.0;
    int ticks = 0;
    bool hoverMain = false, hoverLater = false;

private:
    void close();

    // The card's two shadows and the button's keep their blur while the card keeps its size.
    torvelin::notice::Shadows shadows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};
