/*
 * Checks the factory preset table against the expected values of the included header, then loads
 * some records into a processor. Many tests address records by position, so an inserted, removed
 * or moved record shifts the later indices and fails several of them at once. Records 0 to 2699
 * carry cube moves and lie in one block per category; the hundred from 2700 carry a vocal chain
 * text instead. A change to the presets therefore needs the expected tables and the fixed indices
 * here changed with it.
 */
#include "FactoryPresetsExpected.h"

//==============================================================================
TEST (FactoryPresets, HoldsTwentyEightHundredRecordsInOneSharedTable)
{
    const auto& t = table();
    ASSERT_EQ (t.size(), 2800u);
    EXPECT_EQ (&getFactoryPresets(), &t);

    // Concurrent callers all see the one table.
    std::atomic<int> same { 0 };
    // The counter is atomic because four threads may raise it together. The joins come before it
    // is read, so the count is final and no thread outlives the locals it captured by reference.
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back ([&] { if (&getFactoryPresets() == &t) ++same; });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (same.load(), 4);

    // A fresh build gives the same records.
    const auto fresh = factory::buildFactoryPresets();
    ASSERT_EQ (fresh.size(), t.size());
    // The stride of 97 visits 0, 97, 194 and so on up to 2716, 29 records in all; 2716 is the one
    // among them with a vocal chain to compare. The size check above keeps fresh[i] in range.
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
    // The set is filled completely before the case check below, because a name that differs only
    // in case may stand later in the table. For a repeated name, insert gives false in second.
    std::unordered_set<std::string> names;
    for (const auto& p : table())
        EXPECT_TRUE (names.insert (str (p.name)).second) << "twice: " << p.name;
    EXPECT_EQ (names.size(), 2800u);

    for (const auto& p : table())
    {
        // "Cubie Tape" must have neither "CUBIE TAPE" nor "cubie tape" beside it. A name that is
        // already in one case throughout equals its own variant and would find itself, so that
        // variant is skipped.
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
        // A block ends at first + count - 1: 206 records from 1442 end at 1647, and the next block
        // starts at 1648. Naming both ends catches a block that has slipped by one place.
        const auto& e = expectedCategories[c];
        EXPECT_EQ (t[(size_t) e.first].name, expectedBlockEdgeNames[c].first) << e.text;
        EXPECT_EQ (t[(size_t) (e.first + e.count - 1)].name, expectedBlockEdgeNames[c].second) << e.text;
    }

    // These positions are written out rather than computed from first and count, so they do not
    // depend on expectedCategories.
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
        // Whole tokens are compared, case included, so "Torvelin Max" counts and a longer word
        // that merely contains the name does not. A preset adds at most one to each total.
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
        // A new map entry starts at 0, so the post-increment yields 0 only when a category is
        // first seen, and order lists the categories as they first appear.
        if (counts[cat]++ == 0)
            order.push_back (cat);
    }

    // This has to stop the test on a mismatch, since the loop below indexes order up to 43.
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
        // A category that is not in the expected list must end the test here, before its number is
        // used as an array index.
        ASSERT_GE (c, 0) << i;
        const auto& e = expectedCategories[c];
        EXPECT_EQ (t[i].fxMode, e.fxMode) << i;
        if (c < 35)
        {
            // Together with the exact counts above, this shows that a block belongs to its
            // category without gaps: count records within count places leave no room for another.
            EXPECT_GE ((int) i, e.first) << i;
            EXPECT_LT ((int) i, e.first + e.count) << i;
        }
        else
        {
            // Vocal categories need not form one run each, so for them only the start of the vocal
            // block is a bound.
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
        // The category names are spelled out instead of being read from expectedCategories, which
        // checks the grouping a second way and on the strings that the records really hold.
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
        // Intensities are whole numbers: 45 equals its floor, while 45.5 would be compared with 45
        // and fail.
        EXPECT_EQ (p.intensity, std::floor (p.intensity));

        // The category alone decides the sequencer fields: inside it seqRun is on and a pattern is
        // present, outside it both are absent and the rate rests at 1.
        const bool sequenced = p.category == "MOVES BY ITSELF";
        EXPECT_EQ (p.seqRun, sequenced);
        EXPECT_EQ (p.seq.isEmpty(), ! sequenced);
        if (! sequenced)
        {
            EXPECT_EQ (p.seqRate, 1);
        }

        // Mode 7 swaps one content for the other, so a record has either a vox text or moves,
        // never both and never neither.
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
        // Of these first records only 1442 belongs to the sequencer block. Its rate is 1 as well,
        // so the check on seqRate needs no such exception.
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
        // Patterns are numbered from 1 in the expected data, so pattern 1 is element 0 of the
        // array.
        EXPECT_EQ (p.seq, expectedPatterns[e.pattern - 1]);
        EXPECT_EQ (p.seqRate, e.rate);
        EXPECT_EQ (p.fxMode, 0);
    }
}

