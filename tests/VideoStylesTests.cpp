/*
 * Checks the painters of the video styles in two ways: their helper functions as plain numbers,
 * and finished frames by single pixels. A recording is built in memory, fill() has a VideoAnalyser
 * analyse it, and render() draws one frame for a given time. The waterfall, analyzer and VU styles
 * carry a VideoHistory from frame to frame, so the order and the times of the calls decide the
 * result there. Expected values are mostly worked out for 120 bpm, where a beat lasts 0.5 s.
 */
#include <gtest/gtest.h>

#include "support/ImageProbe.h"
#include "support/VideoRecordings.h"
#include "video/render/OtherStyles.h"
#include "video/render/VideoFrameRenderer.h"

#include <cmath>
#include <set>

namespace
{
    using namespace viz;
    using torvelin::test::near;
    using torvelin::test::VideoRecording;
    constexpr double pi = juce::MathConstants<double>::pi;

    // startTime moves the audio along the timeline, so a test can have frames that lie before its
    // first sample. Beats are counted from beatOrigin, by default at time 0.
    void fill (VideoAnalyser& a, const VideoRecording& r, double startTime = 0.0, double beatOrigin = 0.0)
    {
        a.analyse (r.left.data(), r.right.data(), r.size(), r.sampleRate, r.bpm, startTime, beatOrigin, true, false);
    }

    // The sines are added up, so three tones of 0.2 can reach 0.6. Both channels are the same.
    VideoRecording tones (double seconds, std::initializer_list<double> hz, float amplitude = 0.2f)
    {
        VideoRecording r;
        const auto n = (size_t) std::lround (seconds * r.sampleRate);
        r.left.assign (n, 0.0f);
        for (size_t i = 0; i < n; ++i)
            for (double f : hz)
                r.left[i] += amplitude * (float) std::sin (2.0 * pi * f * (double) i / r.sampleRate);
        r.right = r.left;
        return r;
    }

    VideoRecording noise (double seconds)
    {
        VideoRecording r;
        // The fixed seed gives the same noise on each run, with values from -0.5 up to 0.5.
        juce::Random random (7);
        const auto n = (size_t) std::lround (seconds * r.sampleRate);
        for (size_t i = 0; i < n; ++i)
            r.left.push_back (random.nextFloat() - 0.5f);
        r.right = r.left;
        return r;
    }

    juce::Image render (VideoFrameRenderer& renderer, VideoAnalyser& analyser, double t)
    {
        // A software image keeps the pixels independent of the platform's own drawing. Size and
        // scale 1 match the full video frame, so pixel positions are the painters' own
        // coordinates.
        juce::Image image (juce::Image::ARGB, 1080, 1920, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // Also advances the renderer's history. Tests that call this repeatedly with one renderer
        // depend on that.
        renderer.renderFrame (g, analyser, t, 1.0f, -1.0f);
        return image;
    }

    juce::Colour rgb (int r, int g, int b)
    {
        return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b);
    }
}

//==============================================================================
TEST (RadarPainter, BeamTurnsOncePerEightBeatsClockwise)
{
    VideoAnalyser a; // 120 bpm, beat origin 0
    // Angle 0 points right and y grows downwards, so -pi/2 is straight up and a growing angle
    // turns clockwise. At 120 bpm eight beats last 4 s, which makes 1 s a quarter turn.
    EXPECT_NEAR (sweepAngle (a, 0.0), -pi / 2.0, 1.0e-12);
    EXPECT_NEAR (sweepAngle (a, 1.0), 0.0, 1.0e-12); // beat 2: pointing right, a quarter turn on
    EXPECT_NEAR (sweepAngle (a, 4.0) - sweepAngle (a, 0.0), 2.0 * pi, 1.0e-12);
}

