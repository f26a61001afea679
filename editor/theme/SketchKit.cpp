#include "editor/theme/SketchKit.h"

#include <cmath>

namespace torvelin
{

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    juce::PathStrokeType pencil (float width)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }

    // Noise grid of the paper: one value per 16-pixel cell corner.
    constexpr int paperWidth = 1080, paperHeight = 860;
    constexpr int gridRows = 55, gridColumns = 69;
}

namespace
{
    // Cuts a line to the part inside r (Liang-Barsky); false when none of it is inside.
    bool clipLineToRectangle (juce::Line<float>& line, juce::Rectangle<float> r) noexcept
    {
        const auto a = line.getStart(), d = line.getEnd() - line.getStart();
        float t0 = 0.0f, t1 = 1.0f;
        auto edge = [&t0, &t1] (float p, float q) {
            if (p == 0.0f)
                return q >= 0.0f;
            const float t = q / p;
            if (p < 0.0f)
                t0 = juce::jmax (t0, t);
            else
                t1 = juce::jmin (t1, t);
            return t0 <= t1;
        };
        if (! (edge (-d.x, a.x - r.getX()) && edge (d.x, r.getRight() - a.x) && edge (-d.y, a.y - r.getY())
               && edge (d.y, r.getBottom() - a.y)))
            return false;
        line = { a + d * t0, a + d * t1 };
        return true;
    }
}

namespace
{
    // The outline of a quadratic curve stroked with round ends, radius r. JUCE's stroker flattens
    // the curve finely, adds a round joint at every flattened corner and makes each end of two
    // cubics, which are flattened again: a few hundred points for a short pencil line. This one
    // samples the curve and its exact offsets at as few points as keep the outline within 0.1
    // device pixel of the true one, and each end as a half circle of a few chords.
    juce::Path pencilStroke (juce::Point<float> s, juce::Point<float> c, juce::Point<float> e, float r, float scale)
    {
        constexpr float tolerance = 0.1f; // device pixels
        scale = juce::jmax (scale, 0.01f);

        // A quadratic strays from its chord by half its control point's offset; N equal steps
        // leave 1/N^2 of that between the chords and the curve.
        const float sag = 0.5f * c.getDistanceFrom ((s + e) * 0.5f) * scale;
        const int steps = juce::jlimit (1, 16, (int) std::ceil (std::sqrt (sag / tolerance)));
        const float rs = r * scale;
        const int capChords = rs <= tolerance ? 2
                                              : juce::jlimit (2, 16, (int) std::ceil (pi / (2.0f * std::acos (1.0f - tolerance / rs))));

        const auto chord = e - s;
        auto unit = [&chord] (juce::Point<float> v) {
            float length = v.getDistanceFromOrigin();
            if (length < 1.0e-6f)
            {
                v = chord;
                length = v.getDistanceFromOrigin();
            }
            return length < 1.0e-6f ? juce::Point<float> (1.0f, 0.0f) : v / length;
        };

        juce::Point<float> centres[17], normals[17];
        for (int i = 0; i <= steps; ++i)
        {
            const float t = (float) i / (float) steps, u = 1.0f - t;
            centres[i] = s * (u * u) + c * (2.0f * u * t) + e * (t * t);
            const auto along = unit ((c - s) * u + (e - c) * t);
            normals[i] = { -along.y, along.x };
        }

        juce::Path path;
        path.preallocateSpace (3 * (2 * (steps + 1) + 2 * capChords) + 8);
        path.startNewSubPath (centres[0] + normals[0] * r);
        for (int i = 1; i <= steps; ++i)
            path.lineTo (centres[i] + normals[i] * r);

        // Half a turn about an end, from +normal over the outward direction to -normal.
        auto cap = [&path, r, capChords] (juce::Point<float> centre, juce::Point<float> normal, juce::Point<float> outward) {
            for (int k = 1; k <= capChords; ++k)
            {
                const float a = pi * (float) k / (float) capChords;
                path.lineTo (centre + (normal * std::cos (a) + outward * std::sin (a)) * r);
            }
        };
        const auto endNormal = normals[steps], startNormal = normals[0];
        cap (centres[steps], endNormal, { endNormal.y, -endNormal.x });
        for (int i = steps - 1; i >= 0; --i)
            path.lineTo (centres[i] - normals[i] * r);
        cap (centres[0], -startNormal, { -startNormal.y, startNormal.x });
        path.closeSubPath();
        return path;
    }
}

