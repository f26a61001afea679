// The preset browser and its grid: layout, state, titles, the views the grid builds, the mouse,
// the pixels the painters fix, and the way the bar opens, feeds and closes it.
#include "support/ImageProbe.h"
#include "support/NativeWindow.h"
#include "support/OverlayRig.h"
#include "support/PaintRig.h"
#include "support/TempDataFolder.h"

#include "editor/TorvelinEditor.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "platform/JuceCompat.h"
#include "presets/factory/FactoryPresets.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/PresetBar.h"
#include "userfiles/PresetBrowser.h"
#include "userfiles/SoundGroups.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

#include <optional>

using namespace torvelin;
using namespace torvelin::test;

namespace
{
    // Each call copies the factory presets into a new list, so two calls give equal contents
    // behind different pointers.
    PresetGrid::SharedList factoryList()
    {
        return std::make_shared<const std::vector<PresetData>> (getFactoryPresets());
    }

    // Holds one browser and records what it reports: the sink and the three callbacks capture this
    // fixture and write into its fields. Tests drive the browser through those fields and read its
    // members directly.
    class BrowserTest : public TempDataFolder
    {
    protected:
        // Usage reports as pairs of event and detail, oldest first, such as "click" with "PRESET
        // MORE LIKE THIS". Tests mostly look at back(), the latest one.
        std::vector<std::pair<juce::String, juce::String>> events;
        std::vector<juce::String> picked;
        int listViews = 0, closes = 0;
        std::unique_ptr<PresetBrowser> browser;

        // The base is set up before the rest and torn down after it, so the theme, the sink and
        // the browser live entirely inside the base fixture's span.
        void SetUp() override
        {
            TempDataFolder::SetUp();
            setTheme (themeArcade);
            usage::setTrackSinkForTesting ([this] (const juce::String& e, const juce::String& d) { events.emplace_back (e, d); });
        }

        void TearDown() override
        {
            // The browser goes first because its callbacks point into this fixture.
            browser.reset();
            // An empty function replaces the sink, whose lambda captured this fixture and would
            // otherwise outlive it.
            usage::setTrackSinkForTesting ({});
            setTheme (themeArcade);
            TempDataFolder::TearDown();
        }

        // Builds a browser at 1080 x 860, the size the pixel numbers in these tests are worked out
        // for. A second call builds the new browser and then destroys the old one, so references
        // from an earlier open() are dead afterwards.
        PresetBrowser& open (const juce::String& loaded = "Cubie Tape", PresetGrid::SharedList list = factoryList())
        {
            browser = std::make_unique<PresetBrowser> (
                std::move (list), loaded, [this] (const PresetData& p) { picked.push_back (p.name); }, [this] { ++listViews; },
                [this] { ++closes; });
            browser->setBounds (0, 0, 1080, 860);
            return *browser;
        }

        PresetGrid& grid() { return browser->grid; }

