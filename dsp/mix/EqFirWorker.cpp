#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/EqFirProducts.h"

#include "platform/ThreadYield.h"

#include <algorithm>
#include <climits>
#include <cmath>

// 32- and 64-byte vectors only where the compiler keeps their spills aligned (MinGW does not).
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_EQ_FIR_AVX 1
#else
 #define TORVELIN_EQ_FIR_AVX 0
#endif
#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

// The equaliser's FIR path: kernel design from the exact analog responses, the "TORVELIN EQ FIR"
// worker that designs off the audio thread, the lock-free hand-over, and the non-uniformly
// partitioned overlap-save convolution that runs the kernels: a head of 256-sample partitions
// computed at every boundary, then stages of longer partitions whose work is spread over their
// period (see FirLayout).

namespace torvelin::mix
{

namespace
{
    using Complex = std::complex<double>;
    constexpr double pi = 3.14159265358979323846;

    // 2x2 complex matrix over (left, right): out = m * in.
    struct Matrix
    {
        Complex ll { 1.0, 0.0 }, lr { 0.0, 0.0 }, rl { 0.0, 0.0 }, rr { 1.0, 0.0 };
    };

    inline Matrix operator* (const Matrix& a, const Matrix& b) noexcept
    {
        Matrix m;
        m.ll = a.ll * b.ll + a.lr * b.rl;
        m.lr = a.ll * b.lr + a.lr * b.rr;
        m.rl = a.rl * b.ll + a.rr * b.rl;
        m.rr = a.rl * b.lr + a.rr * b.rr;
        return m;
    }

    Matrix bandMatrix (int32_t stereo, Complex h) noexcept
    {
        Matrix m;
        switch ((StereoMode) stereo)
        {
            case StereoMode::left:  m.ll = h; break;
            case StereoMode::right: m.rr = h; break;
            case StereoMode::mid:
                m.ll = m.rr = 0.5 * (h + 1.0);
                m.lr = m.rl = 0.5 * (h - 1.0);
                break;
            case StereoMode::side:
                m.ll = m.rr = 0.5 * (1.0 + h);
                m.lr = m.rl = 0.5 * (1.0 - h);
                break;
            case StereoMode::stereo:
            default:
                m.ll = m.rr = h;
                break;
        }
        return m;
    }

    // Modified Bessel function of the first kind, order 0.
    double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;
        const double half = x * 0.5;
        for (int k = 1; k < 64; ++k)
        {
            term *= (half / k) * (half / k);
            sum += term;
            if (term < 1.0e-14 * sum)
                break;
        }
        return sum;
    }

    inline int orderOf (int powerOfTwo) noexcept
    {
        int order = 0;
        while ((1 << order) < powerOfTwo)
            ++order;
        return order;
    }

    inline bool isFirMode (int32_t phaseMode) noexcept
    {
        return phaseMode == (int32_t) PhaseMode::naturalPhase || phaseMode == (int32_t) PhaseMode::linearPhase;
    }

    // Spectra in the convolution are kept split, a block of B bins at a time: the B real parts,
    // then the B imaginary parts. So the multiply-accumulate runs on whole registers of real and
    // of imaginary parts, with no shuffling of interleaved pairs.

    // A copy of a few samples (a block at most), in line: a library call costs more than the copy.
    inline void copyShort (const float* from, const float* end, float* to) noexcept
    {
        const auto n = end - from;
        ptrdiff_t j = 0;
#if defined (__SSE2__) || defined (_M_X64)
        for (; j + 4 <= n; j += 4)
            _mm_storeu_ps (to + j, _mm_loadu_ps (from + j));
        if (j + 2 <= n)
        {
            to[j] = from[j];
            to[j + 1] = from[j + 1];
            j += 2;
        }
        if (j < n)
            to[j] = from[j];
#else
        for (; j < n; ++j)
            to[j] = from[j];
#endif
    }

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
        sum.numLists = sum.lists[1].count > 0 ? 2 : 1;
        return sum;
    }

    // The loop of firSumsOfProducts `lanes` bins to a register (P the intrinsics' prefix: _mm,
    // _mm256, _mm512), two registers of real and two of imaginary parts at a time: per bin,
    // re += xr kr - xi ki and im += xi kr + xr ki, partition after partition, the arithmetic of
    // the plain loop at every width, so every width gives the same bits. Every output's sums of
    // one group of bins are taken before the next group's, so the delay-line blocks the first
    // output read are still in the nearest cache when the second reads them.
    // Every value is loaded once: each is used twice, and a load folded into both of its
    // multiplies would be made twice (the loads, not the arithmetic, bound the loop).
#if defined (__GNUC__)
 #define TORVELIN_IN_REGISTERS(a, b, c, d) __asm__ ("" : "+v" (a), "+v" (b), "+v" (c), "+v" (d))
#else
 #define TORVELIN_IN_REGISTERS(a, b, c, d)
