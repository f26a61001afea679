/*
 * Drives the mix page without a window: PanelRig prepares a processor, builds a MixPanel on it at
 * a fixed size, and the tests call button handlers, mouse methods and timerCallback() by hand.
 * Control runs both ways, from a click to the parameters and from a parameter to the page, often
 * only after a tick. Because no message loop runs the timer, a test decides exactly when the page
 * catches up with the host. A band must be written and ticked in before it is selected on the
 * graph. Expected pixels, positions and texts are written out as fixed values, so a change of
 * layout, palette or wording shows here.
 */
#include "support/EqGraphFixture.h"
#include "support/HostHarness.h"
#include "support/ImageProbe.h"
#include "support/PaintRig.h"
#include "support/ScopedDataFolder.h"
#include "support/TestSignals.h"
#include "support/ThemeChecks.h"

#include "dsp/mix/MixRack.h"
#include "panels/MixPanel.h"
#include "processor/ParameterSet.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace torvelin;
using mix::BandType;
using mix::MixPanel;
using R = juce::Rectangle<int>;
using test::eqBand;
using test::writeBand;

namespace
{
    // The event counts as a drag as soon as its position differs from the press point, as in
    // JUCE's own events. The same time serves for press and event, so nothing here can test
    // timing.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at, juce::Point<int> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), juce::ModifierKeys::leftButtonModifier,
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down.toFloat(), now, 1, at != down);
    }

    // A prepared processor and the page at the editor's logical size, on a data folder of its own.
    struct PanelRig : ::testing::Test
    {
        // The order of these members matters: the data folder is in place before the processor and
        // page start, and the page, declared last, is destroyed first while the processor it
        // refers to still exists.
        test::ScopedDataFolder data;
        test::HostHarness host;
        TorvelinProcessor& processor = *host.processor;
        std::unique_ptr<MixPanel> page;

        PanelRig()
        {
            host.prepare (48000.0, 512);
            open();
        }

        // The old page is dropped before the new one is made, so two pages are never attached to
        // the same processor at once.
        void open()
        {
            page.reset();
            page = std::make_unique<MixPanel> (processor, [] {});
            page->setSize (1080, 860);
        }

        // Reads the plain value the processor holds, not what a control shows, so the tests can
        // tell the two apart.
        float value (const juce::String& id) const { return processor.rawParameter (id)->load(); }
        void set (const juce::String& id, float v) { processor.setParameterPlain (id, v); }

        // Presses a card's title strip, drags it by dx and lets go.
        void dragCard (int stage, int dx, bool release = true)
        {
            // The grip sits 60 px in and 10 px down from the card's corner. The drag also moves 7
            // px down, so a dx of 0 is still a drag and not a click. With release false the drag
            // stays open and the caller has to send mouseUp itself.
            const auto grip = page->stageCards[(size_t) stage].getPosition().translated (60, 10);
            page->mouseDown (mouseAt (*page, grip, grip));
            page->mouseDrag (mouseAt (*page, grip.translated (dx, 7), grip));
            if (release)
                page->mouseUp (mouseAt (*page, grip.translated (dx, 7), grip));
        }
    };

    using MixPanelControls = PanelRig;
    using MixPanelLayout = PanelRig;
    using MixPanelPicture = PanelRig;
    using MixPanelOrder = PanelRig;
    using MixPanelBandRow = PanelRig;
    using MixPanelVibes = PanelRig;
    using MixPanelTimer = PanelRig;
    using MixPanelKeep = PanelRig;
}

//==============================================================================
TEST_F (MixPanelControls, FollowTheModelCompressorAndPhase)
{
    auto& p = *page;
    EXPECT_TRUE (p.modelButtons[0]->getToggleState());
    // The casts give the list one element type; the controls are of different classes and the
    // compiler could not deduce a common one.
    for (juce::Component* c : { (juce::Component*) &p.outputKnob, (juce::Component*) &p.scaleKnob, (juce::Component*) &p.autoGainButton,
                                (juce::Component*) &p.amountKnob, (juce::Component*) &p.speedKnob, (juce::Component*) &p.compMixKnob })
        EXPECT_FALSE (c->isEnabled());
    EXPECT_TRUE (p.tapeKnob.isEnabled());
    EXPECT_TRUE (p.driftKnob.isEnabled());

    // Calling onClick directly runs the handler without a mouse and without toggling the button,
    // so the toggle states below have to be set by the page.
    p.modelButtons[1]->onClick();
    EXPECT_EQ (value (ParamIds::eqType), 1.0f);
    EXPECT_EQ (value (ParamIds::rackOn), 1.0f) << "a model switches the rack on";
    EXPECT_TRUE (p.modelButtons[1]->getToggleState());
    EXPECT_FALSE (p.modelButtons[0]->getToggleState());
    EXPECT_TRUE (p.outputKnob.isEnabled() && p.scaleKnob.isEnabled() && p.autoGainButton.isEnabled());

    // The rack is switched off again first, so OFF and a real compressor can be told apart: only
    // the second may turn it on.
    set (ParamIds::rackOn, 0.0f);
    p.compButtons[0]->onClick();
    EXPECT_EQ (value (ParamIds::rackOn), 0.0f) << "OFF never switches the rack on";
    EXPECT_FALSE (p.amountKnob.isEnabled());
    p.compButtons[2]->onClick();
    EXPECT_EQ (value (ParamIds::compType), 2.0f);
    EXPECT_EQ (value (ParamIds::rackOn), 1.0f);
    EXPECT_TRUE (p.amountKnob.isEnabled() && p.speedKnob.isEnabled() && p.compMixKnob.isEnabled());

    // The phase box shows the resolution box at once for LINEAR PHASE only.
    EXPECT_FALSE (p.resolutionBox.isVisible());
    // Box ids start at 1 and the parameter at 0, so id 3 is value 2. The synchronous notification
    // runs the handler before the next line, with no tick in between.
    p.phaseBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (value (ParamIds::eqPhase), 2.0f);
    EXPECT_TRUE (p.resolutionBox.isVisible());
    p.phaseBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (p.resolutionBox.isVisible());

    // The band row waits for a selection; "+ ADD BAND" is always there.
    EXPECT_TRUE (p.addBandButton.isVisible());
    for (juce::Component* c : { (juce::Component*) &p.bandTypeBox, (juce::Component*) &p.bandFreqSlider, (juce::Component*) &p.soloButton,
                                (juce::Component*) &p.removeBandButton, (juce::Component*) &p.dynButton })
        EXPECT_FALSE (c->isVisible());
    EXPECT_TRUE (p.matchButton.isEnabled());
}

