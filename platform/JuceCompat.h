#pragma once

#include <juce_graphics/juce_graphics.h>

// The few JUCE 8 calls this code base is written around, in their JUCE 7.0.5 form. Nothing else
// belongs here.
namespace torvelin::compat
{

// JUCE 8: juce::Font (juce::FontOptions (height, styleFlags)): the default sans-serif face.
inline juce::Font font (float height, int styleFlags)
{
    return juce::Font (height, styleFlags);
}

// JUCE 8: juce::FontOptions().withTypeface (typeface); height and kerning follow with withHeight,
// withPointHeight and withExtraKerningFactor, which JUCE 7 has as well.
inline juce::Font fontWithTypeface (const juce::Typeface::Ptr& typeface)
{
    return juce::Font (typeface);
}

// JUCE 8: juce::GlyphArrangement::getStringWidth (font, text). JUCE 7 applies no GPOS kerning, so a
// width may differ from a JUCE 8 build by a pixel.
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

} // namespace torvelin::compat
