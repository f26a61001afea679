/*
 * Drives the equaliser graph with synthetic mouse and wheel events and checks what reaches the
 * processor: parameter values, the order of host notifications and gestures, the solo and the
 * selection. A test writes bands, calls refresh() so that the graph's settings match them, then
 * aims at the position handlePosition() gives for a band. A HostLog is created after the setup, so
 * that it holds only what the edit under test sends. The last test leaves the graph out and checks
 * how parameter writes treat values that are not finite.
 */
#include "EqGraphRig.h"

//==============================================================================
TEST_F (EqGraphEditing, DoubleClickOnEmptySpaceAddsTheBandUnderThePointer)
{
    struct Case
    {
        float x, y;
        int range;
        BandType type;
        float hz, gain;
    };
    const float x1k = graph->frequencyToX (1000.0f);
    // A height is 185 - dB / range * 174. The far left and right give cuts, with x = 1031 meaning
    // 20 * 1000^(1031 / 1032) = 19866.5 Hz. In between a bell is added: 0.9 dB above the line
    // snaps to 0, 28 dB is limited to 24, and -5 dB is kept.
    const Case cases[] = {
        { 0.0f, 185.0f, 18, BandType::lowCut, 20.0f, 0.0f },
        { 1031.0f, 185.0f, 18, BandType::highCut, 19866.5f, 0.0f },
        { x1k, 185.0f - 0.9f / 18.0f * 174.0f, 18, BandType::bell, 1000.0f, 0.0f },
        { x1k, 185.0f - 28.0f / 30.0f * 174.0f, 30, BandType::bell, 1000.0f, 24.0f },
        { x1k, 185.0f + 5.0f / 18.0f * 174.0f, 18, BandType::bell, 1000.0f, -5.0f },
    };
    for (const auto& c : cases)
    {
        // A default band is off, which frees slot 0 again, so each case adds its band there and
        // the checks can read band 0.
        writeBand (processor, 0, mix::EqBand {});
        graph->refresh();
        graph->dbRange = c.range;
        graph->mouseDoubleClick (mouse (*graph, { c.x, c.y }));
        EXPECT_EQ (bandValue (processor, 0, "On"), 1.0f) << c.x;
        EXPECT_EQ (bandValue (processor, 0, "Type"), (float) c.type) << c.x;
        EXPECT_NEAR (bandValue (processor, 0, "Hz"), c.hz, 0.2f) << c.x;
        EXPECT_NEAR (bandValue (processor, 0, "Gain"), c.gain, 0.02f) << c.x;
        EXPECT_EQ (graph->selectedBand, 0);
    }

    // The +24 dB band dragged further up reaches +30 dB (the drag clamp).
    writeBand (processor, 0, mix::EqBand {});
    graph->refresh();
    graph->dbRange = 30;
    const juce::Point<float> at { x1k, 185.0f - 28.0f / 30.0f * 174.0f };
    graph->mouseDoubleClick (mouse (*graph, at));
    // There is no refresh after the double-click, so the add itself has to update the graph's
    // settings. Otherwise the press below would miss the new handle.
    const auto handle = graph->handlePosition (graph->settings.bands[0]);
    graph->mouseDown (mouse (*graph, handle));
    // At a range of 30, 200 pixels are 200 / 174 * 30 = 34.5 dB. From 24 that would reach 58.5, so
    // the result shows the limit of 30.
    graph->mouseDrag (mouse (*graph, handle.translated (0.0f, -200.0f)));
    graph->mouseUp (mouse (*graph, handle.translated (0.0f, -200.0f)));
    EXPECT_EQ (bandValue (processor, 0, "Gain"), 30.0f);
}

TEST_F (EqGraphEditing, AnAddWritesEveryMemberInOrderThenTheModelAndTheRack)
{
    processor.setParameterPlain (ParamIds::eqType, 0.0f);
    processor.setParameterPlain (ParamIds::rackOn, 0.0f);
    int needsModel = 0;
    graph->onNeedsModel = [&] { ++needsModel; };
    // The start value is neither a band nor the -1 of no selection, so a callback that never came
    // would show.
    int announced = -5;
    graph->onBandSelected = [&] (int b) { announced = b; };
    writeBand (processor, 0, eqBand (BandType::bell, 500.0f, 3.0f, 2.0f));
    graph->refresh();

    HostLog log (processor);
    graph->mouseDoubleClick (mouse (*graph, { 700.0f, 185.0f }));
    // Band 1 is in use, so the add goes to band 2. Its On comes after its other members, so the
    // band is never on with only part of its settings written. The model is not in the list: with
    // the type at 0 the graph only calls onNeedsModel and leaves the choice to its owner.
    EXPECT_EQ (log.changes, juce::StringArray ({ "b2Type", "b2Hz", "b2Gain", "b2Q", "b2Slope", "b2St", "b2Dyn", "b2On", "rackOn" }));
    EXPECT_TRUE (log.gestures.isEmpty());
    EXPECT_EQ (needsModel, 1);
    EXPECT_EQ (bandValue (processor, 1, "On"), 1.0f);
    EXPECT_EQ (processor.rawParameter (ParamIds::rackOn)->load(), 1.0f);
    EXPECT_EQ (announced, 1);
}

