/*
 * Builds the plugin window's controls, binds them to the processor's parameters and keeps what
 * they show current from one timer. The children sit in `content` at a fixed base size and
 * resized() scales it as a whole, so layoutChildren() works in unscaled units. Clicks go out as
 * queued commands, parameter changes or step writes, and timerCallback() brings the results back
 * by polling the processor. The FX mode parameter decides between the cube page and the vocal
 * page, and setVocalMode() switches them. About once a second slowTick() deals with usage reports,
 * start-up cards and the consent bar.
 */
#include "editor/TorvelinEditor.h"

#include "editor/KeyDetection.h"
#include "editor/SequencerTools.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemeLookAndFeels.h"
#include "editor/theme/ThemePalette.h"
#include "online/UsageTracker.h"
#include "processor/TextNumbers.h"
#include "platform/JuceCompat.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/SettingsStore.h"

#include <cmath>
#include <cstring>

using namespace torvelin;

namespace
{
    // These two values are positions in modeItems below, counted from 0, so reordering the list
    // means changing them as well.
    constexpr int vocalChainMode = 7;
    constexpr int moreFxMode = 8;

    const char* const fxModeTooltip =
        "STUDIO: tape, delay and reverb lead, wild effects are rare. CHAOS: every effect, all the time. "
        "AFTER HOURS: underwater filter, pitched-down layers, late-night space. VOCAL TEXTURE: the dark, warm "
        "sampled-vocal sound. DRUMS: brighter, thicker, clipped, distorted, wider or morphed drums. BEAT TORVELIN: "
        "the cube rearranges your drum hits. GLITCH: octave-jumping, buzzing, reversed guitar chops. VOCAL CHAIN: a "
        "full artist-style vocal chain (tune, EQ, compression, delays, reverbs, adlib layers) from the vocal "
        "presets; INTENSITY sets how much space and width. MORE FX: 19 new effects (pump, swirl, sweeps, pan, "
        "vinyl, radio, dirt, gated / reverse / shimmer reverbs, sub, punch, resonate, harmony, robot, blur, chop, "
        "time tricks, chops): each position lights one main effect and a couple of lighter ones.";

    const char* const modeItems[] = { "STUDIO FX", "CHAOS FX", "AFTER HOURS", "VOCAL TEXTURE", "DRUMS",
                                      "BEAT TORVELIN", "GLITCH", "VOCAL CHAIN", "MORE FX" };

    int roundedParameter (const TorvelinProcessor& p, const char* id, int fallback)
    {
        // Rounds to the nearest whole number instead of cutting off, so a stored 6.9999 reads as
        // mode 7. An id without a parameter gives the fallback.
        if (auto* raw = p.rawParameter (id))
            return (int) std::lrint (raw->load());
        return fallback;
    }

    std::optional<juce::Rectangle<int>> mainDisplayUserArea()
    {
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->userArea;
        return std::nullopt;
    }
}

//==============================================================================
void TorvelinEditor::HoldAB::press()
{
    if (button == nullptr)
        return;
    // The state before the press decides what release() does, because by then the button is on in
    // either case.
    wasOn = button->getToggleState();
    pressTime = clock();
    // The synchronous notification reaches the button's attachment, so the dry parameter changes
    // while the mouse is still down.
    if (! wasOn)
        button->setToggleState (true, juce::sendNotificationSync);
}

void TorvelinEditor::HoldAB::release()
{
    if (button == nullptr)
        return;
    // A button that was already on goes off at release, however long it was held.
    if (wasOn)
    {
        button->setToggleState (false, juce::sendNotificationSync);
        return;
    }
    // Unsigned subtraction stays right when the millisecond counter wraps: a press at 4294967290
    // and a release at 10 give 16.
    const juce::uint32 held = clock() - pressTime;
    // A long hold is a momentary comparison and ends here. A press of latchMs or less leaves the
    // button on until the next click.
    if (held > latchMs)
        button->setToggleState (false, juce::sendNotificationSync);
}

