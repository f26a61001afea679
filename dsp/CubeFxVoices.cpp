// The voice side of the cube FX engine: the pool, rendering from the input history, the per-chunk
// scheduler (SPRAY, FREEZE, the sixteenth-note grid, DRIFT dropouts) and the step trigger
// (STUTTER, WARP, REVERSE). Every random draw is one nextFloat of the engine's generator, taken in
// a fixed order, so two engines fed the same audio play the same voices.

#include "dsp/CubeFxEngine.h"
#include "dsp/CubeFxStages.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #include <xmmintrin.h>
#endif

namespace torvelin
{

using namespace cubefx;

namespace
{
    constexpr float halfPi = 1.57079632679489661923f;

    struct HistoryPair { const float* left; const float* right; };
    struct VoiceMix { float gain, leftFromLeft, leftFromRight, rightFromRight, rightFromLeft; };


#if defined (__SSE2__) || defined (_M_X64)
    // A voice with the envelope min (1, age / f, (len - age) / f) at a steady step, over whole
    // groups of four samples from i on (i, age and readPos move on): the read positions one after
    // another as the scalar loop adds them, the rest four lanes at once with the scalar loop's
    // arithmetic lane by lane (min and max pick as std::min and std::max do, NaN included). Where
    // all four ages are at least f (f at least 1) from the start, from the end or from both, that
    // side's quotient is at least 1 and cannot be the minimum: its division is left out (the
    // envelope is exactly 1 where both are).
    void playFadedFour (int& i, int end, double f, double len, double step, int32_t& age, double& readPos,
                        HistoryPair history, VoiceMix mix, float* outL, float* outR) noexcept
    {
        const __m128d one = _mm_set1_pd (1.0), zero = _mm_setzero_pd(), fv = _mm_set1_pd (f), lenV = _mm_set1_pd (len);
        const __m128 gainV = _mm_set1_ps (mix.gain);
        const __m128 lfl = _mm_set1_ps (mix.leftFromLeft), lfr = _mm_set1_ps (mix.leftFromRight);
        const __m128 rfr = _mm_set1_ps (mix.rightFromRight), rfl = _mm_set1_ps (mix.rightFromLeft);
        auto envelope = [&] (__m128d a)
        {
            const __m128d e = _mm_min_pd (_mm_div_pd (_mm_sub_pd (lenV, a), fv), _mm_min_pd (_mm_div_pd (a, fv), one));
            return _mm_cvtpd_ps (_mm_max_pd (zero, e));
        };
        // The same where a / f >= 1 in both lanes (the inner min is exactly 1) ...
        auto envelopeFalling = [&] (__m128d a)
        {
            return _mm_cvtpd_ps (_mm_max_pd (zero, _mm_min_pd (_mm_div_pd (_mm_sub_pd (lenV, a), fv), one)));
        };
        // ... and where (len - a) / f >= 1 (the outer min picks the inner one, at most 1).
        auto envelopeRising = [&] (__m128d a)
        {
            return _mm_cvtpd_ps (_mm_max_pd (zero, _mm_min_pd (_mm_div_pd (a, fv), one)));
        };
        const bool canHold = f >= 1.0;
        constexpr auto mask = (size_t) CubeFxEngine::historyMask;
        const __m128 zero4 = _mm_setzero_ps();
        // The two neighbours of a read, [a, b] in the low lanes: one load inside the ring.
        auto neighbours = [&] (const float* h, size_t i0)
        {
            return i0 != mask ? _mm_loadl_pi (zero4, reinterpret_cast<const __m64*> (h + i0)) : _mm_setr_ps (h[mask], h[0], 0.0f, 0.0f);
        };
        // In locals over the loop (the bus stores would otherwise keep them in memory).
        int at = i;
        int32_t ageCount = age;
        double pos = readPos;
        for (; at + 4 <= end; at += 4)
        {
            __m128 pl[4], pr[4];
            double positions[4];
            for (int j = 0; j < 4; ++j)
            {
                positions[j] = pos;
                pos += step;
            }
            size_t index[4];
            const __m128 fraction = _mm_movelh_ps (splitPositions (_mm_setr_pd (positions[0], positions[1]), index, CubeFxEngine::historyMask),
                                                   splitPositions (_mm_setr_pd (positions[2], positions[3]), index + 2, CubeFxEngine::historyMask));
            for (int j = 0; j < 4; ++j)
            {
                pl[j] = neighbours (history.left, index[j]);
                pr[j] = neighbours (history.right, index[j]);
            }
            const auto a = (double) ageCount;
            const bool risen = canHold && a >= f, notFalling = canHold && len - (a + 3.0) >= f;
            const __m128d a01 = _mm_setr_pd (a, a + 1.0), a23 = _mm_setr_pd (a + 2.0, a + 3.0);
            __m128 g = gainV;
            if (risen && ! notFalling)
                g = _mm_mul_ps (_mm_movelh_ps (envelopeFalling (a01), envelopeFalling (a23)), gainV);
            else if (notFalling && ! risen)
                g = _mm_mul_ps (_mm_movelh_ps (envelopeRising (a01), envelopeRising (a23)), gainV);
            else if (! risen)
                g = _mm_mul_ps (_mm_movelh_ps (envelope (a01), envelope (a23)), gainV);
            const __m128 pl01 = _mm_movelh_ps (pl[0], pl[1]), pl23 = _mm_movelh_ps (pl[2], pl[3]);
            const __m128 pr01 = _mm_movelh_ps (pr[0], pr[1]), pr23 = _mm_movelh_ps (pr[2], pr[3]);
            const __m128 la = _mm_shuffle_ps (pl01, pl23, _MM_SHUFFLE (2, 0, 2, 0)), lb = _mm_shuffle_ps (pl01, pl23, _MM_SHUFFLE (3, 1, 3, 1));
            const __m128 ra = _mm_shuffle_ps (pr01, pr23, _MM_SHUFFLE (2, 0, 2, 0)), rb = _mm_shuffle_ps (pr01, pr23, _MM_SHUFFLE (3, 1, 3, 1));
            const __m128 left = _mm_mul_ps (_mm_add_ps (la, _mm_mul_ps (_mm_sub_ps (lb, la), fraction)), g);
            const __m128 right = _mm_mul_ps (_mm_add_ps (ra, _mm_mul_ps (_mm_sub_ps (rb, ra), fraction)), g);
            _mm_storeu_ps (outL + at, _mm_add_ps (_mm_loadu_ps (outL + at), _mm_add_ps (_mm_mul_ps (left, lfl), _mm_mul_ps (right, lfr))));
            _mm_storeu_ps (outR + at, _mm_add_ps (_mm_loadu_ps (outR + at), _mm_add_ps (_mm_mul_ps (right, rfr), _mm_mul_ps (left, rfl))));
            ageCount += 4;
        }
        i = at;
        age = ageCount;
        readPos = pos;
    }
#endif

}

void CubeFxEngine::addVoice (const CubeVoice& v) noexcept
{
    for (auto& slot : voices)
    {
        if (slot.active)
            continue;

        slot = v;
        slot.active = true;

        const float pan = juce::jlimit (-1.0f, 1.0f, v.pan);
        slot.pan = pan;
        if (pan <= 0.0f)
        {
            slot.leftFromLeft = 1.0f;
            slot.leftFromRight = std::cos ((pan + 1.0f) * halfPi);
            slot.rightFromRight = std::sin ((pan + 1.0f) * halfPi);
            slot.rightFromLeft = 0.0f;
        }
        else
        {
            slot.leftFromLeft = std::cos (pan * halfPi);
            slot.leftFromRight = 0.0f;
            slot.rightFromRight = 1.0f;
            slot.rightFromLeft = std::sin (pan * halfPi);
        }
        return;
    }
    // A full pool drops the new voice; the others play on.
}

float CubeFxEngine::readHistory (int channel, double position) const noexcept
{
    const float* h = history.getReadPointer (channel);
    const double f = std::floor (position);
    const auto i = (int64_t) f;
    const float a = h[(size_t) (i & historyMask)];
    const float b = h[(size_t) ((i + 1) & historyMask)];
    return a + (b - a) * (float) (position - f);
}

void CubeFxEngine::renderVoices (int n) noexcept
{
    // Only the stretch that earlier chunks wrote needs clearing; chunks may differ in length.
    if (voiceBusDirty > 0)
    {
        voiceBus.clear (0, voiceBusDirty);
        voiceBusDirty = 0;
    }
    bool wrote = false;

    const int64_t W = writePos;
    float* bus[8];
    for (int ch = 0; ch < 8; ++ch)
        bus[ch] = voiceBus.getWritePointer (ch);

    const float* historyLeft = history.getReadPointer (0);
    const float* historyRight = history.getReadPointer (1);

    for (auto& v : voices)
    {
        if (! v.active)
            continue;

        float* outL = bus[2 * v.kind];
        float* outR = bus[2 * v.kind + 1];

        // A voice that starts later in the chunk (or after it) stays silent until its start; one
        // that has played its length goes at the first sample it would have played.
        const int first = (int) juce::jlimit<int64_t> (0, n, v.start - W);
        const int remaining = v.length - v.age;
        const int end = remaining <= 0 ? first : (int) std::min<int64_t> (n, (int64_t) first + remaining);
        if (end < n)
            v.active = false;
        if (end <= first)
            continue;
        wrote = true;

        // The voice's fields in locals: the bus stores cannot alias them, so they stay in
        // registers. The arithmetic is the same, sample by sample.
        const auto len = (double) v.length;
        const auto fade = (double) v.fade;
        const float gain = v.gain;
        const float leftFromLeft = v.leftFromLeft, leftFromRight = v.leftFromRight;
        const float rightFromRight = v.rightFromRight, rightFromLeft = v.rightFromLeft;
        const bool reverse = v.reverse;
        int32_t ageCount = v.age;
        double readPos = v.readPos;

        int i = first;
        auto play = [&] (auto envelopeAt, auto speedAt)
        {
            for (; i < end; ++i)
            {
                const auto age = (double) ageCount;
                const auto g = (float) std::max (envelopeAt (age), 0.0) * gain;
                const double speed = speedAt (age);

                // readHistory for both channels at one position.
                const double f = floorOf (readPos);
                const auto at = (int64_t) f;
                const auto fraction = (float) (readPos - f);
                const auto i0 = (size_t) (at & historyMask), i1 = (size_t) ((at + 1) & historyMask);
                const float left = (historyLeft[i0] + (historyLeft[i1] - historyLeft[i0]) * fraction) * g;
                const float right = (historyRight[i0] + (historyRight[i1] - historyRight[i0]) * fraction) * g;
                outL[i] += left * leftFromLeft + right * leftFromRight;
                outR[i] += right * rightFromRight + left * rightFromLeft;

                ageCount += 1;
                readPos += reverse ? -speed : speed;
            }
        };
        auto playAtSpeed = [&] (auto envelopeAt)
        {
            if (v.glide && v.glideLength > 0.0)
            {
                const double rate = v.rate, ratio = v.endRate / v.rate, glideLength = v.glideLength;
                play (envelopeAt, [=] (double age) { return rate * std::pow (ratio, std::min (age / glideLength, 1.0)); });
            }
            else
            {
                const double rate = v.rate;
                play (envelopeAt, [=] (double) { return rate; });
            }
        };

        // The fade in and out at a steady speed (the grains): four samples at a time.
        auto playFaded = [&] (double f)
        {
            auto envelopeAt = [=] (double age) { return std::min ({ 1.0, age / f, (len - age) / f }); };
#if defined (__SSE2__) || defined (_M_X64)
            if (! v.glide || v.glideLength <= 0.0)
            {
                const double step = reverse ? -v.rate : v.rate;
                playFadedFour (i, end, f, len, step, ageCount, readPos,
                               { historyLeft, historyRight }, { gain, leftFromLeft, leftFromRight, rightFromRight, rightFromLeft },
                               outL, outR);
            }
#endif
            playAtSpeed (envelopeAt);
        };

        switch (v.envelope)
        {
            case 1:
                playFaded (fade);
                break;
            case 2:
                playAtSpeed ([=] (double age)
                {
                    double e = std::pow (14.374999999999998, std::min (age / std::max (len - fade, 1.0), 1.0)) * 0.08;
                    if (fade > len - age)
                        e *= (len - age) / fade;
                    return e;
                });
                break;
            case 3:
                playAtSpeed ([=] (double age)
                {
                    double e = std::min (age / fade, 1.0);
                    if (age > 0.7 * len)
                        e *= (len - age) / (0.3 * len);
                    return e;
                });
                break;
            default:
                playFaded (std::max (fade, 1.0));
                break;
        }

        v.age = ageCount;
        v.readPos = readPos;
    }

    if (wrote)
        voiceBusDirty = n;
}

void CubeFxEngine::scheduleVoices (int64_t W, int n, const BlockTransport& transport) noexcept
{
    const double sr = sampleRate;
    const double end = (double) (W + n);
    const double b = intensityCurve();
    const double f = slotAmount (cubeFreeze);
    const double p = slotAmount (cubeSpray);
    const double d = slotAmount (cubeDrift);
    const double e16 = std::max (1.0, sr * 60.0 / std::max (transport.bpm, 20.0) * 0.25);

    auto draw = [this] { return (double) rng.nextFloat(); };

    // 1. SPRAY: short grains scattered over the last 1.2 s.
    nextSprayTime = std::max (nextSprayTime, (double) W);
    while (nextSprayTime < end)
    {
        if (p > 0.0)
        {
            CubeVoice v;
            v.kind = CubeVoice::spray;
            v.length = (int32_t) ((draw() * (0.3 * p + 0.06) + 0.04) * sr);
            v.rate = settings.grainRates[std::min ((int) (3.0 * draw()), 2)];
            v.reverse = draw() < settings.reverseChance;
            const double back = draw() * 1.2 * sr + v.length * v.rate + 64.0;
            v.pan = (float) ((2.0 * draw() - 1.0) * 0.95);
            v.start = (int64_t) nextSprayTime;
            v.readPos = (double) v.start - back + (v.reverse ? v.length * v.rate : 0.0);
            v.endRate = v.rate;
            v.gain = 0.55f;
            v.fade = (float) (0.45 * v.length);
            v.envelope = 0;
            addVoice (v);

            const double interval = (draw() + 0.4) / (45.0 * p + 5.0);
            nextSprayTime += interval * sr;
        }
        else
            nextSprayTime += 0.05 * sr;
    }

    // 2. FREEZE: grains around one held moment, a decision every 55 ms while sound comes in.
    nextFreezeTime = std::max (nextFreezeTime, (double) W);
    while (nextFreezeTime < end)
    {
        if (f > 0.0 && silentSamples < (int64_t) (2.0 * sr))
        {
            const auto t = (int64_t) nextFreezeTime;
            if (freezePoint < 0 || t - freezePoint > (int64_t) historySize - (int64_t) (2.0 * sr))
                freezePoint = t - (int64_t) (0.6 * sr);

            CubeVoice v;
            v.kind = CubeVoice::freeze;
            v.rate = v.endRate = settings.freezeRate;
            v.length = (int32_t) ((0.3 * draw() + 0.22) * sr);
            v.readPos = (double) freezePoint + (draw() - 0.5) * 0.04 * sr;
            if (v.length * v.rate + v.readPos > (double) t)
                v.readPos = (double) t - v.length * v.rate - 64.0;
            v.pan = (float) ((2.0 * draw() - 1.0) * 0.6);
            v.start = t;
            v.gain = 0.32f;
            v.fade = (float) (0.45 * v.length);
            v.envelope = 0;
            addVoice (v);
        }
        nextFreezeTime += 0.055 * sr;
    }

    // 3. The sixteenth-note grid.
    {
        int64_t first;
        double offset;
        if (transport.positionValid)
        {
            const double s = 4.0 * transport.beatPosition;
            first = (int64_t) std::ceil (s - 1e-9);
            offset = ((double) first - s) * e16;
        }
        else
        {
            first = (int64_t) std::ceil ((double) W / e16 - 1e-9);
            offset = (double) first * e16 - (double) W;
        }

        if (lastStep >= 0 && first < lastStep - 1) // the position jumped back
            lastStep = first - 1;

        for (int64_t k = first; offset < (double) n; ++k, offset += e16)
            if (lastStep < k)
            {
                triggerStep (W + (int64_t) offset, k, e16);
                lastStep = k;
            }
    }

    // 4. DRIFT dropouts.
    nextDriftCheck = std::max (nextDriftCheck, (double) W);
    while (nextDriftCheck < end)
    {
        if (d > 0.0 && draw() < 0.35 * d)
        {
            dipStart = (int64_t) nextDriftCheck;
            dipEnd = dipStart + (int64_t) ((0.18 * draw() + 0.05) * sr);
            dipLevel = (float) (1.0 - 0.97 * std::min (1.3 * b, 1.0));
        }
        nextDriftCheck += 0.18 * sr;
    }
}

void CubeFxEngine::triggerStep (int64_t P, int64_t step, double e16) noexcept
{
    const double sr = sampleRate;
    const double b = intensityCurve();
    const double c = slotAmount (cubeStutter);
    const double w = slotAmount (cubeWarp);
    const double r = slotAmount (cubeReverse);
    const int index = (int) (((step % 16) + 16) % 16);

    auto draw = [this] { return (double) rng.nextFloat(); };

    // 1. STUTTER: repeat the last one or two sixteenths, the low path held off meanwhile.
    if (c > 0.0 && settings.stutterSteps[index] != 0 && draw() < (0.25 + 0.75 * b) * (0.4 + 0.6 * c))
    {
        gateUntil = P + (int64_t) e16;
        const double back = draw() < 0.5 ? 1.0 : 2.0;
        const bool reverse = draw() < settings.reverseChance + 0.25;
        const double rate = draw() < 0.5 * c ? 0.5 : 1.0;

        int repeats = 1;
        if (c > 0.5 && draw() < 0.6)
            repeats = draw() < 0.5 ? 2 : 4;

        const double slice = e16 / repeats;
        const int64_t source = P - (int64_t) (back * e16);

        for (int j = 0; j < repeats; ++j)
        {
            CubeVoice v;
            v.pan = (float) ((2.0 * draw() - 1.0) * 0.3);
            v.kind = CubeVoice::stutter;
            v.start = P + (int64_t) (j * slice);
            v.length = (int32_t) slice;
            v.readPos = (double) source + (reverse ? slice * rate : 0.0);
            v.rate = v.endRate = rate;
            v.reverse = reverse;
            v.gain = 1.0f;
            v.fade = (float) (0.004 * sr);
            v.envelope = 1;
            addVoice (v);
        }
    }

    // 2. WARP or REVERSE: a longer slice, one hit at a time.
    if ((w > 0.0 || r > 0.0) && ! dry && P >= busyUntil && settings.warpSteps[index] != 0)
    {
        bool warp = w > 0.0;
        if (w > 0.0 && r > 0.0)
            warp = draw() < w / (w + r);
        const double amount = warp ? w : r;

        if (draw() >= (0.35 + 0.65 * b) * (0.3 + 0.6 * amount))
            return;

        static constexpr int warpLengths[5] = { 4, 8, 4, 2, 8 };
        static constexpr int reverseLengths[5] = { 2, 4, 2, 8, 4 };
        const int lengthIndex = (((int) (3.0 * draw()) + settings.warpShift) % 5 + 5) % 5;
        const int sixteenths = warp ? warpLengths[lengthIndex] : reverseLengths[lengthIndex];
        const auto L = (int32_t) (sixteenths * e16);

        CubeVoice v;
        v.kind = CubeVoice::warp;
        v.start = P;
        v.length = L;
        v.gain = 1.0f;
        v.fade = (float) (0.006 * sr);
        v.pan = 0.0f;

        if (! warp)
        {
            v.envelope = draw() < 0.5 ? 2 : 0;
            v.reverse = true;
            v.rate = v.endRate = 1.0;
            v.readPos = (double) P; // the sound just before the step, backwards
        }
        else
        {
            const int mode = ((settings.warpShift + (draw() < 0.3 ? 1 : 0)) % 4 + 4) % 4;
            switch (mode)
            {
                case 0: // tape stop
                    v.rate = 1.0;
                    v.endRate = std::max (0.45 - 0.4 * amount, 0.05);
                    v.glide = true;
                    v.glideLength = 0.95 * L;
                    v.envelope = 3;
                    v.readPos = (double) P - 0.002 * sr;
                    break;
                case 1: // spin-up
                    v.rate = 0.1;
                    v.endRate = 1.0;
                    v.glide = true;
                    v.glideLength = 0.8 * L;
                    v.envelope = 0;
                    v.readPos = (double) P - 0.2 * L;
                    break;
                case 2: // half speed
                    v.rate = v.endRate = 0.5;
                    v.envelope = 0;
                    v.readPos = (double) P - 0.002 * sr;
                    break;
                default: // double speed
                    v.rate = v.endRate = 2.0;
                    v.envelope = 0;
                    v.readPos = (double) P - 2.0 * L;
                    break;
            }
        }

        addVoice (v);
        duckStart = P;
        duckEnd = P + L;
        busyUntil = P + L;
    }
}

} // namespace torvelin
