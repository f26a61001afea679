/*
 * Draws two round styles from the analyser's beat grid, band levels, samples and spectrum. The
 * radar ties everything to sweepAngle: the beam uses it for the current time, and radarBlips uses
 * it for past half beats, so a blip appears under the beam and stays put while the beam moves on.
 * The polar style bends the waveform into two mirrored rings around spokes whose lengths come from
 * polarSpokeLevel. Both are worked out afresh from the time they are given, with no history kept,
 * and paint from back to front.
 */
#include "editor/theme/ThemeFonts.h"
#include "video/render/OtherStyles.h"
#include "video/render/VideoFrameRenderer.h"
#include "video/render/VideoText.h"

#include <cmath>

namespace viz
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // One frequency range the radar watches. The member pointer picks the analyser average that
    // the range is measured against, and radiusFraction sets how far out its blips sit, low notes
    // outermost.
    struct RadarBand
    {
        float lowHz, highHz;
        float VideoAnalyser::*average;
        float radiusFraction;
    };
    const RadarBand radarBands[3] = {
        { 35.0f, 160.0f, &VideoAnalyser::avgLow, 0.8f },
        { 180.0f, 2500.0f, &VideoAnalyser::avgMid, 0.52f },
        { 5000.0f, 14000.0f, &VideoAnalyser::avgHigh, 0.26f },
    };

    // The legend at the end of paintRadar names these same colours by hand, so the two must change
    // together.
    juce::Colour radarBandColour (const PaletteRow& row, int band)
    {
        return band == 0 ? row.accent : band == 1 ? alertRed : alertGold;
    }

    void strokeCircle (juce::Graphics& g, juce::Point<float> centre, float radius, float thickness)
    {
        g.drawEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, thickness);
    }

    void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
    {
        g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    }
}

double sweepAngle (const VideoAnalyser& analyser, double s) noexcept
{
    // An eighth of a turn per beat, less a quarter turn because angle 0 points right and y grows
    // downwards. Beat 2 gives pi/2 - pi/2 = 0, so the beam then points right.
    return (s - analyser.beatOrigin) / analyser.beatSeconds * 0.125 * twoPi - juce::MathConstants<double>::halfPi;
}

std::vector<RadarBlip> radarBlips (VideoAnalyser& analyser, double t, juce::Point<float> centre, float radius)
{
    std::vector<RadarBlip> blips;
    const double halfBeat = analyser.beatSeconds / 2.0;
    // The index of the latest half beat at or before t. With 0.5 s beats from origin 0, t = 1.3
    // gives floor (5.2) = 5, which is the half beat at 1.25 s.
    const double newest = std::floor (2.0 * (t - analyser.beatOrigin) / analyser.beatSeconds);
    if (! std::isfinite (newest))
        return blips;
    for (int back = 0; back < 16; ++back)
    {
        const double f = analyser.beatOrigin + (newest - back) * halfBeat;
        // Going back only makes f earlier, so the first one before the start ends the search.
        if (f < analyser.startTime)
            break;
        // Age is the share of a full turn since the half beat, so a blip has faded out by the time
        // the beam comes round to it again.
        const double age = (t - f) / (8.0 * analyser.beatSeconds);
        for (int band = 0; band < 3; ++band)
        {
            const auto& b = radarBands[band];
            // The level is read 10 ms after the half beat, so that a hit starting right on it is
            // already sounding.
            const double ratio = analyser.bandLevel (f + 0.01, b.lowHz, b.highHz) / (double) (analyser.*b.average);
            // Only a band at least 5 % above its own average makes a blip. The negated test also
            // drops the NaN of 0 / 0, when both level and average are zero.
            if (! (ratio >= 1.05))
                continue;
            RadarBlip blip;
            blip.band = band;
            blip.centre = pointOnCircle (centre, radius * b.radiusFraction, sweepAngle (analyser, f));
            // Full strength only while the blip is fresh, then at 80 % as it fades over the turn.
            blip.strength = (float) (std::max (0.0, 1.0 - age) * (age < 0.04 ? 1.0 : 0.8));
            // Radius grows with the excess over the average, from 10.9 at a ratio of 1.05 to a cap
            // of 36 at about 2.44.
            blip.core = (float) (std::min ((ratio - 1.0) * 18.0, 26.0) + 10.0);
            blips.push_back (blip);
        }
    }
    return blips;
}