#endif
#define TORVELIN_SUM_OF_PRODUCTS_LOOP(V, P, lanes)                                                     \
    for (; b + 2 * (lanes) <= numBins; b += 2 * (lanes))                                              \
        for (int o = 0; o < numSums; ++o)                                                             \
        {                                                                                             \
            const FirProductSums& sum = sums[o];                                                      \
            V re0 = P##_setzero_ps(), re1 = P##_setzero_ps(), im0 = P##_setzero_ps(), im1 = P##_setzero_ps(); \
            for (int l = 0; l < sum.numLists; ++l)                                                    \
            {                                                                                         \
                const auto& list = sum.lists[l];                                                      \
                for (int p = 0; p < list.count; ++p)                                                  \
                {                                                                                     \
                    const float* xr = list.slot (p) + b;                                              \
                    const float* kr = list.partition (p) + b;                                         \
                    const float* xi = xr + list.imaginary;                                            \
                    const float* ki = kr + list.imaginary;                                            \
                    V xr0 = P##_loadu_ps (xr), xr1 = P##_loadu_ps (xr + (lanes));                     \
                    V xi0 = P##_loadu_ps (xi), xi1 = P##_loadu_ps (xi + (lanes));                     \
                    V kr0 = P##_loadu_ps (kr), kr1 = P##_loadu_ps (kr + (lanes));                     \
                    V ki0 = P##_loadu_ps (ki), ki1 = P##_loadu_ps (ki + (lanes));                     \
                    TORVELIN_IN_REGISTERS (xr0, xr1, xi0, xi1);                                       \
                    TORVELIN_IN_REGISTERS (kr0, kr1, ki0, ki1);                                       \
                    re0 = P##_add_ps (re0, P##_sub_ps (P##_mul_ps (xr0, kr0), P##_mul_ps (xi0, ki0))); \
                    re1 = P##_add_ps (re1, P##_sub_ps (P##_mul_ps (xr1, kr1), P##_mul_ps (xi1, ki1))); \
                    im0 = P##_add_ps (im0, P##_add_ps (P##_mul_ps (xi0, kr0), P##_mul_ps (xr0, ki0))); \
                    im1 = P##_add_ps (im1, P##_add_ps (P##_mul_ps (xi1, kr1), P##_mul_ps (xr1, ki1))); \
                }                                                                                     \
            }                                                                                         \
            P##_storeu_ps (sum.re + b, re0);                                                          \
            P##_storeu_ps (sum.re + b + (lanes), re1);                                                \
            P##_storeu_ps (sum.im + b, im0);                                                          \
            P##_storeu_ps (sum.im + b + (lanes), im1);                                                \
        }

#if TORVELIN_EQ_FIR_AVX
    // Returns the bins done.
    __attribute__ ((target ("avx"))) int sumsOfProductsAvx (const FirProductSums* sums, int numSums, int numBins) noexcept
    {
        int b = 0;
        TORVELIN_SUM_OF_PRODUCTS_LOOP (__m256, _mm256, 8)
        return b;
    }

    // AVX-512F brings fused multiply-adds, which the compiler would otherwise form from the
    // separate multiplies and adds and so change the bits.
    __attribute__ ((target ("avx512f"), optimize ("fp-contract=off"))) int sumsOfProductsAvx512 (const FirProductSums* sums, int numSums, int numBins) noexcept
    {
 #if defined (__clang__)
  #pragma clang fp contract(off)
 #endif
        int b = 0;
        TORVELIN_SUM_OF_PRODUCTS_LOOP (__m512, _mm512, 16)
        return b;
    }
#endif
}

// The bins are taken eight at a time (16 or 32 with AVX or AVX-512) with the sums held in
// registers over all the partitions.
void firSumsOfProducts (const FirProductSums* sums, int numSums, int numBins, int simd) noexcept
{
    int b = 0;
#if TORVELIN_EQ_FIR_AVX
    if (simd >= 2)
        b = sumsOfProductsAvx512 (sums, numSums, numBins);
    else if (simd == 1)
        b = sumsOfProductsAvx (sums, numSums, numBins);
#else
    juce::ignoreUnused (simd);
#endif
#if defined (__SSE2__) || defined (_M_X64)
    TORVELIN_SUM_OF_PRODUCTS_LOOP (__m128, _mm, 4)
#endif
    for (; b < numBins; ++b)
        for (int o = 0; o < numSums; ++o)
        {
            const FirProductSums& sum = sums[o];
            float re = 0.0f, im = 0.0f;
            for (int l = 0; l < sum.numLists; ++l)
            {
                const auto& list = sum.lists[l];
                for (int p = 0; p < list.count; ++p)
                {
                    const float* x = list.slot (p) + b;
                    const float* k = list.partition (p) + b;
                    const float xr = x[0], xi = x[list.imaginary];
                    const float kr = k[0], ki = k[list.imaginary];
                    re += xr * kr - xi * ki;
                    im += xi * kr + xr * ki;
                }
            }
            sum.re[b] = re;
            sum.im[b] = im;
        }
}
#undef TORVELIN_SUM_OF_PRODUCTS_LOOP
#undef TORVELIN_IN_REGISTERS

