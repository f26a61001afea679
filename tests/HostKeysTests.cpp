// Host key pass-through: which components keep the keyboard, and the focus hand-back with the
// editor in real windows (a virtual display on Linux; Wine's windows, with a host window made by
// CreateWindowEx, on Windows).
#include "support/NativeWindow.h"
#include "support/OverlayRig.h"

#include "editor/HostKeys.h"
#include "online/PackStore.h"

namespace
{
using namespace torvelin;
using namespace torvelin::test;

//==============================================================================
TEST (HostKeys, TextFieldsAndMarkedComponentsKeepTheKeysAndSoDoTheirChildren)
{
    juce::Component plain, marked, markedChild, markedGrandchild, falseMark, outside;
    juce::TextEditor field;
    juce::Component fieldChild;
    setKeepsKeys (marked);
    marked.addAndMakeVisible (markedChild);
    markedChild.addAndMakeVisible (markedGrandchild);
    field.addAndMakeVisible (fieldChild);
    // The property's presence marks, whatever its value.
    falseMark.getProperties().set ("torKeepKeys", false);
    plain.addAndMakeVisible (outside);

    struct Case { const char* name; const juce::Component* c; bool keeps; };
    for (const auto& c : { Case { "null", nullptr, false }, Case { "plain", &plain, false },
                           Case { "child of plain", &outside, false }, Case { "text field", &field, true },
                           Case { "child of a text field", &fieldChild, true }, Case { "marked", &marked, true },
                           Case { "child of marked", &markedChild, true },
                           Case { "grandchild of marked", &markedGrandchild, true },
                           Case { "marked false", &falseMark, true } })
        EXPECT_EQ (keepsKeys (c.c), c.keeps) << c.name;

    EXPECT_TRUE (bool (marked.getProperties()["torKeepKeys"]));
}

struct HostKeysTest : OverlayRig {};

TEST_F (HostKeysTest, RelatedMeansTheEditorWhatIsInsideItAndItsParents)
{
    auto editor = open();
    ASSERT_NE (editor->hostKeys, nullptr);
    juce::Component frame, stranger;
    frame.addAndMakeVisible (*editor);
    const auto& keys = *editor->hostKeys;
    EXPECT_TRUE (keys.isRelated (editor.get()));
    EXPECT_TRUE (keys.isRelated (&editor->cubeView));
    EXPECT_TRUE (keys.isRelated (&editor->undoButton));
    EXPECT_TRUE (keys.isRelated (&frame));
    EXPECT_FALSE (keys.isRelated (&stranger));
    EXPECT_FALSE (keys.isRelated (nullptr));
    frame.removeChildComponent (editor.get());
}

TEST_F (HostKeysTest, ThePackStoreKeepsTheKeys)
{
    auto editor = open();
    editor->presetBar->openPackStore();
    ASSERT_NE (editor->presetBar->packStore, nullptr);
    EXPECT_TRUE (keepsKeys (editor->presetBar->packStore.get()));
    EXPECT_TRUE (editor->presetBar->packStore->getWantsKeyboardFocus());
}

//==============================================================================
// Another program's or plug-in's window with a button.
struct OtherWindow : juce::Component
{
    OtherWindow()
    {
        setSize (200, 100);
        button.setBounds (10, 10, 100, 30);
        addAndMakeVisible (button);
    }
    juce::TextButton button { "OTHER" };
};

// The editor in a window of its own on the display, as the standalone program shows it (Linux: an
// X window; Windows: a top-level window).
struct GuiHostKeys : OverlayRig
{
    std::unique_ptr<TorvelinEditor> editor;

    void SetUp() override
    {
        if (! hasMainDisplay())
            GTEST_SKIP() << "no display";
        native::ignoreXErrors();
        // The first-start tour comes to the front 600 ms after the editor and so moves the focus
        // itself; these tests are about the pass-through alone.
        setSetting ("tour_done", "1");
        editor = open();
    }

    void TearDown() override
    {
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
        editor.reset();
        runMessages();
    }

    // Shows the component in a window of its own and waits until that window has the focus.
    static bool showInWindow (juce::Component& c, void* parent = nullptr)
    {
        c.addToDesktop (0, parent);
        c.setVisible (true);
        for (int i = 0; i < 300; ++i)
        {
            auto* peer = c.getPeer();
            if (peer != nullptr && peer->isFocused())
                return true;
            if (peer != nullptr)
                peer->grabFocus();
            runMessages (10);
        }
        return false;
    }

