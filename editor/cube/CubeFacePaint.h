#pragma once

#include "editor/cube/CubeView.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <vector>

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

// Makes image a cleared w x h ARGB picture to draw anew. A picture redrawn on every frame of a turn
// keeps its pixels when it has the size and nobody else holds it, rather than being given back and
// allocated again.
inline void clearForRedraw (juce::Image& image, int w, int h)
{
    if (image.isValid() && image.getWidth() == w && image.getHeight() == h && image.getReferenceCount() == 1)
        image.clear (image.getBounds());
    else
        image = juce::Image (juce::Image::ARGB, w, h, true);
}

// The keys of the cached cube pictures: 64-bit FNV-1a steps from the project's own start value.
struct PictureKey
{
    uint64_t k = 0x14650FB0739D0383ull;

    void add (uint64_t v) noexcept { k = (k ^ v) * 0x100000001B3ull; }
    void add (int64_t v) noexcept { add ((uint64_t) v); }
    void addRounded (double v) noexcept { add ((int64_t) std::llrint (v)); } // halves to even

    // Every sticker colour and every quarter-pixel move of the stickers.
    void addFaces (const std::vector<CubeFaceView>& faces) noexcept
    {
        for (const auto& f : faces)
        {
            add ((int64_t) f.colour);
            addRounded (f.stickerCorners[0].x * 4.0);
            addRounded (f.stickerCorners[0].y * 4.0);
            addRounded (f.stickerCorners[2].x * 4.0);
        }
    }
};

} // namespace torvelin
