#include "dsp/mix/MixRack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torvelin::mix
{

namespace
{
    inline int nextPowerOfTwoAbove (int64_t v) noexcept
    {
        int64_t p = 1;
        while (p <= v)
            p <<= 1;
        return (int) p;
    }

    // The longest FIR the equaliser can run at this rate.
    inline int maxFirLength (double sampleRate) noexcept
    {
        const int64_t target = std::llround (std::max (sampleRate / 48000.0, 0.5) * 16384.0);
        int64_t p = 1;
        while (p < target)
            p <<= 1;
        return (int) p;
    }

    inline bool anyNonFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        // A float is infinite or NaN when its exponent bits are all set: adding one to that field
        // then carries into the sign bit. An OR over the block, without a branch per sample, so
        // the compiler runs it four samples at a time.
        uint32_t carried = 0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* d = buffer.getReadPointer (ch);
            for (int i = 0; i < numSamples; ++i)
            {
                uint32_t bits;
                std::memcpy (&bits, d + i, sizeof bits);
                carried |= (bits & 0x7f800000u) + 0x00800000u;
            }
        }
        return (carried & 0x80000000u) != 0;
    }
}

MixRack::MixRack()
{
    reseedDrift();
}

MixRack::~MixRack() = default;

void MixRack::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    eq.prepare (sampleRate, blockSize);

    dryBuffer.setSize (2, blockSize, false, true, false);
    scratchBuffer.setSize (2, blockSize, false, true, false);

    // Long enough for the longest latency plus a whole block.
    const int ringLength = nextPowerOfTwoAbove ((int64_t) maxFirLength (sampleRate) / 2 + 263 + blockSize);
    for (auto& ring : dryRings)
        ring.assign ((size_t) ringLength, 0.0f);
    dryWrite = 0;
    for (auto& line : driftLines)
        std::fill (line.begin(), line.end(), 0.0f);

    const float on = settings.rackOn ? 1.0f : 0.0f;
    rackOnGain.reset (sampleRate, 0.025);
    rackOnGain.setCurrentAndTargetValue (on);
    driftAmount.reset (sampleRate, 0.35);
    driftAmount.setCurrentAndTargetValue (driftAmount.getTargetValue());
    tapeAmount.reset (sampleRate, 0.05);
    tapeAmount.setCurrentAndTargetValue (tapeAmount.getTargetValue());
    compMixAmount.reset (sampleRate, 0.05);
    compMixAmount.setCurrentAndTargetValue (compMixAmount.getTargetValue());
    driftActive.reset (sampleRate, 0.03);
    driftActive.setCurrentAndTargetValue (driftActive.getTargetValue());
    settingsSeen = false;

    reset();
}

void MixRack::setSettings (const RackSettings& s) noexcept
{
    eq.apply (s.eq);

    if (s.compType != settings.compType)
        resetCompressor();

    settings = s;
    const float onTarget = s.rackOn ? 1.0f : 0.0f;

    if (! settingsSeen)
    {
        // The first settings after preparation are where the rack starts, not where it glides to.
        driftAmount.setCurrentAndTargetValue (s.rackDrift / 100.0f);
        tapeAmount.setCurrentAndTargetValue (s.rackTape / 100.0f);
        compMixAmount.setCurrentAndTargetValue (s.compMix / 100.0f);
        driftActive.setCurrentAndTargetValue (s.rackDrift > 0.0f ? 1.0f : 0.0f);
        rackOnGain.setCurrentAndTargetValue (onTarget);
        settingsSeen = true;
    }

    rackOnGain.setTargetValue (onTarget);
    driftAmount.setTargetValue (s.rackDrift / 100.0f);
    tapeAmount.setTargetValue (s.rackTape / 100.0f);
    compMixAmount.setTargetValue (s.compMix / 100.0f);
}

