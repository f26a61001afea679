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

struct ExpectedFirst { int index; const char* name; const char* category; const char* moves; int intensity; int fxMode; };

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

struct ExpectedNamedSequence { int index; const char* name; const char* moves; int intensity; int pattern; int rate; };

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

const char* const expectedRates =
    "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 1 1 2 1 1 0 0 2 1 0 2 1 1 2 0 2 1 0 0 2 0 2 2 1 0 2 2 1 0 "
    "2 2 1 1 0 2 1 0 2 2 0 1 1 1 1 1 1 1 1 1 0 0 2 2 1 1 1 2 1 0 1 2 1 1 1 1 1 1 2 0 0 2 1 1 1 1 0 2 1 0 "
    "2 1 0 1 2 1 0 1 1 1 0 1 0 1 1 1 2 0 1 2 1 1 2 0 2 1 0 1 1 2 1 2 1 1 0 2 2 1 0 1 1 2 1 1 1 0 1 0 1 0 "
    "0 1 1 2 2 0 1 1 1 1 1 1 0 0 1 0 1 1 0 1 2 2 0 0 2 2 2 1 1 2 1 2 1 0 2 1 2 2 0 1 1 1 0 1 1 1 0 1 0 0 "
    "1 1 0 0 1 0";

struct ExpectedChain { int index; const char* name; const char* category; const char* spec; };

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

struct ExpectedFamily { int first; const char* name; const char* category; const char* lead; };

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

const std::vector<PresetData>& table() { return getFactoryPresets(); }

std::string str (const juce::String& s) { return s.toStdString(); }

int categoryNumber (const juce::String& text)
{
    for (int c = 0; c < 44; ++c)
        if (text == expectedCategories[c].text)
            return c;
    return -1;
}

std::vector<std::string> specKeys (const std::string& spec)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : roles::SpecItems::parse (spec).items)
        keys.push_back (key);
    return keys;
}

std::string specValue (const std::string& spec, const std::string& key)
{
    for (const auto& [k, v] : roles::SpecItems::parse (spec).items)
        if (k == key)
            return v;
    return "<none>";
}

bool endsWith (const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare (s.size() - tail.size(), tail.size(), tail) == 0;
}

const char* const melodicTrapLead =
    "tune=1;speed=6;trans=20;vib=0.35;human=0.25;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:5:90:4;c2=6;"
    "drive=2.0;gritmix=0.25;exc=0.7;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19;"
    "pp=0.75:0.3:0.15:0.7;plate=1.8:0.22:400:7000";

const std::string melodicTrapHead = // the items that no role of this family touches, up to c1
    "tune=1;speed=6;trans=20;vib=0.35;human=0.25;amount=1;flex=0.3;key=-1;";

} // namespace

//==============================================================================
TEST (FactoryPresets, HoldsTwentyEightHundredRecordsInOneSharedTable)
{
    const auto& t = table();
    ASSERT_EQ (t.size(), 2800u);
    EXPECT_EQ (&getFactoryPresets(), &t);

    // Concurrent callers all see the one table.
    std::atomic<int> same { 0 };
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back ([&] { if (&getFactoryPresets() == &t) ++same; });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (same.load(), 4);

    // A fresh build gives the same records.
    const auto fresh = factory::buildFactoryPresets();
    ASSERT_EQ (fresh.size(), t.size());
    for (size_t i = 0; i < t.size(); i += 97)
    {
        EXPECT_EQ (fresh[i].name, t[i].name);
        EXPECT_EQ (fresh[i].moves, t[i].moves);
        EXPECT_EQ (fresh[i].vox, t[i].vox);
    }
}

