// torvelin_picture_generator: paints the eight background pictures of the picture themes and writes
// them as JPEG files (quality 0.85) into a folder:
//
//   golden_beach.jpg, throwed.jpg                     2160 x 1720 (drawn by the header at 1080 x 860)
//   blood_moon.jpg, neon_rain.jpg, crates.jpg,
//   kyoto.jpg, blossom.jpg, christmas.jpg             1080 x 860
//
// Each is a simple scene in its theme's colours, kept dark (BLOSSOM light) where the editor's
// panels and text sit: the header band at the top and the sequencer strip at the bottom are
// darkened (lightened) towards the edge, and the bright parts of a scene stay behind the cube and
// the meters. Every random choice comes from a xorshift32 stream with a fixed seed per picture, so
// a run writes the same pixels. The files are committed; the build compiles this program but never
// runs it. Usage: torvelin_picture_generator OUTPUT_FOLDER [PREVIEW_FOLDER]; with a preview folder
// it also writes each JPEG as it decodes, at 1080 x 860, as a PNG to look at.

#include "editor/theme/SketchKit.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <functional>

using torvelin::SketchStream;

namespace
{

// The painters below place everything in this space. A 2160 x 1720 picture shows the same scene at
// scale 2.
constexpr float logicalWidth = 1080.0f, logicalHeight = 860.0f;
constexpr float pi = juce::MathConstants<float>::pi;

juce::Colour rgb (juce::uint32 argb) { return juce::Colour (argb); }

// A small painter's kit over one graphics context in the 1080 x 860 logical space.
struct Canvas
{
    // For shapes in logical units: render has already put the scaling transform on it.
    juce::Graphics& g;
    // The same picture as raw pixels, for glow and shadeBands. They bypass g, so its transform and
    // clip have no effect on them, and they use `scale` instead.
    juce::Image& image;
    float scale; // image pixels per logical pixel
    // The one stream for the whole scene. Each draw moves it on, so adding, removing or reordering
    // a draw changes what is painted after it.
    SketchStream random;

    float uniform (float from, float to) { return from + (to - from) * random.next(); }

    void verticalGradient (juce::Rectangle<float> r, std::initializer_list<std::pair<float, juce::Colour>> stops)
    {
        // Both points share x = 0, so the colour changes with y alone. Stops are fractions of the
        // rectangle: in one that starts at 430 and is 430 high, 0.25 lies at y = 537.5.
        juce::ColourGradient gradient;
        gradient.point1 = { 0.0f, r.getY() };
        gradient.point2 = { 0.0f, r.getBottom() };
        gradient.isRadial = false;
        for (const auto& [at, colour] : stops)
            gradient.addColour (at, colour);
        g.setGradientFill (gradient);
        g.fillRect (r);
    }

    // A soft round glow: colour at the centre fading smoothly to nothing at the radius (ry
    // vertically). Blended per pixel in floating point and rounded, so that a faint glow leaves no
    // edge in the dark (8-bit blending truncates a level wherever the alpha is above zero).
    void glow (float cx, float cy, float radius, juce::Colour colour, float ry = -1.0f)
    {
        // Without a positive ry the glow is a circle.
        const float yr = ry > 0.0f ? ry : radius;
        const float alpha = colour.getFloatAlpha();
        const float cr = colour.getFloatRed() * 255.0f, cg = colour.getFloatGreen() * 255.0f,
                    cb = colour.getFloatBlue() * 255.0f;
        // The box of image pixels the glow can touch, with exclusive ends. At scale 2 a centre of
        // 540 and a radius of 150 give 780 to 1381. The clamps let a glow be centred outside the
        // picture.
        const int x0 = juce::jmax (0, (int) std::floor ((cx - radius) * scale));
        const int x1 = juce::jmin (image.getWidth(), (int) std::ceil ((cx + radius) * scale) + 1);
        const int y0 = juce::jmax (0, (int) std::floor ((cy - yr) * scale));
        const int y1 = juce::jmin (image.getHeight(), (int) std::ceil ((cy + yr) * scale) + 1);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int py = y0; py < y1; ++py)
            for (int px = x0; px < x1; ++px)
            {
                // The centre of the pixel, taken back into logical units.
                const float dx = ((float) px + 0.5f) / scale - cx, dy = ((float) py + 0.5f) / scale - cy;
                // Squared distance in units of the radii: 0 at the centre and 1 on the rim of the
                // ellipse.
                const float d2 = (dx * dx) / (radius * radius) + (dy * dy) / (yr * yr);
                if (d2 >= 1.0f)
                    continue;
                // Squaring makes the fade arrive at the rim with no slope, so no ring shows there.
                // At half the radius d2 is 0.25 and the weight is 0.5625 of alpha.
                const float w = alpha * (1.0f - d2) * (1.0f - d2);
                // Holds only for an RGB image, which is what render makes.
                auto* p = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (px, py));
                // Adding 0.5 before the cut to an integer rounds to nearest. Going from 20 towards
                // 255, a weight of 0.002 gives 20.97 and stays 20, while 0.003 gives 21.2 and
                // becomes 21.
                auto mix = [w] (juce::uint8 d, float c) { return (juce::uint8) juce::jlimit (0.0f, 255.0f, (float) d + (c - (float) d) * w + 0.5f); };
                p->setARGB (255, mix (p->getRed(), cr), mix (p->getGreen(), cg), mix (p->getBlue(), cb));
            }
    }

    // A ridge line across the picture from left to right, filled down to the bottom.
    void ridge (float baseY, float amplitude, float waviness, juce::Colour colour, float phase)
    {
        juce::Path p;
        p.startNewSubPath (0.0f, logicalHeight);
        for (float x = 0.0f; x <= logicalWidth + 8.0f; x += 8.0f)
        {
            // The three weights add up to 1, so the line stays within `amplitude` of baseY: 600
            // and 40 keep it between 560 and 640. The uneven factors 2.3 and 5.1 keep the waves
            // from falling into step.
            const float y = baseY + amplitude * (0.6f * std::sin (x * waviness + phase)
                                                 + 0.3f * std::sin (x * waviness * 2.3f + 1.7f * phase)
                                                 + 0.1f * std::sin (x * waviness * 5.1f + 0.3f * phase));
            p.lineTo (x, y);
        }
        p.lineTo (logicalWidth, logicalHeight);
        p.closeSubPath();
        g.setColour (colour);
        g.fillPath (p);
    }

    void stars (int count, float maxY, juce::Colour colour)
    {
        for (int i = 0; i < count; ++i)
        {
            const float x = uniform (0.0f, logicalWidth), y = uniform (0.0f, maxY);
            const float size = uniform (0.6f, 2.0f);
            // Stars dim towards maxY, as in the haze above a horizon: the last factor is 1 at the
            // top and 0.4 at maxY.
            g.setColour (colour.withMultipliedAlpha (uniform (0.25f, 0.9f) * (1.0f - 0.6f * y / maxY)));
            g.fillEllipse (x - size / 2.0f, y - size / 2.0f, size, size);
        }
    }
};

