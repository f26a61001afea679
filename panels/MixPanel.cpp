/*
 * Builds the mix rack page, lays out its controls and keeps them in step with the processor's
 * parameters. Controls with an attachment follow their parameter by themselves; the model and
 * compressor buttons, the solo light and the card order are checked against the processor on each
 * timer tick. Fields such as shownEqType and laidOutOrder hold what the page last displayed, so a
 * tick can tell that something moved. resized settles rackArea, layoutRack splits it into four
 * cards, and the mouse handlers drag one card and write the new order back as a single number.
 * Stages 0 to 3 are EQ, COMP, TAPE and DRIFT throughout.
 */
#include "panels/MixPanel.h"
#include "panels/MixPanelParts.h"

#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/MixRack.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "processor/ParameterSet.h"
#include "platform/UserFolders.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/UserPresetFile.h"

#include <cmath>

namespace torvelin::mix
{

using namespace mixpanel;

namespace
{
    // A name's position is the parameter value that its button writes, so reordering this list
    // changes what a stored value selects. Index 0 has to stay OFF: chooseType, syncFromParameters
    // and stageActive treat anything above 0 as a running stage.
    const char* const modelNames[] = { "OFF", "TUBE", "CONSOLE", "PUNCH", "CLEAN" };
    const char* const compNames[] = { "OFF", "FET", "OPTO", "BUS", "MU" };
    const char* const stereoNames[] = { "STEREO", "LEFT", "RIGHT", "MID", "SIDE" };
}

//==============================================================================
MixPanel::MixPanel (TorvelinProcessor& p, std::function<void()> closeCallback)
    : processor (p), graph (p), onClose (std::move (closeCallback))
{
    // 3. The page covers the cube completely: nothing behind it needs painting, and every click in
    // its area is the page's.
    setOpaque (true);

    // 4. Header.
    auto& params = processor.parameters;
    addAndMakeVisible (rackOnButton);
    rackOnButton.setClickingTogglesState (true);
    // An id without a parameter leaves the button visible but tied to nothing; the other
    // attachments on this page are guarded the same way.
    if (auto* on = params.getParameter (ParamIds::rackOn))
        rackOnAttachment = std::make_unique<juce::ButtonParameterAttachment> (*on, rackOnButton);
    addAndMakeVisible (closeButton);
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (randomButton);
    randomButton.onClick = [this] { randomiseRack(); };
    randomButton.setColour (juce::TextButton::textColourOffId, currentPalette.accent);
    addAndMakeVisible (keepButton);
    keepButton.onClick = [this] { saveMix(); };
    randomButton.setTooltip ("TORVELIN the rack: random settings that still sound musical");
    keepButton.setTooltip ("Save the cube + the rack as a preset in MY PRESETS");

    // 5.
    dealStickers();

    // 6. Vibes.
    for (int i = 0; i < numVibes; ++i)
    {
        auto* b = vibeButtons.add (new juce::TextButton (vibes[i].name));
        addAndMakeVisible (b);
        b->setTooltip (vibes[i].description);
        b->onClick = [this, i] { applyVibe (i); };
    }

    // 7. Model and compressor buttons.
    for (int i = 0; i < 5; ++i)
    {
        auto* m = modelButtons.add (new juce::TextButton (modelNames[i]));
        addAndMakeVisible (m);
        // These buttons have no attachment and do not toggle on a click. chooseType writes the
        // parameter, and syncFromParameters then lights the button whose index matches it.
        m->onClick = [this, i] { chooseType (ParamIds::eqType, i); };
    }
    for (int i = 0; i < 5; ++i)
    {
        auto* c = compButtons.add (new juce::TextButton (compNames[i]));
        addAndMakeVisible (c);
        c->onClick = [this, i] { chooseType (ParamIds::compType, i); };
    }

    // 8. Knobs.
    addKnob (outputKnob, ParamIds::eqOut, " dB");
    addKnob (amountKnob, ParamIds::compAmt, "");
    addKnob (speedKnob, ParamIds::compSpeed, "");
    addKnob (compMixKnob, ParamIds::compMix, "%");
    addKnob (scaleKnob, ParamIds::eqScale, "%");
    scaleKnob.setTooltip ("GAIN SCALE: every band's boost / cut x this (100% = as drawn, 0% = flat, minus = flipped)");

    // 9. Phase and resolution.
    for (int i = 0; i < 3; ++i)
        phaseBox.addItem (phaseModeName (i), i + 1);
    for (int i = 0; i < 4; ++i)
        resolutionBox.addItem (eqResolutionName (i), i + 1);
    addAndMakeVisible (phaseBox);
    // Added without being shown, because syncFromParameters decides its visibility from the phase
    // parameter.
    addChildComponent (resolutionBox);
    // The items have to be in the box before this point: the attachment turns the parameter into
    // an item index using the number of items, and it selects the current one as soon as it is
    // made.
    if (auto* phase = params.getParameter (ParamIds::eqPhase))
        phaseAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*phase, phaseBox);
    if (auto* res = params.getParameter (ParamIds::eqRes))
        resolutionAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*res, resolutionBox);
    phaseBox.setTooltip ("ZERO LATENCY: analog-matched, no delay. NATURAL PHASE: analog phase too (7 ms). LINEAR PHASE: no phase shift at all (latency set by the resolution)");
    resolutionBox.setTooltip ("Linear phase resolution: higher = cleaner lows, more latency");
    // Shows or hides the resolution box with the choice itself instead of waiting for the next
    // tick to notice the new phase.
    phaseBox.onChange = [this] { syncFromParameters(); };

    // 10.
    addAndMakeVisible (matchButton);
    matchButton.onClick = [this] { showMatchMenu(); };
    matchButton.setTooltip ("EQ MATCH: pick a song you like the sound of, play your track, and the EQ moves your tone toward it");

    // 11., 12.
    addKnob (tapeKnob, ParamIds::rackTape, "");
    addKnob (driftKnob, ParamIds::rackDrift, "");
    addAndMakeVisible (autoGainButton);
    autoGainButton.setClickingTogglesState (true);
    if (auto* au = params.getParameter (ParamIds::eqAuto))
        autoGainAttachment = std::make_unique<juce::ButtonParameterAttachment> (*au, autoGainButton);
    autoGainButton.setTooltip ("Auto gain: keeps the level the same while you EQ, so you judge the sound, not the loudness");

    // 13. The graph and its callbacks.
    addAndMakeVisible (graph);
    graph.onBandSelected = [this] (int band) { showBand (band); };
    // Value 1 is TUBE in modelNames. The timer sees that the type differs from shownEqType and
    // lights the matching button.
    graph.onNeedsModel = [this] { setParameterValue (ParamIds::eqType, 1.0f); };
    graph.onMessage = [this] (const juce::String& text) {
        statusText = text;
        repaint();
    };

    // 14. The band editor row, hidden until a band is selected.
    for (int i = 0; i < 10; ++i)
        bandTypeBox.addItem (bandTypeName (i), i + 1);
    for (int i = 0; i < 9; ++i)
        bandSlopeBox.addItem (bandSlopeName (i), i + 1);
    for (int i = 0; i < 5; ++i)
        bandStereoBox.addItem (stereoNames[i], i + 1);
    for (auto* bar : { &bandFreqSlider, &bandGainSlider, &bandQSlider, &bandThresholdSlider, &bandRangeSlider })
    {
        bar->setSliderStyle (juce::Slider::LinearBar);
        bar->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
        addChildComponent (bar);
    }
    bandThresholdSlider.setTooltip ("Dynamic threshold (dB): the band starts moving when its part of the sound gets louder than this");
    bandRangeSlider.setTooltip ("Dynamic range (dB): how far the band moves when it's loud. Minus = cuts the harsh / boomy moments, plus = lifts them");
    addChildComponent (dynButton);
    dynButton.setTooltip ("DYNAMIC: this band only works when its part of the sound gets loud (like a de-esser on any frequency)");
    dynButton.onClick = [this] { toggleDynamic(); };
    for (auto* box : { &bandTypeBox, &bandSlopeBox, &bandStereoBox })
        addChildComponent (box);
    addChildComponent (soloButton);
    soloButton.setClickingTogglesState (true);
    // The button has already toggled when this runs, so it reads the new state. The processor
    // holds a single band number, with -1 for no solo, which means soloing one band replaces the
    // solo of another.
    soloButton.onClick = [this] { processor.soloBand.exchange (soloButton.getToggleState() ? graph.selectedBand : -1); };
    addChildComponent (removeBandButton);
    removeBandButton.onClick = [this] {
        if (graph.selectedBand < 0)
            return;
        // The band's number comes from the graph's selection, so the parameter is written before
        // the selection is cleared. The solo is released as well, or it would stay on a band that
        // is switched off.
        processor.setParameterPlain (bandId (graph.selectedBand, "On"), 0.0f);
        processor.soloBand.exchange (-1);
        graph.setSelectedBand (-1);
    };
    addAndMakeVisible (addBandButton);
    addBandButton.onClick = [this] { graph.addBand (1000.0f, 0.0f); };
    addBandButton.setTooltip ("Add a band (or double-click the graph)");

    // 15.
    syncFromParameters();
    startTimer (timerMs);
}