TEST (FactoryPresets, FirstAndLastRecord)
{
    const auto& first = table().front();
    EXPECT_EQ (first.name, "Cubie Tape");
    EXPECT_EQ (first.category, "MAKE IT DUSTY");
    EXPECT_EQ (first.moves, "5 1");
    EXPECT_EQ (first.intensity, 45.0f);
    EXPECT_EQ (first.mix, 100.0f);
    EXPECT_EQ (first.fxMode, 0);
    EXPECT_FALSE (first.seqRun);
    EXPECT_EQ (first.seqRate, 1);
    EXPECT_TRUE (first.seq.isEmpty());
    EXPECT_TRUE (first.vox.isEmpty());
    EXPECT_TRUE (first.rack.isEmpty());
    EXPECT_EQ (first.pack, 0);

    const auto& last = table().back();
    EXPECT_EQ (last.name, "House Topline Dry Comp");
    EXPECT_EQ (last.category, "POP VOCAL CHAIN");
    EXPECT_TRUE (last.moves.isEmpty());
    EXPECT_EQ (last.fxMode, 7);
    EXPECT_EQ (last.intensity, 50.0f);
}

//==============================================================================
TEST (FactoryPresets, NamesAreUniqueAndMatchedWithTheirExactCase)
{
    std::unordered_set<std::string> names;
    for (const auto& p : table())
        EXPECT_TRUE (names.insert (str (p.name)).second) << "twice: " << p.name;
    EXPECT_EQ (names.size(), 2800u);

    for (const auto& p : table())
    {
        for (const auto& other : { p.name.toUpperCase(), p.name.toLowerCase() })
            if (other != p.name)
            {
                EXPECT_EQ (names.count (str (other)), 0u) << p.name << " also found as " << other;
            }
    }
}

TEST (FactoryPresets, NamesAtTheEdgesOfEveryBlock)
{
    const auto& t = table();
    for (int c = 0; c < 35; ++c)
    {
        const auto& e = expectedCategories[c];
        EXPECT_EQ (t[(size_t) e.first].name, expectedBlockEdgeNames[c].first) << e.text;
        EXPECT_EQ (t[(size_t) (e.first + e.count - 1)].name, expectedBlockEdgeNames[c].second) << e.text;
    }

    const std::pair<int, const char*> spots[] = {
        { 0, "Cubie Tape" }, { 206, "Full Wash" }, { 1647, "Marching Time" }, { 1648, "Torvelin Max" },
        { 2265, "Warm Grip" }, { 2699, "Sliced PLL" }, { 2799, "House Topline Dry Comp" },
    };
    for (const auto& [index, name] : spots)
        EXPECT_EQ (t[(size_t) index].name, name) << index;
}

TEST (FactoryPresets, ProductWordStandsAsAWordOfItsOwn)
{
    int torvelin = 0, duzoviroz = 0;
    for (const auto& p : table())
    {
        juce::StringArray words;
        words.addTokens (p.name, " ", "");
        torvelin += words.contains ("Torvelin") ? 1 : 0;
        duzoviroz += words.contains ("Duzoviroz") ? 1 : 0;
    }
    EXPECT_EQ (torvelin, 35);
    EXPECT_EQ (duzoviroz, 9);
}

//==============================================================================
TEST (FactoryPresets, CategoriesInTableOrderWithTheirCountsAndModes)
{
    const auto& t = table();
    std::vector<std::string> order;
    std::map<std::string, int> counts;
    for (const auto& p : t)
    {
        const auto cat = str (p.category);
        if (counts[cat]++ == 0)
            order.push_back (cat);
    }

    ASSERT_EQ (order.size(), 44u);
    for (int c = 0; c < 44; ++c)
    {
        const auto& e = expectedCategories[c];
        EXPECT_EQ (order[(size_t) c], e.text);
        EXPECT_EQ (counts[e.text], e.count) << e.text;
    }

    for (size_t i = 0; i < t.size(); ++i)
    {
        const int c = categoryNumber (t[i].category);
        ASSERT_GE (c, 0) << i;
        const auto& e = expectedCategories[c];
        EXPECT_EQ (t[i].fxMode, e.fxMode) << i;
        if (c < 35)
        {
            EXPECT_GE ((int) i, e.first) << i;
            EXPECT_LT ((int) i, e.first + e.count) << i;
        }
        else
        {
            EXPECT_GE (i, 2700u) << i;
        }
    }

    // Two vocal-chain categories are contiguous runs inside the vocal block.
    for (const int c : { 42, 43 })
        for (int i = expectedCategories[c].first; i < expectedCategories[c].first + expectedCategories[c].count; ++i)
            EXPECT_EQ (t[(size_t) i].category, expectedCategories[c].text) << i;
}

