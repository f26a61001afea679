// The preset menu of the preset bar: the whole library as one pop-up menu, and what its items do.
#include "userfiles/PresetBar.h"

#include "online/WebService.h"
#include "platform/OpenLink.h"
#include "presets/factory/FactoryPresets.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/PresetFolders.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/SoundGroups.h"
#include "userfiles/UserPresetFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

using namespace torvelin;

namespace
{
    constexpr int vocalChainMode = 7;
    // Each folder takes one id counted up from firstFolderItemId, so this also bounds the ids that
    // folders use.
    constexpr int maxFolderItems = 400;
    constexpr int maxItemsPerColumn = 36;


    bool naturalLess (const juce::String& a, const juce::String& b) { return a.compareNatural (b) < 0; }

    // Sorts positions in the list, not the presets, so the item ids made from them stay valid.
    // Presets of equal name keep their list order.
    void sortByName (std::vector<int>& indices, const PresetBar::PresetList& list)
    {
        std::stable_sort (indices.begin(), indices.end(),
                          [&] (int a, int b) { return naturalLess (list[(size_t) a].name, list[(size_t) b].name); });
    }

    // " ADS" needs its leading space: "VOX ADS" counts as adlibs, while "PADS" does not.
    bool isAdlibCategory (const juce::String& category)
    {
        const auto c = category.toUpperCase().trim();
        return c.endsWith ("ADLIBS") || c.endsWith ("ADLIB") || c.endsWith (" ADS");
    }

    // Strips the voice prefix and one role suffix, so "VOX TRAP ADLIBS" and "TRAP MAINS" both give
    // "TRAP". The suffixes begin with a space, so "VOX MAINS" becomes "MAINS" and not an empty
    // heading.
    juce::String vocalHeading (const juce::String& category)
    {
        auto heading = category.toUpperCase().trim();
        if (heading.startsWith ("VOX "))
            heading = heading.substring (4);
        for (const char* suffix : { " ADLIBS", " ADLIB", " ADS", " MAINS", " MAIN", " LEADS" })
            if (heading.endsWith (suffix))
            {
                heading = heading.dropLastCharacters ((int) std::strlen (suffix));
                break;
            }
        return heading;
    }

    // One item per preset, ticked when it is the loaded one. True when any was ticked.
    bool addPresetItem (juce::PopupMenu& menu, const PresetBar::PresetList& list, int index, const juce::String& current)
    {
        const auto& name = list[(size_t) index].name;
        // The match is by name, so two presets that share the loaded name are both ticked.
        const bool ticked = name == current;
        // The id is the index plus one because a pop-up menu reports 0 when it is dismissed;
        // handlePresetMenuResult takes the one off again.
        menu.addItem (index + 1, name, true, ticked);
        return ticked;
    }
}

// Returns after how many items a new column starts, aiming at columns of about 30. For 100 items,
// (100 + 29) / 30 gives 4 columns and (4 + 99) / 4 gives 25 rows, so the breaks are 25, 50 and 75.
// For 37 items there are 2 columns and one break at 19, and up to 36 items stay in one column. A
// break is less than k, so no column is left empty.
std::vector<int> torvelin::presetMenuColumnBreaks (int k)
{
    std::vector<int> breaks;
    if (k <= maxItemsPerColumn)
        return breaks;
    const int columns = (k + 29) / 30;
    const int rows = juce::jmax (1, (columns + k - 1) / columns);
    for (int m = rows; m < k; m += rows)
        breaks.push_back (m);
    return breaks;
}

