// The preset bar: its layout and colours, stepping through the list, the name and heart, the
// painted buttons, the preset menu and its results, filing and saving, likes and feedback.
#include "support/FakeXdgOpen.h"
#include "support/ImageProbe.h"
#include "support/NativeWindow.h"
#include "support/OnlineRig.h"
#include "support/OverlayRig.h"
#include "support/PaintRig.h"
#include "support/RepaintCounter.h"
#include "support/TempDataFolder.h"

#include "editor/TorvelinEditor.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/WebService.h"
#include "presets/factory/FactoryPresets.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/PresetBar.h"
#include "userfiles/PresetFolders.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

#include <optional>

using namespace torvelin;
using namespace torvelin::test;

namespace
{
    struct Item
    {
        int id;
        juce::String text;
        bool ticked, enabled, separator, header, breakAfter;
        const juce::PopupMenu* sub;
    };

    std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& i = it.getItem();
            items.push_back ({ i.itemID, i.text, i.isTicked, i.isEnabled, i.isSeparator, i.isSectionHeader, i.shouldBreakAfter,
                               i.subMenu.get() });
        }
        return items;
    }

    const Item* findItem (const std::vector<Item>& items, const juce::String& textStart)
    {
        for (const auto& i : items)
            if (i.text.startsWith (textStart))
                return &i;
        return nullptr;
    }

    std::vector<Item> subItems (const std::vector<Item>& items, const juce::String& textStart)
    {
        const auto* i = findItem (items, textStart);
        if (i == nullptr || i->sub == nullptr)
            return {};
        return itemsOf (*i->sub);
    }

    int countPresetItems (const std::vector<Item>& items)
    {
        int n = 0;
        for (const auto& i : items)
            n += (! i.separator && ! i.header && i.sub == nullptr && i.id != 0) ? 1 : 0;
        return n;
    }

    const PresetData& factoryNamed (const juce::String& name)
    {
        const auto& factory = getFactoryPresets();
        const auto it = std::find_if (factory.begin(), factory.end(), [&] (const PresetData& p) { return p.name == name; });
        EXPECT_NE (it, factory.end()) << name;
        return *it;
    }

    class PresetBarTest : public TempDataFolder
    {
    protected:
        std::optional<TorvelinProcessor> processor;
        std::unique_ptr<PresetBar> bar;
        std::vector<std::pair<juce::String, juce::String>> events;
        juce::StringArray notices;

        void SetUp() override
        {
            TempDataFolder::SetUp();
            setTheme (themeArcade);
            usage::setTrackSinkForTesting ([this] (const juce::String& e, const juce::String& d) { events.emplace_back (e, d); });
            processor.emplace();
            makeBar();
        }

        void TearDown() override
        {
            bar.reset();
            processor.reset();
            usage::setTrackSinkForTesting ({});
            setTheme (themeArcade);
            TempDataFolder::TearDown();
        }

        void makeBar()
        {
            bar = std::make_unique<PresetBar> (*processor);
            bar->setBounds (0, 0, 440, 36);
            bar->showNotice = [this] (const juce::String& title, const juce::String& message) { notices.add (title + "|" + message); };
        }

        int count (const juce::String& event, const juce::String& detail = {}) const
        {
            int n = 0;
            for (const auto& e : events)
                n += (e.first == event && (detail.isEmpty() || e.second == detail)) ? 1 : 0;
            return n;
        }

        // A user preset file in the presets folder (or below it).
        void writeUser (const juce::String& name, const juce::String& category = "MY PRESETS", int fxMode = 0, int pack = 0,
                        const juce::String& subFolder = {})
        {
            PresetData p;
            p.name = name;
            p.fxMode = fxMode;
            p.pack = pack;
            auto folder = presets();
            if (subFolder.isNotEmpty())
                folder = folder.getChildFile (subFolder);
            folder.createDirectory();
            ASSERT_TRUE (writePresetFile (p, category, pack > 0, folder.getChildFile (presetFileName (name))));
        }

        void load (const juce::String& name)
        {
            processor->loadPreset (factoryNamed (name));
            processor->presetName = name;
            bar->refreshName();
        }

        PresetBar::ShownMenu menu() { return bar->buildPresetMenu(); }

        // The items of a freshly built menu, which stays alive (with its sub-menus) until the next.
        std::vector<Item> menuItems()
        {
            lastMenu = bar->buildPresetMenu();
            return itemsOf (lastMenu.menu);
        }
        PresetBar::ShownMenu lastMenu;
    };
}

