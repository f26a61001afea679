#pragma once

#include <juce_core/juce_core.h>

namespace torvelin::vox
{

// Settings of the vocal chain, parsed from a vocal-chain spec. Empty until the parser is built.
struct VoxParams
{
};

inline VoxParams parseSpec (const juce::String&) { return {}; }

// The vocal chain every new instance starts with, and the one an empty spec stands for.
inline juce::String defaultVocalChainSpec()
{
    return "tune=1;speed=10;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=100;c1=-20:3:10:120:3;c2=3;"
           "drive=1.8;gritmix=0.3;exc=0.5;eq=1:109.5:3,1:212.1:-7,1:424.3:1.51,1:848.5:1.66,1:1732:3.84,1:3536:3.91,"
           "1:6325:-5.5,1:9798:12,1:1.47e+04:12;slaps=25:0.3:0,60:0.12:1;room=0.3:0.1";
}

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
