/*
 * Checks how presets are grouped and ranked: section groups and the best-of table, the bit
 * fingerprint of the effects a preset lights, the similarity score, and the lists made by
 * rankMoreLikeThis and rankForYou. Small made-up records pin down single rules, while the factory
 * list serves as real data. Several tests rely on its order and on fixed indices, so extra presets
 * are appended behind it. The fingerprint is also held against what a real processor switches on.
 */
#include "support/HostHarness.h"

#include "presets/factory/FactoryPresets.h"
#include "processor/SoundMapper.h"
#include "userfiles/SoundGroups.h"
#include "userfiles/UserPresetFile.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using torvelin::bestOfTable;
using torvelin::getFactoryPresets;
using torvelin::PresetData;
using torvelin::presetFingerprint;
using torvelin::presetSimilarity;
using torvelin::rankForYou;
using torvelin::rankMoreLikeThis;
using torvelin::sectionGroupName;
using torvelin::sectionGroupOf;

namespace
{
    PresetData record (const char* name, const char* category, const char* moves, int fxMode, float intensity = 35.0f, int pack = 0)
    {
        PresetData p;
        p.name = name;
        p.category = category;
        p.moves = moves;
        p.fxMode = fxMode;
        p.intensity = intensity;
        p.pack = pack;
        return p;
    }

    // Gives the first match, in line with findBestOf, where the first preset of a name counts; -1
    // means that no preset bears it.
    int factoryIndexOf (const juce::String& name)
    {
        const auto& f = getFactoryPresets();
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i].name == name)
                return (int) i;
        return -1;
    }

    // The effects a processor actually switched on after loading the preset, in fingerprint bits.
    uint64_t bitsAfterLoading (TorvelinProcessor& processor, const PresetData& preset)
    {
        processor.loadPreset (preset);
        // Read back from the parameter and not from the preset, because an out-of-range mode is
        // clamped on loading: the record may say 12 while the processor runs another mode.
        const int mode = juce::roundToInt (processor.rawParameter ("fxMode")->load());
        uint64_t bits = 0;
        if (mode == torvelin::fxVocalChain)
            return bits;
        // Each engine has its own stretch of bits: cube slots start at 0, post effects at 10,
        // more-FX slots at 20. Post effect 2 is thus bit 12, value 4096. In more-FX mode the other
        // two engines are left out, whatever they have on.
        if (mode == torvelin::fxMoreFx)
        {
            const auto& more = processor.moreFx.getSettings();
            for (int i = 0; i < torvelin::numMoreFxSlots; ++i)
                if (more.slots[i].on)
                    bits |= uint64_t (1) << (20 + i);
            return bits;
        }
        const auto& cube = processor.cubeFx.getSettings();
        const auto& post = processor.postFx.getSettings();
        for (int i = 0; i < torvelin::numCubeFxSlots; ++i)
            if (cube.slots[i].on)
                bits |= uint64_t (1) << i;
        for (int j = 0; j < torvelin::numPostFxSlots; ++j)
            if (post.on[j])
                bits |= uint64_t (1) << (10 + j);
        return bits;
    }

    std::vector<PresetData> factoryPlus (std::initializer_list<PresetData> extra)
    {
        auto list = getFactoryPresets();
        list.insert (list.end(), extra);
        return list;
    }
}

TEST (SoundGroups, TableNamesAndColours)
{
    const std::pair<const char*, juce::uint32> expected[] = {
        { "LO-FI + VINTAGE", 0xffd9a441 }, { "MOVEMENT", 0xff3fb6c9 }, { "SPACE + ECHO", 0xff7b6cf0 },
        { "GLITCH + CHOPS", 0xffe3264f }, { "DRUMS", 0xffef7b2d }, { "808 + BASS", 0xff2fb35a },
        { "VOCALS", 0xffe85fb0 }, { "GUITAR + KEYS", 0xff9bc53d },
    };
    for (int g = 0; g < torvelin::numSoundGroups; ++g)
    {
        EXPECT_STREQ (torvelin::soundGroupTable[g].name, expected[g].first);
        EXPECT_EQ (torvelin::soundGroupTable[g].argb, expected[g].second);
        EXPECT_EQ (sectionGroupName (g), expected[g].first);
    }
    EXPECT_EQ (sectionGroupName (8), "PACKS");
    EXPECT_EQ (sectionGroupName (9), "MY PRESETS + FOLDERS");
    EXPECT_EQ (sectionGroupName (10), "");
    EXPECT_EQ (sectionGroupName (-1), "");
}

