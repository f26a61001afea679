/*
 * Tests the equaliser graph against a real processor, from the mapping of frequency and gain to
 * pixels through curves, spectra and painting to mouse edits and the band menu. Input goes in as
 * parameters, played blocks or direct calls of the mouse methods; refresh then brings the graph's
 * settings, curves and spectra up to date. Edits are read back from the parameters, and a listener
 * records what a host would be told. Many expected numbers rest on a 1032 x 370 graph with a range
 * of 18 dB, and tests that need another range set it after refresh.
 */
#include "support/EditorRig.h"
#include "support/EqBands.h"
#include "support/EqGraphFixture.h"
#include "support/HostHarness.h"
#include "support/ImageProbe.h"
#include "support/NativeWindow.h"
#include "support/PaintRig.h"
#include "support/TestSignals.h"
#include "support/ThemeChecks.h"

#include "editor/theme/ThemeFonts.h"
#include "panels/EqGraph.h"
#include "platform/JuceCompat.h"
#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace torvelin;
using mix::BandType;
using mix::EqGraph;
using test::eqBand;
using test::writeBand;

namespace
{
    // Reads the stored value in plain units, not the normalised 0 to 1. The band index is raised
    // by one for the ID, so band 1 with "Hz" reads "b2Hz".
    float bandValue (TorvelinProcessor& p, int b, const char* suffix)
    {
        return p.rawParameter ("b" + juce::String (b + 1) + suffix)->load();
    }