// The header band (y < 70) and the sequencer strip (y > 650) fade towards `shade` at the edges, so
// text and panels there stay readable whatever the scene does (per pixel, like the glows).
void shadeBands (Canvas& c, juce::Colour shade, float strength)
{
    // Works on finished pixels, so each painter calls it last; anything drawn afterwards would
    // stand unshaded in the bands.
    auto& image = c.image;
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int py = 0; py < image.getHeight(); ++py)
    {
        const float y = ((float) py + 0.5f) / c.scale;
        // t is 1 at the top and bottom edges and falls to 0 at y = 120 and y = 600. Rows between
        // those two are left alone.
        const float t = y < 120.0f ? 1.0f - y / 120.0f : (y > 600.0f ? (y - 600.0f) / (logicalHeight - 600.0f) : 0.0f);
        if (t <= 0.0f)
            continue;
        // A smooth step, flat at both ends, so no line shows where the fade begins. At y = 60, t
        // is 0.5 and the weight is half of `strength`.
        const float w = strength * t * t * (3.0f - 2.0f * t);
        for (int px = 0; px < image.getWidth(); ++px)
        {
            auto* p = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (px, py));
            // Needs no clamp as long as `strength` is at most 1: the result then lies between the
            // two levels, and 255.5 still cuts to 255.
            auto mix = [w] (juce::uint8 d, juce::uint8 to) { return (juce::uint8) ((float) d + ((float) to - (float) d) * w + 0.5f); };
            p->setARGB (255, mix (p->getRed(), shade.getRed()), mix (p->getGreen(), shade.getGreen()),
                        mix (p->getBlue(), shade.getBlue()));
        }
    }
}

// Film grain of +-amount levels per channel, so that the gradients do not band.
void addGrain (juce::Image& image, SketchStream& random, float amount)
{
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            // One value serves all three channels, so the grain shifts brightness and leaves the
            // hue nearly as it was.
            const float n = amount * random.symmetric();
            auto channel = [n] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0.0f, 255.0f, (float) v + n + 0.5f); };
            pixels.setPixelColour (x, y, juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue())));
        }
}

//==============================================================================
// GOLDEN BEACH: a sunset over the sea: a banded sun on the horizon, its light on the water, a palm.
void paintGoldenBeach (Canvas& c)
{
    // Like the other scenes, painted from back to front: the order of the calls decides what hides
    // what.
    auto& g = c.g;
    const float horizon = 430.0f;
    c.verticalGradient ({ 0.0f, 0.0f, logicalWidth, horizon },
                        { { 0.0f, rgb (0xff120616) }, { 0.45f, rgb (0xff3a0d3e) }, { 0.78f, rgb (0xff8a1f52) },
                          { 1.0f, rgb (0xffd2503e) } });
    // Centred on the horizon, so half of it falls below. The sea, painted later, covers that half.
    c.glow (540.0f, horizon, 520.0f, rgb (0xffff3d8a).withAlpha (0.35f), 220.0f);

    // The sun, cut by the horizon and by widening dark bands near its foot.
    {
        // Gives the clip back at the end of the block; otherwise everything after the sun would be
        // confined to its disc.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path disc;
        disc.addEllipse (540.0f - 150.0f, horizon - 150.0f, 300.0f, 300.0f);
        g.reduceClipRegion (disc);
        // The disc is centred on the horizon, so this second clip leaves its upper half, from y =
        // 280 to 430.
        g.reduceClipRegion (juce::Rectangle<int> (0, 0, (int) logicalWidth, (int) horizon));
        juce::ColourGradient sun (rgb (0xffffd27a), 0.0f, horizon - 170.0f, rgb (0xffff3d8a), 0.0f, horizon, false);
        g.setGradientFill (sun);
        g.fillEllipse (540.0f - 150.0f, horizon - 150.0f, 300.0f, 300.0f);
        for (int i = 0; i < 6; ++i)
        {
            // The bands start 16 apart and grow from 1.5 to 8 high. The first is at 335 and the
            // last covers 415 to 423, so bright sun remains between them and above the horizon.
            const float y = horizon - 95.0f + 16.0f * (float) i;
            g.setColour (rgb (0xffa8284c));
            g.fillRect (0.0f, y, logicalWidth, 1.5f + 1.3f * (float) i);
        }
    }

    c.verticalGradient ({ 0.0f, horizon, logicalWidth, logicalHeight - horizon },
                        { { 0.0f, rgb (0xff5a1a4a) }, { 0.25f, rgb (0xff2a0c30) }, { 1.0f, rgb (0xff0a0410) } });

    // Sun and sky on the water: short horizontal glints, wider and sparser towards the viewer.
    for (int i = 0; i < 900; ++i)
    {
        // The power crowds the glints towards the horizon: a draw of 0.5 becomes 0.33 and lands at
        // about y = 574, where an even spread would put it at 647.
        const float depth = std::pow (c.random.next(), 1.6f);
        const float y = horizon + 4.0f + depth * (logicalHeight - horizon - 4.0f);
        const float spread = 60.0f + 260.0f * depth;
        // The product of two draws gathers the glints around the sun's column at x = 540, with a
        // few stragglers out to the spread.
        const float x = 540.0f + spread * c.random.symmetric() * c.random.next();
        const float length = (6.0f + 40.0f * depth) * c.uniform (0.4f, 1.0f);
        const bool teal = c.random.next() < 0.12f;
        const auto colour = teal ? rgb (0xff24e0d0) : (c.random.next() < 0.5f ? rgb (0xffffb03a) : rgb (0xffff3d8a));
        // Glints fade as they come nearer: the first factor goes from 0.55 at the horizon to 0.15
        // at the bottom edge.
        g.setColour (colour.withAlpha ((0.55f - 0.4f * depth) * c.uniform (0.3f, 1.0f)));
        g.fillRect (x - length / 2.0f, y, length, 1.0f + 1.6f * depth);
    }

    // A palm leaning in from the left edge.
    juce::Path trunk;
    // Up the left side to the crown, 13 across, and down the right side. The trunk is 46 wide at
    // the bottom edge.
    trunk.startNewSubPath (40.0f, logicalHeight);
    trunk.cubicTo (70.0f, 650.0f, 120.0f, 420.0f, 205.0f, 250.0f);
    trunk.lineTo (218.0f, 256.0f);
    trunk.cubicTo (140.0f, 430.0f, 100.0f, 650.0f, 86.0f, logicalHeight);
    trunk.closeSubPath();
    // This colour stays set for the fronds as well.
    g.setColour (rgb (0xff0d0410));
    g.fillPath (trunk);
    for (int leaf = 0; leaf < 8; ++leaf)
    {
        // The fronds fan out in steps of 0.62 from about -2.7 to 1.64. As y grows downwards,
        // negative angles point up.
        const float a = -2.7f + 0.62f * (float) leaf + 0.15f * c.random.symmetric();
        const float length = c.uniform (130.0f, 190.0f);
        const juce::Point<float> root (211.0f, 252.0f);
        // The extra 50 pulls each tip down, so the fronds droop.
        const juce::Point<float> tip (root.x + std::cos (a) * length, root.y + std::sin (a) * length + 50.0f);
        const juce::Point<float> mid ((root.x + tip.x) / 2.0f + std::cos (a - 1.2f) * 30.0f,
                                      (root.y + tip.y) / 2.0f - 40.0f);
        juce::Path frond;
        frond.startNewSubPath (root);
        // Out along one curve and back along another. The control points lie 24 apart, which makes
        // the frond 12 thick in the middle and pointed at both ends.
        frond.quadraticTo (mid.translated (0.0f, -12.0f), tip);
        frond.quadraticTo (mid.translated (0.0f, 12.0f), root);
        g.fillPath (frond);
    }

    shadeBands (c, rgb (0xff120616), 0.75f);
}

