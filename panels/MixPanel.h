#pragma once

#include "panels/EqGraph.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TorvelinProcessor;

namespace torvelin::mix
{

// The MIX RACK page over the whole editor: the title, the close button, the EQ graph and the status
// line. It keeps no rack settings of its own; a 33 ms timer refreshes the graph from the processor.
class MixPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int timerMs = 33;

    MixPanel (TorvelinProcessor&, std::function<void()> onClose);
    ~MixPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // One tick of the page's timer; public so tests can step it.
    void timerCallback() override;

    // A parameter written on the user's behalf (snapped, normalised, host-notified; no gesture).
    void setParameterValue (const juce::String& id, float value);

    TorvelinProcessor& processor;
    EqGraph graph;
    juce::TextButton closeButton { "X" };
    std::function<void()> onClose;

    juce::Rectangle<int> statusArea;
    juce::String statusText;
    // The band the band editor row shows (the graph's selection as last announced); -2: not yet set.
    int selectedBand = -2;

private:
    void showBand (int band);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixPanel)
};

} // namespace torvelin::mix
