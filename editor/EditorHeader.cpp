// The editor's own painting behind its children: the theme's background, the header with the
// title, its mark and the version, the frame round the page tabs, the two panel frames and the
// captions. All of it in the content's 1080 x 860 logical space.
#include "editor/TorvelinEditor.h"

#include "editor/theme/RetroKit.h"
#include "editor/theme/SketchKit.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/ThemePanels.h"
#include "platform/JuceCompat.h"

#include <cmath>
#include <cstring>

using namespace torvelin;

namespace
{
    // This string is measured as well as drawn: outside Retro, its width in the theme's font
    // places the diamond mark and the version after it.
    const juce::String title ("TORVELIN");
    const juce::String versionText = juce::String ("v") + JucePlugin_VersionString;
    // The middle dot is two UTF-8 bytes, so the literal goes through CharPointer_UTF8; a plain
    // char literal is taken as ASCII by juce::String.
    const juce::String sequencerCaption (juce::CharPointer_UTF8 ("SEQUENCER  \xc2\xb7  THE CUBE TWISTS ITSELF ON THE BEAT"));
    const juce::String noAudioCaption ("no audio running: the sequencer follows the audio");
    const juce::Colour markRed (0xffe3264f);

    // A range test, so it relies on the picture themes having consecutive numbers. The Golden
    // Beach and Throwed pictures have their own branch in paintBackground.
    bool isPictureTheme (int theme) { return theme >= themeBloodMoon && theme <= themeChristmas; }

    // Red, green and blue times n / d, each truncated; alpha kept.
    juce::Colour scaled (juce::Colour c, int n, int d)
    {
        // Multiplying before dividing keeps the precision: 200 at 10 / 13 gives 2000 / 13 = 153.
        // The fraction must not exceed 1, or a bright channel would wrap in the cast to eight
        // bits.
        return juce::Colour ((juce::uint8) (c.getRed() * n / d), (juce::uint8) (c.getGreen() * n / d),
                             (juce::uint8) (c.getBlue() * n / d), c.getAlpha());
    }

    // Moves each edge inwards by the given amount. Inset by half the stroke width, an outline
    // stays inside the shape it borders. A rectangle too small for the inset gets size 0 instead
    // of a negative one.
    juce::Rectangle<float> reducedNonNegative (juce::Rectangle<float> r, float by)
    {
        return { r.getX() + by, r.getY() + by, juce::jmax (r.getWidth() - 2.0f * by, 0.0f),
                 juce::jmax (r.getHeight() - 2.0f * by, 0.0f) };
    }

    void drawStretched (juce::Graphics& g, const juce::Image& picture, int w, int h)
    {
        // Without a valid picture nothing is drawn, and the flat background colour filled earlier
        // stays visible.
        if (! picture.isValid())
            return;
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (picture, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), juce::RectanglePlacement::stretchToFit);
    }
}

//==============================================================================
juce::Rectangle<int> TorvelinEditor::versionBox (int titleX, float titleWidth, int tabFrameLeft)
{
    // The box runs from 18 past the title to the tab frame. With titleX 18, width 150.7 and the
    // frame at 300, it starts at 186 and is 114 wide, ending exactly at 300. When the frame comes
    // too close the width stays at 10, so the box may then reach into the frame.
    const int tw = (int) titleWidth;
    return { titleX + 18 + tw, 25, juce::jmax (10, tabFrameLeft - tw - titleX - 18), 12 };
}

// The right edge is limited by the tab frame less 4 and by the header's right edge less 698. For a
// header from 18 to 1062 and a title 200 wide, the box starts at 240 and ends at 364 at most. If
// the title already passes the limit, the start is pulled back to it, so the width becomes 0 and
// never negative.
juce::Rectangle<int> TorvelinEditor::retroSketchVersionBox (juce::Rectangle<int> a, float titleWidth, int tabFrameLeft)
{
    int x0 = a.getX() + (int) titleWidth + 22;
    const int right = juce::jmin (tabFrameLeft - 4, x0 + juce::jmax (0, a.getRight() - x0 - 698));
    x0 = juce::jmin (x0, right);
    return { x0, a.getY(), right - x0, a.getHeight() };
}

