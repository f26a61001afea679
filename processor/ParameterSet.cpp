/*
 * Declares the plug-in's host parameters and turns choice indices into display text.
 * createParameterLayout builds the whole list through the small add helpers: the version-1
 * globals, the equaliser globals, ten parameters for each band, then the compressor and rack. The
 * name tables feed both the choice parameters and the text functions, so an index means the same
 * in both places. IDs, table order and version hints are what saved sessions and automation depend
 * on.
 */
#include "processor/ParameterSet.h"

#include <cmath>

namespace torvelin
{

namespace
{
    // The position in a table is the choice index. Inserting an entry renames the later indices,
    // and even appending one shifts normalised automation: index 1 of 10 lies at 1/9, of 11 at
    // 1/10.
    const char* const bandTypes[] = { "BELL", "LOW SHELF", "HIGH SHELF", "LOW CUT", "HIGH CUT", "NOTCH", "BAND PASS", "TILT", "ALL PASS", "FLAT TILT" };
    const char* const bandSlopes[] = { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct", "BRICKWALL" };
    const char* const phaseModes[] = { "ZERO LATENCY", "NATURAL PHASE", "LINEAR PHASE" };
    const char* const eqResolutions[] = { "LOW", "MEDIUM", "HIGH", "MAX" };

    // N is taken from the table itself, so the clamp follows its length: -1 gives the first name
    // and 99 the last.
    template <size_t N>
    juce::String clampedName (const char* const (&table)[N], int index)
    {
        return table[juce::jlimit (0, (int) N - 1, index)];
    }

    template <size_t N>
    juce::StringArray allNames (const char* const (&table)[N])
    {
        juce::StringArray names;
        for (auto* s : table)
            names.add (s);
        return names;
    }

    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    // The layout takes ownership of the parameter. This overload accepts a ready range, which is
    // how the skewed ones from centredRange get in.
    void addFloat (Layout& layout, const juce::String& id, int hint, const juce::String& name,
                   juce::NormalisableRange<float> range, float def)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, hint }, name, range, def));
    }

    // Builds a linear range from its ends and step, then hands it to the overload above.
    void addFloat (Layout& layout, const juce::String& id, int hint, const juce::String& name,
                   float start, float end, float step, float def)
    {
        addFloat (layout, id, hint, name, juce::NormalisableRange<float> (start, end, step), def);
    }

    void addBool (Layout& layout, const juce::String& id, int hint, const juce::String& name, bool def)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, hint }, name, def));
    }

    // def is an index into choices, not a text.
    void addChoice (Layout& layout, const juce::String& id, int hint, const juce::String& name,
                    const juce::StringArray& choices, int def)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, hint }, name, choices, def));
    }

    void addInt (Layout& layout, const juce::String& id, int hint, const juce::String& name, int lo, int hi, int def)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, hint }, name, lo, hi, def));
    }
}

// Only member is clamped: band 3 with member 2 gives "b3Hz", with member 99 "b3Thr". The band
// number goes in as given, so callers keep it within 1 to 24.
juce::String bandParamId (int band, int member)
{
    return "b" + juce::String (band) + bandIdSuffixes[juce::jlimit (0, paramsPerBand - 1, member)];
}

// The order is the index stored by the fxMode parameter, so a name must keep its place.
juce::StringArray fxModeNames()
{
    return { "STUDIO", "CHAOS", "AFTER HOURS", "VOCAL TEXTURE", "DRUMS", "BEAT TORVELIN", "GLITCH", "VOCAL CHAIN", "MORE FX" };
}

juce::String bandTypeName (int index)     { return clampedName (bandTypes, index); }
juce::String bandSlopeName (int index)    { return clampedName (bandSlopes, index); }
juce::String phaseModeName (int index)    { return clampedName (phaseModes, index); }
juce::String eqResolutionName (int index) { return clampedName (eqResolutions, index); }

