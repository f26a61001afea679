/*
 * Paints panels, frames, buttons and header parts in the look of the current theme, and supplies
 * the pictures of the picture themes. The drawing functions keep no state: they read
 * currentPalette and currentThemeIndex during the call, so a repaint after setTheme is enough to
 * change their look. Where themeSlate has a form of its own, it is bevelled with gradients and
 * light lines, while the other themes get flat shapes. Pictures come from the binary resources and
 * are cached per theme, so that painting does not decode them again.
 */
#include "editor/theme/ThemePanels.h"

#include "editor/theme/ThemePalette.h"

#include <BinaryData.h>

namespace torvelin
{

// The order is that of the theme indices from themeBloodMoon to themeChristmas, because the cache
// uses the index minus 11 as its position here.
const std::array<const char*, 6> themePictureResources = { "blood_moon_jpg", "neon_rain_jpg", "crates_jpg",
                                                           "kyoto_jpg",      "blossom_jpg",   "christmas_jpg" };
const char* const goldenBeachPictureResource = "golden_beach_jpg";
const char* const throwedPictureResource = "throwed_jpg";

namespace
{
    juce::Colour white (juce::uint8 alpha) { return juce::Colours::white.withAlpha (alpha); }
    juce::Colour black (juce::uint8 alpha) { return juce::Colours::black.withAlpha (alpha); }

    void fillVerticalGradient (juce::Graphics& g, const juce::Rectangle<float>& r, juce::Colour top,
                               juce::Colour bottom, float corner)
    {
        g.setGradientFill (juce::ColourGradient (top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false));
        if (corner > 0.0f)
            g.fillRoundedRectangle (r, corner);
        else
            g.fillRect (r);
    }

    // A one-pixel light or shadow line along the top of a face, 3 px in from either side.
    juce::Rectangle<float> sheen (const juce::Rectangle<float>& r)
    {
        return { r.getX() + 3.0f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 6.0f, 0.0f), 1.0f };
    }

    // A stroke is centred on its path, so a 1 px outline has to run half a pixel inside to cover
    // whole pixels: for a face from x = 10 to 50 the path runs from 10.5 to 49.5, and the left
    // edge fills pixel 10.
    juce::Rectangle<float> halfPixelIn (const juce::Rectangle<float>& r)
    {
        return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                 juce::jmax (r.getHeight() - 1.0f, 0.0f) };
    }
}

void drawAccentFrame (juce::Graphics& g, const juce::Rectangle<float>& r, float cornerSize, bool strong)
{
    const auto accent = currentPalette.accent;
    g.setColour (accent.withAlpha ((juce::uint8) (strong ? 51 : 18)));
    g.fillRoundedRectangle (r, cornerSize);

    // Three quarters of a pixel is half the normal 1.5 px stroke, so that outline ends exactly on
    // the edge of r. The strong 2 px stroke reaches 0.25 px beyond it, which callers have to leave
    // room for.
    const juce::Rectangle<float> inner (r.getX() + 0.75f, r.getY() + 0.75f, juce::jmax (r.getWidth() - 1.5f, 0.0f),
                                        juce::jmax (r.getHeight() - 1.5f, 0.0f));
    g.setColour (accent.withAlpha ((juce::uint8) (strong ? 217 : 76)));
    g.drawRoundedRectangle (inner, cornerSize, strong ? 2.0f : 1.5f);
}