// Gives the tagline what the version text leaves of its box, after a gap of 12. A box 124 wide
// with a version 40.4 wide uses 52 and leaves 72: a tagline of 70 fits, one of 80 gets an empty
// rectangle, which tells the caller to draw none.
juce::Rectangle<int> TorvelinEditor::taglineBox (juce::Rectangle<int> box, float versionTextWidth, float taglineWidth)
{
    const int used = juce::jmin (box.getWidth(), juce::roundToInt (versionTextWidth) + 12);
    const int left = box.getWidth() - used;
    if ((float) left < taglineWidth || left <= 0)
        return {};
    return { box.getX() + used, box.getY(), left, box.getHeight() };
}

// Both the painting and the cache key read this list, so a changed text or position also renews
// the cached picture. The order matters: paintCaptions picks colour and alignment by index.
std::vector<std::pair<juce::String, juce::Rectangle<int>>> TorvelinEditor::captions() const
{
    const auto row = seqRow.getBounds();
    // A box 14 high that starts 16 above the control, which leaves a gap of 2 between them.
    auto above = [] (const juce::Component& c) { return juce::Rectangle<int> (c.getX(), c.getY() - 16, c.getWidth(), 14); };
    return { { noAudioShown ? noAudioCaption
               : currentThemeIndex == themeSketch ? sequencerCaption.toLowerCase() : sequencerCaption,
               { row.getX(), row.getY() - 26, row.getWidth(), 18 } },
             { "INTENSITY", above (intensitySlider) },
             { "MIX", above (mixKnob) },
             { "OUT", above (outKnob) },
             { "HISS", above (hissKnob) } };
}

//==============================================================================
namespace
{
    // Two scales that take the context's scale s to exactly 1 in float arithmetic, one added to the
    // context and one on the image: an image made at s times the logical size then lands 1:1 on the
    // device pixels and JUCE blits it as it is. One factor alone is not always enough (for 0.85 no
    // float i gives s x i == 1), but s x pre lands within a few ulps of 1, and such a value has an
    // exact inverse. Both 0 when none is found.
    struct ExactBlit
    {
        float pre = 0.0f, post = 0.0f;
    };

    // Starts at the rounded quotient and steps to a neighbouring float, down when the product is
    // above 1 and up when it is below, for at most eight tries. The result 0 means that no exact
    // inverse was met, so callers must test for it before scaling.
    float exactInverse (float m)
    {
        float i = 1.0f / m;
        for (int step = 0; step < 8; ++step)
        {
            if (m * i == 1.0f)
                return i;
            i = std::nextafter (i, m * i > 1.0f ? 0.0f : 2.0f);
        }
        return 0.0f;
    }

    ExactBlit exactBlitScales (float s)
    {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // scales.
        if (! (s > 0.0f) || ! std::isfinite (s))
            return {};
        // One factor is tried first. A scale of 2 gives pre 1 and post 0.5, and with pre at 1 the
        // context needs no extra transform.
        if (const float i = exactInverse (s); i > 0.0f)
            return { 1.0f, i };
        // Otherwise pre starts at about 1 / s and moves one float at a time, up to 16 candidates,
        // until the rounded product s * pre has an exact inverse.
        float pre = 1.0f / s;
        for (int step = 0; step < 16; ++step, pre = std::nextafter (pre, 2.0f))
            if (const float post = exactInverse (s * pre); post > 0.0f)
                return { pre, post };
        return {};
    }

    // The multiplication wraps, which is well defined for unsigned numbers. Each step depends on
    // the previous key, so the order of the values counts too.
    uint64_t fnvStep (uint64_t k, uint64_t v) noexcept { return (k ^ v) * 0x100000001B3ull; }