MixPanel::~MixPanel()
{
    // The timer stops first, so no further tick can advance the match or refresh the graph while
    // the rest is being shut down.
    stopTimer();
    // Nothing stays soloed once the page that shows the solo is gone.
    processor.soloBand.exchange (-1);
    // A match ends with the page, its reader before any control goes.
    matcher.active = false;
    matcher.stopReading();
    matcher.clearStatus();
}

void MixPanel::addKnob (juce::Slider& knob, const char* parameterId, const char* suffix)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);
    knob.setTextValueSuffix (suffix);
    addAndMakeVisible (knob);
    if (auto* param = processor.parameters.getParameter (parameterId))
        knobAttachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*param, knob));
    knob.setNumDecimalPlacesToDisplay (0);
}

void MixPanel::dealStickers()
{
    // Each sticker gets a colour index from 0 to 5. The constructor deals the first set and the
    // timer deals a new one halfway through a spin.
    for (auto& s : cubeStickers)
        s = random.nextInt (6);
}

//==============================================================================
float MixPanel::rawValue (const juce::String& id, float fallback) const
{
    // Reads the processor's live value through its atomic, in the parameter's own units and not
    // normalised to 0..1. An unknown id gives the fallback instead of a null access.
    const auto* raw = processor.rawParameter (id);
    return raw != nullptr ? raw->load() : fallback;
}

