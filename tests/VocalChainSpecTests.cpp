/*
 * Checks how parseSpec turns a text of "key=value" items, separated by semicolons, into a
 * VoxParams record. Most cases build the expected record with defaultsWith, which applies a small
 * change to a default record, and hand both to expectSame, so a case also proves that the fields
 * it does not mention kept their defaults. The first test states the default numbers themselves,
 * because a comparison against a default record cannot notice that a default has moved. The later
 * tests cover the starting chain, the process locale, the bounds of the three lists, the factory
 * chains, and what copying and moving a record does.
 */
#include "dsp/vox/VoxParams.h"
#include "presets/factory/FactoryPresets.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <limits>
#include <string>

using torvelin::vox::parseSpec;
using torvelin::vox::VoxParams;

namespace
{
    // Every field of two records, so a mix-up between keys and fields cannot hide.
    void expectSame (const VoxParams& a, const VoxParams& b)
    {
        // Floats are compared exactly on purpose: the parser must give the same float as the
        // literal in the test. A NaN in either record fails as well, since NaN is not equal to
        // itself.
        EXPECT_EQ (a.tune, b.tune);
        EXPECT_EQ (a.speed, b.speed);
        EXPECT_EQ (a.trans, b.trans);
        EXPECT_EQ (a.vib, b.vib);
        EXPECT_EQ (a.human, b.human);
        EXPECT_EQ (a.amount, b.amount);
        EXPECT_EQ (a.flex, b.flex);
        EXPECT_EQ (a.key, b.key);
        EXPECT_EQ (a.scale, b.scale);
        EXPECT_EQ (a.autoKey, b.autoKey);
        EXPECT_EQ (a.wob, b.wob);
        EXPECT_EQ (a.hpf, b.hpf);
        EXPECT_EQ (a.c1, b.c1);
        EXPECT_EQ (a.c2, b.c2);
        EXPECT_EQ (a.drive, b.drive);
        EXPECT_EQ (a.gritmix, b.gritmix);
        EXPECT_EQ (a.exc, b.exc);
        // The size check has to be fatal, because the loop below indexes both lists by the length
        // of the first. ASSERT_EQ returns from this helper only, so the calling test goes on, but
        // the fields after the list are then not compared for that pair.
        ASSERT_EQ (a.eq.size(), b.eq.size());
        for (int i = 0; i < a.eq.size(); ++i)
        {
            EXPECT_EQ (a.eq[i].type, b.eq[i].type);
            EXPECT_EQ (a.eq[i].hz, b.eq[i].hz);
            EXPECT_EQ (a.eq[i].db, b.eq[i].db);
        }
        EXPECT_EQ (a.level, b.level);
        EXPECT_EQ (a.hp2, b.hp2);
        EXPECT_EQ (a.lp2, b.lp2);
        EXPECT_EQ (a.grit, b.grit);
        EXPECT_EQ (a.dry, b.dry);
        EXPECT_EQ (a.out, b.out);
        ASSERT_EQ (a.layers.size(), b.layers.size());
        for (int i = 0; i < a.layers.size(); ++i)
        {
            EXPECT_EQ (a.layers[i].semitones, b.layers[i].semitones);
            EXPECT_EQ (a.layers[i].gain, b.layers[i].gain);
        }
        EXPECT_EQ (a.doubler, b.doubler);
        EXPECT_EQ (a.flange, b.flange);
        EXPECT_EQ (a.micro, b.micro);
        EXPECT_EQ (a.chorus, b.chorus);
        EXPECT_EQ (a.thick, b.thick);
        ASSERT_EQ (a.slaps.size(), b.slaps.size());
        for (int i = 0; i < a.slaps.size(); ++i)
        {
            EXPECT_EQ (a.slaps[i].ms, b.slaps[i].ms);
            EXPECT_EQ (a.slaps[i].level, b.slaps[i].level);
            EXPECT_EQ (a.slaps[i].flip, b.slaps[i].flip);
        }
        EXPECT_EQ (a.e16, b.e16);
        EXPECT_EQ (a.pp, b.pp);
        EXPECT_EQ (a.tape, b.tape);
        EXPECT_EQ (a.room, b.room);
        EXPECT_EQ (a.plate, b.plate);
        EXPECT_EQ (a.shimmer, b.shimmer);
    }

