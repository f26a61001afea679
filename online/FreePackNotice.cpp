/*
 * Shows the weekly free pack offer as an animated card and turns clicks into a dismissal or a
 * visit to the store. The constructor joins the shelf's ids with the catalogue once, and painting
 * then works from those entries. A timer advances ticks, from which paint derives the fade-in,
 * pulse, bobbing and sheen. The same bounds methods serve painting, hovering and clicking, so what
 * is drawn and what reacts stay aligned. Both ways out go through close(), which stops the timer
 * and releases the shared picture hook before telling the owner.
 */
#include "online/FreePackNotice.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/CubeImageCache.h"
#include "online/UsageTracker.h"

#include <cmath>

using namespace torvelin;

namespace
{
    const juce::Colour red (0xffe3264fu), green (0xff2fb35au);
}

FreePackNotice::FreePackNotice (shop::Weekly w, const std::vector<packs::Pack>& catalogue) : weekly (std::move (w))
{
    // Reads the member, since the parameter w has been moved from by now.
    for (const auto& id : weekly.shelf)
    {
        if (entries.size() >= 3)
            break;
        // These values remain when the catalogue does not know the id: "night-drive" is shown as
        // "NIGHT DRIVE", in red and without a tag.
        ShelfEntry entry { id, id.toUpperCase().replaceCharacter ('-', ' '), red, {} };
        for (const auto& pack : catalogue)
            if (pack.id == id)
            {
                entry.name = pack.name;
                entry.colour = pack.colour;
                entry.tag = pack.tag;
            }
        entries.push_back (entry);
    }

    // The hook lives in the process-wide cache and the destructor does not clear it, so it can
    // outlast the card. The safe pointer then yields null and nothing is repainted.
    juce::Component::SafePointer<FreePackNotice> safe (this);
    packs::cubeImageCache().onLoaded = [safe] {
        if (auto* card = safe.getComponent())
            card->repaint();
    };
    startTimer (33);
}

FreePackNotice::~FreePackNotice()
{
    stopTimer();
}

void FreePackNotice::close()
{
    stopTimer();
    packs::cubeImageCache().onLoaded = nullptr;
    if (onClose)
        onClose();
}

juce::Rectangle<float> FreePackNotice::cardBounds() const
{
    return notice::cardIn (getLocalBounds(), 482.0f);
}

juce::Rectangle<float> FreePackNotice::mainButtonBounds() const
{
    return notice::mainButtonOf (cardBounds());
}

juce::Rectangle<float> FreePackNotice::notNowButtonBounds() const
{
    return notice::smallButtonOf (cardBounds(), 120.0f);
}

