/*
 * Checks what the equaliser graph paints by comparing single pixels, regions and texts with values
 * worked out by hand. A test writes bands or parameters into the processor, calls refresh so that
 * the graph takes them over, then paints the graph alone into an image or asks it for a position
 * or a text. The coordinates assume the rig's 1032 x 370 graph and, where a test does not set
 * dbRange, a range of 18 dB, so a change to either moves the expected pixels.
 */
#include "EqGraphRig.h"

//==============================================================================
TEST_F (EqGraphPicture, FrameGridsSwatchHandleAndHaloSitWhereTheyAreDrawn)
{
    const auto& pal = currentPalette;
    graph->refresh();
    auto image = test::paintAlone (*graph);
    test::expectNear (image.getPixelAt (60, 40), 0xff15151c, 0, "inset");
    EXPECT_EQ (pal.inset.getARGB(), 0xff15151cu);
    // No band is on yet, so the bare grid line must show here; a combined curve at 0 dB would
    // cover it. The next row follows from 185 - 6 / 18 * 174 = 127.
    test::expectNear (image.getPixelAt (300, 185), test::over (pal.inset, pal.dimText, 128).getARGB(), 2, "0 dB row");
    test::expectNear (image.getPixelAt (300, 127), test::over (pal.inset, pal.outline, 204).getARGB(), 2, "+6 dB row");
    test::expectNear (image.getPixelAt (17, 13), test::over (pal.inset, pal.text, 89).getARGB(), 2, "POST swatch");

    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 6.0f, 1.0f));
    graph->refresh();
    graph->setSelectedBand (0);
    image = test::paintAlone (*graph);
    // 1000 Hz at +6 dB puts the handle's centre at (584.4, 127), so this pixel is 7 above it and
    // still has band 1's colour.
    EXPECT_EQ (image.getPixelAt (584, 120).getARGB(), 0xff35d6b4u);
    // About 14 pixels from the centre: outside the handle, but inside the halo that solo adds.
    test::expectNear (image.getPixelAt (570, 124), pal.inset.getARGB(), 0, "no halo without solo");

    // No refresh follows, so the painting itself has to pick up the solo.
    processor.soloBand.store (0);
    image = test::paintAlone (*graph);
    test::expectNear (image.getPixelAt (570, 124), test::over (pal.inset, pal.accent3, 89).getARGB(), 2, "solo halo");
}

TEST_F (EqGraphPicture, StereoLetterAndTwoDigitNumbersFitBesideAndInTheHandle)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    // Index 11 is band 12, which gives the handle a two-digit number. 300 Hz at 0 dB puts it at
    // about (404.6, 185).
    writeBand (processor, 11, eqBand (BandType::bell, 300.0f, 0.0f, 1.0f));
    graph->refresh();
    const auto stereo = test::paintAlone (*graph);
    writeBand (processor, 11, eqBand (BandType::bell, 300.0f, 0.0f, 1.0f, mix::StereoMode::mid));
    graph->refresh();
    const auto mid = test::paintAlone (*graph);
    const auto pos = graph->handlePosition (graph->settings.bands[11]);
    // Roughly x 412 to 427 and y 169 to 180. Rounding outwards keeps partly covered edge pixels in
    // the comparison.
    const auto letterArea = juce::Rectangle<float> (pos.x + 7.5f, pos.y - 15.5f, 14.0f, 10.0f).getSmallestIntegerContainer();
    EXPECT_FALSE (test::sameRegion (stereo, mid, letterArea)) << "M right of the handle";
    // Cuts off the top 195 rows; below them the stereo mode must not change a pixel.
    EXPECT_TRUE (test::sameRegion (stereo, mid, juce::Rectangle<int> (0, 0, 1032, 370).withTrimmedTop ((int) pos.y + 10)));

    for (int theme : { themeArcade, themeVector, themeSlate })
    {
        test::ThemeScope scope (theme);
        // 24 is the highest band number, measured here under each of the three themes.
        EXPECT_LE (compat::stringWidth (themedFont (11.0f, juce::Font::bold), "24"), 15.0f) << theme;
    }
}

TEST_F (EqGraphPicture, HintsSayWhatToDoFirst)
{
    processor.setParameterPlain (ParamIds::eqType, 0.0f);
    graph->refresh();
    const auto off = test::paintAlone (*graph);
    test::expectNear (off.getPixelAt (17, 13), currentPalette.inset.getARGB(), 0, "no legend with the model OFF");
    EXPECT_EQ (graph->hintText(), "Pick an EQ model below, or double-click here to add a band");

    processor.setParameterPlain (ParamIds::eqType, 2.0f);
    graph->refresh();
    EXPECT_EQ (graph->hintText(),
               "Double-click to add a band. Drag it, scroll for width (Q), right-click for type, slope, L/R/M/S, solo");

    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 6.0f, 1.0f));
    graph->refresh();
    EXPECT_EQ (graph->hintText(), "");
    processor.setParameterPlain (ParamIds::eqType, 0.0f);
    graph->refresh();
    EXPECT_EQ (graph->hintText(), "Pick an EQ model below, or double-click here to add a band") << "bands on, but no model";
}

