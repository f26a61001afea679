// The equaliser's section designs held bit for bit against the code before their second round of
// speed work (tests/support/ReferenceEqDesign.*): millions of random bands of every type, slope and
// EQ model over rates, corners, Q and gains (tiny and zero gains among them), fresh and through kept
// search grids as the dynamic corrections and the zero-latency path keep them, must give the same
// sections, the same warps and the same coefficients to the last bit.

#include "dsp/mix/EqDesign.h"
#include "support/ReferenceEqDesign.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace torvelin::mix;
namespace reference = torvelin::test::reference;

namespace
{
    uint64_t bitsOf (double v)
    {
        uint64_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    }

    ::testing::AssertionResult sameBits (const Biquad& now, const Biquad& before)
    {
        const double n[] = { now.b0, now.b1, now.b2, now.a1, now.a2 };
        const double b[] = { before.b0, before.b1, before.b2, before.a1, before.a2 };
        for (int i = 0; i < 5; ++i)
            if (bitsOf (n[i]) != bitsOf (b[i]))
                return ::testing::AssertionFailure() << "coefficient " << i << " is " << n[i] << ", was " << b[i];
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult sameSections (const SectionList& now, const SectionList& before)
    {
        if (now.count != before.count)
            return ::testing::AssertionFailure() << now.count << " sections, were " << before.count;
        for (int k = 0; k < now.count; ++k)
        {
            const auto& n = now.sections[(size_t) k];
            const auto& b = before.sections[(size_t) k];
            if (n.kind != b.kind || bitsOf (n.w0) != bitsOf (b.w0) || bitsOf (n.q) != bitsOf (b.q)
                || bitsOf (n.a) != bitsOf (b.a) || bitsOf (n.gain) != bitsOf (b.gain))
                return ::testing::AssertionFailure() << "section " << k << " differs";
        }
        return ::testing::AssertionSuccess();
    }

    // Random bands over everything a band, a preset or a host can set, a little beyond the ranges
    // planBandSections clamps to.
    struct BandDraw
    {
        std::mt19937_64 random;

        explicit BandDraw (uint64_t seed) : random (seed) {}

        double uniform (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (random); }
        double logUniform (double lo, double hi) { return std::exp (uniform (std::log (lo), std::log (hi))); }
        int integer (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); }

        double rate()
        {
            static constexpr double common[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
            return integer (0, 3) == 0 ? uniform (8000.0, 384000.0) : common[integer (0, 5)];
        }

        // Corners near Nyquist and the search's 0.2 pi border are drawn often: that is where the
        // warp search and the bilinear designs take over.
        double corner (double rate)
        {
            switch (integer (0, 3))
            {
                case 0:  return uniform (0.08, 0.5) * rate;
                case 1:  return rate * (0.1 + uniform (-1.0e-6, 1.0e-6));
                case 2:  return rate * (0.15 + uniform (-1.0e-6, 1.0e-6));
                default: return logUniform (5.0, 40000.0);
            }
        }

        double q() { return integer (0, 9) == 0 ? (integer (0, 1) == 0 ? 0.025 : 40.0) : logUniform (0.01, 50.0); }

        // Gains of every size: large, ordinary, the 0.02 dB steps of a dynamic band, tiny and zero.
        double gain()
        {
            const double sign = integer (0, 1) == 0 ? -1.0 : 1.0;
            switch (integer (0, 5))
            {
                case 0:  return uniform (-36.0, 36.0);
                case 1:  return uniform (-6.0, 6.0);
                case 2:  return sign * logUniform (1.0e-12, 1.0e-2);
                case 3:  return 0.0;
                case 4:  return sign * 0.02 * integer (0, 300);
                default: return sign * logUniform (1.0e-3, 60.0);
            }
        }

        EqBand band()
        {
            EqBand b;
            b.on = true;
            b.type = integer (0, 9);
            b.slope = integer (0, 8);
            return b;
        }
    };

    constexpr double keptWarps[] = { 1.0, 0.85, 0.7, 0.55, 1.15 };
}

// Fresh designs: every section of every random band, through the search and through each warp a
// band can keep.
TEST (EqDesignBitExact, RandomBandsDesignBitForBit)
{
    BandDraw draw (0x5eed0001);
    int designs = 0, searched = 0, otherWarps = 0;
    for (int n = 0; n < 200000; ++n)
    {
        const auto band = draw.band();
        const int model = draw.integer (0, 4);
        const double rate = draw.rate(), hz = draw.corner (rate), q = draw.q(), gainDb = draw.gain();
        SCOPED_TRACE (testing::Message() << "type " << band.type << " slope " << band.slope << " model " << model << " at "
                                         << hz << " Hz, Q " << q << ", " << gainDb << " dB, " << rate << " Hz");

        const auto list = planBandSections (band, model, rate, hz, q, gainDb);
        ASSERT_TRUE (sameSections (list, reference::planBandSections (band, model, rate, hz, q, gainDb)));
        for (int k = 0; k < list.count; ++k)
        {
            const auto& s = list.sections[(size_t) k];
            float warp = 0.0f, before = 0.0f;
            const auto now = digitizeSection (s, warp);
            ASSERT_TRUE (sameBits (now, reference::digitizeSection (s, before))) << "section " << k;
            ASSERT_EQ (warp, before) << "section " << k;
            ++designs;
            searched += s.w0 >= 0.2 * 3.14159265358979323846 ? 1 : 0;
            otherWarps += warp != 1.0f ? 1 : 0;

            const double kept = keptWarps[draw.integer (0, 4)];
            ASSERT_TRUE (sameBits (designMatched (s, kept), reference::designMatched (s, kept))) << "section " << k << " at warp " << kept;
            ++designs;
        }
    }
    EXPECT_GT (designs, 1000000);
    EXPECT_GT (searched, designs / 20);   // the draw reaches the warp search often
    EXPECT_GT (otherWarps, searched / 20); // and the search its other warps
}

// One list planned into again and again, as the dynamic corrections plan their bands: after lists of
// every length (the cuts' and the flat tilt's long ones among them) and plans of unknown types, each
// plan gives the sections a fresh list gets, and leaves the entries past its count as they were.
TEST (EqDesignBitExact, PlansIntoAKeptListAsIntoAFreshOne)
{
    BandDraw draw (0x5eed0005);
    SectionList kept;
    int longBefore = 0;
    for (int n = 0; n < 200000; ++n)
    {
        auto band = draw.band();
        if (draw.integer (0, 99) == 0)
            band.type = draw.integer (0, 1) == 0 ? -1 : 10;
        const int model = draw.integer (0, 4);
        const double rate = draw.rate(), hz = draw.corner (rate), q = draw.q(), gainDb = draw.gain();
        SCOPED_TRACE (testing::Message() << "type " << band.type << " slope " << band.slope << " model " << model << " at "
                                         << hz << " Hz, Q " << q << ", " << gainDb << " dB, " << rate << " Hz");

        const SectionList before = kept;
        planBandSections (kept, band, model, rate, hz, q, gainDb);
        ASSERT_TRUE (sameSections (kept, reference::planBandSections (band, model, rate, hz, q, gainDb)));
        ASSERT_TRUE (sameSections (kept, planBandSections (band, model, rate, hz, q, gainDb)));
        for (int k = kept.count; k < maxSections; ++k)
        {
            const auto& now = kept.sections[(size_t) k];
            const auto& was = before.sections[(size_t) k];
            ASSERT_TRUE (now.kind == was.kind && bitsOf (now.w0) == bitsOf (was.w0) && bitsOf (now.q) == bitsOf (was.q)
                         && bitsOf (now.a) == bitsOf (was.a) && bitsOf (now.gain) == bitsOf (was.gain)) << "entry " << k;
        }
        longBefore += before.count > kept.count ? 1 : 0;
    }
    EXPECT_GT (longBefore, 20000);   // shorter plans over longer ones are common
}

// Kept grids: bands whose gain moves as a detector moves it (steps around the 0.02 dB redesign
// threshold, jumps, returns to exactly 0 dB and tiny gains), now and then at a new corner or Q or of
// another type, each section digitized through the band's kept grid as the dynamic corrections do
// and redesigned at its kept warp through the same grid as the zero-latency path does.
TEST (EqDesignBitExact, KeptGridsFollowMovingGainsBitForBit)
{
    BandDraw draw (0x5eed0002);
    int designs = 0;
    for (int run = 0; run < 1200; ++run)
    {
        auto band = draw.band();
        const bool dynamicTypes = draw.integer (0, 2) > 0;   // mostly the types a detector can move
        if (dynamicTypes)
            band.type = std::array<int, 4> { 0, 1, 2, 7 }[(size_t) draw.integer (0, 3)];
        int model = dynamicTypes ? (int) EqModel::clean : draw.integer (0, 4);
        double rate = draw.rate(), hz = draw.corner (rate), q = draw.q();
        double gainDb = draw.gain();

        std::array<WarpSearchGrid, maxSections> grids {};
        std::array<reference::WarpSearchGrid, maxSections> referenceGrids {};
        std::array<float, maxSections> warps {};

        for (int step = 0; step < 300; ++step)
        {
            switch (draw.integer (0, 59))
            {
                case 0:  hz = draw.corner (rate); break;
                case 1:  q = draw.q(); break;
                case 2:  gainDb = 0.0; break;
                case 3:  gainDb = draw.gain(); break;
                case 4:  band.type = draw.integer (0, 9); break;
                case 5:  model = draw.integer (0, 4); break;
                case 6:  rate = draw.rate(); break;
                default: gainDb += draw.uniform (-0.4, 0.4) * (draw.integer (0, 3) == 0 ? 0.05 : 1.0); break;
            }
            SCOPED_TRACE (testing::Message() << "run " << run << " step " << step << ": type " << band.type << " slope " << band.slope
                                             << " model " << model << " at " << hz << " Hz, Q " << q << ", " << gainDb << " dB, "
                                             << rate << " Hz");

            const auto list = planBandSections (band, model, rate, hz, q, gainDb);
            ASSERT_TRUE (sameSections (list, reference::planBandSections (band, model, rate, hz, q, gainDb)));
            const bool gainOnly = draw.integer (0, 3) == 0;
            for (int k = 0; k < list.count; ++k)
            {
                const auto& s = list.sections[(size_t) k];
                if (gainOnly)
                {
                    // The zero-latency path's gain-only redesign at the kept warp.
                    ASSERT_TRUE (sameBits (designMatched (s, warps[(size_t) k], grids[(size_t) k]),
                                           reference::designMatched (s, warps[(size_t) k], referenceGrids[(size_t) k])))
                        << "section " << k;
                }
                else
                {
                    float warp = 0.0f, before = 0.0f;
                    const auto now = digitizeSection (s, warp, grids[(size_t) k]);
                    ASSERT_TRUE (sameBits (now, reference::digitizeSection (s, before, referenceGrids[(size_t) k]))) << "section " << k;
                    ASSERT_EQ (warp, before) << "section " << k;
                    warps[(size_t) k] = warp;
                }
                ++designs;
            }
        }
    }
    EXPECT_GT (designs, 300000);
}

// One grid thrown between corners and kinds (a grid a band keeps for its first section meets another
// section kind at the same corner when the band changes type): every design still comes out as a
// fresh one.
TEST (EqDesignBitExact, OneGridOverManyCornersAndKinds)
{
    BandDraw draw (0x5eed0003);
    WarpSearchGrid grid;
    int designs = 0;
    std::vector<AnalogSection> recent;
    for (int n = 0; n < 200000; ++n)
    {
        AnalogSection s;
        if (! recent.empty() && draw.integer (0, 2) == 0)
        {
            s = recent[(size_t) draw.integer (0, (int) recent.size() - 1)];
            s.kind = draw.integer (0, 11);
            s.a = std::pow (10.0, draw.gain() / 40.0);
        }
        else
        {
            s.kind = draw.integer (0, 11);
            s.w0 = draw.integer (0, 1) == 0 ? draw.uniform (0.5, 3.2) : draw.logUniform (1.0e-4, 3.2);
            s.q = draw.q();
            s.a = std::pow (10.0, draw.gain() / 40.0);
            s.gain = draw.integer (0, 3) == 0 ? draw.logUniform (0.1, 10.0) : 1.0;
            recent.push_back (s);
            if (recent.size() > 8)
                recent.erase (recent.begin());
        }
        SCOPED_TRACE (testing::Message() << "kind " << s.kind << " w0 " << s.w0 << " q " << s.q << " a " << s.a << " gain " << s.gain);

        float warp = 0.0f, before = 0.0f;
        ASSERT_TRUE (sameBits (digitizeSection (s, warp, grid), reference::digitizeSection (s, before)));
        ASSERT_EQ (warp, before);
        const double kept = keptWarps[draw.integer (0, 4)];
        ASSERT_TRUE (sameBits (designMatched (s, kept, grid), reference::designMatched (s, kept)));
        designs += 2;
    }
    EXPECT_GT (designs, 300000);
}

// The grid remembers the candidate the last search kept and checks it first; whatever it remembers
// (any candidate, or a figure out of range), the search keeps the warp and the coefficients it
// always kept. Sections above a fifth of Nyquist, where the search runs, at gains that part the
// candidates plainly and at tiny ones that leave them within a hair of each other.
TEST (EqDesignBitExact, TheRememberedCandidateNeverDecides)
{
    BandDraw draw (0x5eed0004);
    for (int n = 0; n < 40000; ++n)
    {
        AnalogSection s;
        s.kind = std::array<int, 8> { SectionKind::lowPass2, SectionKind::highPass2, SectionKind::peak, SectionKind::lowShelf2,
                                      SectionKind::highShelf2, SectionKind::notch, SectionKind::bandPass, SectionKind::peak }[(size_t) draw.integer (0, 7)];
        s.w0 = draw.uniform (0.2 * 3.14159265358979323846, 3.2);
        s.q = draw.q();
        s.a = std::pow (10.0, draw.gain() / 40.0);
        SCOPED_TRACE (testing::Message() << "kind " << s.kind << " w0 " << s.w0 << " q " << s.q << " a " << s.a);

        float before = 0.0f;
        const auto expected = reference::digitizeSection (s, before);
        for (const int remembered : { -3, 0, 1, 2, 3, 4, 77 })
        {
            WarpSearchGrid grid;
            grid.lastBest = remembered;
            float warp = 0.0f;
            ASSERT_TRUE (sameBits (digitizeSection (s, warp, grid), expected)) << "remembering " << remembered;
            ASSERT_EQ (warp, before) << "remembering " << remembered;
        }
    }
}
