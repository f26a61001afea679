// The equaliser graph's drawing: the grid, the spectra, the curves, the handles and the readouts.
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
    // Draws the graph from back to front: frame, grid, spectra, hint, curves, handles, then the
    // read-out, range button and legend on top. It reads the settings, curves and spectra that
    // refresh and the mouse handlers have prepared, along with a few live values from the
    // processor, and changes none of them. One scale serves all the layers: frequencyToX and
    // gainToY place the grid and the handles, while the curves spread their points evenly across
    // the width. The spectra have a vertical scale of their own, independent of the dB range.
    juce::String signedOneDecimal (float v)
    {
        return (v >= 0.0f ? "+" : "") + juce::String ((double) v, 1);
    }

    // Indexed by band.stereo; plain stereo has an empty entry, as it gets no letter.
    const char* const stereoLetters[] = { "", "L", "R", "M", "S" };
}

//==============================================================================
juce::Rectangle<float> EqGraph::rangeButtonArea() const noexcept
{
    // 64 px wide, ending 10 px from the right edge. mouseDown tests the same rectangle, so the
    // drawn and the clickable button agree.
    return { (float) getWidth() - 74.0f, 8.0f, 64.0f, 18.0f };
}

juce::String EqGraph::readoutText (int index) const
{
    // The index is not checked here; callers pass a valid band.
    const auto& b = settings.bands[(size_t) index];
    auto text = bandTypeName (b.type) + "  " + formatFrequency (b.freqHz);
    // The parts follow the type: gain where it has one, then slope for cuts or Q for the rest,
    // flat tilt having neither. The dynamic part needs both the switch and a type that supports
    // it.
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
    // The missing model comes first: while it is off, this hint shows even if bands are already
    // on.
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
        // Each strip needs its own saved state. Without it the second clip would be intersected
        // with the first, leaving nothing to draw in, and the rest of the painting would stay
        // clipped.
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
    // The half pixel inset puts the 1 px line's centre inside the edge pixels, so none of its
    // width is cut off. The jmax calls keep a tiny component from giving a negative size.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 10.0f, 1.0f);

    // 2.
    const auto* rackOnRaw = processor.rawParameter (ParamIds::rackOn);
    const bool modelOn = settings.model > (int32_t) EqModel::off;
    // Needs both the rack switched on and a model chosen. It governs the PRE line, the live curve,
    // the legend and the brightness of the combined curve, but not the POST area.
    const bool spectrumOn = rackOnRaw != nullptr && rackOnRaw->load() > 0.5f && modelOn;
    const int activeBands = countActiveBands();
    const auto gridFont = themedFont (10.5f, juce::Font::plain);

    // 3., 4. Frequency grid.
    const float step = dbRange <= 6 ? 2.0f : dbRange <= 12 ? 3.0f : dbRange <= 18 ? 6.0f : 10.0f;
    g.setFont (gridFont);
    for (int f : { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const float x = frequencyToX ((float) f);
        // Below this height the line, inset 2 px at each end, would have no length left.
        if (h - 2.0f > 2.0f)
        {
            g.setColour (pal.outline.withAlpha (0.8f));
            // Cutting x to a whole pixel keeps the line one sharp column instead of two blurred
            // ones.
            g.fillRect ((float) (int) x, 2.0f, 1.0f, h - 4.0f);
        }
        // The two end frequencies get a line but no label.
        if (f == 20 || f == 20000)
            continue;
        g.setColour (pal.mutedText);
        const auto label = f >= 1000 ? juce::String (f / 1000) + "k" : juce::String (f);
        g.drawText (label, juce::Rectangle<float> (x + 3.0f, h - 15.0f, 34.0f, 12.0f), juce::Justification::centredLeft, false);
    }

    // 5. dB grid.
    for (float d = -range; d <= range + 0.001f; d += step)
    {
        // With a range of 18 and a step of 6 this gives seven lines, from -18 to +18; the small
        // margin in the loop test keeps the top one in.
        const float y = gainToY (d);
        if (w - 2.0f > 2.0f)
        {
            // The 0 dB line gets its own colour, as the reference the curves start from.
            g.setColour (std::abs (d) < 0.001f ? pal.dimText.withAlpha (0.5f) : pal.outline.withAlpha (0.8f));
            g.fillRect (2.0f, (float) (int) y, w - 4.0f, 1.0f);
        }
        // The outermost lines carry no number.
        if (std::abs (std::abs (d) - range) < 0.001f)
            continue;
        const int n = juce::roundToInt (d);
        g.setColour (pal.mutedText);
        g.drawText (n > 0 ? "+" + juce::String (n) : juce::String (n), juce::Rectangle<float> (w - 30.0f, y - 7.0f, 26.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    // 6., 7. Spectra, sampled every 2 px: -84 dB at the bottom edge, 0 dB 6 px below the top.
    std::array<double, numBins + 1> sums;
    // The running sums are built once per spectrum, so each of the several hundred points costs a
    // subtraction rather than a pass over the bins. Both spectra reuse the one array, so each path
    // must be finished before the next begins.
    auto spectrumPath = [&] (const std::array<float, numBins>& spectrum, juce::Path& path, bool closed) {
        powerSums (spectrum, sums);
        const int right = (int) w;
        if (closed)
            path.startNewSubPath (0.0f, h);
        for (int k = 0; k <= right; k += 2)
        {
            const float v = levelFromPowerSums (sums, w > 0.0f ? (float) k / w : 0.0f);
            // Levels outside -84 to 0 dB are held at the limits. At a height of 300, -84 dB lands
            // on y 300, -42 dB on 153 and 0 dB on 6.
            const float y = h + (6.0f - h) * (juce::jlimit (-84.0f, 0.0f, v) + 84.0f) / 84.0f;
            // A closed path has already begun at the bottom left corner, so its first sample is
            // joined by a line; an open one starts at the sample itself.
            if (k == 0 && ! closed)
                path.startNewSubPath ((float) k, y);
            else
                path.lineTo ((float) k, y);
        }
        if (closed)
        {
            // Goes down to the bottom right corner, so the filled area ends at the full width even
            // when the last sample falls a pixel short.
            path.lineTo (w, h);
            path.closeSubPath();
        }
    };
    // A PRE spectrum that has not moved for a while is left out rather than shown frozen.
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
        // The area stops 20 px above the bottom, which keeps the hint clear of the frequency
        // labels.
        g.drawText (hint, juce::Rectangle<float> (0.0f, 0.0f, w, juce::jmax (h - 20.0f, 0.0f)), juce::Justification::centred, true);
    }

    // 220 points have 219 gaps, so the last point falls exactly on the right edge; at a width of
    // 657 they are 3 px apart.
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
            // The look ahead keeps the last point of a level run, so a bend starts where it
            // should: for y values 100, 100, 100, 90 the second is dropped, the third kept.
            // Testing last first also stops the read of j + 1 from passing the end of the row.
            if (last || std::abs (y - drawn) >= 0.01f || std::abs (gainToY (row[(size_t) j + 1]) - drawn) >= 0.01f)
            {
                path.lineTo ((float) j * pointStep, y);
                // Comparing with the last drawn point, not the previous one, keeps a slow drift
                // from being dropped bit by bit.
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
        // Running back along the second curve closes the shape, so the fill covers just the space
        // between the two responses.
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
            // The fill works on a copy: closing the curve itself would add the 0 dB line and the
            // sides to the stroke below.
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
        // Drawn over the combined curve, which stays visible as the resting response.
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
        // The selected handle is larger, and the rings and stereo letter are placed from this
        // radius.
        const float r = b == selectedBand ? 9.0f : 7.5f;
        const auto colour = bandColour (b);

        if (band.dynamic && isDynamicType (band.type))
        {
            g.setColour (pal.accent3.withAlpha (0.9f));
            const float d = liveDynamicDb[(size_t) b];
            if (std::abs (d) > 0.05f)
            {
                // The movement is added to the set gain: at +3 dB with a movement of -4 dB the dot
                // sits at -1 dB. Movements up to 0.05 dB show no line.
                const float y2 = gainToY (d + band.gainDb);
                g.drawLine (x, y, x, y2, 2.0f);
                g.fillEllipse (x - 3.0f, y2 - 3.0f, 6.0f, 6.0f);
            }
            // Shows that the band is dynamic even while it is not moving. Its radius of r + 4.5
            // leaves room for the selection ring at r + 3.
            g.drawEllipse (x - r - 4.5f, y - r - 4.5f, 2.0f * (r + 4.5f), 2.0f * (r + 4.5f), 1.2f);
        }
        if (solo == b)
        {
            // Drawn before the handle so that it forms a halo behind it. The cast picks the 0 to
            // 255 form of withAlpha, where 89 is about 35 %; the float form takes 0 to 1.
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
        // Shown counted from 1, as in the parameter ids and the menu header.
        g.drawText (juce::String (b + 1), juce::Rectangle<float> (x - r, y - r, 2.0f * r, 2.0f * r), juce::Justification::centred, false);
        // Values outside the named modes are dropped before they can index the letter table.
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
    // A dragged band takes precedence over a hovered one, and a band that has been switched off
    // meanwhile shows nothing.
    if (shown >= 0 && shown < numBands && settings.bands[(size_t) shown].on)
    {
        const auto pos = handlePosition (settings.bands[(size_t) shown]);
        const auto text = readoutText (shown);
        const auto font = themedFont (12.0f, juce::Font::bold);
        const float bw = std::ceil (compat::stringWidth (font, text)) + 16.0f;
        // Centred on the handle but kept 4 px inside the edges. At a width of 700, a 120 px box
        // for a handle at x 690 would start at 630; it is held at 576 and ends at 696.
        const float boxX = juce::jmin (juce::jmax (pos.x - bw / 2.0f, 4.0f), juce::jmax (juce::jmax (w - 8.0f, 0.0f) - bw, 0.0f) + 4.0f);
        // The box normally starts 40 px above the handle. Near the top it is held at y 4 and may
        // cover the handle.
        const float boxY = juce::jmin (juce::jmax (pos.y - 40.0f, 4.0f), juce::jmax (juce::jmax (h - 8.0f, 0.0f) - 22.0f, 0.0f) + 4.0f);
        // In a graph narrower than the text the box shrinks to fit, and the text is shortened with
        // an ellipsis.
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
        // The wrapper tells juce::String that these bytes are UTF-8; its plain char constructor
        // expects ASCII.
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
        // The same test that decides on the PRE line, so the legend names it only while it is
        // drawn.
        if (preShown())
        {
            g.setColour (pal.dimText.withAlpha ((juce::uint8) 153));
            g.drawLine (66.0f, 13.0f, 80.0f, 13.0f, 1.2f);
            g.setColour (pal.dimText);
            g.drawText ("PRE", juce::Rectangle<float> (84.0f, 6.0f, 76.0f, 14.0f), juce::Justification::centredLeft, false);
        }
    }
}

} // namespace torvelin::mix
