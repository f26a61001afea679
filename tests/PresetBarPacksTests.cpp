// PACKS from the preset bar: the button, menu item 100006 and the free-week road open one store
// wired to the bar; what the store loads and installs reaches the bar; closing is posted.
#include "support/OverlayRig.h"

#include "editor/HostKeys.h"
#include "online/PackStore.h"
#include "userfiles/PresetBar.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

namespace
{
using namespace torvelin;
using namespace torvelin::test;

// Members are initialised in the order they are declared, so the editor is open before the
// reference to its bar is bound. That reference is valid for as long as the editor lives.
struct BarPacks : OverlayRig
{
    std::unique_ptr<TorvelinEditor> editor = open();
    PresetBar& bar = *editor->presetBar;

    // Looks at the children of content rather than at bar.packStore, so an older store left behind
    // on the screen would raise the number.
    int stores() const
    {
        int n = 0;
        for (auto* c : editor->content.getChildren())
            n += dynamic_cast<PackStore*> (c) != nullptr ? 1 : 0;
        return n;
    }
};

TEST_F (BarPacks, TheButtonTheMenuItemAndTheFreeWeekOpenOneStore)
{
    bar.packsButton.onClick();
    ASSERT_NE (bar.packStore, nullptr);
    EXPECT_TRUE (recorded ("click", "PACKS"));
    EXPECT_EQ (getSetting ("packs_seen", juce::var()).toString(), "1");
    EXPECT_EQ (bar.packStore->getBounds(), juce::Rectangle<int> (0, 0, 1080, 860));
    // JUCE draws the last child on top, so this puts the store above the rest of the content.
    EXPECT_EQ (editor->content.getChildren().getLast(), bar.packStore.get());
    EXPECT_TRUE (keepsKeys (bar.packStore.get()));
    EXPECT_EQ (bar.packStore->status, "LOADING PACKS...");
    EXPECT_FALSE (bar.packStore->showFreeRequest);

    const auto shown = bar.buildPresetMenu();
    bar.handlePresetMenuResult (packsItemId, shown);
    EXPECT_EQ (stores(), 1);
    EXPECT_FALSE (bar.packStore->showFreeRequest);

    bar.openPackStoreAtFreeWeek();
    EXPECT_EQ (stores(), 1) << "the newer one only";
    EXPECT_TRUE (bar.packStore->showFreeRequest);

    // The free pack card's road is the same.
    editor->openStoreCallback()();
    EXPECT_EQ (stores(), 1);
    EXPECT_TRUE (bar.packStore->showFreeRequest);
}

TEST_F (BarPacks, APreviewLoadsLikeAnyPresetAndInstalledPresetsJoinTheList)
{
    bar.openPackStore();
    auto* store = bar.packStore.get();
    ASSERT_NE (store, nullptr);
    // The counter is read before the preview, because a preview has to count as exactly one
    // change.
    const auto changes = processor.changeCounter.load();
    PresetData sample;
    sample.name = "Store Sample";
    sample.category = "TRY: SOME PACK";
    sample.fxMode = 2;
    store->onPreview (sample);
    EXPECT_EQ (processor.getPresetName(), "Store Sample");
    EXPECT_EQ (processor.changeCounter.load(), changes + 1);
    int presetEvents = 0;
    for (const auto& e : events)
        presetEvents += e.first == "preset" ? 1 : 0;
    EXPECT_EQ (presetEvents, 1);

    // A pack written while the store is open: the bar's list and the next menu hold it.
    const auto folder = userPresetsFolder().getChildFile ("PACKS").getChildFile ("Some Pack");
    ASSERT_TRUE (folder.createDirectory());
    for (const char* name : { "Pack A", "Pack B" })
    {
        PresetData p;
        p.name = name;
        p.pack = 12;
        ASSERT_TRUE (writePresetFile (p, "Some Pack", PackAttribute::third, folder.getChildFile (presetFileName (name))));
    }
    // The files were written straight to disk, so the store's callback is called by hand to make
    // the bar read them.
    store->onPacksChanged();
    int inList = 0;
    for (const auto& p : *bar.presetList())
        inList += p.pack == 12 ? 1 : 0;
    EXPECT_EQ (inList, 2);
    const auto shown = bar.buildPresetMenu();
    bool packsEntry = false;
    // The number in the text counts presets and not packs: both files belong to pack 12, and the
    // entry says 2.
    for (juce::PopupMenu::MenuItemIterator it (shown.menu); it.next();)
        packsEntry = packsEntry || it.getItem().text == "PACKS  (2)";
    EXPECT_TRUE (packsEntry);
}

TEST_F (BarPacks, ClosingIsPostedAndABarGoneMeanwhileIsLeftAlone)
{
    bar.openPackStore();
    bar.packStore->closeButton.onClick();
    // The close button belongs to the store. Deleting the store in onClick would destroy the
    // button while its handler still runs, so the store goes when the posted message arrives.
    EXPECT_NE (bar.packStore, nullptr) << "not inside its own handler";
    runMessages();
    EXPECT_EQ (bar.packStore, nullptr);

    bar.openPackStore();
    bar.packStore->closeButton.onClick();
    // The close message is still waiting here. Running it must not touch the deleted bar, and the
    // test passes by getting through; bar must not be used after this line.
    editor.reset(); // the bar and its store go first
    runMessages();
}

} // namespace
