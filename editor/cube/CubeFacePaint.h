#pragma once

#include <juce_graphics/juce_graphics.h>

namespace torvelin
{

// A sticker colour lit for its face: the brightness scaled by (base + gain x shade) and limited to
// 1, hue, saturation and the colour's own alpha kept.
inline juce::Colour shadedSticker (juce::Colour c, float shade, float base, float gain)
{
    float h = 0.0f, s = 0.0f, b = 0.0f;
    c.getHSB (h, s, b);
    b = juce::jmin (1.0f, b * (base + gain * shade));
    return juce::Colour::fromHSV (h, s, b, c.getFloatAlpha()).withAlpha (c.getAlpha());
}

} // namespace torvelin
