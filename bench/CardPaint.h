#pragma once

// The whole paint of a card that fills the editor (1080 x 860) and repaints whole on its timer:
// each iteration one tick, then the paint over a dark grey ground.

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin::bench
{

template <typename Card>
void paintCardEachIteration (benchmark::State& state, Card& card)
{
    card.stopTimer();
    card.setSize (1080, 860);
    juce::Image image (juce::Image::ARGB, 1080, 860, true);
    for (auto _ : state)
    {
        card.timerCallback();
        juce::Graphics g (image);
        g.fillAll (juce::Colours::darkgrey);
        card.paintEntireComponent (g, false);
    }
}

} // namespace torvelin::bench
