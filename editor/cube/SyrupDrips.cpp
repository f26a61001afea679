#include "editor/cube/SyrupDrips.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

namespace torvelin
{

namespace
{
    constexpr int layoutSeed = 4242;
    constexpr float maxStep = 0.05f;
    constexpr float dropFloor = 12.0f; // drops further below the rim than this are gone
    constexpr float gravity = 16.0f;

    const juce::Colour filmColour { 0xffff6a00 };  // red: full coverage; green 106: a thin film
    const juce::Colour syrupColour { 0xffffff00 }; // full coverage at full height

    bool isStrand (int i) noexcept { return i == 4 || i == 11; }

    juce::Rectangle<float> unite (juce::Rectangle<float> a, juce::Rectangle<float> b) noexcept
    {
        if (b.isEmpty())
            return a;
        if (a.isEmpty())
            return b;
        return a.getUnion (b);
    }

    // Points along a polyline by arc length.
    struct RimWalk
    {
        const std::vector<juce::Point<float>>& points;
        std::vector<float> lengths;
        float total = 0.0f;

        explicit RimWalk (const std::vector<juce::Point<float>>& p) : points (p)
        {
            lengths.resize (p.size(), 0.0f);
            for (size_t i = 1; i < p.size(); ++i)
                lengths[i] = lengths[i - 1] + p[i].getDistanceFrom (p[i - 1]);
            total = lengths.back();
        }

        juce::Point<float> at (float s) const noexcept
        {
            const size_t last = points.size() - 1;
            size_t m = 1;
            while (m < last && lengths[m] < s)
                ++m;
            const float f = (s - lengths[m - 1]) / std::max (lengths[m] - lengths[m - 1], 0.001f);
            return points[m - 1] + (points[m] - points[m - 1]) * f;
        }
    };

