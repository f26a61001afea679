#include "panels/EqGraph.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "platform/JuceCompat.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"

#include <cmath>

namespace torvelin::mix
{

namespace
{
    constexpr float minDisplayHz = 20.0f;
    constexpr float hitRadiusSquared = 196.0f;
    const float logThousand = std::log (1000.0f);

    // f(j) = 20 * 1000^(j / 219): the display points, 20 Hz to 20 kHz.
    double pointFrequency (int j) noexcept
    {
        return 20.0 * std::pow (1000.0, j / (double) (EqGraph::numPoints - 1));
    }

    bool isCutType (int32_t type) noexcept
    {
        return type == (int32_t) BandType::lowCut || type == (int32_t) BandType::highCut;
    }

    bool movesDynamically (const EqBand& b) noexcept
    {
        return b.on && b.dynamic && isDynamicType (b.type);
    }

    bool sameBands (const EqSettings& a, const EqSettings& b) noexcept
    {
        for (int i = 0; i < numBands; ++i)
        {
            const auto& x = a.bands[(size_t) i];
            const auto& y = b.bands[(size_t) i];
            if (x.on != y.on || x.type != y.type || x.freqHz != y.freqHz || x.gainDb != y.gainDb || x.q != y.q
                || x.slope != y.slope || x.stereo != y.stereo || x.dynamic != y.dynamic || x.rangeDb != y.rangeDb
                || x.thresholdDb != y.thresholdDb)
                return false;
        }
        return true;
    }

    juce::String signedOneDecimal (float v)
    {
        return (v >= 0.0f ? "+" : "") + juce::String ((double) v, 1);
    }