//==================================================================================================
FirLayout FirLayout::forLength (int length) noexcept
{
    FirLayout layout;
    if (length <= uniformLength)
    {
        layout.headPartitions = (length + headPartition - 1) / headPartition;
        return layout;
    }
    layout.headPartitions = (std::min (length, stageStart[0]) + headPartition - 1) / headPartition;
    for (int s = 0; s < numStages; ++s)
    {
        const int end = s + 1 < numStages ? std::min (length, stageStart[(size_t) s + 1]) : length;
        const int p = stagePartition[(size_t) s];
        layout.stagePartitions[(size_t) s] = end > stageStart[(size_t) s] ? (end - stageStart[(size_t) s] + p - 1) / p : 0;
    }
    return layout;
}

namespace
{
    // Where stage `stage`'s partitions begin when a partition of P samples takes `per (P)` units.
    template <typename PerPartition>
    size_t offsetOfStage (const FirLayout& layout, int stage, PerPartition per) noexcept
    {
        size_t offset = (size_t) layout.headPartitions * per (FirLayout::headPartition);
        for (int s = 0; s < stage; ++s)
            offset += (size_t) layout.stagePartitions[(size_t) s] * per (FirLayout::stagePartition[(size_t) s]);
        return offset;
    }
}

size_t FirLayout::stageOffset (int stage) const noexcept
{
    return offsetOfStage (*this, stage, [] (int partition) { return (size_t) (partition + 1); });
}

size_t FirLayout::splitStageOffset (int stage) const noexcept
{
    return offsetOfStage (*this, stage, [] (int partition) { return (size_t) (2 * firBinPitch (partition + 1)); });
}

size_t FirLayout::kernelBins() const noexcept
{
    return stageOffset (numStages);
}