TEST_F (MixPanelControls, CarryTheirTooltipsTextsAndKnobValues)
{
    auto& p = *page;
    // The pointers are to the tooltip base class, which lets knobs, boxes and buttons share one
    // table.
    const std::pair<juce::SettableTooltipClient*, const char*> tips[] = {
        { &p.randomButton, "TORVELIN the rack: random settings that still sound musical" },
        { &p.keepButton, "Save the cube + the rack as a preset in MY PRESETS" },
        { &p.scaleKnob, "GAIN SCALE: every band's boost / cut x this (100% = as drawn, 0% = flat, minus = flipped)" },
        { &p.phaseBox, "ZERO LATENCY: analog-matched, no delay. NATURAL PHASE: analog phase too (7 ms). LINEAR PHASE: no phase shift at all (latency set by the resolution)" },
        { &p.resolutionBox, "Linear phase resolution: higher = cleaner lows, more latency" },
        { &p.matchButton, "EQ MATCH: pick a song you like the sound of, play your track, and the EQ moves your tone toward it" },
        { &p.autoGainButton, "Auto gain: keeps the level the same while you EQ, so you judge the sound, not the loudness" },
        { &p.bandThresholdSlider, "Dynamic threshold (dB): the band starts moving when its part of the sound gets louder than this" },
        { &p.bandRangeSlider, "Dynamic range (dB): how far the band moves when it's loud. Minus = cuts the harsh / boomy moments, plus = lifts them" },
        { &p.dynButton, "DYNAMIC: this band only works when its part of the sound gets loud (like a de-esser on any frequency)" },
        { &p.addBandButton, "Add a band (or double-click the graph)" },
        { p.vibeButtons[0], "Warm tube lows, rolled-off top, slow bus glue, tape + a little drift" },
    };
    for (const auto& [client, text] : tips)
        EXPECT_EQ (client->getTooltip(), text);

    // Compared as one list, so the order of the vibes counts as well: the vibe tests reach them by
    // index.
    juce::StringArray vibeNames;
    for (auto* b : p.vibeButtons)
        vibeNames.add (b->getButtonText());
    EXPECT_EQ (vibeNames, juce::StringArray ({ "DUSTY", "WAVY", "BROKEN TAPE", "CRUSHED", "CLEAN VOCAL", "GLUE" }));
    EXPECT_EQ (p.compButtons[4]->getButtonText(), "MU");
    EXPECT_EQ (p.randomButton.getButtonText(), "");
    // getItemText() takes an index from 0, not an item id, so 1 is the second entry.
    EXPECT_EQ (p.phaseBox.getItemText (1), "NATURAL PHASE");
    EXPECT_EQ (p.bandSlopeBox.getItemText (8), "BRICKWALL");
    EXPECT_EQ (p.bandStereoBox.getItemText (3), "MID");

    EXPECT_EQ (p.outputKnob.getTextFromValue (p.outputKnob.getValue()), "0.0 dB");
    // Written through the processor and read back from the knob at once: the attachment must carry
    // the value without a timer tick.
    set (ParamIds::eqOut, -3.5f);
    EXPECT_EQ (p.outputKnob.getTextFromValue (p.outputKnob.getValue()), "-3.5 dB");
    EXPECT_EQ (p.scaleKnob.getTextFromValue (p.scaleKnob.getValue()), "100%");
    set (ParamIds::compAmt, 40.0f);
    EXPECT_EQ (p.amountKnob.getTextFromValue (p.amountKnob.getValue()), "40");
    EXPECT_EQ (p.statusText, "Tap a vibe to start, or double-click the EQ graph to add a band");
}