    // A press and release in the middle of the component. On Linux it goes to the editor's window
    // as the windowing system delivers it. Under Wine the windows of the test processes that run
    // side by side overlap on one display, and JUCE's Windows hit test asks which window lies under
    // the point, so there the press does what JUCE does with it: the focus a click gives, then the
    // global mouse listeners (the pass-through among them).
    void click (juce::Component& target)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto now = juce::Time::currentTimeMillis();
        using Source = juce::MouseInputSource;
#if JUCE_WINDOWS
        target.grabKeyboardFocus();
        const auto centre = target.getLocalBounds().getCentre().toFloat();
        const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), Source::defaultPressure,
                                      Source::defaultOrientation, Source::defaultRotation, Source::defaultTiltX,
                                      Source::defaultTiltY, &target, &target, juce::Time (now), centre, juce::Time (now), 1,
                                      false);
        editor->hostKeys->mouseDown (press);
#else
        const auto at = peer->globalToLocal (target.getScreenBounds().getCentre().toFloat());
        peer->handleMouseEvent (Source::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                                Source::defaultPressure, Source::defaultOrientation, now);
        peer->handleMouseEvent (Source::InputSourceType::mouse, at, juce::ModifierKeys(), Source::defaultPressure,
                                Source::defaultOrientation, now + 20);
#endif
        // The focus callback is posted.
        runMessages (30);
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    // Whether the component focus ends up with nobody. A window that gets its native focus late
    // (the display's focus events arrive after the test asked for it) hands the focus back to the
    // component that had it last, which gives it away again, so this waits for the state to settle.
    static bool focusGivenAway()
    {
        for (int i = 0; i < 100 && focused() != nullptr; ++i)
            runMessages (10);
        return focused() == nullptr;
    }
};

TEST_F (GuiHostKeys, FocusOnAPlainChildOfTheEditorIsGivenAway)
{
    ASSERT_TRUE (showInWindow (*editor));

    editor->undoButton.grabKeyboardFocus();
    ASSERT_EQ (focused(), &editor->undoButton) << "the button takes the focus first";
    runMessages (30);
    EXPECT_TRUE (focusGivenAway());

    // A click on the cube hands the focus to some child that wants it, which gives it away again.
    click (editor->cubeView);
    EXPECT_TRUE (focusGivenAway());
    click (editor->runButton);
    EXPECT_TRUE (focusGivenAway());
}

TEST_F (GuiHostKeys, ATextFieldKeepsTheKeysUntilAClickElsewhereInTheEditor)
{
    juce::TextEditor field;
    field.setBounds (300, 300, 220, 30);
    editor->content.addAndMakeVisible (field);
    ASSERT_TRUE (showInWindow (*editor));

    click (field);
    ASSERT_EQ (focused(), &field);
    // Typing goes on: a second click inside the same field keeps it.
    click (field);
    EXPECT_EQ (focused(), &field);

    // A click on the cube (which wants no focus and would leave the field focused) ends typing.
    click (editor->cubeView);
    EXPECT_TRUE (focusGivenAway());

    click (field);
    ASSERT_EQ (focused(), &field);
    click (editor->solveButton);
    EXPECT_TRUE (focusGivenAway());

    editor->content.removeChildComponent (&field);
}

TEST_F (GuiHostKeys, AMarkedWindowAndItsChildrenKeepTheKeys)
{
    juce::Component store, storeChild;
    setKeepsKeys (store);
    store.setWantsKeyboardFocus (true);
    storeChild.setWantsKeyboardFocus (true);
    store.setBounds (640, 120, 400, 300); // over the meters, clear of the cube
    storeChild.setBounds (20, 20, 100, 40);
    store.addAndMakeVisible (storeChild);
    editor->content.addAndMakeVisible (store);
    ASSERT_TRUE (showInWindow (*editor));

    for (auto* c : { &store, &storeChild })
    {
        c->grabKeyboardFocus();
        ASSERT_EQ (focused(), c);
        runMessages (30);
        EXPECT_EQ (focused(), c);
    }

    // A press inside the marked window keeps the keys, a press outside it hands them back.
    click (store);
    EXPECT_EQ (focused(), &store);
    click (editor->cubeView);
    EXPECT_TRUE (focusGivenAway());

    editor->content.removeChildComponent (&store);
}

TEST_F (GuiHostKeys, FocusInAnotherWindowIsLeftAlone)
{
    ASSERT_TRUE (showInWindow (*editor));

    OtherWindow other;
    ASSERT_TRUE (showInWindow (other));
    auto& otherButton = other.button;

    otherButton.grabKeyboardFocus();
    ASSERT_EQ (focused(), &otherButton);
    runMessages (30);
    EXPECT_EQ (focused(), &otherButton);

    // Told of it directly, the pass-through still leaves the other window's focus alone.
    editor->hostKeys->globalFocusChanged (&otherButton);
    EXPECT_EQ (focused(), &otherButton);

    other.removeFromDesktop();
}

