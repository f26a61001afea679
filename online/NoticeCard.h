#pragma once

#include "online/NoticeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The drawing the two start-up cards share (the update card and the free pack card): the dimmed
// backdrop, the card with its shadow, glow and outline, the colour stripe, the big button with its
// sheen and cube icon, and the small text button.
namespace torvelin::notice
{

// The centred card: min (W - 40, 620) wide, min (H - 30, height) high.
juce::Rectangle<float> cardIn (juce::Rectangle<int> bounds, float height);
// The big button (320 x 54, 108 above the card's bottom) and the small one (width x 28, 44 above).
juce::Rectangle<float> mainButtonOf (juce::Rectangle<float> card);
juce::Rectangle<float> smallButtonOf (juce::Rectangle<float> card, float width);

// The card's three blurred shadows, kept while the card keeps its size.
struct Shadows
{
    CachedShadow card, glow, button;
};

// Backdrop (black at 0.78 a), the card's black shadow and glow in glowColour (radius glowRadius,
// alpha glowAlpha), its gradient fill and highlight line. Nothing is drawn under the card's opaque
// inside but the card itself.
void paintCardBody (juce::Graphics&, juce::Rectangle<int> bounds, juce::Rectangle<float> card, float fade, juce::Colour glowColour,
                    int glowRadius, float glowAlpha, Shadows&);

// Six rounded segments in the sticker colours of the theme.
void paintStripe (juce::Graphics&, juce::Rectangle<float> row);

// The big button: red shadow, theme gradient (brighter while hovered), highlight, the sheen band at
// sheen < 1, outline, and the cube icon with the label centred as one group.
void paintMainButton (juce::Graphics&, juce::Rectangle<float> button, const juce::String& label, float fade, float pulse,
                      bool hovered, float sheen, Shadows&);

// The small outlined button with its label.
void paintSmallButton (juce::Graphics&, juce::Rectangle<float> button, const juce::String& label, bool hovered);

// Rows of a card's content column that shrink to nothing when the card is short.
struct Column
{
    Column (juce::Rectangle<float> card);
    juce::Rectangle<float> row (float height);
    float left, width, y, remaining;
};

} // namespace torvelin::notice
