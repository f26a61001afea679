// The free pack of the week card: its rectangles, entries, clicks, the picture hook, pixels, and
// the way from the service to installed pack presets in a real editor.
#include "support/OnlineRig.h"
#include "support/PaintRig.h"
#include "support/RepaintCounter.h"

#include "online/CubeImageCache.h"
#include "online/FreePackNotice.h"
#include "online/PackInstaller.h"
#include "online/PackStore.h"
#include "userfiles/PresetBar.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

namespace
{
using namespace torvelin;
using RF = juce::Rectangle<float>;

shop::Weekly shelf (const juce::StringArray& ids)
{
    shop::Weekly w;
    w.ok = true;
    w.week = 5;
    // Three days and ten minutes from now; the ten minutes keep the time left above three full
    // days while the test runs.
    w.ends = juce::Time::currentTimeMillis() + 3 * 86400000LL + 600000LL;
    w.shelf = ids;
    return w;
}

packs::Pack pack (const juce::String& id, const juce::String& name, juce::uint32 colour, const juce::String& tag)
{
    packs::Pack p (id, name);
    p.colour = juce::Colour (colour);
    p.tag = tag;
    return p;
}

struct FreeCardTest : ::testing::Test
{
    test::ScopedDataFolder data;
    std::vector<std::pair<juce::String, juce::String>> events;

    FreeCardTest()
    {
        usage::setTrackSinkForTesting ([this] (const juce::String& e, const juce::String& d) { events.push_back ({ e, d }); });
        // These are the ids the fixture's cards put on their shelves; each has a default entry in
        // the shared cache before a card is built.
        for (const char* id : { "a", "b", "c", "d", "lo-fi-dust" })
            packs::cubeImageCache().images[id] = {};
    }

    // The rectangles, click points and pixels expected below depend on this size of 1080 by 860.
    std::unique_ptr<FreePackNotice> card (const juce::StringArray& ids, const std::vector<packs::Pack>& catalogue = {})
    {
        auto c = std::make_unique<FreePackNotice> (shelf (ids), catalogue);
        c->setSize (1080, 860);
        return c;
    }