    const char* const stereoLetters[] = { "", "L", "R", "M", "S" };
    const char* const stereoNames[] = { "STEREO", "LEFT", "RIGHT", "MID", "SIDE" };
}

//==============================================================================
EqGraph::EqGraph (TorvelinProcessor& p) : processor (p)
{
    postSpectrum.fill (-120.0f);
    preSpectrum.fill (-120.0f);
    for (int j = 0; j < numPoints; ++j)
        pointOmegaScale[(size_t) j] = 2.0 * juce::MathConstants<double>::pi * pointFrequency (j);
}

EqGraph::~EqGraph()
{
    // The host may close the editor in the middle of a drag: no parameter may stay touched.
    if (dragBand >= 0)
        setDragGesture (dragBand, false);
    dragBand = -1;
}

//==============================================================================
float EqGraph::frequencyToX (float hz) const noexcept
{
    return std::log (juce::jlimit (10.0f, 30000.0f, hz) / minDisplayHz) / logThousand * (float) getWidth();
}

float EqGraph::gainToY (float db) const noexcept
{
    const float m = ((float) getHeight() - 22.0f) / 2.0f;
    const float range = (float) dbRange;
    return m + 11.0f - juce::jlimit (-1.17f * range, 1.17f * range, db) / range * m;
}

juce::Point<float> EqGraph::handlePosition (const EqBand& band) const noexcept
{
    return { frequencyToX (band.freqHz), gainToY (isGainType (band.type) ? band.gainDb : 0.0f) };
}

juce::Colour EqGraph::bandColour (int index)
{
    static const juce::uint32 fixed[] = { 0xff35d6b4, 0xffe8b84a, 0xff8e73ff, 0xffff5fd2,
                                          0xff3da9ff, 0xffd2672e, 0xffb6ff5f, 0xffe3264f };
    if (index < 8)
        return juce::Colour (fixed[juce::jmax (0, index)]);
    return juce::Colour::fromHSV ((float) std::fmod (index * 0.618034 + 0.13, 1.0), 0.62f, 0.97f, 1.0f);
}

juce::String EqGraph::formatFrequency (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, hz < 10000.0f ? 2 : 1) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

int EqGraph::countActiveBands() const noexcept
{
    int n = 0;
    for (const auto& b : settings.bands)
        n += b.on ? 1 : 0;
    return n;
}

double EqGraph::displaySampleRate() const noexcept
{
    const double sr = processor.scope.sampleRate.load();
    return sr > 0.0 && std::isfinite (sr) ? sr : 44100.0;
}

//==============================================================================
void EqGraph::copyLatest (const SpectrumFifo& ring, float* dest, int n) noexcept
{
    // The end comes from the atomic count (its low bits are the write position), so a reader never
    // touches the audio thread's plain index.
    constexpr int mask = SpectrumFifo::size - 1;
    const int end = ring.sampleCount.load() & mask;
    for (int i = 0; i < n; ++i)
        dest[i] = ring.samples[(size_t) ((end + i - n) & mask)];
}

void EqGraph::analyseSpectrum (const SpectrumFifo& ring, std::array<float, numBins>& spectrum)
{
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    copyLatest (ring, fftBuffer.data(), fftSize);
    window.multiplyWithWindowingTable (fftBuffer.data(), (size_t) fftSize);
    fft.performFrequencyOnlyForwardTransform (fftBuffer.data());

    for (int i = 0; i < numBins; ++i)
    {
        const float c = fftBuffer[(size_t) i] * 4.0f / (float) fftSize;
        const float level = c > 0.0f ? juce::jmax (20.0f * std::log10 (c), -120.0f) : -120.0f;
        auto& stored = spectrum[(size_t) i];
        // Peaks show at once, a quieter frame lets the level fall a quarter of the way.
        stored = level >= stored ? level : stored + (level - stored) * 0.25f;
    }
}

void EqGraph::powerSums (const std::array<float, numBins>& spectrum, std::array<double, numBins + 1>& sums) noexcept
{
    sums[0] = 0.0;
    for (int i = 0; i < numBins; ++i)
        sums[(size_t) i + 1] = sums[(size_t) i] + std::pow (10.0, spectrum[(size_t) i] / 10.0);
}

float EqGraph::levelFromPowerSums (const std::array<double, numBins + 1>& sums, float x) const noexcept
{
    const double f = 20.0 * std::pow (1000.0, (double) x);
    const double sr = displaySampleRate();
    // Limited in floating point first: a bin index past the table never reaches an integer.
    const int lowest = (int) juce::jlimit (1.0, (double) numBins, std::floor (f / 1.06 / sr * fftSize));
    const int highest = (int) juce::jlimit (0.0, (double) numBins - 1.0, std::ceil (f * 1.06 / sr * fftSize));
    float level = -120.0f;
    if (highest >= lowest)
    {
        const double mean = (sums[(size_t) highest + 1] - sums[(size_t) lowest]) / (highest - lowest + 1);
        level = (float) (10.0 * std::log10 (juce::jmax (mean, 1.0e-14)));
    }
    return level + 3.0f * (float) std::log2 (f / 1000.0);
}

float EqGraph::spectrumLevelAt (const std::array<float, numBins>& spectrum, float x) const noexcept
{
    std::array<double, numBins + 1> sums;
    powerSums (spectrum, sums);
    return levelFromPowerSums (sums, x);
}

//==============================================================================
void EqGraph::refresh()
{
    analyseSpectrum (processor.scope, postSpectrum);

    auto& input = processor.mixRack.getEqualiser().inputSpectrum;
    const int count = input.sampleCount.load();
    if (count == lastPreCount)
    {
        preStaleTicks = juce::jmin (preStaleTicks + 1, 1000);
    }
    else
    {
        lastPreCount = count;
        preStaleTicks = 0;
        analyseSpectrum (input, preSpectrum);
    }

    takeSettings();
    updateDynamicCurve();
    repaint();
}

void EqGraph::takeSettings()
{
    const auto fresh = processor.getRackSettings().eq;
    const bool unchanged = curvesValid && fresh.sameDesign (settings) && sameBands (fresh, settings);
    settings = fresh;
    if (! unchanged)
        rebuildCurves();
}

double EqGraph::curveRate() const noexcept
{
    return juce::jmax (displaySampleRate(), 22050.0);
}

int EqGraph::curveModel() const noexcept
{
    return settings.model == (int32_t) EqModel::off ? (int) EqModel::clean : (int) settings.model;
}

float EqGraph::scaledGain (const EqBand& b) const noexcept
{
    return isGainType (b.type) ? settings.gainScale * b.gainDb / 100.0f : 0.0f;
}

void EqGraph::bandResponse (const EqBand& band, int model, double sr, double gainDb, bool digital, float* row) const noexcept
{
    const auto list = planBandSections (band, model, sr, band.freqHz, band.q, gainDb);
    BiquadCascade biquads;
    if (digital)
    {
        for (int s = 0; s < list.count; ++s)
        {
            float warp = 1.0f;
            biquads.biquads[(size_t) s] = digitizeSection (list.sections[(size_t) s], warp);
        }
        biquads.count = list.count;
    }

    // Above 0.49 of the rate a point repeats the one before: the filters say nothing useful there.
    const double holdAbove = 0.49 * sr;
    for (int j = 0; j < numPoints; ++j)
    {
        if (j > 0 && pointFrequency (j) > holdAbove)
        {
            row[j] = row[j - 1];
            continue;
        }
        const double omega = pointOmegaScale[(size_t) j] / sr;
        if (digital)
        {
            double power = 1.0;
            for (int s = 0; s < biquads.count; ++s)
                power *= std::norm (biquadResponse (biquads.biquads[(size_t) s], omega));
            row[j] = (float) (10.0 * std::log10 (juce::jmax (power, 1.0e-18)));
        }
        else
        {
            row[j] = (float) (20.0 * std::log10 (juce::jmax (std::abs (listResponse (list, omega)), 1.0e-9)));
        }
    }
}

void EqGraph::rebuildCurves()
{
    ++rebuildCount;
    const double sr = curveRate();
    const int model = curveModel();
    const bool digital = settings.phaseMode == (int32_t) PhaseMode::zeroLatency;
    totalCurve.fill (0.0f);

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = settings.bands[(size_t) b];
        auto& row = bandCurves[(size_t) b];
        auto& dynamicRow = bandDynamicCurves[(size_t) b];
        if (! band.on)
        {
            row.fill (0.0f);
            dynamicRow.fill (0.0f);
            continue;
        }

        const float g = scaledGain (band);
        bandResponse (band, model, sr, g, digital, row.data());
        if (band.dynamic && isDynamicType (band.type))
            bandResponse (band, model, sr, g + band.rangeDb, false, dynamicRow.data());
        else
            dynamicRow = row;

        for (int j = 0; j < numPoints; ++j)
            totalCurve[(size_t) j] += row[(size_t) j];
    }
    curvesValid = true;
}