    // The record a spec should give: the defaults with the changes a case names.
    VoxParams defaultsWith (const std::function<void (VoxParams&)>& change)
    {
        // The change works on a fresh record each time, so nothing carries over from one case to
        // the next.
        VoxParams p;
        change (p);
        return p;
    }

    // Joins count copies of one group with commas: "layers", "12:0.5" and 3 give
    // "layers=12:0.5,12:0.5,12:0.5". No semicolon is added at the end, so callers put one between
    // items themselves. A count of 0 leaves just "layers=", an item without groups.
    std::string repeatedGroups (const char* key, const char* group, int count)
    {
        std::string s = std::string (key) + "=";
        for (int i = 0; i < count; ++i)
            s += (i > 0 ? "," : "") + std::string (group);
        return s;
    }
}

TEST (VocalChainSpec, DefaultRecordHoldsTheDefaultsOfEveryKey)
{
    const VoxParams p;
    EXPECT_TRUE (p.tune);
    EXPECT_EQ (p.speed, 15.0f);
    EXPECT_EQ (p.trans, 35.0f);
    EXPECT_EQ (p.vib, 0.5f);
    EXPECT_EQ (p.human, 0.5f);
    EXPECT_EQ (p.amount, 1.0f);
    EXPECT_EQ (p.flex, 0.3f);
    EXPECT_EQ (p.key, -1);
    EXPECT_EQ (p.scale, 1);
    EXPECT_TRUE (p.autoKey);
    // The third value is the one here that is not zero. The table below relies on it: "wob=5:30"
    // gives two values, and the third must then read 0.12.
    EXPECT_EQ (p.wob, (std::array<float, 3> { 0.0f, 0.0f, 0.12f }));
    EXPECT_EQ (p.hpf, 100.0f);
    EXPECT_EQ (p.c1, (std::array<float, 5> { -20.0f, 3.0f, 10.0f, 120.0f, 3.0f }));
    EXPECT_EQ (p.c2, 4.0f);
    EXPECT_EQ (p.drive, 1.8f);
    EXPECT_EQ (p.gritmix, 0.3f);
    EXPECT_EQ (p.exc, 0.5f);
    EXPECT_TRUE (p.eq.empty());
    EXPECT_EQ (p.level, -20.0f);
    EXPECT_EQ (p.hp2, 0.0f);
    EXPECT_EQ (p.lp2, 0.0f);
    EXPECT_EQ (p.grit, 0.0f);
    EXPECT_EQ (p.dry, 1.0f);
    EXPECT_EQ (p.out, 1.0f);
    EXPECT_TRUE (p.layers.empty());
    EXPECT_EQ (p.doubler, 0.0f);
    EXPECT_EQ (p.flange, 0.0f);
    EXPECT_EQ (p.micro, 0.0f);
    EXPECT_EQ (p.chorus, 0.0f);
    EXPECT_EQ (p.thick, 0.0f);
    EXPECT_TRUE (p.slaps.empty());
    EXPECT_EQ (p.e16, (std::array<float, 2> { 0.0f, 0.0f }));
    // The last value is 0, which is also what a "pp" group of three values must leave in fourth
    // place.
    EXPECT_EQ (p.pp, (std::array<float, 4> { 0.0f, 0.4f, 0.0f, 0.0f }));
    EXPECT_EQ (p.tape, (std::array<float, 3> { 0.0f, 0.3f, 0.0f }));
    EXPECT_EQ (p.room, (std::array<float, 2> { 0.0f, 0.0f }));
    EXPECT_EQ (p.plate, (std::array<float, 4> { 0.0f, 0.0f, 300.0f, 6000.0f }));
    EXPECT_EQ (p.shimmer, 0.0f);

    // An empty literal and a default-constructed string must both give the plain default record,
    // so a caller needs no special case for a chain without text.
    expectSame (parseSpec (""), VoxParams());
    expectSame (parseSpec (juce::String()), VoxParams());
}

