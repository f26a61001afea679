/*
 * Draws the pack store over the editor and runs it: two web replies, the catalogue and the weekly
 * free shelf, each rebuild the tiles, which are then laid out in titled sections. Tiles and the
 * detail page refer to packs by their index in the shared catalogue, so the tiles are made anew
 * whenever it changes. A click on a tile fills the page and sets a target; a timer then moves the
 * page towards it, hides it once closed and keeps the cubes turning. From the page a pack's
 * samples can be heard, its web page opened or a free pack installed. Replies may arrive after the
 * store is gone, so their callbacks hold safe pointers.
 */
#include "online/PackStore.h"

#include "editor/HostKeys.h"
#include "editor/theme/ThemeFonts.h"
#include "online/CubeImageCache.h"
#include "online/PackInstaller.h"
#include "online/UsageTracker.h"
#include "online/WebService.h"
#include "platform/JuceCompat.h"
#include "platform/OpenLink.h"

#include <BinaryData.h>

#include <cmath>

namespace torvelin
{

namespace
{
    // The store's own colours, the same in every theme.
    const juce::Colour background (0xff0b0506u), glow (0x47e3264fu), bottomBar (0xf0080405u), ink (0xffece6dau),
        dimInk (0x99ece6dau), gold (0xffffd166u), red (0xffe3264fu), buttonFill (0xff1c1012u), panel (0xff0d0708u);

    // The gap and pitch are in pixels. The pitch only decides how many columns fit; layoutGrid()
    // then stretches the tiles to fill the width.
    constexpr int margin = 28, gap = 14, columnPitch = 204;

    // Literals with bytes above 127 must go through here, because juce::String's plain const char*
    // constructor expects ASCII.
    juce::String dotted (const char* utf8) { return juce::String::fromUTF8 (utf8); }
    const char* const middleDot = " \xc2\xb7 ";

    // The id's ending decides both the section a pack is listed in and which price chip it feeds.
    bool isKit (const packs::Pack& p) { return p.id.endsWith ("-kit"); }

    void styleCloseButton (juce::TextButton& b)
    {
        b.setColour (juce::TextButton::buttonColourId, buttonFill);
        b.setColour (juce::TextButton::textColourOffId, ink);
        b.setColour (juce::ComboBox::outlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 36));
    }
}

juce::Font storeFont (float height)
{
    // Loaded on the first call and kept for the whole process. If the resource is absent the
    // pointer stays null, and later calls keep using the default bold font.
    static const juce::Typeface::Ptr typeface = [] {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (chakraPetchBoldResource, size);
        return data != nullptr && size > 0 ? makeTypefaceWithFallback (data, (size_t) size) : juce::Typeface::Ptr();
    }();
    if (typeface == nullptr)
        return compat::font (height, juce::Font::bold);
    return compat::fontWithTypeface (typeface).withHeight (height);
}

juce::Font plainFont (float height, int styleFlags)
{
    return compat::font (height, styleFlags);
}

// Layers go from back to front: body gradient, glow, stripes, bottom shade, outline. The saved
// state restores the caller's clip region on return.
void drawCardBackground (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, bool lit)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    juce::Graphics::ScopedSaveState state (g);
    juce::Path card;
    card.addRoundedRectangle (r, 10.0f);
    g.reduceClipRegion (card);

    const juce::Colour deep (0xff050203u);
    juce::ColourGradient body (c, x, y, deep, x + 0.35f * w, y + h, false);
    body.addColour (0.62, c.interpolatedWith (deep, 0.65f));
    g.setGradientFill (body);
    g.fillRect (r);

    // The glow is centred at 42% of the height, where a tile also centres its cube. Its radius is
    // 0.62 of the width, and its alpha is 51 normally and 71 when lit.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt ((lit ? 0.28f : 0.2f) * 255.0f)),
                                             x + 0.5f * w, y + 0.42f * h, juce::Colour (0x00ffffffu), x + 1.12f * w, y + 0.42f * h, true));
    g.fillRect (r);

    // The stripes never overlap: one path of them all fills the same pixels as one path each, and
    // is clipped to the card once instead of thirty times a tile.
    if (! g.isClipEmpty())
    {
        juce::Path stripes;
        // Each stripe leans right by 0.47 h on its way up, so the first starts a full height left
        // of the card; otherwise the top left corner would stay bare. A 200 by 266 card gets 34
        // stripes.
        for (float a = x - h; a < x + w; a += 14.0f)
        {
            stripes.startNewSubPath (a, y + h);
            stripes.lineTo (a + 2.0f, y + h);
            stripes.lineTo (a + 2.0f + 0.47f * h, y);
            stripes.lineTo (a + 0.47f * h, y);
            stripes.closeSubPath();
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 9));
        g.fillPath (stripes);
    }

    // Darkens from 70% to 85% of the height and stays at the last colour below that, which keeps
    // the text at the card's foot readable.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, x, y + 0.7f * h, juce::Colours::black.withAlpha ((juce::uint8) 209),
                                             x, y + 0.85f * h, false));
    g.fillRect (juce::Rectangle<float> (x, y + 0.7f * h, w, juce::jmax (0.0f, 0.3f * h)));

    if (lit)
    {
        g.setColour (gold);
        // The 2 pixel stroke is centred on its path, so an inset of 1 keeps it inside the clip
        // region.
        g.drawRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 10.0f, 2.0f);
    }
}

