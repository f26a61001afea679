#pragma once

#include <juce_graphics/juce_graphics.h>

// The text operations of every video drawing. Positions are frame units under the caller's
// transform; y is always the baseline.
namespace viz
{

// Chakra Petch Bold at a point height, with extra kerning tracking / height. The typeface is made once
// per process (by whichever thread asks first) and shared; symbols it lacks come from the default face.
juce::Font getChakraFont (float pointHeight, float tracking);
juce::Typeface::Ptr getChakraTypeface();

// One line of text at (x, y) rounded to whole units; justification 1 left (x is the left end),
// 2 right (x is the right end), 4 centred. Leaves the font and colour set on g.
void drawTextAt (juce::Graphics& g, const juce::String& text, float x, float y, const juce::Font& font,
                 juce::Colour colour, int justification);

// The text's glyph shapes filled with fillColour over a blurred halo of glowColour (at alpha 204).
// Centred: the line is centred on x and its glyph box in the line box above the baseline.
void drawGlowText (juce::Graphics& g, const juce::String& text, float x, float y, const juce::Font& font,
                   juce::Colour fillColour, juce::Colour glowColour, int glowRadius, bool centred);

} // namespace viz