void drawThemedPanel (juce::Graphics& g, const juce::Rectangle<float>& r, bool raised)
{
    const auto& p = currentPalette;
    if (currentThemeIndex == themeSlate)
    {
        if (raised)
        {
            // Lighter at the top than at the bottom, as if lit from above. The sunken branch
            // reverses this with a dark line along its top and a light one along its bottom.
            fillVerticalGradient (g, r, p.panel.brighter (0.07f), p.panel.darker (0.06f), 3.0f);
            g.setColour (white (23));
            g.fillRect (sheen (r));
            g.setColour (juce::Colour (0xff1f2528));
            g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, 3.0f,
                                    1.0f);
        }
        else
        {
            g.setColour (p.inset);
            g.fillRoundedRectangle (r, 2.0f);
            g.setColour (black (115));
            g.fillRect (juce::Rectangle<float> (r.getX() + 2.0f, r.getY(), juce::jmax (r.getWidth() - 4.0f, 0.0f), 1.5f));
            g.setColour (white (20));
            g.fillRect (juce::Rectangle<float> (r.getX() + 2.0f, r.getBottom() - 1.0f,
                                                juce::jmax (r.getWidth() - 4.0f, 0.0f), 1.0f));
        }
        return;
    }

    g.setColour (raised ? p.panel : p.inset);
    g.fillRect (r);
    g.setColour (p.outline.withAlpha ((juce::uint8) (raised ? 140 : 230)));
    g.drawRect (r, 1.0f);
}

void drawDawButton (juce::Graphics& g, const juce::Rectangle<float>& r, bool on, bool highlighted, bool down,
                    juce::Colour colour, bool led)
{
    if (currentThemeIndex != themeSlate)
    {
        // Hovering brightens only a button that is off, while pressing darkens either state; an
        // off button that is hovered and pressed gets both, one after the other.
        auto face = on ? colour : juce::Colour (0xffd2d2d2);
        if (! on && highlighted)
            face = face.brighter (0.25f);
        if (down)
            face = face.darker (0.12f);
        g.setColour (face);
        g.fillRect (r);
        g.setColour (on ? colour.darker (0.45f) : juce::Colour (0xff6a6a6a));
        g.drawRect (r, 1.0f);
        return;
    }

    juce::Colour light (0xff434c52), dark (0xff30373c);
    if (on && ! led)
    {
        light = colour.brighter (0.1f);
        dark = colour.darker (0.3f);
    }
    if (highlighted)
    {
        light = light.brighter (0.07f);
        dark = dark.brighter (0.07f);
    }
    // Pressing swaps the two ends of the gradient, so the face looks pushed in without a further
    // pair of colours.
    fillVerticalGradient (g, r, down ? dark : light, down ? light : dark, 2.5f);
    g.setColour (white (26));
    g.fillRect (sheen (r));
    g.setColour (juce::Colour (0xff181c1f));
    g.drawRoundedRectangle (halfPixelIn (r), 2.5f, 1.0f);

    if (led)
    {
        const float mid = r.getY() + r.getHeight() / 2.0f;
        const juce::Rectangle<float> lamp (r.getX() + 7.0f, mid - 3.0f, 6.0f, 6.0f);
        if (on)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 89));
            // The halo shares the lamp's centre: 4 + 6 and 7 + 3 both give r.x + 10, and both are
            // centred on mid. It is drawn first so that the lamp covers its middle.
            g.fillEllipse (r.getX() + 4.0f, mid - 6.0f, 12.0f, 12.0f);
            g.setColour (colour);
            g.fillEllipse (lamp);
        }
        else
        {
            g.setColour (juce::Colour (0xff2a3034));
            g.fillEllipse (lamp);
        }
        g.setColour (black (153));
        g.drawEllipse (lamp, 0.8f);
    }
}

