/*
 * These constant tables supply the entries that the generator copies instead of drawing.
 * Generator::setUp loads the cube rows first and marks them done, so the later passes choose
 * lengths, intensities and move lists only for what is left, while still counting these rows
 * towards the totals. Generator::vocalChains works separately: it copies the single specs
 * unchanged and expands each family's Lead spec into six neighbouring presets through
 * roles::deriveRole. Rows are placed by their stored index and not by their position in a table.
 * Cube indices address the generator's vectors directly, while vocal indices are first reduced by
 * firstVocalPreset.
 */
#pragma once

// The records whose values are fixed: the first preset of every category with a cube position, the
// twenty named sequencer presets, the single vocal chains and the Lead chain of every family.

namespace torvelin::factory::given
{

// The index must lie in 0 to numCubePresets - 1, because setUp uses it directly as a subscript.
// The moves are numbers separated by spaces, and a text that rules::parseMoves rejects stops the
// generator. A list needs 2 to 9 moves, the lengths that assignLengths deals out and verify
// counts. The text is stored as written and compared as text when repeated lists are sought, so it
// has to be spelled the way rules::movesText spells a drawn list. The intensity goes into the
// output unchanged; if it equals its category's minimum or maximum, assignIntensities does not
// reserve that end for another record.
struct CubeRecord { int index; const char* moves; int intensity; };

// These rows use up part of the fixed totals. Seven of them have two moves, so assignLengths
// leaves 243 - 7 = 236 two-move lists for the other records. Two rows, 2472 and 2568, begin with
// move 0 and count as R starts, so chooseRStarts marks 61 - 2 = 59 more. The lists must differ
// from each other: choosePairs already makes 47 shared lists, and verify would stop at a 48th. It
// also stops at a row that turns one layer twice in a row or ends solved, but a failed sound test
// here only prints a note. Changing a row's length can alter other records under the same seed.
inline constexpr CubeRecord cubeRecords[] =
{
    {    0, "5 1",                         45 },
    {  206, "9 12 5 0",                    57 },
    {  412, "16 9",                        40 },
    {  618, "14 1 5 10 8 11",              62 },
    {  824, "3 5 6 11 5 2",                70 },
    { 1030, "5 1 7 2 15",                  58 },
    { 1236, "13 3 7 4 0 7",                67 },
    { 1442, "12 8",                        59 },
    { 1443, "8 2 10 16",                   53 },
    { 1444, "8 1 13 14 3",                 52 },
    { 1445, "4 9 7 10 17 4 3 1 3",         48 },
    { 1446, "3 12",                        50 },
    { 1447, "8 7 16",                      58 },
    { 1448, "8 6 14 11 17 5 14 11 12",     57 },
    { 1449, "12 2 14 2 16 4",              48 },
    { 1450, "5 3 14 12 17",                60 },
    { 1451, "17 1 16 5 15",                43 },
    { 1452, "10 7 12 4",                   47 },
    { 1453, "8 12 11 3",                   43 },
    { 1454, "14 11 17",                    54 },
    { 1455, "9 10 0 14 11 14 3 9 0",       54 },
    { 1456, "3 1 6",                       53 },
    { 1457, "2 15",                        56 },
    { 1458, "12 15 2 8",                   54 },
    { 1459, "4 0 11 13 4 1 13 17 10",      49 },
    { 1460, "5 7 5 15 12 2 13 4",          51 },
    { 1461, "6 0 13 4 15",                 43 },
    { 1648, "16 14",                       48 },
    { 1854, "15 3 1 9 12 1",               59 },
    { 2060, "8 6 11",                      62 },
    { 2266, "8 11 16 1 17 14",             71 },
    { 2281, "5 1 5 16 5 14 1",             63 },
    { 2320, "11 15 12 5 0 17 6 3",         70 },
    { 2348, "9 15 0 11",                   65 },
    { 2369, "7 10 1 10",                   67 },
    { 2472, "0 11 15",                     63 },
    { 2484, "3 16 5 12 8 2 15",            58 },
    { 2496, "14 16 1 15 5 7 1 8 16",       59 },
    { 2508, "16 5 17 9 7 16",              57 },
    { 2520, "10 17 5 12 17 15 13",         58 },
    { 2532, "15 3 7 14 11 6 13",           62 },
    { 2544, "4 2",                         68 },
    { 2556, "5 9 4 1 10 15 16 4 16",       70 },
    { 2568, "0 2 17 5 15",                 59 },
    { 2580, "6 11 7 10 0 11",              58 },
    { 2592, "14 9 16 11",                  55 },
    { 2604, "13 9 12 15 12 14 2 13 14",    64 },
    { 2616, "11 17 11 4 9 10 12 9",        65 },
    { 2628, "17 15 4",                     53 },
    { 2640, "10 5 8 10 4 10 13 16 0",      59 },
    { 2652, "10 8 3 7 16 5",               53 },
    { 2664, "4 13 17 15 9",                47 },
    { 2676, "6 1 14 10 13 11 7 8 0",       62 },
    { 2688, "7 3 13",                      64 },
};

// The index is the preset's number in the whole factory table; vocalChains subtracts
// firstVocalPreset to find the slot. The spec is a series of key=value items separated by
// semicolons. It must not be empty, since an empty slot stops the generator with "vocal-chain spec
// missing". Generator::source writes the text between double quotes without escaping it, so a
// quote or backslash in a spec would change or break the generated C++ literal.
struct VocalChain { int index; const char* spec; };

// The 28 rows run from 2700 to 2727 without a gap, and the families continue at 2728. A gap would
// leave an empty slot and stop the generator. An index that also belongs to a family would lose
// its text, because vocalChains writes the families after these rows. The specs are not parsed or
// reformatted on the way, so the spelling of a number, such as 2.0 or 0.0, reaches the output as
// it stands here. Within a value, colons separate fields and commas separate repeated groups, as
// in slaps=95:0.22:0,140:0.1:1.
inline constexpr VocalChain singleChains[] =
{
    { 2700, "tune=1;speed=12;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=110;c1=-20:3:10:120:3;c2=4;drive=1.8;gritmix=0.25;exc=0.5;eq=1:250:-2.5,1:3000:2,2:10000:3;level=-19;double=0.15;slaps=60:0.1:0;plate=1.2:0.18:350:6000" },
    { 2701, "tune=1;speed=10;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:6:100:4;c2=6;drive=2.2;gritmix=0.3;exc=0.8;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-18;double=0.2;e16=0.25:0.12;plate=1.4:0.2:400:7000" },
    { 2702, "tune=1;speed=6;trans=20;vib=0.3;human=0.2;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:5:90:4;c2=6;drive=2.2;gritmix=0.25;exc=0.6;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-18;slaps=45:0.12:0;room=0.25:0.1" },
    { 2703, "tune=1;speed=25;trans=45;vib=0.7;human=0.6;amount=1;flex=0.3;key=-1;hpf=110;c1=-20:3:10:120:3;c2=3;drive=1.5;gritmix=0.15;exc=0.9;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-19;double=0.2;pp=1:0.35:0.15:0.7;plate=2.0:0.3:400:8000" },
    { 2704, "tune=1;speed=35;trans=50;vib=0.8;human=0.7;amount=0.7;flex=0.3;key=-1;hpf=80;c1=-18:2.5:15:150:2;c2=3;drive=2.0;gritmix=0.3;exc=0.3;eq=1:160:2,1:420:-2.5,1:2400:1.5,2:8000:-1.5;level=-19;room=0.4:0.15;plate=1.6:0.18:250:4500" },
    { 2705, "tune=1;speed=30;trans=45;vib=0.7;human=0.6;amount=0.8;flex=0.3;key=-1;hpf=150;c1=-20:3:10:120:3;c2=4;drive=2.5;gritmix=0.4;exc=0.2;eq=1:160:2,1:420:-2.5,1:2400:1.5,2:8000:-1.5;level=-19;lp2=5500;chorus=0.15;tape=160:0.3:0.15;room=0.3:0.15" },
    { 2706, "tune=1;speed=15;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=200;c1=-22:4:5:80:4;c2=6;drive=3.0;gritmix=0.5;exc=0.2;eq=1:1500:6,1:3000:2;level=-20;hp2=700;lp2=3400;grit=2.5;slaps=80:0.1:0" },
    { 2707, "tune=1;speed=10;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=110;c1=-20:3:10:120:3;c2=5;drive=2.0;gritmix=0.25;exc=0.7;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19;double=0.45;micro=0.25;slaps=30:0.1:1;plate=1.8:0.25:350:6500" },
    { 2708, "tune=1;speed=12;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=100;c1=-20:3:10:120:3;c2=4;drive=1.8;gritmix=0.25;exc=0.3;eq=1:300:-2,1:900:1,1:2800:-1.5,2:6000:-4;level=-19;double=0.2;flange=0.1;pp=0.75:0.4:0.18:0.75;plate=2.4:0.3:300:4000" },
    { 2709, "tune=1;speed=15;trans=35;vib=0.4;human=0.5;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:4:80:4;c2=6;drive=2.2;gritmix=0.3;exc=0.8;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-18;slaps=40:0.08:0;room=0.2:0.08" },
    { 2710, "tune=1;speed=20;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=250;c1=-26:5:3:80:6;c2=6;drive=1.5;gritmix=0.1;exc=1.0;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-20;hp2=400;lp2=9000;dry=0.6;double=0.4;micro=0.35;pp=0.5:0.4:0.3:0.5;plate=2.5:0.4:500:9000" },
    { 2711, "tune=1;speed=8;trans=25;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=200;c1=-20:3:10:120:3;c2=5;drive=1.8;gritmix=0.25;exc=0.6;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-20;hp2=300;lp2=8000;dry=0.6;layers=12:0.55;double=0.3;pp=0.5:0.35:0.3:0.6;plate=2.0:0.35:400:7000" },
    { 2712, "tune=1;speed=8;trans=25;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=120;c1=-20:3:10:120:3;c2=5;drive=2.0;gritmix=0.25;exc=0.3;eq=1:300:-2,1:900:1,1:2800:-1.5,2:6000:-4;level=-20;lp2=6000;dry=0.6;layers=-12:0.6;double=0.25;thick=0.2;pp=1:0.35:0.25:0.6;plate=2.2:0.3:250:4500" },
    { 2713, "tune=1;speed=12;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=120;c1=-20:3:10:120:3;c2=5;drive=1.8;gritmix=0.25;exc=0.6;eq=1:250:-2.5,1:3000:2,2:10000:3;level=-20;double=0.3;pp=1:0.3:0.12:0.8;plate=3.0:0.45:400:6500" },
    { 2714, "tune=1;speed=15;trans=35;vib=0.4;human=0.5;amount=1;flex=0.3;key=-1;hpf=110;c1=-22:4:5:90:4;c2=5;drive=2.4;gritmix=0.35;exc=0.6;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-18;slaps=95:0.22:0,140:0.1:1;room=0.2:0.06" },
    { 2715, "tune=1;speed=10;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=250;c1=-20:3:10:120:3;c2=5;drive=2.0;gritmix=0.25;exc=0.6;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-20;hp2=400;lp2=7000;dry=0.55;double=0.3;pp=0.5:0.5:0.45:0.4;plate=1.8:0.25:500:6500" },
    { 2716, "tune=0;speed=15;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=90;c1=-22:3:10:150:3;c2=3;drive=1.2;gritmix=0.05;exc=0.3;eq=1:300:-1.5,2:9000:1.5;level=-19;room=0.15:0.05" },
    { 2717, "tune=1;speed=20;trans=40;vib=0.6;human=0.5;amount=0.6;flex=0.3;key=-1;hpf=140;c1=-24:5:3:70:5;c2=8;drive=4.0;gritmix=0.6;exc=0.7;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-19;grit=3.0;double=0.25;room=0.3:0.12" },
    { 2718, "tune=1;speed=20;trans=40;vib=0.7;human=0.6;amount=1;flex=0.3;key=-1;hpf=150;c1=-20:3:10:120:3;c2=4;drive=1.5;gritmix=0.15;exc=0.8;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-20;hp2=250;dry=0.7;chorus=0.25;double=0.25;pp=0.75:0.45:0.25:0.6;plate=3.2:0.5:500:9000;shimmer=0.35" },
    { 2719, "tune=1;speed=12;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=150;c1=-20:3:10:120:3;c2=5;drive=2.2;gritmix=0.35;exc=0.4;eq=1:160:2,1:420:-2.5,1:2400:1.5,2:8000:-1.5;level=-20;hp2=200;lp2=7000;dry=0.8;tape=330:0.5:0.4;plate=1.8:0.2:300:5000" },
    { 2720, "tune=1;speed=8;trans=25;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=200;c1=-20:3:10:120:3;c2=5;drive=1.8;gritmix=0.25;exc=0.6;eq=1:250:-2.5,1:3000:2,2:10000:3;level=-20;hp2=250;dry=0.7;layers=7:0.3,12:0.3,-12:0.25;double=0.35;micro=0.2;plate=2.4:0.35:400:6500" },
    { 2721, "tune=1;speed=5;trans=20;vib=0.3;human=0.15;amount=1;flex=0.3;key=-1;hpf=130;c1=-23:4:4:80:4;c2=7;drive=2.6;gritmix=0.4;exc=0.6;eq=1:300:-2,1:900:1,1:2800:-1.5,2:6000:-4;level=-18;slaps=55:0.12:0;e16=0.3:0.12;room=0.25:0.08" },
    { 2722, "tune=0;speed=15;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=100;c1=-21:4:8:120:4;c2=5;drive=2.4;gritmix=0.4;exc=0.4;eq=1:160:2,1:420:-2.5,1:2400:1.5,2:8000:-1.5;level=-18;slaps=75:0.1:0;room=0.3:0.1" },
    { 2723, "tune=1;speed=15;trans=35;vib=0.6;human=0.5;amount=1;flex=0.3;key=-1;hpf=250;c1=-20:3:10:120:3;c2=4;drive=1.5;gritmix=0.1;exc=0.5;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-20;hp2=300;dry=0.45;layers=12:0.35,-12:0.35,7:0.25;chorus=0.35;double=0.4;plate=3.5:0.55:400:7000" },
    { 2724, "tune=1;speed=15;trans=35;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=300;c1=-24:6:3:70:6;c2=8;drive=4.5;gritmix=0.7;exc=0.3;eq=1:1500:6,1:3000:2;level=-20;hp2=900;lp2=4000;grit=4.0;room=0.2:0.08" },
    { 2725, "tune=1;speed=30;trans=45;vib=0.8;human=0.7;amount=0.6;flex=0.3;key=-1;hpf=90;c1=-18:2:15:150:2;c2=2.5;drive=1.3;gritmix=0.1;exc=0.4;eq=1:300:-1.5,2:9000:1.5;level=-19;room=0.2:0.06" },
    { 2726, "tune=1;speed=2;trans=10;vib=0.0;human=0.0;amount=1;flex=0.0;key=-1;hpf=120;c1=-20:3:10:120:3;c2=5;drive=2.0;gritmix=0.25;exc=0.6;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19;double=0.2;slaps=50:0.1:0;plate=1.4:0.2:400:6500" },
    { 2727, "tune=1;speed=30;trans=45;vib=0.8;human=0.65;amount=0.9;flex=0.4;key=-1;hpf=100;c1=-20:3:10:120:3;c2=4;drive=1.6;gritmix=0.25;exc=0.5;eq=1:250:-2.5,1:3000:2,2:10000:3;level=-19;double=0.12;plate=1.3:0.18:350:6000" },
};

// One row yields six presets: firstIndex holds the Lead, and the next five slots hold Verse, Hook
// Double, Adlib, Backing Stack and Dry Comp, in the order of the array in vocalChains. The Lead
// keeps leadSpec unchanged; the others are edited copies in which existing keys stay in place and
// new ones are appended. The level and c2 items need to be present, because SpecItems::add does
// nothing for a missing key and the role's offset would be lost. A key should occur once, since
// find edits just its first occurrence.
struct Family { int firstIndex; const char* name; const char* leadSpec; };

// The first indices are six apart, so the twelve families fill 2728 to 2799 without overlap. For
// example, the Verse of Plugg lands at 2734 + 1 = 2735: c2 rises from 5 to 6, the third pp field
// becomes 0.2 x 0.45 = 0.09, the second plate field becomes 0.3 x 0.45 = 0.135, and
// slaps=55:0.08:0 is appended because this Lead has no slaps. The Rage Lead has its own slaps, so
// its Verse at 2741 keeps 45:0.12:0. An edit to a Lead therefore reaches the five derived presets,
// except where a role sets or removes the key. The wet amounts are found by field position, so the
// field order within pp, plate, tape and room must stay.
inline constexpr Family families[] =
{
    { 2728, "Melodic Trap",
      "tune=1;speed=6;trans=20;vib=0.35;human=0.25;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:5:90:4;c2=6;drive=2.0;gritmix=0.25;exc=0.7;eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19;pp=0.75:0.3:0.15:0.7;plate=1.8:0.22:400:7000" },
    { 2734, "Plugg",
      "tune=1;speed=4;trans=15;vib=0.2;human=0.1;amount=1;flex=0.3;key=-1;hpf=130;c1=-20:3:10:120:3;c2=5;drive=1.8;gritmix=0.25;exc=0.9;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-19;chorus=0.12;pp=0.5:0.35:0.2:0.6;plate=2.4:0.3:450:9000" },
    { 2740, "Rage",
      "tune=1;speed=2;trans=10;vib=0.0;human=0.0;amount=1;flex=0.0;key=-1;hpf=150;c1=-24:5:3:70:5;c2=8;drive=3.2;gritmix=0.5;exc=0.8;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-19;grit=2.0;slaps=45:0.12:0;room=0.3:0.12" },
    { 2746, "Cloud Rap",
      "tune=1;speed=10;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=140;c1=-20:3:10:120:3;c2=4;drive=1.6;gritmix=0.15;exc=0.8;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-20;lp2=9000;chorus=0.2;pp=1:0.45:0.22:0.6;plate=3.0:0.4:450:8000" },
    { 2752, "Emo Rap",
      "tune=1;speed=8;trans=25;vib=0.4;human=0.3;amount=1;flex=0.3;key=-1;hpf=120;c1=-20:3:10:120:3;c2=5;drive=2.6;gritmix=0.4;exc=0.5;eq=1:300:-2,1:900:1,1:2800:-1.5,2:6000:-4;level=-19;flange=0.08;tape=250:0.35:0.15;plate=2.2:0.28:300:5000" },
    { 2758, "Hyperpop",
      "tune=1;speed=1;trans=5;vib=0.0;human=0.0;amount=1;flex=0.0;key=-1;hpf=180;c1=-24:5:3:60:5;c2=7;drive=2.8;gritmix=0.45;exc=1.2;eq=1:200:-3.5,1:800:-1,1:4200:3.5,2:10000:5.5;level=-20;chorus=0.2;slaps=35:0.1:1;plate=1.6:0.25:500:9000" },
    { 2764, "Afrobeats",
      "tune=1;speed=12;trans=30;vib=0.5;human=0.4;amount=1;flex=0.3;key=-1;hpf=110;c1=-20:3:10:120:3;c2=4;drive=1.7;gritmix=0.2;exc=0.6;eq=1:250:-2.5,1:3000:2,2:10000:3;level=-19;slaps=70:0.1:1;pp=0.75:0.3:0.14:0.8;plate=1.5:0.2:350:6500" },
    { 2770, "Reggaeton",
      "tune=1;speed=8;trans=25;vib=0.4;human=0.3;amount=1;flex=0.3;key=-1;hpf=120;c1=-22:4:5:90:4;c2=5;drive=2.0;gritmix=0.25;exc=0.7;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-19;e16=0.25:0.1;plate=1.4:0.18:400:7000" },
    { 2776, "Neo Soul",
      "tune=1;speed=40;trans=55;vib=0.9;human=0.8;amount=0.6;flex=0.5;key=-1;hpf=80;c1=-18:2.5:15:150:2;c2=3;drive=2.0;gritmix=0.3;exc=0.3;eq=1:160:2,1:420:-2.5,1:2400:1.5,2:8000:-1.5;level=-19;tape=140:0.25:0.1;room=0.4:0.15;plate=1.8:0.16:250:4500" },
    { 2782, "Gospel",
      "tune=1;speed=35;trans=50;vib=0.9;human=0.7;amount=0.7;flex=0.5;key=-1;hpf=90;c1=-19:3:12:140:3;c2=3;drive=1.6;gritmix=0.2;exc=0.5;eq=1:140:1.5,1:350:-2,1:2000:2,2:8500:1;level=-19;room=0.5:0.18;plate=2.6:0.26:300:6000" },
    { 2788, "Pop Punk",
      "tune=1;speed=18;trans=35;vib=0.5;human=0.5;amount=0.7;flex=0.3;key=-1;hpf=140;c1=-24:5:3:70:5;c2=8;drive=3.5;gritmix=0.55;exc=0.7;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-19;grit=2.5;slaps=90:0.14:0;room=0.3:0.12" },
    { 2794, "House Topline",
      "tune=1;speed=14;trans=30;vib=0.6;human=0.5;amount=1;flex=0.3;key=-1;hpf=150;c1=-20:3:10:120:3;c2=4;drive=1.6;gritmix=0.25;exc=0.9;eq=1:200:-3.5,1:800:-1,1:4200:3.5,2:10000:5.5;level=-20;pp=0.75:0.45:0.2:0.7;plate=2.8:0.32:450:8500" },
};

} // namespace torvelin::factory::given
