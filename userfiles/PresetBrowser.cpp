/*
 * Draws a full-size overlay for finding and loading presets: a searchable grid of names in titled
 * sections, with tabs, jump chips and a header. The grid holds the view state (tab, search text,
 * "more like" name, loaded name), which the browser changes before calling relayout(). That turns
 * the state into sections of list indices, places the chips and sizes the grid; painting, hit
 * tests and scrolling then read those sections. Nothing is laid out until resized() has run once.
 * A click travels from the grid through onPick to the callback given to the constructor.
 */
#include "userfiles/PresetBrowser.h"

#include "editor/HostKeys.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/UsageTracker.h"
#include "platform/JuceCompat.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/SoundGroups.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

using namespace torvelin;

namespace
{
    // Opaque ARGB, used by PresetBrowser::paint() in place of the palette's background when the
    // sketch theme is on.
    constexpr juce::uint32 sketchPaper = 0xfff2f0ea;

    bool isSketch() { return currentThemeIndex == themeSketch; }
    // Applied only while drawing, so stored titles keep their case for lookups. Preset names in
    // the cells do not pass through here and look the same in every theme.
    juce::String shownText (const juce::String& text) { return isSketch() ? text.toLowerCase() : text; }

    // Widths and heights here are made by subtracting margins, which goes below zero in a tiny or
    // not yet sized component: a width of 30 less 44 gives 0, not -14.
    int nonNegative (int v) { return juce::jmax (0, v); }

    // Sorts indices and leaves the list alone, so an index means the same preset before and after.
    // Digits compare by value, which puts "Pad 2" before "Pad 10", and equal names stay in list
    // order. Each index must be valid for the list.
    void naturalSort (std::vector<int>& indices, const std::vector<PresetData>& list)
    {
        std::stable_sort (indices.begin(), indices.end(), [&] (int a, int b) {
            return list[(size_t) a].name.compareNatural (list[(size_t) b].name) < 0;
        });
    }

    // The liked section: the first preset of each liked name, in list order, matching a filter.
    template <typename Filter>
    PresetGrid::Section likedSection (const std::vector<PresetData>& list, const juce::StringArray& likes, Filter&& keep)
    {
        PresetGrid::Section section;
        section.title = juce::String::fromUTF8 ("\xe2\x99\xa5 LIKED");
        section.group = likedSectionGroup;
        std::unordered_set<juce::String> wanted (likes.begin(), likes.end()), seen;
        for (size_t i = 0; i < list.size(); ++i)
        {
            const auto key = likeName (list[i].name);
            // The order of these tests matters: a name is marked as seen only once a preset has
            // passed the filter, so one that fails does not block a later preset with the same
            // key.
            if (wanted.count (key) != 0 && keep (list[i]) && seen.insert (key).second)
                section.presets.push_back ((int) i);
        }
        return section;
    }
}

// Cuts groups of three off the right end. 1234567 gives ",567", then ",234,567" with "1" left
// over, so "1,234,567"; 999 never enters the loop and gets no comma.
juce::String torvelin::formatCount (int count)
{
    // Widened before abs(), because the lowest int has no positive counterpart in 32 bits. The
    // sign is put back at the end.
    auto digits = juce::String (std::abs ((juce::int64) count));
    juce::String grouped;
    while (digits.length() > 3)
    {
        grouped = "," + digits.getLastCharacters (3) + grouped;
        digits = digits.dropLastCharacters (3);
    }
    return (count < 0 ? "-" : "") + digits + grouped;
}

//==============================================================================
PresetGrid::PresetGrid() = default;
PresetGrid::~PresetGrid() = default;

int PresetGrid::presetCount() const
{
    return presetList != nullptr ? (int) presetList->size() : 0;
}

// The one bounds check that painting, hit tests and hover text rely on: -1, an outdated index or a
// missing list all give null. The pointer refers into the shared list, so it must not be used
// after a call that may replace that list.
const PresetData* PresetGrid::presetAt (int index) const
{
    if (presetList == nullptr || index < 0 || index >= (int) presetList->size())
        return nullptr;
    return &(*presetList)[(size_t) index];
}

// At least 1 even at zero width, since callers divide by it. It agrees with the layout because
// rebuild() derives its own count from the width it then gives the grid.
int PresetGrid::columnCount() const
{
    return juce::jmax (1, getWidth() / columnPitch);
}

