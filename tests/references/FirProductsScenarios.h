#pragma once

// The sums of products that tests/EqFirProductsTests.cpp holds to their recording
// (tests/references/EqFirProducts.bits): mono, stereo and with the mid/side cross kernels, over
// the head's and the stages' bin counts, both strides (packed and padded to cache lines), delay
// lines that wrap and shares that start part way into a block, on spectra drawn from a fixed seed.

#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/EqFirProducts.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace torvelin::test::firproducts
{
    using namespace torvelin::mix;

    enum class Outputs { mono, stereo, midSide };

    struct Case
    {
        Outputs outputs;
        int bins;       // bins in one block of the layout
        int pitch;      // floats per real (or imaginary) part of a block
        int firstBin;   // where the summed share begins
        int numBins;    // bins summed
        int numSlots;
        int count;      // partitions summed
        int newest;     // the delay lines' newest slot
    };

    inline std::string nameOf (const Case& c)
    {
        static const char* const names[] = { "mono", "stereo", "mid/side" };
        return std::string (names[(int) c.outputs]) + ", bins " + std::to_string (c.bins) + ", pitch "
             + std::to_string (c.pitch) + ", share " + std::to_string (c.firstBin) + "+" + std::to_string (c.numBins)
             + ", " + std::to_string (c.count) + " of " + std::to_string (c.numSlots) + " slots from " + std::to_string (c.newest);
    }

    // Values over many octaves and both signs, so that any change in the order of the additions
    // shows in the last bits. The octaves are exact powers of two on every C runtime (ldexp), so
    // the recording holds wherever the tests run.
    inline std::vector<float> spectra (size_t n, juce::Random& r)
    {
        std::vector<float> v (n);
        for (auto& x : v)
            x = (r.nextFloat() - 0.5f) * std::ldexp (1.0f, r.nextInt (24) - 12);
        return v;
    }

    inline std::vector<Case> cases()
    {
        const int head = BandEq::numBins, stage = FirLayout::stagePartition[0] + 1;
        return {
            { Outputs::mono, head, head, 0, head, 17, 16, 5 },
            { Outputs::stereo, head, head, 0, head, 17, 16, 0 },
            { Outputs::midSide, head, head, 0, head, 17, 16, 16 },
            { Outputs::mono, head, firBinPitch (head), 0, head, 17, 16, 3 },
            { Outputs::stereo, head, firBinPitch (head), 0, head, 17, 16, 9 },
            { Outputs::midSide, head, firBinPitch (head), 0, head, 17, 16, 7 },
            { Outputs::midSide, head, firBinPitch (head), 0, head, 17, 9, 2 },    // a short kernel
            { Outputs::midSide, head, firBinPitch (head), 0, head, 17, 1, 0 },
            { Outputs::midSide, stage, firBinPitch (stage), 0, 256, 6, 4, 1 },     // a stage's first share
            { Outputs::midSide, stage, firBinPitch (stage), 768, 257, 6, 4, 0 },   // its last, with bin P
            { Outputs::stereo, stage, stage, 256, 256, 6, 4, 5 },
            { Outputs::midSide, head, firBinPitch (head), 3, 31, 17, 16, 4 },      // odd shares: every tail
            { Outputs::midSide, head, firBinPitch (head), 1, 47, 17, 16, 11 },
            { Outputs::mono, head, firBinPitch (head), 5, 7, 17, 16, 11 },
        };
    }

    // One case's delay lines and kernel spectra, and the lists of products over them.
    struct CaseData
    {
        Case c;
        std::vector<std::vector<float>> lines, spectraOf;

        int numOutputs() const { return c.outputs == Outputs::mono ? 1 : 2; }
        int numLists() const { return c.outputs == Outputs::midSide ? 2 : 1; }
        int stride() const { return 2 * c.pitch; }

        FirPartitionProducts list (int channel, int kernel) const
        {
            FirPartitionProducts l;
            l.line = lines[(size_t) channel].data() + c.firstBin;
            l.newestSlot = c.newest;
            l.numSlots = c.numSlots;
            l.kernel = spectraOf[(size_t) kernel].data() + c.firstBin;
            l.count = c.count;
            l.stride = stride();
            l.imaginary = c.pitch;
            return l;
        }

        // Output o's lists: its own kernel on its channel, and in mid/side the cross kernel on the
        // other channel.
        std::array<FirPartitionProducts, 2> listsOf (int o) const
        {
            return { list (o, o), c.outputs == Outputs::midSide ? list (1 - o, o == 0 ? 2 : 3) : FirPartitionProducts {} };
        }
    };

    // visit (case index, data), the spectra drawn case after case from one seed.
    template <typename Visit>
    void everyCase (Visit&& visit)
    {
        juce::Random r (2027);
        const auto list = cases();
        for (size_t i = 0; i < list.size(); ++i)
        {
            CaseData d { list[i], {}, {} };
            const int kernels = d.c.outputs == Outputs::midSide ? 4 : 2;
            for (int ch = 0; ch < 2; ++ch)
                d.lines.push_back (spectra ((size_t) (d.stride() * d.c.numSlots), r));
            for (int k = 0; k < kernels; ++k)
                d.spectraOf.push_back (spectra ((size_t) (d.stride() * d.c.count), r));
            visit (i, d);
        }
    }
} // namespace torvelin::test::firproducts
