#include "panels/MixPanel.h"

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

namespace
{
    struct Vibe
    {
        const char* name;
        const char* description;
        const char* rack;
    };

    const Vibe vibes[MixPanel::numVibes] = {
        { "DUSTY", "Warm tube lows, rolled-off top, slow bus glue, tape + a little drift",
          "on=1;eq=1;au=0;eo=0;b1=1,3,35,0,1,1,0;b2=1,1,80,4,1,1,0;b3=1,2,9000,-5,1,1,0;c=3;ca=40;cs=0;cm=100;tp=60;dr=30;or=0" },
        { "WAVY", "Thick vari-mu, soft tape and lots of slow pitch drift",
          "on=1;eq=1;au=0;eo=0;b1=1,3,25,0,1,1,0;b2=1,1,80,3,1,1,0;b3=1,0,600,-1.5,1,1,0;b4=1,2,10000,2,1,1,0;c=4;ca=35;cs=40;cm=70;tp=35;dr=75;or=0" },
        { "BROKEN TAPE", "Pushed tape, dark console EQ and a wobble that never sits still",
          "on=1;eq=2;au=0;eo=0;b1=1,3,40,0,1,1,0;b2=1,1,80,2,1,1,0;b3=1,0,800,-3,1,1,0;b4=1,2,8000,-4,1,1,0;c=1;ca=50;cs=60;cm=70;tp=90;dr=100;or=0" },
        { "CRUSHED", "Punchy mids into the FET all-in squash, half parallel",
          "on=1;eq=3;au=0;eo=0;b1=1,3,30,0,1,1,0;b2=1,1,90,4,1,1,0;b3=1,0,2000,5,1,1,0;b4=1,2,10000,3,1,1,0;c=1;ca=95;cs=85;cm=60;tp=70;dr=0;or=0" },
        { "CLEAN VOCAL", "Steep low cut, console presence + air, fast FET to sit it in front",
          "on=1;eq=2;au=0;eo=0;b1=1,3,80,0,1,3,0;b2=1,1,200,-2,1,1,0;b3=1,0,3000,2,0.9,1,0;b4=1,2,12000,4,1,1,0;c=1;ca=50;cs=70;cm=100;tp=10;dr=0;or=0" },
        { "GLUE", "Bus comp on slow attack / auto release, a touch of tube EQ + tape",
          "on=1;eq=1;au=0;eo=0;b1=1,3,25,0,1,1,0;b2=1,1,80,1.5,1,1,0;b3=1,2,10000,1.5,1,1,0;c=3;ca=45;cs=0;cm=100;tp=20;dr=0;or=0" },
    };

    const char* const stageNames[] = { "EQ", "COMP", "TAPE", "DRIFT" };
    const char* const modelNames[] = { "OFF", "TUBE", "CONSOLE", "PUNCH", "CLEAN" };
    const char* const compNames[] = { "OFF", "FET", "OPTO", "BUS", "MU" };
    const char* const stereoNames[] = { "STEREO", "LEFT", "RIGHT", "MID", "SIDE" };

    const char* const modelTexts[] = {
        "EQ is off. Pick a model, then double-click the graph to add bands",
        "TUBE: passive tube EQ. A low-shelf boost also dips the boxy mids (the classic trick); boosts are broad + warm",
        "CONSOLE: big-desk inductor EQ. Resonant shelves, broad bells, transformer weight in the lows",
        "PUNCH: discrete op-amp EQ. The harder you boost or cut a band, the tighter and punchier it gets",
        "CLEAN: exact digital curves, no colour",
    };
    const char* const compTexts[] = {
        "Compressor is off",
        "FET: lightning-fast grab for vocals + drums. AMOUNT past 85 = ALL-IN grit",
        "OPTO: smooth optical leveling. Lets go slowly after heavy work, great on vocals + bass",
        "BUS: VCA glue for the whole beat. SPEED left = slow attack + auto release (the classic setting)",
        "VARI-MU: thick tube squash. The harder you hit it, the harder it squeezes",
    };

    juce::String bandId (int band, const char* suffix)
    {
        return "b" + juce::String (band + 1) + suffix;
    }

    juce::String signedOneDecimal (double v)
    {
        return (v >= 0.0 ? "+" : "") + juce::String (v, 1);
    }

    juce::Colour stageColour (int stage)
    {
        const auto& pal = currentPalette;
        return stage == 0 ? pal.accent2 : stage == 1 ? pal.accent3 : stage == 2 ? pal.accent : pal.accent4;
    }