//==================================================================================================
std::unique_ptr<FirKernelSet> designFirKernels (const EqSettings& s, double sampleRate, int partitionSize)
{
    const bool linear = s.phaseMode == (int32_t) PhaseMode::linearPhase;
    const int n = BandEq::firLength (s.phaseMode, s.linearResolution, sampleRate);
    const int delay = linear ? n / 2 : std::max (32, (int) std::lround (64.0 * sampleRate / 48000.0));

    auto set = std::make_unique<FirKernelSet>();
    set->latency = BandEq::latencyFor (s.phaseMode, s.linearResolution, sampleRate);
    jassert (partitionSize == FirLayout::headPartition);
    set->partitionCount = (n + partitionSize - 1) / partitionSize;

    // The bands that shape the kernel. An all-pass only moves the phase, which linear phase drops.
    struct Collected
    {
        SectionList sections;
        int32_t stereo;
    };
    std::vector<Collected> collected;
    const double scale = s.gainScale / 100.0;
    for (const auto& band : s.bands)
    {
        if (! band.on || (linear && band.type == (int32_t) BandType::allPass))
            continue;
        const double gain = isGainType (band.type) ? band.gainDb * scale : 0.0;
        collected.push_back ({ planBandSections (band, s.model, sampleRate, band.freqHz, band.q, gain), band.stereo });
        if (band.stereo == (int32_t) StereoMode::mid || band.stereo == (int32_t) StereoMode::side)
            set->midSide = true;
    }

    // The channel matrix on the frequency grid, delayed by the kernel delay.
    const int numBinsN = n / 2 + 1;
    std::vector<Matrix> grid ((size_t) numBinsN);
    for (int i = 0; i < numBinsN; ++i)
    {
        const double w = i == 0 ? 1.0e-9 : 2.0 * pi * i / n;
        Matrix m;
        for (const auto& c : collected)
        {
            Complex h = listResponse (c.sections, w);
            if (linear)
                h = std::abs (h);
            m = bandMatrix (c.stereo, h) * m;
        }
        const Complex shift = std::polar (1.0, -w * delay);
        m.ll *= shift;
        m.lr *= shift;
        m.rl *= shift;
        m.rr *= shift;
        grid[(size_t) i] = m;
    }

    // Window: Kaiser for the centred linear-phase kernel; otherwise fades at both ends so the
    // wrapped tail of the analog response cannot ring ahead of the impulse.
    std::vector<double> window ((size_t) n, 1.0);
    if (linear)
    {
        const double norm = besselI0 (5.0);
        for (int i = 0; i < n; ++i)
        {
            const double m = 2.0 * i / (n - 1) - 1.0;
            window[(size_t) i] = besselI0 (5.0 * std::sqrt (std::max (0.0, 1.0 - m * m))) / norm;
        }
    }
    else
    {
        for (int i = 0; i < delay && i < n; ++i)
            window[(size_t) i] = 0.5 - 0.5 * std::cos (i * pi / delay);
        const int fadeStart = 3 * n / 4;
        for (int i = fadeStart; i < n; ++i)
            window[(size_t) i] = 0.5 + 0.5 * std::cos ((i - fadeStart) * pi / (n - fadeStart));
    }

    juce::dsp::FFT longFft (orderOf (n));
    std::vector<float> taps ((size_t) n * 2);
    set->layout = FirLayout::forLength (n);
    const auto& layout = set->layout;

    // Each partition zero-padded to twice its size and transformed: the head's at 256 taps, then
    // each stage's, one after the other.
    juce::dsp::FFT headFft (orderOf (2 * partitionSize));
    std::vector<float> block ((size_t) FirLayout::stagePartition.back() * 4);
    // Written interleaved to `to` and as one split block of size + 1 bins (the real parts, then
    // the imaginary parts, each padded to firBinPitch (size + 1) floats) to `split`.
    auto cut = [&] (juce::dsp::FFT& partitionFft, int start, int size, std::complex<float>* to, float* split)
    {
        std::fill (block.begin(), block.begin() + 4 * size, 0.0f);
        for (int j = 0; j < size; ++j)
        {
            const int t = start + j;
            if (t < n)
                block[(size_t) j] = (float) (taps[(size_t) t] * window[(size_t) t]);
        }
        partitionFft.performRealOnlyForwardTransform (block.data(), true);
        const int pitch = firBinPitch (size + 1);
        for (int b = 0; b <= size; ++b)
        {
            to[b] = { block[(size_t) (2 * b)], block[(size_t) (2 * b + 1)] };
            split[b] = block[(size_t) (2 * b)];
            split[pitch + b] = block[(size_t) (2 * b + 1)];
        }
    };

    const int kernels = set->midSide ? 4 : 2;
    for (int k = 0; k < kernels; ++k)
    {
        std::fill (taps.begin(), taps.end(), 0.0f);
        for (int i = 0; i < numBinsN; ++i)
        {
            const auto& m = grid[(size_t) i];
            const Complex h = k == 0 ? m.ll : k == 1 ? m.rr : k == 2 ? m.lr : m.rl;
            taps[(size_t) (2 * i)] = (float) h.real();
            taps[(size_t) (2 * i + 1)] = (i == 0 || i == n / 2) ? 0.0f : (float) h.imag();
        }
        longFft.performRealOnlyInverseTransform (taps.data());

        auto& spectrum = set->spectra[(size_t) k];
        auto& split = set->splitSpectra[(size_t) k];
        spectrum.assign (layout.kernelBins(), {});
        split.assign (layout.splitStageOffset (FirLayout::numStages), 0.0f);
        for (int p = 0; p < layout.headPartitions; ++p)
        {
            const auto at = (size_t) p * (size_t) (partitionSize + 1);
            const auto splitAt = (size_t) p * (size_t) (2 * firBinPitch (partitionSize + 1));
            cut (headFft, p * partitionSize, partitionSize, spectrum.data() + at, split.data() + splitAt);
        }
        for (int stage = 0; stage < FirLayout::numStages; ++stage)
        {
            const auto index = (size_t) stage;
            const int size = FirLayout::stagePartition[index];
            if (layout.stagePartitions[index] == 0)
                continue;
            juce::dsp::FFT stageFft (orderOf (2 * size));
            for (int p = 0; p < layout.stagePartitions[index]; ++p)
            {
                const auto at = layout.stageOffset (stage) + (size_t) p * (size_t) (size + 1);
                const auto splitAt = layout.splitStageOffset (stage) + (size_t) p * (size_t) (2 * firBinPitch (size + 1));
                cut (stageFft, FirLayout::stageStart[index] + p * size, size, spectrum.data() + at, split.data() + splitAt);
            }
        }
    }

    return set;
}

//==================================================================================================
void BandEq::retireKernels (FirKernelSet* set) noexcept
{
    if (set == nullptr)
        return;

    if (! offline && worker != nullptr)
    {
        for (auto& slot : retireSlots)
        {
            FirKernelSet* expected = nullptr;
            if (slot.compare_exchange_strong (expected, set, std::memory_order_acq_rel))
                return;
        }
    }

    // Offline, without a worker, or with every slot taken: nothing better than freeing it here.
    delete set;
}

void BandEq::releaseKernels() noexcept
{
    delete currentSet;
    delete oldSet;
    currentSet = nullptr;
    oldSet = nullptr;
    delete handOver.exchange (nullptr);
    for (auto& slot : retireSlots)
        delete slot.exchange (nullptr);
    crossfadeRemaining = 0;
}

//==================================================================================================
BandEq::Worker::Worker (BandEq& owner) : juce::Thread ("TORVELIN EQ FIR"), eq (owner) {}

BandEq::Worker::~Worker()
{
    stopThread (2000);
}

void BandEq::Worker::freeRetired() noexcept
{
    for (auto& slot : eq.retireSlots)
        delete slot.exchange (nullptr, std::memory_order_acq_rel);
}

