/*
 * Builds the preset bar's popup menu and compares its items, then feeds item ids back to
 * handlePresetMenuResult as if they had been chosen. An id encodes the choice: a preset is its
 * list index plus 1, the fixed commands lie around 100000, and a folder is 101000 plus its index.
 * Those indices refer to the list and folders stored with the shown menu, so that object has to be
 * passed along with the id. Likes, files and the loaded preset shape the menu when it is built, so
 * a test that changes them builds it again.
 */
#include "PresetBarRig.h"

//==============================================================================
class PresetBarMenu : public PresetBarTest
{
};

TEST_F (PresetBarMenu, TopItemsLikesAndTheFolderEntry)
{
    auto shown = menu();
    auto items = itemsOf (shown.menu);
    // Fatal, because the items are indexed directly below.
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
    // INIT cannot be added to a folder; the entry becomes enabled once a real preset is loaded, as
    // checked further down.
    EXPECT_FALSE (folder->enabled);

    toggleLike ("Sune Dust");
    toggleLike ("Cubie Tape");
    // Matches no preset, so it must not raise the count: three likes are stored and the menu says
    // 2.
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
    // Sune Dust was liked first but comes second: the sub menu follows the preset list, and the
    // ids are list indices 0 and 1 plus 1.
    EXPECT_EQ (likedItems[0].id, 1);
    EXPECT_EQ (likedItems[0].text, "Cubie Tape");
    EXPECT_EQ (likedItems[1].id, 2);
    EXPECT_EQ (likedItems[1].text, "Sune Dust");
    EXPECT_TRUE (likedItems[1].ticked);
    // Looked up again, because assigning items replaced the contents that the earlier folder
    // pointer referred to.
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
            // The item carrying the break is counted only further down, hence the + 1: 47 presets
            // before it and itself make 48. The other 38 of the 86 go into the second column,
            // which opens with a header.
            EXPECT_EQ (presetsBefore + 1, 48);
            ASSERT_LT (i + 1, best.size());
            EXPECT_TRUE (best[i + 1].header);
            EXPECT_EQ (best[i + 1].text, "DRUMS");
        }
        if (! best[i].header)
            ++presetsBefore;
    }
    EXPECT_EQ (breaks, 1);
    // Cubie Tape is listed here and in its own group, so both parents are ticked, the group in the
    // loop below.
    EXPECT_TRUE (findItem (items, juce::String::fromUTF8 ("\xe2\x98\x85 BEST OF"))->ticked);

    struct Group { const char* name; int n; };
    // The eight counts add up to 2800, the number in the grid entry's text. BEST OF repeats
    // presets from these groups and is not part of the sum.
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
    // Without pack or user presets these two groups are left out altogether, not shown with a
    // zero.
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
    // Each entry is the number of items above a break. 206 items make seven columns: six of 30 and
    // a last one of 26.
    EXPECT_EQ (columnEnds, (std::vector<int> { 30, 60, 90, 120, 150, 180 }));
    EXPECT_EQ (dustyItems[0].text.compareNatural (dustyItems[1].text) <= 0, true);
    int ticked = 0;
    for (const auto& i : dustyItems)
        ticked += i.ticked ? 1 : 0;
    EXPECT_EQ (ticked, 1);
}