TEST (FactoryPresets, CategoryGroupsAndTheDrumFlag)
{
    for (int c = 0; c < 44; ++c)
        EXPECT_EQ (categoryGroup (expectedCategories[c].text), expectedCategories[c].group) << expectedCategories[c].text;

    for (const auto& p : table())
    {
        const bool drumGroup = categoryGroup (p.category) == 4;
        const bool expected = p.category == "THROW ON DRUM BUS" || p.category == "THROW ON HATS"
                           || p.category == "MAKE IT PUMP" || p.category == "80S GATED" || p.category == "MAKE IT PUNCH";
        EXPECT_EQ (drumGroup, expected) << p.name;
    }

    // DRUMS mode alone does not make a drum preset.
    EXPECT_EQ (categoryGroup ("THROW ON 808 + BASS"), 5);
    EXPECT_EQ (categoryGroup ("GOOD FOR MIDS"), 5);
}

TEST (FactoryPresets, FieldsThatEveryRecordShares)
{
    for (const auto& p : table())
    {
        SCOPED_TRACE (p.name.toStdString());
        EXPECT_EQ (p.mix, 100.0f);
        EXPECT_EQ (p.pack, 0);
        EXPECT_TRUE (p.rack.isEmpty());
        EXPECT_EQ (p.intensity, std::floor (p.intensity));

        const bool sequenced = p.category == "MOVES BY ITSELF";
        EXPECT_EQ (p.seqRun, sequenced);
        EXPECT_EQ (p.seq.isEmpty(), ! sequenced);
        if (! sequenced)
        {
            EXPECT_EQ (p.seqRate, 1);
        }

        const bool vocal = p.fxMode == 7;
        EXPECT_EQ (p.vox.isEmpty(), ! vocal);
        EXPECT_EQ (p.moves.isEmpty(), vocal);
        if (vocal)
        {
            EXPECT_EQ (p.intensity, 50.0f);
        }
    }
}

//==============================================================================
TEST (FactoryPresets, FirstRecordOfEveryCategoryWithACubePosition)
{
    const auto& t = table();
    for (const auto& e : expectedFirstRecords)
    {
        const auto& p = t[(size_t) e.index];
        SCOPED_TRACE (e.index);
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.category, e.category);
        EXPECT_EQ (p.moves, e.moves);
        EXPECT_EQ (p.intensity, (float) e.intensity);
        EXPECT_EQ (p.fxMode, e.fxMode);
        EXPECT_EQ (p.mix, 100.0f);
        EXPECT_EQ (p.seqRate, 1);
        EXPECT_TRUE (p.vox.isEmpty());
        EXPECT_EQ (p.seqRun, e.index == 1442);
    }
}

TEST (FactoryPresets, TheTwentyNamedSequencerPresets)
{
    const auto& t = table();
    for (const auto& e : expectedNamedSequences)
    {
        const auto& p = t[(size_t) e.index];
        SCOPED_TRACE (e.index);
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.category, "MOVES BY ITSELF");
        EXPECT_EQ (p.moves, e.moves);
        EXPECT_EQ (p.intensity, (float) e.intensity);
        EXPECT_TRUE (p.seqRun);
        EXPECT_EQ (p.seq, expectedPatterns[e.pattern - 1]);
        EXPECT_EQ (p.seqRate, e.rate);
        EXPECT_EQ (p.fxMode, 0);
    }
}

