/*
 * Checks the graph's two spectra: how a frame of samples becomes levels per bin, how levels fall,
 * when PRE disappears and which sample rate is used to place bins. Samples reach the graph either
 * pushed straight into the processor's scope or by playing blocks through the host. Each analysis
 * builds on the levels of the one before, so the order of pushes and analyses matters.
 */
#include "EqGraphRig.h"

//==============================================================================
TEST_F (EqGraphSpectra, ASineShowsInItsBinAndFallsAQuarterOfTheWayPerFrame)
{
    auto largestBin = [] (const std::array<float, EqGraph::numBins>& s) { return (int) (std::max_element (s.begin(), s.end()) - s.begin()); };
    auto analysed = [&] (float amp) {
        const auto sine = test::sineBuffer (1, 8192, 1000.0, 48000.0, amp);
        processor.scope.push (sine.getReadPointer (0), sine.getReadPointer (0), 8192);
        // A new graph for each level, since an old one would still hold the louder spectrum and
        // fall only part of the way.
        EqGraph g (processor);
        g.analyseSpectrum (processor.scope, g.postSpectrum);
        return g.postSpectrum;
    };
    const auto loud = analysed (0.5f);
    const auto quiet = analysed (0.05f);
    // A 4096-point transform at 48 kHz puts 1000 Hz at 1000 * 4096 / 48000 = 85.3, so bin 85 is
    // the nearest.
    EXPECT_EQ (largestBin (loud), 85);
    EXPECT_EQ (largestBin (quiet), 85);
    // A tenth of the amplitude is 20 dB less.
    EXPECT_NEAR (loud[85] - quiet[85], 20.0f, 0.5f);

    // Silence after the sine: a quarter of the way down per frame; a louder frame replaces at once.
    auto& g = *graph;
    const auto sine = test::sineBuffer (1, 8192, 1000.0, 48000.0, 0.5f);
    processor.scope.push (sine.getReadPointer (0), sine.getReadPointer (0), 8192);
    g.analyseSpectrum (processor.scope, g.postSpectrum);
    const float peak = g.postSpectrum[85];
    const auto silence = test::silentBuffer (1, 8192);
    processor.scope.push (silence.getReadPointer (0), silence.getReadPointer (0), 8192);
    g.analyseSpectrum (processor.scope, g.postSpectrum);
    // -120 dB is the floor. A peak of -10 dB, for example, would fall to -10 - 110 / 4 = -37.5 dB.
    EXPECT_NEAR (g.postSpectrum[85], peak + (-120.0f - peak) * 0.25f, 1.0e-3f);
    processor.scope.push (sine.getReadPointer (0), sine.getReadPointer (0), 8192);
    g.analyseSpectrum (processor.scope, g.postSpectrum);
    EXPECT_NEAR (g.postSpectrum[85], peak, 1.0e-3f);
}

TEST_F (EqGraphSpectra, PreFollowsTheEqualiserInputOnlyWhileItMovesAndPostFreezes)
{
    const auto noise = test::noiseBuffer (2, 512, 7, 0.3f);
    play (noise, 8);
    graph->refresh();
    ASSERT_TRUE (graph->preShown());
    EXPECT_GT (*std::max_element (graph->preSpectrum.begin(), graph->preSpectrum.end()), -60.0f);

    auto legendPre = [&] { return test::paintAlone (*graph).getPixelAt (73, 13); };
    const auto inset = currentPalette.inset;
    EXPECT_FALSE (test::near (legendPre(), inset, 8)) << "the PRE legend line";

    // The host stops calling: PRE stays for 14 more refreshes, then goes with its legend entry.
    const auto post = graph->postSpectrum;
    // Runs for ticks 1 to 14; the refresh after the loop is the one that reaches preShownTicks.
    for (int i = 1; i < EqGraph::preShownTicks; ++i)
    {
        graph->refresh();
        EXPECT_TRUE (graph->preShown()) << i;
    }
    graph->refresh();
    EXPECT_FALSE (graph->preShown());
    EXPECT_EQ (graph->postSpectrum, post) << "POST freezes at its last analysis";
    EXPECT_TRUE (test::near (legendPre(), inset, 2));

    // A single new block is enough to bring PRE back.
    play (noise);
    graph->refresh();
    EXPECT_TRUE (graph->preShown());
}

TEST_F (EqGraphSpectra, AZeroHertzHostRateDrawsAsFortyFourPointOneKilohertz)
{
    start (0.0);
    EXPECT_EQ (processor.scope.sampleRate.load(), 44100.0);
    EXPECT_EQ (graph->displaySampleRate(), 44100.0);

    // A rate that is not above 0, however it got there, reads as 44.1 kHz.
    for (double bad : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        // NaN compares false with everything, so it has to fall on the same side as 0 and the
        // negative rate.
        processor.scope.sampleRate.store (bad);
        EXPECT_EQ (graph->displaySampleRate(), 44100.0) << bad;
        for (float x = 0.0f; x <= 1.0f; x += 0.05f)
            EXPECT_TRUE (std::isfinite (graph->spectrumLevelAt (graph->postSpectrum, x))) << x;
    }

    // A rate so small that every bin index lies far past the table reads as silence.
    processor.scope.sampleRate.store (1.0e-30);
    // The drawn level is tilted by 3 dB per octave around 1 kHz. Half the width is 632 Hz, so the
    // floor of -120 dB reads as about -121.98 dB.
    EXPECT_FLOAT_EQ (graph->spectrumLevelAt (graph->postSpectrum, 0.5f), -120.0f + 3.0f * std::log2 (20.0f * std::pow (1000.0f, 0.5f) / 1000.0f));
}