    std::atomic<int> tableBuilds { 0 };
}

//==============================================================================
SyrupDrips::SyrupDrips()
{
    juce::Random layout (layoutSeed);
    drips.resize (numDrips);
    for (int i = 0; i < numDrips; ++i)
    {
        auto& d = drips[(size_t) i];
        const float r1 = layout.nextFloat(), r2 = layout.nextFloat(), r3 = layout.nextFloat(), r4 = layout.nextFloat();
        d.position = ((float) i + 0.5f) / (float) numDrips + (r1 - 0.5f) * 0.04f;
        if (isStrand (i))
        {
            d.width = 0.06f + 0.02f * r2;
            d.rest = 2.4f + 0.6f * r3;
        }
        else
        {
            d.width = 0.08f + 0.09f * r2;
            d.rest = i % 4 == 1 ? 0.55f + 0.5f * r3 : 0.12f + 0.3f * r3;
        }
        d.length = (0.6f + 0.4f * r4) * d.rest;
    }
}

void SyrupDrips::kick (bool quick)
{
    const float g = quick ? 0.45f : 1.0f;
    for (auto& d : drips)
    {
        const float r1 = random.nextFloat(), r2 = random.nextFloat();
        d.swingVelocity += (r1 - 0.5f) * 5.0f * g;
        d.impulse += (0.4f + 0.9f * r2) * g * (0.5f + 0.5f * d.length);
    }
}

void SyrupDrips::drag (float dx)
{
    const float push = juce::jlimit (-3.0f, 3.0f, -0.02f * dx);
    for (auto& d : drips)
        d.swingVelocity += push;
}

void SyrupDrips::step (float dt)
{
    dt = std::isnan (dt) ? 0.0f : juce::jlimit (0.0f, maxStep, dt);
    const float c = std::exp (-2.5f * dt);

    for (auto& d : drips)
    {
        d.swingVelocity += (-38.0f * d.swing - 2.6f * d.swingVelocity) * dt;
        d.swing += d.swingVelocity * dt;

        d.impulse *= c;
        d.length += ((d.rest - d.length) * 0.35f + d.impulse) * dt;

        const float theta = 0.35f * d.swing;
        const float tipX = std::sin (theta) * d.length;
        const float tipY = std::cos (theta) * d.length + 0.08f + 0.4f * d.width;
        if (d.length > 1.55f * d.rest + 0.5f)
        {
            // Stretched too far: the end snaps off with the drip's own speed.
            drops.push_back ({ tipX, tipY, 0.08f * d.swingVelocity, 0.6f * d.impulse, 0.95f * d.width, d.position });
            d.impulse = 0.0f;
            d.length = 0.45f * d.rest;
        }
        else if (d.rest > 2.0f && d.length > 0.97f * d.rest)
        {
            // A long strand at full length lets a drop go now and then (0.15 a second).
            if (random.nextFloat() < 0.15f * dt)
            {
                drops.push_back ({ tipX, tipY, 0.0f, 0.3f, 0.8f * d.width, d.position });
                d.length = 0.7f * d.rest;
            }
        }
        d.length = std::max (d.length, 0.05f);
    }

    for (auto& drop : drops)
    {
        drop.vy += gravity * dt;
        drop.x += drop.vx * dt;
        drop.y += drop.vy * dt;
    }
    drops.erase (std::remove_if (drops.begin(), drops.end(), [] (const SyrupDrop& d) { return d.y > dropFloor; }),
                 drops.end());
}

//==============================================================================
std::vector<juce::Point<float>> makeSyrupRim (const juce::Point<float> corners[4], const bool edgeVisible[4])
{
    std::vector<juce::Point<float>> rim;
    for (int k = 0; k < 4; ++k)
    {
        if (! edgeVisible[k] || edgeVisible[(k + 3) % 4])
            continue;
        rim.push_back (corners[k]);
        for (int e = k; edgeVisible[e % 4] && rim.size() < 5; ++e)
            rim.push_back (corners[(e + 1) % 4]);
        break;
    }
    if (rim.size() >= 2 && rim.front().x > rim.back().x)
        std::reverse (rim.begin(), rim.end());
    return rim;
}

juce::Rectangle<float> SyrupDrips::drawMask (juce::Graphics& g, const std::vector<juce::Point<float>>& rim, float u,
                                             const juce::Path& topFace, bool topFaceVisible) const
{
    if (rim.size() < 2)
        return {};

    juce::Rectangle<float> bounds;
    if (topFaceVisible)
    {
        g.setColour (filmColour);
        g.fillPath (topFace);
        bounds = topFace.getBounds();
    }

    const RimWalk walk (rim);
    const float T = walk.total;
    g.setColour (syrupColour);

    // The band: the rim raised a little, back along a wavy lower edge.
    {
        juce::Path band;
        band.startNewSubPath (walk.at (0.0f).translated (0.0f, -0.05f * u));
        for (int t = 1; t <= 40; ++t)
            band.lineTo (walk.at ((float) t / 40.0f * T).translated (0.0f, -0.05f * u));
        for (int n = 40; n >= 0; --n)
        {
            const float w = (float) n / 40.0f;
            const float drop = (0.11f + 0.035f * std::sin (21.0f * w) + 0.025f * std::sin (49.0f * w + 1.0f)) * u;
            band.lineTo (walk.at (w * T).translated (0.0f, drop));
        }
        band.closeSubPath();
        const auto rounded = band.createPathWithRoundedCorners (0.05f * u);
        g.fillPath (rounded);
        bounds = unite (bounds, rounded.getBounds());
    }

    // The drips: wide at the root, thinning, swelling by 40 % near the end, ending in a point.
    for (const auto& d : drips)
    {
        const auto p0 = walk.at (d.position * T);
        const float theta = 0.35f * d.swing;
        const float E = d.length * u, B = d.width * u, D = 0.08f * d.swing * d.length * u;
        const juce::Point<float> dir (std::sin (theta), std::cos (theta)), side (std::cos (theta), -std::sin (theta));
        const auto p1 = p0 + dir * (0.5f * E) + side * D;
        const auto p2 = p0 + dir * (E + 0.08f * u);

        auto spine = [&] (float t) { return p0 * ((1 - t) * (1 - t)) + p1 * (2 * (1 - t) * t) + p2 * (t * t); };
        auto halfWidth = [&] (float t) {
            const float root = 1.0f - t, swell = (t - 0.82f) / 0.12f;
            return B * (0.5f + 1.3f * root * root * root * root) * (1.0f + 0.4f * std::exp (-swell * swell))
                   * std::sqrt (juce::jlimit (0.0f, 1.0f, root / 0.22f));
        };

        juce::Path outline;
        outline.startNewSubPath (spine (0.0f) - side * halfWidth (0.0f));
        for (int i = 1; i <= 24; ++i)
        {
            const float t = (float) i / 24.0f;
            outline.lineTo (spine (t) - side * halfWidth (t));
        }
        for (int i = 24; i >= 0; --i)
        {
            const float t = (float) i / 24.0f;
            outline.lineTo (spine (t) + side * halfWidth (t));
        }
        outline.closeSubPath();
        g.fillPath (outline);
        bounds = unite (bounds, outline.getBounds());
    }

    for (const auto& drop : drops)
    {
        const auto r = walk.at (juce::jlimit (0.0f, 1.0f, drop.position) * T);
        const float w = drop.size * u;
        const juce::Rectangle<float> blob (r.x + drop.x * u - 0.75f * w, r.y + drop.y * u - 1.15f * w, 1.5f * w, 2.1f * w);
        g.fillEllipse (blob);
        bounds = unite (bounds, blob);
    }
    return bounds;
}

//==============================================================================
const float* syrupAbsorptionTable() noexcept
{
    static const auto table = [] {
        ++tableBuilds;
        std::array<float, 257 * 3> t {};
        for (int i = 0; i <= 256; ++i)
        {
            const double h = i / 256.0;
            t[(size_t) i * 3 + 0] = (float) std::exp (-2.04 * h);
            t[(size_t) i * 3 + 1] = (float) std::exp (-5.78 * h);
            t[(size_t) i * 3 + 2] = (float) std::exp (-0.85 * h);
        }
        return t;
    }();
    return table.data();
}

int absorptionTableBuilds() noexcept
{
    return tableBuilds.load();
}

namespace
{
    // One box blur of 2b + 1 along a row, indices clamped to the row's ends.
    template <typename Sum>
    void blurRow (const Sum* in, Sum* out, int cols, int b) noexcept
    {
        Sum sum = 0;
        for (int j = -b; j <= b; ++j)
            sum += in[juce::jlimit (0, cols - 1, j)];
        // The window leaves the row's start clamped, runs free in the middle and enters the clamped
        // end: three loops without a clamp inside.
        const int freeFrom = std::min (b, cols), freeTo = std::max (freeFrom, cols - b - 1);
        int x = 0;
        for (; x < freeFrom; ++x)
        {
            out[x] = sum;
            sum += in[std::min (x + b + 1, cols - 1)];
            sum -= in[0];
        }
        for (; x < freeTo; ++x)
        {
            out[x] = sum;
            sum += in[x + b + 1];
            sum -= in[x - b];
        }
        for (; x < cols; ++x)
        {
            out[x] = sum;
            sum += in[cols - 1];
            sum -= in[std::max (x - b, 0)];
        }
    }

