#include "dsp/MoreFxEngine.h"

#include <algorithm>

namespace torvelin
{

//==================================================================================================
void MoreFxEngine::DelayRing::setSize (int minimumSize)
{
    int size = 16;
    while (size < minimumSize)
        size <<= 1;

    data.assign ((size_t) size, 0.0f);
    mask = size - 1;
    writeIndex = 0;
}

void MoreFxEngine::DelayRing::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    writeIndex = 0;
}

//==================================================================================================
MoreFxEngine::MoreFxEngine() = default;
MoreFxEngine::~MoreFxEngine() = default;

void MoreFxEngine::prepare (double newSampleRate, int blockSize)
{
    // Every line length, ring size and coefficient below derives from the rate; a host that reports
    // none gets the rate the engine assumes before it is prepared, rather than empty reverb lines.
    sampleRate = (newSampleRate > 0.0 && std::isfinite (newSampleRate)) ? newSampleRate : 44100.0;
    workCapacity = juce::jmax (blockSize, 32);

    auto sizeWorkBuffer = [this] (juce::AudioBuffer<float>& b)
    {
        b.setSize (2, workCapacity, false, true, false);
        b.clear();
    };

    sizeWorkBuffer (chainCopy);
    sizeWorkBuffer (voiceBuffers[0]);
    sizeWorkBuffer (voiceBuffers[1]);
    for (auto* group : { &chops, &gateVerb, &swell, &shimmer })
        sizeWorkBuffer (group->send);

    const auto rampLength = (int32_t) std::floor (0.03 * sampleRate);
    for (auto& s : smoothers)
    {
        s.rampLength = rampLength;
        s.current = 0.0f;
        s.target = 0.0f;
        s.remaining = 0;
        s.step = 0.0f;
    }

    // Reverb times, damping and output gains of the four tails; each rings out for its tail length
    // after its slot goes off.
    chops.reverb.prepare (sampleRate, 3.2, 4500.0, 0.12f);
    gateVerb.reverb.prepare (sampleRate, 1.8, 7000.0, 0.14f);
    swell.reverb.prepare (sampleRate, 2.6, 5000.0, 0.13f);
    shimmer.reverb.prepare (sampleRate, 3.8, 7500.0, 0.1f);

    chops.tailSamples = (int32_t) (4.0 * sampleRate);
    gateVerb.tailSamples = (int32_t) (2.5 * sampleRate);
    swell.tailSamples = (int32_t) (7.0 * sampleRate);
    shimmer.tailSamples = (int32_t) (6.0 * sampleRate);
    blurTailSamples = (int32_t) (1.0 * sampleRate);

    prepareBeatSlices();
    prepareToneDynamics();
    prepareHarmonyModulation();
    prepareReverbBlurPump();

    reset();
}

void MoreFxEngine::reset() noexcept
{
    for (auto* group : { &chops, &gateVerb, &swell, &shimmer })
    {
        group->reverb.clear();
        group->send.clear();
        group->idle = idleSaturation;
    }
    blurIdle = idleSaturation;

    chainCopy.clear();
    voiceBuffers[0].clear();
    voiceBuffers[1].clear();

    resetBeatSlices();
    resetToneDynamics();
    resetHarmonyModulation();
    resetReverbBlurPump();
}

//==================================================================================================
void MoreFxEngine::setLevel (int slot, int level) noexcept
{
    if (slot < 0 || slot >= numMoreFxSlots)
        return;

    level = juce::jlimit (0, 100, level);
    settings.slots[slot].on = level > 0;
    settings.slots[slot].level = juce::jmax (level, 1);
}

void MoreFxEngine::setIntensity (float newIntensity) noexcept
{
    // A negative intensity would make the amount curve's power NaN and poison every stage.
    intensity = std::isfinite (newIntensity) ? juce::jlimit (0.0f, 100.0f, newIntensity) : 0.0f;
}

float MoreFxEngine::slotAmount (int slot) const noexcept
{
    if (slot < 0 || slot >= numMoreFxSlots)
        return 0.0f;

    const auto& s = settings.slots[slot];
    if (! s.on)
        return 0.0f;

    // Every intensity from 50 up gives the full factor.
    return std::pow (juce::jmin (intensity / 50.0f, 1.0f), 0.7f) * (float) s.level / 100.0f;
}

bool MoreFxEngine::isSlotActive (int slot) const noexcept
{
    if (slot < 0 || slot >= numMoreFxSlots)
        return false;

    const auto& s = smoothers[slot];
    return s.current > activeThreshold || s.remaining > 0 || slotAmount (slot) > 0.0f;
}

int MoreFxEngine::getIdleSamples (int slot) const noexcept
{
    switch (slot)
    {
        case moreChops:    return chops.idle;
        case moreGateVerb: return gateVerb.idle;
        case moreSwell:    return swell.idle;
        case moreShimmer:  return shimmer.idle;
        case moreBlur:     return blurIdle;
        default:           return -1;
    }
}

bool MoreFxEngine::isTailAwake (int slot) const noexcept
{
    switch (slot)
    {
        case moreChops:    return chops.awake();
        case moreGateVerb: return gateVerb.awake();
        case moreSwell:    return swell.awake();
        case moreShimmer:  return shimmer.awake();
        case moreBlur:     return blurIdle < blurTailSamples;
        default:           return false;
    }
}