TEST (VocalChainSpec, EveryKeyReachesItsOwnField)
{
    // The values mostly count upwards, so two swapped fields show up as two wrong numbers, and
    // small whole numbers are exact as floats. The switches and the scale are set to 0 because
    // their defaults are 1, which proves that the text was read. Two keys differ from their
    // fields: "auto" fills autoKey and "double" fills doubler.
    const auto p = parseSpec ("tune=0;speed=1;trans=2;vib=3;human=4;amount=5;flex=6;key=7;scale=0;auto=0;"
                              "wob=8:9:10;hpf=11;c1=12:13:14:15:16;c2=17;drive=18;gritmix=19;exc=20;"
                              "eq=2:21:22;level=23;hp2=24;lp2=25;grit=26;dry=27;out=28;layers=29:30;"
                              "double=31;flange=32;micro=33;chorus=34;thick=35;slaps=36:37:1;e16=38:39;"
                              "pp=40:41:42:43;tape=44:45:46;room=47:48;plate=49:50:51:52;shimmer=53");

    // The expected record is written out by field name, independent of the order of keys in the
    // text. A new key needs an entry in the text, here and in expectSame, or it goes unchecked.
    expectSame (p, defaultsWith ([] (VoxParams& e)
    {
        e.tune = false; e.speed = 1; e.trans = 2; e.vib = 3; e.human = 4; e.amount = 5; e.flex = 6;
        e.key = 7; e.scale = 0; e.autoKey = false; e.wob = { 8, 9, 10 }; e.hpf = 11;
        e.c1 = { 12, 13, 14, 15, 16 }; e.c2 = 17; e.drive = 18; e.gritmix = 19; e.exc = 20;
        e.eq.push_back ({ 2, 21, 22 }); e.level = 23; e.hp2 = 24; e.lp2 = 25; e.grit = 26; e.dry = 27;
        e.out = 28; e.layers.push_back ({ 29, 30 }); e.doubler = 31; e.flange = 32; e.micro = 33;
        e.chorus = 34; e.thick = 35; e.slaps.push_back ({ 36, 37, true }); e.e16 = { 38, 39 };
        e.pp = { 40, 41, 42, 43 }; e.tape = { 44, 45, 46 }; e.room = { 47, 48 }; e.plate = { 49, 50, 51, 52 };
        e.shimmer = 53;
    }));
}

