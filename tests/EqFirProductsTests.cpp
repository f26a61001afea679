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