void MixPanel::setParameterValue (const juce::String& id, float value)
{
    processor.setParameterPlain (id, value);
}

int MixPanel::currentRackOrder() const
{
    // Four stages can stand in 4 x 3 x 2 x 1 = 24 orders, hence 0 to 23. The clamp keeps the
    // result usable as an index into rackOrders, as layoutRack and mouseUp do without a check of
    // their own.
    return juce::jlimit (0, 23, juce::roundToInt (rawValue (ParamIds::rackOrder)));
}

void MixPanel::chooseType (const char* parameterId, int index)
{
    setParameterValue (parameterId, (float) index);
    // Picking a model or a compressor switches the rack on; OFF never switches it off.
    if (index > 0 && ! rackOnButton.getToggleState())
        setParameterValue (ParamIds::rackOn, 1.0f);
    syncFromParameters();
}

void MixPanel::syncFromParameters()
{
    const int e = juce::roundToInt (rawValue (ParamIds::eqType));
    const int c = juce::roundToInt (rawValue (ParamIds::compType));
    // The toggles are set without notification. A notified change would run onClick, which calls
    // chooseType and comes straight back here.
    for (int i = 0; i < modelButtons.size(); ++i)
        modelButtons[i]->setToggleState (i == e, juce::dontSendNotification);
    for (int i = 0; i < compButtons.size(); ++i)
        compButtons[i]->setToggleState (i == c, juce::dontSendNotification);
    for (auto* k : { &amountKnob, &speedKnob, &compMixKnob })
        k->setEnabled (c > 0);
    for (juce::Component* k : { (juce::Component*) &outputKnob, (juce::Component*) &autoGainButton, (juce::Component*) &scaleKnob })
        k->setEnabled (e > 0);
    const int phase = juce::roundToInt (rawValue (ParamIds::eqPhase));
    // Index 2 is the third phase mode, the one the resolution applies to. The box keeps its place
    // on the EQ card while hidden, so showing it needs no new layout.
    resolutionBox.setVisible (phase == 2);
    // The timer compares the parameters with these three values and calls this method again when
    // the host, a preset or an undo has changed one of them.
    shownEqType = e;
    shownCompType = c;
    shownPhase = phase;
    repaint();
}