// THROWED: a violet haze: slow clouds of purple light over deep violet, with a few sparks.
void paintThrowed (Canvas& c)
{
    auto& g = c.g;
    c.verticalGradient ({ 0.0f, 0.0f, logicalWidth, logicalHeight },
                        { { 0.0f, rgb (0xff0c0614) }, { 0.5f, rgb (0xff1a0b30) }, { 1.0f, rgb (0xff0a0512) } });
    const juce::Colour hazes[] = { rgb (0xffb36bff), rgb (0xff8a3dff), rgb (0xff4b1a9e), rgb (0xffc49bff) };
    for (int i = 0; i < 70; ++i)
    {
        // Centres may lie up to 100 beyond the sides, so the haze does not thin out at the
        // picture's edges.
        const float x = c.uniform (-100.0f, logicalWidth + 100.0f), y = c.uniform (80.0f, 700.0f);
        const float r = c.uniform (90.0f, 300.0f);
        // The factor just under 4 keeps the index within the four colours even for a draw of 1:
        // 0.6 gives 2 and 1 gives 3. The same pattern picks colours in the other scenes.
        const auto colour = hazes[(int) (c.random.next() * 3.999f)];
        // Each cloud is very faint; the visible haze comes from many of them lying over each
        // other. The smaller vertical radius flattens them.
        c.glow (x, y, r, colour.withAlpha (c.uniform (0.04f, 0.12f)), r * c.uniform (0.35f, 0.7f));
    }
    // Long thin streaks of haze drifting to the right.
    for (int i = 0; i < 40; ++i)
    {
        const float y = c.uniform (120.0f, 640.0f), x = c.uniform (-200.0f, 900.0f);
        // A radius of hundreds across and at most 18 down turns the round glow into a streak.
        c.glow (x + 200.0f, y, c.uniform (200.0f, 420.0f), rgb (0xffc49bff).withAlpha (c.uniform (0.02f, 0.06f)),
                c.uniform (6.0f, 18.0f));
    }
    for (int i = 0; i < 160; ++i)
    {
        const float x = c.uniform (0.0f, logicalWidth), y = c.uniform (60.0f, 760.0f), s = c.uniform (0.8f, 2.4f);
        g.setColour ((c.random.next() < 0.3f ? rgb (0xffe8c25a) : rgb (0xffd8d8ec)).withAlpha (c.uniform (0.15f, 0.6f)));
        g.fillEllipse (x, y, s, s);
    }
    shadeBands (c, rgb (0xff0c0614), 0.8f);
}

