// The pack store window: its layout, sections, chips, keys, the timer's repaints, the detail page
// and its animation, GET IT, and the preset bar's side.
#include "support/OnlineRig.h"
#include "support/PaintRig.h"
#include "support/RecordingOpener.h"
#include "support/RepaintCounter.h"

#include "online/CubeImageCache.h"
#include "online/PackStore.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/PresetBar.h"

#include <gtest/gtest.h>

namespace
{
using namespace torvelin;
using R = juce::Rectangle<int>;

// Builds one pack as JSON text with a free choice of id. As more is pasted in after the buy link,
// it has to begin with a comma.
juce::String packJson (int n, const juce::String& id, const juce::String& more = {})
{
    return "{\"n\":" + juce::String (n) + ",\"id\":\"" + id + "\",\"name\":\"Pack " + juce::String (n) + "\",\"buy\":\"https://"
           + trustedDomain() + "/buy/" + id + "\"" + more + "}";
}

// Gives the store tests a loopback service, a recorder for opened links and a list of usage
// events. A test writes its catalogue first and then calls open(), so the store has its packs
// before the first layout.
struct StoreTest : ::testing::Test
{
    test::ScopedService service;
    test::RecordingOpener opener;
    std::vector<std::pair<juce::String, juce::String>> events;

    StoreTest()
    {
        usage::setTrackSinkForTesting ([this] (const juce::String& e, const juce::String& d) { events.push_back ({ e, d }); });
        // Every cube picture is known to have none: no picture requests.
        for (int i = 0; i < 40; ++i)
            packs::cubeImageCache().images["p" + juce::String (i)] = {};
    }

    // A catalogue the store receives inside its constructor.
    void catalogue (const juce::StringArray& packs)
    {
        // A failed ASSERT here leaves this helper but not the test that called it.
        ASSERT_TRUE (dataFolder().createDirectory());
        ASSERT_TRUE (dataFolder().getChildFile ("packs-test.json").replaceWithText ("{\"packs\":[" + packs.joinIntoString (",") + "]}"));
    }

    // Numbers start at 1 because 0 is not a valid pack number, while ids start at 0. So "p3" is
    // the fourth pack, has number 4 and is named "Pack 4".
    static juce::StringArray plainPacks (int count, const juce::String& more = {})
    {
        juce::StringArray list;
        for (int i = 0; i < count; ++i)
            list.add (packJson (i + 1, "p" + juce::String (i), more));
        return list;
    }

    std::unique_ptr<PackStore> open (int width = 1080, int height = 860)
    {
        auto store = std::make_unique<PackStore>();
        // Setting the size lays the window out. The default is the editor's own size, on which the
        // positions in these tests rest.
        store->setSize (width, height);
        return store;
    }

    static shop::Weekly shelfOf (const juce::StringArray& ids)
    {
        shop::Weekly w;
        w.ok = true;
        w.week = 7;
        // Three days and one hour from now. The extra hour keeps the title at 3 DAYS although some
        // time passes before it is made.
        w.ends = juce::Time::currentTimeMillis() + 3 * 86400000LL + 3600000LL;
        w.shelf = ids;
        return w;
    }