TEST (RadarPainter, BlipsStandOutFromTheBandAverages)
{
    const juce::Point<float> centre { 540.0f, 830.0f };
    const float radius = 430.0f;

    // A steady signal stays at its averages: no blips.
    VideoAnalyser steady;
    fill (steady, tones (4.0, { 80.0, 1000.0, 8000.0 }));
    EXPECT_TRUE (radarBlips (steady, 3.0, centre, radius).empty());

    struct Case
    {
        // How far the band's level stands above its average, and the blip size expected from it. A
        // ratio of 2.0 gives 28 and 2.5 gives 36, while 1.04 is too close to the average and gives
        // no blip; -1 marks that case.
        double ratio;
        float core;
    };
    for (const auto& c : { Case { 2.0, 28.0f }, Case { 2.5, 36.0f }, Case { 1.04, -1.0f } })
    {
        VideoAnalyser a;
        fill (a, tones (4.0, { 80.0 }));
        const double f = 2.0; // a half beat
        // The average is set backwards from the level measured 10 ms after the half beat, so the
        // ratio is exactly the one in the table. The huge averages in the next line keep the other
        // two bands quiet.
        a.avgLow = (float) (a.bandLevel (f + 0.01, 35.0f, 160.0f) / c.ratio);
        a.avgMid = a.avgHigh = 1.0e9f;
        const auto blips = radarBlips (a, f + 0.001, centre, radius);
        if (c.core < 0.0f)
        {
            EXPECT_TRUE (blips.empty());
            continue;
        }
        ASSERT_FALSE (blips.empty()) << c.ratio;
        // The newest blip comes first in the list.
        const auto& newest = blips.front();
        EXPECT_EQ (newest.band, 0);
        EXPECT_NEAR (newest.core, c.core, 1.0e-3f);
        const double angle = sweepAngle (a, f);
        // The blip stays where the beam was at its half beat, not where the beam is now. Low-band
        // blips lie at 0.8 of the radius.
        EXPECT_NEAR (newest.centre.x, centre.x + 0.8 * radius * std::cos (angle), 1.0e-3);
        EXPECT_NEAR (newest.centre.y, centre.y + 0.8 * radius * std::sin (angle), 1.0e-3);
        // Fresh (age < 0.04): full strength; older ones fade at 80 %.
        const double age = 0.001 / (8.0 * a.beatSeconds);
        EXPECT_NEAR (newest.strength, 1.0 - age, 1.0e-6);
        // Half beats are 0.25 s apart, so after 0.2 s the newest blip is still the one from 2.0 s.
        // Its age is 0.2 / 4 = 0.05 of a turn, past the 0.04 limit, giving 0.8 * 0.95 = 0.76.
        const auto later = radarBlips (a, f + 0.2, centre, radius);
        ASSERT_FALSE (later.empty());
        EXPECT_NEAR (later.front().strength, 0.8 * (1.0 - 0.2 / 4.0), 1.0e-6);
    }
}

TEST (RadarPainter, OnlyHalfBeatsInTheAudioMakeBlips)
{
    VideoAnalyser a;
    fill (a, noise (3.0), 1.0); // audio from 1.0 s on
    a.avgLow = a.avgMid = a.avgHigh = 1.0e-6f; // every band stands out
    // Half beats 2.0, 1.75, 1.5, 1.25 and 1.0 lie in the audio, three bands each.
    EXPECT_EQ (radarBlips (a, 2.0, { 540.0f, 830.0f }, 430.0f).size(), 15u);
    fill (a, noise (8.0), 0.0);
    a.avgLow = a.avgMid = a.avgHigh = 1.0e-6f;
    // A turn of eight beats has 16 half beats, from 2.25 to 6.0 s, with three bands each: 48. The
    // one at 2.0 s is exactly a turn old and no longer counts.
    EXPECT_EQ (radarBlips (a, 6.0, { 540.0f, 830.0f }, 430.0f).size(), 48u); // a whole turn
}

TEST (RadarPainter, SilentBeamPointsUpOnTheBeat)
{
    VideoAnalyser silent;
    fill (silent, torvelin::test::silentRecording (4.0));
    VideoFrameRenderer renderer;
    renderer.style = 1;
    // The pixel is straight above the radar's centre at (540, 830), where the beam lies at time 0.
    EXPECT_TRUE (near (render (renderer, silent, 0.0).getPixelAt (540, 600), rgb (218, 255, 246), 3));
}