TEST (SoundGroups, SectionGroupOfPresets)
{
    // Category, pack, expected group. Pack 12 outranks the category and gives 8, while -1 does not
    // count as a pack. Categories are case-sensitive, so "dark space" in small letters falls to 9
    // with the unknown ones.
    const std::tuple<const char*, int, int> cases[] = {
        { "ON VOCALS", 12, 8 }, { "MY PRESETS", 0, 9 }, { "ON VOCALS", 0, 6 }, { "POP VOCAL CHAIN", 0, 6 },
        { "VOX SOUL ADLIBS", 0, 6 }, { "DARK SPACE", 0, 2 }, { "THROW ON GUITAR", 0, 7 }, { "CHILL", 0, 9 },
        { "", 0, 9 }, { "dark space", 0, 9 }, { "DARK SPACE", -1, 2 },
    };
    for (const auto& [category, pack, group] : cases)
        EXPECT_EQ (sectionGroupOf (record ("x", category, "", 0, 35.0f, pack)), group) << category << " pack " << pack;

    for (const auto& p : getFactoryPresets())
    {
        ASSERT_EQ (sectionGroupOf (p), torvelin::categoryGroup (p.category)) << p.name;
    }
}

TEST (SoundGroups, BestOfTableShape)
{
    std::map<int, int> perGroup;
    for (int i = 0; i < torvelin::numBestOfRows; ++i)
    {
        ++perGroup[bestOfTable[i].group];
        if (i > 0)
        {
            EXPECT_GE (bestOfTable[i].group, bestOfTable[i - 1].group) << "sorted by group";
        }
    }
    // The rows add up to 96: six groups of 12 fill rows 0 to 71, VOCALS has 72 to 87 and GUITAR +
    // KEYS 88 to 95. The fixed indices below depend on these counts.
    EXPECT_EQ (perGroup, (std::map<int, int> { { 0, 12 }, { 1, 12 }, { 2, 12 }, { 3, 12 }, { 4, 12 }, { 5, 12 }, { 6, 16 }, { 7, 8 } }));

    // The 12th 808 + BASS row is the GOOD FOR MIDS preset of that position.
    EXPECT_STREQ (bestOfTable[71].name, "Brovid OLL");
    const auto& f = getFactoryPresets();
    EXPECT_EQ (f[2320].name, "Brovid OLL");
    EXPECT_EQ (f[2320].category, "GOOD FOR MIDS");
    EXPECT_EQ (f[2320].moves, "11 15 12 5 0 17 6 3");
    EXPECT_EQ (factoryIndexOf ("Brovid OLL"), 2320);

    // The first ten VOCALS rows name vocal chains that no factory preset bears; every other row names one.
    for (int i = 0; i < torvelin::numBestOfRows; ++i)
    {
        const bool vocalBank = i >= 72 && i < 82;
        EXPECT_EQ (factoryIndexOf (bestOfTable[i].name) < 0, vocalBank) << bestOfTable[i].name;
    }
    EXPECT_STREQ (bestOfTable[73].name, "DISTORTED TUNE LIGHT GRIT");
    EXPECT_STREQ (bestOfTable[79].name, "RAGE AIRY");
    EXPECT_STREQ (bestOfTable[82].name, "Pitched Layer");
}

