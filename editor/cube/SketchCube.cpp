#include "editor/cube/SketchCube.h"

#include "editor/theme/SketchKit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <limits>
#include <vector>

namespace torvelin
{

namespace
{
    using Point = juce::Point<float>;

    // The streams' start states: those a seed of 31 and of 7919 n + 11 would give.
    constexpr uint32_t scribbleState = 0xC6EF3628u;
    constexpr uint32_t faceStateBase = 1788458068u;
    constexpr uint32_t faceStateStep = 906844735u;

    void drawGround (juce::Graphics& g, float W, float H, float u)
    {
        const float x0 = W * 0.5f - 2.3f * u, y0 = H * 0.5f + 2.19f * u;
        const float cx = x0 + 2.7f * u, cy = y0 + 0.26f * u;

        juce::Path shadow;
        shadow.addEllipse (x0, y0, 5.4f * u, 0.52f * u);
        g.setGradientFill (juce::ColourGradient (sketchInk.withAlpha ((juce::uint8) 76), cx, cy, sketchInkAt (0.0f),
                                                 x0 + 5.4f * u, cy, true));
        g.fillPath (shadow);
        fillWithSketchTexture (g, shadow, 0.55f, 0.0f);

        SketchStream rs { scribbleState };
        for (int i = 0; i < 26; ++i)
        {
            const float r1 = rs.next(), r2 = rs.next(), r3 = rs.next(), r4 = rs.next(), r5 = rs.next();
            const float y = y0 + (0.25f + 0.6f * r1) * 0.52f * u;
            const float h = (1.0f - 1.2f * std::abs (r1 - 0.55f)) * 2.7f * u * (0.6f + 0.4f * r2);
            const float x = cx + (2.0f * r3 - 1.0f) * 0.3f * u;
            const float alpha = 0.18f + 0.18f * r4;
            const float dy = (2.0f * r5 - 1.0f) * 1.5f;
            drawSketchLine (g, { x - h, y }, { x + h, y + dy }, 0.9f, alpha, 400 + i, 1);
        }

        const float table = H * 0.5f + 2.45f * u;
        drawSketchLine (g, { 0.04f * W, table + 0.14f * u }, { 0.96f * W, table + 0.12f * u }, 1.1f, 0.45f, 99, 2);
    }

    // The fibre texture's alpha levels (its colour is the ink throughout), for sampling by hand.
    const std::vector<uint8_t>& textureAlpha()
    {
        static const std::vector<uint8_t> levels = [] {
            const auto& texture = getSketchTexture();
            std::vector<uint8_t> a ((size_t) (texture.getWidth() * texture.getHeight()));
            const juce::Image::BitmapData pixels (texture, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < texture.getHeight(); ++y)
                for (int x = 0; x < texture.getWidth(); ++x)
                    a[(size_t) (y * texture.getWidth() + x)] = pixels.getPixelColour (x, y).getAlpha();
            return a;
        }();
        return levels;
    }

    // The x-extent [from, to) of the convex four-corner shape q within the pixel row strip [ya, yb]:
    // the ends of its sides cut to the strip. Empty (from >= to) when the row misses it.
    void rowExtent (const Point q[4], float ya, float yb, float& from, float& to)
    {
        from = std::numeric_limits<float>::max();
        to = std::numeric_limits<float>::lowest();
        for (int i = 0; i < 4; ++i)
        {
            auto a = q[i], b = q[(i + 1) % 4];
            if (a.y > b.y)
                std::swap (a, b);
            if (b.y < ya || a.y > yb)
                continue;
            auto xAt = [&a, &b] (float y) { return b.y > a.y ? a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y) : a.x; };
            for (const float y : { juce::jmax (a.y, ya), juce::jmin (b.y, yb) })
            {
                const float x = xAt (y);
                from = juce::jmin (from, x);
                to = juce::jmax (to, x);
            }
            if (b.y <= a.y)
            {
                from = juce::jmin (from, juce::jmin (a.x, b.x));
                to = juce::jmax (to, juce::jmax (a.x, b.x));
            }
        }
    }

