/*
 * Draws two views of an audio spectrum at time t: a scrolling heat map under a live curve, and a
 * segmented bar meter with slowly falling caps. The heat map turns each spectrum into 48 decibel
 * values, scales them against a reference level into colour indices, and caches those per row. The
 * meter instead carries bar heights from frame to frame, so its picture depends on the frames
 * before it. Both keep their state in the renderer's history and share lastTime, which is a row
 * number for the heat map and seconds for the meter, so one history must not pass between them
 * without a reset.
 */
#include "editor/theme/ThemeFonts.h"
#include "video/render/OtherStyles.h"
#include "video/render/VideoFrameRenderer.h"
#include "video/render/VideoText.h"

#include <algorithm>
#include <cmath>

namespace viz
{

namespace
{
    // The 48 is repeated in the array type of logBandValues and in the cell width of
    // paintWaterfall, so all of them must change together.
    constexpr int waterfallBands = 48;
    constexpr double waterfallRange = 34.0; // dB
    constexpr int analyzerBands = 31;

    // The rows of the waterfall are 1/32 notes.
    double rowSeconds (const VideoAnalyser& analyser) noexcept
    {
        // With a beat of 0.5 seconds a row lasts 0.0625 seconds.
        return analyser.beatSeconds / 8.0;
    }

