#include "dsp/PartitionedConvolution.h"

#include <algorithm>
#include <cstring>

// 32- and 64-byte vectors stay off in the Windows build: MinGW's GCC does not align the stack for
// their spills.
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_CONV_AVX 1
 #include <immintrin.h>
#else
 #define TORVELIN_CONV_AVX 0
#endif

namespace torvelin
{

namespace
{
    void clearAll (std::vector<float>& v) noexcept { std::fill (v.begin(), v.end(), 0.0f); }

    int roundUp (int value, int step) noexcept { return (value + step - 1) / step * step; }

    // acc (+)= x · h over n bins of split complex arrays.
    void multiplyInto (float* __restrict accRe, float* __restrict accIm,
                       const float* __restrict xRe, const float* __restrict xIm,
                       const float* __restrict hRe, const float* __restrict hIm, int n, bool add) noexcept
    {
        if (add)
        {
            for (int k = 0; k < n; ++k)
            {
                accRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
                accIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
            }
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                accRe[k] = xRe[k] * hRe[k] - xIm[k] * hIm[k];
                accIm[k] = xRe[k] * hIm[k] + xIm[k] * hRe[k];
            }
        }
    }

#if TORVELIN_CONV_AVX
    // The same, eight bins to a register where the processor has AVX: plain multiplies, subtracts
    // and adds in the same order (no fused ones), so every value is the same. The bins past the
    // last group of eight go through the plain loop.
    __attribute__ ((target ("avx"))) void multiplyIntoAvx (float* __restrict accRe, float* __restrict accIm,
                                                          const float* __restrict xRe, const float* __restrict xIm,
                                                          const float* __restrict hRe, const float* __restrict hIm,
                                                          int n, bool add) noexcept
    {
        const int whole = n & ~7;
        for (int k = 0; k < whole; k += 8)
        {
            const __m256 xr = _mm256_loadu_ps (xRe + k), xi = _mm256_loadu_ps (xIm + k);
            const __m256 hr = _mm256_loadu_ps (hRe + k), hi = _mm256_loadu_ps (hIm + k);
            __m256 re = _mm256_sub_ps (_mm256_mul_ps (xr, hr), _mm256_mul_ps (xi, hi));
            __m256 im = _mm256_add_ps (_mm256_mul_ps (xr, hi), _mm256_mul_ps (xi, hr));
            if (add)
            {
                re = _mm256_add_ps (_mm256_loadu_ps (accRe + k), re);
                im = _mm256_add_ps (_mm256_loadu_ps (accIm + k), im);
            }
            _mm256_storeu_ps (accRe + k, re);
            _mm256_storeu_ps (accIm + k, im);
        }
        // Clean upper halves before any SSE code runs again: the compiler leaves them dirty on a tail
        // call, and the SSE code after it (the FFT) would then run at half speed.
        _mm256_zeroupper();
        multiplyInto (accRe + whole, accIm + whole, xRe + whole, xIm + whole, hRe + whole, hIm + whole, n - whole, add);
    }

    // Two partitions in one pass, eight bins to a register: acc (+)= x0 · h0, then += x1 · h1, the
    // same operations in the same order as two passes of multiplyIntoAvx (so the same values), with
    // the sums loaded and stored once instead of twice.
    __attribute__ ((target ("avx"))) void multiplyPairIntoAvx (float* __restrict accRe, float* __restrict accIm,
                                                              const float* __restrict x0Re, const float* __restrict x0Im,
                                                              const float* __restrict h0Re, const float* __restrict h0Im,
                                                              const float* __restrict x1Re, const float* __restrict x1Im,
                                                              const float* __restrict h1Re, const float* __restrict h1Im,
                                                              int n, bool add) noexcept
    {
        const int whole = n & ~7;
        for (int k = 0; k < whole; k += 8)
        {
            const __m256 ar = _mm256_loadu_ps (x0Re + k), ai = _mm256_loadu_ps (x0Im + k);
            const __m256 br = _mm256_loadu_ps (h0Re + k), bi = _mm256_loadu_ps (h0Im + k);
            __m256 re = _mm256_sub_ps (_mm256_mul_ps (ar, br), _mm256_mul_ps (ai, bi));
            __m256 im = _mm256_add_ps (_mm256_mul_ps (ar, bi), _mm256_mul_ps (ai, br));
            if (add)
            {
                re = _mm256_add_ps (_mm256_loadu_ps (accRe + k), re);
                im = _mm256_add_ps (_mm256_loadu_ps (accIm + k), im);
            }
            const __m256 cr = _mm256_loadu_ps (x1Re + k), ci = _mm256_loadu_ps (x1Im + k);
            const __m256 dr = _mm256_loadu_ps (h1Re + k), di = _mm256_loadu_ps (h1Im + k);
            re = _mm256_add_ps (re, _mm256_sub_ps (_mm256_mul_ps (cr, dr), _mm256_mul_ps (ci, di)));
            im = _mm256_add_ps (im, _mm256_add_ps (_mm256_mul_ps (cr, di), _mm256_mul_ps (ci, dr)));
            _mm256_storeu_ps (accRe + k, re);
            _mm256_storeu_ps (accIm + k, im);
        }
        _mm256_zeroupper();
        multiplyInto (accRe + whole, accIm + whole, x0Re + whole, x0Im + whole, h0Re + whole, h0Im + whole, n - whole, add);
        multiplyInto (accRe + whole, accIm + whole, x1Re + whole, x1Im + whole, h1Re + whole, h1Im + whole, n - whole, true);
    }