// Fills row by row: with 3 columns, position 7 lands in column 1 of row 2, both counted from 0.
// Cells are a full row pitch high, so there is no dead strip between rows. section.y must already
// have been set by rebuild().
juce::Rectangle<int> PresetGrid::cellBounds (const Section& section, int position) const
{
    const int columns = columnCount();
    return { (position % columns) * columnPitch, section.y + titleRow + (position / columns) * rowPitch, cellWidth, rowPitch };
}

// FOR YOU and LIKED repeat presets that have their place in another section, so counting them
// would inflate the totals in the title and status line.
int PresetGrid::shownCount() const
{
    int n = 0;
    for (const auto& s : sections)
        if (s.group != forYouSectionGroup && s.group != likedSectionGroup)
            n += (int) s.presets.size();
    return n;
}

// Makes the sections afresh from the view state, then stacks them and sets the grid's height.
// Search text wins over everything; without it a "more like" name wins over the tab. Section
// entries are indices into presetList, so this must run again whenever the list changes.
void PresetGrid::rebuild (int width)
{
    sections.clear();
    // Static so that the reference below stays valid when there is no list; the rest of the method
    // then runs over zero presets without special cases.
    static const std::vector<PresetData> none;
    const auto& list = presetList != nullptr ? *presetList : none;
    const auto likes = readLikes();

    if (searchText.isEmpty() && moreLikeName.isNotEmpty())
    {
        const auto ranked = rankMoreLikeThis (list, moreLikeName);
        if (ranked.found)
        {
            Section s;
            s.title = "MORE LIKE " + moreLikeName.toUpperCase();
            s.presets = ranked.indices;
            const auto names = firstIndexOfNames (list);
            const auto ref = names.find (moreLikeName);
            // The group decides the section's colour in paint(), so the results take the colour of
            // the preset they are compared with. A name that is not in the list falls back to the
            // user's own group.
            s.group = ref != names.end() ? sectionGroupOf (list[(size_t) ref->second]) : myPresetsSectionGroup;
            sections.push_back (std::move (s));
        }
    }
    else if (searchText.isEmpty() && tab == 0)
    {
        // Comes before readForYou(), so the ranking below works from history read after this call.
        notePresetKept();
        const auto history = readForYou();
        const auto forYou = rankForYou (list, currentName, likes, history.kept, history.skipped);
        if (! forYou.empty())
            sections.push_back ({ "FOR YOU", forYou, 0, forYouSectionGroup, {} });
        for (const auto& entry : findBestOf (list))
        {
            // Sections appear in the order in which findBestOf() first mentions their group. FOR
            // YOU carries a group of its own, which keeps these entries out of it.
            auto it = std::find_if (sections.begin(), sections.end(), [&] (const Section& s) { return s.group == entry.group; });
            if (it == sections.end())
            {
                sections.push_back ({ sectionGroupName (entry.group), {}, 0, entry.group, {} });
                // push_back() may move the vector's storage and leave the old iterator dangling,
                // so it is taken again.
                it = sections.end() - 1;
            }
            it->presets.push_back (entry.index);
        }
    }
    else if (searchText.isEmpty() && tab == 3)
    {
        // With no likes the section is left out altogether: paint() shows its hint only when there
        // are no sections.
        auto liked = likedSection (list, likes, [] (const PresetData&) { return true; });
        if (! liked.presets.empty())
            sections.push_back (std::move (liked));
    }
    else
    {
        const bool searching = searchText.isNotEmpty();
        if (searching)
        {
            // Likes are matched by preset name alone, while the sections below also accept a hit
            // in the category or the sound group's name. Searching for a folder therefore does not
            // pull all its liked presets to the top.
            auto liked = likedSection (list, likes, [&] (const PresetData& p) { return p.name.containsIgnoreCase (searchText); });
            if (! liked.presets.empty())
                sections.push_back (std::move (liked));
        }

        // Category sections, known by title; the liked section is known by its group, so a folder
        // or pack named "LIKED" gets a section of its own like any other.
        std::unordered_map<juce::String, size_t> byTitle;
        for (size_t i = 0; i < list.size(); ++i)
        {
            const auto& p = list[i];
            if (searching && ! p.name.containsIgnoreCase (searchText) && ! p.category.containsIgnoreCase (searchText)
                && ! sectionGroupName (sectionGroupOf (p)).containsIgnoreCase (searchText))
                continue;
            auto found = byTitle.find (p.category);
            if (found == byTitle.end())
            {
                // Stores a position, not a pointer, because sections grows during the loop. The
                // size is read before the push, so it is the new section's index: 1 for the first
                // category when a liked section is already in front.
                found = byTitle.emplace (p.category, sections.size()).first;
                sections.push_back ({ p.category, {}, 0, sectionGroupOf (p), {} });
            }
            sections[found->second].presets.push_back ((int) i);
        }

        if (! searching && tab == 1)
        {
            // Being stable, the sort keeps categories of one group in the order they first
            // appeared. It also makes the positions in byTitle outdated, so the map must not be
            // used past this point. Only the first section of each group gets a heading, and
            // chipSpecs() builds one chip from each heading.
            std::stable_sort (sections.begin(), sections.end(), [] (const Section& a, const Section& b) { return a.group < b.group; });
            for (size_t i = 0; i < sections.size(); ++i)
                if (i == 0 || sections[i].group != sections[i - 1].group)
                    sections[i].heading = sectionGroupName (sections[i].group);
        }
    }

    // BEST OF and "more like" arrive in ranked order and must keep it; search results and the
    // other tabs are put in name order.
    if (searchText.isNotEmpty() || (tab != 0 && moreLikeName.isEmpty()))
        for (auto& s : sections)
            naturalSort (s.presets, list);

    const int columns = juce::jmax (1, width / columnPitch);
    int y = 4;
    for (auto& s : sections)
    {
        if (s.heading.isNotEmpty())
            y += headingHeight;
        // y marks the top of the title row, with a heading's space above it. The row count below
        // rounds up: 7 presets in 3 columns take (7 + 2) / 3 = 3 rows.
        s.y = y;
        y += (((int) s.presets.size() + columns - 1) / columns) * rowPitch + sectionExtra;
    }
    // An empty grid is tall enough for its "No presets match" line to show.
    setBounds (getX(), getY(), width, juce::jmax (sections.empty() ? emptyTextHeight : 10, y));
    // Needed besides setBounds(), which does not repaint when the size is unchanged although the
    // sections may differ.
    repaint();
}

