// The preset bar's dialogs and pop-up: SAVE PRESET, NEW FOLDER, filing into folders, the like
// pop-up and BETA FEEDBACK. Each dialog is built and shown here; what it does on closing is a
// handler of its own, reached only while the bar still exists.
#include "userfiles/PresetBar.h"

#include "online/BetaFeedback.h"
#include "online/UsageTracker.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/PresetFolders.h"
#include "userfiles/UserPresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

using namespace torvelin;

namespace
{
    // Shows a dialog without blocking; the modal manager deletes it once it is dismissed, after the
    // callback has run.
    juce::AlertWindow* showDialog (std::unique_ptr<juce::AlertWindow> dialog, std::function<void (juce::AlertWindow&, int)> closed)
    {
        // The release matters: the final true passed to enterModalState hands deletion to the
        // modal manager, so a unique_ptr that still held the window would delete it a second time.
        auto* window = dialog.release();
        window->enterModalState (true, juce::ModalCallbackFunction::create ([window, closed] (int result) {
                                     closed (*window, result);
                                 }),
                                 true);
        // Typing goes into the first text box at once, not into a button.
        for (auto* child : window->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            {
                // Only direct children are searched. In the feedback dialog that finds the name
                // field, not the message editor, which sits one level down inside its box.
                editor->grabKeyboardFocus();
                break;
            }
        // The returned pointer is borrowed. It dangles once the dialog is dismissed, so a caller
        // must neither delete nor keep it.
        return window;
    }

    std::unique_ptr<juce::AlertWindow> makeDialog (const juce::String& title, const juce::String& message)
    {
        return std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon);
    }

    // The feedback dialog. Its FEEDBACK box is a label over a multi-line editor of 420 x 140: the
    // alert window lays its own text editors out one line high, so this one is a part it owns.
    struct FeedbackDialog : juce::AlertWindow
    {
        FeedbackDialog()
            : juce::AlertWindow ("BETA FEEDBACK", "What's fire, what's broken, what's confusing? Goes straight to the TORVELIN Discord.",
                                 juce::MessageBoxIconType::NoIcon)
        {
            addTextEditor ("who", {}, "YOUR NAME / @");
            box.label.setText ("FEEDBACK", juce::dontSendNotification);
            // getTextEditorContents only knows editors added through addTextEditor, so the closing
            // code reads this one directly from box.
            box.editor.setName ("msg");
            box.editor.setMultiLine (true, true);
            box.editor.setReturnKeyStartsNewLine (true);
            // Escape has to pass through the editor to reach the dialog, or the CANCEL shortcut
            // would do nothing while the user is typing here.
            box.editor.setEscapeAndReturnKeysConsumed (false);
            box.addAndMakeVisible (box.label);
            box.addAndMakeVisible (box.editor);
            // 20 for the label plus 140 for the editor makes 420 x 160. The size is set before the
            // box is added, because the alert window makes room for a custom component from the
            // size it already has.
            box.setSize (420, MessageBox::labelHeight + 140);
            addCustomComponent (&box);
            // SEND has no Return shortcut, unlike the confirm buttons of the other dialogs, since
            // Return starts a new line in the message.
            addButton ("SEND", 1);
            addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        }

        // An alert window doesn't own its custom components, and box, as a member, is destroyed
        // before the base class. It is detached here while both are still whole.
        ~FeedbackDialog() override { removeChildComponent (&box); }

        struct MessageBox : juce::Component
        {
            void resized() override
            {
                auto area = getLocalBounds();
                label.setBounds (area.removeFromTop (labelHeight));
                editor.setBounds (area);
            }

            static constexpr int labelHeight = 20;
            juce::Label label;
            juce::TextEditor editor;
        } box;
    };
}

//==============================================================================
juce::String PresetBar::saveDialogInitialName() const
{
    // INIT stands for no named preset throughout these handlers, so it isn't offered as a name to
    // save under.
    return processor.presetName == "INIT" ? juce::String ("My Preset") : processor.presetName;
}

