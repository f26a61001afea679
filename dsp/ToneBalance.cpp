#include "dsp/ToneBalance.h"
#include "dsp/ToneBalanceLanes.h"
#include "dsp/AutoLevel.h"
#include "dsp/DspPrimitives.h"
#include "dsp/KeyFeed.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace torvelin
{

namespace
{
    using namespace tonelanes;

    // Nothing else on the one pass's samples.
    struct NoGuard
    {
        void inputs (const float*, const float*, int, float*, float*) const noexcept {}
        void step (int, float, float) noexcept {}
    };

#if TORVELIN_TONE_AVX
    // Asked once at load time, so the audio thread never waits on a first-use guard.
    const bool processorHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();

    __attribute__ ((target ("avx"))) inline __m256 wide (__m128 low, __m128 high) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
    }

    // The one pass's loop with the corrections of the left channel in lanes 0-3 and of the right
    // in 4-7 (the same arithmetic lane by lane); sample i's outputs go to out + 8 i.
    template <typename Squares, typename Guard>
    __attribute__ ((target ("avx"))) void onePassWide (ThreeSections& meterOut, ThreeSections* corrections, SquareSums& sumsOut,
                                                       const float* left, const float* right, int n, float* out,
                                                       Squares& squaresOut, Guard& guardOut) noexcept
    {
        // Every state a local for the loop: the stores to out may alias anything the loop would
        // otherwise have to keep in memory.
        ThreeSections meter = meterOut;
        SquareSums sums = sumsOut;
        Squares squares = squaresOut;
        Guard guard = guardOut;
        __m256 k[5];
        for (int m = 0; m < 5; ++m)
            k[m] = wide (corrections[0].k[m], corrections[1].k[m]);
        __m256 s1 = wide (corrections[0].s1, corrections[1].s1), s2 = wide (corrections[0].s2, corrections[1].s2);
        // A piece at a time, the inputs that no chain waits on first (the mono signal, the
        // guard's side and mid square), so each sample's turn holds little but the chains' steps.
        constexpr int piece = 256;
        alignas (32) float mono[piece], side[piece], midSquare[piece];
        alignas (32) double turns[2 * piece];
        for (int from = 0; from < n; from += piece)
        {
            const int m = juce::jmin (piece, n - from);
            const float* l = left + from;
            const float* r = right + from;
            for (int j = 0; j < m; ++j)
                mono[j] = (l[j] + r[j]) * 0.5f;
            guard.inputs (l, r, m, side, midSquare);
            squaresOfTurns (squares, from, m, turns);
            for (int j = 0; j < m; ++j)
            {
                const int i = from + j;
                const float x = mono[j];
                sums.add (x, meter.step (x));
                const __m256 v = wide (_mm_set1_ps (l[j]), _mm_set1_ps (r[j]));
                const __m256 yv = _mm256_add_ps (_mm256_mul_ps (k[0], v), s1);
                s1 = _mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (k[1], v), _mm256_mul_ps (k[3], yv)), s2);
                s2 = _mm256_sub_ps (_mm256_mul_ps (k[2], v), _mm256_mul_ps (k[4], yv));
                _mm256_storeu_ps (out + 8 * i, yv);
                addTurn (squares, turns + 2 * j);
                guard.step (i, side[j], midSquare[j]);
            }
        }
        corrections[0].s1 = _mm256_castps256_ps128 (s1);
        corrections[1].s1 = _mm256_extractf128_ps (s1, 1);
        corrections[0].s2 = _mm256_castps256_ps128 (s2);
        corrections[1].s2 = _mm256_extractf128_ps (s2, 1);
        meterOut = meter;
        sumsOut = sums;
        squaresOut = squares;
        guardOut = guard;
    }
#endif

    using Design = juce::dsp::IIR::Coefficients<float>;

    constexpr double butterworthQ = 0.7071067811865476;

    // A rate of 0 or less would make every design NaN; the audio road runs such a processor at
    // 44.1 kHz, so the stages do too.
    inline double usableRate (double sr) noexcept { return sr > 0.0 ? sr : 44100.0; }

    inline void install (IirSection& section, Design::Ptr design) noexcept
    {
        section.coefficients = std::move (design);
        section.reset();
    }

    // A band's share of the whole signal, in dB.
    inline double shareDb (double band, double full) noexcept
    {
        return 10.0 * std::log10 ((band + 1e-14) / (full + 1e-14));
    }

    inline float correctionGain (float db) noexcept
    {
        return db <= -100.0f ? -1.0f : std::pow (10.0f, db / 20.0f) - 1.0f;
    }
}