TEST_F (EqGraphPicture, RackOffDimsTheTotalAndDropsLegendPreAndLiveCurve)
{
    auto band = eqBand (BandType::bell, 1000.0f, 6.0f, 1.0f);
    band.dynamic = true;
    writeBand (processor, 0, band);
    play (test::noiseBuffer (2, 512, 3, 0.3f), 8);
    // Stored after the blocks have run, so that refresh reads this gain and not one left by the
    // processing.
    processor.mixRack.getEqualiser().dynamicGains[0].store (-5.0f);
    graph->refresh();
    ASSERT_TRUE (graph->preShown());
    ASSERT_TRUE (graph->dynamicActive);

    // What PRE and the live curve add, with the rack on and off.
    auto withAndWithout = [&] {
        const auto full = test::paintAlone (*graph);
        const auto keptPre = graph->preStaleTicks;
        const bool keptLive = graph->dynamicActive;
        // Both fields are set by hand and put back without a refresh, which would work them out
        // again. 1000 ticks is far past preShownTicks, so PRE counts as gone.
        graph->preStaleTicks = 1000;
        graph->dynamicActive = false;
        const auto bare = test::paintAlone (*graph);
        graph->preStaleTicks = keptPre;
        graph->dynamicActive = keptLive;
        return std::pair { full, bare };
    };
    const auto [onFull, onBare] = withAndWithout();
    EXPECT_FALSE (test::samePixels (onFull, onBare));

    processor.setParameterPlain (ParamIds::rackOn, 0.0f);
    // Painted without a refresh: the rack state must act on the picture even while the graph still
    // holds PRE and a live gain.
    const auto [offFull, offBare] = withAndWithout();
    EXPECT_TRUE (test::samePixels (offFull, offBare)) << "no PRE, no live curve with the rack off";
    test::expectNear (offFull.getPixelAt (17, 13), currentPalette.inset.getARGB(), 0, "no legend");

    // The combined curve far from the band (0 dB, under the 0 dB row) is dimmer with the rack off.
    const auto brightness = [] (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };
    // x = 60 is about 30 Hz, far below the 1 kHz bell. Both pictures are the bare ones, so PRE
    // cannot add to the brightness.
    EXPECT_GT (brightness (onBare.getPixelAt (60, 185)), brightness (offBare.getPixelAt (60, 185)) + 60);
}

TEST_F (EqGraphPicture, GainsBeyondTheRangePinTheirHandle)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 12.0f, 1.0f));
    graph->refresh();
    graph->dbRange = 6;
    // 12 dB is twice the range, but the ratio stops at 1.17: y = 185 - 203.58 = -18.58. With a
    // range of 12 the ratio is 1 and y is 11.
    EXPECT_FLOAT_EQ (graph->handlePosition (graph->settings.bands[0]).y, 185.0f - 1.17f * 174.0f);
    graph->dbRange = 12;
    EXPECT_FLOAT_EQ (graph->handlePosition (graph->settings.bands[0]).y, 11.0f);
}

TEST_F (EqGraphPicture, ReadOutNamesTheBand)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 6.0f, 1.0f));
    auto dynamic = eqBand (BandType::bell, 2500.0f, -3.0f, 2.0f);
    dynamic.dynamic = true;
    writeBand (processor, 1, dynamic);
    auto cut = eqBand (BandType::lowCut, 80.0f, 0.0f, 1.0f);
    // Slope step 3 reads as 24 dB/oct. A cut's text has no gain or Q, and a flat tilt's has no Q.
    cut.slope = 3;
    writeBand (processor, 2, cut);
    writeBand (processor, 3, eqBand (BandType::flatTilt, 700.0f, 2.0f, 1.0f));
    graph->refresh();
    EXPECT_EQ (graph->readoutText (0), "BELL  1.00 kHz  +6.0 dB  Q 1.00");
    EXPECT_EQ (graph->readoutText (1), "BELL  2.50 kHz  -3.0 dB  Q 2.00  DYN -6.0 @ -30");
    EXPECT_EQ (graph->readoutText (2), "LOW CUT  80 Hz  24 dB/oct");
    EXPECT_EQ (graph->readoutText (3), "FLAT TILT  700 Hz  +2.0 dB");

    // "b2" is the band at index 1. A whole threshold is written without decimals, a broken one
    // with its half.
    processor.setParameterPlain ("b2Thr", -30.5f);
    graph->refresh();
    EXPECT_TRUE (graph->readoutText (1).endsWith ("DYN -6.0 @ -30.5")) << graph->readoutText (1);

    // Hovering shows the box; it stays inside the graph.
    graph->hoverBand = 0;
    const auto shown = test::paintAlone (*graph);
    graph->hoverBand = -1;
    const auto hidden = test::paintAlone (*graph);
    // The region ends 17 pixels above the handle's centre at y = 127.
    EXPECT_FALSE (test::sameRegion (shown, hidden, { 500, 80, 170, 30 }));
}