    // Sixteen bins to a register where the processor has AVX-512F, with the same plain operations
    // in the same order; the bins past the last group of sixteen go through the AVX one. AVX-512F
    // brings fused multiply-adds, which the compiler would form from a plain multiply and add:
    // the explicitly rounded forms keep every multiply and add a step of its own.
    __attribute__ ((target ("avx512f"))) void multiplyIntoAvx512 (float* __restrict accRe, float* __restrict accIm,
                                                                 const float* __restrict xRe, const float* __restrict xIm,
                                                                 const float* __restrict hRe, const float* __restrict hIm,
                                                                 int n, bool add) noexcept
    {
        constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
        const int whole = n & ~15;
        for (int k = 0; k < whole; k += 16)
        {
            const __m512 xr = _mm512_loadu_ps (xRe + k), xi = _mm512_loadu_ps (xIm + k);
            const __m512 hr = _mm512_loadu_ps (hRe + k), hi = _mm512_loadu_ps (hIm + k);
            __m512 re = _mm512_sub_round_ps (_mm512_mul_round_ps (xr, hr, nearest), _mm512_mul_round_ps (xi, hi, nearest), nearest);
            __m512 im = _mm512_add_round_ps (_mm512_mul_round_ps (xr, hi, nearest), _mm512_mul_round_ps (xi, hr, nearest), nearest);
            if (add)
            {
                re = _mm512_add_round_ps (_mm512_loadu_ps (accRe + k), re, nearest);
                im = _mm512_add_round_ps (_mm512_loadu_ps (accIm + k), im, nearest);
            }
            _mm512_storeu_ps (accRe + k, re);
            _mm512_storeu_ps (accIm + k, im);
        }
        _mm256_zeroupper();
        multiplyIntoAvx (accRe + whole, accIm + whole, xRe + whole, xIm + whole, hRe + whole, hIm + whole, n - whole, add);
    }

