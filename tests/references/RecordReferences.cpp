// Makes the recorded references of this folder from the earlier code the tests once ran beside
// the product (see README.md): build_dir/tests/references/torvelin_record_references <folder>.

#include "references/EqControlScenarios.h"
#include "references/EqDesignScenarios.h"
#include "references/FirProductsScenarios.h"
#include "references/GrainShifterScenarios.h"
#include "references/LevelFeedsScenarios.h"
#include "support/ControlBeforeBandEq.h"
#include "support/FirProductsBefore.h"
#include "support/ReferenceAutoLevel.h"
#include "support/ReferenceEqDesign.h"
#include "support/ReferenceGrainShifter.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
    using namespace torvelin::test;

    // Three groups of runs end up in one file: the scenarios as they are, the scenarios with
    // moves, and the dynamic gains. The result is whether the write succeeded, which main turns
    // into the exit code.
    bool writeEqControl (const std::string& folder)
    {
        BitRecordings out;
        auto keep = [&] (const std::string& name, const eqcontrol::Scenario& sc, const eqcontrol::Render& r)
        {
            // One render can give several records, so each is stored under the name recordsOf
            // built for it rather than under the scenario's own.
            for (auto& [record, values] : eqcontrol::recordsOf (name, r, sc.numChannels))
                out.records.emplace (record, values);
        };
        using Before = torvelin::mix::controlbefore::BandEq;
        eqcontrol::everyScenario<Before> (keep);
        for (const char* kind : { "resets", "stereo", "spell" })
            eqcontrol::scenariosWithMoves<Before> (kind, keep);
        // The third argument is of no use to a recording and stays unnamed.
        eqcontrol::everyDynamicGain<Before> ([&] (const std::string& name, BitRecord& r, long) { out.records.emplace (name, r); });
        return out.write (folder + "/EqControlReference.bits");
    }

    // The designs as they were before their second round of speed work.
    struct ReferenceDesign
    {
        // One search grid per section slot. They live as long as the object, so what a design
        // leaves in slot k is there for the next design in slot k until resetGrids.
        std::array<reference::WarpSearchGrid, torvelin::mix::maxSections> grids {};
        using Band = torvelin::mix::EqBand;
        using Section = torvelin::mix::AnalogSection;
        using Biquad = torvelin::mix::Biquad;

        torvelin::mix::SectionList plan (const Band& band, int model, double rate, double hz, double q, double gainDb)
        {
            return reference::planBandSections (band, model, rate, hz, q, gainDb);
        }
        // The assignment replaces the whole list, so no section of an earlier plan can stay behind
        // in it.
        void planInto (torvelin::mix::SectionList& kept, const Band& band, int model, double rate, double hz, double q, double gainDb)
        {
            kept = reference::planBandSections (band, model, rate, hz, q, gainDb);
        }
        Biquad digitize (const Section& s, float& warp) { return reference::digitizeSection (s, warp); }
        Biquad matched (const Section& s, double warp) { return reference::designMatched (s, warp); }
        // Puts every slot back to the state of a newly made ReferenceDesign.
        void resetGrids() { grids = {}; }
        // k picks the slot and must lie in 0 to maxSections - 1: the array access is unchecked,
        // and a negative k would turn into a huge index.
        Biquad digitizeInGrid (const Section& s, float& warp, int k) { return reference::digitizeSection (s, warp, grids[(size_t) k]); }
        Biquad matchedInGrid (const Section& s, double warp, int k) { return reference::designMatched (s, warp, grids[(size_t) k]); }
        // The fresh designs every grid's design must give.
        Biquad digitizeInOneGrid (const Section& s, float& warp) { return reference::digitizeSection (s, warp); }
        Biquad matchedInOneGrid (const Section& s, double warp) { return reference::designMatched (s, warp); }
        // The index is ignored and nothing is kept between calls, so each result here is a design
        // made from scratch.
        Biquad digitizeRemembering (const Section& s, float& warp, int) { return reference::digitizeSection (s, warp); }
    };

    bool writeEqDesign (const std::string& folder)
    {
        BitRecordings out;
        ReferenceDesign d;
        out.records.emplace ("random bands", eqdesign::randomBands (d));
        out.records.emplace ("planned into a kept list", eqdesign::plansIntoAKeptList (d));
        out.records.emplace ("kept grids", eqdesign::keptGrids (d));
        out.records.emplace ("one grid", eqdesign::oneGrid (d));
        out.records.emplace ("remembered candidate", eqdesign::rememberedCandidate (d));
        return out.write (folder + "/EqDesignBitExact.bits");
    }

    // The one-output-at-a-time loop, which gave the same bits at every vector width (checked here
    // at each width this machine has).
    bool writeFirProducts (const std::string& folder)
    {
        BitRecordings out;
        bool sameAtEveryWidth = true;
        // Serves only to tell how many vector widths this machine has; the sums themselves come
        // from before::sumOfProducts.
        torvelin::mix::BandEq probe;
        probe.prepare (48000.0, 64);
        firproducts::everyCase ([&] (size_t index, const firproducts::CaseData& d)
        {
            for (int o = 0; o < d.numOutputs(); ++o)
            {
                const auto lists = d.listsOf (o);
                // Both output parts share one buffer, the second starting at the pitch. Starting
                // from zeros gives any element the sum leaves alone the same bits in every run, so
                // the whole stride can be compared and recorded.
                std::vector<float> plain ((size_t) d.stride(), 0.0f);
                torvelin::mix::before::sumOfProducts (plain.data(), plain.data() + d.c.pitch, lists.data(), d.numLists(), d.c.numBins, 0);
                // Width 0 is the plain sum above, so the comparison starts at 1. With
                // getConvolutionSimd() at 2, widths 1 and 2 are each held to it; at 0 the loop
                // does nothing.
                for (int simd = 1; simd <= probe.getConvolutionSimd(); ++simd)
                {
                    std::vector<float> wide ((size_t) d.stride(), 0.0f);
                    torvelin::mix::before::sumOfProducts (wide.data(), wide.data() + d.c.pitch, lists.data(), d.numLists(), d.c.numBins, simd);
                    // Compares bits, not values: 0.0f and -0.0f count as different. Once false,
                    // the flag stays false for all later cases.
                    sameAtEveryWidth = sameAtEveryWidth && std::memcmp (wide.data(), plain.data(), plain.size() * sizeof (float)) == 0;
                }
                BitRecord r;
                r.addAll (plain);
                out.records.emplace ("case " + std::to_string (index) + "/output " + std::to_string (o), r);
            }
        });
        if (! sameAtEveryWidth)
            std::fprintf (stderr, "the sums of products differ between vector widths\n");
        // On a difference the write is skipped, so a recording that depends on the vector width
        // never reaches the folder.
        return sameAtEveryWidth && out.write (folder + "/EqFirProducts.bits");
    }

    bool writeGrainShifter (const std::string& folder)
    {
        BitRecordings out;
        // Three rates, nine shifts and two channel counts make 54 records. Each is copied, since r
        // is a local of everyRun that ends with its run.
        grainshifter::everyRun<torvelin::reference::GrainShifter> ([&] (const std::string& name, BitRecord& r) { out.records.emplace (name, r); });
        return out.write (folder + "/GrainShifterReference.bits");
    }

    bool writeAutoLevel (const std::string& folder)
    {
        BitRecordings out;
        for (const auto& c : levelfeeds::cases)
        {
            auto run = levelfeeds::autoLevelRun<ReferenceAutoLevel> (c.sampleRate, c.chunk);
            const auto name = levelfeeds::autoLevelName (c.sampleRate, c.chunk);
            // Two records per case, such as "48000 Hz, chunk 32/registers" and "48000 Hz, chunk
            // 32/output". The chunk has to be in the name because 48000 Hz occurs three times.
            out.records.emplace (name + "/registers", run.registers);
            out.records.emplace (name + "/output", run.output);
        }
        return out.write (folder + "/AutoLevelRegisters.bits");
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: torvelin_record_references <folder to write the .bits files to>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The chain stops at the first failure: later files are not made, and those already written
    // stay.
    const bool ok = writeEqControl (folder) && writeGrainShifter (folder) && writeAutoLevel (folder) && writeEqDesign (folder)
                   && writeFirProducts (folder);
    // Differing vector widths end in the failure message too, after their own line on stderr.
    std::fprintf (ok ? stdout : stderr, ok ? "written to %s\n" : "could not write to %s\n", folder.c_str());
    return ok ? 0 : 1;
}