TEST (SoundGroups, BestOfOverTheFactoryListFindsEightySix)
{
    const auto found = torvelin::findBestOf (getFactoryPresets());
    // Ten of the 96 rows name no factory preset and are dropped, which leaves 86 and shrinks
    // VOCALS from 16 to 6.
    ASSERT_EQ (found.size(), 86u);

    std::map<int, int> perGroup;
    for (const auto& e : found)
        ++perGroup[e.group];
    EXPECT_EQ (perGroup, (std::map<int, int> { { 0, 12 }, { 1, 12 }, { 2, 12 }, { 3, 12 }, { 4, 12 }, { 5, 12 }, { 6, 6 }, { 7, 8 } }));

    EXPECT_EQ (found.front().index, factoryIndexOf ("Cubie Tape"));
    EXPECT_EQ (found.back().index, factoryIndexOf ("Warp Axis"));

    // A user preset of a vocal-bank name fills its row; only the first preset of a name counts.
    const auto list = factoryPlus ({ record ("WARBLE SMOOTH", "VOX TRAP MAINS", "", 7), record ("WARBLE SMOOTH", "MY PRESETS", "", 7) });
    const auto withBank = torvelin::findBestOf (list);
    ASSERT_EQ (withBank.size(), 87u);
    // Groups 0 to 5 give entries 0 to 71, so the filled vocal row comes next, at 72. Index 2800 is
    // the first preset behind the factory list; its namesake at 2801 is passed over.
    EXPECT_EQ (withBank[72].index, 2800);
    EXPECT_EQ (withBank[72].group, 6);
}

TEST (Fingerprint, MovesDecodeAsTheProcessorReplaysThem)
{
    // Pairs that must read alike: 25 is clamped to 17 and -3 to 0, text that is no number becomes
    // 0, and surplus spaces add no moves. A number too large for int gives 0, not the upper limit
    // 17.
    const std::pair<const char*, const char*> same[] = {
        { "R 3", "0 3" }, { "25 4", "17 4" }, { "-3 5", "0 5" }, { "  7   9 ", "7 9" }, { "99999999999 2", "0 2" }, // beyond the int range: no number, as "R"
    };
    for (int mode : { 0, 1, 4, 8 })
        for (const auto& [a, b] : same)
            EXPECT_EQ (presetFingerprint (record ("a", "X", a, mode)), presetFingerprint (record ("b", "Y", b, mode))) << a << " mode " << mode;
}

TEST (Fingerprint, SolvedCubeAndVocalChainLightNothing)
{
    for (int mode = 0; mode < torvelin::numFxModes; ++mode)
        EXPECT_EQ (presetFingerprint (record ("x", "X", "", mode)), 0u) << mode;

    for (const auto& p : getFactoryPresets())
        if (p.moves.isNotEmpty())
        {
            auto vocal = p;
            vocal.fxMode = torvelin::fxVocalChain;
            EXPECT_EQ (presetFingerprint (vocal), 0u);
            break;
        }
}

// The fingerprint must describe what loading the preset gives: the cube FX slots, post effects and
// more-FX slots that a processor has switched on once loadPreset returns.
TEST (Fingerprint, MatchesWhatAProcessorSwitchesOnAfterLoading)
{
    // One processor serves the whole loop, so slots left on by the preset before would show up as
    // extra bits.
    torvelin::test::HostHarness host;
    std::map<int, int> checked, lit;

    for (const auto& p : getFactoryPresets())
    {
        if (p.moves.isEmpty() || checked[p.fxMode] >= 6)
            continue;
        ++checked[p.fxMode];
        const auto bits = presetFingerprint (p);
        lit[p.fxMode] += bits != 0 ? 1 : 0;
        EXPECT_EQ (bits, bitsAfterLoading (*host.processor, p)) << p.name << " mode " << p.fxMode;
    }

    // Without the lit count the test could pass by comparing zero with zero. Mode 7, which the
    // ranking tests below treat as the vocal chain, is left out because it lights nothing.
    for (int mode : { 0, 1, 2, 3, 4, 5, 6, 8 })
    {
        EXPECT_EQ (checked[mode], 6) << mode;
        EXPECT_GT (lit[mode], 0) << "mode " << mode << " lights something";
    }

    // A record whose FX mode is out of range plays, and is fingerprinted, as the parameter clamps it.
    auto wild = getFactoryPresets()[2500];
    wild.fxMode = 12;
    EXPECT_EQ (presetFingerprint (wild), bitsAfterLoading (*host.processor, wild));
    wild.fxMode = -4;
    EXPECT_EQ (presetFingerprint (wild), bitsAfterLoading (*host.processor, wild));
}