//==============================================================================
TEST_F (PresetBarTest, LayoutAndChildOrderAt440By36)
{
    struct Case { juce::Component* c; juce::Rectangle<int> r; };
    for (const auto& c : { Case { &bar->previousButton, { 2, 2, 26, 32 } }, Case { &bar->nameButton, { 32, 2, 110, 32 } },
                           Case { &bar->heartButton, { 145, 4, 24, 28 } }, Case { &bar->nextButton, { 172, 2, 26, 32 } },
                           Case { &bar->packsButton, { 202, 2, 88, 32 } }, Case { &bar->feedbackButton, { 294, 2, 82, 32 } },
                           Case { &bar->saveButton, { 380, 2, 58, 32 } } })
        EXPECT_EQ (c.c->getBounds(), c.r) << c.c->getName();

    const juce::Component* order[] = { &bar->previousButton, &bar->nextButton, &bar->nameButton, &bar->saveButton,
                                        &bar->feedbackButton, &bar->packsButton, &bar->heartButton };
    ASSERT_EQ (bar->getNumChildComponents(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (bar->getChildComponent (i), order[i]) << i;

    EXPECT_EQ (bar->previousButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x97\x80"));
    EXPECT_EQ (bar->nextButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6"));
    EXPECT_EQ (bar->heartButton.getTooltip(), "Like this preset: saves it to LIKED, then put it in your own folders");
    EXPECT_EQ (bar->feedbackButton.getTooltip(), "Tell us what you think: bugs, ideas, your favourite presets");
    EXPECT_EQ (bar->packsButton.getTooltip(), "New preset packs in the store: try them before you buy");

    // A narrow bar gives its cells what is left and no negative size.
    bar->setBounds (0, 0, 100, 10);
    for (auto* c : order)
        EXPECT_GE (c->getWidth(), 0);
}

TEST_F (PresetBarTest, StepsThroughFactoryThenUserPresetsWithWrapAround)
{
    struct Case
    {
        const char* from;
        std::vector<const char*> users;
        int direction;
        const char* expected;
    };
    const Case cases[] = {
        { "INIT", {}, 1, "Cubie Tape" },
        { "INIT", {}, -1, "House Topline Dry Comp" },
        { "INIT", { "zed", "Alpha" }, -1, "zed" },
        { "House Topline Dry Comp", {}, 1, "Cubie Tape" },
        { "Cubie Tape", {}, -1, "House Topline Dry Comp" },
        { "Cubie Tape", { "Cubie Tape" }, 1, "Sune Dust" },
        { "Cubie Tape", { "Alpha" }, -1, "Alpha" },
        { "Alpha", { "Alpha" }, 1, "Cubie Tape" },
    };
    for (const auto& c : cases)
    {
        presets().deleteRecursively();
        for (auto* u : c.users)
            writeUser (u);
        processor->presetName = c.from;
        bar->rebuildPresetList();
        if (juce::String (c.from) == "Cubie Tape")
        {
            EXPECT_EQ (bar->currentIndex(), 0);
        }
        events.clear();
        const int counter = processor->changeCounter.load();
        (c.direction > 0 ? bar->nextButton : bar->previousButton).triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (processor->presetName, c.expected) << c.from << " " << c.direction;
        EXPECT_EQ (bar->nameButton.getButtonText(), juce::String (c.expected).toUpperCase());
        EXPECT_EQ (processor->changeCounter.load(), counter + 1) << c.from;
        EXPECT_EQ (count ("preset"), 1) << c.from;
    }
}

TEST_F (PresetBarTest, RefreshNameShowsCategoryTooltipAndLike)
{
    writeUser ("Dusty One", "Lo-Fi + Vintage");
    bar->rebuildPresetList();
    processor->presetName = "Dusty One";
    bar->refreshName();
    EXPECT_EQ (bar->nameButton.getButtonText(), "DUSTY ONE");
    EXPECT_EQ (bar->nameButton.category, "LO-FI + VINTAGE");
    EXPECT_EQ (bar->nameButton.getTooltip(), "Lo-Fi + Vintage");
    EXPECT_FALSE (bar->likedFlag);

    toggleLike ("Dusty One");
    bar->refreshName();
    EXPECT_TRUE (bar->likedFlag);

    processor->presetName = "Not In The List";
    bar->refreshName();
    EXPECT_EQ (bar->nameButton.getButtonText(), "NOT IN THE LIST");
    EXPECT_TRUE (bar->nameButton.category.isEmpty());
    EXPECT_EQ (bar->nameButton.getTooltip(), "Browse presets");
    EXPECT_FALSE (bar->likedFlag);
}

TEST_F (PresetBarTest, ThemeColoursOfTheTextButtons)
{
    auto colour = [] (juce::Button& b, int id) { return b.findColour (id).getARGB(); };
    for (juce::Button* b : { (juce::Button*) &bar->previousButton, (juce::Button*) &bar->nextButton, (juce::Button*) &bar->nameButton })
    {
        EXPECT_EQ (colour (*b, juce::TextButton::buttonColourId), 0xff101016u);
        EXPECT_EQ (colour (*b, juce::TextButton::textColourOffId), 0xffececf1u);
    }
    EXPECT_EQ (colour (bar->saveButton, juce::TextButton::textColourOffId), 0xffe8b84au);
    EXPECT_EQ (colour (bar->feedbackButton, juce::TextButton::textColourOffId), 0xff8a8aa0u);

    setTheme (themeSlate);
    bar->applyThemeColours();
    EXPECT_EQ (colour (bar->saveButton, juce::TextButton::buttonColourId), 0xff4c575eu);
    EXPECT_EQ (colour (bar->saveButton, juce::TextButton::textColourOffId), 0xffffd060u);
}

//==============================================================================
TEST_F (PresetBarTest, HeartPixels)
{
    const juce::Colour ground (0xff202020);
    load ("Cubie Tape");
    bar->likedFlag = true;
    auto liked = drawnOn (ground, 440, 36, [&] (juce::Graphics& g) { bar->paintEntireComponent (g, true); });
    EXPECT_EQ (argbAt (liked, 157, 20), 0xffe3264fu);

    bar->likedFlag = false;
    auto plain = drawnOn (ground, 440, 36, [&] (juce::Graphics& g) { bar->paintEntireComponent (g, true); });
    EXPECT_EQ (argbAt (plain, 157, 20), ground.getARGB());
    int outline = 0;
    for (int y = 4; y < 32; ++y)
        for (int x = 145; x < 169; ++x)
            outline += near (plain.getPixelAt (x, y), currentPalette.dimText, 12) ? 1 : 0;
    EXPECT_GT (outline, 10);

    auto hot = drawnOn (ground, 24, 28, [&] (juce::Graphics& g) { bar->heartButton.paintButton (g, true, false); });
    EXPECT_TRUE (near (hot.getPixelAt (12, 16), over (ground, juce::Colour (0xffe3264f), 64), 2));
}

TEST_F (PresetBarTest, PacksGlowIconAndSeenStrength)
{
    const juce::Colour ground (juce::Colours::black);
    auto paint = [&] { return drawnOn (ground, 440, 36, [&] (juce::Graphics& g) { bar->paintEntireComponent (g, true); }); };
    ASSERT_EQ (bar->packsButton.phase, 0.0f);

    const auto fresh = paint();
    setSetting ("packs_seen", "1");
    const auto seen = paint();
    const float strong = (float) fresh.getPixelAt (200, 18).getRed();
    const float weak = (float) seen.getPixelAt (200, 18).getRed();
    ASSERT_GT (strong, 0.0f);
    EXPECT_NEAR (weak / strong, 0.6f, 0.1f);

    // White at 235 over the body, which shows a little higher up.
    const auto body = fresh.getPixelAt (214, 10);
    EXPECT_TRUE (near (fresh.getPixelAt (214, 13), over (body, juce::Colours::white, 235), 3))
        << fresh.getPixelAt (214, 13).toDisplayString (true);
}

TEST_F (PresetBarTest, PacksTickRepaintsTheGlowAroundTheButton)
{
    bar->setVisible (true);
    auto& counter = countRepaints (*bar);
    counter.take();
    bar->packsButton.timerCallback();
    EXPECT_GT (counter.count, 0);
    EXPECT_TRUE (counter.area.contains (juce::Rectangle<int> (197, 0, 98, 36))) << counter.area.toString();
    EXPECT_NEAR (bar->packsButton.phase, 1.0f / 30.0f, 1e-6f);
}

TEST_F (PresetBarTest, NameButtonInkCategoryDimAndNameMain)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    writeUser ("Dusty One", "Lo-Fi + Vintage");
    bar->rebuildPresetList();
    processor->presetName = "Dusty One";
    bar->refreshName();
    const auto image = drawnOn (juce::Colours::black, 440, 36, [&] (juce::Graphics& g) { bar->paintEntireComponent (g, true); });
    auto inkOf = [&] (juce::Rectangle<int> r, juce::Colour c) {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += near (image.getPixelAt (x, y), c, 10) ? 1 : 0;
        return n;
    };
    EXPECT_GT (inkOf ({ 38, 5, 98, 12 }, currentPalette.dimText), 5);
    EXPECT_GT (inkOf ({ 38, 16, 98, 16 }, currentPalette.text), 20);
    EXPECT_EQ (inkOf ({ 32, 0, 110, 15 }, currentPalette.text), 0);
    EXPECT_EQ (inkOf ({ 32, 0, 110, 2 }, currentPalette.dimText) + inkOf ({ 32, 34, 110, 2 }, currentPalette.text), 0);
}

TEST_F (PresetBarTest, SketchWritesLowerCase)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    setTheme (themeSketch);
    bar->applyThemeColours();
    auto categoryPixels = [&] (const juce::String& category) {
        bar->nameButton.category = category;
        return drawn (110, 32, [&] (juce::Graphics& g) { bar->nameButton.paintButton (g, false, false); });
    };
    const auto upper = categoryPixels ("LO-FI + VINTAGE");
    const auto lower = categoryPixels ("lo-fi + vintage");
    EXPECT_TRUE (sameRegion (upper, lower, { 0, 0, 110, 14 }));

    // "packs": the white label is as wide as the lower-case word.
    const auto packs = drawn (88, 32, [&] (juce::Graphics& g) { bar->packsButton.paintButton (g, false, false); });
    int left = 999, right = -1;
    for (int y = 0; y < 32; ++y)
        for (int x = 30; x < 88; ++x)
        {
            const auto c = packs.getPixelAt (x, y);
            if (c.getRed() > 248 && c.getGreen() > 248 && c.getBlue() > 248)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
            }
        }
    const auto font = torvelin::themedFont (15.0f, juce::Font::bold);
    const float lowerWidth = font.getStringWidthFloat ("packs"), upperWidth = font.getStringWidthFloat ("PACKS");
    ASSERT_GT (right, left);
    const float inkWidth = (float) (right - left + 1);
    EXPECT_LT (std::abs (inkWidth - lowerWidth), std::abs (inkWidth - upperWidth)) << inkWidth;
}

//==============================================================================
class PresetBarMenu : public PresetBarTest
{
};

TEST_F (PresetBarMenu, TopItemsLikesAndTheFolderEntry)
{
    auto shown = menu();
    auto items = itemsOf (shown.menu);
    ASSERT_GE (items.size(), 4u);
    EXPECT_EQ (items[0].id, 100002);
    EXPECT_EQ (items[0].text, "SEE ALL 2800 PRESETS AT ONCE (GRID VIEW)");
    EXPECT_EQ (items[1].id, 100000);
    EXPECT_EQ (items[1].text, "INIT (SOLVED CUBE)");
    EXPECT_TRUE (items[2].separator);
    EXPECT_EQ (items[3].id, -3);
    EXPECT_FALSE (items[3].enabled);
    EXPECT_EQ (items[3].text, juce::String::fromUTF8 ("LIKED: tap the \xe2\x99\xa5 to save a preset here"));
    const auto* folder = findItem (items, "+ ADD ");
    ASSERT_NE (folder, nullptr);
    EXPECT_EQ (folder->text, "+ ADD \"INIT\" TO A FOLDER");
    EXPECT_FALSE (folder->enabled);

    toggleLike ("Sune Dust");
    toggleLike ("Cubie Tape");
    toggleLike ("nobody");
    writeUser ("Cubie Tape"); // the factory one comes first and is the one listed
    load ("Sune Dust");
    items = menuItems();
    const auto* liked = findItem (items, juce::String::fromUTF8 ("\xe2\x99\xa5 LIKED"));
    ASSERT_NE (liked, nullptr);
    EXPECT_EQ (liked->text, juce::String::fromUTF8 ("\xe2\x99\xa5 LIKED  (2)"));
    EXPECT_TRUE (liked->ticked);
    const auto likedItems = itemsOf (*liked->sub);
    ASSERT_EQ (likedItems.size(), 2u);
    EXPECT_EQ (likedItems[0].id, 1);
    EXPECT_EQ (likedItems[0].text, "Cubie Tape");
    EXPECT_EQ (likedItems[1].id, 2);
    EXPECT_EQ (likedItems[1].text, "Sune Dust");
    EXPECT_TRUE (likedItems[1].ticked);
    const auto* folderNow = findItem (items, "+ ADD ");
    EXPECT_EQ (folderNow->text, "+ ADD \"SUNE DUST\" TO A FOLDER");
    EXPECT_TRUE (folderNow->enabled);
}

TEST_F (PresetBarMenu, BestOfInTwoColumnsAndTheGroups)
{
    load ("Cubie Tape");
    const auto items = menuItems();
    const auto best = subItems (items, juce::String::fromUTF8 ("\xe2\x98\x85 BEST OF  (the ones producers load most)"));
    EXPECT_EQ (countPresetItems (best), 86);
    int presetsBefore = 0, breaks = 0;
    for (size_t i = 0; i < best.size(); ++i)
    {
        if (best[i].breakAfter)
        {
            ++breaks;
            EXPECT_EQ (presetsBefore + 1, 48);
            ASSERT_LT (i + 1, best.size());
            EXPECT_TRUE (best[i + 1].header);
            EXPECT_EQ (best[i + 1].text, "DRUMS");
        }
        if (! best[i].header)
            ++presetsBefore;
    }
    EXPECT_EQ (breaks, 1);
    EXPECT_TRUE (findItem (items, juce::String::fromUTF8 ("\xe2\x98\x85 BEST OF"))->ticked);

    struct Group { const char* name; int n; };
    for (const auto& g : { Group { "LO-FI + VINTAGE", 848 }, Group { "MOVEMENT", 254 }, Group { "SPACE + ECHO", 436 },
                           Group { "GLITCH + CHOPS", 551 }, Group { "DRUMS", 96 }, Group { "808 + BASS", 67 },
                           Group { "VOCALS", 342 }, Group { "GUITAR + KEYS", 206 } })
    {
        const juce::String title = juce::String (g.name) + "  (" + juce::String (g.n) + ")";
        const auto* item = findItem (items, title);
        ASSERT_NE (item, nullptr) << title;
        EXPECT_EQ (item->text, title);
        EXPECT_EQ (item->ticked, juce::String (g.name) == "LO-FI + VINTAGE") << title;
    }
    EXPECT_EQ (findItem (items, "PACKS  ("), nullptr);
    EXPECT_EQ (findItem (items, "MY PRESETS + FOLDERS"), nullptr);

    const auto lofi = subItems (items, "LO-FI + VINTAGE  (848)");
    const auto* dusty = findItem (lofi, "MAKE IT DUSTY  206");
    ASSERT_NE (dusty, nullptr);
    EXPECT_TRUE (dusty->ticked);
    const auto dustyItems = itemsOf (*dusty->sub);
    ASSERT_EQ (dustyItems.size(), 206u);
    std::vector<int> columnEnds;
    for (size_t i = 0; i < dustyItems.size(); ++i)
        if (dustyItems[i].breakAfter)
            columnEnds.push_back ((int) i + 1);
    EXPECT_EQ (columnEnds, (std::vector<int> { 30, 60, 90, 120, 150, 180 }));
    EXPECT_EQ (dustyItems[0].text.compareNatural (dustyItems[1].text) <= 0, true);
    int ticked = 0;
    for (const auto& i : dustyItems)
        ticked += i.ticked ? 1 : 0;
    EXPECT_EQ (ticked, 1);
}

TEST_F (PresetBarMenu, ColumnSplits)
{
    EXPECT_TRUE (presetMenuColumnBreaks (36).empty());
    EXPECT_EQ (presetMenuColumnBreaks (37), (std::vector<int> { 19 }));
    EXPECT_EQ (presetMenuColumnBreaks (61), (std::vector<int> { 21, 42 }));
    EXPECT_EQ (presetMenuColumnBreaks (100), (std::vector<int> { 25, 50, 75 }));
    EXPECT_EQ (presetMenuColumnBreaks (206).size(), 6u);

    for (int i = 1; i <= 37; ++i)
        writeUser ("Folder Preset " + juce::String (i), "BIG", 0, 0, "MY FOLDERS/BIG");
    const auto items = menuItems();
    const auto mine = subItems (items, "MY PRESETS + FOLDERS  (37)");
    const auto big = subItems (mine, "BIG  37");
    ASSERT_EQ (big.size(), 37u);
    EXPECT_TRUE (big[18].breakAfter);
    EXPECT_EQ (big[0].text, "Folder Preset 1");
    EXPECT_EQ (big[9].text, "Folder Preset 10"); // natural order
}

TEST_F (PresetBarMenu, VocalListsPacksAndMyPresets)
{
    auto items = menuItems();
    auto vocals = subItems (items, "VOCALS  (342)");
    auto mains = subItems (vocals, "ALL VOCAL MAINS");
    EXPECT_EQ (countPresetItems (mains), 100);
    EXPECT_NE (findItem (mains, "POP VOCAL CHAIN"), nullptr);
    EXPECT_TRUE (findItem (mains, "POP VOCAL CHAIN")->header);
    EXPECT_EQ (findItem (vocals, "ALL VOCAL ADLIBS"), nullptr);
    ASSERT_GE (vocals.size(), 2u);
    EXPECT_TRUE (vocals[1].separator);

    // No user presets: the note before the last separator, then the three items.
    const int n = (int) items.size();
    ASSERT_GE (n, 6);
    EXPECT_TRUE (items[(size_t) n - 6].separator);
    EXPECT_EQ (items[(size_t) n - 5].id, -1);
    EXPECT_EQ (items[(size_t) n - 5].text, "MY PRESETS: press SAVE to add your own");
    EXPECT_FALSE (items[(size_t) n - 5].enabled);
    EXPECT_TRUE (items[(size_t) n - 4].separator);
    EXPECT_EQ (items[(size_t) n - 3].id, 100006);
    EXPECT_EQ (items[(size_t) n - 3].text, "PACKS: new preset packs (try before you buy)");
    EXPECT_EQ (items[(size_t) n - 2].id, 100001);
    EXPECT_EQ (items[(size_t) n - 2].text, "Open my presets folder");
    EXPECT_EQ (items[(size_t) n - 1].id, 100005);
    EXPECT_EQ (items[(size_t) n - 1].text, "Get paid to post TORVELIN.");

    writeUser ("Soul Ad 1", "VOX SOUL ADLIBS", 7);
    writeUser ("Soul Main 1", "VOX SOUL MAINS", 7);
    writeUser ("Pack One", "SOME PACK", 0, 4, "PACKS/SOME PACK");
    writeUser ("a copy", "PACKED FOLDER", 0, 9, "MY FOLDERS/PACKED FOLDER");
    writeUser ("b own", "PACKED FOLDER", 0, 0, "MY FOLDERS/PACKED FOLDER");
    writeUser ("Mine");
    items = menuItems();
    vocals = subItems (items, "VOCALS  (344)"); // the VOX categories are vocal ones
    const auto adlibs = subItems (vocals, "ALL VOCAL ADLIBS");
    ASSERT_EQ (adlibs.size(), 2u);
    EXPECT_TRUE (adlibs[0].header);
    EXPECT_EQ (adlibs[0].text, "SOUL");
    EXPECT_EQ (adlibs[1].text, "Soul Ad 1");
    mains = subItems (vocals, "ALL VOCAL MAINS");
    EXPECT_EQ (countPresetItems (mains), 101);
    const auto* soulMain = findItem (mains, "Soul Main 1");
    ASSERT_NE (soulMain, nullptr);
    EXPECT_TRUE ((soulMain - 1)->header);
    EXPECT_EQ ((soulMain - 1)->text, "SOUL");

    const auto packs = subItems (items, "PACKS  (3)");
    EXPECT_NE (findItem (packs, "SOME PACK  1"), nullptr);
    EXPECT_NE (findItem (packs, "PACKED FOLDER  2"), nullptr);
    EXPECT_NE (findItem (vocals, "VOX SOUL ADLIBS  1"), nullptr);
    const auto mine = subItems (items, "MY PRESETS + FOLDERS  (1)");
    EXPECT_NE (findItem (mine, "MY PRESETS  1"), nullptr);
    EXPECT_EQ (findItem (items, "MY PRESETS: press SAVE"), nullptr);
}

TEST_F (PresetBarMenu, FolderSubMenuHoldsFourHundredFolders)
{
    for (int i = 0; i < 401; ++i)
        ASSERT_TRUE (presetFoldersRoot().getChildFile ("F" + juce::String (i)).createDirectory());
    load ("Cubie Tape");
    const auto folders = subItems (menuItems(), "+ ADD \"CUBIE TAPE\"");
    ASSERT_EQ (folders.size(), 402u);
    EXPECT_EQ (folders.front().id, 101000);
    EXPECT_EQ (folders.front().text, "F0");
    EXPECT_EQ (folders[399].id, 101399);
    EXPECT_TRUE (folders[400].separator);
    EXPECT_EQ (folders[401].id, 100999);
    EXPECT_EQ (folders[401].text, "+ NEW FOLDER...");
}

TEST_F (PresetBarMenu, ResultsActOnWhatTheMenuShowed)
{
    RecordingOpener opener;
    writeUser ("b user");
    writeUser ("c user");
    load ("Cubie Tape");
    auto shown = menu();
    const int cIndex = 2801;
    ASSERT_EQ ((*shown.list)[cIndex].name, "c user");

    // A preset that sorts first joins the list before the choice arrives.
    writeUser ("a user");
    bar->rebuildPresetList();
    events.clear();
    bar->handlePresetMenuResult (cIndex + 1, shown);
    EXPECT_EQ (processor->presetName, "c user");
    EXPECT_EQ (count ("preset"), 1);

    for (int id : { 0, -1, -3, 99999, 2804, 100003, 101450, 102000 })
    {
        bar->handlePresetMenuResult (id, shown);
        EXPECT_EQ (processor->presetName, "c user") << id;
    }

    events.clear();
    const auto historyBefore = readForYou().kept.size() + readForYou().skipped.size();
    bar->handlePresetMenuResult (100000, shown);
    EXPECT_EQ (processor->presetName, "INIT");
    EXPECT_EQ (bar->nameButton.getButtonText(), "INIT");
    EXPECT_EQ (count ("preset"), 0);
    EXPECT_EQ (readForYou().kept.size() + readForYou().skipped.size(), historyBefore);

    setSetting ("preset_view", "list");
    bar->handlePresetMenuResult (100002, shown);
    EXPECT_EQ (getSetting ("preset_view", juce::var()).toString(), "grid");

    bar->handlePresetMenuResult (100001, shown);
    bar->handlePresetMenuResult (100005, shown);
    ASSERT_EQ (opener.opened.size(), 2);
    EXPECT_EQ (opener.opened[0], userPresetsFolder().getFullPathName());
    EXPECT_EQ (opener.opened[1], serviceBaseAddress() + "/partners");

    // PACKS is built and does nothing yet.
    bar->handlePresetMenuResult (100006, shown);
    EXPECT_EQ (bar->packStore, nullptr);
}

TEST_F (PresetBarMenu, FolderResultsActOnTheFoldersShown)
{
    for (const char* f : { "B", "C" })
        presetFoldersRoot().getChildFile (f).createDirectory();
    load ("Cubie Tape");
    auto shown = menu();
    ASSERT_EQ (shown.folders.size(), 2);

    presetFoldersRoot().getChildFile ("A").createDirectory();
    bar->handlePresetMenuResult (101001, shown);
    EXPECT_TRUE (presetFoldersRoot().getChildFile ("C").getChildFile ("Cubie Tape.torvelin").existsAsFile());
    EXPECT_FALSE (presetFoldersRoot().getChildFile ("B").getChildFile ("Cubie Tape.torvelin").existsAsFile());
    EXPECT_EQ (count ("click", "FOLDER ADD"), 1);

    presetFoldersRoot().getChildFile ("B").deleteRecursively();
    bar->handlePresetMenuResult (101000, shown);
    EXPECT_FALSE (presetFoldersRoot().getChildFile ("B").exists());
    EXPECT_EQ (count ("click", "FOLDER ADD"), 1);
}

#if ! defined (_WIN32)
TEST_F (PresetBarMenu, PresetsFolderWithAHostileNameReachesTheOpenerAsOneArgument)
{
    FakeXdgOpen fake;
    const auto marker = fake.dir.getChildFile ("X");
    const auto hostile = fake.dir.getChildFile ("P $(touch " + marker.getFullPathName() + ") \"q\" `id`");
    ASSERT_TRUE (hostile.createDirectory());
    setDataFolderBaseForTesting (hostile);
    const auto folder = userPresetsFolder();
    ASSERT_TRUE (folder.isDirectory());
    bar->handlePresetMenuResult (100001, menu());
    const auto lines = fake.waitForCall (1);
    setDataFolderBaseForTesting (base);
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], "[" + folder.getFullPathName() + "]");
    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (noZombieChildren());
}
#endif