juce::Colour sketchInkAt (float alpha)
{
    return sketchInk.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

void forEachSketchLinePass (juce::Point<float> from, juce::Point<float> to, float width, float alpha, int seed,
                            int passes, float scale, const SketchPassSink& sink)
{
    const auto d = to - from;
    const float length = std::hypot (d.x, d.y);
    const float L = juce::jmax (length, 1.0f);
    // With from == to the direction and normal are both zero: the jitters move nothing and each
    // pass strokes a zero-length curve (a round dot) at from.
    const juce::Point<float> u (d.x / L, d.y / L);
    const juce::Point<float> n (-u.y, u.x);

    auto stream = SketchStream::fromSeed (seed);
    if (passes <= 0)
        return;

    const float bow = juce::jmin (0.012f * L, 2.2f);
    for (int i = 0; i < passes; ++i)
    {
        const float e1 = 2.5f * stream.symmetric() + 1.5f;
        const float e2 = 2.5f * stream.symmetric() + 1.5f;
        const float j1 = 0.9f * stream.symmetric();
        const float j2 = 0.9f * stream.symmetric();
        const float k = bow * stream.symmetric();

        const auto start = from - u * e1 + n * j1;
        const auto end = to + u * e2 + n * j2;
        const auto control = (start + end) * 0.5f + n * k;

        const float passWidth = i == 0 ? width : 0.7f * width;
        const float passAlpha = i == 0 ? alpha : 0.55f * alpha;
        if (start == end)
        {
            // A curve of zero length with round ends is a dot; JUCE's stroker draws nothing for it.
            sink (nullptr, juce::Rectangle<float> (start.x - passWidth / 2.0f, start.y - passWidth / 2.0f, passWidth, passWidth),
                  passAlpha);
            continue;
        }

        const auto outline = pencilStroke (start, control, end, 0.5f * passWidth, scale);
        sink (&outline, {}, passAlpha);
    }
}

void drawSketchLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float width, float alpha,
                     int seed, int passes)
{
    forEachSketchLinePass (from, to, width, alpha, seed, passes, g.getInternalContext().getPhysicalPixelScaleFactor(),
                           [&g] (const juce::Path* outline, juce::Rectangle<float> dot, float passAlpha) {
                               g.setColour (sketchInkAt (passAlpha));
                               if (outline != nullptr)
                                   g.fillPath (*outline);
                               else
                                   g.fillEllipse (dot);
                           });
}

void drawSketchQuad (juce::Graphics& g, const juce::Point<float> corners[4], float width, float alpha, int seed)
{
    for (int i = 0; i < 4; ++i)
        drawSketchLine (g, corners[i], corners[(i + 1) % 4], width, alpha, seed + 977 * i, 2);
}

void drawSketchRect (juce::Graphics& g, juce::Rectangle<float> r, float width, float alpha, int seed)
{
    const juce::Point<float> corners[4] = { r.getTopLeft(), r.getTopRight(), r.getBottomRight(), r.getBottomLeft() };
    drawSketchQuad (g, corners, width, alpha, seed);
}