//==============================================================================
float TorvelinEditor::startScale (float processorScale, const juce::var& storedSetting,
                                  std::optional<juce::Rectangle<int>> userArea)
{
    // A hand-edited "nan" or "inf" parses as a number; it must not reach the window size.
    double s = std::isfinite (processorScale) ? (double) processorScale : 0.0;
    // Three sources are tried in order: the processor's scale, the stored setting, then a fit to
    // the screen. Zero, negative and non-finite values all count as "not set" and pass on to the
    // next one.
    if (! (s > 0.0))
    {
        // resized() stores the scale as text, which readNumber parses with 0 as its fallback.
        // Other types, such as the constructor's default of 0.0, convert directly.
        const auto stored = storedSetting.isString() ? readNumber (storedSetting.toString(), 0.0) : (double) storedSetting;
        s = std::isfinite (stored) ? stored : 0.0;
    }
    if (! (s > 0.0))
    {
        if (userArea.has_value())
        {
            const auto fit = juce::jmin (0.92 * userArea->getWidth() / baseWidth, 0.92 * userArea->getHeight() / baseHeight);
            // Rounds down to a step of 0.05, so the window never exceeds the 92% share through
            // rounding: a fit of 0.93 gives floor(18.6) / 20 = 0.9.
            s = juce::jlimit ((double) minScale, (double) maxScale, std::floor (20.0 * fit) / 20.0);
        }
        else
        {
            s = 1.0;
        }
    }
    // The limits apply to the first two sources as well, which have not been clamped until here.
    return juce::jlimit (minScale, maxScale, (float) s);
}

juce::Rectangle<int> TorvelinEditor::sizeForScale (float scale)
{
    return { juce::roundToInt (scale * (float) baseWidth), juce::roundToInt (scale * (float) baseHeight) };
}

