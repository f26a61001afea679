#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// Colour steps and the cached shadow shared by the pill, the notice cards and the store's drawings.
namespace torvelin::notice
{

// A drop shadow of a path (juce::DropShadow's blur) whose blurred picture is kept while the path,
// radius, offset and the colour's red, green and blue stay the same; only its alpha may change from
// one paint to the next. Animated drawings so skip the blur, which costs milliseconds for a large
// shape, and draw a ready picture at an opacity in place of a mask fill.
class CachedShadow
{
public:
    void draw (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset = {})
    {
        if (radius <= 0)
            return;
        const auto opaque = colour.withAlpha ((juce::uint8) 255);
        if (! picture.isValid() || path != shape || radius != pictureRadius || offset != pictureOffset || opaque != pictureColour)
        {
            shape = path;
            pictureRadius = radius;
            pictureOffset = offset;
            pictureColour = opaque;
            area = (path.getBounds().getSmallestIntegerContainer() + offset).expanded (radius + 1);
            picture = {};
            if (area.getWidth() > 2 && area.getHeight() > 2)
            {
                picture = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
                juce::Graphics m (picture);
                m.setOrigin (-area.getPosition());
                juce::DropShadow (opaque, radius, offset).drawForPath (m, path);
            }
        }
        if (! picture.isValid())
            return;
        juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (colour.getFloatAlpha());
        g.drawImageAt (picture, area.getX(), area.getY(), false);
    }

private:
    juce::Path shape;
    juce::Image picture;
    juce::Rectangle<int> area;
    int pictureRadius = 0;
    juce::Point<int> pictureOffset;
    juce::Colour pictureColour;
};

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