//==============================================================================
TEST_F (PresetBarTest, SaveDialogResults)
{
    EXPECT_EQ (bar->saveDialogInitialName(), "My Preset");
    load ("Cubie Tape");
    EXPECT_EQ (bar->saveDialogInitialName(), "Cubie Tape");

    bar->saveDialogClosed (1, "  A/B: test?  ");
    const auto file = presets().getChildFile ("AB test.torvelin");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (readPresetFile (file)->name, "A/B: test?");
    EXPECT_EQ (processor->presetName, "A/B: test?");
    EXPECT_EQ (bar->nameButton.getButtonText(), "A/B: TEST?");
    EXPECT_EQ (bar->nameButton.category, "MY PRESETS");
    EXPECT_GE (bar->currentIndex(), 2800);

    for (auto [result, text] : { std::pair<int, const char*> { 1, "   " }, { 0, "Cancelled" }, { 1, "" } })
    {
        bar->saveDialogClosed (result, text);
        EXPECT_EQ (processor->presetName, "A/B: test?");
    }
    EXPECT_EQ (loadUserPresets().size(), 1u);
    EXPECT_TRUE (notices.isEmpty());

    // A name no file may have: nothing written, nothing changed, and the user hears of it.
    bar->saveDialogClosed (1, "CON");
    EXPECT_EQ (loadUserPresets().size(), 1u);
    EXPECT_EQ (processor->presetName, "A/B: test?");
    ASSERT_EQ (notices.size(), 1);
    EXPECT_EQ (notices[0], "NOT SAVED|TORVELIN couldn't write that preset. Try another name.");
}

