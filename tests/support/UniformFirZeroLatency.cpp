// The reference equaliser (see UniformFirBandEq.h), ZERO LATENCY: the bands' glide and redesign and
// the run through the band cascades; the code as it stood, in its own namespace.

#include "support/UniformFirBandEqCommon.h"

namespace torvelin::mix::uniform
{

void BandEq::updateBands (int n) noexcept
{
    const double d = 1.0 - std::exp (-n / (0.03 * sampleRate));
    const double scale = current.gainScale / 100.0;

    for (size_t i = 0; i < bands.size(); ++i)
    {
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

        const float g = bandIsDynamic (band) ? bandDynamicGain (st) : 0.0f;
        st.dynamicGain = g;
        dynamicGains[i].store (g, std::memory_order_relaxed);

        if (! band.on && (! gainType || std::abs (st.smoothedGain) < 0.05))
        {
            st.active = false;
            st.cascade.count = 0;
            st.designedCount = 0;
            continue;
        }

        if (! (full || redesign || std::abs (g - st.lastDynamicGain) > 0.02))
            continue;

        const auto list = planBandSections (band, current.model, sampleRate, st.smoothedFreq, st.smoothedQ, st.smoothedGain + g);
        const bool countChanged = list.count != st.designedCount;
        if (countChanged)
            st.cascadeState = {};

        for (int k = 0; k < list.count; ++k)
        {
            const auto& sec = list.sections[(size_t) k];
            if (full || countChanged)
                st.cascade.biquads[(size_t) k] = digitizeSection (sec, st.warps[(size_t) k]);
            else
                st.cascade.biquads[(size_t) k] = designMatched (sec, st.warps[(size_t) k]); // gain only: keep the warp
        }
        st.cascade.count = list.count;
        st.designedCount = list.count;
        st.lastDynamicGain = g;
    }
}

void BandEq::processIir (float* const* channels, int numChannels, int numSamples) noexcept
{
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;

    // The latency ring is kept current here too, for a later switch to a mode that reads it.
    const int mask = ringLength - 1;
    for (int i = 0; i < numSamples; ++i)
    {
        fir[0].ring[(size_t) ((ringWrite + i) & mask)] = left[i];
        fir[1].ring[(size_t) ((ringWrite + i) & mask)] = right != nullptr ? right[i] : left[i];
    }
    ringWrite = (ringWrite + numSamples) & mask;

    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int end = std::min (numSamples, start + blockLength);
        const int n = end - start;
        const float* inL = left + start;
        const float* inR = (right != nullptr ? right : left) + start;
        updateBands (n);
        runDetectors (inL, inR, n, false);

        // The bands with a filter to run in this block, in order.
        std::array<ChainLink, numBands> running;
        int numRunning = 0;
        for (auto& st : bands)
            if (st.active && st.cascade.count > 0)
                running[(size_t) numRunning++] = { &st.cascade, st.cascadeState.data(), st.band.stereo };

        // The block through every band from sample `from` on (the samples before it are already out).
        float bandL[blockLength], bandR[blockLength];
        auto filterFrom = [&] (int from)
        {
            for (int j = from; j < n; ++j)
            {
                bandL[j] = inL[j];
                bandR[j] = inR[j];
            }
            filterChain (running.data(), numRunning, bandL + from, bandR + from, n - from);
        };
        filterFrom (0);

        for (int j = 0; j < n; ++j)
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
}

} // namespace torvelin::mix::uniform