TEST_F (EqGraphEditing, TwentyFourBandsLeaveNoRoomAndARemovalFreesItsSlot)
{
    // A factor of 1.3 puts the handles about 39 pixels apart, more than twice the hit radius of
    // 14, so each can be hit alone. At 0 dB they all lie on y = 185, which leaves (500, 60) empty.
    for (int b = 0; b < mix::numBands; ++b)
        writeBand (processor, b, eqBand (BandType::bell, 30.0f * std::pow (1.3f, (float) b), 0.0f, 1.0f));
    graph->refresh();
    juce::StringArray messages;
    graph->onMessage = [&] (const juce::String& m) { messages.add (m); };

    HostLog log (processor);
    graph->mouseDoubleClick (mouse (*graph, { 500.0f, 60.0f }));
    EXPECT_EQ (messages, juce::StringArray ("All 24 bands are in use: double-click one to remove it"));
    EXPECT_TRUE (log.changes.isEmpty());

    // A double-click on band 6's handle removes it and ends its solo; the next add reuses it.
    processor.soloBand.store (5);
    // Solo and selection count bands from 0, so 5 is the band whose parameters begin with b6.
    graph->setSelectedBand (5);
    const auto handle = graph->handlePosition (graph->settings.bands[5]);
    graph->mouseDoubleClick (mouse (*graph, handle));
    EXPECT_EQ (bandValue (processor, 5, "On"), 0.0f);
    EXPECT_EQ (processor.soloBand.load(), -1);
    EXPECT_EQ (graph->selectedBand, -1);
    EXPECT_EQ (bandValue (processor, 5, "Gain"), 0.0f) << "its other members stay";

    // Brings the freed slot into the graph's settings before the next add looks for one.
    graph->refresh();
    graph->mouseDoubleClick (mouse (*graph, { 500.0f, 60.0f }));
    EXPECT_EQ (bandValue (processor, 5, "On"), 1.0f);
    EXPECT_EQ (graph->selectedBand, 5);

    // Removing a band that is not soloed leaves the solo alone.
    processor.soloBand.store (2);
    graph->mouseDoubleClick (mouse (*graph, graph->handlePosition (graph->settings.bands[7])));
    EXPECT_EQ (processor.soloBand.load(), 2);
}

TEST_F (EqGraphEditing, ADragMovesTheBandInsideOneGesturePairAndShiftIsFine)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    const auto start = graph->handlePosition (graph->settings.bands[0]);

    struct Case
    {
        juce::ModifierKeys mods;
        // The factor on the pointer's travel: 1 for a plain drag, 0.2 with shift.
        float k;
    };
    for (const auto c : { Case { juce::ModifierKeys::leftButtonModifier, 1.0f },
                          Case { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier), 0.2f } })
    {
        // Puts the band back where the first round found it, so the handle position taken above is
        // right for both rounds.
        writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
        graph->refresh();
        HostLog log (processor);
        graph->mouseDown (mouse (*graph, start, c.mods));
        graph->mouseDrag (mouse (*graph, start.translated (100.0f, -58.0f), c.mods));
        graph->mouseUp (mouse (*graph, start.translated (100.0f, -58.0f), c.mods));

        // Both gestures open before either closes, so a host recording automation sees one move of
        // two parameters.
        EXPECT_EQ (log.gestures, juce::StringArray ({ "begin b1Hz", "begin b1Gain", "end b1Hz", "end b1Gain" }));
        EXPECT_EQ (log.changes, juce::StringArray ({ "b1Hz", "b1Gain" }));
        // 100 pixels multiply the frequency by 1000^(100 / 1032) = 1.953, giving 1953 Hz, or about
        // 1143 Hz with shift. The 58 pixels upwards are 58 / 174 * 18 = 6 dB, or 1.2 dB with
        // shift.
        EXPECT_NEAR (bandValue (processor, 0, "Hz"), 1000.0f * std::pow (1000.0f, 100.0f * c.k / 1032.0f), 0.2f) << c.k;
        EXPECT_NEAR (bandValue (processor, 0, "Gain"), 6.0f * c.k, 0.02f) << c.k;
        EXPECT_EQ (graph->dragBand, -1);
    }

    // The frequency stops at 10 Hz and 22 kHz; a cut type moves in frequency only.
    auto cut = eqBand (BandType::highCut, 8000.0f, 0.0f, 1.0f);
    writeBand (processor, 0, cut);
    graph->refresh();
    const auto cutHandle = graph->handlePosition (graph->settings.bands[0]);
    HostLog log (processor);
    graph->mouseDown (mouse (*graph, cutHandle));
    // The 40 pixels downwards would change the gain of a bell. Here the log must show no b1Gain.
    graph->mouseDrag (mouse (*graph, cutHandle.translated (5000.0f, 40.0f)));
    EXPECT_EQ (bandValue (processor, 0, "Hz"), 22000.0f);
    graph->mouseDrag (mouse (*graph, cutHandle.translated (-5000.0f, 40.0f)));
    EXPECT_EQ (bandValue (processor, 0, "Hz"), 10.0f);
    graph->mouseUp (mouse (*graph, cutHandle));
    // One entry for each drag event. The release back at the handle's old place writes nothing.
    EXPECT_EQ (log.changes, juce::StringArray ({ "b1Hz", "b1Hz" }));
}

