// The vocal page's preset tabs: vocal chains from the factory table and the user's preset files,
// grouped by the stem of their category, MAIN and ADLIB apart.
#include "panels/VocalView.h"

#include "presets/factory/FactoryPresets.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/UserPresetFile.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr int vocalChainMode = 7;
    constexpr int kindMenuPresetBase = 1000;
    const char* const ownGroup = "MY PRESETS";
}

// Splits a category into group name and kind, 0 for main and 1 for adlib, by cutting the VOX
// prefix and the suffixes in capitals: "Vox Trap Adlibs" gives TRAP and 1, "Trap Mains" gives TRAP
// and 0, so both share a tab.
std::pair<juce::String, int> VocalView::presetGroupOf (const juce::String& category)
{
    auto g = category.toUpperCase().trim();
    if (g.startsWith ("VOX "))
        g = g.substring (4);
    int kind = 0;
    for (const char* suffix : { " ADLIBS", " ADLIB", " ADS" })
        if (g.endsWith (suffix))
        {
            g = g.dropLastCharacters ((int) strlen (suffix));
            kind = 1;
        }
    for (const char* suffix : { " MAINS", " MAIN", " LEADS" })
        if (g.endsWith (suffix))
            g = g.dropLastCharacters ((int) strlen (suffix));
    if (g.isEmpty())
        g = "VOCALS";
    return { g, kind };
}

// Gives -1 if no group holds the name; of several matches the last one decides.
int VocalView::kindOfLoadedPreset() const
{
    int kind = -1;
    for (const auto& group : groups)
        for (int k = 0; k < 2; ++k)
            for (int i : group.presets[k])
                if (presets[(size_t) i].name == presetName)
                    kind = k;
    return kind;
}

void VocalView::rebuildVocalPresets()
{
    presets.clear();
    groups.clear();

    for (const auto& record : torvelin::getFactoryPresets())
        if (record.fxMode == vocalChainMode && ! record.category.endsWith ("VOCAL CHAIN"))
            presets.push_back (record);
    for (auto& record : torvelin::loadUserPresets())
        if (record.fxMode == vocalChainMode)
            presets.push_back (std::move (record));

    // Sorted before the groups are built, since these hold indices into presets. Case is ignored,
    // and equal names keep factory before user.
    std::stable_sort (presets.begin(), presets.end(), [] (const torvelin::PresetData& a, const torvelin::PresetData& b) {
        return a.name.toUpperCase().compare (b.name.toUpperCase()) < 0;
    });

    for (int i = 0; i < (int) presets.size(); ++i)
    {
        const auto [name, kind] = presetGroupOf (presets[(size_t) i].category);
        // A structured binding can't be captured by name in C++17, hence the reference n.
        auto found = std::find_if (groups.begin(), groups.end(), [&n = name] (const PresetGroup& g) { return g.name == n; });
        if (found == groups.end())
        {
            groups.push_back ({ name, {} });
            // push_back may move the groups and leave found dangling, so it is set again.
            found = groups.end() - 1;
        }
        found->presets[kind].push_back (i);
    }

    // The user's own group sorts behind all others, which go by name; the check below relies on it
    // being at the back.
    std::stable_sort (groups.begin(), groups.end(), [] (const PresetGroup& a, const PresetGroup& b) {
        const bool ownA = a.name == ownGroup, ownB = b.name == ownGroup;
        if (ownA != ownB)
            return ownB;
        return ! ownA && a.name.compare (b.name) < 0;
    });

    // At most eight style groups, and the user's own group after them.
    const bool tooMany = groups.size() > 9 || (groups.size() == 9 && groups.back().name != ownGroup);
    if (tooMany)
    {
        // The last group is copied before resize cuts it off. With twelve groups, the own one
        // among them, the first eight stay and the own group becomes the ninth; the rest get no
        // tab.
        const bool own = groups.back().name == ownGroup;
        auto last = groups.back();
        groups.resize (8);
        if (own)
            groups.push_back (std::move (last));
    }

    // kindOfLoadedPreset compares with presetName, so this is set first. A preset that isn't in
    // any group leaves the kind as it was.
    presetName = processor.getPresetName();
    if (const int kind = kindOfLoadedPreset(); kind >= 0)
        showAdlibs = kind;

    resized();
}

