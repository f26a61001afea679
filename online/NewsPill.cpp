/*
 * Shows one feed item as a pill and turns clicks on it into a link or a dismissal. The constructor
 * requests the item, setItem stores it and decides whether the pill shows and the timer runs, and
 * timerCallback moves the two phases that paint reads. pillBounds is computed afresh from the
 * component's size and item.large, and hit testing, clicks and drawing all start from it, so they
 * agree without a stored layout. paint works out the colours and the pulse once, then hands them
 * to the sketch or the normal drawing.
 */
#include "online/NewsPill.h"

#include "editor/theme/SketchKit.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/WebService.h"
#include "platform/OpenLink.h"
#include "userfiles/SettingsStore.h"

#include <cmath>

using namespace torvelin;

NewsPill::NewsPill()
{
    // Hiding has to come before the fetch: the answer may arrive inside that call, and hiding
    // afterwards would undo what setItem had just shown.
    setVisible (false);
    // The answer may also come after the pill has been deleted. The SafePointer is then null and
    // the answer is dropped.
    juce::Component::SafePointer<NewsPill> safe (this);
    news::fetch ([safe] (const news::Item& answer) {
        if (auto* pill = safe.getComponent())
            pill->setItem (answer);
    });
}

NewsPill::~NewsPill()
{
    stopTimer();
}

void NewsPill::setItem (const news::Item& newItem)
{
    item = newItem;
    const auto seen = getSetting ("news_seen", juce::var (juce::String())).toString();
    // An empty id means there is nothing to show. Only the last dismissed id is stored, so an item
    // with any other id shows again.
    const bool show = item.id.isNotEmpty() && item.id != seen;
    setVisible (show);
    setTooltip (item.title + " (click to open)");
    if (show)
        startTimer (tickMs);
    else
        stopTimer();
    repaint();
}

juce::Rectangle<float> NewsPill::pillBounds() const
{
    // In a 500 x 40 box a normal pill has w = 490 and h = 34, so pw = min (490, 360) = 360 and ph
    // = 30. It starts at x = 490 + 5 - 360 = 135 and y = 17 + 3 - 15 = 5, which puts its right
    // edge at 495. A box too small for the margins gives a size of 0, not a negative one.
    const float maxW = item.large ? 440.0f : 370.0f, maxH = item.large ? 34.0f : 30.0f;
    const float w = (float) juce::jmax (0, getWidth() - 10), h = (float) juce::jmax (0, getHeight() - 6);
    const float pw = juce::jmin (w, maxW - 10.0f);
    const float ph = juce::jmin (h, maxH);
    return { w + 5.0f - pw, h / 2.0f + 3.0f - ph / 2.0f, pw, ph };
}

juce::Rectangle<float> NewsPill::closeArea() const
{
    const auto p = pillBounds();
    return { p.getRight() - 30.0f, p.getCentreY() - 12.0f, 24.0f, 24.0f };
}

bool NewsPill::hitTest (int x, int y)
{
    // The rest of the box lets the mouse through to whatever lies behind. The 2 px margin takes
    // the mouse too, but mouseUp tests the bare pill, so a release in the margin does nothing.
    return pillBounds().expanded (2.0f).contains ((float) x, (float) y);
}

void NewsPill::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void NewsPill::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, wherever the mouse is by then, so
    // dragging off the pill before letting go cancels the click.
    if (! pillBounds().contains (e.position))
        return;
    // The close area lies inside the pill, so it must be tested before the link; otherwise
    // dismissing would open the page.
    if (closeArea().contains (e.position))
    {
        setSetting ("news_seen", item.id);
        setVisible (false);
        stopTimer();
        return;
    }
    // A url that fails this check makes the click do nothing. Opening the link leaves the pill
    // showing, since the id is stored by the close area alone.
    if (isTrustedLink (item.url))
        platform::openLink (item.url);
}

void NewsPill::timerCallback()
{
    // At 33 ms a tick, the pulse repeats after 42 ticks, about 1.4 s. The sweep wraps after 120
    // ticks, about 4 s, and its band is drawn while the phase is below 1, so it crosses for 1 s
    // and rests for 3.
    pulsePhase = std::fmod (pulsePhase + 1.0 / 42.0, 1.0);
    sweepPhase = std::fmod (sweepPhase + 1.0 / 30.0, 4.0);
    // The margin takes in the glow, which reaches about 10 px past the body at its larger radius
    // of 9.
    repaint (pillBounds().expanded (18.0f).toNearestInt());
}

float NewsPill::titleHeight (float textWidth) const
{
    float height = item.large ? 15.5f : 14.0f;
    // Tries 14, 13.5, 13 and 12.5 for a normal pill. 12.5 is returned even when the title is still
    // too wide; drawFittedText then squeezes or shortens it.
    while (height > 12.5f && themedFont (height, juce::Font::bold).getStringWidthFloat (item.title) > textWidth)
        height -= 0.5f;
    return height;
}