//==============================================================================
TEST_F (MixPanelLayout, PlacesEveryControlAtTheEditorSize)
{
    auto& p = *page;
    // Positions for the default order of the cards, in page coordinates at 1080 x 860. Controls
    // placed in regular rows are checked in the loops further down.
    const std::pair<juce::Component*, R> places[] = {
        { &p.closeButton, R (1016, 32, 36, 36) }, { &p.rackOnButton, R (926, 32, 82, 36) }, { &p.keepButton, R (836, 32, 82, 36) },
        { &p.randomButton, R (676, 32, 152, 36) }, { &p.graph, R (24, 130, 1032, 370) }, { &p.addBandButton, R (24, 508, 100, 30) },
        { &p.bandTypeBox, R (194, 509, 106, 28) },
        { p.modelButtons[0], R (38, 588, 40, 28) }, { &p.outputKnob, R (38, 638, 84, 96) }, { &p.scaleKnob, R (126, 638, 84, 96) },
        { &p.autoGainButton, R (218, 624, 100, 26) }, { &p.phaseBox, R (218, 655, 174, 26) }, { &p.matchButton, R (218, 686, 84, 26) },
        { &p.resolutionBox, R (308, 686, 84, 26) }, { p.compButtons[0], R (432, 588, 40, 28) },
        { &p.tapeKnob, R (778, 638, 108, 96) }, { &p.driftKnob, R (932, 638, 108, 96) },
    };
    for (const auto& [c, r] : places)
        EXPECT_EQ (c->getBounds(), r) << c->getName() << " " << c->getBounds().toString();

    EXPECT_EQ (p.vibeLabelArea, R (24, 80, 64, 40));
    // The buttons are 161 px apart and 153 wide, which leaves 8 px between them.
    const int vibeX[] = { 92, 253, 414, 575, 736, 897 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (p.vibeButtons[i]->getBounds(), R (vibeX[i], 84, 153, 32)) << i;
    EXPECT_EQ (p.bandRowArea, R (24, 506, 1032, 34));
    // These follow the type box, which ends at 300, with 4 px between neighbours: 304 + 84 + 4 =
    // 392, and so on up to the remove button, which ends at 1036.
    juce::Component* row[] = { &p.bandFreqSlider, &p.bandGainSlider, &p.bandQSlider, &p.bandSlopeBox, &p.bandStereoBox, &p.dynButton,
                               &p.bandThresholdSlider, &p.bandRangeSlider, &p.soloButton, &p.removeBandButton };
    const int rowX[] = { 304, 392, 472, 544, 648, 740, 792, 872, 956, 1008 };
    const int rowW[] = { 84, 76, 68, 100, 88, 48, 76, 80, 48, 28 };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (row[i]->getBounds(), R (rowX[i], 509, rowW[i], 28)) << i;

    EXPECT_EQ (p.statusArea, R (24, 810, 1032, 26));
    EXPECT_EQ (p.rackArea, R (24, 550, 1032, 256));
    // The four widths add up to 990, and 1032 - 990 = 42 leaves three gaps of 14: the second card
    // starts at 24 + 380 + 14 = 418.
    const R cards[] = { R (24, 550, 380, 256), R (418, 550, 330, 256), R (762, 550, 140, 256), R (916, 550, 140, 256) };
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (p.stageCards[(size_t) s], cards[s]) << s;
    // Button 0 is the narrower OFF, checked in the table above. The others share the rest of the
    // row, models every 78 px and compressors every 65 px.
    for (int i = 1; i < 5; ++i)
    {
        EXPECT_EQ (p.modelButtons[i]->getBounds(), R (82 + 78 * (i - 1), 588, 74, 28)) << i;
        EXPECT_EQ (p.compButtons[i]->getBounds(), R (476 + 65 * (i - 1), 588, 61, 28)) << i;
    }
    const juce::Slider* compKnobs[] = { &p.amountKnob, &p.speedKnob, &p.compMixKnob };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (compKnobs[i]->getBounds(), R (434 + 102 * i, 638, 94, 96)) << i;
    EXPECT_EQ (p.eqTextArea, R (36, 740, 356, 34));
    EXPECT_EQ (p.compTextArea, R (430, 740, 306, 34));
    EXPECT_EQ (p.meterArea, R (432, 774, 302, 18));
    EXPECT_EQ (p.tapeTextArea, R (774, 740, 116, 54));
    EXPECT_EQ (p.driftTextArea, R (928, 740, 116, 54));

    // Order 23 (DRIFT, TAPE, COMP, EQ) within one tick.
    set (ParamIds::rackOrder, 23.0f);
    p.timerCallback();
    // stageCards is indexed by stage, not by place: index 3 is DRIFT, now at the left edge. The
    // widths travel with the stages, so the next card starts at 24 + 140 + 14 = 178.
    EXPECT_EQ (p.stageCards[3], R (24, 550, 140, 256));
    EXPECT_EQ (p.stageCards[2], R (178, 550, 140, 256));
    EXPECT_EQ (p.stageCards[1], R (332, 550, 330, 256));
    EXPECT_EQ (p.stageCards[0], R (676, 550, 380, 256));
    // The knob keeps its 16 px from the card's left edge: 932 - 916 before, 40 - 24 now.
    EXPECT_EQ (p.driftKnob.getBounds(), R (40, 638, 108, 96));

    // A rack narrower than the cards overlaps them.
    set (ParamIds::rackOrder, 0.0f);
    // The rack is 900 - 48 = 852 px wide, but the cards need 990, so the gap becomes (852 - 990) /
    // 3 = -46. Resizing also has to pick up order 0, as no tick runs here.
    p.setSize (900, 860);
    EXPECT_EQ (p.rackArea.getWidth(), 852);
    EXPECT_EQ (p.stageCards[1].getX(), 24 + 380 - 46);
    EXPECT_LT (p.stageCards[1].getX(), p.stageCards[0].getRight());
}

//==============================================================================
TEST_F (MixPanelPicture, ShowsTheFixedPixels)
{
    auto& p = *page;
    const auto& pal = currentPalette;
    // Repaints the page at each call; an image taken before a change of state would still show the
    // old one.
    auto shot = [&] { return test::paintAlone (p); };

    auto image = shot();
    EXPECT_EQ (image.getPixelAt (600, 10).getARGB(), 0xff07070au);
    // x = 24 is the left edge of the EQ card, so this pixel lies on its outline. The small
    // tolerance allows for rounding when colours are blended.
    test::expectNear (image.getPixelAt (24, 650), 0xff24242e, 2, "EQ outline while EQ is off");

    set (ParamIds::rackOn, 1.0f);
    set (ParamIds::eqType, 2.0f);
    image = shot();
    test::expectNear (image.getPixelAt (24, 650), test::over (pal.panel, pal.accent2, 179).getARGB(), 3, "EQ active");

    // The meter at 10, below 0 and above 20 dB.
    struct Meter
    {
        // The meter runs from x = 432 to 734 and is full at 20 dB, so 10 dB ends near the middle
        // at 583. Probes at 440 and 725 then show left filled and right empty; -3 clamps to
        // nothing and 25 to full.
        float db;
        bool leftFilled, rightFilled;
    };
    for (const auto m : { Meter { 10.0f, true, false }, Meter { -3.0f, false, false }, Meter { 25.0f, true, true } })
    {
        // Written straight into the field, with no tick before the picture, so the timer's
        // smoothing cannot change it.
        p.gainReductionDb = m.db;
        image = shot();
        EXPECT_EQ (image.getPixelAt (440, 778) == pal.accent3, m.leftFilled) << m.db;
        EXPECT_EQ (image.getPixelAt (725, 778) == pal.accent3, m.rightFilled) << m.db;
        if (! m.rightFilled)
            EXPECT_EQ (image.getPixelAt (725, 778), pal.inset) << m.db;
    }
    p.gainReductionDb = 10.0f;
    image = shot();
    // The fill colour as a fixed number. The loop above compares with the palette only and would
    // pass if the palette itself changed.
    EXPECT_EQ (image.getPixelAt (480, 778).getARGB(), 0xffe8b84au);
    EXPECT_EQ (image.getPixelAt (700, 778), pal.inset);

    // The mini cube: every sticker colour 0, at rest.
    p.cubeStickers.fill (0);
    // -1 is the resting value the timer leaves after a spin; values from 0 up mean the cube is
    // turning, which would move the faces away from these probes.
    p.cubeSpin = -1.0f;
    image = shot();
    EXPECT_EQ (image.getPixelAt (704, 42), pal.accent);
    // Same hue and saturation with the brightness scaled: the top face shows the sticker colour
    // itself, the left 78 % of its brightness and the right 60 %.
    auto dimmed = [&] (float factor) {
        return juce::Colour (pal.accent.getHue(), pal.accent.getSaturation(), pal.accent.getBrightness() * factor, 1.0f);
    };
    test::expectNear (image.getPixelAt (697, 54), dimmed (0.78f).getARGB(), 3, "left face");
    test::expectNear (image.getPixelAt (710, 54), dimmed (0.6f).getARGB(), 3, "right face");

    // No arrows while a card is dragged.
    const auto arrow = juce::Point<int> (411, 567);
    // x = 411 is the middle of the gap between the EQ card, which ends at 404, and the compressor
    // card, which starts at 418. Anything but background there is the arrow.
    EXPECT_NE (shot().getPixelAt (arrow.x, arrow.y), pal.background);
    // DRIFT is moved by 40 px only, far from the probe, so it is the arrow that vanishes and not a
    // card that covers it.
    dragCard (3, -40, false);
    EXPECT_EQ (shot().getPixelAt (arrow.x, arrow.y), pal.background);
    page->mouseUp (mouseAt (*page, {}, {}));

    // The dragged card's outline: 2.5 px in accent 0, moved with the card.
    set (ParamIds::rackOrder, 0.0f);
    // The drop above may have written an order, so the cards are put back to order 0 before the
    // next position is worked out.
    p.timerCallback();
    dragCard (0, 30, false);
    // The EQ card's left edge is at 24, and 24 + 30 = 54.
    test::expectNear (shot().getPixelAt (54, 650), pal.accent.getARGB(), 2, "dragged outline");
    page->mouseUp (mouseAt (*page, {}, {}));
}

TEST_F (MixPanelPicture, WritesTheLabelsStatusAndCardTexts)
{
    auto& p = *page;
    // While the rack is off its hint takes the place of statusText; once it is on, the stored text
    // shows through.
    EXPECT_EQ (p.statusLine(), "The rack is OFF: tap ON (or a vibe) to hear it");
    set (ParamIds::rackOn, 1.0f);
    EXPECT_EQ (p.statusLine(), "Tap a vibe to start, or double-click the EQ graph to add a band");

    const char* const models[] = {
        "EQ is off. Pick a model, then double-click the graph to add bands",
        "TUBE: passive tube EQ. A low-shelf boost also dips the boxy mids (the classic trick); boosts are broad + warm",
        "CONSOLE: big-desk inductor EQ. Resonant shelves, broad bells, transformer weight in the lows",
        "PUNCH: discrete op-amp EQ. The harder you boost or cut a band, the tighter and punchier it gets",
        "CLEAN: exact digital curves, no colour",
    };
    const char* const comps[] = {
        "Compressor is off",
        "FET: lightning-fast grab for vocals + drums. AMOUNT past 85 = ALL-IN grit",
        "OPTO: smooth optical leveling. Lets go slowly after heavy work, great on vocals + bass",
        "BUS: VCA glue for the whole beat. SPEED left = slow attack + auto release (the classic setting)",
        "VARI-MU: thick tube squash. The harder you hit it, the harder it squeezes",
    };
    // The index is both the parameter value and the place in the tables. The phase is still 0
    // here; any other phase replaces the model's text with the latency.
    for (int i = 0; i < 5; ++i)
    {
        set (ParamIds::eqType, (float) i);
        set (ParamIds::compType, (float) i);
        EXPECT_EQ (p.eqCardText(), models[i]);
        EXPECT_EQ (p.compCardText(), comps[i]);
    }

    set (ParamIds::eqPhase, 1.0f);
    // 320 samples at 48 kHz are 6.67 ms, shown as 6.7; linear phase at resolution 1 has 2304
    // samples, exactly 48.0.
    EXPECT_EQ (p.eqCardText(), "NATURAL PHASE: 6.7 ms latency (your DAW lines it up)");
    set (ParamIds::eqPhase, 2.0f);
    set (ParamIds::eqRes, 1.0f);
    EXPECT_EQ (p.eqCardText(), "LINEAR PHASE: 48.0 ms latency (your DAW lines it up)");
    // A message from the match comes before the latency text, which is still due here because the
    // phase is 2. An empty message gives the card back to the normal texts.
    p.eqCardMessage = "MATCH: reading song.wav... play your track now";
    EXPECT_EQ (p.eqCardText(), p.eqCardMessage);
    p.eqCardMessage.clear();

    // Prepared at 0 Hz: the latency of 44.1 kHz, no "inf".
    host.prepare (0.0, 512);
    set (ParamIds::eqPhase, 1.0f);
    // The expected text is worked out from the same latency function, but with 44.1 kHz written
    // in: dividing by the prepared rate of 0 would give infinity.
    const double ms = mix::BandEq::latencyFor (1, 1, 44100.0) * 1000.0 / 44100.0;
    EXPECT_EQ (p.eqCardText(), "NATURAL PHASE: " + juce::String (ms, 1) + " ms latency (your DAW lines it up)");

    // The band label follows the graph's selection.
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    const auto label = R (134, 506, 62, 34);
    const auto none = test::paintAlone (p);
    // With no band selected the label area still holds text, so counting ink alone could not prove
    // the change below.
    EXPECT_GT (test::inkedPixels (none, label), 0);
    // The tick lets the page take in the new band before it is selected.
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 3.0f, 1.0f));
    p.timerCallback();
    p.graph.setSelectedBand (0);
    const auto first = test::paintAlone (p);
    // Only pixels of exactly the band's colour count. The smoothed edges of the letters are mixed
    // with the background, so a low limit of 10 is enough.
    int bandColoured = 0;
    for (int y = label.getY(); y < label.getBottom(); ++y)
        for (int x = label.getX(); x < label.getRight(); ++x)
            bandColoured += first.getPixelAt (x, y) == juce::Colour (0xff35d6b4) ? 1 : 0;
    EXPECT_GT (bandColoured, 10) << "BAND 1 in the first band colour";
}

