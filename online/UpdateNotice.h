#pragma once

#include "online/NewsFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The card that announces a newer version of the program, over the whole editor.
class UpdateNotice : public juce::Component, private juce::Timer
{
public:
    explicit UpdateNotice (const torvelin::news::Item& item);
    ~UpdateNotice() override;

    // Called when the card is dismissed; the editor deletes the card later, never inside this call.
    std::function<void()> onClose;

private:
    void timerCallback() override {}

    torvelin::news::Item item;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};