TEST_F (PresetBarTest, NewFolderAndToggleFolder)
{
    load ("Cubie Tape");
    EXPECT_EQ (bar->newFolderMessage(), "Name your folder (808s, dark loops, client mixes...). \"CUBIE TAPE\" goes in first. It "
                                        "shows up as its own folder in the preset menu. Add more with the heart.");
    bar->newFolderDialogClosed (1, "  chill  ");
    const auto copy = presetFoldersRoot().getChildFile ("CHILL").getChildFile ("Cubie Tape.torvelin");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (readPresetFile (copy)->category, "CHILL");
    EXPECT_EQ (count ("click", "NEW FOLDER"), 1);
    EXPECT_EQ (bar->currentIndex(), 0);

    bar->newFolderDialogClosed (1, juce::String::repeatedString ("x", 40));
    EXPECT_TRUE (presetFoldersRoot().getChildFile (juce::String::repeatedString ("X", 32)).isDirectory());
    bar->newFolderDialogClosed (1, "   ");
    bar->newFolderDialogClosed (0, "cancelled");
    EXPECT_FALSE (presetFoldersRoot().getChildFile ("CANCELLED").exists());
    EXPECT_EQ (count ("click", "NEW FOLDER"), 2);

    // Twice: written, then gone again.
    const auto handMade = presetFoldersRoot().getChildFile ("chill mix");
    ASSERT_TRUE (handMade.createDirectory());
    events.clear();
    bar->toggleFolder (handMade);
    const auto inHandMade = handMade.getChildFile ("Cubie Tape.torvelin");
    EXPECT_TRUE (inHandMade.existsAsFile());
    EXPECT_EQ (readPresetFile (inHandMade)->category, "chill mix");
    juce::Array<juce::File> folders;
    const auto folderItems = itemsOf (bar->buildFolderMenu (folders));
    const auto* ticked = findItem (folderItems, "chill mix");
    ASSERT_NE (ticked, nullptr);
    EXPECT_TRUE (ticked->ticked);
    bar->toggleFolder (handMade);
    EXPECT_FALSE (inHandMade.exists());
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].second, "FOLDER ADD");
    EXPECT_EQ (events[1].second, "FOLDER REMOVE");

    // By index, as listed now.
    bar->toggleFolder (folders.indexOf (handMade));
    EXPECT_TRUE (inHandMade.existsAsFile());
    bar->toggleFolder (99);

    processor->presetName = "INIT";
    events.clear();
    bar->toggleFolder (handMade);
    bar->newFolderDialogClosed (1, "init folder");
    EXPECT_TRUE (events.empty());
    EXPECT_FALSE (presetFoldersRoot().getChildFile ("INIT FOLDER").exists());
}