//==============================================================================
PackStore::PackStore()
{
    addAndMakeVisible (viewport);
    // The grid is a member of the store, so the viewport must not delete it; hence false.
    viewport.setViewedComponent (&grid, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, ink.withAlpha ((juce::uint8) 64));

    styleCloseButton (closeButton);
    // onClose may delete the store, and this button with it, so nothing may follow the call.
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    // It paints its whole area: nothing behind it is drawn while it is open.
    setOpaque (true);

    // The store's keys (Escape) need the keyboard while it is open.
    setWantsKeyboardFocus (true);
    setKeepsKeys (*this);

    // Both start hidden; openDetail() shows them and timerCallback() hides them again.
    addChildComponent (scrim);
    addChildComponent (detail);

    juce::Component::SafePointer<PackStore> safe (this);
    packs::cubeImageCache().onLoaded = [safe] {
        if (auto* store = safe.getComponent())
            store->repaintVisibleTiles();
    };

    // Lays out the empty store first, so that it is complete, with its loading text, before either
    // reply arrives.
    rebuildTiles();
    packs::fetchCatalogue ([safe] (const std::vector<packs::Pack>& list, bool ok) {
        if (auto* store = safe.getComponent())
            store->catalogueAnswered (list, ok);
    });
    shop::fetchWeekly ([safe] (shop::Weekly record) {
        if (auto* store = safe.getComponent())
            store->weeklyAnswered (std::move (record));
    });
    // About 30 ticks a second, matching the 1/30 that timerCallback() adds to the clock.
    startTimer (33);
}

PackStore::~PackStore()
{
    stopTimer();
    // The image cache is shared and outlives the store, so it must not keep this store's callback.
    packs::cubeImageCache().onLoaded = nullptr;
    tiles.clear();
}

// Replaces the loading text with an error, a note for an empty list, or nothing. The list is
// copied, since the reference belongs to the caller.
void PackStore::catalogueAnswered (const std::vector<packs::Pack>& list, bool ok)
{
    catalogue = list;
    status = ! ok ? "CAN'T REACH THE STORE. CHECK YOUR INTERNET." : list.empty() ? "MORE PACKS DROPPING SOON." : "";
    rebuildTiles();
}

// May come before or after the catalogue: both replies rebuild everything from the stored members,
// so their order does not matter.
void PackStore::weeklyAnswered (shop::Weekly record)
{
    weekly = std::move (record);
    rebuildTiles();
}

// Needs the catalogue in place first, because a Tile reads its pack's name while it is
// constructed. A page whose index no longer exists is closed.
void PackStore::rebuildTiles()
{
    tiles.clear();
    for (int i = 0; i < (int) catalogue.size(); ++i)
        grid.addAndMakeVisible (tiles.add (new Tile (*this, i)));
    if (detail.index >= (int) catalogue.size())
        openDetail (-2);
    resized();
    repaint();
}

// Order matters: layoutGrid() reads the viewport's width, and the transform reads the page's
// bounds. The 196 taken off the height is the 138 header plus the 58 bottom bar, so in a store 700
// high the viewport ends at 642, where the bar begins.
void PackStore::resized()
{
    const int w = getWidth(), h = getHeight();
    closeButton.setBounds (w - 68, 22, 40, 40);
    statusArea = { margin, h - 46, juce::jmax (0, w - 56), 34 };
    viewport.setBounds (0, 138, w, juce::jmax (0, h - 196));
    layoutGrid();
    scrim.setBounds (getLocalBounds());
    detail.setBounds (detailBounds());
    applyDetailTransform();
}