#if TORVELIN_TONE_SSE
// The meter's filters (with a key feed, its low-pass in the fourth lane, the feed then taken and
// set to null), their sums of squares and the chunk's own sum (squares) in one pass; false (and
// nothing done) where a filter does not run second order. Every state is a local for the pass.
template <typename Squares>
static bool meterPass (BandEnergyMeter& meter, const float* a, const float* b, int n, KeyFeed*& keyFeed,
                       Squares& chunkSquares, double (&sumsOut)[4]) noexcept
{
    if (n <= 0)
        return false;
    ThreeSections bands;
    SquareSums sums;
    Squares squares = chunkSquares;
    auto mono = [a, b] (int at) { return b != nullptr ? (a[at] + b[at]) * 0.5f : a[at]; };
    // The key feed takes the same mono signal: its low-pass runs in the fourth lane, its average
    // beside, and its decimated values go to its FIFO run by run (as its push sends them).
    if (keyFeed != nullptr && bands.take (meter.lowPass, meter.bandPass, meter.highPass, &keyFeed->lowPass))
    {
        constexpr int run = 256;
        float decimated[run];
        KeyFeed::Average average = keyFeed->takeAverage();
        for (int done = 0; done < n; done += run)
        {
            const int length = juce::jmin (run, n - done);
            int count = 0;
            for (int j = 0; j < length; ++j)
            {
                const int at = done + j;
                const float x = mono (at);
                const __m128 out = bands.step (x);
                sums.add (x, out);
                squares.turn (at);
                if (average.add (_mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (3, 3, 3, 3))), decimated[count]))
                    ++count;
            }
            keyFeed->pushDecimated (decimated, count);
        }
        keyFeed->giveAverage (average);
        keyFeed = nullptr;
    }
    else if (bands.take (meter.lowPass, meter.bandPass, meter.highPass))
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = mono (i);
            sums.add (x, bands.step (x));
            squares.turn (i);
        }
    }
    else
        return false;
    bands.give();
    sums.give (sumsOut[0], sumsOut[1], sumsOut[2], sumsOut[3]);
    chunkSquares = squares;
    return true;
}
#endif

double ToneBalance::designFrequency (double nominalHz, double sr) noexcept
{
    return juce::jmin (nominalHz, 0.45 * sr);
}

void BandEnergyMeter::prepare (double sr)
{
    sr = usableRate (sr);
    install (lowPass, Design::makeLowPass (sr, (float) ToneBalance::designFrequency (110.0, sr), (float) butterworthQ));
    install (bandPass, Design::makeBandPass (sr, (float) ToneBalance::designFrequency (320.0, sr), 0.8f));
    install (highPass, Design::makeHighPass (sr, (float) ToneBalance::designFrequency (4000.0, sr), (float) butterworthQ));
    full = low = mid = high = lastFull = 0.0;
}

void BandEnergyMeter::reset() noexcept
{
    lowPass.reset();
    bandPass.reset();
    highPass.reset();
    full = low = mid = high = lastFull = 0.0;
}

