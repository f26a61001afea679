/*
 * Computes what the equaliser graph draws: input and output spectra, a response curve per band,
 * their sum, and the mapping from frequency and gain to pixels. refresh drives it all: it analyses
 * the newest audio, takes the current settings, rebuilds the curves if the design changed, adds
 * the live dynamic gains and repaints. The settings must come before the dynamic step, which
 * starts from totalCurve and corrects it with bandCurves. Curves are held in dB at numPoints
 * logarithmically spaced frequencies.
 */
#include "panels/EqGraph.h"
#include "panels/EqGraphParts.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "platform/JuceCompat.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"

#include <cmath>

namespace torvelin::mix
{

using namespace eqgraph;

namespace
{
    const float logThousand = std::log (1000.0f);

    // f(j) = 20 * 1000^(j / 219): the display points, 20 Hz to 20 kHz.
    double pointFrequency (int j) noexcept
    {
        // Equal steps in j are equal frequency ratios: of 220 points, point 73 lies at 200 Hz and
        // point 146 at 2 kHz.
        return 20.0 * std::pow (1000.0, j / (double) (EqGraph::numPoints - 1));
    }

    // Exact comparison is intended, as any change must redraw. A new band field that shapes the
    // curve has to be added here, or takeSettings will keep the old curves.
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
}

//==============================================================================
EqGraph::EqGraph (TorvelinProcessor& p) : processor (p)
{
    postSpectrum.fill (-120.0f);
    preSpectrum.fill (-120.0f);
    // Holds 2 * pi * f for each point, so bandResponse only divides by the sample rate to get the
    // angle per sample.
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
    // The limit keeps the logarithm finite for a zero or negative frequency.
    return std::log (juce::jlimit (10.0f, 30000.0f, hz) / minDisplayHz) / logThousand * (float) getWidth();
}

float EqGraph::gainToY (float db) const noexcept
{
    // Half the height inside margins of 11 pixels. With a height of 222 and a range of 12 dB, m is
    // 100: 0 dB lies at 111, +12 at 11 and -12 at 211. The limit of 1.17 ranges lets a curve run
    // just off the panel, here to -6, but no further.
    const float m = ((float) getHeight() - 22.0f) / 2.0f;
    const float range = (float) dbRange;
    return m + 11.0f - juce::jlimit (-1.17f * range, 1.17f * range, db) / range * m;
}

juce::Point<float> EqGraph::handlePosition (const EqBand& band) const noexcept
{
    // A type without gain has its handle on the 0 dB line, whatever gainDb still holds.
    return { frequencyToX (band.freqHz), gainToY (isGainType (band.type) ? band.gainDb : 0.0f) };
}

juce::Colour EqGraph::bandColour (int index)
{
    static const juce::uint32 fixed[] = { 0xff35d6b4, 0xffe8b84a, 0xff8e73ff, 0xffff5fd2,
                                          0xff3da9ff, 0xffd2672e, 0xffb6ff5f, 0xffe3264f };
    // A negative index takes the first colour. From 8 on, golden-ratio steps keep neighbouring
    // hues apart: 8 gives about 0.07 and 9 about 0.69.
    if (index < 8)
        return juce::Colour (fixed[juce::jmax (0, index)]);
    return juce::Colour::fromHSV ((float) std::fmod (index * 0.618034 + 0.13, 1.0), 0.62f, 0.97f, 1.0f);
}

juce::String EqGraph::formatFrequency (float hz)
{
    // 1500 reads "1.50 kHz" and 12500 "12.5 kHz".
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
    // Replaces a rate that is not set or not finite, since callers divide by it.
    return sr > 0.0 && std::isfinite (sr) ? sr : 44100.0;
}

//==============================================================================
void EqGraph::copyLatest (const SpectrumFifo& ring, float* dest, int n) noexcept
{
    // The end comes from the atomic count (its low bits are the write position), so a reader never
    // touches the audio thread's plain index.
    constexpr int mask = SpectrumFifo::size - 1;
    const int end = ring.sampleCount.load() & mask;
    // Masking wraps negative positions to the ring's end: with a size of 8, end 3 and n 4 it reads
    // 7, 0, 1, 2, oldest first. This needs a size that is a power of two and n no larger than it.
    for (int i = 0; i < n; ++i)
        dest[i] = ring.samples[(size_t) ((end + i - n) & mask)];
}

void EqGraph::analyseSpectrum (const SpectrumFifo& ring, std::array<float, numBins>& spectrum)
{
    // The transform works in place and needs room for twice fftSize floats, so the previous result
    // beyond the copied samples is cleared.
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    copyLatest (ring, fftBuffer.data(), fftSize);
    window.multiplyWithWindowingTable (fftBuffer.data(), (size_t) fftSize);
    fft.performFrequencyOnlyForwardTransform (fftBuffer.data());

    for (int i = 0; i < numBins; ++i)
    {
        const float c = fftBuffer[(size_t) i] * 4.0f / (float) fftSize;
        // Zero and NaN both fail the comparison and become the floor, so a bad sample cannot lodge
        // in the stored level.
        const float level = c > 0.0f ? juce::jmax (20.0f * std::log10 (c), -120.0f) : -120.0f;
        auto& stored = spectrum[(size_t) i];
        // Peaks show at once, a quieter frame lets the level fall a quarter of the way.
        stored = level >= stored ? level : stored + (level - stored) * 0.25f;
    }
}

// Running totals of power: bins a to b add up to sums[b + 1] - sums[a], so a wide range costs no
// more than a single bin.
void EqGraph::powerSums (const std::array<float, numBins>& spectrum, std::array<double, numBins + 1>& sums) noexcept
{
    sums[0] = 0.0;
    for (int i = 0; i < numBins; ++i)
        sums[(size_t) i + 1] = sums[(size_t) i] + std::pow (10.0, spectrum[(size_t) i] / 10.0);
}

float EqGraph::levelFromPowerSums (const std::array<double, numBins + 1>& sums, float x) const noexcept
{
    // x runs from 0 to 1 across the display. The level is the mean power within about 6 % either
    // side of f: at 1 kHz, 48 kHz and an fftSize of 4096 that is bins 80 to 91.
    const double f = 20.0 * std::pow (1000.0, (double) x);
    const double sr = displaySampleRate();
    // Limited in floating point first: a bin index past the table never reaches an integer.
    const int lowest = (int) juce::jlimit (1.0, (double) numBins, std::floor (f / 1.06 / sr * fftSize));
    // Past the table, lowest stops at numBins and highest at numBins - 1, so the range is empty
    // and the level stays at the floor. lowest starts at 1 to leave out the DC bin.
    const int highest = (int) juce::jlimit (0.0, (double) numBins - 1.0, std::ceil (f * 1.06 / sr * fftSize));
    float level = -120.0f;
    if (highest >= lowest)
    {
        const double mean = (sums[(size_t) highest + 1] - sums[(size_t) lowest]) / (highest - lowest + 1);
        // The difference of two running totals can come out as zero; the floor of -140 dB keeps
        // the logarithm finite.
        level = (float) (10.0 * std::log10 (juce::jmax (mean, 1.0e-14)));
    }
    // Tilts the display by 3 dB per octave around 1 kHz, so 2 kHz gains 3 dB and 500 Hz loses 3.
    // Pink noise then looks level.
    return level + 3.0f * (float) std::log2 (f / 1000.0);
}

// Builds the whole table for a single answer. For many positions, call powerSums once and then
// levelFromPowerSums for each.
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
    // An unchanged count means no new input: the last spectrum is kept rather than analysed again,
    // and the idle ticks are counted up to a cap that prevents overflow.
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
    // curvesValid is false until the first build, which forces that build even if the settings
    // equal the defaults.
    const bool unchanged = curvesValid && fresh.sameDesign (settings) && sameBands (fresh, settings);
    settings = fresh;
    if (! unchanged)
        rebuildCurves();
}

