// The cube view's painting: the order of drawing, the radial backdrop, the VECTOR grid and
// scanline layers, and the standard and VECTOR face painters.
#include "editor/cube/CubeView.h"

#include "editor/cube/CubeFacePaint.h"
#include "editor/theme/ThemePalette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace torvelin;

namespace
{
    const juce::Colour standardBody { 0xff030304 };
    const juce::Colour vectorBody { 0xff020403 };
    const juce::Colour scanlineShade { 0x38000000 };
    constexpr int gridSpacing = 40;
    constexpr int scanlinePeriod = 4;

    // Clips g to a face's cell with room for its widest stroke. A path fill builds its coverage
    // table over the whole clip's height, so on an unclipped view every sticker, ring and glow
    // would cost as much as a path the size of the view; within the cell's box the coverage, and
    // so every pixel, is the same.
    juce::Rectangle<int> faceArea (const CubeFaceView& face)
    {
        constexpr int strokeRoom = 5; // half the 6 px glow, its round joins and the antialiased edge
        return face.body.getBounds().getSmallestIntegerContainer().expanded (strokeRoom);
    }

    void clipToFace (juce::Graphics& g, const CubeFaceView& face) { g.reduceClipRegion (faceArea (face)); }

    uint64_t bitsOf (float v) noexcept
    {
        uint32_t b = 0;
        std::memcpy (&b, &v, sizeof b);
        return b;
    }