void MixRack::reset() noexcept
{
    eq.reset();
    for (auto& ring : dryRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    for (auto* f : { &detectorHpL, &detectorHpR, &bumpL, &bumpR, &tapeLpL, &tapeLpR, &tapeHpL, &tapeHpR })
        f->state = {};
    for (auto& line : driftLines)
        std::fill (line.begin(), line.end(), 0.0f);
    driftWrite = 0;
    tapeDc = {};
    resetCompressor();
    reseedDrift();
}

bool MixRack::statesFinite() const noexcept
{
    double sum = comp.programmeMeanSquare;
    for (const float v : { comp.peak, comp.detector, comp.fast, comp.slow, comp.reduction, comp.history,
                           comp.averageReduction })
        sum += (double) v;
    sum += comp.makeUpLog;
    for (const double v : comp.driveDc)
        sum += v;
    for (const double v : tapeDc)
        sum += v;
    for (const auto* f : { &detectorHpL, &detectorHpR, &bumpL, &bumpR, &tapeLpL, &tapeLpR, &tapeHpL, &tapeHpR })
        sum += f->state[0] + f->state[1];
    // Any NaN or infinity makes the sum non-finite (two opposite infinities make NaN); finite
    // states far too large to sum are no sound state either.
    return std::isfinite (sum);
}

void MixRack::processEq (float* left, float* right, int numSamples) noexcept
{
    float* channels[2] = { left, right != nullptr ? right : left };
    eq.process (channels, right != nullptr ? 2 : 1, numSamples);
}

void MixRack::process (juce::AudioBuffer<float>& buffer, int n, bool abDry) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    if (channels == 0 || n <= 0)
        return;

    const bool runs = runsFor (abDry);
    const int latency = eq.getLatency();

    const int mask = (int) dryRings[0].size() - 1;

    if (latency != dryLatency)
    {
        // Read at another delay, the ring would replay audio from before the switch.
        for (auto& ring : dryRings)
            std::fill (ring.begin(), ring.end(), 0.0f);
        dryLatency = latency;
    }

    if (! runs && latency == 0)
    {
        // Nothing written to the dry ring now is ever read: at no latency a chunk reads back only
        // itself, and a new latency clears the ring before its first read (above). Its write
        // position moves on all the same.
        dryWrite = (dryWrite + n) & mask;
        gainReduction.store (0.0f, std::memory_order_relaxed);
        return;
    }

    if (dryBuffer.getNumSamples() < n)
    {
        // Never on the audio road, which cuts blocks at the prepared size.
        dryBuffer.setSize (2, n, false, true, true);
        scratchBuffer.setSize (2, n, false, true, true);
    }

    // The dry path, delayed like the equaliser so the crossfades line up. Where the ring holds the
    // latency and the block together (always, at the prepared block size), the block goes in whole
    // before the delayed samples come out, each as at most two straight copies round the ring's end.
    // With the rack on and settled, this block reads no dry sample (no crossfade follows, and a
    // poisoned block is cleared), so only the ring is written.
    const bool readsDry = ! runs || ! settings.rackOn || rackOnGain.isSmoothing();
    const int ringLength = mask + 1;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = buffer.getReadPointer (ch);
        float* dry = dryBuffer.getWritePointer (ch);
        auto& ring = dryRings[(size_t) ch];
        if (n + latency <= ringLength)
        {
            float* const r = ring.data();
            const int firstIn = std::min (n, ringLength - dryWrite);
            std::copy (in, in + firstIn, r + dryWrite);
            std::copy (in + firstIn, in + n, r);
            if (! readsDry)
                continue;
            const int readFrom = (dryWrite - latency) & mask;
            const int firstOut = std::min (n, ringLength - readFrom);
            std::copy (r + readFrom, r + readFrom + firstOut, dry);
            std::copy (r, r + (n - firstOut), dry + firstOut);
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            ring[(size_t) ((dryWrite + i) & mask)] = in[i];
            dry[i] = ring[(size_t) ((dryWrite + i - latency) & mask)];
        }
    }
    dryWrite = (dryWrite + n) & mask;

    if (! runs)
    {
        // Keep the equaliser's delay line, convolution history and detectors running on a copy, so
        // switching back on is seamless; the output is the delayed dry signal.
        // With the model OFF and a latency, the equaliser is only its delay ring, which must be
        // written too: switching on again would otherwise replay audio from before the switch.
        if (settings.eq.model != (int32_t) EqModel::off || latency > 0)
        {
            for (int ch = 0; ch < channels; ++ch)
                scratchBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
            processEq (scratchBuffer.getWritePointer (0), channels > 1 ? scratchBuffer.getWritePointer (1) : nullptr, n);
        }
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, dryBuffer, ch, 0, n);
        gainReduction.store (0.0f, std::memory_order_relaxed);
        return;
    }

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    // A non-finite value is looked for after every stage and in every stage's own state: the
    // equaliser zeroes what it is given, so a check of the last output alone would let a poisoned
    // compressor or tape filter before it stay poisoned (and the rack silent) for good.
    bool poisoned = false;
    const auto& order = rackOrders()[(size_t) std::clamp (settings.rackOrder, 0, 23)];
    for (const auto stage : order)
    {
        if (poisoned)
            break;

        switch (stage)
        {
            case RackStage::eq:
                if (settings.eq.model != (int32_t) EqModel::off || latency > 0)
                    processEq (left, right, n);
                break;
            case RackStage::comp:
                if (settings.compType > 0)
                    processCompressor (left, right, n);
                else
                    gainReduction.store (0.0f, std::memory_order_relaxed);
                break;
            case RackStage::tape:
                processTape (left, right, n);
                break;
            case RackStage::drift:
                processDrift (left, right, n);
                break;
        }
        poisoned = anyNonFinite (buffer, channels, n);
    }

    if (poisoned || ! statesFinite())
    {
        reset();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, n);
        return;
    }

    if (settings.rackOn && ! rackOnGain.isSmoothing())
        return;

    const float* dryL = dryBuffer.getReadPointer (0);
    const float* dryR = dryBuffer.getReadPointer (channels > 1 ? 1 : 0);
    for (int i = 0; i < n; ++i)
    {
        const float g = rackOnGain.getNextValue();
        left[i] = (1.0f - g) * dryL[i] + g * left[i];
        if (right != nullptr)
            right[i] = (1.0f - g) * dryR[i] + g * right[i];
    }
}

} // namespace torvelin::mix