TEST (FactoryPresets, PatternAndRateOfEverySequencerPreset)
{
    std::vector<int> patterns;
    for (const auto& [a, b] : expectedPatternRuns)
        for (int k = a; k <= b; ++k)
            patterns.push_back (k);
    juce::StringArray rates;
    rates.addTokens (expectedRates, " ", "");
    ASSERT_EQ (patterns.size(), 206u);
    ASSERT_EQ (rates.size(), 206);

    int perRate[3] = {};
    const auto& t = table();
    for (int k = 0; k < 206; ++k)
    {
        const auto& p = t[(size_t) (1442 + k)];
        EXPECT_EQ (p.seq, expectedPatterns[patterns[(size_t) k] - 1]) << k;
        EXPECT_EQ (p.seqRate, rates[k].getIntValue()) << k;
        EXPECT_TRUE (p.seqRun) << k;
        ++perRate[std::clamp (p.seqRate, 0, 2)];
    }
    EXPECT_EQ (perRate[1], 112);
    EXPECT_EQ (perRate[0], 48);
    EXPECT_EQ (perRate[2], 46);

    for (const auto* pattern : expectedPatterns)
    {
        juce::StringArray steps;
        steps.addTokens (pattern, " ", "");
        EXPECT_EQ (steps.size(), 16) << pattern;
    }
}

//==============================================================================
TEST (FactoryPresets, TheSingleVocalChains)
{
    const auto& t = table();
    for (const auto& e : expectedSingleChains)
    {
        const auto& p = t[(size_t) e.index];
        SCOPED_TRACE (e.index);
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.category, e.category);
        EXPECT_EQ (p.vox, e.spec);
    }

}

TEST (FactoryPresets, VocalChainFamiliesOfSix)
{
    const auto& t = table();
    for (const auto& f : expectedFamilies)
    {
        SCOPED_TRACE (f.name);
        const roles::VocalRole order[] = { roles::VocalRole::lead, roles::VocalRole::verse, roles::VocalRole::hookDouble,
                                            roles::VocalRole::adlib, roles::VocalRole::backingStack, roles::VocalRole::dryComp };
        EXPECT_EQ (t[(size_t) f.first].vox, f.lead);
        for (int r = 0; r < 6; ++r)
        {
            const auto& p = t[(size_t) (f.first + r)];
            EXPECT_EQ (p.name, juce::String (f.name) + " " + roles::roleName (order[r]));
            EXPECT_EQ (p.category, f.category);
            EXPECT_EQ (str (p.vox), roles::deriveRole (f.lead, order[r])) << roles::roleName (order[r]);
        }
    }
}

TEST (FactoryPresets, EveryVocalChainStartsWithTheSixteenCoreItems)
{
    const std::vector<std::string> core = { "tune", "speed", "trans", "vib", "human", "amount", "flex", "key",
                                            "hpf", "c1", "c2", "drive", "gritmix", "exc", "eq", "level" };
    const auto& t = table();
    for (int i = 2700; i < 2800; ++i)
    {
        const auto spec = str (t[(size_t) i].vox);
        SCOPED_TRACE (t[(size_t) i].name.toStdString());
        const auto keys = specKeys (spec);
        ASSERT_GE (keys.size(), core.size());
        EXPECT_TRUE (std::equal (core.begin(), core.end(), keys.begin()));
        EXPECT_EQ (std::set<std::string> (keys.begin(), keys.end()).size(), keys.size()) << "a key twice";
        EXPECT_EQ (specValue (spec, "key"), "-1");

        const bool untuned = t[(size_t) i].name == "Natural Podcast" || t[(size_t) i].name == "Boom Bap Verse";
        EXPECT_EQ (specValue (spec, "tune"), untuned ? "0" : "1");
    }
}

