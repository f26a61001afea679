// torvelin_preset_generator: writes presets/factory/FactoryPresetTable.cpp, the literal cube
// positions, intensities and vocal-chain specs of the factory table.
//
// The records whose values are fixed (GivenRecords.h) are kept as they are; every other position is
// drawn from a fixed seed and kept only when the real cube model and sound mappers give it the
// category's sound. The move lists follow the table's statistics: the number of lists of each
// length, 61 lists that start with R or R', 47 lists used twice, no list that turns one layer twice in
// a row or leads back to the solved cube. Intensities are spread over each category's range,
// independently of the list length. Usage: torvelin_preset_generator OUTPUT.cpp [SEED]

#include "presets/factory/FactoryPresets.h"
#include "presets/factory/generator/FactoryRules.h"
#include "presets/factory/generator/GivenRecords.h"
#include "presets/factory/generator/VocalChainRoles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace torvelin;
using namespace torvelin::factory;

namespace
{

constexpr int lengthCounts[10] = { 0, 0, 243, 401, 409, 377, 349, 348, 326, 247 }; // by list length
constexpr int rStartLists = 61;
constexpr int duplicatedLists = 47;
constexpr int sameModePairs = 9;       // duplicated lists whose two records share a category
constexpr uint32_t defaultSeed = 0x7C0BE5u;

struct Generator
{
    Mulberry32 rng;

    std::vector<int> category, blockPos, length, intensity;
    std::vector<char> fixed, rStart, done;
    std::vector<std::string> moves;
    std::set<std::string> used;
    std::vector<std::pair<int, int>> pairs;

    explicit Generator (uint32_t seed) : rng (seed) {}

    int below (int n) { return rng.nextInt (n); }

    template <typename T>
    void shuffle (std::vector<T>& v)
    {
        for (int i = (int) v.size() - 1; i > 0; --i)
            std::swap (v[(size_t) i], v[(size_t) below (i + 1)]);
    }

    bool tested (int i) const { return rules::hasSoundTest (category[(size_t) i], blockPos[(size_t) i]); }

    bool fits (int i, const std::vector<int>& list)
    {
        const CubeState cube = rules::positionOf (list);
        return distanceFromSolved (cube) > 0 && rules::soundFits (category[(size_t) i], blockPos[(size_t) i], cube);
    }

    void setUp()
    {
        category.resize (numCubePresets);
        blockPos.resize (numCubePresets);
        length.assign (numCubePresets, 0);
        intensity.assign (numCubePresets, 0);
        fixed.assign (numCubePresets, 0);
        rStart.assign (numCubePresets, 0);
        done.assign (numCubePresets, 0);
        moves.assign (numCubePresets, {});

        for (int i = 0; i < numCubePresets; ++i)
        {
            category[(size_t) i] = categoryOf (i);
            blockPos[(size_t) i] = i - categories[category[(size_t) i]].first;
        }

        for (const auto& r : given::cubeRecords)
        {
            std::vector<int> list;
            if (! rules::parseMoves (r.moves, list))
                fail ("unreadable fixed moves at " + std::to_string (r.index));
            const auto i = (size_t) r.index;
            fixed[i] = done[i] = 1;
            moves[i] = r.moves;
            length[i] = (int) list.size();
            intensity[i] = r.intensity;
            rStart[i] = list.front() <= 1;
            used.insert (r.moves);

            std::string why;
            if (! rules::soundFits (category[i], blockPos[i], rules::positionOf (list), &why))
                std::fprintf (stderr, "note: fixed record %d does not pass its sound test (%s)\n", r.index, why.c_str());
        }
    }

    [[noreturn]] static void fail (const std::string& why)
    {
        std::fprintf (stderr, "torvelin_preset_generator: %s\n", why.c_str());
        std::exit (1);
    }