    // The event goes straight to a component's method, so no window or real pointer is needed.
    // Double-clicks made this way also carry a click count of 1, and the press position stays at
    // (0, 0) unless it is passed in.
    juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                            juce::Point<float> down = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, down, now, 1, false);
    }

    juce::MouseWheelDetails wheel (float dx, float dy)
    {
        // Value initialisation matters: the struct also has reversed, smooth and inertial flags
        // that would otherwise be undefined.
        juce::MouseWheelDetails w {};
        w.deltaX = dx;
        w.deltaY = dy;
        return w;
    }

    // What a host hears: every value change and gesture, by parameter ID, in order.
    struct HostLog : juce::AudioProcessorListener
    {
        juce::AudioProcessor& processor;
        // Values are not kept, only IDs; a test that needs a value reads the parameter. Changes
        // and gestures are logged apart, so their order relative to each other is lost.
        juce::StringArray changes, gestures;

        // Registration lasts exactly as long as the log, so a test creates it after its set-up
        // writes to keep those out. It holds a plain reference, and the processor must still exist
        // when the log is destroyed.
        explicit HostLog (juce::AudioProcessor& p) : processor (p) { p.addListener (this); }
        ~HostLog() override { processor.removeListener (this); }

        juce::String idOf (int index) const
        {
            // The cast is unchecked and relies on the processor's parameters all having a string
            // ID.
            return static_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index])->paramID;
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { changes.add (idOf (i)); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { gestures.add ("begin " + idOf (i)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { gestures.add ("end " + idOf (i)); }
    };

    // A prepared processor with the rack on and the CLEAN model, and a graph of the page's size.
    struct GraphRig : ::testing::Test
    {
        // Member order is part of the design: the graph is declared last and destroyed first,
        // while the processor it refers to is still there.
        test::HostHarness host;
        TorvelinProcessor& processor = *host.processor;
        std::unique_ptr<EqGraph> graph;

        void SetUp() override { start (48000.0); }

        // Tests call this again to change the rate. Parameters written earlier survive it, apart
        // from the two set here, but the graph is replaced.
        void start (double rate)
        {
            host.prepare (rate, 512);
            processor.setParameterPlain (ParamIds::rackOn, 1.0f);
            processor.setParameterPlain (ParamIds::eqType, 4.0f);
            remakeGraph();
        }

        void remakeGraph()
        {
            // The new graph has not been refreshed, so its curves and settings are not yet those
            // of the processor.
            graph = std::make_unique<EqGraph> (processor);
            graph->setSize (1032, 370);
        }

        void play (const juce::AudioBuffer<float>& source, int blocks = 1)
        {
            for (int i = 0; i < blocks; ++i)
            {
                // Processing overwrites its buffer, so without the copy the second block would be
                // the output of the first.
                auto b = source;
                host.process (b);
            }
        }

        int argmax (const std::array<float, EqGraph::numPoints>& row) const
        {
            // For equal maxima this gives the first index.
            return (int) (std::max_element (row.begin(), row.end()) - row.begin());
        }
    };

    using EqGraphCurves = GraphRig;
    using EqGraphSpectra = GraphRig;
    using EqGraphPicture = GraphRig;
    using EqGraphEditing = GraphRig;
    using EqGraphMenu = GraphRig;
}

//==============================================================================
TEST_F (GraphRig, MapsFrequencyGainTextAndColourAsDrawn)
{
    auto& g = *graph;
    // x = 1032 * log10 (hz / 20) / 3, as 20 Hz to 20 kHz spans three decades. For 50 Hz that is
    // 1032 * 0.1326 = 136.9.
    const std::pair<float, float> xs[] = { { 20.0f, 0.0f }, { 50.0f, 136.9f }, { 100.0f, 240.4f }, { 1000.0f, 584.4f }, { 20000.0f, 1032.0f } };
    for (const auto& [hz, x] : xs)
        EXPECT_NEAR (g.frequencyToX (hz), x, 0.05f) << hz;
    // Frequencies stop at 10 Hz, half an octave-pair's start below the visible 20 Hz, so x can be
    // negative: about -103.5 at the stop.
    EXPECT_FLOAT_EQ (g.frequencyToX (5.0f), g.frequencyToX (10.0f));

    // y = 185 - dB / 18 * 174, which leaves 11 pixels above +18 dB.
    const std::pair<float, float> ys[] = { { 18.0f, 11.0f }, { 6.0f, 127.0f }, { 0.0f, 185.0f }, { -6.0f, 243.0f } };
    for (const auto& [db, y] : ys)
        EXPECT_NEAR (g.gainToY (db), y, 1.0e-3f) << db;
    // The clamp lies at 1.17 times the range, 21.06 dB here, so a band beyond the range still sits
    // higher than one exactly at its end.
    EXPECT_FLOAT_EQ (g.gainToY (30.0f), g.gainToY (1.17f * 18.0f));
    EXPECT_LT (g.gainToY (30.0f), g.gainToY (18.0f));

    // The format is chosen from the frequency before rounding: 9999 Hz is below 10 kHz, keeps two
    // decimals and becomes "10.00 kHz", while 10000 Hz gets one.
    const std::pair<float, const char*> texts[] = { { 440.0f, "440 Hz" }, { 1000.0f, "1.00 kHz" }, { 9999.0f, "10.00 kHz" },
                                                    { 10000.0f, "10.0 kHz" }, { 12500.0f, "12.5 kHz" } };
    for (const auto& [hz, text] : texts)
        EXPECT_EQ (EqGraph::formatFrequency (hz), text);

    const juce::uint32 fixed[] = { 0xff35d6b4, 0xffe8b84a, 0xff8e73ff, 0xffff5fd2, 0xff3da9ff, 0xffd2672e, 0xffb6ff5f, 0xffe3264f };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (EqGraph::bandColour (i).getARGB(), fixed[i]) << i;
    // A negative index, which stands for no band elsewhere, falls back to the first colour.
    EXPECT_EQ (EqGraph::bandColour (-1).getARGB(), 0xff35d6b4u);
    const auto eighth = EqGraph::bandColour (8);
    // From index 8 on the colours are computed. The tolerances are needed because a colour stores
    // 8 bits per channel, so hue and saturation do not come back exactly.
    EXPECT_NEAR (eighth.getHue(), 0.074272f, 0.004f);
    EXPECT_NEAR (eighth.getSaturation(), 0.62f, 0.01f);
    EXPECT_NEAR (eighth.getBrightness(), 0.97f, 0.01f);
    EXPECT_EQ (eighth.getAlpha(), 255);
}

//==============================================================================
TEST_F (EqGraphCurves, ABellPeaksAtItsGainAndTheTotalIsTheSumOfTheRows)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 6.0f, 1.0f));
    // The second band sits at index 3 with unused ones between, so that a row belongs to its
    // band's index and not to its place among the active bands.
    writeBand (processor, 3, eqBand (BandType::highShelf, 5000.0f, -4.0f, 0.7f));
    graph->refresh();

    const auto& bell = graph->bandCurves[0];
    EXPECT_NEAR (*std::max_element (bell.begin(), bell.end()), 6.0f, 0.1f);
    // The points are spaced evenly in log frequency, 219 steps over three decades: 1000 Hz lies at
    // 219 * log10 (50) / 3 = 124.02.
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
    // A new graph starts at 0, so the first refresh accounts for the one rebuild.
    EXPECT_EQ (graph->rebuildCount, 1);
    const auto zeroLatency = graph->bandCurves[0];

    graph->refresh();
    // The output gain is not part of the drawn response, so it must not cost a rebuild.
    processor.setParameterPlain (ParamIds::eqOut, 3.0f);
    graph->refresh();
    EXPECT_EQ (graph->rebuildCount, 1) << "unchanged settings and the output gain need no rebuild";

    // The phase mode changes the filter design, so the same band settings give another curve.
    processor.setParameterPlain (ParamIds::eqPhase, 1.0f);
    graph->refresh();
    EXPECT_EQ (graph->rebuildCount, 2);
    float largest = 0.0f;
    // Point 200 is about 11 kHz. The two designs differ most noticeably this high, so the lower
    // points are left out.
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
        double rate, heldAbove;
    };
    // The limit is 0.49 times the rate: 0.49 * 32000 = 15680. A rate of 16000 counts as 22050,
    // which gives 10804.5. For 44100 the limit of 21609 is beyond the last point at 20 kHz, so
    // 30000 simply means that nothing is held.
    for (const auto c : { Case { 32000.0, 15680.0 }, Case { 16000.0, 10804.5 }, Case { 44100.0, 30000.0 } })
    {
        // Each rate gets a new graph, so no row from the previous rate can remain.
        start (c.rate);
        writeBand (processor, 0, eqBand (BandType::bell, 9000.0f, 9.0f, 0.5f));
        graph->refresh();
        const auto& row = graph->bandCurves[0];
        // Starts at about 2.3 kHz. The bell is wide enough (Q 0.5) that neighbouring points up
        // here differ wherever the curve is not held.
        for (int j = 150; j < EqGraph::numPoints; ++j)
        {
            const double f = 20.0 * std::pow (1000.0, j / 219.0);
            // Exact equality is meant: the first point past the limit repeats the point before it,
            // not the response at the limit itself.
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
    // The band is not written again; it is still in the parameters after the new prepare.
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
    // The scale is a percentage of each gain: 10 dB * 50 / 100 = 5 dB, and -100 turns the boost
    // into a cut of 10 dB.
    for (const auto c : { Case { 50.0f, 5.0f }, Case { -100.0f, -10.0f } })
    {
        processor.setParameterPlain (ParamIds::eqScale, c.scale);
        graph->refresh();
        const auto& row = graph->bandCurves[0];
        // A negative scale turns the peak into a dip, so the lowest point is the one to check.
        const float extreme = c.peak > 0 ? *std::max_element (row.begin(), row.end()) : *std::min_element (row.begin(), row.end());
        EXPECT_NEAR (extreme, c.peak, 0.15f) << c.scale;
        EXPECT_NEAR (graph->totalCurve[124], row[124], 1.0e-5f);
        // The handle and the readout keep the band's own +10 dB. If they followed the scale, a
        // drag would no longer match the gain it writes.
        EXPECT_FLOAT_EQ (graph->handlePosition (graph->settings.bands[0]).y, graph->gainToY (10.0f)) << c.scale;
        EXPECT_TRUE (graph->readoutText (0).contains ("+10.0 dB")) << graph->readoutText (0);
    }
}

//==============================================================================
TEST_F (EqGraphSpectra, ASineShowsInItsBinAndFallsAQuarterOfTheWayPerFrame)
{
    auto largestBin = [] (const std::array<float, EqGraph::numBins>& s) { return (int) (std::max_element (s.begin(), s.end()) - s.begin()); };
    auto analysed = [&] (float amp) {
        const auto sine = test::sineBuffer (1, 8192, 1000.0, 48000.0, amp);
        // 8192 samples are more than one analysis needs, so nothing pushed earlier can be in the
        // frame.
        processor.scope.push (sine.getReadPointer (0), sine.getReadPointer (0), 8192);
        // Levels fall slowly from frame to frame, so the quiet sine needs a graph that has not
        // seen the loud one.
        EqGraph g (processor);
        g.analyseSpectrum (processor.scope, g.postSpectrum);
        return g.postSpectrum;
    };
    const auto loud = analysed (0.5f);
    const auto quiet = analysed (0.05f);
    // Bins are 48000 / 4096 = 11.7 Hz apart, which makes 85 the nearest one to 1000 Hz.
    EXPECT_EQ (largestBin (loud), 85);
    EXPECT_EQ (largestBin (quiet), 85);
    // The amplitudes differ by a factor of ten, which is 20 dB.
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
    // The fall is a quarter of the distance to the -120 dB floor, not a fixed step, so it slows
    // down as the level drops.
    EXPECT_NEAR (g.postSpectrum[85], peak + (-120.0f - peak) * 0.25f, 1.0e-3f);
    processor.scope.push (sine.getReadPointer (0), sine.getReadPointer (0), 8192);
    g.analyseSpectrum (processor.scope, g.postSpectrum);
    // Rising has no smoothing: one frame brings back the full peak.
    EXPECT_NEAR (g.postSpectrum[85], peak, 1.0e-3f);
}

TEST_F (EqGraphSpectra, PreFollowsTheEqualiserInputOnlyWhileItMovesAndPostFreezes)
{
    const auto noise = test::noiseBuffer (2, 512, 7, 0.3f);
    // Eight blocks give 4096 samples, enough to fill one analysis frame with noise.
    play (noise, 8);
    graph->refresh();
    ASSERT_TRUE (graph->preShown());
    EXPECT_GT (*std::max_element (graph->preSpectrum.begin(), graph->preSpectrum.end()), -60.0f);

    // Paints anew at each call, so it shows the graph's state at that moment.
    auto legendPre = [&] { return test::paintAlone (*graph).getPixelAt (73, 13); };
    const auto inset = currentPalette.inset;
    EXPECT_FALSE (test::near (legendPre(), inset, 8)) << "the PRE legend line";

    // The host stops calling: PRE stays for 14 more refreshes, then goes with its legend entry.
    const auto post = graph->postSpectrum;
    // The loop stops one short of preShownTicks, and the refresh after it is the first without
    // PRE.
    for (int i = 1; i < EqGraph::preShownTicks; ++i)
    {
        graph->refresh();
        EXPECT_TRUE (graph->preShown()) << i;
    }
    graph->refresh();
    EXPECT_FALSE (graph->preShown());
    EXPECT_EQ (graph->postSpectrum, post) << "POST freezes at its last analysis";
    EXPECT_TRUE (test::near (legendPre(), inset, 2));

    // One block restarts the count; PRE does not have to wait for a full frame of new samples.
    play (noise);
    graph->refresh();
    EXPECT_TRUE (graph->preShown());
}

TEST_F (EqGraphSpectra, AZeroHertzHostRateDrawsAsFortyFourPointOneKilohertz)
{
    // Remakes the graph as well, so its rate is read from a processor that was prepared with 0.
    start (0.0);
    EXPECT_EQ (processor.scope.sampleRate.load(), 44100.0);
    EXPECT_EQ (graph->displaySampleRate(), 44100.0);

    // A rate that is not above 0, however it got there, reads as 44.1 kHz.
    for (double bad : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        // Written straight into the scope, past whatever prepare does with a bad rate, so the
        // graph's own handling is tested.
        processor.scope.sampleRate.store (bad);
        EXPECT_EQ (graph->displaySampleRate(), 44100.0) << bad;
        for (float x = 0.0f; x <= 1.0f; x += 0.05f)
            EXPECT_TRUE (std::isfinite (graph->spectrumLevelAt (graph->postSpectrum, x))) << x;
    }

    // A rate so small that every bin index lies far past the table reads as silence.
    processor.scope.sampleRate.store (1.0e-30);
    // At half the width the frequency is 20 * sqrt (1000) = 632 Hz, and with this rate its bin
    // number would be about 2.6e36, more than an int can hold. The answer is the floor plus the 3
    // dB per octave tilt: -120 - 1.98.
    EXPECT_FLOAT_EQ (graph->spectrumLevelAt (graph->postSpectrum, 0.5f), -120.0f + 3.0f * std::log2 (20.0f * std::pow (1000.0f, 0.5f) / 1000.0f));
}

//==============================================================================
TEST_F (EqGraphCurves, LiveDynamicsShowOnlyWhileTheEqualiserRuns)
{
    // The static gain is 0 dB, so what the live curve adds comes from the dynamic gain alone.
    auto band = eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f);
    band.dynamic = true;
    writeBand (processor, 0, band);
    // A reference, because the gains are atomics shared with the equaliser; the test stores into
    // the ones that the graph reads.
    auto& gains = processor.mixRack.getEqualiser().dynamicGains;
    const auto quiet = test::silentBuffer (2, 512);

    // Every store below follows a played block. The block shows the graph that the equaliser is
    // running, and storing afterwards keeps the block from replacing the value.
    play (quiet);
    gains[0].store (-4.0f);
    graph->refresh();
    EXPECT_TRUE (graph->dynamicActive);
    // Point 124 is the one nearest 1000 Hz, so the full -4 dB appears there. Point 10 is about 27
    // Hz, where the bell has no effect.
    EXPECT_NEAR (graph->dynamicTotalCurve[124] - graph->totalCurve[124], -4.0f, 0.1f);
    EXPECT_NEAR (graph->dynamicTotalCurve[10], graph->totalCurve[10], 0.05f) << "far from the band nothing moves";
    EXPECT_FLOAT_EQ (graph->liveDynamicDb[0], -4.0f);

    play (quiet);
    // Not zero on purpose: tiny movements must not switch the live curve on.
    gains[0].store (-0.04f);
    graph->refresh();
    EXPECT_FALSE (graph->dynamicActive) << "below 0.05 dB counts as still";

    // The equaliser stops: its last gain stays published, but the band is drawn still.
    play (quiet);
    gains[0].store (-4.0f);
    graph->refresh();
    EXPECT_TRUE (graph->dynamicActive);
    // Refreshes without any block until the input counts as stale. The stored -4 dB is still
    // there, so only the missing movement can turn the live curve off.
    for (int i = 0; i < EqGraph::preShownTicks; ++i)
        graph->refresh();
    EXPECT_FALSE (graph->dynamicActive);
    EXPECT_EQ (graph->liveDynamicDb[0], 0.0f) << "no stalk";
    // With nothing live the two totals must be identical, not just close.
    EXPECT_EQ (graph->dynamicTotalCurve, graph->totalCurve);

    play (quiet);
    gains[0].store (-4.0f);
    graph->refresh();
    EXPECT_TRUE (graph->dynamicActive);
}