//==============================================================================
TEST (FactoryPresetRoles, ScaledAndShiftedNumbersAreWrittenExactly)
{
    struct Case { const char* value; const char* factor; const char* expected; };
    const Case scaled[] = {
        { "0.15", "0.45", "0.068" }, // 0.0675: the half goes up
        { "0.22", "0.45", "0.099" },
        { "0.22", "1.2", "0.264" },
        { "0.25", "0.45", "0.113" }, // 0.1125
        { "0.35", "0.45", "0.158" }, // 0.1575
        { "0.3", "1.2", "0.36" },
        { "0.1", "1.3", "0.13" },
        { "0.5", "1.2", "0.6" },
        { "0.25", "1.2", "0.3" },
        { "0.2", "0.45", "0.09" },
        { "0.4", "1.3", "0.52" },
    };
    for (const auto& c : scaled)
        EXPECT_EQ (roles::scaleText (c.value, c.factor), c.expected) << c.value << " x " << c.factor;

    const Case shifted[] = {
        { "6", "1", "7" }, { "2.5", "1", "3.5" }, { "-19", "-0.5", "-19.5" },
        { "-20", "-1.5", "-21.5" }, { "-19", "-1", "-20" }, { "-18", "-0.5", "-18.5" },
    };
    for (const auto& c : shifted)
        EXPECT_EQ (roles::addText (c.value, c.factor), c.expected) << c.value << " + " << c.factor;
}

TEST (FactoryPresetRoles, MelodicTrapFamily)
{
    const auto& t = table();
    ASSERT_EQ (t[2728].vox, melodicTrapLead);

    const std::string verse = roles::deriveRole (melodicTrapLead, roles::VocalRole::verse);
    EXPECT_EQ (verse, melodicTrapHead + "hpf=120;c1=-22:4:5:90:4;c2=7;drive=2.0;gritmix=0.25;exc=0.7;"
                      "eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19;pp=0.75:0.3:0.068:0.7;"
                      "plate=1.8:0.099:400:7000;slaps=55:0.08:0");
    EXPECT_EQ (str (t[2729].vox), verse);

    const std::string hook = roles::deriveRole (melodicTrapLead, roles::VocalRole::hookDouble);
    EXPECT_EQ (hook, melodicTrapHead + "hpf=120;c1=-22:4:5:90:4;c2=6;drive=2.0;gritmix=0.25;exc=0.7;"
                     "eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19.5;pp=0.75:0.3:0.18:0.7;"
                     "plate=1.8:0.264:400:7000;double=0.42;micro=0.22");
    EXPECT_EQ (str (t[2730].vox), hook);

    const std::string adlib = roles::deriveRole (melodicTrapLead, roles::VocalRole::adlib);
    EXPECT_EQ (adlib, melodicTrapHead + "hpf=220;c1=-22:4:5:90:4;c2=6;drive=2.0;gritmix=0.25;exc=0.7;"
                      "eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-20;pp=0.5:0.45:0.32:0.55;"
                      "plate=1.8:0.22:400:7000;hp2=350;lp2=7500;dry=0.6;double=0.35");
    EXPECT_EQ (str (t[2731].vox), adlib);

    const std::string stack = roles::deriveRole (melodicTrapLead, roles::VocalRole::backingStack);
    EXPECT_EQ (stack, melodicTrapHead + "hpf=200;c1=-22:4:5:90:4;c2=6;drive=2.0;gritmix=0.25;exc=0.7;"
                      "eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-20.5;pp=0.75:0.3:0.195:0.7;"
                      "plate=1.8:0.286:400:7000;hp2=280;dry=0.6;layers=7:0.28,12:0.24;chorus=0.25;double=0.4");
    EXPECT_EQ (str (t[2732].vox), stack);

    const std::string dry = roles::deriveRole (melodicTrapLead, roles::VocalRole::dryComp);
    EXPECT_TRUE (endsWith (dry, "level=-19")) << dry;
    EXPECT_EQ (dry, melodicTrapHead + "hpf=120;c1=-22:4:5:90:4;c2=6;drive=2.0;gritmix=0.25;exc=0.7;"
                    "eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19");
    EXPECT_EQ (str (t[2733].vox), dry);
}