juce::AlertWindow* PresetBar::openSaveDialog()
{
    auto dialog = makeDialog ("SAVE PRESET", "Name this cube position + settings.");
    dialog->addTextEditor ("name", saveDialogInitialName(), "NAME");
    dialog->addButton ("SAVE", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The dialog doesn't belong to the bar and can outlive it. The safe pointer turns null when
    // the bar is deleted, and the result is then dropped.
    juce::Component::SafePointer<PresetBar> safe (this);
    return showDialog (std::move (dialog), [safe] (juce::AlertWindow& w, int result) {
        if (safe != nullptr)
            safe->saveDialogClosed (result, w.getTextEditorContents ("name"));
    });
}

void PresetBar::saveDialogClosed (int result, const juce::String& typedName)
{
    // "  Dark Bell " is saved as "Dark Bell". A name of nothing but spaces becomes empty and
    // closes the dialog without saving, just as CANCEL does.
    const auto name = typedName.trim();
    if (result != 1 || name.isEmpty())
        return;
    if (! saveUserPreset (processor.capturePreset (name)))
    {
        showNotice ("NOT SAVED", "TORVELIN couldn't write that preset. Try another name.");
        return;
    }
    // The loaded name changes only after the write has succeeded, so a failed save leaves the bar
    // on the preset it had.
    processor.presetName = name;
    rebuildPresetList();
    refreshName();
}

juce::String PresetBar::newFolderMessage() const
{
    return "Name your folder (808s, dark loops, client mixes...). \"" + processor.presetName.toUpperCase()
           + "\" goes in first. It shows up as its own folder in the preset menu. Add more with the heart.";
}

juce::AlertWindow* PresetBar::openNewFolderDialog()
{
    auto dialog = makeDialog ("NEW FOLDER", newFolderMessage());
    dialog->addTextEditor ("name", {}, "FOLDER NAME");
    dialog->addButton ("MAKE IT", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<PresetBar> safe (this);
    return showDialog (std::move (dialog), [safe] (juce::AlertWindow& w, int result) {
        if (safe != nullptr)
            safe->newFolderDialogClosed (result, w.getTextEditorContents ("name"));
    });
}

void PresetBar::newFolderDialogClosed (int result, const juce::String& typedName)
{
    // INIT is tested here, on closing, because the dialog doesn't block and another preset may
    // have been loaded while it was open.
    const auto folder = legalFolderName (typedName);
    if (result != 1 || folder.isEmpty() || processor.presetName == "INIT")
        return;
    if (! savePresetToFolder (captureForFolder(), folder))
    {
        showNotice ("NOT SAVED", "TORVELIN couldn't write that preset. Try another name.");
        return;
    }
    usage::track ("click", "NEW FOLDER");
    rebuildPresetList();
    refreshName();
}

PresetData PresetBar::captureForFolder() const
{
    auto preset = processor.capturePreset (processor.presetName);
    // The pack comes from the list record of the loaded preset. With a negative index there is no
    // such record, and the pack stays as capturePreset left it.
    if (const int i = currentIndex(); i >= 0)
        preset.pack = (*presets)[(size_t) i].pack;
    return preset;
}

void PresetBar::toggleFolder (const juce::File& folder)
{
    if (processor.presetName == "INIT" || ! folder.isDirectory())
        return;

    PresetData loaded;
    loaded.name = processor.presetName;
    // Membership is read once, before anything changes: it decides between deleting and saving,
    // and afterwards which of the two is tracked.
    const bool wasIn = isInFolder (loaded, folder);
    const bool done = wasIn ? folderPresetFile (loaded, folder).deleteFile() : savePresetToFolder (captureForFolder(), folder);
    if (! done)
        return;
    usage::track ("click", wasIn ? "FOLDER REMOVE" : "FOLDER ADD");
    rebuildPresetList();
    refreshName();
}

void PresetBar::toggleFolder (int folderIndex)
{
    // The index refers to the folders as listed at this moment. One outside that list does
    // nothing.
    const auto folders = listPresetFolderDirectories();
    if (folderIndex >= 0 && folderIndex < folders.size())
        toggleFolder (folders.getReference (folderIndex));
}

//==============================================================================
void PresetBar::likeClicked()
{
    if (processor.presetName == "INIT")
        return;
    // Clicking the heart on a preset that is already liked doesn't unlike it. It only opens the
    // menu, where Unlike is an item of its own.
    if (! isLiked (processor.presetName))
        setLiked (true);
    showLikeMenu();
}

bool PresetBar::setLiked (bool liked)
{
    const auto name = processor.presetName;
    if (name == "INIT")
        return false;
    // toggleLike flips the state, so it is called only when the wanted state differs. Asking for a
    // like twice therefore leaves the preset liked.
    if (liked != isLiked (name))
        toggleLike (name);
    usage::track ("click", liked ? "LIKE" : "UNLIKE");
    likedFlag = liked;
    heartButton.repaint();
    return true;
}

juce::PopupMenu PresetBar::buildLikeMenu (juce::Array<juce::File>& folders) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (juce::String::fromUTF8 ("\xe2\x99\xa5 SAVED TO LIKED"));
    menu.addItem (unlikeItemId, "Unlike");
    menu.addSeparator();
    menu.addSectionHeader ("ALSO PUT IT IN A FOLDER");
    const auto folderMenu = buildFolderMenu (folders);
    // The items are copied one by one so that the folders appear directly in this menu instead of
    // a submenu. They keep their ids, which likeMenuChosen relies on.
    for (juce::PopupMenu::MenuItemIterator it (folderMenu); it.next();)
        menu.addItem (it.getItem());
    return menu;
}

void PresetBar::showLikeMenu()
{
    // The menu returns at once and answers later, so the folder array is shared with the callback.
    // The chosen id is then matched against the folders the menu was built with, not a newer
    // listing.
    auto folders = std::make_shared<juce::Array<juce::File>>();
    auto menu = buildLikeMenu (*folders);
    juce::Component::SafePointer<PresetBar> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&heartButton), [safe, folders] (int id) {
        if (safe != nullptr)
            safe->likeMenuChosen (id, *folders);
    });
}

