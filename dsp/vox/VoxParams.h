#pragma once

#include <juce_core/juce_core.h>

namespace torvelin::vox
{

// Settings of the vocal chain, parsed from a vocal-chain spec. Empty until the parser is built.
struct VoxParams
{
};

inline VoxParams parseSpec (const juce::String&) { return {}; }

// One edited note of the vocal line, in beats on the host's timeline.
struct VoxNote
{
    double start = 0.0;
    double end = 0.0;
    float note = 0.0f;
    float edit = 0.0f;
};

// One point of the vocal pitch track.
struct TrackPoint
{
    double time = 0.0;
    float midi = 0.0f;
};

} // namespace torvelin::vox
