/*
 * Paints two of the visuals: a heart monitor that beats with the music, and a pair of needle
 * meters for left and right. The monitor is worked out afresh from t, so its frames can be drawn
 * in any order. The meters keep their needle positions in the renderer's history, which stepVu
 * moves on once a frame, so they depend on the frames drawn before. The curves, levels and angles
 * come from plain functions that the two painters call and then draw.
 */
#include "editor/theme/ThemeFonts.h"
#include "platform/JuceCompat.h"
#include "video/render/OtherStyles.h"
#include "video/render/VideoFrameRenderer.h"
#include "video/render/VideoText.h"

#include <cmath>

namespace viz
{

namespace
{
    const juce::Colour ecgCore { 0xffffb3c2u };
    const juce::Colour stripGlow { 0xff35d6b4u };
    const juce::Colour stripCore { 0xffbff7eau };

    // Drawn around the origin, so paintVitals can scale it in place and then move it to its spot.
    juce::Path heartOutline()
    {
        juce::Path heart;
        heart.startNewSubPath (0.0f, 10.0f);
        heart.cubicTo (-22.0f, -4.0f, -16.0f, -24.0f, 0.0f, -12.0f);
        heart.cubicTo (16.0f, -24.0f, 22.0f, -4.0f, 0.0f, 10.0f);
        heart.closeSubPath();
        return heart;
    }

    // n equal angle steps along a circle.
    juce::Path arcPath (juce::Point<float> centre, double radius, double from, double to, int steps)
    {
        juce::Path arc;
        // Runs to steps inclusive, giving steps + 1 points with both ends exact, so the two arcs
        // of a meter meet at 0 dB.
        for (int i = 0; i <= steps; ++i)
        {
            const auto p = pointOnCircle (centre, radius, from + (to - from) * i / steps);
            if (i == 0)
                arc.startNewSubPath (p);
            else
                arc.lineTo (p);
        }
        return arc;
    }

