/*
 * Paints the RETRO title, fringed text and rainbow band into the caller's Graphics. The title's
 * lettering becomes one path that is painted again and again at different offsets, so its layers
 * line up exactly. Layers go from back to front, and changing that order would bury the face. The
 * title restores the Graphics state when it ends, while the other two drawing functions leave
 * their last colour set.
 */
#include "editor/theme/RetroKit.h"

#include "editor/theme/ThemeFonts.h"
#include "platform/JuceCompat.h"

namespace torvelin
{

juce::Path makeDiamondPath (float cx, float cy, float radius)
{
    juce::Path diamond;
    diamond.startNewSubPath (cx, cy - radius);
    diamond.lineTo (cx + radius, cy);
    diamond.lineTo (cx, cy + radius);
    diamond.lineTo (cx - radius, cy);
    diamond.closeSubPath();
    return diamond;
}

juce::Path makeTextPath (const juce::Font& font, const juce::String& text, float x, float baselineY)
{
    juce::GlyphArrangement glyphs;
    // The huge width limit keeps the line from being cut short, and false asks for no ellipsis.
    glyphs.addCurtailedLineOfText (font, text, x, baselineY, 1.0e10f, false);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

float drawRetroTitle (juce::Graphics& g, float x, float baselineY, float size, float angleDegrees)
{
    const auto font = getThemeFont (fontShrikhand, size, 0.0f);
    const juce::String text ("Torvelin");
    const float w = compat::stringWidth (font, text);
    const auto glyphs = makeTextPath (font, text, x, baselineY);

    const float d = 0.13f * size;
    // At size 100, d is 13: the mark's centre sits 18.2 px past the text, so its left corner
    // clears it by 5.2 px.
    const auto mark = makeDiamondPath (x + w + 1.4f * d, baselineY - 1.1f * d, d);
    const float l = juce::jmax (0.045f * size, 1.0f);

    const juce::Graphics::ScopedSaveState saved (g);
    // All paths are built unrotated, so the extrusion's offsets turn together with the letters.
    g.addTransform (juce::AffineTransform::rotation (angleDegrees * juce::MathConstants<float>::pi / 180.0f, x, baselineY));

    const juce::PathStrokeType outline (2.0f * l, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // Far to near: dark at the back, orange just behind the face.
    const juce::Colour depth[5] = { retro::nearBlack, retro::green, retro::blue, retro::red, retro::orange };
    // n = 5 takes depth[0] at the farthest offset, 5l, and n = 1 takes depth[4] at l.
    for (int n = 5; n >= 1; --n)
    {
        const auto offset = juce::AffineTransform::translation ((float) n * l, (float) n * l);
        g.setColour (depth[5 - n]);
        g.fillPath (glyphs, offset);
        g.strokePath (glyphs, outline, offset);
    }

    g.setColour (retro::nearBlack);
    // The face is filled after this stroke and hides its inner half, leaving a rim l wide.
    g.strokePath (glyphs, outline);
    g.setColour (retro::yellow);
    g.fillPath (glyphs);

    g.setColour (retro::nearBlack);
    g.strokePath (mark, juce::PathStrokeType (1.6f * l), juce::AffineTransform::translation (l, l));
    g.fillPath (mark, juce::AffineTransform::translation (1.5f * l, 1.5f * l));
    g.setColour (retro::mark);
    g.fillPath (mark);

    // The mark's right corner is at w + 2.4d, so 3d leaves 0.6d spare before the 5l of extrusion.
    return 3.0f * d + w + 5.0f * l;
}

void drawGlitchText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, int justificationFlags,
                     float fontSize, float alpha)
{
    const auto fringe = juce::jlimit (0.0f, 1.0f, 0.45f * alpha);
    const juce::Justification justification (justificationFlags);
    g.setFont (getThemeFont (fontVT323, fontSize, 0.04f));
    g.setColour (juce::Colour (0xffff3050).withAlpha (fringe));
    g.drawText (text, area.translated (-1.4f, 0.0f), justification, false);
    g.setColour (juce::Colour (0xff30a0ff).withAlpha (fringe));
    g.drawText (text, area.translated (1.4f, 0.0f), justification, false);
    g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
    // White goes last, so the fringes show only where they stick out beside it.
    g.drawText (text, area, justification, false);
}

void drawRetroPanelBand (juce::Graphics& g, juce::Rectangle<float> r)
{
    const float sw = r.getWidth() / 5.0f;
    for (int i = 0; i < 5; ++i)
    {
        g.setColour (retro::toyColours[i]);
        // The extra half pixel hides seams when sw is not a whole number.
        g.fillRect (juce::Rectangle<float> (r.getX() + (float) i * sw, r.getY(), sw + 0.5f, r.getHeight()));
    }
}

} // namespace torvelin