    void setEnabledAndDimmed (juce::Component& c, bool enabled)
    {
        c.setEnabled (enabled);
        c.setAlpha (enabled ? 1.0f : 0.35f);
    }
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
    addChildComponent (resolutionBox);
    if (auto* phase = params.getParameter (ParamIds::eqPhase))
        phaseAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*phase, phaseBox);
    if (auto* res = params.getParameter (ParamIds::eqRes))
        resolutionAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*res, resolutionBox);
    phaseBox.setTooltip ("ZERO LATENCY: analog-matched, no delay. NATURAL PHASE: analog phase too (7 ms). LINEAR PHASE: no phase shift at all (latency set by the resolution)");
    resolutionBox.setTooltip ("Linear phase resolution: higher = cleaner lows, more latency");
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
    soloButton.onClick = [this] { processor.soloBand.exchange (soloButton.getToggleState() ? graph.selectedBand : -1); };
    addChildComponent (removeBandButton);
    removeBandButton.onClick = [this] {
        if (graph.selectedBand < 0)
            return;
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
    for (auto& s : cubeStickers)
        s = random.nextInt (6);
}

//==============================================================================
float MixPanel::rawValue (const juce::String& id, float fallback) const
{
    const auto* raw = processor.rawParameter (id);
    return raw != nullptr ? raw->load() : fallback;
}

void MixPanel::setParameterValue (const juce::String& id, float value)
{
    processor.setParameterPlain (id, value);
}

int MixPanel::currentRackOrder() const
{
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
    for (int i = 0; i < modelButtons.size(); ++i)
        modelButtons[i]->setToggleState (i == e, juce::dontSendNotification);
    for (int i = 0; i < compButtons.size(); ++i)
        compButtons[i]->setToggleState (i == c, juce::dontSendNotification);
    for (auto* k : { &amountKnob, &speedKnob, &compMixKnob })
        k->setEnabled (c > 0);
    for (juce::Component* k : { (juce::Component*) &outputKnob, (juce::Component*) &autoGainButton, (juce::Component*) &scaleKnob })
        k->setEnabled (e > 0);
    const int phase = juce::roundToInt (rawValue (ParamIds::eqPhase));
    resolutionBox.setVisible (phase == 2);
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
    const std::pair<juce::Component*, int> rowControls[] = {
        { &bandTypeBox, 110 }, { &bandFreqSlider, 88 }, { &bandGainSlider, 80 }, { &bandQSlider, 72 },
        { &bandSlopeBox, 104 }, { &bandStereoBox, 92 }, { &dynButton, 52 }, { &bandThresholdSlider, 80 },
        { &bandRangeSlider, 84 }, { &soloButton, 52 }, { &removeBandButton, 32 },
    };
    for (const auto& [control, width] : rowControls)
        control->setBounds (row.removeFromLeft (width).reduced (2, 3));

    // 6. Status and rack.
    area.removeFromTop (10);
    statusArea = area.removeFromBottom (26);
    area.removeFromBottom (4);
    rackArea = area;

    // 7.
    layoutRack();
}

void MixPanel::placeRackControl (juce::Component& c, juce::Rectangle<int> r)
{
    c.setBounds (r);
    homePositions[&c] = r.getTopLeft();
}

void MixPanel::placeTypeRow (juce::OwnedArray<juce::TextButton>& buttons, juce::Rectangle<int> row)
{
    // "OFF" is narrow; the four types share the rest.
    const int share = (row.getWidth() - 44) / 4;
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
    const int gap = (rackArea.getWidth() - 990) / 3;
    int x = rackArea.getX();
    const int right = rackArea.getRight();
    for (int p = 0; p < 4; ++p)
    {
        const int stage = (int) stages[(size_t) p];
        const int width = juce::jlimit (0, juce::jmax (0, right - x), preferred[stage]);
        stageCards[(size_t) stage] = { x, rackArea.getY(), width, rackArea.getHeight() };
        x += width;
        if (p < 3)
            x += juce::jmin (gap, juce::jmax (0, right - x));
    }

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
        const int columnX = knobs.getX(), columnW = card.getWidth() - 206;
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
        meterArea = { card.getX() + 14, card.getBottom() - 14 - 18, card.getWidth() - 28, 18 };
    }

    // TAPE and DRIFT cards.
    for (int stage : { 2, 3 })
    {
        const auto card = stageCards[(size_t) stage];
        auto inner = card.reduced (12, 12);
        inner.removeFromTop (76);
        const auto knob = inner.removeFromTop (96);
        placeRackControl (stage == 2 ? tapeKnob : driftKnob, knob.reduced (4, 0));
        inner.removeFromTop (6);
        (stage == 2 ? tapeTextArea : driftTextArea) = { card.getX() + 12, knob.getBottom() + 6, inner.getWidth(), inner.getHeight() };
    }

    laidOutOrder = order;
}