TEST_F (PresetBarMenu, ColumnSplits)
{
    // Up to 36 items stay in one column. The longer examples fit one column per started 30 items,
    // each of the rounded-up share: 37 gives two columns and a break after 19, 61 gives three of
    // at most 21, and 100 gives four of 25.
    EXPECT_TRUE (presetMenuColumnBreaks (36).empty());
    EXPECT_EQ (presetMenuColumnBreaks (37), (std::vector<int> { 19 }));
    EXPECT_EQ (presetMenuColumnBreaks (61), (std::vector<int> { 21, 42 }));
    EXPECT_EQ (presetMenuColumnBreaks (100), (std::vector<int> { 25, 50, 75 }));
    EXPECT_EQ (presetMenuColumnBreaks (206).size(), 6u);

    // The numbers have no leading zeros, so a plain text sort would put 10 straight after 1.
    for (int i = 1; i <= 37; ++i)
        writeUser ("Folder Preset " + juce::String (i), "BIG", 0, 0, "MY FOLDERS/BIG");
    const auto items = menuItems();
    const auto mine = subItems (items, "MY PRESETS + FOLDERS  (37)");
    const auto big = subItems (mine, "BIG  37");
    ASSERT_EQ (big.size(), 37u);
    // Index 18 is the 19th item, the split that 37 items get above.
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
    // With no adlib presets the mains list is the only entry above the separator.
    EXPECT_TRUE (vocals[1].separator);

    // No user presets: the note before the last separator, then the three items.
    const int n = (int) items.size();
    // The closing items are addressed from the end, so the number of groups above them does not
    // matter.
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
    // These three end up under PACKS. The folder PACKED FOLDER lies in MY FOLDERS, but one preset
    // in it is written with a 9 where the other has 0, and that moves the whole folder, b own
    // included.
    writeUser ("Pack One", "SOME PACK", 0, 4, "PACKS/SOME PACK");
    writeUser ("a copy", "PACKED FOLDER", 0, 9, "MY FOLDERS/PACKED FOLDER");
    writeUser ("b own", "PACKED FOLDER", 0, 0, "MY FOLDERS/PACKED FOLDER");
    writeUser ("Mine");
    items = menuItems();
    vocals = subItems (items, "VOCALS  (344)"); // the VOX categories are vocal ones
    const auto adlibs = subItems (vocals, "ALL VOCAL ADLIBS");
    // One header and one preset: the category VOX SOUL ADLIBS appears as the heading SOUL.
    ASSERT_EQ (adlibs.size(), 2u);
    EXPECT_TRUE (adlibs[0].header);
    EXPECT_EQ (adlibs[0].text, "SOUL");
    EXPECT_EQ (adlibs[1].text, "Soul Ad 1");
    mains = subItems (vocals, "ALL VOCAL MAINS");
    EXPECT_EQ (countPresetItems (mains), 101);
    const auto* soulMain = findItem (mains, "Soul Main 1");
    ASSERT_NE (soulMain, nullptr);
    // The heading must be the item directly before the preset in the list.
    EXPECT_TRUE ((soulMain - 1)->header);
    EXPECT_EQ ((soulMain - 1)->text, "SOUL");

    const auto packs = subItems (items, "PACKS  (3)");
    EXPECT_NE (findItem (packs, "SOME PACK  1"), nullptr);
    EXPECT_NE (findItem (packs, "PACKED FOLDER  2"), nullptr);
    EXPECT_NE (findItem (vocals, "VOX SOUL ADLIBS  1"), nullptr);
    // Only Mine is left to count here; the vocal presets and the pack folders are counted in their
    // own groups.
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
    // 401 folders exist but 400 are listed; the separator and the new folder entry make 402. The
    // folder ids therefore end at 101399.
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
    // The 2800 factory presets fill indices 0 to 2799, then come b user at 2800 and c user at
    // 2801.
    const int cIndex = 2801;
    ASSERT_EQ ((*shown.list)[cIndex].name, "c user");

    // A preset that sorts first joins the list before the choice arrives.
    writeUser ("a user");
    // In the rebuilt list index 2801 is b user, since a user moved both up by one. Loading c user
    // proves that the id was resolved against the shown list.
    bar->rebuildPresetList();
    events.clear();
    bar->handlePresetMenuResult (cIndex + 1, shown);
    EXPECT_EQ (processor->getPresetName(), "c user");
    EXPECT_EQ (count ("preset"), 1);

    // None of these names a choice: 0 is what a dismissed popup returns, the negative ones belong
    // to notes, 2804 lies past the end of both the shown and the rebuilt list, and 101450 has no
    // shown folder behind it.
    for (int id : { 0, -1, -3, 99999, 2804, 100003, 101450, 102000 })
    {
        bar->handlePresetMenuResult (id, shown);
        EXPECT_EQ (processor->getPresetName(), "c user") << id;
    }

    events.clear();
    // INIT is not a preset from the list: loading it must neither log a preset event nor add to
    // the kept and skipped history.
    const auto historyBefore = readForYou().kept.size() + readForYou().skipped.size();
    bar->handlePresetMenuResult (100000, shown);
    EXPECT_EQ (processor->getPresetName(), "INIT");
    EXPECT_EQ (bar->nameButton.getButtonText(), "INIT");
    EXPECT_EQ (count ("preset"), 0);
    EXPECT_EQ (readForYou().kept.size() + readForYou().skipped.size(), historyBefore);

    // Set to the other value first, so that grid can only come from the call.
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
    // Index 1 is C in the shown folders but would be B now that A sorts first.
    bar->handlePresetMenuResult (101001, shown);
    EXPECT_TRUE (presetFoldersRoot().getChildFile ("C").getChildFile ("Cubie Tape.torvelin").existsAsFile());
    EXPECT_FALSE (presetFoldersRoot().getChildFile ("B").getChildFile ("Cubie Tape.torvelin").existsAsFile());
    EXPECT_EQ (count ("click", "FOLDER ADD"), 1);

    presetFoldersRoot().getChildFile ("B").deleteRecursively();
    // Id 101000 still means B, which is gone: the choice must neither bring the folder back nor
    // log another click.
    bar->handlePresetMenuResult (101000, shown);
    EXPECT_FALSE (presetFoldersRoot().getChildFile ("B").exists());
    EXPECT_EQ (count ("click", "FOLDER ADD"), 1);
}

#if ! defined (_WIN32)
TEST_F (PresetBarMenu, PresetsFolderWithAHostileNameReachesTheOpenerAsOneArgument)
{
    FakeXdgOpen fake;
    const auto marker = fake.dir.getChildFile ("X");
    // The name holds spaces, quotes and two forms of shell substitution. If a shell ever parsed
    // it, touch would create the marker file, and the path would not arrive unchanged.
    const auto hostile = fake.dir.getChildFile ("P $(touch " + marker.getFullPathName() + ") \"q\" `id`");
    ASSERT_TRUE (hostile.createDirectory());
    setDataFolderBaseForTesting (hostile);
    const auto folder = userPresetsFolder();
    ASSERT_TRUE (folder.isDirectory());
    bar->handlePresetMenuResult (100001, menu());
    const auto lines = fake.waitForCall (1);
    // Restored before the fatal check, so a failure there cannot leave later tests on this folder.
    setDataFolderBaseForTesting (base);
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("|");
    // The fake opener reports the number of arguments, then the argument in brackets, which shows
    // exactly where it starts and ends.
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], "[" + folder.getFullPathName() + "]");
    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (noZombieChildren());
}
#endif