    // multiplyPairIntoAvx sixteen bins to a register, explicitly rounded as multiplyIntoAvx512.
    __attribute__ ((target ("avx512f"))) void multiplyPairIntoAvx512 (float* __restrict accRe, float* __restrict accIm,
                                                                     const float* __restrict x0Re, const float* __restrict x0Im,
                                                                     const float* __restrict h0Re, const float* __restrict h0Im,
                                                                     const float* __restrict x1Re, const float* __restrict x1Im,
                                                                     const float* __restrict h1Re, const float* __restrict h1Im,
                                                                     int n, bool add) noexcept
    {
        constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
        const int whole = n & ~15;
        for (int k = 0; k < whole; k += 16)
        {
            const __m512 ar = _mm512_loadu_ps (x0Re + k), ai = _mm512_loadu_ps (x0Im + k);
            const __m512 br = _mm512_loadu_ps (h0Re + k), bi = _mm512_loadu_ps (h0Im + k);
            __m512 re = _mm512_sub_round_ps (_mm512_mul_round_ps (ar, br, nearest), _mm512_mul_round_ps (ai, bi, nearest), nearest);
            __m512 im = _mm512_add_round_ps (_mm512_mul_round_ps (ar, bi, nearest), _mm512_mul_round_ps (ai, br, nearest), nearest);
            if (add)
            {
                re = _mm512_add_round_ps (_mm512_loadu_ps (accRe + k), re, nearest);
                im = _mm512_add_round_ps (_mm512_loadu_ps (accIm + k), im, nearest);
            }
            const __m512 cr = _mm512_loadu_ps (x1Re + k), ci = _mm512_loadu_ps (x1Im + k);
            const __m512 dr = _mm512_loadu_ps (h1Re + k), di = _mm512_loadu_ps (h1Im + k);
            const __m512 pr = _mm512_sub_round_ps (_mm512_mul_round_ps (cr, dr, nearest), _mm512_mul_round_ps (ci, di, nearest), nearest);
            const __m512 pi = _mm512_add_round_ps (_mm512_mul_round_ps (cr, di, nearest), _mm512_mul_round_ps (ci, dr, nearest), nearest);
            _mm512_storeu_ps (accRe + k, _mm512_add_round_ps (re, pr, nearest));
            _mm512_storeu_ps (accIm + k, _mm512_add_round_ps (im, pi, nearest));
        }
        _mm256_zeroupper();
        multiplyPairIntoAvx (accRe + whole, accIm + whole, x0Re + whole, x0Im + whole, h0Re + whole, h0Im + whole,
                             x1Re + whole, x1Im + whole, h1Re + whole, h1Im + whole, n - whole, add);
    }
#endif

    // The widest multiply-accumulate the processor runs: 0 plain, 1 AVX, 2 AVX-512F.
    int processorVectorLevel() noexcept
    {
#if TORVELIN_CONV_AVX
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx512f"))
            return 2;
        return __builtin_cpu_supports ("avx") ? 1 : 0;
#else
        return 0;
#endif
    }
}

void PartitionedConvolution::setVectorLevel (int level) noexcept
{
    const int usable = std::clamp (level, 0, processorVectorLevel());
    for (auto& s : stages)
        s.vectorLevel = usable;
    vectorLevel = usable;
}

void PartitionedConvolution::load (const float* left, const float* right, int length)
{
    stages.clear();
    impulseLength = std::max (length, 0);
    if (vectorLevel < 0)
        vectorLevel = processorVectorLevel();
    const float* channels[2] { left, right != nullptr ? right : left };

    // Leading and trailing silence cost nothing.
    int first = impulseLength, last = 0;
    for (auto* h : channels)
        for (int j = 0; j < impulseLength; ++j)
            if (h[j] != 0.0f)
            {
                first = std::min (first, j);
                last = std::max (last, j + 1);
            }
    if (first >= last)
    {
        headStart = headEnd = 0;
        reset();
        return;
    }

    // The first stage: the largest partition that fits twice before its start.
    int p = smallestPartition;
    while (p < largestPartition && (first / (2 * p)) * (2 * p) >= 4 * p)
        p *= 2;
    int offset = std::max (2 * p, (first / p) * p);

    headStart = first;
    headEnd = std::min (offset, last);
    for (int ch = 0; ch < 2; ++ch)
    {
        headTaps[ch].assign ((size_t) std::max (headEnd, 0), 0.0f);
        for (int j = headStart; j < headEnd; ++j)
            headTaps[ch][(size_t) j] = channels[ch][j];
        headHistory[ch].assign (2 * headRing, 0.0f);
    }
    if (headEnd <= headStart)
        headStart = headEnd = 0;

    while (offset < last)
    {
        // A stage runs until the next, `growth` times as large, can take over: at a multiple of that
        // partition, twice that partition in. Where the next would be larger than the largest, this
        // stage is the last and runs to the end.
        const bool grows = growth * p <= largestPartition;
        const int next = grows ? growth * p : p;
        int end = grows ? std::max (2 * next, roundUp (offset + p, next)) : roundUp (last, p);
        end = std::min (end, roundUp (last, p));

        Stage s;
        s.partition = p;
        s.blocksAhead = offset / p;
        s.numPartitions = (end - offset) / p;
        s.stride = p + 4; // P + 1 bins, in whole groups of four
        s.ringSize = s.numPartitions + s.blocksAhead - 2;
        s.partitionsPerUnit = 2;
        s.fft.setSize (2 * p);
        s.fftSteps = s.fft.getNumSteps();
        s.multiplyUnits = (s.numPartitions + s.partitionsPerUnit - 1) / s.partitionsPerUnit;
        s.units = s.fftSteps + s.multiplyUnits + s.fftSteps;
        s.vectorLevel = vectorLevel;

        const int n = 2 * p;
        s.fftArea.assign ((size_t) 4 * (size_t) (n + fftGap), 0.0f);
        s.response.assign ((size_t) 2 * (size_t) s.numPartitions * 2 * (size_t) s.stride, 0.0f);
        s.spectra.assign ((size_t) 2 * (size_t) s.ringSize * 2 * (size_t) s.stride, 0.0f);
        s.accumulator.assign ((size_t) 2 * 2 * (size_t) s.stride, 0.0f);
        s.input.assign ((size_t) 2 * (size_t) n, 0.0f);
        s.output[0].assign ((size_t) 2 * (size_t) p, 0.0f);
        s.output[1].assign ((size_t) 2 * (size_t) p, 0.0f);

        // Each partition's spectrum, with the inverse transform's 1 / 2P and the 1 / 2 of the
        // channel split folded in.
        const float scale = 1.0f / (2.0f * (float) n);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < s.numPartitions; ++k)
            {
                float* re = s.re();
                float* im = s.im();
                std::fill (re, re + n, 0.0f);
                std::fill (im, im + n, 0.0f);
                const int from = offset + k * p;
                for (int j = 0; j < p && from + j < impulseLength; ++j)
                    re[j] = channels[ch][from + j] * scale;
                s.fft.forward (re, im, s.workRe(), s.workIm());

                float* h = s.responseAt (ch, k);
                std::copy (re, re + p + 1, h);
                std::copy (im, im + p + 1, h + s.stride);
            }

        // Stages other than the last start half a period in, so that no two stages end their
        // periods (and run their inverse FFTs) in the same sample.
        s.startPhase = end < roundUp (last, p) ? p / 2 : 0;

        stages.push_back (std::move (s));
        offset = end;
        p = next;
    }

    reset();
}