//==============================================================================
// Painting.
juce::String MixPanel::eqCardText() const
{
    if (eqCardMessage.isNotEmpty())
        return eqCardMessage;
    const int phase = juce::roundToInt (rawValue (ParamIds::eqPhase));
    if (phase >= 1)
    {
        const double sr = graph.displaySampleRate();
        const int res = juce::roundToInt (rawValue (ParamIds::eqRes, 1.0f));
        const double ms = BandEq::latencyFor (phase, res, sr) * 1000.0 / sr;
        return juce::String (phase == 1 ? "NATURAL PHASE" : "LINEAR PHASE") + ": " + juce::String (ms, 1)
               + " ms latency (your DAW lines it up)";
    }
    return modelTexts[juce::jlimit (0, 4, juce::roundToInt (rawValue (ParamIds::eqType)))];
}

juce::String MixPanel::compCardText() const
{
    return compTexts[juce::jlimit (0, 4, juce::roundToInt (rawValue (ParamIds::compType)))];
}

juce::String MixPanel::statusLine() const
{
    return rackOnButton.getToggleState() ? statusText : juce::String ("The rack is OFF: tap ON (or a vibe) to hear it");
}

void MixPanel::paint (juce::Graphics& g)
{
    const auto& pal = currentPalette;
    const int w = getWidth(), h = getHeight();

    // 1.-3. Background, title and subtitle.
    g.fillAll (pal.background);
    const int t = juce::jmin (w - 48, 200);
    const int headerHeight = juce::jmax (0, juce::jmin (h - 48, 52));
    g.setColour (pal.text);
    g.setFont (themedFont (30.0f, juce::Font::bold));
    g.drawText ("MIX RACK", juce::Rectangle<int> (24, 24, juce::jmax (0, t), headerHeight), juce::Justification::centredLeft, true);
    g.setColour (pal.dimText);
    g.setFont (themedFont (14.0f, juce::Font::plain));
    g.drawText ("Analog-style EQ, compressors, tape + drift after the TORVELIN FX",
                juce::Rectangle<int> (24 + t, 24, juce::jmax (0, w - 48 - t - 340), headerHeight), juce::Justification::centredLeft, true);

    // 4.
    g.setFont (themedFont (13.0f, juce::Font::bold));
    g.drawText ("VIBES", vibeLabelArea, juce::Justification::centredLeft, true);

    // 5. Band label.
    const auto row = bandRowArea;
    if (graph.selectedBand < 0)
    {
        g.setColour (pal.mutedText);
        g.setFont (themedFont (13.0f, juce::Font::plain));
        g.drawText ("Click a band to edit it here", juce::Rectangle<int> (row.getX() + 110, row.getY(), juce::jmax (0, row.getWidth() - 110), row.getHeight()),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (EqGraph::bandColour (graph.selectedBand));
        g.setFont (themedFont (14.0f, juce::Font::bold));
        g.drawText ("BAND " + juce::String (graph.selectedBand + 1), juce::Rectangle<int> (row.getX() + 106, row.getY(), 62, row.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    // 6. Stage cards in rack order; a card being dragged goes over the others.
    const auto& order = rackOrders()[(size_t) currentRackOrder()];
    std::vector<int> positions;
    for (int p = 0; p < 4; ++p)
        if ((int) order[(size_t) p] != dragStage)
            positions.push_back (p);
    for (int p = 0; p < 4; ++p)
        if ((int) order[(size_t) p] == dragStage)
            positions.push_back (p);
    for (const int p : positions)
    {
        const int s = (int) order[(size_t) p];
        auto r = stageCards[(size_t) s].toFloat();
        if (s == dragStage)
            r = r.translated ((float) dragOffset, 0.0f);
        const bool active = stageActive (s);
        const bool dragged = s == dragStage;

        g.setColour (pal.panel);
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (dragged ? pal.accent : active ? stageColour (s).withAlpha (0.7f) : pal.outline);
        g.drawRoundedRectangle (r.getX() + 0.75f, r.getY() + 0.75f, juce::jmax (0.0f, r.getWidth() - 1.5f), juce::jmax (0.0f, r.getHeight() - 1.5f),
                                12.0f, dragged ? 2.5f : 1.5f);

        const juce::Rectangle<float> title (r.getX() + 12.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 24.0f), juce::jmax (0.0f, juce::jmin (r.getHeight(), 34.0f)));
        g.setColour (active ? stageColour (s) : pal.dimText);
        g.setFont (themedFont (16.0f, juce::Font::bold));
        g.drawText (juce::String (p + 1) + "  " + stageNames[s], title, juce::Justification::centredLeft, true);
        g.setColour (pal.mutedText);
        g.setFont (themedFont (12.0f, juce::Font::plain));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x87\x86 drag")), title, juce::Justification::centredRight, true);

        if (p < 3 && dragStage < 0)
        {
            const auto& next = stageCards[(size_t) order[(size_t) p + 1]];
            juce::Path arrow;
            arrow.addArrow ({ r.getRight() + 2.0f, r.getY() + 17.0f, (float) next.getX() - 2.0f, r.getY() + 17.0f }, 1.5f, 6.0f, 6.0f);
            g.setColour (pal.dimText.withAlpha (0.6f));
            g.fillPath (arrow);
        }
    }

    // 7. Knob labels, from the knobs' current bounds.
    g.setColour (pal.dimText);
    g.setFont (themedFont (12.0f, juce::Font::bold));
    for (int s = 0; s < 4; ++s)
        for (auto& [knob, label] : stageKnobs (s))
        {
            const auto b = knob->getBounds();
            g.drawText (label, juce::Rectangle<int> (b.getX(), b.getY() - 16, b.getWidth(), 16), juce::Justification::centred, true);
        }

    // 8. Card texts.
    g.setFont (themedFont (12.0f, juce::Font::plain));
    auto cardText = [&] (int stage, const juce::String& text, juce::Rectangle<int> area, int lines) {
        if (stage == dragStage)
            area = area.translated (dragOffset, 0);
        g.drawFittedText (text, area, juce::Justification::topLeft, lines, 1.0f);
    };
    cardText (0, eqCardText(), eqTextArea, 3);
    cardText (1, compCardText(), compTextArea, 3);
    cardText (2, "Warm saturation, a low-end bump and a soft high cut, like a pushed tape machine", tapeTextArea, 6);
    cardText (3, "Slow random pitch + timing wander so loops feel alive. Stays in key (max ~10 cents)", driftTextArea, 6);

    // 9. Auto-gain read-out.
    if (autoGainButton.getToggleState())
    {
        const auto b = autoGainButton.getBounds();
        g.setColour (pal.mutedText);
        g.setFont (themedFont (11.0f, juce::Font::plain));
        g.drawText ("auto " + juce::String ((double) processor.mixRack.getEqualiser().getAutoGainDb(), 1) + " dB",
                    juce::Rectangle<int> (b.getRight() + 4, b.getY(), 56, b.getHeight()), juce::Justification::centredLeft, true);
    }

    // 10. Gain-reduction meter.
    {
        auto m = meterArea.toFloat();
        if (dragStage == 1)
            m = m.translated ((float) dragOffset, 0.0f);
        g.setColour (pal.inset);
        g.fillRoundedRectangle (m, 4.0f);
        const float gr = juce::jlimit (0.0f, 20.0f, gainReductionDb);
        g.setColour (pal.accent3);
        g.fillRoundedRectangle (m.withWidth (juce::jmax (0.0f, m.getWidth() * gr / 20.0f)), 4.0f);
        g.setColour (pal.text);
        g.setFont (themedFont (11.0f, juce::Font::bold));
        g.drawText ("GR " + juce::String ((double) gr, 1) + " dB", m.toNearestInt(), juce::Justification::centred, true);
    }

    // 11. Status line.
    g.setFont (themedFont (14.0f, juce::Font::plain));
    g.setColour (rackOnButton.getToggleState() ? pal.text : pal.dimText);
    g.drawText (statusLine(), statusArea, juce::Justification::centredLeft, true);
}

void MixPanel::paintOverChildren (juce::Graphics& g)
{
    // The randomiser's face: a small cube that spins once, slowing at the end and shrinking by up
    // to 18 % half way.
    const auto b = randomButton.getBounds();
    const float size = (float) juce::jmax (0, juce::jmax (0, b.getHeight()) - 4);
    const float cx = (float) b.getX() + 12.0f + size / 2.0f, cy = (float) b.getY() + 2.0f + size / 2.0f;
    float angle = 0.0f, scale = 1.0f;
    if (cubeSpin >= 0.0f)
    {
        const float t = cubeSpin;
        const float eased = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
        angle = eased * juce::MathConstants<float>::twoPi;
        scale = 1.0f - 0.18f * std::sin (juce::MathConstants<float>::pi * t);
    }
    const float R = size / 2.0f * scale, s = 0.866f * R;
    const auto transform = juce::AffineTransform::rotation (angle).translated (cx, cy);

    juce::Path body;
    body.startNewSubPath (0.0f, -R);
    body.lineTo (s, -R / 2.0f);
    body.lineTo (s, R / 2.0f);
    body.lineTo (0.0f, R);
    body.lineTo (-s, R / 2.0f);
    body.lineTo (-s, -R / 2.0f);
    body.closeSubPath();
    g.setColour (juce::Colour (0xff0b0b0e));
    g.fillPath (body, transform);

    const auto& pal = currentPalette;
    const juce::Colour colours[] = { pal.accent, pal.accent3, juce::Colour (0xff2ecfb0), juce::Colour (0xff8b6cff),
                                     juce::Colour (0xffe9e9ec), juce::Colour (0xff3ea8ff) };
    struct Face
    {
        juce::Point<float> o, a, b;
        float brightness;
    };
    const Face faces[] = {
        { { -s, -R / 2.0f }, { s / 3.0f, -R / 6.0f }, { s / 3.0f, R / 6.0f }, 1.0f },
        { { -s, -R / 2.0f }, { s / 3.0f, R / 6.0f }, { 0.0f, R / 3.0f }, 0.78f },
        { { 0.0f, 0.0f }, { s / 3.0f, -R / 6.0f }, { 0.0f, R / 3.0f }, 0.6f },
    };
    for (int f = 0; f < 3; ++f)
    {
        const auto& face = faces[f];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
            {
                const auto corner = face.o + face.a * (k + 0.12f) + face.b * (i + 0.12f);
                juce::Path sticker;
                sticker.startNewSubPath (corner);
                sticker.lineTo (corner + face.a * 0.76f);
                sticker.lineTo (corner + face.a * 0.76f + face.b * 0.76f);
                sticker.lineTo (corner + face.b * 0.76f);
                sticker.closeSubPath();
                const auto base = colours[juce::jlimit (0, 5, cubeStickers[(size_t) (9 * f + 3 * k + i)])];
                g.setColour (juce::Colour (base.getHue(), base.getSaturation(), juce::jmin (1.0f, base.getBrightness() * face.brightness),
                                           base.getFloatAlpha()));
                g.fillPath (sticker, transform);
            }
    }

    const float labelX = (float) b.getX() + 12.0f + size + 4.0f;
    g.setColour (pal.accent);
    g.setFont (getLookAndFeel().getTextButtonFont (randomButton, b.getHeight()));
    g.drawText ("TORVELIN", juce::Rectangle<float> (labelX, (float) b.getY(), juce::jmax (0.0f, juce::jmax (0.0f, (float) b.getRight() - labelX) - 6.0f), (float) b.getHeight()),
                juce::Justification::centred, true);
}

//==============================================================================
// Card drag.
void MixPanel::mouseDown (const juce::MouseEvent& e)
{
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
    const float c = centre (d) + (float) dragOffset;

    const auto& current = rackOrders()[(size_t) currentRackOrder()];
    std::vector<RackStage> others;
    for (auto s : current)
        if ((int) s != d)
            others.push_back (s);
    int k = 0;
    for (int j = 0; j < 3; ++j)
        if (c > centre ((int) others[(size_t) j]))
            k = j + 1;
    others.insert (others.begin() + k, (RackStage) d);

    dragStage = -1;
    dragOffset = 0;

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
    layoutRack();
    repaint();
}

//==============================================================================
// Band editor.
void MixPanel::showBand (int band)
{
    for (auto& a : bandSliderAttachments)
        a.reset();
    for (auto& a : bandBoxAttachments)
        a.reset();

    for (juce::Component* c : { (juce::Component*) &bandTypeBox, (juce::Component*) &bandFreqSlider, (juce::Component*) &bandGainSlider,
                                (juce::Component*) &bandQSlider, (juce::Component*) &bandSlopeBox, (juce::Component*) &bandStereoBox,
                                (juce::Component*) &soloButton, (juce::Component*) &removeBandButton, (juce::Component*) &dynButton,
                                (juce::Component*) &bandThresholdSlider, (juce::Component*) &bandRangeSlider })
        c->setVisible (band >= 0);
    selectedBand = band;

    if (band >= 0)
    {
        auto& params = processor.parameters;
        auto attachBox = [&] (int slot, juce::ComboBox& box, const char* suffix) {
            if (auto* p = params.getParameter (bandId (band, suffix)))
                bandBoxAttachments[(size_t) slot] = std::make_unique<juce::ComboBoxParameterAttachment> (*p, box);
        };
        auto attachBar = [&] (int slot, juce::Slider& bar, const char* suffix) {
            if (auto* p = params.getParameter (bandId (band, suffix)))
                bandSliderAttachments[(size_t) slot] = std::make_unique<juce::SliderParameterAttachment> (*p, bar);
        };
        attachBox (0, bandTypeBox, "Type");
        attachBar (0, bandFreqSlider, "Hz");
        attachBar (1, bandGainSlider, "Gain");
        attachBar (2, bandQSlider, "Q");
        attachBox (1, bandSlopeBox, "Slope");
        attachBox (2, bandStereoBox, "St");
        attachBar (3, bandThresholdSlider, "Thr");
        attachBar (4, bandRangeSlider, "Range");

        bandFreqSlider.textFromValueFunction = [] (double v) { return EqGraph::formatFrequency ((float) v); };
        bandGainSlider.textFromValueFunction = [] (double v) { return signedOneDecimal (v) + " dB"; };
        bandQSlider.textFromValueFunction = [] (double v) { return "Q " + juce::String (v, 2); };
        bandThresholdSlider.textFromValueFunction = [] (double v) { return "THR " + juce::String (v, 0); };
        bandRangeSlider.textFromValueFunction = [] (double v) { return "RNG " + signedOneDecimal (v); };
        const auto track = EqGraph::bandColour (band).withAlpha ((juce::uint8) 115);
        for (auto* bar : { &bandFreqSlider, &bandGainSlider, &bandQSlider, &bandThresholdSlider, &bandRangeSlider })
        {
            bar->updateText();
            bar->setColour (juce::Slider::trackColourId, track);
        }
        soloButton.setToggleState (processor.soloBand.load() == band, juce::dontSendNotification);
    }

    refreshBandEditor();
    repaint();
}

void MixPanel::refreshBandEditor()
{
    if (selectedBand < 0)
        return;
    const int t = juce::roundToInt (rawValue (bandId (selectedBand, "Type")));
    const bool dynamicType = isDynamicType (t);
    const bool gainType = isGainType (t);
    const bool cutType = t == (int) BandType::lowCut || t == (int) BandType::highCut;
    const bool dynOn = juce::roundToInt (rawValue (bandId (selectedBand, "Dyn"))) > 0;
    const bool dynActive = dynamicType && dynOn;

    setEnabledAndDimmed (bandGainSlider, gainType);
    setEnabledAndDimmed (bandSlopeBox, cutType);
    setEnabledAndDimmed (bandQSlider, t != (int) BandType::flatTilt);
    setEnabledAndDimmed (dynButton, dynamicType);
    setEnabledAndDimmed (bandThresholdSlider, dynActive);
    setEnabledAndDimmed (bandRangeSlider, dynActive);
    dynButton.setToggleState (dynOn, juce::dontSendNotification);
    shownBandType = t;
    shownBandDyn = dynOn;
}

void MixPanel::toggleDynamic()
{
    if (selectedBand < 0)
        return;
    const auto id = bandId (selectedBand, "Dyn");
    if (auto* p = processor.parameters.getParameter (id))
    {
        const bool on = juce::roundToInt (rawValue (id)) > 0;
        p->beginChangeGesture();
        setParameterValue (id, on ? 0.0f : 1.0f);
        p->endChangeGesture();
    }
    refreshBandEditor();
}

//==============================================================================
// EQ MATCH.
juce::PopupMenu MixPanel::buildMatchMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("EQ MATCH");
    menu.addItem (1, "Match to a song file...");
    menu.addItem (2, "Cancel", matcher.active || matcher.status() == SongReader::reading);
    menu.addItem (3, "Undo the last match", matchUndoState.isNotEmpty());
    return menu;
}

void MixPanel::showMatchMenu()
{
    juce::Component::SafePointer<MixPanel> safe (this);
    buildMatchMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&matchButton), [safe] (int result) {
        if (auto* panel = safe.getComponent())
            panel->applyMatchMenuResult (result);
    });
}

