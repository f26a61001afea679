// The cube view's themed pictures: the RETRO and SKETCH painters that draw into the picture cache,
// and the THROWED syrup cube with its own image cache.
#include "editor/cube/CubeView.h"

#include "editor/cube/CubeFacePaint.h"
#include "editor/cube/RetroCubeArt.h"
#include "editor/cube/SketchCube.h"
#include "editor/theme/ThemePalette.h"

#include <cmath>
#include <cstring>

using namespace torvelin;

namespace
{
    constexpr double cubeCorner = 1.545; // the cube's half-size as drawn (1.5 x 1.03)
    constexpr double edgeOnLimit = 0.02;

    uint64_t bitsOf (float v) noexcept
    {
        uint32_t b = 0;
        std::memcpy (&b, &v, sizeof (b));
        return b;
    }

    // Everything the faces image is drawn from, to the bit: a key that matches draws the same
    // pixels.
    uint64_t exactFacesKey (const std::vector<CubeFaceView>& faces, int M, int N, float scale, uint32_t generation) noexcept
    {
        PictureKey key;
        key.add ((int64_t) M);
        key.add ((int64_t) N);
        key.add (bitsOf (scale));
        key.add ((uint64_t) generation);
        for (const auto& f : faces)
        {
            key.add ((int64_t) f.colour);
            key.add (bitsOf (f.shade));
            for (size_t c = 0; c < 4; ++c)
            {
                key.add (bitsOf (f.bodyCorners[c].x) << 32 | bitsOf (f.bodyCorners[c].y));
                key.add (bitsOf (f.stickerCorners[c].x) << 32 | bitsOf (f.stickerCorners[c].y));
            }
        }
        return key.k;
    }

    juce::Image softwareImage (int w, int h)
    {
        // Software images: the shader reads and writes their pixels directly.
        return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    }

    // The pixels of an area of one ARGB image into another of the same size.
    void copyPixels (const juce::Image& from, juce::Image& to, juce::Rectangle<int> area)
    {
        area = area.getIntersection (from.getBounds()).getIntersection (to.getBounds());
        if (area.isEmpty())
            return;
        const juce::Image::BitmapData src (from, area.getX(), area.getY(), area.getWidth(), area.getHeight());
        juce::Image::BitmapData dst (to, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                     juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), (size_t) area.getWidth() * sizeof (juce::PixelARGB));
    }

    // Inside the area: the picture under (none: transparent) with top blended over it, with the
    // pixel blend drawImageAt uses, so the pixels are the ones a drawn image gives.
    void blendOver (const juce::Image& under, const juce::Image& top, juce::Image& to, juce::Rectangle<int> area)
    {
        area = area.getIntersection (top.getBounds()).getIntersection (to.getBounds());
        if (under.isValid())
            area = area.getIntersection (under.getBounds());
        if (area.isEmpty())
            return;
        const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        const juce::Image::BitmapData t (top, x, y, w, h);
        juce::Image::BitmapData d (to, x, y, w, h, juce::Image::BitmapData::writeOnly);
        if (! under.isValid())
        {
            for (int row = 0; row < h; ++row)
                std::memcpy (d.getLinePointer (row), t.getLinePointer (row), (size_t) w * sizeof (juce::PixelARGB));
            return;
        }
        const juce::Image::BitmapData b (under, x, y, w, h);
        for (int row = 0; row < h; ++row)
        {
            const auto* src = reinterpret_cast<const juce::PixelARGB*> (t.getLinePointer (row));
            const auto* bottom = reinterpret_cast<const juce::PixelARGB*> (b.getLinePointer (row));
            auto* dst = reinterpret_cast<juce::PixelARGB*> (d.getLinePointer (row));
            for (int i = 0; i < w; ++i)
            {
                auto p = bottom[i];
                p.blend (src[i]);
                dst[i] = p;
            }
        }
    }

    // The backdrop (fitted to the picture) with an image over it, into a cleared picture.
    void composeOverBackdrop (juce::Image& picture, int M, int N, const juce::Image& backdrop, const juce::Image& top)
    {
        clearForRedraw (picture, M, N);
        juce::Graphics frame (picture);
        if (backdrop.isValid())
            frame.drawImageTransformed (backdrop, juce::AffineTransform::scale ((float) M / (float) backdrop.getWidth(),
                                                                               (float) N / (float) backdrop.getHeight()));
        frame.drawImageAt (top, 0, 0);
    }
}