TEST (VocalChainSpec, TableOfCases)
{
    struct Case
    {
        const char* text;
        std::function<void (VoxParams&)> change; // applied to the defaults to give the expected record
    };

    // Each row is parsed on its own from the defaults. Two kinds of repeated item behave
    // differently: "wob=1:2:0.5;wob=5:30" ends as 5, 30, 0.12, because two values are enough for
    // "wob" and the absent third goes back to its default, not to the earlier 0.5. "plate" needs
    // four values, so a later "plate=2:0.3" is ignored and the earlier group stays. The finite
    // check comes before the integer range: 1e39 does not fit a float and reads as 0, while 1e12
    // fits and then saturates in "key".
    const Case cases[] = {
        // Keys and values are trimmed of blanks, tabs and line ends, and compared case-sensitively.
        { " speed = 25 ;tune=0", [] (VoxParams& e) { e.speed = 25; e.tune = false; } },
        { "SPEED=25", [] (VoxParams&) {} },
        { "Tune=0", [] (VoxParams&) {} },
        { "\tspeed\r\n=\n 25 \t", [] (VoxParams& e) { e.speed = 25; } },
        { "\vspeed=25", [] (VoxParams&) {} }, // a vertical tab is not trimmed from a key
        { "spe ed=25", [] (VoxParams&) {} },
        { "doubler=0.5;autoKey=0", [] (VoxParams&) {} }, // the record's names are not keys

        // Booleans are true above one half; integers truncate toward zero.
        { "tune=0.5", [] (VoxParams& e) { e.tune = false; } },
        { "tune=0.51", [] (VoxParams& e) { e.tune = true; } },
        { "tune=0;tune=1", [] (VoxParams& e) { e.tune = true; } },
        { "auto=0.5", [] (VoxParams& e) { e.autoKey = false; } },
        { "key=3.9", [] (VoxParams& e) { e.key = 3; } },
        { "key=-0.5", [] (VoxParams& e) { e.key = 0; } },
        { "key=-3.9", [] (VoxParams& e) { e.key = -3; } },
        { "key=abc", [] (VoxParams& e) { e.key = 0; } },
        { "scale=0.99", [] (VoxParams& e) { e.scale = 0; } },

        // Numbers as atof reads them: the longest numeric prefix, 0 without one.
        { "hpf=100=x", [] (VoxParams& e) { e.hpf = 100; } },
        { "hpf=250=x", [] (VoxParams& e) { e.hpf = 250; } },
        { "speed=", [] (VoxParams& e) { e.speed = 0; } },
        { "speed=12abc", [] (VoxParams& e) { e.speed = 12; } },
        { "speed=1.47e+04", [] (VoxParams& e) { e.speed = 14700; } },
        { "speed=-.5", [] (VoxParams& e) { e.speed = -0.5f; } },
        { "speed=+5", [] (VoxParams& e) { e.speed = 5; } },
        { "speed=+-5", [] (VoxParams& e) { e.speed = 0; } },
        { "speed=5e", [] (VoxParams& e) { e.speed = 5; } },
        { "speed=0x10", [] (VoxParams& e) { e.speed = 16; } },
        { "speed=0xg", [] (VoxParams& e) { e.speed = 0; } },
        { "speed=1;speed=2", [] (VoxParams& e) { e.speed = 2; } },

        // A number that is not finite as a float reads as 0 instead of reaching the chain.
        { "speed=nan", [] (VoxParams& e) { e.speed = 0; } },
        { "speed=-inf", [] (VoxParams& e) { e.speed = 0; } },
        { "speed=1e39", [] (VoxParams& e) { e.speed = 0; } },
        { "speed=1e400", [] (VoxParams& e) { e.speed = 0; } },
        { "wob=nan:5", [] (VoxParams& e) { e.wob = { 0, 5, 0.12f }; } },
        // Integers beyond the int range saturate.
        { "key=1e12", [] (VoxParams& e) { e.key = std::numeric_limits<int>::max(); } },
        { "key=-1e12", [] (VoxParams& e) { e.key = std::numeric_limits<int>::min(); } },

        // Fixed-size fields: the first group, and only when it is long enough.
        { "wob=5:30", [] (VoxParams& e) { e.wob = { 5, 30, 0.12f }; } },
        { "wob=1:2:0.5;wob=5:30", [] (VoxParams& e) { e.wob = { 5, 30, 0.12f }; } },
        { "wob=5", [] (VoxParams&) {} },
        { "wob=5:30:1:99", [] (VoxParams& e) { e.wob = { 5, 30, 1 }; } },
        { "c1=-18:2:15:150", [] (VoxParams&) {} },
        { "c1=-18:2:15:150:2,-30:8:1:50:0", [] (VoxParams& e) { e.c1 = { -18, 2, 15, 150, 2 }; } },
        { "c1=-18:2:15:150,-30:8:1:50:0", [] (VoxParams&) {} }, // a later group does not stand in
        { "c1=,-30:8:1:50:0", [] (VoxParams& e) { e.c1 = { -30, 8, 1, 50, 0 }; } }, // empty groups drop
        { "c1=", [] (VoxParams&) {} },
        { "pp=0.5:0.35:0.25", [] (VoxParams& e) { e.pp = { 0.5f, 0.35f, 0.25f, 0 }; } },
        { "pp=1:2:3:4;pp=0.5:0.35:0.25", [] (VoxParams& e) { e.pp = { 0.5f, 0.35f, 0.25f, 0 }; } },
        { "pp=0.5:0.35", [] (VoxParams&) {} },
        { "e16=0.3", [] (VoxParams&) {} },
        { "e16=0.3:0.12", [] (VoxParams& e) { e.e16 = { 0.3f, 0.12f }; } },
        { "tape=250:0.35", [] (VoxParams&) {} },
        { "tape=250:0.35:0.15", [] (VoxParams& e) { e.tape = { 250, 0.35f, 0.15f }; } },
        { "room", [] (VoxParams&) {} },
        { "room=0.3", [] (VoxParams&) {} },
        { "room=0.3:0.1", [] (VoxParams& e) { e.room = { 0.3f, 0.1f }; } },
        { "plate=1.2:0.18:350:6000;plate=2:0.3", [] (VoxParams& e) { e.plate = { 1.2f, 0.18f, 350, 6000 }; } },
        { "plate=1:2:3", [] (VoxParams&) {} },

        // Lists append every group that is long enough, across repeated items too.
        { "eq=1:1000:3,0:80,2:9000:4",
          [] (VoxParams& e) { e.eq.push_back ({ 1, 1000, 3 }); e.eq.push_back ({ 2, 9000, 4 }); } },
        { "eq=1::3", [] (VoxParams& e) { e.eq.push_back ({ 1, 0, 3 }); } },
        { "eq=1:200:", [] (VoxParams& e) { e.eq.push_back ({ 1, 200, 0 }); } },
        { "eq=2.9:100:1:77", [] (VoxParams& e) { e.eq.push_back ({ 2, 100, 1 }); } },
        { "eq= 1: 250 :-2.5", [] (VoxParams& e) { e.eq.push_back ({ 1, 250, -2.5f }); } },
        { "eq=", [] (VoxParams&) {} },
        { "eq=,,", [] (VoxParams&) {} },
        { "layers=12:0.5;layers=-12:0.4",
          [] (VoxParams& e) { e.layers.push_back ({ 12, 0.5f }); e.layers.push_back ({ -12, 0.4f }); } },
        { "layers=12", [] (VoxParams&) {} },
        { "slaps=25:0.3:0,60:0.12:1",
          [] (VoxParams& e) { e.slaps.push_back ({ 25, 0.3f, false }); e.slaps.push_back ({ 60, 0.12f, true }); } },
        { "slaps=40:0.1", [] (VoxParams& e) { e.slaps.push_back ({ 40, 0.1f, false }); } },
        { "slaps=40:0.1:0.5,0:0.2:0.6",
          [] (VoxParams& e) { e.slaps.push_back ({ 40, 0.1f, false }); e.slaps.push_back ({ 0, 0.2f, true }); } },

        // Items without "=", with an empty key, and empty items are skipped.
        { "room;=5;;speed=20;", [] (VoxParams& e) { e.speed = 20; } },
        { ";;;", [] (VoxParams&) {} },
        { "nosuchkey=5;speed=20", [] (VoxParams& e) { e.speed = 20; } },
    };

    for (const auto& c : cases)
    {
        // All rows share the same comparison lines, so a failure needs the text to tell which row
        // it came from. The trace lasts for one pass of the loop.
        SCOPED_TRACE (std::string ("spec: \"") + c.text + "\"");
        expectSame (parseSpec (c.text), defaultsWith (c.change));
    }
}