    uint64_t addRectangle (uint64_t k, juce::Rectangle<int> r) noexcept
    {
        for (int v : { r.getX(), r.getY(), r.getWidth(), r.getHeight() })
            k = fnvStep (k, (uint64_t) (int64_t) v);
        return k;
    }
}

// Must cover whatever paintBackdrop's result depends on. A new input to the painting that is not
// added here would leave the old picture on screen until something else changes the key.
uint64_t TorvelinEditor::backdropKey (float pixelScale) const
{
    uint64_t k = 0x14650FB0739D0383ull;
    uint32_t scaleBits = 0;
    // Copies the float's exact bits, so even scales that differ only in the last place give
    // different keys.
    std::memcpy (&scaleBits, &pixelScale, sizeof scaleBits);
    k = fnvStep (k, scaleBits);
    k = fnvStep (k, (uint64_t) themeGeneration);
    k = fnvStep (k, (uint64_t) currentThemeIndex);
    k = fnvStep (k, vocalMode ? 1u : 0u);
    k = fnvStep (k, cubeBackdropBehind() ? 1u : 0u);
    k = addRectangle (k, cubeView.getBounds());
    k = addRectangle (k, content.getLocalBounds());
    for (const auto& r : { tabFrame, mainPanel, meterPanel })
        k = addRectangle (k, r);
    // The text is hashed as well as the box because the sequencer caption changes with
    // noAudioShown. That covers its change of colour too, since both follow the same flag.
    for (const auto& [text, box] : captions())
    {
        k = fnvStep (k, (uint64_t) text.hashCode64());
        k = addRectangle (k, box);
    }
    return k;
}

void TorvelinEditor::paintContent (juce::Graphics& g)
{
    // Everything here changes only with the theme, the layout, the page and the captions, and the
    // radial gradients and stretched pictures cost more than the whole cube: the picture is made
    // once at device resolution and every repaint (a turning cube, a moving meter) blits the part
    // it needs.
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto blit = exactBlitScales (s);
    const int w = juce::roundToInt ((float) content.getWidth() * s), h = juce::roundToInt ((float) content.getHeight() * s);
    // With no exact pair of scales, an empty area or a side above 16384 pixels, the backdrop is
    // painted straight into the context. This gives up the cache for that repaint but keeps the
    // same logical coordinates.
    if (blit.post == 0.0f || w <= 0 || h <= 0 || w > 4 * 4096 || h > 4 * 4096)
    {
        paintBackdrop (g);
        return;
    }

    const auto key = backdropKey (s);
    if (! backdropImage.isValid() || key != backdropImageKey || backdropImage.getWidth() != w || backdropImage.getHeight() != h)
    {
        // An image of the right size is reused, but cleared to transparent first so that no
        // earlier backdrop can show through colours that are not opaque.
        if (! backdropImage.isValid() || backdropImage.getWidth() != w || backdropImage.getHeight() != h)
            backdropImage = juce::Image (juce::Image::ARGB, w, h, true);
        else
            backdropImage.clear (backdropImage.getBounds());
        juce::Graphics b (backdropImage);
        // Lets paintBackdrop work in logical units here as well: at scale 1.5 a content of 1080 x
        // 860 fills an image of 1620 x 1290.
        b.addTransform (juce::AffineTransform::scale (s));
        paintBackdrop (b);
        backdropImageKey = key;
        ++backdropDraws;
    }
    // Takes the extra scale off the context again when the method returns, so later painting is
    // not affected.
    const juce::Graphics::ScopedSaveState saved (g);
    if (blit.pre != 1.0f)
        g.addTransform (juce::AffineTransform::scale (blit.pre));
    // Images are drawn with the context's current opacity, so one left over from earlier painting
    // would make the backdrop translucent.
    g.setOpacity (1.0f);
    g.drawImageTransformed (backdropImage, juce::AffineTransform::scale (blit.post));
}

