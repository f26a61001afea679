#include "online/UpdateNotice.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/NoticeColours.h"
#include "online/UsageTracker.h"
#include "online/WebService.h"
#include "platform/OpenLink.h"
#include "userfiles/SettingsStore.h"

#include <cmath>

using namespace torvelin;

namespace
{
    const juce::Colour red (0xffe3264fu);
    constexpr float noteRow = 27.0f;
}

UpdateNotice::UpdateNotice (const news::Item& newsItem) : item (newsItem)
{
    startTimer (33);
}

UpdateNotice::~UpdateNotice()
{
    stopTimer();
}

juce::Rectangle<float> UpdateNotice::cardBounds() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cw = juce::jmin (w - 40.0f, 620.0f);
    const float ch = juce::jmin (h - 30.0f, 300.0f + noteRow * (float) item.latestNotes.size());
    return { (w - cw) / 2.0f, (h - ch) / 2.0f, cw, ch };
}

juce::Rectangle<float> UpdateNotice::mainButtonBounds() const
{
    const auto card = cardBounds();
    return { card.getCentreX() - 160.0f, card.getBottom() - 108.0f, 320.0f, 54.0f };
}

juce::Rectangle<float> UpdateNotice::laterButtonBounds() const
{
    const auto card = cardBounds();
    return { card.getCentreX() - 55.0f, card.getBottom() - 44.0f, 110.0f, 28.0f };
}

juce::String UpdateNotice::headerText() const
{
    // The feed writes versions with or without their "v"; the header has its own.
    auto version = item.latestVersion;
    while (version.startsWithChar ('v') || version.startsWithChar ('V'))
        version = version.substring (1);
    return "TORVELIN.  v" + version;
}

juce::String UpdateNotice::titleText() const
{
    return item.latestTitle.isNotEmpty() ? item.latestTitle : "TORVELIN. " + item.latestVersion;
}

void UpdateNotice::mouseMove (const juce::MouseEvent& e)
{
    const bool onMain = mainButtonBounds().contains (e.position);
    const bool onLater = laterButtonBounds().contains (e.position);
    if (onMain != hoverMain || onLater != hoverLater)
    {
        hoverMain = onMain;
        hoverLater = onLater;
        repaint();
    }
    setMouseCursor (onMain || onLater ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void UpdateNotice::mouseUp (const juce::MouseEvent& e)
{
    if (mainButtonBounds().contains (e.position))
    {
        usage::track ("click", "UPDATE " + item.latestVersion);
        if (isTrustedLink (item.latestUrl))
            platform::openLink (item.latestUrl);
        close();
    }
    else if (laterButtonBounds().contains (e.position) || ! cardBounds().contains (e.position))
    {
        usage::track ("click", "UPDATE LATER");
        setSetting ("update_later", item.latestVersion + "@" + juce::String (juce::Time::currentTimeMillis() / 1000));
        close();
    }
}

void UpdateNotice::close()
{
    stopTimer();
    if (onClose)
        onClose();
}

void UpdateNotice::timerCallback()
{
    pulsePhase = std::fmod (pulsePhase + 1.0 / 48.0, 1.0);
    ++ticks;
    repaint();
}

void UpdateNotice::paint (juce::Graphics& g)
{
    const float a = juce::jmin ((float) ticks * 0.125f, 1.0f);
    const float pulse = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float) pulsePhase);
    const auto card = cardBounds();
    const float cx = card.getX(), cy = card.getY(), cw = card.getWidth(), ch = card.getHeight();

    juce::Path shape;
    shape.addRoundedRectangle (card, 14.0f);

    {
        // The card's opaque fill covers its inside whole: backdrop and shadows are not drawn there
        // (the card repaints whole every tick).
        juce::Graphics::ScopedSaveState under (g);
        const auto inside = card.reduced (14.0f, 1.0f);
        g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (inside.getX()), (int) std::ceil (inside.getY()),
                                                                       (int) std::floor (inside.getRight()),
                                                                       (int) std::floor (inside.getBottom())));
        g.fillAll (juce::Colours::black.withAlpha (0.78f * a));
        cardShadow.draw (g, shape, juce::Colours::black.withAlpha (0.7f * a), 40, { 0, 12 });
        cardGlow.draw (g, shape, red.withAlpha ((0.16f + 0.08f * pulse) * a), 40);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1c1c24u), 0.0f, cy, juce::Colour (0xff0e0e13u), 0.0f,
                                             cy + ch, false));
    g.fillPath (shape);

    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRect (juce::Rectangle<float> (cx + 14.0f, cy + 1.0f, juce::jmax (0.0f, cw - 28.0f), 1.0f));

    const juce::Rectangle<float> edge (cx + 0.5f, cy + 0.5f, juce::jmax (0.0f, cw - 1.0f), juce::jmax (0.0f, ch - 1.0f));
    g.setColour (juce::Colour (0xff2c2c38u));
    g.drawRoundedRectangle (edge, 14.0f, 1.0f);
    g.setColour (red.withAlpha (0.55f + 0.2f * pulse));
    g.drawRoundedRectangle (edge, 14.0f, 1.2f);

    // The content column: rows shrink to nothing when the card is short.
    const float left = cx + 34.0f, b = juce::jmax (0.0f, cw - 68.0f);
    float y = cy + 26.0f, remaining = juce::jmax (0.0f, ch - 52.0f);
    auto row = [&] (float height) {
        const float h = juce::jmin (remaining, height);
        const juce::Rectangle<float> r (left, y, b, h);
        y += h;
        remaining -= h;
        return r;
    };

    const auto stripe = row (8.0f);
    for (int i = 0; i < 6; ++i)
    {
        g.setColour (currentPalette.sticker[(size_t) i]);
        g.fillRoundedRectangle (left + (float) i * b / 6.0f + 2.0f, stripe.getY(), b / 6.0f - 4.0f, stripe.getHeight(), 3.0f);
    }
    row (18.0f);

    g.setColour (currentPalette.accent3);
    g.setFont (themedFont (15.0f, juce::Font::bold));
    g.drawText (headerText(), row (20.0f), juce::Justification::centred, true);
    row (4.0f);

    g.setColour (juce::Colours::white);
    g.setFont (themedFont (34.0f, juce::Font::bold));
    g.drawFittedText (titleText(), row (44.0f).toNearestInt(), juce::Justification::centred, 1, 0.7f);

    g.setColour (juce::Colour (0xff9a9ab0u));
    g.setFont (themedFont (14.0f, juce::Font::plain));
    g.drawText ("You have v" JucePlugin_VersionString ". Takes 1 minute, keeps all your presets + beats.", row (22.0f),
                juce::Justification::centred, true);
    row (14.0f);

    g.setFont (themedFont (16.0f, juce::Font::plain));
    for (int k = 0; k < item.latestNotes.size(); ++k)
    {
        const auto r = row (noteRow);
        const float bw = juce::jmin (b, 22.0f);
        g.setColour (currentPalette.sticker[(size_t) (k % 6)]);
        g.fillRoundedRectangle (left + (bw - 9.0f) / 2.0f, r.getY() + (r.getHeight() - 9.0f) / 2.0f, 9.0f, 9.0f, 2.0f);
        g.setColour (juce::Colour (0xffececf1u));
        g.drawFittedText (item.latestNotes[k], juce::Rectangle<float> (left + bw, r.getY(), b - bw, r.getHeight()).toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.8f);
    }

    paintMainButton (g, a, pulse);
    paintLaterButton (g);
}