void MixPanel::endMatch (const juce::String& message)
{
    matcher.active = false;
    matcher.stopReading();
    matcher.clearStatus();
    eqCardMessage.clear();
    statusText = message;
    repaint();
}

void MixPanel::applyMatchMenuResult (int result)
{
    if (result == 1)
    {
        juce::Component::SafePointer<MixPanel> safe (this);
        songChooser = std::make_unique<juce::FileChooser> ("Pick a song with the sound you want", platform::musicFolder(),
                                                           matchSongPatterns(), true);
        songChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [safe] (const juce::FileChooser& chooser) {
                                      if (auto* panel = safe.getComponent())
                                          panel->songChosen (chooser.getResult());
                                  });
    }
    else if (result == 2)
    {
        endMatch ("EQ MATCH cancelled");
    }
    else if (result == 3 && matchUndoState.isNotEmpty())
    {
        processor.setRackState (matchUndoState);
        matchUndoState.clear();
        statusText = "EQ MATCH undone";
        graph.setSelectedBand (-1);
        repaint();
    }
}

void MixPanel::songChosen (const juce::File& song)
{
    if (song.getFullPathName().isEmpty() || song.isDirectory())
        return;

    matcher.songName = song.getFileNameWithoutExtension();
    matcher.startReading (song);
    matcher.active = true;
    matcher.trackSeconds = 0.0;
    matcher.trackBins.assign ((size_t) matchBins, 0.0);
    matcher.trackBlocks = 0;
    matcher.haveInputCount = false;

    // The equaliser's input ring moves only while the equaliser runs with a model.
    if (juce::roundToInt (rawValue (ParamIds::eqType)) == 0)
        setParameterValue (ParamIds::eqType, 4.0f);
    if (juce::roundToInt (rawValue (ParamIds::rackOn)) == 0)
        setParameterValue (ParamIds::rackOn, 1.0f);
    eqCardMessage = "MATCH: reading " + song.getFileName() + "... play your track now";
    repaint();
}