//==============================================================================
TEST (PolarPainter, SpokesAndSilentRings)
{
    // The level maps 54 dB onto 0 to 1, starting at -60 dB: 0.1 is -20 dB and gives 40 / 54. A
    // magnitude of 0 has no logarithm and must come out as 0.
    EXPECT_EQ (polarSpokeLevel (1.0f), 1.0f);                // 0 dB gives 1.11, clamped: a spoke from 60 to 230
    EXPECT_NEAR (polarSpokeLevel (0.1f), 40.0f / 54.0f, 1.0e-5f);
    EXPECT_EQ (polarSpokeLevel (0.0f), 0.0f);

    VideoAnalyser silent;
    fill (silent, torvelin::test::silentRecording (4.0));
    VideoFrameRenderer renderer;
    renderer.style = 5;
    const auto image = render (renderer, silent, 0.0); // on the beat: pulse 1
    EXPECT_TRUE (near (image.getPixelAt (540, 832), rgb (240, 230, 255), 3)); // the hub
    // Both rings lie on the circle of radius 315 (the inner ring's faint glow tints the outer's core).
    EXPECT_TRUE (near (image.getPixelAt (854, 829), rgb (240, 230, 255), 16));
    EXPECT_TRUE (near (image.getPixelAt (540 - 315, 829), rgb (240, 230, 255), 16));
    // 15 pixels outside the rings there may be some glow but no line any more.
    EXPECT_LT (image.getPixelAt (540 + 330, 829).getGreen(), 120);
}

//==============================================================================
TEST (WaterfallPainter, HeatMap)
{
    const auto row = paletteRowFor (4);
    const auto map = waterfallHeatMap (row);
    ASSERT_EQ (map.size(), 64u);
    // Entry i stands for the energy i / 63, so the ends of the map are exactly the darkest colour
    // and white.
    EXPECT_EQ (map[0], row.darkest);
    EXPECT_EQ (map[63], juce::Colour (0xffffffffu));
    // Just past each stop the colour is close to the stop's own.
    // Each stop is reached at its position: just below it the colour is all but the stop's own.
    EXPECT_TRUE (near (map[17], row.dim, 8));    // e 0.270, stop 0.28
    EXPECT_TRUE (near (map[39], row.accent, 4)); // e 0.619, stop 0.62
    EXPECT_TRUE (near (map[54], row.light, 4));  // e 0.857, stop 0.86
}

TEST (WaterfallPainter, DigitalSilenceGivesTheTiltAsAGradient)
{
    VideoAnalyser silent;
    fill (silent, torvelin::test::silentRecording (4.0));
    VideoHistory history;
    history.reference = waterfallReference (silent);
    // Silence still gives a finite level, so the reference is a real number and the rows can be
    // scaled against it.
    EXPECT_NEAR (history.reference, -128.27, 0.05);

    const auto& cells = waterfallRow (history, silent, 10);
    // The band values are tilted upwards with frequency. On silence just that tilt is left, so the
    // cells must not fall from left to right.
    EXPECT_EQ (cells.front(), 5);
    EXPECT_EQ (cells.back(), 63);
    for (size_t j = 1; j < cells.size(); ++j)
        EXPECT_GE (cells[j], cells[j - 1]);

    // The live curve: y0 + 66 - 56 F^1.4 against reference - 47.6.
    const auto values = logBandValues (silent.spectrumAt (1.0), silent.sampleRate);
    auto curveY = [&] (float v) {
        // The curve covers 47.6 dB below the reference: the bottom of that range gives y 66 and
        // the reference itself y 10. The lowest band comes out at a fraction of about 0.467, so y
        // is 66 - 56 * 0.345, about 46.7.
        const double f = juce::jlimit (0.0, 1.0, (v - (history.reference - 47.6)) / 47.6);
        return 66.0 - 56.0 * std::pow (f, 1.4);
    };
    EXPECT_NEAR (curveY (values.front()), 46.7, 0.05);
    EXPECT_NEAR (curveY (values.back()), 10.0, 1.0e-6);
}