    // One box blur of 2b + 1 down the columns, indices clamped to the first and last row. It runs
    // row by row with one window sum per column, so every pass reads the rows in memory order.
    template <typename Sum, typename Store>
    void blurColumns (const Sum* in, Sum* window, int cols, int rows, int b, Store&& store) noexcept
    {
        const size_t stride = (size_t) cols;
        std::fill (window, window + cols, Sum { 0 });
        for (int j = -b; j <= b; ++j)
        {
            const Sum* row = in + (size_t) juce::jlimit (0, rows - 1, j) * stride;
            for (int x = 0; x < cols; ++x)
                window[x] += row[x];
        }
        for (int y = 0; y < rows; ++y)
        {
            const Sum* entering = in + (size_t) std::min (y + b + 1, rows - 1) * stride;
            const Sum* leaving = in + (size_t) std::max (y - b, 0) * stride;
            const size_t row = (size_t) y * stride;
            for (int x = 0; x < cols; ++x)
            {
                store (row + (size_t) x, window[x]);
                window[x] += entering[x] - leaving[x]; // modulo 2^n: the window itself never wraps
            }
        }
    }

    // The syrup heights 0..1 of the mask's green: three box blurs of 2b + 1 along the rows and three
    // down the columns, indices clamped to the area's edges (the two directions are independent, so
    // their order does not change a sum). The heights are whole bytes, so the window sums are kept
    // as exact integers (Sum holds 255 (2b + 1)^6): a flat stretch of syrup stays exactly flat, and
    // its surface has no slope to shade.
    template <typename Sum>
    void blurredHeights (const juce::Image::BitmapData& mask, int cols, int rows, int b, std::vector<Sum>& h,
                         std::vector<Sum>& tmp, std::vector<Sum>& window, float* height)
    {
        const size_t count = (size_t) cols * (size_t) rows;
        if (h.size() < count)
            h.resize (count);
        if (tmp.size() < count)
            tmp.resize (count);
        if (window.size() < (size_t) cols)
            window.resize ((size_t) cols);

        const size_t stride = (size_t) cols;
        for (int y = 0; y < rows; ++y)
        {
            const auto* mp = reinterpret_cast<const juce::PixelARGB*> (mask.getLinePointer (y));
            Sum* a = h.data() + (size_t) y * stride;
            Sum* t = tmp.data() + (size_t) y * stride;
            for (int x = 0; x < cols; ++x)
                a[x] = mp[x].getGreen();
            blurRow (a, t, cols, b);
            blurRow (t, a, cols, b);
            blurRow (a, t, cols, b);
        }
        auto into = [] (Sum* out) { return [out] (size_t i, Sum sum) { out[i] = sum; }; };
        blurColumns (tmp.data(), window.data(), cols, rows, b, into (h.data()));
        blurColumns (h.data(), window.data(), cols, rows, b, into (tmp.data()));

        // The last pass gives the heights straight away.
        const double side = 2.0 * b + 1.0;
        const double norm = 1.0 / (255.0 * side * side * side * side * side * side);
        blurColumns (tmp.data(), window.data(), cols, rows, b, [height, norm] (size_t i, Sum sum) {
            height[i] = (float) ((double) sum * norm);
        });
    }

