#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TorvelinProcessor;

// The vocal chain page. For now an empty page with its mix-rack callback; the vocal panel brings
// the knobs, the tuner and the chips.
class VocalView : public juce::Component
{
public:
    explicit VocalView (TorvelinProcessor&);
    ~VocalView() override;

    // Called when the page's mix-rack chip is clicked; the editor opens or closes the mix panel.
    std::function<void()> onOpenMixRack;

    // The current palette on the page's knobs and texts, then a repaint.
    void applyThemeColours();

private:
    TorvelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocalView)
};
