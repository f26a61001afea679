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
            fastDetectors.publish (envelopeTicks.data() + (size_t) (groupAt - 1) * EqDetectorBank::maxBands);
        if (groupAt == groupTicks)
            groupTicks = 0;
        const bool control = firSinceControl >= firControlSamples;
        if (control)
            firSinceControl = 0;
        updateDynamicCorrections (end == numSamples, control);
        firSinceControl += end - start;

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
            if (! outputGain.isSmoothing())
            {
                if (plainVoice())
                {
                    j = scaleAndClamp (wetL, wetR, outputGain.getTargetValue(), left + i, stereo ? right + i : nullptr, n);
                }
                else if (stereo && tubeVoice())
                {
                    // The same for the tube's colour. A bad value clears the colour's states at
                    // its sample: the run then goes sample by sample from its start again, from
                    // the states it started with.
                    const auto colourAtStart = colourState;
                    float voicedL[blockLength], voicedR[blockLength];
                    voiceTubeRun (wetL, wetR, voicedL, voicedR, n);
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
        fastDetectors.publish (envelopeTicks.data() + (size_t) (groupAt - 1) * EqDetectorBank::maxBands);
}

} // namespace torvelin::mix