TEST_F (EqGraphEditing, TheGraphDeletedMidDragEndsBothGestures)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    // The log listens to the processor, which outlives the graph, so it still hears what the
    // graph's destructor sends.
    HostLog log (processor);
    const auto at = graph->handlePosition (graph->settings.bands[0]);
    graph->mouseDown (mouse (*graph, at));
    graph->mouseDrag (mouse (*graph, at.translated (10.0f, 10.0f)));
    // Without the two ends the host would be left with gestures open on parameters that nobody is
    // moving.
    graph.reset();
    EXPECT_EQ (log.gestures, juce::StringArray ({ "begin b1Hz", "begin b1Gain", "end b1Hz", "end b1Gain" }));
}

TEST_F (EqGraphEditing, HandlesAreHitWithinFourteenPixelsAndOnlyANearerLaterBandWins)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    const auto h = graph->handlePosition (graph->settings.bands[0]);
    EXPECT_EQ (graph->bandAt (h.translated (13.9f, 0.0f)), 0);
    // The distance has to be less than 14, so exactly 14 is already a miss.
    EXPECT_EQ (graph->bandAt (h.translated (0.0f, 14.0f)), -1);

    // Two bands at the same spot: the first keeps it; a later one wins only when strictly nearer.
    writeBand (processor, 1, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    EXPECT_EQ (graph->bandAt (h), 0);
    EXPECT_EQ (graph->bandAt (h.translated (10.0f, 0.0f)), 0);
    writeBand (processor, 1, eqBand (BandType::bell, 1040.0f, 0.0f, 1.0f));
    graph->refresh();
    // 1040 Hz lies 1032 * log10 (1.04) / 3 = 5.9 pixels right of 1000 Hz. The pointer at 10 is
    // then 4.1 from band 1 and 10 from band 0. Both are within reach, and the nearer one wins.
    EXPECT_EQ (graph->bandAt (h.translated (10.0f, 0.0f)), 1);

    // Bands that are off cannot be hit.
    processor.setParameterPlain ("b1On", 0.0f);
    processor.setParameterPlain ("b2On", 0.0f);
    graph->refresh();
    EXPECT_EQ (graph->bandAt (h), -1);
}