void paintRadar (VideoFrameRenderer& renderer, juce::Graphics& g, juce::Rectangle<float> area, VideoAnalyser& analyser, double t)
{
    const auto row = renderer.palette();
    const auto centre = area.getCentre();
    const float radius = area.getWidth() / 2.0f - 50.0f;

    g.setColour (withAlphaByte (row.accent, 56));
    for (int i = 1; i <= 4; ++i)
        strokeCircle (g, centre, (float) i * radius / 4.0f, 2.0f);
    g.fillRect (centre.x - radius, centre.y - 1.0f, 2.0f * radius, 2.0f);
    g.fillRect (centre.x - 1.0f, centre.y - radius, 2.0f, 2.0f * radius);

    // The trail: 40 slices over 1.2 radians behind the beam, fading quadratically.
    const double beam = sweepAngle (analyser, t);
    for (int m = 0; m < 40; ++m)
    {
        juce::Path wedge;
        wedge.startNewSubPath (centre);
        // Five points along the rim stand in for the arc. The last one, j = 4, lands on the
        // leading edge of the slice, where the slice before it ended, so there are no gaps in the
        // trail.
        for (int j = 0; j <= 4; ++j)
            wedge.lineTo (pointOnCircle (centre, radius, beam - (m + 1) * 0.03 + j * 0.0075));
        wedge.closeSubPath();
        const double fade = 1.0 - m / 40.0;
        g.setColour (withAlphaFraction (row.accent, 0.42 * fade * fade));
        g.fillPath (wedge);
    }

    g.setColour (row.light);
    g.drawLine (juce::Line<float> (centre, pointOnCircle (centre, radius, beam)), 4.0f);

    for (const auto& blip : radarBlips (analyser, t, centre, radius))
    {
        const auto colour = radarBandColour (row, blip.band);
        g.setColour (withAlphaFraction (colour, 0.25 * blip.strength));
        fillCircle (g, blip.centre, 2.4f * blip.core);
        g.setColour (withAlphaFraction (colour, blip.strength));
        fillCircle (g, blip.centre, blip.core);
    }

    const auto font = torvelin::getDotFont (24.0f, 0.0f);
    const auto dot = juce::String::fromUTF8 ("\xe2\x97\x8f ");
    const float x = area.getRight() - 34.0f;
    drawTextAt (g, dot + "LOW", x, area.getY() + 50.0f, font, row.accent, juce::Justification::right);
    drawTextAt (g, dot + "MID", x, area.getY() + 84.0f, font, alertRed, juce::Justification::right);
    drawTextAt (g, dot + "HIGH", x, area.getY() + 118.0f, font, alertGold, juce::Justification::right);
}

float polarSpokeLevel (float peak) noexcept
{
    // Maps -60 dB to 0 and -6 dB to 1, so a peak of 0.1 (-20 dB) gives 40 / 54, about 0.74. The
    // small offset keeps the logarithm finite for a peak of 0, which then clamps to 0.
    return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (peak + 1.0e-7f) + 60.0f) / 54.0f);
}

void paintPolar (VideoFrameRenderer& renderer, juce::Graphics& g, juce::Rectangle<float> area, VideoAnalyser& analyser, double t)
{
    const auto row = renderer.palette();
    const auto centre = area.getCentre();
    const double pulse = beatPulseAt (analyser, t);
    // The rings' rest radius swells from 300 to 315 on the beat and falls back with the pulse.
    const double base = 300.0 * (1.0 + 0.05 * pulse);
    const double turn = 0.2 * t;

    g.setColour (withAlphaByte (row.accent, 41));
    for (float r : { 120.0f, 220.0f, 300.0f, 400.0f })
        strokeCircle (g, centre, r, 2.0f);

    // The last 2,048 samples round the circle; point 360 repeats the first sample, so it closes
    // without a jump.
    const auto s1 = analyser.sampleIndexOf (t);
    auto waveRing = [&] (double sign, double alpha) {
        juce::Path ring;
        for (int i = 0; i <= 360; ++i)
        {
            const float v = analyser.sample (s1 - 2048 + (int64_t) std::floor ((double) (i % 360) / 360.0 * 2048.0));
            const auto p = pointOnCircle (centre, base + 120.0 * sign * v, i / 360.0 * twoPi + turn);
            if (i == 0)
                ring.startNewSubPath (p);
            else
                ring.lineTo (p);
        }
        ring.closeSubPath();
        glowStroke (g, ring, withAlphaFraction (row.accent, alpha), withAlphaFraction (row.light, alpha), 3.5f);
    };
    waveRing (1.0, 1.0);
    // The negative sign turns the wave inside out: where the first ring bulges outwards, this
    // fainter one dips inwards by the same amount.
    waveRing (-1.0, 0.35);

    // 72 spokes, each of the 36 bands twice on opposite sides, turning the other way at 1.5 times.
    const auto& spectrum = analyser.spectrumAt (t);
    const juce::PathStrokeType spokeStroke (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    for (int i = 0; i < 72; ++i)
    {
        const float c = polarSpokeLevel (bandPeak (spectrum, analyser.sampleRate, 40.0, 14000.0, 36, i % 36));
        // Above 0.8, which is -16.8 dB, a spoke turns red at full alpha. Below that its alpha
        // rises from 0.35 to 0.83 with the level.
        g.setColour (c > 0.8f ? alertRed : withAlphaFraction (row.accent, 0.6 * c + 0.35));
        const double a = i / 72.0 * twoPi - 1.5 * turn;
        juce::Path spoke;
        // Spokes grow inwards from radius 230 to 60 at most, which leaves room for the centre dot,
        // whose radius peaks at 26.
        spoke.startNewSubPath (pointOnCircle (centre, 230.0 - 170.0 * c, a));
        spoke.lineTo (pointOnCircle (centre, 230.0, a));
        g.strokePath (spoke, spokeStroke);
    }

    g.setColour (withAlphaFraction (row.light, 0.7 * pulse + 0.3));
    fillCircle (g, centre, (float) (16.0 + 10.0 * pulse));

    drawTextAt (g, juce::String::fromUTF8 ("POLAR \xc2\xb7 360\xc2\xb0"), area.getRight() - 34.0f, area.getY() + 50.0f,
                torvelin::getDotFont (24.0f, 0.0f), row.dim, juce::Justification::right);
}

} // namespace viz