TEST (FactoryPresets, PatternAndRateOfEverySequencerPreset)
{
    std::vector<int> patterns;
    // Both ends of a run are included: a pair 3, 5 expands to 3, 4, 5, and a pair with equal ends
    // gives one entry.
    for (const auto& [a, b] : expectedPatternRuns)
        for (int k = a; k <= b; ++k)
            patterns.push_back (k);
    juce::StringArray rates;
    rates.addTokens (expectedRates, " ", "");
    // Both lists need one entry for each record from 1442 to 1647 before k may index them.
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
        // The clamp keeps an unexpected rate from writing outside perRate; the wrong value is
        // already reported by the seqRate check. The three totals below add up to the block: 112 +
        // 48 + 46 = 206.
        ++perRate[std::clamp (p.seqRate, 0, 2)];
    }
    EXPECT_EQ (perRate[1], 112);
    EXPECT_EQ (perRate[0], 48);
    EXPECT_EQ (perRate[2], 46);

    for (const auto* pattern : expectedPatterns)
    {
        // Sixteen entries match the sixteen seqSteps that the loading test reads back.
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
        // The order of this array is the order of the records within a family: role r is found at
        // f.first + r.
        const roles::VocalRole order[] = { roles::VocalRole::lead, roles::VocalRole::verse, roles::VocalRole::hookDouble,
                                            roles::VocalRole::adlib, roles::VocalRole::backingStack, roles::VocalRole::dryComp };
        EXPECT_EQ (t[(size_t) f.first].vox, f.lead);
        for (int r = 0; r < 6; ++r)
        {
            const auto& p = t[(size_t) (f.first + r)];
            EXPECT_EQ (p.name, juce::String (f.name) + " " + roles::roleName (order[r]));
            EXPECT_EQ (p.category, f.category);
            // For r = 0 this also demands that deriveRole returns the lead text unchanged, as the
            // same record was just compared with f.lead. The other five must match the derivation
            // character for character.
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
        // The three-iterator std::equal reads as many keys as core has, so a shorter list must
        // stop the test before it.
        ASSERT_GE (keys.size(), core.size());
        EXPECT_TRUE (std::equal (core.begin(), core.end(), keys.begin()));
        // A set drops repeats, so equal sizes mean that no key occurs twice in the chain.
        EXPECT_EQ (std::set<std::string> (keys.begin(), keys.end()).size(), keys.size()) << "a key twice";
        EXPECT_EQ (specValue (spec, "key"), "-1");

        const bool untuned = t[(size_t) i].name == "Natural Podcast" || t[(size_t) i].name == "Boom Bap Verse";
        EXPECT_EQ (specValue (spec, "tune"), untuned ? "0" : "1");
    }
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
    // Reads a parameter in its own units, not normalised to 0..1, so fxMode can be compared with
    // the record's mode number directly.
    auto plain = [&] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };
    const auto& t = table();

    // A sequencer preset fills the steps from its pattern and runs the sequencer.
    p.loadPreset (t[1442]);
    // Record 1442 sets a value on every fourth step, 0, 4, 1 and 5, with -1 on the twelve between.
    // The loop further down expects these same numbers after six more loads.
    const int pattern1[16] = { 0, -1, -1, -1, 4, -1, -1, -1, 1, -1, -1, -1, 5, -1, -1, -1 };
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (p.seqSteps[(size_t) k].load(), pattern1[k]) << k;
    EXPECT_EQ (plain (ParamIds::seqRun), 1.0f);
    EXPECT_EQ (p.getPresetName(), "Sexy Move");

    // Any other record keeps the steps, switches the sequencer off and never touches the rack.
    const float rackOnBefore = plain (ParamIds::rackOn), rackTapeBefore = plain (ParamIds::rackTape);
    // The loads run one after another on the same processor, so each starts from what the previous
    // one left. Index 0 comes straight after the sequencer preset and is the load that has to
    // switch seqRun from 1 to 0.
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

        // The list stays empty for a record without moves, such as 2799, which must then give
        // positionOf of no moves and an empty history. Since the history has to match this
        // record's own moves, moves from earlier loads may not pile up.
        std::vector<int> moves;
        if (preset.moves.isNotEmpty())
        {
            ASSERT_TRUE (rules::parseMoves (str (preset.moves), moves));
        }
        EXPECT_EQ (p.getCube(), rules::positionOf (moves));
        EXPECT_EQ (p.getHistory().size(), moves.size());
    }
}
