#pragma once

#include "editor/cube/CubeView.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// The SKETCH theme's cube: a pencil drawing on the paper. A hatched shadow and a table line under
// it, cells in graphite, stickers in pencil tones (never the palette's colours) with hatching,
// short strokes, heavy edges and glints. Every stroke's jitter is seeded by a constant or by the
// sticker's index, so a sticker keeps its hand-drawn look on every repaint and as it turns.
namespace torvelin
{

// The pencil darkness of each cube colour id.
float sketchTone (int colour) noexcept;

// The ground under the cube of a view of width x height: a hatched shadow, scribbles and the table
// line.
void drawSketchGround (juce::Graphics&, int width, int height);

// One fill of the faces' drawing, written down for tests: its outline in view coordinates, its
// colour (solid) or a paper-and-ink patch (not solid, transparent black), and the bounds of the
// shape it is clipped to (empty when none).
struct SketchMark
{
    juce::Path path;
    juce::Colour colour;
    bool solid = false;
    juce::Rectangle<float> clip;
};

// The SKETCH faces' picture: premultiplied ARGB over the device pixels the faces can touch, with
// its own coverage rasteriser. A face costs some 45 pencil fills, most through a clip; JUCE builds
// an edge table per fill and intersects it with the clip's, which cost more than the pixels.
// Here a fill's coverage is the exact area of each pixel inside its outline (signed-area
// accumulation along each row), a clip is a coverage mask multiplied in, and the pixels blend
// as JUCE blends a solid colour or an image at an alpha level: the same picture up to the
// anti-aliasing's rounding. The layer is drawn over the ground once.
class SketchLayer
{
public:
    // Coverage 0..1 of the layer's pixels in `area` (layer pixels), row by row.
    struct Mask
    {
        juce::Rectangle<int> area;
        std::vector<float> cover;

        float at (int x, int y) const noexcept
        {
            return area.contains (x, y) ? cover[(size_t) ((y - area.getY()) * area.getWidth() + x - area.getX())] : 0.0f;
        }
    };

    SketchLayer (juce::Rectangle<int> devicePixels, float pixelScale)
        : origin (devicePixels.getPosition()), scale (pixelScale),
          image (juce::Image::ARGB, juce::jmax (1, devicePixels.getWidth()), juce::jmax (1, devicePixels.getHeight()), true),
          pixels (image, juce::Image::BitmapData::readWrite)
    {
    }

    float getScale() const noexcept { return scale; }
    juce::Point<int> getOrigin() const noexcept { return origin; }
    const juce::Image& getImage() const noexcept { return image; }

    juce::PixelARGB* row (int y) const noexcept { return reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y)); }

    // The coverage of `shape` (every sub-path adding, as under the non-zero rule for outlines
    // that do not wind over themselves), less that of `minus` when given (a shape inside it).
    void coverage (const juce::Path& shape, const juce::Path* minus, Mask& mask)
    {
        segments.clear();
        addSegments (shape, 1.0f);
        if (minus != nullptr)
            addSegments (*minus, -1.0f);
        const auto area = rasterise ([&mask] (juce::Rectangle<int> bounds) {
            mask.area = bounds;
            mask.cover.assign ((size_t) (bounds.getWidth() * bounds.getHeight()), 0.0f);
        }, [&mask] (int y, int x, int count, const float* cover) {
            std::copy (cover, cover + count,
                       mask.cover.data() + (size_t) ((y - mask.area.getY()) * mask.area.getWidth() + x - mask.area.getX()));
        });
        if (area.isEmpty())
        {
            mask.area = {};
            mask.cover.clear();
        }
    }

    // Blends `colour` at each pixel's coverage of `shape` (times the clip's, when given).
    void fill (const juce::Path& shape, juce::Colour colour, const Mask* clip)
    {
        segments.clear();
        addSegments (shape, 1.0f);
        const auto source = colour.getPixelARGB(); // premultiplied
        rasterise ([] (juce::Rectangle<int>) {}, [&] (int y, int x, int count, const float* cover) {
            auto* line = row (y);
            if (clip == nullptr)
            {
                for (int i = 0; i < count; ++i)
                    put (line[x + i], source, (juce::uint32) (cover[i] * 255.0f + 0.5f));
                return;
            }
            const auto& a = clip->area;
            if (y < a.getY() || y >= a.getBottom())
                return;
            const int from = juce::jmax (x, a.getX()), to = juce::jmin (x + count, a.getRight());
            const float* clipCover = clip->cover.data() + (size_t) ((y - a.getY()) * a.getWidth()) - a.getX();
            for (int i = from; i < to; ++i)
                put (line[i], source, (juce::uint32) (cover[i - x] * clipCover[i] * 255.0f + 0.5f));
        });
    }

    // Blends `colour` at the mask's coverage.
    void blend (const Mask& mask, juce::Colour colour)
    {
        const auto source = colour.getPixelARGB(); // premultiplied
        const auto& a = mask.area;
        for (int y = a.getY(); y < a.getBottom(); ++y)
        {
            auto* line = row (y);
            const float* cover = mask.cover.data() + (size_t) ((y - a.getY()) * a.getWidth()) - a.getX();
            for (int x = a.getX(); x < a.getRight(); ++x)
                put (line[x], source, (juce::uint32) (cover[x] * 255.0f + 0.5f));
        }
    }

