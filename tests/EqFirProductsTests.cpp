// The FIR convolution's multiply-accumulate, whose outputs share one pass over the bins, against
// the recording of the one-output-at-a-time loop it replaced (tests/references/EqFirProducts.bits;
// that loop gave the same bits at every width): the same bits for every output, mono, stereo and with the mid/side cross kernels, over the head's and the stages' bin
// counts, both strides (packed and padded to cache lines), delay lines that wrap, shares that
// start part way into a block, and every vector width the processor has.

#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/EqFirProducts.h"

#include "support/EqBands.h"
#include "references/FirProductsScenarios.h"
#include "references/Recordings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace torvelin::mix;
using namespace torvelin::test::firproducts;

namespace
{
    int widestSimd()
    {
        BandEq probe;
        probe.prepare (48000.0, 64);
        return probe.getConvolutionSimd();
    }
}

TEST (EqFirProducts, SharedPassGivesTheBitsOfOneOutputAtATime)
{
    const auto recorded = torvelin::test::recordings ("EqFirProducts");
    ASSERT_FALSE (recorded.records.empty());
    const int widest = widestSimd();
    everyCase ([&] (size_t index, const CaseData& d)
    {
        SCOPED_TRACE (nameOf (d.c));
        for (int simd = 0; simd <= widest; ++simd)
        {
            SCOPED_TRACE ("width " + std::to_string (simd));
            std::vector<std::vector<float>> fresh;
            FirProductSums sums[2];
            for (int o = 0; o < d.numOutputs(); ++o)
            {
                fresh.emplace_back ((size_t) d.stride(), 0.0f);
                const auto lists = d.listsOf (o);
                sums[o].re = fresh.back().data();
                sums[o].im = fresh.back().data() + d.c.pitch;
                sums[o].lists[0] = lists[0];
                sums[o].lists[1] = lists[1];
                sums[o].numLists = d.numLists();
            }
            firSumsOfProducts (sums, d.numOutputs(), d.c.numBins, simd);
            for (int o = 0; o < d.numOutputs(); ++o)
            {
                torvelin::test::BitRecord now;
                now.addAll (fresh[(size_t) o]);
                EXPECT_EQ (recorded.differenceFrom ("case " + std::to_string (index) + "/output " + std::to_string (o), now), "");
            }
        }
    });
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

// The partitions a kernel's products leave out hold together at most 1e-12 (-120 dB) of the
// energy of the set's louder direct kernel (counted here from the spectra, by Parseval), and the
// partitions in between are all multiplied. A long linear-phase kernel of gentle bands has
// near-silent partitions at both ends, which are left out; a short kernel of a narrow low bell
// rings to its ends, and keeps every partition.
TEST (EqFirProducts, LeavesOutOnlyPartitionsOfNegligibleEnergy)
{
    struct Case
    {
        const char* name;
        int resolution;
        EqBand a, b;
        bool trims;
    };
    const Case cases[] = {
        { "gentle bands, max", 3, torvelin::test::eqBand (BandType::bell, 400.0f, 4.0f, 0.7f, StereoMode::mid),
          torvelin::test::eqBand (BandType::highShelf, 5000.0f, -3.0f, 0.7f, StereoMode::side), true },
        { "narrow low bell, short", 0, torvelin::test::eqBand (BandType::bell, 30.0f, 12.0f, 8.0f),
          torvelin::test::eqBand (BandType::highShelf, 5000.0f, -3.0f, 0.7f), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EqSettings s;
        s.phaseMode = (int32_t) PhaseMode::linearPhase;
        s.linearResolution = c.resolution;
        s.bands[0] = c.a;
        s.bands[1] = c.b;
        const auto set = designFirKernels (s, 48000.0, FirLayout::headPartition);
        const auto& layout = set->layout;

        // Every partition's energy, per kernel, with whether it is multiplied.
        const int kernels = set->midSide ? 4 : 2;
        double reference = 0.0;
        std::vector<std::vector<std::pair<double, bool>>> partitions ((size_t) kernels);
        for (int k = 0; k < kernels; ++k)
        {
            const auto& spectrum = set->spectra[(size_t) k];
            size_t at = 0;
            double total = 0.0;
            for (int part = 0; part <= FirLayout::numStages; ++part)
            {
                const int count = part == 0 ? (int) layout.headPartitions : (int) layout.stagePartitions[(size_t) part - 1];
                const int size = part == 0 ? FirLayout::headPartition : FirLayout::stagePartition[(size_t) part - 1];
                const auto& used = set->used[(size_t) k][(size_t) part];
                for (int p = 0; p < count; ++p)
                {
                    double sum = std::norm (spectrum[at]) + std::norm (spectrum[at + (size_t) size]);
                    for (int b = 1; b < size; ++b)
                        sum += 2.0 * std::norm (spectrum[at + (size_t) b]);
                    const double energy = sum / (2.0 * size);
                    partitions[(size_t) k].push_back ({ energy, p >= used.first && p < used.end });
                    total += energy;
                    at += (size_t) (size + 1);
                }
            }
            if (k < 2)
                reference = std::max (reference, total);
        }

        int leftOut = 0;
        for (int k = 0; k < kernels; ++k)
        {
            SCOPED_TRACE ("kernel " + std::to_string (k));
            const auto& list = partitions[(size_t) k];
            double dropped = 0.0;
            int firstUsed = -1, lastUsed = -1;
            for (int p = 0; p < (int) list.size(); ++p)
            {
                if (list[(size_t) p].second)
                {
                    firstUsed = firstUsed < 0 ? p : firstUsed;
                    lastUsed = p;
                }
                else
                {
                    dropped += list[(size_t) p].first;
                    ++leftOut;
                }
            }
            EXPECT_LE (dropped, 1.0e-12 * reference * 1.01);
            // One run of multiplied partitions: only the ends are left out.
            for (int p = firstUsed; p >= 0 && p <= lastUsed; ++p)
                EXPECT_TRUE (list[(size_t) p].second) << "partition " << p;
            if (k < 2)
            {
                EXPECT_GE (firstUsed, 0);
                if (c.trims)
                {
                    EXPECT_GT (firstUsed, 0);
                    EXPECT_LT (lastUsed, (int) list.size() - 1);
                }
            }
        }
        if (! c.trims)
            EXPECT_EQ (leftOut, 0);
    }
}