// Paints from back to front, either into the cached image or directly into the window's context,
// so it must not assume which of the two it has. The background has to come first because it fills
// the whole area.
void TorvelinEditor::paintBackdrop (juce::Graphics& g)
{
    const int W = content.getWidth(), H = content.getHeight();
    // For the full content this is 18, 18, 1044 x 44. The clamps keep width and height from going
    // negative while the content is very small.
    const juce::Rectangle<int> headerArea (18, 18, juce::jmax (0, W - 36), juce::jmin (juce::jmax (0, H - 36), 44));

    paintBackground (g);

    if (currentThemeIndex == themeRetro || currentThemeIndex == themeSketch)
    {
        paintRetroSketchHeader (g, headerArea);
        paintRetroSketchPanels (g);
    }
    else
    {
        paintStandardHeader (g, headerArea);
    }

    // The cube view's radial backdrop, at the device pixels the view would draw it on.
    if (cubeBackdropBehind())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        // The clip is set before the origin moves, because the view's bounds are given in the
        // content's coordinates.
        g.reduceClipRegion (cubeView.getBounds());
        g.setOrigin (cubeView.getPosition());
        cubeView.drawBackdropLayer (g);
    }
}

// Asked by both the key and the painting, so hiding the view or changing its flag renews the
// cached picture.
bool TorvelinEditor::cubeBackdropBehind() const
{
    return cubeView.backdropBehind && cubeView.isVisible() && CubeView::hasBackdropLayer (currentThemeIndex);
}

void TorvelinEditor::paintBackground (juce::Graphics& g)
{
    const auto& pal = currentPalette;
    const int theme = currentThemeIndex;
    const int W = content.getWidth(), H = content.getHeight();

    // Fills everything first: the tint gradient fades into this colour, and a missing picture
    // leaves it showing.
    g.fillAll (pal.background);

    // Depends on the order of the theme numbers: every theme up to Retro gets the radial tint.
    if (theme <= themeRetro)
    {
        // The circle is centred at 324, 240.8 with a radius of 993.6 - 324 = 669.6. It ends in the
        // background colour at alpha 0, so the fade takes on no foreign hue.
        g.setGradientFill (juce::ColourGradient (pal.backdropTint, 324.0f, 240.8f, pal.background.withAlpha (0.0f), 993.6f, 240.8f, true));
        g.fillRect (0, 0, W, H);
    }
    else if (theme == themeSketch)
    {
        // The paper is made on first use and kept, so later paints with this theme only draw it.
        if (! paperImage.isValid() || paperImage.getWidth() != baseWidth)
            paperImage = makeSketchPaper();
        g.drawImageAt (paperImage, 0, 0);
    }
    else if (theme == themeGoldenBeach || theme == themeThrowed)
    {
        // A reference to the member, so the decoded picture is kept for later paints. If decoding
        // yields no valid image, the next backdrop painting tries again.
        auto& picture = theme == themeGoldenBeach ? goldenBeachImage : throwedImage;
        if (! picture.isValid())
            picture = decodePictureResource (theme == themeGoldenBeach ? goldenBeachPictureResource : throwedPictureResource);
        drawStretched (g, picture, baseWidth, baseHeight);
    }
    else if (theme == themeSlate)
    {
        g.setGradientFill (juce::ColourGradient (pal.background.brighter (0.06f), 0.0f, 0.0f,
                                                 scaled (pal.background, 25, 28), 0.0f, 860.0f, false));
        g.fillRect (0, 0, W, H);
        drawDawHeaderBar (g, { 0.0f, 0.0f, 1080.0f, 68.0f });
    }
    else if (theme == themeSession)
    {
        drawDawHeaderBar (g, { 0.0f, 0.0f, 1080.0f, 68.0f });
    }
    else if (isPictureTheme (theme))
    {
        drawStretched (g, themeBackgroundImage(), baseWidth, baseHeight);
    }
}