void PartitionedConvolution::reset() noexcept
{
    for (auto& s : stages)
    {
        clearAll (s.spectra);
        clearAll (s.accumulator);
        clearAll (s.input);
        clearAll (s.output[0]);
        clearAll (s.output[1]);
        clearAll (s.fftArea);
        s.newest = 0;
        s.phase = s.startPhase;
        // The work of the part of the period that is taken as past would only add silence.
        s.unitsDone = (int) ((long long) s.units * s.phase / s.partition);
    }

    for (auto& h : headHistory)
        clearAll (h);
    headPosition = 0;
}

void PartitionedConvolution::process (float* left, float* right, int numSamples) noexcept
{
    float* io[2] { left, right };
    const bool head = headEnd > headStart;

    for (int done = 0; done < numSamples;)
    {
        int segment = numSamples - done;
        if (head)
            segment = std::min (segment, smallestPartition);
        for (auto& s : stages)
            segment = std::min (segment, s.partition - s.phase);

        // Take in the input first: the output overwrites it.
        for (auto& s : stages)
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (s.input.data() + (size_t) ch * 2 * (size_t) s.partition + (size_t) (s.partition + s.phase),
                             io[ch] + done, sizeof (float) * (size_t) segment);

        if (head)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                float* ring = headHistory[ch].data();
                const float* taps = headTaps[ch].data();
                int position = headPosition;
                for (int i = 0; i < segment; ++i)
                {
                    position = (position + 1) & (headRing - 1);
                    ring[position] = ring[position + headRing] = io[ch][done + i];
                    const float* x = ring + position + headRing; // x[-j] = newest sample j ago
                    float y = 0.0f;
                    for (int j = headStart; j < headEnd; ++j)
                        y += taps[j] * x[-j];
                    headOut[ch][i] = y;
                }
            }
            headPosition = (headPosition + segment) & (headRing - 1);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            float* out = io[ch] + done;
            if (head)
                std::memcpy (out, headOut[ch], sizeof (float) * (size_t) segment);
            else
                std::fill (out, out + segment, 0.0f);

            for (auto& s : stages)
            {
                const float* y = s.output[0].data() + (size_t) ch * (size_t) s.partition + (size_t) s.phase;
                for (int i = 0; i < segment; ++i)
                    out[i] += y[i];
            }
        }

        for (auto& s : stages)
        {
            s.phase += segment;
            const int due = (int) ((long long) s.units * s.phase / s.partition);
            while (s.unitsDone < due)
                s.runUnit (s.unitsDone++);
            if (s.phase == s.partition)
                s.endPeriod();
        }

        done += segment;
    }
}