TEST_F (PresetBarTest, AFolderCopyOfAPackPresetKeepsItsPack)
{
    writeUser ("Pack One", "SOME PACK", 0, 4, "PACKS/SOME PACK");
    bar->rebuildPresetList();
    processor->presetName = "Pack One";
    EXPECT_EQ (bar->captureForFolder().pack, 4);
    bar->newFolderDialogClosed (1, "mine");
    EXPECT_EQ (readPresetFile (presetFoldersRoot().getChildFile ("MINE").getChildFile ("Pack One.torvelin"))->pack, 4);
}

//==============================================================================
TEST_F (PresetBarTest, LikePopUp)
{
    bar->likeClicked();
    EXPECT_TRUE (readLikes().isEmpty());
    EXPECT_TRUE (events.empty());
    EXPECT_FALSE (bar->setLiked (true));

    load ("Cubie Tape");
    ASSERT_TRUE (bar->setLiked (true));
    EXPECT_TRUE (isLiked ("Cubie Tape"));
    EXPECT_TRUE (bar->likedFlag);
    EXPECT_EQ (count ("click", "LIKE"), 1);

    juce::Array<juce::File> folders;
    auto items = itemsOf (bar->buildLikeMenu (folders));
    ASSERT_EQ (items.size(), 5u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, juce::String::fromUTF8 ("\xe2\x99\xa5 SAVED TO LIKED"));
    EXPECT_EQ (items[1].id, 102000);
    EXPECT_EQ (items[1].text, "Unlike");
    EXPECT_TRUE (items[2].separator);
    EXPECT_EQ (items[3].text, "ALSO PUT IT IN A FOLDER");
    EXPECT_EQ (items[4].id, 100999);

    const auto chill = presetFoldersRoot().getChildFile ("CHILL");
    ASSERT_TRUE (savePresetToFolder (bar->captureForFolder(), chill));
    items = itemsOf (bar->buildLikeMenu (folders));
    ASSERT_EQ (items.size(), 7u);
    EXPECT_EQ (items[4].id, 101000);
    EXPECT_TRUE (items[4].ticked);
    EXPECT_TRUE (items[5].separator);
    EXPECT_EQ (items[6].id, 100999);

    bar->likeMenuChosen (0, folders); // dismissed
    EXPECT_TRUE (isLiked ("Cubie Tape"));
    bar->likeMenuChosen (101000, folders);
    EXPECT_FALSE (chill.getChildFile ("Cubie Tape.torvelin").exists());
    bar->likeMenuChosen (101001, folders);

    bar->likeMenuChosen (102000, folders);
    EXPECT_FALSE (isLiked ("Cubie Tape"));
    EXPECT_FALSE (bar->likedFlag);
    EXPECT_EQ (count ("click", "UNLIKE"), 1);
}