    // exp(-v / m), or 0 once v / m passes 9 (the highlight is gone there). Most lobes are far
    // past 9: they are told apart without the division (9.001 keeps clear of its rounding).
    inline float glossLobe (float v, float m) noexcept
    {
        if (v > 9.001f * m)
            return 0.0f;
        const float x = v / m;
        return x <= 9.0f ? std::exp (-x) : 0.0f;
    }

    // To the nearest integer, halves away from zero.
    inline int roundOff (float v) noexcept
    {
        return (int) (v + (v >= 0.0f ? 0.5f : -0.5f));
    }

    inline uint8_t toByte (float x) noexcept
    {
        return (uint8_t) juce::jlimit (0, 255, roundOff (255.0f * x));
    }

    // The surface light for a normal: Fresnel, sky and every highlight but the one that depends on
    // the place in the area.
    struct SurfaceLight
    {
        float F, sky[3], gloss, placeGloss; // placeGloss: the weight of the placed highlight
    };

    SurfaceLight surfaceLight (float nx, float ny, float nz) noexcept
    {
        SurfaceLight l;
        const float rx = 2.0f * nz * nx, ry = -2.0f * nz * ny;
        const float sky = juce::jlimit (0.0f, 1.0f, ry + 0.25f);
        const bool flat = 2.0f * nz * nz - 1.0f > 0.99f;
        const float q = juce::jlimit (0.0f, 1.0f, 1.0f - 1.5f * std::abs (ry));
        const float s1 = flat ? 0.0f : glossLobe ((ry - 0.05f) * (ry - 0.05f) + (rx + 0.05f) * (rx + 0.05f), 0.004f);
        const float s2 = glossLobe ((ry - 0.15f) * (ry - 0.15f) + (rx - 0.55f) * (rx - 0.55f), 0.01f);
        const float s3 = glossLobe ((ry - 0.42f) * (ry - 0.42f) + (rx + 0.32f) * (rx + 0.32f), 0.018f);
        const float s4 = glossLobe ((rx + 0.42f) * (rx + 0.42f), 0.012f);
        const float s5 = glossLobe ((rx + 0.3f) * (rx + 0.3f), 0.06f);
        const float edge = 1.0f - nz;
        l.F = 0.03f + 0.9f * edge * edge * edge;
        l.sky[0] = 0.07f + 0.62f * sky;
        l.sky[1] = 0.03f + 0.55f * sky;
        l.sky[2] = 0.12f + 0.8f * sky;
        l.gloss = (1.3f * s4 + 0.35f * s5) * q + 2.6f * s3 + 1.2f * s2 + 0.25f * s1;
        const float nz2 = nz * nz, nz4 = nz2 * nz2;
        l.placeGloss = 0.22f * nz4 * nz4;
        return l;
    }
}

void shadeSyrup (juce::Image& cube, const juce::Image& mask, juce::Rectangle<int>& area, float k, SyrupBuffers& buffers)
{
    area = area.getIntersection (cube.getBounds()).getIntersection (mask.getBounds());
    if (area.isEmpty())
        return;

    const int cols = area.getWidth(), rows = area.getHeight();
    const size_t count = (size_t) cols * (size_t) rows;
    if (buffers.height.size() < count)
        buffers.height.resize (count);
    if (buffers.pixels.size() < count)
        buffers.pixels.resize (count);

    float* height = buffers.height.data();
    uint32_t* pixels = buffers.pixels.data();

    // The faces as they are, for the refraction (the shading writes over them).
    {
        const juce::Image::BitmapData c (cube, area.getX(), area.getY(), cols, rows, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < rows; ++y)
        {
            const auto* cp = reinterpret_cast<const juce::PixelARGB*> (c.getLinePointer (y));
            uint32_t* row = pixels + (size_t) y * (size_t) cols;
            for (int x = 0; x < cols; ++x)
                row[x] = cp[x].getNativeARGB(); // 0xAARRGGBB
        }
    }

    // The heights from the mask's green; the coverage (red) is read from the mask where it is
    // shaded. Half-size sums (half the memory to stream) while 255 (2b + 1)^6 fits in them.
    const juce::Image::BitmapData m (mask, area.getX(), area.getY(), cols, rows);
    const int b = std::max (1, roundOff (0.6f * k));
    const double side = 2.0 * b + 1.0;
    if (255.0 * side * side * side * side * side * side <= (double) std::numeric_limits<uint32_t>::max())
        blurredHeights (m, cols, rows, b, buffers.sums32, buffers.blur32, buffers.window32, height);
    else
        blurredHeights (m, cols, rows, b, buffers.heightSums, buffers.blur, buffers.window, height);

    const float* table = syrupAbsorptionTable();
    if (rows <= 2)
        return;

    // The highlight at the upper left of the area depends on the place only: one term per row and
    // one per column.
    std::vector<float>& place = buffers.place;
    if (place.size() < (size_t) (rows + cols))
        place.resize ((size_t) (rows + cols));
    float* rowTerm = place.data();
    float* colTerm = place.data() + rows;
    for (int y = 0; y < rows; ++y)
    {
        const float a = (float) y / (float) rows - 0.22f;
        rowTerm[y] = 2.0f * a * a;
    }
    for (int x = 0; x < cols; ++x)
    {
        const float d = (float) x / (float) cols - 0.36f;
        colTerm[x] = d * d;
    }

    const float liquid[3] = { 0.58f * 0.6f, 0.16f * 0.6f, 0.98f * 0.6f };
    const float relief = 0.5f * 2.6f * k;
    const float bend = 0.9f * k;
    const SurfaceLight still = surfaceLight (0.0f, 0.0f, 1.0f); // a flat stretch, looked at straight
    // A pixel's alpha 0..1 and its unpremultiplying factor, per alpha byte.
    float alphaOf[256], unpremultiplyOf[256];
    for (int i = 0; i < 256; ++i)
    {
        alphaOf[i] = (float) i / 255.0f;
        unpremultiplyOf[i] = i > 0 ? 1.0f / (255.0f * alphaOf[i]) : 0.0f; // 0: never used (alpha below 0.01)
    }

    juce::Image::BitmapData out (cube, area.getX(), area.getY(), cols, rows, juce::Image::BitmapData::readWrite);
    for (int y = 1; y <= rows - 2; ++y)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
        const auto* coverage = reinterpret_cast<const juce::PixelARGB*> (m.getLinePointer (y));
        for (int x = 1; x <= cols - 2; ++x)
        {
            const size_t i = (size_t) y * (size_t) cols + (size_t) x;
            // Below 0.004 (red 0 or 1) there is no syrup to shade.
            const int red = coverage[x].getRed();
            if (red < 2)
                continue;
            const float a = red / 255.0f;

            const float h = height[i];
            const float gx = -(height[i + 1] - height[i - 1]) * relief;
            const float gy = -(height[i + (size_t) cols] - height[i - (size_t) cols]) * relief;

            int sx = x, sy = y;
            SurfaceLight light;
            if (gx == 0.0f && gy == 0.0f)
            {
                light = still;
            }
            else
            {
                const float nz = 1.0f / std::sqrt (1.0f + gx * gx + gy * gy);
                const float nx = gx * nz, ny = gy * nz;
                // Refraction: the faces seen through the syrup, bent by its surface.
                sx = juce::jlimit (0, cols - 1, x + roundOff (bend * nx));
                sy = juce::jlimit (0, rows - 1, y + roundOff (bend * ny));
                light = surfaceLight (nx, ny, nz);
            }

            const uint32_t src = pixels[(size_t) sy * (size_t) cols + (size_t) sx];
            const float Z = alphaOf[src >> 24];
            float refracted[3] = { 0.03f, 0.01f, 0.06f };
            if (Z > 0.01f)
            {
                const float unpremultiply = unpremultiplyOf[src >> 24];
                refracted[0] = (float) ((src >> 16) & 0xffu) * unpremultiply;
                refracted[1] = (float) ((src >> 8) & 0xffu) * unpremultiply;
                refracted[2] = (float) (src & 0xffu) * unpremultiply;
            }

            const float film = h < 0.6f ? 1.0f : 0.4f;
            const float S = light.gloss + light.placeGloss * glossLobe (rowTerm[y] + colTerm[x], 0.03f) * film;
            const float gloss[3] = { S, 0.92f * S, S };

            const float* t = table + (size_t) juce::jlimit (0, 256, (int) (256.0f * h)) * 3;
            float result[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                const float value = (1.0f - light.F) * ((1.0f - t[ch]) * liquid[ch] + t[ch] * refracted[ch])
                                    + light.F * light.sky[ch] + gloss[ch];
                result[ch] = (1.0f - a) * refracted[ch] * Z + a * juce::jlimit (0.0f, 1.0f, value);
            }

            line[x].setARGB (toByte (juce::jlimit (0.0f, 1.0f, a + (1.0f - a) * Z)), toByte (result[0]), toByte (result[1]),
                             toByte (result[2]));
        }
    }
}

} // namespace torvelin
