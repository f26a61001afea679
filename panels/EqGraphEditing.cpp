// The equaliser graph's editing: the mouse on the handles, the wheel, new bands and the band menu.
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
    // Turns mouse input on the graph into parameter writes. A pointer position is matched to a
    // band by bandAt, which searches the cached settings; the handler then inverts the axis
    // mapping to get Hz or dB and writes through setBandParameter. Dragging and adding a band read
    // the settings back and rebuild the curves at once, whereas the wheel and double-click removal
    // leave that to the next refresh. A drag is bracketed by host gestures, with dragBand and the
    // start values shared between the press, the moves and the release.
    constexpr float hitRadiusSquared = 196.0f;

    // The order is the stereo parameter's value: the menu ticks entry i when band.stereo is i, and
    // choosing it writes i back.
    const char* const stereoNames[] = { "STEREO", "LEFT", "RIGHT", "MID", "SIDE" };
}

//==============================================================================
// Editing.
void EqGraph::setParameter (const juce::String& id, float value)
{
    processor.setParameterPlain (id, value);
}

void EqGraph::setBandParameter (int band, const char* suffix, float value)
{
    // Parameter ids count bands from 1, so band 0 with the suffix "Hz" gives "b1Hz".
    setParameter ("b" + juce::String (band + 1) + suffix, value);
}

