/*
 * Checks what the equaliser graph computes for drawing: pixel positions, texts and colours, the
 * band and total curves, and the live dynamic curve. The tests write parameters to the processor,
 * call refresh() and read the graph's fields directly, so a refresh has to stand between a write
 * and a check that depends on it. Live gains also need a block played first, because the graph
 * shows them only while audio runs. The pixel numbers hold for a width of 1032 with 0 dB at y =
 * 185 and a range of 18 dB.
 */
#include "EqGraphRig.h"

//==============================================================================
TEST_F (GraphRig, MapsFrequencyGainTextAndColourAsDrawn)
{
    auto& g = *graph;
    // The axis is logarithmic, with 20 Hz to 20 kHz over 1032 pixels: x = 1032 * log10 (hz / 20) /
    // 3. For 100 Hz that is 1032 * 0.699 / 3 = 240.4.
    const std::pair<float, float> xs[] = { { 20.0f, 0.0f }, { 50.0f, 136.9f }, { 100.0f, 240.4f }, { 1000.0f, 584.4f }, { 20000.0f, 1032.0f } };
    for (const auto& [hz, x] : xs)
        EXPECT_NEAR (g.frequencyToX (hz), x, 0.05f) << hz;
    // Lower frequencies are held at 10 Hz, which lies left of the graph at a negative x.
    EXPECT_FLOAT_EQ (g.frequencyToX (5.0f), g.frequencyToX (10.0f));

    // The range of 18 dB takes 174 pixels, so 6 dB lies 58 above the zero line: 185 - 58 = 127.
    const std::pair<float, float> ys[] = { { 18.0f, 11.0f }, { 6.0f, 127.0f }, { 0.0f, 185.0f }, { -6.0f, 243.0f } };
    for (const auto& [db, y] : ys)
        EXPECT_NEAR (g.gainToY (db), y, 1.0e-3f) << db;
    // A gain beyond the range still rises past the 18 dB position, but stops at 1.17 times the
    // range, 21.06 dB here.
    EXPECT_FLOAT_EQ (g.gainToY (30.0f), g.gainToY (1.17f * 18.0f));
    EXPECT_LT (g.gainToY (30.0f), g.gainToY (18.0f));

    // The number of decimals follows the frequency before rounding: 9999 Hz still gets two and
    // reads 10.00 kHz, while 10000 Hz gets one.
    const std::pair<float, const char*> texts[] = { { 440.0f, "440 Hz" }, { 1000.0f, "1.00 kHz" }, { 9999.0f, "10.00 kHz" },
                                                    { 10000.0f, "10.0 kHz" }, { 12500.0f, "12.5 kHz" } };
    for (const auto& [hz, text] : texts)
        EXPECT_EQ (EqGraph::formatFrequency (hz), text);

    const juce::uint32 fixed[] = { 0xff35d6b4, 0xffe8b84a, 0xff8e73ff, 0xffff5fd2, 0xff3da9ff, 0xffd2672e, 0xffb6ff5f, 0xffe3264f };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (EqGraph::bandColour (i).getARGB(), fixed[i]) << i;
    EXPECT_EQ (EqGraph::bandColour (-1).getARGB(), 0xff35d6b4u);
    const auto eighth = EqGraph::bandColour (8);
    // Index 8 is past the fixed colours. The tolerances leave room for the rounding to 8-bit
    // channels.
    EXPECT_NEAR (eighth.getHue(), 0.074272f, 0.004f);
    EXPECT_NEAR (eighth.getSaturation(), 0.62f, 0.01f);
    EXPECT_NEAR (eighth.getBrightness(), 0.97f, 0.01f);
    EXPECT_EQ (eighth.getAlpha(), 255);
}

//==============================================================================
TEST_F (EqGraphCurves, ABellPeaksAtItsGainAndTheTotalIsTheSumOfTheRows)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 6.0f, 1.0f));
    writeBand (processor, 3, eqBand (BandType::highShelf, 5000.0f, -4.0f, 0.7f));
    graph->refresh();

    const auto& bell = graph->bandCurves[0];
    EXPECT_NEAR (*std::max_element (bell.begin(), bell.end()), 6.0f, 0.1f);
    // Point j lies at 20 * 1000^(j / 219) Hz, so 1 kHz falls at 219 * log10 (50) / 3 = 124.03.
    EXPECT_NEAR (argmax (bell), 124, 1);
    for (int j = 0; j < EqGraph::numPoints; ++j)
        EXPECT_NEAR (graph->totalCurve[(size_t) j], bell[(size_t) j] + graph->bandCurves[3][(size_t) j], 1.0e-4f);
    for (float v : graph->bandCurves[5])
        EXPECT_EQ (v, 0.0f) << "an off band has an empty row";

    // Model OFF is drawn as CLEAN.
    const auto clean = graph->bandCurves;
    processor.setParameterPlain (ParamIds::eqType, 0.0f);
    graph->refresh();
    EXPECT_EQ (graph->bandCurves, clean);
}