void MixPanel::runMatchStep()
{
    // 1. The track: the newest 8,192 samples after every 4,096 new ones, loud blocks only.
    auto& ring = processor.mixRack.getEqualiser().inputSpectrum;
    const auto count = (uint32_t) ring.sampleCount.load();
    if (! matcher.haveInputCount || count - matcher.lastInputCount >= (uint32_t) matchHop)
    {
        matcher.haveInputCount = true;
        matcher.lastInputCount = count;
        std::vector<float> block ((size_t) 2 * matchBlockSize, 0.0f);
        EqGraph::copyLatest (ring, block.data(), matchBlockSize);
        const double rate = ring.sampleRate.load();
        const double sr = rate > 0.0 && std::isfinite (rate) ? rate : 44100.0;
        if (accumulateSpectrum (block.data(), matcher.trackBins))
        {
            matcher.trackBlocks += 1;
            matcher.trackSeconds = matcher.trackBlocks * (double) matchHop / sr;
        }
        matcher.trackSampleRate = sr;
    }

    // 2. The song failed.
    const int s = matcher.status();
    if (s < 0)
    {
        endMatch (s == SongReader::tooShortOrQuiet ? juce::String ("EQ MATCH: that song is too short or too quiet to match")
                                                   : matchReadFailureText());
        return;
    }

    // 3. Progress.
    const auto before = eqCardMessage;
    const auto progress = matcher.trackSeconds < 8.0
                              ? "Play your track (" + juce::String (juce::jmin ((int) matcher.trackSeconds, 8)) + " / 8 s)"
                              : juce::String ("got your track");
    eqCardMessage = "MATCH to " + matcher.songName + ": " + (s == SongReader::read ? "song read. " : "reading the song... ") + progress;

    // 4. Both heard: the fitted bands replace the equaliser's.
    if (s == SongReader::read && matcher.trackSeconds >= 8.0)
    {
        const auto& song = *matcher.reader;
        if (! matchCurvesFinite (song.songBins, song.songSampleRate, matcher.trackBins, matcher.trackSampleRate))
        {
            endMatch (matchReadFailureText());
            return;
        }
        const auto bands = fitMatchBands (song.songBins, song.songSampleRate, matcher.trackBins, matcher.trackSampleRate);
        matcher.active = false;
        matchUndoState = processor.getRackState();
        for (int b = 0; b < numBands; ++b)
        {
            setParameterValue (bandId (b, "On"), 0.0f);
            setParameterValue (bandId (b, "Dyn"), 0.0f);
        }
        for (int k = 0; k < (int) bands.size(); ++k)
        {
            const auto& band = bands[(size_t) k];
            setParameterValue (bandId (k, "Type"), (float) band.type);
            setParameterValue (bandId (k, "Hz"), band.freqHz);
            setParameterValue (bandId (k, "Gain"), band.gainDb);
            setParameterValue (bandId (k, "Q"), band.q);
            setParameterValue (bandId (k, "Slope"), 1.0f);
            setParameterValue (bandId (k, "St"), 0.0f);
            setParameterValue (bandId (k, "On"), 1.0f);
        }
        eqCardMessage.clear();
        statusText = bands.empty() ? "EQ MATCH: your track already sits close to " + matcher.songName
                                   : "EQ MATCH: " + juce::String ((int) bands.size()) + " bands move your track toward " + matcher.songName
                                         + ". Use SCALE to go halfway";
        graph.setSelectedBand (-1);
    }

    // 5.
    if (eqCardMessage != before)
        repaint();
}