namespace
{
    class FingerprintOfSavedPresets : public torvelin::test::TempDataFolder {};
}

// A preset saved again under its name with another cube position is ranked by its new position.
TEST_F (FingerprintOfSavedPresets, FollowsTheSavedPosition)
{
    const auto& f = getFactoryPresets();
    auto mix = record ("My Mix", "MY PRESETS", "", 0);
    // Saves under the same name each time, so the list must go on holding one preset. A
    // fingerprint remembered by name alone would come back stale here.
    const auto fingerprintOfSaved = [&] (const juce::String& moves)
    {
        mix.moves = moves;
        EXPECT_TRUE (torvelin::saveUserPreset (mix));
        const auto list = torvelin::loadUserPresets();
        EXPECT_EQ (list.size(), 1u);
        return list.empty() ? uint64_t (0) : presetFingerprint (list[0]);
    };

    const auto first = fingerprintOfSaved (f[0].moves);
    for (size_t i = 1; i < f.size(); ++i)
    {
        // Different moves can light the same effects, so each position is first probed in mode 0,
        // the mode of the saved preset. One with an equal fingerprint could not show that the new
        // position was used.
        if (f[i].moves.isEmpty() || presetFingerprint (record ("probe", "X", f[i].moves.toRawUTF8(), 0)) == first)
            continue;
        const auto second = fingerprintOfSaved (f[i].moves);
        EXPECT_NE (second, first);
        EXPECT_EQ (second, presetFingerprint (record ("fresh", "Z", f[i].moves.toRawUTF8(), 0)));
        EXPECT_EQ (fingerprintOfSaved (f[0].moves), first) << "unchanged presets give the same result";
        return;
    }
    FAIL() << "no second position with another fingerprint";
}

TEST (Similarity, WorkedValuesAndSymmetry)
{
    const auto a = record ("A", "POP VOCAL CHAIN", "", 7, 35.0f);
    // The four values fit a sum: same FX mode 0.15, same category 0.1, intensity 40 apart minus
    // 0.1. Without moves the fingerprints are empty and add nothing, so the last case, which
    // shares neither mode nor category, is left with -0.1.
    EXPECT_FLOAT_EQ (presetSimilarity (a, record ("B", "POP VOCAL CHAIN", "", 7, 35.0f)), 0.25f);
    EXPECT_FLOAT_EQ (presetSimilarity (a, record ("B", "RAP VOCAL CHAIN", "", 7, 35.0f)), 0.15f);
    EXPECT_FLOAT_EQ (presetSimilarity (a, record ("B", "POP VOCAL CHAIN", "", 7, 75.0f)), 0.15f);
    EXPECT_FLOAT_EQ (presetSimilarity (a, record ("B", "OTHER", "", 1, 75.0f)), -0.1f);

    const auto& f = getFactoryPresets();
    // Against itself a preset gets 1 for its matching effects on top of 0.25, unless it lights
    // nothing. The two comparisons count as 0 or 1 and pick the case.
    EXPECT_FLOAT_EQ (presetSimilarity (f[5], f[5]), 1.25f * (presetFingerprint (f[5]) != 0) + 0.25f * (presetFingerprint (f[5]) == 0));
    // The uneven steps sample about 400 pairs in place of nearly eight million. Swapping the
    // presets must give exactly the same float, hence EXPECT_EQ.
    for (size_t i = 0; i < f.size(); i += 97)
        for (size_t j = 3; j < f.size(); j += 211)
        {
            const auto s = presetSimilarity (f[i], f[j]);
            EXPECT_EQ (s, presetSimilarity (f[j], f[i]));
            EXPECT_GE (s, -0.25f);
            EXPECT_LE (s, 1.25f);
        }
}