void EqGraph::updateDynamicCurve()
{
    dynamicTotalCurve = totalCurve;
    dynamicActive = false;
    liveDynamicDb.fill (0.0f);

    // The published gains keep their last values when the equaliser stops (model OFF, the rack off,
    // or a host that stopped calling): they count only while its input ring still moves.
    if (! preShown())
        return;

    const double sr = curveRate();
    const int model = curveModel();
    const auto& gains = processor.mixRack.getEqualiser().dynamicGains;
    std::array<float, numPoints> live;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = settings.bands[(size_t) b];
        if (! movesDynamically (band))
            continue;
        const float d = gains[(size_t) b].load();
        if (! std::isfinite (d) || std::abs (d) < 0.05f)
            continue;

        liveDynamicDb[(size_t) b] = d;
        dynamicActive = true;
        bandResponse (band, model, sr, scaledGain (band) + d, false, live.data());
        for (int j = 0; j < numPoints; ++j)
            dynamicTotalCurve[(size_t) j] += live[(size_t) j] - bandCurves[(size_t) b][(size_t) j];
    }
}

//==============================================================================
juce::Rectangle<float> EqGraph::rangeButtonArea() const noexcept
{
    return { (float) getWidth() - 74.0f, 8.0f, 64.0f, 18.0f };
}

juce::String EqGraph::readoutText (int index) const
{
    const auto& b = settings.bands[(size_t) index];
    auto text = bandTypeName (b.type) + "  " + formatFrequency (b.freqHz);
    if (isGainType (b.type))
        text << "  " << signedOneDecimal (b.gainDb) << " dB";
    if (isCutType (b.type))
        text << "  " << bandSlopeName (b.slope);
    else if (b.type != (int32_t) BandType::flatTilt)
        text << "  Q " << juce::String ((double) b.q, 2);
    if (b.dynamic && isDynamicType (b.type))
        text << "  DYN " << signedOneDecimal (b.rangeDb) << " @ " << juce::String ((double) b.thresholdDb, 0);
    return text;
}

juce::String EqGraph::hintText() const
{
    if (settings.model == (int32_t) EqModel::off)
        return "Pick an EQ model below, or double-click here to add a band";
    if (countActiveBands() == 0)
        return "Double-click to add a band. Drag it, scroll for width (Q), right-click for type, slope, L/R/M/S, solo";
    return {};
}