void BandEnergyMeter::analyse (const juce::AudioBuffer<float>& chunk, int numSamples, double sr, KeyFeed* keyFeed,
                               double* chunkSquares) noexcept
{
    sr = usableRate (sr);
    const int channels = chunk.getNumChannels();
    const int n = channels > 0 ? juce::jmin (numSamples, chunk.getNumSamples()) : 0;
    const float* a = channels > 0 ? chunk.getReadPointer (0) : nullptr;
    const float* b = channels > 1 ? chunk.getReadPointer (1) : nullptr;

    double sumFull = 0.0, sumLow = 0.0, sumMid = 0.0, sumHigh = 0.0;
    // The chunk's own sum of squares runs beside the filters only where it covers every channel.
    [[maybe_unused]] const bool squaresBeside = chunkSquares != nullptr && channels <= 2;
    bool squaresDone = false;
    int i = 0;
#if TORVELIN_TONE_SSE
    double sums[4] {};
    bool passed;
    if (squaresBeside)
    {
        ChunkSquares squares { a, b, n };
        passed = meterPass (*this, a, b, n, keyFeed, squares, sums);
        *chunkSquares = squares.sum;
        squaresDone = passed;
    }
    else
    {
        NoSquares none;
        passed = meterPass (*this, a, b, n, keyFeed, none, sums);
    }
    if (passed)
    {
        sumFull = sums[0];
        sumLow = sums[1];
        sumMid = sums[2];
        sumHigh = sums[3];
        i = n;
    }
#endif
    for (; i < n; ++i)
    {
        const float x = b != nullptr ? (a[i] + b[i]) * 0.5f : a[i];
        const float l = lowPass.processSample (x);
        const float m = bandPass.processSample (x);
        const float h = highPass.processSample (x);
        sumFull += (double) x * (double) x;
        sumLow += (double) l * (double) l;
        sumMid += (double) m * (double) m;
        sumHigh += (double) h * (double) h;
    }
    if (chunkSquares != nullptr && ! squaresDone)
        *chunkSquares = AutoLevel::sumOfSquares (chunk, numSamples);

    addSums (sumFull, sumLow, sumMid, sumHigh, numSamples, sr);
    if (keyFeed != nullptr)
        keyFeed->push (chunk, numSamples);
}

void BandEnergyMeter::addSums (double sumFull, double sumLow, double sumMid, double sumHigh, int numSamples, double sr) noexcept
{
    const double k = 1.0 - std::exp (-(double) numSamples / (2.0 * sr));
    const double d = (double) juce::jmax (numSamples, 1);
    lastFull = sumFull / d;
    full += (sumFull / d - full) * k;
    low += (sumLow / d - low) * k;
    mid += (sumMid / d - mid) * k;
    high += (sumHigh / d - high) * k;
}

void ToneBalance::prepare (double sr, int maxBlockSize)
{
    sampleRate = usableRate (sr);
    scratch.assign ((size_t) juce::jmax (maxBlockSize, 512) * 8, 0.0f);
    guardRoom.assign ((size_t) juce::jmax (maxBlockSize, 512) * 2, 0.0f);
    inputMeter.prepare (sampleRate);
    outputMeter.prepare (sampleRate);
    highCut = midCut = lowLift = 0.0f;
    highGain = midGain = lowGain = 0.0f;

    // One design per section, so the two channels never share a coefficient object.
    for (int ch = 0; ch < 2; ++ch)
    {
        install (highFilter[ch], Design::makeHighPass (sampleRate, (float) designFrequency (4500.0, sampleRate), 0.6f));
        install (midFilter[ch], Design::makeBandPass (sampleRate, (float) designFrequency (320.0, sampleRate), 0.9f));
        install (lowFilter[ch], Design::makeLowPass (sampleRate, (float) designFrequency (90.0, sampleRate), 0.6f));
    }
    gainCoef = smoothingCoefficient (0.05, sampleRate);
}

void ToneBalance::reset() noexcept
{
    inputMeter.reset();
    outputMeter.reset();
    highCut = midCut = lowLift = 0.0f;
    highGain = midGain = lowGain = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        highFilter[ch].reset();
        midFilter[ch].reset();
        lowFilter[ch].reset();
    }
}