void UpdateNotice::paintMainButton (juce::Graphics& g, float a, float pulse)
{
    const auto button = mainButtonBounds();
    const float bx = button.getX(), by = button.getY();
    juce::Path shape;
    shape.addRoundedRectangle (button, 10.0f);
    buttonGlow.draw (g, shape, red.withAlpha ((0.35f + 0.25f * pulse) * a), 18, { 0, 4 });

    const float lift = hoverMain ? 0.35f : 0.12f;
    g.setGradientFill (juce::ColourGradient (notice::brightened (currentPalette.accent, lift), bx, 0.0f,
                                             notice::brightened (currentPalette.accent3, lift), bx + 320.0f, 0.0f, false));
    g.fillPath (shape);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (shape);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 76));
        g.fillRect (juce::Rectangle<float> (bx + 10.0f, by + 1.0f, 300.0f, 1.0f));
        // A band crosses the button in about 0.9 s every 3.5 s.
        const float s = (float) std::fmod ((double) ticks / 30.0, 3.5) / 0.9f;
        if (s < 1.0f)
        {
            const float x0 = bx - 40.0f + 400.0f * s;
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

    const juce::String label ("GET THE UPDATE");
    const auto font = themedFont (19.0f, juce::Font::bold);
    const float tw = font.getStringWidthFloat (label);
    const float ix = bx + 160.0f - (tw + 25.0f) / 2.0f;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 242));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            g.fillRoundedRectangle (ix + 5.0f * (float) col + 0.6f, by + 19.5f + 5.0f * (float) row + 0.6f, 3.8f, 3.8f, 1.0f);

    g.setFont (font);
    const juce::Rectangle<float> text (ix + 25.0f, by, tw + 4.0f, 54.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 64));
    g.drawText (label, text.translated (0.0f, 1.0f), juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.drawText (label, text, juce::Justification::centredLeft, true);
}

void UpdateNotice::paintLaterButton (juce::Graphics& g)
{
    const auto button = laterButtonBounds();
    g.setColour (juce::Colours::white.withAlpha (hoverLater ? 0.08f : 0.03f));
    g.fillRoundedRectangle (button, 8.0f);
    g.setColour (juce::Colour (hoverLater ? 0xff4a4a5au : 0xff2c2c38u));
    g.drawRoundedRectangle (button.getX() + 0.5f, button.getY() + 0.5f, 109.0f, 27.0f, 8.0f, 1.0f);
    g.setColour (juce::Colour (hoverLater ? 0xffececf1u : 0xff9a9ab0u));
    g.setFont (themedFont (13.0f, juce::Font::bold));
    g.drawText ("LATER", button, juce::Justification::centred, false);
}