// Returns an index into the list, not a position in a section, so both copies of a preset shown
// twice give the same result. Titles, gaps and empty cells give -1.
int PresetGrid::indexAt (int x, int y) const
{
    for (const auto& s : sections)
        for (size_t i = 0; i < s.presets.size(); ++i)
            if (cellBounds (s, (int) i).contains (x, y))
                return presetAt (s.presets[i]) != nullptr ? s.presets[i] : -1;
    return -1;
}

// Called for every mouse move, so it stops early while the pointer stays on one preset; otherwise
// each pixel of movement would repaint the grid and the browser's header.
void PresetGrid::setHover (int index)
{
    if (index == hoverIndex)
        return;
    hoverIndex = index;
    repaint();
    if (onHoverChanged)
        onHoverChanged();
}

void PresetGrid::mouseMove (const juce::MouseEvent& e)
{
    setHover (indexAt (e.x, e.y));
}

void PresetGrid::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint();
    if (onHoverChanged)
        onHoverChanged();
}

// The cell under the pointer at release counts, wherever the press began. Members are still used
// after onPick returns, so the callback must not delete the browser directly.
void PresetGrid::mouseUp (const juce::MouseEvent& e)
{
    const int i = indexAt (e.x, e.y);
    const auto* preset = presetAt (i);
    if (preset == nullptr || ! onPick)
        return;
    const auto name = preset->name; // the pick may replace the list
    onPick (i);
    currentName = name;
    repaint();
}

