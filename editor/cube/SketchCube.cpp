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

    // The paper, the ink gradient and then fillWithSketchTexture over an area of the faces'
    // layer: the paper is opaque and the rest is ink over ink, which composes to one layer of ink
    // at alpha 1 - (1 - gradient)(1 - texture) over the paper. That is made at each pixel the area
    // covers (the texture, turned about the view's origin, sampled bilinearly as JUCE samples a
    // tiled image fill, less its per-pixel divisions) and blended at the area's coverage, as an
    // image drawn through the area would be. `outer` is a convex four-corner shape holding the
    // area; nothing is made more than a pixel inside `hole` (when given), which the caller paints
    // over in full afterwards.
    void fillInkOnPixelGrid (SketchLayer& layer, const SketchLayer::Mask& area, const InkRamp& ramp, float opacity,
                             float angleDegrees, const Point outer[4], const Point* hole)
    {
        constexpr int size = 256; // the texture's side, a power of two
        const float s = layer.getScale();
        const auto origin = layer.getOrigin();
        const auto& bounds = area.area;
        if (bounds.isEmpty())
            return;
        // As fillWithSketchTexture: no texture at or below 0.005, full strength at 1.
        const float textureOpacity = opacity <= 0.005f ? 0.0f : juce::jmin (opacity, 1.0f) / 255.0f;
        const auto rampFrom = ramp.from * s, rampAlong = ramp.to * s - rampFrom;
        const float rampLength2 = juce::jmax (rampAlong.getDistanceSquaredFromOrigin(), 1.0e-6f);
        const float alpha0 = (float) sketchInkAt (ramp.fromAlpha).getAlpha() / 255.0f;
        const float alpha1 = (float) sketchInkAt (ramp.toAlpha).getAlpha() / 255.0f;

        // The shapes in the view's device pixels, where the texture and the gradient are placed.
        Point outerPixels[4], holePixels[4];
        for (int i = 0; i < 4; ++i)
        {
            outerPixels[i] = outer[i] * s;
            if (hole != nullptr)
                holePixels[i] = hole[i] * s;
        }

        static const auto levels = [] {
            std::array<juce::PixelARGB, 256> inkOnPaper;
            for (int a = 0; a < 256; ++a)
            {
                juce::PixelARGB ink;
                ink.setARGB ((juce::uint8) a, sketchInk.getRed(), sketchInk.getGreen(), sketchInk.getBlue());
                ink.premultiply();
                inkOnPaper[(size_t) a] = sketchPaper.getPixelARGB();
                inkOnPaper[(size_t) a].blend (ink);
            }
            return inkOnPaper;
        }();

        const auto& alpha = textureAlpha();
        const double a = (double) angleDegrees * juce::MathConstants<double>::pi / 180.0;
        // Device pixel centre -> texture position (the inverse turn) in 1/256 texel, less half a
        // texel so that the four texels read are those around the sample; stepped along a row in
        // fixed point with 8 more bits.
        const double ux = std::cos (a) / s * 256.0, uy = std::sin (a) / s * 256.0;
        const auto stepU = (int64_t) std::llround (ux * 256.0), stepV = (int64_t) std::llround (-uy * 256.0);

        const uint8_t* const texels = alpha.data();
        // One run of the layer's row y (layer pixels [from, to)).
        auto sampleRun = [&] (int y, int from, int to) {
            from = juce::jmax (from, bounds.getX());
            to = juce::jmin (to, bounds.getRight());
            if (from >= to)
                return;
            auto* line = layer.row (y);
            const float* cover = area.cover.data() + (size_t) ((y - bounds.getY()) * bounds.getWidth()) - bounds.getX();
            const double px = (double) (from + origin.x) + 0.5, py = (double) (y + origin.y) + 0.5;
            auto u = (int64_t) std::llround ((ux * px + uy * py - 128.0) * 256.0);
            auto v = (int64_t) std::llround ((-uy * px + ux * py - 128.0) * 256.0);
            // Where the pixel lies along the gradient, 0 at its start and 1 at its end.
            float along = (((float) px - rampFrom.x) * rampAlong.x + ((float) py - rampFrom.y) * rampAlong.y) / rampLength2;
            const float alongStep = rampAlong.x / rampLength2;
            for (int x = from; x < to; ++x, u += stepU, v += stepV, along += alongStep)
            {
                const auto coverage = (juce::uint32) (cover[x] * 255.0f + 0.5f);
                if (coverage == 0)
                    continue;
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
                const auto& paper = levels[(size_t) (ink * 255.0f + 0.5f)];
                // Opaque: at full coverage it replaces the pixel, as JUCE's image fill does.
                if (coverage == 255)
                    line[x] = paper;
                else
                    line[x].blend (paper, coverage);
            }
        };

        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
        {
            // The pixels of the row the area can touch: the outer shape's extent and one pixel
            // more each side, less the hole's interior and one pixel less each side.
            const float deviceY = (float) (y + origin.y);
            float from = 0.0f, to = 0.0f;
            rowExtent (outerPixels, deviceY, deviceY + 1.0f, from, to);
            const int a0 = (int) std::floor (from) - 1 - origin.x, a1 = (int) std::ceil (to) + 1 - origin.x;
            float inFrom = 0.0f, inTo = 0.0f;
            if (hole != nullptr)
                rowInterior (holePixels, deviceY, deviceY + 1.0f, inFrom, inTo);
            const int h0 = (int) std::ceil (inFrom) + 1 - origin.x, h1 = (int) std::floor (inTo) - 1 - origin.x;
            if (h1 > h0 && inTo > inFrom)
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

    // The outline of the shape moved inwards by `distance` (a shape whose curves bend less
    // sharply than that): the inner edge of a stroke of width 2 distance along it, with its
    // corners mitred, as a polygon within 0.1 device pixel of it.
    juce::Path insetOutline (const juce::Path& shape, float distance, float scale)
    {
        std::vector<Point> p;
        for (juce::PathFlatteningIterator it (shape, {}, 0.1f / juce::jmax (scale, 0.01f)); it.next();)
        {
            if (p.empty())
                p.emplace_back (it.x1, it.y1);
            const Point q (it.x2, it.y2);
            if (q.getDistanceFrom (p.back()) > 1.0e-4f)
                p.push_back (q);
        }
        while (p.size() > 1 && p.back().getDistanceFrom (p.front()) <= 1.0e-4f)
            p.pop_back();
        juce::Path inset;
        const size_t n = p.size();
        if (n < 3)
            return inset;
        float area = 0.0f;
        for (size_t i = 0; i < n; ++i)
            area += p[i].x * p[(i + 1) % n].y - p[(i + 1) % n].x * p[i].y;
        // Positive area: the inside lies to the (-dy, dx) side of every edge.
        const float side = area >= 0.0f ? 1.0f : -1.0f;
        auto inward = [&p, n, side] (size_t i) {
            const auto d = p[(i + 1) % n] - p[i];
            return Point (-d.y, d.x) * (side / d.getDistanceFromOrigin());
        };
        for (size_t i = 0; i < n; ++i)
        {
            const auto n1 = inward ((i + n - 1) % n), n2 = inward (i);
            auto bisector = n1 + n2;
            const float length = bisector.getDistanceFromOrigin();
            bisector = length > 1.0e-3f ? bisector / length : n2;
            const auto q = p[i] + bisector * (distance / juce::jmax (0.2f, bisector.getDotProduct (n2)));
            if (i == 0)
                inset.startNewSubPath (q);
            else
                inset.lineTo (q);
        }
        inset.closeSubPath();
        return inset;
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

    void drawFace (SketchLayer& layer, const CubeFaceView& face, std::vector<SketchMark>* marks)
    {
        const int n = face.stickerIndex;
        const int k = (int) (7919u * (uint32_t) n);
        SketchStream rs { faceStateBase + faceStateStep * (uint32_t) n };
        const float edge = face.edge;
        const float d = juce::jlimit (0.0f, 1.0f, 1.1f - face.shade);
        const auto& bc = face.bodyCorners;

        // A solid fill, clipped to `clip` (whose shape's bounds are `clipBounds`) when given.
        auto inkFill = [&] (const juce::Path& path, juce::Colour colour, const SketchLayer::Mask* clip,
                            juce::Rectangle<float> clipBounds) {
            layer.fill (path, colour, clip);
            if (marks != nullptr)
                marks->push_back ({ path, colour, true, clipBounds });
        };
        auto pencilLine = [&] (Point from, Point to, float width, float alpha, int seed, int passes,
                               const SketchLayer::Mask* clip, juce::Rectangle<float> clipBounds) {
            forEachSketchLinePass (from, to, width, alpha, seed, passes, layer.getScale(),
                                   [&] (const juce::Path* outline, juce::Rectangle<float> dot, float passAlpha) {
                                       if (outline != nullptr)
                                       {
                                           inkFill (*outline, sketchInkAt (passAlpha), clip, clipBounds);
                                           return;
                                       }
                                       juce::Path round;
                                       round.addEllipse (dot);
                                       inkFill (round, sketchInkAt (passAlpha), clip, clipBounds);
                                   });
        };
        auto patchMark = [marks] (const juce::Path& area, juce::Rectangle<float> clipBounds) {
            if (marks != nullptr)
                marks->push_back ({ area, juce::Colour(), false, clipBounds });
        };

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
        Point hole[4];
        const bool hasHole = insetQuad (c, bc.data(), hole);
        juce::Path holePath;
        if (hasHole && marks != nullptr)
        {
            holePath.startNewSubPath (hole[0]);
            holePath.lineTo (hole[1]);
            holePath.lineTo (hole[2]);
            holePath.lineTo (hole[3]);
            holePath.closeSubPath();
        }
        // The paper patch is made through the cell's coverage and leaves out the hole's inside
        // (less a pixel): the pixels it still makes near the hole's edge are painted over in full.
        SketchLayer::Mask cell;
        layer.coverage (face.body, nullptr, cell);
        fillInkOnPixelGrid (layer, cell, { bc[0], 0.72f + 0.2f * d, bc[2], 0.55f + 0.3f * d }, 0.7f, -20.0f, bc.data(),
                            hasHole ? hole : nullptr);
        if (marks != nullptr)
        {
            juce::Path area (face.body);
            area.addPath (holePath);
            area.setUsingNonZeroWinding (false);
            patchMark (area, {});
        }

        // Neighbouring stickers hatch their cells in the two directions by index parity, clipped
        // to the cell.
        const auto cellBounds = face.body.getBounds();
        forEachSketchQuadHatchLine (bc.data(), 7 + (int) std::floor (4.0f * d), (n & 1) != 0, 1.1f, 0.35f, k + 1,
                                    hasHole ? hole : nullptr,
                                    [&] (const juce::Path* segment, juce::Rectangle<float>, float alpha) {
                                        inkFill (*segment, sketchInkAt (alpha), &cell, cellBounds);
                                    });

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

        // Everything up to the glint lies within the sticker, clipped to it.
        SketchLayer::Mask sticker;
        layer.coverage (shape, nullptr, sticker);
        const auto stickerBounds = shape.getBounds();

        // The sticker's paper in pencil tone, darkest in one corner.
        const int P = juce::jmin (3, (int) std::floor (4.0f * rs.next())); // the dark corner
        const float s = 0.75f + 0.5f * rs.next();
        const InkRamp tone { corner (P), juce::jmin ((0.18f + 0.7f * t) * s, 0.9f), corner (P + 2), juce::jmin (0.15f * t * s, 0.6f) };
        const float angle = (2.0f * rs.next() - 1.0f) * 15.0f + (float) (face.colour % 2) * 60.0f - 35.0f;
        fillInkOnPixelGrid (layer, sticker, tone, (t + 0.12f) * s, angle, rim, nullptr);
        patchMark (shape, stickerBounds);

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
            pencilLine (from, to, 0.7f + 0.6f * r4 + 0.4f * t, alpha, k + 60 + line, 1, &sticker, stickerBounds);
        }

        // Short strokes off the dark edge.
        const auto e1 = corner (P + 1) - corner (P), e3 = corner (P + 3) - corner (P);
        for (int i = 0; i < 6; ++i)
        {
            const float r1 = rs.next(), r2 = rs.next(), r3 = rs.next(), r4 = rs.next();
            const auto start = corner (P) + e1 * (0.08f + 0.84f * r1) + e3 * (0.03f + 0.05f * r3);
            const auto end = start + e3 * (0.12f + 0.25f * r2) + e1 * ((2.0f * r4 - 1.0f) * 0.05f);
            pencilLine (start, end, 0.9f + 0.5f * t, (0.2f + 0.3f * t) * s, k + 40 + i, 1, &sticker, stickerBounds);
        }

        {
            // A soft inner border: the inner half of a stroke along the sticker's outline, a ring
            // from the outline to the outline moved in by half the stroke's width.
            const auto colour = sketchInkAt (0.12f + 0.14f * t);
            const auto inner = insetOutline (shape, 0.5f * (0.18f + 0.08f * rs.next()) * edge, layer.getScale());
            SketchLayer::Mask ring;
            layer.coverage (shape, &inner, ring);
            layer.blend (ring, colour);
            if (marks != nullptr)
            {
                juce::Path area (shape);
                area.addPath (inner);
                area.setUsingNonZeroWinding (false);
                marks->push_back ({ area, colour, true, stickerBounds });
            }
        }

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
            glint.applyTransform (juce::AffineTransform::rotation (turn, centre.x, centre.y));
            inkFill (glint, juce::Colours::white.withAlpha (0.16f + 0.1f * rs.next()), nullptr, {});
        }

        const float outlineWidth = 1.3f + 0.5f * rs.next();
        for (int i = 0; i < 4; ++i)
            pencilLine (corner (i), corner (i + 1), outlineWidth, 0.85f, k + 5 + 977 * i, 2, nullptr, {});

        pencilLine (corner (P), corner (P + 1), 2.2f, 0.9f, k + 7, 1, nullptr, {});
        if (rs.next() > 0.4f)
            pencilLine (corner (P + 3), corner (P), 1.8f, 0.7f, k + 8, 1, nullptr, {});

        const float cellWidth = 2.6f + 0.9f * rs.next();
        for (int i = 0; i < 4; ++i)
            pencilLine (bc[(size_t) i], bc[(size_t) ((i + 1) % 4)], cellWidth, 1.0f, k + 6 + 977 * i, 2, nullptr, {});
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
                      juce::Image& ground, std::vector<SketchMark>* marks)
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

    if (faces.empty())
        return;

    // The faces go into one layer over the device pixels they can reach (their strokes overshoot
    // the cells by at most some 8 px), drawn over the ground at once.
    juce::Rectangle<float> reach;
    for (const auto& face : faces)
        reach = reach.isEmpty() ? face.body.getBounds() : reach.getUnion (face.body.getBounds());
    const auto pixels = (reach.expanded (12.0f) * s).getSmallestIntegerContainer().getIntersection ({ 0, 0, w, h });
    if (pixels.isEmpty())
        return;
    {
        SketchLayer layer (pixels, s);
        for (const auto& face : faces)
            drawFace (layer, face, marks);
        g.drawImageTransformed (layer.getImage(),
                                juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY()).scaled (1.0f / s));
    }
}

} // namespace torvelin
