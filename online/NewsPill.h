#pragma once

#include "online/NewsFeed.h"
#include "online/NoticeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The news pill of the editor: the title of the feed's current item in a small animated pill,
// drawn right-aligned in its box. A click opens the item's link in the browser; the x at its right
// end dismisses that item for good ("news_seen"). Invisible and idle while there is no item.
class NewsPill : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    // Hidden; asks the news feed for its item (answered inside this call when the feed is known).
    NewsPill();
    ~NewsPill() override;

    // Shows the item unless it has no id or is the one dismissed ("news_seen", exact case).
    void setItem (const torvelin::news::Item& newItem);

    // The pill rectangle, right-aligned 5 px from the box's right edge, centred vertically.
    juce::Rectangle<float> pillBounds() const;
    // The 24 x 24 area whose release dismisses the item.
    juce::Rectangle<float> closeArea() const;
    juce::String pillText() const { return item.title; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // The pill's colour: the item's own when it has one, else the theme's third palette colour.
    juce::Colour pillColour() const;
    // The text's: the main text colour (white where the theme's is dark, since the pill's fill is
    // near-black), or on a loud pill (not in SKETCH) near-black over a light pill colour and white
    // over a dark one.
    juce::Colour textColour() const;

    // The title's font height after shrinking to fit (14, or 15.5 large, down to 12.5).
    float titleHeight (float textWidth) const;

    // Public for the tests.
    torvelin::news::Item item;
    double pulsePhase = 0.0;
    double sweepPhase = 1.5;

    static constexpr int tickMs = 33;

private:
    void paintSketch (juce::Graphics&, juce::Rectangle<float> p, juce::Colour k, juce::Colour t, float pulse);
    void paintPill (juce::Graphics&, juce::Rectangle<float> p, juce::Colour k, juce::Colour t, float pulse);

    // The glow keeps its blur while the pill keeps its size.
    torvelin::notice::CachedShadow glow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsPill)
};