void PresetGrid::paint (juce::Graphics& g)
{
    const auto& c = currentPalette;
    const int width = getWidth();
    const auto clip = g.getClipBounds();
    // BEST OF and "more like" show coloured bars and rules beside their titles; the other views
    // use plain, slightly smaller titles.
    const bool marked = (tab == 0 || moreLikeName.isNotEmpty()) && searchText.isEmpty();
    const int columns = columnCount();

    for (const auto& s : sections)
    {
        const int rows = ((int) s.presets.size() + columns - 1) / columns;
        // The tested area starts a heading's height above s.y, because headings are drawn there.
        // Skipping sections outside the clip keeps scrolling through a long list cheap.
        if (! clip.intersects (juce::Rectangle<int> (0, s.y - headingHeight, width, headingHeight + titleRow + rows * rowPitch)))
            continue;
        const auto colour = sectionGroupColour (s.group);

        if (s.heading.isNotEmpty())
        {
            g.setColour (colour);
            g.fillRoundedRectangle (0.0f, (float) s.y - 30.0f, 6.0f, 24.0f, 2.0f);
            g.setColour (c.text);
            g.setFont (themedFont (21.0f, juce::Font::bold));
            g.drawText (shownText (s.heading), juce::Rectangle<int> (16, s.y - 32, nonNegative (width - 24), 28),
                        juce::Justification::topLeft, true);
        }

        int titleX = 0;
        if (marked)
        {
            g.setColour (colour);
            g.fillRoundedRectangle (0.0f, (float) s.y + 9.0f, 6.0f, 18.0f, 2.0f);
            titleX = 16;
            g.setFont (themedFont (17.0f, juce::Font::bold));
        }
        else
        {
            g.setFont (themedFont (15.0f, juce::Font::bold));
        }
        g.setColour (c.text);
        g.drawText (shownText (s.title), juce::Rectangle<int> (titleX, s.y + 6, nonNegative (width - titleX - 80), 22),
                    juce::Justification::topLeft, true);

        g.setColour (c.dimText);
        g.setFont (themedFont (12.0f, juce::Font::bold));
        g.drawText (juce::String ((int) s.presets.size()), juce::Rectangle<int> (width - 80, s.y + 6, 72, 22),
                    juce::Justification::topRight, false);

        // The cast picks the overload that takes alpha from 0 to 255, so 140 is about 55 %. The
        // float overload used for the current cell expects 0 to 1.
        g.setColour (marked ? colour.withAlpha ((juce::uint8) 140) : c.outline);
        g.fillRect (0, s.y + 28, nonNegative (width - 8), 1);

        g.setFont (themedFont (12.0f, juce::Font::plain));
        for (size_t i = 0; i < s.presets.size(); ++i)
        {
            const auto cell = cellBounds (s, (int) i);
            if (! clip.intersects (cell))
                continue;
            const auto* preset = presetAt (s.presets[i]);
            if (preset == nullptr)
                continue;
            // Matched by name, so every preset with the loaded name lights up, in each section
            // that shows it. This goes before hover, which is matched by index, so pointing at the
            // loaded preset does not change its look.
            if (preset->name == currentName)
            {
                // The sketch theme uses only a faint wash of the accent, on which the normal text
                // colour still reads; the stronger fill needs the colour meant for text on the
                // accent.
                g.setColour (c.accent.withAlpha (isSketch() ? 0.25f : 0.9f));
                g.fillRoundedRectangle (cell.toFloat(), 4.0f);
                g.setColour (isSketch() ? c.text : c.textOnAccent);
            }
            else if (s.presets[i] == hoverIndex)
            {
                g.setColour (c.outline.withAlpha ((juce::uint8) 204));
                g.fillRoundedRectangle (cell.toFloat(), 4.0f);
                g.setColour (c.text);
            }
            else
            {
                g.setColour (c.text.withAlpha ((juce::uint8) 209));
            }
            g.drawText (preset->name, juce::Rectangle<int> (cell.getX() + 6, cell.getY(), 154, rowPitch),
                        juce::Justification::centredLeft, true);
        }
    }

    if (sections.empty())
    {
        g.setColour (c.dimText);
        g.setFont (themedFont (14.0f, juce::Font::plain));
        g.drawText (tab == 3 && searchText.isEmpty()
                        ? juce::String::fromUTF8 ("Nothing liked yet: tap the \xe2\x99\xa5 next to the preset name to save one here")
                        : juce::String ("No presets match"),
                    juce::Rectangle<int> (0, 0, width, emptyTextHeight), juce::Justification::centred, true);
    }
}