juce::NormalisableRange<float> centredRange (float start, float end, float step, float centre)
{
    juce::NormalisableRange<float> range (start, end, step);
    // JUCE raises the proportion to the power of skew, so this makes the centre land on 0.5. For
    // 0.1 to 200 with centre 10 the proportion is about 0.0495 and the skew about 0.23. The centre
    // must lie strictly between start and end, or the logarithms give no usable skew.
    range.skew = (float) (std::log (0.5) / std::log ((double) (centre - start) / (double) (end - start)));
    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace ParamIds;
    Layout layout;

    // The version-1 parameters.
    addFloat  (layout, intensity, 1, "Intensity", 0.0f, 100.0f, 1.0f, 35.0f);
    addFloat  (layout, mix,       1, "Mix", 0.0f, 100.0f, 1.0f, 100.0f);
    addFloat  (layout, out,       1, "Output", -18.0f, 6.0f, 0.5f, 0.0f);
    addBool   (layout, dry,       1, "A/B Dry", false);
    addBool   (layout, seqRun,    1, "Sequencer Run", false);
    // The last argument is an index, so the default is "1/8".
    addChoice (layout, seqRate,   1, "Sequencer Rate", { "1/4", "1/8", "1/16" }, 1);
    addFloat  (layout, tempo,     1, "Tempo (no host)", 60.0f, 180.0f, 1.0f, 140.0f);
    addBool   (layout, loopOn,    1, "Loop On", true);
    addChoice (layout, fxMode,    1, "FX Mode", fxModeNames(), 0);
    addFloat  (layout, hiss,      1, "Hiss", 0.0f, 100.0f, 1.0f, 100.0f);
    addFloat  (layout, loopLevel, 1, "Loop Level", -30.0f, 6.0f, 0.5f, 0.0f);
    addInt    (layout, transpose, 1, "Transpose", -12, 12, 0);

    // Equaliser globals.
    addBool   (layout, rackOn,  2, "Mix Rack On", false);
    addChoice (layout, eqType,  2, "EQ Model", { "OFF", "TUBE", "CONSOLE", "PUNCH", "CLEAN" }, 0);
    addBool   (layout, eqAuto,  2, "EQ Auto Gain", false);
    addFloat  (layout, eqOut,   2, "EQ Output", -18.0f, 18.0f, 0.1f, 0.0f);
    addFloat  (layout, eqScale, 2, "EQ Gain Scale", -100.0f, 200.0f, 1.0f, 100.0f);
    addChoice (layout, eqPhase, 2, "EQ Phase Mode", allNames (phaseModes), 0);
    addChoice (layout, eqRes,   2, "EQ Linear Phase Resolution", allNames (eqResolutions), 1);
    // Centre and default are the same number, so the control rests at its midpoint. The same holds
    // for the release.
    addFloat  (layout, eqAtk,   2, "EQ Dynamic Attack", centredRange (0.1f, 200.0f, 0.1f, 10.0f), 10.0f);
    addFloat  (layout, eqRel,   2, "EQ Dynamic Release", centredRange (5.0f, 3000.0f, 1.0f, 150.0f), 150.0f);

    // The band families; the two centred ranges are shared by every band.
    const auto hzRange = centredRange (10.0f, 22000.0f, 0.1f, 630.0f);
    const auto qRange = centredRange (0.1f, 18.0f, 0.001f, 1.0f);
    // Bands count from 1, as their IDs do.
    for (int band = 1; band <= numEqBands; ++band)
    {
        // Composes IDs the same way as bandParamId. The two must stay in step, or look-ups by band
        // and member would miss the parameters made here.
        const juce::String idPrefix = "b" + juce::String (band);
        const juce::String namePrefix = "EQ Band " + juce::String (band) + " ";
        // The index is not clamped here, unlike in bandParamId, so only 0 to 9 may be passed. It
        // selects the ID suffix and the display word together, which keeps the two tables paired.
        auto id = [&] (int member) { return idPrefix + bandIdSuffixes[member]; };
        auto name = [&] (int member) { return namePrefix + bandNameWords[member]; };

        addBool   (layout, id (0), 2, name (0), false);
        addChoice (layout, id (1), 2, name (1), allNames (bandTypes), 0);
        // The default is not the range's centre: 1000 Hz sits at about 0.55, as the midpoint is
        // 630 Hz.
        addFloat  (layout, id (2), 2, name (2), hzRange, 1000.0f);
        addFloat  (layout, id (3), 2, name (3), -30.0f, 30.0f, 0.01f, 0.0f);
        addFloat  (layout, id (4), 2, name (4), qRange, 1.0f);
        // Index 1 is "12 dB/oct".
        addChoice (layout, id (5), 2, name (5), allNames (bandSlopes), 1);
        addChoice (layout, id (6), 2, name (6), { "STEREO", "LEFT", "RIGHT", "MID", "SIDE" }, 0);
        addBool   (layout, id (7), 2, name (7), false);
        addFloat  (layout, id (8), 2, name (8), -30.0f, 30.0f, 0.01f, -6.0f);
        addFloat  (layout, id (9), 2, name (9), -60.0f, 0.0f, 0.1f, -30.0f);
    }

    // Compressor and rack.
    addChoice (layout, compType,  2, "Comp Type", { "OFF", "FET", "OPTO", "BUS", "VARI-MU" }, 0);
    addFloat  (layout, compAmt,   2, "Comp Amount", 0.0f, 100.0f, 1.0f, 40.0f);
    addFloat  (layout, compSpeed, 2, "Comp Speed", 0.0f, 100.0f, 1.0f, 50.0f);
    addFloat  (layout, compMix,   2, "Comp Mix", 0.0f, 100.0f, 1.0f, 100.0f);
    addFloat  (layout, rackTape,  2, "Tape", 0.0f, 100.0f, 1.0f, 0.0f);
    addFloat  (layout, rackDrift, 2, "Drift", 0.0f, 100.0f, 1.0f, 0.0f);
    // Both ends are included, giving 24 possible values.
    addInt    (layout, rackOrder, 2, "Rack Order", 0, 23, 0);

    return layout;
}

} // namespace torvelin
