#pragma once

#include "processor/PresetData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class TorvelinProcessor;
class PresetBar;
class PresetBrowser;

namespace torvelin
{
class PackStore;
}

// The loaded preset's name in upper case, with its category in small dim letters above it.
class PresetNameButton : public juce::TextButton
{
public:
    juce::String category; // upper case; empty when the preset is not in the bar's list

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// A heart, filled while the bar's preset is liked.
class HeartButton : public juce::Button
{
public:
    explicit HeartButton (PresetBar&);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    PresetBar& bar;
};

// The pulsing way into the pack store. Its glow reaches 4.5 px past its bounds, so it paints
// unclipped and its timer repaints that wider area through the bar.
class PacksButton : public juce::Button, private juce::Timer
{
public:
    PacksButton();
    ~PacksButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void timerCallback() override;

    float phase = 0.0f;
    static constexpr int tickMs = 33;
};

// Item ids of the preset menu and the like pop-up: 1 ... n load list entry id - 1.
enum PresetMenuId : int
{
    initItemId = 100000,
    openFolderItemId = 100001,
    gridViewItemId = 100002,
    partnersItemId = 100005,
    packsItemId = 100006,
    newFolderItemId = 100999,
    firstFolderItemId = 101000,
    lastFolderItemId = 101499,
    unlikeItemId = 102000,
    noLikesItemId = -3,
    noUserPresetsItemId = -1
};

// The preset strip of the editor's header: previous, the loaded preset's name (the way to the
// preset menu), the heart, next, PACKS, FEEDBACK and SAVE. It owns the list the menu indexes into:
// every factory preset in table order, then the user presets by name. The list is shared and never
// changed in place: each rebuild makes a new one, so a menu or a pop-up that was built from one
// acts on exactly what it showed, whatever happened to the files in between. Message thread only.
class PresetBar : public juce::Component
{
public:
    using PresetList = std::vector<torvelin::PresetData>;
    using SharedList = std::shared_ptr<const PresetList>;

    explicit PresetBar (TorvelinProcessor&);
    ~PresetBar() override;

    // The current palette on the five text buttons, then a repaint.
    void applyThemeColours();
    // Shows the processor's current preset: name, category line, tooltip and heart.
    void refreshName();

    // The list --------------------------------------------------------------------------------
    void rebuildPresetList();
    // Makes a list the bar's own; an open browser shows it at once.
    void setPresetList (SharedList list);
    const SharedList& presetList() const noexcept { return presets; }
    // The first entry named exactly like the loaded preset, or -1.
    int currentIndex() const;
    // Loads an entry of the current list; an index outside it does nothing.
    void loadPresetAt (int index);
    // Loads a record as every road into a preset does: processor, history, name.
    void loadRecord (const torvelin::PresetData& preset);
    void stepPreset (int direction);

    // The preset menu ---------------------------------------------------------------------------
    // A built menu with what it was built from: its results act on these, not on what the list
    // or the folders hold when the choice arrives.
    struct ShownMenu
    {
        juce::PopupMenu menu;
        SharedList list;
        juce::Array<juce::File> folders;
    };
    // Rebuilds the list and builds the menu (nothing shown).
    ShownMenu buildPresetMenu();
    // Builds the menu and shows it under the name button.
    void showPresetMenu();
    void handlePresetMenuResult (int id, const ShownMenu& shown);
    // The folders with ticks, a separator when there is one, and "+ NEW FOLDER...". Fills the
    // folder directories it lists.
    juce::PopupMenu buildFolderMenu (juce::Array<juce::File>& folders) const;

    // Saving and folders ------------------------------------------------------------------------
    // Both show a dialog without blocking and return it (owned by the modal manager).
    juce::AlertWindow* openSaveDialog();
    juce::AlertWindow* openNewFolderDialog();
    // What the dialogs do when they close with a result (1: SAVE / MAKE IT).
    void saveDialogClosed (int result, const juce::String& typedName);
    void newFolderDialogClosed (int result, const juce::String& typedName);
    juce::String saveDialogInitialName() const;
    juce::String newFolderMessage() const;
    // Adds the loaded preset to a folder, or takes it out when it is in there. A folder that is
    // gone does nothing. The index form lists the folders afresh.
    void toggleFolder (const juce::File& folder);
    void toggleFolder (int folderIndex);
    torvelin::PresetData captureForFolder() const;

    // Likes -------------------------------------------------------------------------------------
    void likeClicked();
    bool setLiked (bool liked);
    void showLikeMenu();
    juce::PopupMenu buildLikeMenu (juce::Array<juce::File>& folders) const;
    void likeMenuChosen (int id, const juce::Array<juce::File>& folders);

    // Feedback ----------------------------------------------------------------------------------
    juce::AlertWindow* openFeedbackDialog();
    void feedbackDialogClosed (int result, const juce::String& who, const juce::String& message);
    juce::String feedbackText (const juce::String& who, const juce::String& message) const;

    // The browser over the whole editor (needs a parent); closing deletes it through a posted
    // message, never inside one of its own handlers.
    void openBrowser();
    void closeBrowser();
    // What the name button does: the browser with preset_view "grid" (the default), else the menu.
    void nameClicked();
    static constexpr int listViewDelayMs = 50;

    // The PACKS action: opens the pack store over the whole editor (nothing without a parent).
    void openPackStore();
    // The same, then the store scrolls to its "FREE THIS WEEK" section once it has one.
    void openPackStoreAtFreeWeek();
    // Deletes the store a little later, after the click or key that asked has been handled.
    void closePackStore();

    // Tells the user a write failed, without blocking; tests replace it to see the notice.
    std::function<void (const juce::String& title, const juce::String& message)> showNotice;

    void resized() override;
    // Repaints the PACKS button with its glow, which lies mostly outside the button.
    void repaintPacksGlow();

    static constexpr int feedbackResultMs = 2500;

    // Members, in the order they are built.
    juce::TextButton previousButton, nextButton, saveButton, feedbackButton;
    PresetNameButton nameButton;
    PacksButton packsButton;
    HeartButton heartButton { *this };
    bool likedFlag = false;
    std::unique_ptr<PresetBrowser> browser;
    std::unique_ptr<torvelin::PackStore> packStore;

private:
    TorvelinProcessor& processor;
    SharedList presets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

namespace torvelin
{
// The preset "INIT": the solved cube with the default settings.
PresetData initPreset();

// Splits a sub-menu of k items into columns of at most 36: the item numbers (from 1) after which
// a column ends.
std::vector<int> presetMenuColumnBreaks (int k);
} // namespace torvelin
