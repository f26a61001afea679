// The cube view's painting: the order of drawing, the radial backdrop, the VECTOR grid and
// scanline layers, and the standard and VECTOR face painters.
#include "editor/cube/CubeView.h"

#include "editor/theme/ThemePalette.h"

#include <cmath>

using namespace torvelin;

namespace
{
    const juce::Colour standardBody { 0xff030304 };
    const juce::Colour vectorBody { 0xff020403 };
    const juce::Colour scanlineShade { 0x38000000 };
    constexpr int gridSpacing = 40;
    constexpr int scanlinePeriod = 4;

    // The sticker colour with its brightness scaled for the face's light, keeping its alpha.
    juce::Colour shadedSticker (juce::Colour c, float shade)
    {
        float h = 0.0f, s = 0.0f, b = 0.0f;
        c.getHSB (h, s, b);
        b = juce::jmin (1.0f, b * (0.45f + 0.65f * shade));
        return juce::Colour::fromHSV (h, s, b, c.getFloatAlpha()).withAlpha (c.getAlpha());
    }
}

void CubeView::paint (juce::Graphics& g)
{
    buildFaces();

    const int theme = currentThemeIndex;

    // RETRO and SKETCH draw their own pictures through a cache, and THROWED its syrup cube; until
    // those painters arrive the three draw the standard faces over the backdrop.
    if (theme == themeVector)
    {
        drawThroughCache (g, [this] (juce::Graphics& c) { drawVectorLayers (c); });
        return;
    }

    if (theme != themeSlate && theme != themeSession)
    {
        // The radial gradient costs more per frame than the whole cube: it is drawn once per size
        // and theme into an image that every frame blits.
        const int W = juce::jmax (1, getWidth()), H = juce::jmax (1, getHeight());
        if (! backdropImage.isValid() || backdropImage.getWidth() != W || backdropImage.getHeight() != H
            || backdropGeneration != themeGeneration)
        {
            backdropImage = juce::Image (juce::Image::ARGB, W, H, true);
            juce::Graphics b (backdropImage);
            drawBackdrop (b);
            backdropGeneration = themeGeneration;
        }
        g.setOpacity (1.0f);
        g.drawImageAt (backdropImage, 0, 0);
    }

    drawStandardFaces (g);
}

uint64_t CubeView::pictureKey (float pixelScale) const noexcept
{
    uint64_t k = 0x14650fb0739d0383ull;
    auto step = [&k] (int64_t v) { k = (k ^ (uint64_t) v) * 0x100000001b3ull; };
    auto quarter = [] (float v) { return (int64_t) std::nearbyint ((double) v * 4.0); }; // halves to even

    step (getWidth());
    step (getHeight());
    step ((int64_t) (uint64_t) (pixelScale * 100.0f));
    step ((int64_t) themeGeneration);
    for (const auto& f : faces)
    {
        step (f.colour);
        step (quarter (f.stickerCorners[0].x));
        step (quarter (f.stickerCorners[0].y));
        step (quarter (f.stickerCorners[2].x));
    }
    return k;
}

void CubeView::drawThroughCache (juce::Graphics& g, const std::function<void (juce::Graphics&)>& painter)
{
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto key = pictureKey (s);

    // While the cube turns or the view spins every frame differs, and drawing into the cache
    // would only add a blit: the picture is kept once the same frame comes twice in a row.
    if (! (cacheImage.isValid() && key == cacheKey))
    {
        if (key != previousKey)
        {
            previousKey = key;
            painter (g);
            return;
        }
        const int W = getWidth(), H = getHeight();
        cacheImage = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) W * s)),
                                  juce::jmax (1, juce::roundToInt ((float) H * s)), true);
        juce::Graphics c (cacheImage);
        c.addTransform (juce::AffineTransform::scale (s));
        painter (c);
        cacheKey = key;
    }

    g.setOpacity (1.0f);
    g.drawImageTransformed (cacheImage, juce::AffineTransform::scale (1.0f / s));
}

void CubeView::drawBackdrop (juce::Graphics& g) const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (currentPalette.accent.withAlpha (0.28f), W * 0.5f, H * 0.5f,
                                             currentPalette.background.withAlpha (0.0f), W * 0.5f, 0.0f, true));
    g.fillRect (0.0f, 0.0f, W, H);
}

void CubeView::drawVectorLayers (juce::Graphics& g)
{
    const int W = juce::jmax (1, getWidth()), H = juce::jmax (1, getHeight());
    if (! gridImage.isValid() || gridImage.getWidth() != W || gridImage.getHeight() != H
        || gridGeneration != themeGeneration)
    {
        gridImage = juce::Image (juce::Image::ARGB, W, H, true);
        scanlineImage = juce::Image (juce::Image::ARGB, W, H, true);
        {
            // The backdrop lies under the grid: both go into the one layer, so a frame blits it once.
            juce::Graphics grid (gridImage);
            drawBackdrop (grid);
            grid.setColour (currentPalette.accent.withAlpha (0.06f));
            for (int x = gridSpacing; x < W; x += gridSpacing)
                grid.fillRect (x, 0, 1, H);
            for (int y = gridSpacing; y < H; y += gridSpacing)
                grid.fillRect (0, y, W, 1);
        }
        {
            juce::Graphics bands (scanlineImage);
            bands.setColour (scanlineShade);
            for (int y = 0; y < H; y += scanlinePeriod)
                bands.fillRect (0, y, W, 2);
        }
        gridGeneration = themeGeneration;
    }

    // An image is drawn at the opacity of the current colour: both layers at their own.
    g.setOpacity (1.0f);
    g.drawImageAt (gridImage, 0, 0);
    drawVectorFaces (g);
    g.setOpacity (1.0f);
    g.drawImageAt (scanlineImage, 0, 0);
}

void CubeView::drawStandardFaces (juce::Graphics& g) const
{
    const auto outline = juce::Colours::white.withAlpha (0.12f);
    for (const auto& face : faces)
    {
        g.setColour (standardBody);
        g.fillPath (face.body);

        const auto sticker = face.sticker.createPathWithRoundedCorners (5.0f);
        g.setColour (shadedSticker (currentPalette.sticker[(size_t) face.colour], face.shade));
        g.fillPath (sticker);
        g.setColour (outline);
        g.strokePath (sticker, juce::PathStrokeType (1.2f));
    }
}

void CubeView::drawVectorFaces (juce::Graphics& g) const
{
    const auto& p = currentPalette;
    const juce::PathStrokeType glow (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType ring (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    for (const auto& face : faces)
    {
        const auto colour = p.sticker[(size_t) face.colour];
        g.setColour (vectorBody);
        g.fillPath (face.body);

        const auto sticker = face.sticker.createPathWithRoundedCorners (3.0f);
        g.setColour (colour.withAlpha (0.1f + 0.16f * face.shade));
        g.fillPath (sticker);

        g.setColour (p.accent.withAlpha (0.1f));
        g.strokePath (face.body, glow);
        g.setColour (p.accent.withAlpha (0.4f));
        g.strokePath (face.body, ring);
        g.setColour (p.accent2.withAlpha (0.55f + 0.45f * face.shade));
        g.strokePath (face.body, line);

        g.setColour (colour.withAlpha (0.35f + 0.3f * face.shade));
        g.strokePath (sticker, juce::PathStrokeType (1.0f));
    }
}