//==============================================================================
namespace
{
    struct FeedbackRig : ::testing::Test
    {
        ScopedService service;
        std::optional<TorvelinProcessor> processor;
        std::unique_ptr<PresetBar> bar;

        FeedbackRig()
        {
            processor.emplace();
            bar = std::make_unique<PresetBar> (*processor);
        }

        juce::String sentContent (int i = 0)
        {
            const auto requests = service.server.requests();
            if ((int) requests.size() <= i)
                return {};
            return juce::JSON::parse (requests[(size_t) i].bodyText()).getProperty ("content", {}).toString();
        }

        juce::String text() const { return bar->feedbackButton.getButtonText(); }
    };

    LoopbackServer::Route answer (int status)
    {
        LoopbackServer::Route r;
        r.status = status;
        return r;
    }
}

TEST_F (FeedbackRig, TheMessageAndItsFooter)
{
    service.server.route ("/webhook", answer (204));
    processor->presetName = "Cubie Tape";
    bar->feedbackDialogClosed (1, "DJ One", " hi\nthere ");
    EXPECT_EQ (text(), "SENDING...");
    ASSERT_TRUE (service.waitFor ([&] { return text() == "SENT, THANKS"; }));
    EXPECT_EQ (sentContent(), "**DJ One**  \nhi\nthere\n\n`TORVELIN " + juce::String (JucePlugin_VersionString) + " | "
                                  + juce::SystemStats::getOperatingSystemName() + " | " + juce::PluginHostType().getHostDescription()
                                  + " | preset: Cubie Tape`");
    EXPECT_TRUE (juce::String (JucePlugin_VersionString).isNotEmpty());
    ASSERT_TRUE (service.waitFor ([&] { return text() == "FEEDBACK"; }, 4000));

    EXPECT_TRUE (bar->feedbackText ("  ", "x").startsWith ("**anonymous**  \n"));
}