//==============================================================================
TorvelinEditor::TorvelinEditor (TorvelinProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      cubeView (p),
      keyBox (p),
      litMeters (p),
      seqRow (p)
{
    themeButton.setButtonText ("THEME");
    sizeButton.setButtonText ("100%");
    videoButton.setButtonText ("MAKE A VIDEO");
    mixButton.setButtonText ("MIX");
    tourButton.setButtonText ("?");
    lettersButton.setButtonText ("LETTERS?");
    beatFxTab.setButtonText ("BEAT FX");
    vocalsTab.setButtonText ("VOCALS");
    undoButton.setButtonText ("UNDO");
    shuffleButton.setButtonText ("TORVELIN");
    solveButton.setButtonText ("SOLVE");
    dailyButton.setButtonText ("DAILY");
    abButton.setButtonText ("A/B DRY");
    runButton.setButtonText ("RUN");
    randomizeButton.setButtonText ("RANDOMIZE");
    patternButton.setButtonText ("PATTERN");

    // The first editor of a process starts in the first theme; later ones keep the current theme.
    if (themeGeneration == 0)
        setTheme (themeArcade);

    // Keys go to the host unless a text field of ours needs them.
    hostKeys = std::make_unique<HostKeys> (*this);

    setLookAndFeel (&plainLookAndFeel);
    addAndMakeVisible (content);

    content.addAndMakeVisible (themeButton);
    content.addAndMakeVisible (sizeButton);
    content.addAndMakeVisible (videoButton);
    content.addChildComponent (newsPill);

    usage::loadQueue();
    usage::track ("open", juce::PluginHostType().getHostDescription());
    // The start for two measurements: the delay before the first tour and the open time reported
    // by the destructor.
    openTime = millisecondClock();

    videoButton.setTooltip ("Turn what TORVELIN plays into a Reel / TikTok video");
    content.addAndMakeVisible (mixButton);
    mixButton.setTooltip ("MIX RACK: analog-style EQ, compressors, tape + drift");
    content.addAndMakeVisible (tourButton);
    tourButton.setTooltip ("Take the quick tour");
    content.addAndMakeVisible (followButton);
    content.addAndMakeVisible (lettersButton);
    lettersButton.setTooltip (juce::String (juce::CharPointer_UTF8 (
        "R, L, U, D, F, B = the side that turns. A \xe2\x80\xb2 (prime) = the other way.")));
    themeButton.setTooltip ("Colour theme");
    sizeButton.setTooltip ("Window size (you can also drag the bottom-right corner)");

    content.addAndMakeVisible (cubeView);
    cubeView.backdropBehind = true; // in the content's cached picture
    content.addAndMakeVisible (litMeters);
    content.addAndMakeVisible (seqRow);
    content.addAndMakeVisible (keyBox);

    presetBar = std::make_unique<PresetBar> (processor);
    content.addAndMakeVisible (*presetBar);

    vocalView = std::make_unique<VocalView> (processor);
    // Added hidden. setVocalMode() shows it when the FX mode asks for the vocal page.
    content.addChildComponent (*vocalView);

    content.addAndMakeVisible (beatFxTab);
    content.addAndMakeVisible (vocalsTab);
    beatFxTab.setTooltip ("The cube: beat and sample FX");
    vocalsTab.setTooltip ("The vocal chain: tune, key, compression, saturation, delay, reverb");
    // Goes back to the cube mode that was active before the vocal page, not to the first one. The
    // lambda reads lastCubeMode at the click, so it gets the latest value.
    beatFxTab.onClick = [this] { selectFxMode (lastCubeMode); };
    vocalsTab.onClick = [this] { selectFxMode (vocalChainMode); };
    connectActions();

    // Taken before the first tick, so step 5 of timerCallback() reacts to changes from now on and
    // not to loads made before this editor opened.
    lastChangeCounter = processor.changeCounter.load();

    for (auto* b : { &undoButton, &shuffleButton, &solveButton, &dailyButton, &abButton, &runButton,
                     &randomizeButton, &patternButton })
        content.addAndMakeVisible (b);
    runButton.setClickingTogglesState (true);
    // A click must not flip these by itself: HoldAB sets the A/B state on press and release, and a
    // second toggle at mouse-up would undo it. The tabs select a mode instead.
    for (auto* b : { &abButton, &beatFxTab, &vocalsTab })
        b->setClickingTogglesState (false);
    holdAB.button = &abButton;
    abButton.addMouseListener (&holdAB, false);
    // Undo, shuffle, solve and daily all go through this function, so replacing it redirects the
    // four together.
    sendCommand = [this] (const CubeCommand& c) { processor.pushCommand (c); };
    undoButton.onClick = [this] { undo(); };
    shuffleButton.onClick = [this] { shuffle(); };
    solveButton.onClick = [this] { solve(); };
    dailyButton.onClick = [this] { daily(); };
    randomizeButton.onClick = [this] { randomizeSteps(); };
    patternButton.onClick = [this] { showPatternMenu(); };

    rateBox.addItemList ({ "1/4", "1/8", "1/16" }, 1);
    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected". The list has to be
    // complete before the attachment below is made: it spreads the parameter's range over the
    // items present, so their number and order must match the parameter's choices.
    for (int i = 0; i < (int) std::size (modeItems); ++i)
        modeBox.addItem (modeItems[i], i + 1);
    content.addAndMakeVisible (rateBox);
    content.addAndMakeVisible (modeBox);
    modeBox.setTooltip (fxModeTooltip);

    intensitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    for (auto* knob : { &mixKnob, &hissKnob, &outKnob })
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    for (auto* s : { &intensitySlider, &mixKnob, &hissKnob, &outKnob })
    {
        // The false leaves the value box editable, so a number can be typed as well as dragged.
        s->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
        content.addAndMakeVisible (s);
    }

    // Creating an attachment sets its control from the parameter's current value, so the controls
    // are set up first. From then on changes pass both ways.
    auto& state = processor.parameters;
    intensityAttachment = std::make_unique<SliderAttachment> (state, ParamIds::intensity, intensitySlider);
    mixAttachment = std::make_unique<SliderAttachment> (state, ParamIds::mix, mixKnob);
    outAttachment = std::make_unique<SliderAttachment> (state, ParamIds::out, outKnob);
    hissAttachment = std::make_unique<SliderAttachment> (state, ParamIds::hiss, hissKnob);
    dryAttachment = std::make_unique<ButtonAttachment> (state, ParamIds::dry, abButton);
    seqRunAttachment = std::make_unique<ButtonAttachment> (state, ParamIds::seqRun, runButton);
    seqRateAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIds::seqRate, rateBox);
    fxModeAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIds::fxMode, modeBox);
    hissKnob.setTooltip ("HISS: how much tape hiss the TAPE effect adds. Turn it to 0 for no hiss.");

    for (auto* label : { &codeLabel, &statusLabel, &moveLabel })
        content.addAndMakeVisible (label);
    codeLabel.setFont (compat::font (22.0f, juce::Font::bold));
    statusLabel.setFont (compat::font (14.0f, juce::Font::bold));
    moveLabel.setFont (compat::font (40.0f, juce::Font::bold));
    moveLabel.setJustificationType (juce::Justification::centred);

    applyTheme();

    setResizable (true, true);
    const auto smallest = sizeForScale (minScale), largest = sizeForScale (maxScale);
    // Limits and aspect ratio are in place before the first size is set. Both come from the base
    // size, so the smallest and largest windows keep the same shape, apart from rounding to whole
    // pixels.
    setResizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
    const auto startSize = sizeForScale (startScale (processor.uiScale.load(), getSetting ("winScale2", juce::var (0.0)),
                                                     mainDisplayUserArea()));
    setSize (startSize.getWidth(), startSize.getHeight());

    // Stores the scale of the width really obtained, after rounding to whole pixels. The next
    // resized() compares against this value, so it has to be set before `constructed` allows
    // storing.
    processor.uiScale.store ((float) getWidth() / (float) baseWidth);
    constructed = true;

    showSequencerPage();

    const int mode = roundedParameter (processor, ParamIds::fxMode, 0);
    // Opening on the vocal page leaves lastCubeMode at its initial value, so the BEAT FX tab still
    // has a cube mode to go to.
    if (mode != vocalChainMode)
        lastCubeMode = mode;
    setVocalMode (mode == vocalChainMode);

    keydetect::discardWaiting (processor.keyFeed); // what piled up while closed is old audio
    // Runs one tick at once, so the window opens with current labels and meters. It has to follow
    // the discard above, because the tick analyses whatever audio is waiting.
    timerCallback();
    startTimer (tickMs);

    usage::sendFirstOpen();

    // The downloads answer on the message thread, possibly after the editor is gone.
    news::fetch (newsCallback());
    shop::fetchWeekly (weeklyCallback());
    packs::fetchCatalogue (catalogueCallback());

    // A first start shows the guided tour once the window has settled; "?" shows it again.
    tourButton.onClick = [this] { startTour (true); };
    // The delay is measured on the clock by the tick: a timer's first period can run out early by
    // as much as the timer thread last slept.
    tourPending = getIntSetting ("tour_done", 0) == 0;
}