void BandEq::Worker::run()
{
    while (! threadShouldExit())
    {
        freeRetired();

        const int32_t request = eq.requestCounter.load (std::memory_order_acquire);
        if (request == eq.handledCounter.load (std::memory_order_relaxed))
        {
            wait (10);
            continue;
        }

        // The audio thread holds the word only while it copies one settings record.
        for (int tries = 0;; ++tries)
        {
            int32_t expected = 0;
            if (eq.pendingSpin.compare_exchange_weak (expected, 1, std::memory_order_acquire))
                break;
            if (tries >= 20)
                torvelin::platform::yieldTimeSlice();
        }
        const EqSettings settings = eq.pendingSettings;
        eq.pendingSpin.store (0, std::memory_order_release);
        eq.handledCounter.store (request, std::memory_order_relaxed);

        if (! isFirMode (settings.phaseMode))
            continue;

        auto set = designFirKernels (settings, eq.sampleRate, partitionSize);
        delete eq.handOver.exchange (set.release(), std::memory_order_acq_rel); // one the audio thread never took
    }

    freeRetired();
}

//==================================================================================================
void BandEq::updateDynamicCorrections (bool publish) noexcept
{
    // A band that is not dynamic has no correction and no move. Nothing else gives it one, so
    // that holds from the first block after the set of dynamic bands changes on.
    if (staticCorrectionsStale)
    {
        for (size_t i = 0; i < bands.size(); ++i)
        {
            if ((dynamicBandMask >> i) & 1u)
                continue;
            auto& st = bands[i];
            st.dynamicCount = 0;
            st.dynamicCascade.count = 0;
            ++designCounts[i];
            clearHold (i);
            dynamicGains[i].store (0.0f, std::memory_order_relaxed);
        }
        staticCorrectionsStale = false;
    }

    // First what every band calls for, then the redesigns, then the settling checks: the bands are
    // independent, so the order changes nothing, and the decisions stay out of the loop's
    // branches. Most blocks leave a band's envelope inside the hold around its last design, which
    // settles the decision with two comparisons, four bands at a time; only the others take the
    // logarithm. (A band with no correction yet has an empty hold, so it is always among those.)
    static_assert (numBands <= 32 && numBands % 4 == 0);
    uint32_t inside = 0;                    // bit i: band i's envelope lies inside its hold
    if (! publish)
    {
#if defined (__SSE2__) || defined (_M_X64)
        for (size_t i = 0; i < (size_t) numBands; i += 4)
        {
            const __m128 e = _mm_load_ps (envelopes.data() + i);
            const __m128 in = _mm_and_ps (_mm_cmpgt_ps (e, _mm_load_ps (holdLows.data() + i)),
                                          _mm_cmplt_ps (e, _mm_load_ps (holdHighs.data() + i)));
            inside |= (uint32_t) _mm_movemask_ps (in) << i;
        }
#else
        for (size_t i = 0; i < (size_t) numBands; ++i)
            inside |= (uint32_t) (envelopes[i] > holdLows[i] && envelopes[i] < holdHighs[i]) << i;
#endif
    }

    const uint32_t worked = dynamicBandMask & ~inside; // bit i: moveOf[i] holds band i's move
    std::array<float, numBands> moveOf;
    uint32_t redesigns = 0;                 // bit i: band i is designed again
    for (uint32_t pending = worked; pending != 0; pending &= pending - 1)
    {
        const auto i = (size_t) lowestBit (pending);
        const auto& st = bands[i];
        const float g = bandDynamicGain (i);
        if (publish)
            dynamicGains[i].store (g, std::memory_order_relaxed);
        moveOf[i] = g;
        redesigns |= (uint32_t) (st.dynamicCount == 0 || std::abs (g - st.lastDynamicGain) > redesignStepDb) << i;
    }

    // One list for all the plans below: a fresh one per plan would be filled in full each time.
    SectionList list;
    for (uint32_t pending = redesigns; pending != 0; pending &= pending - 1)
    {
        const auto i = (size_t) lowestBit (pending);
        auto& st = bands[i];
        const bool force = st.dynamicCount == 0;
        if (force)
        {
            st.dynamicState = {};
            ++correctionStateWrites;
        }

        // The kernel carries the static curve; this filter adds only the dynamic move.
        const float g = moveOf[i];
        planBandSections (list, st.band, (int) EqModel::clean, sampleRate, st.band.freqHz, st.band.q, g);
        float warp = 1.0f;
        for (int k = 0; k < list.count; ++k)
        {
            const auto& section = list.sections[(size_t) k];
            st.dynamicCascade.biquads[(size_t) k] = (size_t) k < st.grids.size()
                                                        ? digitizeSection (section, warp, st.grids[(size_t) k])
                                                        : digitizeSection (section, warp);
        }
        st.dynamicCascade.count = list.count;
        ++designCounts[i];
        if (force || st.dynamicIdle)
            ++correctionLinkChanges;  // joins the corrections that run
        st.dynamicCount = std::max (list.count, 1);
        st.lastDynamicGain = g;
        moveHold (st.band.thresholdDb, st.band.rangeDb, g, holdLows[i], holdHighs[i]);
        st.dynamicIdle = false;
        setSettling (i, g == 0.0f);
    }

    for (uint32_t pending = dynamicBandMask & settlingBands & ~redesigns; pending != 0; pending &= pending - 1)
    {
        // Designed for no move: once the state has died away the correction is a plain
        // pass-through, and skipping it changes nothing that can be heard.
        const auto i = (size_t) lowestBit (pending);
        auto& st = bands[i];
        double largest = 0.0;
        for (const auto& channel : st.dynamicState)
            for (double v : channel)
                largest = std::max (largest, std::abs (v));
        if (largest < 1.0e-9)
        {
            st.dynamicState = {};
            ++correctionStateWrites;
            st.dynamicIdle = true;
            setSettling (i, false);
            ++correctionLinkChanges;
        }
    }
}