TEST (FactoryPresetRoles, EditsInPlaceKeepTheOrderAndOnlyMissingItemsAreAppended)
{
    // Plugg has a chorus of its own: the Backing Stack rewrites it where it stands.
    const auto& t = table();
    const std::string plugg = str (t[2734].vox);
    const std::string stack = roles::deriveRole (plugg, roles::VocalRole::backingStack);
    const auto keys = specKeys (stack);
    const std::vector<std::string> tail (keys.end() - 7, keys.end());
    EXPECT_EQ (tail, (std::vector<std::string> { "chorus", "pp", "plate", "hp2", "dry", "layers", "double" }));
    EXPECT_EQ (specValue (stack, "chorus"), "0.25");

    // A base with slaps keeps them in the Verse; Rage's room is its wet amount.
    const std::string rage = str (t[2740].vox);
    const std::string verse = roles::deriveRole (rage, roles::VocalRole::verse);
    EXPECT_EQ (specValue (verse, "slaps"), "45:0.12:0");
    EXPECT_EQ (specValue (verse, "room"), "0.3:0.054");
    EXPECT_EQ (specKeys (verse), specKeys (rage));

    // Cloud Rap's low-pass is replaced by the Adlib's, in place.
    const std::string cloud = str (t[2746].vox);
    const std::string adlib = roles::deriveRole (cloud, roles::VocalRole::adlib);
    EXPECT_EQ (specValue (adlib, "lp2"), "7500");
    EXPECT_EQ (specKeys (adlib)[16], "lp2");

    // The Dry Comp drops every echo, reverb and modulation item, wherever it stood.
    for (const auto& f : expectedFamilies)
    {
        const auto dry = specKeys (roles::deriveRole (f.lead, roles::VocalRole::dryComp));
        for (const char* gone : { "pp", "plate", "tape", "room", "chorus", "slaps", "e16", "flange" })
            EXPECT_EQ (std::count (dry.begin(), dry.end(), gone), 0) << f.name << " keeps " << gone;
    }
}

//==============================================================================
// The rules that the generated cube positions follow, re-checked over the table that ships.
class FactoryCubeRows : public ::testing::Test
{
protected:
    struct Row
    {
        int index;
        int category;
        std::vector<int> moves;
    };

    static void SetUpTestSuite()
    {
        rows = new std::vector<Row>();
        const auto& t = table();
        for (int i = 0; i < 2700; ++i)
        {
            Row r { i, categoryNumber (t[(size_t) i].category), {} };
            ASSERT_TRUE (rules::parseMoves (str (t[(size_t) i].moves), r.moves)) << i << ": " << t[(size_t) i].moves;
            rows->push_back (std::move (r));
        }
    }

    static void TearDownTestSuite() { delete rows; rows = nullptr; }

    static std::vector<Row>* rows;
};

std::vector<FactoryCubeRows::Row>* FactoryCubeRows::rows = nullptr;

TEST_F (FactoryCubeRows, ListLengthsAsCounted)
{
    std::map<size_t, int> counts;
    for (const auto& r : *rows)
        ++counts[r.moves.size()];
    const std::map<size_t, int> expected = { { 2, 243 }, { 3, 401 }, { 4, 409 }, { 5, 377 },
                                             { 6, 349 }, { 7, 348 }, { 8, 326 }, { 9, 247 } };
    EXPECT_EQ (counts, expected);
}

TEST_F (FactoryCubeRows, NoLayerIsTurnedTwiceInARowAndSameAxisNeighboursAreAboutAQuarter)
{
    int pairs = 0, sameAxis = 0;
    for (const auto& r : *rows)
        for (size_t k = 1; k < r.moves.size(); ++k)
        {
            EXPECT_FALSE (rules::sameLayer (r.moves[k - 1], r.moves[k])) << r.index << " at move " << k;
            ++pairs;
            sameAxis += rules::sameAxis (r.moves[k - 1], r.moves[k]) ? 1 : 0;
        }
    const double share = (double) sameAxis / pairs;
    EXPECT_GT (share, 0.2);
    EXPECT_LT (share, 0.3);
}