TorvelinEditor::~TorvelinEditor()
{
    const juce::uint32 openFor = millisecondClock() - openTime;
    // Whole seconds, cut off: 59900 ms is reported as 59. The event is queued before saveQueue(),
    // so that it is part of what is saved.
    usage::track ("close", juce::String (openFor / 1000));
    usage::saveQueue();

    hostKeys.reset();
    updateNotice.reset();
    freePackNotice.reset();
    consentBar.reset();
    previewTimer.reset();
    tourOverlay.reset();
    mixPanel.reset();
    videoPanel.reset();
    generatorPanel.reset();
    vocalView.reset();
    presetBar.reset();

    // No child may draw with the editor's look-and-feels while they are destroyed.
    setLookAndFeel (nullptr);

    throwedImage = {};
    goldenBeachImage = {};
    paperImage = {};
}

//==============================================================================
void TorvelinEditor::paint (juce::Graphics& g)
{
    // Only where the scaled content does not reach: JUCE does not leave a transformed opaque child
    // out of its parent's painting, and every repaint of a child would fill the area again. The
    // content's own edge pixel is filled too, under it.
    juce::RectangleList<int> uncovered (getLocalBounds());
    uncovered.subtract (content.getBoundsInParent().reduced (1));
    g.setColour (currentPalette.background);
    g.fillRectList (uncovered);
}

void TorvelinEditor::resized()
{
    // The width alone gives the scale, since the fixed aspect ratio makes the height follow. At
    // twice the base width the content is drawn at 2.0 and the button reads "200%".
    const float s = (float) getWidth() / (float) baseWidth;
    content.setTransform (juce::AffineTransform::scale (s));
    content.setBounds (0, 0, baseWidth, baseHeight);
    sizeButton.setButtonText (juce::String (juce::roundToInt (s * 100.0f)) + "%");

    // Nothing is stored while the constructor runs (it stores the processor's scale itself), nor
    // for a jiggle of a pixel, so a host that nudges the window does not rewrite the settings.
    if (constructed && std::abs (s - processor.uiScale.load()) > 0.005f)
    {
        processor.uiScale.store (s);
        // Text with three decimals, under the same name the constructor reads for startScale().
        setSetting ("winScale2", juce::String (s, 3));
    }

    layoutChildren();

    const auto whole = content.getLocalBounds();
    // These overlays cover the whole content and are placed here, not in layoutChildren(). The
    // ones that are not open are null and skipped.
    for (auto* overlay : { static_cast<juce::Component*> (videoPanel.get()), static_cast<juce::Component*> (tourOverlay.get()),
                           static_cast<juce::Component*> (updateNotice.get()),
                           static_cast<juce::Component*> (freePackNotice.get()) })
        if (overlay != nullptr)
            overlay->setBounds (whole);
    // Centred: in content 1200 wide the bar would start at 190 and end at 1010.
    if (consentBar != nullptr)
        consentBar->setBounds ((whole.getWidth() - 820) / 2, 792, 820, 54);
}