//==============================================================================
TEST_F (EqGraphPicture, FrameGridsSwatchHandleAndHaloSitWhereTheyAreDrawn)
{
    const auto& pal = currentPalette;
    graph->refresh();
    auto image = test::paintAlone (*graph);
    test::expectNear (image.getPixelAt (60, 40), 0xff15151c, 0, "inset");
    EXPECT_EQ (pal.inset.getARGB(), 0xff15151cu);
    // On an empty graph the 0 dB line must be visible by itself, without a combined curve on top
    // of it.
    test::expectNear (image.getPixelAt (300, 185), test::over (pal.inset, pal.dimText, 128).getARGB(), 2, "0 dB row");
    test::expectNear (image.getPixelAt (300, 127), test::over (pal.inset, pal.outline, 204).getARGB(), 2, "+6 dB row");
    test::expectNear (image.getPixelAt (17, 13), test::over (pal.inset, pal.text, 89).getARGB(), 2, "POST swatch");

    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 6.0f, 1.0f));
    // Refresh comes first, so the selection is made while the graph already knows the band is on.
    graph->refresh();
    graph->setSelectedBand (0);
    image = test::paintAlone (*graph);
    // The handle's centre is at (584.4, 127); 7 pixels above it the fill must be opaque, hence the
    // exact comparison.
    EXPECT_EQ (image.getPixelAt (584, 120).getARGB(), 0xff35d6b4u);
    test::expectNear (image.getPixelAt (570, 124), pal.inset.getARGB(), 0, "no halo without solo");

    // The solo is stored in the processor and must show at the next paint, without a refresh.
    processor.soloBand.store (0);
    image = test::paintAlone (*graph);
    test::expectNear (image.getPixelAt (570, 124), test::over (pal.inset, pal.accent3, 89).getARGB(), 2, "solo halo");
}

