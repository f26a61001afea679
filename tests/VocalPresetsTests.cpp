/*
 * Checks how vocal presets on disk become the page's tabs and menus, and what loading one does. A
 * test writes its preset files first and then builds the page, which reads them, sorts them and
 * groups them by category, with separate lists for MAIN and ADLIB. Tabs, menus and
 * applyVocalPreset then all work with indices into the page's presets. Loading goes through to the
 * processor's preset name and chain, while a preset loaded elsewhere reaches the page on its next
 * timer tick.
 */
#include "online/UsageTracker.h"
#include "support/MenuItems.h"
#include "support/VocalPageRig.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

#include <functional>

using torvelin::test::VocalPageRig;

namespace
{
    std::vector<torvelin::test::MenuItem> itemsOf (const juce::PopupMenu& menu)
    {
        // Separators are left out; sub-menus follow their own item.
        std::vector<torvelin::test::MenuItem> items;
        for (const auto& item : torvelin::test::itemsOf (menu, true))
            if (! item.separator)
                items.push_back (item);
        return items;
    }
}

// Adds preset files and captured menus to the page's rig. Files written after build are not on the
// page until it is shown again, so the order of the calls matters.
class VocalPresets : public VocalPageRig
{
protected:
    // A bank file of a vocal chain in the Presets folder.
    void writeVocal (const juce::String& name, const juce::String& category, const juce::String& vox = "c1=-18:4:10:120:3;pp=0.5:0.3:0.2:0")
    {
        torvelin::PresetData record;
        record.name = name;
        // The mode is what makes the record a vocal chain: the preset "Bare" is listed even with
        // an empty vox, while the cube record that leaves this field alone is not.
        record.fxMode = 7;
        record.vox = vox;
        // A random file name lets presets share a name, or differ by case alone, without
        // overwriting each other. It also means that the order of the files is not that of
        // writing.
        const auto file = torvelin::userPresetsFolder().getChildFile (juce::Uuid().toString() + ".torvelin");
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE (torvelin::writePresetFile (record, category, false, file));
    }

    juce::StringArray tabNames() const
    {
        juce::StringArray names;
        for (const auto& g : page->groups)
            names.add (g.name);
        return names;
    }

    // The first preset of that name, or -1. The result is good for one build, since the page sorts
    // its presets again when it reads them.
    int indexOf (const juce::String& name) const
    {
        for (int i = 0; i < (int) page->presets.size(); ++i)
            if (page->presets[(size_t) i].name == name)
                return i;
        return -1;
    }

    // Menus are captured instead of shown.
    VocalView& buildCapturing (const juce::String& spec = {})
    {
        auto& p = build (spec);
        p.showMenu = [this] (juce::PopupMenu menu, juce::Rectangle<int> area, std::function<void (int)> chosen) {
            shownMenu = menu;
            shownAt = area;
            // Kept for the test to call, so that a choice can be made late, made twice or made
            // with 0.
            answer = std::move (chosen);
            ++menusShown;
        };
        return p;
    }

    juce::PopupMenu shownMenu;
    juce::Rectangle<int> shownAt;
    std::function<void (int)> answer;
    int menusShown = 0;
};

TEST_F (VocalPresets, CategoriesGiveAGroupAndAKind)
{
    struct Case { const char* category; const char* group; int kind; };
    // Case and outer blanks are ignored. A leading "VOX " and a last word for the kind are cut
    // off, and what is left is the group. "VOX ADLIBS" has a single word after the prefix, which
    // is taken as the group and not the kind. The two blanks in "VOX  MAINS" leave an empty group,
    // which becomes VOCALS. "VOX " is trimmed before the prefix is looked for, so it stays VOX.
    const Case cases[] = {
        { "VOX POP MAINS", "POP", 0 },   { "vox pop adlibs ", "POP", 1 }, { "VOX RNB ADS", "RNB", 1 },
        { "MY PRESETS", "MY PRESETS", 0 }, { "VOX ADLIBS", "ADLIBS", 0 }, { "VOX  MAINS", "VOCALS", 0 },
        { "VOX ", "VOX", 0 },            { "VOX TRAP LEADS", "TRAP", 0 }, { "VOX DRILL ADLIB", "DRILL", 1 },
        { "VOX EMO MAIN", "EMO", 0 },    { "", "VOCALS", 0 },            { "  ", "VOCALS", 0 },
    };
    for (const auto& c : cases)
    {
        const auto [group, kind] = VocalView::presetGroupOf (c.category);
        EXPECT_EQ (group, c.group) << "'" << c.category << "'";
        EXPECT_EQ (kind, c.kind) << "'" << c.category << "'";
    }
}

