#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstring>
#include <functional>

// Drawing into images and reading their pixels back, for the painters' tests.
namespace torvelin::test
{

// A transparent ARGB image with what `draw` paints into it.
inline juce::Image drawn (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

// An opaque RGB image filled with `ground` under what `draw` paints.
inline juce::Image drawnOn (juce::Colour ground, int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (ground);
    draw (g);
    return image;
}

inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

// Pixels with any alpha inside (or, with outside = true, outside) a rectangle.
inline int inkedPixels (const juce::Image& image, juce::Rectangle<int> area, bool outside = false)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (area.contains (x, y) != outside && image.getPixelAt (x, y).getAlpha() > 0)
                ++n;
    return n;
}

inline int inkedPixels (const juce::Image& image)
{
    return inkedPixels (image, image.getBounds());
}

// Each channel within tolerance.
inline bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    auto close = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };
    return close (a.getAlpha(), b.getAlpha()) && close (a.getRed(), b.getRed()) && close (a.getGreen(), b.getGreen())
           && close (a.getBlue(), b.getBlue());
}

// Source over destination, both opaque-able: what a fill of `top` at `alpha` over `ground` gives.
inline juce::Colour over (juce::Colour ground, juce::Colour top, int alpha)
{
    return ground.interpolatedWith (top.withAlpha ((juce::uint8) 255), (float) alpha / 255.0f);
}

// The mean of one channel (0 red, 1 green, 2 blue) over an area.
inline double meanChannel (const juce::Image& image, juce::Rectangle<int> area, int channel)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            sum += channel == 0 ? c.getRed() : channel == 1 ? c.getGreen() : c.getBlue();
        }
    return sum / (double) (area.getWidth() * area.getHeight());
}

// Text is drawn by each platform's own font rasteriser: pixel checks of text run on Linux only.
#if JUCE_WINDOWS
 #define TORVELIN_TEXT_PIXELS_LINUX_ONLY() GTEST_SKIP() << "text pixels are checked on Linux only"
#else
 #define TORVELIN_TEXT_PIXELS_LINUX_ONLY() (void) 0
#endif

} // namespace torvelin::test