private:
    struct Segment { float x0, y0, x1, y1, sign; };

    // As JUCE blends a solid colour at a coverage level: in full from 255 on.
    static void put (juce::PixelARGB& pixel, const juce::PixelARGB& source, juce::uint32 level) noexcept
    {
        if (level >= 255)
            pixel.blend (source);
        else if (level > 0)
            pixel.blend (source, level);
    }

    void addSegments (const juce::Path& path, float sign)
    {
        // Each sub-path adds (or takes away) its area whichever way it winds.
        const size_t first = segments.size();
        float area = 0.0f;
        auto endSubPath = [&] (size_t from) {
            // A row's area runs positive right of a downward edge, which is the left edge of
            // a shape with negative shoelace area in these (y down) coordinates.
            const float direction = area <= 0.0f ? sign : -sign;
            for (size_t i = from; i < segments.size(); ++i)
                segments[i].sign = direction;
            area = 0.0f;
        };
        size_t subPathStart = first;
        const auto toLayerPixels = juce::AffineTransform::scale (scale).translated ((float) -origin.x, (float) -origin.y);
        for (juce::PathFlatteningIterator it (path, toLayerPixels); it.next();)
        {
            segments.push_back ({ it.x1, it.y1, it.x2, it.y2, 0.0f });
            area += it.x1 * it.y2 - it.x2 * it.y1;
            if (it.closesSubPath)
            {
                endSubPath (subPathStart);
                subPathStart = segments.size();
            }
        }
        endSubPath (subPathStart);
    }

    // Rasterises the segments within the layer: `begin` gets the bounds (layer pixels), then
    // `span` each row's run of coverage (y, first x, count, coverage 0..1). Only the cells a
    // row's edges touch are summed: left of them the coverage is 0, and right of them it is
    // back to 0, as every closed outline crosses a row as often down as up. The area buffer is
    // left all 0 for the next fill.
    template <typename Begin, typename Span>
    juce::Rectangle<int> rasterise (Begin&& begin, Span&& span)
    {
        if (segments.empty())
            return {};
        float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
        float top = left, bottom = right;
        for (const auto& s : segments)
        {
            left = juce::jmin (left, s.x0, s.x1);
            right = juce::jmax (right, s.x0, s.x1);
            top = juce::jmin (top, s.y0, s.y1);
            bottom = juce::jmax (bottom, s.y0, s.y1);
        }
        const int x0 = juce::jmax (0, (int) std::floor (left)), x1 = juce::jmin (image.getWidth(), (int) std::ceil (right));
        const int y0 = juce::jmax (0, (int) std::floor (top)), y1 = juce::jmin (image.getHeight(), (int) std::ceil (bottom));
        if (x1 <= x0 || y1 <= y0)
            return {};
        const juce::Rectangle<int> bounds (x0, y0, x1 - x0, y1 - y0);
        begin (bounds);

        // Each row's signed area, cell by cell, two cells more than the row (an edge's area
        // reaches one cell past its right end); a running sum along the row gives the coverage.
        const int w = x1 - x0, h = y1 - y0, stride = w + 2;
        if (acc.size() < (size_t) (stride * h))
            acc.resize ((size_t) (stride * h), 0.0f);
        rowFrom.assign ((size_t) h, std::numeric_limits<int>::max());
        rowTo.assign ((size_t) h, -1);
        rowCover.resize ((size_t) w);
        for (const auto& s : segments)
            addLine (s.x0 - (float) x0, s.y0 - (float) y0, s.x1 - (float) x0, s.y1 - (float) y0, s.sign, w, h, stride);

        for (int y = 0; y < h; ++y)
        {
            const int from = rowFrom[(size_t) y], to = rowTo[(size_t) y];
            if (to < from)
                continue;
            float* a = acc.data() + (size_t) (y * stride);
            const int end = juce::jmin (to, w - 1);
            float sum = 0.0f;
            for (int x = from; x <= end; ++x)
            {
                sum += a[x];
                rowCover[(size_t) (x - from)] = juce::jlimit (0.0f, 1.0f, sum);
            }
            std::fill (a + from, a + to + 1, 0.0f);
            if (end >= from)
                span (y + y0, x0 + from, end - from + 1, rowCover.data());
        }
        return bounds;
    }

    // The signed area the line adds to the cells of each row it crosses, x kept within the
    // rows (a part left of them covers their first cell on, one right of them nothing).
    void addLine (float ax, float ay, float bx, float by, float sign, int w, int h, int stride)
    {
        if (ay == by)
            return;
        float direction = sign;
        if (ay > by)
        {
            std::swap (ax, bx);
            std::swap (ay, by);
            direction = -direction;
        }
        const float limit = (float) w;
        const float dxdy = (bx - ax) / (by - ay);
        const int firstRow = juce::jmax (0, (int) std::floor (ay)), endRow = juce::jmin (h, (int) std::ceil (by));
        for (int y = firstRow; y < endRow; ++y)
        {
            const float top = juce::jmax ((float) y, ay), bottom = juce::jmin ((float) (y + 1), by);
            const float dy = bottom - top;
            if (dy <= 0.0f)
                continue;
            const float xa = juce::jlimit (0.0f, limit, ax + (top - ay) * dxdy);
            const float xb = juce::jlimit (0.0f, limit, ax + (bottom - ay) * dxdy);
            float* line = acc.data() + (size_t) (y * stride);
            const float d = dy * direction;
            const float lo = juce::jmin (xa, xb), hi = juce::jmax (xa, xb);
            const float loFloor = std::floor (lo);
            const int i0 = (int) loFloor;
            const int i1 = (int) std::ceil (hi);
            rowFrom[(size_t) y] = juce::jmin (rowFrom[(size_t) y], i0);
            rowTo[(size_t) y] = juce::jmax (rowTo[(size_t) y], juce::jmax (i1, i0 + 1));
            if (i1 <= i0 + 1)
            {
                // Within one cell: the part right of the line's mean x covers it.
                const float mid = 0.5f * (xa + xb) - loFloor;
                line[i0] += d * (1.0f - mid);
                line[i0 + 1] += d * mid;
                continue;
            }
            // Across several cells: the area grows as a ramp from lo to hi.
            const float inverse = 1.0f / (hi - lo);
            const float f0 = lo - loFloor;
            const float a0 = 0.5f * inverse * (1.0f - f0) * (1.0f - f0);
            const float f1 = hi - (float) i1 + 1.0f;
            const float am = 0.5f * inverse * f1 * f1;
            line[i0] += d * a0;
            if (i1 == i0 + 2)
            {
                line[i0 + 1] += d * (1.0f - a0 - am);
            }
            else
            {
                const float a1 = inverse * (1.5f - f0);
                line[i0 + 1] += d * (a1 - a0);
                for (int i = i0 + 2; i < i1 - 1; ++i)
                    line[i] += d * inverse;
                const float a2 = a1 + (float) (i1 - i0 - 3) * inverse;
                line[i1 - 1] += d * (1.0f - a2 - am);
            }
            line[i1] += d * am;
        }
    }

    juce::Point<int> origin;
    float scale;
    juce::Image image;
    juce::Image::BitmapData pixels;
    std::vector<Segment> segments;
    std::vector<float> acc, rowCover;
    std::vector<int> rowFrom, rowTo; // the cells of each row an edge touched
};

// The whole SKETCH cube: the ground (drawn also for an empty face list), then the faces in list
// order. The ground depends on the size alone and is kept in `ground` at g's pixel scale (remade
// when it does not match), since its long flat strokes cost more than a blit. The faces are drawn
// into a layer of their own and that is drawn over the ground; `marks`, when given, receives
// every fill made in it.
void paintSketchCube (juce::Graphics&, const std::vector<CubeFaceView>& faces, int width, int height,
                      juce::Image& ground, std::vector<SketchMark>* marks = nullptr);

} // namespace torvelin