TEST_F (VocalPresets, TheShippedTableAloneGivesNoTabs)
{
    auto& p = build();
    EXPECT_TRUE (p.presets.empty());
    EXPECT_TRUE (p.groups.empty());
    EXPECT_TRUE (p.groupTabs.empty());
}

TEST_F (VocalPresets, GroupsAreSortedWithTheUsersOwnLast)
{
    writeVocal ("Pop Lead", "VOX POP MAINS");
    writeVocal ("Pop Ad", "VOX POP ADLIBS");
    writeVocal ("Trap Lead", "VOX TRAP LEADS");
    writeVocal ("Mine", "MY PRESETS");
    torvelin::PresetData cube;
    cube.name = "A cube preset";
    ASSERT_TRUE (torvelin::writePresetFile (cube, "MY PRESETS", false, torvelin::userPresetsFolder().getChildFile ("cube.torvelin")));

    auto& p = build();
    EXPECT_EQ (tabNames().joinIntoString ("|"), "POP|TRAP|MY PRESETS");
    ASSERT_EQ (p.presets.size(), 4u); // the cube preset is no vocal chain
    // The inner index is the kind: 0 for MAIN, 1 for ADLIB.
    EXPECT_EQ (p.groups[0].presets[0].size(), 1u);
    EXPECT_EQ (p.groups[0].presets[1].size(), 1u);
    EXPECT_EQ (p.groups[1].presets[1].size(), 0u);
    ASSERT_EQ (p.groupTabs.size(), 3u);
    EXPECT_EQ (p.groupTabs[1], juce::Rectangle<int> (150 + 124, 8, 116, 42));
}