TEST_F (EqGraphPicture, StereoLetterAndTwoDigitNumbersFitBesideAndInTheHandle)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    // A high index gives the widest kind of number in the handle, and 0 dB leaves room above and
    // below it.
    writeBand (processor, 11, eqBand (BandType::bell, 300.0f, 0.0f, 1.0f));
    graph->refresh();
    const auto stereo = test::paintAlone (*graph);
    writeBand (processor, 11, eqBand (BandType::bell, 300.0f, 0.0f, 1.0f, mix::StereoMode::mid));
    graph->refresh();
    const auto mid = test::paintAlone (*graph);
    const auto pos = graph->handlePosition (graph->settings.bands[11]);
    // The letter's box starts 7.5 pixels right of the centre and ends 5.5 above it. It is widened
    // to whole pixels, as text edges are blended into their neighbours.
    const auto letterArea = juce::Rectangle<float> (pos.x + 7.5f, pos.y - 15.5f, 14.0f, 10.0f).getSmallestIntegerContainer();
    EXPECT_FALSE (test::sameRegion (stereo, mid, letterArea)) << "M right of the handle";
    // Everything from 10 pixels below the centre down must match, which shows that only the letter
    // tells the two pictures apart there, not the curve.
    EXPECT_TRUE (test::sameRegion (stereo, mid, juce::Rectangle<int> (0, 0, 1032, 370).withTrimmedTop ((int) pos.y + 10)));

    for (int theme : { themeArcade, themeVector, themeSlate })
    {
        test::ThemeScope scope (theme);
        // The theme changes the font, so the width has to fit under each one.
        EXPECT_LE (compat::stringWidth (themedFont (11.0f, juce::Font::bold), "24"), 15.0f) << theme;
    }
}

TEST_F (EqGraphPicture, HintsSayWhatToDoFirst)
{
    processor.setParameterPlain (ParamIds::eqType, 0.0f);
    graph->refresh();
    const auto off = test::paintAlone (*graph);
    // The place where the POST swatch would be shows the plain inset.
    test::expectNear (off.getPixelAt (17, 13), currentPalette.inset.getARGB(), 0, "no legend with the model OFF");
    EXPECT_EQ (graph->hintText(), "Pick an EQ model below, or double-click here to add a band");

    processor.setParameterPlain (ParamIds::eqType, 2.0f);
    graph->refresh();
    EXPECT_EQ (graph->hintText(),
               "Double-click to add a band. Drag it, scroll for width (Q), right-click for type, slope, L/R/M/S, solo");

    // With a model chosen, one active band is enough to silence the hints.
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 6.0f, 1.0f));
    graph->refresh();
    EXPECT_EQ (graph->hintText(), "");
    // The missing model outranks the bands: they cannot be heard without one, so the first hint
    // returns.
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
    // Without a dynamic gain of its own making the test would depend on how far the noise drives
    // the band.
    processor.mixRack.getEqualiser().dynamicGains[0].store (-5.0f);
    graph->refresh();
    ASSERT_TRUE (graph->preShown());
    ASSERT_TRUE (graph->dynamicActive);

    // What PRE and the live curve add, with the rack on and off.
    auto withAndWithout = [&] {
        const auto full = test::paintAlone (*graph);
        const auto keptPre = graph->preStaleTicks;
        const bool keptLive = graph->dynamicActive;
        // Hides PRE by making it look long stale. Both values are restored, so the second call
        // starts from the same state as the first.
        graph->preStaleTicks = 1000;
        graph->dynamicActive = false;
        const auto bare = test::paintAlone (*graph);
        graph->preStaleTicks = keptPre;
        graph->dynamicActive = keptLive;
        return std::pair { full, bare };
    };
    // First proves that PRE and the live curve are visible at all; otherwise the equality with the
    // rack off would show nothing.
    const auto [onFull, onBare] = withAndWithout();
    EXPECT_FALSE (test::samePixels (onFull, onBare));

    processor.setParameterPlain (ParamIds::rackOn, 0.0f);
    // The graph still holds a fresh PRE and a live gain here, so only the rack switch can keep
    // them out of the picture.
    const auto [offFull, offBare] = withAndWithout();
    EXPECT_TRUE (test::samePixels (offFull, offBare)) << "no PRE, no live curve with the rack off";
    test::expectNear (offFull.getPixelAt (17, 13), currentPalette.inset.getARGB(), 0, "no legend");

    // The combined curve far from the band (0 dB, under the 0 dB row) is dimmer with the rack off.
    const auto brightness = [] (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };
    // The sum of the three channels runs from 0 to 765. At x = 60, about 30 Hz, the bell adds
    // nothing and the curve runs along 0 dB.
    EXPECT_GT (brightness (onBare.getPixelAt (60, 185)), brightness (offBare.getPixelAt (60, 185)) + 60);
}

