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

juce::Colour sketchInkAt (float alpha)
{
    return sketchInk.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

void drawSketchLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float width, float alpha,
                     int seed, int passes)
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
        g.setColour (sketchInkAt (i == 0 ? alpha : 0.55f * alpha));
        if (start == end)
        {
            // A curve of zero length with round ends is a dot; JUCE's stroker draws nothing for it.
            g.fillEllipse (start.x - passWidth / 2.0f, start.y - passWidth / 2.0f, passWidth, passWidth);
            continue;
        }

        juce::Path path;
        path.startNewSubPath (start);
        path.quadraticTo (control, end);
        g.strokePath (path, pencil (passWidth));
    }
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

void hatchSketchQuad (juce::Graphics& g, const juce::Point<float> q[4], int count, bool alongFirstEdge, float width,
                      float alpha, int seed)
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

    auto stream = SketchStream::fromSeed (seed);
    const auto A = alongFirstEdge ? q[1] - q[0] : q[3] - q[0];
    const auto F0 = alongFirstEdge ? q[3] : q[1];
    const auto F1 = q[2];

    for (int i = 0; i < count; ++i)
    {
        const float t = ((float) i + 0.5f + 0.25f * stream.symmetric()) / (float) count;
        const float lean = 0.06f + 0.03f * stream.symmetric();
        juce::Path segment;
        segment.startNewSubPath (q[0] + A * (t - lean));
        segment.lineTo (F0 + (F1 - F0) * t + A * lean);
        g.setColour (sketchInkAt ((0.75f + 0.25f * stream.next()) * alpha));
        g.strokePath (segment, juce::PathStrokeType (width));
    }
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
