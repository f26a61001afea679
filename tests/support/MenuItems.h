#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace torvelin::test
{

// One item of a pop-up menu as the tests read it.
struct MenuItem
{
    int id;
    juce::String text;
    bool ticked, enabled, separator, header;
};

// A menu's items in order; with `recursive` the items of its sub-menus follow their own item.
inline std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu, bool recursive = false)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu, recursive); it.next();)
    {
        const auto& i = it.getItem();
        items.push_back ({ i.itemID, i.text, i.isTicked, i.isEnabled, i.isSeparator, i.isSectionHeader });
    }
    return items;
}

} // namespace torvelin::test
