#pragma once

#include "video/render/PainterKit.h"
#include "video/render/VideoAnalyser.h"

#include <array>
#include <vector>

// The plain functions beside the radar, polar, waterfall, analyzer, vitals and VU painters.
namespace viz
{

//==============================================================================
// Radar: the beam's angle at time s, one clockwise turn per 8 beats, straight up on beat 0.
double sweepAngle (const VideoAnalyser& analyser, double s) noexcept;

struct RadarBlip
{
    int band = 0;              // 0 low, 1 mid, 2 high
    juce::Point<float> centre; // in frame units
    float core = 0.0f;         // the core's radius; the halo's is 2.4 times it
    float strength = 0.0f;     // P: the core's alpha, the halo's is a quarter of it
};
// The blips of the last 16 half beats (newest first), for a radar of radius R about a centre.
std::vector<RadarBlip> radarBlips (VideoAnalyser& analyser, double t, juce::Point<float> centre, float radius);

// Polar: a spoke's length fraction from its band's peak magnitude.
float polarSpokeLevel (float peak) noexcept;

//==============================================================================
// Waterfall: the 64-entry heat map of a palette row.
std::vector<juce::Colour> waterfallHeatMap (const PaletteRow& row);
// 48 band peaks from 40 Hz to 16 kHz in dB, tilted 3 dB per octave about 1 kHz.
std::array<float, 48> logBandValues (const std::vector<float>& spectrum, double sampleRate);
// The 99.5th percentile of the tilted band values over the first 24 s (-20 with no audio).
double waterfallReference (VideoAnalyser& analyser);
// The 48 cells (0..63) of a row, cached in the history (at most 400 rows kept).
const std::vector<uint8_t>& waterfallRow (VideoHistory& history, VideoAnalyser& analyser, int row);
constexpr size_t maxWaterfallRows = 400;

//==============================================================================
// Analyzer: a band's level 0..1 from its peak magnitude, the high bands lifted by 0.004 a band.
float analyzerLevel (float peak, int band) noexcept;
// Moves the 31 bars and caps to time t (restarting on the first frame or a jump back).
void stepAnalyzer (VideoHistory& history, VideoAnalyser& analyser, double t);

//==============================================================================
// Vitals.
double gaussianBump (double q, double centre, double width, double weight) noexcept;
// The ECG heartbeat around a beat, q in beats from it: the Q, R, S and T bumps.
double ecgShape (double q) noexcept;
// A heartbeat's height for the beat at beatTime: 0.45 with no low end, up to 1.65.
double beatAmplitude (VideoAnalyser& analyser, double beatTime);
// The heart rate shown: the analyser's (clamped) tempo in whole beats per minute.
juce::String vitalsHeartRate (const VideoAnalyser& analyser);
// "● LIVE" blinks: accent in the first half of every second, dim in the second.
juce::Colour vitalsLiveColour (const PaletteRow& row, double t) noexcept;

struct TracePoint
{
    juce::Point<float> point;
    bool startsStroke = false;
};
// The ECG sweep's points over an area of width w at top T of the panel.
std::vector<TracePoint> ecgTrace (VideoAnalyser& analyser, double t, juce::Rectangle<float> area);

//==============================================================================
// VU: the needle's angle for a level in dB (straight up at -8.5 dB).
double dbToNeedleAngle (double db) noexcept;

struct VuReading
{
    float peak = 0.0f;   // the largest magnitude of the 80 ms window's every 8th sample
    float level = -22.0f; // dB, clamped to -22..+4
};
VuReading vuReading (const VideoAnalyser& analyser, int channel, double t) noexcept;
// Moves both needles to time t (restarting on the first frame or a jump back).
void stepVu (VideoHistory& history, const VideoAnalyser& analyser, double t) noexcept;

} // namespace viz
