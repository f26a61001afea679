// The cube view's painting: the order of drawing, the radial backdrop, the VECTOR grid and
// scanline layers, and the standard and VECTOR face painters.
#include "editor/cube/CubeView.h"

#include "editor/cube/CubeFacePaint.h"
#include "editor/theme/ThemePalette.h"

using namespace torvelin;

namespace
{
    const juce::Colour standardBody { 0xff030304 };
    const juce::Colour vectorBody { 0xff020403 };
    const juce::Colour scanlineShade { 0x38000000 };
    constexpr int gridSpacing = 40;
    constexpr int scanlinePeriod = 4;

}

void CubeView::paint (juce::Graphics& g)
{
    buildFaces();

    const int theme = currentThemeIndex;

    // RETRO and SKETCH draw their own pictures, backdrop included, through a cache.
    if (theme == themeRetro || theme == themeSketch)
    {
        drawThroughCache (g);
        return;
    }

    if (theme != themeSlate && theme != themeSession)
        drawBackdrop (g);

    if (theme == themeVector)
        drawVectorLayers (g);
    else if (theme == themeThrowed)
        drawThrowedCube (g);
    else
        drawStandardFaces (g);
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
            juce::Graphics grid (gridImage);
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
        g.setColour (shadedSticker (currentPalette.sticker[(size_t) face.colour], face.shade, 0.45f, 0.65f));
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