// Picks the column count, sorts the tiles into sections and stacks these downwards. For a width of
// 900, (900 - 42) / 204 gives 4 columns, tiles are (900 - 56 - 42) / 4 = 200 wide and, at 3:4, 266
// high.
void PackStore::layoutGrid()
{
    const int v = viewport.getWidth();
    int n = (v - 42) / columnPitch;
    // Narrow stores still get three columns, which also keeps the divisions below from dividing by
    // zero before the store has a size.
    if (n < 4)
        n = 3;
    const int tileW = (v - gap * n - 42) / n, tileH = tileW * 4 / 3;

    sections.clear();
    int y = 8;
    // These lists only borrow the tiles. Kits are split off first and just the others are looked
    // up on the shelf, so a kit on the shelf stays under GENRE KITS although its button offers it
    // free.
    std::vector<Tile*> kits, others, free;
    for (auto* tile : tiles)
        (isKit (catalogue[(size_t) tile->index]) ? kits : others).push_back (tile);
    if (weekly.ok)
    {
        std::vector<Tile*> rest;
        for (auto* tile : others)
            (weekly.shelf.contains (catalogue[(size_t) tile->index].id) ? free : rest).push_back (tile);
        others = rest;
    }

    // Places one section at y and moves y past it; an empty list leaves no title and no space.
    // Five tiles in 4 columns make (5 + 3) / 4 = 2 rows, so with tiles 266 high y grows by 30 + 2
    // * 280 + 10 = 600.
    auto place = [&] (const juce::String& title, const std::vector<Tile*>& list) {
        if (list.empty())
            return;
        sections.push_back ({ y, title });
        y += 30;
        for (size_t j = 0; j < list.size(); ++j)
            list[j]->setBounds (margin + (int) (j % (size_t) n) * (tileW + gap), y + (int) (j / (size_t) n) * (tileH + gap), tileW, tileH);
        y += (int) ((list.size() + (size_t) n - 1) / (size_t) n) * (tileH + gap);
        y += 10;
    };
    // The countdown is put into the title here, so it stands still until the next layout.
    place (juce::String ("FREE THIS WEEK") + dotted (middleDot) + "PICK 1" + dotted (middleDot) + "NEW PICKS IN " + weekly.countdownText(), free);
    place ("GENRE KITS" + dotted (middleDot) + "4 PACKS IN 1", kits);
    place ("EVERY PACK", others);

    // Keeping the grid's own position preserves how far the user has scrolled when a reply
    // triggers a new layout.
    grid.setBounds (grid.getX(), grid.getY(), v, y + 20);

    // Must follow the resizing of the grid, because the viewport limits the scroll position to its
    // content. The request is cleared only once the section is found; until then it waits for a
    // later layout.
    if (showFreeRequest)
        for (const auto& s : sections)
            if (s.title.startsWith ("FREE THIS WEEK"))
            {
                viewport.setViewPosition (0, s.y - 8);
                showFreeRequest = false;
                break;
            }
    grid.repaint();
}

void PackStore::timerCallback()
{
    // Counts ticks, not measured time, so late ticks slow the animation instead of making it jump.
    clock += 1.0f / 30.0f;
    if (std::abs (detailProgress - detailTarget) > 0.001f)
    {
        // Opening takes about seven ticks (0.23 s) and closing four (0.13 s). The clamp keeps the
        // last step from passing the target.
        const float step = detailProgress < detailTarget ? 1.0f / 7.0f : 0.25f;
        detailProgress = detailProgress < detailTarget ? juce::jmin (detailTarget, detailProgress + step)
                                                       : juce::jmax (detailTarget, detailProgress - step);
        applyDetailTransform();
    }
    // Also when the page was closed before it had grown at all: an invisible scrim would take
    // every click.
    if (detailProgress == 0.0f && detailTarget == 0.0f && detail.isVisible())
    {
        detail.setVisible (false);
        scrim.setVisible (false);
    }
    // A request made after the first layout (the free pack card's) waits for the weekly section.
    if (showFreeRequest)
        for (const auto& s : sections)
            if (s.title.startsWith ("FREE THIS WEEK"))
            {
                // layoutGrid() does the scrolling and clears the flag, so this runs for one tick
                // rather than on each one.
                layoutGrid();
                break;
            }
    repaintVisibleTiles();
}

