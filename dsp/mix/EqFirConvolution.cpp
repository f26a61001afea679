#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/EqFirProducts.h"

#include <algorithm>
#include <climits>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

// The FIR modes' non-uniformly partitioned overlap-save convolution: a head of 256-sample
// partitions computed at every boundary, then stages of longer partitions whose work is spread
// over their period (see FirLayout), and the crossfade from a kernel set to the next.

namespace torvelin::mix
{

namespace
{
    // Spectra in the convolution are kept split, a block of B bins at a time: the B real parts,
    // then the B imaginary parts. So the multiply-accumulate runs on whole registers of real and
    // of imaginary parts, with no shuffling of interleaved pairs.

    inline int positiveModulo (int value, int modulus) noexcept
    {
        const int r = value % modulus;
        return r < 0 ? r + modulus : r;
    }

    // Output channel c's sums into the split block at `acc` (imaginary parts `pitch` floats on):
    // its own delay line with its own kernel, and with mid/side bands the other channel's with the
    // cross kernel. `products (channel, kernel)` gives a list.
    template <typename Products>
    FirProductSums productSums (const Products& products, int c, float* acc, int pitch, bool crossKernels) noexcept
    {
        FirProductSums sum;
        sum.re = acc;
        sum.im = acc + pitch;
        sum.lists[0] = products (c, c);
        if (crossKernels)
            sum.lists[1] = products (1 - c, c == 0 ? 2 : 3);
        sum.numLists = sum.lists[1].count > sum.lists[1].first ? 2 : 1;
        return sum;
    }
}

void BandEq::prepareConvolution (int maxBlockSize)
{
#if TORVELIN_EQ_FIR_AVX
    __builtin_cpu_init();
    firSimd = __builtin_cpu_supports ("avx512f") ? 2 : __builtin_cpu_supports ("avx") ? 1 : 0;
#endif

    // Sized for the longest kernel this rate can ask for.
    fft = std::make_unique<SplitFft> (fftSize);
    const int maxLength = firLength ((int) PhaseMode::linearPhase, 3, sampleRate);
    const auto layout = FirLayout::forLength (maxLength);
    numSlots = std::max ((int) layout.headPartitions, FirLayout::uniformLength / partitionSize) + 1;
    ringLength = juce::nextPowerOfTwo (std::max (maxBlockSize, (int) blockLength) + maxLength / 2 + 263 + 1);

    for (auto& c : fir)
    {
        c.delayLine.assign ((size_t) (2 * firBinPitch (numBins)) * (size_t) numSlots, 0.0f);
        c.accumulator.assign ((size_t) (2 * firBinPitch (numBins)), 0.0f);
        c.previousBlock.assign ((size_t) partitionSize, 0.0f);
        c.currentBlock.assign ((size_t) partitionSize, 0.0f);
        c.outCurrent.assign ((size_t) partitionSize, 0.0f);
        c.outOld.assign ((size_t) partitionSize, 0.0f);
        c.ring.assign ((size_t) ringLength, 0.0f);
    }
    fftWork.assign ((size_t) fftSize * 4, 0.0f); // real, imaginary and the transform's work arrays
    headWindows.assign ((size_t) (2 * fftSize) * (size_t) numSlots, 0.0f);
    headStale = 0;


    for (int s = 0; s < FirLayout::numStages; ++s)
    {
        auto& st = stages[(size_t) s];
        const int count = layout.stagePartitions[(size_t) s];
        st.partition = FirLayout::stagePartition[(size_t) s];
        st.periods = st.partition / partitionSize;
        st.offset = 2 * s; // the stages' transforms fall on different boundaries
        st.bins = st.partition + 1;
        st.numSlots = count > 0 ? count + 2 : 0;
        st.newest = 0;
        const auto samples = count > 0 ? (size_t) (2 * st.partition) : 0;
        if (count > 0)
            st.fft.setSize (2 * st.partition);
        for (int c = 0; c < 2; ++c)
        {
            st.input[(size_t) c].assign (samples, 0.0f);
            st.delayLine[(size_t) c].assign ((size_t) (2 * firBinPitch (st.bins)) * (size_t) st.numSlots, 0.0f);
            for (int role = 0; role < 2; ++role)
            {
                st.accumulator[(size_t) role][(size_t) c].assign (count > 0 ? (size_t) (2 * firBinPitch (st.bins)) : 0, 0.0f);
                st.output[(size_t) role][(size_t) c].assign (samples, 0.0f);
            }
        }
        st.work.assign (4 * samples, 0.0f);
        st.windows.assign (2 * samples * (size_t) st.numSlots, 0.0f);
        st.stale = 0;
    }
    boundaryCount = 0;
    activeLayout = FirLayout::forLength (firLength (current.phaseMode, current.linearResolution, sampleRate));
}

void BandEq::clearConvolution() noexcept
{
    for (auto& c : fir)
    {
        std::fill (c.delayLine.begin(), c.delayLine.end(), 0.0f);
        std::fill (c.accumulator.begin(), c.accumulator.end(), 0.0f);
        std::fill (c.previousBlock.begin(), c.previousBlock.end(), 0.0f);
        std::fill (c.currentBlock.begin(), c.currentBlock.end(), 0.0f);
        std::fill (c.outCurrent.begin(), c.outCurrent.end(), 0.0f);
        std::fill (c.outOld.begin(), c.outOld.end(), 0.0f);
    }
    headStale = 0; // the zeroed delay lines are what silence would have left

    // Zeroed input, spectra and outputs are what silence would have left at any phase of a
    // stage's period, so the phases run on.
    for (auto& st : stages)
    {
        for (int c = 0; c < 2; ++c)
        {
            std::fill (st.input[(size_t) c].begin(), st.input[(size_t) c].end(), 0.0f);
            std::fill (st.delayLine[(size_t) c].begin(), st.delayLine[(size_t) c].end(), 0.0f);
            for (int role = 0; role < 2; ++role)
            {
                auto& acc = st.accumulator[(size_t) role][(size_t) c];
                std::fill (acc.begin(), acc.end(), 0.0f);
                auto& out = st.output[(size_t) role][(size_t) c];
                std::fill (out.begin(), out.end(), 0.0f);
            }
        }
        st.stale = 0;
    }
}

bool BandEq::multipliesHead (const FirKernelSet* set) const noexcept
{
    if (set == nullptr)
        return false;
    const int partitions = std::min (numSlots, (int) set->layout.headPartitions);
    for (int k = 0; k < (set->midSide ? 4 : 2); ++k)
    {
        const auto& used = set->used[(size_t) k][0];
        if (std::min (partitions, (int) used.end) > (int) used.first)
            return true;
    }
    return false;
}

bool BandEq::multipliesStage (const FirKernelSet* set, int s) noexcept
{
    if (set == nullptr)
        return false;
    for (int k = 0; k < (set->midSide ? 4 : 2); ++k)
    {
        const auto& used = set->used[(size_t) k][(size_t) (1 + s)];
        if (std::min ((int) set->layout.stagePartitions[(size_t) s], (int) used.end) > (int) used.first)
            return true;
    }
    return false;
}

void BandEq::transformStageSlot (FirStage& st, int slot) noexcept
{
    const int p = st.partition;
    float* re = st.windows.data() + (ptrdiff_t) slot * 4 * p;
    float* im = re + 2 * p;
    st.fft.forward (re, im, st.work.data(), st.work.data() + 2 * p);
    const int pitch = firBinPitch (st.bins);
    float* l = st.delayLine[0].data() + (ptrdiff_t) slot * 2 * pitch;
    float* r = st.delayLine[1].data() + (ptrdiff_t) slot * 2 * pitch;
    SplitFft::splitRealPair (re, im, 2 * p, 0.5f, l, l + pitch, r, r + pitch, 1);
}

void BandEq::transformHeadSlot (int slot) noexcept
{
    float* re = headWindows.data() + (ptrdiff_t) slot * 2 * fftSize;
    float* im = re + fftSize;
    fft->forward (re, im, fftWork.data(), fftWork.data() + fftSize);

    constexpr int pitch = firBinPitch (numBins);
    float* left = fir[0].delayLine.data() + (ptrdiff_t) slot * 2 * pitch;
    float* right = fir[1].delayLine.data() + (ptrdiff_t) slot * 2 * pitch;
    SplitFft::splitRealPair (re, im, fftSize, 0.5f, left, left + pitch, right, right + pitch, 1);
}

namespace
{
    // True where every value is finite and far below where a transform of 512 of them could
    // overflow, so the head's spectrum of a window of them has a finite DC bin.
    bool tame (const float* x, int n) noexcept
    {
        constexpr float limit = 1.0e30f;
#if defined (__SSE2__) || defined (_M_X64)
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 bound = _mm_set1_ps (limit);
        __m128 ok = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        int i = 0;
        for (; i + 4 <= n; i += 4)
            ok = _mm_and_ps (ok, _mm_cmplt_ps (_mm_and_ps (_mm_loadu_ps (x + i), magnitude), bound)); // NaN: false
        bool all = _mm_movemask_ps (ok) == 0xf;
        for (; i < n; ++i)
            all = all && std::abs (x[i]) < limit;
        return all;
#else
        bool all = true;
        for (int i = 0; i < n; ++i)
            all = all && std::abs (x[i]) < limit;
        return all;
#endif
    }
}

void BandEq::blockBoundary (bool stereo) noexcept
{
    // A set handed over now is multiplied from this boundary on, the head's transforms included.
    bool freshKernels = false;
    if (oldSet == nullptr && crossfadeRemaining == 0)
    {
        if (auto* fresh = handOver.exchange (nullptr, std::memory_order_acq_rel))
        {
            if (fresh->latency != latency)
            {
                retireKernels (fresh); // designed for a mode that is gone
            }
            else
            {
                const bool hadCurrent = currentSet != nullptr;
                oldSet = currentSet;
                currentSet = fresh;
                freshKernels = true;
                if (hadCurrent || ! offline)
                {
                    crossfadeLength = std::max ((int) std::lround (0.03 * sampleRate), partitionSize);
                    crossfadeRemaining = crossfadeLength;
                }

                // The stages' work in flight belongs to the set that now fades out.
                for (auto& st : stages)
                {
                    std::swap (st.accumulator[0], st.accumulator[1]);
                    std::swap (st.output[0], st.output[1]);
                }
            }
        }
    }

    // Every kernel set of one latency has the same layout (activeLayout): the stages it leaves
    // empty do nothing (a change of latency clears them).
    auto stageRuns = [this] (const FirStage& st)
    {
        return st.numSlots > 0 && activeLayout.stagePartitions[(size_t) (&st - stages.data())] > 0;
    };

    // The block goes into every running stage's input as well, 256 samples of its last 2P.
    for (auto& st : stages)
    {
        if (! stageRuns (st))
            continue;
        const auto at = (size_t) positiveModulo (boundaryCount - st.offset, 2 * st.periods) * (size_t) partitionSize;
        std::copy (fir[0].currentBlock.begin(), fir[0].currentBlock.end(), st.input[0].begin() + (ptrdiff_t) at);
        if (stereo)
            std::copy (fir[1].currentBlock.begin(), fir[1].currentBlock.end(), st.input[1].begin() + (ptrdiff_t) at);
        else
            std::fill_n (st.input[1].begin() + (ptrdiff_t) at, partitionSize, 0.0f);
    }

    // The newest two blocks of both channels in one transform (left real, right imaginary), split
    // into the delay lines' current slot as the two real spectra. Where no set multiplies the head
    // (and the blocks hold no value that must reach the output, see computeOutput), the windows
    // only wait in their slot.
    const bool headRuns = ! transformShortcuts || multipliesHead (currentSet) || multipliesHead (oldSet)
                       || ! tame (fir[0].previousBlock.data(), partitionSize) || ! tame (fir[0].currentBlock.data(), partitionSize)
                       || (stereo && (! tame (fir[1].previousBlock.data(), partitionSize) || ! tame (fir[1].currentBlock.data(), partitionSize)));
    {
        float* re = headWindows.data() + (ptrdiff_t) currentSlot * 2 * fftSize;
        float* im = re + fftSize;
        auto window = [] (const FirChannel& ch, float* to)
        {
            std::copy (ch.previousBlock.begin(), ch.previousBlock.end(), to);
            std::copy (ch.currentBlock.begin(), ch.currentBlock.end(), to + partitionSize);
        };
        window (fir[0], re);
        if (stereo)
            window (fir[1], im);
        else
            std::fill (im, im + fftSize, 0.0f);
    }
    if (headRuns)
    {
        // Only the slots a set of this latency's layout reads (older ones stay as they are).
        const int reach = std::min (numSlots, (int) activeLayout.headPartitions) - 1;
        for (int back = std::min ((int) headStale, reach); back > 0; --back)
            transformHeadSlot (positiveModulo (currentSlot - back, numSlots));
        transformHeadSlot (currentSlot);
        headStale = 0;
    }
    else
    {
        headStale = std::min ((int) headStale + 1, (int) numSlots);
    }

    std::swap (fir[0].previousBlock, fir[0].currentBlock);
    if (stereo)
        std::swap (fir[1].previousBlock, fir[1].currentBlock);

    for (auto& st : stages)
        if (stageRuns (st))
            runStage (st, boundaryCount - st.offset, stereo, freshKernels);

    if (currentSet != nullptr)
        computeOutput (*currentSet, false, stereo, headRuns);
    if (oldSet != nullptr)
        computeOutput (*oldSet, true, stereo, headRuns);

    currentSlot = (currentSlot + 1) % numSlots;
    blockPosition = 0;
    boundaryCount = (boundaryCount + 1) & 0xfffff; // a multiple of every stage's two periods
}

// One head boundary of a stage, `local` boundaries into its own count. A period starts where
// (local + 1) is a multiple of R: the input block that ends there (with the one before it) is
// transformed, and the period's output block, due 2P samples after the block's start in the
// kernel and played from the boundary after the period ends, is ready at its last boundary.
// A set that has just arrived has none of that work done: it catches up at once on the block
// playing now (and, at a period's start, on the one about to play) and on the phases of the
// period so far.
void BandEq::runStage (FirStage& st, int local, bool stereo, bool catchUp) noexcept
{
    const int periods = st.periods;
    const int p = st.partition;
    const int phase = positiveModulo (local + 1, periods);
    const int s = (int) (&st - stages.data());

    // Whether the sets in use multiply the stage; if not, its products and transforms wait (a set
    // that does catches the spectra up below before it reads them).
    const bool multiplied[2] = { ! transformShortcuts || multipliesStage (currentSet, s),
                                 ! transformShortcuts || multipliesStage (oldSet, s) };
    const bool transforms = multiplied[0] || multiplied[1];

    if (phase == 0)
    {
        st.newest = (st.newest + 1) % st.numSlots;
        float* re = st.windows.data() + (ptrdiff_t) st.newest * 4 * p;
        float* im = re + 2 * p;
        const int oldest = positiveModulo (local + 1, 2 * periods) * partitionSize;
        for (int c = 0; c < 2; ++c)
        {
            const float* in = st.input[(size_t) c].data();
            float* to = c == 0 ? re : im;
            std::copy (in + oldest, in + 2 * p, to);
            std::copy (in, in + oldest, to + (2 * p - oldest));
        }
        st.stale = std::min (st.stale + 1, st.numSlots);
    }
    if (transforms)
    {
        for (int back = st.stale - 1; back >= 0; --back)
            transformStageSlot (st, positiveModulo (st.newest - back, st.numSlots));
        st.stale = 0;
    }

    // The bins of one phase's share; a multiple of 32 wide but for the last, which has bin P too.
    const int share = p / periods;
    auto firstBin = [share] (int q) { return q * share; };
    auto endBin = [share, periods, p] (int q) { return q == periods - 1 ? p + 1 : (q + 1) * share; };
    // Where the output block of the period that starts at `start` goes.
    auto blockAt = [p] (int start) { return positiveModulo ((start + 1) * partitionSize + p, 2 * p); };
    const int start = local - phase;

    auto uses = [s] (const FirKernelSet* set) { return set != nullptr && set->layout.stagePartitions[(size_t) s] > 0; };
    jassert (! uses (currentSet) || currentSet->layout.stagePartitions == activeLayout.stagePartitions);

    // A set that multiplies none of the stage's partitions has zero sums, whose inverse is +0 in
    // every sample (as the head's, which a test holds for every size): its blocks are that.
    auto products = [&] (int role, const FirKernelSet& set, int slotsBack, int from, int to)
    {
        if (multiplied[role])
            stageProducts (st, set, s, role, slotsBack, from, to, stereo);
    };
    auto inverse = [&] (int role, int writeAt)
    {
        if (multiplied[role])
        {
            stageInverse (st, role, writeAt, stereo);
            return;
        }
        for (int c = 0; c < (stereo ? 2 : 1); ++c)
            std::fill_n (st.output[(size_t) role][(size_t) c].begin() + writeAt, p, 0.0f);
    };

    if (catchUp && uses (currentSet))
    {
        if (phase == 0)
        {
            products (0, *currentSet, 2, 0, p + 1);
            inverse (0, blockAt (start - 2 * periods));
        }
        products (0, *currentSet, 1, 0, p + 1);
        inverse (0, blockAt (start - periods));
        for (int q = 0; q < phase; ++q)
            products (0, *currentSet, 0, firstBin (q), endBin (q));
    }

    for (int role = 0; role < 2; ++role)
    {
        const FirKernelSet* set = role == 0 ? currentSet : oldSet;
        if (! uses (set))
            continue;
        products (role, *set, 0, firstBin (phase), endBin (phase));
        if (phase == periods - 1)
            inverse (role, blockAt (start));
    }
}

// Bins [firstBin, endBin) of a stage's sums for one set, with the input spectra `slotsBack`
// periods older than the newest.
void BandEq::stageProducts (FirStage& st, const FirKernelSet& set, int s, int role, int slotsBack,
                            int firstBin, int endBin, bool stereo) noexcept
{
    const int count = std::min ((int) set.layout.stagePartitions[(size_t) s], st.numSlots - 2);
    const size_t offset = set.layout.splitStageOffset (s);
    const int pitch = firBinPitch (st.bins);

    auto products = [&] (int channel, int kernel)
    {
        FirPartitionProducts list;
        list.line = st.delayLine[(size_t) channel].data() + firstBin;
        list.newestSlot = positiveModulo (st.newest - slotsBack, st.numSlots);
        list.numSlots = st.numSlots;
        list.kernel = set.splitSpectra[(size_t) kernel].data() + offset + firstBin;
        const auto& used = set.used[(size_t) kernel][(size_t) (1 + s)];
        list.count = std::min (count, (int) used.end);
        list.first = std::min ((int) used.first, list.count);
        list.stride = 2 * pitch;
        list.imaginary = pitch;
        return list;
    };

    FirProductSums sums[2];
    const int numChannels = stereo ? 2 : 1;
    for (int c = 0; c < numChannels; ++c)
        sums[c] = productSums (products, c, st.accumulator[(size_t) role][(size_t) c].data() + firstBin, pitch, set.midSide && stereo);
    firSumsOfProducts (sums, numChannels, endBin - firstBin, firSimd);
}

// A role's sums back to time: the second half of the transform is the stage's output block.
void BandEq::stageInverse (FirStage& st, int role, int writeAt, bool stereo) noexcept
{
    const int p = st.partition;
    float* re = st.work.data();
    float* im = re + 2 * p;
    auto& accumulators = st.accumulator[(size_t) role];
    if (! stereo)
        std::fill (accumulators[1].begin(), accumulators[1].end(), 0.0f);
    const float* l = accumulators[0].data();
    const float* r = accumulators[1].data();
    const int pitch = firBinPitch (st.bins);
    SplitFft::joinRealPair (l, l + pitch, r, r + pitch, 1, 2 * p, re, im);
    const float scale = 1.0f / (float) (2 * p);
    st.fft.inverseSecondHalf (re, im, im + 2 * p, im + 4 * p, scale, st.output[(size_t) role][0].data() + writeAt,
                              stereo ? st.output[(size_t) role][1].data() + writeAt : nullptr);
}

void BandEq::computeOutput (const FirKernelSet& set, bool old, bool stereo, bool headFresh) noexcept
{
    const int numChannels = stereo ? 2 : 1;
    const int partitions = std::min (numSlots, (int) set.layout.headPartitions);

    constexpr int pitch = firBinPitch (numBins);

    // A bad value in the newest input spectrum must reach this block's output, where it clears
    // the equaliser, even when the kernel's first partitions are left out: then they all are
    // multiplied. A bad sample in the transformed block makes its DC bin (the sum of its
    // samples) infinite or NaN. (Without a fresh spectrum, blockBoundary found the block tame.)
    bool badInput = false;
    for (int c = 0; c < numChannels && headFresh; ++c)
        badInput = badInput || ! std::isfinite (fir[(size_t) c].delayLine[(size_t) currentSlot * (size_t) (2 * pitch)]);

    // The stages' share of this block, added to the head's.
    const int role = old ? 1 : 0;
    auto addStages = [&] (int c, std::vector<float>& out)
    {
        for (int s = 0; s < FirLayout::numStages; ++s)
        {
            auto& st = stages[(size_t) s];
            if (set.layout.stagePartitions[(size_t) s] == 0 || activeLayout.stagePartitions[(size_t) s] == 0)
                continue;
            const int at = positiveModulo (boundaryCount - st.offset, 2 * st.periods) * partitionSize;
            const float* part = st.output[(size_t) role][(size_t) c].data() + at;
            for (int i = 0; i < partitionSize; ++i)
                out[(size_t) i] += part[i];
        }
    };

    // No head partition multiplied: the sums are zero, and their inverse is +0 in every sample
    // (some butterflies make -0 on the way, but none comes out of this transform: a test holds
    // it), so the head's block is +0. A set that multiplies the head has had its spectra made:
    // blockBoundary saw to that.
    jassert (headFresh || ! multipliesHead (&set));
    if (transformShortcuts && ! badInput && ! multipliesHead (&set))
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& out = old ? fir[(size_t) c].outOld : fir[(size_t) c].outCurrent;
            std::fill (out.begin(), out.end(), 0.0f);
            addStages (c, out);
        }
        return;
    }

    auto products = [&] (int channel, int kernel)
    {
        FirPartitionProducts list;
        list.line = fir[(size_t) channel].delayLine.data();
        list.newestSlot = currentSlot;
        list.numSlots = numSlots;
        list.kernel = set.splitSpectra[(size_t) kernel].data();
        const auto& used = set.used[(size_t) kernel][0];
        list.count = badInput ? partitions : std::min (partitions, (int) used.end);
        list.first = badInput ? 0 : std::min ((int) used.first, list.count);
        list.stride = 2 * pitch;
        list.imaginary = pitch;
        return list;
    };

    FirProductSums sums[2];
    for (int c = 0; c < numChannels; ++c)
        sums[c] = productSums (products, c, fir[(size_t) c].accumulator.data(), pitch, set.midSide && stereo);
    firSumsOfProducts (sums, numChannels, numBins, firSimd);

    // One inverse transform gives both channels (a mono chunk leaves the imaginary part silent).
    float* re = fftWork.data();
    float* im = re + fftSize;
    if (! stereo)
        std::fill (fir[1].accumulator.begin(), fir[1].accumulator.end(), 0.0f);
    const float* l = fir[0].accumulator.data();
    const float* r = fir[1].accumulator.data();
    SplitFft::joinRealPair (l, l + pitch, r, r + pitch, 1, fftSize, re, im);

    // The head's block, and the stages' share of it: the 256 samples of their output blocks that
    // fall on this one.
    constexpr float scale = 1.0f / (float) fftSize;
    auto outputOf = [this, old] (int c) -> std::vector<float>& { return old ? fir[(size_t) c].outOld : fir[(size_t) c].outCurrent; };
    fft->inverseSecondHalf (re, im, im + fftSize, im + 2 * fftSize, scale, outputOf (0).data(), stereo ? outputOf (1).data() : nullptr);
    for (int c = 0; c < numChannels; ++c)
        addStages (c, outputOf (c));
}

} // namespace torvelin::mix