void ToneBalance::updateCorrections (int numSamples) noexcept
{
    if (inputMeter.lastFull < 1e-6)
    {
        // The input has (nearly) stopped: let the corrections fade out over about 0.5 s.
        const float keep = (float) (1.0 - juce::jmin ((double) numSamples / (0.5 * sampleRate), 1.0));
        highCut *= keep;
        midCut *= keep;
        lowLift *= keep;
        return;
    }

    if (! (inputMeter.full > 1e-7 && outputMeter.full > 1e-7))
        return;

    const double inHigh = shareDb (inputMeter.high, inputMeter.full);
    const double inMid = shareDb (inputMeter.mid, inputMeter.full);
    const double inLow = shareDb (inputMeter.low, inputMeter.full);
    const double outHigh = shareDb (outputMeter.high, outputMeter.full);
    const double outMid = shareDb (outputMeter.mid, outputMeter.full);
    const double outLow = shareDb (outputMeter.low, outputMeter.full);

    const double highExcess = outHigh - inHigh;
    const double midExcess = outMid - inMid;
    const double lowChange = outLow - inLow;

    const double highTarget = outHigh > -22.0 ? juce::jlimit (-8.0, 0.0, -0.7 * (highExcess - 4.0)) : 0.0;
    const double midTarget = juce::jlimit (-6.0, 0.0, -0.7 * (midExcess - 8.0));
    // A lift only where the input had lows worth restoring and the highs were not lost as well
    // (a plain volume drop is the auto level's business).
    const double lowTarget = inLow > -18.0 && highExcess > -6.0 ? juce::jlimit (0.0, 6.0, -0.7 * (lowChange + 6.0)) : 0.0;

    const double e = juce::jmin ((double) numSamples / (1.2 * sampleRate), 1.0);
    highCut = (float) (highCut + (highTarget - highCut) * e);
    midCut = (float) (midCut + (midTarget - midCut) * e);
    lowLift = (float) (lowLift + (lowTarget - lowLift) * e);
}

bool ToneBalance::process (juce::AudioBuffer<float>& chunk, int numSamples, double& chunkSquares, AutoLevel::GuardRun& guard) noexcept
{
    guard.done = false;
#if TORVELIN_TONE_AVX
    // The guard only goes beside a pass whose corrections hold still at none (as the last chunk
    // left them), the case in which the chunk is likely to come out as it came. Only the wide
    // pass carries it: the four-lane pass (no AVX, Windows) was found to leave the auto level
    // other bits than its own two passes, so there the two passes run.
    const int n = juce::jmin (numSamples, chunk.getNumSamples());
    if (shortcuts && processorHasAvx && n > 0 && (size_t) n * 2 <= guardRoom.size() && highGain == 0.0f && midGain == 0.0f
        && lowGain == 0.0f && highCut == 0.0f && midCut == 0.0f && lowLift == 0.0f)
    {
        guard.highs = guardRoom.data();
        guard.widths = guardRoom.data() + n;
        chunkSquares = -1.0;
        if (processInOnePass (chunk, numSamples, &chunkSquares, &guard))
            return chunkSquares >= 0.0;
        guard.done = false;
    }
#endif
    return process (chunk, numSamples, chunkSquares);
}

bool ToneBalance::process (juce::AudioBuffer<float>& chunk, int numSamples, double& chunkSquares) noexcept
{
#if TORVELIN_TONE_SSE
    if (shortcuts)
    {
        chunkSquares = -1.0; // no sum of squares is negative
        if (processInOnePass (chunk, numSamples, &chunkSquares))
            return chunkSquares >= 0.0;
    }
#endif
    process (chunk, numSamples);
    return false;
}

void ToneBalance::process (juce::AudioBuffer<float>& chunk, int numSamples) noexcept
{
#if TORVELIN_TONE_SSE
    if (shortcuts && processInOnePass (chunk, numSamples, nullptr))
        return;
#endif
    outputMeter.analyse (chunk, numSamples, sampleRate);
    updateCorrections (numSamples);

    const float targetHigh = correctionGain (highCut);
    const float targetMid = correctionGain (midCut);
    const float targetLow = correctionGain (lowLift);

    const int channels = juce::jmin (chunk.getNumChannels(), 2);
    const int n = channels > 0 ? juce::jmin (numSamples, chunk.getNumSamples()) : 0;
    float* const* data = chunk.getArrayOfWritePointers();

    int i = 0;
#if TORVELIN_TONE_SSE
    ThreeSections corrections[2];
    if (n > 0 && channels == 2 && corrections[0].take (highFilter[0], midFilter[0], lowFilter[0])
        && corrections[1].take (highFilter[1], midFilter[1], lowFilter[1]))
    {
        alignas (16) float y[2][4];
        for (; i < n; ++i)
        {
            highGain += (targetHigh - highGain) * gainCoef;
            midGain += (targetMid - midGain) * gainCoef;
            lowGain += (targetLow - lowGain) * gainCoef;

            for (int ch = 0; ch < 2; ++ch)
            {
                const float x = data[ch][i];
                corrections[ch].step (x, y[ch]);
                data[ch][i] = x + y[ch][0] * highGain + y[ch][1] * midGain + y[ch][2] * lowGain;
            }
        }
        corrections[0].give();
        corrections[1].give();
    }
#endif
    for (; i < n; ++i)
    {
        highGain += (targetHigh - highGain) * gainCoef;
        midGain += (targetMid - midGain) * gainCoef;
        lowGain += (targetLow - lowGain) * gainCoef;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float x = data[ch][i];
            data[ch][i] = x + highFilter[ch].processSample (x) * highGain
                            + midFilter[ch].processSample (x) * midGain
                            + lowFilter[ch].processSample (x) * lowGain;
        }
    }
}