    void drawFrequencyLabels (juce::Graphics& g, const juce::Font& font, juce::Colour colour, float y,
                              std::initializer_list<std::tuple<const char*, float, int>> labels)
    {
        for (const auto& [text, x, justification] : labels)
            drawTextAt (g, juce::String::fromUTF8 (text), x, y, font, colour, justification);
    }
}

// Blends 64 entries between five colour stops, and the indices from waterfallRow run over exactly
// these 0 to 63. Entry 32 has e = 0.508, falls in the second segment and lies (0.508 - 0.28) /
// 0.34 = 0.67 of the way from dim to accent.
std::vector<juce::Colour> waterfallHeatMap (const PaletteRow& row)
{
    const float stops[] = { 0.0f, 0.28f, 0.62f, 0.86f, 1.0f };
    const juce::Colour colours[] = { row.darkest, row.dim, row.accent, row.light, juce::Colour (0xffffffffu) };
    std::vector<juce::Colour> map;
    map.reserve (64);
    for (int n = 0; n < 64; ++n)
    {
        const float e = (float) n / 63.0f;
        const int segment = e <= 0.28f ? 0 : e <= 0.62f ? 1 : e <= 0.86f ? 2 : 3;
        const float along = (e - stops[segment]) / (stops[segment + 1] - stops[segment]);
        map.push_back (colours[segment].interpolatedWith (colours[segment + 1], along));
    }
    return map;
}

std::array<float, 48> logBandValues (const std::vector<float>& spectrum, double sampleRate)
{
    std::array<float, 48> values {};
    for (int k = 0; k < waterfallBands; ++k)
    {
        // The bands divide 40 to 16000 Hz, a ratio of 400, into equal ratios of about 1.13. These
        // edges serve only the tilt below; bandPeak gets the same limits and count and must stay
        // in step with them.
        const double lower = 40.0 * std::pow (400.0, (double) k / waterfallBands);
        const double upper = 40.0 * std::pow (400.0, (double) (k + 1) / waterfallBands);
        const double peak = bandPeak (spectrum, sampleRate, 40.0, 16000.0, waterfallBands, k);
        // 3 dB per octave about 1 kHz, so the treble's smaller peaks show.
        values[(size_t) k] = (float) (20.0 * std::log10 (peak + 1.0e-7) + 3.0 * std::log2 (std::sqrt (lower * upper) / 1000.0));
    }
    return values;
}

// Takes the 99.5th percentile of the band values in at most the first 24 seconds, so a few stray
// peaks don't darken everything else. With 0.0625 second rows that is 384 rows or 18432 values,
// and index 18339 leaves 92 above it. The step must be positive or the loop would not end.
double waterfallReference (VideoAnalyser& analyser)
{
    std::vector<float> collected;
    const double step = rowSeconds (analyser);
    const double end = analyser.startTime + std::min (24.0, analyser.duration);
    for (int i = 0;; ++i)
    {
        const double s = analyser.startTime + i * step;
        if (! (s < end))
            break;
        const auto values = logBandValues (analyser.spectrumAt (s), analyser.sampleRate);
        collected.insert (collected.end(), values.begin(), values.end());
    }
    if (collected.empty())
        return -20.0;
    std::sort (collected.begin(), collected.end());
    return collected[(size_t) std::floor ((double) collected.size() * 0.995)];
}

// The result refers into the cache, so finish with it before asking for another row, which may
// evict it.
const std::vector<uint8_t>& waterfallRow (VideoHistory& history, VideoAnalyser& analyser, int row)
{
    if (const auto found = history.rowCache.find (row); found != history.rowCache.end())
        return found->second;

    const double step = rowSeconds (analyser);
    // Half a row is added to sample the middle of the row's time span.
    double s = step * (row + 0.5) + analyser.beatOrigin;
    // Rows before the audio show its end.
    if (s < analyser.startTime && analyser.duration > 0.0)
        s += std::floor (analyser.duration / step) * step;

    const auto values = logBandValues (analyser.spectrumAt (s), analyser.sampleRate);
    std::vector<uint8_t> cells ((size_t) waterfallBands);
    for (size_t j = 0; j < cells.size(); ++j)
    {
        // The reference maps to 1 and 34 dB below it to 0. The power darkens the middle: 17 dB
        // below gives 0.5, then 0.268, then cell 17 of 63.
        const double level = juce::jlimit (0.0, 1.0, (values[j] - (history.reference - waterfallRange)) / waterfallRange);
        cells[j] = (uint8_t) std::lround (std::pow (level, 1.9) * 63.0);
    }

    // Room is made before inserting, so the new row can't be the one evicted.
    while (history.rowCache.size() >= maxWaterfallRows)
        history.rowCache.erase (history.rowCache.begin());
    return history.rowCache.emplace (row, std::move (cells)).first->second;
}

void paintWaterfall (VideoFrameRenderer& renderer, juce::Graphics& g, juce::Rectangle<float> area, VideoAnalyser& analyser, double t)
{
    const auto row = renderer.palette();
    auto& history = renderer.history;
    // Built once per history, so a changed palette shows only after colourMap is emptied.
    if (history.colourMap.empty())
        history.colourMap = waterfallHeatMap (row);

    const double position = (t - analyser.beatOrigin) / analyser.beatSeconds * 8.0;
    // A zero beat length gives an infinite or NaN position and stops here, before any row step is
    // used. The limit also keeps the conversion to int in range.
    if (! std::isfinite (position) || std::abs (position) > 1.0e9)
        return;
    const int newest = (int) std::floor (position);
    const float slide = (float) (position - newest);

    // The reference level follows the music, refreshed every 64 rows (8 beats).
    if (! history.referenceReady || newest - (int) history.lastTime > 64)
    {
        // Rows already cached keep the cells scaled by the earlier reference; only rows computed
        // later use this one.
        history.reference = waterfallReference (analyser);
        history.referenceReady = true;
        history.lastTime = newest;
    }

    g.setColour (history.colourMap[0]);
    g.fillRect (area);

    const float x0 = area.getX(), y0 = area.getY(), w = area.getWidth(), h = area.getHeight();
    // The factor q squeezes 60 rows into the height left under the 70 pixel header.
    const float cw = w / 48.0f, rh = h / 60.0f, q = (h - 70.0f) / h;
    for (int i = -1; i < 60; ++i)
    {
        // At i = -1 this is the newest row, which starts hidden one row above the header's lower
        // edge and slides down as the fraction grows. At position 16.48 it is row 16, moved 0.48
        // of a row.
        const auto& cells = waterfallRow (history, analyser, newest - i - 1);
        const float y = y0 + 70.0f + ((float) i + slide) * rh * q;
        for (size_t j = 0; j < cells.size(); ++j)
            if (cells[j] != 0)
            {
                g.setColour (history.colourMap[cells[j]]);
                g.fillRect (x0 + (float) j * cw, y, cw - 1.5f, q * rh - 1.5f);
            }
    }

    // Painted after the rows so that it covers the part of the newest row still sliding out.
    g.setColour (withAlphaByte (row.darkest, 235));
    g.fillRect (x0, y0, w, 70.0f);

    const auto live = logBandValues (analyser.spectrumAt (t), analyser.sampleRate);
    // The curve spans 47.6 dB, more than the heat map, so quieter bands still lift it. It runs
    // from 66 pixels below the top at the floor to 10 at the reference or louder.
    const double floorLevel = history.reference - 1.4 * waterfallRange;
    juce::Path curve;
    for (int j = 0; j < waterfallBands; ++j)
    {
        const double f = juce::jlimit (0.0, 1.0, (live[(size_t) j] - floorLevel) / (1.4 * waterfallRange));
        const juce::Point<float> p { x0 + ((float) j + 0.5f) * cw, y0 + 66.0f - 56.0f * (float) std::pow (f, 1.4) };
        if (j == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    glowStroke (g, curve, row.accent, row.light, 3.0f);

    const auto font = torvelin::getDotFont (22.0f, 0.0f);
    const float baseline = y0 + h - 14.0f;
    for (const auto& [text, hz] : { std::pair { "40", 40.0 }, std::pair { "200", 200.0 }, std::pair { "1k", 1000.0 }, std::pair { "5k", 5000.0 } })
        drawTextAt (g, text, x0 + 10.0f + w * (float) (std::log (hz / 40.0) / std::log (400.0)), baseline, font, row.dim,
                    juce::Justification::left);
    drawTextAt (g, juce::String::fromUTF8 ("TIME \xe2\x86\x93 \xc2\xb7 1/32"), x0 + w - 34.0f, baseline, font, row.dim,
                juce::Justification::right);
}

float analyzerLevel (float peak, int band) noexcept
{
    // Maps -62 dB to 0 and -6 dB to 1, so a peak of 0.1 in band 0 gives 42 / 56 = 0.75. The tilt
    // adds up to 0.12 at band 30, and the small constant keeps the logarithm finite in silence.
    return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (peak + 1.0e-7f) + 62.0f) / 56.0f + 0.004f * (float) band);
}

void stepAnalyzer (VideoHistory& history, VideoAnalyser& analyser, double t)
{
    // The first frame or a jump back in time starts from empty bars, since the stored heights
    // belong to a later moment.
    if (! history.started || t < history.lastTime)
    {
        history.bars.assign ((size_t) analyzerBands, 0.0f);
        history.peaks.assign ((size_t) analyzerBands, 0.0f);
        history.started = true;
        history.lastTime = t;
    }
    // A frame long after the last one lets the bars fall no further than a tenth of a second would.
    const float dt = (float) juce::jlimit (0.0, 0.1, t - history.lastTime);
    history.lastTime = t;

    const auto& spectrum = analyser.spectrumAt (t);
    for (int i = 0; i < analyzerBands; ++i)
    {
        const float level = analyzerLevel (bandPeak (spectrum, analyser.sampleRate, 30.0, 16000.0, analyzerBands, i), i);
        auto& bar = history.bars[(size_t) i];
        auto& cap = history.peaks[(size_t) i];
        // Bars rise at once but fall by at most 1.6 of full height per second, so a full bar takes
        // 0.625 seconds to empty. The cap is updated after the bar so that a rising bar lifts it
        // in the same frame, and it sinks at 0.45 per second.
        bar = level > bar ? level : std::max (level, bar - 1.6f * dt);
        cap = bar > cap ? bar : std::max (0.0f, cap - 0.45f * dt);
    }
}

void paintAnalyzer (VideoFrameRenderer& renderer, juce::Graphics& g, juce::Rectangle<float> area, VideoAnalyser& analyser, double t)
{
    const auto row = renderer.palette();
    auto& history = renderer.history;
    stepAnalyzer (history, analyser, t);

    const float x0 = area.getX(), y0 = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (withAlphaByte (row.accent, 26));
    for (float y = y0 + 100.0f; y < y0 + h - 100.0f; y += 96.0f)
        g.fillRect (x0, y - 1.0f, w, 2.0f);

    const float left = x0 + 40.0f, right = x0 + w - 40.0f, slot = (right - left) / (float) analyzerBands;
    const float bottom = y0 + h - 110.0f, height = h - 220.0f;
    for (int i = 0; i < analyzerBands; ++i)
    {
        const float x = left + (float) i * slot + 3.0f;
        // Only whole 22 pixel segments are drawn: a height of 880 and a bar of 0.5 give 20.
        const int segments = (int) std::floor (height * history.bars[(size_t) i] / 22.0f);
        for (int s = 0; s < segments; ++s)
        {
            // The colour depends on the segment's lower edge, so a segment keeps its colour
            // whatever the bar's height.
            const float up = 22.0f * (float) s / height;
            g.setColour (up > 0.8f ? alertRed : up > 0.55f ? row.accent : withAlphaByte (row.accent, 178));
            g.fillRect (x, bottom - 22.0f * (float) (s + 1) + 5.0f, slot - 6.0f, 15.0f);
        }
        g.setColour (row.light);
        // At zero the cap rests on the base line, so it stays visible in silence.
        g.fillRect (x, bottom - height * history.peaks[(size_t) i] - 6.0f, slot - 6.0f, 6.0f);
    }

    const auto font = torvelin::getDotFont (22.0f, 0.0f);
    const float span = right - left, baseline = y0 + h - 70.0f;
    // These positions are fixed fractions of the span, so they must be revised by hand if the 30
    // to 16000 Hz limits in stepAnalyzer change.
    drawFrequencyLabels (g, font, row.dim, baseline,
                         { { "30", left, juce::Justification::left },
                           { "100", left + 0.21f * span, juce::Justification::horizontallyCentred },
                           { "1k", left + 0.58f * span, juce::Justification::horizontallyCentred },
                           { "5k", left + 0.82f * span, juce::Justification::horizontallyCentred },
                           { "16k Hz", right, juce::Justification::right } });
    drawTextAt (g, juce::String::fromUTF8 ("31 BANDS \xc2\xb7 dB"), x0 + w - 34.0f, y0 + 50.0f, font, row.dim, juce::Justification::right);
}

} // namespace viz
