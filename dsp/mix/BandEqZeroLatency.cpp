#include "dsp/mix/BandEqualiser.h"
#include "dsp/DspPrimitives.h"
#include "dsp/mix/BandEqCommon.h"

#include <algorithm>
#include <cmath>
#include <limits>

// ZERO LATENCY: the bands' glide and redesign every block, and the run of a chunk through the
// band cascades, the detectors ahead of them.

namespace torvelin::mix
{

using eqdetail::clampFreq;
using eqdetail::clampQ;

void BandEq::updateBands (int n, bool publish) noexcept
{
    // A settled band with its envelope inside the hold around its last design would only work out
    // a move that calls for no redesign: it is left as it is, four bands compared at a time. A
    // call's last block works out every band, as it publishes every move.
    uint32_t skip = 0;
    if (! publish && settledBands != 0)
        skip = eqdetail::insideHolds (envelopes, iirHoldLows, iirHoldHighs) & settledBands;
    constexpr uint32_t allBands = (1u << numBands) - 1;
    if (skip == allBands)
        return;

    // The glide's step for a block of n samples, worked out again only when n or the rate moves.
    if (n != glideSamples || sampleRate != glideRate)
    {
        glideStep = 1.0 - std::exp (-n / (0.03 * sampleRate));
        glideSamples = n;
        glideRate = sampleRate;
    }
    const double d = glideStep;
    const double scale = current.gainScale / 100.0;

    for (uint32_t pending = allBands & ~skip; pending != 0; pending &= pending - 1)
    {
        const auto i = (size_t) lowestBit (pending);
        auto& st = bands[i];
        if (! st.active)
            continue;

        const auto& band = st.band;
        const bool gainType = isGainType (band.type);
        const double targetGain = (band.on && gainType) ? band.gainDb * scale : 0.0;

        bool full = st.designedCount < 0;
        bool redesign = full;

        // A settled band skips the glide arithmetic (the comparisons decide the same).
        const double targetFreq = clampFreq (band.freqHz);
        if (targetFreq != st.smoothedFreq && std::abs (std::log (targetFreq / st.smoothedFreq)) > 1.0e-4)
        {
            st.smoothedFreq *= std::pow (targetFreq / st.smoothedFreq, d);
            full = true;
        }
        else
        {
            st.smoothedFreq = targetFreq;
        }

        const double targetQ = clampQ (band.q);
        if (targetQ != st.smoothedQ && std::abs (std::log (targetQ / st.smoothedQ)) > 1.0e-4)
        {
            st.smoothedQ *= std::pow (targetQ / st.smoothedQ, d);
            full = true;
        }
        else
        {
            st.smoothedQ = targetQ;
        }

        if (std::abs (targetGain - st.smoothedGain) > 0.005)
        {
            st.smoothedGain += (targetGain - st.smoothedGain) * d;
            redesign = true;
        }
        else if (st.smoothedGain != targetGain)
        {
            st.smoothedGain = targetGain;
            redesign = true;
        }

        const bool dynamic = bandIsDynamic (band);
        const float g = dynamic ? bandDynamicGain (i) : 0.0f;
        dynamicGains[i].store (g, std::memory_order_relaxed);

        if (! band.on && (! gainType || std::abs (st.smoothedGain) < 0.05))
        {
            st.active = false;
            st.cascade.count = 0;
            st.designedCount = 0;
            ++cascadeDesigns[i];
            ++bandLinkChanges;
            settledBands &= ~(1u << i);
            continue;
        }

        // The band's targets reached and its design current: from here on only its move can call
        // for a redesign, and no envelope inside the hold around the last design does.
        auto settle = [&] (bool designed)
        {
            if (st.smoothedFreq != targetFreq || st.smoothedQ != targetQ || st.smoothedGain != targetGain)
            {
                settledBands &= ~(1u << i);
                return;
            }
            settledBands |= 1u << i;
            if (! dynamic)
            {
                // No envelope moves it: held while it was designed for no move.
                if (std::abs (0.0f - st.lastDynamicGain) > redesignStepDb)
                    clearIirHold (i);
                else
                {
                    iirHoldLows[i] = -std::numeric_limits<float>::infinity();
                    iirHoldHighs[i] = std::numeric_limits<float>::infinity();
                }
            }
            else if (designed || iirHoldLows[i] > iirHoldHighs[i])
            {
                moveHold (band.thresholdDb, band.rangeDb, st.lastDynamicGain, iirHoldLows[i], iirHoldHighs[i]);
            }
        };

        if (! (full || redesign || std::abs (g - st.lastDynamicGain) > redesignStepDb))
        {
            settle (false);
            continue;
        }

        const auto list = planBandSections (band, current.model, sampleRate, st.smoothedFreq, st.smoothedQ, st.smoothedGain + g);
        const bool countChanged = list.count != st.designedCount;
        if (countChanged)
        {
            st.cascadeState = {};
            ++bandStateWrites;
            ++bandLinkChanges;
        }

        for (int k = 0; k < list.count; ++k)
        {
            const auto& sec = list.sections[(size_t) k];
            auto& biquad = st.cascade.biquads[(size_t) k];
            auto& warp = st.warps[(size_t) k];
            if ((size_t) k < st.grids.size())
            {
                auto& grid = st.grids[(size_t) k];
                biquad = (full || countChanged) ? digitizeSection (sec, warp, grid)
                                                : designMatched (sec, warp, grid); // gain only: keep the warp
            }
            else
            {
                biquad = (full || countChanged) ? digitizeSection (sec, warp) : designMatched (sec, warp);
            }
        }
        st.cascade.count = list.count;
        ++cascadeDesigns[i];
        st.designedCount = list.count;
        st.lastDynamicGain = g;
        clearHold (i); // the FIR modes' hold was for their own design
        setSettling (i, g == 0.0f && ! st.dynamicIdle);
        settle (true);
    }
}

void BandEq::processIir (float* const* channels, int numChannels, int numSamples) noexcept
{
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;

    // The latency ring is kept current here too, for a later switch to a mode that reads it.
    auto toRing = [this, numSamples] (std::vector<float>& ring, const float* from)
    {
        for (int done = 0, at = ringWrite; done < numSamples;)
        {
            const int run = std::min (numSamples - done, ringLength - at);
            std::copy (from + done, from + done + run, ring.begin() + at);
            done += run;
            at = 0;
        }
    };
    toRing (fir[0].ring, left);
    toRing (fir[1].ring, right != nullptr ? right : left);
    ringWrite = (ringWrite + numSamples) & (ringLength - 1);

    // The detectors hear the input, never the bands' output, so they can run ahead over many
    // blocks at once (each block takes the envelopes the block before it left), as long as the
    // bands they follow stay the same through the call (see iirDetectorsRunAhead). A bad value
    // clears them: they run again from the block after it.
    int groupTicks = 0, groupAt = 0;
    uint32_t groupClears = detectorClears;
    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int end = std::min (numSamples, start + blockLength);
        const int n = end - start;
        const float* inL = left + start;
        const float* inR = (right != nullptr ? right : left) + start;
        if (detectorClears != groupClears)
            groupTicks = 0;
        else if (groupAt > 0)
            detectors.publish (envelopeTicks.data() + (size_t) (groupAt - 1) * EqDetectorBank::maxBands);
        if (groupAt == groupTicks)
            groupTicks = 0;
        updateBands (n, end == numSamples);
        if (groupTicks == 0)
        {
            const int samples = iirDetectorsRunAhead() ? std::min (numSamples - start, (int) EqDetectorBank::maxSamples) : n;
            runDetectors (inL, inR, samples, false, blockLength, envelopeTicks.data());
            groupTicks = (samples + blockLength - 1) / blockLength;
            groupAt = 0;
            groupClears = detectorClears;
        }
        ++groupAt;

        // The bands with a filter to run in this block, in order, listed again only when that may
        // have changed, and their design counts.
        if (bandListMadeAt != bandLinkChanges)
        {
            numRunning = 0;
            for (size_t b = 0; b < bands.size(); ++b)
                if (auto& st = bands[b]; st.active && st.cascade.count > 0)
                {
                    runningBand[(size_t) numRunning] = (uint8_t) b;
                    runningLinks[(size_t) numRunning++] = { &st.cascade, st.cascadeState.data(), st.band.stereo };
                }
            bandListMadeAt = bandLinkChanges;
        }
        for (int k = 0; k < numRunning; ++k)
            runningDesigns[(size_t) k] = cascadeDesigns[runningBand[(size_t) k]];

        // The block through every band from sample `from` on (the samples before it are already out).
        float bandL[blockLength], bandR[blockLength];
        auto filterFrom = [&] (int from)
        {
            for (int j = from; j < n; ++j)
            {
                bandL[j] = inL[j];
                bandR[j] = inR[j];
            }
            filterChain (bandChain, bandLinkChanges, runningLinks.data(), runningDesigns.data(), bandStateWrites,
                         numRunning, bandL + from, bandR + from, n - from);
        };
        filterFrom (0);

        // Without a solo, a colour or a gain glide, each output is the band's sample times the
        // output gain: the same values as the general loop below, without its per-sample choices.
        // It stops at the first bad value, which the general loop then deals with.
        int j = 0;
        if (plainVoice() && ! outputGain.isSmoothing())
            j = scaleAndClamp (bandL, right != nullptr ? bandR : bandL, outputGain.getTargetValue(),
                               left + start, right != nullptr ? right + start : nullptr, n);

        for (; j < n; ++j)
        {
            float l, r;
            voiceSample (inL[j], inR[j], bandL[j], bandR[j], right != nullptr, l, r);

            // A bad value clears every filter: the rest of the block plays from the cleared states.
            const bool good = outputStage (l, r);
            left[start + j] = l;
            if (right != nullptr)
                right[start + j] = r;
            if (! good && j + 1 < n)
                filterFrom (j + 1);
        }
    }

    // The bands keep the envelopes their last block left.
    if (groupAt > 0 && detectorClears == groupClears)
        detectors.publish (envelopeTicks.data() + (size_t) (groupAt - 1) * EqDetectorBank::maxBands);
}

bool BandEq::iirDetectorsRunAhead() const noexcept
{
    if (! detectorRunAhead)
        return false;
    // Which bands the detectors follow moves only when one of them leaves or joins. A band leaves
    // when it is switched off (apply(), between calls) and joins at its first design, which comes
    // at a call's first block, before the detectors run; every dynamic band type has at least one
    // section, so a designed band keeps a count above zero. So this holds from the first block on,
    // and is checked rather than assumed.
    for (const auto& st : bands)
        if (st.active && bandIsDynamic (st.band) && (! st.band.on || st.cascade.count == 0))
            return false;
    return true;
}

} // namespace torvelin::mix