        // Types into the search box; the change arrives as a message, as it does for the user.
        static void type (PresetBrowser& b, const juce::String& text)
        {
            // The second argument asks for the change notification. Since it is posted, the loop
            // has to run before the grid's searchText can be checked.
            b.searchBox.setText (text, true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        // Reads the section titles in display order, so one comparison checks both which sections
        // exist and how they are ordered.
        std::vector<juce::String> titles() const
        {
            std::vector<juce::String> t;
            for (const auto& s : browser->grid.sections)
                t.push_back (s.title);
            return t;
        }

        // Writes a default preset that has only a name. An empty subFolder puts it straight into
        // the presets folder. The ASSERT ends this helper alone: the test that called it carries
        // on, already marked as failed.
        void writeUser (const juce::String& name, const juce::String& category = "MY PRESETS", const juce::String& subFolder = {})
        {
            PresetData p;
            p.name = name;
            auto folder = presets();
            if (subFolder.isNotEmpty())
                folder = folder.getChildFile (subFolder);
            folder.createDirectory();
            ASSERT_TRUE (writePresetFile (p, category, false, folder.getChildFile (presetFileName (name))));
        }
    };
}

//==============================================================================
TEST_F (BrowserTest, LayoutAtFullSizeInTheThemes)
{
    for (int theme : { 0, 4, 5, 6, 9 })
    {
        // The theme is set before open() so that the browser is built and laid out under it. The
        // theme number is streamed into the checks to tell which pass failed.
        setTheme (theme);
        auto& b = open();
        // The top row is packed from the right: the search box ends at 622 + 272 = 894, 8 before
        // LIST VIEW, which ends at 902 + 112 = 1014, 6 before the close button. Both MORE LIKE
        // THIS and the content area end at 1058, which is 22 in from the right edge.
        EXPECT_EQ (b.closeButton.getBounds(), juce::Rectangle<int> (1020, 20, 36, 32)) << theme;
        EXPECT_EQ (b.listViewButton.getBounds(), juce::Rectangle<int> (902, 20, 112, 32)) << theme;
        EXPECT_EQ (b.searchBox.getBounds(), juce::Rectangle<int> (622, 21, 272, 30)) << theme;
        EXPECT_EQ (b.moreLikeButton.getBounds(), juce::Rectangle<int> (868, 66, 190, 34)) << theme;
        EXPECT_EQ (b.contentArea, juce::Rectangle<int> (22, 108, 1036, 738)) << theme;
        // Tab widths follow the theme's font, so they are measured here again for each theme:
        // rounded text width + 40, with 6 between tabs, starting at the left margin of 22.
        const auto font = themedFont (15.0f, juce::Font::bold);
        int x = 22;
        for (int i = 0; i < PresetBrowser::numTabs; ++i)
        {
            const int w = juce::roundToInt (compat::stringWidth (font, PresetBrowser::tabLabel (i))) + 40;
            EXPECT_EQ (b.tabs[i]->getBounds(), juce::Rectangle<int> (x, 66, w, 34)) << theme << " " << i;
            x += w + 6;
        }

        // Chips: label width + 26, 25 high, 5 apart, wrapping 29 lower.
        const auto chipFont = themedFont (12.0f, juce::Font::bold);
        int cx = 22, cy = 108, rows = 1;
        for (auto* chip : b.chips)
        {
            const int w = juce::roundToInt (compat::stringWidth (chipFont, chip->getButtonText())) + 26;
            // 1058 is the content's right edge. A chip that ends exactly there stays on its row;
            // one at x = 1000 with w = 80 would reach 1080 and goes to x = 22 on the next row.
            if (cx + w > 1058)
            {
                cx = 22;
                cy += 29;
                ++rows;
            }
            EXPECT_EQ (chip->getBounds(), juce::Rectangle<int> (cx, cy, w, 25)) << theme;
            cx += w + 5;
        }
        // With no chips the loop above would check nothing and still pass.
        ASSERT_FALSE (b.chips.isEmpty());
        // Rows are 29 apart but 25 high, so the last one drops the gap of 4: three rows give 3 x
        // 29 - 4 = 83. The viewport starts 6 below the block, in that case at 108 + 83 + 6 = 197.
        EXPECT_EQ (b.chipBlock, juce::Rectangle<int> (22, 108, 1036, rows * 29 - 4)) << theme;
        EXPECT_EQ (b.viewport.getY(), 108 + rows * 29 - 4 + 6);
        // The grid takes the width left beside the scroll bar, so it has to be narrower than the
        // content's 1036.
        EXPECT_EQ (b.grid.getWidth(), b.viewport.getMaximumVisibleWidth());
        EXPECT_LT (b.grid.getWidth(), 1036); // the scroll bar shows
    }
}

TEST_F (BrowserTest, SavedTabIsReadClamped)
{
    struct Case { const char* stored; int tab; };
    // Too high ends on the last tab, 3; negative and non-numeric text end on 0. The missing case
    // must come first, because a stored value stays in place for the cases after it.
    for (const auto& c : { Case { nullptr, 0 }, Case { "7", 3 }, Case { "-2", 0 }, Case { "abc", 0 }, Case { "2", 2 } })
    {
        // Stored before open(), since it is the new browser that reads the setting.
        if (c.stored != nullptr)
            setSetting ("preset_tab", c.stored);
        EXPECT_EQ (open().grid.tab, c.tab) << (c.stored != nullptr ? c.stored : "missing");
    }
}

TEST_F (BrowserTest, SelectTabMoreLikeThisAndSearch)
{
    auto& b = open();
    // Gives the tab click something to undo: a search text and a scrolled view.
    type (b, "dust");
    EXPECT_EQ (b.grid.searchText, "dust");
    b.viewport.setViewPosition (0, 300);

    // The second pass clicks the tab that is already selected. It has to store, report and reset
    // just as the first did.
    for (int repeat = 0; repeat < 2; ++repeat)
    {
        int changes = 0;
        // Swaps the handler for a counter to show that the click empties the box without a change
        // notification. The real handler goes back only after the loop has run, so a late message
        // would still be counted.
        b.searchBox.onTextChange = [&] { ++changes; };
        // triggerClick() posts the click, so nothing has happened until the loop runs.
        b.tabs[3]->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        b.searchBox.onTextChange = [&b] { b.searchChanged(); };
        EXPECT_EQ (b.grid.tab, 3);
        EXPECT_EQ (getSetting ("preset_tab", {}).toString(), "3");
        EXPECT_EQ (b.searchBox.getText(), "");
        EXPECT_EQ (changes, 0);
        EXPECT_EQ (b.viewport.getViewPositionY(), 0);
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events.back(), std::make_pair (juce::String ("click"), juce::String::fromUTF8 ("PRESET TAB \xe2\x99\xa5 LIKED")));
    }
    EXPECT_EQ (b.tabs[3]->findColour (juce::TextButton::buttonColourId), currentPalette.accent);

    b.moreLikeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (events.back().second, "PRESET MORE LIKE THIS");
    EXPECT_TRUE (b.moreLikeActive());
    EXPECT_EQ (b.moreLikeButton.findColour (juce::TextButton::buttonColourId), currentPalette.accent);
    EXPECT_EQ (b.moreLikeButton.findColour (juce::TextButton::textColourOffId), currentPalette.textOnAccent);
    // No tab is lit while MORE LIKE THIS is on, although grid.tab still holds 3, the tab to return
    // to.
    for (auto* tab : b.tabs)
        EXPECT_EQ (tab->findColour (juce::TextButton::buttonColourId), currentPalette.panel);

    // Blanks alone do not count as a search and leave MORE LIKE THIS on. Real text ends it, and
    // emptying the box afterwards does not bring it back: the view returns to tab 3.
    type (b, "   ");
    EXPECT_TRUE (b.moreLikeActive());
    EXPECT_EQ (b.titleText(), "MORE LIKE THIS");
    type (b, "tape");
    EXPECT_FALSE (b.moreLikeActive());
    type (b, "");
    EXPECT_FALSE (b.moreLikeActive());
    EXPECT_EQ (b.grid.tab, 3);