    // The event goes straight to mouseUp with the same point given twice, and no mouseDown comes
    // first, so the card must decide on a click from the release alone.
    static void clickAt (FreePackNotice& c, juce::Point<float> at) { c.mouseUp (test::mouseEventAt (c, at, at)); }
};

TEST_F (FreeCardTest, RectanglesAndEntries)
{
    auto c = card ({ "a", "b", "c", "d" }, { pack ("b", "Bee", 0xff112233, "TAG B"), pack ("c", "First C", 0xff445566, ""),
                                             pack ("c", "Last C", 0xff778899, "") });
    // The card is centred: (1080 - 620) / 2 = 230 and (860 - 482) / 2 = 189. Its bottom is at 671,
    // and the main button ends 54 above that, at 617.
    EXPECT_EQ (c->cardBounds(), RF (230, 189, 620, 482));
    EXPECT_EQ (c->mainButtonBounds(), RF (380, 563, 320, 54));
    EXPECT_EQ (c->notNowButtonBounds(), RF (480, 627, 120, 28));
    ASSERT_EQ (c->entries.size(), 3u) << "the first three";
    // No pack in the catalogue has the id "a", so the name is made from the id in capitals, with a
    // default colour and no tag. Further down, "lo-fi-dust" shows that hyphens become spaces.
    EXPECT_EQ (c->entries[0].name, "A");
    EXPECT_EQ (c->entries[0].colour, juce::Colour (0xffe3264fu));
    EXPECT_TRUE (c->entries[0].tag.isEmpty());
    EXPECT_EQ (c->entries[1].name, "Bee");
    EXPECT_EQ (c->entries[1].tag, "TAG B");
    EXPECT_EQ (c->entries[2].name, "Last C") << "the last match wins";

    auto missing = card ({ "lo-fi-dust" });
    EXPECT_EQ (missing->entries[0].name, "LO FI DUST");

    // A short card keeps its buttons at their distance from its bottom.
    c->setSize (1080, 300);
    // The full height of 482 does not fit in 300, so the card shrinks to 270 with a margin of 15
    // above and below; its width stays.
    EXPECT_EQ (c->cardBounds(), RF (230, 15, 620, 270));
    EXPECT_EQ (c->mainButtonBounds().getBottom(), c->cardBounds().getBottom() - 54.0f);
    test::paintAlone (*c);
}

TEST_F (FreeCardTest, Clicks)
{
    auto c = card ({ "a" });
    int closes = 0, picks = 0;
    c->onClose = [&] { ++closes; };
    c->onOpenStore = [&] {
        EXPECT_EQ (closes, 1) << "closed before the store opens";
        ++picks;
    };
    // This point is inside the card but above both buttons, which start at 563 and 627, so the
    // click neither closes the card nor is tracked.
    clickAt (*c, { 540.0f, 400.0f });
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (events.empty());

    // A click on the backdrop, left of the card's edge at 230, counts as a refusal, just like the
    // button for it.
    clickAt (*c, { 100.0f, 100.0f });
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (events.back(), std::make_pair (juce::String ("click"), juce::String ("FREEPACK CARD NO")));
    EXPECT_FALSE (c->isTimerRunning());

    auto d = card ({ "a" });
    // The count restarts because the callback below expects exactly one close of this card. The
    // picks are not reset, so the 1 expected after the click also proves that the first card never
    // opened the store.
    closes = 0;
    d->onClose = [&] { ++closes; };
    d->onOpenStore = [&] { ++picks; EXPECT_EQ (closes, 1); };
    clickAt (*d, d->mainButtonBounds().getCentre());
    EXPECT_EQ (picks, 1);
    EXPECT_EQ (events.back(), std::make_pair (juce::String ("click"), juce::String ("FREEPACK CARD")));

    auto e = card ({ "a" });
    closes = 0;
    e->onClose = [&] { ++closes; };
    clickAt (*e, e->notNowButtonBounds().getCentre());
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (events.back().second, "FREEPACK CARD NO");
}

TEST_F (FreeCardTest, APictureRepaintsTheOpenCardOnly)
{
    auto c = card ({ "a" });
    c->setVisible (true);
    auto& counter = test::countRepaints (*c);
    // Zeroed here so that the count below comes from the picture hook alone.
    counter.whole = 0;
    ASSERT_TRUE (packs::cubeImageCache().onLoaded != nullptr);
    packs::cubeImageCache().onLoaded();
    EXPECT_EQ (counter.whole, 1);
    c->close();
    // The hook belongs to the shared cache, which outlives the card; closing clears it so that a
    // picture arriving later cannot call into a closed card.
    EXPECT_EQ (packs::cubeImageCache().onLoaded, nullptr);
}

TEST_F (FreeCardTest, BackdropAfterTheFadeIn)
{
    auto c = card ({ "a", "b" });
    // The fade is stepped by hand, so the test needs no running timer; eight ticks are enough to
    // complete it.
    for (int i = 0; i < 8; ++i)
        c->timerCallback();
    const auto image = test::drawnOn (juce::Colours::white, 1080, 860, [&] (juce::Graphics& g) { c->paintEntireComponent (g, true); });
    const auto p = image.getPixelAt (10, 10);
    // The point is outside the card, where just the backdrop covers the white. A black layer at
    // alpha 0.78 leaves 255 * 0.22, about 56; an unfinished fade would leave it brighter.
    EXPECT_NEAR (p.getRed(), 56, 1);
    EXPECT_NEAR (p.getGreen(), 56, 1);
    EXPECT_NEAR (p.getBlue(), 56, 1);
}

//==============================================================================
TEST (FreePackEditor, FromTheShelfToInstalledPresets)
{
    test::ScopedService service;
    // The result box is replaced by an empty function, so the install below shows no dialog.
    packs::setResultBoxForTesting ([] (const juce::String&, const juce::String&, const juce::StringArray&, juce::Component*) {});
    setSetting ("winScale2", "1.000");
    setSetting ("tour_done", "1");
    // The flag is static and outlives a test. It is cleared here so that a card shown earlier does
    // not hold this one back, and again at the end for later tests.
    TorvelinEditor::cardShownThisProcess = false;
    const auto buy = "https://" + trustedDomain() + "/b";
    service.server.route ("/api/weekly", test::routeAnswer (200, "{\"ok\":true,\"week\":11,\"ends\":" + juce::String (juce::Time::currentTimeMillis() + 90000000LL)
                                                                     + ",\"shelf\":[\"free-one\"]}"));
    // The number 12 ties the answers together: the catalogue and the pack both carry it, and the
    // installed presets are counted by it. The preview's name differs from the two in the pack, so
    // the test can tell trying from installing.
    service.server.route ("/packs.json", test::routeAnswer (200, "{\"packs\":[{\"n\":12,\"id\":\"free-one\",\"name\":\"Free One\",\"buy\":\"" + buy
                                                                     + "\",\"preview\":[{\"name\":\"Try Me\"}]}]}"));
    service.server.route ("/api/pack", test::routeAnswer (200, "{\"n\":12,\"name\":\"Free One\",\"presets\":[{\"name\":\"Got It\"},{\"name\":\"Also\"}]}"));
    service.server.route ("/news.json", test::routeAnswer (200, "{}"));

    TorvelinProcessor processor;
    auto editor = test::makeEditor (processor);
    // All three loads must have settled before the tick by hand, after which the card is expected
    // at once.
    ASSERT_TRUE (service.waitFor ([&] { return editor->weeklyLoaded && editor->catalogueLoaded && editor->updateCardState != 0; }));
    editor->slowTick();
    ASSERT_NE (editor->freePackNotice, nullptr);
    auto& card = *editor->freePackNotice;
    const auto at = card.mainButtonBounds().getCentre();
    card.mouseUp (test::mouseEventAt (card, at, at));
    auto* store = editor->presetBar->packStore.get();
    ASSERT_NE (store, nullptr);
    // The store fills its own shelf and tiles from the service, so it needs a wait of its own; its
    // timer is then run by hand before the sections are checked.
    ASSERT_TRUE (service.waitFor ([&] { return store->weekly.ok && ! store->tiles.isEmpty(); }));
    store->timerCallback();
    ASSERT_FALSE (store->sections.empty());
    EXPECT_TRUE (store->sections[0].title.startsWith ("FREE THIS WEEK"));
    EXPECT_FALSE (store->showFreeRequest);

    store->tiles[0]->onClick();
    EXPECT_EQ (processor.getPresetName(), "Try Me");
    EXPECT_EQ (store->detail.getItButton.getButtonText(), "GET IT FREE");
    store->detail.getItButton.onClick();
    // A negative value means that no install is running, so the presets are read from disk after
    // the install has ended.
    ASSERT_TRUE (service.waitFor ([&] { return store->detail.installing < 0; }));
    int installed = 0;
    for (const auto& p : loadUserPresets())
        installed += p.pack == 12 ? 1 : 0;
    EXPECT_EQ (installed, 2);
    packs::setResultBoxForTesting ({});
    // The editor goes before its processor, as JUCE requires, and before the flag is cleared, so
    // that it cannot set the flag again.
    editor.reset();
    TorvelinEditor::cardShownThisProcess = false;
}

} // namespace
