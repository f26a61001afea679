// The reference equaliser (see UniformFirBandEq.h), its FIR path: the code as it stood, in its own namespace.

#include "support/UniformFirBandEq.h"

#include "platform/ThreadYield.h"

#include <algorithm>
#include <cmath>

// The equaliser's FIR path: kernel design from the exact analog responses, the "TORVELIN EQ FIR"
// worker that designs off the audio thread, the lock-free hand-over, and the uniformly partitioned
// overlap-save convolution that runs the kernels.

namespace torvelin::mix::uniform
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

    // One bin of acc += x * k, in plain float arithmetic (no complex-multiplication rules to honour).
    inline void multiplyAccumulateBin (float* a, const float* x, const float* k) noexcept
    {
        const float xr = x[0], xi = x[1];
        const float kr = k[0], ki = k[1];
        a[0] += xr * kr - xi * ki;
        a[1] += xr * ki + xi * kr;
    }

    // Slot p of a delay line (counted back from its newest slot) times partition p of a kernel,
    // for p < count; every slot and partition holds `stride` floats (interleaved complex bins).
    struct PartitionProducts
    {
        const float* line = nullptr;
        int newestSlot = 0;
        int numSlots = 1;
        const float* kernel = nullptr;
        int count = 0;
        int stride = 0;

        const float* slot (int p) const noexcept
        {
            const int s = newestSlot - p;
            return line + (ptrdiff_t) (s < 0 ? s + numSlots : s) * stride;
        }
        const float* partition (int p) const noexcept { return kernel + (ptrdiff_t) p * stride; }
    };

    // acc = the sum over every list of its products, partition after partition, in that order.
    // The bins are taken eight at a time with the sums held in registers over all the partitions;
    // each bin sees the arithmetic of multiplyAccumulateBin in the same order.
    void sumOfProducts (float* acc, const PartitionProducts* lists, int numLists, int numBins) noexcept
    {
        int b = 0;
#if defined (__SSE2__) || defined (_M_X64)
        const __m128 negateReal = _mm_castsi128_ps (_mm_set_epi32 (0, (int) 0x80000000, 0, (int) 0x80000000));
        for (; b + 8 <= numBins; b += 8)
        {
            __m128 sum[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
            for (int l = 0; l < numLists; ++l)
                for (int p = 0; p < lists[l].count; ++p)
                {
                    const float* x = lists[l].slot (p) + 2 * b;
                    const float* k = lists[l].partition (p) + 2 * b;
                    for (int v = 0; v < 4; ++v)
                    {
                        const __m128 xv = _mm_loadu_ps (x + 4 * v);   // xr0 xi0 xr1 xi1
                        const __m128 kv = _mm_loadu_ps (k + 4 * v);
                        const __m128 kr = _mm_shuffle_ps (kv, kv, _MM_SHUFFLE (2, 2, 0, 0));
                        const __m128 ki = _mm_shuffle_ps (kv, kv, _MM_SHUFFLE (3, 3, 1, 1));
                        const __m128 xs = _mm_shuffle_ps (xv, xv, _MM_SHUFFLE (2, 3, 0, 1)); // xi0 xr0 xi1 xr1
                        // (xr kr - xi ki, xi kr + xr ki): the subtraction as the addition of the negated product.
                        const __m128 product = _mm_add_ps (_mm_mul_ps (xv, kr), _mm_xor_ps (_mm_mul_ps (xs, ki), negateReal));
                        sum[v] = _mm_add_ps (sum[v], product);
                    }
                }
            for (int v = 0; v < 4; ++v)
                _mm_storeu_ps (acc + 2 * b + 4 * v, sum[v]);
        }
#endif
        for (; b < numBins; ++b)
        {
            float a[2] = { 0.0f, 0.0f };
            for (int l = 0; l < numLists; ++l)
                for (int p = 0; p < lists[l].count; ++p)
                    multiplyAccumulateBin (a, lists[l].slot (p) + 2 * b, lists[l].partition (p) + 2 * b);
            acc[2 * b] = a[0];
            acc[2 * b + 1] = a[1];
        }
    }
}