void PackStore::repaintVisibleTiles()
{
    // The view area is in the grid's coordinates, as are the tiles' bounds, so they compare
    // directly. Tiles scrolled out of sight cost no painting.
    const auto visible = viewport.getViewArea();
    for (auto* tile : tiles)
        if (! visible.isEmpty() && ! tile->getBounds().isEmpty() && tile->getBounds().intersects (visible))
            tile->repaint();
    if (detail.isVisible())
    {
        // Just the cube moves, so only its square and 20 pixels around it are redrawn, not the
        // page's text.
        const auto c = detail.geometry().cube;
        detail.repaint (juce::roundToInt (c.getX() - 20.0f), juce::roundToInt (c.getY() - 20.0f),
                        juce::jmax (0, juce::roundToInt (c.getWidth() + 40.0f)), juce::jmax (0, juce::roundToInt (c.getHeight() + 40.0f)));
    }
}

// Shows the first price found for single packs and the first for kits, in catalogue order. A group
// with no price gets no chip.
juce::StringArray PackStore::chipTexts() const
{
    juce::String anyPrice, kitPrice;
    for (const auto& p : catalogue)
    {
        auto& price = isKit (p) ? kitPrice : anyPrice;
        if (price.isEmpty())
            price = p.price;
    }
    juce::StringArray chips;
    if (anyPrice.isNotEmpty())
        chips.add ("ANY PACK" + dotted (middleDot) + anyPrice);
    if (kitPrice.isNotEmpty())
        chips.add ("GENRE KITS" + dotted (middleDot) + kitPrice);
    return chips;
}

// Returns one box per text in the order of chipTexts(), because paint() pairs them by index. A
// text 80 wide with 20 characters gives tw = 100: a chip 126 wide at x = 28, and the next one at
// 28 + 136 = 164.
std::vector<juce::Rectangle<int>> PackStore::chipBounds() const
{
    std::vector<juce::Rectangle<int>> result;
    int x = margin;
    const auto font = storeFont (12.5f);
    for (const auto& text : chipTexts())
    {
        const int tw = juce::roundToInt (compat::stringWidth (font, text) + (float) text.length());
        result.push_back ({ x, 100, tw + 26, 30 });
        x += tw + 36;
    }
    return result;
}

void PackStore::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    g.fillAll (background);
    g.setGradientFill (juce::ColourGradient (glow, w / 2.0f, -40.0f, juce::Colours::transparentBlack, w / 2.0f, 520.0f, true));
    g.fillAll();

    const juce::Rectangle<int> titleRow (margin, 18, getWidth() - 56, 36);
    const auto titleFont = storeFont (30.0f);
    g.setFont (titleFont);
    g.setColour (ink);
    g.drawText ("TORVELIN", titleRow, juce::Justification::centredLeft, false);
    const float t = compat::stringWidth (titleFont, "TORVELIN");
    // The diamond is placed from the measured word: it spans 3 to 11 pixels after TORVELIN, and
    // STORE starts 20 after it, whatever font was loaded.
    const float cx = 28.0f + t + 7.0f, cy = 44.0f;
    juce::Path diamond;
    diamond.startNewSubPath (cx, cy - 4.0f);
    diamond.lineTo (cx + 4.0f, cy);
    diamond.lineTo (cx, cy + 4.0f);
    diamond.lineTo (cx - 4.0f, cy);
    diamond.closeSubPath();
    g.setColour (red);
    g.fillPath (diamond);
    g.setColour (ink);
    g.drawText ("STORE", titleRow.withTrimmedLeft ((int) t + 20), juce::Justification::centredLeft, false);

    g.setColour (dimInk);
    g.setFont (plainFont (12.0f, juce::Font::plain));
    g.drawText (dotted (creditText), juce::Rectangle<int> (margin, 54, getWidth() - 56, 20), juce::Justification::centredLeft, true);

    const auto texts = chipTexts();
    const auto boxes = chipBounds();
    g.setFont (storeFont (12.5f));
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const auto chip = boxes[i].toFloat();
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillRoundedRectangle (chip, 14.0f);
        g.setColour (gold.withAlpha (0.45f));
        g.drawRoundedRectangle (chip.reduced (0.5f), 14.0f, 1.0f);
        g.setColour (gold);
        g.drawText (texts[(int) i], boxes[i], juce::Justification::centred, true);
    }

    const int h = getHeight();
    g.setColour (bottomBar);
    g.fillRect (0, h - 58, getWidth(), 58);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRect (0, h - 58, getWidth(), 1);

    if (status.isNotEmpty())
    {
        g.setColour (dimInk);
        g.setFont (storeFont (11.5f));
        g.drawFittedText (status, statusArea, juce::Justification::centredLeft, 2, 0.0f);
    }
}

// Escape closes the page first and the store on a later press. The page still counts as visible
// while it shrinks, so a quick second press does not close the store. With a modifier held, the
// key is passed on.
bool PackStore::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (detail.isVisible())
        openDetail (-2);
    else if (onClose)
        onClose();
    // Reads no member, since onClose may have deleted the store.
    return true;
}

