#pragma once

// The section designs that tests/EqDesignBitExactTests.cpp holds to their recording
// (tests/references/EqDesignBitExact.bits): millions of bands drawn from fixed seeds, of every
// type, slope and EQ model over rates, corners, Q and gains (tiny and zero gains among them), fresh
// and through kept search grids as the dynamic corrections and the zero-latency path keep them.
// `Design` gives the designs (the product's in the tests): plan (band, model, rate, hz, q, gain),
// planInto (list, ...), digitize (section, warp), digitizeInGrid (section, warp, k),
// matched (section, warp), matchedInGrid (section, warp, k), resetGrids(), digitizeInOneGrid
// (section, warp), matchedInOneGrid (section, warp), digitizeRemembering (section, warp,
// remembered), with k the section's index in the band (its kept grid). The draws depend on the
// numbers of sections, so a design that plans another count shows too.

#include "dsp/mix/EqDesign.h"

#include "support/BitRecord.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace torvelin::test::eqdesign
{
    using namespace torvelin::mix;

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

    inline void add (BitRecord& r, const Biquad& b)
    {
        for (double v : { b.b0, b.b1, b.b2, b.a1, b.a2 })
            r.add (v);
    }

    inline void add (BitRecord& r, const SectionList& list)
    {
        r.add ((int) list.count);
        for (int k = 0; k < list.count; ++k)
        {
            const auto& s = list.sections[(size_t) k];
            r.add ((int) s.kind);
            for (double v : { s.w0, s.q, s.a, s.gain })
                r.add (v);
        }
    }

    // Fresh designs: every section of every band, through the search and through each warp a band
    // can keep. Each band (an item) gives its sections, then for each section its design, its warp
    // and its design at a kept warp.
    template <typename Design>
    BitRecord randomBands (Design& design)
    {
        BandDraw draw (0x5eed0001);
        BitRecord r;
        for (int n = 0; n < 200000; ++n)
        {
            const auto band = draw.band();
            const int model = draw.integer (0, 4);
            const double rate = draw.rate(), hz = draw.corner (rate), q = draw.q(), gainDb = draw.gain();
            r.mark();
            const auto list = design.plan (band, model, rate, hz, q, gainDb);
            add (r, list);
            for (int k = 0; k < list.count; ++k)
            {
                const auto& s = list.sections[(size_t) k];
                float warp = 0.0f;
                add (r, design.digitize (s, warp));
                r.add (warp);
                add (r, design.matched (s, keptWarps[draw.integer (0, 4)]));
            }
        }
        return r;
    }

    // One list planned into again and again, as the dynamic corrections plan their bands, after
    // lists of every length and plans of unknown types: each band (an item) gives the list's
    // sections.
    template <typename Design>
    BitRecord plansIntoAKeptList (Design& design)
    {
        BandDraw draw (0x5eed0005);
        SectionList kept;
        BitRecord r;
        for (int n = 0; n < 200000; ++n)
        {
            auto band = draw.band();
            if (draw.integer (0, 99) == 0)
                band.type = draw.integer (0, 1) == 0 ? -1 : 10;
            const int model = draw.integer (0, 4);
            const double rate = draw.rate(), hz = draw.corner (rate), q = draw.q(), gainDb = draw.gain();
            r.mark();
            design.planInto (kept, band, model, rate, hz, q, gainDb);
            add (r, kept);
        }
        return r;
    }

    // Kept grids: bands whose gain moves as a detector moves it (steps around the 0.02 dB redesign
    // threshold, jumps, returns to exactly 0 dB and tiny gains), now and then at a new corner or Q or
    // of another type, each section digitized through the band's kept grid as the dynamic
    // corrections do and redesigned at its kept warp through the same grid as the zero-latency
    // path does. Each run (an item) gives, step after step, the sections and each one's design
    // (and warp, where it was digitized).
    template <typename Design>
    BitRecord keptGrids (Design& design)
    {
        BandDraw draw (0x5eed0002);
        BitRecord r;
        for (int run = 0; run < 1200; ++run)
        {
            auto band = draw.band();
            const bool dynamicTypes = draw.integer (0, 2) > 0;   // mostly the types a detector can move
            if (dynamicTypes)
                band.type = std::array<int, 4> { 0, 1, 2, 7 }[(size_t) draw.integer (0, 3)];
            int model = dynamicTypes ? (int) EqModel::clean : draw.integer (0, 4);
            double rate = draw.rate(), hz = draw.corner (rate), q = draw.q();
            double gainDb = draw.gain();

            design.resetGrids();
            std::array<float, maxSections> warps {};
            r.mark();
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
                const auto list = design.plan (band, model, rate, hz, q, gainDb);
                add (r, list);
                const bool gainOnly = draw.integer (0, 3) == 0;
                for (int k = 0; k < list.count; ++k)
                {
                    const auto& s = list.sections[(size_t) k];
                    if (gainOnly)
                    {
                        // The zero-latency path's gain-only redesign at the kept warp.
                        add (r, design.matchedInGrid (s, warps[(size_t) k], k));
                    }
                    else
                    {
                        float warp = 0.0f;
                        add (r, design.digitizeInGrid (s, warp, k));
                        r.add (warp);
                        warps[(size_t) k] = warp;
                    }
                }
            }
        }
        return r;
    }

    // One grid thrown between corners and kinds: each section (an item) gives its design, its warp
    // and its design at a kept warp.
    template <typename Design>
    BitRecord oneGrid (Design& design)
    {
        BandDraw draw (0x5eed0003);
        BitRecord r;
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
            r.mark();
            float warp = 0.0f;
            add (r, design.digitizeInOneGrid (s, warp));
            r.add (warp);
            add (r, design.matchedInOneGrid (s, keptWarps[draw.integer (0, 4)]));
        }
        return r;
    }

    // The candidate a grid remembers from its last search, whatever it is (any candidate, or a
    // figure out of range): sections above a fifth of Nyquist, where the search runs, at gains
    // that part the candidates plainly and at tiny ones that leave them within a hair of each
    // other. Each section (an item) gives, for each remembered candidate, the design and the warp.
    inline constexpr int rememberedCandidates[] = { -3, 0, 1, 2, 3, 4, 77 };

    template <typename Design>
    BitRecord rememberedCandidate (Design& design)
    {
        BandDraw draw (0x5eed0004);
        BitRecord r;
        for (int n = 0; n < 40000; ++n)
        {
            AnalogSection s;
            s.kind = std::array<int, 8> { SectionKind::lowPass2, SectionKind::highPass2, SectionKind::peak, SectionKind::lowShelf2,
                                          SectionKind::highShelf2, SectionKind::notch, SectionKind::bandPass, SectionKind::peak }[(size_t) draw.integer (0, 7)];
            s.w0 = draw.uniform (0.2 * 3.14159265358979323846, 3.2);
            s.q = draw.q();
            s.a = std::pow (10.0, draw.gain() / 40.0);
            r.mark();
            for (const int remembered : rememberedCandidates)
            {
                float warp = 0.0f;
                add (r, design.digitizeRemembering (s, warp, remembered));
                r.add (warp);
            }
        }
        return r;
    }
} // namespace torvelin::test::eqdesign
