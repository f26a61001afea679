#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The 268 host parameters: 28 globals and ten per band for the 24 equaliser bands.
// IDs never change once shipped; the version hint lets hosts match old sessions.

namespace torvelin
{

static constexpr int numParameters = 268;
static constexpr int numEqBands = 24;
static constexpr int paramsPerBand = 10;

namespace ParamIds
{
    inline constexpr const char* intensity = "intensity";
    inline constexpr const char* mix       = "mix";
    inline constexpr const char* out       = "out";
    inline constexpr const char* dry       = "dry";
    inline constexpr const char* seqRun    = "seqRun";
    inline constexpr const char* seqRate   = "seqRate";
    inline constexpr const char* tempo     = "tempo";
    inline constexpr const char* loopOn    = "loopOn";
    inline constexpr const char* fxMode    = "fxMode";
    inline constexpr const char* hiss      = "hiss";
    inline constexpr const char* loopLevel = "loopLevel";
    inline constexpr const char* transpose = "transpose";
    inline constexpr const char* rackOn    = "rackOn";
    inline constexpr const char* eqType    = "eqType";
    inline constexpr const char* eqAuto    = "eqAuto";
    inline constexpr const char* eqOut     = "eqOut";
    inline constexpr const char* eqScale   = "eqScale";
    inline constexpr const char* eqPhase   = "eqPhase";
    inline constexpr const char* eqRes     = "eqRes";
    inline constexpr const char* eqAtk     = "eqAtk";
    inline constexpr const char* eqRel     = "eqRel";
    inline constexpr const char* compType  = "compType";
    inline constexpr const char* compAmt   = "compAmt";
    inline constexpr const char* compSpeed = "compSpeed";
    inline constexpr const char* compMix   = "compMix";
    inline constexpr const char* rackTape  = "rackTape";
    inline constexpr const char* rackDrift = "rackDrift";
    inline constexpr const char* rackOrder = "rackOrder";
}

// The ten members of a band, in layout order; the ID is "b" + band number (1..24) + suffix.
inline constexpr const char* bandIdSuffixes[paramsPerBand] = { "On", "Type", "Hz", "Gain", "Q", "Slope", "St", "Dyn", "Range", "Thr" };
inline constexpr const char* bandNameWords[paramsPerBand]  = { "On", "Type", "Freq", "Gain", "Q", "Slope", "Stereo", "Dynamic", "Dynamic Range", "Threshold" };

// "b<n><suffix>" for band n = 1..24 and member 0..9.
juce::String bandParamId (int band, int member);

// FX mode names, index = FxMode.
juce::StringArray fxModeNames();

// Choice texts, the index clamped into the table.
juce::String bandTypeName (int index);
juce::String bandSlopeName (int index);
juce::String phaseModeName (int index);
juce::String eqResolutionName (int index);

// skew = ln 0.5 / ln ((centre - start) / (end - start)): puts the centre at the range's midpoint.
juce::NormalisableRange<float> centredRange (float start, float end, float step, float centre);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace torvelin
