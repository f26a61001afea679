// The actions of the editor's panel buttons and header menus, and the callbacks that take the
// answers of the online services.
#include "editor/TorvelinEditor.h"

#include "editor/theme/ThemeLookAndFeels.h"
#include "online/NewsFeed.h"
#include "online/PackStore.h"
#include "userfiles/SettingsStore.h"

using namespace torvelin;

void TorvelinEditor::connectActions()
{
    // The editor owns these buttons, so their actions may hold the editor itself.
    videoButton.onClick = [this] { showVideoPanel (videoPanel == nullptr); };
    mixButton.onClick = [this] { showMixPanel (mixPanel == nullptr); };
    lettersButton.onClick = [this] { toggleMoveLegend(); };
    if (vocalView != nullptr)
        vocalView->onOpenMixRack = [this] { showMixPanel (mixPanel == nullptr); };

    // A menu still open when the editor goes answers 0; the safe pointer keeps that answer from
    // reaching a deleted editor.
    auto showMenu = [this] (juce::PopupMenu menu, juce::Button& button, void (TorvelinEditor::*chosen) (int)) {
        juce::Component::SafePointer<TorvelinEditor> safe (this);
        showThemedMenu (std::move (menu), button, [safe, chosen] (int id) {
            if (auto* editor = safe.getComponent())
                (editor->*chosen) (id);
        });
    };
    themeButton.onClick = [this, showMenu] { showMenu (themeMenu(), themeButton, &TorvelinEditor::themeMenuChosen); };
    sizeButton.onClick = [this, showMenu] { showMenu (sizeMenu(), sizeButton, &TorvelinEditor::sizeMenuChosen); };
}

//==============================================================================
int TorvelinEditor::updateCardDecision (const juce::String& latestVersion, const juce::String& programVersion,
                                        const juce::String& updateLater, juce::int64 nowSeconds)
{
    return news::updateDueAt (latestVersion, programVersion, updateLater, nowSeconds) ? 1 : 2;
}

std::function<void (const news::Item&)> TorvelinEditor::newsCallback()
{
    juce::Component::SafePointer<TorvelinEditor> safe (this);
    return [safe] (const news::Item& item) {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;
        editor->newsItem = item;
        // The first answer decides for the life of the editor.
        if (editor->updateCardState == 0)
            editor->updateCardState = updateCardDecision (
                item.latestVersion, JucePlugin_VersionString,
                getSetting ("update_later", juce::var (juce::String())).toString(), editor->secondsClock());
    };
}

std::function<void (shop::Weekly)> TorvelinEditor::weeklyCallback()
{
    juce::Component::SafePointer<TorvelinEditor> safe (this);
    return [safe] (shop::Weekly answer) {
        if (auto* editor = safe.getComponent())
        {
            editor->weekly = std::move (answer);
            editor->weeklyLoaded = true;
        }
    };
}

std::function<void (const std::vector<packs::Pack>&, bool)> TorvelinEditor::catalogueCallback()
{
    juce::Component::SafePointer<TorvelinEditor> safe (this);
    return [safe] (const std::vector<packs::Pack>& list, bool) {
        // A failed download counts as loaded too, with whatever list it brought.
        if (auto* editor = safe.getComponent())
        {
            editor->catalogue = list;
            editor->catalogueLoaded = true;
        }
    };
}

std::function<void()> TorvelinEditor::openStoreCallback()
{
    juce::Component::SafePointer<TorvelinEditor> safe (this);
    return [safe] {
        auto* editor = safe.getComponent();
        if (editor == nullptr || editor->presetBar == nullptr)
            return;
        editor->presetBar->openPackStoreAtFreeWeek();
    };
}