juce::Colour NewsPill::pillColour() const
{
    // An alpha of 0 stands for an item without a colour of its own.
    return item.colour.getAlpha() != 0 ? item.colour : currentPalette.accent3;
}

juce::Colour NewsPill::textColour() const
{
    // Tested before loud because the sketch drawing has no dark body: a loud item gets just a
    // translucent tint there, so the theme's own text colour is kept.
    if (currentThemeIndex == themeSketch)
        return currentPalette.text;
    // A red of (227, 38, 79) has a luminance of about 0.46 and gets white text; a pure white pill
    // has 1.0 and gets near-black.
    if (item.loud)
        return notice::luminance (pillColour()) > 0.55f ? juce::Colour (0xff0a0a0du) : juce::Colours::white;
    // The pill's own fill is always near-black: the light themes' dark text would vanish on it.
    return notice::luminance (currentPalette.text) > 0.55f ? currentPalette.text : juce::Colours::white;
}

void NewsPill::paint (juce::Graphics& g)
{
    const auto p = pillBounds();
    const auto k = pillColour(), t = textColour();
    // Maps the phase to 0..1: phase 0 gives 0.5, 0.25 gives 1 and 0.75 gives 0.
    const float pulse = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float) pulsePhase);

    if (currentThemeIndex == themeSketch)
        paintSketch (g, p, k, t, pulse);
    else
        paintPill (g, p, k, t, pulse);

    // The close mark, over everything.
    const float bx = p.getRight() - 26.0f, by = p.getCentreY() - 8.0f;
    // The cross is centred 18 px in from the pill's right edge, which is also the centre of
    // closeArea. Move one and the other must follow.
    g.setColour (item.loud ? t.withAlpha (0.8f) : currentPalette.dimText);
    g.drawLine (bx + 4.5f, by + 4.5f, bx + 11.5f, by + 11.5f, 1.6f);
    g.drawLine (bx + 11.5f, by + 4.5f, bx + 4.5f, by + 11.5f, 1.6f);
}

void NewsPill::paintSketch (juce::Graphics& g, juce::Rectangle<float> p, juce::Colour k, juce::Colour t, float pulse)
{
    if (item.loud)
    {
        g.setColour (k.withAlpha (0.25f + 0.25f * pulse));
        g.fillRoundedRectangle (p, p.getHeight() / 2.0f);
    }

    const juce::Point<float> corners[4] = { p.getTopLeft(), p.getTopRight(), p.getBottomRight(), p.getBottomLeft() };
    // The modulo joins the last corner back to the first. The number built from i differs between
    // the edges but is the same on each repaint.
    for (int i = 0; i < 4; ++i)
        drawSketchLine (g, corners[i], corners[(i + 1) % 4], 1.8f, 0.9f, 977 * i + 31337, 2);
    fillSketchHatch (g, { p.getX(), p.getY(), p.getHeight(), p.getHeight() }, 2.5f, 40.0f, 0.9f, 0.6f, 7);

    const float x = p.getX() + p.getHeight() / 2.0f + 10.0f;
    // The 26 px kept free on the right end where the close mark begins.
    const float w = juce::jmax (0.0f, juce::jmax (0.0f, p.getRight() - x) - 26.0f);
    g.setColour (t);
    g.setFont (themedFont (item.large ? 16.5f : 14.5f, juce::Font::bold));
    g.drawFittedText (pillText(), juce::Rectangle<float> (x, p.getY(), w, p.getHeight()).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.75f);
}