std::vector<std::pair<juce::Slider*, const char*>> MixPanel::stageKnobs (int stage)
{
    switch (stage)
    {
        case 0: return { { &outputKnob, "OUTPUT" }, { &scaleKnob, "SCALE" } };
        case 1: return { { &amountKnob, "AMOUNT" }, { &speedKnob, "SPEED" }, { &compMixKnob, "MIX" } };
        case 2: return { { &tapeKnob, "TAPE" } };
        case 3: return { { &driftKnob, "DRIFT" } };
        default: return {};
    }
}

// Lists what has to travel with a card. mouseDrag moves exactly these components, so a control
// that layoutRack places on a card must be added here or to stageKnobs, or it stays behind during
// a drag.
std::vector<juce::Component*> MixPanel::stageControls (int stage)
{
    std::vector<juce::Component*> controls;
    for (auto& k : stageKnobs (stage))
        controls.push_back (k.first);
    if (stage == 0)
    {
        for (auto* b : modelButtons)
            controls.push_back (b);
        for (juce::Component* c : { (juce::Component*) &autoGainButton, (juce::Component*) &phaseBox,
                                    (juce::Component*) &resolutionBox, (juce::Component*) &matchButton })
            controls.push_back (c);
    }
    if (stage == 1)
        for (auto* b : compButtons)
            controls.push_back (b);
    return controls;
}

bool MixPanel::stageActive (int stage) const
{
    // With the rack off no stage counts as active, whatever its own setting. Otherwise EQ and COMP
    // need a type other than OFF, while TAPE and DRIFT need an amount above 0.5.
    if (! rackOnButton.getToggleState())
        return false;
    switch (stage)
    {
        case 0: return juce::roundToInt (rawValue (ParamIds::eqType)) > 0;
        case 1: return juce::roundToInt (rawValue (ParamIds::compType)) > 0;
        case 2: return rawValue (ParamIds::rackTape) > 0.5f;
        default: return rawValue (ParamIds::rackDrift) > 0.5f;
    }
}

//==============================================================================
void MixPanel::timerCallback()
{
    // 1. The mini cube's spin: new colours from the middle on, done after 21 ticks.
    if (cubeSpin >= 0.0f)
    {
        // A negative cubeSpin means idle. For a spin that begins at 0, the tenth tick gives 10 /
        // 21 = 0.48 and the eleventh 11 / 21 = 0.52; comparing the values before and after the
        // step deals the stickers once, on that eleventh tick.
        const float before = cubeSpin;
        cubeSpin += 1.0f / 21.0f;
        if (before < 0.5f && cubeSpin >= 0.5f)
            dealStickers();
        if (cubeSpin >= 1.0f)
            cubeSpin = -1.0f;
        repaint (randomButton.getBounds().expanded (4));
    }

    // 2. The rack order moved behind the page's back (never in the middle of a card drag).
    if (currentRackOrder() != laidOutOrder && dragStage < 0)
    {
        // layoutRack records the new order in laidOutOrder, so this branch stays quiet until the
        // order changes again. During a drag it would pull the controls back home under the mouse,
        // which is why it waits for dragStage to be -1.
        layoutRack();
        repaint();
    }

    // 3.
    if (juce::roundToInt (rawValue (ParamIds::eqType)) != shownEqType || juce::roundToInt (rawValue (ParamIds::compType)) != shownCompType
        || juce::roundToInt (rawValue (ParamIds::eqPhase)) != shownPhase)
        syncFromParameters();

    // 4.
    if (selectedBand >= 0 && (juce::roundToInt (rawValue (bandId (selectedBand, "Dyn"))) > 0) != shownBandDyn)
        refreshBandEditor();

    // 5.
    if (matcher.active)
        runMatchStep();

    // 6.
    graph.refresh();

    // 7. A band switched off behind the graph's back (the host, a preset) is no longer selected.
    if (graph.selectedBand >= 0 && juce::roundToInt (rawValue (bandId (graph.selectedBand, "On"))) == 0)
        graph.setSelectedBand (-1);

    // 8.
    if (selectedBand >= 0 && juce::roundToInt (rawValue (bandId (selectedBand, "Type"))) != shownBandType)
        refreshBandEditor();

    // 9.
    if (selectedBand >= 0)
        soloButton.setToggleState (processor.soloBand.load() == selectedBand, juce::dontSendNotification);

    // 10. The meter rises at once and falls smoothly.
    const float r = processor.mixRack.getGainReduction();
    // Differences up to 0.05 dB are ignored, so a steady meter causes no repaints. In a fall each
    // tick covers 30% of the remaining distance: from 6 dB toward 0 the meter shows 4.2, then
    // 2.94, then about 2.06.
    if (std::abs (r - gainReductionDb) > 0.05f)
    {
        gainReductionDb = r > gainReductionDb ? r : gainReductionDb + (r - gainReductionDb) * 0.3f;
        repaint (meterArea.expanded (4));
    }
}

