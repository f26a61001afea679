/*
 * Checks the first 2700 shipped presets, the rows with a move list for a cube, against the rules
 * for such lists. The suite parses every list once into a shared vector, and the tests then only
 * read it, so their order doesn't matter. Counts such as 243 lists of two moves or 47 repeated
 * lists are exact, so a table with other lists needs them counted again. The sound and intensity
 * tests also look up each row's category in the expected table.
 */
#include "FactoryPresetsExpected.h"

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

    // ASSERT_TRUE leaves this function at the first list that fails to parse, so the vector then
    // holds only the rows before it.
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
    // The eight counts add up to 2700, and a list of another length would add a key and break the
    // comparison.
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
    // The base is neighbouring pairs, not lists: a list of nine moves adds eight pairs.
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
    // The whole move list is the key, so a list shared by three presets counts as one repeated
    // list.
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
        // Fewer modes than presets means that at least two share a mode: modes 0, 0 and 8 give 2 <
        // 3.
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
        // The rules take the position within the category: preset 2281 is position 0 of category
        // 12.
        const int blockPosition = r.index - expectedCategories[r.category].first;
        std::string why;
        if (! rules::soundFits (r.category, blockPosition, rules::positionOf (r.moves), &why))
        {
            // Messages stop after 20, but the counter runs on, so the last check reports the full
            // number.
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
    // The start values lie outside the expected ranges, so the first row replaces them; a category
    // without rows would fail the equality checks below.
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
        // Scales the intensity to 0..1 within its category: 57 in 45..68 gives 12 / 23, about
        // 0.52. A range of 50..50 would divide by zero, but those categories start at row 2700.
        const double y = (double) (v - e.lo) / (double) (e.hi - e.lo);
        sx += x; sy += y; sxx += x * x; syy += y * y; sxy += x * y;
    }
    for (int c = 0; c < 35; ++c)
    {
        EXPECT_EQ (lo[(size_t) c], expectedCategories[c].lo) << expectedCategories[c].text;
        EXPECT_EQ (hi[(size_t) c], expectedCategories[c].hi) << expectedCategories[c].text;
    }

    const double n = (double) rows->size();
    // This is the Pearson correlation, computed from the running sums; a value near 0 means no
    // linear link.
    const double correlation = (n * sxy - sx * sy) / std::sqrt ((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_LT (std::abs (correlation), 0.1);
}
