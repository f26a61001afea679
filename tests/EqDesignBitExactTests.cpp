// The equaliser's section designs held bit for bit against the recording the code before their
// second round of speed work made (tests/references/EqDesignBitExact.bits, the Windows build's in
// tests/references/windows/; the draws are in tests/references/EqDesignScenarios.h): millions of
// bands drawn from fixed seeds, of every type, slope and EQ model over rates, corners, Q and gains
// (tiny and zero gains among them), fresh and through kept search grids as the dynamic corrections
// and the zero-latency path keep them, must give the same sections, the same warps and the same
// coefficients to the last bit.

#include "dsp/mix/EqDesign.h"

#include "references/EqDesignScenarios.h"
#include "references/Recordings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

using namespace torvelin::mix;
using namespace torvelin::test::eqdesign;

namespace
{
    const torvelin::test::BitRecordings& recorded()
    {
        static const auto r = torvelin::test::recordings ("EqDesignBitExact");
        return r;
    }

    uint64_t bitsOf (double v)
    {
        uint64_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    }

    bool sameSection (const AnalogSection& n, const AnalogSection& b)
    {
        return n.kind == b.kind && bitsOf (n.w0) == bitsOf (b.w0) && bitsOf (n.q) == bitsOf (b.q) && bitsOf (n.a) == bitsOf (b.a)
            && bitsOf (n.gain) == bitsOf (b.gain);
    }

    // The product's designs, counting what the draws reach.
    struct ProductDesign
    {
        int designs = 0, searched = 0, otherWarps = 0, longBefore = 0;
        bool failed = false;
        std::array<WarpSearchGrid, maxSections> grids {};
        WarpSearchGrid oneGrid;

        SectionList plan (const EqBand& band, int model, double rate, double hz, double q, double gainDb)
        {
            return planBandSections (band, model, rate, hz, q, gainDb);
        }

        // A plan into a kept list gives the sections a fresh list gets, and leaves the entries past
        // its count as they were.
        void planInto (SectionList& kept, const EqBand& band, int model, double rate, double hz, double q, double gainDb)
        {
            const SectionList before = kept;
            planBandSections (kept, band, model, rate, hz, q, gainDb);
            const auto fresh = planBandSections (band, model, rate, hz, q, gainDb);
            bool same = fresh.count == kept.count;
            for (int k = 0; same && k < kept.count; ++k)
                same = sameSection (kept.sections[(size_t) k], fresh.sections[(size_t) k]);
            int changedEntry = -1;
            for (int k = kept.count; k < maxSections && changedEntry < 0; ++k)
                if (! sameSection (kept.sections[(size_t) k], before.sections[(size_t) k]))
                    changedEntry = k;
            // The first band that breaks either is told, once.
            if ((! same || changedEntry >= 0) && ! failed)
            {
                failed = true;
                ADD_FAILURE() << "band " << band.type << " slope " << band.slope << " model " << model << " at " << hz << " Hz, Q "
                              << q << ", " << gainDb << " dB, " << rate << " Hz: "
                              << (! same ? "a kept list planned into differs from a fresh one"
                                         : "entry " + std::to_string (changedEntry) + " past the count changed");
            }
            longBefore += before.count > kept.count ? 1 : 0;
        }

        Biquad digitize (const AnalogSection& s, float& warp)
        {
            const auto b = digitizeSection (s, warp);
            designs += 2;   // with the design at a kept warp that follows
            searched += s.w0 >= 0.2 * 3.14159265358979323846 ? 1 : 0;
            otherWarps += warp != 1.0f ? 1 : 0;
            return b;
        }

        Biquad matched (const AnalogSection& s, double warp) { return designMatched (s, warp); }

        void resetGrids() { grids = {}; }
        Biquad digitizeInGrid (const AnalogSection& s, float& warp, int k) { ++designs; return digitizeSection (s, warp, grids[(size_t) k]); }
        Biquad matchedInGrid (const AnalogSection& s, double warp, int k) { ++designs; return designMatched (s, warp, grids[(size_t) k]); }

        Biquad digitizeInOneGrid (const AnalogSection& s, float& warp) { designs += 2; return digitizeSection (s, warp, oneGrid); }
        Biquad matchedInOneGrid (const AnalogSection& s, double warp) { return designMatched (s, warp, oneGrid); }

        Biquad digitizeRemembering (const AnalogSection& s, float& warp, int remembered)
        {
            WarpSearchGrid grid;
            grid.lastBest = remembered;
            return digitizeSection (s, warp, grid);
        }
    };
}

// Fresh designs: every section of every band, through the search and through each warp a band can
// keep.
TEST (EqDesignBitExact, RandomBandsDesignBitForBit)
{
    TORVELIN_SKIP_UNLESS_RECORDED_MATHS();
    ProductDesign design;
    auto now = randomBands (design);
    EXPECT_EQ (recorded().differenceFrom ("random bands", now), "") << "(the item is the band drawn)";
    EXPECT_GT (design.designs, 1000000);
    EXPECT_GT (design.searched, design.designs / 20);   // the draw reaches the warp search often
    EXPECT_GT (design.otherWarps, design.searched / 20);    // and the search its other warps
}

// One list planned into again and again, as the dynamic corrections plan their bands: after lists of
// every length (the cuts' and the flat tilt's long ones among them) and plans of unknown types, each
// plan gives the sections a fresh list gets, and leaves the entries past its count as they were.
TEST (EqDesignBitExact, PlansIntoAKeptListAsIntoAFreshOne)
{
    TORVELIN_SKIP_UNLESS_RECORDED_MATHS();
    ProductDesign design;
    auto now = plansIntoAKeptList (design);
    EXPECT_EQ (recorded().differenceFrom ("planned into a kept list", now), "") << "(the item is the band drawn)";
    EXPECT_GT (design.longBefore, 20000);   // shorter plans over longer ones are common
}

// Kept grids: bands whose gain moves as a detector moves it, each section digitized through the
// band's kept grid as the dynamic corrections do and redesigned at its kept warp through the same
// grid as the zero-latency path does.
TEST (EqDesignBitExact, KeptGridsFollowMovingGainsBitForBit)
{
    TORVELIN_SKIP_UNLESS_RECORDED_MATHS();
    ProductDesign design;
    auto now = keptGrids (design);
    EXPECT_EQ (recorded().differenceFrom ("kept grids", now), "") << "(the item is the run)";
    EXPECT_GT (design.designs, 300000);
}

// One grid thrown between corners and kinds (a grid a band keeps for its first section meets another
// section kind at the same corner when the band changes type): every design still comes out as a
// fresh one.
TEST (EqDesignBitExact, OneGridOverManyCornersAndKinds)
{
    TORVELIN_SKIP_UNLESS_RECORDED_MATHS();
    ProductDesign design;
    auto now = oneGrid (design);
    EXPECT_EQ (recorded().differenceFrom ("one grid", now), "") << "(the item is the section drawn)";
    EXPECT_GT (design.designs, 300000);
}

// The grid remembers the candidate the last search kept and checks it first; whatever it remembers
// (any candidate, or a figure out of range), the search keeps the warp and the coefficients it
// always kept.
TEST (EqDesignBitExact, TheRememberedCandidateNeverDecides)
{
    TORVELIN_SKIP_UNLESS_RECORDED_MATHS();
    ProductDesign design;
    auto now = rememberedCandidate (design);
    EXPECT_EQ (recorded().differenceFrom ("remembered candidate", now), "") << "(the item is the section drawn)";
}