    // The x-range [from, to) over which the whole pixel row strip [ya, yb] lies inside the convex
    // four-corner shape q; empty when there is none or a corner lies within the strip.
    void rowInterior (const Point q[4], float ya, float yb, float& from, float& to)
    {
        from = 0.0f;
        to = 0.0f;
        float left = std::numeric_limits<float>::lowest(), right = std::numeric_limits<float>::max();
        for (const float y : { ya, yb })
        {
            float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
            for (int i = 0; i < 4; ++i)
            {
                const auto a = q[i], b = q[(i + 1) % 4];
                if (a.y > ya && a.y < yb)
                    return;
                if ((a.y - y) * (b.y - y) > 0.0f || a.y == b.y)
                    continue;
                const float x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
                lo = juce::jmin (lo, x);
                hi = juce::jmax (hi, x);
            }
            if (lo >= hi)
                return;
            left = juce::jmax (left, lo);
            right = juce::jmin (right, hi);
        }
        from = left;
        to = right;
    }

    // An ink gradient: the ink's alpha runs linearly from one point to another (as JUCE's linear
    // gradient between two colours of the same ink), constant beyond the ends.
    struct InkRamp
    {
        Point from;
        float fromAlpha;
        Point to;
        float toAlpha;
    };

    // The ink gradient and then fillWithSketchTexture over an area of the cube's picture, which is
    // painted at its pixel scale s with no offset (as the ground is). Both are ink over ink, which
    // composes to one layer of ink at alpha 1 - (1 - gradient)(1 - texture): that layer is made
    // here at the device pixels the area can touch (the texture, turned about the origin, sampled
    // bilinearly as JUCE samples a tiled image fill, less its per-pixel divisions) and drawn as one
    // pixel-aligned image through the area. `outer` is a convex four-corner shape holding the area;
    // nothing is made inside `hole` (when given), which the area leaves out. `clipped`: the context
    // is already clipped to the area.
    // `onPaper`: the area is first filled with the opaque paper, so the layer is made as the paper
    // under its ink and replaces what was there.
    void fillInkOnPixelGrid (juce::Graphics& g, const juce::Path& area, const InkRamp& ramp, float opacity,
                             float angleDegrees, bool clipped, const Point outer[4], const Point* hole, bool onPaper)
    {
        constexpr int size = 256; // the texture's side, a power of two
        const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const auto bounds = area.getBounds().getIntersection (g.getClipBounds().toFloat());
        const int x0 = (int) std::floor (bounds.getX() * s), y0 = (int) std::floor (bounds.getY() * s);
        const int x1 = (int) std::ceil (bounds.getRight() * s), y1 = (int) std::ceil (bounds.getBottom() * s);
        if (x1 <= x0 || y1 <= y0)
            return;
        // As fillWithSketchTexture: no texture at or below 0.005, full strength at 1.
        const float textureOpacity = opacity <= 0.005f ? 0.0f : juce::jmin (opacity, 1.0f) / 255.0f;
        const auto rampFrom = ramp.from * s, rampAlong = ramp.to * s - rampFrom;
        const float rampLength2 = juce::jmax (rampAlong.getDistanceSquaredFromOrigin(), 1.0e-6f);
        const float alpha0 = (float) sketchInkAt (ramp.fromAlpha).getAlpha() / 255.0f;
        const float alpha1 = (float) sketchInkAt (ramp.toAlpha).getAlpha() / 255.0f;

        Point outerPixels[4], holePixels[4];
        for (int i = 0; i < 4; ++i)
        {
            outerPixels[i] = outer[i] * s;
            if (hole != nullptr)
                holePixels[i] = hole[i] * s;
        }

        static const auto inkLevels = [] {
            std::array<juce::PixelARGB, 256> levels;
            for (int a = 0; a < 256; ++a)
            {
                levels[(size_t) a].setARGB ((juce::uint8) a, sketchInk.getRed(), sketchInk.getGreen(), sketchInk.getBlue());
                levels[(size_t) a].premultiply();
            }
            return levels;
        }();
        static const auto inkOnPaperLevels = [] {
            std::array<juce::PixelARGB, 256> levels;
            for (size_t a = 0; a < 256; ++a)
            {
                levels[a] = sketchPaper.getPixelARGB();
                levels[a].blend (inkLevels[a]);
            }
            return levels;
        }();
        const auto& levels = onPaper ? inkOnPaperLevels : inkLevels;

        // Cleared: a pixel left unsampled (it never should be) would draw nothing rather than noise.
        juce::Image patch (juce::Image::ARGB, x1 - x0, y1 - y0, true);
        {
            const auto& alpha = textureAlpha();
            const double a = (double) angleDegrees * juce::MathConstants<double>::pi / 180.0;
            // Device pixel centre -> texture position (the inverse turn) in 1/256 texel, less half a
            // texel so that the four texels read are those around the sample; stepped along a row
            // in fixed point with 8 more bits.
            const double ux = std::cos (a) / s * 256.0, uy = std::sin (a) / s * 256.0;
            const auto stepU = (int64_t) std::llround (ux * 256.0), stepV = (int64_t) std::llround (-uy * 256.0);
            const juce::Image::BitmapData pixels (patch, juce::Image::BitmapData::writeOnly);

            const uint8_t* const texels = alpha.data();
            auto sampleRun = [&] (int y, int from, int to) {
                if (from >= to)
                    return;
                auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y - y0)) - x0;
                const double px = (double) from + 0.5, py = (double) y + 0.5;
                auto u = (int64_t) std::llround ((ux * px + uy * py - 128.0) * 256.0);
                auto v = (int64_t) std::llround ((-uy * px + ux * py - 128.0) * 256.0);
                // Where the pixel lies along the gradient, 0 at its start and 1 at its end.
                float along = (((float) px - rampFrom.x) * rampAlong.x + ((float) py - rampFrom.y) * rampAlong.y) / rampLength2;
                const float alongStep = rampAlong.x / rampLength2;
                for (int x = from; x < to; ++x, u += stepU, v += stepV, along += alongStep)
                {
                    const auto hu = u >> 8, hv = v >> 8;
                    const auto fx = (int) (hu & 255), fy = (int) (hv & 255);
                    const int tx = (int) ((hu >> 8) & (size - 1)), ty = (int) ((hv >> 8) & (size - 1));
                    const int tx1 = (tx + 1) & (size - 1);
                    const uint8_t* r0 = texels + ty * size;
                    const uint8_t* r1 = texels + ((ty + 1) & (size - 1)) * size;
                    // (256 - fx)(256 - fy) a + fx (256 - fy) b + (256 - fx) fy c + fx fy d, as two
                    // steps of linear interpolation.
                    const int top = 256 * r0[tx] + fx * (r0[tx1] - r0[tx]);
                    const int bottom = 256 * r1[tx] + fx * (r1[tx1] - r1[tx]);
                    const auto level = (uint32_t) (256 * top + fy * (bottom - top) + 32768) >> 16;
                    const float ramped = alpha0 + (alpha1 - alpha0) * juce::jlimit (0.0f, 1.0f, along);
                    const float ink = 1.0f - (1.0f - ramped) * (1.0f - (float) level * textureOpacity);
                    line[x] = levels[(size_t) (ink * 255.0f + 0.5f)];
                }
            };