//==================================================================================================
std::unique_ptr<FirKernelSet> designFirKernels (const EqSettings& s, double sampleRate, int partitionSize)
{
    const bool linear = s.phaseMode == (int32_t) PhaseMode::linearPhase;
    const int n = BandEq::firLength (s.phaseMode, s.linearResolution, sampleRate);
    const int delay = linear ? n / 2 : std::max (32, (int) std::lround (64.0 * sampleRate / 48000.0));

    auto set = std::make_unique<FirKernelSet>();
    set->latency = BandEq::latencyFor (s.phaseMode, s.linearResolution, sampleRate);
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
    juce::dsp::FFT partitionFft (orderOf (2 * partitionSize));
    std::vector<float> taps ((size_t) n * 2);
    std::vector<float> block ((size_t) partitionSize * 4);
    const int bins = partitionSize + 1;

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
        spectrum.assign ((size_t) set->partitionCount * (size_t) bins, {});
        for (int p = 0; p < set->partitionCount; ++p)
        {
            std::fill (block.begin(), block.end(), 0.0f);
            for (int j = 0; j < partitionSize; ++j)
            {
                const int t = p * partitionSize + j;
                if (t < n)
                    block[(size_t) j] = (float) (taps[(size_t) t] * window[(size_t) t]);
            }
            partitionFft.performRealOnlyForwardTransform (block.data(), true);
            for (int b = 0; b < bins; ++b)
                spectrum[(size_t) (p * bins + b)] = { block[(size_t) (2 * b)], block[(size_t) (2 * b + 1)] };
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
void BandEq::updateDynamicCorrections (bool control) noexcept
{
    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& st = bands[i];
        if (! bandIsDynamic (st.band))
        {
            st.dynamicCount = 0;
            st.dynamicCascade.count = 0;
            st.dynamicGain = 0.0f;
            dynamicGains[i].store (0.0f, std::memory_order_relaxed);
            continue;
        }

        bool force = false;
        if (st.dynamicCount == 0)
        {
            st.dynamicState = {};
            force = true;
        }

        const float g = bandDynamicGain (st);
        st.dynamicGain = g;
        dynamicGains[i].store (g, std::memory_order_relaxed);

        if (force || std::abs (g - st.lastDynamicGain) > (control ? 0.02 : 0.1))
        {
            // The kernel carries the static curve; this filter adds only the dynamic move.
            const auto list = planBandSections (st.band, (int) EqModel::clean, sampleRate, st.band.freqHz, st.band.q, g);
            float warp = 1.0f;
            for (int k = 0; k < list.count; ++k)
            {
                const auto& section = list.sections[(size_t) k];
                st.dynamicCascade.biquads[(size_t) k] = (size_t) k < st.dynamicGrids.size()
                                                            ? digitizeSection (section, warp, st.dynamicGrids[(size_t) k])
                                                            : digitizeSection (section, warp);
            }
            st.dynamicCascade.count = list.count;
            st.dynamicCount = std::max (list.count, 1);
            st.lastDynamicGain = g;
            st.dynamicIdle = false;
        }
        else if (! st.dynamicIdle && st.lastDynamicGain == 0.0f)
        {
            // Designed for no move: once the state has died away the correction is a plain
            // pass-through, and skipping it changes nothing that can be heard.
            double largest = 0.0;
            for (const auto& channel : st.dynamicState)
                for (double v : channel)
                    largest = std::max (largest, std::abs (v));
            if (largest < 1.0e-9)
            {
                st.dynamicState = {};
                st.dynamicIdle = true;
            }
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

    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int end = std::min (numSamples, start + blockLength);
        const bool control = sinceControl >= controlSamples;
        if (control)
            sinceControl = 0;
        updateDynamicCorrections (control);
        sinceControl += end - start;

        // The delayed dry signal of the block first: the detectors follow it, the bands' corrections
        // and the crossfades mix it.
        float dryBlock[2][blockLength];
        for (int i = start; i < end; ++i)
        {
            const int read = (ringWrite - latency) & mask;
            ringL[(size_t) ringWrite] = left[i];
            ringR[(size_t) ringWrite] = stereo ? right[i] : left[i];
            dryBlock[0][i - start] = ringL[(size_t) read];
            dryBlock[1][i - start] = ringR[(size_t) read];
            ringWrite = (ringWrite + 1) & mask;
        }
        runDetectors (dryBlock[0], dryBlock[1], end - start, true);

        // The corrections that still move the signal, in band order.
        std::array<ChainLink, numBands> correcting;
        int numCorrecting = 0;
        for (auto& st : bands)
            if (st.dynamicCount != 0 && ! st.dynamicIdle)
                correcting[(size_t) numCorrecting++] = { &st.dynamicCascade, st.dynamicState.data(), st.band.stereo };

        // The block in runs that end at a partition boundary at the latest: the convolution's
        // output (and a crossfade's start) change only there.
        for (int i = start; i < end;)
        {
            const int n = std::min (end - i, partitionSize - blockPosition);
            const int firstPosition = blockPosition;
            const int fadeAtStart = crossfadeRemaining;
            const float* dryL = dryBlock[0] + (i - start);
            const float* dryR = dryBlock[1] + (i - start);
            float wetL[blockLength], wetR[blockLength];

            // The convolution's output (or the dry signal before the first kernels), crossfaded,
            // then every correction, from sample `from` of the run on.
            auto wetFrom = [&] (int from)
            {
                crossfadeRemaining = std::max (fadeAtStart - from, 0);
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

                filterChain (correcting.data(), numCorrecting, wetL + from, wetR + from, n - from);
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

            for (int j = 0; j < n; ++j)
            {
                if (j == n - 1 && firstPosition + n == partitionSize)
                {
                    retireFinishedFade();
                    blockPosition = partitionSize;
                    blockBoundary (stereo);
                }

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

    auto* left = reinterpret_cast<float*> (fir[0].delayLine.data() + (ptrdiff_t) currentSlot * numBins);
    auto* right = reinterpret_cast<float*> (fir[1].delayLine.data() + (ptrdiff_t) currentSlot * numBins);
    SplitFft::splitRealPair (re, im, fftSize, 0.5f, left, left + 1, right, right + 1, 2);
    std::swap (fir[0].previousBlock, fir[0].currentBlock);
    if (stereo)
        std::swap (fir[1].previousBlock, fir[1].currentBlock);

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
                if (hadCurrent || ! offline)
                {
                    crossfadeLength = std::max ((int) std::lround (0.03 * sampleRate), partitionSize);
                    crossfadeRemaining = crossfadeLength;
                }
            }
        }
    }

    if (currentSet != nullptr)
        computeOutput (*currentSet, false, stereo);
    if (oldSet != nullptr)
        computeOutput (*oldSet, true, stereo);

    currentSlot = (currentSlot + 1) % numSlots;
    blockPosition = 0;
}

void BandEq::computeOutput (const FirKernelSet& set, bool old, bool stereo) noexcept
{
    const int numChannels = stereo ? 2 : 1;
    const int partitions = std::min (numSlots, set.partitionCount);

    auto products = [&] (int channel, int kernel)
    {
        PartitionProducts list;
        list.line = reinterpret_cast<const float*> (fir[(size_t) channel].delayLine.data());
        list.newestSlot = currentSlot;
        list.numSlots = numSlots;
        list.kernel = reinterpret_cast<const float*> (set.spectra[(size_t) kernel].data());
        list.count = partitions;
        list.stride = 2 * numBins;
        return list;
    };

    for (int c = 0; c < numChannels; ++c)
    {
        // Each channel from its own delay line, and with mid/side bands from the other's too.
        const PartitionProducts lists[2] = { products (c, c), set.midSide && stereo ? products (1 - c, c == 0 ? 2 : 3) : PartitionProducts {} };
        sumOfProducts (reinterpret_cast<float*> (fir[(size_t) c].accumulator.data()), lists, lists[1].count > 0 ? 2 : 1, numBins);
    }

    // One inverse transform gives both channels (a mono chunk leaves the imaginary part silent).
    float* re = fftWork.data();
    float* im = re + fftSize;
    if (! stereo)
        std::fill (fir[1].accumulator.begin(), fir[1].accumulator.end(), std::complex<float> {});
    const auto* l = reinterpret_cast<const float*> (fir[0].accumulator.data());
    const auto* r = reinterpret_cast<const float*> (fir[1].accumulator.data());
    SplitFft::joinRealPair (l, l + 1, r, r + 1, 2, fftSize, re, im);
    fft->inverse (re, im, im + fftSize, im + 2 * fftSize);

    constexpr float scale = 1.0f / (float) fftSize;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* y = (c == 0 ? re : im) + partitionSize;
        auto& out = old ? fir[(size_t) c].outOld : fir[(size_t) c].outCurrent;
        for (int i = 0; i < partitionSize; ++i)
            out[(size_t) i] = y[i] * scale;
    }
}

} // namespace torvelin::mix::uniform
