/*
 * Sorts presets into display sections and ranks them by how alike they are. A preset's moves are
 * replayed on a cube, the effect slots that this switches on become a bit set, and two presets are
 * compared by the bits they share plus mode, category and intensity. rankMoreLikeThis measures
 * against one preset and rankForYou against several seeds; both pass their scores to bestIndices.
 * Results are positions in the vector passed in, so they hold only while its order does. The bit
 * sets are kept in one static cache without a lock, so calls must not overlap.
 */
#include "userfiles/SoundGroups.h"

#include "editor/theme/ThemePalette.h"
#include "processor/SoundMapper.h"
#include "userfiles/LikesAndHistory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace torvelin
{

// A row's position is its group number. Moving a row means changing the numbers in bestOfTable and
// the fixed index 6 for VOCALS in the preset menu as well.
const SoundGroup soundGroupTable[numSoundGroups] = {
    { "LO-FI + VINTAGE", 0xffd9a441 },
    { "MOVEMENT", 0xff3fb6c9 },
    { "SPACE + ECHO", 0xff7b6cf0 },
    { "GLITCH + CHOPS", 0xffe3264f },
    { "DRUMS", 0xffef7b2d },
    { "808 + BASS", 0xff2fb35a },
    { "VOCALS", 0xffe85fb0 },
    { "GUITAR + KEYS", 0xff9bc53d },
};

// Rows of a group must stay together: the menu starts a new header whenever the group changes from
// one entry to the next. Names are matched exactly, including case.
const BestOfRow bestOfTable[numBestOfRows] = {
    { "Cubie Tape", 0 }, { "Thrift Cube", 0 }, { "Basement Corner", 0 }, { "VHS Flip", 0 },
    { "VHS Perm", 0 }, { "Wobbly Turn", 0 }, { "Attic Slice", 0 }, { "Basement Turn", 0 },
    { "Faded Inspect", 0 }, { "Vintage Flip", 0 }, { "Dusty Fingertrick", 0 }, { "VHS Parity", 0 },

    { "Chopped Core", 1 }, { "Trembling Twist", 1 }, { "Blurred OLL", 1 }, { "Approaching Cross", 1 },
    { "Racing Block", 1 }, { "Sliding Setup", 1 }, { "Bouncing F2L", 1 }, { "Pacing Algo", 1 },
    { "Phased Block", 1 }, { "Watery Sune", 1 }, { "Marching Setup", 1 }, { "Melting Flip", 1 },

    { "Slap Center", 2 }, { "Glassy Cross", 2 }, { "Mirror Face", 2 }, { "Canyon Turn", 2 },
    { "Dub OLL", 2 }, { "Ping Slice", 2 }, { "Ping Pong Perm", 2 }, { "Abyss Slice", 2 },
    { "Black Lookahead", 2 }, { "Resonant Twist", 2 }, { "Memo Grip", 2 }, { "Slap OLL", 2 },

    { "Stuttered Center", 3 }, { "Closing Pair", 3 }, { "Stepped Algo", 3 }, { "Diced PLL", 3 },
    { "Looped Cubie", 3 }, { "Repeated Slice", 3 }, { "Stop Turn", 3 }, { "Cut Pattern", 3 },
    { "Glitched Pattern", 3 }, { "Pause Inspect", 3 }, { "Rewound Checker", 3 }, { "Crash Niklas", 3 },

    { "Big Snare PLL", 4 }, { "Power PLL", 4 }, { "Hard Hitting Center", 4 }, { "Ducked Turn", 4 },
    { "Breathing Layer", 4 }, { "Stadium Sune", 4 }, { "Air Algo", 4 }, { "Brickwall Face", 4 },
    { "Smacked Axis", 4 }, { "Smacked Cubie", 4 }, { "Thumping Cross", 4 }, { "Fat OLL", 4 },

    // The last row is the GOOD FOR MIDS preset with the moves "11 15 12 5 0 17 6 3".
    { "Dirty Layer", 5 }, { "Gritty Cubie", 5 }, { "Earthquake Twist", 5 }, { "Burnt Turn", 5 },
    { "Fat Corner", 5 }, { "Grind Kit", 5 }, { "Low End Cubie", 5 }, { "Low End Edge", 5 },
    { "Heavy F2L", 5 }, { "Overdriven Flip", 5 }, { "Warp Spin", 5 }, { "Brovid OLL", 5 },

    // The first ten name vocal chains of the user's vocal bank, which the factory table does not hold.
    { "CRISP TUNE HARD", 6 }, { "DISTORTED TUNE LIGHT GRIT", 6 }, { "WARBLE SMOOTH", 6 },
    { "ASTRO LUSH", 6 }, { "MELODIC DOUBLE WIDE", 6 }, { "TAG THROWS DOTTED", 6 },
    { "SLIME CLEAN PRO", 6 }, { "RAGE AIRY", 6 }, { "PLUGG AIRY BRIGHT", 6 }, { "DARK TRAP SMOOTH", 6 },
    { "Pitched Layer", 6 }, { "Choir Turn", 6 }, { "Harmonized PLL", 6 }, { "Thirds Flip", 6 },
    { "Hazy Flip", 6 }, { "Machine Cross", 6 },

    { "Buzz Niklas", 7 }, { "Bitrate Cube", 7 }, { "Crystal Setup", 7 }, { "Glitch Inspect", 7 },
    { "Warp Pair", 7 }, { "Digital PLL", 7 }, { "Fracture Core", 7 }, { "Warp Axis", 7 },
};

// The pack is tested first, so a pack preset goes to the packs section even when its category
// belongs to a sound group. A category without a group falls to the user's section.
int sectionGroupOf (const PresetData& preset)
{
    if (preset.pack > 0)
        return packsSectionGroup;
    const int group = categoryGroup (preset.category);
    return group < 0 ? myPresetsSectionGroup : group;
}

juce::String sectionGroupName (int group)
{
    if (group >= 0 && group < numSoundGroups)
        return soundGroupTable[group].name;
    if (group == packsSectionGroup)
        return "PACKS";
    if (group == myPresetsSectionGroup)
        return "MY PRESETS + FOLDERS";
    // Any other number gives an empty name rather than an error.
    return {};
}

// The table colours are fixed, while the others are read from the current palette on each call, so
// a caller that stores one keeps the old theme's colour.
juce::Colour sectionGroupColour (int group)
{
    if (group >= 0 && group < numSoundGroups)
        return juce::Colour (soundGroupTable[group].argb);
    if (group == packsSectionGroup)
        return currentPalette.accent3;
    if (group == forYouSectionGroup)
        return currentPalette.accent;
    return currentPalette.dimText;
}

std::unordered_map<juce::String, int> firstIndexOfNames (const std::vector<PresetData>& presets)
{
    std::unordered_map<juce::String, int> firstOfName;
    firstOfName.reserve (presets.size());
    for (int i = 0; i < (int) presets.size(); ++i)
        firstOfName.emplace (presets[(size_t) i].name, i); // keeps the first of each name
    return firstOfName;
}

// The result follows the table's order, not the list's, and rows whose preset is absent are
// skipped, so it can be shorter than the table or empty.
std::vector<BestOfEntry> findBestOf (const std::vector<PresetData>& presets)
{
    const auto firstOfName = firstIndexOfNames (presets);

    std::vector<BestOfEntry> found;
    for (const auto& row : bestOfTable)
    {
        const auto it = firstOfName.find (juce::String (row.name));
        if (it != firstOfName.end())
            found.push_back ({ it->second, row.group });
    }
    return found;
}

namespace
{
    int bitCount (uint64_t bits) noexcept
    {
        // Each round clears the lowest set bit, so the loop runs once per set bit: 10100 becomes
        // 10000, then 0, which counts 2.
        int n = 0;
        for (; bits != 0; bits &= bits - 1)
            ++n;
        return n;
    }

    uint64_t fingerprintOfPosition (int fxMode, const juce::String& moves)
    {
        // The replay of TorvelinProcessor::rebuildCubeFromMoves: a token that is no number reads as
        // 0, and moveFromIndex makes a move of any index.
        CubeState cube;
        // Two spaces in a row yield an empty token. Without the test it would read as 0 and turn
        // the cube by a move that the text does not contain.
        for (const auto& token : juce::StringArray::fromTokens (moves, " ", ""))
            if (token.isNotEmpty())
                cube.applyMove (moveFromIndex (token.getIntValue()));

        uint64_t bits = 0;
        // This mode uses its own mapper and bits from 20 up, and returns before the other two
        // mappers run.
        if (fxMode == fxMoreFx)
        {
            const auto more = mapMoreFx (cube);
            for (int i = 0; i < numMoreFxSlots; ++i)
                if (more.slots[i].on)
                    bits |= uint64_t (1) << (20 + i);
            return bits;
        }

        const auto cubeFx = mapCubeFx (cube);
        const auto postFx = mapPostFx (cube, fxMode);
        // A cube slot counts only if the mode lets it through, except in chaos mode, where being
        // on is enough. Cube slots start at bit 0 and post slots at bit 10, so slot 2 of each sets
        // bit 2 and bit 12.
        for (int i = 0; i < numCubeFxSlots; ++i)
            if (cubeFx.slots[i].on && (fxMode == fxChaos || postFx.cubeSlotAllowed[i]))
                bits |= uint64_t (1) << i;
        for (int j = 0; j < numPostFxSlots; ++j)
            if (postFx.on[j])
                bits |= uint64_t (1) << (10 + j);
        return bits;
    }

    // Shared bits divided by all bits lit in either preset, with small bonuses and a penalty for
    // distance in intensity. With bits 0111 and 0110, 2 of 3 are shared, giving 0.667; the same
    // mode and category add 0.25, and intensities 40 apart take off 0.1, which makes about 0.817.
    // The result can reach 1.25 and can also fall below zero.
    float similarityOf (const PresetData& a, uint64_t fa, const PresetData& b, uint64_t fb)
    {
        const int lit = bitCount (fa | fb);
        // Two presets with no bits lit would divide by zero, so their overlap counts as 0.
        float score = lit < 1 ? 0.0f : (float) bitCount (fa & fb) / (float) lit;
        if (a.fxMode == b.fxMode)
            score += 0.15f;
        if (a.category == b.category)
            score += 0.1f;
        return score - std::abs (a.intensity - b.intensity) / 400.0f;
    }

    struct Scored
    {
        // NaN is allowed here; bestIndices replaces it before sorting.
        float score;
        int index;
    };

    // Best first; equal scores keep list order, and a NaN score (a record with a NaN intensity)
    // counts as the lowest so the order stays well defined.
    std::vector<int> bestIndices (std::vector<Scored> scored, int count)
    {
        for (auto& s : scored)
            if (std::isnan (s.score))
                s.score = -std::numeric_limits<float>::infinity();

        // Fewer scores than asked for give a shorter result. Only the first n places are put in
        // order, and since a partial sort is not stable, the comparison itself has to settle equal
        // scores by index.
        const auto n = std::min (scored.size(), (size_t) count);
        std::partial_sort (scored.begin(), scored.begin() + (std::ptrdiff_t) n, scored.end(),
                           [] (const Scored& x, const Scored& y)
                           { return x.score != y.score ? x.score > y.score : x.index < y.index; });

        std::vector<int> indices;
        indices.reserve (n);
        for (size_t i = 0; i < n; ++i)
            indices.push_back (scored[i].index);
        return indices;
    }

    // Keyed by what the fingerprint is made of, per FX mode. It only grows with the distinct
    // positions seen, a few thousand at most.
    using FingerprintCache = std::array<std::unordered_map<juce::String, uint64_t>, numFxModes>;

    FingerprintCache& fingerprintCache()
    {
        static FingerprintCache cache;
        return cache;
    }

    // Vocal chains have an empty fingerprint, so overlap says nothing about them. Neither they nor
    // pack presets are suggested, though a vocal chain may still be the reference in
    // rankMoreLikeThis.
    bool isCandidateKind (const PresetData& p)
    {
        return p.fxMode != fxVocalChain && p.pack == 0;
    }
}

uint64_t presetFingerprint (const PresetData& preset)
{
    // The processor brings any FX mode into 0-8 when the preset loads.
    const int mode = juce::jlimit (0, (int) numFxModes - 1, preset.fxMode);
    if (mode == fxVocalChain)
        return 0;

    // One map per mode, because the same moves can light different slots in different modes. Name,
    // category and intensity play no part in the fingerprint, so changing them leaves an entry
    // valid.
    auto& forMode = fingerprintCache()[(size_t) mode];
    const auto it = forMode.find (preset.moves);
    if (it != forMode.end())
        return it->second;

    const auto bits = fingerprintOfPosition (mode, preset.moves);
    forMode.emplace (preset.moves, bits);
    return bits;
}

void clearFingerprintCacheForTesting()
{
    for (auto& forMode : fingerprintCache())
        forMode.clear();
}

float presetSimilarity (const PresetData& a, const PresetData& b)
{
    return similarityOf (a, presetFingerprint (a), b, presetFingerprint (b));
}

// An unknown name leaves found unset, while found with no indices means that the preset exists but
// nothing could be compared with it. Every preset bearing the reference's name is left out, not
// just the first.
MoreLikeThis rankMoreLikeThis (const std::vector<PresetData>& presets, const juce::String& referenceName)
{
    MoreLikeThis result;
    const auto ref = std::find_if (presets.begin(), presets.end(), [&] (const PresetData& p) { return p.name == referenceName; });
    if (ref == presets.end())
        return result;

    result.found = true;
    // Worked out once for the whole loop. For a vocal chain it is 0, so just category and
    // intensity tell the candidates apart.
    const auto refBits = presetFingerprint (*ref);

    std::vector<Scored> scored;
    scored.reserve (presets.size());
    for (int j = 0; j < (int) presets.size(); ++j)
    {
        const auto& p = presets[(size_t) j];
        if (p.name != referenceName && isCandidateKind (p))
            scored.push_back ({ similarityOf (*ref, refBits, p, presetFingerprint (p)), j });
    }

    result.indices = bestIndices (std::move (scored), maxMoreLikeThis);
    return result;
}

// Picks seeds from the kept and liked presets, then scores the remaining candidates by their two
// closest seeds. Presets that are loaded, liked, kept or skipped are not suggested again.
std::vector<int> rankForYou (const std::vector<PresetData>& presets, const juce::String& loadedName,
                             const juce::StringArray& likes, const juce::StringArray& kept,
                             const juce::StringArray& skipped)
{
    // Likes are stored and matched by the trimmed name; the history by the exact name.
    const auto firstOfName = firstIndexOfNames (presets);
    std::unordered_map<juce::String, int> firstOfLikeName;
    for (int i = 0; i < (int) presets.size(); ++i)
        firstOfLikeName.emplace (likeName (presets[(size_t) i].name), i);

    std::vector<int> seeds;
    const auto addSeeds = [&] (const juce::StringArray& names, const std::unordered_map<juce::String, int>& lookup, bool trimmed)
    {
        // Names are taken from the end of each list until the seed limit is reached. A vocal chain
        // or a name not in the list uses up no place.
        for (int i = names.size(); --i >= 0 && (int) seeds.size() < maxForYouSeeds;)
        {
            const auto it = lookup.find (trimmed ? likeName (names[i]) : names[i]);
            if (it != lookup.end() && presets[(size_t) it->second].fxMode != fxVocalChain)
                seeds.push_back (it->second);
        }
    };
    // Kept presets come first and likes fill what room is left. A preset in both lists becomes a
    // seed twice, so it can count as both the closest and the second closest.
    addSeeds (kept, firstOfName, false);
    addSeeds (likes, firstOfLikeName, true);
    // With no seeds every candidate would score 0 and the result would merely be the start of the
    // list, so nothing is returned.
    if (seeds.empty())
        return {};

    std::vector<uint64_t> seedBits;
    for (int s : seeds)
        seedBits.push_back (presetFingerprint (presets[(size_t) s]));

    std::unordered_set<juce::String> liked, history, seen;
    for (const auto& name : likes)
        liked.insert (likeName (name));
    for (const auto& name : kept)
        history.insert (name);
    for (const auto& name : skipped)
        history.insert (name);

    std::vector<Scored> scored;
    for (int j = 0; j < (int) presets.size(); ++j)
    {
        const auto& p = presets[(size_t) j];
        // The insert into seen comes last, so a preset refused by an earlier test does not block a
        // later namesake that passes.
        if (! isCandidateKind (p) || p.name == loadedName || liked.count (likeName (p.name)) != 0
            || history.count (p.name) != 0 || ! seen.insert (p.name).second)
            continue;

        const auto bits = presetFingerprint (p);
        // Both start at 0, so a negative similarity adds nothing, and a NaN fails both
        // comparisons. With a single seed the second stays 0.
        float best = 0.0f, second = 0.0f;
        for (size_t s = 0; s < seeds.size(); ++s)
        {
            const auto v = similarityOf (presets[(size_t) seeds[s]], seedBits[s], p, bits);
            if (v > best)
            {
                second = best;
                best = v;
            }
            else if (v > second)
            {
                second = v;
            }
        }
        // The second seed counts for about a third, which favours presets near two seeds: 0.8 and
        // 0.6 give 1.01, ahead of 0.9 and 0.1 with 0.935.
        scored.push_back ({ best + 0.35f * second, j });
    }

    return bestIndices (std::move (scored), maxForYou);
}

} // namespace torvelin