void PartitionedConvolution::Stage::runUnit (int unit) noexcept
{
    if (unit < fftSteps)
        transformInput (unit);
    else if (unit < fftSteps + multiplyUnits)
        multiplyAdd (unit - fftSteps);
    else
        transformOutput (unit - fftSteps - multiplyUnits);
}

void PartitionedConvolution::Stage::endPeriod() noexcept
{
    std::swap (output[0], output[1]); // swaps the buffers, allocates nothing

    // The window of the block just completed and the one before goes to this period's FFT.
    const size_t n = (size_t) 2 * (size_t) partition;
    std::memcpy (re(), input.data(), sizeof (float) * n);
    std::memcpy (im(), input.data() + n, sizeof (float) * n);
    for (int ch = 0; ch < 2; ++ch)
    {
        float* in = input.data() + (size_t) ch * n;
        std::memcpy (in, in + partition, sizeof (float) * (size_t) partition);
    }

    phase = 0;
    unitsDone = 0;
}

void PartitionedConvolution::Stage::transformInput (int step) noexcept
{
    fft.forwardStep (step, re(), im(), workRe(), workIm());
    if (step < fftSteps - 1)
        return;

    // The response carries the 1 / 2 of the split.
    newest = (newest + 1) % ringSize;
    float* l = spectrumAt (0, newest);
    float* r = spectrumAt (1, newest);
    SplitFft::splitRealPair (re(), im(), 2 * partition, 1.0f, l, l + stride, r, r + stride, 1);
}

void PartitionedConvolution::Stage::multiplyAdd (int unit) noexcept
{
    // The unit's partitions; the AVX and AVX-512F passes take them two at a time.
    const int first = unit * partitionsPerUnit;
    const int end = std::min (first + partitionsPerUnit, numPartitions);
    // Output block q hears input block q − blocksAhead − k; the newest spectrum is block q − 2.
    auto slotOf = [this] (int k) { return ((newest - (blocksAhead - 2) - k) % ringSize + ringSize) % ringSize; };

    for (int ch = 0; ch < 2; ++ch)
    {
        float* a = accumulatorAt (ch);
        for (int k = first; k < end;)
        {
            const float* x = spectrumAt (ch, slotOf (k));
            const float* h = responseAt (ch, k);
#if TORVELIN_CONV_AVX
            if (vectorLevel > 0)
            {
                if (k + 1 < end)
                {
                    const float* x1 = spectrumAt (ch, slotOf (k + 1));
                    const float* h1 = responseAt (ch, k + 1);
                    auto* pair = vectorLevel == 2 ? multiplyPairIntoAvx512 : multiplyPairIntoAvx;
                    pair (a, a + stride, x, x + stride, h, h + stride, x1, x1 + stride, h1, h1 + stride, partition + 1, k > 0);
                    k += 2;
                }
                else
                {
                    auto* single = vectorLevel == 2 ? multiplyIntoAvx512 : multiplyIntoAvx;
                    single (a, a + stride, x, x + stride, h, h + stride, partition + 1, k > 0);
                    ++k;
                }
                continue;
            }
#endif
            multiplyInto (a, a + stride, x, x + stride, h, h + stride, partition + 1, k > 0);
            ++k;
        }
    }
}

void PartitionedConvolution::Stage::transformOutput (int step) noexcept
{
    if (step == 0)
    {
        const float* l = accumulatorAt (0);
        const float* r = accumulatorAt (1);
        SplitFft::joinRealPair (l, l + stride, r, r + stride, 1, 2 * partition, re(), im());
    }

    fft.inverseStep (step, re(), im(), workRe(), workIm());
    if (step < fftSteps - 1)
        return;

    // Overlap-save: the second half of the window is this block's output.
    float* next = output[1].data();
    std::memcpy (next, re() + partition, sizeof (float) * (size_t) partition);
    std::memcpy (next + partition, im() + partition, sizeof (float) * (size_t) partition);
}

} // namespace torvelin