//==============================================================================
// Layout.
void MixPanel::resized()
{
    auto area = juce::Rectangle<int> (24, 24, getWidth() - 48, getHeight() - 48);

    // 1. Header, right to left.
    auto header = area.removeFromTop (52);
    closeButton.setBounds (header.removeFromRight (44).reduced (4, 8));
    rackOnButton.setBounds (header.removeFromRight (90).reduced (4, 8));
    keepButton.setBounds (header.removeFromRight (90).reduced (4, 8));
    randomButton.setBounds (header.removeFromRight (160).reduced (4, 8));

    // 2., 3. Vibes.
    area.removeFromTop (4);
    auto vibeRow = area.removeFromTop (40);
    vibeLabelArea = vibeRow.removeFromLeft (64);
    // Whole pixels per button: the remainder of the division stays empty at the right end of the
    // row.
    const int vibeWidth = vibeRow.getWidth() / numVibes;
    for (auto* b : vibeButtons)
        b->setBounds (vibeRow.removeFromLeft (vibeWidth).reduced (4, 4));

    // 4. Graph.
    area.removeFromTop (10);
    graph.setBounds (area.removeFromTop (370));
    area.removeFromTop (6);

    // 5. Band editor row.
    bandRowArea = area.removeFromTop (34);
    auto row = bandRowArea;
    addBandButton.setBounds (row.removeFromLeft (100).reduced (0, 2));
    row.removeFromLeft (68);
    // The widths add up to 846, and with the 168 taken before them the row needs 1014 pixels, or a
    // page 1062 wide with its margins. On a narrower page the controls at the end shrink, down to
    // zero width, because removeFromLeft gives no more than is left.
    const std::pair<juce::Component*, int> rowControls[] = {
        { &bandTypeBox, 110 }, { &bandFreqSlider, 88 }, { &bandGainSlider, 80 }, { &bandQSlider, 72 },
        { &bandSlopeBox, 104 }, { &bandStereoBox, 92 }, { &dynButton, 52 }, { &bandThresholdSlider, 80 },
        { &bandRangeSlider, 84 }, { &soloButton, 52 }, { &removeBandButton, 32 },
    };
    for (const auto& [control, width] : rowControls)
        control->setBounds (row.removeFromLeft (width).reduced (2, 3));

    // 6. Status and rack.
    area.removeFromTop (10);
    // The rows above end at y = 550, and the status line, its gap and the margin take 54 at the
    // bottom. The rack gets the rest: a page 900 high leaves 900 - 604 = 296 for the cards.
    statusArea = area.removeFromBottom (26);
    area.removeFromBottom (4);
    rackArea = area;

    // 7.
    layoutRack();
}

void MixPanel::placeRackControl (juce::Component& c, juce::Rectangle<int> r)
{
    c.setBounds (r);
    // mouseDrag offsets a control from this stored corner. Placing a card control with plain
    // setBounds would leave it without a home, and its drag offset would then add up with every
    // mouse move.
    homePositions[&c] = r.getTopLeft();
}

void MixPanel::placeTypeRow (juce::OwnedArray<juce::TextButton>& buttons, juce::Rectangle<int> row)
{
    // "OFF" is narrow; the four types share the rest.
    const int share = (row.getWidth() - 44) / 4;
    // Needs a filled array, with OFF first. On the EQ card the row is 380 - 24 = 356 wide, so each
    // type gets (356 - 44) / 4 = 78 pixels, less 2 on either side.
    placeRackControl (*buttons[0], row.removeFromLeft (44).reduced (2, 0));
    for (int i = 1; i < buttons.size(); ++i)
        placeRackControl (*buttons[i], row.removeFromLeft (share).reduced (2, 0));
}