            for (int y = y0; y < y1; ++y)
            {
                // The pixels of the row the area can touch: the outer shape's extent and one pixel
                // more each side, less the hole's interior and one pixel less each side.
                float from = 0.0f, to = 0.0f;
                rowExtent (outerPixels, (float) y, (float) (y + 1), from, to);
                const int a0 = juce::jmax (x0, (int) std::floor (from) - 1), a1 = juce::jmin (x1, (int) std::ceil (to) + 1);
                float inFrom = 0.0f, inTo = 0.0f;
                if (hole != nullptr)
                    rowInterior (holePixels, (float) y, (float) (y + 1), inFrom, inTo);
                const int h0 = (int) std::ceil (inFrom) + 1, h1 = (int) std::floor (inTo) - 1;
                if (h1 > h0)
                {
                    sampleRun (y, a0, juce::jmin (a1, h0));
                    sampleRun (y, juce::jmax (a0, h1), a1);
                }
                else
                {
                    sampleRun (y, a0, a1);
                }
            }
        }

        const juce::Graphics::ScopedSaveState saved (g);
        if (! clipped)
            g.reduceClipRegion (area);
        g.setOpacity (1.0f);
        g.drawImageTransformed (patch, juce::AffineTransform::translation ((float) x0, (float) y0).scaled (1.0f / s));
    }

    // Moves each side of the convex four-corner shape q inwards by `fraction` of its length plus
    // `pixels` (outwards for negative amounts) and gives the corners where the moved sides meet,
    // with each side's inward normal and distance. False when a side is too short or two meet at
    // too small an angle.
    bool moveSides (const Point q[4], float fraction, float pixels, Point moved[4], Point normal[4], float distance[4])
    {
        const auto centre = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
        for (int i = 0; i < 4; ++i)
        {
            const auto d = q[(i + 1) % 4] - q[i];
            const float length = d.getDistanceFromOrigin();
            if (! (length > 1.0f))
                return false;
            normal[i] = Point (-d.y, d.x) / length;
            if (normal[i].getDotProduct (centre - q[i]) < 0.0f)
                normal[i] = -normal[i];
            distance[i] = fraction * length + pixels;
        }

        for (int i = 0; i < 4; ++i)
        {
            // The corner where the moved side before corner i meets the moved side from it.
            const int before = (i + 3) % 4;
            const auto p0 = q[before] + normal[before] * distance[before], d0 = q[i] - q[before];
            const auto p1 = q[i] + normal[i] * distance[i], d1 = q[(i + 1) % 4] - q[i];
            const float cross = d0.x * d1.y - d0.y * d1.x;
            if (std::abs (cross) < 1.0e-3f * d0.getDistanceFromOrigin() * d1.getDistanceFromOrigin())
                return false;
            const auto w = p1 - p0;
            moved[i] = p0 + d0 * ((w.x * d1.y - w.y * d1.x) / cross);
        }
        return true;
    }

    // Whether p lies at least `margin` inside every side of the convex four-corner shape q.
    bool holdsPoint (const Point q[4], Point p, float margin)
    {
        const auto centre = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
        for (int i = 0; i < 4; ++i)
        {
            const auto d = q[(i + 1) % 4] - q[i];
            auto n = Point (-d.y, d.x) / juce::jmax (d.getDistanceFromOrigin(), 1.0e-6f);
            if (n.getDotProduct (centre - q[i]) < 0.0f)
                n = -n;
            if (n.getDotProduct (p - q[i]) < margin)
                return false;
        }
        return true;
    }

    // Whether every pixel a one-pass drawSketchLine from `from` to `to` can touch lies inside the
    // convex four-corner shape q: the pass starts at most 4 px before `from` and ends at most 4 px
    // past `to`, strays at most 0.9 + 2.2 px sideways, and its edge blurs by up to a pixel.
    bool pencilLineInside (const Point q[4], Point from, Point to, float width)
    {
        const auto d = to - from;
        const float length = d.getDistanceFromOrigin();
        if (! (length > 0.0f))
            return false;
        const auto u = d / length, n = Point (-u.y, u.x);
        const float along = 4.0f + 0.5f * width + 1.0f, across = 3.1f + 0.5f * width + 1.0f;
        for (const auto& p : { from - u * along + n * across, from - u * along - n * across, to + u * along + n * across,
                               to + u * along - n * across })
            if (! holdsPoint (q, p, 0.0f))
                return false;
        return true;
    }

    // The sticker's hand-moved corners q moved inwards far enough that the filled sticker covers
    // the result in full: each side bows off its chord by at most 0.03 of its length, and 2 px more
    // keep every pixel of the hole off the sticker's anti-aliased rim. False (no hole) when the
    // sticker is too thin for that or the hole would not lie inside the cell.
    bool insetQuad (const Point q[4], const Point cell[4], Point hole[4])
    {
        Point normal[4];
        float inset[4];
        if (! moveSides (q, 0.03f, 2.0f, hole, normal, inset))
            return false;

        // Every hole corner at least its inset inside each side of the sticker, and inside the cell.
        const auto cellCentre = (cell[0] + cell[1] + cell[2] + cell[3]) * 0.25f;
        for (const auto& h : { hole[0], hole[1], hole[2], hole[3] })
            for (int i = 0; i < 4; ++i)
            {
                if (normal[i].getDotProduct (h - q[i]) < inset[i] - 0.01f)
                    return false;
                const auto e = cell[(i + 1) % 4] - cell[i];
                const Point n (-e.y, e.x);
                if (n.getDotProduct (h - cell[i]) * n.getDotProduct (cellCentre - cell[i]) <= 0.0f)
                    return false;
            }
        return true;
    }

    // A convex four-corner shape around the sticker drawn on the moved corners q (its sides bow
    // out by at most 0.03 of their length): the sides moved out by that and 1.5 px, or the
    // shape's bounds when that does not hold the sticker by a pixel.
    void rimAround (const Point q[4], const Point bends[4], const juce::Path& shape, Point rim[4])
    {
        // The curved sides lie within the corners and bend points (their control points); the
        // moved sides must hold those by a pixel.
        Point normal[4], around[4];
        float distance[4];
        auto holds = [&around] (Point p) { return holdsPoint (around, p, 1.0f); };
        if (moveSides (q, -0.03f, -1.5f, around, normal, distance)
            && holds (q[0]) && holds (q[1]) && holds (q[2]) && holds (q[3])
            && holds (bends[0]) && holds (bends[1]) && holds (bends[2]) && holds (bends[3]))
        {
            std::copy (around, around + 4, rim);
            return;
        }
        const auto b = shape.getBounds().expanded (1.0f);
        rim[0] = b.getTopLeft();
        rim[1] = b.getTopRight();
        rim[2] = b.getBottomRight();
        rim[3] = b.getBottomLeft();
    }

    void drawFace (juce::Graphics& g, const CubeFaceView& face)
    {
        const int n = face.stickerIndex;
        const int k = (int) (7919u * (uint32_t) n);
        SketchStream rs { faceStateBase + faceStateStep * (uint32_t) n };
        const float edge = face.edge;
        const float d = juce::jlimit (0.0f, 1.0f, 1.1f - face.shade);
        const auto& bc = face.bodyCorners;

        // The sticker's corners, each moved a little by hand.
        const float j = 0.05f * edge;
        Point c[4];
        for (int i = 0; i < 4; ++i)
        {
            const float ry = rs.next(), rx = rs.next();
            c[i] = face.stickerCorners[(size_t) i] + Point ((2.0f * rx - 1.0f) * j, (2.0f * ry - 1.0f) * j);
        }
        auto corner = [&c] (int i) { return c[((i % 4) + 4) % 4]; };

        // The cell's paper in graphite. The opaque sticker covers most of it, so the cell's fills
        // leave out a hole well inside the sticker: the pixels there are painted over in full
        // either way.
        juce::Path cell (face.body);
        Point hole[4];
        const bool hasHole = insetQuad (c, bc.data(), hole);
        if (hasHole)
        {
            cell.startNewSubPath (hole[0]);
            cell.lineTo (hole[1]);
            cell.lineTo (hole[2]);
            cell.lineTo (hole[3]);
            cell.closeSubPath();
            cell.setUsingNonZeroWinding (false);
        }
        fillInkOnPixelGrid (g, cell, { bc[0], 0.72f + 0.2f * d, bc[2], 0.55f + 0.3f * d }, 0.7f, -20.0f, false, bc.data(),
                            hasHole ? hole : nullptr, true);
        // Neighbouring stickers hatch their cells in the two directions by index parity.
        hatchSketchQuad (g, bc.data(), 7 + (int) std::floor (4.0f * d), (n & 1) != 0, 1.1f, 0.35f, k + 1,
                         hasHole ? hole : nullptr);

        const float rho = (0.14f + 0.08f * rs.next()) * edge;
        juce::Path outline;
        outline.startNewSubPath (c[0]);
        Point bends[4];
        for (int i = 0; i < 4; ++i)
        {
            const auto a = corner (i), b = corner (i + 1);
            const float m = 0.03f + 0.03f * rs.next();
            bends[i] = { (a.x + b.x) * 0.5f - m * (b.y - a.y), (a.y + b.y) * 0.5f + m * (b.x - a.x) };
            outline.quadraticTo (bends[i], b);
        }
        outline.closeSubPath();
        const auto shape = outline.createPathWithRoundedCorners (rho);
        Point rim[4];
        rimAround (c, bends, shape, rim);


        const float t = juce::jlimit (0.0f, 1.0f, 1.25f * sketchTone (face.colour) + 0.5f * d * d);
        int P = 0; // the dark corner

        // Pencil lines inside the sticker that stay clear of its rim by more than its bow and a
        // pixel are the same with or without the clip; they are drawn after it (ink over ink
        // composes in any order), saving the clip's work per line.
        Point clear[4], clearNormal[4];
        float clearDistance[4];
        const bool hasClear = moveSides (c, 0.03f, 1.5f, clear, clearNormal, clearDistance);
        struct PencilLine { Point from, to; float width, alpha; int seed; };
        PencilLine unclipped[24];
        int numUnclipped = 0;
        auto pencilLine = [&] (Point from, Point to, float width, float alpha, int seed) {
            if (hasClear && numUnclipped < (int) std::size (unclipped) && pencilLineInside (clear, from, to, width))
                unclipped[numUnclipped++] = { from, to, width, alpha, seed };
            else
                drawSketchLine (g, from, to, width, alpha, seed, 1);
        };
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (shape);

            // The sticker's paper in pencil tone, darkest in one corner.
            P = juce::jmin (3, (int) std::floor (4.0f * rs.next()));
            const float s = 0.75f + 0.5f * rs.next();
            const InkRamp tone { corner (P), juce::jmin ((0.18f + 0.7f * t) * s, 0.9f), corner (P + 2),
                                 juce::jmin (0.15f * t * s, 0.6f) };
            const float angle = (2.0f * rs.next() - 1.0f) * 15.0f + (float) (face.colour % 2) * 60.0f - 35.0f;
            fillInkOnPixelGrid (g, shape, tone, (t + 0.12f) * s, angle, true, rim, nullptr, true);

            // Hatching across the sticker, heavier near the dark corner.
            const bool betweenFirstAndThird = rs.next() < 0.5f;
            const Point a0 = c[0], a1 = betweenFirstAndThird ? c[1] : c[3];
            const Point b0 = betweenFirstAndThird ? c[3] : c[1], b1 = c[2];
            const int count = 6 + (int) std::floor (10.0f * (t + 0.2f));
            for (int line = 0; line < count; ++line)
            {
                const float r1 = rs.next(), r2 = rs.next(), r3 = rs.next(), r4 = rs.next();
                const float p = ((float) line + 0.5f) / (float) count + (2.0f * r1 - 1.0f) * 0.06f;
                const auto A = a0 + (a1 - a0) * p, B = b0 + (b1 - b0) * p;
                const auto from = A + (B - A) * (0.02f + 0.18f * r2);
                const auto to = A + (B - A) * (0.98f - 0.22f * r3);
                const float delta = ((from + to) * 0.5f).getDistanceFrom (corner (P));
                const float nearDark = juce::jlimit (0.0f, 1.0f, 1.0f - delta / juce::jmax (1.3f * edge, 1.0f));
                const float alpha = (0.1f + 0.34f * t) * s * (0.55f + 0.7f * nearDark);
                pencilLine (from, to, 0.7f + 0.6f * r4 + 0.4f * t, alpha, k + 60 + line);
            }

            // Short strokes off the dark edge.
            const auto e1 = corner (P + 1) - corner (P), e3 = corner (P + 3) - corner (P);
            for (int i = 0; i < 6; ++i)
            {
                const float r1 = rs.next(), r2 = rs.next(), r3 = rs.next(), r4 = rs.next();
                const auto start = corner (P) + e1 * (0.08f + 0.84f * r1) + e3 * (0.03f + 0.05f * r3);
                const auto end = start + e3 * (0.12f + 0.25f * r2) + e1 * ((2.0f * r4 - 1.0f) * 0.05f);
                pencilLine (start, end, 0.9f + 0.5f * t, (0.2f + 0.3f * t) * s, k + 40 + i);
            }

            // A soft inner border: the clip keeps the inner half of the stroke.
            g.setColour (sketchInkAt (0.12f + 0.14f * t));
            g.strokePath (shape, juce::PathStrokeType ((0.18f + 0.08f * rs.next()) * edge));
        }
        for (int i = 0; i < numUnclipped; ++i)
            drawSketchLine (g, unclipped[i].from, unclipped[i].to, unclipped[i].width, unclipped[i].alpha, unclipped[i].seed, 1);

        if (face.shade > 0.7f && t < 0.35f)
        {
            // A glint on a light sticker that faces the light.
            const float r1 = rs.next(), r2 = rs.next(), r3 = rs.next(), r4 = rs.next();
            const auto centre = (face.stickerCorners[0] + face.stickerCorners[2]) * 0.5f
                                + Point (edge * (2.0f * r2 - 1.0f) * 0.12f, edge * (2.0f * r1 - 1.0f) * 0.12f);
            const float hw = (0.22f + 0.1f * r3) * edge, hh = (0.16f + 0.1f * r4) * edge;
            juce::Path glint;
            glint.addEllipse (centre.x - hw, centre.y - hh, 2.0f * hw, 2.0f * hh);
            const float turn = (2.0f * rs.next() - 1.0f) * 0.6f;
            g.setColour (juce::Colours::white.withAlpha (0.16f + 0.1f * rs.next()));
            g.fillPath (glint, juce::AffineTransform::rotation (turn, centre.x, centre.y));
        }

        const float outlineWidth = 1.3f + 0.5f * rs.next();
        for (int i = 0; i < 4; ++i)
            drawSketchLine (g, corner (i), corner (i + 1), outlineWidth, 0.85f, k + 5 + 977 * i, 2);

        drawSketchLine (g, corner (P), corner (P + 1), 2.2f, 0.9f, k + 7, 1);
        if (rs.next() > 0.4f)
            drawSketchLine (g, corner (P + 3), corner (P), 1.8f, 0.7f, k + 8, 1);

        const float cellWidth = 2.6f + 0.9f * rs.next();
        for (int i = 0; i < 4; ++i)
            drawSketchLine (g, bc[(size_t) i], bc[(size_t) ((i + 1) % 4)], cellWidth, 1.0f, k + 6 + 977 * i, 2);
    }
}