void EqGraph::paint (juce::Graphics& g)
{
    const auto& pal = currentPalette;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float range = (float) dbRange;

    // 1. Frame. Between the corners the rounded fill covers whole rows, which a plain rectangle
    // fills at a fraction of the cost; the rounded shape is filled only in the corner strips.
    g.setColour (pal.inset);
    if (h > 20.0f)
    {
        g.fillRect (0.0f, 10.0f, w, h - 20.0f);
        for (const auto strip : { juce::Rectangle<int> (0, 0, getWidth(), 10), juce::Rectangle<int> (0, getHeight() - 10, getWidth(), 10) })
        {
            juce::Graphics::ScopedSaveState keep (g);
            g.reduceClipRegion (strip);
            g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);
        }
    }
    else
    {
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);
    }
    g.setColour (pal.outline);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 10.0f, 1.0f);

    // 2.
    const auto* rackOnRaw = processor.rawParameter (ParamIds::rackOn);
    const bool modelOn = settings.model > (int32_t) EqModel::off;
    const bool spectrumOn = rackOnRaw != nullptr && rackOnRaw->load() > 0.5f && modelOn;
    const int activeBands = countActiveBands();
    const auto gridFont = themedFont (10.5f, juce::Font::plain);

    // 3., 4. Frequency grid.
    const float step = dbRange <= 6 ? 2.0f : dbRange <= 12 ? 3.0f : dbRange <= 18 ? 6.0f : 10.0f;
    g.setFont (gridFont);
    for (int f : { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const float x = frequencyToX ((float) f);
        if (h - 2.0f > 2.0f)
        {
            g.setColour (pal.outline.withAlpha (0.8f));
            g.fillRect ((float) (int) x, 2.0f, 1.0f, h - 4.0f);
        }
        if (f == 20 || f == 20000)
            continue;
        g.setColour (pal.mutedText);
        const auto label = f >= 1000 ? juce::String (f / 1000) + "k" : juce::String (f);
        g.drawText (label, juce::Rectangle<float> (x + 3.0f, h - 15.0f, 34.0f, 12.0f), juce::Justification::centredLeft, false);
    }

    // 5. dB grid.
    for (float d = -range; d <= range + 0.001f; d += step)
    {
        const float y = gainToY (d);
        if (w - 2.0f > 2.0f)
        {
            g.setColour (std::abs (d) < 0.001f ? pal.dimText.withAlpha (0.5f) : pal.outline.withAlpha (0.8f));
            g.fillRect (2.0f, (float) (int) y, w - 4.0f, 1.0f);
        }
        if (std::abs (std::abs (d) - range) < 0.001f)
            continue;
        const int n = juce::roundToInt (d);
        g.setColour (pal.mutedText);
        g.drawText (n > 0 ? "+" + juce::String (n) : juce::String (n), juce::Rectangle<float> (w - 30.0f, y - 7.0f, 26.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    // 6., 7. Spectra, sampled every 2 px: -84 dB at the bottom edge, 0 dB 6 px below the top.
    std::array<double, numBins + 1> sums;
    auto spectrumPath = [&] (const std::array<float, numBins>& spectrum, juce::Path& path, bool closed) {
        powerSums (spectrum, sums);
        const int right = (int) w;
        if (closed)
            path.startNewSubPath (0.0f, h);
        for (int k = 0; k <= right; k += 2)
        {
            const float v = levelFromPowerSums (sums, w > 0.0f ? (float) k / w : 0.0f);
            const float y = h + (6.0f - h) * (juce::jlimit (-84.0f, 0.0f, v) + 84.0f) / 84.0f;
            if (k == 0 && ! closed)
                path.startNewSubPath ((float) k, y);
            else
                path.lineTo ((float) k, y);
        }
        if (closed)
        {
            path.lineTo (w, h);
            path.closeSubPath();
        }
    };
    if (preShown() && spectrumOn)
    {
        juce::Path pre;
        spectrumPath (preSpectrum, pre, false);
        g.setColour (pal.dimText.withAlpha (0.45f));
        g.strokePath (pre, juce::PathStrokeType (1.0f));
    }
    {
        juce::Path post;
        spectrumPath (postSpectrum, post, true);
        g.setColour (pal.text.withAlpha (0.07f));
        g.fillPath (post);
        g.setColour (pal.text.withAlpha (0.18f));
        g.strokePath (post, juce::PathStrokeType (1.0f));
    }

    // 8. Hint.
    if (const auto hint = hintText(); hint.isNotEmpty())
    {
        g.setColour (pal.dimText);
        g.setFont (themedFont (15.0f, juce::Font::plain));
        g.drawText (hint, juce::Rectangle<float> (0.0f, 0.0f, w, juce::jmax (h - 20.0f, 0.0f)), juce::Justification::centred, true);
    }

    const float pointStep = w / (float) (numPoints - 1);
    // A point in the middle of a level run adds nothing to the line but the stroker's work: most of
    // a narrow band's row lies flat at 0 dB.
    auto curvePath = [&] (const std::array<float, numPoints>& row, juce::Path& path) {
        // A point is left out only while it and the next lie within 0.01 px of the last one drawn.
        float drawn = gainToY (row[0]);
        path.startNewSubPath (0.0f, drawn);
        for (int j = 1; j < numPoints; ++j)
        {
            const float y = gainToY (row[(size_t) j]);
            const bool last = j == numPoints - 1;
            if (last || std::abs (y - drawn) >= 0.01f || std::abs (gainToY (row[(size_t) j + 1]) - drawn) >= 0.01f)
            {
                path.lineTo ((float) j * pointStep, y);
                drawn = y;
            }
        }
    };

    // 9. Dynamic ranges.
    for (int b = 0; b < numBands; ++b)
    {
        if (! movesDynamically (settings.bands[(size_t) b]))
            continue;
        juce::Path area;
        curvePath (bandCurves[(size_t) b], area);
        const auto& other = bandDynamicCurves[(size_t) b];
        for (int j = numPoints - 1; j >= 0; --j)
            area.lineTo ((float) j * pointStep, gainToY (other[(size_t) j]));
        area.closeSubPath();
        g.setColour (bandColour (b).withAlpha (b == selectedBand ? 0.22f : 0.12f));
        g.fillPath (area);
    }

    // 10. Band curves.
    const float zeroY = gainToY (0.0f);
    for (int b = 0; b < numBands; ++b)
    {
        if (! settings.bands[(size_t) b].on)
            continue;
        juce::Path curve;
        curvePath (bandCurves[(size_t) b], curve);
        const auto colour = bandColour (b);
        if (b == selectedBand)
        {
            juce::Path fill (curve);
            fill.lineTo (w, zeroY);
            fill.lineTo (0.0f, zeroY);
            fill.closeSubPath();
            g.setColour (colour.withAlpha (0.18f));
            g.fillPath (fill);
        }
        g.setColour (colour.withAlpha (b == selectedBand ? 0.8f : 0.35f));
        g.strokePath (curve, juce::PathStrokeType (1.2f));
    }

    // 11. Combined response, and its live form while dynamic bands move.
    if (modelOn && activeBands > 0)
    {
        juce::Path total;
        curvePath (totalCurve, total);
        g.setColour (pal.text.withAlpha (spectrumOn ? 0.95f : 0.45f));
        g.strokePath (total, juce::PathStrokeType (2.4f));
        if (spectrumOn && dynamicActive)
        {
            juce::Path live;
            curvePath (dynamicTotalCurve, live);
            g.setColour (pal.accent3.withAlpha (0.95f));
            g.strokePath (live, juce::PathStrokeType (1.7f));
        }
    }

    // 12. Handles.
    const int solo = processor.soloBand.load();
    const auto numberFont = themedFont (11.0f, juce::Font::bold);
    const auto letterFont = themedFont (9.5f, juce::Font::bold);
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = settings.bands[(size_t) b];
        if (! band.on)
            continue;
        const auto pos = handlePosition (band);
        const float x = pos.x, y = pos.y;
        const float r = b == selectedBand ? 9.0f : 7.5f;
        const auto colour = bandColour (b);

        if (band.dynamic && isDynamicType (band.type))
        {
            g.setColour (pal.accent3.withAlpha (0.9f));
            const float d = liveDynamicDb[(size_t) b];
            if (std::abs (d) > 0.05f)
            {
                const float y2 = gainToY (d + band.gainDb);
                g.drawLine (x, y, x, y2, 2.0f);
                g.fillEllipse (x - 3.0f, y2 - 3.0f, 6.0f, 6.0f);
            }
            g.drawEllipse (x - r - 4.5f, y - r - 4.5f, 2.0f * (r + 4.5f), 2.0f * (r + 4.5f), 1.2f);
        }
        if (solo == b)
        {
            g.setColour (pal.accent3.withAlpha ((juce::uint8) 89));
            g.fillEllipse (x - 16.0f, y - 16.0f, 32.0f, 32.0f);
        }
        g.setColour (colour.withAlpha (b == selectedBand || b == hoverBand ? 1.0f : 0.85f));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
        if (b == selectedBand)
        {
            g.setColour (pal.text);
            g.drawEllipse (x - r - 3.0f, y - r - 3.0f, 2.0f * (r + 3.0f), 2.0f * (r + 3.0f), 1.5f);
        }
        g.setColour (pal.textOnAccent);
        g.setFont (numberFont);
        g.drawText (juce::String (b + 1), juce::Rectangle<float> (x - r, y - r, 2.0f * r, 2.0f * r), juce::Justification::centred, false);
        if (band.stereo > (int32_t) StereoMode::stereo && band.stereo <= (int32_t) StereoMode::side)
        {
            g.setColour (colour);
            g.setFont (letterFont);
            g.drawText (stereoLetters[band.stereo], juce::Rectangle<float> (x + r, y - r - 8.0f, 14.0f, 10.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    // 13. Read-out of the dragged or hovered band.
    const int shown = dragBand >= 0 ? dragBand : hoverBand;
    if (shown >= 0 && shown < numBands && settings.bands[(size_t) shown].on)
    {
        const auto pos = handlePosition (settings.bands[(size_t) shown]);
        const auto text = readoutText (shown);
        const auto font = themedFont (12.0f, juce::Font::bold);
        const float bw = std::ceil (compat::stringWidth (font, text)) + 16.0f;
        const float boxX = juce::jmin (juce::jmax (pos.x - bw / 2.0f, 4.0f), juce::jmax (juce::jmax (w - 8.0f, 0.0f) - bw, 0.0f) + 4.0f);
        const float boxY = juce::jmin (juce::jmax (pos.y - 40.0f, 4.0f), juce::jmax (juce::jmax (h - 8.0f, 0.0f) - 22.0f, 0.0f) + 4.0f);
        const juce::Rectangle<float> box (boxX, boxY, juce::jmin (juce::jmax (w - 8.0f, 0.0f), bw),
                                          juce::jmin (juce::jmax (h - 8.0f, 0.0f), 22.0f));
        g.setColour (pal.panel.withAlpha ((juce::uint8) 242));
        g.fillRoundedRectangle (box, 5.0f);
        g.setColour (bandColour (shown));
        g.drawRoundedRectangle (box, 5.0f, 1.2f);
        g.setColour (pal.text);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, true);
    }

    // 14. dB range button.
    {
        const auto button = rangeButtonArea();
        g.setColour (pal.panel.withAlpha ((juce::uint8) 217));
        g.fillRoundedRectangle (button, 4.0f);
        g.setColour (pal.dimText);
        g.drawRoundedRectangle (button, 4.0f, 1.0f);
        g.setFont (themedFont (11.0f, juce::Font::bold));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (dbRange) + " dB", button,
                    juce::Justification::centred, false);
    }

    // 15. Legend.
    if (spectrumOn)
    {
        g.setFont (gridFont);
        g.setColour (pal.text.withAlpha ((juce::uint8) 89));
        g.fillRect (10.0f, 10.0f, 14.0f, 6.0f);
        g.setColour (pal.dimText);
        g.drawText ("POST", juce::Rectangle<float> (28.0f, 6.0f, 132.0f, 14.0f), juce::Justification::centredLeft, false);
        if (preShown())
        {
            g.setColour (pal.dimText.withAlpha ((juce::uint8) 153));
            g.drawLine (66.0f, 13.0f, 80.0f, 13.0f, 1.2f);
            g.setColour (pal.dimText);
            g.drawText ("PRE", juce::Rectangle<float> (84.0f, 6.0f, 76.0f, 14.0f), juce::Justification::centredLeft, false);
        }
    }
}

//==============================================================================
// Editing.
void EqGraph::setParameter (const juce::String& id, float value)
{
    processor.setParameterPlain (id, value);
}

void EqGraph::setBandParameter (int band, const char* suffix, float value)
{
    setParameter ("b" + juce::String (band + 1) + suffix, value);
}

void EqGraph::setDragGesture (int band, bool begin)
{
    for (const char* suffix : { "Hz", "Gain" })
        if (auto* p = processor.parameters.getParameter ("b" + juce::String (band + 1) + suffix))
        {
            if (begin)
                p->beginChangeGesture();
            else
                p->endChangeGesture();
        }
}

void EqGraph::endSolo (int band)
{
    int expected = band;
    processor.soloBand.compare_exchange_strong (expected, -1);
}

void EqGraph::setSelectedBand (int band)
{
    selectedBand = band;
    if (onBandSelected)
        onBandSelected (band);
    repaint();
}

int EqGraph::bandAt (juce::Point<float> p) const noexcept
{
    int found = -1;
    float best = hitRadiusSquared;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = settings.bands[(size_t) b];
        if (! band.on)
            continue;
        const float d = handlePosition (band).getDistanceSquaredFrom (p);
        if (d < best)
        {
            best = d;
            found = b;
        }
    }
    return found;
}

void EqGraph::mouseMove (const juce::MouseEvent& e)
{
    const int b = bandAt (e.position);
    if (b != hoverBand)
    {
        hoverBand = b;
        repaint();
    }
}

void EqGraph::mouseExit (const juce::MouseEvent&)
{
    hoverBand = -1;
    repaint();
}

void EqGraph::mouseDown (const juce::MouseEvent& e)
{
    if (rangeButtonArea().contains (e.position))
    {
        dbRange = dbRange == 6 ? 12 : dbRange == 12 ? 18 : dbRange == 18 ? 30 : 6;
        repaint();
        return;
    }

    const int b = bandAt (e.position);
    if (! e.mods.isRightButtonDown())
    {
        setSelectedBand (b);
        if (b >= 0)
        {
            if (dragBand >= 0)
                setDragGesture (dragBand, false);
            dragBand = b;
            dragStart = e.position;
            dragStartFreq = settings.bands[(size_t) b].freqHz;
            dragStartGain = settings.bands[(size_t) b].gainDb;
            setDragGesture (b, true);
        }
        return;
    }

    if (b >= 0)
    {
        setSelectedBand (b);
        buildBandMenu (b).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                                         bandMenuHandler (b));
    }
}

void EqGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;

    const float k = e.mods.isShiftDown() ? 0.2f : 1.0f;
    const float dx = (e.position.x - dragStart.x) * k;
    const float dy = (e.position.y - dragStart.y) * k;
    const float w = (float) juce::jmax (getWidth(), 1);
    const float hz = minDisplayHz * std::pow (1000.0f, (frequencyToX (dragStartFreq) + dx) / w);
    setBandParameter (dragBand, "Hz", juce::jlimit (10.0f, 22000.0f, hz));

    if (isGainType (settings.bands[(size_t) dragBand].type))
    {
        const float m = ((float) getHeight() - 22.0f) / 2.0f;
        const float gain = (m + 11.0f - (gainToY (dragStartGain) + dy)) / m * (float) dbRange;
        setBandParameter (dragBand, "Gain", juce::jlimit (-30.0f, 30.0f, gain));
    }

    settings = processor.getRackSettings().eq;
    rebuildCurves();
    repaint();
}

void EqGraph::mouseUp (const juce::MouseEvent&)
{
    if (dragBand >= 0)
        setDragGesture (dragBand, false);
    dragBand = -1;
}

void EqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int b = bandAt (e.position);
    if (b < 0)
    {
        const float m = ((float) getHeight() - 22.0f) / 2.0f;
        addBand (minDisplayHz * std::pow (1000.0f, e.position.x / (float) juce::jmax (getWidth(), 1)),
                 (m + 11.0f - e.position.y) / m * (float) dbRange);
        return;
    }

    setBandParameter (b, "On", 0.0f);
    endSolo (b);
    selectedBand = -1;
    if (onBandSelected)
        onBandSelected (-1);
    repaint();
}

void EqGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    int target = bandAt (e.position);
    if (target < 0)
        target = selectedBand;
    if (target < 0 || target >= numBands || ! settings.bands[(size_t) target].on)
        return;

    const auto& band = settings.bands[(size_t) target];
    if (isCutType (band.type))
        setBandParameter (target, "Slope", (float) juce::jlimit (0, 8, band.slope + (wheel.deltaY > 0.0f ? 1 : -1)));
    else if (band.type != (int32_t) BandType::flatTilt)
        setBandParameter (target, "Q", juce::jlimit (0.1f, 18.0f, band.q * std::exp (1.2f * wheel.deltaY)));
}

void EqGraph::addBand (float hz, float db)
{
    // The parameters may have moved since the last tick; the free slot is looked up in what holds now.
    takeSettings();

    int slot = -1;
    for (int b = 0; b < numBands && slot < 0; ++b)
        if (! settings.bands[(size_t) b].on)
            slot = b;
    if (slot < 0)
    {
        if (onMessage)
            onMessage ("All 24 bands are in use: double-click one to remove it");
        return;
    }

    const auto type = hz < 32.0f ? BandType::lowCut : hz > 15000.0f ? BandType::highCut : BandType::bell;
    setBandParameter (slot, "Type", (float) type);
    setBandParameter (slot, "Hz", juce::jlimit (20.0f, 20000.0f, hz));
    setBandParameter (slot, "Gain", type != BandType::bell || std::abs (db) < 1.0f ? 0.0f : juce::jlimit (-24.0f, 24.0f, db));
    setBandParameter (slot, "Q", 1.0f);
    setBandParameter (slot, "Slope", 1.0f);
    setBandParameter (slot, "St", 0.0f);
    setBandParameter (slot, "Dyn", 0.0f);
    setBandParameter (slot, "On", 1.0f);

    if (settings.model == (int32_t) EqModel::off && onNeedsModel)
        onNeedsModel();
    if (auto* rackOn = processor.rawParameter (ParamIds::rackOn); rackOn != nullptr && rackOn->load() < 0.5f)
        setParameter (ParamIds::rackOn, 1.0f);

    settings = processor.getRackSettings().eq;
    rebuildCurves();
    setSelectedBand (slot);
}