void MixPanel::layoutRack()
{
    const int order = currentRackOrder();
    const auto& stages = rackOrders()[(size_t) order];

    // Cards at their preferred widths with equal gaps; a narrow rack overlaps them.
    static constexpr int preferred[] = { 380, 330, 140, 140 };
    // 990 is the sum of the four preferred widths. A rack 1110 wide gives gaps of 40. At 900 the
    // gap is -30, so each card starts 30 pixels before the previous one ends and the last still
    // finishes at the right edge.
    const int gap = (rackArea.getWidth() - 990) / 3;
    int x = rackArea.getX();
    const int right = rackArea.getRight();
    for (int p = 0; p < 4; ++p)
    {
        const int stage = (int) stages[(size_t) p];
        const int width = juce::jlimit (0, juce::jmax (0, right - x), preferred[stage]);
        // Cards are stored by stage, not by position, so the code below can fill the EQ card as
        // stageCards[0] wherever it stands in the order.
        stageCards[(size_t) stage] = { x, rackArea.getY(), width, rackArea.getHeight() };
        x += width;
        if (p < 3)
            x += juce::jmin (gap, juce::jmax (0, right - x));
    }

    // Old home positions go before any control is placed, so the map holds this layout alone.
    homePositions.clear();

    // EQ card.
    {
        const auto card = stageCards[0];
        auto inner = card.reduced (12, 12);
        inner.removeFromTop (26);
        placeTypeRow (modelButtons, inner.removeFromTop (28));
        inner.removeFromTop (22);
        auto knobs = inner.removeFromTop (96);
        placeRackControl (outputKnob, knobs.removeFromLeft (88).reduced (2, 0));
        placeRackControl (scaleKnob, knobs.removeFromLeft (88).reduced (2, 0));
        knobs.removeFromLeft (6);
        // The 206 is the left margin 12, the two knobs and their gap at 182, and the right margin
        // 12. On a 380 wide card the column starts at 194 and is 174 wide, ending at 368, level
        // with the type buttons above.
        const int columnX = knobs.getX(), columnW = card.getWidth() - 206;
        // Three rows of 26 with two gaps of 5 need 88 pixels. Starting 14 above the knobs uses
        // part of the 22 pixel gap under the type buttons and ends the column inside the knob
        // strip.
        int y = knobs.getY() - 14;
        placeRackControl (autoGainButton, { columnX, y, 100, 26 });
        y += 26 + 5;
        placeRackControl (phaseBox, { columnX, y, columnW, 26 });
        y += 26 + 5;
        const int half = columnW / 2;
        placeRackControl (matchButton, { columnX, y, half - 3, 26 });
        placeRackControl (resolutionBox, { columnX + half + 3, y, columnW - half - 3, 26 });
        inner.removeFromTop (6);
        eqTextArea = { card.getX() + 12, knobs.getBottom() + 6, inner.getWidth(), juce::jmin (inner.getHeight(), 34) };
    }

    // COMP card.
    {
        const auto card = stageCards[1];
        auto inner = card.reduced (12, 12);
        inner.removeFromTop (26);
        placeTypeRow (compButtons, inner.removeFromTop (28));
        inner.removeFromTop (22);
        auto knobs = inner.removeFromTop (96);
        const int third = inner.getWidth() / 3;
        placeRackControl (amountKnob, knobs.removeFromLeft (third).reduced (4, 0));
        placeRackControl (speedKnob, knobs.removeFromLeft (third).reduced (4, 0));
        placeRackControl (compMixKnob, knobs.reduced (4, 0));
        inner.removeFromTop (6);
        compTextArea = { card.getX() + 12, knobs.getBottom() + 6, inner.getWidth(), juce::jmin (inner.getHeight(), 34) };
        // The meter hangs from the card's bottom edge while the text is placed from the top and
        // ends 224 pixels down. The two stay apart as long as the rack is at least 256 high.
        meterArea = { card.getX() + 14, card.getBottom() - 14 - 18, card.getWidth() - 28, 18 };
    }

    // TAPE and DRIFT cards.
    for (int stage : { 2, 3 })
    {
        const auto card = stageCards[(size_t) stage];
        auto inner = card.reduced (12, 12);
        // 76 equals the title, type row and gap of the larger cards (26 + 28 + 22), so all the
        // knobs in the rack start at the same height.
        inner.removeFromTop (76);
        const auto knob = inner.removeFromTop (96);
        placeRackControl (stage == 2 ? tapeKnob : driftKnob, knob.reduced (4, 0));
        inner.removeFromTop (6);
        (stage == 2 ? tapeTextArea : driftTextArea) = { card.getX() + 12, knob.getBottom() + 6, inner.getWidth(), inner.getHeight() };
    }

    // Tells the timer which order is on screen; without it every tick would lay the rack out
    // again.
    laidOutOrder = order;
}