// BLOOD MOON: a red moon over black hills, a thin cloud across it.
void paintBloodMoon (Canvas& c)
{
    auto& g = c.g;
    c.verticalGradient ({ 0.0f, 0.0f, logicalWidth, logicalHeight },
                        { { 0.0f, rgb (0xff070204) }, { 0.55f, rgb (0xff1a0508) }, { 0.75f, rgb (0xff2e080c) },
                          { 1.0f, rgb (0xff070204) } });
    // Before the moon, whose opaque disc then hides the stars behind it.
    c.stars (260, 520.0f, rgb (0xffe8dcd0));

    const float mx = 760.0f, my = 250.0f, mr = 120.0f;
    c.glow (mx, my, 330.0f, rgb (0xffa3122a).withAlpha (0.45f));
    // The radial gradient is centred up and to the left of the disc's middle, so the moon looks
    // lit from that side.
    juce::ColourGradient moon (rgb (0xffff6a4a), mx - 40.0f, my - 50.0f, rgb (0xff8a0e1c), mx + mr, my + mr, true);
    g.setGradientFill (moon);
    g.fillEllipse (mx - mr, my - mr, 2.0f * mr, 2.0f * mr);
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path disc;
        disc.addEllipse (mx - mr, my - mr, 2.0f * mr, 2.0f * mr);
        // Keeps the spots, whose radius can reach 26, from spilling over the rim into the sky.
        g.reduceClipRegion (disc);
        for (int i = 0; i < 22; ++i)
        {
            // The square root spreads the spots evenly over the area; without it they would crowd
            // at the centre. A draw of 0.25 gives 120 * 0.5 * 0.9 = 54. Centres stay within 108 of
            // the middle.
            const float a = c.uniform (0.0f, 2.0f * pi), d = mr * std::sqrt (c.random.next()) * 0.9f;
            const float r = c.uniform (6.0f, 26.0f);
            g.setColour (rgb (0xff6a0a14).withAlpha (c.uniform (0.2f, 0.45f)));
            g.fillEllipse (mx + std::cos (a) * d - r, my + std::sin (a) * d - r, 2.0f * r, 2.0f * r * 0.85f);
        }
        // The shadowed limb.
        juce::ColourGradient limb (juce::Colours::transparentBlack, mx - 30.0f, my - 30.0f,
                                   rgb (0xff070204).withAlpha (0.7f), mx + mr * 1.1f, my + mr * 1.1f, true);
        // Clear near the upper left and darkening to the lower right, laid over the spots so that
        // they sink into the shadow too.
        g.setGradientFill (limb);
        g.fillEllipse (mx - mr, my - mr, 2.0f * mr, 2.0f * mr);
    }
    // Five flat glows, 70 apart from x = 640 to 920, overlap into one band of cloud. They use the
    // sky's darkest shade and pass in front of the moon at about y = 290.
    for (int i = 0; i < 5; ++i)
        c.glow (mx - 120.0f + 70.0f * (float) i, my + 40.0f + 10.0f * c.random.symmetric(), c.uniform (120.0f, 200.0f),
                rgb (0xff070204).withAlpha (0.45f), 14.0f);

    // The far ridge first, then the nearer and darker one over it.
    c.ridge (600.0f, 40.0f, 0.006f, rgb (0xff1c0609), 1.0f);
    c.ridge (660.0f, 30.0f, 0.011f, rgb (0xff0e0305), 2.5f);
    // Bare trees on the near ridge.
    for (int t = 0; t < 9; ++t)
    {
        // The near ridge stays within 30 of 660, so a base of 690 is never above its line and no
        // trunk hangs in the air.
        const float x = c.uniform (20.0f, 1060.0f), base = 690.0f, height = c.uniform (60.0f, 130.0f);
        g.setColour (rgb (0xff050102));
        // A std::function, because the lambda has to call itself by name. It captures by reference
        // and is used only inside this pass of the loop.
        std::function<void (juce::Point<float>, float, float, float, int)> branch =
            [&] (juce::Point<float> from, float angle, float length, float width, int level) {
                // Angles are measured from straight up: 0 climbs and positive values lean to the
                // right.
                const juce::Point<float> to (from.x + std::sin (angle) * length, from.y - std::cos (angle) * length);
                g.drawLine (juce::Line<float> (from, to), width);
                // Each branch forks once to either side until the level runs out. Starting from 4
                // that is 1 + 2 + 4 + 8 + 16 = 31 lines per tree.
                if (level > 0)
                    for (int k = 0; k < 2; ++k)
                        branch (to, angle + (k == 0 ? -1.0f : 1.0f) * c.uniform (0.3f, 0.7f), length * c.uniform (0.55f, 0.75f),
                                width * 0.65f, level - 1);
            };
        branch ({ x, base }, 0.1f * c.random.symmetric(), height * 0.45f, 4.0f, 4);
    }
    shadeBands (c, rgb (0xff070204), 0.7f);
}