TEST (WaterfallPainter, FirstFrameShowsRowsAndTheReferenceFollowsEightBeats)
{
    VideoAnalyser a;
    fill (a, torvelin::test::beatRecording());
    VideoFrameRenderer renderer;
    renderer.style = 2;
    render (renderer, a, 0.05); // row 0: the rows above wrap to the audio's end
    auto& h = renderer.history;
    EXPECT_TRUE (h.referenceReady);
    EXPECT_EQ (h.colourMap.size(), 64u);
    // Row 0 and the 60 rows above it. A row lasts an eighth of a beat, 1/16 s here, so at 0.05 s
    // the others have negative indices.
    EXPECT_EQ (h.rowCache.size(), 61u);
    int lit = 0;
    // Rows from before the start must show sound taken from the end of the take; without the wrap
    // the first frame would be mostly dark.
    for (const auto& [row, cells] : h.rowCache)
        if (row < 0)
            for (auto c : cells)
                lit += c > 0 ? 1 : 0;
    EXPECT_GT (lit, 100);

    // A jump back keeps the reference until the row index passes the stored one by 64.
    render (renderer, a, 4.0); // row 64 (the stored row is 0: not yet more than 64 on)
    // lastTime holds the row at which the reference was last computed, not a time in seconds.
    EXPECT_EQ ((int) h.lastTime, 0);
    render (renderer, a, 4.07); // row 65
    EXPECT_EQ ((int) h.lastTime, 65);
    // An impossible value makes a new computation visible: as long as it is still there, the
    // reference has not been touched. Row 16 is a jump back and row 129 is exactly 64 past row 65,
    // so both keep it; row 130 is 65 past and replaces it.
    h.reference = 12345.0;
    render (renderer, a, 1.0);
    render (renderer, a, 8.1); // row 129, 64 past the stored 65
    EXPECT_EQ (h.reference, 12345.0);
    render (renderer, a, 8.16); // row 130
    EXPECT_NE (h.reference, 12345.0);
    EXPECT_EQ ((int) h.lastTime, 130);
}

TEST (WaterfallPainter, RowCacheKeepsAtMost400Rows)
{
    VideoAnalyser a;
    fill (a, torvelin::test::beatRecording (2.0));
    VideoHistory h;
    h.reference = waterfallReference (a);
    // 1,000 rows in rising order, including negative ones. The lowest go first, so rows 400 to 799
    // are left at the end.
    for (int row = -200; row < 800; ++row)
    {
        waterfallRow (h, a, row);
        ASSERT_LE (h.rowCache.size(), maxWaterfallRows);
    }
    EXPECT_EQ (h.rowCache.rbegin()->first, 799);
    EXPECT_EQ (h.rowCache.begin()->first, 400);
}

TEST (WaterfallPainter, SteadyFramesComputeOneRowAndOneLiveSpectrum)
{
    VideoAnalyser a;
    fill (a, torvelin::test::beatRecording (16.0));
    VideoFrameRenderer renderer;
    renderer.style = 2;
    // A quarter of the frame size, matching the scale of 0.25 passed below. The counts do not
    // depend on the size, and 300 frames draw faster this way.
    juce::Image image (juce::Image::ARGB, 270, 480, true, juce::SoftwareImageType());
    for (int frame = 0; frame < 300; ++frame)
    {
        const auto before = a.fftCount;
        const auto referenceRow = renderer.history.lastTime;
        const auto rows = renderer.history.rowCache.size();
        juce::Graphics g (image);
        renderer.renderFrame (g, a, frame / 30.0, 0.25f, -1.0f);
        // A new reference needs more spectra, so those frames are left out. The first frame also
        // fills the whole cache.
        if (frame == 0 || renderer.history.lastTime != referenceRow)
            continue; // the reference pass
        // At 30 frames per second a frame moves on by 16 / 30 of a row, so at most one new row is
        // due, plus the spectrum for the live curve.
        EXPECT_LE (a.fftCount - before, 2) << frame;
        EXPECT_LE (renderer.history.rowCache.size(), rows + 1) << frame;
    }
}

