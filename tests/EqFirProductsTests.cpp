// The FIR convolution's multiply-accumulate, whose outputs share one pass over the bins, against
// the one-output-at-a-time loop it replaced (kept in tests/support): the same bits for every
// output, mono, stereo and with the mid/side cross kernels, over the head's and the stages' bin
// counts, both strides (packed and padded to cache lines), delay lines that wrap, shares that
// start part way into a block, and every vector width the processor has.

#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/EqFirProducts.h"

#include "support/EqBands.h"
#include "support/FirProductsBefore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace torvelin::mix;

namespace
{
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

    std::string nameOf (const Case& c)
    {
        static const char* const names[] = { "mono", "stereo", "mid/side" };
        return std::string (names[(int) c.outputs]) + ", bins " + std::to_string (c.bins) + ", pitch "
             + std::to_string (c.pitch) + ", share " + std::to_string (c.firstBin) + "+" + std::to_string (c.numBins)
             + ", " + std::to_string (c.count) + " of " + std::to_string (c.numSlots) + " slots from " + std::to_string (c.newest);
    }

    // Values over many octaves and both signs, so that any change in the order of the additions
    // shows in the last bits.
    std::vector<float> spectra (size_t n, juce::Random& r)
    {
        std::vector<float> v (n);
        for (auto& x : v)
            x = (r.nextFloat() - 0.5f) * std::exp2 ((float) r.nextInt (24) - 12.0f);
        return v;
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }

    int widestSimd()
    {
        BandEq probe;
        probe.prepare (48000.0, 64);
        return probe.getConvolutionSimd();
    }
}

TEST (EqFirProducts, SharedPassGivesTheBitsOfOneOutputAtATime)
{
    const int head = BandEq::numBins, stage = FirLayout::stagePartition[0] + 1;
    const std::vector<Case> cases {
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

    juce::Random r (2027);
    const int widest = widestSimd();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (nameOf (c));
        const int stride = 2 * c.pitch;
        const int kernels = c.outputs == Outputs::midSide ? 4 : 2;
        std::vector<std::vector<float>> lines, spectraOf;
        for (int ch = 0; ch < 2; ++ch)
            lines.push_back (spectra ((size_t) (stride * c.numSlots), r));
        for (int k = 0; k < kernels; ++k)
            spectraOf.push_back (spectra ((size_t) (stride * c.count), r));

        auto list = [&] (int channel, int kernel)
        {
            FirPartitionProducts l;
            l.line = lines[(size_t) channel].data() + c.firstBin;
            l.newestSlot = c.newest;
            l.numSlots = c.numSlots;
            l.kernel = spectraOf[(size_t) kernel].data() + c.firstBin;
            l.count = c.count;
            l.stride = stride;
            l.imaginary = c.pitch;
            return l;
        };

        const int numOutputs = c.outputs == Outputs::mono ? 1 : 2;
        for (int simd = 0; simd <= widest; ++simd)
        {
            SCOPED_TRACE ("width " + std::to_string (simd));
            std::vector<std::vector<float>> kept, fresh;
            FirProductSums sums[2];
            for (int o = 0; o < numOutputs; ++o)
            {
                kept.emplace_back ((size_t) stride, 0.0f);
                fresh.emplace_back ((size_t) stride, 0.0f);
                const FirPartitionProducts lists[2] = { list (o, o), c.outputs == Outputs::midSide ? list (1 - o, o == 0 ? 2 : 3) : FirPartitionProducts {} };
                const int numLists = c.outputs == Outputs::midSide ? 2 : 1;
                before::sumOfProducts (kept.back().data(), kept.back().data() + c.pitch, lists, numLists, c.numBins, simd);

                sums[o].re = fresh.back().data();
                sums[o].im = fresh.back().data() + c.pitch;
                sums[o].lists[0] = lists[0];
                sums[o].lists[1] = lists[1];
                sums[o].numLists = numLists;
            }
            firSumsOfProducts (sums, numOutputs, c.numBins, simd);
            for (int o = 0; o < numOutputs; ++o)
                EXPECT_TRUE (sameBits (fresh[(size_t) o], kept[(size_t) o])) << "output " << o;
        }
    }
}

// The buffers the multiply-accumulate reads start on cache lines, and a padded block of bins is
// a whole number of them.
TEST (EqFirProducts, BuffersAndBlocksLieOnCacheLines)
{
    for (int bins : { 1, 16, 17, 257, 513, 1025, 4097 })
    {
        EXPECT_EQ (firBinPitch (bins) % 16, 0) << bins;
        EXPECT_GE (firBinPitch (bins), bins) << bins;
        EXPECT_LT (firBinPitch (bins), bins + 16) << bins;
    }
    for (size_t n : { (size_t) 1, (size_t) 100, (size_t) 9000, (size_t) 300000 })
    {
        FirFloats v (n, 0.0f);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (v.data()) % 64, 0u) << n;
    }
}

// The split kernels the convolution reads hold the same spectra as the interleaved ones, block
// by block at the padded pitch: the head's partitions, then every stage's.
TEST (EqFirProducts, SplitKernelsHoldTheInterleavedSpectraAtThePaddedPitch)
{
    EqSettings s;
    s.phaseMode = (int32_t) PhaseMode::linearPhase;
    s.linearResolution = 3;
    s.bands[0] = torvelin::test::eqBand (BandType::bell, 45.0f, -6.0f, 2.0f);
    s.bands[1] = torvelin::test::eqBand (BandType::bell, 200.0f, 5.0f, 1.5f, StereoMode::mid);
    s.bands[2] = torvelin::test::eqBand (BandType::highShelf, 6000.0f, -4.0f, 0.7f, StereoMode::left);
    const auto set = designFirKernels (s, 96000.0, FirLayout::headPartition);
    ASSERT_TRUE (set->midSide);
    const auto& layout = set->layout;
    ASSERT_GT (layout.stagePartitions[0], 0);

    for (size_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE ("kernel " + std::to_string (k));
        const auto& spectrum = set->spectra[k];
        const auto& split = set->splitSpectra[k];
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (split.data()) % 64, 0u);
        size_t at = 0, splitAt = 0;
        int mismatches = 0;
        auto partitions = [&] (int count, int size)
        {
            const int pitch = firBinPitch (size + 1);
            for (int p = 0; p < count; ++p)
            {
                for (int b = 0; b <= size; ++b)
                    if (split[splitAt + (size_t) b] != spectrum[at + (size_t) b].real()
                        || split[splitAt + (size_t) (pitch + b)] != spectrum[at + (size_t) b].imag())
                        ++mismatches;
                at += (size_t) (size + 1);
                splitAt += (size_t) (2 * pitch);
            }
        };
        partitions (layout.headPartitions, FirLayout::headPartition);
        for (int st = 0; st < FirLayout::numStages; ++st)
            partitions (layout.stagePartitions[(size_t) st], FirLayout::stagePartition[(size_t) st]);
        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (at, spectrum.size());
        EXPECT_EQ (splitAt, split.size());
    }
}