void fillSketchHatch (juce::Graphics& g, juce::Rectangle<float> area, float spacing, float angleDegrees, float width,
                      float alpha, int seed)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || ! (spacing > 0.0f))
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    const int left = juce::roundToInt (area.getX()), top = juce::roundToInt (area.getY());
    const int right = juce::roundToInt (area.getRight()), bottom = juce::roundToInt (area.getBottom());
    g.reduceClipRegion (juce::Rectangle<int> (left, top, right - left, bottom - top));

    const float a = angleDegrees * pi / 180.0f;
    const float c = std::cos (a), s = std::sin (a);
    const float D = area.getWidth() + area.getHeight();
    const auto centre = area.getCentre();
    const juce::Point<float> half (D / 2.0f * c, D / 2.0f * s);

    // Each line is cut to the clip grown by more than half the width before it is stroked, so its
    // flat ends stay outside the clip and only the part that shows is rasterised (a line runs
    // w + h long, mostly outside a narrow bar).
    const auto reach = juce::Rectangle<float> ((float) left, (float) top, (float) (right - left), (float) (bottom - top))
                           .expanded (0.5f * width + 2.0f);

    auto stream = SketchStream::fromSeed (seed);
    for (float t = -D / 2.0f; t <= D / 2.0f; t += spacing)
    {
        const float r1 = stream.next();
        const float r2 = stream.next();
        const float off = t + (2.0f * r1 - 1.0f) * spacing * 0.2f;
        g.setColour (sketchInkAt ((0.7f + 0.3f * r2) * alpha));
        const juce::Point<float> p (centre.x - off * s, centre.y + off * c);
        juce::Line<float> line (p - half, p + half);
        if (clipLineToRectangle (line, reach))
            g.drawLine (line, width);
        // A spacing below the float resolution of t would never move it on.
        if (t + spacing <= t)
            break;
    }
}

namespace
{
    // The part [t0, t1] of the line a + t (b - a) that keeps more than `margin` inside every side of
    // the convex four-corner area p; false when no part does.
    bool partInside (const juce::Point<float> p[4], juce::Point<float> a, juce::Point<float> b, float margin, float& t0,
                     float& t1) noexcept
    {
        const auto centre = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
        const auto d = b - a;
        t0 = 0.0f;
        t1 = 1.0f;
        for (int i = 0; i < 4; ++i)
        {
            const auto side = p[(i + 1) % 4] - p[i];
            const float length = side.getDistanceFromOrigin();
            if (! (length > 0.0f))
                return false;
            auto inward = juce::Point<float> (-side.y, side.x) / length;
            if (inward.getDotProduct (centre - p[i]) < 0.0f)
                inward = -inward;
            const float need = margin - inward.getDotProduct (a - p[i]), rate = inward.getDotProduct (d);
            if (rate == 0.0f)
            {
                if (need > 0.0f)
                    return false;
            }
            else if (rate > 0.0f)
                t0 = juce::jmax (t0, need / rate);
            else
                t1 = juce::jmin (t1, need / rate);
        }
        return t0 < t1;
    }

    // A straight stroke with flat ends, as JUCE's stroker outlines one segment.
    void addFlatStroke (juce::Path& path, juce::Point<float> a, juce::Point<float> b, float halfWidth)
    {
        const auto d = b - a;
        const float length = d.getDistanceFromOrigin();
        if (! (length > 0.0f))
            return;
        const juce::Point<float> n (-d.y / length * halfWidth, d.x / length * halfWidth);
        path.startNewSubPath (a + n);
        path.lineTo (b + n);
        path.lineTo (b - n);
        path.lineTo (a - n);
        path.closeSubPath();
    }
}