//==============================================================================
TEST (AnalyzerPainter, BarsFallAndCapsFollow)
{
    VideoAnalyser silent;
    fill (silent, torvelin::test::silentRecording (4.0));
    VideoHistory h;
    // The first step creates the 31 bands; the test then overwrites them by hand to watch them
    // fall.
    stepAnalyzer (h, silent, 1.0);
    ASSERT_EQ (h.bars.size(), 31u);
    h.bars.assign (31, 1.0f);
    h.peaks.assign (31, 1.0f);
    stepAnalyzer (h, silent, 1.5); // 0.5 s later: the fall is capped at a tenth of a second
    // With the time step capped at 0.1 s, bars fall by 1.6 per second to 0.84 and caps by 0.45 per
    // second to 0.955.
    EXPECT_NEAR (h.bars[0], 0.84f, 1.0e-6f);
    EXPECT_NEAR (h.peaks[0], 0.955f, 1.0e-6f);
    stepAnalyzer (h, silent, 1.2); // back in time: everything restarts from 0
    for (int i = 0; i < 31; ++i)
    {
        EXPECT_EQ (h.bars[(size_t) i], 0.0f);
        EXPECT_EQ (h.peaks[(size_t) i], 0.0f);
    }

    // A steady tone: the cap meets its bar on one frame and falls by 0.45 dt on the next.
    VideoAnalyser tone;
    fill (tone, tones (4.0, { 1000.0 }));
    VideoHistory t;
    stepAnalyzer (t, tone, 1.0);
    stepAnalyzer (t, tone, 1.0 + 1.0 / 30.0);
    // Looks up the loudest band, so the test does not depend on which band holds 1 kHz.
    int band = 0;
    for (int i = 0; i < 31; ++i)
        band = t.bars[(size_t) i] > t.bars[(size_t) band] ? i : band;
    const float level = t.bars[(size_t) band];
    EXPECT_GT (level, 0.5f);
    EXPECT_NEAR (t.peaks[(size_t) band], level - 0.45f / 30.0f, 1.0e-5f); // set on the first frame, falling now
    stepAnalyzer (t, tone, 1.0 + 2.0 / 30.0);
    EXPECT_NEAR (t.bars[(size_t) band], level, 1.0e-3f);
    // The cap had dropped 0.015 below the bar, so the steady bar catches it and sets it to its own
    // height.
    EXPECT_EQ (t.peaks[(size_t) band], t.bars[(size_t) band]); // set again

    EXPECT_EQ (analyzerLevel (0.0f, 0), 0.0f);
    // 0.1 is -20 dB, 42 dB above the floor of -62, on a range of 56 dB. Band 10 adds a lift of
    // 0.04, for 0.79 in total.
    EXPECT_NEAR (analyzerLevel (0.1f, 10), 42.0f / 56.0f + 0.04f, 1.0e-5f);
}

TEST (AnalyzerPainter, FullBarHas33SegmentsRedAtTheTop)
{
    VideoAnalyser silent;
    fill (silent, torvelin::test::silentRecording (4.0));
    VideoFrameRenderer renderer;
    renderer.style = 4;
    // Sets up the history at 1.0 s. Drawing the same time again gives a step of 0, so the heights
    // put in by hand are drawn as they are; a later time would let them fall.
    render (renderer, silent, 1.0);
    renderer.history.bars.assign (31, 1.0f);
    renderer.history.peaks.assign (31, 1.0f);
    const auto image = render (renderer, silent, 1.0); // dt 0: the bars hold
    // Band 15 covers x 540; segment s spans y 1183 - 22s .. 1198 - 22s.
    auto segmentPixel = [&] (int s) { return image.getPixelAt (540, 1200 - 22 * s - 10); };
    // Colours change with height: red starts at segment 27, and 19 is brighter than 18 just below
    // it.
    const auto red = segmentPixel (27), accent = segmentPixel (26), dimmer = segmentPixel (18), full = segmentPixel (19);
    EXPECT_GT (red.getRed(), 2 * red.getGreen());
    EXPECT_GT (accent.getGreen(), 2 * accent.getBlue());
    EXPECT_GT (full.getGreen(), dimmer.getGreen() + 20);
    EXPECT_GT (segmentPixel (32).getRed(), 150);               // the 33rd segment
    // A full bar is 740 high. 33 segments of 22 take 726 of that, and a 34th would not fit, so
    // there is a dark gap between the last segment and the cap.
    EXPECT_LT (image.getPixelAt (540, 1200 - 22 * 33 - 3).getRed(), 60); // none above it, below the cap
    EXPECT_GT (image.getPixelAt (540, 1200 - 740 - 3).getBlue(), 150);   // the cap in light
}