void PresetBar::likeMenuChosen (int id, const juce::Array<juce::File>& folders)
{
    if (id == unlikeItemId)
        setLiked (false);
    else if (id == newFolderItemId)
        openNewFolderDialog();
    else if (id >= firstFolderItemId && id - firstFolderItemId < folders.size())
        toggleFolder (folders.getReference (id - firstFolderItemId));
}

//==============================================================================
juce::String PresetBar::feedbackText (const juce::String& who, const juce::String& message) const
{
    // A blank name is sent as "anonymous". The last line, in backticks, adds the plugin version,
    // system, host and loaded preset.
    const auto name = who.trim();
    return "**" + (name.isEmpty() ? juce::String ("anonymous") : name) + "**  \n" + message.trim() + "\n\n`TORVELIN "
           + JucePlugin_VersionString + " | " + juce::SystemStats::getOperatingSystemName() + " | "
           + juce::PluginHostType().getHostDescription() + " | preset: " + processor.presetName + "`";
}

juce::AlertWindow* PresetBar::openFeedbackDialog()
{
    juce::Component::SafePointer<PresetBar> safe (this);
    // The cast is sound because this callback only ever receives the FeedbackDialog created in the
    // same call.
    return showDialog (std::make_unique<FeedbackDialog>(), [safe] (juce::AlertWindow& w, int result) {
        if (safe != nullptr)
            safe->feedbackDialogClosed (result, w.getTextEditorContents ("who"),
                                        static_cast<FeedbackDialog&> (w).box.editor.getText());
    });
}

void PresetBar::feedbackDialogClosed (int result, const juce::String& who, const juce::String& message)
{
    // The name may be left blank, but a message of only spaces sends nothing.
    if (result != 1 || message.trim().isEmpty())
        return;
    feedbackButton.setButtonText ("SENDING...");
    juce::Component::SafePointer<PresetBar> safe (this);
    // The bar can disappear while the message is being sent, and again during the delay before the
    // label goes back to FEEDBACK, so each callback checks the pointer for itself.
    sendBetaFeedback (feedbackText (who, message), [safe] (bool sent) {
        if (safe == nullptr)
            return;
        safe->feedbackButton.setButtonText (sent ? "SENT, THANKS" : "NOT SENT (OFFLINE?)");
        juce::Timer::callAfterDelay (feedbackResultMs, [safe] {
            if (safe != nullptr)
                safe->feedbackButton.setButtonText ("FEEDBACK");
        });
    });
}
