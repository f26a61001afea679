/*
 * Opens the preset bar's save, new folder and feedback dialogs as real modal windows, reads back
 * their titles, messages, fields and buttons, then closes them without a click. Closing means
 * handing exitModalState the result a button would give: 1 for the action, 0 for cancel. The
 * dialog's handler runs later, from the message queue, so messages are pumped for a while before a
 * test looks at the preset name, the files or the bar.
 */
#include "PresetBarRig.h"

//==============================================================================
// The dialogs on screen: what they show, and their handlers once the bar is gone.
namespace
{
    class GuiPresetDialogs : public PresetBarTest
    {
    protected:
        // The skip returns from here at once, so the base set-up is not run without a display, and
        // neither is the test body.
        void SetUp() override
        {
            if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
                GTEST_SKIP() << "no display";
            native::ignoreXErrors();
            PresetBarTest::SetUp();
        }

        static juce::StringArray buttonTexts (juce::AlertWindow& w)
        {
            juce::StringArray texts;
            for (auto* child : w.getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child))
                    texts.add (b->getButtonText());
            return texts;
        }

        // The message, as the window tells assistive technology after its title.
        static juce::String messageOf (juce::AlertWindow& w)
        {
            // The label's text is the title, a full stop and a space, then the message: "SAVE
            // PRESET. Name this..." gives "Name this...". If the title is not found in it the
            // result is empty, so a wrong label fails the comparison.
            for (auto* child : w.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    return label->getText().fromFirstOccurrenceOf (w.getName() + ". ", false, false);
            return {};
        }
    };
}

TEST_F (GuiPresetDialogs, SaveDialogShowsAndSaves)
{
    load ("Cubie Tape");
    auto* w = bar->openSaveDialog();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getName(), "SAVE PRESET");
    EXPECT_EQ (messageOf (*w), juce::String ("Name this cube position + settings."));
    EXPECT_EQ (w->getTextEditorContents ("name"), "Cubie Tape");
    EXPECT_EQ (buttonTexts (*w), juce::StringArray ({ "SAVE", "CANCEL" }));
    // Whether a new window gets the focus is up to the window system, so the editor's focus is
    // checked only when the window has it.
    if (w->getPeer() != nullptr && w->getPeer()->isFocused())
    {
        EXPECT_TRUE (w->getTextEditor ("name")->hasKeyboardFocus (false)); // typing goes into the name
    }
    w->getTextEditor ("name")->setText ("Mine");
    w->exitModalState (1);
    OverlayRig::runMessages (50);
    EXPECT_EQ (processor->getPresetName(), "Mine");
    EXPECT_TRUE (presets().getChildFile ("Mine.torvelin").existsAsFile());
}

TEST_F (GuiPresetDialogs, NewFolderDialogFromTheMenuAndABarGoneMeanwhile)
{
    load ("Cubie Tape");
    bar->handlePresetMenuResult (100999, menu());
    // The menu handler does not hand back the dialog, so it is picked up as the modal component;
    // the cast gives null if something else is on top.
    auto* w = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getName(), "NEW FOLDER");
    EXPECT_EQ (messageOf (*w), bar->newFolderMessage());
    EXPECT_EQ (w->getTextEditorContents ("name"), "");
    EXPECT_EQ (buttonTexts (*w), juce::StringArray ({ "MAKE IT", "CANCEL" }));
    w->getTextEditor ("name")->setText ("gone");
    bar.reset();
    // The bar is already destroyed while its dialog is still open. Accepting now must neither
    // touch the bar nor make the folder.
    w->exitModalState (1);
    OverlayRig::runMessages (50);
    EXPECT_FALSE (presetFoldersRoot().getChildFile ("GONE").exists());
}

TEST_F (GuiPresetDialogs, FeedbackDialogShows)
{
    auto* w = bar->openFeedbackDialog();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getName(), "BETA FEEDBACK");
    EXPECT_EQ (messageOf (*w), juce::String ("What's fire, what's broken, what's confusing? Goes straight to the TORVELIN Discord."));
    EXPECT_EQ (w->getTextEditorContents ("who"), "");
    EXPECT_EQ (buttonTexts (*w), juce::StringArray ({ "SEND", "CANCEL" }));
    juce::TextEditor* message = nullptr;
    // A std::function, since a lambda held by auto could not name itself to recurse. The search
    // goes through all levels because the message editor may sit inside another component.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* te = dynamic_cast<juce::TextEditor*> (child); te != nullptr && te->getName() == "msg")
                message = te;
            find (*child);
        }
    };
    find (*w);
    ASSERT_NE (message, nullptr);
    EXPECT_TRUE (message->isMultiLine());
    EXPECT_TRUE (message->getReturnKeyStartsNewLine());
    EXPECT_EQ (message->getWidth(), 420);
    EXPECT_EQ (message->getHeight(), 140);
    // Escape is CANCEL: nothing sent.
    w->exitModalState (0);
    OverlayRig::runMessages (50);
    // The button still has its usual text after the messages have run.
    EXPECT_EQ (bar->feedbackButton.getButtonText(), "FEEDBACK");
}