TEST_F (MixPanelPicture, ShowsTheAutoGainCorrection)
{
    auto& p = *page;
    set (ParamIds::rackOn, 1.0f);
    set (ParamIds::eqType, 4.0f);
    writeBand (processor, 0, eqBand (BandType::lowShelf, 120.0f, 6.0f, 0.7f));
    set (ParamIds::eqAuto, 1.0f);
    // The input is silent, so the correction can only come from the drawn curve: a 6 dB low shelf
    // must bring the level down.
    host.processSilence (4);
    const float correction = processor.mixRack.getEqualiser().getAutoGainDb();
    EXPECT_LT (correction, -0.1f);

    // The strip just right of the auto gain button, which ends at 318. Comparing it with auto on
    // and off avoids tying the test to the exact letters.
    const auto area = R (322, 624, 56, 26);
    const auto on = test::paintAlone (p);
    set (ParamIds::eqAuto, 0.0f);
    const auto off = test::paintAlone (p);
    EXPECT_FALSE (test::sameRegion (on, off, area)) << "auto " << juce::String (correction, 1) << " dB";
}

TEST (MixPanelConcurrency, TheAutoGainReadOutReadsWhileTheAudioThreadRedesigns)
{
    test::HostHarness host;
    host.prepare (48000.0, 256);
    auto& p = *host.processor;
    p.setParameterPlain (ParamIds::rackOn, 1.0f);
    p.setParameterPlain (ParamIds::eqType, 4.0f);
    p.setParameterPlain (ParamIds::eqAuto, 1.0f);
    p.setParameterPlain ("b1On", 1.0f);

    // Set by the audio thread after its last block; it is the only thing that ends the loop below,
    // so both threads stay busy for all 400 blocks.
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        auto block = host.silentBlock();
        for (int i = 0; i < 400; ++i)
        {
            // process() works in place, so the block is cleared or the last output would become
            // the next input.
            block.clear();
            host.process (block);
        }
        done = true;
    });
    float seen = 0.0f;
    for (int i = 0; ! done; ++i)
    {
        // The gain steps through -6 to +6 dB, so two neighbouring writes are never equal and the
        // design always has something new to do.
        p.setParameterPlain ("b1Gain", (float) (i % 13) - 6.0f); // every block redesigns
        // Adding the readings up keeps a single NaN or infinity visible to the end, where one
        // check finds it.
        seen += p.mixRack.getEqualiser().getAutoGainDb();
    }
    // Must come before host goes out of scope: the thread still uses it, and destroying a joinable
    // std::thread ends the program.
    audio.join();
    EXPECT_TRUE (std::isfinite (seen));
}