#if TORVELIN_TONE_SSE
bool ToneBalance::processInOnePass (juce::AudioBuffer<float>& chunk, int numSamples, double* chunkSquares,
                                    AutoLevel::GuardRun* guardRun) noexcept
{
    // The output meter and the corrections' filters all see the chunk as it comes in, so one pass
    // steps the three sets of sections side by side (each its own serial chain) and keeps the
    // corrections' outputs; the gains, known once the meter has had the whole chunk, apply after.
    // Every value is computed as the two passes compute it.
    const int n = juce::jmin (numSamples, chunk.getNumSamples());
    if (chunk.getNumChannels() != 2 || n <= 0 || (size_t) n * 8 > scratch.size())
        return false;

    ThreeSections meter, corrections[2];
    if (! meter.take (outputMeter.lowPass, outputMeter.bandPass, outputMeter.highPass)
        || ! corrections[0].take (highFilter[0], midFilter[0], lowFilter[0])
        || ! corrections[1].take (highFilter[1], midFilter[1], lowFilter[1]))
        return false;

    float* const* data = chunk.getArrayOfWritePointers();
    // The corrections' outputs of sample i and channel ch: y[ch] + stride x i.
    float* y[2] { scratch.data(), scratch.data() + (size_t) n * 4 };
    int stride = 4;

    SquareSums sums;
    // With chunkSquares asked for, the chunk's own sum of squares runs beside (it serves where the
    // chunk leaves unchanged).
    ChunkSquares squares { data[0], data[1], n };
    auto pass = [&] (auto& chunkTurns, auto& guard)
    {
#if TORVELIN_TONE_AVX
        if (processorHasAvx)
        {
            y[1] = scratch.data() + 4;
            stride = 8;
            onePassWide (meter, corrections, sums, data[0], data[1], n, scratch.data(), chunkTurns, guard);
            return;
        }
#endif
        auto run = guard; // a local for the loop, like the sections
        constexpr int piece = 256;
        alignas (16) float side[piece], midSquare[piece];
        for (int from = 0; from < n; from += piece)
        {
            const int m = juce::jmin (piece, n - from);
            run.inputs (data[0] + from, data[1] + from, m, side, midSquare);
            for (int j = 0; j < m; ++j)
            {
                const int i = from + j;
                const float x = (data[0][i] + data[1][i]) * 0.5f;
                sums.add (x, meter.step (x));
                corrections[0].step (data[0][i], y[0] + 4 * i);
                corrections[1].step (data[1][i], y[1] + 4 * i);
                chunkTurns.turnStereo (i);
                run.step (i, side[j], midSquare[j]);
            }
        }
        guard = run;
    };
    NoGuard noGuard;
    if (chunkSquares != nullptr && guardRun != nullptr)
        pass (squares, *guardRun);
    else if (chunkSquares != nullptr)
        pass (squares, noGuard);
    else
    {
        NoSquares none;
        pass (none, noGuard);
    }
    double sumFull, sumLow, sumMid, sumHigh;
    sums.give (sumFull, sumLow, sumMid, sumHigh);
    meter.give();
    corrections[0].give();
    corrections[1].give();
    outputMeter.addSums (sumFull, sumLow, sumMid, sumHigh, numSamples, sampleRate);

    updateCorrections (numSamples);
    const float targetHigh = correctionGain (highCut);
    const float targetMid = correctionGain (midCut);
    const float targetLow = correctionGain (lowLift);

    auto corrected = [&] (int ch, int i, float h, float md, float l)
    {
        const float x = data[ch][i];
        const float* c = y[ch] + stride * i;
        return x + c[0] * h + c[1] * md + c[2] * l;
    };
    auto apply = [&] (auto nextHigh, auto nextMid, auto nextLow)
    {
        for (int i = 0; i < n; ++i)
        {
            const float h = nextHigh(), md = nextMid(), l = nextLow();
            for (int ch = 0; ch < 2; ++ch)
                data[ch][i] = corrected (ch, i, h, md, l);
        }
    };

    // Gains that their step leaves where they are hold for the whole chunk.
    if (settlesAt (highGain, targetHigh, gainCoef) && settlesAt (midGain, targetMid, gainCoef)
        && settlesAt (lowGain, targetLow, gainCoef))
    {
        const float h = highGain, md = midGain, l = lowGain;
        if (h == 0.0f && md == 0.0f && l == 0.0f && sumFull < 1.0e30)
        {
            // No correction (the balance holds, as on a solved cube). The chunk is finite and far
            // from overflow (a NaN or infinite sum fails the test), so are the filter outputs: x +
            // c x 0 is x itself but for a signed zero, whose sign the products may turn; only the
            // zeros take the sum. A zero's square is +0 whatever its sign, so the chunk's sum of
            // squares is the one the pass took.
            if (chunkSquares != nullptr)
                *chunkSquares = squares.sum;
            // A zero whose sign the products turn leaves the guard's run, which saw the other sign.
            bool asItCame = true;
            auto mend = [&] (int ch, int j)
            {
                const float before = data[ch][j];
                data[ch][j] = corrected (ch, j, h, md, l);
                asItCame = asItCame && std::signbit (data[ch][j]) == std::signbit (before);
            };
            for (int ch = 0; ch < 2; ++ch)
            {
                int i = 0;
                // Sixteen samples at a time, then four at a time and one by one only where one of
                // them is zero.
                const float* x = data[ch];
                const __m128 zero = _mm_setzero_ps();
                auto anyZero = [x, zero] (int at)
                {
                    return _mm_cmpeq_ps (_mm_loadu_ps (x + at), zero);
                };
                auto mendFour = [&] (int at)
                {
                    if (_mm_movemask_ps (anyZero (at)) != 0)
                        for (int j = at; j < at + 4; ++j)
                            if (data[ch][j] == 0.0f)
                                mend (ch, j);
                };
                for (; i + 16 <= n; i += 16)
                    if (_mm_movemask_ps (_mm_or_ps (_mm_or_ps (anyZero (i), anyZero (i + 4)),
                                                    _mm_or_ps (anyZero (i + 8), anyZero (i + 12)))) != 0)
                        for (int at = i; at < i + 16; at += 4)
                            mendFour (at);
                for (; i + 4 <= n; i += 4)
                    mendFour (i);
                for (; i < n; ++i)
                    if (data[ch][i] == 0.0f)
                        mend (ch, i);
            }
            if (guardRun != nullptr)
                guardRun->done = asItCame;
        }
        else
            apply ([h] { return h; }, [md] { return md; }, [l] { return l; });
    }
    else
    {
        float h = highGain, md = midGain, l = lowGain;
        const float c = gainCoef;
        apply ([&h, targetHigh, c] { return h += (targetHigh - h) * c; },
               [&md, targetMid, c] { return md += (targetMid - md) * c; },
               [&l, targetLow, c] { return l += (targetLow - l) * c; });
        highGain = h;
        midGain = md;
        lowGain = l;
    }
    return true;
}
#endif

bool balanceCarriesTheGuard() noexcept
{
#if TORVELIN_TONE_AVX
    return processorHasAvx;
#else
    return false;
#endif
}

bool balanceThenLevel (ToneBalance& balance, AutoLevel& level, juce::AudioBuffer<float>& chunk, int numSamples,
                       float outGain, bool abDry) noexcept
{
    double squares = 0.0;
    AutoLevel::GuardRun guard;
    const bool beside = level.startGuardRun (guard, chunk.getNumChannels(), abDry);
    if (beside ? balance.process (chunk, numSamples, squares, guard) : balance.process (chunk, numSamples, squares))
    {
        if (level.finishGuardRun (chunk, numSamples, outGain, abDry, squares, guard))
            return true;
        level.process (chunk, numSamples, outGain, abDry, squares);
    }
    else
        level.process (chunk, numSamples, outGain, abDry);
    return false;
}

} // namespace torvelin