    // A tab click leaves MORE LIKE THIS, even the selected tab.
    b.moreLikeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    b.tabs[3]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FALSE (b.moreLikeActive());
}

TEST_F (BrowserTest, EscapeClosesShiftEscapeDoesNot)
{
    auto& b = open();
    // Returning false leaves the key unconsumed, so it can travel on to other handlers. The same
    // holds for a plain letter below.
    EXPECT_FALSE (b.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (closes, 0);
    EXPECT_FALSE (b.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (b.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    // closes keeps adding up through the test: 1 from the key, 2 from the button, 3 from Escape
    // inside the search box.
    b.closeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (closes, 2);
    b.searchBox.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); // typing in the search box
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (closes, 3);
    // LIST VIEW reports through its own callback and leaves closes at 3. Closing the browser is
    // then up to whoever supplied that callback.
    b.listViewButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (listViews, 1);
    EXPECT_EQ (closes, 3);
}

TEST_F (BrowserTest, TitlesAndLines)
{
    auto& b = open();
    EXPECT_EQ (b.grid.tab, 0);
    // The title and the status line have to agree on the full list: 86 shown + 2,714 more = 2,800
    // presets.
    EXPECT_EQ (b.titleText(), "BEST OF  86");
    EXPECT_EQ (b.statusText(), "THE 86 PRESETS PRODUCERS LOAD MOST. 2,714 MORE IN BY SOUND + ALL.");

    b.selectTab (2);
    EXPECT_EQ (b.titleText(), "2,800 PRESETS");
    EXPECT_EQ (b.statusText(), "");
    // A search turns the title into matches out of the whole list. Without one, ALL shows just the
    // total.
    type (b, "vocal");
    EXPECT_EQ (b.titleText(), "346 OF 2,800");
    EXPECT_EQ (b.statusText(), "");
    type (b, "");

    b.showMoreLikeThis();
    EXPECT_EQ (b.titleText(), "MORE LIKE THIS");
    EXPECT_EQ (b.statusText(), "PRESETS THAT LIGHT UP THE SAME EFFECTS AS CUBIE TAPE. TAP A TAB TO GO BACK.");

    // hoverIndex is a position in the preset list, not a cell number. Entry 0 is Cubie Tape; 99999
    // lies past the end of the 2,800 and has to give an empty line.
    b.grid.hoverIndex = 0;
    EXPECT_EQ (b.hoverText(), "CUBIE TAPE  IS IN  MAKE IT DUSTY");
    b.grid.hoverIndex = 99999;
    EXPECT_EQ (b.hoverText(), "");

    struct Case { int n; const char* text; };
    // 999 and 1000 sit on either side of the first comma, and 1234567 needs two. For -1234 the
    // sign stays outside the grouping: "-1,234".
    for (const auto& c : { Case { 0, "0" }, Case { 999, "999" }, Case { 1000, "1,000" }, Case { 2816, "2,816" },
                           Case { 1234567, "1,234,567" }, Case { -1234, "-1,234" } })
        EXPECT_EQ (formatCount (c.n), c.text) << c.n;
}

TEST_F (BrowserTest, HoverLineReplacesTheStatusLineInPaint)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    auto& b = open();
    // The strip the status and hover lines share. It ends at x = 608, left of the search box at
    // 622.
    const juce::Rectangle<int> line (22, 42, 586, 16);
    // Calling paint() directly draws the browser's own pixels without its child components, so no
    // button or grid can add to the count.
    auto pixelsOf = [&] { return drawnOn (juce::Colours::black, 1080, 860, [&] (juce::Graphics& g) { b.paint (g); }); };
    // Counts pixels within 6 of a colour. The tolerance lets in slightly blended text pixels,
    // while dimText and text still count apart.
    auto count = [&] (const juce::Image& image, juce::Colour c) {
        int n = 0;
        for (int y = line.getY(); y < line.getBottom(); ++y)
            for (int x = line.getX(); x < line.getRight(); ++x)
                n += near (image.getPixelAt (x, y), c, 6) ? 1 : 0;
        return n;
    };
    const auto status = pixelsOf();
    EXPECT_GT (count (status, currentPalette.dimText), 10);
    b.grid.hoverIndex = 0;
    const auto hover = pixelsOf();
    EXPECT_GT (count (hover, currentPalette.text), 10);
    // Not one dim pixel may remain: the hover line is drawn instead of the status line, not on top
    // of it.
    EXPECT_EQ (count (hover, currentPalette.dimText), 0);

    // A preset with an empty category: the status line stays.
    auto list = std::make_shared<std::vector<PresetData>> (getFactoryPresets());
    (*list)[0].category = {};
    b.setPresetList (list);
    // Set after the new list is in, so that it points at the entry whose category was emptied.
    b.grid.hoverIndex = 0;
    EXPECT_EQ (b.hoverText(), "");
}

//==============================================================================
TEST_F (BrowserTest, GridGeometry)
{
    auto& b = open();
    auto& g = b.grid;
    // From here the test sets the grid's inputs itself and calls rebuild(), so the width is the
    // test's choice and not the viewport's.
    g.searchText = {};
    g.moreLikeName = {};
    g.tab = 2;
    // A column takes 172: 344 and 516 hold exactly two and three, while 343 is one short of two.
    // At 100 not even one fits, yet the count stays at 1, which keeps divisions by it valid.
    for (auto [width, columns] : { std::pair<int, int> { 343, 1 }, { 344, 2 }, { 516, 3 }, { 100, 1 } })
    {
        g.rebuild (width);
        EXPECT_EQ (g.columnCount(), columns) << width;
    }

    // 13 items in 3 columns: 5 rows, so the next section starts 5 x 19 + 48 lower.
    auto list = std::make_shared<std::vector<PresetData>>();
    // Thirteen presets go to A and the last one to B, so A ends in a row that is only partly
    // filled.
    for (int i = 0; i < 14; ++i)
    {
        PresetData p;
        p.name = "P" + juce::String (i);
        p.category = i < 13 ? "A" : "B";
        list->push_back (p);
    }
    g.presetList = list;
    g.rebuild (516);
    ASSERT_EQ (g.sections.size(), 2u);
    EXPECT_EQ (g.sections[0].y, 4);
    EXPECT_EQ (g.sections[1].y - g.sections[0].y, 143);
    // Cell 4 in three columns is row 1, column 1: x = 172, and y = 4 + 34 for the section's title
    // + 19 for the row above. The width of 166 leaves a gap of 6 before the next column.
    EXPECT_EQ (g.cellBounds (g.sections[0], 4), juce::Rectangle<int> (172, 4 + 34 + 19, 166, 19));
    g.tab = 1;
    g.rebuild (516);
    // The heading pushes the first section 40 lower, from 4 to 44. The height adds 143 for A and
    // 19 + 48 for B's single row, with no second heading, so both sections share one group.
    EXPECT_EQ (g.sections[0].y, 44); // a heading above
    EXPECT_EQ (g.getHeight(), 44 + 143 + 19 + 48);

    // indexAt: x in [cell x, cell x + 166), y in [cell y, cell y + 19).
    const auto cell = g.cellBounds (g.sections[0], 1);
    // indexAt() answers with a position in the preset list, so the expected value is read from the
    // section and is not the cell number 1.
    const int first = g.sections[0].presets[1];
    EXPECT_EQ (g.indexAt (cell.getX(), cell.getY()), first);
    EXPECT_EQ (g.indexAt (cell.getRight() - 1, cell.getBottom() - 1), first);
    // The 6 pixels between columns belong to no cell. Rows have no such gap: one pixel below is
    // already the next row's cell, hence NE and not -1.
    EXPECT_EQ (g.indexAt (cell.getRight(), cell.getY()), -1);
    EXPECT_NE (g.indexAt (cell.getX(), cell.getBottom()), first);
}

TEST_F (BrowserTest, BestOfWithoutAndWithHistory)
{
    auto& b = open ("INIT");
    auto& g = b.grid;
    const std::vector<juce::String> groups = { "LO-FI + VINTAGE", "MOVEMENT", "SPACE + ECHO", "GLITCH + CHOPS", "DRUMS", "808 + BASS",
                                               "VOCALS", "GUITAR + KEYS" };
    EXPECT_EQ (titles(), groups);
    // Six groups of 12, one of 6 and one of 8 make the 86 that the BEST OF title shows.
    const size_t sizes[] = { 12, 12, 12, 12, 12, 12, 6, 8 };
    for (size_t i = 0; i < g.sections.size(); ++i)
    {
        EXPECT_EQ (g.sections[i].presets.size(), sizes[i]) << i;
        EXPECT_EQ (g.sections[i].group, (int) i);
    }
    EXPECT_EQ ((*g.presetList)[(size_t) g.sections[0].presets[0]].name, "Cubie Tape");

    // A preset played for 40 s is kept by the next BEST OF rebuild; FOR YOU then heads the view.
    juce::uint32 now = 1000;
    // The test's own clock replaces real waiting. The load is noted at 1000 and the rebuild sees
    // 41000, which makes the 40 seconds.
    setLoadTrackerClockForTesting ([&now] { return now; });
    notePresetLoaded (getFactoryPresets()[0]);
    toggleLike ("Sune Dust");
    now += 40000;
    // Selecting the tab is what rebuilds the view, so the load, the like and the clock step must
    // come before it.
    b.selectTab (0);
    ASSERT_TRUE (readForYou().kept.contains ("Cubie Tape"));
    ASSERT_FALSE (g.sections.empty());
    EXPECT_EQ (g.sections[0].title, "FOR YOU");
    EXPECT_EQ (g.sections[0].group, forYouSectionGroup);
    EXPECT_LE (g.sections[0].presets.size(), 12u);
    EXPECT_FALSE (g.sections[0].presets.empty());
    // FOR YOU leaves out what the user already kept or liked, so neither of the two presets it was
    // fed may appear in it.
    for (int i : g.sections[0].presets)
    {
        const auto& name = (*g.presetList)[(size_t) i].name;
        EXPECT_NE (name, "Cubie Tape");
        EXPECT_NE (name, "Sune Dust");
    }
    // FOR YOU does not add to the number in the title.
    EXPECT_EQ (b.titleText(), "BEST OF  86");
}

TEST_F (BrowserTest, BySoundAllSearchAndLiked)
{
    writeUser ("Mine");
    writeUser ("Pack Preset", "SOME PACK", "PACKS/SOME PACK");
    auto list = std::make_shared<std::vector<PresetData>> (getFactoryPresets());
    auto user = loadUserPresets();
    // The pack number is set by hand after loading, on the one preset that stands for a pack. It
    // gets a group of its own, apart from MY PRESETS + FOLDERS.
    for (auto& p : user)
        if (p.name == "Pack Preset")
            p.pack = 3;
    // User presets go after the factory ones, so the factory positions stay as they were.
    list->insert (list->end(), user.begin(), user.end());
    auto& b = open ("Cubie Tape", list);
    auto& g = b.grid;

    b.selectTab (1);
    ASSERT_GE (g.sections.size(), 8u);
    EXPECT_EQ (g.sections[0].heading, "LO-FI + VINTAGE");
    // Six sections share the first group, so only sections[0] carries its heading and the next
    // heading comes at index 6.
    const std::vector<juce::String> lofi = { "MAKE IT DUSTY", "WASH IT OUT", "HALF-TIME IT", "LATE NIGHT", "PUT IT ON VINYL", "THROUGH THE RADIO" };
    for (size_t i = 0; i < lofi.size(); ++i)
        EXPECT_EQ (g.sections[i].title, lofi[i]);
    EXPECT_EQ (g.sections[6].heading, "MOVEMENT");
    EXPECT_EQ (g.sections[6].title, "MOVES BY ITSELF");
    EXPECT_EQ (g.sections[7].title, "SWIRL IT");
    // Starts below the groups met here, so the first section counts as a change of group and has
    // to carry a heading.
    int headings = 0, previousGroup = -100;
    for (const auto& s : g.sections)
    {
        EXPECT_GE (s.group, previousGroup);
        if (s.group != previousGroup)
            EXPECT_EQ (s.heading, sectionGroupName (s.group));
        else
            EXPECT_TRUE (s.heading.isEmpty());
        headings += s.heading.isNotEmpty() ? 1 : 0;
        previousGroup = s.group;
    }
    // The eight sound groups, one for the pack and one for MY PRESETS + FOLDERS.
    EXPECT_EQ (headings, 10);
    EXPECT_EQ (g.sections[g.sections.size() - 2].title, "SOME PACK");
    EXPECT_EQ (g.sections.back().title, "MY PRESETS");
    EXPECT_EQ (g.sections.back().heading, "MY PRESETS + FOLDERS");

    b.selectTab (2);
    // 44 factory categories plus SOME PACK and MY PRESETS. ALL lists them without group headings.
    EXPECT_EQ (g.sections.size(), 44u + 2u);
    for (const auto& s : g.sections)
        EXPECT_TRUE (s.heading.isEmpty());
    EXPECT_EQ (g.sections[0].title, "MAKE IT DUSTY");
    EXPECT_EQ (g.shownCount(), 2802);
    EXPECT_EQ ((*list)[(size_t) g.sections[0].presets[0]].name.compareNatural ((*list)[(size_t) g.sections[0].presets[1]].name) <= 0, true);

    // A search: the liked matches first, then categories, names sorted naturally.
    const auto vocalName = std::find_if (list->begin(), list->end(), [] (const PresetData& p) { return p.name.containsIgnoreCase ("vocal"); });
    ASSERT_NE (vocalName, list->end());
    // Two likes, of which only the second matches the search, so the liked section on top must
    // hold exactly one preset.
    toggleLike ("Sune Dust");
    toggleLike (vocalName->name);
    type (b, "vocal");
    ASSERT_FALSE (g.sections.empty());
    EXPECT_EQ (g.sections[0].group, likedSectionGroup);
    EXPECT_EQ (g.sections[0].presets.size(), 1u);
    // Compares neighbours inside a section, so i starts at 1. Order across sections is not checked
    // here.
    for (const auto& s : g.sections)
        for (size_t i = 1; i < s.presets.size(); ++i)
            EXPECT_LE ((*list)[(size_t) s.presets[i - 1]].name.compareNatural ((*list)[(size_t) s.presets[i]].name), 0);
    type (b, "zzzz no such thing");
    EXPECT_TRUE (g.sections.empty());

    type (b, "");
    // The second toggle takes each like away again, which leaves the LIKED tab with nothing to
    // list.
    toggleLike ("Sune Dust");
    toggleLike (vocalName->name);
    b.selectTab (3);
    EXPECT_TRUE (g.sections.empty());
    EXPECT_GE (g.getHeight(), 60); // room for "Nothing liked yet: ..."
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    EXPECT_GT (inkedPixels (paintAlone (g)), 50);
}

TEST_F (BrowserTest, LikedSectionMatchesTrimmedNamesOnce)
{
    auto list = std::make_shared<std::vector<PresetData>> (getFactoryPresets());
    // A copy, not a reference, because push_back below may move the vector's storage.
    PresetData sameName = (*list)[1];
    sameName.category = "MY PRESETS";
    list->push_back (sameName); // "Sune Dust" again as a user preset
    PresetData blanks;
    blanks.name = "  Spaced Out  ";
    blanks.category = "MY PRESETS";
    list->push_back (blanks);
    // Likes are stored by name, so "Sune Dust" fits both entry 1 and the copy at the end, and
    // "Spaced Out" fits only once its surrounding blanks are ignored.
    toggleLike ("Sune Dust");
    toggleLike ("Spaced Out");
    auto& b = open ("Cubie Tape", list);
    b.selectTab (3);
    ASSERT_EQ (b.grid.sections.size(), 1u);
    EXPECT_EQ (b.grid.sections[0].title, juce::String::fromUTF8 ("\xe2\x99\xa5 LIKED"));
    auto shown = b.grid.sections[0].presets;
    std::sort (shown.begin(), shown.end());
    // Of the two presets with the same name only the first is listed, at 1; the trimmed match is
    // the last entry. Sorting the copy makes the check independent of display order.
    EXPECT_EQ (shown, (std::vector<int> { 1, (int) list->size() - 1 }));
    // The liked section is not counted, although it shows two presets.
    EXPECT_EQ (b.grid.shownCount(), 0);
}

TEST_F (BrowserTest, AFolderNamedLikedIsASectionLikeAnyOther)
{
    for (const char* name : { "one", "two", "three" })
        writeUser (name, "LIKED", "MY FOLDERS/LIKED");
    writeUser ("four", "MOST LIKED", "MY FOLDERS/MOST LIKED");
    auto list = std::make_shared<std::vector<PresetData>> (getFactoryPresets());
    const auto user = loadUserPresets();
    list->insert (list->end(), user.begin(), user.end());
    auto& b = open ("Cubie Tape", list);
    b.selectTab (2);
    // The folder's title is plain LIKED, without the heart of the liked section. One match with
    // three presets shows that it was neither split, merged with MOST LIKED nor taken for the
    // likes.
    int liked = 0;
    for (const auto& s : b.grid.sections)
        if (s.title == "LIKED")
        {
            ++liked;
            EXPECT_EQ (s.presets.size(), 3u);
        }
    EXPECT_EQ (liked, 1);
    // 2,800 + 4: unlike the liked section, this folder's presets do count.
    EXPECT_EQ (b.grid.shownCount(), 2804);
}

TEST_F (BrowserTest, ANewBrowserScrollsToTheLoadedPreset)
{
    setSetting ("preset_tab", "2");
    auto& b = open ("Sune Dust");
    b.scrollToCurrent();
    const auto& s = b.grid.sections[0];
    // 1 is Sune Dust's position in the factory list. The ASSERT comes before the subtraction,
    // which needs a real match.
    const auto it = std::find (s.presets.begin(), s.presets.end(), 1);
    ASSERT_NE (it, s.presets.end());
    const int position = (int) (it - s.presets.begin());
    // The row is position / columns, and the view stops 86 above it. At position 30 with 5 columns
    // and s.y = 4 that is row 6: 4 + 114 - 86 = 32. Rows near the top would go negative and stay
    // at 0.
    EXPECT_EQ (b.viewport.getViewPositionY(), juce::jmax (0, s.y + (position / b.grid.columnCount()) * 19 - 86));
    EXPECT_TRUE (b.searchBox.getText().isEmpty());
    EXPECT_FALSE (b.moreLikeActive());

    // This replaces the browser, so b, s and it must not be used from here on.
    auto& init = open ("INIT");
    // A name without similar presets leaves the button enabled and the view empty. Only an empty
    // name disables it.
    EXPECT_TRUE (init.moreLikeButton.isEnabled());
    init.showMoreLikeThis();
    EXPECT_TRUE (init.grid.sections.empty());
    EXPECT_TRUE (open ("").moreLikeButton.isEnabled() == false);
}

//==============================================================================
TEST_F (BrowserTest, MouseHoverPickAndLeave)
{
    auto& b = open ("INIT");
    auto& g = b.grid;
    int hovers = 0;
    // Takes over the grid's callback to count changes of hover, not mouse moves: a second move
    // inside the same cell must leave it at 1.
    g.onHoverChanged = [&] { ++hovers; };
    const auto cell = g.cellBounds (g.sections[0], 1);
    const juce::Point<float> at ((float) cell.getX() + 3.0f, (float) cell.getY() + 3.0f);
    g.mouseMove (mouseEventAt (g, at, at));
    EXPECT_EQ (g.hoverIndex, g.sections[0].presets[1]);
    EXPECT_EQ (hovers, 1);
    g.mouseMove (mouseEventAt (g, at, at));
    EXPECT_EQ (hovers, 1);
    g.mouseUp (mouseEventAt (g, at, at));
    ASSERT_EQ (picked.size(), 1u);
    EXPECT_EQ (picked[0], "Thrift Cube");
    // The grid marks the picked preset itself, as the fixture's callback only records the name.
    EXPECT_EQ (g.currentName, "Thrift Cube");
    g.mouseExit (mouseEventAt (g, at, at));
    EXPECT_EQ (g.hoverIndex, -1);
    EXPECT_EQ (hovers, 2);

    // A list shrunk under the grid: old positions hover and pick nothing.
    const auto far = g.cellBounds (g.sections.back(), 3);
    auto small = std::make_shared<std::vector<PresetData>> (getFactoryPresets().begin(), getFactoryPresets().begin() + 10);
    b.setPresetList (small);
    EXPECT_EQ (g.hoverIndex, -1);
    const juce::Point<float> old ((float) far.getX() + 3.0f, (float) far.getY() + 3.0f);
    g.mouseMove (mouseEventAt (g, old, old));
    g.mouseUp (mouseEventAt (g, old, old));
    EXPECT_EQ (picked.size(), 1u);
    for (const auto& s : g.sections)
        for (int i : s.presets)
            EXPECT_LT (i, 10);
    // With ten entries the valid positions are 0 to 9. 10 is the first one past the end and -1 is
    // the value for no hover; both give a null pointer.
    EXPECT_EQ (g.presetAt (10), nullptr);
    EXPECT_EQ (g.presetAt (-1), nullptr);
    // No pixels are compared: painting the shrunk list just has to run through.
    drawn (g.getWidth(), juce::jmin (g.getHeight(), 400), [&] (juce::Graphics& gr) { g.paint (gr); });
}

//==============================================================================
TEST_F (BrowserTest, GridPixels)
{
    auto& b = open ("Cubie Tape");
    auto& g = b.grid;
    // A fixed width keeps the coordinates below independent of how wide the scroll bar is.
    g.rebuild (1022);
    auto image = drawn (1022, 200, [&] (juce::Graphics& gr) { g.paint (gr); });
    const juce::Colour accent (0xffe3264f);
    // Colours come back from premultiplied pixels: a step or two off in each channel.
    EXPECT_TRUE (near (image.getPixelAt (163, 47), accent.withAlpha ((juce::uint8) 230), 2));
    EXPECT_EQ (argbAt (image, 3, 20), 0xffd9a441u);
    // The rule under the title, at section y 4 + 28 = 32, in the first sound group's colour at
    // reduced strength.
    EXPECT_TRUE (near (image.getPixelAt (300, 32), juce::Colour (0xffd9a441).withAlpha ((juce::uint8) 140), 2));

    g.hoverIndex = g.sections[0].presets[1];
    image = drawn (1022, 200, [&] (juce::Graphics& gr) { g.paint (gr); });
    const auto hovered = g.cellBounds (g.sections[0], 1);
    EXPECT_TRUE (near (image.getPixelAt (hovered.getRight() - 3, hovered.getCentreY()), currentPalette.outline.withAlpha ((juce::uint8) 204), 2));

    // Only the theme changes, with no rebuild, so the fainter highlight must come from paint()
    // reading the theme at that moment.
    setTheme (themeSketch);
    image = drawn (1022, 200, [&] (juce::Graphics& gr) { g.paint (gr); });
    EXPECT_EQ (image.getPixelAt (163, 47).getAlpha(), 64);
    setTheme (themeArcade);

    b.selectTab (1);
    // selectTab() laid the grid out for the viewport's width, so it is set back to 1022 before
    // sampling.
    g.rebuild (1022);
    image = drawn (1022, 200, [&] (juce::Graphics& gr) { g.paint (gr); });
    EXPECT_EQ (argbAt (image, 3, 25), 0xffd9a441u);
    // In BY SOUND the group colour moves to the heading, and the rule at section y + 28 is the
    // plain outline colour.
    EXPECT_EQ (image.getPixelAt (300, g.sections[0].y + 28), currentPalette.outline);

    auto whole = drawn (1080, 860, [&] (juce::Graphics& gr) { b.paint (gr); });
    EXPECT_EQ (argbAt (whole, 5, 5), 0xff07070au);
    setTheme (themeSketch);
    whole = drawn (1080, 860, [&] (juce::Graphics& gr) { b.paint (gr); });
    EXPECT_EQ (argbAt (whole, 5, 5), 0xfff2f0eau);
    setTheme (themeArcade);

    PresetBrowser::DotChip chip;
    chip.setButtonText ("   DRUMS  96");
    // Group 4 is DRUMS, so the dot sampled at half the chip's height must show that group's table
    // colour.
    chip.dotColour = sectionGroupColour (4);
    chip.setBounds (0, 0, 120, 25);
    EXPECT_EQ (argbAt (paintAlone (chip), 15, 12), 0xffef7b2du);
}

TEST_F (BrowserTest, MoreLikeThisGlyphHasInkInThePictureFontThemes)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    for (int theme : { (int) themeVector, (int) themeRetro, (int) themeSketch })
    {
        setTheme (theme);
        const auto font = themedFont (15.0f, juce::Font::bold);
        const auto ink = drawn (40, 30, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            g.setFont (font);
            // The sign is drawn alone, white on an empty image, so the inked pixels can only be
            // its own.
            g.drawText (juce::String::fromUTF8 ("\xe2\x89\x88"), juce::Rectangle<int> (0, 0, 40, 30), juce::Justification::centred, false);
        });
        EXPECT_GT (inkedPixels (ink), 8) << theme;
    }
}

