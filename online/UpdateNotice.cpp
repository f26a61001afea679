/*
 * Draws and runs a modal-looking card announcing an update, animated by a timer of about 30 ticks
 * a second. Each tick advances the counters that paint turns into the fade-in, the pulse and the
 * button's sheen. The bounds methods are computed afresh from the component's size and serve both
 * painting and hit testing, so what is drawn and what can be clicked stay in step. A click on
 * either button or beside the card is tracked, acted on and passed to close, which stops the timer
 * before telling the owner.
 */
#include "online/UpdateNotice.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/NoticeCard.h"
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
    // The requested height grows by one row a note: six notes ask for 300 + 6 * 27 = 462.
    return notice::cardIn (getLocalBounds(), 300.0f + noteRow * (float) item.latestNotes.size());
}

juce::Rectangle<float> UpdateNotice::mainButtonBounds() const
{
    return notice::mainButtonOf (cardBounds());
}

juce::Rectangle<float> UpdateNotice::laterButtonBounds() const
{
    return notice::smallButtonOf (cardBounds(), 110.0f);
}

juce::String UpdateNotice::headerText() const
{
    // The feed writes versions with or without their "v"; the header has its own.
    auto version = item.latestVersion;
    // Strips every leading v, so "vV1.2" shows as "v1.2"; an empty version ends the loop at once.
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
    // Hovering repaints only when a button is entered or left, not on every move.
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
        // The address comes from the feed, so it is opened only if isTrustedLink accepts it; the
        // card closes in either case.
        if (isTrustedLink (item.latestUrl))
            platform::openLink (item.latestUrl);
        close();
    }
    else if (laterButtonBounds().contains (e.position) || ! cardBounds().contains (e.position))
    {
        usage::track ("click", "UPDATE LATER");
        // Stores the version and the time in whole seconds, for example "1.4.0@1700000000", so the
        // delay belongs to that version alone.
        setSetting ("update_later", item.latestVersion + "@" + juce::String (juce::Time::currentTimeMillis() / 1000));
        close();
    }
}

void UpdateNotice::close()
{
    stopTimer();
    // onClose may be unset, and calling an empty std::function would throw.
    if (onClose)
        onClose();
}

void UpdateNotice::timerCallback()
{
    // One pulse takes 48 ticks, about 1.6 s. Wrapping at 1 keeps the phase small and is invisible,
    // because the sine has the same value at both ends.
    pulsePhase = std::fmod (pulsePhase + 1.0 / 48.0, 1.0);
    ++ticks;
    repaint();
}

void UpdateNotice::paint (juce::Graphics& g)
{
    // Opacity rises by an eighth a tick, reaching 1 at tick 8, about a quarter of a second after
    // opening.
    const float a = juce::jmin ((float) ticks * 0.125f, 1.0f);
    // Maps the sine from -1..1 to 0..1, so the red edge below varies between 0.55 and 0.75 alpha.
    const float pulse = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float) pulsePhase);
    const auto card = cardBounds();

    notice::paintCardBody (g, getLocalBounds(), card, a, red, 40, 0.16f + 0.08f * pulse, shadows);
    // The half-pixel inset centres the thin outline on whole pixels; the jmax calls stop a tiny
    // card from giving a negative size.
    const juce::Rectangle<float> edge (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (0.0f, card.getWidth() - 1.0f),
                                       juce::jmax (0.0f, card.getHeight() - 1.0f));
    g.setColour (juce::Colour (0xff2c2c38u));
    g.drawRoundedRectangle (edge, 14.0f, 1.0f);
    g.setColour (red.withAlpha (0.55f + 0.2f * pulse));
    g.drawRoundedRectangle (edge, 14.0f, 1.2f);

    // Each row call takes the next strip down the card, so the order of calls is the layout, and a
    // row whose result is dropped is a gap.
    notice::Column column (card);
    notice::paintStripe (g, column.row (8.0f));
    column.row (18.0f);

    g.setColour (currentPalette.accent3);
    g.setFont (themedFont (15.0f, juce::Font::bold));
    g.drawText (headerText(), column.row (20.0f), juce::Justification::centred, true);
    column.row (4.0f);

    g.setColour (juce::Colours::white);
    g.setFont (themedFont (34.0f, juce::Font::bold));
    g.drawFittedText (titleText(), column.row (44.0f).toNearestInt(), juce::Justification::centred, 1, 0.7f);

    g.setColour (juce::Colour (0xff9a9ab0u));
    g.setFont (themedFont (14.0f, juce::Font::plain));
    g.drawText ("You have v" JucePlugin_VersionString ". Takes 1 minute, keeps all your presets + beats.", column.row (22.0f),
                juce::Justification::centred, true);
    column.row (14.0f);

    g.setFont (themedFont (16.0f, juce::Font::plain));
    for (int k = 0; k < item.latestNotes.size(); ++k)
    {
        const auto r = column.row (noteRow);
        // The bullet's share is capped at the column's width, so the text width beside it cannot
        // go negative.
        const float bw = juce::jmin (column.width, 22.0f);
        // Colours repeat after six notes.
        g.setColour (currentPalette.sticker[(size_t) (k % 6)]);
        g.fillRoundedRectangle (column.left + (bw - 9.0f) / 2.0f, r.getY() + (r.getHeight() - 9.0f) / 2.0f, 9.0f, 9.0f, 2.0f);
        g.setColour (juce::Colour (0xffececf1u));
        g.drawFittedText (item.latestNotes[k],
                          juce::Rectangle<float> (column.left + bw, r.getY(), column.width - bw, r.getHeight()).toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.8f);
    }

    // A band crosses the button in about 0.9 s every 3.5 s.
    const float sheen = (float) std::fmod ((double) ticks / 30.0, 3.5) / 0.9f;
    notice::paintMainButton (g, mainButtonBounds(), "GET THE UPDATE", a, pulse, hoverMain, sheen, shadows);
    notice::paintSmallButton (g, laterButtonBounds(), "LATER", hoverLater);
}