double EqGraph::curveRate() const noexcept
{
    // Lower rates are raised to 22050 Hz, so the point where bandResponse starts to hold its value
    // never falls below about 10.8 kHz.
    return juce::jmax (displaySampleRate(), 22050.0);
}

int EqGraph::curveModel() const noexcept
{
    // With the model off the bands are still drawn, as the clean model would shape them.
    return settings.model == (int32_t) EqModel::off ? (int) EqModel::clean : (int) settings.model;
}

float EqGraph::scaledGain (const EqBand& b) const noexcept
{
    // gainScale is a percentage: at 50 a +6 dB band is drawn at +3 dB.
    return isGainType (b.type) ? settings.gainScale * b.gainDb / 100.0f : 0.0f;
}

// Fills row with numPoints values in dB. The gain is an argument of its own, so callers can draw
// the same band at its static, full-range or live gain. With digital set, the sections are first
// turned into biquads and show their response at this sample rate.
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
        // The test for j > 0 keeps row[j - 1] inside the array.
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
            // std::norm is the squared magnitude, hence 10 and not 20 times the logarithm. The
            // 1.0e-18 here and the 1.0e-9 for the magnitude below are the same floor, -180 dB.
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
        // The second curve shows the band with its full range applied. With gainScale 50, a gain
        // of 6 and a range of -4, the static curve uses 3 dB and this one -1: the range is not
        // scaled.
        if (band.dynamic && isDynamicType (band.type))
            bandResponse (band, model, sr, g + band.rangeDb, false, dynamicRow.data());
        else
            dynamicRow = row;

        // Responses in series multiply, so their dB values add.
        for (int j = 0; j < numPoints; ++j)
            totalCurve[(size_t) j] += row[(size_t) j];
    }
    curvesValid = true;
}

void EqGraph::updateDynamicCurve()
{
    // Starting again from the static sum stops live gains from piling up tick after tick, and
    // leaves a correct curve when the function returns early.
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
        // A movement under 0.05 dB is not worth computing a response for.
        if (! std::isfinite (d) || std::abs (d) < 0.05f)
            continue;

        liveDynamicDb[(size_t) b] = d;
        dynamicActive = true;
        bandResponse (band, model, sr, scaledGain (band) + d, false, live.data());
        // Swaps the band's static share of the sum for its live one: where it gave 3 dB and now
        // gives 1, the total falls by 2.
        for (int j = 0; j < numPoints; ++j)
            dynamicTotalCurve[(size_t) j] += live[(size_t) j] - bandCurves[(size_t) b][(size_t) j];
    }
}

} // namespace torvelin::mix