TEST_F (VocalPresets, AtMostEightStyleGroupsAndTheUsersOwn)
{
    const char* styles[] = { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K" };
    for (const char* s : styles)
        writeVocal (juce::String ("Lead ") + s, juce::String ("VOX ") + s + " MAINS");
    writeVocal ("Mine", "MY PRESETS");
    build();
    // The limit applies after sorting, so I, J and K fall away, and the user's own group comes on
    // top of the eight.
    EXPECT_EQ (tabNames().joinIntoString ("|"), "A|B|C|D|E|F|G|H|MY PRESETS");

    torvelin::userPresetsFolder().deleteRecursively();
    // Nine styles and no group of the user's own: the place of that group is not given to the
    // ninth style.
    for (int i = 0; i < 9; ++i)
        writeVocal (juce::String ("Lead ") + styles[i], juce::String ("VOX ") + styles[i] + " MAINS");
    build();
    EXPECT_EQ (tabNames().joinIntoString ("|"), "A|B|C|D|E|F|G|H");
}

TEST_F (VocalPresets, NamesEqualButForCaseKeepTheirOrder)
{
    writeVocal ("glow", "VOX POP MAINS");
    writeVocal ("GLOW", "VOX POP MAINS");
    writeVocal ("Alpha", "VOX POP MAINS");
    // The expected order of the two equal names comes from the loader, because the random file
    // names can put either one first. A sort that is not stable could swap them.
    const auto files = torvelin::loadUserPresets();
    juce::StringArray expected { "Alpha" };
    for (const auto& f : files)
        if (f.name.equalsIgnoreCase ("glow"))
            expected.add (f.name);
    auto& p = build();
    juce::StringArray names;
    for (const auto& preset : p.presets)
        names.add (preset.name);
    EXPECT_EQ (names, expected);
}

TEST_F (VocalPresets, ATabLoadsItsGroupsFirstPresetOfTheShownKind)
{
    // The thresholds differ so that the spec shows which preset was loaded.
    writeVocal ("Pop Lead", "VOX POP MAINS", "c1=-11:3:10:120:3");
    writeVocal ("Pop Ad", "VOX POP ADLIBS", "c1=-12:3:10:120:3");
    writeVocal ("Rnb Ad", "VOX RNB ADS", "c1=-13:3:10:120:3;tape=300:0.3:0.2");
    auto& p = buildCapturing();
    ASSERT_EQ (tabNames().joinIntoString ("|"), "POP|RNB");

    std::vector<juce::String> events;
    torvelin::usage::setTrackSinkForTesting ([&] (const juce::String& e, const juce::String& d) { events.push_back (e + ":" + d); });

    p.pressTab (0);
    EXPECT_EQ (processor.getPresetName(), "Pop Lead");
    EXPECT_EQ (spec ("c1"), "-11:3:10:120:3");
    EXPECT_FALSE (p.specDirty);
    EXPECT_EQ (p.currentGroup(), 0);
    EXPECT_EQ (menusShown, 0);

    // RNB has no MAIN: its ADLIB loads and the pill follows.
    p.toggleStage (0);
    // There has to be a stash here for the load below to drop. If it survived, switching the
    // compressor on would write Pop Lead's items into Rnb Ad's chain.
    ASSERT_FALSE (p.stageStash.empty());
    p.pressTab (1);
    EXPECT_EQ (processor.getPresetName(), "Rnb Ad");
    EXPECT_EQ (p.showAdlibs, 1);
    EXPECT_TRUE (p.tapeDelay);
    EXPECT_TRUE (p.stageStash.empty());
    EXPECT_FALSE (p.specDirty);
    EXPECT_EQ (processor.getVocalChainText(), p.specText);
    // The preset's 300 ms on the tape scale: (300 - 40) / 760, so the knobs were refreshed after
    // the mode changed.
    EXPECT_NEAR (knob (7).getValue(), 260.0 / 760.0, 1e-6);

    // The current group's tab only opens its menu.
    p.pressTab (1);
    EXPECT_EQ (menusShown, 1);
    EXPECT_EQ (shownAt, p.groupTabs[1]);
    EXPECT_EQ (processor.getPresetName(), "Rnb Ad");
    ASSERT_FALSE (events.empty());
    EXPECT_TRUE (events.back().startsWith ("preset:Rnb Ad|VOCAL CHAIN")) << events.back();
    // The sink refers to the local events, so it has to be removed before they go out of scope.
    torvelin::usage::setTrackSinkForTesting ({});
}

TEST_F (VocalPresets, TheGroupMenuListsBothKinds)
{
    writeVocal ("Pop Lead", "VOX POP MAINS");
    writeVocal ("Pop Lead 2", "VOX POP MAINS");
    writeVocal ("Pop Ad", "VOX POP ADLIBS");
    auto& p = buildCapturing();
    p.applyVocalPreset (indexOf ("Pop Lead 2"));
    const auto items = itemsOf (p.groupMenu (0));
    ASSERT_EQ (items.size(), 5u);
    EXPECT_TRUE (items[0].header && items[0].text == "MAINS");
    // Ids are the preset's index plus one, because a popup menu returns 0 when it is closed
    // without a choice.
    EXPECT_EQ (items[1].id, indexOf ("Pop Lead") + 1);
    EXPECT_FALSE (items[1].ticked);
    EXPECT_EQ (items[2].id, indexOf ("Pop Lead 2") + 1);
    EXPECT_TRUE (items[2].ticked);
    EXPECT_TRUE (items[3].header && items[3].text == "ADLIBS");
    EXPECT_EQ (items[4].text, "Pop Ad");

    p.pressTab (0);
    ASSERT_TRUE (answer != nullptr);
    answer (indexOf ("Pop Ad") + 1);
    EXPECT_EQ (processor.getPresetName(), "Pop Ad");
    // Closing the menu keeps the loaded preset.
    answer (0);
    EXPECT_EQ (processor.getPresetName(), "Pop Ad");

    // Answered after the page has gone: nothing.
    auto late = answer;
    // Looked up now, since indexOf reads the page that the next line destroys.
    const int lead = indexOf ("Pop Lead");
    page.reset();
    late (lead + 1);
    EXPECT_EQ (processor.getPresetName(), "Pop Ad");
}

TEST_F (VocalPresets, ThePillMenuSwitchesTheKindAndListsEveryPreset)
{
    writeVocal ("Pop Lead", "VOX POP MAINS");
    writeVocal ("Trap Lead", "VOX TRAP MAINS");
    auto& p = buildCapturing();
    auto items = itemsOf (p.kindMenu());
    ASSERT_GE (items.size(), 4u);
    EXPECT_EQ (items[0].id, 1);
    EXPECT_EQ (items[0].text, "MAIN");
    EXPECT_TRUE (items[0].ticked);
    EXPECT_EQ (items[1].id, 2);
    EXPECT_EQ (items[1].text, "ADLIB");
    juce::StringArray texts;
    // Ids from 1000 on are 1000 plus the preset's index, which keeps them apart from 1 and 2 for
    // the kinds. Only those are written out, and disabled items are marked.
    for (const auto& item : items)
        texts.add (item.text + (item.enabled ? "" : "(off)") + (item.id >= 1000 ? "#" + juce::String (item.id) : ""));
    EXPECT_EQ (texts.joinIntoString ("|"),
               "MAIN|ADLIB|ALL MAINS|POP|Pop Lead#" + juce::String (1000 + indexOf ("Pop Lead")) + "|TRAP|Trap Lead#"
                   + juce::String (1000 + indexOf ("Trap Lead")) + "|ALL ADLIBS(off)");

    p.kindMenuChosen (1000 + indexOf ("Trap Lead"));
    EXPECT_EQ (processor.getPresetName(), "Trap Lead");
    // No ADLIB in the current group: the kind alone changes.
    p.kindMenuChosen (2);
    EXPECT_EQ (p.showAdlibs, 1);
    EXPECT_EQ (processor.getPresetName(), "Trap Lead");
    p.kindMenuChosen (1);
    EXPECT_EQ (p.showAdlibs, 0);

    // The pill press shows this menu at the pill.
    p.mouseDown (torvelin::test::mouseEventAt (p, p.adlibButton.getCentre().toFloat(), p.adlibButton.getCentre().toFloat()));
    EXPECT_EQ (menusShown, 1);
    EXPECT_EQ (shownAt, p.adlibButton);
}

TEST_F (VocalPresets, AnEmptySpecLoadsTheDefaultChain)
{
    writeVocal ("Bare", "VOX POP MAINS", "");
    auto& p = build();
    p.applyVocalPreset (indexOf ("Bare"));
    EXPECT_EQ (p.specText, torvelin::vox::defaultVocalChainSpec());
    // Indices outside the list, below or above, are ignored, and Bare stays loaded.
    p.applyVocalPreset (-1);
    p.applyVocalPreset (99);
    EXPECT_EQ (processor.getPresetName(), "Bare");
}

TEST_F (VocalPresets, AFileAddedWhileHiddenAppearsWhenShown)
{
    auto& p = build();
    EXPECT_TRUE (p.groups.empty());
    p.setVisible (false);
    writeVocal ("Late", "VOX LATE MAINS");
    // Becoming visible makes the page read the folder again, so no new build is needed.
    p.setVisible (true);
    EXPECT_EQ (tabNames().joinIntoString ("|"), "LATE");
}

TEST_F (VocalPresets, APresetLoadedElsewhereSwitchesThePill)
{
    writeVocal ("Pop Lead", "VOX POP MAINS");
    writeVocal ("Only Ad", "VOX POP ADLIBS");
    auto& p = build();
    ASSERT_EQ (p.showAdlibs, 0);
    torvelin::PresetData record;
    for (const auto& preset : p.presets)
        if (preset.name == "Only Ad")
            record = preset;
    // This goes past the page, which notices the new name on its next tick and takes the kind from
    // the list that holds it.
    processor.loadPreset (record); // the preset bar's load
    p.timerCallback();
    EXPECT_EQ (p.showAdlibs, 1);
    EXPECT_EQ (p.presetName, "Only Ad");
    EXPECT_EQ (p.currentGroup(), 0);
    // A name no group lists: no current group, the kind stays.
    processor.setPresetName ("Somewhere Else");
    p.timerCallback();
    EXPECT_EQ (p.currentGroup(), -1);
    EXPECT_EQ (p.showAdlibs, 1);
}
