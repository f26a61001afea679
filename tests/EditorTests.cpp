/*
 * Opens editors on a real processor and checks their size, texts, colours, layout and parameter
 * links. Most tests share a fixture that stores a scale of 1.000, so the window takes its logical
 * 1080 x 860 size whatever display the machine has. The scale travels between setting, processor
 * and editor, so a test that opens several editors has to mind which source ranks first. The theme
 * is process-wide state: setTheme changes it, and an open editor follows through applyTheme or
 * once messages are pumped. Effects that arrive as posted messages need the message loop to run
 * before they are checked.
 */
#include "support/EditorRig.h"
#include "support/HostHarness.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

using namespace torvelin;
using torvelin::test::makeEditor;
using torvelin::test::ScopedDataFolder;

namespace
{
    using R = juce::Rectangle<int>;

    juce::uint32 argb (juce::Colour c) { return c.getARGB(); }

    // findColour falls back to the look-and-feel when the component has no colour of its own, so
    // this gives the colour in effect and not where it was set. Tests that need the latter use
    // isColourSpecified.
    juce::uint32 colourOf (const juce::Component& c, int id) { return c.findColour (id).getARGB(); }

    // Every editor test gets its own data folder and leaves the process in ARCADE.
    struct EditorTest : ::testing::Test
    {
        // Declared before the processor so that it is constructed first and destroyed last; the
        // processor lives entirely inside the scoped folder.
        ScopedDataFolder data;
        TorvelinProcessor processor;

        // Runs after the processor is built but before an editor opens. Without a stored scale the
        // start size would depend on the display of the machine.
        EditorTest() { setSetting ("winScale2", "1.000"); }
        ~EditorTest() override { setTheme (themeArcade); }

        std::unique_ptr<TorvelinEditor> open() { return makeEditor (processor); }

        // Reads the plain value, not the normalised 0 to 1 one: the ninth mode reads as 8. The
        // pointer is used unchecked, so the id must be that of an existing parameter.
        float raw (const char* id) { return processor.rawParameter (id)->load(); }
    };

    // What the header layout does with the theme's fonts: the x of the page tabs' frame.
    int expectedTabFrameX (int theme)
    {
        const juce::String title ("TORVELIN"), version (juce::String ("v") + JucePlugin_VersionString);
        auto w = [] (const juce::Font& f, const juce::String& t) { return f.getStringWidthFloat (t); };
        switch (theme)
        {
            case themeVector:
                return juce::roundToInt (w (getDotFont (32.4f, 0.0f), title)) + juce::roundToInt (w (getDotFont (10.8f, 0.0f), version)) + 48;
            case themeRetro:
                return juce::roundToInt (w (getThemeFont (1, 42.0f, 0.0f), "Torvelin") + 16.38f + 9.45f + 22.0f
                                         + w (getThemeFont (3, 21.0f, 0.04f), version) + 14.0f) + 18;
            case themeSketch:
                return juce::roundToInt (w (getThemeFont (2, 36.0f, 0.04f), title) + 4.0f + 13.0f + 6.0f + 22.0f
                                         + w (getThemeFont (5, 18.0f, 0.02f), version) + 14.0f) + 18;
            case themeSlate:
            case themeSession:
                return juce::roundToInt (w (juce::Font (26.0f, juce::Font::bold), title))
                       + juce::roundToInt (w (juce::Font (8.8f, juce::Font::bold), version)) + 74;
            default:
                return juce::roundToInt (w (defaultBoldItalicFont (30.0f), title))
                       + juce::roundToInt (w (juce::Font (10.0f, juce::Font::bold), version)) + 48;
        }
    }
}

//==============================================================================
TEST (EditorStartSize, ScaleComesFromTheProcessorTheSettingOrTheDisplay)
{
    // The display scale is the largest that fits 92% of the area in both directions, rounded down
    // to a twentieth. For 1920 x 1040 the height decides: 0.92 x 1040 / 860 = 1.112, hence 1.10
    // and 1188 x 946. With 1080 in height it is 1.155, hence 1.15 and 1242 x 989. No display gives
    // 1.0.
    const std::optional<R> noDisplay, wide (R (0, 0, 1920, 1040)), xvfb (R (0, 0, 1920, 1080)), small (R (0, 0, 800, 600));
    struct Case
    {
        float uiScale;
        juce::var setting;
        std::optional<R> display;
        int width, height;
    };
    // The order of rank is processor scale, stored setting, display, then 1.0. Zero, negative and
    // non-finite values count as absent and pass the choice on. What is chosen is held within 0.6
    // to 1.6, so "2.0" gives 1728 x 1376 and "0.3" gives 648 x 516. In the 1.25 rows the
    // processor's value beats the stored "2.0".
    const Case cases[] = {
        { 0.0f, juce::var (0.0), wide, 1188, 946 },
        { 0.0f, juce::var (0.0), xvfb, 1242, 989 },
        { 0.0f, juce::var (0.0), small, 648, 516 },
        { 0.0f, juce::var (0.0), noDisplay, 1080, 860 },
        { 0.0f, "2.0", wide, 1728, 1376 },
        { 0.0f, "2.0", noDisplay, 1728, 1376 },
        { 0.0f, "0.3", wide, 648, 516 },
        { 0.0f, "0.3", noDisplay, 648, 516 },
        { 1.25f, "2.0", wide, 1350, 1075 },
        { 1.25f, "2.0", noDisplay, 1350, 1075 },
        // A stored scale that is not a finite number counts as absent.
        { 0.0f, "nan", noDisplay, 1080, 860 },
        { 0.0f, "nan", wide, 1188, 946 },
        { 0.0f, "inf", noDisplay, 1080, 860 },
        { 0.0f, "-inf", wide, 1188, 946 },
        { std::numeric_limits<float>::quiet_NaN(), "1.2", noDisplay, 1296, 1032 },
        { std::numeric_limits<float>::infinity(), "nan", noDisplay, 1080, 860 },
        { -1.0f, "garbage", noDisplay, 1080, 860 },
    };
    for (const auto& c : cases)
    {
        const auto size = TorvelinEditor::sizeForScale (TorvelinEditor::startScale (c.uiScale, c.setting, c.display));
        EXPECT_EQ (size, R (c.width, c.height)) << c.uiScale << " " << c.setting.toString();
    }
}