void forEachSketchQuadHatchLine (const juce::Point<float> q[4], int count, bool alongFirstEdge, float width, float alpha,
                                 int seed, const juce::Point<float>* covered, const SketchPassSink& sink)
{
    auto stream = SketchStream::fromSeed (seed);
    const auto A = alongFirstEdge ? q[1] - q[0] : q[3] - q[0];
    const auto F0 = alongFirstEdge ? q[3] : q[1];
    const auto F1 = q[2];

    for (int i = 0; i < count; ++i)
    {
        const float t = ((float) i + 0.5f + 0.25f * stream.symmetric()) / (float) count;
        const float lean = 0.06f + 0.03f * stream.symmetric();
        const auto a = q[0] + A * (t - lean), b = F0 + (F1 - F0) * t + A * lean;
        // The part under the covered area (with its flat ends, by more than half the width and
        // its anti-aliased edge) is left out; the two pieces stay one fill.
        juce::Path segment;
        float t0 = 0.0f, t1 = 0.0f;
        if (covered != nullptr && partInside (covered, a, b, 0.5f * width + 0.5f, t0, t1))
        {
            addFlatStroke (segment, a, a + (b - a) * t0, 0.5f * width);
            addFlatStroke (segment, a + (b - a) * t1, b, 0.5f * width);
        }
        else
        {
            addFlatStroke (segment, a, b, 0.5f * width);
        }
        sink (&segment, {}, (0.75f + 0.25f * stream.next()) * alpha);
    }
}

void hatchSketchQuad (juce::Graphics& g, const juce::Point<float> q[4], int count, bool alongFirstEdge, float width,
                      float alpha, int seed, const juce::Point<float>* covered)
{
    if (count < 1)
        return;

    juce::Path shape;
    shape.startNewSubPath (q[0]);
    shape.lineTo (q[1]);
    shape.lineTo (q[2]);
    shape.lineTo (q[3]);
    shape.closeSubPath();

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (shape);
    forEachSketchQuadHatchLine (q, count, alongFirstEdge, width, alpha, seed, covered,
                                [&g] (const juce::Path* segment, juce::Rectangle<float>, float lineAlpha) {
                                    g.setColour (sketchInkAt (lineAlpha));
                                    g.fillPath (*segment);
                                });
}

void drawSketchArc (juce::Graphics& g, float cx, float cy, float radius, float fromRadians, float toRadians,
                    float width, float alpha, int seed)
{
    auto stream = SketchStream::fromSeed (seed);
    for (int i = 0; i < 2; ++i)
    {
        const float a = stream.symmetric();
        const float b = 0.06f * stream.symmetric();
        const float c = 0.04f * stream.symmetric();
        const float dy = stream.symmetric();
        const float dx = stream.symmetric();

        juce::Path path;
        path.addCentredArc (cx + dx, cy + dy, radius + a, radius - a, 0.0f, fromRadians + c, toRadians + b, true);
        g.setColour (sketchInkAt (i == 0 ? alpha : 0.5f * alpha));
        g.strokePath (path, pencil (i == 0 ? width : 0.7f * width));
    }
}

void drawSketchEllipse (juce::Graphics& g, juce::Rectangle<float> r, float width, float alpha, int seed)
{
    const float cx = r.getX() + r.getWidth() / 2.0f, cy = r.getY() + r.getHeight() / 2.0f;
    auto stream = SketchStream::fromSeed (seed);
    for (int i = 0; i < 2; ++i)
    {
        const float dx = 1.2f * stream.symmetric();
        const float dy = 1.2f * stream.symmetric();
        const float start = 6.28f * stream.next();
        const float ex = stream.symmetric();
        const float ey = stream.symmetric();
        const float rotation = 0.05f * stream.symmetric();

        // A little more than a full turn: the stroke overlaps itself where it began.
        juce::Path path;
        path.addCentredArc (cx + dx, cy + dy, r.getWidth() / 2.0f + ex, r.getHeight() / 2.0f + ey, rotation, start,
                            start + 6.28f + 0.35f, true);
        g.setColour (sketchInkAt (i == 0 ? alpha : 0.5f * alpha));
        g.strokePath (path, pencil (i == 0 ? width : 0.7f * width));
    }
}

int componentSeed (const juce::Component& c, int salt)
{
    const auto bounds = c.getBoundsInParent();
    const auto h = (uint32_t) c.getName().hashCode();
    const auto mixed = h ^ (uint32_t) salt ^ ((uint32_t) bounds.getY() * 19349663u)
                       ^ ((uint32_t) bounds.getWidth() * 83492791u) ^ ((uint32_t) bounds.getX() * 73856093u);
    return (int) mixed;
}

