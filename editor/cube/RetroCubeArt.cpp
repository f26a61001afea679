/*
 * Draws the RETRO picture in two parts. paintRetroCube lays down the backdrop, the faces, the
 * title box, the scanline and vignette overlay, and the tape label, in that order, because what
 * comes later covers what is already there. drawRetroClock writes the clock line on its own. The
 * overlay image and its generation stamp belong to the caller and are remade here only when the
 * size or the theme generation no longer matches. The title box takes its measurements from
 * retroBoxLayout, so it scales with the view's width alone.
 */
#include "editor/cube/RetroCubeArt.h"

#include "editor/cube/CubeFacePaint.h"
#include "editor/theme/RetroKit.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "platform/JuceCompat.h"

namespace torvelin
{

namespace
{
    const juce::Colour backdropCentre { 0xff221e2c };
    const juce::Colour cellBody { 0xff0b0b0d };
    const juce::Colour dark = retro::nearBlack;

    const char* const productWord = "TORVELIN";
    const char* const tagline = "43 QUINTILLION SOUNDS!";
    const char* const badgeText = "NEW! FOR PRODUCERS";
    // U+25B6, two spaces before SP.
    juce::String tapeLabel() { return juce::String (juce::CharPointer_UTF8 ("PLAY \xe2\x96\xb6  SP")); }

    constexpr int scanlinePeriod = 3;

    // Paints in list order with no depth test, so the caller must put nearer faces later: the
    // opaque cell of a later face hides what lies under it.
    void drawFaces (juce::Graphics& g, const std::vector<CubeFaceView>& faces)
    {
        const juce::PathStrokeType outline (1.4f);
        for (const auto& face : faces)
        {
            g.setColour (cellBody);
            g.fillPath (face.body);

            const auto sticker = face.sticker.createPathWithRoundedCorners (0.12f * face.edge);
            g.setColour (shadedSticker (currentPalette.sticker[(size_t) face.colour], face.shade, 0.5f, 0.6f));
            g.fillPath (sticker);

            {
                // A glossy highlight from corner 0 and a shadow from corner 2, both gone before the
                // centre.
                const juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (sticker);
                const auto c0 = face.stickerCorners[0], c2 = face.stickerCorners[2];
                // The highlight ends 32% along the diagonal from corner 0 and the shadow 28% along
                // it from corner 2, so they never overlap and the middle 40% keeps the flat shaded
                // colour.
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.3f), c0,
                                                         juce::Colours::white.withAlpha (0.0f), c0 + (c2 - c0) * 0.32f, false));
                g.fillPath (sticker);
                g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.28f), c2,
                                                         juce::Colours::black.withAlpha (0.0f), c2 + (c0 - c2) * 0.28f, false));
                g.fillPath (sticker);
            }

            // The clip to the sticker has ended by here, so the outer half of the 1.4 px outline
            // can fall on the cell around it.
            g.setColour (juce::Colours::black.withAlpha (0.7f));
            g.strokePath (sticker, outline);
        }
    }

    void drawOverlay (juce::Image& overlay, int W, int H)
    {
        juce::Graphics g (overlay);
        g.setColour (juce::Colours::black.withAlpha (0.16f));
        for (int y = 0; y < H; y += scanlinePeriod)
            g.fillRect (0, y, W, 1);

        // The radius runs from the centre to a corner, and the first 60% stays clear. In a 400 x
        // 300 view it is 250 px: darkening starts 150 px out, reaches about 0.275 at the middle of
        // the left and right sides (200 px), and 0.55 in the corners.
        juce::ColourGradient vignette (juce::Colours::transparentBlack, (float) W * 0.5f, (float) H * 0.5f,
                                       juce::Colours::black.withAlpha (0.55f), 0.0f, 0.0f, true);
        vignette.addColour (0.6, juce::Colours::transparentBlack);
        g.setGradientFill (vignette);
        g.fillRect (0, 0, W, H);
    }
}

//==============================================================================
RetroBoxLayout retroBoxLayout (float W)
{
    // Since 760 e equals z, the box is z wide and its left edge is always at 16 before the turn.
    // For W = 600, z is 204, e about 0.268, cy 52.6, top about 25.8 and height about 56.4. Below a
    // width of about 471 or above about 647 the clamp holds the size fixed.
    RetroBoxLayout b;
    b.z = juce::jlimit (160.0f, 220.0f, 0.34f * W);
    b.e = b.z / 760.0f;
    b.cx = 0.5f * b.z + 16.0f;
    b.cy = 0.15f * b.z + 22.0f;
    b.left = b.cx - 380.0f * b.e;
    b.top = b.cy - 100.0f * b.e;
    b.width = 760.0f * b.e;
    b.height = 210.0f * b.e;
    b.angle = -0.0523599f;
    return b;
}

juce::Rectangle<float> retroBadgeBounds (const RetroBoxLayout& b, const juce::String& text)
{
    // Measured in the same font and size that drawRetroTitleBox draws the badge text with; change
    // both together or the padding is off.
    const float bw = compat::stringWidth (getThemeFont (fontLilitaOne, 34.0f * b.e, 0.0f), text) + 50.0f * b.e;
    const float bh = 52.0f * b.e;
    return { b.cx - bw * 0.5f, b.top - 30.0f * b.e, bw, bh };
}

juce::String retroClockText (const juce::Time& t)
{
    static const char* const months[12] = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC" };
    // getMonth counts from 0 and so indexes the table directly; the clamp keeps the index inside
    // it. The hour is not padded, so the line grows by one character at ten o'clock.
    return juce::String (months[juce::jlimit (0, 11, t.getMonth())]) + "."
           + juce::String (t.getDayOfMonth()).paddedLeft ('0', 2) + " 1981  " + juce::String (t.getHours()) + ":"
           + juce::String (t.getMinutes()).paddedLeft ('0', 2) + ":" + juce::String (t.getSeconds()).paddedLeft ('0', 2);
}

