/*
 * Layout and painting for a centred card and its parts. cardIn gives the card, the buttons are
 * placed from its bottom edge and Column hands out rows from its top, so the two meet in the
 * middle. The functions keep no state: fade, pulse, hover and sheen come in as arguments, and the
 * blurred pictures live in the Shadows the caller passes. paintCardBody has to run first, since
 * its opaque fill would cover a stripe or button painted earlier.
 */
#include "online/NoticeCard.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"

#include <cmath>

namespace torvelin::notice
{

namespace
{
    const juce::Colour red (0xffe3264fu);
}

juce::Rectangle<float> cardIn (juce::Rectangle<int> bounds, float height)
{
    // Only the size of bounds is read, so the card is placed relative to (0, 0). Bounds of 800 x
    // 500 with a height of 420 give a 620 x 420 card at (90, 40).
    const float w = (float) bounds.getWidth(), h = (float) bounds.getHeight();
    const float cw = juce::jmin (w - 40.0f, 620.0f), ch = juce::jmin (h - 30.0f, height);
    return { (w - cw) / 2.0f, (h - ch) / 2.0f, cw, ch };
}

juce::Rectangle<float> mainButtonOf (juce::Rectangle<float> card)
{
    // The button ends 54 px above the card's bottom and the small one starts 44 px above it, which
    // leaves 10 px between them. The size is fixed because paintMainButton draws with 320 and 54
    // as constants.
    return { card.getCentreX() - 160.0f, card.getBottom() - 108.0f, 320.0f, 54.0f };
}

juce::Rectangle<float> smallButtonOf (juce::Rectangle<float> card, float width)
{
    return { card.getCentreX() - width / 2.0f, card.getBottom() - 44.0f, width, 28.0f };
}

Column::Column (juce::Rectangle<float> card)
    : left (card.getX() + 34.0f), width (juce::jmax (0.0f, card.getWidth() - 68.0f)), y (card.getY() + 26.0f),
      remaining (juce::jmax (0.0f, card.getHeight() - 52.0f))
{
}

juce::Rectangle<float> Column::row (float height)
{
    // Rows must be asked for from top to bottom, as each one uses up space. With 10 px remaining,
    // a row of 30 gets 10, and later rows get height 0 at the same y.
    const float h = juce::jmin (remaining, height);
    const juce::Rectangle<float> r (left, y, width, h);
    y += h;
    remaining -= h;
    return r;
}

void paintCardBody (juce::Graphics& g, juce::Rectangle<int> bounds, juce::Rectangle<float> card, float a, juce::Colour glowColour,
                    int glowRadius, float glowAlpha, Shadows& shadows)
{
    // The fade a applies to the backdrop, shadow and glow; the fill and the highlight do not use
    // it.
    juce::Path shape;
    shape.addRoundedRectangle (card, 14.0f);
    {
        // The card's opaque fill covers its inside whole: backdrop and shadows are not drawn there
        // (the cards repaint whole every tick).
        juce::Graphics::ScopedSaveState under (g);
        // The sides come in by the corner radius, so the excluded box avoids the rounded corners.
        // Rounding inwards leaves out just pixels the fill covers completely; rounding outwards
        // would leave soft edge pixels with no backdrop behind them.
        const auto inside = card.reduced (14.0f, 1.0f);
        g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (inside.getX()), (int) std::ceil (inside.getY()),
                                                                       (int) std::floor (inside.getRight()),
                                                                       (int) std::floor (inside.getBottom())));
        g.setColour (juce::Colours::black.withAlpha (0.78f * a));
        g.fillRect (bounds);
        shadows.card.draw (g, shape, juce::Colours::black.withAlpha (0.7f * a), 40, { 0, 12 });
        shadows.glow.draw (g, shape, glowColour.withAlpha (glowAlpha * a), glowRadius);
    }

    // The exclusion has to be gone by now, or the fill would be missing from the card's middle.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1c1c24u), 0.0f, card.getY(), juce::Colour (0xff0e0e13u), 0.0f,
                                             card.getBottom(), false));
    g.fillPath (shape);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRect (juce::Rectangle<float> (card.getX() + 14.0f, card.getY() + 1.0f, juce::jmax (0.0f, card.getWidth() - 28.0f), 1.0f));
}