TEST_F (EditorTest, OpensAtTheStoredScaleWithinFixedLimits)
{
    struct Case { juce::String setting; float uiScale; int width, height; };
    for (const auto& c : { Case { "2.0", 0.0f, 1728, 1376 }, Case { "0.3", 0.0f, 648, 516 }, Case { "2.0", 1.25f, 1350, 1075 } })
    {
        setSetting ("winScale2", c.setting);
        // Has to be set in each pass, even to 0. The editor of the pass before left its own scale
        // in the processor, and that would outrank the new setting.
        processor.uiScale = c.uiScale;
        auto editor = open();
        EXPECT_EQ (editor->getWidth(), c.width) << c.setting;
        EXPECT_EQ (editor->getHeight(), c.height) << c.setting;
        // The scale written back is the limited one: a setting of 2.0 leaves 1728 / 1080 = 1.6 in
        // the processor.
        EXPECT_FLOAT_EQ (processor.uiScale.load(), (float) c.width / 1080.0f);
    }

    // This editor opens at the 1.25 left by the loop; the limits are 0.6 and 1.6 times the logical
    // size all the same.
    auto editor = open();
    auto* limits = editor->getConstrainer();
    EXPECT_EQ (limits->getMinimumWidth(), 648);
    EXPECT_EQ (limits->getMinimumHeight(), 516);
    EXPECT_EQ (limits->getMaximumWidth(), 1728);
    EXPECT_EQ (limits->getMaximumHeight(), 1376);
    // The ratio is 1080 / 860, so dragging a corner keeps the content's proportions.
    EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 1.255813953488372);
    EXPECT_TRUE (editor->isResizable());
}

TEST_F (EditorTest, HeadlessWithoutAStoredScaleOpensAtOne)
{
    if (test::hasMainDisplay())
        GTEST_SKIP() << "a display exists: the Gui test checks the fit";
    // Overrides the fixture's 1.000 with a value that counts as absent. With no display either,
    // the last fallback of 1.0 is what remains.
    setSetting ("winScale2", "nan");
    auto editor = open();
    EXPECT_EQ (editor->getWidth(), 1080);
    EXPECT_EQ (editor->getHeight(), 860);
}

TEST_F (EditorTest, ScaleIsRememberedOnlyWhenItMoves)
{
    // Removes the scale that the fixture stored, so that finding the setting later proves that
    // this editor wrote it. The processor's scale of 1.0 then decides the start size.
    settingsFile().deleteFile();
    processor.uiScale = 1.0f;
    auto editor = open();
    // The constructor stores the processor's scale but never the setting.
    EXPECT_FALSE (getSetting ("winScale2", juce::var()).isString());
    EXPECT_FLOAT_EQ (processor.uiScale.load(), 1.0f);
    EXPECT_EQ (editor->sizeButton.getButtonText(), "100%");

    // 1083 / 1080 is about 1.003, too small a move to count: the label, the processor and the
    // setting all stay as they were. This keeps pixel rounding by a host from being saved as a
    // choice of the user.
    editor->setSize (1083, 863);
    EXPECT_EQ (editor->sizeButton.getButtonText(), "100%");
    EXPECT_FLOAT_EQ (processor.uiScale.load(), 1.0f);
    EXPECT_FALSE (getSetting ("winScale2", juce::var()).isString());

    // 1296 / 1080 = 1.2 is a real move and reaches all three places; the setting is text with
    // three decimals.
    editor->setSize (1296, 1032);
    EXPECT_EQ (editor->sizeButton.getButtonText(), "120%");
    EXPECT_FLOAT_EQ (processor.uiScale.load(), 1.2f);
    EXPECT_EQ (getSetting ("winScale2", juce::var()).toString(), "1.200");
    // The content keeps its logical size and a transform scales it, so layout code works in 1080 x
    // 860 coordinates at any window size.
    EXPECT_EQ (editor->content.getBounds(), R (0, 0, 1080, 860));
    EXPECT_FLOAT_EQ (editor->content.getTransform().mat00, 1.2f);

    // A second editor on the same processor opens at the first one's last scale.
    editor.reset();
    // A setting that disagrees on purpose: 0.8 would open 864 wide. The result of 1296 shows that
    // the processor's 1.2 goes first.
    setSetting ("winScale2", "0.8");
    auto second = open();
    EXPECT_EQ (second->getWidth(), 1296);
    EXPECT_EQ (second->getHeight(), 1032);
}