//==============================================================================
// Card drag.
void MixPanel::mouseDown (const juce::MouseEvent& e)
{
    // A press starts a drag only in the top 34 pixels of a card. The loop runs through all four
    // stages, so where narrow cards overlap, the higher stage number wins.
    dragStage = -1;
    const auto p = e.getPosition();
    for (int s = 0; s < 4; ++s)
    {
        const auto& card = stageCards[(size_t) s];
        if (p.x >= card.getX() && p.x < card.getRight() && p.y >= card.getY() && p.y < card.getY() + 34)
        {
            dragStage = s;
            dragOffset = 0;
            dragStartX = p.x;
        }
    }
}

void MixPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStage < 0)
        return;
    dragOffset = e.getPosition().x - dragStartX;
    for (auto* c : stageControls (dragStage))
    {
        // The offset is added to the home position, not to the current one, since it is measured
        // from the press and would otherwise be applied again with each move.
        const auto home = homePositions.count (c) != 0 ? homePositions[c] : c->getPosition();
        c->setBounds (home.x + dragOffset, home.y, c->getWidth(), c->getHeight());
    }
    repaint();
}

void MixPanel::mouseUp (const juce::MouseEvent&)
{
    if (dragStage < 0)
        return;
    const int d = dragStage;
    const auto centre = [this] (int stage) { return stageCards[(size_t) stage].getX() + stageCards[(size_t) stage].getWidth() * 0.5f; };
    // The drop point is the centre of the dragged card, not the mouse, so it does not matter where
    // on the header the card was held. It is worked out before dragOffset returns to 0.
    const float c = centre (d) + (float) dragOffset;

    const auto& current = rackOrders()[(size_t) currentRackOrder()];
    std::vector<RackStage> others;
    for (auto s : current)
        if ((int) s != d)
            others.push_back (s);
    // k counts how many of the other cards lie left of the drop point. With EQ, COMP, TAPE, DRIFT
    // in a rack 1110 wide, the centres are 190, 585, 860 and 1040 from its left edge. TAPE dragged
    // 300 to the left lands at 560, past EQ but not COMP, so k is 1 and the order becomes EQ,
    // TAPE, COMP, DRIFT.
    int k = 0;
    for (int j = 0; j < 3; ++j)
        if (c > centre ((int) others[(size_t) j]))
            k = j + 1;
    others.insert (others.begin() + k, (RackStage) d);

    dragStage = -1;
    dragOffset = 0;

    // The parameter stores the position of the whole order in the table, so the new sequence is
    // looked up there. others holds all four stages by now, as the comparison requires.
    int index = 0;
    const auto& table = rackOrders();
    for (int i = 0; i < (int) table.size(); ++i)
        if (std::equal (table[(size_t) i].begin(), table[(size_t) i].end(), others.begin()))
            index = i;

    setParameterValue (ParamIds::rackOrder, (float) index);
    if (! rackOnButton.getToggleState())
        setParameterValue (ParamIds::rackOn, 1.0f);
    juce::StringArray names;
    for (auto s : others)
        names.add (stageNames[(int) s]);
    statusText = "Order: " + names.joinIntoString (" > ");
    // Called even when the order is unchanged: the drag has moved the controls away from home, and
    // the timer would see no new order to react to.
    layoutRack();
    repaint();
}

} // namespace torvelin::mix