float sketchTone (int colour) noexcept
{
    static constexpr float tones[6] = { 0.02f, 0.42f, 0.30f, 0.12f, 0.56f, 0.22f };
    return tones[juce::jlimit (0, 5, colour)];
}

void drawSketchGround (juce::Graphics& g, int width, int height)
{
    drawGround (g, (float) width, (float) height, 0.17f * (float) juce::jmin (width, height));
}

void paintSketchCube (juce::Graphics& g, const std::vector<CubeFaceView>& faces, int width, int height,
                      juce::Image& ground)
{
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::jmax (1, juce::roundToInt ((float) width * s)), h = juce::jmax (1, juce::roundToInt ((float) height * s));
    if (! ground.isValid() || ground.getWidth() != w || ground.getHeight() != h)
    {
        ground = juce::Image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics gg (ground);
            gg.addTransform (juce::AffineTransform::scale (s));
            drawSketchGround (gg, width, height);
        }
        // The ground fills a band under the cube; the rows above and below it stay clear, and
        // blending a clear pixel changes nothing, so only the band is drawn.
        int top = h, bottom = 0;
        const juce::Image::BitmapData pixels (ground, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 0)
                {
                    top = juce::jmin (top, y);
                    bottom = y + 1;
                    break;
                }
        ground.getProperties()->set ("inkTop", top);
        ground.getProperties()->set ("inkBottom", bottom);
    }
    const int top = ground.getProperties()->getWithDefault ("inkTop", 0);
    const int bottom = ground.getProperties()->getWithDefault ("inkBottom", h);
    g.setOpacity (1.0f);
    if (bottom > top)
        g.drawImageTransformed (ground.getClippedImage ({ 0, top, w, bottom - top }),
                                juce::AffineTransform::translation (0.0f, (float) top).scaled (1.0f / s));

    for (const auto& face : faces)
        drawFace (g, face);
}

} // namespace torvelin