void PackStore::mouseUp (const juce::MouseEvent&)
{
    if (detail.isVisible())
        openDetail (-2);
}

//==============================================================================
PackStore::Tile::Tile (PackStore& s, int i) : juce::Button (s.catalogue[(size_t) i].name), owner (s), index (i)
{
    setTooltip ("Tap to hear " + owner.catalogue[(size_t) i].name);
    onClick = [this] { owner.openDetail (index, true); };
}

void PackStore::Tile::paintButton (juce::Graphics& g, bool over, bool down)
{
    if (index < 0 || index >= (int) owner.catalogue.size())
        return;
    const auto& pack = owner.catalogue[(size_t) index];
    // Hovering lifts the card by 3 pixels; pressing insets it by 3 on each side instead of 1.
    const float w = (float) getWidth(), h = (float) getHeight(), lift = over ? -3.0f : 0.0f;
    const auto card = down ? juce::Rectangle<float> (3.0f, 3.0f + lift, juce::jmax (0.0f, w - 6.0f), juce::jmax (0.0f, h - 6.0f))
                           : juce::Rectangle<float> (1.0f, 1.0f + lift, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));
    drawCardBackground (g, card, pack.colour, over);

    const float s = card.getWidth() * (over ? 0.9f : 0.84f);
    packs::drawPackCube (g, { card.getCentreX() - s / 2.0f, card.getY() + 0.42f * card.getHeight() - s / 2.0f, s, s }, pack.id,
                         pack.colour, owner.clock, (float) (index + 2) * 0.45f);

    // The text band is at most 40 high and ends 12 above the card's foot. In a card 264 high, q is
    // 252 and the band covers 212 to 252: 20 for the name and 20 for the count line. Very low
    // cards shrink the band rather than letting it leave the card.
    const float q = juce::jmax (0.0f, card.getHeight() - 12.0f), bandH = juce::jmin (q, 40.0f);
    const juce::Rectangle<float> band (card.getX() + 12.0f, card.getY() + q - bandH, juce::jmax (0.0f, card.getWidth() - 24.0f), bandH);
    const auto nameRow = band.withHeight (juce::jmin (bandH, 20.0f));
    g.setColour (ink);
    g.setFont (storeFont (14.5f));
    g.drawFittedText (pack.name, nameRow.toNearestInt(), juce::Justification::centredLeft, 1, 0.7f);

    g.setColour (dimInk);
    g.setFont (plainFont (11.0f, juce::Font::plain));
    g.drawFittedText (countLine (pack), band.withTrimmedTop (nameRow.getHeight()).toNearestInt(), juce::Justification::centredLeft, 1, 0.75f);
}

juce::String PackStore::Tile::countLine (const packs::Pack& pack)
{
    juce::String line;
    if (pack.count >= 1)
        line << pack.count << " presets";
    if (pack.tag.isNotEmpty())
        line << dotted (middleDot) << pack.tag;
    return line;
}

void PackStore::Grid::paint (juce::Graphics& g)
{
    g.setColour (dimInk);
    g.setFont (storeFont (12.0f));
    // The y values were set by layoutGrid() in this grid's coordinates, so the titles scroll with
    // the tiles.
    for (const auto& s : owner.sections)
        g.drawText (s.title, juce::Rectangle<int> (margin, s.y, 600, 24), juce::Justification::centredLeft, true);
}

void PackStore::Grid::mouseUp (const juce::MouseEvent&)
{
    if (owner.detail.isVisible())
        owner.openDetail (-2);
}

void PackStore::Scrim::paint (juce::Graphics& g)
{
    // The darkness follows the page's progress, reaching alpha 184 (0.72 * 255) when it is fully
    // open.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, 0.72f * owner.detailProgress) * 255.0f)));
}

void PackStore::Scrim::mouseUp (const juce::MouseEvent&)
{
    owner.openDetail (-2);
}

//==============================================================================
juce::Rectangle<int> PackStore::detailBounds() const
{
    // Leaves at least 24 pixels at the sides and 20 above and below. Below 620 the page stacks its
    // parts, as geometry() does, and may be taller. A 1000 by 700 store gives 860 by 520 at (70,
    // 90).
    const int w = juce::jmin (getWidth() - 48, 860);
    const int h = juce::jmin (getHeight() - 40, w < 620 ? 780 : 520);
    return { (getWidth() - w) / 2, (getHeight() - h) / 2, w, h };
}