void BandEq::processFir (float* const* channels, int numChannels, int numSamples) noexcept
{
    const bool stereo = numChannels > 1;
    float* left = channels[0];
    float* right = stereo ? channels[1] : nullptr;
    const int mask = ringLength - 1;
    auto& ringL = fir[0].ring;
    auto& ringR = fir[1].ring;

    // The detectors' current run of blocks: how many it took and how many of them have started,
    // and the delayed dry signal of its blocks.
    int groupTicks = 0, groupAt = 0;
    float groupDry[2][EqDetectorBank::maxSamples];
    uint32_t groupClears = detectorClears;
    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int end = std::min (numSamples, start + blockLength);
        // The envelopes as the block before this one left them, unless a bad value cleared the
        // detectors since their run: then they run again from here.
        if (detectorClears != groupClears)
            groupTicks = 0;
        else if (groupAt > 0)
            detectors.publish (envelopeTicks.data() + (size_t) (groupAt - 1) * EqDetectorBank::maxBands);
        if (groupAt == groupTicks)
            groupTicks = 0;
        updateDynamicCorrections (end == numSamples);

        // The block into the ring first. The ring holds more than the latency and a block (see
        // prepareConvolution), so the block can go in whole before its delayed copy comes out: no
        // read position is one the block writes.
        const int count = end - start;
        auto ringCopy = [] (const float* from, int fromAt, int fromLength, float* to, int toAt, int toLength, int length)
        {
            // One wrap at most on either side: a run is shorter than the ring.
            for (int done = 0; done < length;)
            {
                const int a = (fromAt + done) % fromLength, b = (toAt + done) % toLength;
                const int run = std::min ({ length - done, fromLength - a, toLength - b });
                copyShort (from + a, from + a + run, to + b);
                done += run;
            }
        };
        ringCopy (left + start, 0, count, ringL.data(), ringWrite, ringLength, count);
        ringCopy ((stereo ? right : left) + start, 0, count, ringR.data(), ringWrite, ringLength, count);
        const int read = (ringWrite - latency) & mask;
        ringWrite = (ringWrite + count) & mask;
        if (groupTicks == 0)
        {
            // The delayed dry signal of this block and the next ones of the call (every FIR mode's
            // latency is longer than a run, so it is all in the ring), through the detectors. The
            // detectors follow it; the bands' corrections and the crossfades mix it, block by block.
            const int samples = std::min (numSamples - start, (int) EqDetectorBank::maxSamples);
            ringCopy (ringL.data(), read, ringLength, groupDry[0], 0, samples, samples);
            ringCopy (ringR.data(), read, ringLength, groupDry[1], 0, samples, samples);
            runDetectors (groupDry[0], groupDry[1], samples, true, blockLength, envelopeTicks.data());
            groupTicks = (samples + blockLength - 1) / blockLength;
            groupAt = 0;
            groupClears = detectorClears;
        }
        const float* dryBlockL = groupDry[0] + groupAt * blockLength;
        const float* dryBlockR = groupDry[1] + groupAt * blockLength;
        ++groupAt;

        // The corrections that still move the signal, in band order (only dynamic bands have one),
        // listed again only when that may have changed, and their design counts.
        if (correctionListMadeAt != correctionLinkChanges)
        {
            numCorrecting = 0;
            for (uint32_t pending = dynamicBandMask; pending != 0; pending &= pending - 1)
            {
                const auto b = (uint8_t) lowestBit (pending);
                auto& st = bands[b];
                if (st.dynamicCount != 0 && ! st.dynamicIdle)
                {
                    correctingBand[(size_t) numCorrecting] = b;
                    correcting[(size_t) numCorrecting++] = { &st.dynamicCascade, st.dynamicState.data(), st.band.stereo };
                }
            }
            correctionListMadeAt = correctionLinkChanges;
        }
        for (int k = 0, links = numCorrecting; k < links; ++k)
            correctingDesigns[(size_t) k] = designCounts[correctingBand[(size_t) k]];

        // The block in runs that end at a partition boundary at the latest: the convolution's
        // output (and a crossfade's start) change only there.
        for (int i = start; i < end;)
        {
            const int n = std::min (end - i, partitionSize - blockPosition);
            const int firstPosition = blockPosition;
            const int fadeAtStart = crossfadeRemaining;
            const float* dryL = dryBlockL + (i - start);
            const float* dryR = dryBlockR + (i - start);
            float wetL[blockLength], wetR[blockLength];

            // The convolution's output (or the dry signal before the first kernels), crossfaded,
            // then every correction, from sample `from` of the run on.
            auto wetFrom = [&] (int from)
            {
                crossfadeRemaining = std::max (fadeAtStart - from, 0);
                if (crossfadeRemaining == 0)
                {
                    // No crossfade: the input goes into the block, the wet signal is one source.
                    const auto pos = (size_t) (firstPosition + from);
                    copyShort (left + i + from, left + i + n, fir[0].currentBlock.data() + pos);
                    if (stereo)
                        copyShort (right + i + from, right + i + n, fir[1].currentBlock.data() + pos);
                    const float* sourceL = currentSet != nullptr ? fir[0].outCurrent.data() + pos : dryL + from;
                    const float* sourceR = stereo ? (currentSet != nullptr ? fir[1].outCurrent.data() + pos : dryR + from) : sourceL;
                    copyShort (sourceL, sourceL + (n - from), wetL + from);
                    copyShort (sourceR, sourceR + (n - from), wetR + from);
                    filterChain (correctionChain, correctionLinkChanges, correcting.data(), correctingDesigns.data(), correctionStateWrites,
                                 numCorrecting, wetL + from, wetR + from, n - from);
                    return;
                }
                for (int j = from; j < n; ++j)
                {
                    const auto pos = (size_t) (firstPosition + j);
                    fir[0].currentBlock[pos] = left[i + j];
                    if (stereo)
                        fir[1].currentBlock[pos] = right[i + j];

                    float l = dryL[j], r = dryR[j];
                    if (currentSet != nullptr)
                    {
                        l = fir[0].outCurrent[pos];
                        r = stereo ? fir[1].outCurrent[pos] : l;
                    }

                    if (crossfadeRemaining > 0)
                    {
                        const float v = (float) crossfadeRemaining / (float) crossfadeLength;
                        float otherL = dryL[j], otherR = dryR[j];
                        if (oldSet != nullptr)
                        {
                            otherL = fir[0].outOld[pos];
                            otherR = stereo ? fir[1].outOld[pos] : otherL;
                        }
                        l = (1.0f - v) * l + v * otherL;
                        r = (1.0f - v) * r + v * otherR;
                        --crossfadeRemaining;
                    }

                    wetL[j] = l;
                    wetR[j] = stereo ? r : l;
                }

                filterChain (correctionChain, correctionLinkChanges, correcting.data(), correctingDesigns.data(), correctionStateWrites,
                             numCorrecting, wetL + from, wetR + from, n - from);
            };
            wetFrom (0);

            // The old kernels go once their crossfade is over: at the end of the run, or before the
            // boundary (which may start the next crossfade).
            auto retireFinishedFade = [this]
            {
                if (crossfadeRemaining == 0 && oldSet != nullptr)
                {
                    retireKernels (oldSet);
                    oldSet = nullptr;
                }
            };

            // A run that ends at a partition boundary crosses it at its last sample.
            const bool endsAtBoundary = firstPosition + n == partitionSize;
            auto crossBoundary = [&]
            {
                retireFinishedFade();
                blockPosition = partitionSize;
                blockBoundary (stereo);
            };

            // Nothing to voice and no gain glide: the output stage over the whole run, up to the
            // first bad value, which the loop below deals with. The boundary does not touch what
            // the output stage reads or writes, so it may come after the run's last sample here.
            int j = 0;
            if (plainVoice() && ! outputGain.isSmoothing())
                j = scaleAndClamp (wetL, wetR, outputGain.getTargetValue(), left + i, stereo ? right + i : nullptr, n);
            if (j == n && endsAtBoundary)
                crossBoundary();

            for (; j < n; ++j)
            {
                if (j == n - 1 && endsAtBoundary)
                    crossBoundary();

                float l, r;
                voiceSample (dryL[j], dryR[j], wetL[j], wetR[j], stereo, l, r);

                // A bad value clears every filter and the convolution: the rest of the run plays
                // from the cleared states.
                const bool good = outputStage (l, r);
                left[i + j] = l;
                if (stereo)
                    right[i + j] = r;
                if (! good && j + 1 < n)
                    wetFrom (j + 1);
            }

            retireFinishedFade();
            if (firstPosition + n < partitionSize)
                blockPosition = firstPosition + n;
            i += n;
        }
    }

    // The bands keep the envelopes their last block left.
    if (groupAt > 0 && detectorClears == groupClears)
        detectors.publish (envelopeTicks.data() + (size_t) (groupAt - 1) * EqDetectorBank::maxBands);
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
    }
}