TEST (VocalChainSpec, DefaultSpecIsTheStartingChain)
{
    const auto text = torvelin::vox::defaultVocalChainSpec();
    // The length together with both ends catches text added or lost in the middle. A digit
    // replaced there keeps the length, so the values checked below have to catch that. An intended
    // edit of the chain must update this number.
    EXPECT_EQ (text.length(), 276);
    EXPECT_TRUE (text.startsWith ("tune=1;speed=10;trans=30;"));
    EXPECT_TRUE (text.endsWith ("slaps=25:0.3:0,60:0.12:1;room=0.3:0.1"));

    const auto p = parseSpec (text);
    EXPECT_TRUE (p.tune);
    // Speed, trans and c2 differ from the record's defaults of 15, 35 and 4, so they prove that
    // the text was read. The key and c1 equal their defaults and show only that the chain ends up
    // with these values.
    EXPECT_EQ (p.speed, 10.0f);
    EXPECT_EQ (p.trans, 30.0f);
    EXPECT_EQ (p.key, -1);
    EXPECT_EQ (p.c2, 3.0f);
    EXPECT_EQ (p.c1, (std::array<float, 5> { -20.0f, 3.0f, 10.0f, 120.0f, 3.0f }));

    // Fatal, because index 8 is read below and must exist.
    ASSERT_EQ (p.eq.size(), 9);
    EXPECT_EQ (p.eq[0].type, 1);
    EXPECT_EQ (p.eq[0].hz, 109.5f);
    EXPECT_EQ (p.eq[0].db, 3.0f);
    EXPECT_EQ (p.eq[1].db, -7.0f);
    EXPECT_EQ (p.eq[8].hz, 14700.0f);
    EXPECT_EQ (p.eq[8].db, 12.0f);

    // The two slaps differ in their last value, 0 and 1, so both states of flip are covered.
    ASSERT_EQ (p.slaps.size(), 2);
    EXPECT_EQ (p.slaps[0].ms, 25.0f);
    EXPECT_FALSE (p.slaps[0].flip);
    EXPECT_EQ (p.slaps[1].level, 0.12f);
    EXPECT_TRUE (p.slaps[1].flip);

    EXPECT_EQ (p.room, (std::array<float, 2> { 0.3f, 0.1f }));
    EXPECT_TRUE (p.layers.empty());
    EXPECT_EQ (p.level, -20.0f); // not in the text: the record's default
}