//==============================================================================
juce::PopupMenu EqGraph::buildBandMenu (int b) const
{
    const auto& band = settings.bands[(size_t) juce::jlimit (0, numBands - 1, b)];
    const bool cut = isCutType (band.type);
    const bool gainType = isGainType (band.type);

    juce::PopupMenu menu;
    menu.addSectionHeader ("BAND " + juce::String (b + 1));

    juce::PopupMenu types;
    for (int i = 0; i < 10; ++i)
        types.addItem (100 + i, bandTypeName (i), true, band.type == i);
    menu.addSubMenu ("Type", types);

    juce::PopupMenu slopes;
    for (int i = 0; i < 9; ++i)
        slopes.addItem (200 + i, bandSlopeName (i), cut, band.slope == i);
    menu.addSubMenu ("Slope", slopes, cut);

    juce::PopupMenu stereo;
    for (int i = 0; i < 5; ++i)
        stereo.addItem (300 + i, stereoNames[i], true, band.stereo == i);
    menu.addSubMenu ("Stereo", stereo);

    menu.addItem (403, "Dynamic (moves only when this part gets loud)", isDynamicType (band.type), band.dynamic);

    const auto* attack = processor.rawParameter (ParamIds::eqAtk);
    const float atk = attack != nullptr ? attack->load() : 10.0f;
    juce::PopupMenu speed;
    speed.addItem (500, "FAST (1 ms / 60 ms)", true, atk < 3.0f);
    speed.addItem (501, "MEDIUM (10 ms / 150 ms)", true, atk >= 3.0f && atk < 25.0f);
    speed.addItem (502, "SLOW (40 ms / 500 ms)", true, atk >= 25.0f);
    menu.addSubMenu ("Dynamic speed (all bands)", speed);

    menu.addItem (400, "Solo (hear just this band)", true, processor.soloBand.load() == b);
    menu.addItem (401, "Reset gain to 0 dB", gainType, false);
    menu.addItem (404, "Flip gain (boost <> cut)", gainType, false);
    menu.addSeparator();
    menu.addItem (402, "Remove band", true, false);
    return menu;
}

