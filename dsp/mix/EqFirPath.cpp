#include "dsp/mix/BandEqualiser.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

// The FIR modes' run of a chunk: the delay ring, the detectors ahead of the blocks, each block's
// dynamic corrections, and the convolution's input and output at the partition boundaries.

namespace torvelin::mix
{

namespace
{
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

    // The same into two places at once.
    inline void copyShortTwice (const float* from, int n, float* to, float* alsoTo) noexcept
    {
        int j = 0;
#if defined (__SSE2__) || defined (_M_X64)
        for (; j + 4 <= n; j += 4)
        {
            const __m128 v = _mm_loadu_ps (from + j);
            _mm_storeu_ps (to + j, v);
            _mm_storeu_ps (alsoTo + j, v);
        }
#endif
        for (; j < n; ++j)
            to[j] = alsoTo[j] = from[j];
    }

    // n samples into a ring of `mask + 1` floats from `at` on (n at most the ring's length), and,
    // where `alsoTo` is given, into it as well.
    inline void toRing (const float* from, int n, float* ring, int at, int mask, float* alsoTo = nullptr) noexcept
    {
        const int first = std::min (n, mask + 1 - at);
        if (alsoTo != nullptr)
        {
            copyShortTwice (from, first, ring + at, alsoTo);
            copyShortTwice (from + first, n - first, ring, alsoTo + first);
            return;
        }
        copyShort (from, from + first, ring + at);
        copyShort (from + first, from + n, ring);
    }

    // n samples of a ring from `at` on.
    inline void fromRing (const float* ring, int at, int mask, float* to, int n) noexcept
    {
        const int first = std::min (n, mask + 1 - at);
        std::copy (ring + at, ring + at + first, to);
        std::copy (ring, ring + (n - first), to + first);
    }
}

void BandEq::routeEnvelopes() noexcept
{
    envelopeFrom.fill (0);
    envelopeTaken.fill (0);
    envelopesRouted = true;
    for (int f = 0, count = fastDetectors.size(); f < count; ++f)
    {
        const auto at = fastDetectors.envelopeTarget (f) - envelopes.data();
        if (at < 0 || at >= numBands || envelopeTaken[(size_t) at] != 0)
        {
            envelopesRouted = false; // not one envelope of ours each: the bank's own publish
            return;
        }
        envelopeFrom[(size_t) at] = f;
        envelopeTaken[(size_t) at] = -1;
    }
}

// The bank's publish stores each envelope through its own pointer, and the next block's hold
// comparisons read them back four at a time, which waits for the scalar stores; here each four
// bands are put together in a register and stored at once, every bit as publish leaves them.
void BandEq::publishEnvelopes (const float* row) noexcept
{
    if (! envelopesRouted || plainFirRuns)
    {
        fastDetectors.publish (row);
        return;
    }
    static_assert (numBands % 4 == 0, "whole registers of bands");
#if defined (__SSE2__) || defined (_M_X64)
    for (int b = 0; b < numBands; b += 4)
    {
        const int32_t* from = envelopeFrom.data() + b;
        const __m128 taken = _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (envelopeTaken.data() + b)));
        const __m128 fresh = _mm_setr_ps (row[from[0]], row[from[1]], row[from[2]], row[from[3]]);
        const __m128 kept = _mm_load_ps (envelopes.data() + b);
        _mm_store_ps (envelopes.data() + b, _mm_or_ps (_mm_and_ps (taken, fresh), _mm_andnot_ps (taken, kept)));
    }
#else
    for (size_t b = 0; b < (size_t) numBands; ++b)
        if (envelopeTaken[b] != 0)
            envelopes[b] = row[envelopeFrom[b]];
#endif
}

// Each correcting link's design count, four at a time (the list's unused tail holds bands too,
// so every index read is a band's).
void BandEq::gatherCorrectingDesigns() noexcept
{
    const int links = numCorrecting;
#if defined (__SSE2__) || defined (_M_X64)
    for (int k = 0; k < links; k += 4)
    {
        const uint8_t* band = correctingBand.data() + k;
        const __m128i counts = _mm_setr_epi32 ((int) designCounts[band[0]], (int) designCounts[band[1]],
                                               (int) designCounts[band[2]], (int) designCounts[band[3]]);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (correctingDesigns.data() + k), counts);
    }
#else
    for (int k = 0; k < links; ++k)
        correctingDesigns[(size_t) k] = designCounts[correctingBand[(size_t) k]];
#endif
}