void TorvelinEditor::timerCallback()
{
    // 1. While the host has stopped calling the processor, the commands and a changed FX mode are
    // carried out here.
    processor.drainCommandsIfIdle();

    // 2. The rack indicator on the MIX button.
    const bool rackOn = [this] {
        auto* raw = processor.rawParameter (ParamIds::rackOn);
        return raw != nullptr && raw->load() > 0.5f;
    }();
    // Touching the button only on a change avoids a repaint on every tick.
    if (rackOn != rackShownOn)
    {
        rackShownOn = rackOn;
        mixButton.setButtonText (rackOn ? juce::String (juce::CharPointer_UTF8 ("MIX RACK \xe2\x97\x8f")) : juce::String ("MIX RACK"));
        mixButton.setColour (juce::TextButton::textColourOffId, rackOn ? currentPalette.accent : currentPalette.text);
    }

    // 3. A theme chosen in another editor of the process.
    if (themeGeneration != seenThemeGeneration)
        applyTheme();

    // 4. The page follows the FX mode, also when a host automates it.
    const int mode = roundedParameter (processor, ParamIds::fxMode, 0);
    if (mode != vocalChainMode)
        lastCubeMode = mode;
    // Switches on a difference only: mode 7 with the cube page up changes the page once, and on
    // the next tick both sides agree. Without the test the page would be rebuilt on every tick.
    if ((mode == vocalChainMode) != vocalMode)
        setVocalMode (mode == vocalChainMode);

    // 5. A preset load plays as a jump; a restored state is taken over at once.
    const int counter = processor.changeCounter.load();
    // Tests for a difference, not a count, so several loads between two ticks are answered once,
    // with the latest state.
    if (counter != lastChangeCounter)
    {
        lastChangeCounter = counter;
        // The jump replays both turn lists from the solved cube; a history that starts elsewhere
        // (its oldest turns dropped) is taken over at once instead.
        const auto jump = processor.takePresetJump();
        if (jump.has_value() && jump->fromSolved)
        {
            const auto loaded = processor.getSnapshot();
            cubeView.jumpTo (jump->before, jump->after, loaded.serial);
        }
        else
        {
            cubeView.syncTo (processor.getSnapshot());
        }
        if (presetBar != nullptr)
            presetBar->refreshName();
    }

    // 6. The turn animation. The cube view repaints only when its picture changed, and not at all
    // under a page that covers it.
    cubeView.pumpEvents (! cubeCoveredByPage());

    // 7.
    detectKey();

    // 8. The key box repaints only when the key or the transpose changed.
    const int key = processor.keyFeed.detectedKey.load();
    // Read after step 7, so a key found during this tick is shown in the same tick.
    const int transpose = roundedParameter (processor, ParamIds::transpose, 0);
    if (key != keyBox.shownKey || transpose != keyBox.shownTranspose)
    {
        keyBox.shownKey = key;
        keyBox.shownTranspose = transpose;
        keyBox.repaint();
    }

    // 9.
    const auto snapshot = processor.getSnapshot();

    // 10. The meters take every record, but repaint only when something they show changed.
    litMeters.show (snapshot.cubeFx, snapshot.postFx, snapshot.moreFx,
                    roundedParameter (processor, ParamIds::fxMode, 0) == moreFxMode);

    // 11. Labels; a label whose text stays the same does not repaint.
    if (vocalMode)
    {
        codeLabel.setText ("VOCAL MODE", juce::dontSendNotification);
        showStatusText ("TUNE + MIX FOR VOCALS");
    }
    else
    {
        // The code, distance, move count and last move come from the one snapshot of step 9, so
        // the labels describe the same moment.
        const auto& code = snapshot.cubeFx.positionCode;
        // strnlen stops at the end of the array, so a code that fills it without a closing zero is
        // still read within bounds.
        codeLabel.setText (juce::String (code, strnlen (code, sizeof (code))), juce::dontSendNotification);
        showStatusText (statusText (snapshot.cubeFx.distance, snapshot.historyLength));
    }
    const juce::String lastMove (juce::CharPointer_UTF8 (snapshot.lastMove),
                                 strnlen (snapshot.lastMove, sizeof (snapshot.lastMove)));
    moveLabel.setText (lastMove, juce::dontSendNotification);
    // After a move R the button asks "WHAT'S R?". With no move yet it falls back to its starting
    // text.
    const auto letters = lastMove.isEmpty() ? juce::String ("LETTERS?") : "WHAT'S " + moveLabel.getText() + "?";
    if (lettersButton.getButtonText() != letters)
        lettersButton.setButtonText (letters);

    // 12. The sequencer row repaints only when the playing step moved.
    const int step = processor.currentStep.load();
    if (step != shownStep)
    {
        shownStep = step;
        seqRow.repaint();
    }
    if (audioMissing() != noAudioShown)
    {
        // The two flags differ here, so flipping this one makes them equal and the caption is
        // repainted once per change.
        noAudioShown = ! noAudioShown;
        content.repaint (captions().front().second);
    }

    // The first start's guided tour, once the window has settled.
    if (tourPending && millisecondClock() - openTime >= (juce::uint32) tourDelayMs)
        startTour (true);

    if (generatorPanel != nullptr)
        generatorPanel->tick();

    // 13. About once a second.
    if (++tickCount < ticksPerSecond)
        return;
    // Everything after the early return above runs once every ticksPerSecond ticks. Work needed on
    // each tick belongs before it.
    tickCount = 0;
    slowTick();
}