TEST (SectionGroupColour, FollowsTheTableAndTheTheme)
{
    setTheme (themeArcade);
    const juce::uint32 sound[] = { 0xffd9a441, 0xff3fb6c9, 0xff7b6cf0, 0xffe3264f, 0xffef7b2d, 0xff2fb35a, 0xffe85fb0, 0xff9bc53d };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (sectionGroupColour (i).getARGB(), sound[i]);
    EXPECT_EQ (sectionGroupColour (8).getARGB(), 0xffe8b84au);
    EXPECT_EQ (sectionGroupColour (1000), currentPalette.accent);
    // Numbers next to the known ones, such as 9, 999 and 1001, as well as negatives get the dim
    // colour and not a neighbour's.
    for (int other : { 9, -1, 10, 999, 1001, -5 })
        EXPECT_EQ (sectionGroupColour (other), currentPalette.dimText) << other;
    setTheme (themeSlate);
    // Group 8 has a fixed colour in Arcade but follows the palette here, so it cannot be read from
    // one table for all themes.
    EXPECT_EQ (sectionGroupColour (8), currentPalette.accent3);
    EXPECT_EQ (sectionGroupColour (9), currentPalette.dimText);
    EXPECT_EQ (sectionGroupColour (1000), currentPalette.accent);
    // The theme is shared by the whole test program, and a plain TEST has no fixture to put it
    // back.
    setTheme (themeArcade);
}