//==============================================================================
void CubeView::drawSketchCube (juce::Graphics& g)
{
    paintSketchCube (g, faces, getWidth(), getHeight(), groundImage);
}

void CubeView::drawRetroCube (juce::Graphics& g)
{
    paintRetroCube (g, faces, getWidth(), getHeight(), overlayImage, overlayGeneration);
}

void CubeView::drawRetroClock (juce::Graphics& g) const
{
    torvelin::drawRetroClock (g, getHeight(), localTime());
}

//==============================================================================
SyrupRim CubeView::buildSyrupRim() const
{
    // The top face: the side of the cube facing most upward in view space (the view rotation
    // only, so the syrup stays put while a layer turns under it).
    int axis = 0, sign = -1;
    double best = 0.0;
    bool first = true;
    for (int a = 0; a < 3; ++a)
        for (int sg : { -1, 1 })
        {
            double v[3] = { 0.0, 0.0, 0.0 };
            v[a] = sg;
            toView (v[0], v[1], v[2]);
            if (first || v[1] > best)
            {
                best = v[1];
                axis = a;
                sign = sg;
                first = false;
            }
        }

    const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    auto viewZ = [this] (double x, double y, double z) {
        toView (x, y, z);
        return z;
    };
    auto axisZ = [&] (int a, int sg) {
        double v[3] = { 0.0, 0.0, 0.0 };
        v[a] = sg;
        return viewZ (v[0], v[1], v[2]);
    };

    static constexpr int cornerSigns[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
    juce::Point<float> corners[4];
    for (int c = 0; c < 4; ++c)
    {
        double p[3] = { 0.0, 0.0, 0.0 };
        p[axis] = sign * cubeCorner;
        p[a1] = cornerSigns[c][0] * cubeCorner;
        p[a2] = cornerSigns[c][1] * cubeCorner;
        toView (p[0], p[1], p[2]);
        corners[c] = project (p[0], p[1], p[2]);
    }

    // Edge k runs from corner k to k + 1; it is visible when the side face beyond it is.
    bool visible[4];
    visible[0] = axisZ (a2, -1) > edgeOnLimit;
    visible[1] = axisZ (a1, 1) > edgeOnLimit;
    visible[2] = axisZ (a2, 1) > edgeOnLimit;
    visible[3] = axisZ (a1, -1) > edgeOnLimit;

    SyrupRim rim;
    rim.topFace.startNewSubPath (corners[0]);
    for (int c = 1; c < 4; ++c)
        rim.topFace.lineTo (corners[c]);
    rim.topFace.closeSubPath();
    rim.topFaceVisible = axisZ (axis, sign) > edgeOnLimit;

    rim.points = makeSyrupRim (corners, visible);
    return rim;
}

void CubeView::drawThrowedCube (juce::Graphics& g, const juce::Image& backdrop)
{
    const int W = getWidth(), H = getHeight();
    const float L = juce::jlimit (1.0f, 2.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int M = juce::jmax (1, juce::roundToInt ((float) W * L)), N = juce::jmax (1, juce::roundToInt ((float) H * L));
    const float u = 0.17f * (float) juce::jmin (W, H);
    const double uL = (double) u * L;

    PictureKey key;
    addDripState (key, uL);
    key.add ((int64_t) M);
    key.add ((int64_t) N);
    key.add ((uint64_t) themeGeneration);
    key.addFaces (faces);

    if (key.k != syrupKey || ! syrupImage.isValid())
    {
        syrupKey = key.k;
        ++syrupRenders;
        auto& layers = syrupBuffers;
        // The last render shaded this area of the image and drew the mask only inside it.
        const auto previousArea = syrupArea;
        if (! syrupImage.isValid() || syrupImage.getWidth() != M || syrupImage.getHeight() != N)
        {
            syrupImage = softwareImage (M, N);
            syrupMask = softwareImage (M, N);
            layers.faces = softwareImage (M, N);
            layers.facesValid = layers.baseValid = layers.frameOnBase = false;
        }
        else
        {
            syrupMask.clear (previousArea);
        }

        // The faces are drawn anew only when a sticker moves; while only the drips move the image
        // gets back the faces where the last render shaded them.
        const auto facesKey = exactFacesKey (faces, M, N, L, themeGeneration);
        const bool facesKept = layers.facesValid && facesKey == layers.facesKey;
        if (facesKept)
        {
            copyPixels (layers.faces, syrupImage, previousArea);
        }
        else
        {
            layers.faces.clear (layers.faces.getBounds());
            {
                juce::Graphics faceImage (layers.faces);
                faceImage.addTransform (juce::AffineTransform::scale (L));
                drawStandardFaces (faceImage);
            }
            layers.facesKey = facesKey;
            layers.facesValid = true;
            layers.baseValid = false;
            copyPixels (layers.faces, syrupImage, syrupImage.getBounds());
        }

        juce::Rectangle<float> bounds;
        {
            const auto rim = buildSyrupRim();
            juce::Graphics mask (syrupMask);
            mask.addTransform (juce::AffineTransform::scale (L));
            bounds = drips.drawMask (mask, rim.points, u, rim.topFace, rim.topFaceVisible);
        }

        const float k = 0.055f * u * L;
        const int grow = (int) std::lround (2.0f * k) + 2;
        syrupArea = {};
        if (! bounds.isEmpty())
        {
            const auto pixels = (bounds * L).getSmallestIntegerContainer();
            syrupArea = juce::Rectangle<int> (pixels.getX() - grow, pixels.getY() - grow,
                                              juce::jmax (0, pixels.getWidth() + 2 * grow),
                                              juce::jmax (0, pixels.getHeight() + 2 * grow));
            shadeSyrup (syrupImage, syrupMask, syrupArea, k, syrupBuffers);
        }

        // The backdrop and the syrup cube in one picture, so an unchanged scene is one blit. With
        // the faces kept, the picture is the backdrop with the faces (base) outside the shaded
        // area, and only that area is put together again.
        if (! (layers.baseBackdrop == backdrop))
        {
            layers.baseBackdrop = backdrop;
            layers.baseValid = false;
        }
        const bool backdropFits = ! backdrop.isValid() || (backdrop.getWidth() == M && backdrop.getHeight() == N);
        if (facesKept && backdropFits)
        {
            if (! layers.baseValid)
            {
                composeOverBackdrop (layers.base, M, N, backdrop, layers.faces);
                layers.baseValid = true;
                layers.frameOnBase = false;
            }
            if (! syrupFrame.isValid() || syrupFrame.getWidth() != M || syrupFrame.getHeight() != N
                || syrupFrame.getReferenceCount() != 1)
            {
                syrupFrame = juce::Image (juce::Image::ARGB, M, N, false);
                layers.frameOnBase = false;
            }
            juce::RectangleList<int> restore (layers.frameOnBase ? layers.frameArea : syrupFrame.getBounds());
            restore.subtract (syrupArea);
            for (const auto& r : restore)
                copyPixels (layers.base, syrupFrame, r);
            // The backdrop drawn over a cleared picture is its own pixels.
            blendOver (backdrop, syrupImage, syrupFrame, syrupArea);
            layers.frameOnBase = true;
            layers.frameArea = syrupArea;
        }
        else
        {
            composeOverBackdrop (syrupFrame, M, N, backdrop, syrupImage);
            layers.frameOnBase = false;
        }
    }

    g.setOpacity (1.0f);
    g.drawImageTransformed (syrupFrame, juce::AffineTransform::scale (1.0f / L));
}