float drawDawLogoIcon (juce::Graphics& g, const juce::Rectangle<float>& area)
{
    // The icon sits 3 px above the middle of the area: for an area that starts at y = 0 and is 40
    // high, cy is 17.
    const float cy = area.getY() + area.getHeight() / 2.0f - 3.0f;
    const float x = area.getX();

    if (currentThemeIndex == themeSlate)
    {
        const juce::Rectangle<float> key (x, cy - 9.0f, 18.0f, 18.0f);
        g.setColour (juce::Colour (0xff3a4247));
        g.fillRoundedRectangle (key, 2.0f);
        g.setColour (juce::Colour (0xff15191b));
        g.drawRoundedRectangle (key, 2.0f, 1.0f);

        juce::Path play;
        play.addTriangle (x + 6.0f, cy - 4.5f, x + 6.0f, cy + 4.5f, x + 13.5f, cy);
        g.setColour (currentPalette.accent);
        g.fillPath (play);
    }
    else
    {
        const juce::Rectangle<float> knob (x + 2.0f, cy - 7.5f, 15.0f, 15.0f);
        g.setColour (currentPalette.accent3);
        g.fillEllipse (knob);
        g.setColour (juce::Colour (0xff3a3a3a));
        g.drawEllipse (knob, 1.0f);

        // The power symbol: a ring open at the top and a bar through the gap.
        const juce::Colour ink (0xff1a1a1a);
        juce::Path ring;
        // JUCE measures arc angles clockwise from the top, so running from 0.6 to 2 pi - 0.6
        // radians leaves a gap of 1.2 radians centred at the top, where the bar goes.
        ring.addCentredArc (x + 9.5f, cy, 3.75f, 3.75f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
        g.setColour (ink);
        g.strokePath (ring, juce::PathStrokeType (1.4f));
        // 1.4 px wide from x + 8.8, the bar is centred on x + 9.5, which is also the centre of the
        // ring and the knob.
        g.fillRect (juce::Rectangle<float> (x + 8.8f, cy - 4.875f, 1.4f, 4.5f));
    }
    return 26.0f;
}

void drawDawHeaderBar (juce::Graphics& g, const juce::Rectangle<float>& r)
{
    const juce::Rectangle<float> bottomLine (r.getX(), r.getBottom() - 1.0f, r.getWidth(), 1.0f);
    if (currentThemeIndex == themeSlate)
    {
        fillVerticalGradient (g, r, juce::Colour (0xff353d42), juce::Colour (0xff272d31), 0.0f);
        g.setColour (white (18));
        g.fillRect (r.withHeight (1.0f));
        g.setColour (juce::Colour (0xff15191b));
        g.fillRect (bottomLine);
        return;
    }

    g.setColour (juce::Colour (0xffcbcbcb));
    g.fillRect (r);
    g.setColour (juce::Colour (0xff8a8a8a));
    g.fillRect (bottomLine);
    juce::Path triangle;
    triangle.addTriangle (r.getRight() - 18.0f, 9.5f, r.getRight() - 10.0f, 9.5f, r.getRight() - 14.0f, 15.0f);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.fillPath (triangle);
}

//==============================================================================
juce::Image decodePictureResource (const char* resourceName)
{
    int size = 0;
    const auto* data = resourceName != nullptr ? BinaryData::getNamedResource (resourceName, size) : nullptr;
    if (data == nullptr || size < 5)
        return {};
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

ThemePictureCache::ThemePictureCache (const std::array<const char*, 6>& resourceNames) : names (resourceNames) {}

juce::Image& ThemePictureCache::current()
{
    // Theme 13 gives entry 2. The clamp keeps the index inside both arrays for themes without a
    // picture here: themeSketch gives 6 - 11 = -5 and so entry 0.
    const auto k = (size_t) juce::jlimit (0, 5, currentThemeIndex - themeBloodMoon);
    auto& entry = images[k];
    if (entry.isValid())
        return entry;

    // Counted before the result is known, so failed attempts count too.
    ++decodeCount;
    entry = decodePictureResource (names[k]);
    if (! entry.isValid())
    {
        // Kept as it is: a picture that fails once is not decoded again.
        entry = juce::Image (juce::Image::RGB, 4, 4, true);
        // The placeholder is a valid image, which is what lets the early return above pick it up
        // next time.
        entry.clear (entry.getBounds(), currentPalette.background);
    }
    return entry;
}

juce::Image& themeBackgroundImage()
{
    static ThemePictureCache cache (themePictureResources);
    return cache.current();
}

} // namespace torvelin