//==============================================================================
// The bar's side: opening, picking, following its list, closing and LIST VIEW.
namespace
{
    // Runs a real bar on a real processor inside a plain component that plays the part of the
    // editor's content.
    class BarBrowser : public TempDataFolder
    {
    protected:
        // Optional so that it can be built after the base's SetUp and destroyed before the base's
        // TearDown.
        std::optional<TorvelinProcessor> processor;
        juce::Component content;
        std::unique_ptr<PresetBar> bar;

        void SetUp() override
        {
            TempDataFolder::SetUp();
            setTheme (themeArcade);
            processor.emplace();
            content.setBounds (0, 0, 1080, 860);
            bar = std::make_unique<PresetBar> (*processor);
            content.addAndMakeVisible (*bar);
            bar->setBounds (622, 22, 440, 36);
        }

        void TearDown() override
        {
            // The bar was built on a reference to the processor, so it has to go first.
            bar.reset();
            processor.reset();
            TempDataFolder::TearDown();
        }

        // Runs the message loop for the given milliseconds. Clicks and closes are posted, so their
        // results show only after it.
        static void run (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

        void writeUser (const juce::String& name)
        {
            PresetData p;
            p.name = name;
            ASSERT_TRUE (saveUserPreset (p));
        }
    };
}

TEST_F (BarBrowser, NameButtonFollowsPresetViewAndTheGridItem)
{
    bar->nameButton.triggerClick();
    run (5);
    ASSERT_NE (bar->browser, nullptr);
    // The browser hangs on the bar's parent and covers all of it. Inside the bar it would be
    // clipped to 440 x 36.
    EXPECT_EQ (bar->browser->getParentComponent(), &content);
    EXPECT_EQ (bar->browser->getBounds(), content.getLocalBounds());

    bar->browser->closeButton.triggerClick();
    run (5);
    EXPECT_EQ (bar->browser, nullptr);

    bar->handlePresetMenuResult (100002, bar->buildPresetMenu());
    EXPECT_EQ (getSetting ("preset_view", {}).toString(), "grid");
    EXPECT_NE (bar->browser, nullptr);
}

TEST_F (BarBrowser, ClosingGoesThroughAPostedMessage)
{
    bar->openBrowser();
    auto* first = bar->browser.get();
    // The pointer is kept only for comparison. After the close has run it points to a destroyed
    // browser.
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (bar->browser.get(), first); // still there when the handler returns
    run();
    EXPECT_EQ (bar->browser, nullptr);

    // A close posted for a browser that was replaced leaves the new one open.
    bar->openBrowser();
    bar->closeBrowser();
    bar->openBrowser();
    auto* second = bar->browser.get();
    run();
    EXPECT_EQ (bar->browser.get(), second);

    // The close is still waiting when the bar goes. The message then arrives with no bar left, and
    // the test passes if that does no harm.
    bar->closeBrowser();
    bar.reset();
    run();
}

TEST_F (BarBrowser, APickLoadsWhatTheCellShowedAndTheGridFollowsTheList)
{
    writeUser ("b user");
    writeUser ("c user");
    setSetting ("preset_tab", "2");
    bar->openBrowser();
    auto& g = bar->browser->grid;
    // Compares the shared pointers: grid and bar must hold the same list object, since the grid's
    // cells are positions in it.
    EXPECT_EQ (g.presetList, bar->presetList());

    // A user preset that sorts first is listed while the browser is open.
    writeUser ("a user");
    // "a user" sorts before the other two and shifts them by one, so a grid still on the old
    // positions would load the wrong preset.
    bar->rebuildPresetList();
    EXPECT_EQ (g.presetList, bar->presetList());
    EXPECT_EQ (g.presetCount(), 2803);
    const auto& mine = g.sections.back();
    ASSERT_EQ (mine.title, "MY PRESETS");
    // Third cell of a, b, c, hence "c user". The point is worked out while this section exists and
    // used again after the list has shrunk.
    const auto cell = g.cellBounds (mine, 2);
    const juce::Point<float> at ((float) cell.getX() + 2.0f, (float) cell.getY() + 2.0f);
    g.mouseUp (mouseEventAt (g, at, at));
    EXPECT_EQ (processor->getPresetName(), "c user");
    EXPECT_EQ (bar->nameButton.getButtonText(), "C USER");
    EXPECT_EQ (g.currentName, "c user");
    EXPECT_NE (bar->browser, nullptr); // stays open

    // The bar's list shrunk to ten entries: old positions load nothing.
    bar->setPresetList (std::make_shared<const std::vector<PresetData>> (getFactoryPresets().begin(), getFactoryPresets().begin() + 10));
    g.mouseMove (mouseEventAt (g, at, at));
    g.mouseUp (mouseEventAt (g, at, at));
    EXPECT_EQ (processor->getPresetName(), "c user");
    EXPECT_EQ (g.hoverIndex, -1);
}

// A suite name of its own lets a test filter pick or leave out the test that needs a display.
class GuiBarBrowser : public BarBrowser
{
};

TEST_F (GuiBarBrowser, ListViewStoresListAndOpensTheMenuLater)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    native::ignoreXErrors();
    // Gives the content a native window, so that the menu opens from a component that is really on
    // screen.
    content.addToDesktop (0);
    content.setVisible (true);
    bar->openBrowser();
    // Read before the click, so the measured time cannot come out shorter than the real delay.
    const auto clicked = juce::Time::getMillisecondCounter();
    bar->browser->listViewButton.triggerClick();
    bool menuShown = false;
    juce::uint32 shownAt = 0;
    while (juce::Time::getMillisecondCounter() - clicked < 1000 && ! menuShown)
    {
        run (2);
        // dismissAllActiveMenus() returns true if a menu was open and closes it, so it serves here
        // as both probe and clean-up. The loop gives up after a second.
        if (juce::PopupMenu::dismissAllActiveMenus())
        {
            menuShown = true;
            shownAt = juce::Time::getMillisecondCounter();
        }
    }
    EXPECT_TRUE (menuShown);
    EXPECT_GE (shownAt - clicked, (juce::uint32) PresetBar::listViewDelayMs);
    EXPECT_EQ (getSetting ("preset_view", {}).toString(), "list");
    EXPECT_EQ (bar->browser, nullptr);

    // Anything but exactly "grid" gives the menu.
    setSetting ("preset_view", "grid ");
    bar->nameClicked();
    EXPECT_EQ (bar->browser, nullptr);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    run (20);

    // Gone before the 50 ms: nothing. (Where the machine stalls the loop past the delay before the
    // bar goes, the menu has rightly opened: then there is nothing to hold.)
    bar->openBrowser();
    const auto clickedAgain = juce::Time::getMillisecondCounter();
    bar->browser->listViewButton.triggerClick();
    run (5);
    // Measured before the bar is destroyed, to know whether it really went inside the delay.
    const bool goneInTime = juce::Time::getMillisecondCounter() - clickedAgain < (juce::uint32) PresetBar::listViewDelayMs;
    bar.reset();
    run (120);
    // Called whatever goneInTime says, so that a menu which did open is closed before the test
    // ends.
    const bool menuAfterwards = juce::PopupMenu::dismissAllActiveMenus();
    if (goneInTime)
        EXPECT_FALSE (menuAfterwards);
    content.removeFromDesktop();
}