//==============================================================================
// Vibes, randomiser and KEEP.
void MixPanel::applyVibe (int i)
{
    if (i < 0 || i >= numVibes)
        return;
    processor.soloBand.exchange (-1);
    processor.setRackState (vibes[i].rack);
    statusText = juce::String (vibes[i].name) + ": " + vibes[i].description;
    graph.setSelectedBand (-1);
    repaint();
}

juce::String MixPanel::randomRackText()
{
    auto r = [this] { return random.nextFloat(); };
    auto rounded = [] (float v) { return juce::String (juce::roundToInt (v)); };
    auto oneDecimal = [] (float v) { return juce::String (v, 1); };

    const int eq = random.nextInt (4) + 1;
    const float r2 = r();
    const float f1 = 20.0f + 100.0f * r2 * r2;
    const int s1 = random.nextInt (4);
    const float f2 = 60.0f + 100.0f * r();
    const float g2 = 10.0f * r() - 4.0f;
    const float f3 = 300.0f * std::pow (16.0f, r());
    const float g3 = 10.0f * r() - 5.0f;
    const float q3 = 1.4f * r() + 0.6f;
    const float f4 = 6000.0f + 8000.0f * r();
    const float g4 = 11.0f * r() - 6.0f;

    juce::String text;
    text << "on=1;eq=" << eq << ";au=0;eo=0"
         << ";b1=1,3," << rounded (f1) << ",0,1," << s1 << ",0"
         << ";b2=1,1," << rounded (f2) << "," << oneDecimal (g2) << ",1,1,0"
         << ";b3=1,0," << rounded (f3) << "," << oneDecimal (g3) << "," << juce::String (q3, 2) << ",1,0"
         << ";b4=1,2," << rounded (f4) << "," << oneDecimal (g4) << ",1,1,0";
    if (random.nextInt (3) == 0)
    {
        const float f5 = 2000.0f + 6000.0f * r();
        const float g5 = 7.0f * r() - 3.0f;
        text << ";b5=1,0," << rounded (f5) << "," << oneDecimal (g5) << ",1.5,1,4";
    }
    const int c = random.nextInt (4) + 1;
    const float ca = 20.0f + 50.0f * r();
    const float cs = 15.0f + 70.0f * r();
    const float cm = 60.0f + 40.0f * r();
    const int tp = random.nextBool() ? juce::roundToInt (10.0f + 65.0f * r()) : 0;
    const int dr = random.nextBool() ? juce::roundToInt (10.0f + 55.0f * r()) : 0;
    const int order = random.nextInt (3) == 0 ? random.nextInt (24) : 0;
    text << ";c=" << c << ";ca=" << rounded (ca) << ";cs=" << rounded (cs) << ";cm=" << rounded (cm) << ";tp=" << tp << ";dr=" << dr
         << ";or=" << order;
    return text;
}

void MixPanel::randomiseRack()
{
    const auto text = randomRackText();
    processor.soloBand.exchange (-1);
    processor.setRackState (text);
    graph.setSelectedBand (-1);
    statusText = "DUZOVIROZ: new rack. Like it? Hit KEEP";
    cubeSpin = 0.0f;
    repaint();
}

void MixPanel::saveMix()
{
    const auto name = "MIX " + clock().formatted ("%m%d %H%M%S");
    auto preset = processor.capturePreset (name);
    // A mix kept from this page always carries the rack, also one that is switched off.
    if (preset.rack.isEmpty())
        preset.rack = processor.getRackState();
    statusText = saveUserPreset (preset) ? "Saved to MY PRESETS as " + name
                                         : juce::String ("Couldn't save the preset (is the Music folder writable?)");
    repaint();
}

} // namespace torvelin::mix