    void assignLengths()
    {
        int remaining[10];
        std::copy (std::begin (lengthCounts), std::end (lengthCounts), remaining);
        for (int i = 0; i < numCubePresets; ++i)
            if (fixed[(size_t) i])
                --remaining[length[(size_t) i]];

        std::vector<int> pool;
        for (int len = 2; len <= 9; ++len)
        {
            if (remaining[len] < 0) fail ("fixed records exceed the count of length " + std::to_string (len));
            pool.insert (pool.end(), (size_t) remaining[len], len);
        }
        shuffle (pool);

        size_t k = 0;
        for (int i = 0; i < numCubePresets; ++i)
            if (! fixed[(size_t) i])
                length[(size_t) i] = pool[k++];
    }

    // Every category covers its whole range; the values are dealt in shuffled rounds over the range,
    // so they do not follow the list lengths.
    void assignIntensities()
    {
        for (int c = 0; c < numBlockCategories; ++c)
        {
            const auto& info = categories[c];
            std::vector<int> open;
            bool haveLo = false, haveHi = false;
            for (int i = info.first; i < info.first + info.count; ++i)
            {
                if (fixed[(size_t) i])
                {
                    haveLo = haveLo || intensity[(size_t) i] == info.minIntensity;
                    haveHi = haveHi || intensity[(size_t) i] == info.maxIntensity;
                }
                else
                {
                    open.push_back (i);
                }
            }

            std::vector<int> values;
            if (! haveLo) values.push_back (info.minIntensity);
            if (! haveHi && info.maxIntensity != info.minIntensity) values.push_back (info.maxIntensity);
            while (values.size() < open.size())
            {
                std::vector<int> round;
                for (int v = info.minIntensity; v <= info.maxIntensity; ++v)
                    round.push_back (v);
                shuffle (round);
                values.insert (values.end(), round.begin(), round.end());
            }
            values.resize (open.size());
            shuffle (values);
            for (size_t k = 0; k < open.size(); ++k)
                intensity[(size_t) open[k]] = values[k];
        }
    }

    int fixedRStarts() const
    {
        int n = 0;
        for (int i = 0; i < numCubePresets; ++i)
            n += (fixed[(size_t) i] && rStart[(size_t) i]) ? 1 : 0;
        return n;
    }

    std::vector<int> freeRecords (std::function<bool (int)> extra) const
    {
        std::vector<int> v;
        for (int i = 0; i < numCubePresets; ++i)
            if (! fixed[(size_t) i] && ! done[(size_t) i] && extra (i))
                v.push_back (i);
        return v;
    }

    bool inPair (int i) const
    {
        for (const auto& p : pairs)
            if (p.first == i || p.second == i) return true;
        return false;
    }

    // Records that share one list: a few inside one category, the rest with a partner from a category
    // without a sound test, so the shared position has to pass only one test.
    void choosePairs()
    {
        std::vector<int> candidates = freeRecords ([] (int) { return true; });
        shuffle (candidates);

        for (const int a : candidates)
        {
            if ((int) pairs.size() >= duplicatedLists) break;
            if (inPair (a) || length[(size_t) a] > 4) continue;

            const bool sameCategory = (int) pairs.size() < sameModePairs;
            std::vector<int> partners = freeRecords ([&] (int b) {
                if (b == a || inPair (b) || length[(size_t) b] != length[(size_t) a]) return false;
                if (sameCategory)
                    return category[(size_t) b] == category[(size_t) a] && tested (b) == tested (a);
                return category[(size_t) b] != category[(size_t) a] && ! tested (b);
            });
            if (partners.empty()) continue;
            pairs.emplace_back (a, partners[(size_t) below ((int) partners.size())]);
        }
        if ((int) pairs.size() != duplicatedLists)
            fail ("could not choose the shared lists");
    }

    void chooseRStarts()
    {
        const int wanted = rStartLists - fixedRStarts();
        std::vector<int> v = freeRecords ([this] (int i) { return ! inPair (i); });
        shuffle (v);
        for (int k = 0; k < wanted; ++k)
            rStart[(size_t) v[(size_t) k]] = 1;
    }

    std::vector<int> drawList (int len, bool startsWithR)
    {
        std::vector<int> list;
        list.push_back (startsWithR ? below (2) : 2 + below (16));
        while ((int) list.size() < len)
        {
            int m;
            do m = below (numMoveIndices);
            while (rules::sameLayer (m, list.back()));
            list.push_back (m);
        }
        return list;
    }