int VocalView::currentGroup() const
{
    const auto loaded = processor.getPresetName();
    for (int i = 0; i < (int) groups.size(); ++i)
        for (int k = 0; k < 2; ++k)
            for (int index : groups[(size_t) i].presets[k])
                if (presets[(size_t) index].name == loaded)
                    return i;
    return -1;
}

void VocalView::applyVocalPreset (int index)
{
    if (index < 0 || index >= (int) presets.size())
        return;

    stageStash.clear();
    const auto record = presets[(size_t) index];
    processor.loadPreset (record);
    torvelin::notePresetLoaded (record);

    // The text is read back from the processor after the load, and params is parsed from it, so
    // both match what was loaded.
    specDirty = false;
    specText = processor.getVocalChainText();
    params = torvelin::vox::parseSpec (specText);
    deriveModes();
    refreshKnobs();
    repaint();
}

void VocalView::visibilityChanged()
{
    if (isVisible())
    {
        // Rebuilding at each showing picks up presets that were saved while the page was hidden.
        rebuildVocalPresets();
        repaint();
    }
}

//==================================================================================================
// Tabs and menus

void VocalView::pressTab (int i)
{
    if (i < 0 || i >= (int) groups.size())
        return;
    const auto& group = groups[(size_t) i];
    // The kind last chosen is tried first, then the other; a group with neither does nothing.
    int k = showAdlibs;
    if (group.presets[k].empty())
        k = 1 - k;
    if (group.presets[k].empty())
        return;

    // A press on the tab of the loaded preset opens its menu; on another tab it loads the first
    // preset of the list and takes over its kind.
    if (i == currentGroup())
    {
        juce::Component::SafePointer<VocalView> safe (this);
        showMenu (groupMenu (i), groupTabs[(size_t) i], [safe] (int result) {
            if (safe != nullptr)
                safe->groupMenuChosen (result);
        });
        return;
    }

    showAdlibs = k;
    applyVocalPreset (group.presets[k].front());
}

juce::PopupMenu VocalView::groupMenu (int i) const
{
    juce::PopupMenu menu;
    if (i < 0 || i >= (int) groups.size())
        return menu;
    const auto loaded = processor.getPresetName();
    for (int k = 0; k < 2; ++k)
    {
        const auto& list = groups[(size_t) i].presets[k];
        if (list.empty())
            continue;
        menu.addSectionHeader (k == 0 ? "MAINS" : "ADLIBS");
        // The ids start at 1 because a menu closed without a choice returns 0; groupMenuChosen
        // takes the 1 off again.
        for (int index : list)
            menu.addItem (index + 1, presets[(size_t) index].name, true, presets[(size_t) index].name == loaded);
    }
    return menu;
}

void VocalView::groupMenuChosen (int result)
{
    if (result > 0)
        applyVocalPreset (result - 1);
}

// Ids 1 and 2 pick the kind, and presets start at 1000 to stay clear of them: preset 12 is 1012.
juce::PopupMenu VocalView::kindMenu() const
{
    const auto loaded = processor.getPresetName();
    juce::PopupMenu menu;
    menu.addItem (1, "MAIN", true, showAdlibs == 0);
    menu.addItem (2, "ADLIB", true, showAdlibs == 1);
    menu.addSeparator();
    for (int k = 0; k < 2; ++k)
    {
        juce::PopupMenu all;
        for (const auto& group : groups)
        {
            if (group.presets[k].empty())
                continue;
            all.addSectionHeader (group.name);
            for (int index : group.presets[k])
                all.addItem (index + kindMenuPresetBase, presets[(size_t) index].name, true, presets[(size_t) index].name == loaded);
        }
        // A kind without presets still shows its submenu, but disabled.
        const bool any = all.getNumItems() > 0;
        menu.addSubMenu (k == 0 ? "ALL MAINS" : "ALL ADLIBS", all, any);
    }
    return menu;
}

void VocalView::kindMenuChosen (int result)
{
    if (result <= 0)
        return;
    if (result >= kindMenuPresetBase)
    {
        applyVocalPreset (result - kindMenuPresetBase);
        return;
    }
    if (result > 2)
        return;
    // The kind changes first, then the loaded preset's group gives the first preset of that kind.
    // If there is no such group or preset, only the choice changes and the loaded preset stays.
    showAdlibs = result - 1;
    const int group = currentGroup();
    if (group >= 0 && ! groups[(size_t) group].presets[showAdlibs].empty())
        applyVocalPreset (groups[(size_t) group].presets[showAdlibs].front());
    repaint();
}