    // A point that starts a stroke opens a new sub-path, which leaves the gap before it undrawn.
    void addTracePoint (juce::Path& path, const TracePoint& p)
    {
        if (p.startsStroke)
            path.startNewSubPath (p.point);
        else
            path.lineTo (p.point);
    }
}

// Reaches the full weight at the centre and falls to about 37 % of it one width away; a negative
// weight makes a dip.
double gaussianBump (double q, double centre, double width, double weight) noexcept
{
    const double z = (q - centre) / width;
    return weight * std::exp (-z * z);
}

// q is the distance in beats from the nearest beat, -0.5 to 0.5 as ecgTrace passes it. A small dip
// leads into the spike at 0, followed by a deeper dip and a low, wide bump at 0.3.
double ecgShape (double q) noexcept
{
    return gaussianBump (q, -0.02, 0.01, -0.15) + gaussianBump (q, 0.0, 0.012, 1.0) + gaussianBump (q, 0.03, 0.012, -0.3)
           + gaussianBump (q, 0.3, 0.05, 0.22);
}

// Scales the spike by the bass at the beat against the take's average. Bass equal to the average
// gives 0.55 + 0.45 = 1, silence gives 0.45, and the cap holds the loudest beats at 1.65.
double beatAmplitude (VideoAnalyser& analyser, double beatTime)
{
    return std::min ((double) analyser.bandLevel (beatTime + 0.01, 35.0f, 200.0f) / analyser.avgLow * 0.55, 1.2) + 0.45;
}

juce::String vitalsHeartRate (const VideoAnalyser& analyser)
{
    return juce::String (std::lround (60.0 / analyser.beatSeconds));
}

juce::Colour vitalsLiveColour (const PaletteRow& row, double t) noexcept
{
    return std::fmod (t, 1.0) < 0.5 ? row.accent : row.dim;
}

// Draws four beats across the width as a sweep that overwrites itself: left of the head is the
// current pass, right of it the rest of the previous one. The points depend on t and the analyser
// alone, with no trace kept between frames.
std::vector<TracePoint> ecgTrace (VideoAnalyser& analyser, double t, juce::Rectangle<float> area)
{
    std::vector<TracePoint> points;
    const double w = area.getWidth();
    // The offset of 290 must match the panel top in paintVitals; the baseline lies 62 % of the way
    // down its 380 units.
    const double top = area.getY() + 290.0, baseline = top + 235.6;
    const double b = (t - analyser.beatOrigin) / analyser.beatSeconds;
    if (! std::isfinite (b))
        return points;
    // fmod keeps the sign of b, so a time before the beat origin is lifted into the sweep: b = -1
    // becomes phase 3.
    double phase = std::fmod (b, 4.0);
    if (b < 0.0)
        phase += 4.0;
    const double head = w * phase / 4.0;

    bool penUp = true;
    for (int xi = 0; xi * 3.0 <= w; ++xi)
    {
        const double x = xi * 3.0;
        // The erased gap ahead of the sweep.
        if (x > head && x < head + 50.0)
        {
            penUp = true;
            continue;
        }
        // Distance back from the head; a point right of the head belongs to the previous pass,
        // hence the extra width. With w = 960, the head at 240 and x = 720, d is 480, which is two
        // beats, or 1 s at 120 BPM.
        const double d = head - x + (x > head ? w : 0.0);
        const double s = t - d / w * 4.0 * analyser.beatSeconds;
        // Nothing older than the audio.
        if (s < analyser.startTime)
        {
            penUp = true;
            continue;
        }
        const double beats = (s - analyser.beatOrigin) / analyser.beatSeconds;
        const double nearest = std::round (beats);
        // Measured at the beat, not at s, so the points around one beat share a height and the
        // spike keeps its shape.
        const double amplitude = beatAmplitude (analyser, analyser.beatOrigin + nearest * analyser.beatSeconds);
        const double y = baseline - ecgShape (beats - nearest) * amplitude * 190.0;
        points.push_back ({ { (float) (area.getX() + x), (float) y }, penUp });
        penUp = false;
    }
    return points;
}

void paintVitals (VideoFrameRenderer& renderer, juce::Graphics& g, juce::Rectangle<float> area, VideoAnalyser& analyser, double t)
{
    const auto row = renderer.palette();
    const float x0 = area.getX(), y0 = area.getY(), w = area.getWidth();
    const auto bpm = vitalsHeartRate (analyser);

    drawTextAt (g, juce::String::fromUTF8 ("HR \xc2\xb7 LOOP"), x0 + 40.0f, y0 + 70.0f, torvelin::getDotFont (28.0f, 4.0f), row.dim,
                juce::Justification::left);
    drawTextAt (g, juce::String::fromUTF8 ("\xe2\x97\x8f LIVE"), x0 + w - 40.0f, y0 + 70.0f, torvelin::getDotFont (28.0f, 0.0f),
                vitalsLiveColour (row, t), juce::Justification::right);

    // The heart is 1.25 times its outline at rest and 1.625 times for a pulse of 1.
    const float k = (float) (1.25 * (1.0 + 0.3 * beatPulseAt (analyser, t)));
    g.setColour (alertRed);
    g.fillPath (heartOutline(), juce::AffineTransform::scale (k).translated (x0 + w - 330.0f, y0 + 150.0f));

    const auto numberFont = getChakraFont (150.0f, 0.0f);
    // The text is drawn from its left end, so its width is taken off to hold the right edge 40
    // units in, whether the number has two digits or three.
    drawGlowText (g, bpm, x0 + w - 40.0f - torvelin::compat::stringWidth (numberFont, bpm), y0 + 230.0f, numberFont, row.light,
                  alertRed, 26, false);

    // The ECG panel and its grid.
    const float top = y0 + 290.0f;
    g.setColour (withAlphaByte (alertRed, 15));
    g.fillRect (x0, top, w, 380.0f);
    g.setColour (withAlphaByte (alertRed, 36));
    // The strict test leaves out a line on the right edge, which would stick out of the panel; a
    // width of 960 gets 24 lines.
    for (int i = 0; x0 + 40.0f * (float) i < x0 + w; ++i)
        g.fillRect (x0 + 40.0f * (float) i, top, 1.5f, 380.0f);
    for (int i = 0; top + 40.0f * (float) i <= top + 380.0f; ++i)
        g.fillRect (x0, top + 40.0f * (float) i, w, 1.5f);

    juce::Path trace;
    for (const auto& p : ecgTrace (analyser, t, area))
        addTracePoint (trace, p);
    glowStroke (g, trace, alertRed, ecgCore, 3.5f);

    // The last 8 beats' level, newest at the right.
    const float span = w - 80.0f;
    juce::Path strip;
    for (int i = 0; 6.0f * (float) i <= span; ++i)
    {
        const float along = 6.0f * (float) i;
        // Runs from 8 beats ago at the left towards t at the right. At 960 wide and 120 BPM a step
        // is about 0.027 s, so the 0.08 s windows overlap and smooth the line.
        const float level = analyser.rmsAt (t - 8.0 * analyser.beatSeconds * (1.0 - along / span), 0.08);
        // The line reaches its full height of 110 units at a level of about 0.42 and stays flat
        // above that.
        const juce::Point<float> p { x0 + 40.0f + along, y0 + 810.0f - 110.0f * std::min (2.4f * level, 1.0f) };
        if (i == 0)
            strip.startNewSubPath (p);
        else
            strip.lineTo (p);
    }
    glowStroke (g, strip, stripGlow, stripCore, 2.5f);

    const auto small = torvelin::getDotFont (24.0f, 0.0f);
    drawTextAt (g, "LEVEL", x0 + 40.0f, y0 + 688.0f, small, row.dim, juce::Justification::left);
    drawTextAt (g, bpm + juce::String::fromUTF8 (" BPM \xc2\xb7 4/4"), x0 + w - 40.0f, y0 + 688.0f, small, row.dim,
                juce::Justification::right);
}

// Spreads -20 to 3 dB evenly over 1.5 radians about straight up, which is minus a quarter turn as
// y grows downwards. -8.5 dB points straight up and 0 dB about 0.55 radians to the right.
double dbToNeedleAngle (double db) noexcept
{
    return ((db + 20.0) / 23.0 - 0.5) * 1.5 - juce::MathConstants<double>::halfPi;
}

// Reads the 80 ms leading up to t from every eighth sample of one channel. The gain comes from the
// mono mix, so a sound on one side alone can read above full scale.
VuReading vuReading (const VideoAnalyser& analyser, int channel, double t) noexcept
{
    VuReading reading;
    const auto& samples = channel == 0 ? analyser.left : analyser.right;
    const auto first = analyser.sampleIndexOf (t - 0.08);
    const double windowSamples = analyser.sampleRate * 0.08;
    const auto n = windowSamples >= 1.0 ? (int64_t) windowSamples : 0;
    double sum = 0.0;
    for (int64_t j = 0; 8 * j < n; ++j)
    {
        const auto i = first + 8 * j;
        const float v = i >= 0 && i < (int64_t) samples.size() ? samples[(size_t) i] * analyser.gain : 0.0f;
        reading.peak = std::max (reading.peak, std::abs (v));
        sum += (double) v * v;
    }
    // (n + 7) / 8 is the number of samples visited: 3528 at 44100 Hz gives 441.
    const double rms = n >= 1 ? std::sqrt (sum / (double) ((n + 7) / 8)) : 0.0;
    // The added 3 makes a full-scale sine, with an RMS near 0.707, read about 0 dB. The tiny
    // offset keeps the logarithm finite, and silence then lands on the lower limit of -22.
    reading.level = (float) juce::jlimit (-22.0, 4.0, 20.0 * std::log10 (rms + 1.0e-6) + 3.0);
    return reading;
}

void stepVu (VideoHistory& history, const VideoAnalyser& analyser, double t) noexcept
{
    // A first frame or a step back in time parks both needles at -20. With lastTime set to t, dt
    // is 0, so they start to move on the next frame.
    if (! history.started || t < history.lastTime)
    {
        history.needle = { -20.0f, -20.0f };
        history.started = true;
        history.lastTime = t;
    }
    const double dt = juce::jlimit (0.0, 0.1, t - history.lastTime);
    history.lastTime = t;
    // Ballistics: about 37 % of the way per frame at 30 frames a second, all of it after 0.09 s.
    const float follow = (float) std::min (dt / 0.09, 1.0);
    // Covers a share of the remaining distance, so a needle slows as it closes in: from -20
    // towards 0, one frame of 1/30 s takes it to about -12.6.
    for (int m = 0; m < 2; ++m)
        history.needle[(size_t) m] += (vuReading (analyser, m, t).level - history.needle[(size_t) m]) * follow;
}

void paintVu (VideoFrameRenderer& renderer, juce::Graphics& g, juce::Rectangle<float> area, VideoAnalyser& analyser, double t)
{
    const auto row = renderer.palette();
    auto& history = renderer.history;
    // Called once, before the loop, as it moves both needles; a second call at the same t would
    // leave them where they are.
    stepVu (history, analyser, t);

    const float x0 = area.getX(), y0 = area.getY(), w = area.getWidth();
    const float cx = area.getCentreX();
    static const int ticks[] = { -20, -10, -7, -5, -3, -1, 0, 1, 2, 3 };

    for (int m = 0; m < 2; ++m)
    {
        const float left = x0 + 50.0f, width = w - 100.0f, top = y0 + 60.0f + 440.0f * (float) m;
        // The pivot lies 120 units below the box, so only the upper part of the dial's circle
        // shows inside.
        const juce::Point<float> pivot { cx, top + 500.0f };
        const juce::Rectangle<float> box { left, top, width, 380.0f };
        const float peak = vuReading (analyser, m, t).peak;

        g.setColour (withAlphaByte (row.accent, 18));
        g.fillRoundedRectangle (box, 26.0f);
        g.setColour (withAlphaByte (row.accent, 76));
        g.drawRoundedRectangle (box, 26.0f, 2.0f);

        g.saveState();
        juce::Path clip;
        clip.addRoundedRectangle (box, 26.0f);
        // Cuts the needle and its glow at the box. The restoreState further down must match, or
        // the second meter would be clipped to the first one's box.
        g.reduceClipRegion (clip);

        g.setColour (withAlphaByte (row.accent, 204));
        g.strokePath (arcPath (pivot, 430.0, dbToNeedleAngle (-20.0), dbToNeedleAngle (0.0), 48),
                      juce::PathStrokeType (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        g.setColour (alertRed);
        g.strokePath (arcPath (pivot, 430.0, dbToNeedleAngle (0.0), dbToNeedleAngle (3.0), 12),
                      juce::PathStrokeType (8.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        const auto labelFont = torvelin::getDotFont (26.0f, 0.0f);
        for (int db : ticks)
        {
            const double a = dbToNeedleAngle (db);
            g.setColour (db < 0 ? row.accent : alertRed);
            g.drawLine (juce::Line<float> (pointOnCircle (pivot, 430.0, a), pointOnCircle (pivot, 456.0, a)), 3.0f);
            const auto label = db > 0 ? "+" + juce::String (db) : juce::String (db);
            // The labels sit on a wider circle than the ticks; y is a baseline, so the extra 9
            // units bring the digits down to about the middle of their spot.
            drawTextAt (g, label, cx + 488.0f * (float) std::cos (a), pivot.y + 488.0f * (float) std::sin (a) + 9.0f, labelFont,
                        db < 0 ? row.dim : alertRed, juce::Justification::horizontallyCentred);
        }

        drawTextAt (g, "VU", cx, top + 320.0f, torvelin::getDotFont (44.0f, 0.0f), row.dim, juce::Justification::horizontallyCentred);
        drawTextAt (g, m == 0 ? "L" : "R", left + 30.0f, top + 60.0f, torvelin::getDotFont (40.0f, 0.0f), row.accent,
                    juce::Justification::left);

        // The needle shows the smoothed level from the history. That stays within -22 to 4 dB, so
        // it can swing slightly past both end ticks.
        const double a = dbToNeedleAngle (history.needle[(size_t) m]);
        juce::Path needle;
        needle.startNewSubPath (pointOnCircle (pivot, 120.0, a));
        needle.lineTo (pointOnCircle (pivot, 450.0, a));
        glowStroke (g, needle, row.accent, row.light, 4.0f);
        g.restoreState();

        const juce::Point<float> lamp { x0 + w - 90.0f, top + 46.0f };
        // The lamp follows the unsmoothed peak, so it lights at once and goes out when the loud
        // sample leaves the 80 ms window.
        if (peak > 0.92f)
        {
            g.setColour (alertRed);
            g.fillEllipse (lamp.x - 14.0f, lamp.y - 14.0f, 28.0f, 28.0f);
            g.setColour (withAlphaByte (alertRed, 76));
            g.fillEllipse (lamp.x - 30.0f, lamp.y - 30.0f, 60.0f, 60.0f);
        }
        else
        {
            g.setColour (withAlphaByte (alertRed, 46));
            g.fillEllipse (lamp.x - 14.0f, lamp.y - 14.0f, 28.0f, 28.0f);
        }
        drawTextAt (g, "PEAK", x0 + w - 114.0f, top + 53.0f, torvelin::getDotFont (20.0f, 0.0f), row.dim, juce::Justification::right);
    }
}

} // namespace viz
