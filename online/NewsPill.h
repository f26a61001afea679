#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The news pill of the editor; it shows itself when news arrives. For now it stays hidden: the
// news feed brings the item and its drawing.
class NewsPill : public juce::Component, public juce::SettableTooltipClient
{
public:
    NewsPill();
    ~NewsPill() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsPill)
};