TEST_F (EqGraphPicture, GainsBeyondTheRangePinTheirHandle)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 12.0f, 1.0f));
    graph->refresh();
    // Set directly, after refresh; positions are worked out from the range at each call, so no
    // second refresh is needed.
    graph->dbRange = 6;
    // Without the stop at 1.17 the 12 dB handle would be at 185 - 2 * 174 = -163, far out of
    // sight.
    EXPECT_FLOAT_EQ (graph->handlePosition (graph->settings.bands[0]).y, 185.0f - 1.17f * 174.0f);
    graph->dbRange = 12;
    EXPECT_FLOAT_EQ (graph->handlePosition (graph->settings.bands[0]).y, 11.0f);
}

TEST_F (EqGraphPicture, ReadOutNamesTheBand)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 6.0f, 1.0f));
    // The dynamic part of the text, range and threshold, appears only for a band with this flag.
    auto dynamic = eqBand (BandType::bell, 2500.0f, -3.0f, 2.0f);
    dynamic.dynamic = true;
    writeBand (processor, 1, dynamic);
    auto cut = eqBand (BandType::lowCut, 80.0f, 0.0f, 1.0f);
    cut.slope = 3;
    writeBand (processor, 2, cut);
    writeBand (processor, 3, eqBand (BandType::flatTilt, 700.0f, 2.0f, 1.0f));
    graph->refresh();
    EXPECT_EQ (graph->readoutText (0), "BELL  1.00 kHz  +6.0 dB  Q 1.00");
    EXPECT_EQ (graph->readoutText (1), "BELL  2.50 kHz  -3.0 dB  Q 2.00  DYN -6.0 @ -30");
    EXPECT_EQ (graph->readoutText (2), "LOW CUT  80 Hz  24 dB/oct");
    EXPECT_EQ (graph->readoutText (3), "FLAT TILT  700 Hz  +2.0 dB");

    // Changes one parameter of the second band; the text follows after the refresh because it is
    // built from the graph's settings.
    processor.setParameterPlain ("b2Thr", -30.5f);
    graph->refresh();
    EXPECT_TRUE (graph->readoutText (1).endsWith ("DYN -6.0 @ -30.5")) << graph->readoutText (1);

    // Hovering shows the box; it stays inside the graph.
    graph->hoverBand = 0;
    const auto shown = test::paintAlone (*graph);
    graph->hoverBand = -1;
    const auto hidden = test::paintAlone (*graph);
    EXPECT_FALSE (test::sameRegion (shown, hidden, { 500, 80, 170, 30 }));
}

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
    // The edges choose cuts, the middle a bell. Less than 1 dB from the line, as 0.9 here, becomes
    // 0 dB, and 28 dB is limited to 24. Pixel 1031 is one short of the width, which gives 20000 /
    // 1000^(1/1032), about 19866.5 Hz.
    const Case cases[] = {
        { 0.0f, 185.0f, 18, BandType::lowCut, 20.0f, 0.0f },
        { 1031.0f, 185.0f, 18, BandType::highCut, 19866.5f, 0.0f },
        { x1k, 185.0f - 0.9f / 18.0f * 174.0f, 18, BandType::bell, 1000.0f, 0.0f },
        { x1k, 185.0f - 28.0f / 30.0f * 174.0f, 30, BandType::bell, 1000.0f, 24.0f },
        { x1k, 185.0f + 5.0f / 18.0f * 174.0f, 18, BandType::bell, 1000.0f, -5.0f },
    };
    for (const auto& c : cases)
    {
        // Frees the first slot again, so each case adds its band at index 0.
        writeBand (processor, 0, mix::EqBand {});
        graph->refresh();
        // The range must be set before the click, since it decides how many decibels a pixel is
        // worth.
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
    // The same point as in the fourth case: an add stops at +24 dB, a drag at +30.
    const juce::Point<float> at { x1k, 185.0f - 28.0f / 30.0f * 174.0f };
    graph->mouseDoubleClick (mouse (*graph, at));
    // Read without a refresh, so the add itself has to have updated the graph's settings;
    // otherwise the press would find no handle.
    const auto handle = graph->handlePosition (graph->settings.bands[0]);
    graph->mouseDown (mouse (*graph, handle));
    // 200 pixels at this range are 34.5 dB, which would lead to 58.5 dB without the clamp.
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
    // Neither a band nor -1, so a call with either value can be told from no call.
    int announced = -5;
    graph->onBandSelected = [&] (int b) { announced = b; };
    // Takes the first slot, so the new band has to go to index 1 and its IDs start with "b2".
    writeBand (processor, 0, eqBand (BandType::bell, 500.0f, 3.0f, 2.0f));
    graph->refresh();

    HostLog log (processor);
    graph->mouseDoubleClick (mouse (*graph, { 700.0f, 185.0f }));
    // "On" comes after the band's other members, so the band is never switched on half written,
    // and the rack follows last. The model is not in the list: the graph asks for one through
    // onNeedsModel.
    EXPECT_EQ (log.changes, juce::StringArray ({ "b2Type", "b2Hz", "b2Gain", "b2Q", "b2Slope", "b2St", "b2Dyn", "b2On", "rackOn" }));
    // An add is a set of single writes, not a drag, so no gesture is opened that would have to be
    // closed.
    EXPECT_TRUE (log.gestures.isEmpty());
    EXPECT_EQ (needsModel, 1);
    EXPECT_EQ (bandValue (processor, 1, "On"), 1.0f);
    EXPECT_EQ (processor.rawParameter (ParamIds::rackOn)->load(), 1.0f);
    EXPECT_EQ (announced, 1);
}