void PackStore::applyDetailTransform()
{
    const float p = detailProgress;
    // Opening overshoots and settles: q is 0 at p = 0, peaks at 1.08 at p = 0.6 and is 1 at p = 1,
    // so the scale briefly reaches about 1.05. Closing is linear.
    const float q = detailTarget > 0.5f ? 1.0f + 2.5f * std::pow (p - 1.0f, 3.0f) + 1.5f * std::pow (p - 1.0f, 2.0f) : p;
    // The scale runs from 0.35 to 1. The travel r is complete at p = 0.87, so the page is centred
    // before it stops growing.
    const float s = 0.65f * q + 0.35f, r = juce::jmin (1.15f * p, 1.0f);
    const auto c = detail.getBounds().toFloat().getCentre();
    // An origin of (0, 0) means that none was set, and the page then grows from its own centre.
    const auto o = zoomOrigin == juce::Point<float>() ? c : zoomOrigin;
    // Point (x, y) goes to s (x - Cx) + Ox + (Cx - Ox) r, likewise for y.
    detail.setTransform (juce::AffineTransform::translation (-c.x, -c.y).scaled (s).translated (o.x + (c.x - o.x) * r, o.y + (c.y - o.y) * r));
    detail.setAlpha (juce::jlimit (0.0f, 1.0f, 1.6f * p));
    // Repaints the whole store because the scrim's darkness changes with the same progress.
    repaint();
}

void PackStore::openDetail (int index, bool autoPreview)
{
    // Closing only sets the target. The index and buttons stay, so the page keeps its content
    // while the timer shrinks it.
    if (index == -2)
    {
        detailTarget = 0.0f;
        return;
    }
    if (index < 0 || index >= (int) catalogue.size())
        return;
    // Taken at the time of the click, so the conversion includes the current scroll position.
    for (auto* tile : tiles)
        if (tile->index == index)
            zoomOrigin = getLocalPoint (&grid, tile->getBounds().toFloat().getCentre());

    const auto& pack = catalogue[(size_t) index];
    detail.index = index;
    // Deletes the buttons of the previous pack, so openDetail() must not be called from a sample
    // button's own onClick.
    detail.sampleButtons.clear();
    detail.samplePresets = pack.previews;
    for (const auto& preset : detail.samplePresets)
    {
        auto* b = detail.sampleButtons.add (new juce::TextButton (preset.name));
        b->setTooltip ("Hear it: loads this preset into the cube");
        // The lambda keeps its own copy of the preset and does not depend on samplePresets staying
        // unchanged.
        b->onClick = [this, preset] { previewPreset (preset, detail.index); };
        detail.addAndMakeVisible (b);
    }
    detail.updateGetIt();
    // setBounds() lays the page out only when its size changes. For a second pack at the same
    // size, the new sample buttons would have no bounds without this call.
    detail.resized();
    detail.setBounds (detailBounds());
    scrim.setVisible (true);
    detail.setVisible (true);
    // The scrim goes up first so that the page ends above it. Passing false leaves the keyboard
    // focus alone.
    scrim.toFront (false);
    detail.toFront (false);
    // Progress is not reset, so a page reopened while it shrinks grows again from where it is.
    detailTarget = 1.0f;
    usage::track ("click", "STORE OPEN " + pack.id);
    if (autoPreview && ! detail.samplePresets.empty())
        previewPreset (detail.samplePresets.front(), index);
}

void PackStore::previewPreset (const PresetData& preset, int index)
{
    if (onPreview)
        onPreview (preset);
    repaintVisibleTiles();
    if (index >= 0 && index < (int) catalogue.size())
        usage::track ("click", "PACK TRY " + catalogue[(size_t) index].id);
}

//==============================================================================
PackStore::Detail::Detail (PackStore& s) : owner (s)
{
    // The page is built while the store's later members, such as the catalogue, do not exist yet;
    // the constructor may keep the reference to its owner but not read those members.
    closeButton.setTooltip ("Close (Esc)");
    styleCloseButton (closeButton);
    closeButton.onClick = [this] { owner.openDetail (-2); };
    addAndMakeVisible (closeButton);

    getItButton.setButtonText ("GET IT");
    getItButton.setColour (juce::TextButton::buttonColourId, gold);
    getItButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    getItButton.onClick = [this] { getIt(); };
    addAndMakeVisible (getItButton);
}

bool PackStore::isFreeThisWeek (const packs::Pack& pack) const
{
    // Both the button's text and getIt() ask here, so what is offered and what a click does agree.
    return weekly.ok && weekly.shelf.contains (pack.id);
}