void NewsPill::paintPill (juce::Graphics& g, juce::Rectangle<float> p, juce::Colour k, juce::Colour t, float pulse)
{
    const float px = p.getX(), py = p.getY(), pw = p.getWidth(), ph = p.getHeight();
    // The path is the same on each tick while the pill keeps its size, and the pulse changes just
    // the alpha of the glow. Pulsing the radius or the shape instead would make CachedShadow blur
    // again on every tick.
    juce::Path body;
    body.addRoundedRectangle (p, 8.0f);

    // Glow, fill.
    if (item.loud)
        glow.draw (g, body, k.withAlpha (0.3f + 0.25f * pulse), 9);
    else
        glow.draw (g, body, k.withAlpha (0.16f + 0.08f * pulse), 7);

    if (item.loud)
    {
        g.setGradientFill (juce::ColourGradient (notice::brightened (k, 0.22f), px, py, notice::darkened (k, 0.28f),
                                                 px + pw, py + ph, false));
        g.fillPath (body);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff202029u), 0.0f, py, juce::Colour (0xff121218u), 0.0f,
                                                 py + ph, false));
        g.fillPath (body);
        // A wash of the pill's colour over the dark fill, from alpha 51 at the left edge to
        // nothing at 55% of the width.
        g.setGradientFill (juce::ColourGradient (k.withAlpha ((juce::uint8) 51), px, 0.0f, k.withAlpha ((juce::uint8) 0),
                                                 px + 0.55f * pw, 0.0f, false));
        g.fillPath (body);
    }

    // Highlight and the sweeping band, inside the body.
    {
        // The clip keeps the slanted band inside the rounded corners. It must end before the
        // outline, whose outer edge would otherwise be cut.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (body);
        g.setColour (juce::Colours::white.withAlpha (item.loud ? 0.28f : 0.08f));
        g.fillRect (juce::Rectangle<float> (px + 8.0f, py + 1.0f, juce::jmax (0.0f, pw - 16.0f), 1.0f));
        const float s = std::fmod ((float) sweepPhase, 4.0f);
        if (s < 1.0f)
        {
            // The band is 34 px wide overall and travels from 40 px left of the pill to 40 px past
            // its right edge, so it enters and leaves unseen.
            const float x0 = px - 40.0f + s * (pw + 80.0f);
            juce::Path band;
            band.startNewSubPath (x0, py + ph);
            band.lineTo (x0 + 16.0f, py + ph);
            band.lineTo (x0 + 34.0f, py);
            band.lineTo (x0 + 18.0f, py);
            band.closeSubPath();
            g.setColour (juce::Colours::white.withAlpha (item.loud ? 0.3f : 0.1f));
            g.fillPath (band);
        }
    }

    g.setColour (item.loud ? juce::Colours::white.withAlpha (0.35f + 0.25f * pulse) : k.withAlpha (0.55f + 0.3f * pulse));
    g.drawRoundedRectangle (px + 0.5f, py + 0.5f, juce::jmax (0.0f, pw - 1.0f), juce::jmax (0.0f, ph - 1.0f), 8.0f, 1.2f);

    // The cube icon.
    static constexpr int stickerOfCell[9] = { 1, 3, 2, 5, 0, 4, 2, 1, 3 };
    const float q = item.large ? 15.0f : 13.0f;
    const float avail = juce::jmax (0.0f, pw - 24.0f);
    // In a pill too narrow for the icon, iw shrinks but the icon keeps its size q and is centred
    // on the space left.
    const float iw = juce::jmin (avail, q);
    const float ix = px + 12.0f + (iw - q) / 2.0f, iy = py + (ph - q) / 2.0f;
    const float cell = q / 3.0f;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (item.loud ? juce::Colours::white.withAlpha ((juce::uint8) 235)
                                   : currentPalette.sticker[(size_t) stickerOfCell[i + 3 * j]]);
            g.fillRoundedRectangle (ix + (float) i * cell + 0.6f, iy + (float) j * cell + 0.6f, cell - 1.2f, cell - 1.2f, 1.0f);
        }

    // Text area, divider, chevron.
    float rem = avail - iw;
    // With pw = 360 and a normal item, avail is 336 and the icon takes 13 and the gap 10, so the
    // text starts 35 px in. Taking 24 off for the close mark leaves textW = 289. Each jmin takes
    // no more than what is left, so no width goes below 0.
    const float gap = juce::jmin (rem, 10.0f);
    const float textX = px + 12.0f + iw + gap;
    rem -= gap;
    float textW = rem - juce::jmin (rem, 24.0f);

    g.setColour (t.withAlpha ((juce::uint8) 46));
    g.fillRect (juce::Rectangle<float> (textX + textW + 1.0f, py + 8.0f, 1.0f, ph - 16.0f));

    const float arrowW = juce::jmin (textW, 18.0f);
    const float ax = textX + textW - 13.0f + 2.0f * pulse, cy = py + ph / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (ax, cy - 4.5f);
    chevron.lineTo (ax + 4.5f, cy);
    chevron.lineTo (ax, cy + 4.5f);
    g.setColour (item.loud ? t : notice::brightened (k, 0.25f));
    g.strokePath (chevron, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    // The divider and chevron were placed from the wider textW, so these cuts come after them. In
    // the example above, 289 becomes 271 and then 263, which is the width the title is fitted to.
    textW -= arrowW;
    textW -= juce::jmin (textW, 8.0f);

    g.setFont (themedFont (titleHeight (textW), juce::Font::bold));
    const auto area = juce::Rectangle<float> (textX, py, textW, ph).toNearestInt();
    if (item.loud)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 56));
        g.drawFittedText (pillText(), area.translated (0, 1), juce::Justification::centredLeft, 1, 0.86f);
    }
    g.setColour (t);
    g.drawFittedText (pillText(), area, juce::Justification::centredLeft, 1, 0.86f);
}