void TorvelinEditor::paintStandardHeader (juce::Graphics& g, juce::Rectangle<int> a)
{
    const auto& pal = currentPalette;
    const int theme = currentThemeIndex;
    const bool daw = theme == themeSlate || theme == themeSession;

    float x = 18.0f;
    // The title starts after the icon; the cap keeps a narrow header from pushing it further than
    // the header's own width.
    if (daw)
        x += juce::jmin (drawDawLogoIcon (g, a.toFloat()), (float) a.getWidth());

    const juce::Font font = theme == themeVector ? themedFont (30.0f, juce::Font::plain)
                            : daw                ? compat::font (26.0f, juce::Font::bold)
                                                 : defaultBoldItalicFont (30.0f);
    const float tw = compat::stringWidth (font, title);
    const int titleX = (int) x;
    // Truncating the width loses less than 1 and the 4 added more than makes up for it, so the
    // title is not cut to an ellipsis by its own box.
    const juce::Rectangle<float> titleBox (x, 18.0f, (float) juce::jmax (0, (int) tw + 4), (float) a.getHeight());

    g.setFont (font);
    if (theme == themeVector)
    {
        // Four faint copies, each shifted 1.5 to one side, form a glow; the title itself must be
        // drawn after them to stay sharp.
        g.setColour (pal.accent.withAlpha (0.35f));
        for (auto offset : { juce::Point<float> (-1.5f, 0.0f), juce::Point<float> (0.0f, -1.5f), juce::Point<float> (1.5f, 0.0f),
                             juce::Point<float> (0.0f, 1.5f) })
            g.drawText (title, titleBox + offset, juce::Justification::left, true);
        g.setColour (pal.accent2);
    }
    else
    {
        g.setColour (pal.text);
    }
    g.drawText (title, titleBox, juce::Justification::left, true);

    // The mark: a small diamond on the title's baseline, right of it.
    const float s = 0.17f * font.getHeight();
    const float centreY = (float) (18 + a.getHeight() / 2);
    // The baseline follows from centring the line in the header: with a height of 44 and a 30
    // font, it is 40 - 15 plus the ascent.
    const float b = centreY - font.getHeight() / 2.0f + font.getAscent();
    // The mark's left corner lies 2 past the title. With a 30 font it is 10.2 wide and ends 12.2
    // past the title, clear of the version, which starts 18 past it.
    const float cx = x + tw + 2.0f + s;
    juce::Path mark;
    mark.startNewSubPath (cx, b - 2.0f * s);
    mark.lineTo (cx + s, b - s);
    mark.lineTo (cx, b);
    mark.lineTo (cx - s, b - s);
    mark.closeSubPath();
    g.setColour (theme == themeThrowed || isPictureTheme (theme) ? markRed : pal.accent);
    g.fillPath (mark);

    // The cast selects the overload that takes 0 to 255, here about 70 percent; the float overload
    // expects 0 to 1.
    g.setColour (pal.dimText.withAlpha ((juce::uint8) 178));
    g.setFont (themedFont (10.0f, juce::Font::bold));
    g.drawText (versionText, versionBox (titleX, tw, tabFrame.getX()), juce::Justification::left, true);

    const auto frame = tabFrame.toFloat();
    if (theme == themeVector)
    {
        drawAccentFrame (g, frame, 12.0f, false);
    }
    else if (daw)
    {
        drawThemedPanel (g, frame, false);
    }
    else
    {
        g.setColour (scaled (pal.background, 10, 13));
        g.fillRoundedRectangle (frame, 12.0f);
        g.setColour (pal.outline);
        g.drawRoundedRectangle (reducedNonNegative (frame, 0.75f), 12.0f, 1.5f);
    }

    // On the vocal page these themes draw neither panel nor any caption, so the header ends with
    // the tab frame.
    if (vocalMode)
        return;

    for (const auto& panel : { meterPanel, mainPanel })
    {
        const auto r = panel.toFloat();
        if (theme == themeVector)
        {
            g.setColour (pal.accent.withAlpha ((juce::uint8) 18));
            g.fillRoundedRectangle (r, 22.0f);
            g.setColour (pal.accent.withAlpha ((juce::uint8) 76));
            g.drawRoundedRectangle (reducedNonNegative (r, 0.75f), 22.0f, 1.5f);
        }
        else if (daw)
        {
            drawThemedPanel (g, r, true);
        }
        else
        {
            g.setColour (pal.panel);
            g.fillRoundedRectangle (r, 18.0f);
            g.setColour (pal.outline);
            g.drawRoundedRectangle (r, 18.0f, 1.5f);
        }
    }

    // Comes after the panels, whose fills would otherwise cover the captions.
    paintCaptions (g);
}