    // Finds a section by the start of its title, since the rest varies with counts and days. Null
    // if there is none. The pointer leads into the store's own list, so do not keep it once the
    // sections are rebuilt.
    static const PackStore::SectionHeader* section (const PackStore& s, const juce::String& start)
    {
        for (const auto& h : s.sections)
            if (h.title.startsWith (start))
                return &h;
        return nullptr;
    }
};

TEST_F (StoreTest, LayoutAtTheEditorsSize)
{
    catalogue (plainPacks (7));
    auto store = open();
    EXPECT_EQ (store->closeButton.getBounds(), R (1012, 22, 40, 40));
    EXPECT_EQ (store->viewport.getBounds(), R (0, 138, 1080, 664));
    EXPECT_EQ (store->statusArea, R (28, 814, 1024, 34));
    ASSERT_EQ (store->tiles.size(), 7);
    EXPECT_EQ (store->tiles[0]->getBounds(), R (28, 38, 193, 257));
    // The viewport starts at 138 and the first tile at 38 inside it, which makes 176 in the
    // window.
    EXPECT_EQ (store->getLocalArea (&store->grid, store->tiles[0]->getBounds()).getPosition(), juce::Point<int> (28, 176));
    // Five tiles of 193 with gaps of 14 take 1021 of the 1024 available, so the sixth starts a
    // second row. Rows are 257 + 14 = 271 apart.
    EXPECT_EQ (store->tiles[5]->getBounds(), R (28, 38 + 271, 193, 257));
    EXPECT_TRUE (store->status.isEmpty()) << "a known catalogue: no loading frame";
    EXPECT_EQ (store->tiles[0]->getTooltip(), "Tap to hear Pack 1");
    // The weekly shelf is asked for on a web thread of its own, so only the catalogue counts here.
    for (const auto& request : service.server.requests())
        EXPECT_NE (request.path(), "/packs.json") << "a known catalogue is not asked for";

    struct Case { int width, columns; };
    // The limits fit (width - 56 + 14) / 204 rounded down, but at least 3. Width 857 gives 815 /
    // 204 = 3 and 858 gives 816 / 204 = 4, while 300 would give 1 and is raised to 3.
    for (const auto& c : { Case { 857, 3 }, Case { 858, 4 }, Case { 1061, 4 }, Case { 1062, 5 }, Case { 300, 3 } })
    {
        store->setSize (c.width, 860);
        int inFirstRow = 0;
        // Tiles in the first row share the top edge of the first tile. The seven packs are enough
        // to fill the widest row tested.
        for (auto* t : store->tiles)
            inFirstRow += t->getY() == store->tiles[0]->getY() ? 1 : 0;
        EXPECT_EQ (inFirstRow, c.columns) << c.width;
    }
}

TEST_F (StoreTest, StatusTexts)
{
    {
        // An empty catalogue is a valid answer, so the text promises more packs and does not
        // report a failure.
        catalogue ({});
        auto store = open();
        EXPECT_EQ (store->status, "MORE PACKS DROPPING SOON.");
    }
    dataFolder().getChildFile ("packs-test.json").deleteFile();
    // Forgets the catalogue held from the block above. Without this the next store would be
    // answered at once and would not ask the server.
    packs::resetForTesting();
    test::LoopbackServer::Route slow;
    slow.status = 500;
    // Keeps the answer away long enough for the loading text to be seen.
    slow.delayMs = 300;
    service.server.route ("/packs.json", slow);
    auto store = open();
    EXPECT_EQ (store->status, "LOADING PACKS...");
    ASSERT_TRUE (service.waitFor ([&] { return store->status != "LOADING PACKS..."; }));
    EXPECT_EQ (store->status, "CAN'T REACH THE STORE. CHECK YOUR INTERNET.");
    EXPECT_TRUE (store->sections.empty());
    EXPECT_TRUE (store->chipTexts().isEmpty());
}

TEST_F (StoreTest, SectionsWeeklyShelfAndTheirTitles)
{
    auto list = plainPacks (6);
    list.add (packJson (20, "drums-kit", ",\"price\":\"$9.99\""));
    // Gives the second pack the only price outside the kits. The first pack has none, so the ANY
    // PACK chip has to look further than the first entry.
    list.set (1, packJson (2, "p1", ",\"price\":\"$4.99\""));
    catalogue (list);
    auto store = open();
    ASSERT_EQ (store->sections.size(), 2u);
    EXPECT_EQ (store->sections[0].title, juce::String::fromUTF8 ("GENRE KITS \xc2\xb7 4 PACKS IN 1"));
    EXPECT_EQ (store->sections[1].title, "EVERY PACK");
    // One kit row, then 6 packs in two rows of 5: 30 + 2 x 271 + 10.
    EXPECT_EQ (store->sections[1].y, 8 + 30 + 271 + 10);
    EXPECT_EQ (store->grid.getHeight(), store->sections[1].y + 30 + 2 * 271 + 10 + 20);

    // The chips: the first non-kit price and the first kit price.
    const auto chips = store->chipTexts();
    ASSERT_EQ (chips.size(), 2);
    EXPECT_EQ (chips[0], juce::String::fromUTF8 ("ANY PACK \xc2\xb7 $4.99"));
    EXPECT_EQ (chips[1], juce::String::fromUTF8 ("GENRE KITS \xc2\xb7 $9.99"));
    const auto boxes = store->chipBounds();
    // Letters are set one pixel apart, so a chip's text is its plain width plus one for each
    // character. The chip adds 26 to that, and a gap of 10 leads to the next, hence the 36 below.
    const int tw = juce::roundToInt (storeFont (12.5f).getStringWidthFloat (chips[0]) + (float) chips[0].length());
    EXPECT_EQ (boxes[0], R (28, 100, tw + 26, 30));
    EXPECT_EQ (boxes[1].getX(), 28 + tw + 36);

    // A kit on the shelf stays with the kits; unmatched ids make no section.
    store->weeklyAnswered (shelfOf ({ "drums-kit", "nothing-here" }));
    EXPECT_EQ (section (*store, "FREE THIS WEEK"), nullptr);
    store->weeklyAnswered (shelfOf ({ "p3", "drums-kit" }));
    const auto* free = section (*store, "FREE THIS WEEK");
    ASSERT_NE (free, nullptr);
    // The kit on the shelf is not counted, so two ids still give PICK 1.
    EXPECT_EQ (free->title, juce::String::fromUTF8 ("FREE THIS WEEK \xc2\xb7 PICK 1 \xc2\xb7 NEW PICKS IN 3 DAYS"));
    EXPECT_EQ (free->y, 8);
    // Tiles keep the order of the catalogue and only their places change: index 3 is still p3, now
    // at the top in the free section.
    EXPECT_EQ (store->tiles[3]->getBounds().getPosition(), juce::Point<int> (28, 38));
    EXPECT_EQ (store->sections.size(), 3u);
}

TEST_F (StoreTest, TheFreeSectionRequestScrollsOnceWhenTheSectionArrives)
{
    catalogue (plainPacks (30));
    auto store = open();
    store->showFreeRequest = true;
    store->viewport.setViewPosition (0, 600);
    store->timerCallback();
    // The request waits for a free section and does not move the view until there is one.
    EXPECT_TRUE (store->showFreeRequest) << "no free section yet";
    EXPECT_EQ (store->viewport.getViewPositionY(), 600);

    store->weeklyAnswered (shelfOf ({ "p20" }));
    EXPECT_FALSE (store->showFreeRequest);
    // The free section is the first one and starts at 8, so this scrolls to the very top.
    EXPECT_EQ (store->viewport.getViewPositionY(), section (*store, "FREE THIS WEEK")->y - 8);

    store->viewport.setViewPosition (0, 600);
    // The same answer again must not pull the view away from where the user has scrolled since.
    store->weeklyAnswered (shelfOf ({ "p20" }));
    EXPECT_EQ (store->viewport.getViewPositionY(), 600) << "once";

    // Asked after everything answered (the free pack card sets it after the first layout): the next tick.
    store->showFreeRequest = true;
    store->timerCallback();
    EXPECT_FALSE (store->showFreeRequest);
    EXPECT_EQ (store->viewport.getViewPositionY(), 0);
}

TEST_F (StoreTest, EscapeClosesThePageThenTheStoreAndOtherKeysPassOn)
{
    catalogue (plainPacks (3));
    auto store = open();
    int closes = 0;
    store->onClose = [&] { ++closes; };
    store->openDetail (1);
    ASSERT_TRUE (store->detail.isVisible());
    EXPECT_TRUE (store->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 0);
    // Escape only sets the target. The page stays visible until the timer has shrunk it, which at
    // 0.25 a tick takes four ticks at most, so eight are ample.
    EXPECT_EQ (store->detailTarget, 0.0f);
    for (int i = 0; i < 8; ++i)
        store->timerCallback();
    EXPECT_FALSE (store->detail.isVisible());
    EXPECT_FALSE (store->scrim.isVisible());
    EXPECT_TRUE (store->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    EXPECT_FALSE (store->keyPressed (juce::KeyPress ('a')));
    // Escape with a modifier is a different key press and is left for others to handle.
    EXPECT_FALSE (store->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    store->closeButton.onClick();
    EXPECT_EQ (closes, 2);
}

TEST_F (StoreTest, TheTimerRepaintsOnlyTilesOnScreen)
{
    catalogue (plainPacks (30));
    auto store = open();
    // The view now covers 700 to 1364. Rows start at 38 and repeat every 271, so the third to
    // fifth rows, at 580, 851 and 1122, are at least partly on screen: 15 tiles of 30.
    store->viewport.setViewPosition (0, 700);
    std::vector<test::RepaintCounter*> counters;
    for (auto* t : store->tiles)
        counters.push_back (&test::countRepaints (*t));
    store->timerCallback();
    const auto visible = store->viewport.getViewArea();
    int repainted = 0;
    for (int i = 0; i < store->tiles.size(); ++i)
    {
        const bool onScreen = store->tiles[i]->getBounds().intersects (visible);
        EXPECT_EQ (counters[(size_t) i]->take() > 0, onScreen) << i;
        repainted += onScreen ? 1 : 0;
    }
    EXPECT_GT (repainted, 0);
    EXPECT_LT (repainted, 30);
    // One tick moves the animation clock on by a thirtieth of a second.
    EXPECT_NEAR (store->clock, 1.0f / 30.0f, 1e-6f);
}

TEST_F (StoreTest, TilesCountLine)
{
    packs::Pack p;
    p.tag = "LOFI";
    // A count of 0 is left out, but the dot before the tag stays.
    EXPECT_EQ (PackStore::Tile::countLine (p), juce::String::fromUTF8 (" \xc2\xb7 LOFI"));
    p.tag = {};
    EXPECT_TRUE (PackStore::Tile::countLine (p).isEmpty());
    p.count = 12;
    p.tag = "TAG";
    EXPECT_EQ (PackStore::Tile::countLine (p), juce::String::fromUTF8 ("12 presets \xc2\xb7 TAG"));
}

TEST_F (StoreTest, DetailGeometryTapAndPreview)
{
    // The second name is far wider than the text column, to test the width limit of a sample
    // button.
    catalogue ({ packJson (1, "p0", ",\"count\":0,\"price\":\"$4.99\",\"names\":[\"A\",\"B\"],\"preview\":[{\"name\":\"First\"},{\"name\":\""
                                       + juce::String::repeatedString ("W", 120) + "\"}]"),
                 packJson (2, "p1") });
    auto store = open();
    std::vector<juce::String> previews;
    store->onPreview = [&] (const PresetData& p) { previews.push_back (p.name); };

    // Opening a pack from its tile also plays its first preview, which accounts for the two events
    // and the one preview expected below.
    store->tiles[0]->onClick();
    // Centred in the window: (1080 - 860) / 2 = 110 and (860 - 520) / 2 = 170.
    EXPECT_EQ (store->detail.getBounds(), R (110, 170, 860, 520));
    const auto g = store->detail.geometry();
    EXPECT_TRUE (g.wide);
    EXPECT_EQ (g.artWidth, 396);
    // A margin of 20 on both sides leaves 396 - 40 = 356 for the cube, which is centred in the
    // height: (520 - 356) / 2 = 82.
    EXPECT_EQ (g.cube, juce::Rectangle<float> (20, 82, 356, 356));
    EXPECT_EQ (g.textLeft, 400);
    EXPECT_EQ (g.textWidth, 434);
    EXPECT_EQ (g.samplesTop, 208);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0], std::make_pair (juce::String ("click"), juce::String ("STORE OPEN p0")));
    EXPECT_EQ (events[1], std::make_pair (juce::String ("click"), juce::String ("PACK TRY p0")));
    ASSERT_EQ (previews.size(), 1u);
    EXPECT_EQ (previews[0], "First");

    // Sample buttons: the long name takes exactly the text column, alone on its row.
    ASSERT_EQ (store->detail.sampleButtons.size(), 2);
    EXPECT_EQ (store->detail.sampleButtons[0]->getBounds().getPosition(), juce::Point<int> (400, 208));
    // One row lower, 208 + 34 = 242, and held to the column width of 434.
    EXPECT_EQ (store->detail.sampleButtons[1]->getBounds(), R (400, 242, 434, 28));
    EXPECT_EQ (store->detail.rows, 2);
    // Comes to 346. The heading moves down with the rows of sample buttons, by 34 for each.
    EXPECT_EQ (store->detail.insideTop(), 62 + 208 + 8 + 2 * 34);
    EXPECT_EQ (store->detail.sampleButtons[1]->getTooltip(), "Hear it: loads this preset into the cube");
    store->detail.sampleButtons[1]->onClick();
    EXPECT_EQ (previews.size(), 2u);

    // GET IT: the pack's trusted page, once.
    EXPECT_EQ (store->detail.getItButton.getButtonText(), juce::String::fromUTF8 ("GET IT \xc2\xb7 $4.99"));
    EXPECT_EQ (store->detail.getItButton.getBounds().getPosition(), juce::Point<int> (400, 172));
    EXPECT_EQ (store->detail.getItButton.getHeight(), 28);
    store->detail.getItButton.onClick();
    ASSERT_EQ (opener.opened.size(), 1);
    EXPECT_EQ (opener.opened[0], "https://" + trustedDomain() + "/buy/p0");
    // The link is changed while the page is open. It is checked again at the click, so the foreign
    // address is not opened and the count stays at 1.
    store->catalogue[0].buyUrl = "https://elsewhere.example/buy";
    store->detail.getItButton.onClick();
    EXPECT_EQ (opener.opened.size(), 1);

    // No previews: no buttons, nothing played, WHAT'S INSIDE at 260.
    store->openDetail (1, true);
    EXPECT_EQ (store->detail.sampleButtons.size(), 0);
    EXPECT_EQ (previews.size(), 2u);
    EXPECT_EQ (store->detail.insideTop(), 260);
    EXPECT_EQ (store->detail.getItButton.getButtonText(), "GET IT");
    // Runs the drawing of a page without previews. The picture itself is not compared.
    test::paintAlone (store->detail);
}

TEST_F (StoreTest, ThePageGrowsInSevenTicksShrinksInFourAndReversesMidWay)
{
    catalogue (plainPacks (3));
    auto store = open();
    store->openDetail (0);
    EXPECT_NE (store->zoomOrigin, juce::Point<float>());
    int ticks = 0;
    // The limit of 20 ends the loop if the page never reaches its full size, so the test fails
    // instead of hanging.
    while (store->detailProgress < 1.0f && ticks < 20)
    {
        store->timerCallback();
        ++ticks;
    }
    EXPECT_EQ (ticks, 7);
    EXPECT_TRUE (store->detail.getTransform().isIdentity() || store->detail.getTransform().mat00 == 1.0f);

    // A negative index closes the page.
    store->openDetail (-2);
    ticks = 0;
    while (store->detail.isVisible() && ticks < 20)
    {
        store->timerCallback();
        ++ticks;
    }
    EXPECT_EQ (ticks, 4);

    // Escape while growing: it shrinks from there at 0.25 a tick.
    store->openDetail (0);
    store->timerCallback();
    // Two growing ticks bring the progress above 0.25, so the first shrinking step is not cut
    // short at 0.
    store->timerCallback();
    const float grown = store->detailProgress;
    store->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    store->timerCallback();
    EXPECT_NEAR (store->detailProgress, grown - 0.25f, 1e-5f);

    // A new catalogue without the open index closes the page.
    store->openDetail (2);
    // The list copies the pack before the call, so the store can replace its own catalogue with
    // it. Index 2 no longer exists afterwards.
    store->catalogueAnswered ({ store->catalogue[0] }, true);
    EXPECT_EQ (store->detailTarget, 0.0f);
}

TEST_F (StoreTest, FixedColoursAndTheScrim)
{
    catalogue ({});
    auto store = open();
    const auto image = test::paintAlone (*store);
    EXPECT_EQ (image.getPixelAt (5, 700), juce::Colour (0xff0b0506u));
    // A point inside the status area, where a nearly opaque strip lies over the background. The
    // tolerance of 1 allows for rounding in the blend.
    EXPECT_TRUE (test::near (image.getPixelAt (540, 830), juce::Colour (0xff0b0506u).overlaidWith (juce::Colour (0xf0080405u)), 1));

    // The scrim takes its strength from this value. At full progress 28 percent of the background
    // is left: red 11 becomes about 3 and green 5 about 1.4.
    store->detailProgress = 1.0f;
    const auto dark = test::drawn (10, 10, [&] (juce::Graphics& g) {
        g.fillAll (juce::Colour (0xff0b0506u));
        store->scrim.setSize (10, 10);
        store->scrim.paint (g);
    });
    const auto p = dark.getPixelAt (5, 5);
    EXPECT_NEAR (p.getRed(), 0x0b * 0.28, 1.0);
    EXPECT_NEAR (p.getGreen(), 0x05 * 0.28, 1.0);
}

//==============================================================================
struct BarTest : StoreTest
{
    TorvelinProcessor processor;
    juce::Component content;
    // Declared after the processor it refers to and after the content it may be added to, so it is
    // destroyed before both.
    PresetBar bar { processor };