void BandEq::blockBoundary (bool stereo) noexcept
{
    float* re = fftWork.data();
    float* im = re + fftSize;

    // The newest two blocks of both channels in one transform (left real, right imaginary), split
    // into the delay lines' current slot as the two real spectra.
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
    fft->forward (re, im, im + fftSize, im + 2 * fftSize);

    constexpr int pitch = firBinPitch (numBins);
    float* left = fir[0].delayLine.data() + (ptrdiff_t) currentSlot * 2 * pitch;
    float* right = fir[1].delayLine.data() + (ptrdiff_t) currentSlot * 2 * pitch;
    SplitFft::splitRealPair (re, im, fftSize, 0.5f, left, left + pitch, right, right + pitch, 1);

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

    std::swap (fir[0].previousBlock, fir[0].currentBlock);
    if (stereo)
        std::swap (fir[1].previousBlock, fir[1].currentBlock);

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

    for (auto& st : stages)
        if (stageRuns (st))
            runStage (st, boundaryCount - st.offset, stereo, freshKernels);

    if (currentSet != nullptr)
        computeOutput (*currentSet, false, stereo);
    if (oldSet != nullptr)
        computeOutput (*oldSet, true, stereo);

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

    if (phase == 0)
    {
        float* re = st.work.data();
        float* im = re + 2 * p;
        const int oldest = positiveModulo (local + 1, 2 * periods) * partitionSize;
        for (int c = 0; c < 2; ++c)
        {
            const float* in = st.input[(size_t) c].data();
            float* to = c == 0 ? re : im;
            std::copy (in + oldest, in + 2 * p, to);
            std::copy (in, in + oldest, to + (2 * p - oldest));
        }
        st.fft.forward (re, im, im + 2 * p, im + 4 * p);
        st.newest = (st.newest + 1) % st.numSlots;
        const int pitch = firBinPitch (st.bins);
        float* l = st.delayLine[0].data() + (ptrdiff_t) st.newest * 2 * pitch;
        float* r = st.delayLine[1].data() + (ptrdiff_t) st.newest * 2 * pitch;
        SplitFft::splitRealPair (re, im, 2 * p, 0.5f, l, l + pitch, r, r + pitch, 1);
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

    if (catchUp && uses (currentSet))
    {
        if (phase == 0)
        {
            stageProducts (st, *currentSet, s, 0, 2, 0, p + 1, stereo);
            stageInverse (st, 0, blockAt (start - 2 * periods), stereo);
        }
        stageProducts (st, *currentSet, s, 0, 1, 0, p + 1, stereo);
        stageInverse (st, 0, blockAt (start - periods), stereo);
        for (int q = 0; q < phase; ++q)
            stageProducts (st, *currentSet, s, 0, 0, firstBin (q), endBin (q), stereo);
    }

    for (int role = 0; role < 2; ++role)
    {
        const FirKernelSet* set = role == 0 ? currentSet : oldSet;
        if (! uses (set))
            continue;
        stageProducts (st, *set, s, role, 0, firstBin (phase), endBin (phase), stereo);
        if (phase == periods - 1)
            stageInverse (st, role, blockAt (start), stereo);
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
        list.count = count;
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
    st.fft.inverse (re, im, im + 2 * p, im + 4 * p);

    const float scale = 1.0f / (float) (2 * p);
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        const float* y = (c == 0 ? re : im) + p;
        float* out = st.output[(size_t) role][(size_t) c].data() + writeAt;
        for (int i = 0; i < p; ++i)
            out[i] = y[i] * scale;
    }
}

void BandEq::computeOutput (const FirKernelSet& set, bool old, bool stereo) noexcept
{
    const int numChannels = stereo ? 2 : 1;
    const int partitions = std::min (numSlots, (int) set.layout.headPartitions);

    constexpr int pitch = firBinPitch (numBins);

    auto products = [&] (int channel, int kernel)
    {
        FirPartitionProducts list;
        list.line = fir[(size_t) channel].delayLine.data();
        list.newestSlot = currentSlot;
        list.numSlots = numSlots;
        list.kernel = set.splitSpectra[(size_t) kernel].data();
        list.count = partitions;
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
    fft->inverse (re, im, im + fftSize, im + 2 * fftSize);

    // The head's block, and the stages' share of it: the 256 samples of their output blocks that
    // fall on this one.
    constexpr float scale = 1.0f / (float) fftSize;
    const int role = old ? 1 : 0;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* y = (c == 0 ? re : im) + partitionSize;
        auto& out = old ? fir[(size_t) c].outOld : fir[(size_t) c].outCurrent;
        for (int i = 0; i < partitionSize; ++i)
            out[(size_t) i] = y[i] * scale;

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
    }
}

} // namespace torvelin::mix