void TorvelinEditor::paintRetroSketchHeader (juce::Graphics& g, juce::Rectangle<int> a)
{
    const auto& pal = currentPalette;
    const bool retroTheme = currentThemeIndex == themeRetro;
    const float ax = (float) a.getX(), ay = (float) a.getY();
    float tw = 0.0f;

    if (retroTheme)
    {
        tw = drawRetroTitle (g, ax + 2.0f, ay + 35.0f, 42.0f, -4.0f);
    }
    else
    {
        const auto font = getThemeFont (fontTitanOne, 36.0f, 0.04f);
        const auto glyphs = makeTextPath (font, title, ax + 4.0f, ay + 34.0f);
        // The letters start 4 right of the header's edge, so 4 is added to make the width count
        // from that edge, as the mark and the version box expect.
        tw = compat::stringWidth (font, title) + 4.0f;

        {
            const juce::Graphics::ScopedSaveState saved (g);
            // Limits the hatching to the inside of the letters. The hatched area is 4 larger on
            // each side so that it reaches their edges.
            g.reduceClipRegion (glyphs);
            fillSketchHatch (g, glyphs.getBounds().expanded (4.0f), 3.0f, 55.0f, 0.9f, 0.55f, 77);
        }

        // Two ink strokes of the letters, each shifted a little by a fixed stream: it wobbles the
        // same way on every paint.
        SketchStream wobble { 0xb54cda2eu };
        const juce::PathStrokeType pen1 (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        const juce::PathStrokeType pen2 (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        for (int stroke = 0; stroke < 2; ++stroke)
        {
            // Both offsets come from the same stream, so the order of these two draws is part of
            // the look: swapping them moves the strokes.
            const float dy = wobble.symmetric() * 0.9f;
            const float dx = wobble.symmetric() * 0.9f;
            g.setColour (sketchInk.withAlpha (stroke == 0 ? 0.9f : 0.45f));
            g.strokePath (glyphs, stroke == 0 ? pen1 : pen2, juce::AffineTransform::translation (dx, dy));
        }

        const auto mark = makeDiamondPath (ax + tw + 2.0f + 6.5f, ay + 34.0f - 6.5f, 6.5f);
        g.setColour (markRed);
        g.fillPath (mark);
        g.setColour (sketchInk.withAlpha ((juce::uint8) 204));
        g.strokePath (mark, juce::PathStrokeType (1.2f));
    }

    const auto versionFont = retroTheme ? getThemeFont (fontVT323, 21.0f, 0.04f) : getThemeFont (fontGochiHand, 18.0f, 0.02f);
    const auto box = retroSketchVersionBox (a, tw, tabFrame.getX());
    g.setColour (pal.dimText);
    g.setFont (versionFont);
    g.drawText (versionText, box, juce::Justification::left, true);

    const juce::String tagline = retroTheme ? "FLIP YOUR LOOPS" : "flip your loops";
    const auto taglineFont = retroTheme ? getThemeFont (fontLilitaOne, 15.0f, 0.08f) : getThemeFont (fontGochiHand, 19.0f, 0.02f);
    // Each text is measured in the font it is drawn with, otherwise the fit test would not match
    // the result.
    const auto where = taglineBox (box, compat::stringWidth (versionFont, versionText), compat::stringWidth (taglineFont, tagline));
    if (! where.isEmpty())
    {
        g.setColour (retroTheme ? retro::yellow : pal.text);
        g.setFont (taglineFont);
        g.drawText (tagline, where, juce::Justification::left, false);
    }
}

void TorvelinEditor::paintRetroSketchPanels (juce::Graphics& g)
{
    const auto& pal = currentPalette;
    const bool retroTheme = currentThemeIndex == themeRetro;

    // The main panel has no rectangle on the vocal page: only the meter panel's frame is drawn there.
    for (const auto& panel : { meterPanel, mainPanel })
    {
        if (panel.isEmpty())
            continue;
        const auto r = panel.toFloat();
        const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        if (retroTheme)
        {
            g.setColour (juce::Colours::black);
            // The black shadow lies 6 right and down and is drawn first, so the panel leaves only
            // its right and lower rim visible.
            g.fillRoundedRectangle (x + 6.0f, y + 6.0f, w, h, 16.0f);
            g.setColour (pal.panel);
            g.fillRoundedRectangle (r, 16.0f);
            {
                const juce::Graphics::ScopedSaveState saved (g);
                juce::Path shape;
                shape.addRoundedRectangle (r, 16.0f);
                // Makes the band follow the rounded corners. The clip ends with this block, before
                // the outline is stroked, because it would cut off the outline's outer half.
                g.reduceClipRegion (shape);
                drawRetroPanelBand (g, { x, y, w, 6.0f });
            }
            g.setColour (juce::Colours::black);
            g.drawRoundedRectangle (r, 16.0f, 2.5f);
        }
        else
        {
            // The seed comes from the panel's position and size, so an unmoved panel is sketched
            // with the same seeds on each paint. Unsigned arithmetic lets the large products wrap
            // without undefined behaviour.
            const auto u = (uint32_t) juce::roundToInt (x) * 73856093u ^ (uint32_t) juce::roundToInt (y) * 19349663u
                           ^ (uint32_t) juce::roundToInt (w) * 83492791u ^ 4242u;
            const int seed = (int) u;
            // The two strips form a shadow on the right and below. Both end at x + w + 7 and y + h
            // + 6, so they meet in the lower right corner.
            fillSketchHatch (g, { x + w, y + 10.0f, 7.0f, h - 4.0f }, 3.0f, 70.0f, 0.8f, 0.35f, seed + 1);
            fillSketchHatch (g, { x + 10.0f, y + h, w - 3.0f, 6.0f }, 3.0f, 70.0f, 0.8f, 0.35f, seed + 2);
            const juce::Point<float> corners[4] = { r.getTopLeft(), r.getTopRight(), r.getBottomRight(), r.getBottomLeft() };
            // The modulo joins the last corner to the first, and each side has its own seed so
            // that the four lines do not wobble alike.
            for (int i = 0; i < 4; ++i)
                drawSketchLine (g, corners[i], corners[(i + 1) % 4], 1.5f, 0.8f, seed + 977 * i, 2);
        }
    }

    if (! vocalMode)
        paintCaptions (g);
}

void TorvelinEditor::paintCaptions (juce::Graphics& g)
{
    g.setColour (currentPalette.dimText);
    g.setFont (themedFont (12.0f, juce::Font::bold));
    // The sequencer and intensity captions sit left, the three knob captions centred.
    int index = 0;
    for (const auto& [text, box] : captions())
    {
        // The standalone program's sequencer without audio says why nothing moves.
        g.setColour (index == 0 && noAudioShown ? currentPalette.mutedText : currentPalette.dimText);
        // The index goes up only here, after the colour was chosen by it. Entries 0 and 1 are set
        // left and 2 to 4 centred, so a caption inserted earlier in the list would shift both
        // choices.
        g.drawText (text, box, index++ < 2 ? juce::Justification::left : juce::Justification::centred, true);
    }
}