    // All lists of a short length in a shuffled order, so a scarce fitting list is always found.
    std::vector<std::vector<int>> allLists (int len, bool startsWithR)
    {
        std::vector<std::vector<int>> out;
        std::vector<int> list;
        std::function<void()> grow = [&] {
            if ((int) list.size() == len) { out.push_back (list); return; }
            for (int m = 0; m < numMoveIndices; ++m)
            {
                if (list.empty() && (m <= 1) != startsWithR) continue;
                if (! list.empty() && rules::sameLayer (m, list.back())) continue;
                list.push_back (m);
                grow();
                list.pop_back();
            }
        };
        grow();
        shuffle (out);
        return out;
    }

    bool search (int len, bool startsWithR, const std::function<bool (const std::vector<int>&)>& ok, std::string& found)
    {
        auto accept = [&] (const std::vector<int>& list) {
            const std::string text = rules::movesText (list);
            if (used.count (text) != 0 || ! ok (list)) return false;
            found = text;
            return true;
        };

        if (len <= 3)
        {
            for (const auto& list : allLists (len, startsWithR))
                if (accept (list)) return true;
            return false;
        }

        for (int attempt = 0; attempt < 400000; ++attempt)
            if (accept (drawList (len, startsWithR))) return true;
        return false;
    }

    void place (int i, const std::string& text)
    {
        moves[(size_t) i] = text;
        done[(size_t) i] = 1;
        used.insert (text);
    }

    // Trades the length and start of a record whose search failed with an untested record still open.
    bool tradeWithUntested (int i)
    {
        std::vector<int> v = freeRecords ([&] (int b) {
            return b != i && ! tested (b) && ! inPair (b) && length[(size_t) b] > length[(size_t) i];
        });
        if (v.empty()) return false;
        const int b = v[(size_t) below ((int) v.size())];
        std::swap (length[(size_t) i], length[(size_t) b]);
        std::swap (rStart[(size_t) i], rStart[(size_t) b]);
        return true;
    }

    void fill (int i)
    {
        for (int round = 0; round < 12; ++round)
        {
            std::string text;
            if (search (length[(size_t) i], rStart[(size_t) i], [&] (const std::vector<int>& l) { return fits (i, l); }, text))
            {
                place (i, text);
                return;
            }
            std::fprintf (stderr, "record %d: no list of length %d, trading\n", i, length[(size_t) i]);
            if (! tradeWithUntested (i)) break;
        }
        fail ("no position for record " + std::to_string (i));
    }

    void fillAll()
    {
        for (const auto& [a, b] : pairs)
        {
            std::string text;
            const auto ok = [&, a = a, b = b] (const std::vector<int>& l) { return fits (a, l) && fits (b, l); };
            if (! search (length[(size_t) a], false, ok, text))
                fail ("no shared list for records " + std::to_string (a) + " and " + std::to_string (b));
            place (a, text);
            moves[(size_t) b] = text;
            done[(size_t) b] = 1;
        }

        // Tested records first, shortest lists first: short positions that pass a test are scarce.
        std::vector<int> order = freeRecords ([] (int) { return true; });
        shuffle (order);
        std::stable_sort (order.begin(), order.end(), [this] (int x, int y) {
            const int kx = tested (x) ? length[(size_t) x] : 100 + length[(size_t) x];
            const int ky = tested (y) ? length[(size_t) y] : 100 + length[(size_t) y];
            return kx < ky;
        });
        for (const int i : order)
            if (! done[(size_t) i])
                fill (i);
    }