//==============================================================================
TEST_F (MixPanelOrder, DroppingACardPicksTheMatchingOrder)
{
    // The card's centre decides its place. EQ's centre, 214 + 400 = 614, passes COMP's 583 but not
    // TAPE's 832, so it becomes second. DRIFT's, 986 - 800 = 186, lies left of EQ's 214, so it
    // becomes first. The orders are numbered like sorted permutations: six begin with each stage,
    // so 6 is the first with COMP in front and 18 the first with DRIFT.
    struct Case
    {
        int stage, dx, order;
        const char* status;
    };
    const Case cases[] = {
        { 0, 400, 6, "Order: COMP > EQ > TAPE > DRIFT" },
        { 3, -800, 18, "Order: DRIFT > EQ > COMP > TAPE" },
        { 1, 0, 0, "Order: EQ > COMP > TAPE > DRIFT" },
    };
    for (const auto& c : cases)
    {
        // Each case starts from order 0 with the rack off; the tick puts the cards back, or the
        // grip would be taken from the previous case's layout.
        set (ParamIds::rackOrder, 0.0f);
        set (ParamIds::rackOn, 0.0f);
        page->timerCallback();
        dragCard (c.stage, c.dx);
        EXPECT_EQ (value (ParamIds::rackOrder), (float) c.order) << c.status;
        EXPECT_EQ (value (ParamIds::rackOn), 1.0f) << "a drop switches the rack on";
        EXPECT_EQ (page->statusText, c.status);
        // -1 means no card is held. The new layout is already in place, although no tick has run
        // since the drop.
        EXPECT_EQ (page->dragStage, -1);
        EXPECT_EQ (page->laidOutOrder, c.order);
    }
}

TEST_F (MixPanelOrder, ControlsFollowTheCardAndTheTimerWaitsForTheDrop)
{
    auto& p = *page;
    const auto home = p.amountKnob.getPosition();
    const auto otherHome = p.outputKnob.getPosition();
    dragCard (1, 120, false);
    EXPECT_EQ (p.amountKnob.getPosition(), home.translated (120, 0));
    // The third compressor button normally sits at 476 + 65 = 541; the buttons move with the card
    // just like the knobs.
    EXPECT_EQ (p.compButtons[2]->getX(), 541 + 120);
    EXPECT_EQ (p.outputKnob.getPosition(), otherHome);

    // A host changes the order during the drag. Laying out now would pull the card from under the
    // mouse, so the tick has to leave it alone.
    set (ParamIds::rackOrder, 23.0f);
    p.timerCallback();
    EXPECT_EQ (p.laidOutOrder, 0) << "no relayout in the middle of a drag";
    EXPECT_EQ (p.amountKnob.getPosition(), home.translated (120, 0));

    // Back to 0 before the drop, so the result below comes from the drop and not from the host's
    // 23.
    set (ParamIds::rackOrder, 0.0f);
    p.mouseUp (mouseAt (p, {}, {}));
    // 120 px right: COMP's centre (583 + 120) passes TAPE's (832)? No: it stays second.
    EXPECT_EQ (value (ParamIds::rackOrder), 0.0f);
    EXPECT_EQ (p.amountKnob.getPosition(), home);
}

//==============================================================================
TEST_F (MixPanelBandRow, EnablesTheControlsTheBandTypeUses)
{
    auto& p = *page;
    // After the type come the band's dynamic switch and then which controls should be enabled. The
    // two bell rows differ only in that switch: DYN is on offer in both, but threshold and range
    // need it on.
    struct Case
    {
        BandType type;
        bool dynamic, gain, slope, q, dyn, thresholdAndRange;
    };
    const Case cases[] = {
        { BandType::lowCut, false, false, true, true, false, false },
        { BandType::flatTilt, false, true, false, false, false, false },
        { BandType::bell, true, true, false, true, true, true },
        { BandType::bell, false, true, false, true, true, false },
    };
    for (const auto& c : cases)
    {
        auto band = eqBand (c.type, 1000.0f, 0.0f, 1.0f);
        band.dynamic = c.dynamic;
        writeBand (processor, 0, band);
        // The graph learns of the band from the tick, so it comes before the selection. From the
        // second case on band 0 is already selected, and its row must still follow the new type.
        p.timerCallback();
        p.graph.setSelectedBand (0);
        ASSERT_EQ (p.selectedBand, 0);
        const std::pair<juce::Component*, bool> expected[] = {
            { &p.bandGainSlider, c.gain }, { &p.bandSlopeBox, c.slope }, { &p.bandQSlider, c.q }, { &p.dynButton, c.dyn },
            { &p.bandThresholdSlider, c.thresholdAndRange }, { &p.bandRangeSlider, c.thresholdAndRange },
        };
        for (const auto& [control, enabled] : expected)
        {
            EXPECT_EQ (control->isEnabled(), enabled) << (int) c.type;
            // JUCE keeps a component's alpha in eight bits, so 0.35 comes back as 89 / 255 =
            // 0.349; hence the tolerance.
            EXPECT_NEAR (control->getAlpha(), enabled ? 1.0f : 0.35f, 0.005f) << (int) c.type;
        }
        EXPECT_EQ (p.dynButton.getToggleState(), c.dynamic);
    }

    // The host turns the dynamic BELL into a NOTCH: DYN stays toggled but is disabled after a tick.
    auto band = eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f);
    band.dynamic = true;
    writeBand (processor, 0, band);
    p.timerCallback();
    // Only the type changes, as host automation would do it. b1Dyn keeps its value, which is why
    // the button stays toggled while it cannot be used.
    set ("b1Type", (float) BandType::notch);
    p.timerCallback();
    EXPECT_TRUE (p.dynButton.getToggleState());
    EXPECT_FALSE (p.dynButton.isEnabled());
    EXPECT_FALSE (p.bandThresholdSlider.isEnabled());
}