void FreePackNotice::mouseMove (const juce::MouseEvent& e)
{
    const bool onMain = mainButtonBounds().contains (e.position), onNo = notNowButtonBounds().contains (e.position);
    if (onMain != hoverMain || onNo != hoverNotNow)
    {
        hoverMain = onMain;
        hoverNotNow = onNo;
        repaint();
    }
    setMouseCursor (onMain || onNo ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void FreePackNotice::mouseUp (const juce::MouseEvent& e)
{
    if (mainButtonBounds().contains (e.position))
    {
        usage::track ("click", "FREEPACK CARD");
        // The editor deletes the card later; the store opens while it still lives.
        auto pick = onOpenStore;
        // The call below uses the copy in pick, so it does not depend on what onClose does to the
        // card's own callback.
        close();
        if (pick)
            pick();
    }
    else if (notNowButtonBounds().contains (e.position) || ! cardBounds().contains (e.position))
    {
        usage::track ("click", "FREEPACK CARD NO");
        close();
    }
}

void FreePackNotice::timerCallback()
{
    ++ticks;
    repaint();
}

void FreePackNotice::paint (juce::Graphics& g)
{
    // Time is counted in ticks at a nominal 30 per second, so delayed timer calls slow the
    // animation instead of making it jump.
    const float t = (float) ticks / 30.0f;
    // The fade-in is complete at tick 8, about a quarter of a second after the start.
    const float a = juce::jmin ((float) ticks * 0.125f, 1.0f);
    const float pulse = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * t / 1.6f);
    const auto card = cardBounds();

    notice::paintCardBody (g, getLocalBounds(), card, a, green, 44, 0.16f + 0.08f * pulse, shadows);
    g.setColour (green.withAlpha (0.55f + 0.2f * pulse));
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (0.0f, card.getWidth() - 1.0f),
                            juce::jmax (0.0f, card.getHeight() - 1.0f), 14.0f, 1.2f);

    // Rows are taken from top to bottom, so the order of these calls is the layout. A row whose
    // result is dropped serves as a gap.
    notice::Column column (card);
    notice::paintStripe (g, column.row (8.0f));
    column.row (18.0f);

    g.setColour (currentPalette.accent3);
    g.setFont (themedFont (15.0f, juce::Font::bold));
    g.drawText ("FREE PACK OF THE WEEK", column.row (20.0f), juce::Justification::centred, true);
    column.row (4.0f);

    g.setColour (juce::Colours::white);
    g.setFont (themedFont (34.0f, juce::Font::bold));
    g.drawFittedText ("PICK 1. IT'S YOURS.", column.row (44.0f).toNearestInt(), juce::Justification::centred, 1, 0.7f);

    g.setColour (juce::Colour (0xff9a9ab0u));
    g.setFont (themedFont (14.0f, juce::Font::plain));
    g.drawFittedText ("3 packs on the free shelf this week. Keep the one you pick forever.", column.row (22.0f).toNearestInt(),
                      juce::Justification::centred, 1, 0.85f);
    column.row (8.0f);

    const auto shelf = column.row (160.0f);
    const float sy = shelf.getY(), s = shelf.getHeight();
    // The lower limit of 1 avoids a division by zero when the shelf is empty.
    const float cwid = column.width / (float) juce::jmax ((int) entries.size(), 1);
    const float inner = juce::jmax (0.0f, cwid - 12.0f), cs = juce::jmin (118.0f, inner);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        const float colX = column.left + 6.0f + (float) i * cwid;
        // The phase sets neighbouring cubes 1.1 seconds apart in their bobbing.
        packs::drawPackCube (g, { colX + inner / 2.0f - cs / 2.0f, sy + 4.0f, cs, cs }, entry.packId, entry.colour, t, 1.1f * (float) i);

        // With a full-size cube of 118, the text starts 126 below the shelf's top. That leaves 34
        // of the 160: 20 for the name and 14 for the tag. The clamps keep the heights from going
        // negative.
        const float y1 = sy + cs + 8.0f, space = juce::jmax (0.0f, sy + s - y1);
        const float nameH = juce::jmin (space, 20.0f);
        g.setColour (juce::Colours::white);
        g.setFont (themedFont (15.0f, juce::Font::bold));
        g.drawFittedText (entry.name, juce::Rectangle<float> (colX, y1, inner, nameH).toNearestInt(), juce::Justification::centred, 1, 0.7f);
        if (entry.tag.isNotEmpty())
        {
            g.setColour (notice::brightened (entry.colour, 0.3f));
            g.setFont (themedFont (11.5f, juce::Font::bold));
            g.drawFittedText (entry.tag, juce::Rectangle<float> (colX, y1 + nameH, inner, juce::jmin (space - nameH, 16.0f)).toNearestInt(),
                              juce::Justification::centred, 1, 0.7f);
        }
    }
    column.row (6.0f);

    g.setColour (notice::brightened (red, 0.2f));
    g.setFont (themedFont (14.0f, juce::Font::bold));
    // The countdown text is asked for at every paint, so the timer's repaints also keep it
    // current.
    g.drawText ("NEW SHELF IN " + weekly.countdownText(), column.row (22.0f), juce::Justification::centred, true);

    // Passes 1 after 0.9 seconds and runs on to nearly 3.9 before the 3.5-second cycle starts
    // over.
    const float sheen = std::fmod (t, 3.5f) / 0.9f;
    notice::paintMainButton (g, mainButtonBounds(), "PICK MY FREE PACK", a, pulse, hoverMain, sheen, shadows);
    notice::paintSmallButton (g, notNowButtonBounds(), "NOT NOW", hoverNotNow);
}