juce::Image makeSketchTexture()
{
    constexpr int size = 256;
    juce::Image image (juce::Image::ARGB, size, size, true);
    SketchStream stream { 0xD497D3F2u };

    {
        juce::Graphics g (image);
        for (int fibre = 0; fibre < 2600; ++fibre)
        {
            const float x0 = 256.0f * stream.next();
            const float y0 = 256.0f * stream.next();
            const float length = 5.0f + 16.0f * stream.next();
            const float angle = (7.0f * stream.symmetric() - 8.0f) * pi / 180.0f;
            const float alpha = 0.10f + 0.28f * stream.next();
            g.setColour (sketchInkAt (alpha));

            const float hx = std::cos (angle) * length / 2.0f, hy = std::sin (angle) * length / 2.0f;
            // Nine copies: a fibre that leaves one edge comes back in at the opposite one.
            for (const float ox : { -256.0f, 0.0f, 256.0f })
                for (const float oy : { -256.0f, 0.0f, 256.0f })
                {
                    const float thickness = 0.6f + 0.7f * stream.next();
                    g.drawLine (x0 - hx + ox, y0 - hy + oy, x0 + hx + ox, y0 + hy + oy, thickness);
                }
        }
    }

    // Grain: every pixel's ink is varied, and about 7 % of them (empty ones too) get a faint speck.
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float A = (float) pixels.getPixelColour (x, y).getAlpha();
            const float r = stream.next();
            float a = A / 255.0f * (0.55f + 0.7f * r);
            if (r > 0.93f)
                a += 0.12f;
            pixels.setPixelColour (x, y, sketchInkAt (a));
        }

    return image;
}

const juce::Image& getSketchTexture()
{
    static const juce::Image texture = makeSketchTexture();
    return texture;
}

void fillWithSketchTexture (juce::Graphics& g, const juce::Path& shape, float opacity, float angleDegrees)
{
    if (opacity <= 0.005f)
        return;
    const juce::Graphics::ScopedSaveState saved (g);
    g.setFillType (juce::FillType (getSketchTexture(), juce::AffineTransform::rotation (angleDegrees * pi / 180.0f)));
    g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));
    g.fillPath (shape);
}

juce::Image makeSketchPaper()
{
    juce::Image image (juce::Image::RGB, paperWidth, paperHeight, false);
    SketchStream stream { 0x3F62C222u };

    float grid[gridRows][gridColumns];
    for (auto& row : grid)
        for (auto& value : row)
            value = stream.symmetric();

    auto channel = [] (float v) { return (juce::uint8) juce::jlimit (0.0f, 255.0f, v); };

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < paperHeight; ++y)
    {
        const float gy = (float) y / 16.0f;
        const int iy = (int) gy;
        const float fy = gy - (float) iy;
        const float across = 2.0f * ((float) y / (float) paperHeight - 0.5f);
        const float vy = 0.7f * across * across;
        auto* line = pixels.getLinePointer (y);

        for (int x = 0; x < paperWidth; ++x)
        {
            const float gx = (float) x / 16.0f;
            const int ix = (int) gx;
            const float fx = gx - (float) ix;
            const float noise = (1.0f - fx) * (1.0f - fy) * grid[iy][ix] + fx * (1.0f - fy) * grid[iy][ix + 1]
                                + (1.0f - fx) * fy * grid[iy + 1][ix] + fx * fy * grid[iy + 1][ix + 1];
            const float r = stream.next();
            const float along = 2.0f * ((float) x / (float) paperWidth - 0.5f);
            const float vx = 0.5f * along * along;
            const float v = 5.0f * (2.0f * r - 1.0f) + 4.0f * noise + 242.0f - 10.0f * (vy + vx);

            auto* pixel = reinterpret_cast<juce::PixelRGB*> (line + x * pixels.pixelStride);
            pixel->setARGB (255, channel (v), channel (v - 1.5f), channel (v - 5.0f));
        }
    }

    return image;
}

} // namespace torvelin
