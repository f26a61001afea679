// The cube view's themed pictures: the RETRO and SKETCH painters that draw into the picture cache,
// and the THROWED syrup cube with its own image cache.
#include "editor/cube/CubeView.h"

#include "editor/cube/CubeFacePaint.h"
#include "editor/cube/RetroCubeArt.h"
#include "editor/cube/SketchCube.h"
#include "editor/theme/ThemePalette.h"

#include <cmath>

using namespace torvelin;

namespace
{
    constexpr double cubeCorner = 1.545; // the cube's half-size as drawn (1.5 x 1.03)
    constexpr double edgeOnLimit = 0.02;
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
    for (const auto& d : drips.drips)
    {
        key.addRounded (2.0 * d.length * uL);
        key.addRounded (2.0 * d.length * d.swing * uL);
    }
    for (const auto& d : drips.drops)
    {
        key.addRounded (2.0 * d.x * uL);
        key.addRounded (2.0 * d.y * uL);
    }
    key.add ((int64_t) drips.drops.size());
    key.add ((int64_t) M);
    key.add ((int64_t) N);
    key.add ((uint64_t) themeGeneration);
    key.addFaces (faces);

    if (key.k != syrupKey || ! syrupImage.isValid())
    {
        syrupKey = key.k;
        ++syrupRenders;
        if (! syrupImage.isValid() || syrupImage.getWidth() != M || syrupImage.getHeight() != N)
        {
            // Software images: the shader reads and writes their pixels directly.
            syrupImage = juce::Image (juce::Image::ARGB, M, N, true, juce::SoftwareImageType());
            syrupMask = juce::Image (juce::Image::ARGB, M, N, true, juce::SoftwareImageType());
        }
        else
        {
            syrupImage.clear (syrupImage.getBounds());
            syrupMask.clear (syrupMask.getBounds());
        }

        {
            juce::Graphics faceImage (syrupImage);
            faceImage.addTransform (juce::AffineTransform::scale (L));
            drawStandardFaces (faceImage);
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

        // The backdrop and the syrup cube in one picture, so an unchanged scene is one blit.
        clearForRedraw (syrupFrame, M, N);
        juce::Graphics frame (syrupFrame);
        if (backdrop.isValid())
            frame.drawImageTransformed (backdrop, juce::AffineTransform::scale ((float) M / (float) backdrop.getWidth(),
                                                                               (float) N / (float) backdrop.getHeight()));
        frame.drawImageAt (syrupImage, 0, 0);
    }

    g.setOpacity (1.0f);
    g.drawImageTransformed (syrupFrame, juce::AffineTransform::scale (1.0f / L));
}