juce::PopupMenu PresetBar::buildFolderMenu (juce::Array<juce::File>& folders) const
{
    // The caller's array receives the very folders the items are numbered by. It must be kept with
    // the menu, since a folder added on disk later would shift the positions in a fresh listing.
    folders = listPresetFolderDirectories();
    // With fewer folders than the limit the range is clipped to nothing and the array stays as it
    // is.
    folders.removeRange (maxFolderItems, folders.size());

    // Only the name is filled in, because the file that isInFolder looks for depends on nothing
    // else in the preset.
    PresetData loaded;
    loaded.name = processor.getPresetName();
    juce::PopupMenu menu;
    for (int i = 0; i < folders.size(); ++i)
        menu.addItem (firstFolderItemId + i, folders.getReference (i).getFileName(), true, isInFolder (loaded, folders.getReference (i)));
    if (! folders.isEmpty())
        menu.addSeparator();
    menu.addItem (newFolderItemId, "+ NEW FOLDER...");
    return menu;
}

// Builds the menu together with the list and the folders its ids refer to. Ids are positions, so a
// result is only meaningful with the ShownMenu it came from.
PresetBar::ShownMenu PresetBar::buildPresetMenu()
{
    rebuildPresetList();
    ShownMenu shown;
    // The items are numbered by this list, and handlePresetMenuResult reads it from here rather
    // than from the bar, whose list may have been rebuilt while the menu was open.
    shown.list = presets;
    const auto& list = *shown.list;
    const int n = (int) list.size();
    const auto current = processor.getPresetName();
    auto& menu = shown.menu;

    menu.addItem (gridViewItemId, "SEE ALL " + juce::String (n) + " PRESETS AT ONCE (GRID VIEW)");
    menu.addItem (initItemId, "INIT (SOLVED CUBE)");
    menu.addSeparator();

    // LIKED: the first preset of each liked name, by name.
    {
        const auto likes = readLikes();
        std::unordered_set<juce::String> wanted (likes.begin(), likes.end()), seen;
        std::vector<int> liked;
        for (int i = 0; i < n; ++i)
        {
            const auto key = likeName (list[(size_t) i].name);
            // A name enters seen only when it is liked, and the insert fails for a second preset
            // of that name, so duplicates give one item.
            if (wanted.count (key) != 0 && seen.insert (key).second)
                liked.push_back (i);
        }
        sortByName (liked, list);
        // Tests the presets found, not the stored likes: likes whose presets are all absent from
        // the list still lead to the hint, and the number in the title leaves absent ones out too.
        if (liked.empty())
        {
            menu.addItem (noLikesItemId, juce::String::fromUTF8 ("LIKED: tap the \xe2\x99\xa5 to save a preset here"), false);
        }
        else
        {
            juce::PopupMenu sub;
            bool ticked = false;
            // The call must stand before the "||". The other way round, the first ticked item
            // would short-circuit the rest and they would never be added.
            for (int i : liked)
                ticked = addPresetItem (sub, list, i, current) || ticked;
            menu.addSubMenu (juce::String::fromUTF8 ("\xe2\x99\xa5 LIKED  (") + juce::String ((int) liked.size()) + ")", sub, true, nullptr, ticked);
        }
    }

    // buildFolderMenu fills shown.folders on the way. The entry is disabled while the preset is
    // called "INIT".
    menu.addSubMenu ("+ ADD \"" + current.toUpperCase() + "\" TO A FOLDER", buildFolderMenu (shown.folders), current != "INIT");
    menu.addSeparator();

    // BEST OF, a header per sound group, in columns of more than 40.
    {
        juce::PopupMenu best;
        bool ticked = false;
        // The -1 matches no group in the table, so the first entry gets its header but no column
        // break before it.
        int previousGroup = -1, sinceBreak = 0;
        for (const auto& entry : findBestOf (list))
        {
            if (entry.group != previousGroup)
            {
                // Breaks fall only between groups, so no group is split. With every table row
                // found, the first four groups hold 48 presets and the fifth opens a new column;
                // the next three add up to exactly 40, which is not more than 40, so the last
                // group stays in that column. Headers are not counted.
                if (previousGroup >= 0 && sinceBreak > 40)
                {
                    best.addColumnBreak();
                    sinceBreak = 0;
                }
                best.addSectionHeader (sectionGroupName (entry.group));
                previousGroup = entry.group;
            }
            ticked = addPresetItem (best, list, entry.index, current) || ticked;
            ++sinceBreak;
        }
        menu.addSubMenu (juce::String::fromUTF8 ("\xe2\x98\x85 BEST OF  (the ones producers load most)"), best, true, nullptr, ticked);
    }

    // The category order: first appearance in the list.
    std::vector<juce::String> categories;
    std::unordered_map<juce::String, std::vector<int>> byCategory;
    for (int i = 0; i < n; ++i)
    {
        auto& members = byCategory[list[(size_t) i].category];
        if (members.empty())
            categories.push_back (list[(size_t) i].category);
        members.push_back (i);
    }
    // Lets the vocal lists follow the same category order as the sub-menus further down.
    std::unordered_map<juce::String, int> categoryPosition;
    for (size_t c = 0; c < categories.size(); ++c)
        categoryPosition[categories[c]] = (int) c;

    // Covers the numbers sectionGroupOf can give; index 6 is the VOCALS row of soundGroupTable,
    // which the vocal lists below rely on.
    constexpr int numGroups = 10;
    std::array<juce::PopupMenu, numGroups> groups;
    std::array<int, numGroups> counts {};
    std::array<bool, numGroups> groupTicked {};

    // The vocal chains first, into VOCALS: mains, then adlibs, each under category headings.
    {
        // This runs before the category loop so that the two collected lists stand at the top of
        // VOCALS. It leaves counts alone, since the category loop counts each preset once and
        // these would otherwise be counted twice.
        std::vector<int> mains, adlibs;
        for (int i = 0; i < n; ++i)
            if (list[(size_t) i].fxMode == vocalChainMode)
                (isAdlibCategory (list[(size_t) i].category) ? adlibs : mains).push_back (i);

        auto addVocalList = [&] (std::vector<int>& indices, const char* title) {
            if (indices.empty())
                return false;
            // Category comes before name, so the presets of a category stay together under one
            // header.
            std::stable_sort (indices.begin(), indices.end(), [&] (int a, int b) {
                const int ca = categoryPosition[list[(size_t) a].category], cb = categoryPosition[list[(size_t) b].category];
                if (ca != cb)
                    return ca < cb;
                return naturalLess (list[(size_t) a].name, list[(size_t) b].name);
            });
            juce::PopupMenu sub;
            juce::String previousHeading;
            bool ticked = false;
            for (int i : indices)
            {
                const auto heading = vocalHeading (list[(size_t) i].category);
                // Compares headings, not categories, so neighbouring categories that shorten to
                // the same heading share one header.
                if (heading != previousHeading)
                    sub.addSectionHeader (heading);
                previousHeading = heading;
                ticked = addPresetItem (sub, list, i, current) || ticked;
            }
            groups[6].addSubMenu (title, sub, true, nullptr, ticked);
            groupTicked[6] = groupTicked[6] || ticked;
            return true;
        };
        // Both results are stored before they are combined; calling the lambda inside the "||"
        // would skip the adlibs whenever there are mains.
        const bool anyMains = addVocalList (mains, "ALL VOCAL MAINS");
        const bool anyAdlibs = addVocalList (adlibs, "ALL VOCAL ADLIBS");
        if (anyMains || anyAdlibs)
            groups[6].addSeparator();
    }

    // A sub-menu per category, in its group's sub-menu.
    const int currentPreset = currentIndex();
    // The category tick follows the index of the current preset, not its name, so a namesake in
    // another category does not tick that one. With no current preset no category is ticked.
    const auto currentCategory = currentPreset >= 0 ? list[(size_t) currentPreset].category : juce::String();
    for (const auto& category : categories)
    {
        auto indices = byCategory[category];
        std::sort (indices.begin(), indices.end(),
                   [&] (int a, int b) { return naturalLess (list[(size_t) a].name, list[(size_t) b].name); });
        const int k = (int) indices.size();
        const auto breaks = presetMenuColumnBreaks (k);
        juce::PopupMenu sub;
        size_t nextBreak = 0;
        for (int m = 1; m <= k; ++m)
        {
            addPresetItem (sub, list, indices[(size_t) m - 1], current);
            // m is the number of items added so far, and breaks holds such counts in rising order,
            // so one running position is enough.
            if (nextBreak < breaks.size() && breaks[nextBreak] == m)
            {
                sub.addColumnBreak();
                ++nextBreak;
            }
        }
        const bool ticked = currentPreset >= 0 && category == currentCategory;
        // The first preset by name decides the group for the whole category, so a category is
        // never spread over two groups. The clamp keeps the number inside the arrays.
        const int group = juce::jlimit (0, numGroups - 1, sectionGroupOf (list[(size_t) indices.front()]));
        groups[(size_t) group].addSubMenu (category + "  " + juce::String (k), sub, true, nullptr, ticked);
        counts[(size_t) group] += k;
        groupTicked[(size_t) group] = groupTicked[(size_t) group] || ticked;
    }

    // Groups without a counted preset are left out of the menu.
    for (int g = 0; g < numGroups; ++g)
        if (counts[(size_t) g] >= 1)
            menu.addSubMenu (sectionGroupName (g) + "  (" + juce::String (counts[(size_t) g]) + ")", groups[(size_t) g], true,
                             nullptr, groupTicked[(size_t) g]);

    // The list the menu shows tells whether there are user presets: they follow the factory ones.
    if (list.size() <= getFactoryPresets().size())
    {
        menu.addSeparator();
        menu.addItem (noUserPresetsItemId, "MY PRESETS: press SAVE to add your own", false);
    }

    menu.addSeparator();
    menu.addItem (packsItemId, "PACKS: new preset packs (try before you buy)");
    menu.addItem (openFolderItemId, "Open my presets folder");
    menu.addItem (partnersItemId, "Get paid to post TORVELIN.");
    return shown;
}

