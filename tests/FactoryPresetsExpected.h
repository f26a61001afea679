/*
 * Gives the preset tests a separate statement of what the table holds, so that a changed preset
 * shows up as a failed test. Rows 0 to 2699 form 35 contiguous category blocks with move lists;
 * rows 2700 to 2799 are vocal chains, first 28 single ones and then twelve families of six. Some
 * facts stand in more than one table here, so one changed preset can need several edits. The
 * helpers at the end turn preset fields and chain texts into values that tests can compare.
 * Everything sits in an unnamed namespace, so each source file that includes this has its own
 * copy.
 */
#pragma once

// What the factory presets' tests expect of the shipped table (categories, first presets, sequences, chains, families) and their helpers.

#include "presets/factory/FactoryPresets.h"
#include "presets/factory/generator/FactoryRules.h"
#include "presets/factory/generator/VocalChainRoles.h"
#include "dsp/vox/VoxParams.h"
#include "processor/ParameterSet.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace torvelin;
namespace rules = torvelin::factory::rules;
namespace roles = torvelin::factory::roles;

namespace
{

// An entry's place in expectedCategories is its category number, which categoryNumber returns and
// the cube tests pass to the sound rules, so the order matters. Up to category 34, first plus
// count gives the next block's start: 2266 + 15 = 2281. The limits lo and hi are inclusive, and in
// the first 35 categories both ends must be reached. The vocal chains have 50 for both, so hi - lo
// is zero there and can't be a divisor. All counts together make 2800.
struct ExpectedCategory { const char* text; int count; int first; int fxMode; int group; int lo, hi; };

// Vocal-chain categories are interleaved; `first` is -1 unless the category is one contiguous run.
const ExpectedCategory expectedCategories[44] = {
    { "MAKE IT DUSTY", 206, 0, 0, 0, 45, 68 },
    { "WASH IT OUT", 206, 206, 0, 0, 48, 68 },
    { "ECHO THROWS", 206, 412, 0, 2, 40, 60 },
    { "DARK SPACE", 206, 618, 0, 2, 45, 68 },
    { "HALF-TIME IT", 206, 824, 0, 0, 48, 70 },
    { "TAPE STOPS", 206, 1030, 0, 3, 48, 68 },
    { "LATE NIGHT", 206, 1236, 2, 0, 52, 74 },
    { "MOVES BY ITSELF", 206, 1442, 0, 1, 40, 60 },
    { "GLITCH IT", 206, 1648, 1, 3, 35, 55 },
    { "THROW ON GUITAR", 206, 1854, 6, 7, 50, 68 },
    { "ON VOCALS", 206, 2060, 3, 6, 55, 70 },
    { "THROW ON 808 + BASS", 15, 2266, 4, 5, 56, 72 },
    { "THROW ON DRUM BUS", 39, 2281, 4, 4, 55, 70 },
    { "GOOD FOR MIDS", 28, 2320, 4, 5, 55, 72 },
    { "THROW ON HATS", 21, 2348, 4, 4, 56, 71 },
    { "CHOP THE BREAK", 103, 2369, 5, 3, 50, 68 },
    { "MAKE IT PUMP", 12, 2472, 8, 4, 48, 68 },
    { "SWIRL IT", 12, 2484, 8, 1, 47, 70 },
    { "FILTER SWEEPS", 12, 2496, 8, 3, 48, 70 },
    { "BOUNCE IT AROUND", 12, 2508, 8, 1, 45, 69 },
    { "PUT IT ON VINYL", 12, 2520, 8, 0, 46, 68 },
    { "THROUGH THE RADIO", 12, 2532, 8, 0, 45, 69 },
    { "MAKE IT DIRTY", 12, 2544, 8, 5, 48, 70 },
    { "80S GATED", 12, 2556, 8, 4, 45, 70 },
    { "SWELL INTO IT", 12, 2568, 8, 1, 46, 70 },
    { "SHIMMER IT", 12, 2580, 8, 2, 47, 67 },
    { "ADD SUB", 12, 2592, 8, 5, 45, 70 },
    { "MAKE IT PUNCH", 12, 2604, 8, 4, 50, 70 },
    { "RING IT OUT", 12, 2616, 8, 2, 45, 70 },
    { "ADD HARMONY", 12, 2628, 8, 6, 45, 69 },
    { "ROBOT VOICE", 12, 2640, 8, 6, 45, 70 },
    { "BLUR IT OUT", 12, 2652, 8, 1, 51, 70 },
    { "CHOP IT UP", 12, 2664, 8, 3, 45, 69 },
    { "TIME TRICKS", 12, 2676, 8, 3, 46, 62 },
    { "CLOUD VOCAL CHOPS", 12, 2688, 8, 6, 46, 70 },
    { "POP VOCAL CHAIN", 20, -1, 7, 6, 50, 50 },
    { "RAP VOCAL CHAIN", 8, -1, 7, 6, 50, 50 },
    { "R&B VOCAL CHAIN", 16, -1, 7, 6, 50, 50 },
    { "CLOUD & LO-FI VOCAL CHAIN", 7, -1, 7, 6, 50, 50 },
    { "BRANVEK VOCAL CHAIN", 10, -1, 7, 6, 50, 50 },
    { "OSMERAL VOCAL CHAIN", 9, -1, 7, 6, 50, 50 },
    { "KYLANTH VOCAL CHAIN", 12, -1, 7, 6, 50, 50 },
    { "ZUREV VOCAL CHAIN", 6, 2740, 7, 6, 50, 50 },
    { "AFRO & LATIN VOCAL CHAIN", 12, 2764, 7, 6, 50, 50 },
};

// The moves field holds move numbers divided by single spaces, and the order is the order of
// turning. The category field repeats a text from expectedCategories letter for letter.
struct ExpectedFirst { int index; const char* name; const char* category; const char* moves; int intensity; int fxMode; };

// There is one record for each of the 35 contiguous blocks, in block order, so index equals the
// category's first: 2472 for MAKE IT PUMP. The intensity lies within that category's limits; the
// 45 of Cubie Tape is exactly the lower one. The record at 1442 also opens expectedNamedSequences,
// and the names recur in expectedBlockEdgeNames, so these have to change together.
const ExpectedFirst expectedFirstRecords[] = {
    { 0, "Cubie Tape", "MAKE IT DUSTY", "5 1", 45, 0 },
    { 206, "Full Wash", "WASH IT OUT", "9 12 5 0", 57, 0 },
    { 412, "Ping Pong Perm", "ECHO THROWS", "16 9", 40, 0 },
    { 618, "Void Hall", "DARK SPACE", "14 1 5 10 8 11", 62, 0 },
    { 824, "Half Turn", "HALF-TIME IT", "3 5 6 11 5 2", 70, 0 },
    { 1030, "Stop Turn", "TAPE STOPS", "5 1 7 2 15", 58, 0 },
    { 1236, "Smoke Spin", "LATE NIGHT", "13 3 7 4 0 7", 67, 2 },
    { 1442, "Sexy Move", "MOVES BY ITSELF", "12 8", 59, 0 },
    { 1648, "Torvelin Max", "GLITCH IT", "16 14", 48, 1 },
    { 1854, "Error Layer", "THROW ON GUITAR", "15 3 1 9 12 1", 59, 6 },
    { 2060, "Deep Voice", "ON VOCALS", "8 6 11", 62, 3 },
    { 2266, "Fat Corner", "THROW ON 808 + BASS", "8 11 16 1 17 14", 71, 4 },
    { 2281, "Brickwall Face", "THROW ON DRUM BUS", "5 1 5 16 5 14 1", 63, 4 },
    { 2320, "Brovid OLL", "GOOD FOR MIDS", "11 15 12 5 0 17 6 3", 70, 4 },
    { 2348, "Air Algo", "THROW ON HATS", "9 15 0 11", 65, 4 },
    { 2369, "Swapped Cycle", "CHOP THE BREAK", "7 10 1 10", 67, 5 },
    { 2472, "Ducked Turn", "MAKE IT PUMP", "0 11 15", 63, 8 },
    { 2484, "Phased Block", "SWIRL IT", "3 16 5 12 8 2 15", 58, 8 },
    { 2496, "Filtered Slice", "FILTER SWEEPS", "14 16 1 15 5 7 1 8 16", 59, 8 },
    { 2508, "Chopped Core", "BOUNCE IT AROUND", "16 5 17 9 7 16", 57, 8 },
    { 2520, "Scratched Center", "PUT IT ON VINYL", "10 17 5 12 17 15 13", 58, 8 },
    { 2532, "Broadcast Pair", "THROUGH THE RADIO", "15 3 7 14 11 6 13", 62, 8 },
    { 2544, "Overdriven Flip", "MAKE IT DIRTY", "4 2", 68, 8 },
    { 2556, "Stadium Sune", "80S GATED", "5 9 4 1 10 15 16 4 16", 70, 8 },
    { 2568, "Pulled Spin", "SWELL INTO IT", "0 2 17 5 15", 59, 8 },
    { 2580, "Starlit Sune", "SHIMMER IT", "6 11 7 10 0 11", 58, 8 },
    { 2592, "Low End Cubie", "ADD SUB", "14 9 16 11", 55, 8 },
    { 2604, "Smacked Axis", "MAKE IT PUNCH", "13 9 12 15 12 14 2 13 14", 64, 8 },
    { 2616, "Resonant Twist", "RING IT OUT", "11 17 11 4 9 10 12 9", 65, 8 },
    { 2628, "Choir Turn", "ADD HARMONY", "17 15 4", 53, 8 },
    { 2640, "Cyborg Twist", "ROBOT VOICE", "10 5 8 10 4 10 13 16 0", 59, 8 },
    { 2652, "Blurred OLL", "BLUR IT OUT", "10 8 3 7 16 5", 53, 8 },
    { 2664, "Diced PLL", "CHOP IT UP", "4 13 17 15 9", 47, 8 },
    { 2676, "Repeated Slice", "TIME TRICKS", "6 1 14 10 13 11 7 8 0", 62, 8 },
    { 2688, "Choir Spin", "CLOUD VOCAL CHOPS", "7 3 13", 64, 8 },
};

// Here pattern counts from 1, while rate starts at 0, as the digits in expectedRates show.
struct ExpectedNamedSequence { int index; const char* name; const char* moves; int intensity; int pattern; int rate; };

// The first 20 presets of MOVES BY ITSELF, 1442 to 1461, use patterns 1 to 20 once each and in
// order, all at rate 1. The first run in expectedPatternRuns and the first 20 digits of
// expectedRates state the same. Moves and pattern are separate: T-Perm Walk has pattern 4, but its
// cube is turned by 4 9 7 10 17 4 3 1 3.
const ExpectedNamedSequence expectedNamedSequences[] = {
    { 1442, "Sexy Move", "12 8", 59, 1, 1 },
    { 1443, "Sledgehammer", "8 2 10 16", 53, 2, 1 },
    { 1444, "Sune Loop", "8 1 13 14 3", 52, 3, 1 },
    { 1445, "T-Perm Walk", "4 9 7 10 17 4 3 1 3", 48, 4, 1 },
    { 1446, "Spin Cycle", "3 12", 50, 5, 1 },
    { 1447, "Ping Pong", "8 7 16", 58, 6, 1 },
    { 1448, "Half Time Turns", "8 6 14 11 17 5 14 11 12", 57, 7, 1 },
    { 1449, "Trap Roll", "12 2 14 2 16 4", 48, 8, 1 },
    { 1450, "Checkerboard Run", "5 3 14 12 17", 60, 9, 1 },
    { 1451, "Drunk Walk", "17 1 16 5 15", 43, 10, 1 },
    { 1452, "Sexy Move Tape", "10 7 12 4", 47, 11, 1 },
    { 1453, "Hammer Time", "8 12 11 3", 43, 12, 1 },
    { 1454, "Anti Sune", "14 11 17", 54, 13, 1 },
    { 1455, "T-Perm Dub", "9 10 0 14 11 14 3 9 0", 54, 14, 1 },
    { 1456, "Spin Wash", "3 1 6", 53, 15, 1 },
    { 1457, "Ping Pong Hall", "2 15", 56, 16, 1 },
    { 1458, "Half Time Haze", "12 15 2 8", 54, 17, 1 },
    { 1459, "Roll Echo", "4 0 11 13 4 1 13 17 10", 49, 18, 1 },
    { 1460, "Slice Glitch Run", "5 7 5 15 12 2 13 4", 51, 19, 1 },
    { 1461, "Drunk Delay", "6 0 13 4 15", 43, 20, 1 },
};

// Each string has sixteen steps divided by single spaces, with a dot for a step without a move, so
// a lost dot would shift the steps after it. Pattern numbers start at 1 and array places at 0,
// which puts pattern 4 at expectedPatterns[3]. A step can take more than one character, such as R'
// or U2, so steps must be split at the spaces and not found by character position.
const char* const expectedPatterns[20] = {
    "R . . . U . . . R' . . . U' . . .",
    "R' . . F . . R . . . F' . . . . .",
    "R . U . R' . U . R . U . U . R' .",
    "R U R' U' R' F R R U' R' U' R U R' F' .",
    "U . . . U . . . U . . . U . . .",
    "R . . . R' . . . R . . . R' . . .",
    "F . . . . . . . F' . . . . . . .",
    "R . . . . . . . R' . . . U U' U U'",
    "M M . . E E . . S S . . . . . .",
    "R . . L' . . U . . D' . . F . B' .",
    "R . U . R' . U' . R . U . R' . U' .",
    "R' . . F . . R . . . F' . . R' F R",
    "R U2 . . R' U' . . R U' . . R' . . .",
    "R . U R' . U' . R' F . R2 . U' . . .",
    "U . . U' . . U . . U' . . U U' . .",
    "L . . . L' . . . R . . . R' . . .",
    "F . . . . . . . B . . . . . . .",
    "R . . R . . R . R' . . R' . . R' .",
    "M . E . S . M' . E' . S' . M M' E E'",
    "R . . L' . U . . D' . F . B' . . .",
};

// Pattern numbers of the 206 sequencer presets, as runs (first, last) in table order.
const std::pair<int, int> expectedPatternRuns[] = {
    { 1, 20 }, { 8, 20 }, { 1, 20 }, { 1, 1 }, { 2, 2 }, { 1, 20 }, { 8, 14 }, { 1, 20 }, { 1, 20 },
    { 8, 20 }, { 1, 20 }, { 1, 1 }, { 2, 2 }, { 1, 20 }, { 8, 8 }, { 9, 9 }, { 10, 10 }, { 5, 5 },
    { 18, 18 }, { 8, 8 }, { 1, 1 }, { 15, 15 }, { 4, 4 }, { 15, 15 }, { 18, 18 }, { 15, 15 }, { 13, 13 },
    { 4, 4 }, { 14, 14 }, { 15, 15 }, { 12, 12 }, { 16, 16 }, { 11, 11 }, { 7, 7 }, { 17, 17 },
    { 16, 16 }, { 8, 8 }, { 9, 9 }, { 11, 11 }, { 15, 15 }, { 9, 9 }, { 3, 3 }, { 16, 16 },
};

// Holds one digit from 0 to 2 for each of the 206 sequencer presets in table order, so place k,
// counted from 0, belongs to preset 1442 + k: place 20 is a 2, for preset 1462. The full lines
// have 50 digits each, and 4 x 50 + 6 = 206. Adjacent literals are joined into one string, so each
// line but the last needs its closing space; without it the 0 ending the first line and the 2
// opening the second would become 02.
const char* const expectedRates =
    "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 1 1 2 1 1 0 0 2 1 0 2 1 1 2 0 2 1 0 0 2 0 2 2 1 0 2 2 1 0 "
    "2 2 1 1 0 2 1 0 2 2 0 1 1 1 1 1 1 1 1 1 0 0 2 2 1 1 1 2 1 0 1 2 1 1 1 1 1 1 2 0 0 2 1 1 1 1 0 2 1 0 "
    "2 1 0 1 2 1 0 1 1 1 0 1 0 1 1 1 2 0 1 2 1 1 2 0 2 1 0 1 1 2 1 2 1 1 0 2 2 1 0 1 1 2 1 1 1 0 1 0 1 0 "
    "0 1 1 2 2 0 1 1 1 1 1 1 0 0 1 0 1 1 0 1 2 2 0 0 2 2 2 1 1 2 1 2 1 0 2 1 2 2 0 1 1 1 0 1 1 1 0 1 0 0 "
    "1 1 0 0 1 0";

// A spec is a chain written as text. Semicolons divide the key=value items, colons divide the
// numbers within a value, and commas divide repeated groups, as in eq, slaps and layers. No
// semicolon follows the last item.
struct ExpectedChain { int index; const char* name; const char* category; const char* spec; };

// These are the 28 chains at 2700 to 2727, one for each index and written out in full. Their
// categories are mixed, so a start and a count can't find them: POP VOCAL CHAIN has eight of its
// 20 presets here and the other twelve in two families further on. An item that a chain doesn't
// use is left out of the text rather than set to zero; Natural Podcast, for example, has neither
// double nor plate.
const ExpectedChain expectedSingleChains[] = {
    { 2700, "Clean Pop Lead", "POP VOCAL CHAIN",
      "tune=1;speed=12;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=110;c1=-20:3:10:120:3;c2=4;drive=1.8;gritmix=0.25;exc=0.5;eq=1:250:-2.5,1:3000:2,2:10000:3;level=-19;double=0.15;slaps=60:0.1:0;plate=1.2:0.18:350:6000" },
    { 2701, "Radio Ready", "POP VOCAL CHAIN",
      "tune=1;speed=10;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:6:100:4;c2=6;drive=2.2;gritmix=0.3;exc=0.8;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-18;double=0.2;e16=0.25:0.12;plate=1.4:0.2:400:7000" },
    { 2702, "Trap Lead Tight", "RAP VOCAL CHAIN",
      "tune=1;speed=6;trans=20;vib=0.3;human=0.2;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:5:90:4;c2=6;drive=2.2;gritmix=0.25;exc=0.6;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-18;slaps=45:0.12:0;room=0.25:0.1" },
    { 2703, "Airy R&B", "R&B VOCAL CHAIN",
      "tune=1;speed=25;trans=45;vib=0.7;human=0.6;amount=1;flex=0.3;key=-1;hpf=110;c1=-20:3:10:120:3;c2=3;drive=1.5;gritmix=0.15;exc=0.9;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-19;double=0.2;pp=1:0.35:0.15:0.7;plate=2.0:0.3:400:8000" },
    { 2704, "Warm Soul", "R&B VOCAL CHAIN",
      "tune=1;speed=35;trans=50;vib=0.8;human=0.7;amount=0.7;flex=0.3;key=-1;hpf=80;c1=-18:2.5:15:150:2;c2=3;drive=2.0;gritmix=0.3;exc=0.3;eq=1:160:2,1:420:-2.5,1:2400:1.5,2:8000:-1.5;level=-19;room=0.4:0.15;plate=1.6:0.18:250:4500" },
    { 2705, "Lo-Fi Bedroom", "CLOUD & LO-FI VOCAL CHAIN",
      "tune=1;speed=30;trans=45;vib=0.7;human=0.6;amount=0.8;flex=0.3;key=-1;hpf=150;c1=-20:3:10:120:3;c2=4;drive=2.5;gritmix=0.4;exc=0.2;eq=1:160:2,1:420:-2.5,1:2400:1.5,2:8000:-1.5;level=-19;lp2=5500;chorus=0.15;tape=160:0.3:0.15;room=0.3:0.15" },
    { 2706, "Phone Filter", "RAP VOCAL CHAIN",
      "tune=1;speed=15;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=200;c1=-22:4:5:80:4;c2=6;drive=3.0;gritmix=0.5;exc=0.2;eq=1:1500:6,1:3000:2;level=-20;hp2=700;lp2=3400;grit=2.5;slaps=80:0.1:0" },
    { 2707, "Wide Hook Double", "POP VOCAL CHAIN",
      "tune=1;speed=10;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=110;c1=-20:3:10:120:3;c2=5;drive=2.0;gritmix=0.25;exc=0.7;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19;double=0.45;micro=0.25;slaps=30:0.1:1;plate=1.8:0.25:350:6500" },
    { 2708, "Dark Melodic", "BRANVEK VOCAL CHAIN",
      "tune=1;speed=12;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=100;c1=-20:3:10:120:3;c2=4;drive=1.8;gritmix=0.25;exc=0.3;eq=1:300:-2,1:900:1,1:2800:-1.5,2:6000:-4;level=-19;double=0.2;flange=0.1;pp=0.75:0.4:0.18:0.75;plate=2.4:0.3:300:4000" },
    { 2709, "Bright Rap Verse", "RAP VOCAL CHAIN",
      "tune=1;speed=15;trans=35;vib=0.4;human=0.5;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:4:80:4;c2=6;drive=2.2;gritmix=0.3;exc=0.8;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-18;slaps=40:0.08:0;room=0.2:0.08" },
    { 2710, "Whisper Adlib", "OSMERAL VOCAL CHAIN",
      "tune=1;speed=20;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=250;c1=-26:5:3:80:6;c2=6;drive=1.5;gritmix=0.1;exc=1.0;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-20;hp2=400;lp2=9000;dry=0.6;double=0.4;micro=0.35;pp=0.5:0.4:0.3:0.5;plate=2.5:0.4:500:9000" },
    { 2711, "Octave Up Adlib", "OSMERAL VOCAL CHAIN",
      "tune=1;speed=8;trans=25;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=200;c1=-20:3:10:120:3;c2=5;drive=1.8;gritmix=0.25;exc=0.6;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-20;hp2=300;lp2=8000;dry=0.6;layers=12:0.55;double=0.3;pp=0.5:0.35:0.3:0.6;plate=2.0:0.35:400:7000" },
    { 2712, "Octave Down Adlib", "BRANVEK VOCAL CHAIN",
      "tune=1;speed=8;trans=25;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=120;c1=-20:3:10:120:3;c2=5;drive=2.0;gritmix=0.25;exc=0.3;eq=1:300:-2,1:900:1,1:2800:-1.5,2:6000:-4;level=-20;lp2=6000;dry=0.6;layers=-12:0.6;double=0.25;thick=0.2;pp=1:0.35:0.25:0.6;plate=2.2:0.3:250:4500" },
    { 2713, "Big Plate Hook", "POP VOCAL CHAIN",
      "tune=1;speed=12;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=120;c1=-20:3:10:120:3;c2=5;drive=1.8;gritmix=0.25;exc=0.6;eq=1:250:-2.5,1:3000:2,2:10000:3;level=-20;double=0.3;pp=1:0.3:0.12:0.8;plate=3.0:0.45:400:6500" },
    { 2714, "Slap Back Rap", "RAP VOCAL CHAIN",
      "tune=1;speed=15;trans=35;vib=0.4;human=0.5;amount=1;flex=0.3;key=-1;hpf=110;c1=-22:4:5:90:4;c2=5;drive=2.4;gritmix=0.35;exc=0.6;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-18;slaps=95:0.22:0,140:0.1:1;room=0.2:0.06" },
    { 2715, "Ping Pong Adlib", "BRANVEK VOCAL CHAIN",
      "tune=1;speed=10;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=250;c1=-20:3:10:120:3;c2=5;drive=2.0;gritmix=0.25;exc=0.6;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-20;hp2=400;lp2=7000;dry=0.55;double=0.3;pp=0.5:0.5:0.45:0.4;plate=1.8:0.25:500:6500" },
    { 2716, "Natural Podcast", "POP VOCAL CHAIN",
      "tune=0;speed=15;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=90;c1=-22:3:10:150:3;c2=3;drive=1.2;gritmix=0.05;exc=0.3;eq=1:300:-1.5,2:9000:1.5;level=-19;room=0.15:0.05" },
    { 2717, "Gritty Punk", "RAP VOCAL CHAIN",
      "tune=1;speed=20;trans=40;vib=0.6;human=0.5;amount=0.6;flex=0.3;key=-1;hpf=140;c1=-24:5:3:70:5;c2=8;drive=4.0;gritmix=0.6;exc=0.7;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-19;grit=3.0;double=0.25;room=0.3:0.12" },
    { 2718, "Dreamy Shimmer", "OSMERAL VOCAL CHAIN",
      "tune=1;speed=20;trans=40;vib=0.7;human=0.6;amount=1;flex=0.3;key=-1;hpf=150;c1=-20:3:10:120:3;c2=4;drive=1.5;gritmix=0.15;exc=0.8;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-20;hp2=250;dry=0.7;chorus=0.25;double=0.25;pp=0.75:0.45:0.25:0.6;plate=3.2:0.5:500:9000;shimmer=0.35" },
    { 2719, "Tape Echo Throw", "BRANVEK VOCAL CHAIN",
      "tune=1;speed=12;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=150;c1=-20:3:10:120:3;c2=5;drive=2.2;gritmix=0.35;exc=0.4;eq=1:160:2,1:420:-2.5,1:2400:1.5,2:8000:-1.5;level=-20;hp2=200;lp2=7000;dry=0.8;tape=330:0.5:0.4;plate=1.8:0.2:300:5000" },
    { 2720, "Stacked Harmony", "R&B VOCAL CHAIN",
      "tune=1;speed=8;trans=25;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=200;c1=-20:3:10:120:3;c2=5;drive=1.8;gritmix=0.25;exc=0.6;eq=1:250:-2.5,1:3000:2,2:10000:3;level=-20;hp2=250;dry=0.7;layers=7:0.3,12:0.3,-12:0.25;double=0.35;micro=0.2;plate=2.4:0.35:400:6500" },
    { 2721, "Drill Lead", "RAP VOCAL CHAIN",
      "tune=1;speed=5;trans=20;vib=0.3;human=0.15;amount=1;flex=0.3;key=-1;hpf=130;c1=-23:4:4:80:4;c2=7;drive=2.6;gritmix=0.4;exc=0.6;eq=1:300:-2,1:900:1,1:2800:-1.5,2:6000:-4;level=-18;slaps=55:0.12:0;e16=0.3:0.12;room=0.25:0.08" },
    { 2722, "Boom Bap Verse", "RAP VOCAL CHAIN",
      "tune=0;speed=15;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=100;c1=-21:4:8:120:4;c2=5;drive=2.4;gritmix=0.4;exc=0.4;eq=1:160:2,1:420:-2.5,1:2400:1.5,2:8000:-1.5;level=-18;slaps=75:0.1:0;room=0.3:0.1" },
    { 2723, "Choir Wash", "R&B VOCAL CHAIN",
      "tune=1;speed=15;trans=35;vib=0.6;human=0.5;amount=1;flex=0.3;key=-1;hpf=250;c1=-20:3:10:120:3;c2=4;drive=1.5;gritmix=0.1;exc=0.5;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-20;hp2=300;dry=0.45;layers=12:0.35,-12:0.35,7:0.25;chorus=0.35;double=0.4;plate=3.5:0.55:400:7000" },
    { 2724, "Megaphone", "RAP VOCAL CHAIN",
      "tune=1;speed=15;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=300;c1=-24:6:3:70:6;c2=8;drive=4.5;gritmix=0.7;exc=0.3;eq=1:1500:6,1:3000:2;level=-20;hp2=900;lp2=4000;grit=4.0;room=0.2:0.08" },
    { 2725, "Subtle Polish", "POP VOCAL CHAIN",
      "tune=1;speed=30;trans=45;vib=0.8;human=0.7;amount=0.6;flex=0.3;key=-1;hpf=90;c1=-18:2:15:150:2;c2=2.5;drive=1.3;gritmix=0.1;exc=0.4;eq=1:300:-1.5,2:9000:1.5;level=-19;room=0.2:0.06" },
    { 2726, "Autotune Hard", "POP VOCAL CHAIN",
      "tune=1;speed=2;trans=10;vib=0.0;human=0.0;amount=1;flex=0.0;key=-1;hpf=120;c1=-20:3:10:120:3;c2=5;drive=2.0;gritmix=0.25;exc=0.6;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19;double=0.2;slaps=50:0.1:0;plate=1.4:0.2:400:6500" },
    { 2727, "Autotune Natural", "POP VOCAL CHAIN",
      "tune=1;speed=30;trans=45;vib=0.8;human=0.65;amount=0.9;flex=0.4;key=-1;hpf=100;c1=-20:3:10:120:3;c2=4;drive=1.6;gritmix=0.25;exc=0.5;eq=1:250:-2.5,1:3000:2,2:10000:3;level=-19;double=0.12;plate=1.3:0.18:350:6000" },
};

// The row at first holds the lead, and the family's other five rows follow it. In Melodic Trap
// they are Verse, Hook Double, Adlib, Backing Stack and Dry Comp, in that order. Only the lead is
// stored, because roles::deriveRole computes the others from it.
struct ExpectedFamily { int first; const char* name; const char* category; const char* lead; };

// The twelve families stand six rows apart, from 2728 to 2794, so the last one ends at 2799, the
// end of the table. The order of items in a lead matters: deriveRole edits an item where it stands
// and appends only missing ones, so moving an item here moves it in the derived roles too. A test
// also relies on lp2 being at place 16 in Cloud Rap. The first lead is the same text as
// melodicTrapLead, and both must match row 2728.
const ExpectedFamily expectedFamilies[] = {
    { 2728, "Melodic Trap", "OSMERAL VOCAL CHAIN",
      "tune=1;speed=6;trans=20;vib=0.35;human=0.25;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:5:90:4;c2=6;drive=2.0;gritmix=0.25;exc=0.7;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19;pp=0.75:0.3:0.15:0.7;plate=1.8:0.22:400:7000" },
    { 2734, "Plugg", "KYLANTH VOCAL CHAIN",
      "tune=1;speed=4;trans=15;vib=0.2;human=0.1;amount=1;flex=0.3;key=-1;hpf=130;c1=-20:3:10:120:3;c2=5;drive=1.8;gritmix=0.25;exc=0.9;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-19;chorus=0.12;pp=0.5:0.35:0.2:0.6;plate=2.4:0.3:450:9000" },
    { 2740, "Rage", "ZUREV VOCAL CHAIN",
      "tune=1;speed=2;trans=10;vib=0.0;human=0.0;amount=1;flex=0.0;key=-1;hpf=150;c1=-24:5:3:70:5;c2=8;drive=3.2;gritmix=0.5;exc=0.8;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-19;grit=2.0;slaps=45:0.12:0;room=0.3:0.12" },
    { 2746, "Cloud Rap", "CLOUD & LO-FI VOCAL CHAIN",
      "tune=1;speed=10;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=140;c1=-20:3:10:120:3;c2=4;drive=1.6;gritmix=0.15;exc=0.8;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-20;lp2=9000;chorus=0.2;pp=1:0.45:0.22:0.6;plate=3.0:0.4:450:8000" },
    { 2752, "Emo Rap", "BRANVEK VOCAL CHAIN",
      "tune=1;speed=8;trans=25;vib=0.4;human=0.3;amount=1;flex=0.3;key=-1;hpf=120;c1=-20:3:10:120:3;c2=5;drive=2.6;gritmix=0.4;exc=0.5;eq=1:300:-2,1:900:1,1:2800:-1.5,2:6000:-4;level=-19;flange=0.08;tape=250:0.35:0.15;plate=2.2:0.28:300:5000" },
    { 2758, "Hyperpop", "KYLANTH VOCAL CHAIN",
      "tune=1;speed=1;trans=5;vib=0.0;human=0.0;amount=1;flex=0.0;key=-1;hpf=180;c1=-24:5:3:60:5;c2=7;drive=2.8;gritmix=0.45;exc=1.2;eq=1:200:-3.5,1:800:-1,1:4200:3.5,2:10000:5.5;level=-20;chorus=0.2;slaps=35:0.1:1;plate=1.6:0.25:500:9000" },
    { 2764, "Afrobeats", "AFRO & LATIN VOCAL CHAIN",
      "tune=1;speed=12;trans=30;vib=0.5;human=0.4;amount=1;flex=0.3;key=-1;hpf=110;c1=-20:3:10:120:3;c2=4;drive=1.7;gritmix=0.2;exc=0.6;eq=1:250:-2.5,1:3000:2,2:10000:3;level=-19;slaps=70:0.1:1;pp=0.75:0.3:0.14:0.8;plate=1.5:0.2:350:6500" },
    { 2770, "Reggaeton", "AFRO & LATIN VOCAL CHAIN",
      "tune=1;speed=8;trans=25;vib=0.4;human=0.3;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:5:90:4;c2=5;drive=2.0;gritmix=0.25;exc=0.7;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-19;e16=0.25:0.1;plate=1.4:0.18:400:7000" },
    { 2776, "Neo Soul", "R&B VOCAL CHAIN",
      "tune=1;speed=40;trans=55;vib=0.9;human=0.8;amount=0.6;flex=0.5;key=-1;hpf=80;c1=-18:2.5:15:150:2;c2=3;drive=2.0;gritmix=0.3;exc=0.3;eq=1:160:2,1:420:-2.5,1:2400:1.5,2:8000:-1.5;level=-19;tape=140:0.25:0.1;room=0.4:0.15;plate=1.8:0.16:250:4500" },
    { 2782, "Gospel", "R&B VOCAL CHAIN",
      "tune=1;speed=35;trans=50;vib=0.9;human=0.7;amount=0.7;flex=0.5;key=-1;hpf=90;c1=-19:3:12:140:3;c2=3;drive=1.6;gritmix=0.2;exc=0.5;eq=1:140:1.5,1:350:-2,1:2000:2,2:8500:1;level=-19;room=0.5:0.18;plate=2.6:0.26:300:6000" },
    { 2788, "Pop Punk", "POP VOCAL CHAIN",
      "tune=1;speed=18;trans=35;vib=0.5;human=0.5;amount=0.7;flex=0.3;key=-1;hpf=140;c1=-24:5:3:70:5;c2=8;drive=3.5;gritmix=0.55;exc=0.7;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-19;grit=2.5;slaps=90:0.14:0;room=0.3:0.12" },
    { 2794, "House Topline", "POP VOCAL CHAIN",
      "tune=1;speed=14;trans=30;vib=0.6;human=0.5;amount=1;flex=0.3;key=-1;hpf=150;c1=-20:3:10:120:3;c2=4;drive=1.6;gritmix=0.25;exc=0.9;eq=1:200:-3.5,1:800:-1,1:4200:3.5,2:10000:5.5;level=-20;pp=0.75:0.45:0.2:0.7;plate=2.8:0.32:450:8500" },
};

// First and last name of every contiguous block.
const std::pair<const char*, const char*> expectedBlockEdgeNames[35] = {
    { "Cubie Tape", "Rusty Edge" },
    { "Full Wash", "Melted In Cube" },
    { "Ping Pong Perm", "F2L Cycle" },
    { "Void Hall", "Dark Regrip" },
    { "Half Turn", "Heavy Setup" },
    { "Stop Turn", "Hard Edge" },
    { "Smoke Spin", "Voicemail Lit Pattern" },
    { "Sexy Move", "Marching Time" },
    { "Torvelin Max", "Torvelin Cubie" },
    { "Error Layer", "Hyper Pattern" },
    { "Deep Voice", "Warm Grip" },
    { "Fat Corner", "Spread Face" },
    { "Brickwall Face", "Smashed Cycle" },
    { "Brovid OLL", "Glitched Grip" },
    { "Air Algo", "Meaty Axis" },
    { "Swapped Cycle", "Brickwall Line Block" },
    { "Ducked Turn", "Sidechain Corner" },
    { "Phased Block", "Swirling Twist" },
    { "Filtered Slice", "Sweeping Perm" },
    { "Chopped Core", "Tremolo Axis" },
    { "Scratched Center", "Scratched Spin" },
    { "Broadcast Pair", "Shortwave PLL" },
    { "Overdriven Flip", "Dirty Core" },
    { "Stadium Sune", "Gated Checker" },
    { "Pulled Spin", "Approaching Corner" },
    { "Starlit Sune", "Angelic Core" },
    { "Low End Cubie", "Low End Center" },
    { "Smacked Axis", "Hard Hitting Corner" },
    { "Resonant Twist", "Tuned OLL" },
    { "Choir Turn", "Stacked Cross" },
    { "Cyborg Twist", "Circuit Center" },
    { "Blurred OLL", "Blurred Cubie" },
    { "Diced PLL", "Sequenced Sune" },
    { "Repeated Slice", "Slowed Block" },
    { "Choir Spin", "Sliced PLL" },
};

// Passes the table on by reference, so a test can hold it as const auto& without copying the
// presets. The tests read rows with operator[], which checks no bounds, so an index must stay
// below 2800.
const std::vector<PresetData>& table() { return getFactoryPresets(); }

// Preset texts are juce::String, while the spec helpers below and the derived roles use
// std::string. The result is UTF-8.
std::string str (const juce::String& s) { return s.toStdString(); }

// Compares the text exactly, including case, and returns its place in expectedCategories: R&B
// VOCAL CHAIN gives 37.
inline int categoryNumber (const juce::String& text)
{
    // The bound repeats the array's size, so both have to change when a category is added or
    // removed.
    for (int c = 0; c < 44; ++c)
        if (text == expectedCategories[c].text)
            return c;
    // No array place is -1, so this marks a text that matches no category; it must not be used as
    // an index.
    return -1;
}

// Returns the keys in the order in which the parsed items stand, without sorting or merging them.
// Values are left out, so two specs that differ only in their numbers give equal lists. That is
// how a test shows that the Verse adds nothing to Rage and removes nothing from it.
inline std::vector<std::string> specKeys (const std::string& spec)
{
    std::vector<std::string> keys;
    // Here items is a member of the temporary object that parse returns, and the loop's reference
    // to the member keeps that object alive until the loop ends. An accessor that returns a
    // reference would not be sure to do so.
    for (const auto& [key, value] : roles::SpecItems::parse (spec).items)
        keys.push_back (key);
    return keys;
}

// Returns the whole value, with its colons and commas: room in Rage's Verse gives 0.3:0.054. If a
// key occurs twice among the items, the first one wins.
inline std::string specValue (const std::string& spec, const std::string& key)
{
    for (const auto& [k, v] : roles::SpecItems::parse (spec).items)
        if (k == key)
            return v;
    // A marker instead of an empty string keeps a missing key apart from a key with an empty
    // value, and it is easy to spot in a failure message.
    return "<none>";
}

// An empty tail matches every string, and a tail longer than the string matches none.
inline bool endsWith (const std::string& s, const std::string& tail)
{
    // The length test must come first because sizes are unsigned. For a text of 5 characters and
    // the 9 of level=-19, 5 - 9 would wrap to a huge position and compare would throw
    // std::out_of_range.
    return s.size() >= tail.size() && s.compare (s.size() - tail.size(), tail.size(), tail) == 0;
}

// This is the lead that the Melodic Trap test derives its roles from. The semicolons at the line
// ends are part of the text; without them two items would run together where the literals join.
const char* const melodicTrapLead =
    "tune=1;speed=6;trans=20;vib=0.35;human=0.25;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:5:90:4;c2=6;"
    "drive=2.0;gritmix=0.25;exc=0.7;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19;"
    "pp=0.75:0.3:0.15:0.7;plate=1.8:0.22:400:7000";

// It stops before hpf because the Adlib changes that item to 220 and the Backing Stack to 200. The
// expected texts therefore continue from hpf, and the closing semicolon here lets them follow
// directly. It is a std::string because + can't join two character pointers.
const std::string melodicTrapHead = // the items that no role of this family touches, up to c1
    "tune=1;speed=6;trans=20;vib=0.35;human=0.25;amount=1;flex=0.3;key=-1;";

} // namespace