void paintStripe (juce::Graphics& g, juce::Rectangle<float> row)
{
    const float b = row.getWidth();
    for (int i = 0; i < 6; ++i)
    {
        g.setColour (currentPalette.sticker[(size_t) i]);
        // Each segment takes a sixth of the row, less 2 px on either side. A row of 552 gives
        // segments 88 wide with gaps of 4.
        g.fillRoundedRectangle (row.getX() + (float) i * b / 6.0f + 2.0f, row.getY(), b / 6.0f - 4.0f, row.getHeight(), 3.0f);
    }
}

void paintMainButton (juce::Graphics& g, juce::Rectangle<float> button, const juce::String& label, float a, float pulse, bool hovered,
                      float sheen, Shadows& shadows)
{
    const float bx = button.getX(), by = button.getY();
    juce::Path shape;
    shape.addRoundedRectangle (button, 10.0f);
    // The pulse moves the alpha from 0.35 to 0.6 and nothing else, so the cached blur can be used
    // again.
    shadows.button.draw (g, shape, red.withAlpha ((0.35f + 0.25f * pulse) * a), 18, { 0, 4 });

    const float lift = hovered ? 0.35f : 0.12f;
    g.setGradientFill (juce::ColourGradient (brightened (currentPalette.accent, lift), bx, 0.0f, brightened (currentPalette.accent3, lift),
                                             bx + 320.0f, 0.0f, false));
    g.fillPath (shape);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (shape);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 76));
        g.fillRect (juce::Rectangle<float> (bx + 10.0f, by + 1.0f, 300.0f, 1.0f));
        if (sheen < 1.0f)
        {
            // A sheen of 0 puts the band 40 px left of the button, 0.5 puts it at bx + 160 and
            // values near 1 take it past the right edge. From 1 on there is no band, so a caller
            // can let the value run on as a pause.
            const float x0 = bx - 40.0f + 400.0f * sheen;
            juce::Path band;
            band.startNewSubPath (x0, by + 54.0f);
            band.lineTo (x0 + 20.0f, by + 54.0f);
            band.lineTo (x0 + 44.0f, by);
            band.lineTo (x0 + 24.0f, by);
            band.closeSubPath();
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 82));
            g.fillPath (band);
        }
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 89));
    g.drawRoundedRectangle (bx + 0.5f, by + 0.5f, 319.0f, 53.0f, 10.0f, 1.0f);

    const auto font = themedFont (19.0f, juce::Font::bold);
    const float tw = font.getStringWidthFloat (label);
    // The icon is 15 px wide with 10 px after it, hence 25. A label of 100 makes a group of 125,
    // so the icon starts at bx + 97.5 and the label at bx + 122.5.
    const float ix = bx + 160.0f - (tw + 25.0f) / 2.0f;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 242));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            g.fillRoundedRectangle (ix + 5.0f * (float) col + 0.6f, by + 19.5f + 5.0f * (float) row + 0.6f, 3.8f, 3.8f, 1.0f);

    g.setFont (font);
    // The 4 spare pixels keep rounding from making the label look too wide, which would end it in
    // an ellipsis.
    const juce::Rectangle<float> text (ix + 25.0f, by, tw + 4.0f, 54.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 64));
    g.drawText (label, text.translated (0.0f, 1.0f), juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.drawText (label, text, juce::Justification::centredLeft, true);
}

void paintSmallButton (juce::Graphics& g, juce::Rectangle<float> button, const juce::String& label, bool hovered)
{
    g.setColour (juce::Colours::white.withAlpha (hovered ? 0.08f : 0.03f));
    g.fillRoundedRectangle (button, 8.0f);
    g.setColour (juce::Colour (hovered ? 0xff4a4a5au : 0xff2c2c38u));
    // 27 is the 28 px height from smallButtonOf less the half pixel at top and bottom that keeps
    // the 1 px line inside the button.
    g.drawRoundedRectangle (button.getX() + 0.5f, button.getY() + 0.5f, button.getWidth() - 1.0f, 27.0f, 8.0f, 1.0f);
    g.setColour (juce::Colour (hovered ? 0xffececf1u : 0xff9a9ab0u));
    g.setFont (themedFont (13.0f, juce::Font::bold));
    g.drawText (label, button, juce::Justification::centred, false);
}

} // namespace torvelin::notice
