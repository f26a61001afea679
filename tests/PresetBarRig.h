/*
 * Gives the preset bar tests a processor with one bar on it in a temporary data folder, and
 * records the events and notices they cause. Popup menus are flattened into plain items, so a test
 * can check entries without showing a menu. The processor is built before the bar and outlives it,
 * because the bar works on it by reference. Items point into the menu they came from, so that menu
 * has to be kept while its sub-menus are read.
 */
#pragma once

// The preset bar's test rig: a processor, a bar on it, the factory presets and the menu's items.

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
    // A copy of what a test needs from one menu entry. Text and flags are the item's own, but sub
    // points into the menu and is valid only while that menu exists; it is null for an entry
    // without a sub-menu.
    struct Item
    {
        int id;
        juce::String text;
        bool ticked, enabled, separator, header, breakAfter;
        const juce::PopupMenu* sub;
    };

    // Lists one level in menu order, separators and headers included. Sub-menus are not entered;
    // subItems goes one level down.
    inline std::vector<Item> itemsOf (const juce::PopupMenu& menu)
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

    // Gives the first entry whose text begins with textStart, case-sensitively. The pointer leads
    // into the vector passed in, so keep that vector in a variable.
    inline const Item* findItem (const std::vector<Item>& items, const juce::String& textStart)
    {
        for (const auto& i : items)
            if (i.text.startsWith (textStart))
                return &i;
        return nullptr;
    }

    // A missing entry and an entry without a sub-menu both give an empty list, so check with
    // findItem when the difference matters.
    inline std::vector<Item> subItems (const std::vector<Item>& items, const juce::String& textStart)
    {
        const auto* i = findItem (items, textStart);
        if (i == nullptr || i->sub == nullptr)
            return {};
        return itemsOf (*i->sub);
    }

    // Counts the entries of this level that can be chosen: a header, a separator, two plain items
    // and a sub-menu give 2. Presets inside the sub-menu are not added.
    inline int countPresetItems (const std::vector<Item>& items)
    {
        int n = 0;
        for (const auto& i : items)
            n += (! i.separator && ! i.header && i.sub == nullptr && i.id != 0) ? 1 : 0;
        return n;
    }

    inline const PresetData& factoryNamed (const juce::String& name)
    {
        const auto& factory = getFactoryPresets();
        const auto it = std::find_if (factory.begin(), factory.end(), [&] (const PresetData& p) { return p.name == name; });
        EXPECT_NE (it, factory.end()) << name;
        return *it;
    }

    class PresetBarTest : public TempDataFolder
    {
    protected:
        // Optional, so that it can be built after the data folder is ready and destroyed before
        // that folder is torn down.
        std::optional<TorvelinProcessor> processor;
        std::unique_ptr<PresetBar> bar;
        std::vector<std::pair<juce::String, juce::String>> events;
        // One string per notice, as "title|message".
        juce::StringArray notices;

        void SetUp() override
        {
            TempDataFolder::SetUp();
            setTheme (themeArcade);
            // Set before the processor exists, so events sent while it is being built are recorded
            // too.
            usage::setTrackSinkForTesting ([this] (const juce::String& e, const juce::String& d) { events.emplace_back (e, d); });
            processor.emplace();
            makeBar();
        }

        void TearDown() override
        {
            // The bar goes before the processor it refers to. The sink is emptied because its
            // lambda holds this fixture, and the theme is put back because it is shared by all
            // tests.
            bar.reset();
            processor.reset();
            usage::setTrackSinkForTesting ({});
            setTheme (themeArcade);
            TempDataFolder::TearDown();
        }

        void makeBar()
        {
            // The size below is the one the pixel and layout positions in the tests are measured
            // for.
            bar = std::make_unique<PresetBar> (*processor);
            bar->setBounds (0, 0, 440, 36);
            bar->showNotice = [this] (const juce::String& title, const juce::String& message) { notices.add (title + "|" + message); };
        }

        // An empty detail matches every detail of that event.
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
            // Creates missing parent folders too, so a sub-folder such as "PACKS/SOME PACK" works.
            // A failed ASSERT_TRUE below leaves only this helper; the calling test goes on.
            folder.createDirectory();
            ASSERT_TRUE (writePresetFile (p, category, pack > 0, folder.getChildFile (presetFileName (name))));
        }

        // The name is set apart from the preset's values, and the bar shows it after refreshName.
        void load (const juce::String& name)
        {
            processor->loadPreset (factoryNamed (name));
            processor->setPresetName (name);
            bar->refreshName();
        }

        // The caller owns the result and must hold it while using items taken from it.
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