// NEON RAIN: a dark street of towers with neon signs, rain streaking through their light.
void paintNeonRain (Canvas& c)
{
    auto& g = c.g;
    c.verticalGradient ({ 0.0f, 0.0f, logicalWidth, logicalHeight },
                        { { 0.0f, rgb (0xff07030f) }, { 0.6f, rgb (0xff140828) }, { 1.0f, rgb (0xff07030f) } });
    c.glow (540.0f, 560.0f, 600.0f, rgb (0xff9a4dff).withAlpha (0.18f), 260.0f);

    const juce::Colour neon[] = { rgb (0xffff2d95), rgb (0xff22e6ff), rgb (0xffffb23d), rgb (0xff9a4dff) };
    // Starts left of the picture and goes on until past the right edge, so the row of towers has
    // no gap at the sides.
    float x = -20.0f;
    while (x < logicalWidth)
    {
        const float w = c.uniform (60.0f, 150.0f), top = c.uniform (130.0f, 380.0f);
        g.setColour (rgb (0xff0b0616).interpolatedWith (rgb (0xff1a1030), c.random.next()));
        // Four units narrower than its slot, which leaves a slit of sky between neighbours. The
        // foot is at the street line, 620.
        g.fillRect (x, top, w - 4.0f, 620.0f - top);
        // Lit windows.
        for (float wy = top + 14.0f; wy < 600.0f; wy += 16.0f)
            for (float wx = x + 8.0f; wx < x + w - 14.0f; wx += 12.0f)
                if (c.random.next() < 0.12f)
                {
                    // Unlit windows are not painted. Each window costs a draw, so a change to the
                    // grid also alters the towers that follow.
                    g.setColour ((c.random.next() < 0.5f ? rgb (0xffffb23d) : rgb (0xff22e6ff)).withAlpha (c.uniform (0.2f, 0.55f)));
                    g.fillRect (wx, wy, 5.0f, 7.0f);
                }
        // A neon sign on some towers.
        if (c.random.next() < 0.55f)
        {
            const auto colour = neon[(int) (c.random.next() * 3.999f)];
            // top is at most 380, so the range for sy never turns round. An upright sign can reach
            // down to 650; the street, painted after the towers, covers what lies below 620.
            const float sy = c.uniform (top + 30.0f, 540.0f), sh = c.uniform (40.0f, 110.0f);
            const bool vertical = c.random.next() < 0.5f;
            const juce::Rectangle<float> sign = vertical ? juce::Rectangle<float> (x + w * 0.35f, sy, 14.0f, sh)
                                                         : juce::Rectangle<float> (x + 6.0f, sy, w - 16.0f, 16.0f);
            // The light goes down before the sign's frame and fill. It falls on the towers already
            // standing to the left, while the next tower to the right is painted over it.
            c.glow (sign.getCentreX(), sign.getCentreY(), 120.0f, colour.withAlpha (0.3f), 90.0f);
            g.setColour (colour.withAlpha (0.85f));
            g.drawRect (sign, 2.0f);
            g.setColour (colour.withAlpha (0.35f));
            g.fillRect (sign.reduced (3.0f));
        }
        x += w;
    }

    // The wet street with the signs' light smeared on it.
    c.verticalGradient ({ 0.0f, 620.0f, logicalWidth, 240.0f },
                        { { 0.0f, rgb (0xff1a0c2a) }, { 1.0f, rgb (0xff07030f) } });
    for (int i = 0; i < 60; ++i)
    {
        // Drawn anew from the palette, not taken from the signs above, so smears and signs match
        // in colour but not in place.
        const auto colour = neon[(int) (c.random.next() * 3.999f)];
        c.glow (c.uniform (0.0f, logicalWidth), c.uniform (630.0f, 720.0f), c.uniform (30.0f, 80.0f),
                colour.withAlpha (c.uniform (0.05f, 0.16f)), c.uniform (4.0f, 10.0f));
    }

    // Rain: thin slanted streaks, pale, cyan and pink.
    for (int i = 0; i < 2600; ++i)
    {
        // Streaks run down and to the right, so starts reach beyond the left and top edges;
        // otherwise those edges would have less rain.
        const float rx = c.uniform (-60.0f, logicalWidth), ry = c.uniform (-40.0f, logicalHeight);
        const float length = c.uniform (12.0f, 46.0f);
        const float pick = c.random.next();
        const auto colour = pick < 0.6f ? rgb (0xffd8e6ff) : (pick < 0.8f ? rgb (0xff22e6ff) : rgb (0xffff2d95));
        g.setColour (colour.withAlpha (c.uniform (0.05f, 0.28f)));
        // The slant is 0.22 across for each unit down: a streak of 46 ends about 10 to the right.
        g.drawLine (rx, ry, rx + 0.22f * length, ry + length, c.uniform (0.6f, 1.3f));
    }
    shadeBands (c, rgb (0xff07030f), 0.75f);
}

// CRATES: stacked crates of records in a warm, dim room under a hanging lamp.
void paintCrates (Canvas& c)
{
    auto& g = c.g;
    c.verticalGradient ({ 0.0f, 0.0f, logicalWidth, logicalHeight },
                        { { 0.0f, rgb (0xff0e0805) }, { 0.5f, rgb (0xff22140a) }, { 1.0f, rgb (0xff0e0805) } });
    c.glow (560.0f, 120.0f, 520.0f, rgb (0xffff8a2a).withAlpha (0.22f), 380.0f);
    // The lamp.
    g.setColour (rgb (0xff050302));
    // The cord ends at 70, a little inside the shade, whose tip is at 66, so no gap shows.
    g.fillRect (558.0f, 0.0f, 3.0f, 70.0f);
    juce::Path shade;
    shade.addTriangle (520.0f, 102.0f, 600.0f, 102.0f, 560.0f, 66.0f);
    g.fillPath (shade);
    c.glow (560.0f, 108.0f, 40.0f, rgb (0xffffd08a).withAlpha (0.8f), 14.0f);

    const juce::Colour sleeves[] = { rgb (0xffd9442b), rgb (0xffe8b84a), rgb (0xff2f7a6a), rgb (0xff3a5a8a),
                                     rgb (0xffe8d8b8), rgb (0xffff8a2a), rgb (0xff1a1a1a) };
    const float crateW = 170.0f, crateH = 118.0f;
    for (int row = 0; row < 5; ++row)
    {
        // Rows are built from the floor line at 760 upwards: the lowest starts at 642 and the
        // fifth at 170.
        const float y = 760.0f - (float) (row + 1) * crateH;
        // The integer division gives 6, 5, 5, 4 and 4 crates from the bottom row to the top.
        const int inRow = 6 - (row + 1) / 2;
        const float rowWidth = (float) inRow * crateW;
        const float x0 = (logicalWidth - rowWidth) / 2.0f + 30.0f * c.random.symmetric();
        for (int k = 0; k < inRow; ++k)
        {
            if (row >= 3 && c.random.next() < 0.35f)
                continue;
            const float x = x0 + (float) k * crateW + 4.0f * c.random.symmetric();
            // Light falls with sideways distance from the lamp at x = 560 and by 0.06 for each row
            // below the top one. A bottom crate centred on x = 210 gets 1 - 0.5 - 0.24 = 0.26.
            const float light = juce::jlimit (0.0f, 1.0f, 1.0f - std::abs (x + crateW / 2.0f - 560.0f) / 700.0f
                                                              - (float) (4 - row) * 0.06f);
            const auto wood = rgb (0xff3a2414).interpolatedWith (rgb (0xff7a4e2a), 0.55f * light);

            // Sleeves standing in the crate, peeking over its front.
            float sx = x + 10.0f;
            // The last sleeve starts before x + 156 and shows at most 8 wide, so it ends within
            // the crate's front, whose right edge is x + 164.
            while (sx < x + crateW - 14.0f)
            {
                const float sw = c.uniform (4.0f, 9.0f), rise = c.uniform (18.0f, 34.0f);
                const auto colour = sleeves[(int) (c.random.next() * 6.999f)];
                g.setColour (colour.interpolatedWith (rgb (0xff0e0805), 0.55f - 0.35f * light));
                // The sleeve goes 10 below the top of the front, which is painted next and hides
                // its foot. The highest rise, 34, reaches y - 4, just where a crate in the row
                // above ends.
                g.fillRect (sx, y + 30.0f - rise, sw - 1.0f, rise + 10.0f);
                sx += sw;
            }

            g.setColour (wood);
            g.fillRect (x, y + 30.0f, crateW - 6.0f, crateH - 34.0f);
            g.setColour (wood.darker (0.5f));
            // Two seams split the 84-high front into three planks of 28.
            for (int plank = 1; plank < 3; ++plank)
                g.fillRect (x, y + 30.0f + (float) plank * (crateH - 34.0f) / 3.0f, crateW - 6.0f, 2.0f);
            g.drawRect (juce::Rectangle<float> (x, y + 30.0f, crateW - 6.0f, crateH - 34.0f), 2.0f);
            // The hand hole.
            g.setColour (rgb (0xff0a0604));
            // Centred on the visible front, which is 164 wide and not the full 170: the hole runs
            // from x + 59 to x + 105.
            g.fillRoundedRectangle (x + crateW / 2.0f - 26.0f, y + 44.0f, 46.0f, 12.0f, 6.0f);
        }
    }
    // The floor.
    c.verticalGradient ({ 0.0f, 760.0f, logicalWidth, 100.0f }, { { 0.0f, rgb (0xff1a0f09) }, { 1.0f, rgb (0xff0e0805) } });
    shadeBands (c, rgb (0xff0e0805), 0.7f);
}