//==============================================================================
TEST_F (EditorTest, EveryChildWithItsTextTooltipAndStartVisibility)
{
    auto editor = open();
    auto& e = *editor;
    // The text is compared for buttons only. Other children with a settable tooltip have just that
    // compared, and the rest only their parent and visibility, so an empty text in those rows
    // states nothing about the child.
    struct Case
    {
        juce::Component* child;
        juce::String text, tooltip;
        bool visible;
    };
    // Wrapped as UTF-8 because a juce::String made from a plain char pointer expects ASCII, and
    // these three bytes form one character.
    const juce::String prime (juce::CharPointer_UTF8 ("\xe2\x80\xb2"));
    const Case cases[] = {
        { &e.themeButton, "ARCADE", "Colour theme", true },
        { &e.sizeButton, "100%", "Window size (you can also drag the bottom-right corner)", true },
        { &e.videoButton, "MAKE A VIDEO", "Turn what TORVELIN plays into a Reel / TikTok video", true },
        { &e.mixButton, "MIX RACK", "MIX RACK: analog-style EQ, compressors, tape + drift", true },
        { &e.tourButton, "?", "Take the quick tour", true },
        { &e.followButton, "", "Follow " + followHandle() + " on Instagram", true },
        { &e.lettersButton, "LETTERS?", "R, L, U, D, F, B = the side that turns. A " + prime + " (prime) = the other way.", true },
        { &e.beatFxTab, "BEAT FX", "The cube: beat and sample FX", true },
        { &e.vocalsTab, "VOCALS", "The vocal chain: tune, key, compression, saturation, delay, reverb", true },
        { &e.undoButton, "UNDO", "", true },
        { &e.shuffleButton, "TORVELIN", "", true },
        { &e.solveButton, "SOLVE", "", true },
        { &e.dailyButton, "DAILY", "", true },
        { &e.abButton, "A/B DRY", "", true },
        { &e.runButton, "RUN", "", true },
        { &e.randomizeButton, "RANDOMIZE", "", true },
        { &e.patternButton, "PATTERN", "", true },
        { &e.hissKnob, "", "HISS: how much tape hiss the TAPE effect adds. Turn it to 0 for no hiss.", true },
        { &e.intensitySlider, "", "", true },
        { &e.mixKnob, "", "", true },
        { &e.outKnob, "", "", true },
        { &e.newsPill, "", "", false },
        { e.vocalView.get(), "", "", false },
        { e.presetBar.get(), "", "", true },
        { &e.cubeView, "", "", true },
        { &e.litMeters, "", "", true },
        { &e.seqRow, "", "", true },
        { &e.keyBox, "",
          "KEY: the key TORVELIN hears in the audio coming in. TRANSPOSE shifts the whole loop up or down; the arrow shows "
          "the new key. Double-click the number to reset.",
          true },
        { &e.codeLabel, "", "", true },
        { &e.statusLabel, "", "", true },
        { &e.moveLabel, "", "", true },
    };
    for (const auto& c : cases)
    {
        // Stops the test before the pointer is used; some rows come from owning pointers that
        // could be empty.
        ASSERT_NE (c.child, nullptr);
        // The parent must be the content and not the editor, since the scaling transform sits on
        // the content. A child added to the editor itself would not scale with the window.
        EXPECT_EQ (c.child->getParentComponent(), &e.content) << c.text;
        EXPECT_EQ (c.child->isVisible(), c.visible) << c.text;
        if (auto* button = dynamic_cast<juce::Button*> (c.child))
        {
            EXPECT_EQ (button->getButtonText(), c.text);
            EXPECT_EQ (button->getTooltip(), c.tooltip) << c.text;
        }
        else if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (c.child))
        {
            EXPECT_EQ (tip->getTooltip(), c.tooltip) << c.text;
        }
    }

    // The order is part of the contract: the item index is the value of the fxMode parameter, so
    // VOCAL CHAIN at index 7 is what the value 7 selects. Reordering the names would change what a
    // stored value means.
    const char* const modes[] = { "STUDIO FX", "CHAOS FX", "AFTER HOURS", "VOCAL TEXTURE", "DRUMS",
                                  "BEAT TORVELIN", "GLITCH", "VOCAL CHAIN", "MORE FX" };
    ASSERT_EQ (e.modeBox.getNumItems(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (e.modeBox.getItemText (i), modes[i]);
        // Ids start at 1 because a ComboBox uses 0 for no selection.
        EXPECT_EQ (e.modeBox.getItemId (i), i + 1);
    }
    const auto tooltip = e.modeBox.getTooltip();
    EXPECT_TRUE (tooltip.startsWith ("STUDIO: tape, delay and reverb lead, wild effects are rare. CHAOS:"));
    EXPECT_TRUE (tooltip.contains ("MORE FX: 19 new effects (pump, swirl, sweeps, pan, vinyl, radio, dirt, gated / reverse / "
                                   "shimmer reverbs, sub, punch, resonate, harmony, robot, blur, chop, time tricks, chops): "
                                   "each position lights one main effect and a couple of lighter ones."));
    // Guards against the count in the text falling behind the list of effects.
    EXPECT_FALSE (tooltip.contains ("16 new effects"));

    ASSERT_EQ (e.rateBox.getNumItems(), 3);
    const char* const rates[] = { "1/4", "1/8", "1/16" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (e.rateBox.getItemText (i), rates[i]);
        EXPECT_EQ (e.rateBox.getItemId (i), i + 1);
    }

    EXPECT_EQ (e.intensitySlider.getSliderStyle(), juce::Slider::LinearHorizontal);
    for (auto* s : { &e.intensitySlider, &e.mixKnob, &e.outKnob, &e.hissKnob })
    {
        if (s != &e.intensitySlider)
        {
            EXPECT_EQ (s->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        }
        EXPECT_EQ (s->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (s->isTextBoxEditable());
        EXPECT_EQ (s->getTextBoxWidth(), 70);
        EXPECT_EQ (s->getTextBoxHeight(), 18);
    }
    EXPECT_TRUE (e.runButton.getClickingTogglesState());
    // These three get their toggle state from code: the tabs from the page shown, A/B DRY from the
    // press and release logic. If a click toggled them as well, the state would be flipped twice.
    for (auto* b : { &e.abButton, &e.beatFxTab, &e.vocalsTab })
        EXPECT_FALSE (b->getClickingTogglesState());
    EXPECT_EQ (e.moveLabel.getJustificationType(), juce::Justification::centred);
}

TEST_F (EditorTest, ControlsMoveTheirParameters)
{
    auto editor = open();
    // Item id 9 becomes parameter value 8, as ids count from 1 and values from 0. The synchronous
    // notification makes the change arrive before the next line reads it.
    editor->modeBox.setSelectedId (9, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (raw (ParamIds::fxMode), 8.0f);
    editor->rateBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (raw (ParamIds::seqRate), 2.0f);

    struct Case { juce::Slider* slider; const char* id; };
    for (const auto& c : { Case { &editor->intensitySlider, ParamIds::intensity }, Case { &editor->mixKnob, ParamIds::mix },
                           Case { &editor->outKnob, ParamIds::out }, Case { &editor->hissKnob, ParamIds::hiss } })
    {
        // A point at 37% of the range is unlikely to be a default, so a control with no link to
        // its parameter shows up. The slider may snap to its step, which is why it only has to
        // land within 2% of the range, while the parameter must match the snapped value closely.
        const auto target = c.slider->getMinimum() + 0.37 * (c.slider->getMaximum() - c.slider->getMinimum());
        c.slider->setValue (target, juce::sendNotificationSync);
        EXPECT_NEAR (raw (c.id), c.slider->getValue(), 1.0e-3) << c.id;
        EXPECT_NEAR (c.slider->getValue(), target, 0.02 * (c.slider->getMaximum() - c.slider->getMinimum())) << c.id;
    }

    // The start state is read and not assumed, so the test holds for either default.
    const bool runBefore = raw (ParamIds::seqRun) > 0.5f;
    // triggerClick only posts a message, so nothing has happened when it returns; the loop has to
    // be pumped first. The check after the wait makes the test fail if the wait ends without the
    // change.
    editor->runButton.triggerClick();
    test::pumpMessagesUntil ([&] { return (raw (ParamIds::seqRun) > 0.5f) != runBefore; });
    EXPECT_NE (raw (ParamIds::seqRun) > 0.5f, runBefore);
    EXPECT_EQ (editor->runButton.getToggleState(), ! runBefore);

    // Tabs and A/B DRY do not toggle on a click.
    editor->abButton.triggerClick();
    editor->beatFxTab.triggerClick();
    // There is no event to wait for when nothing should change, so the loop runs for a fixed 50 ms
    // to deliver both posted clicks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (editor->abButton.getToggleState());
    EXPECT_FLOAT_EQ (raw (ParamIds::dry), 0.0f);
}

TEST_F (EditorTest, VocalChainAtConstructionOpensTheVocalPage)
{
    // Set before the editor exists, so its constructor has to pick the page from the parameter; no
    // change message arrives later to correct it.
    processor.setParameterPlain (juce::String (ParamIds::fxMode), 7.0f);
    auto editor = open();
    EXPECT_TRUE (editor->vocalMode);
    EXPECT_TRUE (editor->vocalView->isVisible());
    EXPECT_FALSE (editor->cubeView.isVisible());
    // The vocal mode itself must not be recorded here. If it were, BEAT FX would lead straight
    // back to the vocal page.
    EXPECT_EQ (editor->lastCubeMode, 0);
    EXPECT_TRUE (editor->vocalsTab.getToggleState());
    EXPECT_FALSE (editor->beatFxTab.getToggleState());

    // BEAT FX goes back to the last cube mode seen (STUDIO when none was).
    editor->beatFxTab.onClick();
    EXPECT_FLOAT_EQ (raw (ParamIds::fxMode), 0.0f);
    EXPECT_FALSE (editor->vocalMode);
    EXPECT_TRUE (editor->cubeView.isVisible());
}

TEST_F (EditorTest, OpeningRecordsTheHostAndClosingTheTimeOpen)
{
    std::vector<std::pair<juce::String, juce::String>> events;
    // Installed before the editor opens, because the constructor already sends the "open" event.
    usage::setTrackSinkForTesting ([&] (const juce::String& e, const juce::String& d) { events.push_back ({ e, d }); });
    {
        // The inner block ends the editor's life, which is what sends "close" before the checks
        // below.
        auto editor = open();
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events.front().first, "open");
        EXPECT_EQ (events.front().second, juce::PluginHostType().getHostDescription());
        const auto& queued = usage::state().queue;
        ASSERT_FALSE (queued.isEmpty());
        // A queued entry is an array with the event name at index 1 and its detail at index 2.
        EXPECT_EQ (queued.getFirst()[1].toString(), "open");
        EXPECT_EQ (queued.getFirst()[2].toString(), juce::PluginHostType().getHostDescription());
    }
    EXPECT_EQ (events.back().first, "close");
    // The detail of "close" is the time open, which is so short here that it is reported as 0.
    EXPECT_EQ (events.back().second, "0");
    // Consent not given: nothing is saved.
    EXPECT_FALSE (usage::queueFile().existsAsFile());
}

TEST_F (EditorTest, ClosingWithConsentSavesTheQueueForTheNextEditor)
{
    setSetting ("usage_ok", "1");
    // Opens an editor and destroys it in the same statement, so the queue gets one "open" and one
    // "close".
    open().reset();
    const auto file = usage::queueFile();
    ASSERT_TRUE (file.existsAsFile());
    // Saving moves the entries: they leave the memory queue when they go to the file. Kept in both
    // places, they would be counted twice once the next editor loads the file.
    EXPECT_TRUE (usage::state().queue.isEmpty());
    const auto saved = juce::JSON::parse (file.loadFileAsString());
    ASSERT_TRUE (saved.isArray());
    EXPECT_EQ (saved.size(), 2);
    EXPECT_EQ (saved[1][1].toString(), "close");

    // The next editor takes the file in and deletes it. The two old entries come first and its own
    // "open" follows, which makes at least three; more may be queued, hence the lower bound.
    auto next = open();
    EXPECT_FALSE (file.existsAsFile());
    ASSERT_GE (usage::state().queue.size(), 3);
    EXPECT_EQ (usage::state().queue[0][1].toString(), "open");
    EXPECT_EQ (usage::state().queue[1][1].toString(), "close");
}

//==============================================================================
TEST_F (EditorTest, ABDryLatchesOnATapAndIsMomentaryWhenHeld)
{
    auto editor = open();
    juce::uint32 now = 1000;
    auto& hold = editor->holdAB;
    // The hold logic reads this variable in place of the real clock, so the limit can be tested to
    // the millisecond without sleeping.
    hold.clock = [&] { return now; };
    auto dry = [&] { return raw (ParamIds::dry) > 0.5f; };

    // A tap of 350 ms latches dry on.
    hold.press();
    EXPECT_TRUE (dry());
    now += 350;
    hold.release();
    EXPECT_TRUE (dry());
    EXPECT_TRUE (editor->abButton.getToggleState());

    // The next press and release switch it off.
    now += 1000;
    // This press is as short as a tap, but as dry is already latched its release switches off and
    // does not latch again.
    hold.press();
    now += 20;
    hold.release();
    EXPECT_FALSE (dry());

    // A hold of 351 ms sounds dry only while held.
    hold.press();
    // One millisecond over the limit turns the gesture into a hold, so the release restores the
    // processed sound.
    now += 351;
    EXPECT_TRUE (dry());
    hold.release();
    EXPECT_FALSE (dry());
    EXPECT_FALSE (editor->abButton.getToggleState());

    // The millisecond counter wraps: a tap across the wrap is still a tap.
    now = 0xffffff00u;
    hold.press();
    now = 0x20u;
    hold.release();
    EXPECT_TRUE (dry());
}

//==============================================================================
TEST_F (EditorTest, SecondEditorKeepsTheCurrentTheme)
{
    auto first = open();
    EXPECT_EQ (currentThemeIndex, themeArcade);
    // Only changes the global theme; applyTheme then brings the open editor in line. The second
    // editor must take this theme as it finds it and not go back to ARCADE.
    setTheme (themeSlate);
    first->applyTheme();
    first.reset();
    auto second = open();
    EXPECT_EQ (currentThemeIndex, themeSlate);
    EXPECT_EQ (&second->getLookAndFeel(), &second->dawLookAndFeel);
    // Equal generations mean that the new editor has already applied the current theme.
    EXPECT_EQ (second->seenThemeGeneration, themeGeneration);
}

TEST_F (EditorTest, ThemeColoursOnTheControls)
{
    auto editor = open();
    auto& e = *editor;
    using TB = juce::TextButton;

    setTheme (themeArcade);
    e.applyTheme();
    EXPECT_EQ (colourOf (e.undoButton, TB::buttonColourId), 0xff101016u);
    EXPECT_EQ (colourOf (e.undoButton, TB::textColourOffId), 0xffececf1u);
    EXPECT_EQ (colourOf (e.undoButton, TB::buttonOnColourId), 0xffececf1u);
    EXPECT_EQ (colourOf (e.undoButton, TB::textColourOnId), 0xff050507u);
    EXPECT_EQ (colourOf (e.shuffleButton, TB::textColourOffId), 0xffe3264fu);
    // The fill is the button surface with 22% of the accent mixed in. For red that is 16 + 0.22 x
    // (227 - 16) = 62, or 0x3e.
    EXPECT_EQ (colourOf (e.mixButton, TB::buttonColourId), argb (juce::Colour (0xff101016).interpolatedWith (juce::Colour (0xffe3264f), 0.22f)));
    // Fixed channel values back up the line above, which uses the same interpolation call for its
    // expectation. One step either way allows for rounding.
    EXPECT_NEAR ((int) e.mixButton.findColour (TB::buttonColourId).getRed(), 0x3e, 1);
    EXPECT_NEAR ((int) e.mixButton.findColour (TB::buttonColourId).getGreen(), 0x14, 1);
    EXPECT_NEAR ((int) e.mixButton.findColour (TB::buttonColourId).getBlue(), 0x22, 1);
    // The same surface as the other buttons, with an alpha of 0xd9, about 85%.
    EXPECT_EQ (colourOf (e.lettersButton, TB::buttonColourId), 0xd9101016u);
    EXPECT_EQ (colourOf (e.lettersButton, TB::textColourOffId), 0xffe8b84au);
    EXPECT_EQ (colourOf (e.themeButton, TB::textColourOffId), 0xff8a8aa0u);
    EXPECT_EQ (colourOf (e.sizeButton, TB::textColourOffId), 0xff8a8aa0u);
    EXPECT_EQ (colourOf (e.followButton, TB::textColourOffId), 0xffe3264fu);
    EXPECT_EQ (colourOf (e.codeLabel, juce::Label::textColourId), 0xffe8b84au);
    EXPECT_EQ (colourOf (e.statusLabel, juce::Label::textColourId), 0xffececf1u);
    EXPECT_EQ (colourOf (e.moveLabel, juce::Label::textColourId), 0xffe3264fu);
    for (auto* s : { &e.intensitySlider, &e.mixKnob, &e.hissKnob, &e.outKnob })
    {
        EXPECT_EQ (colourOf (*s, juce::Slider::thumbColourId), 0xffececf1u);
        EXPECT_EQ (colourOf (*s, juce::Slider::trackColourId), 0xffe3264fu);
        EXPECT_EQ (colourOf (*s, juce::Slider::rotarySliderFillColourId), 0xffe3264fu);
    }
    // The selected tab (BEAT FX on the cube page) and the other.
    EXPECT_EQ (colourOf (e.beatFxTab, TB::buttonColourId), 0xff35d6b4u);
    EXPECT_EQ (colourOf (e.beatFxTab, TB::buttonOnColourId), 0xff35d6b4u);
    EXPECT_EQ (colourOf (e.beatFxTab, TB::textColourOffId), 0xff07070au);
    EXPECT_EQ (colourOf (e.beatFxTab, TB::textColourOnId), 0xff07070au);
    // Shifting by 24 leaves only the alpha. The fill must be fully transparent, and its other
    // channels do not matter.
    EXPECT_EQ (colourOf (e.vocalsTab, TB::buttonColourId) >> 24, 0u);
    EXPECT_EQ (colourOf (e.vocalsTab, TB::textColourOffId), 0xff8a8aa0u);
    // A missing property converts to false, so this also proves that both tabs carry the mark.
    EXPECT_TRUE ((bool) e.beatFxTab.getProperties()["tab"]);
    EXPECT_TRUE ((bool) e.vocalsTab.getProperties()["tab"]);

    setTheme (themeSession);
    e.applyTheme();
    EXPECT_EQ (colourOf (e.codeLabel, juce::Label::textColourId), 0xff111111u);

    struct VideoCase { int theme; juce::uint32 text; };
    // The themes are applied one after another to the same editor, so a colour left over from the
    // one before would fail the next.
    for (const auto& c : { VideoCase { themeRetro, 0xffffd500 }, VideoCase { themeSketch, 0xff2b2b2e },
                           VideoCase { themeSlate, 0xfff7a23a }, VideoCase { themeArcade, 0xff35d6b4 },
                           VideoCase { themeNeonRain, 0xff22e6ff } })
    {
        setTheme (c.theme);
        e.applyTheme();
        EXPECT_EQ (colourOf (e.videoButton, TB::textColourOffId), c.text) << c.theme;
    }

    setTheme (themeVector);
    e.applyTheme();
    // Alpha 0x4c is about 30%: in VECTOR the selected tab is a tint, where ARCADE uses a solid
    // fill.
    EXPECT_EQ (colourOf (e.beatFxTab, TB::buttonColourId), 0x4c3dffb5u);
    EXPECT_EQ (colourOf (e.beatFxTab, TB::textColourOffId), 0xffd8ffeeu);
    EXPECT_EQ (colourOf (e.vocalsTab, TB::textColourOffId), 0xff4fa585u);

    setTheme (themeRetro);
    e.applyTheme();
    // The unselected tab takes RETRO's yellow with an alpha of 0xbf, about 75%.
    EXPECT_EQ (colourOf (e.vocalsTab, TB::textColourOffId), 0xbfffd500u);
    EXPECT_EQ (colourOf (e.vocalsTab, TB::buttonColourId) >> 24, 0u);
    EXPECT_EQ (colourOf (e.intensitySlider, juce::Slider::textBoxOutlineColourId), 0xff2e2c3au);
    EXPECT_EQ (colourOf (e.intensitySlider, juce::Slider::textBoxBackgroundColourId), 0xff201e2au);
    EXPECT_EQ (colourOf (e.intensitySlider, juce::Slider::textBoxTextColourId), 0xfff4f4f0u);

    // RETRO to ARCADE leaves no text-box colour of its own on the sliders.
    setTheme (themeArcade);
    e.applyTheme();
    for (auto* s : { &e.intensitySlider, &e.mixKnob, &e.hissKnob, &e.outKnob })
        for (int id : { juce::Slider::textBoxOutlineColourId, juce::Slider::textBoxBackgroundColourId,
                        juce::Slider::textBoxTextColourId })
            EXPECT_FALSE (s->isColourSpecified (id)) << id;

    setTheme (themeSlate);
    e.applyTheme();
    // Zero is transparent black. SLATE hides the box by setting outline and background this way,
    // yet leaves the text colour to the look-and-feel.
    EXPECT_EQ (colourOf (e.mixKnob, juce::Slider::textBoxOutlineColourId), 0u);
    EXPECT_EQ (colourOf (e.mixKnob, juce::Slider::textBoxBackgroundColourId), 0u);
    EXPECT_FALSE (e.mixKnob.isColourSpecified (juce::Slider::textBoxTextColourId));
    EXPECT_EQ (colourOf (e.beatFxTab, TB::buttonColourId), 0xfff7a23au);

    // The preset bar and key box follow.
    EXPECT_EQ (colourOf (e.presetBar->saveButton, TB::textColourOffId), 0xffffd060u);
    EXPECT_EQ (colourOf (e.presetBar->feedbackButton, TB::textColourOffId), 0xff9fabb3u);
    EXPECT_EQ (colourOf (e.keyBox.pickButton, TB::buttonColourId), 0xff4c575eu);
}

TEST_F (EditorTest, EachThemePicksItsLookAndFeel)
{
    auto editor = open();
    auto& e = *editor;
    for (int t = 0; t < numThemes; ++t)
    {
        setTheme (t);
        e.applyTheme();
        // The plain look is the default for themes without one of their own, so a newly added
        // theme ends up here unless the list below names it. SLATE and SESSION share one look.
        const juce::LookAndFeel* expected = &e.plainLookAndFeel;
        if (t == themeVector) expected = &e.vectorLookAndFeel;
        if (t == themeRetro) expected = &e.retroLookAndFeel;
        if (t == themeSketch) expected = &e.sketchLookAndFeel;
        if (t == themeSlate || t == themeSession) expected = &e.dawLookAndFeel;
        EXPECT_EQ (&e.getLookAndFeel(), expected) << t;
        // A component without its own look-and-feel takes its parent's, so the button shows that
        // the choice reaches the children.
        EXPECT_EQ (&e.undoButton.getLookAndFeel(), expected) << t;
        EXPECT_EQ (e.seenThemeGeneration, themeGeneration);
    }

    setTheme (themeSketch);
    e.applyTheme();
    // The colours must also reach the looks that are not in use: under SKETCH the RETRO and DAW
    // ones get its paper colour too. Updating the active one alone would leave old colours in the
    // others.
    for (auto* lf : std::initializer_list<juce::LookAndFeel*> { &e.retroLookAndFeel, &e.sketchLookAndFeel, &e.dawLookAndFeel })
        EXPECT_EQ (lf->findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xfff2f0eau);
    EXPECT_EQ (e.plainLookAndFeel.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xfff2f0eau);
}

TEST_F (EditorTest, LabelsTakeTheThemedFonts)
{
    auto editor = open();
    for (int t : { (int) themeArcade, (int) themeVector, (int) themeRetro, (int) themeSketch, (int) themeSlate })
    {
        setTheme (t);
        editor->applyTheme();
        struct Case { juce::Label* label; float height; };
        for (const auto& c : { Case { &editor->codeLabel, 22.0f }, Case { &editor->statusLabel, 14.0f },
                               Case { &editor->moveLabel, 40.0f } })
        {
            // The status line is the themed bold font shrunk until its text fits the cell.
            const auto expected = c.label == &editor->statusLabel
                                      ? TorvelinEditor::statusFontFor (editor->statusLabel.getText(), editor->statusTextWidth())
                                      : themedFont (c.height, juce::Font::bold);
            const auto font = c.label->getFont();
            EXPECT_EQ (font.getTypefacePtr()->getName(), expected.getTypefacePtr()->getName()) << t;
            EXPECT_FLOAT_EQ (font.getHeight(), expected.getHeight()) << t;
            EXPECT_EQ (font.isBold(), expected.isBold()) << t;
        }
    }
}

TEST_F (EditorTest, TickFollowsAThemeSetElsewhere)
{
    auto editor = open();
    setTheme (themeSlate);
    // Makes sure that the editor is behind at this point; otherwise the wait below could succeed
    // without testing anything.
    EXPECT_NE (editor->seenThemeGeneration, themeGeneration);
    // applyTheme is not called here. The editor has to notice the changed generation by itself,
    // which needs a running message loop.
    test::pumpMessagesUntil ([&] { return editor->seenThemeGeneration == themeGeneration; });
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->dawLookAndFeel);
}

//==============================================================================
TEST_F (EditorTest, PagesSwitchTheirSetsAndMoveTheNewsPill)
{
    auto editor = open();
    auto& e = *editor;
    EXPECT_EQ (e.newsPill.getBounds(), R (613, 675, 440, 42));
    EXPECT_EQ (e.mainPanel, R (18, 672, 1044, 170));

    const std::initializer_list<juce::Component*> cubePage {
        &e.cubeView, &e.litMeters, &e.codeLabel, &e.statusLabel, &e.moveLabel, &e.undoButton, &e.shuffleButton,
        &e.solveButton, &e.dailyButton, &e.abButton, &e.modeBox, &e.intensitySlider, &e.mixKnob, &e.hissKnob,
        &e.outKnob, &e.tourButton, &e.followButton, &e.videoButton, &e.keyBox, &e.lettersButton, &e.mixButton,
        &e.seqRow, &e.runButton, &e.rateBox, &e.patternButton, &e.randomizeButton
    };
    const std::initializer_list<juce::Component*> header { e.presetBar.get(), &e.sizeButton, &e.themeButton,
                                                           &e.beatFxTab, &e.vocalsTab };

    // Put in by hand so that switching to the vocal page has a legend to remove.
    e.moveLegend = std::make_unique<MoveLegend> (juce::String());
    e.setVocalMode (true);
    EXPECT_EQ (e.moveLegend, nullptr);
    for (auto* c : cubePage)
        EXPECT_FALSE (c->isVisible()) << c->getName();
    for (auto* c : header)
        EXPECT_TRUE (c->isVisible());
    EXPECT_TRUE (e.vocalView->isVisible());
    EXPECT_EQ (e.vocalView->getBounds(), R (18, 70, 1044, 772));
    // The panel belongs to the cube page. An empty rectangle is its state on the vocal page, and
    // switching back has to restore it.
    EXPECT_TRUE (e.mainPanel.isEmpty());
    // On the vocal page the pill lines up with the right edge of the view: 622 + 440 = 18 + 1044 =
    // 1062.
    EXPECT_EQ (e.newsPill.getBounds(), R (622, 798, 440, 42));
    EXPECT_TRUE (e.vocalsTab.getToggleState());

    // Going back has to restore all that was hidden, and put the pill back at its first place.
    e.setVocalMode (false);
    for (auto* c : cubePage)
        EXPECT_TRUE (c->isVisible());
    EXPECT_FALSE (e.vocalView->isVisible());
    EXPECT_EQ (e.newsPill.getBounds(), R (613, 675, 440, 42));
    EXPECT_EQ (e.mainPanel, R (18, 672, 1044, 170));
    EXPECT_TRUE (e.beatFxTab.getToggleState());
}

TEST_F (EditorTest, ChildrenSitAtTheirLogicalRectangles)
{
    // Opens the window at 1296 x 1032. Bounds are in the content's own coordinates, before the
    // transform, so the table below holds unchanged.
    processor.uiScale = 1.2f; // the rectangles do not depend on the window size
    auto editor = open();
    auto& e = *editor;
    struct Case { juce::Component* child; R bounds; };
    // The six buttons under the cube are 89 wide with gaps of 8, so their x grows by 97: 22, 119,
    // 216, 313, 410, 507. A change to one width or gap moves the ones after it.
    const Case cases[] = {
        { e.presetBar.get(), { 622, 22, 440, 36 } },
        { &e.sizeButton, { 556, 26, 58, 28 } },
        { &e.undoButton, { 22, 616, 89, 40 } },
        { &e.shuffleButton, { 119, 616, 89, 40 } },
        { &e.solveButton, { 216, 616, 89, 40 } },
        { &e.dailyButton, { 313, 616, 89, 40 } },
        { &e.abButton, { 410, 616, 89, 40 } },
        { &e.mixButton, { 507, 616, 89, 40 } },
        { &e.codeLabel, { 18, 70, 165, 30 } },
        { &e.statusLabel, { 183, 70, 135, 30 } },
        { &e.lettersButton, { 320, 71, 114, 28 } },
        { &e.tourButton, { 438, 71, 30, 28 } },
        { &e.videoButton, { 472, 71, 128, 28 } },
        { &e.cubeView, { 18, 100, 584, 460 } },
        { &e.keyBox, { 304, 561, 296, 52 } },
        { &e.moveLabel, { 18, 108, 584, 60 } },
        { &e.litMeters, { 638, 82, 412, 442 } },
        { &e.modeBox, { 922, 78, 128, 24 } },
        { &e.intensitySlider, { 632, 574, 206, 74 } },
        { &e.mixKnob, { 848, 564, 64, 94 } },
        { &e.hissKnob, { 920, 564, 64, 94 } },
        { &e.outKnob, { 992, 564, 66, 94 } },
        { &e.seqRow, { 42, 712, 996, 76 } },
        { &e.runButton, { 34, 800, 122, 36 } },
        { &e.rateBox, { 164, 800, 122, 36 } },
        { &e.patternButton, { 294, 800, 122, 36 } },
        { &e.randomizeButton, { 424, 800, 122, 36 } },
        { &e.followButton, { 824, 800, 222, 36 } },
        { &e.newsPill, { 613, 675, 440, 42 } },
        { e.vocalView.get(), { 18, 70, 1044, 772 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.child->getBounds(), c.bounds) << c.child->getName() << " " << c.bounds.toString();
    EXPECT_EQ (e.meterPanel, R (626, 70, 436, 466));
    EXPECT_EQ (e.mainPanel, R (18, 672, 1044, 170));

    e.consentBar = std::make_unique<usage::ConsentBar>();
    e.content.addAndMakeVisible (*e.consentBar);
    // Called directly because adding a child does not change the editor's size, and so would not
    // lay out the new bar.
    e.resized();
    // Centred across the content: (1080 - 820) / 2 = 130.
    EXPECT_EQ (e.consentBar->getBounds(), R (130, 792, 820, 54));
    EXPECT_EQ (e.consentBar->sureButton.getButtonText(), "SURE");
    EXPECT_EQ (e.consentBar->noButton.getButtonText(), "NO THANKS");
}

TEST_F (EditorTest, PageTabsFollowTheTitleOfEachTheme)
{
    auto editor = open();
    auto& e = *editor;
    for (int t = 0; t < numThemes; ++t)
    {
        setTheme (t);
        e.applyTheme();
        const bool narrow = t == themeRetro || t == themeSketch;
        // The frame is two tabs side by side with a margin of 4 at both ends: 4 + 94 + 94 + 4 =
        // 196, or 176 with tabs of 84.
        const int g = expectedTabFrameX (t), frame = narrow ? 176 : 196, tab = narrow ? 84 : 94;
        EXPECT_EQ (e.tabFrame, R (g, 21, frame, 38)) << t;
        EXPECT_EQ (e.beatFxTab.getBounds(), R (g + 4, 25, tab, 30)) << t;
        EXPECT_EQ (e.vocalsTab.getBounds(), R (g + (narrow ? 88 : 98), 25, tab, 30)) << t;
        // The theme button starts 10 after the frame and ends 6 before the size button at x 556.
        // ARCADE with g = 234 gets 556 - 196 - 234 - 16 = 110. SKETCH would get 57 and is raised
        // to 60, so its gap shrinks to 3.
        const int themeWidth = juce::jmax (60, 556 - frame - g - 16);
        EXPECT_EQ (e.themeButton.getBounds(), R (g + frame + 10, 26, themeWidth, 28)) << t;
        const juce::String name (themeTable[(size_t) t].name);
        // The prefix needs both room and a short name: VECTOR has six letters and 147 pixels and
        // gets it, while ARCADE is as short but has only 110.
        EXPECT_EQ (e.themeButton.getButtonText(), themeWidth >= 120 && name.length() <= 7 ? "THEME: " + name : name) << t;
    }

    // The names alone where they are long.
    setTheme (themeGoldenBeach);
    e.applyTheme();
    EXPECT_EQ (e.themeButton.getButtonText(), "GOLDEN BEACH");

#if JUCE_LINUX
    // With these fonts and JUCE 7.0.5's measuring, on DejaVu Sans.
    struct Case { int theme, g, themeWidth; juce::String text; };
    for (const auto& c : { Case { themeArcade, 234, 110, "ARCADE" }, Case { themeSlate, 236, 108, "SLATE" },
                           Case { themeVector, 197, 147, "THEME: VECTOR" }, Case { themeRetro, 286, 78, "RETRO" },
                           Case { themeSketch, 307, 60, "SKETCH" } })
    {
        setTheme (c.theme);
        e.applyTheme();
        EXPECT_EQ (e.tabFrame.getX(), c.g) << c.theme;
        EXPECT_EQ (e.themeButton.getWidth(), c.themeWidth) << c.theme;
        EXPECT_EQ (e.themeButton.getButtonText(), c.text) << c.theme;
    }
#endif
}

//==============================================================================
TEST_F (EditorTest, ContentFillsItsBackgroundWithTheThemeSurface)
{
    // Far from the radial tint ARCADE shows its plain background; SLATE's gradient ends at the
    // background x 25 / 28; SKETCH is its paper sheet.
    auto editor = open();
    struct Case { int theme; juce::uint32 corner; };
    for (const auto& c : { Case { themeArcade, 0xff07070a }, Case { themeSlate, 0xff3b444b } })
    {
        setTheme (c.theme);
        editor->applyTheme();
        // The snapshot is taken at scale 1, so a pixel in the image is a logical coordinate of the
        // content.
        const auto image = editor->content.createComponentSnapshot (editor->content.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), 1080);
        // Six pixels in from the bottom-right corner, outside the main panel, which ends at 1062
        // and 842. Only the background is painted there.
        const auto pixel = image.getPixelAt (1074, 854);
        // One step of tolerance allows for rounding in the gradient.
        EXPECT_LE (std::abs ((int) pixel.getRed() - (int) juce::Colour (c.corner).getRed()), 1) << c.theme;
        EXPECT_LE (std::abs ((int) pixel.getBlue() - (int) juce::Colour (c.corner).getBlue()), 1) << c.theme;
    }
    setTheme (themeSketch);
    editor->applyTheme();
    const auto image = editor->content.createComponentSnapshot (editor->content.getLocalBounds(), true, 1.0f);
    // The paper is a texture and has no single colour to expect, so the pixel is compared with the
    // same spot of the editor's own sheet.
    EXPECT_EQ (image.getPixelAt (1074, 854), editor->paperImage.getPixelAt (1074, 854));
}

//==============================================================================
// The start size on the display that the machine has (Xvfb's 1920 x 1080 under CTest).
TEST (GuiEditor, StartsFittedToTheMainDisplay)
{
    if (! test::hasMainDisplay())
        GTEST_SKIP() << "no display";

    // The fixture is not used here because the scale it stores would outrank the display. The
    // fresh folder and the new processor leave the display as the deciding source.
    ScopedDataFolder data;
    TorvelinProcessor processor;
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The inner minimum fits both directions into 92% of the user area, and the floor over 20
    // rounds down to steps of 0.05, so the window cannot grow past the fit by rounding. The lower
    // limit of 0.6 can still exceed it on a very small display.
    const auto expectedScale = juce::jlimit (0.6, 1.6, std::floor (20.0 * juce::jmin (0.92 * area.getWidth() / 1080.0,
                                                                                     0.92 * area.getHeight() / 860.0)) / 20.0);
    auto editor = makeEditor (processor);
    EXPECT_EQ (editor->getWidth(), juce::roundToInt (expectedScale * 1080.0)) << area.toString();
    EXPECT_EQ (editor->getHeight(), juce::roundToInt (expectedScale * 860.0)) << area.toString();
    // On this area the numbers are known: 0.92 x 1080 / 860 = 1.155 rounds down to 1.15. Fixed
    // values here catch an error that the formula above might share with the editor.
    if (area == R (0, 0, 1920, 1080))
    {
        EXPECT_EQ (editor->getBounds(), R (0, 0, 1242, 989));
    }
}