void PackStore::Detail::updateGetIt()
{
    if (index < 0 || index >= (int) owner.catalogue.size())
        return;
    const auto& pack = owner.catalogue[(size_t) index];
    // A running install takes precedence over the free offer, and that over the price. The
    // button's width follows its text, hence the new layout at the end.
    if (installing == index)
        getItButton.setButtonText ("ADDING...");
    else if (owner.isFreeThisWeek (pack))
        getItButton.setButtonText ("GET IT FREE");
    else
        getItButton.setButtonText (pack.price.isEmpty() ? juce::String ("GET IT") : "GET IT" + dotted (middleDot) + pack.price);
    getItButton.setEnabled (installing != index);
    resized();
}

void PackStore::Detail::getIt()
{
    // One install runs at a time: until it ends, a click for another pack does nothing, even
    // though that pack's button is enabled.
    if (index < 0 || index >= (int) owner.catalogue.size() || installing >= 0)
        return;
    const auto& pack = owner.catalogue[(size_t) index];
    if (! owner.isFreeThisWeek (pack))
    {
        // The pack's page on the vendor's site; links of the catalogue are checked again here.
        if (isTrustedLink (pack.buyUrl))
            platform::openLink (pack.buyUrl);
        return;
    }

    installing = index;
    updateGetIt();
    // The download can outlast the store. Its callback runs on the message thread, like the
    // store's deletion, so the pointer cannot turn null between the check and its use.
    juce::Component::SafePointer<PackStore> store (&owner);
    // The bar's preset list grows while the store is open.
    auto report = packs::showPackInstallResult (juce::Component::SafePointer<juce::Component> (&owner), [store] (int) {
        if (auto* s = store.getComponent(); s != nullptr && s->onPacksChanged)
            s->onPacksChanged();
    });
    packs::downloadPack (pack.number, [store, report] (int count, const juce::String& text) {
        // The report runs first and works without the store. The pointer is checked after it,
        // because the report calls out to onPacksChanged.
        report (count, text);
        if (auto* s = store.getComponent())
        {
            s->detail.installing = -1;
            s->detail.updateGetIt();
        }
    });
}

PackStore::Detail::~Detail() = default;

// Wide pages put the cube left of the text, narrow ones above it. At 860 by 520 the art is 396
// wide, the cube 356 at (20, 82), and the text starts at x = 400 with a width of 434 and its
// samples at y = 208. At 552 wide the cube is 250, the text starts at y = 296 and the samples at
// 436.
PackStore::Detail::Geometry PackStore::Detail::geometry() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    Geometry g;
    g.wide = getWidth() >= 620;
    if (g.wide)
    {
        g.artWidth = juce::roundToInt (0.46f * w);
        const float c = juce::jmin (360.0f, (float) g.artWidth - 40.0f, h - 70.0f);
        g.cube = { ((float) g.artWidth - c) / 2.0f, (h - c) / 2.0f, c, c };
        g.textLeft = g.artWidth + 4;
        g.textWidth = getWidth() - g.artWidth - 30;
        g.textTop = 48;
        g.samplesTop = g.textTop + 160;
    }
    else
    {
        g.artWidth = getWidth();
        const float c = juce::jmin (250.0f, 0.62f * w);
        g.cube = { (w - c) / 2.0f, 40.0f, c, c };
        g.textLeft = 26;
        g.textWidth = getWidth() - 52;
        g.textTop = (int) (40.0f + c) + 6;
        g.samplesTop = g.textTop + 140;
    }
    return g;
}

int PackStore::Detail::insideTop() const
{
    const auto g = geometry();
    // With samples the block moves down with their rows: on a wide page with one row, 62 + 208 + 8
    // + 34 = 312.
    if (! sampleButtons.isEmpty())
        return 62 + g.samplesTop + 8 + rows * 34;
    return 62 + g.textTop + (g.wide ? 150 : 130);
}

void PackStore::Detail::resized()
{
    const auto g = geometry();
    closeButton.setBounds (getWidth() - 50, 12, 38, 38);

    const auto label = plainFont (12.0f, juce::Font::bold);
    getItButton.setBounds (g.textLeft, g.samplesTop - 36,
                           juce::jmin (g.textWidth, juce::roundToInt (compat::stringWidth (label, getItButton.getButtonText())) + 40), 28);

    int x = g.textLeft, y = g.samplesTop;
    rows = sampleButtons.isEmpty() ? 0 : 1;
    for (auto* b : sampleButtons)
    {
        // A button is never wider than a full row, so a long name stays inside the right margin of
        // 26.
        const int bw = juce::jmin (juce::roundToInt (compat::stringWidth (label, b->getButtonText())) + 26, getWidth() - g.textLeft - 26);
        // Wraps when the button would cross the margin, except at the start of a row, where
        // wrapping would only leave an empty one. At 860 wide, buttons of 150 take 400 to 550 and
        // 556 to 706; the third would end at 862, past 834, and starts row two.
        if (x + bw > getWidth() - 26 && x != g.textLeft)
        {
            x = g.textLeft;
            y += 34;
            ++rows;
        }
        b->setBounds (x, y, bw, 28);
        x += bw + 6;
    }
}