    BarTest()
    {
        content.setSize (1080, 860);
        catalogue ({ packJson (1, "p0", ",\"preview\":[{\"name\":\"Sample One\",\"fxMode\":2}]") });
    }
    // Runs the message loop for 30 ms, so that work posted for later gets done.
    static void runMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }
};

TEST_F (BarTest, WithoutAParentNothingHappens)
{
    // The bar has not been added to content here, so there is no parent to put a store in. Neither
    // the event nor the packs_seen setting may be left behind.
    bar.openPackStore();
    EXPECT_EQ (bar.packStore, nullptr);
    EXPECT_TRUE (events.empty());
    EXPECT_TRUE (getSetting ("packs_seen", juce::var (juce::String())).toString().isEmpty());
}

TEST_F (BarTest, OpensInFrontPlaysSamplesAndClosesAfterTheClick)
{
    content.addAndMakeVisible (bar);
    bar.openPackStore();
    ASSERT_NE (bar.packStore, nullptr);
    EXPECT_EQ (events[0], std::make_pair (juce::String ("click"), juce::String ("PACKS")));
    EXPECT_EQ (getSetting ("packs_seen", juce::var()).toString(), "1");
    EXPECT_EQ (bar.packStore->getBounds(), R (0, 0, 1080, 860));
    // The last child is drawn on top, so the store covers the preset bar and everything else in
    // the editor.
    EXPECT_EQ (content.getChildren().getLast(), bar.packStore.get());

    events.clear();
    // Follows the whole path of a sample: the tile opens its page, the page plays the first
    // preview, and the bar loads it into the processor and shows its name.
    bar.packStore->tiles[0]->onClick();
    EXPECT_EQ (processor.getPresetName(), "Sample One");
    EXPECT_EQ (bar.nameButton.getButtonText().toUpperCase(), juce::String ("SAMPLE ONE"));
    int presetEvents = 0;
    for (const auto& e : events)
        presetEvents += e.first == "preset" ? 1 : 0;
    EXPECT_EQ (presetEvents, 1);

    // Opening again: one store, the newer.
    auto* first = bar.packStore.get();
    // Turns null when the first store is deleted, which the plain pointer above could not show.
    juce::Component::SafePointer<juce::Component> firstAlive (first);
    bar.openPackStore();
    EXPECT_NE (bar.packStore.get(), first);
    EXPECT_EQ (firstAlive.getComponent(), nullptr);
    int stores = 0;
    for (auto* c : content.getChildren())
        stores += dynamic_cast<PackStore*> (c) != nullptr ? 1 : 0;
    EXPECT_EQ (stores, 1);

    // The button belongs to the store, so deleting the store inside this call would destroy the
    // handler while it runs. The bar therefore lets go of it later, from the message loop.
    bar.packStore->closeButton.onClick();
    EXPECT_NE (bar.packStore, nullptr) << "still there while its handler runs";
    runMessages();
    EXPECT_EQ (bar.packStore, nullptr);
}

} // namespace
