#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin::test
{

// Counts a component's repaint requests without a window: a component with a cached image hands
// every repaint to it first. The component owns the counter; the returned pointer lives as long.
struct RepaintCounter : juce::CachedComponentImage
{
    int count = 0;
    int whole = 0; // of those, the repaints of the whole component
    juce::Rectangle<int> area;     // every part repainted since the last take(), in the component's coordinates
    juce::Rectangle<int> lastArea; // the area of the last one (already clipped to the component)

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; ++whole; lastArea = {}; return false; }
    bool invalidate (const juce::Rectangle<int>& r) override
    {
        ++count;
        area = area.isEmpty() ? r : area.getUnion (r);
        lastArea = r;
        return false;
    }
    void releaseResources() override {}

    int take()
    {
        const int n = count;
        count = 0;
        area = {};
        return n;
    }
};

inline RepaintCounter& countRepaints (juce::Component& c)
{
    auto* counter = new RepaintCounter();
    c.setCachedComponentImage (counter);
    counter->count = 0; // installing it repaints
    return *counter;
}

} // namespace torvelin::test