TEST_F (EqGraphEditing, TwentyFourBandsLeaveNoRoomAndARemovalFreesItsSlot)
{
    for (int b = 0; b < mix::numBands; ++b)
        writeBand (processor, b, eqBand (BandType::bell, 30.0f * std::pow (1.3f, (float) b), 0.0f, 1.0f));
    graph->refresh();
    juce::StringArray messages;
    graph->onMessage = [&] (const juce::String& m) { messages.add (m); };

    HostLog log (processor);
    // 125 pixels above the handles at 0 dB, so this counts as empty space.
    graph->mouseDoubleClick (mouse (*graph, { 500.0f, 60.0f }));
    EXPECT_EQ (messages, juce::StringArray ("All 24 bands are in use: double-click one to remove it"));
    EXPECT_TRUE (log.changes.isEmpty());

    // A double-click on band 6's handle removes it and ends its solo; the next add reuses it.
    processor.soloBand.store (5);
    graph->setSelectedBand (5);
    const auto handle = graph->handlePosition (graph->settings.bands[5]);
    graph->mouseDoubleClick (mouse (*graph, handle));
    EXPECT_EQ (bandValue (processor, 5, "On"), 0.0f);
    EXPECT_EQ (processor.soloBand.load(), -1);
    EXPECT_EQ (graph->selectedBand, -1);
    EXPECT_EQ (bandValue (processor, 5, "Gain"), 0.0f) << "its other members stay";

    // After the refresh this slot is the only free one, so the next add has to take it.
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
        float k;
    };
    // With Shift the pointer's movement counts for a fifth, in both directions.
    for (const auto c : { Case { juce::ModifierKeys::leftButtonModifier, 1.0f },
                          Case { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier), 0.2f } })
    {
        // Puts the band back, so that both passes start from the same handle position.
        writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
        graph->refresh();
        // Created inside the loop: each pass must have exactly one pair of gestures per parameter.
        HostLog log (processor);
        graph->mouseDown (mouse (*graph, start, c.mods));
        // 58 pixels up are 6 dB, or 1.2 dB with Shift. 100 pixels right multiply the frequency by
        // 1000^(100/1032), about 1.95, or by 1.14 with Shift.
        graph->mouseDrag (mouse (*graph, start.translated (100.0f, -58.0f), c.mods));
        graph->mouseUp (mouse (*graph, start.translated (100.0f, -58.0f), c.mods));

        // Both gestures open at the press and close at the release, so a host can record the drag
        // as one edit.
        EXPECT_EQ (log.gestures, juce::StringArray ({ "begin b1Hz", "begin b1Gain", "end b1Hz", "end b1Gain" }));
        EXPECT_EQ (log.changes, juce::StringArray ({ "b1Hz", "b1Gain" }));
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
    // Far past the right edge, and 40 pixels down, which would be about -4 dB for a type with
    // gain.
    graph->mouseDrag (mouse (*graph, cutHandle.translated (5000.0f, 40.0f)));
    EXPECT_EQ (bandValue (processor, 0, "Hz"), 22000.0f);
    graph->mouseDrag (mouse (*graph, cutHandle.translated (-5000.0f, 40.0f)));
    EXPECT_EQ (bandValue (processor, 0, "Hz"), 10.0f);
    graph->mouseUp (mouse (*graph, cutHandle));
    // Two drags, two changes of frequency: the vertical movement was not written.
    EXPECT_EQ (log.changes, juce::StringArray ({ "b1Hz", "b1Hz" }));
}

TEST_F (EqGraphEditing, TheGraphDeletedMidDragEndsBothGestures)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    HostLog log (processor);
    const auto at = graph->handlePosition (graph->settings.bands[0]);
    graph->mouseDown (mouse (*graph, at));
    graph->mouseDrag (mouse (*graph, at.translated (10.0f, 10.0f)));
    // No release will come any more, so the destructor has to end the gestures; a host would
    // otherwise go on treating both parameters as held.
    graph.reset();
    EXPECT_EQ (log.gestures, juce::StringArray ({ "begin b1Hz", "begin b1Gain", "end b1Hz", "end b1Gain" }));
}

TEST_F (EqGraphEditing, HandlesAreHitWithinFourteenPixelsAndOnlyANearerLaterBandWins)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    const auto h = graph->handlePosition (graph->settings.bands[0]);
    // The distance must be below 14: 13.9 hits, exactly 14 misses.
    EXPECT_EQ (graph->bandAt (h.translated (13.9f, 0.0f)), 0);
    EXPECT_EQ (graph->bandAt (h.translated (0.0f, 14.0f)), -1);

    // Two bands at the same spot: the first keeps it; a later one wins only when strictly nearer.
    writeBand (processor, 1, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    EXPECT_EQ (graph->bandAt (h), 0);
    // Both bands are 10 pixels away, and the tie goes to the lower index.
    EXPECT_EQ (graph->bandAt (h.translated (10.0f, 0.0f)), 0);
    // 1040 Hz lies 5.9 pixels right of 1000 Hz, so at +10 the second band is 4.1 away and the
    // first 10.
    writeBand (processor, 1, eqBand (BandType::bell, 1040.0f, 0.0f, 1.0f));
    graph->refresh();
    EXPECT_EQ (graph->bandAt (h.translated (10.0f, 0.0f)), 1);

    // Bands that are off cannot be hit.
    processor.setParameterPlain ("b1On", 0.0f);
    processor.setParameterPlain ("b2On", 0.0f);
    // Hits are tested against the graph's settings, so the switched-off state counts only after a
    // refresh.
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
    // A cut moves one slope step per event, whatever the size of the delta, between 0 and 8.
    // Sideways movement counts when there is no vertical one, with the opposite sign: 0.7 takes 3
    // to 2. Other types multiply Q by exp (1.2 * dy), kept within 0.1 to 18, and a flat tilt
    // ignores the wheel.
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
        // Sent without buttons held, as a wheel normally is. The handle is looked up for each case
        // because a band can sit elsewhere after its type changes.
        graph->mouseWheelMove (mouse (*graph, graph->handlePosition (graph->settings.bands[0]), {}), wheel (c.dx, c.dy));
        EXPECT_NEAR (bandValue (processor, 0, c.member), c.expected, 1.0e-3f) << (int) c.type << " " << c.dy;
    }

    // Off the handles the selected band is the target; nothing without one.
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    // Nothing is selected yet and no handle is near, so Q must not move.
    graph->mouseWheelMove (mouse (*graph, { 100.0f, 300.0f }, {}), wheel (0.0f, 0.5f));
    EXPECT_FLOAT_EQ (bandValue (processor, 0, "Q"), 1.0f);
    graph->setSelectedBand (0);
    graph->mouseWheelMove (mouse (*graph, { 100.0f, 300.0f }, {}), wheel (0.0f, 0.5f));
    // The pointer is still far from the handle; the selection alone now decides, with 1.2 * 0.5 =
    // 0.6 in the exponent.
    EXPECT_NEAR (bandValue (processor, 0, "Q"), std::exp (0.6f), 1.0e-3f);
}