void drawRetroTitleBox (juce::Graphics& g, float W)
{
    const auto b = retroBoxLayout (W);
    const float e = b.e;
    const juce::Graphics::ScopedSaveState saved (g);
    // All that follows is laid out upright and turned together; the saved state undoes the turn on
    // return, which keeps the overlay and label straight.
    g.addTransform (juce::AffineTransform::rotation (b.angle, b.cx, b.cy));

    const juce::Rectangle<float> box (b.left, b.top, b.width, b.height);
    g.setColour (dark);
    g.fillRoundedRectangle (box.translated (14.0f * e, 14.0f * e), 16.0f * e);
    g.setColour (retro::yellow);
    g.fillRoundedRectangle (box, 16.0f * e);
    g.setColour (dark);
    g.drawRoundedRectangle (box, 16.0f * e, 8.0f * e);

    // The product word: a dark drop, a white rim, a dark outline and the blue face.
    const auto wordFont = getThemeFont (fontTitanOne, 112.0f * e, 0.0f);
    const float tw = compat::stringWidth (wordFont, productWord);
    // Centres the word and the mark as one group: 41.6 e is the mark's 25.6 e offset from the word
    // plus its 16 e size, so these three numbers must change together.
    const float x0 = b.cx - (41.6f * e + tw) * 0.5f, y0 = b.cy + 38.0f * e;
    const auto word = makeTextPath (wordFont, productWord, x0, y0);
    const juce::PathStrokeType thick (12.0f * e, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const auto drop = juce::AffineTransform::translation (10.0f * e, 10.0f * e);
    const auto rim = juce::AffineTransform::translation (6.0f * e, 6.0f * e);
    g.setColour (dark);
    g.fillPath (word, drop);
    g.strokePath (word, thick, drop);
    g.setColour (juce::Colours::white);
    g.fillPath (word, rim);
    g.strokePath (word, thick, rim);
    g.setColour (dark);
    g.strokePath (word, thick);
    // The face is filled last to cover the inner half of the 12 e stroke, leaving 6 e of dark
    // outline outside the letters.
    g.setColour (retro::blue);
    g.fillPath (word);

    const auto mark = makeDiamondPath (x0 + tw + 25.6f * e, y0 - 19.2f * e, 16.0f * e);
    g.setColour (dark);
    g.strokePath (mark, juce::PathStrokeType (8.0f * e));
    g.setColour (retro::mark);
    g.fillPath (mark);

    g.setColour (dark);
    g.setFont (getThemeFont (fontLilitaOne, 40.0f * e, 0.06f));
    g.drawText (tagline, juce::Rectangle<float> (b.left, y0 + 6.0f * e, 760.0f * e, 48.0f * e), juce::Justification::centred,
                true);

    const auto badge = retroBadgeBounds (b, badgeText);
    const float corner = badge.getHeight() * 0.5f;
    g.setColour (retro::red);
    g.fillRoundedRectangle (badge, corner);
    g.setColour (dark);
    g.drawRoundedRectangle (badge, corner, 6.0f * e);
    g.setColour (juce::Colours::white);
    g.setFont (getThemeFont (fontLilitaOne, 34.0f * e, 0.0f));
    g.drawText (badgeText, badge.translated (0.0f, e), juce::Justification::centred, true);
}

void paintRetroCube (juce::Graphics& g, const std::vector<CubeFaceView>& faces, int width, int height,
                     juce::Image& overlay, uint32_t& overlayGeneration)
{
    const float W = (float) width, H = (float) height;
    const float cy = 0.48f * H;
    // Fades to full transparency, so beyond the radius whatever g already holds shows through.
    g.setGradientFill (juce::ColourGradient (backdropCentre, W * 0.5f, cy, currentPalette.background.withAlpha (0.0f), W * 0.5f,
                                             cy + 0.62f * (float) juce::jmin (width, height), true));
    g.fillRect (0.0f, 0.0f, W, H);

    drawFaces (g, faces);
    drawRetroTitleBox (g, W);

    // At least one pixel each way, so an empty view still gets a valid image.
    const int ow = juce::jmax (1, width), oh = juce::jmax (1, height);
    if (! overlay.isValid() || overlay.getWidth() != ow || overlay.getHeight() != oh || overlayGeneration != themeGeneration)
    {
        // Must start clear, because drawOverlay only blends over it and the picture has to show
        // through.
        overlay = juce::Image (juce::Image::ARGB, ow, oh, true);
        drawOverlay (overlay, width, height);
        overlayGeneration = themeGeneration;
    }
    // An image is drawn at the opacity of the current colour: the overlay at its own.
    g.setOpacity (1.0f);
    g.drawImageAt (overlay, 0, 0);

    // Drawn after the overlay, so the scanlines and vignette don't darken it. The text ends 14 px
    // from the right edge.
    drawGlitchText (g, tapeLabel(), { W - 150.0f, 6.0f, 136.0f, 28.0f }, juce::Justification::centredRight, 26.0f, 0.9f);
}

void drawRetroClock (juce::Graphics& g, int height, const juce::Time& localTime)
{
    drawGlitchText (g, retroClockText (localTime), { 12.0f, (float) height - 34.0f, 260.0f, 28.0f },
                    juce::Justification::centredLeft, 26.0f, 0.8f);
}

} // namespace torvelin