std::function<void (int)> EqGraph::bandMenuHandler (int band)
{
    juce::Component::SafePointer<EqGraph> safe (this);
    return [safe, band] (int result) {
        if (auto* graph = safe.getComponent())
            graph->applyBandMenuResult (band, result);
    };
}

void EqGraph::applyBandMenuResult (int b, int result)
{
    if (result == 0 || b < 0 || b >= numBands)
        return;

    const auto& band = settings.bands[(size_t) b];
    if (result >= 100 && result <= 109)
        setBandParameter (b, "Type", (float) (result - 100));
    else if (result >= 200 && result <= 208)
        setBandParameter (b, "Slope", (float) (result - 200));
    else if (result >= 300 && result <= 304)
        setBandParameter (b, "St", (float) (result - 300));
    else if (result == 400)
        processor.soloBand.exchange (processor.soloBand.load() == b ? -1 : b);
    else if (result == 401)
        setBandParameter (b, "Gain", 0.0f);
    else if (result == 402)
    {
        setBandParameter (b, "On", 0.0f);
        endSolo (b);
        setSelectedBand (-1);
    }
    else if (result == 403)
        setBandParameter (b, "Dyn", band.dynamic ? 0.0f : 1.0f);
    else if (result == 404)
        setBandParameter (b, "Gain", -band.gainDb);
    else if (result >= 500 && result <= 502)
    {
        static const float attacks[] = { 1.0f, 10.0f, 40.0f };
        static const float releases[] = { 60.0f, 150.0f, 500.0f };
        setParameter (ParamIds::eqAtk, attacks[result - 500]);
        setParameter (ParamIds::eqRel, releases[result - 500]);
    }

    refresh();
}

} // namespace torvelin::mix