juce::String TorvelinEditor::statusText (int distance, int historyLength)
{
    // A distance of 48 is 100%. Distance 6 gives 12.5, shown as 12, and distance 18 gives 37.5,
    // shown as 38.
    const auto chaos = (int) std::nearbyint (distance / 48.0 * 100.0); // halves to even
    return "CHAOS " + juce::String (chaos) + juce::String (juce::CharPointer_UTF8 ("%   \xc2\xb7   MOVES "))
           + juce::String (historyLength);
}

void TorvelinEditor::detectKey()
{
    // Every complete hop the key feed has gathered since the last tick.
    keydetect::analyseWaitingHops (processor.keyFeed);
}

void TorvelinEditor::slowTick()
{
    usage::noteFxMode (reportedMode, modeReads, roundedParameter (processor, ParamIds::fxMode, 0));
    if (usage::batchDue (juce::Time::getMillisecondCounter()))
        usage::flush();

    // Cards come before the consent bar: one put up here already counts as open when the bar's
    // turn is checked in the same tick.
    showNotices();
    showConsentBarIfDue();
}


//==============================================================================
void TorvelinEditor::undo()
{
    // This only sends the command. The cube and the labels change when a later tick reads the
    // processor's new state.
    sendCommand (CubeCommand::ofType (cmdUndo));
}

void TorvelinEditor::shuffle()
{
    sendCommand (CubeCommand::ofType (cmdShuffle));
    usage::track ("click", "TORVELIN");
}

void TorvelinEditor::solve()
{
    sendCommand (CubeCommand::ofType (cmdSolve));
    usage::track ("click", "SOLVE");
}

void TorvelinEditor::daily()
{
    usage::track ("click", "DAILY");
    // The seed has no time of day in it, so repeated clicks on one local date send the same value.
    sendCommand (CubeCommand::ofType (cmdDaily, dailySeed (localClock())));
}

void TorvelinEditor::randomizeSteps()
{
    usage::track ("click", "RANDOMIZE");
    auto random = randomSource();
    storeSteps (processor, drawRandomSteps (random));
    // Needed because the tick repaints the row only when the playing step moves, so new steps
    // would stay unseen while the sequencer stands still.
    seqRow.repaint();
}

void TorvelinEditor::showPatternMenu()
{
    // A menu still open when the editor closes answers 0 afterwards: the callback must not reach
    // the editor then.
    juce::Component::SafePointer<TorvelinEditor> safe (this);
    showThemedMenu (makePatternMenu(), patternButton, [safe] (int id) {
        if (safe != nullptr)
            safe->loadPattern (id);
    });
}

void TorvelinEditor::loadPattern (int menuId)
{
    // A dismissed menu answers 0. patternSteps() turns an id outside its range into 16 rests, so
    // without this return closing the menu would wipe the sequence.
    if (menuId < 1)
        return;
    storeSteps (processor, patternSteps (menuId));
    seqRow.repaint();
}

void TorvelinEditor::stepChosen (int step, int menuId)
{
    seqRow.applyMenuResult (step, menuId);
}

//==============================================================================
void TorvelinEditor::setVocalMode (bool vocal)
{
    // Set before anything else, because showSequencerPage() below returns early while it is true
    // and layoutChildren() chooses its geometry by it.
    vocalMode = vocal;
    if (vocal)
        moveLegend.reset();

    if (vocalView != nullptr)
        vocalView->setVisible (vocal);

    // The cube page's own controls. The sequencer's are handled separately below, since
    // showSequencerPage() also shows them from the constructor.
    for (auto* c : std::initializer_list<juce::Component*> {
             &cubeView, &litMeters, &codeLabel, &statusLabel, &moveLabel, &undoButton, &shuffleButton, &solveButton,
             &dailyButton, &abButton, &modeBox, &intensitySlider, &mixKnob, &hissKnob, &outKnob, &tourButton,
             &followButton, &videoButton, &keyBox, &lettersButton, &mixButton })
        c->setVisible (! vocal);

    if (vocal)
    {
        for (auto* c : std::initializer_list<juce::Component*> { &seqRow, &runButton, &rateBox, &patternButton,
                                                                 &randomizeButton })
            c->setVisible (false);
    }
    else
    {
        showSequencerPage();
    }

    applyTheme();
}

void TorvelinEditor::showSequencerPage()
{
    // While the vocal page is up the sequencer controls have to stay hidden, whoever calls this.
    if (vocalMode)
        return;
    for (auto* c : std::initializer_list<juce::Component*> { &seqRow, &runButton, &rateBox, &patternButton,
                                                             &randomizeButton, &followButton })
        c->setVisible (true);
    repaint();
}

void TorvelinEditor::selectFxMode (int mode)
{
    // Writes the parameter and then switches the page directly, so a click does not wait for the
    // next tick. That tick finds page and mode in agreement and leaves the page alone.
    processor.setParameterPlain (fxModeParameter, (float) mode);
    setVocalMode (mode == vocalChainMode);
}