TEST_F (EqGraphCurves, RebuildsExactlyWhenTheDesignOrABandChanges)
{
    writeBand (processor, 0, eqBand (BandType::highShelf, 12000.0f, 8.0f, 0.7f));
    graph->refresh();
    EXPECT_EQ (graph->rebuildCount, 1);
    const auto zeroLatency = graph->bandCurves[0];

    graph->refresh();
    processor.setParameterPlain (ParamIds::eqOut, 3.0f);
    graph->refresh();
    EXPECT_EQ (graph->rebuildCount, 1) << "unchanged settings and the output gain need no rebuild";

    processor.setParameterPlain (ParamIds::eqPhase, 1.0f);
    graph->refresh();
    EXPECT_EQ (graph->rebuildCount, 2);
    float largest = 0.0f;
    // Point 200 lies near 11 kHz, so only the top of the curve is compared.
    for (int j = 200; j < EqGraph::numPoints; ++j)
        largest = std::max (largest, std::abs (graph->bandCurves[0][(size_t) j] - zeroLatency[(size_t) j]));
    EXPECT_GT (largest, 0.05f) << "digital and analog responses part near the top";

    processor.setParameterPlain ("b1Q", 1.4f);
    graph->refresh();
    EXPECT_EQ (graph->rebuildCount, 3);
}

TEST_F (EqGraphCurves, HoldsTheirValueAboveAlmostHalfTheRate)
{
    struct Case
    {
        // The limit is 0.49 times the rate, with the rate taken as 22050 at least: 0.49 * 32000 =
        // 15680, and 0.49 * 22050 = 10804.5 for 16000. At 44100 it is 21609, above the last point
        // at 20 kHz, so 30000 here means that no point is held.
        double rate, heldAbove;
    };
    for (const auto c : { Case { 32000.0, 15680.0 }, Case { 16000.0, 10804.5 }, Case { 44100.0, 30000.0 } })
    {
        start (c.rate);
        writeBand (processor, 0, eqBand (BandType::bell, 9000.0f, 9.0f, 0.5f));
        graph->refresh();
        const auto& row = graph->bandCurves[0];
        for (int j = 150; j < EqGraph::numPoints; ++j)
        {
            const double f = 20.0 * std::pow (1000.0, j / 219.0);
            // The first point past the limit already equals its neighbour, so the held value is
            // that of the last point below the limit, not the response at the limit itself. At 32
            // kHz, points from 212 on repeat point 211, near 15540 Hz.
            if (f > c.heldAbove)
                EXPECT_EQ (row[(size_t) j], row[(size_t) j - 1]) << c.rate << " " << f;
            else
                EXPECT_NE (row[(size_t) j], row[(size_t) j - 1]) << c.rate << " " << f;
        }
    }

    // Below 22,050 Hz the curves are those of 22,050 Hz.
    start (16000.0);
    writeBand (processor, 0, eqBand (BandType::bell, 9000.0f, 9.0f, 0.5f));
    graph->refresh();
    const auto at16k = graph->bandCurves[0];
    start (22050.0);
    graph->refresh();
    EXPECT_EQ (graph->bandCurves[0], at16k);
}

TEST_F (EqGraphCurves, GainScaleShapesTheCurveButNotTheHandle)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 10.0f, 1.0f));
    struct Case
    {
        float scale, peak;
    };
    for (const auto c : { Case { 50.0f, 5.0f }, Case { -100.0f, -10.0f } })
    {
        processor.setParameterPlain (ParamIds::eqScale, c.scale);
        graph->refresh();
        const auto& row = graph->bandCurves[0];
        // A scale of -100 turns the +10 dB bell into a dip, so its extreme is the row's minimum.
        const float extreme = c.peak > 0 ? *std::max_element (row.begin(), row.end()) : *std::min_element (row.begin(), row.end());
        EXPECT_NEAR (extreme, c.peak, 0.15f) << c.scale;
        EXPECT_NEAR (graph->totalCurve[124], row[124], 1.0e-5f);
        EXPECT_FLOAT_EQ (graph->handlePosition (graph->settings.bands[0]).y, graph->gainToY (10.0f)) << c.scale;
        EXPECT_TRUE (graph->readoutText (0).contains ("+10.0 dB")) << graph->readoutText (0);
    }
}

//==============================================================================
TEST_F (EqGraphCurves, LiveDynamicsShowOnlyWhileTheEqualiserRuns)
{
    auto band = eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f);
    band.dynamic = true;
    writeBand (processor, 0, band);
    auto& gains = processor.mixRack.getEqualiser().dynamicGains;
    const auto quiet = test::silentBuffer (2, 512);

    play (quiet);
    // The gain is stored after the block so that the next refresh reads this value. The band's own
    // gain is 0 dB, so the whole -4 dB comes from the dynamics.
    gains[0].store (-4.0f);
    graph->refresh();
    EXPECT_TRUE (graph->dynamicActive);
    EXPECT_NEAR (graph->dynamicTotalCurve[124] - graph->totalCurve[124], -4.0f, 0.1f);
    EXPECT_NEAR (graph->dynamicTotalCurve[10], graph->totalCurve[10], 0.05f) << "far from the band nothing moves";
    EXPECT_FLOAT_EQ (graph->liveDynamicDb[0], -4.0f);

    play (quiet);
    gains[0].store (-0.04f);
    graph->refresh();
    EXPECT_FALSE (graph->dynamicActive) << "below 0.05 dB counts as still";

    // The equaliser stops: its last gain stays published, but the band is drawn still.
    play (quiet);
    gains[0].store (-4.0f);
    graph->refresh();
    EXPECT_TRUE (graph->dynamicActive);
    // No block is played between these refreshes, and that is how the graph finds that the
    // equaliser has stopped: the stored -4 dB is unchanged.
    for (int i = 0; i < EqGraph::preShownTicks; ++i)
        graph->refresh();
    EXPECT_FALSE (graph->dynamicActive);
    EXPECT_EQ (graph->liveDynamicDb[0], 0.0f) << "no stalk";
    EXPECT_EQ (graph->dynamicTotalCurve, graph->totalCurve);

    play (quiet);
    gains[0].store (-4.0f);
    graph->refresh();
    EXPECT_TRUE (graph->dynamicActive);
}