TEST (MoreLikeThis, UnknownReferenceFindsNothing)
{
    const auto r = rankMoreLikeThis (getFactoryPresets(), "INIT");
    EXPECT_FALSE (r.found);
    EXPECT_TRUE (r.indices.empty());
}

TEST (MoreLikeThis, RanksSimilarPresetsBestFirst)
{
    const auto cubie = getFactoryPresets()[(size_t) factoryIndexOf ("Cubie Tape")];
    // Each extra copies the reference and differs in one respect that must keep it out: another
    // pack, the vocal chain mode, the reference's own name under another category, or a NaN
    // intensity.
    auto packTwin = cubie;
    packTwin.name = "Pack Twin";
    packTwin.pack = 3;
    auto vocalTwin = cubie;
    vocalTwin.name = "Vocal Twin";
    vocalTwin.fxMode = 7;
    auto sameName = cubie;
    sameName.category = "MY PRESETS";
    auto nanIntensity = cubie;
    nanIntensity.name = "NaN Twin";
    nanIntensity.intensity = std::numeric_limits<float>::quiet_NaN();
    const auto list = factoryPlus ({ packTwin, vocalTwin, sameName, nanIntensity });

    const auto r = rankMoreLikeThis (list, "Cubie Tape");
    ASSERT_TRUE (r.found);
    ASSERT_EQ (r.indices.size(), 30u);
    float previous = 10.0f;
    for (int j : r.indices)
    {
        const auto& p = list[(size_t) j];
        EXPECT_NE (p.name, "Cubie Tape");
        EXPECT_NE (p.fxMode, 7);
        EXPECT_EQ (p.pack, 0);
        EXPECT_NE (p.name, "NaN Twin");
        const auto score = presetSimilarity (cubie, p);
        EXPECT_LE (score, previous);
        previous = score;
    }

    // Nothing left out scores above the last one shown.
    for (size_t j = 0; j < list.size(); ++j)
    {
        if (list[j].name != "Cubie Tape" && list[j].fxMode != 7 && list[j].pack == 0
            && std::find (r.indices.begin(), r.indices.end(), (int) j) == r.indices.end())
        {
            // Ties with the last place are allowed. The negated greater-than also holds for a NaN
            // score, where EXPECT_LE would fail, and NaN Twin is among the presets left out.
            EXPECT_FALSE (presetSimilarity (cubie, list[j]) > previous) << list[j].name;
        }
    }
}

TEST (MoreLikeThis, VocalChainReferenceStillRanks)
{
    const auto& f = getFactoryPresets();
    const auto& vocal = f[(size_t) torvelin::factory::firstVocalPreset];
    const auto r = rankMoreLikeThis (f, vocal.name);
    ASSERT_TRUE (r.found);
    EXPECT_EQ (r.indices.size(), 30u);
    for (int j : r.indices)
        EXPECT_NE (f[(size_t) j].fxMode, 7);

    // Index 0 is the reference and index 2 shares its name, so B at index 1 is what remains.
    const auto few = rankMoreLikeThis ({ record ("A", "X", "", 0), record ("B", "X", "1", 0), record ("A", "X", "2", 0) }, "A");
    EXPECT_EQ (few.indices, std::vector<int> ({ 1 })) << "fewer candidates than places; the reference's name never";
}