//==============================================================================
int TorvelinEditor::tabFrameX() const
{
    const juce::String title ("TORVELIN");
    const juce::String version = juce::String ("v") + JucePlugin_VersionString;
    const auto width = [] (const juce::Font& f, const juce::String& text) { return compat::stringWidth (f, text); };

    // The title and version are measured in the theme's own fonts, because the result is the left
    // edge of the tabs. A changed font, size or padding here moves both tabs and the THEME button.
    switch (currentThemeIndex)
    {
        case themeVector:
            return juce::roundToInt (width (themedFont (30.0f, juce::Font::plain), title))
                   + juce::roundToInt (width (getDotFont (10.8f, 0.0f), version)) + 48;
        case themeRetro:
            // This sums the parts before rounding, while other themes round each text by itself.
            // The two can differ by one: 100.4 and 50.4 give 151 together but 150 apart.
            return juce::roundToInt (width (getThemeFont (fontShrikhand, 42.0f, 0.0f), "Torvelin") + 16.38f + 9.45f + 22.0f
                                     + width (getThemeFont (fontVT323, 21.0f, 0.04f), version) + 14.0f)
                   + 18;
        case themeSketch:
            return juce::roundToInt (width (getThemeFont (fontTitanOne, 36.0f, 0.04f), title) + 4.0f + 13.0f + 6.0f + 22.0f
                                     + width (getThemeFont (fontGochiHand, 18.0f, 0.02f), version) + 14.0f)
                   + 18;
        case themeSlate:
        case themeSession:
            return juce::roundToInt (width (compat::font (26.0f, juce::Font::bold), title))
                   + juce::roundToInt (width (compat::font (8.8f, juce::Font::bold), version)) + 74;
        default:
            return juce::roundToInt (width (defaultBoldItalicFont (30.0f), title))
                   + juce::roundToInt (width (compat::font (10.0f, juce::Font::bold), version)) + 48;
    }
}