TEST_F (FactoryCubeRows, FewListsStartWithR)
{
    int n = 0;
    for (const auto& r : *rows)
        n += r.moves.front() <= 1 ? 1 : 0;
    EXPECT_EQ (n, 61);
}

TEST_F (FactoryCubeRows, NoListLeadsBackToTheSolvedCube)
{
    const CubeState solved;
    for (const auto& r : *rows)
    {
        const auto cube = rules::positionOf (r.moves);
        EXPECT_NE (cube, solved) << r.index;
        EXPECT_GT (distanceFromSolved (cube), 0) << r.index;
    }
}

TEST_F (FactoryCubeRows, FortySevenListsOccurMoreThanOnce)
{
    std::map<std::vector<int>, std::vector<int>> where;
    for (const auto& r : *rows)
        where[r.moves].push_back (r.index);

    int repeated = 0;
    bool someInOneMode = false;
    for (const auto& [moves, indices] : where)
    {
        if (indices.size() < 2)
            continue;
        ++repeated;
        std::set<int> modes;
        for (const int i : indices)
            modes.insert (table()[(size_t) i].fxMode);
        someInOneMode = someInOneMode || modes.size() < indices.size();
    }
    EXPECT_EQ (repeated, 47);
    EXPECT_TRUE (someInOneMode);
}

TEST_F (FactoryCubeRows, EveryPositionHasItsCategorysSound)
{
    int failures = 0;
    for (const auto& r : *rows)
    {
        const int blockPosition = r.index - expectedCategories[r.category].first;
        std::string why;
        if (! rules::soundFits (r.category, blockPosition, rules::positionOf (r.moves), &why))
        {
            if (++failures <= 20)
                ADD_FAILURE() << r.index << " " << table()[(size_t) r.index].name << " ("
                              << expectedCategories[r.category].text << "): " << why;
        }
    }
    EXPECT_EQ (failures, 0);
}

TEST_F (FactoryCubeRows, SoundTestsCoverTheirRowsOnly)
{
    // The STUDIO rows and GLITCH IT test block positions 0..179; the DRUMS and MORE FX categories every preset.
    EXPECT_TRUE (rules::hasSoundTest (0, 179));
    EXPECT_FALSE (rules::hasSoundTest (0, 180));
    EXPECT_TRUE (rules::hasSoundTest (8, 0));
    EXPECT_FALSE (rules::hasSoundTest (8, 205));
    for (const int c : { 6, 7, 9, 10, 15 })
        EXPECT_FALSE (rules::hasSoundTest (c, 0)) << c;
    for (int c = 11; c < 35; ++c)
        if (c != 15)
        {
            EXPECT_TRUE (rules::hasSoundTest (c, expectedCategories[c].count - 1)) << c;
        }

    // The solved cube sounds like nothing, so it fails every test it is put to.
    const CubeState solved;
    for (const int c : { 0, 1, 2, 3, 4, 5, 8, 11, 12, 13, 14, 16, 34 })
        EXPECT_FALSE (rules::soundFits (c, 0, solved)) << c;
}