TEST_F (GuiHostKeys, DeletingTheEditorWhileATextFieldTypesLeavesNoListenerBehind)
{
    // Outlives the editor, as a field of a panel may outlive its focus.
    auto field = std::make_unique<juce::TextEditor>();
    field->setBounds (300, 300, 220, 30);
    editor->content.addAndMakeVisible (*field);
    ASSERT_TRUE (showInWindow (*editor));
    click (*field);
    ASSERT_EQ (focused(), field.get());

    editor->removeFromDesktop();
    editor.reset();
    runMessages (30);

    // Focus changes and presses after the editor went reach no listener of it.
    OtherWindow other;
    ASSERT_TRUE (showInWindow (other));
    auto& otherButton = other.button;
    otherButton.grabKeyboardFocus();
    runMessages (30);
    EXPECT_EQ (focused(), &otherButton);
    other.removeFromDesktop();
}

//==============================================================================
#if JUCE_WINDOWS
// Puts the editor in a native window (a child of `parent`, or top-level without one), gives that
// window the native focus and UNDO the component focus, and waits until the pass-through gave the
// component focus away; the editor's window, or null when a step failed.
static void* focusAButtonInAWindowOf (GuiHostKeys& rig, void* parent)
{
    auto& editor = *rig.editor;
    editor.addToDesktop (0, parent);
    editor.setVisible (true);
    GuiHostKeys::runMessages (50);
    auto* own = editor.getPeer()->getNativeHandle();
    EXPECT_EQ (native::parentWindow (own), parent);
    native::setFocusWindow (own);
    EXPECT_EQ (native::focusWindow(), own);
    editor.undoButton.grabKeyboardFocus();
    EXPECT_EQ (GuiHostKeys::focused(), &editor.undoButton);
    const bool givenAway = GuiHostKeys::focusGivenAway();
    EXPECT_TRUE (givenAway);
    return native::parentWindow (own) == parent && givenAway ? own : nullptr;
}

// The host's side: a plain window of its own class that embeds the editor as a child window.
TEST_F (GuiHostKeys, TheNativeFocusGoesBackToTheHostWindow)
{
    auto* host = native::createHostWindow (1200, 960);
    ASSERT_NE (host, nullptr);
    editor->setTopLeftPosition (0, 0);
    auto* own = focusAButtonInAWindowOf (*this, host);
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (native::focusWindow(), host) << "the host window has the keys again";

    // A text field keeps the native focus too.
    juce::TextEditor field;
    field.setBounds (300, 300, 220, 30);
    editor->content.addAndMakeVisible (field);
    native::setFocusWindow (own);
    field.grabKeyboardFocus();
    ASSERT_EQ (focused(), &field);
    runMessages (50);
    EXPECT_EQ (focused(), &field);
    EXPECT_EQ (native::focusWindow(), own);
    editor->content.removeChildComponent (&field);

    editor->removeFromDesktop();
    native::destroyWindow (host);
}

// The standalone program's top-level window has no parent: the native focus stays where it is.
TEST_F (GuiHostKeys, ATopLevelWindowKeepsTheNativeFocus)
{
    auto* own = focusAButtonInAWindowOf (*this, nullptr);
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (native::focusWindow(), own);
}
#endif

} // namespace

TEST_F (GuiHostKeys, TheMixPageLeavesKeysToTheHostWhileNoValueBoxIsEdited)
{
    processor.setParameterPlain ("eqType", 1.0f);
    ASSERT_TRUE (showInWindow (*editor));
    editor->mixButton.onClick();
    ASSERT_NE (editor->mixPanel, nullptr);
    runMessages (30);
    EXPECT_TRUE (focusGivenAway()) << "a key pressed now reaches the host";

    // OUTPUT's value box is a text field while it is edited: it keeps the keys and takes the value.
    auto& knob = editor->mixPanel->outputKnob;
    knob.showTextBox();
    runMessages (30);
    auto* field = dynamic_cast<juce::TextEditor*> (focused());
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (knob.isParentOf (field));
    field->selectAll();
    field->keyPressed (juce::KeyPress ('3', juce::ModifierKeys(), '3'));
    field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    runMessages (30);
    EXPECT_NEAR (processor.rawParameter ("eqOut")->load(), 3.0f, 1.0e-4f);
}
namespace
{
TEST_F (GuiHostKeys, ThePackStoreTakesTheFocusAndEscapeClosesThePageThenTheStore)
{
    ASSERT_TRUE (showInWindow (*editor));
    editor->presetBar->openPackStore();
    auto* store = editor->presetBar->packStore.get();
    ASSERT_NE (store, nullptr);
    runMessages (30);
    EXPECT_TRUE (store->hasKeyboardFocus (true));

    packs::Pack pack ("p1", "One");
    pack.number = 1;
    store->catalogueAnswered ({ pack }, true);
    store->openDetail (0);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (store->detailTarget, 0.0f);
    EXPECT_NE (editor->presetBar->packStore, nullptr);
    // The page shrinks away on the store's timer.
    for (int i = 0; i < 100 && store->detail.isVisible(); ++i)
        runMessages (10);
    EXPECT_FALSE (store->detail.isVisible());

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    runMessages (30);
    EXPECT_EQ (editor->presetBar->packStore, nullptr);
}
} // namespace