TEST_F (FeedbackRig, BlanksAndCancelSendNothing)
{
    service.server.route ("/webhook", answer (204));
    bar->feedbackDialogClosed (1, "me", " \n \n ");
    bar->feedbackDialogClosed (0, "me", "a real message");
    pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (service.server.requestCount(), 0);
    EXPECT_EQ (text(), "FEEDBACK");
}

TEST_F (FeedbackRig, FailuresShowNotSentAndTwoSendsMakeTwoRequests)
{
    service.server.route ("/webhook", answer (500));
    bar->feedbackDialogClosed (1, "", "one");
    ASSERT_TRUE (service.waitFor ([&] { return text() == "NOT SENT (OFFLINE?)"; }));

    web::setFeedbackWebhookUrlForTesting ({});
    bar->feedbackButton.setButtonText ("FEEDBACK");
    bar->feedbackDialogClosed (1, "", "two");
    ASSERT_TRUE (service.waitFor ([&] { return text() == "NOT SENT (OFFLINE?)"; }));

    web::setFeedbackWebhookUrlForTesting (service.server.baseAddress() + "/webhook");
    service.server.route ("/webhook", answer (204));
    bar->feedbackDialogClosed (1, "", "three");
    bar->feedbackDialogClosed (1, "", "four");
    EXPECT_TRUE (service.waitForRequests (3));
    EXPECT_TRUE (service.waitUntilIdle());
    EXPECT_EQ (service.server.requestCount(), 3);
}