void PackStore::Detail::paint (juce::Graphics& g)
{
    if (index < 0 || index >= (int) owner.catalogue.size())
        return;
    const auto& pack = owner.catalogue[(size_t) index];
    const auto k = pack.colour;
    const auto geo = geometry();
    const float w = (float) getWidth(), h = (float) getHeight();

    juce::Path shape;
    shape.addRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 20.0f);
    // Drawn before the panel, which then covers the part of the shadow inside the page.
    shadow.draw (g, shape, k.withAlpha ((juce::uint8) 89), 40);
    g.setColour (panel);
    g.fillPath (shape);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);
        const auto centre = geo.cube.getCentre();
        g.setGradientFill (juce::ColourGradient (k.withAlpha ((juce::uint8) 107), centre.x, centre.y, juce::Colours::transparentBlack,
                                                 centre.x + 0.85f * geo.cube.getWidth(), centre.y, true));
        g.fillRect (geo.wide ? juce::Rectangle<float> (0.0f, 0.0f, (float) juce::jmax (0, geo.artWidth), h)
                             : juce::Rectangle<float> (0.0f, 0.0f, w, (float) juce::jmax (0, geo.textTop)));
    }
    // The outline comes after the glow, so the glow does not tint it.
    g.setColour (k.withAlpha ((juce::uint8) 140));
    g.strokePath (shape, juce::PathStrokeType (1.5f));
    packs::drawPackCube (g, geo.cube, pack.id, k, owner.clock, 0.0f);

    const int tl = geo.textLeft, tw = geo.textWidth;
    int y = geo.textTop;
    // y runs down the text, and each height is cut to the space left. On a wide page the name
    // takes 48 to 88, the subtitle up to 108 and the blurb up to 162, clear of the GET IT button
    // at 172.
    const int tH = juce::jmin (getHeight() - y, geo.wide ? 40 : 30);
    g.setColour (ink);
    g.setFont (storeFont (geo.wide ? 32.0f : 24.0f));
    g.drawFittedText (pack.name, tl, y, tw, tH, juce::Justification::centredLeft, 1, 0.7f);
    y += tH;

    const int sH = juce::jmin (juce::jmax (0, getHeight() - y), 20);
    juce::String subtitle;
    subtitle << pack.count << " PRESETS";
    if (pack.tag.isNotEmpty())
        subtitle << dotted (middleDot) << pack.tag;
    g.setColour (gold);
    g.setFont (storeFont (12.0f));
    g.drawText (subtitle, tl, y, tw, sH, juce::Justification::centredLeft, true);
    y += sH;

    g.setColour (dimInk);
    g.setFont (plainFont (13.0f, juce::Font::plain));
    g.drawFittedText (pack.blurb, tl, y, tw, juce::jmin (juce::jmax (0, getHeight() - y), 54), juce::Justification::topLeft, 3, 0.9f);

    if (! pack.names.isEmpty())
    {
        // With top = 312 on a page 520 high, rest is 208: 18 for the heading and 174 for the
        // names, at most 11 lines, which leaves 16 pixels free at the foot. With less than 34
        // left, the names are omitted.
        const int top = insideTop(), rest = getHeight() - top, hh = juce::jmin (rest - 16, 18);
        g.setColour (dimInk);
        g.setFont (storeFont (10.5f));
        g.drawText ("WHAT'S INSIDE", tl, top, tw, juce::jmax (0, hh), juce::Justification::centredLeft, true);
        const int nh = rest - 16 < 18 ? 0 : rest - 34;
        if (nh > 0)
        {
            g.setColour (ink.withAlpha (0.8f));
            g.setFont (plainFont (12.0f, juce::Font::plain));
            g.drawFittedText (pack.names.joinIntoString (dotted ("  \xc2\xb7  ")), tl, top + hh, tw, nh, juce::Justification::topLeft,
                              juce::jmax (1, nh / 15), 1.0f);
        }
    }
}

} // namespace torvelin
