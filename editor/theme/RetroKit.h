#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The RETRO theme's title art, rainbow band and colour-fringed text, and two path builders its cube
// box art shares. The colours are the toy-cube colours, never the palette's. Message thread only.
namespace torvelin
{

namespace retro
{
    const juce::Colour nearBlack { 0xff111111 };
    const juce::Colour red { 0xffc41e3a };
    const juce::Colour orange { 0xffff5800 };
    const juce::Colour yellow { 0xffffd500 };
    const juce::Colour green { 0xff009e60 };
    const juce::Colour blue { 0xff0051ba };
    const juce::Colour mark { 0xffe3264f };
    const juce::Colour cream { 0xfff4f4f0 };
    const juce::Colour buttonFace { 0xff2a2836 };

    // Red, orange, yellow, green, blue: the order of the bands and slider stripes.
    const juce::Colour toyColours[5] = { red, orange, yellow, green, blue };
}

// "Torvelin" in Shrikhand with a five-step coloured extrusion, a black outline, a yellow face and a
// diamond mark, starting at x on the baseline and turned by angleDegrees about (x, baselineY).
// Returns the width it takes (text, mark and extrusion), whatever the angle.
float drawRetroTitle (juce::Graphics&, float x, float baselineY, float size, float angleDegrees);

// One line of VT323 text in white with a red fringe 1.4 px to the left and a blue one 1.4 px to
// the right (each at 0.45 x alpha).
void drawGlitchText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, int justificationFlags,
                     float fontSize, float alpha);

// Five vertical stripes across r in the toy colours, each overlapping the next by half a pixel.
void drawRetroPanelBand (juce::Graphics&, juce::Rectangle<float> r);

// A square standing on its corner around (cx, cy).
juce::Path makeDiamondPath (float cx, float cy, float radius);

// The glyph outlines of one line of text with its baseline at baselineY.
juce::Path makeTextPath (const juce::Font&, const juce::String& text, float x, float baselineY);

} // namespace torvelin