// KYOTO: a five-roofed pagoda against a plum and orange dusk, lanterns below.
void paintKyoto (Canvas& c)
{
    auto& g = c.g;
    c.verticalGradient ({ 0.0f, 0.0f, logicalWidth, 640.0f },
                        { { 0.0f, rgb (0xff12050f) }, { 0.45f, rgb (0xff3a0e2c) }, { 0.8f, rgb (0xff9a2e3a) },
                          { 1.0f, rgb (0xffd2603a) } });
    c.glow (330.0f, 560.0f, 320.0f, rgb (0xffff9a4a).withAlpha (0.35f), 160.0f);
    g.setColour (rgb (0xffffc2a0).withAlpha (0.85f));
    g.fillEllipse (300.0f, 500.0f, 60.0f, 60.0f);
    c.stars (90, 260.0f, rgb (0xffffc2d6));

    // The ridges come after the sun, so hills that rise high enough hide its foot. The nearer
    // ridge never drops below 635, which leaves no sky showing above the ground at 640.
    c.ridge (560.0f, 45.0f, 0.005f, rgb (0xff2a0a20), 0.4f);
    c.ridge (610.0f, 25.0f, 0.009f, rgb (0xff1a0614), 3.1f);

    // The pagoda: five roofs with upturned eaves, narrowing upwards, and a spire.
    const float px = 760.0f, ground = 640.0f;
    const juce::Colour dark = rgb (0xff0c0309);
    g.setColour (dark);
    // The foot of the current tier; it climbs with each pass of the loop.
    float y = ground;
    for (int tier = 0; tier < 5; ++tier)
    {
        // Each tier is 19 narrower to a side and 3 lower than the one beneath: the half widths run
        // 130, 111, 92, 73, 54.
        const float half = 130.0f - 19.0f * (float) tier, bodyHalf = half * 0.58f, bodyH = 46.0f - 3.0f * (float) tier;
        g.fillRect (px - bodyHalf, y - bodyH, 2.0f * bodyHalf, bodyH);
        juce::Path roof;
        const float ry = y - bodyH;
        // From the left eave tip along the underside to the right tip, then back over the flat
        // top. The tips stand 14 above the wall's top, which gives the upturned eaves.
        roof.startNewSubPath (px - half - 14.0f, ry - 14.0f);
        roof.quadraticTo (px - half + 10.0f, ry + 2.0f, px - half * 0.35f, ry - 8.0f);
        roof.lineTo (px, ry - 30.0f);
        roof.lineTo (px + half * 0.35f, ry - 8.0f);
        roof.quadraticTo (px + half - 10.0f, ry + 2.0f, px + half + 14.0f, ry - 14.0f);
        roof.lineTo (px + half * 0.3f, ry - 34.0f);
        roof.lineTo (px - half * 0.3f, ry - 34.0f);
        roof.closeSubPath();
        g.fillPath (roof);
        // A warm window under each roof.
        g.setColour (rgb (0xffff9a4a).withAlpha (0.5f));
        g.fillRect (px - 6.0f, y - bodyH * 0.7f, 12.0f, bodyH * 0.45f);
        // Back to the dark shade for the next tier and, after the last one, for the spire.
        g.setColour (dark);
        // The next tier starts 4 below this roof's top, so the two overlap. The first has its wall
        // top at 594 and its roof top at 560, and the second stands at 564.
        y = ry - 30.0f;
    }
    g.fillRect (px - 3.0f, y - 70.0f, 6.0f, 70.0f);
    // Six rings, 9 apart, from 12 to 57 above the top tier's end, so the tip of the 70-high spire
    // stays bare.
    for (int ring = 0; ring < 6; ++ring)
        g.fillRect (px - 9.0f, y - 12.0f - 9.0f * (float) ring, 18.0f, 3.0f);

    c.verticalGradient ({ 0.0f, ground, logicalWidth, logicalHeight - ground },
                        { { 0.0f, rgb (0xff1a0614) }, { 1.0f, rgb (0xff12050f) } });
    // A row of paper lanterns.
    for (int i = 0; i < 9; ++i)
    {
        // The sine makes the row hang unevenly without taking a draw from the stream.
        const float lx = 90.0f + 115.0f * (float) i, ly = 662.0f + 6.0f * std::sin ((float) i);
        c.glow (lx, ly, 44.0f, rgb (0xffff4a2a).withAlpha (0.3f));
        g.setColour (rgb (0xffff4a2a).withAlpha (0.8f));
        g.fillEllipse (lx - 8.0f, ly - 11.0f, 16.0f, 22.0f);
    }
    shadeBands (c, rgb (0xff12050f), 0.7f);
}

