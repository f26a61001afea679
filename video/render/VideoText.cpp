/*
 * Makes the display font and draws single lines of text on a video frame, plain or with a halo.
 * The typeface is loaded once, and getChakraFont sizes a font from it on request. drawGlowText
 * places the glyphs first, then turns them into one path that serves both the blur and the fill.
 */
#include "video/render/VideoText.h"

#include "editor/theme/ThemeFonts.h"
#include "platform/JuceCompat.h"

#include <BinaryData.h>

namespace viz
{

juce::Typeface::Ptr getChakraTypeface()
{
    // A failed load is remembered too: the null pointer stays for the process and getChakraFont
    // falls back to a bold default font.
    static const juce::Typeface::Ptr chakra = [] {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (torvelin::chakraPetchBoldResource, size);
        return data != nullptr && size > 0 ? torvelin::makeTypefaceWithFallback (data, (size_t) size) : juce::Typeface::Ptr();
    }();
    return chakra;
}

juce::Font getChakraFont (float pointHeight, float tracking)
{
    const auto typeface = getChakraTypeface();
    auto font = typeface != nullptr ? torvelin::compat::fontWithTypeface (typeface) : juce::Font (14.0f, juce::Font::bold);
    // JUCE takes kerning as a share of the height, so tracking 3 at height 24 becomes 0.125; the
    // test avoids dividing by a height of 0.
    return font.withPointHeight (pointHeight).withExtraKerningFactor (pointHeight > 0.0f ? tracking / pointHeight : 0.0f);
}

void drawTextAt (juce::Graphics& g, const juce::String& text, float x, float y, const juce::Font& font,
                 juce::Colour colour, int justification)
{
    // Set before the empty check, so an empty text leaves g with the same font and colour as a
    // full one.
    g.setFont (font);
    g.setColour (colour);
    if (text.isEmpty())
        return;
    g.drawSingleLineText (text, juce::roundToInt (x), juce::roundToInt (y), juce::Justification (justification));
}

void drawGlowText (juce::Graphics& g, const juce::String& text, float x, float y, const juce::Font& font,
                   juce::Colour fillColour, juce::Colour glowColour, int glowRadius, bool centred)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, y);
    if (glyphs.getNumGlyphs() == 0)
        return;

    if (centred)
    {
        const float width = torvelin::compat::stringWidth (font, text);
        const auto box = glyphs.getBoundingBox (0, -1, true);
        const float dx = x - width / 2.0f - box.getX();
        // Puts the glyph box midway down the line box, whose top is y minus the ascent.
        const float dy = (font.getHeight() - box.getHeight()) / 2.0f - box.getY() + (y - font.getAscent());
        if (dx != 0.0f || dy != 0.0f)
            glyphs.moveRangeOfGlyphs (0, -1, dx, dy);
    }

    juce::Path shape;
    glyphs.createPath (shape);
    if (shape.isEmpty() || g.isClipEmpty())
        return;

    if (glowRadius > 0)
    {
        const auto shadowColour = glowColour.withAlpha ((juce::uint8) 204);
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (scale > 0.0f && scale < 0.999f)
        {
            // Drawn small (the page's preview), the halo is blurred at the device's resolution, not
            // at the frame's and then shrunk. The blur spreads with the square root of its radius
            // (2 x radius passes of a three-tap average), so radius x scale² gives the same halo.
            auto deviceShape = shape;
            deviceShape.applyTransform (juce::AffineTransform::scale (scale));
            g.saveState();
            g.addTransform (juce::AffineTransform::scale (1.0f / scale));
            // A radius of 26 at scale 0.4 becomes 26 x 0.16 = 4.16, drawn as 4; the floor of 1
            // keeps a halo at tiny scales.
            juce::DropShadow (shadowColour, std::max (1, juce::roundToInt ((float) glowRadius * scale * scale)), {})
                .drawForPath (g, deviceShape);
            g.restoreState();
        }
        else
        {
            juce::DropShadow (shadowColour, glowRadius, {}).drawForPath (g, shape);
        }
    }
    g.setColour (fillColour);
    g.fillPath (shape);
}

} // namespace viz
