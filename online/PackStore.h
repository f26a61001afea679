#pragma once

#include "online/NoticeColours.h"
#include "online/PackCatalogue.h"
#include "online/WeeklyShelf.h"
#include "processor/PresetData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace torvelin
{

// The store's display font (the embedded Chakra Petch Bold, one typeface per process) and the
// default sans-serif face (style 0 plain, 1 bold).
juce::Font storeFont (float height);
juce::Font plainFont (float height, int styleFlags);

// A tile's or card's lit background in a pack's colour: gradient, glow, faint stripes, bottom shade
// and, when lit, a gold outline; clipped to the rounded card.
void drawCardBackground (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour, bool lit);

// The pack store over the whole editor: the catalogue as a scrolling grid of animated tiles in
// titled sections ("FREE THIS WEEK …", the genre kits, every pack). A tile opens the pack's detail
// page, which grows out of it and plays its first sample preset. Colours are the store's own, the
// same in every theme. The preset bar builds, owns and deletes it.
class PackStore : public juce::Component, public juce::Timer
{
public:
    PackStore();
    ~PackStore() override;

    // Installed by the preset bar: load a sample preset; reload the bar's list; delete the store.
    std::function<void (const PresetData&)> onPreview;
    std::function<void()> onPacksChanged;
    std::function<void()> onClose;

    // Set to scroll to the "FREE THIS WEEK" section at the next layout that has one.
    bool showFreeRequest = false;

    struct SectionHeader
    {
        int y = 0;
        juce::String title;
    };

    // One pack of the grid, drawn as a small card in the pack's colour.
    class Tile : public juce::Button
    {
    public:
        Tile (PackStore& owner, int index);
        void paintButton (juce::Graphics&, bool over, bool down) override;
        // "12 presets · TAG": the count when at least 1, the tag when there is one.
        static juce::String countLine (const packs::Pack&);
        PackStore& owner;
        const int index;
    };

    // The viewport's content: parent of the tiles; paints the section titles.
    class Grid : public juce::Component
    {
    public:
        explicit Grid (PackStore& s) : owner (s) {}
        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
        PackStore& owner;
    };

    // Darkens the store behind the detail page; a click closes the page.
    class Scrim : public juce::Component
    {
    public:
        explicit Scrim (PackStore& s) : owner (s) {}
        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
        PackStore& owner;
    };

    // The pack's page: cube, name, count and tag, blurb, GET IT, the sample buttons, WHAT'S INSIDE.
    class Detail : public juce::Component
    {
    public:
        explicit Detail (PackStore& s);
        ~Detail() override;
        void paint (juce::Graphics&) override;
        void resized() override;

        struct Geometry
        {
            bool wide = false;
            int artWidth = 0;
            juce::Rectangle<float> cube;
            int textLeft = 0, textWidth = 0, textTop = 0, samplesTop = 0;
        };
        Geometry geometry() const;
        // The top of the WHAT'S INSIDE block (after the layout of the sample buttons).
        int insideTop() const;

        // GET IT: the pack's page; GET IT FREE (a pack on this week's shelf): installs it.
        void getIt();
        // The button's text and state for the pack shown.
        void updateGetIt();

        PackStore& owner;
        int index = -2;
        int installing = -1; // the catalogue index whose free install is running
        juce::TextButton closeButton { "X" }, getItButton;
        juce::OwnedArray<juce::TextButton> sampleButtons;
        std::vector<PresetData> samplePresets;
        int rows = 0;
        // The page's glow keeps its blur while the page keeps its size and colour (it is repainted
        // 30 times a second while open).
        notice::CachedShadow shadow;
    };

    void rebuildTiles();
    void layoutGrid();
    void repaintVisibleTiles();
    // Opens the page for a catalogue index, or closes it for -2.
    void openDetail (int index, bool autoPreview = false);
    void previewPreset (const PresetData& preset, int index);
    // Whether a pack is on this week's free shelf (an ok record, exact id).
    bool isFreeThisWeek (const packs::Pack&) const;

    // The page's bounds in the store, before its grow-out transform.
    juce::Rectangle<int> detailBounds() const;
    void applyDetailTransform();

    void catalogueAnswered (const std::vector<packs::Pack>& packs, bool ok);
    void weeklyAnswered (shop::Weekly record);

    // The header's price chips: their texts and rectangles.
    juce::StringArray chipTexts() const;
    std::vector<juce::Rectangle<int>> chipBounds() const;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

    // Public for the tests.
    juce::Viewport viewport;
    Grid grid { *this };
    juce::OwnedArray<Tile> tiles;
    Scrim scrim { *this };
    Detail detail { *this };
    juce::Point<float> zoomOrigin;
    std::vector<SectionHeader> sections;
    juce::TextButton closeButton { "X" };
    std::vector<packs::Pack> catalogue;
    juce::String status { "LOADING PACKS..." };
    shop::Weekly weekly;
    juce::Rectangle<int> statusArea;
    float clock = 0.0f, detailProgress = 0.0f, detailTarget = 0.0f;

    static constexpr const char* creditText = "Packs by TORVELIN  \xc2\xb7  tap any pack to hear it";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackStore)
};

} // namespace torvelin
