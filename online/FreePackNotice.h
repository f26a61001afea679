#pragma once

#include "online/PackCatalogue.h"
#include "online/WeeklyShelf.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The card that offers this week's free pack, over the whole editor.
class FreePackNotice : public juce::Component
{
public:
    FreePackNotice (torvelin::shop::Weekly weekly, const std::vector<torvelin::packs::Pack>& catalogue);
    ~FreePackNotice() override;

    // Called whenever the card dismisses itself.
    std::function<void()> onClose;
    // Called after the card dismissed itself when the user asked for the store.
    std::function<void()> onOpenStore;

private:
    torvelin::shop::Weekly weekly;
    std::vector<torvelin::packs::Pack> catalogue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreePackNotice)
};