TEST (ForYou, NoSeedsNoSection)
{
    const auto& f = getFactoryPresets();
    // After the list come the loaded preset's name, the likes, the kept names and the skipped
    // names. Likes and kept names become seeds if the list knows them; without a seed the result
    // is empty.
    EXPECT_TRUE (rankForYou (f, "INIT", {}, {}, {}).empty());
    EXPECT_TRUE (rankForYou (f, "INIT", { "Nobody Has This" }, { "Nor This" }, {}).empty());
    EXPECT_TRUE (rankForYou (f, "INIT", {}, { f[2700].name }, {}).empty()) << "vocal chains are no seeds";

    const std::vector<PresetData> two = { record ("A", "X", "1", 0), record ("B", "X", "2", 0) };
    EXPECT_TRUE (rankForYou (two, "", {}, { "A", "B" }, {}).empty()) << "seeds but no candidates";
}

TEST (ForYou, ExcludesWhatTheUserKnowsAndNamesOnce)
{
    const auto& f = getFactoryPresets();
    // The preset's name has spaces around it and the like has none, so exclusion must compare
    // trimmed names. The two Dup entries are identical and may bring one row at most.
    auto list = factoryPlus ({ record (" Lush Pad ", "MY PRESETS", "3 4 5", 0), record ("Dup", "X", "1 2", 0), record ("Dup", "X", "1 2", 0) });

    const juce::StringArray kept = { f[10].name, f[300].name, f[1700].name };
    const juce::StringArray likes = { f[2500].name, "Lush Pad" };
    const juce::StringArray skipped = { f[11].name, f[12].name };
    const auto loaded = f[13].name;

    const auto r = rankForYou (list, loaded, likes, kept, skipped);
    ASSERT_FALSE (r.empty());
    EXPECT_LE (r.size(), 12u);

    std::set<juce::String> names;
    for (int j : r)
    {
        const auto& p = list[(size_t) j];
        EXPECT_TRUE (names.insert (p.name).second) << "each name once: " << p.name;
        EXPECT_FALSE (kept.contains (p.name) || skipped.contains (p.name) || p.name == loaded) << p.name;
        EXPECT_FALSE (likes.contains (p.name.trim())) << p.name;
        EXPECT_NE (p.fxMode, 7);
        EXPECT_EQ (p.pack, 0);
    }
}

// Only the 24 newest kept names (then likes) seed the ranking: with the same names excluded, moving
// the older ones from kept to skipped changes nothing.
TEST (ForYou, AtMostTwentyFourSeedsNewestKeptFirst)
{
    const auto& f = getFactoryPresets();
    juce::StringArray kept, likes;
    // Picks presets spread over the list, at indices 5, 88, 171 and so on up to 2412. The later a
    // name stands in the array, the newer it is, so the first six of the 30 are the older ones.
    for (int i = 0; i < 30; ++i)
        kept.add (f[(size_t) (i * 83 + 5)].name);
    for (int i = 0; i < 5; ++i)
        likes.add (f[(size_t) (i * 97 + 40)].name);

    juce::StringArray newest, older;
    for (int i = 0; i < 30; ++i)
        (i < 6 ? older : newest).add (kept[i]);

    const auto all = rankForYou (f, "", likes, kept, {});
    EXPECT_EQ (all.size(), 12u);
    // The kept names already use up the 24 seeds, so the likes act here as exclusions alone. They
    // join the older six in the skipped names, which keeps the candidates of both calls the same.
    juce::StringArray olderAndLikes (older);
    olderAndLikes.addArray (likes);
    EXPECT_EQ (all, rankForYou (f, "", {}, newest, olderAndLikes));

    // With fewer kept names the likes fill the seeds, newest first.
    const juce::StringArray fewKept = { kept[0], kept[1] };
    const auto mixed = rankForYou (f, "", likes, fewKept, {});
    juce::StringArray asKept (likes);
    // The kept names go last because the end of the array is the newest. The seeds then run from
    // the two kept names back through the five likes, seven in all, as in the mixed call.
    asKept.addArray (fewKept);
    EXPECT_EQ (mixed, rankForYou (f, "", {}, asKept, {}));
}