void TorvelinEditor::layoutChildren()
{
    // Content keeps its base size at every window scale, so the fixed numbers below never need
    // scaling.
    const int W = content.getWidth(), H = content.getHeight();
    const int theme = currentThemeIndex;

    // Header, the same on both pages.
    if (presetBar != nullptr)
        presetBar->setBounds (W - 458, 22, 440, 36);
    // 66 to the left of the preset bar and 58 wide, which leaves a gap of 8. The THEME button's
    // width is taken from this position, so it has to be set first.
    sizeButton.setBounds (W - 458 - 66, 26, 58, 28);

    const bool narrowTabs = theme == themeRetro || theme == themeSketch;
    // The tabs touch and leave a margin of 4 in the frame: 4 + 84 = 88 and 88 + 84 = 172 of 176,
    // or 4 + 94 = 98 and 98 + 94 = 192 of 196.
    const int frameWidth = narrowTabs ? 176 : 196, tabWidth = narrowTabs ? 84 : 94, secondTab = narrowTabs ? 88 : 98;
    const int g = tabFrameX();
    tabFrame = { g, 21, frameWidth, 38 };
    beatFxTab.setBounds (g + 4, 25, tabWidth, 30);
    vocalsTab.setBounds (g + secondTab, 25, tabWidth, 30);

    // Fills the space between the tabs and the size button, with gaps of 10 and 6, but does not go
    // below 60 when a long title pushes the tabs right.
    const int themeWidth = juce::jmax (60, sizeButton.getX() - frameWidth - g - 16);
    themeButton.setBounds (g + frameWidth + 10, 26, themeWidth, 28);
    const juce::String themeName (themeTable[(size_t) theme].name);
    // The "THEME: " prefix needs both a wide enough button and a name of at most 7 characters.
    // Otherwise the name stands alone.
    themeButton.setButtonText (themeWidth >= 120 && themeName.length() <= 7 ? "THEME: " + themeName : themeName);

    if (vocalView != nullptr)
        vocalView->setBounds (18, 70, W - 36, H - 88);

    // Body.
    auto middle = juce::Rectangle<int> (18, 18, W - 36, H - 36).withTrimmedTop (52);
    // `middle` starts at 18 + 52 = 70, just under the header. The vocal page takes nothing from
    // its bottom and has an empty mainPanel.
    const auto lower = middle.removeFromBottom (vocalMode ? 0 : 170);
    mainPanel = vocalMode ? juce::Rectangle<int>() : lower;

    if (vocalMode)
    {
        const auto pillStrip = middle.removeFromBottom (44);
        newsPill.setBounds (W - 458, pillStrip.getY(), 440, 42);
    }
    else
    {
        newsPill.setBounds (W - 467, lower.getY() + 3, 440, 42);

        const auto strip = lower.withX (30).withWidth (W - 60);
        // Within the panel's 170 the row runs from 40 to 116, which is 76 high. The controls start
        // at 122, so 6 stay free between them.
        seqRow.setBounds (strip.getX() + 12, strip.getY() + 34 + 6, strip.getWidth() - 24, strip.getHeight() - 34 - 48 - 12);
        auto controls = strip.withTrimmedTop (strip.getHeight() - 48);
        for (auto* c : std::initializer_list<juce::Component*> { &runButton, &rateBox, &patternButton, &randomizeButton })
            c->setBounds (controls.removeFromLeft (130).reduced (4, 6));
        // Taken from the right after the four controls have used 520 on the left. jmin keeps it
        // inside whatever is left of the strip.
        followButton.setBounds (controls.removeFromRight (juce::jmin (230, controls.getWidth())).reduced (4, 6));
    }
    // On the cube page the pill reaches 45 below the panel's top while the step row begins at 40,
    // so it has to lie in front. The false leaves the keyboard focus where it is.
    newsPill.toFront (false);

    middle.removeFromBottom (14);
    // This is 56% of the body's width in whole numbers, as 56 x 36 = 2016: for W = 1200 the body
    // is 1164 wide and the left column 651.
    auto left = middle.removeFromLeft (juce::jmin (middle.getWidth(), (56 * W - 2016) / 100));
    auto right = middle.withTrimmedLeft (24);

    auto buttonRow = left.removeFromBottom (44);
    // Whole-number division can leave up to 5 units unused at the right: 651 gives six cells of
    // 108 and a rest of 3.
    const int cell = buttonRow.getWidth() / 6;
    for (auto* b : { &undoButton, &shuffleButton, &solveButton, &dailyButton, &abButton, &mixButton })
        b->setBounds (buttonRow.removeFromLeft (cell).reduced (4, 2));

    auto titleRow = left.removeFromTop (30);
    codeLabel.setBounds (titleRow.removeFromLeft (165));
    videoButton.setBounds (titleRow.removeFromRight (132).reduced (2, 1));
    tourButton.setBounds (titleRow.removeFromRight (34).reduced (2, 1));
    lettersButton.setBounds (titleRow.removeFromRight (118).reduced (2, 1));
    // The status text gets what the fixed pieces leave over, so it comes last: from a column of
    // 651 that is 202.
    statusLabel.setBounds (titleRow);

    // A copy, because `left` still has to supply the move label's position and width after the key
    // row is cut off.
    auto cubeArea = left;
    auto keyRow = cubeArea.removeFromBottom (54);
    const auto keyCell = keyRow.removeFromRight (300);
    keyBox.setBounds (keyCell.getX() + 2, keyCell.getY() + 1, keyCell.getWidth() - 4, keyCell.getHeight() - 2);
    cubeView.setBounds (cubeArea);
    // 108 is 8 below the top of the cube view, which starts at 70 + 30 = 100. The big letter
    // therefore lies over the cube, and it shows there because the label was added after the cube
    // view.
    moveLabel.setBounds (left.getX(), 52 + 30 + 26, left.getWidth(), 60);

    // The 18 trimmed from the top separates the knobs from the meters and leaves them 94 high.
    auto knobs = right.removeFromBottom (112).withTrimmedTop (18);
    const auto meterArea = right;
    litMeters.setBounds (meterArea.getX() + 12, meterArea.getY() + 12, meterArea.getWidth() - 24, meterArea.getHeight() - 34);
    // Growing by 12 gives back the inset at the top and sides. The meters end 22 above the area's
    // bottom, so the panel stops 10 above it.
    meterPanel = litMeters.getBounds().expanded (12);
    // Lines up with the meters' right edge and covers the top 20 units of them, in front because
    // it was added later.
    modeBox.setBounds (litMeters.getRight() - 128, litMeters.getY() - 4, 128, 24);

    const auto sliderCell = knobs.removeFromLeft (juce::jmin (knobs.getWidth(), knobs.getWidth() / 2));
    intensitySlider.setBounds (sliderCell.getX() + 6, sliderCell.getY() + 10, sliderCell.getWidth() - 12, sliderCell.getHeight() - 20);
    // Thirds of the half left by the slider. The last knob takes the remainder, so rounding leaves
    // no gap: 245 gives 81, 81 and 83 before the insets.
    const int knobCell = knobs.getWidth() / 3;
    for (auto* knob : { &mixKnob, &hissKnob })
        knob->setBounds (knobs.removeFromLeft (knobCell).reduced (4, 0));
    outKnob.setBounds (knobs.reduced (4, 0));
}