TEST (VocalChainSpec, NumbersIgnoreTheProcessLocale)
{
    // Passing a null locale only asks for the current one. The returned pointer may be overwritten
    // by the next setlocale call, so the name is copied into a string before the locale is
    // changed.
    const char* previous = std::setlocale (LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";

    // POSIX names first, then the Windows C runtime's name for the same locale.
    if (std::setlocale (LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale (LC_NUMERIC, "fr_FR.UTF-8") == nullptr
        && std::setlocale (LC_NUMERIC, "German_Germany.1252") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";

    // With a decimal comma in force, a locale-aware reader stops at the dot: "2.5" would come out
    // as 2 and "1.47e+04" as 1. If none of the names above can be set, the failed calls leave the
    // locale as it was, so the skip has nothing to restore.
    const auto p = parseSpec ("speed=2.5;eq=1:1.47e+04:-2.5");
    // The locale belongs to the whole process, so it is put back before the checks. A failing
    // ASSERT_EQ returns at once and would otherwise leave the decimal comma in force for the tests
    // that follow.
    std::setlocale (LC_NUMERIC, saved.c_str());

    EXPECT_EQ (p.speed, 2.5f);
    ASSERT_EQ (p.eq.size(), 1);
    EXPECT_EQ (p.eq[0].hz, 14700.0f);
    EXPECT_EQ (p.eq[0].db, -2.5f);
}

TEST (VocalChainSpec, LongListsAreCutAtTheirBounds)
{
    using torvelin::vox::maxEqBands;
    using torvelin::vox::maxLayers;
    using torvelin::vox::maxSlaps;

    // Distinct values per group show that the first ones are kept, in order.
    std::string eq = "eq=";
    // Five groups more than fit, with frequencies 100, 101, 102 and so on. If the parser kept the
    // last groups instead of the first, the list would start at 105.
    for (int i = 0; i < maxEqBands + 5; ++i)
        eq += (i > 0 ? "," : "") + std::string ("1:") + std::to_string (100 + i) + ":0";

    // All three lists run past their bounds in one text, and the speed comes last to show that a
    // full list does not end the parsing.
    const auto p = parseSpec (eq + ";" + repeatedGroups ("layers", "12:0.5", maxLayers + 4) + ";"
                              + repeatedGroups ("slaps", "30:0.1:1", maxSlaps + 7) + ";speed=22");

    ASSERT_EQ (p.eq.size(), maxEqBands);
    for (int i = 0; i < maxEqBands; ++i)
        EXPECT_EQ (p.eq[i].hz, (float) (100 + i));
    // These groups are all alike, so only the count can be checked; the order is covered by the
    // bands above.
    EXPECT_EQ (p.layers.size(), maxLayers);
    EXPECT_EQ (p.slaps.size(), maxSlaps);
    EXPECT_EQ (p.speed, 22.0f); // items after an over-long list are still read

    // Repeated items fill up to the bound and no further.
    const auto twice = parseSpec (repeatedGroups ("eq", "1:100:1", 10) + ";" + repeatedGroups ("eq", "2:900:2", 10));
    // Twenty groups are offered in two items, and index 10 is read below, so this part works only
    // for a bound from 11 to 20. A change of maxEqBands outside that range needs other counts
    // here.
    ASSERT_EQ (twice.eq.size(), maxEqBands);
    // The first item supplies indices 0 to 9 and the second goes on at 10, so the two types mark
    // the seam between them.
    EXPECT_EQ (twice.eq[9].type, 1);
    EXPECT_EQ (twice.eq[10].type, 2);

    // Short groups take no place in a list.
    const auto shortOnes = parseSpec (repeatedGroups ("slaps", "30", 50) + ";slaps=40:0.2");
    // A slap needs at least two values, so the fifty groups of "30" are dropped before the bound
    // is applied. If they took up places, the good group at the end would no longer fit.
    ASSERT_EQ (shortOnes.slaps.size(), 1);
    EXPECT_EQ (shortOnes.slaps[0].ms, 40.0f);
}

TEST (VocalChainSpec, BoundsHoldEveryChainThatIsShipped)
{
    // The widest chains built in: nine bands (the default), three voices, two slaps.
    const char* widest[] = {
        "tune=1;speed=15;trans=35;vib=0.6;human=0.5;amount=1;flex=0.3;key=-1;hpf=250;c1=-20:3:10:120:3;c2=4;"
        "drive=1.5;gritmix=0.1;exc=0.5;eq=1:240:-3,1:2500:1,1:5000:1.5,2:12000:6;level=-20;hp2=300;dry=0.45;"
        "layers=12:0.35,-12:0.35,7:0.25;chorus=0.35;double=0.4;plate=3.5:0.55:400:7000",
        "tune=1;speed=15;trans=35;vib=0.4;human=0.5;amount=1;flex=0.3;key=-1;hpf=110;c1=-22:4:5:90:4;c2=5;"
        "drive=2.4;gritmix=0.35;exc=0.6;eq=1:200:-3,1:1000:1.5,1:3200:3.5,2:8000:2;level=-18;"
        "slaps=95:0.22:0,140:0.1:1;room=0.2:0.06",
    };
    // Parsed from the text with three voices; reading the third one shows that the last group
    // survives, not just that the count is right.
    const auto choir = parseSpec (widest[0]);
    EXPECT_EQ (choir.layers.size(), 3);
    EXPECT_EQ (choir.layers[2].semitones, 7.0f);
    const auto slap = parseSpec (widest[1]);
    EXPECT_EQ (slap.slaps.size(), 2);
    EXPECT_EQ (parseSpec (torvelin::vox::defaultVocalChainSpec()).eq.size(), 9);

    // Every chain of the factory table keeps every group its text holds.
    auto groupsOf = [] (const juce::String& spec, const juce::String& key, int minFields)
    {
        // Counts the groups straight from the text without any upper bound, so a list cut short by
        // parseSpec comes out smaller than this number. For "eq=1:1000:3,0:80" and three fields it
        // gives 1, as the parser should. The test for "=" is needed because upToFirstOccurrenceOf
        // returns the whole item when there is none, and a bare "eq" would then match the key.
        int n = 0;
        for (const auto& item : juce::StringArray::fromTokens (spec, ";", ""))
            if (item.upToFirstOccurrenceOf ("=", false, false).trim() == key && item.containsChar ('='))
                for (const auto& g : juce::StringArray::fromTokens (item.fromFirstOccurrenceOf ("=", false, false).trim(), ",", ""))
                    if (g.isNotEmpty() && juce::StringArray::fromTokens (g, ":", "").size() >= minFields)
                        ++n;
        return n;
    };

    for (const auto& preset : torvelin::getFactoryPresets())
    {
        // A preset without chain text has no groups to compare.
        if (preset.vox.isEmpty())
            continue;
        SCOPED_TRACE (preset.name.toStdString());
        const auto p = parseSpec (preset.vox);
        // The least number of fields must match what the parser demands for each list. Slaps need
        // two, not three, since their flip value may be left out.
        EXPECT_EQ (p.eq.size(), groupsOf (preset.vox, "eq", 3));
        EXPECT_EQ (p.layers.size(), groupsOf (preset.vox, "layers", 2));
        EXPECT_EQ (p.slaps.size(), groupsOf (preset.vox, "slaps", 2));
    }
}

TEST (VocalChainSpec, RecordsCopyWithoutAllocatingWhateverTheirSource)
{
    // A text with thousands of groups still makes a record of the same fixed size.
    const auto huge = parseSpec (repeatedGroups ("eq", "1:100:1", 5000) + ";" + repeatedGroups ("slaps", "20:0.1:0", 5000)
                                 + ";" + repeatedGroups ("layers", "5:0.2", 5000));
    VoxParams target;

    {
        // The inner block limits the guard to the copy. The result is read before the block ends,
        // and the size checks come after it, so their own work cannot count against the copy.
        torvelin::test::AllocationGuard guard;
        target = huge;
        EXPECT_TRUE (guard.clean());
    }

    // All three lists are at their bounds, which shows that the copy was measured on full lists
    // and that nothing was lost on the way.
    EXPECT_EQ (target.eq.size(), torvelin::vox::maxEqBands);
    EXPECT_EQ (target.slaps.size(), torvelin::vox::maxSlaps);
    EXPECT_EQ (target.layers.size(), torvelin::vox::maxLayers);
}

TEST (VocalChainSpec, CopyIsDeepAndMoveEmptiesTheSourceLists)
{
    auto source = parseSpec ("speed=7;eq=1:100:1,2:200:2;layers=12:0.5;slaps=30:0.2:1");

    VoxParams copy;
    copy = source;
    // Changing the source after the copy shows whether the two share storage: the copy must still
    // read 100. The new value also serves the move below, where 999 has to arrive in the target.
    source.eq[0].hz = 999.0f;
    EXPECT_EQ (copy.eq[0].hz, 100.0f);
    EXPECT_EQ (copy.eq.size(), 2);

    VoxParams moved;
    // The speed must be right in both records afterwards, while the groups go over to the target
    // and leave the source's lists empty. Code that reuses a moved-from record can therefore count
    // on empty lists but not on default scalars.
    moved = std::move (source);
    EXPECT_EQ (moved.speed, 7.0f);
    EXPECT_EQ (moved.eq.size(), 2);
    EXPECT_EQ (moved.eq[0].hz, 999.0f);
    EXPECT_EQ (moved.layers.size(), 1);
    EXPECT_EQ (moved.slaps.size(), 1);
    EXPECT_TRUE (source.eq.empty());     // NOLINT: the moved-from state is part of the contract
    EXPECT_TRUE (source.layers.empty()); // NOLINT
    EXPECT_TRUE (source.slaps.empty());  // NOLINT
    EXPECT_EQ (source.speed, 7.0f);      // NOLINT: scalars are copied
}