    void drawVectorFace (juce::Graphics& g, const CubeFaceView& face, const CurrentPalette& p)
    {
        static const juce::PathStrokeType glow (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        static const juce::PathStrokeType ring (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        static const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        const juce::Graphics::ScopedSaveState saved (g);
        clipToFace (g, face);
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

std::vector<juce::Rectangle<int>> CubeView::inkedArea (const juce::Image& image)
{
    // Bands of rows, each cut to the columns that hold a pixel not fully clear; bands with the same
    // columns join. Finer pieces would cost more in draw calls than their clear pixels do.
    constexpr int bandRows = 16;

    std::vector<juce::Rectangle<int>> area;
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    if (d.pixelFormat != juce::Image::ARGB)
    {
        area.push_back (image.getBounds());
        return area;
    }
    for (int top = 0; top < d.height; top += bandRows)
    {
        const int bottom = juce::jmin (d.height, top + bandRows);
        int left = d.width, right = 0;
        for (int y = top; y < bottom; ++y)
        {
            const auto* row = reinterpret_cast<const uint32_t*> (d.getLinePointer (y));
            int x = 0;
            while (x < left && row[x] == 0)
                ++x;
            left = x;
            x = d.width;
            while (x > juce::jmax (left, right) && row[x - 1] == 0)
                --x;
            right = juce::jmax (right, x);
        }
        if (left >= right)
            continue;
        if (! area.empty() && area.back().getBottom() == top && area.back().getX() == left && area.back().getRight() == right)
            area.back().setBottom (bottom);
        else
            area.emplace_back (left, top, right - left, bottom - top);
    }
    return area;
}

void CubeView::drawInked (juce::Graphics& g, const juce::Image& image, const std::vector<juce::Rectangle<int>>& ink,
                          float pixelScale)
{
    g.setOpacity (1.0f);
    // Where the image maps 1:1 onto the device the blit leaves out its clear pixels, which would
    // leave the pixels under them as they are. (Scaled, the resampling reaches beyond them.)
    if (pixelScale == 1.0f && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        for (const auto& r : ink)
            g.drawImage (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(), r.getX(), r.getY(), r.getWidth(), r.getHeight());
        return;
    }
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / pixelScale));
}

void CubeView::paint (juce::Graphics& g)
{
    buildFaces();
    paintedPixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The keys say what the screen shows only when this paint reaches every pixel that may have
    // changed: the area the tick asked for, or the whole view for a paint nobody here asked for
    // (a child's repaint over the view, say). A paint of less leaves them, so the next tick asks.
    const auto clip = g.getClipBounds();
    const bool complete = clip.contains (requestedArea.isEmpty() ? getLocalBounds() : requestedArea);
    if (complete)
    {
        paintedKey = stillPictureKey();
        paintedViewKey = viewKey();
        paintedTurning = turning;
        requestedArea = {};
    }

    const int theme = currentThemeIndex;

    // VECTOR keeps its picture once a frame repeats; RETRO and SKETCH draw their own pictures,
    // backdrop included, into the cache whenever the key changes (their looks cost too much to
    // draw directly), and RETRO's clock line goes over the picture on every paint.
    if (theme == themeVector)
    {
        drawThroughCache (g, [this] (juce::Graphics& c) { drawVectorLayers (c); }, false);
        return;
    }
    if (theme == themeRetro)
    {
        drawThroughCache (g, [this] (juce::Graphics& c) { drawRetroCube (c); }, true);
        drawRetroClock (g);
        return;
    }
    if (theme == themeSketch)
    {
        drawThroughCache (g, [this] (juce::Graphics& c) { drawSketchCube (c); }, true);
        return;
    }

    if (theme == themeThrowed)
    {
        // THROWED keeps the backdrop in its own picture.
        makeBackdropImage (g);
        drawThrowedCube (g, backdropImage);
        // What of the syrup may be on the screen: after a complete paint what this one shaded; after
        // a partial one also whatever was there before.
        const auto shaded = (syrupArea.toFloat() / juce::jlimit (1.0f, 2.0f, paintedPixelScale)).getSmallestIntegerContainer();
        syrupOnScreen = complete ? shaded : syrupOnScreen.getUnion (shaded);
        return;
    }
    if (hasBackdropLayer (theme) && ! backdropBehind)
        drawBackdropLayer (g);
    drawStandardFaces (g);
}

bool CubeView::hasBackdropLayer (int theme) noexcept
{
    return theme != themeVector && theme != themeRetro && theme != themeSketch && theme != themeThrowed
           && theme != themeSlate && theme != themeSession;
}

float CubeView::makeBackdropImage (juce::Graphics& g)
{
    // The radial gradient costs more per frame than the whole cube: it is drawn once per size,
    // display scale and theme into an image at device resolution that every frame blits.
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int W = juce::jmax (1, juce::roundToInt ((float) getWidth() * s));
    const int H = juce::jmax (1, juce::roundToInt ((float) getHeight() * s));
    if (! backdropImage.isValid() || backdropImage.getWidth() != W || backdropImage.getHeight() != H
        || backdropGeneration != themeGeneration)
    {
        backdropImage = juce::Image (juce::Image::ARGB, W, H, true);
        juce::Graphics b (backdropImage);
        b.addTransform (juce::AffineTransform::scale (s));
        drawBackdrop (b);
        backdropGeneration = themeGeneration;
        backdropInk = inkedArea (backdropImage);
    }
    return s;
}

void CubeView::drawBackdropLayer (juce::Graphics& g)
{
    const float s = makeBackdropImage (g);
    drawInked (g, backdropImage, backdropInk, s);
}

uint64_t CubeView::pictureKey (float pixelScale) const noexcept
{
    PictureKey k;
    k.add ((int64_t) getWidth());
    k.add ((int64_t) getHeight());
    k.add ((uint64_t) (pixelScale * 100.0f));
    k.add ((uint64_t) themeGeneration);
    k.addFaces (faces);
    return k.k;
}

void CubeView::drawThroughCache (juce::Graphics& g, const std::function<void (juce::Graphics&)>& painter,
                                 bool keepEveryFrame)
{
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto key = pictureKey (s);

    // While the cube turns or the view spins every frame differs; for a picture that is cheap to
    // paint, drawing it into the cache would only add a blit, so it is kept once the same frame
    // comes twice in a row.
    if (! (cacheImage.isValid() && key == cacheKey))
    {
        if (! keepEveryFrame && key != previousKey)
        {
            previousKey = key;
            painter (g);
            return;
        }
        const int w = juce::jmax (1, juce::roundToInt ((float) getWidth() * s));
        const int h = juce::jmax (1, juce::roundToInt ((float) getHeight() * s));
        clearForRedraw (cacheImage, w, h);
        juce::Graphics c (cacheImage);
        c.addTransform (juce::AffineTransform::scale (s));
        painter (c);
        cacheKey = previousKey = key;
        ++pictureDraws;
        if (s == 1.0f)
            cacheInk = inkedArea (cacheImage);
    }

    drawInked (g, cacheImage, cacheInk, s);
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
        gridInk = inkedArea (gridImage);
        gridGeneration = themeGeneration;
    }

    // An image is drawn at the opacity of the current colour: both layers at their own. The still
    // layer of a turn is made at the display's pixel scale and blitted 1:1, which keeps every pixel
    // at a whole pixel scale; at any other it would be resampled.
    const float physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (turning && physicalScale >= 1.0f && physicalScale == std::floor (physicalScale))
    {
        drawVectorFacesTurning (g);
    }
    else
    {
        drawInked (g, gridImage, gridInk, 1.0f);
        drawVectorFaces (g);
    }
    if (physicalScale == 1.0f)
    {
        // Unscaled, the bands filled in place blend exactly as the band image would, without
        // going over the clear rows between them.
        g.setColour (scanlineShade);
        for (int y = 0; y < H; y += scanlinePeriod)
            g.fillRect (0, y, W, 2);
    }
    else
    {
        g.setOpacity (1.0f);
        g.drawImageAt (scanlineImage, 0, 0);
    }
}

void CubeView::drawStandardFaces (juce::Graphics& g) const
{
    const auto outline = juce::Colours::white.withAlpha (0.12f);
    for (const auto& face : faces)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        clipToFace (g, face);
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
    for (const auto& face : faces)
        drawVectorFace (g, face, currentPalette);
}

void CubeView::drawVectorFacesTurning (juce::Graphics& g)
{
    // Only the turning layer moves. In painting order a face goes to the still layer when it stands
    // still and shares no pixel with a face before it that is left for the frame: drawn ahead of
    // those, it covers the same pixels in the same order.
    stillFaces.clear();
    movingFaces.clear();
    movingAreas.clear();
    for (const auto& face : faces)
    {
        const auto area = faceArea (face);
        if (! face.inTurn && std::none_of (movingAreas.begin(), movingAreas.end(), [&area] (const auto& r) { return r.intersects (area); }))
        {
            stillFaces.push_back (&face);
        }
        else
        {
            movingFaces.push_back (&face);
            movingAreas.push_back (area);
        }
    }

    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    PictureKey key;
    key.add ((int64_t) getWidth());
    key.add ((int64_t) getHeight());
    key.add ((uint64_t) (s * 100.0f));
    key.add ((uint64_t) themeGeneration);
    for (const auto* f : stillFaces)
    {
        key.add ((int64_t) f->stickerIndex);
        key.add ((int64_t) f->colour);
        for (const auto& c : f->bodyCorners)
        {
            key.add (bitsOf (c.x));
            key.add (bitsOf (c.y));
        }
    }

    if (! (stillImage.isValid() && key.k == stillKey))
    {
        // A still layer used for one frame only would cost a blit more than drawing directly: it
        // is made once the same still faces come twice in a row.
        if (key.k != previousStillKey)
        {
            previousStillKey = key.k;
            drawInked (g, gridImage, gridInk, 1.0f);
            drawVectorFaces (g);
            return;
        }
        clearForRedraw (stillImage, juce::jmax (1, juce::roundToInt ((float) getWidth() * s)),
                        juce::jmax (1, juce::roundToInt ((float) getHeight() * s)));
        {
            juce::Graphics c (stillImage);
            c.addTransform (juce::AffineTransform::scale (s));
            drawInked (c, gridImage, gridInk, 1.0f);
            for (const auto* f : stillFaces)
                drawVectorFace (c, *f, currentPalette);
        }
        stillInk = inkedArea (stillImage);
        stillKey = key.k;
    }

    drawInked (g, stillImage, stillInk, s);
    for (const auto* f : movingFaces)
        drawVectorFace (g, *f, currentPalette);
}