void BandEq::processFir (float* const* channels, int numChannels, int numSamples) noexcept
{
    const bool stereo = numChannels > 1;
    float* left = channels[0];
    float* right = stereo ? channels[1] : nullptr;
    const int mask = ringLength - 1;
    float* ringL = fir[0].ring.data();
    float* ringR = fir[1].ring.data();
    // Neither changes inside a call (only apply() changes the model or the solo band).
    const bool plain = plainVoice();
    const bool tube = stereo && tubeVoice();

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
            publishEnvelopes (envelopeTicks.data() + (size_t) (groupAt - 1) * EqDetectorBank::maxBands);
        if (groupAt == groupTicks)
            groupTicks = 0;
        const bool control = firSinceControl >= firControlSamples;
        if (control)
            firSinceControl = 0;
        updateDynamicCorrections (end == numSamples, control);
        firSinceControl += end - start;

        // The block goes into the ring run by run below, beside the convolution's input. The ring
        // holds more than the latency and a block (see prepareConvolution), and the delayed copy
        // read here starts a latency back: no position read before the block's end is one the
        // block writes. A bad value clears the ring part way through the block, as it would with
        // the whole block written first: the block's later runs then leave the ring as cleared.
        const int count = end - start;
        const int blockWrite = ringWrite;
        const uint32_t clearsAtBlock = detectorClears;
        if (plainFirRuns)
        {
            toRing (left + start, count, ringL, blockWrite, mask);
            toRing ((stereo ? right : left) + start, count, ringR, blockWrite, mask);
        }
        const int read = (ringWrite - latency) & mask;
        ringWrite = (ringWrite + count) & mask;
        if (groupTicks == 0)
        {
            // The delayed dry signal of this block and the next ones of the call (every FIR mode's
            // latency is longer than a run, so it is all in the ring), through the detectors. The
            // detectors follow it; the bands' corrections and the crossfades mix it, block by block.
            const int samples = std::min (numSamples - start, (int) EqDetectorBank::maxSamples);
            fromRing (ringL, read, mask, groupDry[0], samples);
            fromRing (ringR, read, mask, groupDry[1], samples);
            runDetectors (groupDry[0], groupDry[1], samples, true, blockLength, envelopeTicks.data());
            routeEnvelopes();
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
        gatherCorrectingDesigns();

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
            // Where the run's signal through the bands is: the wet arrays, or in stereo with
            // kernels the convolution's output block itself, which the corrections then filter in
            // place (nothing reads those samples of it again before the next boundary rewrites it).
            float* bandL = wetL;
            float* bandR = wetR;

            // The run's input into the ring (at its first pass only, and not after a clear).
            auto intoRing = [&] (int from)
            {
                return from == 0 && detectorClears == clearsAtBlock && ! plainFirRuns;
            };

            // The convolution's output (or the dry signal before the first kernels), crossfaded,
            // then every correction, from sample `from` of the run on.
            auto wetFrom = [&] (int from)
            {
                crossfadeRemaining = std::max (fadeAtStart - from, 0);
                const int ringAt = (blockWrite + (i - start)) & mask;
                if (crossfadeRemaining == 0)
                {
                    // No crossfade: the input goes into the block, the wet signal is one source.
                    const auto pos = (size_t) (firstPosition + from);
                    const bool ring = intoRing (from);
                    if (ring)
                        toRing (left + i, n, ringL, ringAt, mask, fir[0].currentBlock.data() + pos);
                    else
                        copyShort (left + i + from, left + i + n, fir[0].currentBlock.data() + pos);
                    if (stereo && ring)
                        toRing (right + i, n, ringR, ringAt, mask, fir[1].currentBlock.data() + pos);
                    else if (stereo)
                        copyShort (right + i + from, right + i + n, fir[1].currentBlock.data() + pos);
                    else if (ring)
                        toRing (left + i, n, ringR, ringAt, mask);
                    if (stereo && currentSet != nullptr && ! plainFirRuns)
                    {
                        bandL = fir[0].outCurrent.data() + firstPosition;
                        bandR = fir[1].outCurrent.data() + firstPosition;
                    }
                    else
                    {
                        const float* sourceL = currentSet != nullptr ? fir[0].outCurrent.data() + pos : dryL + from;
                        const float* sourceR = stereo ? (currentSet != nullptr ? fir[1].outCurrent.data() + pos : dryR + from) : sourceL;
                        bandL = wetL;
                        bandR = wetR;
                        copyShort (sourceL, sourceL + (n - from), wetL + from);
                        copyShort (sourceR, sourceR + (n - from), wetR + from);
                    }
                    filterChain (correctionChain, correctionLinkChanges, correcting.data(), correctingDesigns.data(), correctionStateWrites,
                                 numCorrecting, bandL + from, bandR + from, n - from);
                    return;
                }
                if (intoRing (from))
                {
                    toRing (left + i, n, ringL, ringAt, mask);
                    toRing ((stereo ? right : left) + i, n, ringR, ringAt, mask);
                }
                bandL = wetL;
                bandR = wetR;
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
            if (! outputGain.isSmoothing())
            {
                if (plain)
                {
                    j = scaleAndClamp (bandL, bandR, outputGain.getTargetValue(), left + i, stereo ? right + i : nullptr, n);
                }
                else if (tube)
                {
                    // The same for the tube's colour. A bad value clears the colour's states at
                    // its sample: the run then goes sample by sample from its start again, from
                    // the states it started with.
                    const auto colourAtStart = colourState;
                    float voicedL[blockLength], voicedR[blockLength];
                    voiceTubeRun (bandL, bandR, voicedL, voicedR, n);
                    j = scaleAndClamp (voicedL, voicedR, outputGain.getTargetValue(), left + i, right + i, n);
                    if (j < n)
                    {
                        colourState = colourAtStart;
                        j = 0;
                    }
                }
            }
            if (j == n && endsAtBoundary)
                crossBoundary();

            for (; j < n; ++j)
            {
                // The sample's band signal first: the boundary rewrites the convolution's output.
                const float bandSampleL = bandL[j], bandSampleR = bandR[j];
                if (j == n - 1 && endsAtBoundary)
                    crossBoundary();

                float l, r;
                voiceSample (dryL[j], dryR[j], bandSampleL, bandSampleR, stereo, l, r);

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
        publishEnvelopes (envelopeTicks.data() + (size_t) (groupAt - 1) * EqDetectorBank::maxBands);
}

} // namespace torvelin::mix