TEST_F (MixPanelBandRow, BarsShowTheBandsValuesInItsColour)
{
    auto& p = *page;
    writeBand (processor, 0, eqBand (BandType::bell, 440.0f, 0.0f, 1.0f));
    p.timerCallback();
    p.graph.setSelectedBand (0);
    // The texts are asked for given values, so the bars need not be moved. A whole threshold loses
    // its decimals, range and gain carry a sign even at zero, and frequencies switch to kHz at
    // 1000.
    struct Case
    {
        juce::Slider& bar;
        double value;
        const char* text;
    };
    const Case cases[] = {
        { p.bandThresholdSlider, -30.0, "THR -30" }, { p.bandThresholdSlider, -30.5, "THR -30.5" },
        { p.bandRangeSlider, -6.0, "RNG -6.0" }, { p.bandRangeSlider, 0.0, "RNG +0.0" }, { p.bandRangeSlider, 2.5, "RNG +2.5" },
        { p.bandGainSlider, 0.0, "+0.0 dB" }, { p.bandGainSlider, -3.5, "-3.5 dB" }, { p.bandQSlider, 1.0, "Q 1.00" },
        { p.bandFreqSlider, 440.0, "440 Hz" }, { p.bandFreqSlider, 1000.0, "1.00 kHz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.bar.getTextFromValue (c.value), c.text);
    EXPECT_EQ (p.bandFreqSlider.getValue(), 440.0) << "the bar is attached to b1Hz";
    // The first band's colour with an alpha of 0x73, 115 of 255 or about 45 %.
    EXPECT_EQ (p.bandGainSlider.findColour (juce::Slider::trackColourId).getARGB(), 0x7335d6b4u);

    // Another band: the row follows it.
    writeBand (processor, 1, eqBand (BandType::bell, 2000.0f, -2.0f, 1.0f));
    p.timerCallback();
    p.graph.setSelectedBand (1);
    EXPECT_EQ (p.bandFreqSlider.getValue(), 2000.0);
    // Moving the bar must write to band 2 alone; an attachment left over from band 1 would show in
    // b1Gain.
    p.bandGainSlider.setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (value ("b2Gain"), 4.0f);
    EXPECT_EQ (value ("b1Gain"), 0.0f);
}

TEST_F (MixPanelBandRow, DynSoloRemoveAndAddActOnTheSelectedBand)
{
    auto& p = *page;
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    writeBand (processor, 1, eqBand (BandType::bell, 3000.0f, 0.0f, 1.0f));
    p.timerCallback();
    p.graph.setSelectedBand (0);

    // Records the order of the calls and not which parameter they concern. Hosts use begin and end
    // to record a change as one automation gesture, so the set has to lie between them.
    struct GestureLog : juce::AudioProcessorListener
    {
        juce::StringArray events;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { events.add ("set"); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { events.add ("begin"); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { events.add ("end"); }
    } log;
    // Listening for this one click only keeps the selection above and the second click below out
    // of the log.
    processor.addListener (&log);
    p.dynButton.onClick();
    processor.removeListener (&log);
    EXPECT_EQ (log.events, juce::StringArray ({ "begin", "set", "end" }));
    EXPECT_EQ (value ("b1Dyn"), 1.0f);
    EXPECT_TRUE (p.bandThresholdSlider.isEnabled());
    p.dynButton.onClick();
    EXPECT_EQ (value ("b1Dyn"), 0.0f);

    // This handler reads the button's own state, which calling onClick does not change, so the
    // state is set first. DYN above works out its new value without that.
    p.soloButton.setToggleState (true, juce::dontSendNotification);
    p.soloButton.onClick();
    EXPECT_EQ (processor.soloBand.load(), 0);
    p.soloButton.setToggleState (false, juce::dontSendNotification);
    p.soloButton.onClick();
    EXPECT_EQ (processor.soloBand.load(), -1);

    // X ends any solo, also another band's, and hides the row.
    processor.soloBand.store (1);
    // Band 0 is selected while band 1 is soloed: removing the selected band must still end that
    // solo, or the user would go on hearing one band with no row to switch it off.
    p.removeBandButton.onClick();
    EXPECT_EQ (value ("b1On"), 0.0f);
    EXPECT_EQ (processor.soloBand.load(), -1);
    EXPECT_EQ (p.graph.selectedBand, -1);
    EXPECT_FALSE (p.bandTypeBox.isVisible());

    // After this tick the page knows that b1 is free. Band 2 is still in use, so adding must take
    // the first free place and not append behind it.
    p.timerCallback();
    p.addBandButton.onClick();
    EXPECT_EQ (p.graph.selectedBand, 0);
    EXPECT_EQ (p.selectedBand, 0);
    EXPECT_TRUE (p.bandTypeBox.isVisible());
    // The new band starts as a bell at 1 kHz with no gain and so changes nothing in the sound
    // until it is moved.
    EXPECT_EQ (value ("b1Type"), 0.0f);
    EXPECT_NEAR (value ("b1Hz"), 1000.0f, 0.05f);
    EXPECT_EQ (value ("b1Gain"), 0.0f);
}

//==============================================================================
TEST_F (MixPanelVibes, EachVibeReplacesTheRack)
{
    auto& p = *page;
    // Left-overs a vibe must clear: bands 4-24, a dynamic switch, the scale, a solo, a selection.
    for (int b = 0; b < mix::numBands; ++b)
    {
        auto band = eqBand (BandType::bell, 500.0f + 100.0f * b, 2.0f, 1.0f);
        band.dynamic = true;
        writeBand (processor, b, band);
    }
    // Values a vibe has to write even though it wants the default; a vibe that set only its own
    // differences would leave these behind.
    set (ParamIds::eqScale, 50.0f);
    set (ParamIds::eqAuto, 1.0f);
    set (ParamIds::eqOut, 4.0f);
    processor.soloBand.store (2);
    p.timerCallback();
    p.graph.setSelectedBand (2);

    p.vibeButtons[0]->onClick();
    // Parameter ids with their plain values. They are compared with a small tolerance because a
    // value that passes through the host's 0 to 1 range may come back slightly rounded.
    const std::pair<const char*, float> dusty[] = {
        { "rackOn", 1 }, { "eqType", 1 }, { "eqAuto", 0 }, { "eqOut", 0 }, { "eqScale", 100 }, { "compType", 3 }, { "compAmt", 40 },
        { "compSpeed", 0 }, { "compMix", 100 }, { "rackTape", 60 }, { "rackDrift", 30 }, { "rackOrder", 0 },
        { "b1On", 1 }, { "b1Type", 3 }, { "b1Hz", 35 }, { "b1Slope", 1 }, { "b2Type", 1 }, { "b2Hz", 80 }, { "b2Gain", 4 },
        { "b3Type", 2 }, { "b3Hz", 9000 }, { "b3Gain", -5 },
    };
    for (const auto& [id, v] : dusty)
        EXPECT_NEAR (value (id), v, 0.01f) << id;
    // Field 0 is the band's on switch. Ids count bands from 1 and the loop from 0, so b = 3 is
    // band 4, the first one DUSTY does not use.
    for (int b = 3; b < mix::numBands; ++b)
        EXPECT_EQ (value (bandParamId (b + 1, 0)), 0.0f) << b;
    // Field 7 is the dynamic switch. It must be off on the three bands DUSTY uses too, as they
    // were dynamic a moment ago.
    for (int b = 0; b < mix::numBands; ++b)
        EXPECT_EQ (value (bandParamId (b + 1, 7)), 0.0f) << b;
    EXPECT_EQ (p.statusText, "DUSTY: Warm tube lows, rolled-off top, slow bus glue, tape + a little drift");
    EXPECT_EQ (processor.soloBand.load(), -1);
    EXPECT_EQ (p.graph.selectedBand, -1);
    EXPECT_FALSE (p.bandTypeBox.isVisible());

    const char* const statuses[] = {
        "WAVY: Thick vari-mu, soft tape and lots of slow pitch drift",
        "BROKEN TAPE: Pushed tape, dark console EQ and a wobble that never sits still",
        "CRUSHED: Punchy mids into the FET all-in squash, half parallel",
        "CLEAN VOCAL: Steep low cut, console presence + air, fast FET to sit it in front",
        "GLUE: Bus comp on slow attack / auto release, a touch of tube EQ + tape",
    };
    const float compTypes[] = { 4, 1, 1, 1, 3 };
    const float bandFour[] = { 1, 1, 1, 1, 0 };
    for (int i = 1; i < MixPanel::numVibes; ++i)
    {
        // The vibes run one after the other with no reset, so each has to replace the one before:
        // GLUE, the last, must switch off the band 4 that CLEAN VOCAL turned on.
        p.applyVibe (i);
        EXPECT_EQ (p.statusText, statuses[i - 1]);
        EXPECT_EQ (value ("compType"), compTypes[i - 1]) << i;
        EXPECT_EQ (value ("b4On"), bandFour[i - 1]) << i;
        EXPECT_EQ (value ("rackOn"), 1.0f);
        EXPECT_EQ (value ("eqAuto"), 0.0f);
    }
    // CLEAN VOCAL ran just before GLUE and sets this Q to 0.9, so 1.0 shows that GLUE put it back.
    EXPECT_NEAR (value ("b3Q"), 1.0f, 1e-3f);
    p.applyVibe (4);
    EXPECT_NEAR (value ("b3Q"), 0.9f, 1e-3f);
    EXPECT_EQ (value ("b1Slope"), 3.0f);
}

TEST_F (MixPanelVibes, TheRandomiserStaysInItsRangesAndRepeatsForASeed)
{
    auto& p = *page;
    // Picks one number out of a rack text such as "c=3;b2=1,1,117,-0.3,1,1,0": the key has to
    // match the whole name before "=", and field counts the values after it from 0. In a band
    // these are on, type, Hz, gain, Q, slope and stereo.
    auto number = [] (const juce::String& text, const char* key, int field) {
        for (const auto& item : juce::StringArray::fromTokens (text, ";", ""))
            if (item.upToFirstOccurrenceOf ("=", false, false) == key)
                return juce::StringArray::fromTokens (item.fromFirstOccurrenceOf ("=", false, false), ",", "")[field].getDoubleValue();
        // A missing key gives a number outside all the ranges below, so a rack text without the
        // entry fails instead of passing as 0.
        return -1.0e9;
    };
    auto within = [] (double v, double lo, double hi) { return v >= lo && v <= hi; };
    int withBand5 = 0, withTape = 0, withOrder = 0;
    // The seeds are fixed, so the ranges and the counts at the end come out the same on each run.
    for (int seed = 0; seed < 1000; ++seed)
    {
        p.random.setSeed (seed);
        const auto t = p.randomRackText();
        EXPECT_TRUE (within (number (t, "eq", 0), 1, 4)) << t;
        EXPECT_TRUE (within (number (t, "b1", 2), 20, 120)) << t;
        EXPECT_TRUE (within (number (t, "b1", 5), 0, 3)) << t;
        EXPECT_TRUE (within (number (t, "b2", 2), 60, 160)) << t;
        EXPECT_TRUE (within (number (t, "b2", 3), -4, 6)) << t;
        EXPECT_TRUE (within (number (t, "b3", 2), 300, 4800)) << t;
        EXPECT_TRUE (within (number (t, "b3", 3), -5, 5)) << t;
        EXPECT_TRUE (within (number (t, "b3", 4), 0.6, 2.0)) << t;
        EXPECT_TRUE (within (number (t, "b4", 2), 6000, 14000)) << t;
        EXPECT_TRUE (within (number (t, "b4", 3), -6, 5)) << t;
        EXPECT_TRUE (within (number (t, "c", 0), 1, 4)) << t;
        EXPECT_TRUE (within (number (t, "ca", 0), 20, 70)) << t;
        EXPECT_TRUE (within (number (t, "cs", 0), 15, 85)) << t;
        EXPECT_TRUE (within (number (t, "cm", 0), 60, 100)) << t;
        const double tp = number (t, "tp", 0), dr = number (t, "dr", 0);
        // Tape and drift may be left out altogether, which is written as 0; otherwise they begin
        // at 10, so values from 1 to 9 must not appear.
        EXPECT_TRUE (tp == 0 || within (tp, 10, 75)) << t;
        EXPECT_TRUE (dr == 0 || within (dr, 10, 65)) << t;
        EXPECT_TRUE (within (number (t, "or", 0), 0, 23)) << t;
        if (t.contains (";b5="))
        {
            ++withBand5;
            // Band 5 has a fixed tail: Q 1.5, slope 1 and stereo 4. The leading comma and the
            // closing semicolon pin it to the end of an entry.
            EXPECT_TRUE (t.contains (",1.5,1,4;")) << t;
            EXPECT_TRUE (within (number (t, "b5", 2), 2000, 8000)) << t;
            EXPECT_TRUE (within (number (t, "b5", 3), -3, 4)) << t;
        }
        withTape += tp > 0 ? 1 : 0;
        withOrder += number (t, "or", 0) > 0 ? 1 : 0;
    }
    // One rack in three should have band 5. With 1000 draws the usual spread is about 15, so 60 is
    // some four times that.
    EXPECT_NEAR (withBand5, 333, 60);
    EXPECT_NEAR (withTape, 500, 60);
    // An order is drawn one time in three, and one of the 24 orders is 0, which this count misses:
    // 1000 / 3 x 23 / 24 = 319.
    EXPECT_NEAR (withOrder, 320, 60);

    p.random.setSeed (1234);
    const auto first = p.randomRackText();
    p.random.setSeed (1234);
    EXPECT_EQ (p.randomRackText(), first);

    // One seed's rack, checked against the draw table once by hand: no band 5 (draw 11 was not 0),
    // no tape (a false nextBool, so its r was skipped), an order drawn (draw 20 was 0).
    p.random.setSeed (7);
    EXPECT_EQ (p.randomRackText(), "on=1;eq=1;au=0;eo=0;b1=1,3,21,0,1,3,0;b2=1,1,117,-0.3,1,1,0;b3=1,0,301,1.2,1.57,1,0;"
                                   "b4=1,2,13482,4.4,1,1,0;c=3;ca=64;cs=67;cm=95;tp=0;dr=54;or=2");
}

TEST_F (MixPanelVibes, TheRandomiserSetsANewRackAndSpinsTheCube)
{
    auto& p = *page;
    // Auto gain, output, solo and selection are set first, because a new rack has to clear them
    // rather than merely never touch them.
    set (ParamIds::eqAuto, 1.0f);
    set (ParamIds::eqOut, 3.0f);
    processor.soloBand.store (0);
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    p.timerCallback();
    p.graph.setSelectedBand (0);
    p.random.setSeed (99);
    p.randomButton.onClick();
    EXPECT_EQ (value (ParamIds::rackOn), 1.0f);
    EXPECT_EQ (value (ParamIds::eqAuto), 0.0f);
    EXPECT_EQ (value (ParamIds::eqOut), 0.0f);
    EXPECT_EQ (value ("b1Type"), 3.0f) << "band 1 is a low cut";
    EXPECT_EQ (processor.soloBand.load(), -1);
    EXPECT_EQ (p.graph.selectedBand, -1);
    EXPECT_EQ (p.statusText, "DUZOVIROZ: new rack. Like it? Hit KEEP");
    // 0 is the start of a spin; the timer takes it from there.
    EXPECT_EQ (p.cubeSpin, 0.0f);
}

//==============================================================================
TEST_F (MixPanelTimer, SpinsTheCubeFollowsAutomationAndSmoothsTheMeter)
{
    auto& p = *page;
    p.cubeSpin = 0.0f;
    const auto stickers = p.cubeStickers;
    // A spin takes 21 ticks. The stickers may change only past the middle: tick 10 is at 10 / 21 =
    // 0.48 and tick 11 at 0.52. The last tick leaves -1 instead of 1.
    for (int tick = 1; tick <= 21; ++tick)
    {
        p.timerCallback();
        if (tick < 11)
            EXPECT_EQ (p.cubeStickers, stickers) << tick;
        if (tick < 21)
            EXPECT_NEAR (p.cubeSpin, tick / 21.0f, 1e-4f) << tick;
    }
    EXPECT_EQ (p.cubeSpin, -1.0f);
    EXPECT_NE (p.cubeStickers, stickers) << "new colours from the middle on";

    // Changed behind the page's back, as automation would do, so one tick must bring buttons and
    // boxes into line.
    set (ParamIds::eqType, 3.0f);
    set (ParamIds::compType, 4.0f);
    set (ParamIds::eqPhase, 2.0f);
    p.timerCallback();
    EXPECT_TRUE (p.modelButtons[3]->getToggleState());
    EXPECT_TRUE (p.compButtons[4]->getToggleState());
    EXPECT_TRUE (p.resolutionBox.isVisible());
    EXPECT_EQ (p.phaseBox.getSelectedId(), 3);

    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    p.timerCallback();
    p.graph.setSelectedBand (0);
    // The solo is a plain atomic in the processor and not a parameter, so no attachment reports it
    // and the button depends on the tick.
    processor.soloBand.store (0);
    p.timerCallback();
    EXPECT_TRUE (p.soloButton.getToggleState());
    processor.soloBand.store (-1);
    p.timerCallback();
    EXPECT_FALSE (p.soloButton.getToggleState());

    // The meter: up at once, down 30 % of the way a tick.
    set (ParamIds::rackOn, 1.0f);
    set (ParamIds::compAmt, 90.0f);
    set (ParamIds::compType, 1.0f);
    const auto loud = test::sineBuffer (2, 512, 200.0, 48000.0, 0.9f);
    for (int i = 0; i < 40; ++i)
    {
        // process() overwrites its block, so each pass gets a fresh copy. Forty blocks of 512
        // samples are about 0.43 s, time for the compressor to settle on the loud tone.
        auto block = loud;
        host.process (block);
    }
    // No audio runs after this, so the reading stays the same for both ticks below.
    const float reduction = processor.mixRack.getGainReduction();
    ASSERT_GT (reduction, 1.0f);
    p.gainReductionDb = 0.0f;
    p.timerCallback();
    EXPECT_EQ (p.gainReductionDb, reduction);
    // Falling covers 30 % of the distance per tick: 10 dB too high becomes 10 - 3 = 7.
    p.gainReductionDb = reduction + 10.0f;
    p.timerCallback();
    EXPECT_NEAR (p.gainReductionDb, reduction + 7.0f, 1e-3f);
}

//==============================================================================
TEST_F (MixPanelKeep, SavesTheMixByTheClockWithItsRack)
{
    auto& p = *page;
    // JUCE counts months from 0, so 2 is March and the name begins with 0314. The time is local,
    // so the expected name is the same in any time zone.
    p.clock = [] { return juce::Time (2026, 2, 14, 9, 15, 2, 0, true); };
    set (ParamIds::eqType, 2.0f);
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 3.0f, 1.0f));
    // Choosing a model through the parameter, unlike clicking its button, leaves the rack off. The
    // check on the saved rack below depends on that.
    ASSERT_EQ (value (ParamIds::rackOn), 0.0f);
    p.keepButton.onClick();

    const auto file = userPresetsFolder().getChildFile ("MIX 0314 091502.torvelin");
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("category"), "MY PRESETS");
    EXPECT_EQ (xml->getStringAttribute ("rack"), processor.getRackState()) << "the rack even while it is off";
    EXPECT_EQ (p.statusText, "Saved to MY PRESETS as MIX 0314 091502");

    // A file where the presets folder should be: nothing is written.
    userPresetsFolder().deleteRecursively();
    // A plain file with the folder's name makes it impossible to create the folder, on any
    // platform and without changing access rights.
    userPresetsFolder().replaceWithText ("not a folder");
    const auto before = processor.getRackState();
    p.keepButton.onClick();
    EXPECT_EQ (p.statusText, "Couldn't save the preset (is the Music folder writable?)");
    // A failed save may change the status line but not the rack the user was about to keep.
    EXPECT_EQ (processor.getRackState(), before);
    userPresetsFolder().deleteFile();
}