TEST_F (EqGraphEditing, TheRangeButtonCyclesOnAnyButtonAndClicksSelect)
{
    const juce::ModifierKeys buttons[] = { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier,
                                           juce::ModifierKeys::middleButtonModifier, juce::ModifierKeys::leftButtonModifier };
    // The order is 6, 12, 18, 30 and round again, entered at the default of 18.
    const int expected[] = { 30, 6, 12, 18 };
    for (int i = 0; i < 4; ++i)
    {
        graph->mouseDown (mouse (*graph, { 1032.0f - 74.0f, 8.0f }, buttons[i]));
        EXPECT_EQ (graph->dbRange, expected[i]) << i;
    }
    // Both points lie exactly on an edge, at x = 1022 and at y = 26, and edges are outside the
    // button.
    graph->mouseDown (mouse (*graph, { 1032.0f - 10.0f, 8.0f }));
    graph->mouseDown (mouse (*graph, { 1032.0f - 74.0f, 26.0f }));
    EXPECT_EQ (graph->dbRange, 18) << "the button ends before w - 10 and y = 26";

    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    graph->refresh();
    graph->mouseDown (mouse (*graph, graph->handlePosition (graph->settings.bands[0])));
    // Ends the drag that the press began, so the clicks below start from rest.
    graph->mouseUp (mouse (*graph, {}));
    EXPECT_EQ (graph->selectedBand, 0);
    graph->mouseDown (mouse (*graph, { 100.0f, 300.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (graph->selectedBand, 0) << "a right click on empty space changes nothing";
    // Returns true only if a menu was open, so this shows that none was.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    graph->mouseDown (mouse (*graph, { 100.0f, 300.0f }));
    EXPECT_EQ (graph->selectedBand, -1);
}

//==============================================================================
namespace
{
    // Copies the few fields the tests look at, so the list can outlive the menu it came from.
    struct MenuEntry
    {
        int id;
        bool enabled, ticked;
    };

    std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> out;
        // The second argument makes the iterator go into submenus as well, so the result is one
        // flat list in display order.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            // ID 0 belongs to items that cannot be chosen, such as separators and headers.
            if (item.itemID != 0)
                out.push_back ({ item.itemID, item.isEnabled, item.isTicked });
        }
        return out;
    }

    // The result points into the list and is null for a missing ID, so the list must be kept in a
    // variable while the pointer is in use.
    const MenuEntry* find (const std::vector<MenuEntry>& list, int id)
    {
        for (const auto& e : list)
            if (e.id == id)
                return &e;
        return nullptr;
    }
}

TEST_F (EqGraphMenu, IsBuiltForTheBandItOpensOn)
{
    // A shelf offers gain and dynamics but no slope, the low cut below the reverse; together they
    // cover both sides of each condition.
    auto band = eqBand (BandType::highShelf, 4000.0f, 4.0f, 1.0f, mix::StereoMode::side);
    band.dynamic = true;
    writeBand (processor, 2, band);
    writeBand (processor, 4, eqBand (BandType::lowCut, 40.0f, 0.0f, 1.0f));
    processor.soloBand.store (2);
    graph->refresh();

    const auto menu = graph->buildBandMenu (2);
    juce::PopupMenu::MenuItemIterator first (menu);
    // The iterator stands before the first item, so next must succeed before getItem may be
    // called.
    ASSERT_TRUE (first.next());
    EXPECT_TRUE (first.getItem().isSectionHeader);
    EXPECT_EQ (first.getItem().text, "BAND 3");

    const auto shelf = entries (menu);
    for (int id = 100; id <= 109; ++id)
        EXPECT_EQ (find (shelf, id)->ticked, id == 102) << id;
    for (int id = 200; id <= 208; ++id)
        EXPECT_FALSE (find (shelf, id)->enabled) << id;
    for (int id = 300; id <= 304; ++id)
        EXPECT_EQ (find (shelf, id)->ticked, id == 304) << id;
    EXPECT_TRUE (find (shelf, 403)->enabled);
    EXPECT_TRUE (find (shelf, 403)->ticked);
    // Ticked because the solo is on this very band; the other band's menu must show it unticked.
    EXPECT_TRUE (find (shelf, 400)->ticked);
    EXPECT_TRUE (find (shelf, 401)->enabled);
    EXPECT_TRUE (find (shelf, 404)->enabled);
    EXPECT_TRUE (find (shelf, 402)->enabled);
    EXPECT_EQ (shelf.back().id, 402) << "Remove band comes last";

    const auto cut = entries (graph->buildBandMenu (4));
    for (int id = 200; id <= 208; ++id)
        EXPECT_EQ (find (cut, id)->enabled && find (cut, id)->ticked, id == 201) << id;
    EXPECT_TRUE (find (cut, 205)->enabled);
    EXPECT_FALSE (find (cut, 403)->enabled);
    EXPECT_FALSE (find (cut, 401)->enabled);
    EXPECT_FALSE (find (cut, 404)->enabled);
    EXPECT_FALSE (find (cut, 400)->ticked);

    struct Speed
    {
        float attack;
        int ticked;
    };
    // The limits are 3 and 25: each value belongs to the upper group, so 2.9 ticks 500 but 3.0
    // ticks 501.
    for (const auto s : { Speed { 2.9f, 500 }, Speed { 3.0f, 501 }, Speed { 24.9f, 501 }, Speed { 25.0f, 502 } })
    {
        processor.setParameterPlain (ParamIds::eqAtk, s.attack);
        // Ticks are fixed when a menu is built, so each attack time needs a new one.
        const auto list = entries (graph->buildBandMenu (2));
        for (int id = 500; id <= 502; ++id)
            EXPECT_EQ (find (list, id)->ticked, id == s.ticked) << s.attack << " " << id;
    }
}

TEST_F (EqGraphMenu, ResultsChangeTheBandAndALateResultDoesNothing)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 4.0f, 1.0f));
    graph->refresh();
    graph->setSelectedBand (0);
    // The handler is called as the menu would call it when closed, so no menu has to be shown.
    auto handler = graph->bandMenuHandler (0);

    // Turns the sign of the gain, 4 to -4; 401 sets it to 0.
    handler (404);
    EXPECT_EQ (bandValue (processor, 0, "Gain"), -4.0f);
    handler (401);
    EXPECT_EQ (bandValue (processor, 0, "Gain"), 0.0f);
    handler (103);
    EXPECT_EQ (bandValue (processor, 0, "Type"), 3.0f);
    handler (205);
    EXPECT_EQ (bandValue (processor, 0, "Slope"), 5.0f);
    handler (303);
    EXPECT_EQ (bandValue (processor, 0, "St"), 3.0f);
    handler (100);
    handler (403);
    EXPECT_EQ (bandValue (processor, 0, "Dyn"), 1.0f);
    handler (403);
    EXPECT_EQ (bandValue (processor, 0, "Dyn"), 0.0f);

    // A speed entry writes attack and release together, and these belong to the equaliser, not to
    // one band.
    handler (501);
    EXPECT_NEAR (processor.rawParameter (ParamIds::eqAtk)->load(), 10.0f, 0.01f);
    EXPECT_NEAR (processor.rawParameter (ParamIds::eqRel)->load(), 150.0f, 0.01f);
    handler (502);
    EXPECT_NEAR (processor.rawParameter (ParamIds::eqAtk)->load(), 40.0f, 0.01f);
    EXPECT_NEAR (processor.rawParameter (ParamIds::eqRel)->load(), 500.0f, 0.01f);

    // Solo is a switch: choosing it again on the same band ends it.
    handler (400);
    EXPECT_EQ (processor.soloBand.load(), 0);
    handler (400);
    EXPECT_EQ (processor.soloBand.load(), -1);

    HostLog log (processor);
    // A menu that is dismissed without a choice reports 0.
    handler (0);
    EXPECT_TRUE (log.changes.isEmpty());

    // Solo is switched on again so that the removal has something to clear.
    handler (400);
    handler (402);
    EXPECT_EQ (bandValue (processor, 0, "On"), 0.0f);
    EXPECT_EQ (processor.soloBand.load(), -1);
    EXPECT_EQ (graph->selectedBand, -1);

    // Switches the band back on, so that a late removal would be visible in its value.
    processor.setParameterPlain ("b1On", 1.0f);
    graph.reset();
    log.changes.clear();
    // A menu reports its result later, when the graph may already be deleted. The handler
    // therefore has to notice that itself and not touch the graph or the processor.
    handler (402);
    EXPECT_TRUE (log.changes.isEmpty()) << "the graph is gone";
    EXPECT_EQ (bandValue (processor, 0, "On"), 1.0f);
}