// BLOSSOM: pale pink air with petals falling from a blossoming branch.
void paintBlossom (Canvas& c)
{
    auto& g = c.g;
    c.verticalGradient ({ 0.0f, 0.0f, logicalWidth, logicalHeight },
                        { { 0.0f, rgb (0xfffbf2f5) }, { 0.5f, rgb (0xfff7e6ec) }, { 1.0f, rgb (0xfffbf2f5) } });
    for (int i = 0; i < 14; ++i)
        c.glow (c.uniform (0.0f, logicalWidth), c.uniform (100.0f, 700.0f), c.uniform (120.0f, 260.0f),
                rgb (0xffffd0e0).withAlpha (c.uniform (0.15f, 0.35f)));

    // A branch reaching in from the top right corner, with clusters of flowers.
    const juce::Colour bark = rgb (0xff8a6a7a);
    std::function<void (juce::Point<float>, float, float, float, int)> branch =
        [&] (juce::Point<float> from, float angle, float length, float width, int level) {
            // Angles here run from the x axis, unlike those of the trees in paintBloodMoon. The
            // first, 2.75, leads left and slightly down from a start 20 outside the right edge.
            const juce::Point<float> to (from.x + std::cos (angle) * length, from.y + std::sin (angle) * length);
            g.setColour (bark.withAlpha (0.8f));
            g.drawLine (juce::Line<float> (from, to), width);
            // Width ends the branching before the level does: 11, 6.8, 4.2, 2.6, 1.6. The fifth
            // generation has 16 twigs and each carries 7 flowers.
            if (level == 0 || width < 2.0f)
            {
                for (int f = 0; f < 7; ++f)
                {
                    const float fx = to.x + c.uniform (-18.0f, 18.0f), fy = to.y + c.uniform (-14.0f, 14.0f);
                    const float s = c.uniform (6.0f, 11.0f);
                    for (int p = 0; p < 5; ++p)
                    {
                        // Five petals, a fifth of a turn apart, each 0.6 of its size out from the
                        // centre so that they overlap.
                        const float a = 2.0f * pi * (float) p / 5.0f;
                        // Flowers 0, 3 and 6 of a cluster get the deeper pink.
                        g.setColour ((f % 3 == 0 ? rgb (0xffff8ab8) : rgb (0xffffd0e0)).withAlpha (0.9f));
                        g.fillEllipse (fx + std::cos (a) * s * 0.6f - s / 2.0f, fy + std::sin (a) * s * 0.6f - s / 2.0f, s, s);
                    }
                    g.setColour (rgb (0xffe0407e));
                    g.fillEllipse (fx - 1.5f, fy - 1.5f, 3.0f, 3.0f);
                }
                return;
            }
            for (int k = 0; k < 2; ++k)
                branch (to, angle + (k == 0 ? -1.0f : 1.0f) * c.uniform (0.25f, 0.6f), length * c.uniform (0.6f, 0.8f),
                        width * 0.62f, level - 1);
        };
    branch ({ 1100.0f, 60.0f }, 2.75f, 150.0f, 11.0f, 5);

    // Falling petals, more of them near the branch, all soft.
    for (int i = 0; i < 320; ++i)
    {
        const float x = c.uniform (0.0f, logicalWidth), y = c.uniform (0.0f, logicalHeight);
        const float w = c.uniform (5.0f, 12.0f), h = w * c.uniform (0.45f, 0.7f);
        juce::Path petal;
        // Built around the origin, so the rotation turns the petal about its own middle before it
        // is moved into place. Half a turn covers every look an ellipse has.
        petal.addEllipse (-w / 2.0f, -h / 2.0f, w, h);
        g.setColour ((c.random.next() < 0.3f ? rgb (0xffff8ab8) : rgb (0xffffc2d6)).withAlpha (c.uniform (0.35f, 0.8f)));
        g.fillPath (petal, juce::AffineTransform::rotation (c.uniform (0.0f, pi)).translated (x, y));
    }
    // The shade is the pale sky colour, so here the bands grow lighter towards the edges.
    shadeBands (c, rgb (0xfffbf2f5), 0.75f);
}

// CHRISTMAS: snow falling at night over dark pines and a snowy hill with a lit cabin.
void paintChristmas (Canvas& c)
{
    auto& g = c.g;
    c.verticalGradient ({ 0.0f, 0.0f, logicalWidth, logicalHeight },
                        { { 0.0f, rgb (0xff050a12) }, { 0.6f, rgb (0xff0c1a2c) }, { 1.0f, rgb (0xff050a12) } });
    c.stars (200, 420.0f, rgb (0xfff2f6fa));
    c.glow (200.0f, 150.0f, 60.0f, rgb (0xfff2f6fa).withAlpha (0.5f));
    g.setColour (rgb (0xffe8eef4));
    g.fillEllipse (180.0f, 130.0f, 40.0f, 40.0f);

    c.ridge (560.0f, 35.0f, 0.004f, rgb (0xff1a2a3c), 0.8f);
    // Pines on the far hill.
    for (int i = 0; i < 26; ++i)
    {
        const float x = c.uniform (0.0f, logicalWidth), base = c.uniform (585.0f, 640.0f), h = c.uniform (60.0f, 150.0f);
        juce::Path pine;
        for (int tier = 0; tier < 3; ++tier)
        {
            // Three overlapping triangles, wider towards the foot. For h = 100 they span 100 to
            // 20, 75 to 10 and 50 to 0 above the base.
            const float top = base - h + (float) tier * h * 0.25f, bottom = base - h * 0.2f + (float) tier * h * 0.1f;
            const float half = h * (0.18f + 0.08f * (float) tier);
            pine.addTriangle (x, top, x - half, bottom, x + half, bottom);
        }
        g.setColour (rgb (0xff08121c));
        g.fillPath (pine);
        g.setColour (rgb (0xffb8c4d0).withAlpha (0.25f));
        // The same outline shrunk towards the tree's tip, which stays fixed: snow on the top 18
        // per cent of the height.
        g.fillPath (pine, juce::AffineTransform::scale (0.5f, 0.18f, x, base - h));
    }
    c.ridge (660.0f, 22.0f, 0.008f, rgb (0xff24384c), 2.0f);

    // A cabin with warm windows.
    g.setColour (rgb (0xff0a121c));
    g.fillRect (300.0f, 626.0f, 90.0f, 44.0f);
    juce::Path roof;
    // Overhangs the walls by 10 on each side and overlaps them by 2, so no line of hill shows
    // between.
    roof.addTriangle (290.0f, 628.0f, 400.0f, 628.0f, 345.0f, 594.0f);
    g.fillPath (roof);
    g.setColour (rgb (0xffb8c4d0).withAlpha (0.5f));
    g.strokePath (roof, juce::PathStrokeType (2.0f));
    for (const float wx : { 312.0f, 360.0f })
    {
        c.glow (wx + 9.0f, 645.0f, 40.0f, rgb (0xfff2c14e).withAlpha (0.3f));
        g.setColour (rgb (0xfff2c14e).withAlpha (0.85f));
        g.fillRect (wx, 638.0f, 18.0f, 14.0f);
    }
    // Coloured lights along the roof edge.
    const juce::Colour bulbs[] = { rgb (0xffe8333f), rgb (0xff3fcf7a), rgb (0xfff2c14e), rgb (0xff5a9cf0) };
    for (int i = 0; i <= 10; ++i)
    {
        const float t = (float) i / 10.0f;
        // The height follows the roof: the bracket is 0 at both ends and 1 in the middle. The
        // first bulb is at (292, 631) and the sixth at (345, 597), each 3 below the edge.
        const float bx = 292.0f + 106.0f * t, by = 628.0f - 34.0f * (1.0f - std::abs (2.0f * t - 1.0f)) + 3.0f;
        g.setColour (bulbs[i % 4]);
        g.fillEllipse (bx - 2.0f, by - 2.0f, 4.0f, 4.0f);
    }

    // Falling snow, larger and softer the nearer.
    for (int i = 0; i < 1400; ++i)
    {
        // Cubing makes most flakes small: a draw of 0.5 gives 0.125 and a size of about 1.6, while
        // the largest are 6.
        const float near = std::pow (c.random.next(), 3.0f);
        const float x = c.uniform (0.0f, logicalWidth), y = c.uniform (0.0f, logicalHeight);
        const float s = 1.0f + 5.0f * near;
        // The nearest flakes lose half their opacity, so the big ones look out of focus and do not
        // cover the scene.
        g.setColour (rgb (0xfff2f6fa).withAlpha ((0.25f + 0.4f * c.random.next()) * (1.0f - 0.5f * near)));
        g.fillEllipse (x - s / 2.0f, y - s / 2.0f, s, s);
    }
    shadeBands (c, rgb (0xff050a12), 0.7f);
}