TEST_F (EqGraphEditing, TheWheelStepsSlopeOrWidthWithinTheirLimits)
{
    struct Case
    {
        BandType type;
        int slope;
        float q, dx, dy;
        const char* member;
        float expected;
    };
    // A cut moves its slope by one step whatever the size of the movement, and stays within 0 to
    // 8. With no vertical part, a horizontal movement counts with its sign turned, so 0.7 takes 3
    // down to 2. Other types multiply Q by exp (1.2 * dy), kept within 0.1 to 18: 17 * exp (2.4)
    // stops at 18. A flat tilt ignores the wheel.
    const Case cases[] = {
        { BandType::lowCut, 8, 1.0f, 0.0f, 0.5f, "Slope", 8.0f },
        { BandType::lowCut, 0, 1.0f, 0.0f, -0.5f, "Slope", 0.0f },
        { BandType::highCut, 3, 1.0f, 0.0f, 0.5f, "Slope", 4.0f },
        { BandType::highCut, 3, 1.0f, 0.7f, 0.0f, "Slope", 2.0f },
        { BandType::bell, 1, 1.0f, 0.0f, 0.5f, "Q", std::exp (0.6f) },
        { BandType::bell, 1, 17.0f, 0.0f, 2.0f, "Q", 18.0f },
        { BandType::notch, 1, 0.12f, 0.0f, -2.0f, "Q", 0.1f },
        { BandType::flatTilt, 1, 2.0f, 0.0f, 1.0f, "Q", 2.0f },
    };
    for (const auto& c : cases)
    {
        auto band = eqBand (c.type, 1000.0f, 0.0f, c.q);
        band.slope = c.slope;
        writeBand (processor, 0, band);
        graph->refresh();
        graph->mouseWheelMove (mouse (*graph, graph->handlePosition (graph->settings.bands[0]), {}), wheel (c.dx, c.dy));
        EXPECT_NEAR (bandValue (processor, 0, c.member), c.expected, 1.0e-3f) << (int) c.type << " " << c.dy;
    }

    // Off the handles the selected band is the target; nothing without one.
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    // No band is selected yet and the pointer is far from the handle at (584, 185), so this turn
    // has no target.
    graph->mouseWheelMove (mouse (*graph, { 100.0f, 300.0f }, {}), wheel (0.0f, 0.5f));
    EXPECT_FLOAT_EQ (bandValue (processor, 0, "Q"), 1.0f);
    graph->setSelectedBand (0);
    graph->mouseWheelMove (mouse (*graph, { 100.0f, 300.0f }, {}), wheel (0.0f, 0.5f));
    EXPECT_NEAR (bandValue (processor, 0, "Q"), std::exp (0.6f), 1.0e-3f);
}

TEST_F (EqGraphEditing, TheRangeButtonCyclesOnAnyButtonAndClicksSelect)
{
    const juce::ModifierKeys buttons[] = { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier,
                                           juce::ModifierKeys::middleButtonModifier, juce::ModifierKeys::leftButtonModifier };
    // From the initial 18 the order is 30, 6, 12 and back to 18, whichever mouse button is used.
    const int expected[] = { 30, 6, 12, 18 };
    for (int i = 0; i < 4; ++i)
    {
        graph->mouseDown (mouse (*graph, { 1032.0f - 74.0f, 8.0f }, buttons[i]));
        EXPECT_EQ (graph->dbRange, expected[i]) << i;
    }
    graph->mouseDown (mouse (*graph, { 1032.0f - 10.0f, 8.0f }));
    graph->mouseDown (mouse (*graph, { 1032.0f - 74.0f, 26.0f }));
    EXPECT_EQ (graph->dbRange, 18) << "the button ends before w - 10 and y = 26";

    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    graph->mouseDown (mouse (*graph, graph->handlePosition (graph->settings.bands[0])));
    // Ends the drag that the press on the handle began, so that the next presses start from rest.
    graph->mouseUp (mouse (*graph, {}));
    EXPECT_EQ (graph->selectedBand, 0);
    graph->mouseDown (mouse (*graph, { 100.0f, 300.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (graph->selectedBand, 0) << "a right click on empty space changes nothing";
    // The call returns true only if it had a menu to close, so false shows that none was opened.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    graph->mouseDown (mouse (*graph, { 100.0f, 300.0f }));
    EXPECT_EQ (graph->selectedBand, -1);
}

//==============================================================================
TEST (ParameterWrites, NonFiniteValuesLeaveTheParameterAndTheHostUntouched)
{
    test::HostHarness host;
    auto& processor = *host.processor;
    processor.setParameterPlain ("b1Gain", 5.0f);
    HostLog log (processor);
    // Infinity must be refused, not limited to the top of the range as the finite 40 is further
    // down.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        processor.setParameterPlain ("b1Gain", bad);
        // Takes the id as a juce::String and the value as a double. Only the empty log below shows
        // that this write was refused.
        processor.setParameterPlain (juce::String ("rackOn"), (double) bad);
        EXPECT_EQ (processor.rawParameter ("b1Gain")->load(), 5.0f) << bad;
    }
    EXPECT_TRUE (log.changes.isEmpty());

    processor.setParameterPlain ("b1Gain", 40.0f);
    EXPECT_EQ (processor.rawParameter ("b1Gain")->load(), 30.0f) << "finite values still snap to the range";
    EXPECT_EQ (log.changes, juce::StringArray ("b1Gain"));
}