TEST (GuiEqGraph, ARightClickOnABandOpensItsMenu)
{
    // Opening a menu needs a real window; the skip leaves the test at once.
    if (! test::hasMainDisplay())
        GTEST_SKIP() << "no display";
    test::native::ignoreXErrors();

    test::HostHarness host;
    host.prepare();
    auto& processor = *host.processor;
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    EqGraph graph (processor);
    graph.setSize (1032, 370);
    // Gives the graph a window of its own, which the menu can be placed against.
    graph.addToDesktop (0);
    graph.setVisible (true);
    graph.refresh();

    graph.mouseDown (mouse (graph, { 100.0f, 300.0f }, juce::ModifierKeys::rightButtonModifier));
    // Empty space first: had this click opened a menu, the later check could pass because of it.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    graph.mouseDown (mouse (graph, graph.handlePosition (graph.settings.bands[0]), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (graph.selectedBand, 0);
    EXPECT_EQ (graph.dragBand, -1) << "the right button does not drag";
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Closing a menu leaves messages behind. Running the loop for 50 ms delivers them while the
    // graph still exists.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    graph.removeFromDesktop();
}

//==============================================================================
TEST (ParameterWrites, NonFiniteValuesLeaveTheParameterAndTheHostUntouched)
{
    test::HostHarness host;
    auto& processor = *host.processor;
    // Written before the log is attached, so the list can stay empty if the bad values are
    // refused.
    processor.setParameterPlain ("b1Gain", 5.0f);
    HostLog log (processor);
    // NaN passes through an ordinary range limit, as its comparisons are false, and an infinity
    // would be cut to the range's end. Both must be refused before that, leaving 5 dB in place.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        processor.setParameterPlain ("b1Gain", bad);
        // The second write passes a double, so the refusal is tested for that argument too.
        processor.setParameterPlain (juce::String ("rackOn"), (double) bad);
        EXPECT_EQ (processor.rawParameter ("b1Gain")->load(), 5.0f) << bad;
    }
    EXPECT_TRUE (log.changes.isEmpty());

    processor.setParameterPlain ("b1Gain", 40.0f);
    EXPECT_EQ (processor.rawParameter ("b1Gain")->load(), 30.0f) << "finite values still snap to the range";
    // One entry in all: the host hears of the accepted write only.
    EXPECT_EQ (log.changes, juce::StringArray ("b1Gain"));
}