void PresetBar::showPresetMenu()
{
    // The menu opens asynchronously and this method returns at once, so the list and folders live
    // in a shared object that the callback holds until a choice is made.
    auto shown = std::make_shared<ShownMenu> (buildPresetMenu());
    auto menu = std::move (shown->menu);
    shown->menu = {};
    // The bar can be destroyed while the menu is open, for example when the editor closes; the
    // safe pointer is then null and the choice is dropped.
    juce::Component::SafePointer<PresetBar> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton).withMaximumNumColumns (1),
                        [safe, shown] (int id) {
                            if (safe != nullptr)
                                safe->handlePresetMenuResult (id, *shown);
                        });
}

// Fixed ids are handled first, then the folder range, then preset ids counted from 1. A dismissed
// menu gives 0, which the preset range excludes.
void PresetBar::handlePresetMenuResult (int id, const ShownMenu& shown)
{
    switch (id)
    {
        case initItemId:
            processor.loadPreset (initPreset());
            refreshName();
            return;
        case openFolderItemId:
            if (const auto folder = userPresetsFolder(); folder.isDirectory())
                platform::openFolder (folder);
            return;
        case gridViewItemId:
            setSetting ("preset_view", "grid");
            openBrowser();
            return;
        case partnersItemId:
            if (const auto page = serviceBaseAddress() + "/partners"; isTrustedLink (page))
                platform::openLink (page);
            return;
        case packsItemId:
            openPackStore();
            return;
        case newFolderItemId:
            openNewFolderDialog();
            return;
        default:
            break;
    }

    // Returns even when no folder matches, so an id from the folder range is never taken for a
    // preset number in a very long list.
    if (id >= firstFolderItemId && id <= lastFolderItemId)
    {
        const int folder = id - firstFolderItemId;
        if (folder < shown.folders.size())
            toggleFolder (shown.folders.getReference (folder));
        return;
    }

    // Id 1 is the first preset in the list, so 1 up to and including the size are valid.
    if (shown.list != nullptr && id >= 1 && id <= (int) shown.list->size())
        loadRecord ((*shown.list)[(size_t) id - 1]);
}