void EqGraph::setDragGesture (int band, bool begin)
{
    // Both gestures open whatever the band's type, so the closing call matches the opening one
    // even if the type changes during the drag.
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
    // The exchange overwrites its first argument when it fails, hence the local copy. Solo is
    // cleared only while it still belongs to this band: removing band 3 leaves a solo on band 5
    // alone.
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
    // Distances stay squared: 196 is 14 px squared, and a handle exactly 14 px away is not hit.
    // The nearest handle wins; on a tie, the lower index.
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
    // Moving about within one handle changes nothing on screen, so it costs no repaint.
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
    // Tested before the handles, so a handle lying under the button cannot be grabbed there.
    if (rangeButtonArea().contains (e.position))
    {
        dbRange = dbRange == 6 ? 12 : dbRange == 12 ? 18 : dbRange == 18 ? 30 : 6;
        repaint();
        return;
    }

    const int b = bandAt (e.position);
    if (! e.mods.isRightButtonDown())
    {
        // A press on empty space passes -1, which clears the selection.
        setSelectedBand (b);
        if (b >= 0)
        {
            // A gesture still open from an earlier press is closed first, so that each begin keeps
            // its matching end.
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

    // Offsets run from the press point and the start values, not from the previous event, so
    // rounding does not add up over a long drag. Shift moves the handle a fifth as far.
    const float k = e.mods.isShiftDown() ? 0.2f : 1.0f;
    const float dx = (e.position.x - dragStart.x) * k;
    const float dy = (e.position.y - dragStart.y) * k;
    const float w = (float) juce::jmax (getWidth(), 1);
    // The width spans a factor of 1000, so a third of it multiplies the frequency by 10, or by
    // about 1.58 with Shift.
    const float hz = minDisplayHz * std::pow (1000.0f, (frequencyToX (dragStartFreq) + dx) / w);
    setBandParameter (dragBand, "Hz", juce::jlimit (10.0f, 22000.0f, hz));

    if (isGainType (settings.bands[(size_t) dragBand].type))
    {
        // m is the pixel distance from 0 dB, at half height, to the range limit, 11 px inside the
        // edge. At a height of 222 and an 18 dB range m is 100, so 50 px upwards adds 9 dB.
        const float m = ((float) getHeight() - 22.0f) / 2.0f;
        const float gain = (m + 11.0f - (gainToY (dragStartGain) + dy)) / m * (float) dbRange;
        setBandParameter (dragBand, "Gain", juce::jlimit (-30.0f, 30.0f, gain));
    }

    // Read back here so that the handle and curves follow the pointer without waiting for the
    // owner's next refresh.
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
    // Without this, solo would stay on a band that has just been switched off.
    endSolo (b);
    selectedBand = -1;
    if (onBandSelected)
        onBandSelected (-1);
    repaint();
}

void EqGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    int target = bandAt (e.position);
    // Away from the handles the wheel acts on the selected band.
    if (target < 0)
        target = selectedBand;
    if (target < 0 || target >= numBands || ! settings.bands[(size_t) target].on)
        return;

    const auto& band = settings.bands[(size_t) target];
    // Cut types step through slopes 0 to 8. For the others Q is scaled rather than shifted: a
    // delta of 0.25 multiplies it by about 1.35, and the same delta back undoes it, within the
    // limits.
    if (isCutType (band.type))
        setBandParameter (target, "Slope", (float) juce::jlimit (0, 8, band.slope + (wheel.deltaY > 0.0f ? 1 : -1)));
    else if (band.type != (int32_t) BandType::flatTilt)
        setBandParameter (target, "Q", juce::jlimit (0.1f, 18.0f, band.q * std::exp (1.2f * wheel.deltaY)));
}

void EqGraph::addBand (float hz, float db)
{
    // The parameters may have moved since the last tick; the free slot is looked up in what holds now.
    takeSettings();

    // Stays -1 when no band is free; otherwise the lowest free index is taken.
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

    // The place of the click picks the type: 25 Hz gives a low cut, 16 kHz a high cut, anything
    // from 32 Hz to 15 kHz a bell.
    const auto type = hz < 32.0f ? BandType::lowCut : hz > 15000.0f ? BandType::highCut : BandType::bell;
    setBandParameter (slot, "Type", (float) type);
    setBandParameter (slot, "Hz", juce::jlimit (20.0f, 20000.0f, hz));
    // Cuts start at 0 dB, and so does a bell placed within 1 dB of the line. A bell placed at +28
    // dB is held to +24.
    setBandParameter (slot, "Gain", type != BandType::bell || std::abs (db) < 1.0f ? 0.0f : juce::jlimit (-24.0f, 24.0f, db));
    setBandParameter (slot, "Q", 1.0f);
    setBandParameter (slot, "Slope", 1.0f);
    setBandParameter (slot, "St", 0.0f);
    setBandParameter (slot, "Dyn", 0.0f);
    // Switched on last, after the slot's old values have been replaced, so the band does not start
    // with a former band's settings.
    setBandParameter (slot, "On", 1.0f);

    if (settings.model == (int32_t) EqModel::off && onNeedsModel)
        onNeedsModel();
    if (auto* rackOn = processor.rawParameter (ParamIds::rackOn); rackOn != nullptr && rackOn->load() < 0.5f)
        setParameter (ParamIds::rackOn, 1.0f);

    // Taken again after the writes and the onNeedsModel callback, so the curves and selection are
    // based on the new band.
    settings = processor.getRackSettings().eq;
    rebuildCurves();
    setSelectedBand (slot);
}

//==============================================================================
juce::PopupMenu EqGraph::buildBandMenu (int b) const
{
    // The clamp protects the lookup only; the header and the solo tick use b as given.
    const auto& band = settings.bands[(size_t) juce::jlimit (0, numBands - 1, b)];
    const bool cut = isCutType (band.type);
    const bool gainType = isGainType (band.type);

    juce::PopupMenu menu;
    menu.addSectionHeader ("BAND " + juce::String (b + 1));

    juce::PopupMenu types;
    // Result ids are grouped by hundreds: 100 type, 200 slope, 300 stereo, 400 single actions, 500
    // speed. applyBandMenuResult decodes the same numbers, so the two must change together.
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
    // The limits 3 and 25 lie between the preset attacks of 1, 10 and 40 ms, so an attack set
    // elsewhere still ticks one entry: 20 ms shows as MEDIUM.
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
    // The band is captured when the menu opens, so the result reaches that band even if the
    // selection has moved on.
    juce::Component::SafePointer<EqGraph> safe (this);
    return [safe, band] (int result) {
        if (auto* graph = safe.getComponent())
            graph->applyBandMenuResult (band, result);
    };
}

void EqGraph::applyBandMenuResult (int b, int result)
{
    // 0 is what JUCE returns for a menu dismissed without a choice.
    if (result == 0 || b < 0 || b >= numBands)
        return;

    // A reference into the cached settings: the dynamic toggle and the gain flip work from the
    // values held before the refresh below.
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
        // Attack and release share an index, result - 500, and must stay in the order of the speed
        // menu's entries.
        static const float attacks[] = { 1.0f, 10.0f, 40.0f };
        static const float releases[] = { 60.0f, 150.0f, 500.0f };
        setParameter (ParamIds::eqAtk, attacks[result - 500]);
        setParameter (ParamIds::eqRel, releases[result - 500]);
    }

    refresh();
}

} // namespace torvelin::mix