//==============================================================================
void PresetBrowser::DotChip::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // A fully transparent dot, which is what a default colour is, means a chip without one and
    // leaves the drawing to the normal button.
    if (dotColour.getAlpha() == 0)
    {
        juce::TextButton::paintButton (g, highlighted, down);
        return;
    }
    getLookAndFeel().drawButtonBackground (g, *this, findColour (buttonColourId), highlighted, down);
    g.setColour (dotColour);
    g.fillRoundedRectangle (11.0f, (float) getHeight() / 2.0f - 4.0f, 8.0f, 8.0f, 2.0f);
    g.setColour (findColour (textColourOffId));
    g.setFont (themedFont (12.0f, juce::Font::bold));
    // The label's leading spaces only served to widen the chip for the dot, so they are trimmed
    // here. The dot ends at x = 19 and the text starts at 25, leaving 8 px free on the right.
    g.drawText (getButtonText().trim(), juce::Rectangle<int> (25, 0, nonNegative (getWidth() - 33), getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================
juce::String PresetBrowser::tabLabel (int tab)
{
    // The numbers are the values of grid.tab that rebuild() and chipSpecs() branch on, and they
    // are saved as "preset_tab". Reordering them would make a saved choice open a different tab.
    switch (tab)
    {
        case 0: return "BEST OF";
        case 1: return "BY SOUND";
        case 2: return "ALL";
        case 3: return juce::String::fromUTF8 ("\xe2\x99\xa5 LIKED");
        default: return {};
    }
}

PresetBrowser::PresetBrowser (SharedList list, const juce::String& loadedName, std::function<void (const PresetData&)> onPick,
                              std::function<void()> onListView, std::function<void()> onCloseRequested)
    : onClose (std::move (onCloseRequested)), pick (std::move (onPick))
{
    addAndMakeVisible (viewport);
    // The false keeps ownership here: the grid is a member and must not be deleted by the
    // viewport.
    viewport.setViewedComponent (&grid, false);
    viewport.setScrollBarsShown (true, false, false, false);

    addAndMakeVisible (searchBox);
    searchBox.setTextToShowWhenEmpty ("search presets or folders", currentPalette.dimText);
    searchBox.setFont (themedFont (14.0f, juce::Font::plain));
    searchBox.onTextChange = [this] { searchChanged(); };
    // The search box keeps Escape for itself; in the browser it closes, as everywhere else.
    searchBox.onEscapeKey = [this] {
        if (onClose)
            onClose();
    };

    listViewButton.setButtonText ("LIST VIEW");
    closeButton.setButtonText ("X");
    moreLikeButton.setButtonText (juce::String::fromUTF8 ("\xe2\x89\x88 MORE LIKE THIS"));
    for (auto* b : { &listViewButton, &closeButton, &moreLikeButton })
        addAndMakeVisible (b);
    moreLikeButton.setTooltip ("Show the presets that sound most like the one you have loaded");
    moreLikeButton.onClick = [this] { showMoreLikeThis(); };
    listViewButton.setTooltip ("Go back to the folder menu");
    listViewButton.onClick = [callback = std::move (onListView)] {
        if (callback)
            callback();
    };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    // The "more like" button is left out because its colours depend on the state and are set in
    // applyTabColours().
    for (auto* b : { &listViewButton, &closeButton })
    {
        b->setColour (juce::TextButton::buttonColourId, currentPalette.panel);
        b->setColour (juce::TextButton::textColourOffId, currentPalette.text);
    }

    grid.presetList = std::move (list);
    grid.currentName = loadedName;
    grid.onPick = [this] (int index) {
        if (const auto* preset = grid.presetAt (index); preset != nullptr && pick)
        {
            const auto chosen = *preset; // the load may replace the list the grid holds
            pick (chosen);
        }
    };
    // Repaints only the header strip, where paint() puts the hover line. The rectangle follows the
    // same margins and 44 px limit as there, so the two must change together.
    grid.onHoverChanged = [this] {
        repaint (22, 14, nonNegative (getWidth() - 44), juce::jmin (nonNegative (getHeight() - 28), 44));
    };

    // Read through text because selectTab() saves a string while the default is a number. Text
    // that is no number becomes 0, and the limit keeps an out-of-range value from selecting a tab
    // that does not exist.
    grid.tab = juce::jlimit (0, numTabs - 1, getSetting ("preset_tab", juce::var (0)).toString().getIntValue());

    for (int i = 0; i < numTabs; ++i)
    {
        auto* tab = tabs.add (new juce::TextButton (tabLabel (i)));
        tab->onClick = [this, i] { selectTab (i); };
        addAndMakeVisible (tab);
    }
    applyTabColours();

    searchBox.setColour (juce::TextEditor::backgroundColourId, currentPalette.inset);
    searchBox.setColour (juce::TextEditor::textColourId, currentPalette.text);
    searchBox.setColour (juce::TextEditor::outlineColourId, currentPalette.outline);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, currentPalette.accent);

    setWantsKeyboardFocus (true);
    setKeepsKeys (*this);
}

PresetBrowser::~PresetBrowser()
{
    // Detaches the grid while both members still exist, so the viewport does not refer to a
    // destroyed component, whichever of the two goes first.
    viewport.setViewedComponent (nullptr, false);
}

void PresetBrowser::setPresetList (SharedList list)
{
    grid.presetList = std::move (list);
    // The old index could point at a different preset in the new list. The sections hold old
    // indices as well, until relayout() rebuilds them.
    grid.hoverIndex = -1;
    relayout();
}

// The same condition as the first branch of rebuild(), so the title, status line, chips and
// colours agree with what the grid shows.
bool PresetBrowser::moreLikeActive() const
{
    return grid.moreLikeName.isNotEmpty() && grid.searchText.isEmpty();
}

void PresetBrowser::applyTabColours()
{
    const auto& c = currentPalette;
    const bool moreLike = moreLikeActive();
    moreLikeButton.setColour (juce::TextButton::buttonColourId, moreLike ? c.accent : c.panel);
    moreLikeButton.setColour (juce::TextButton::textColourOffId, moreLike ? c.textOnAccent : c.text);
    for (int i = 0; i < tabs.size(); ++i)
    {
        // No tab is lit during a search or "more like", since neither shows the chosen tab's
        // content. grid.tab keeps its value, so that tab returns when the search is emptied.
        const bool selected = i == grid.tab && grid.searchText.isEmpty() && grid.moreLikeName.isEmpty();
        tabs[i]->setColour (juce::TextButton::buttonColourId, selected ? c.accent : c.panel);
        tabs[i]->setColour (juce::TextButton::textColourOffId, selected ? c.textOnAccent : c.text);
    }
    moreLikeButton.setEnabled (grid.currentName.isNotEmpty());
}

void PresetBrowser::clearSearch()
{
    // Silent, because a notification would run searchChanged() and lay everything out before the
    // caller has finished changing the state. The grid's copy is therefore cleared by hand. The
    // box is tested itself, as it may hold only spaces, which the trimmed copy does not show.
    if (searchBox.getText().isNotEmpty())
        searchBox.setText ({}, juce::dontSendNotification);
    grid.searchText = {};
}

void PresetBrowser::selectTab (int index)
{
    // State first, then layout, then scrolling, because the scroll range depends on the rebuilt
    // grid. Dropping the "more like" name is what makes a tap on any tab leave that view.
    grid.tab = juce::jlimit (0, numTabs - 1, index);
    grid.moreLikeName = {};
    setSetting ("preset_tab", juce::String (grid.tab));
    usage::track ("click", "PRESET TAB " + tabLabel (grid.tab));
    clearSearch();
    applyTabColours();
    relayout();
    scrollTo (0);
}

void PresetBrowser::showMoreLikeThis()
{
    if (grid.currentName.isEmpty())
        return;
    usage::track ("click", "PRESET MORE LIKE THIS");
    clearSearch();
    // A copy of the name, so loading one of the results moves the highlight but keeps the list
    // compared with the original preset until the button is pressed again.
    grid.moreLikeName = grid.currentName;
    applyTabColours();
    relayout();
    scrollTo (0);
}

void PresetBrowser::searchChanged()
{
    grid.searchText = searchBox.getText().trim();
    // Typing ends "more like" for good: emptying the box afterwards returns to the selected tab.
    if (grid.searchText.isNotEmpty())
        grid.moreLikeName = {};
    relayout();
}

void PresetBrowser::scrollTo (int y)
{
    // Negative targets become 0, and the viewport itself stops at the last full page when a target
    // lies too near the end.
    if (viewport.getViewedComponent() == &grid)
        viewport.setViewPosition (0, juce::jmax (0, y));
}

void PresetBrowser::scrollToCurrent()
{
    for (const auto& s : grid.sections)
        for (size_t i = 0; i < s.presets.size(); ++i)
            if (const auto* p = grid.presetAt (s.presets[i]); p != nullptr && p->name == grid.currentName)
            {
                // Dividing by the column count gives the preset's row: position 7 in 3 columns is
                // row 2. The 86 px leave some of what lies above in view. The first match wins, so
                // a copy in a leading section is the one scrolled to, and a preset that is not
                // shown leaves the view where it is.
                scrollTo (juce::jmax (0, s.y + ((int) i / grid.columnCount()) * PresetGrid::rowPitch - 86));
                return;
            }
}

// Labels and scroll targets are read from the sections, so the grid must have been rebuilt first.
// "More like" and LIKED have at most one section and get no chips.
std::vector<PresetBrowser::ChipSpec> PresetBrowser::chipSpecs() const
{
    std::vector<ChipSpec> specs;
    const auto count = [] (const PresetGrid::Section& s) { return juce::String ((int) s.presets.size()); };
    if (grid.searchText.isNotEmpty())
    {
        for (const auto& s : grid.sections)
            specs.push_back ({ s.title + "  " + count (s), s.y, {} });
    }
    else if (moreLikeActive() || grid.tab == 3)
    {
    }
    else if (grid.tab == 1)
    {
        for (const auto& s : grid.sections)
        {
            if (s.heading.isEmpty())
                continue;
            int total = 0;
            for (const auto& other : grid.sections)
                total += other.group == s.group ? (int) other.presets.size() : 0;
            // One chip stands for a whole sound group, so it counts the presets of all its
            // sections and scrolls to the top of the heading, which lies above s.y. The spaces
            // reserve width for the dot.
            specs.push_back ({ "   " + s.heading + "  " + juce::String (total), s.y - PresetGrid::headingHeight, sectionGroupColour (s.group) });
        }
    }
    else if (grid.tab == 0)
    {
        for (const auto& s : grid.sections)
            specs.push_back ({ "   " + s.title + "  " + count (s), s.y, sectionGroupColour (s.group) });
    }
    else
    {
        for (const auto& s : grid.sections)
            specs.push_back ({ s.title + "  " + count (s), s.y, {} });
    }
    return specs;
}

void PresetBrowser::relayout()
{
    // The grid is rebuilt twice because the sizes depend on each other: the chips need the
    // sections, the viewport's height needs the chip rows, and the final grid width needs the
    // viewport. The 14 px are an allowance for the scroll bar in this first pass.
    grid.rebuild (nonNegative (contentArea.getWidth() - 14));

    const auto specs = chipSpecs();
    const auto chipFont = themedFont (12.0f, juce::Font::bold);
    std::vector<juce::Rectangle<int>> places;
    int x = contentArea.getX(), y = contentArea.getY(), rows = 0;
    for (const auto& spec : specs)
    {
        const int w = juce::roundToInt (compat::stringWidth (chipFont, spec.label)) + 26;
        // A chip that would cross the right edge starts a new row. One wider than the whole area
        // is still placed, alone at the left edge of its row.
        if (rows == 0 || x + w > contentArea.getRight())
        {
            if (rows > 0)
                y += 29;
            x = contentArea.getX();
            ++rows;
        }
        places.push_back ({ x, y, w, 25 });
        x += w + 5;
    }
    // Rows are 25 px high with 4 px between them, so 2 rows take 2 * 29 - 4 = 54 px. The block is
    // cut at the content height, which leaves the viewport empty but never negative.
    chipBlock = { contentArea.getX(), contentArea.getY(), contentArea.getWidth(),
                  specs.empty() ? 0 : juce::jmin (contentArea.getHeight(), rows * 29 - 4) };
    const int gap = specs.empty() ? 0 : juce::jmin (6, contentArea.getHeight() - chipBlock.getHeight());
    viewport.setBounds (contentArea.getX(), contentArea.getY() + chipBlock.getHeight() + gap, contentArea.getWidth(),
                        nonNegative (contentArea.getHeight() - chipBlock.getHeight() - gap));

    // Uses the width left beside the scroll bar, so no column is hidden under it.
    grid.rebuild (viewport.getMaximumVisibleWidth());

    // Deletes the old chip buttons. A chip's own click only scrolls, so a chip is not destroyed
    // while it handles its click; a chip action that led back here would break that.
    chips.clear();
    for (size_t i = 0; i < specs.size(); ++i)
    {
        auto* chip = chips.add (new DotChip());
        chip->setButtonText (specs[i].label);
        chip->dotColour = specs[i].dot;
        chip->setColour (juce::TextButton::buttonColourId, currentPalette.panel);
        chip->setColour (juce::TextButton::textColourOffId, specs[i].dot.getAlpha() > 0 ? currentPalette.text : currentPalette.dimText);
        const int target = specs[i].target;
        chip->onClick = [this, target] { scrollTo (target); };
        chip->setBounds (places[i]);
        addAndMakeVisible (chip);
    }
    applyTabColours();
    repaint();
}

void PresetBrowser::resized()
{
    const int W = getWidth(), H = getHeight();
    const juce::Rectangle<int> inner (22, 14, nonNegative (W - 44), nonNegative (H - 28));
    auto rest = inner;
    // Each slice is limited to what is left, so a small window shrinks the later pieces to
    // nothing. Cutting from the right puts X outermost, then LIST VIEW, then the search box.
    auto header = rest.removeFromTop (juce::jmin (44, rest.getHeight()));
    closeButton.setBounds (header.removeFromRight (juce::jmin (40, header.getWidth())).reduced (2, 6));
    listViewButton.setBounds (header.removeFromRight (juce::jmin (120, header.getWidth())).reduced (4, 6));
    searchBox.setBounds (header.removeFromRight (juce::jmin (280, header.getWidth())).reduced (4, 7));

    rest.removeFromTop (juce::jmin (8, rest.getHeight()));
    auto tabRow = rest.removeFromTop (juce::jmin (34, rest.getHeight()));
    moreLikeButton.setBounds (tabRow.removeFromRight (juce::jmin (190, tabRow.getWidth())));
    const auto tabFont = themedFont (15.0f, juce::Font::bold);
    auto tabArea = juce::Rectangle<int> (tabRow.getX(), tabRow.getY(), inner.getRight() - tabRow.getX(), tabRow.getHeight());
    for (auto* tab : tabs)
    {
        const int w = juce::roundToInt (compat::stringWidth (tabFont, tab->getButtonText())) + 40;
        tab->setBounds (tabArea.removeFromLeft (juce::jmin (w, tabArea.getWidth())));
        tabArea.removeFromLeft (juce::jmin (6, tabArea.getWidth()));
    }

    rest.removeFromTop (juce::jmin (8, rest.getHeight()));
    // Kept as a member because relayout() also runs without a resize, after a search, a tab change
    // or a new list.
    contentArea = rest;
    relayout();
}

// During a search this reads like "12 OF 1,234", where the liked copies are not counted among the
// 12.
juce::String PresetBrowser::titleText() const
{
    if (moreLikeActive())
        return "MORE LIKE THIS";
    if (grid.searchText.isNotEmpty())
        return formatCount (grid.shownCount()) + " OF " + formatCount (grid.presetCount());
    if (grid.tab == 0)
        return "BEST OF  " + juce::String (grid.shownCount());
    return formatCount (grid.presetCount()) + " PRESETS";
}

juce::String PresetBrowser::statusText() const
{
    if (moreLikeActive())
        return "PRESETS THAT LIGHT UP THE SAME EFFECTS AS " + grid.moreLikeName.toUpperCase() + ". TAP A TAB TO GO BACK.";
    if (grid.tab == 0 && grid.searchText.isEmpty())
        return "THE " + juce::String (grid.shownCount()) + " PRESETS PRODUCERS LOAD MOST. "
               + formatCount (grid.presetCount() - grid.shownCount()) + " MORE IN BY SOUND + ALL.";
    return {};
}

juce::String PresetBrowser::hoverText() const
{
    // With nothing hovered the index is -1, which gives null and so an empty text; paint() then
    // falls back to the status line.
    const auto* p = grid.presetAt (grid.hoverIndex);
    if (p == nullptr || p->category.isEmpty())
        return {};
    return p->name.toUpperCase() + "  IS IN  " + p->category.toUpperCase();
}

void PresetBrowser::paint (juce::Graphics& g)
{
    const auto& c = currentPalette;
    g.fillAll (isSketch() ? juce::Colour (sketchPaper) : c.background);
    const int W = getWidth(), H = getHeight();
    // The title takes up to 28 px and the line below it the rest of at most 44. At a height of 50
    // only 22 px remain, all for the title, and the second line gets none.
    const int hh = juce::jmin (nonNegative (H - 28), 44);
    const int th = juce::jmin (hh, 28);

    g.setColour (c.text);
    g.setFont (themedFont (26.0f, juce::Font::bold));
    g.drawText (shownText (titleText()), juce::Rectangle<int> (22, 14, nonNegative (W - 44), th), juce::Justification::centredLeft, true);

    const auto hover = hoverText();
    // The 494 covers the margins (44), the slots of X (40), LIST VIEW (120) and the search box
    // (280), and 10 px of space before them.
    const juce::Rectangle<int> line (22, 14 + th, nonNegative (W - 494), hh - th);
    if (hover.isNotEmpty())
    {
        g.setColour (c.text);
        g.setFont (themedFont (12.0f, juce::Font::bold));
        g.drawFittedText (shownText (hover), line, juce::Justification::centredLeft, 1);
    }
    else
    {
        g.setColour (c.dimText);
        g.setFont (themedFont (12.0f, juce::Font::plain));
        g.drawFittedText (shownText (statusText()), line, juce::Justification::centredLeft, 1);
    }
}

// Only Escape without Shift, Ctrl or Alt is used up, even when no close callback is set.
// Everything else returns false and passes on to the parent.
bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isShiftDown() && ! key.getModifiers().isCtrlDown()
        && ! key.getModifiers().isAltDown())
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}