void MoreFxEngine::updateIdle (int32_t& idle, bool active, int numSamples) noexcept
{
    if (active)
        idle = 0;
    else
        idle = (int32_t) juce::jmin ((int64_t) idle + numSamples, (int64_t) idleSaturation);
}

void MoreFxEngine::updateSlotTargets() noexcept
{
    for (int s = 0; s < numMoreFxSlots; ++s)
        smoothers[s].setTarget (slotAmount (s));
}

//==================================================================================================
void MoreFxEngine::designBiquad (Biquad& filter, int type, double rate, double freqHz, double q, double gainDb) noexcept
{
    // Above 0.45 x the rate the bilinear warp runs away; a non-positive corner would flip the sign
    // of alpha and put the poles outside the unit circle.
    const double f = juce::jlimit (1.0, 0.45 * rate, freqHz);

    if (type >= Biquad::lowPass && type <= Biquad::highShelf)
    {
        filter.design (type, rate, f, q, gainDb);
        return;
    }

    // Band-pass, 0 dB at the centre.
    const double w = juce::MathConstants<double>::twoPi * f / rate;
    const double cs = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    filter.b0 = (float) (alpha / a0);
    filter.b1 = 0.0f;
    filter.b2 = (float) (-alpha / a0);
    filter.a1 = (float) (-2.0 * cs / a0);
    filter.a2 = (float) ((1.0 - alpha) / a0);
}

float MoreFxEngine::midiNoteToHz (double note) noexcept
{
    return (float) (440.0 * std::pow (2.0, (note - 69.0) / 12.0));
}

float MoreFxEngine::nextRandom (uint64_t& state) noexcept
{
    // The generator juce::Random uses, so a seed gives the same draws everywhere.
    state = (state * 25214903917ull + 11ull) & ((1ull << 48) - 1ull);
    const auto bits = (uint32_t) (state >> 16);
    return juce::jmin ((float) bits * 2.3283064365386963e-10f, 0.9999999f);
}

//==================================================================================================
void MoreFxEngine::process (juce::AudioBuffer<float>& buffer, const BlockTransport& given) noexcept
{
    // A host position that is not finite never reaches a loop count or an index below.
    const BlockTransport transport = checkedTransport (given);
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (n <= 0 || n > workCapacity || numChannels <= 0)
        return;

    buffer.setNotClear();

    // Feedback loops and long filter tails decay into denormals on silence.
    juce::ScopedNoDenormals noDenormals;

    // With a mono buffer both sides are channel 0: a stage writes its left and then its right result
    // there, and a stage that adds a stereo signal adds both of its channels.
    const Io io { buffer.getWritePointer (0), buffer.getWritePointer (numChannels > 1 ? 1 : 0), numChannels < 2, n };

    // 1. Chunk set-up.
    updateSlotTargets();
    grid.setChunk (sampleRate, transport.bpm, transport.beatPosition);

    beginBeatSlicesChunk (n);
    beginToneDynamicsChunk (n);
    beginHarmonyModulationChunk (n);
    beginReverbBlurPumpChunk (n);

    updateIdle (chops.idle, isSlotActive (moreChops), n);
    updateIdle (gateVerb.idle, isSlotActive (moreGateVerb), n);
    updateIdle (swell.idle, isSlotActive (moreSwell), n);
    updateIdle (shimmer.idle, isSlotActive (moreShimmer), n);
    updateIdle (blurIdle, isSlotActive (moreBlur), n);

    // 2. First pass, each stage on the output of the one before.
    float* chainL = chainCopy.getWritePointer (0);
    float* chainR = chainCopy.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        float l = io.left[i], r = io.right[i];
        const auto settle = [&] { if (io.mono) l = r; };

        timeStage (i, l, r);    settle();
        chopsStage (i, l, r);   settle();
        punchStage (i, l, r);   settle();
        subStage (i, l, r);     settle();
        dirtStage (i, l, r);    settle();
        radioStage (i, l, r);   settle();
        vinylStage (i, l, r);   settle();
        robotStage (i, l, r);   settle();

        io.left[i] = l;
        io.right[i] = r;
        chainL[i] = l;
        chainR[i] = r;
    }

    // 3. CHOPS reverb; 4. HARMONY voices from the first pass's copy.
    chopsReverbStage (io);
    harmonyStage (io);

    // 5. Second pass; GATE VERB and SWELL collect their reverb input at its end.
    for (int i = 0; i < n; ++i)
    {
        float l = io.left[i], r = io.right[i];
        const auto settle = [&] { if (io.mono) l = r; };

        resonateStage (i, l, r); settle();
        swirlStage (i, l, r);    settle();
        sweepStage (i, l, r);    settle();
        panStage (i, l, r);      settle();
        chopStage (i, l, r);     settle();

        io.left[i] = l;
        io.right[i] = r;

        gateVerbCollect (i, l, r);
        swellCollect (i, l, r);
    }

    // 6.-10. The tails and the last stages, each over the whole chunk.
    gateVerbReverbStage (io);
    swellReverbStage (io);
    shimmerStage (io);
    blurStage (io);
    pumpStage (io);
}

} // namespace torvelin
