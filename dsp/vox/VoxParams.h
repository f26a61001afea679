#pragma once

#include "dsp/vox/FixedList.h"
#include "dsp/vox/VoxNote.h"

#include <juce_core/juce_core.h>

#include <array>
#include <string>
#include <string_view>

namespace torvelin::vox
{

// One equaliser band of the chain: type 0 high-pass, 2 high shelf, anything else a peaking bell.
struct VoxEqBand
{
    int type = 0;
    float hz = 0.0f;
    float db = 0.0f; // ignored by the high-pass
};

// One pitch-shifted harmony voice.
struct VoxLayer
{
    float semitones = 0.0f;
    float gain = 0.0f; // linear
};

// One slap-back echo; ms <= 0 means an eighth note at the current tempo.
struct VoxSlap
{
    float ms = 0.0f;
    float level = 0.0f; // linear
    bool flip = false;  // right channel echoes with inverted polarity
};

// Bounds of the three lists of a spec. Appends beyond a bound are dropped (the first ones are kept),
// so a record copies in constant time and without allocating, whatever text it came from.
//  - eq: the chain plays at most 16 bands, so a 17th could never be heard. The factory chains use up to 9.
//  - layers: the chain plays at most 3 harmony voices. The factory chains use up to 3.
//  - slaps: every slap plays, each one a tap of the echo line; 16 leaves ample room above the
//    factory chains' 2 while keeping the per-sample cost bounded.
static constexpr int maxEqBands = 16;
static constexpr int maxLayers = 3;
static constexpr int maxSlaps = 16;

// The settings of the vocal chain, as parsed from a vocal-chain spec. Field order, types and
// defaults are those of the spec's keys; `autoKey` is read from "auto" and `doubler` from "double".
struct VoxParams
{
    bool tune = true;                                             // pitch tracking and correction
    float speed = 15.0f;                                          // base retune time, ms
    float trans = 35.0f;                                          // note-change hysteresis, 0..100
    float vib = 0.5f;                                             // share of the singer's vibrato kept
    float human = 0.5f;                                           // extra retune time on held notes
    float amount = 1.0f;                                          // share of the distance corrected
    float flex = 0.3f;                                            // less correction between notes
    int key = -1;                                                 // tonic 0..11; -1 = no key
    int scale = 1;                                                // 0 major, else natural minor
    bool autoKey = true;                                          // with no key, use the detected one
    std::array<float, 3> wob { 0.0f, 0.0f, 0.12f };               // added vibrato: Hz, cents, onset s
    float hpf = 100.0f;                                           // input high-pass, Hz
    std::array<float, 5> c1 { -20.0f, 3.0f, 10.0f, 120.0f, 3.0f }; // thr dB, ratio, atk ms, rel ms, make-up dB
    float c2 = 4.0f;                                              // compressor 2 ratio
    float drive = 1.8f;                                           // saturation drive
    float gritmix = 0.3f;                                         // saturation wet share
    float exc = 0.5f;                                             // exciter amount
    FixedList<VoxEqBand, maxEqBands> eq;                          // equaliser bands
    float level = -20.0f;                                         // leveller target, dB
    float hp2 = 0.0f;                                             // second high-pass, Hz; 0 = off
    float lp2 = 0.0f;                                             // low-pass, Hz; 0 = off
    float grit = 0.0f;                                            // second saturation drive; 0 = off
    float dry = 1.0f;                                             // level of the processed lead
    float out = 1.0f;                                             // output gain before the soft clip
    FixedList<VoxLayer, maxLayers> layers;                        // harmony voices
    float doubler = 0.0f;                                         // doubling taps level
    float flange = 0.0f;
    float micro = 0.0f;                                           // micro-shift widener level
    float chorus = 0.0f;
    float thick = 0.0f;
    FixedList<VoxSlap, maxSlaps> slaps;                           // slap-back echoes
    std::array<float, 2> e16 { 0.0f, 0.0f };                      // sixteenth echo: feedback, level
    std::array<float, 4> pp { 0.0f, 0.4f, 0.0f, 0.0f };           // ping-pong: beats, feedback, level, ducking
    std::array<float, 3> tape { 0.0f, 0.3f, 0.0f };               // tape echo: ms, feedback, level
    std::array<float, 2> room { 0.0f, 0.0f };                     // room: reverb time s, level
    std::array<float, 4> plate { 0.0f, 0.0f, 300.0f, 6000.0f };   // plate: time s, level, HP Hz, LP Hz
    float shimmer = 0.0f;                                         // octave-up send into the plate
};

// Reads a vocal-chain spec ("key=value;key=value", lists "a:b:c,d:e:f"). Never fails: anything it
// cannot use is skipped and the field keeps its default or earlier value. Stateless; any thread.
VoxParams parseSpec (std::string_view utf8);
VoxParams parseSpec (const char* utf8);
VoxParams parseSpec (const std::string& utf8);
VoxParams parseSpec (const juce::String& spec);

// The vocal chain every new instance starts with, and the one an empty spec stands for.
juce::String defaultVocalChainSpec();

} // namespace torvelin::vox
