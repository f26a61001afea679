#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// Colour steps shared by the pill, the notice cards and the store's drawings.
namespace torvelin::notice
{

// Each of red, green and blue c becomes 255 - (255 - c) / (1 + k), truncated; alpha kept.
inline juce::Colour brightened (juce::Colour c, float k)
{
    auto up = [k] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - (float) v) / (1.0f + k)); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

// Each of red, green and blue c becomes c / (1 + k), truncated; alpha kept.
inline juce::Colour darkened (juce::Colour c, float k)
{
    auto down = [k] (juce::uint8 v) { return (juce::uint8) ((float) v / (1.0f + k)); };
    return juce::Colour (down (c.getRed()), down (c.getGreen()), down (c.getBlue()), c.getAlpha());
}

// Perceived brightness 0..1: sqrt (0.241 r^2 + 0.691 g^2 + 0.068 b^2) of the channels in 0..1.
inline float luminance (juce::Colour c)
{
    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

} // namespace torvelin::notice