TEST_F (FactoryCubeRows, IntensitiesSpanEveryRangeIndependentlyOfTheListLength)
{
    const auto& t = table();
    std::vector<int> lo (35, 1000), hi (35, -1000);
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (const auto& r : *rows)
    {
        const auto& e = expectedCategories[r.category];
        const int v = (int) t[(size_t) r.index].intensity;
        EXPECT_GE (v, e.lo) << r.index;
        EXPECT_LE (v, e.hi) << r.index;
        lo[(size_t) r.category] = std::min (lo[(size_t) r.category], v);
        hi[(size_t) r.category] = std::max (hi[(size_t) r.category], v);

        const double x = (double) r.moves.size();
        const double y = (double) (v - e.lo) / (double) (e.hi - e.lo);
        sx += x; sy += y; sxx += x * x; syy += y * y; sxy += x * y;
    }
    for (int c = 0; c < 35; ++c)
    {
        EXPECT_EQ (lo[(size_t) c], expectedCategories[c].lo) << expectedCategories[c].text;
        EXPECT_EQ (hi[(size_t) c], expectedCategories[c].hi) << expectedCategories[c].text;
    }

    const double n = (double) rows->size();
    const double correlation = (n * sxy - sx * sy) / std::sqrt ((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_LT (std::abs (correlation), 0.1);
}

//==============================================================================
TEST (FactoryPresets, EveryVocalChainReadsWhole)
{
    // Nothing in a factory chain is dropped by the reader's bounded lists.
    const auto& t = table();
    for (int i = 2700; i < 2800; ++i)
    {
        const auto spec = str (t[(size_t) i].vox);
        SCOPED_TRACE (t[(size_t) i].name.toStdString());
        const auto params = vox::parseSpec (t[(size_t) i].vox);
        auto groups = [&] (const char* key) {
            const auto v = specValue (spec, key);
            return v == "<none>" ? 0 : (int) std::count (v.begin(), v.end(), ',') + 1;
        };
        EXPECT_EQ (params.eq.size(), groups ("eq"));
        EXPECT_EQ (params.layers.size(), groups ("layers"));
        EXPECT_EQ (params.slaps.size(), groups ("slaps"));
        EXPECT_EQ (params.key, -1);
        EXPECT_FLOAT_EQ (params.level, std::stof (specValue (spec, "level")));
    }

    // The Verse of every family has one more compressor-2 ratio than its Lead.
    for (const auto& f : expectedFamilies)
        EXPECT_FLOAT_EQ (vox::parseSpec (t[(size_t) f.first + 1].vox).c2, vox::parseSpec (f.lead).c2 + 1.0f) << f.name;
}

TEST (FactoryPresets, LoadingSetsTheCubeAndLeavesStepsAndRackAlone)
{
    test::HostHarness h;
    h.prepare();
    auto& p = *h.processor;
    auto plain = [&] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };
    const auto& t = table();

    // A sequencer preset fills the steps from its pattern and runs the sequencer.
    p.loadPreset (t[1442]);
    const int pattern1[16] = { 0, -1, -1, -1, 4, -1, -1, -1, 1, -1, -1, -1, 5, -1, -1, -1 };
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (p.seqSteps[(size_t) k].load(), pattern1[k]) << k;
    EXPECT_EQ (plain (ParamIds::seqRun), 1.0f);
    EXPECT_EQ (p.getPresetName(), "Sexy Move");

    // Any other record keeps the steps, switches the sequencer off and never touches the rack.
    const float rackOnBefore = plain (ParamIds::rackOn), rackTapeBefore = plain (ParamIds::rackTape);
    for (const int index : { 0, 2281, 2472, 2556, 2060, 2799 })
    {
        const auto& preset = t[(size_t) index];
        p.loadPreset (preset);
        SCOPED_TRACE (preset.name.toStdString());
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ (p.seqSteps[(size_t) k].load(), pattern1[k]) << k;
        EXPECT_EQ (plain (ParamIds::seqRun), 0.0f);
        EXPECT_EQ (plain (ParamIds::rackOn), rackOnBefore);
        EXPECT_EQ (plain (ParamIds::rackTape), rackTapeBefore);
        EXPECT_EQ (plain (ParamIds::fxMode), (float) preset.fxMode);
        EXPECT_EQ (p.drumPreset.load(), categoryGroup (preset.category) == 4);

        std::vector<int> moves;
        if (preset.moves.isNotEmpty())
        {
            ASSERT_TRUE (rules::parseMoves (str (preset.moves), moves));
        }
        EXPECT_EQ (p.getCube(), rules::positionOf (moves));
        EXPECT_EQ (p.getHistory().size(), moves.size());
    }
}