TEST_F (FeedbackRig, ABarDeletedWhileSendingIsLeftAlone)
{
    auto slow = answer (204);
    slow.delayMs = 200;
    service.server.route ("/webhook", slow);
    bar->feedbackDialogClosed (1, "", "bye");
    bar.reset();
    EXPECT_TRUE (service.waitUntilIdle());
    pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (service.server.requestCount(), 1);
}

//==============================================================================
// The dialogs on screen: what they show, and their handlers once the bar is gone.
namespace
{
    class GuiPresetDialogs : public PresetBarTest
    {
    protected:
        void SetUp() override
        {
            if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
                GTEST_SKIP() << "no display";
            native::ignoreXErrors();
            PresetBarTest::SetUp();
        }

        static juce::StringArray buttonTexts (juce::AlertWindow& w)
        {
            juce::StringArray texts;
            for (auto* child : w.getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child))
                    texts.add (b->getButtonText());
            return texts;
        }

        // The message, as the window tells assistive technology after its title.
        static juce::String messageOf (juce::AlertWindow& w)
        {
            for (auto* child : w.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    return label->getText().fromFirstOccurrenceOf (w.getName() + ". ", false, false);
            return {};
        }
    };
}

TEST_F (GuiPresetDialogs, SaveDialogShowsAndSaves)
{
    load ("Cubie Tape");
    auto* w = bar->openSaveDialog();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getName(), "SAVE PRESET");
    EXPECT_EQ (messageOf (*w), juce::String ("Name this cube position + settings."));
    EXPECT_EQ (w->getTextEditorContents ("name"), "Cubie Tape");
    EXPECT_EQ (buttonTexts (*w), juce::StringArray ({ "SAVE", "CANCEL" }));
    if (w->getPeer() != nullptr && w->getPeer()->isFocused())
    {
        EXPECT_TRUE (w->getTextEditor ("name")->hasKeyboardFocus (false)); // typing goes into the name
    }
    w->getTextEditor ("name")->setText ("Mine");
    w->exitModalState (1);
    OverlayRig::runMessages (50);
    EXPECT_EQ (processor->presetName, "Mine");
    EXPECT_TRUE (presets().getChildFile ("Mine.torvelin").existsAsFile());
}

TEST_F (GuiPresetDialogs, NewFolderDialogFromTheMenuAndABarGoneMeanwhile)
{
    load ("Cubie Tape");
    bar->handlePresetMenuResult (100999, menu());
    auto* w = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getName(), "NEW FOLDER");
    EXPECT_EQ (messageOf (*w), bar->newFolderMessage());
    EXPECT_EQ (w->getTextEditorContents ("name"), "");
    EXPECT_EQ (buttonTexts (*w), juce::StringArray ({ "MAKE IT", "CANCEL" }));
    w->getTextEditor ("name")->setText ("gone");
    bar.reset();
    w->exitModalState (1);
    OverlayRig::runMessages (50);
    EXPECT_FALSE (presetFoldersRoot().getChildFile ("GONE").exists());
}

TEST_F (GuiPresetDialogs, FeedbackDialogShows)
{
    auto* w = bar->openFeedbackDialog();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getName(), "BETA FEEDBACK");
    EXPECT_EQ (messageOf (*w), juce::String ("What's fire, what's broken, what's confusing? Goes straight to the TORVELIN Discord."));
    EXPECT_EQ (w->getTextEditorContents ("who"), "");
    EXPECT_EQ (buttonTexts (*w), juce::StringArray ({ "SEND", "CANCEL" }));
    juce::TextEditor* message = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* te = dynamic_cast<juce::TextEditor*> (child); te != nullptr && te->getName() == "msg")
                message = te;
            find (*child);
        }
    };
    find (*w);
    ASSERT_NE (message, nullptr);
    EXPECT_TRUE (message->isMultiLine());
    EXPECT_TRUE (message->getReturnKeyStartsNewLine());
    EXPECT_EQ (message->getWidth(), 420);
    EXPECT_EQ (message->getHeight(), 140);
    // Escape is CANCEL: nothing sent.
    w->exitModalState (0);
    OverlayRig::runMessages (50);
    EXPECT_EQ (bar->feedbackButton.getButtonText(), "FEEDBACK");
}

//==============================================================================
// The glyphs the theme fonts lack come from the fallback.
class PresetBarGlyphs : public OverlayRig
{
};

TEST_F (PresetBarGlyphs, ArrowsAndHeartHaveInkInThePictureFontThemes)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    auto e = open();
    auto& bar = *e->presetBar;
    for (int theme : { (int) themeVector, (int) themeRetro, (int) themeSketch })
    {
        setTheme (theme);
        e->applyTheme();
        for (auto* b : { &bar.previousButton, &bar.nextButton })
        {
            const auto text = b->getButtonText();
            const auto with = paintAlone (*b);
            b->setButtonText ({});
            const auto without = paintAlone (*b);
            b->setButtonText (text);
            int differing = 0;
            for (int y = 0; y < with.getHeight(); ++y)
                for (int x = 0; x < with.getWidth(); ++x)
                    differing += with.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
            EXPECT_GT (differing, 15) << theme << " " << text;
        }
        EXPECT_GT (inkedPixels (paintAlone (bar.heartButton)), 15) << theme;
    }
}