    void verify()
    {
        int counts[10] = {};
        int rStarts = 0, pairsSeen = 0, sameAxisPairs = 0;
        std::map<std::string, int> occurrences;
        for (int i = 0; i < numCubePresets; ++i)
        {
            std::vector<int> list;
            if (! rules::parseMoves (moves[(size_t) i], list)) fail ("bad list at " + std::to_string (i));
            ++counts[list.size()];
            rStarts += list.front() <= 1 ? 1 : 0;
            for (size_t k = 1; k < list.size(); ++k)
            {
                if (rules::sameLayer (list[k - 1], list[k])) fail ("layer turned twice at " + std::to_string (i));
                ++pairsSeen;
                sameAxisPairs += rules::sameAxis (list[k - 1], list[k]) ? 1 : 0;
            }
            const CubeState cube = rules::positionOf (list);
            std::string why;
            if (distanceFromSolved (cube) == 0) fail ("solved position at " + std::to_string (i));
            if (! fixed[(size_t) i] && ! rules::soundFits (category[(size_t) i], blockPos[(size_t) i], cube, &why))
                fail ("record " + std::to_string (i) + ": " + why);
            ++occurrences[moves[(size_t) i]];
        }
        for (int len = 2; len <= 9; ++len)
            if (counts[len] != lengthCounts[len]) fail ("length count " + std::to_string (len));
        if (rStarts != rStartLists) fail ("R starts: " + std::to_string (rStarts));

        int repeated = 0;
        for (const auto& [text, n] : occurrences)
            repeated += n > 1 ? 1 : 0;
        if (repeated != duplicatedLists) fail ("repeated lists: " + std::to_string (repeated));

        std::fprintf (stderr, "same-axis neighbours: %d of %d (%.3f)\n", sameAxisPairs, pairsSeen,
                      (double) sameAxisPairs / pairsSeen);
    }

    std::vector<std::string> vocalChains() const
    {
        std::vector<std::string> specs ((size_t) numVocalPresets);
        for (const auto& c : given::singleChains)
            specs[(size_t) (c.index - firstVocalPreset)] = c.spec;

        static constexpr roles::VocalRole order[] = { roles::VocalRole::lead, roles::VocalRole::verse,
                                                       roles::VocalRole::hookDouble, roles::VocalRole::adlib,
                                                       roles::VocalRole::backingStack, roles::VocalRole::dryComp };
        for (const auto& f : given::families)
            for (int r = 0; r < 6; ++r)
                specs[(size_t) (f.firstIndex + r - firstVocalPreset)] = roles::deriveRole (f.leadSpec, order[r]);

        for (const auto& s : specs)
            if (s.empty()) fail ("vocal-chain spec missing");
        return specs;
    }

    std::string source() const
    {
        std::ostringstream o;
        o << "// Generated by torvelin_preset_generator (presets/factory/generator); do not edit by hand.\n"
             "// Regenerate with: build/presets/factory/generator/torvelin_preset_generator "
             "presets/factory/FactoryPresetTable.cpp\n\n"
             "#include \"presets/factory/FactoryPresets.h\"\n\n"
             "namespace torvelin::factory\n{\n\n"
             "const CubeRow cubeRows[numCubePresets] =\n{\n";
        for (int i = 0; i < numCubePresets; ++i)
        {
            std::string row = "    { \"" + moves[(size_t) i] + "\", " + std::to_string (intensity[(size_t) i]) + " },";
            row.resize (std::max<size_t> (row.size(), 36), ' ');
            o << row << " // " << i << "\n";
        }
        o << "};\n\nconst char* const vocalSpecs[numVocalPresets] =\n{\n";
        const auto specs = vocalChains();
        for (int k = 0; k < numVocalPresets; ++k)
            o << "    // " << (firstVocalPreset + k) << " " << presetNames[firstVocalPreset + k] << "\n"
              << "    \"" << specs[(size_t) k] << "\",\n";
        o << "};\n\n} // namespace torvelin::factory\n";
        return o.str();
    }
};

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT.cpp [SEED]\n", argv[0]);
        return 2;
    }
    const uint32_t seed = argc > 2 ? (uint32_t) std::strtoul (argv[2], nullptr, 0) : defaultSeed;

    Generator g (seed);
    g.setUp();
    g.assignLengths();
    g.assignIntensities();
    g.choosePairs();
    g.chooseRStarts();
    g.fillAll();
    g.verify();

    std::ofstream out (argv[1], std::ios::binary);
    out << g.source();
    if (! out)
    {
        std::fprintf (stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    std::fprintf (stderr, "wrote %s (seed 0x%X)\n", argv[1], seed);
    return 0;
}