struct Picture
{
    const char* file;
    // Keep the proportions of 1080 to 860: Canvas has a single scale, taken from the width, and
    // glows and bands would slip against the drawn shapes otherwise.
    int width, height;
    juce::uint32 seed;
    void (*paint) (Canvas&);
    // In levels of 255, handed to addGrain.
    float grain;
};

// Both loops of main run over this table, so a new picture needs a painter and a row here.
const Picture pictures[] = {
    { "golden_beach.jpg", 2160, 1720, 0x60DB3AC1u, paintGoldenBeach, 2.0f },
    { "throwed.jpg", 2160, 1720, 0x7A87ED01u, paintThrowed, 2.0f },
    { "blood_moon.jpg", 1080, 860, 0xB100D700u, paintBloodMoon, 2.5f },
    { "neon_rain.jpg", 1080, 860, 0x2E0A7A11u, paintNeonRain, 2.5f },
    { "crates.jpg", 1080, 860, 0xC7A7E500u, paintCrates, 2.5f },
    { "kyoto.jpg", 1080, 860, 0x6170D05Au, paintKyoto, 2.5f },
    { "blossom.jpg", 1080, 860, 0xB1055011u, paintBlossom, 1.5f },
    { "christmas.jpg", 1080, 860, 0xC4715125u, paintChristmas, 2.5f },
};

juce::Image render (const Picture& picture)
{
    // An RGB image in plain memory: glow and shadeBands write to its pixels directly, in between
    // the drawing calls.
    juce::Image image (juce::Image::RGB, picture.width, picture.height, true, juce::SoftwareImageType());
    {
        // The block ends the Graphics before the grain goes over the finished pixels.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) picture.width / logicalWidth,
                                                      (float) picture.height / logicalHeight));
        Canvas canvas { g, image, (float) picture.width / logicalWidth, SketchStream { picture.seed } };
        picture.paint (canvas);
    }
    // The grain has a stream of its own, derived from the seed, so a change in how many draws a
    // painter makes does not alter it.
    SketchStream grain { picture.seed ^ 0x9E3779B9u };
    addGrain (image, grain, picture.grain);
    return image;
}

} // namespace

// Returns 2 for a missing argument, 1 when a folder or picture fails and 0 when all went well.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FOLDER [PREVIEW_FOLDER]\n", argv[0]);
        return 2;
    }

    // A relative argument is taken from the working directory, while an absolute path stands as it
    // is.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    int failures = 0;
    for (const auto& picture : pictures)
    {
        const auto image = render (picture);
        const auto file = folder.getChildFile (picture.file);
        // A FileOutputStream opens an existing file at its end, so without this the new picture
        // would be appended to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.85f);
        if (! out.openedOk() || ! jpeg.writeImageToStream (image, out))
        {
            std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
            ++failures;
            // One failed picture does not stop the rest; the count decides the exit code.
            continue;
        }
        out.flush();
        std::fprintf (stderr, "wrote %s (%d x %d, %lld bytes)\n", file.getFullPathName().toRawUTF8(), picture.width,
                      picture.height, (long long) out.getPosition());
    }

    if (argc > 2)
    {
        const juce::File previews = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
        previews.createDirectory();
        for (const auto& picture : pictures)
        {
            // Read back from the written file, not from memory, so that the preview shows what the
            // compression did.
            const auto decoded = juce::ImageFileFormat::loadFrom (folder.getChildFile (picture.file));
            // A picture that could not be written may be counted here again. That does no harm, as
            // only zero or not zero matters in the end.
            if (! decoded.isValid())
            {
                ++failures;
                continue;
            }
            // Halves the two large pictures and leaves the size of the others unchanged.
            const auto shown = decoded.rescaled ((int) logicalWidth, (int) logicalHeight, juce::Graphics::highResamplingQuality);
            const auto file = previews.getChildFile (picture.file).withFileExtension ("png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;
            if (! out.openedOk() || ! png.writeImageToStream (shown, out))
                ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
