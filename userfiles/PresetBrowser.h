#pragma once

#include "processor/PresetData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace torvelin
{
// A count with a comma between every three digits: 999, 1,000, 2,816, 1,234,567.
juce::String formatCount (int count);
} // namespace torvelin

// The scrolling body of the preset browser: the presets of one shared list in titled sections,
// one 166 x 19 cell per preset in 172-px columns. Which sections it builds follows from the
// browser's state (tab, search, MORE LIKE THIS). Every index it shows, paints or hands on refers to
// the list it was built from, and is checked against it. Message thread only.
class PresetGrid : public juce::Component
{
public:
    using SharedList = std::shared_ptr<const std::vector<torvelin::PresetData>>;

    struct Section
    {
        juce::String title;
        std::vector<int> presets; // indices into the list, in display order
        int y = 0;                // top of the title row
        int group = 0;            // section group: 0-9, FOR YOU, LIKED
        juce::String heading;     // a group heading above the section (BY SOUND)
    };

    static constexpr int columnPitch = 172, cellWidth = 166, rowPitch = 19;
    static constexpr int titleRow = 34, sectionExtra = 48, headingHeight = 40, emptyTextHeight = 60;

    PresetGrid();
    ~PresetGrid() override;

    void rebuild (int width);
    int indexAt (int x, int y) const;
    // The record at an index of the list, or null outside it.
    const torvelin::PresetData* presetAt (int index) const;
    int columnCount() const;
    juce::Rectangle<int> cellBounds (const Section& section, int position) const;
    // Items over all sections, FOR YOU and the liked section left out.
    int shownCount() const;
    int presetCount() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    SharedList presetList;
    std::function<void (int)> onPick;
    juce::String currentName, searchText;
    int tab = 0;
    juce::String moreLikeName;
    std::vector<Section> sections;
    std::function<void()> onHoverChanged;
    int hoverIndex = -1;

private:
    void setHover (int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetGrid)
};

// Every preset in one full-window view over the editor: the title and status line, search, LIST
// VIEW and X; the tabs BEST OF, BY SOUND, ALL and ♥ LIKED with MORE LIKE THIS; chips that scroll to
// the sections; and the grid. A click loads the preset and keeps the browser open. The bar owns
// it and deletes it through a posted message.
class PresetBrowser : public juce::Component
{
public:
    using SharedList = PresetGrid::SharedList;

    // A section chip, with its group's coloured dot when it has one.
    class DotChip : public juce::TextButton
    {
    public:
        juce::Colour dotColour { 0x00000000 };
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    struct ChipSpec
    {
        juce::String label;
        int target = 0;
        juce::Colour dot { 0x00000000 };
    };

    PresetBrowser (SharedList list, const juce::String& loadedName, std::function<void (const torvelin::PresetData&)> onPick,
                   std::function<void()> onListView, std::function<void()> onCloseRequested);
    ~PresetBrowser() override;

    static constexpr int numTabs = 4;
    static juce::String tabLabel (int tab);

    // The list changed under the browser: the grid shows the new one at once, nothing hovered.
    void setPresetList (SharedList list);

    void relayout();
    void applyTabColours();
    void selectTab (int index);
    void showMoreLikeThis();
    void searchChanged();
    void scrollTo (int y);
    void scrollToCurrent();

    bool moreLikeActive() const;
    std::vector<ChipSpec> chipSpecs() const;
    juce::String titleText() const;
    juce::String statusText() const;
    juce::String hoverText() const;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    PresetGrid grid;
    juce::Viewport viewport;
    juce::TextEditor searchBox;
    juce::TextButton listViewButton, closeButton, moreLikeButton;
    juce::OwnedArray<DotChip> chips;
    juce::OwnedArray<juce::TextButton> tabs;
    juce::Rectangle<int> chipBlock, contentArea;
    std::function<void()> onClose;

private:
    void clearSearch();

    std::function<void (const torvelin::PresetData&)> pick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
