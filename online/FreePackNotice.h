#pragma once

#include "online/NoticeCard.h"
#include "online/PackCatalogue.h"
#include "online/WeeklyShelf.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The card that offers this week's free pack over the whole editor: up to three bobbing cubes of
// the shelf with names and tags, the time to the next shelf, PICK MY FREE PACK (the store at its
// free section) and NOT NOW (a click beside the card counts as NOT NOW).
class FreePackNotice : public juce::Component, public juce::Timer
{
public:
    FreePackNotice (torvelin::shop::Weekly weekly, const std::vector<torvelin::packs::Pack>& catalogue);
    ~FreePackNotice() override;

    // Called whenever the card dismisses itself.
    std::function<void()> onClose;
    // Called after the card dismissed itself when the user asked for the store.
    std::function<void()> onOpenStore;

    struct ShelfEntry
    {
        juce::String packId, name;
        juce::Colour colour;
        juce::String tag;
    };

    // Stops the timer, lets go of the cube pictures' hook and calls onClose.
    void close();

    juce::Rectangle<float> cardBounds() const;
    juce::Rectangle<float> mainButtonBounds() const;
    juce::Rectangle<float> notNowButtonBounds() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // Public for the tests.
    torvelin::shop::Weekly weekly;
    std::vector<ShelfEntry> entries;
    int ticks = 0;
    bool hoverMain = false, hoverNotNow = false;

private:
    torvelin::notice::Shadows shadows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreePackNotice)
};