//==============================================================================
TEST (VitalsPainter, HeartRateLiveAndHeartbeats)
{
    // The shown rate is the tempo held between 40 and 300.
    for (const auto& [bpm, shown] : { std::pair { 120.0, "120" }, std::pair { 400.0, "300" }, std::pair { 20.0, "40" } })
    {
        VideoAnalyser a;
        auto r = torvelin::test::silentRecording (0.5, 48000.0, bpm);
        fill (a, r);
        EXPECT_EQ (vitalsHeartRate (a), shown);
    }
    const auto row = paletteRowFor (3);
    // The lamp blinks with the fraction of the second: lit at 0.2, dim at 0.7.
    EXPECT_EQ (vitalsLiveColour (row, 3.2), row.accent);
    EXPECT_EQ (vitalsLiveColour (row, 3.7), row.dim);

    // At the beat itself the main spike of 1 is lowered slightly by its neighbours' tails. At 0.3
    // just the last bump counts, with its own height of 0.22.
    EXPECT_NEAR (ecgShape (0.0), 1.0 + gaussianBump (0.0, -0.02, 0.01, -0.15) + gaussianBump (0.0, 0.03, 0.012, -0.3)
                                     + gaussianBump (0.0, 0.3, 0.05, 0.22), 1.0e-12);
    EXPECT_NEAR (ecgShape (0.3), 0.22, 1.0e-3);

    VideoAnalyser silent, loud;
    fill (silent, torvelin::test::silentRecording (4.0));
    fill (loud, torvelin::test::beatRecording (4.0));
    EXPECT_NEAR (beatAmplitude (silent, 1.0), 0.45, 1.0e-9);
    // A tiny average makes the beat look enormously loud, which drives the amplitude to its upper
    // limit of 1.65. Silence gives the lower limit of 0.45, so a silent take still shows small
    // heartbeats.
    loud.avgLow = 1.0e-6f;
    EXPECT_NEAR (beatAmplitude (loud, 1.0), 1.65, 1.0e-9);
    for (double beat = 0.0; beat < 4.0; beat += 0.5)
    {
        VideoAnalyser fixture;
        fill (fixture, torvelin::test::beatRecording (4.0));
        const double amplitude = beatAmplitude (fixture, beat);
        EXPECT_GE (amplitude, 0.45);
        EXPECT_LE (amplitude, 1.65);
    }
}

TEST (VitalsPainter, TraceLeavesOutTimesBeforeTheAudio)
{
    const juce::Rectangle<float> area = screenRect;
    VideoAnalyser a;
    // At t = 3.0 s the sweep head is at 2 beats of 4: x0 + w/2. Audio from 2.5 s covers the last
    // quarter of the sweep (1 beat), so only x0 + w/4 .. x0 + w/2 shows.
    fill (a, torvelin::test::beatRecording (1.0), 2.5);
    const auto points = ecgTrace (a, 3.0, area);
    ASSERT_FALSE (points.empty());
    EXPECT_TRUE (points.front().startsStroke);
    for (const auto& p : points)
    {
        // The 3 units of slack allow for a point just beside the exact start of the audio.
        EXPECT_GE (p.point.x, area.getX() + area.getWidth() / 4.0f - 3.0f);
        EXPECT_LE (p.point.x, area.getX() + area.getWidth() / 2.0f);
    }

    // With audio all along, only the 50-unit gap ahead of the head is empty.
    VideoAnalyser whole;
    fill (whole, torvelin::test::beatRecording (4.0));
    const auto full = ecgTrace (whole, 3.0, area);
    int strokes = 0;
    for (const auto& p : full)
    {
        strokes += p.startsStroke ? 1 : 0;
        EXPECT_FALSE (p.point.x > area.getCentreX() && p.point.x < area.getCentreX() + 50.0f);
    }
    // The gap cuts the trace in two: the current sweep left of the head, and what is left of the
    // previous one to its right.
    EXPECT_EQ (strokes, 2);
    // 320 steps across the screen make 321 points, and 16 of them fall into the gap.
    EXPECT_EQ (full.size(), 321u - 16u);
}

//==============================================================================
TEST (VuPainter, NeedleAngleAndBallistics)
{
    // The angle grows evenly with the decibels, about 0.0652 per dB, for 1.5 radians from -20 to
    // 3. The middle of the scale, -8.5, points straight up.
    const std::pair<double, double> angles[] = { { -20.0, -2.3208 }, { 0.0, -1.0164 }, { 3.0, -0.8208 }, { -8.5, -pi / 2.0 } };
    for (const auto& [db, angle] : angles)
        EXPECT_NEAR (dbToNeedleAngle (db), angle, 1.0e-4) << db;

    VideoAnalyser silent;
    fill (silent, torvelin::test::silentRecording (2.0));
    // Silence is held at -22, a little below the scale's start at -20.
    EXPECT_EQ (vuReading (silent, 0, 1.0).level, -22.0f);

    // A full-scale sine after the gain reads 0 dB.
    VideoAnalyser sine;
    fill (sine, tones (2.0, { 1000.0 }, 0.5f));
    const float level = vuReading (sine, 0, 1.0).level;
    // The gain lifts the sine's peak from 0.5 to 0.95. Its RMS is then about 0.672, or -3.46 dB,
    // and the offset of 3 brings the reading to about -0.46.
    EXPECT_NEAR (level, 20.0f * std::log10 (0.95f * 0.70711f) + 3.0f, 0.1f);

    VideoHistory h;
    stepVu (h, sine, 1.0);
    // The first step has no earlier time to measure from, so the needle starts at the bottom of
    // the scale.
    EXPECT_EQ (h.needle[0], -20.0f);
    stepVu (h, sine, 1.0 + 1.0 / 30.0);
    // The needle covers dt / 0.09 of the way to the reading: 1/30 s gives 0.37.
    EXPECT_NEAR (h.needle[0], -20.0f + (level + 20.0f) * (1.0f / 30.0f / 0.09f), 1.0e-3f);
    EXPECT_NEAR ((h.needle[0] + 20.0f) / (level + 20.0f), 0.37f, 0.005f);
    stepVu (h, sine, 1.2);
    // 0.167 s is longer than 0.09 s, so the share is held at 1 and the needle lands on the reading
    // without overshooting.
    EXPECT_NEAR (h.needle[1], vuReading (sine, 1, 1.2).level, 1.0e-5f);
    // Going back in time resets both needles, so a replayed stretch starts the same way again.
    stepVu (h, sine, 0.5);
    EXPECT_EQ (h.needle[0], -20.0f);
    EXPECT_EQ (h.needle[1], -20.0f);
}

TEST (VuPainter, PeakLampLightsAboveTheThreshold)
{
    VideoRecording square;
    for (int i = 0; i < 96000; ++i)
        square.left.push_back ((i / 24) % 2 == 0 ? 1.0f : -1.0f);
    square.right = square.left;
    VideoAnalyser loud;
    fill (loud, square);
    VideoFrameRenderer renderer;
    renderer.style = 7;
    EXPECT_GE (render (renderer, loud, 1.0).getPixelAt (930, 456).getRed(), 150);

    auto half = square;
    for (auto* channel : { &half.left, &half.right })
        for (auto& v : *channel)
            v *= 0.5f;
    // The gain follows the peak of the take. Without this one full-scale sample, the halved wave
    // would be lifted to the same level as the loud one and light the lamp too; with it, the wave
    // stays near 0.475.
    half.left[10] = half.right[10] = 1.0f; // the take's peak, far outside the window
    VideoAnalyser quiet;
    fill (quiet, half);
    // A second renderer, so the needles and lamp of the loud take cannot carry over.
    VideoFrameRenderer other;
    other.style = 7;
    EXPECT_LT (render (other, quiet, 1.5).getPixelAt (930, 456).getRed(), 80);
}
