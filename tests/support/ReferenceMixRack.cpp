/*
 * Runs one or two channels in place through an equaliser, a compressor, a tape stage and a
 * wandering delay, in one of 24 orders, and crossfades the result with a dry copy delayed by the
 * equaliser's latency. prepare sizes the rings and buffers and must come first; setSettings then
 * gives the targets that the stages glide to while process runs. Every stage keeps its state
 * between blocks, so consecutive blocks must be one continuous signal. If a stage leaves a
 * non-finite value in the audio or in the states checked, the whole rack is reset and the block is
 * silenced.
 */
#include "support/ReferenceMixRack.h"

#include <algorithm>
#include <cmath>

namespace torvelin::test
{
using namespace torvelin::mix;

namespace
{
    // Strictly above v, so 8 gives 16 and 0 gives 1. The dry rings need a power of two because
    // they wrap their indices with a mask of size - 1.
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
        // 48 kHz gives 16384 and 96 kHz gives 32768; 44.1 kHz asks for 15053 and is rounded up to
        // 16384. Rates below 24 kHz count as 24 kHz, which gives 8192.
        const int64_t target = std::llround (std::max (sampleRate / 48000.0, 0.5) * 16384.0);
        int64_t p = 1;
        while (p < target)
            p <<= 1;
        return (int) p;
    }

    inline bool anyNonFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* d = buffer.getReadPointer (ch);
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (d[i]))
                    return true;
        }
        return false;
    }
}

ReferenceMixRack::ReferenceMixRack()
{
    reseedDrift();
}

ReferenceMixRack::~ReferenceMixRack() = default;

// Starts from silence at a new rate or block size. The rate is stored before anything is derived
// from it, and the rings are allocated here so that process only has to index them.
void ReferenceMixRack::prepare (double newSampleRate, int blockSize)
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

    // Setting current and target together ends any glide still in progress; a new rate would
    // otherwise resume it with a different step count.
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
    // Makes the next setSettings jump to its values instead of gliding from the ones kept here.
    settingsSeen = false;

    reset();
}

// Call it before the block it should act on. Percentages become 0 to 1 here; except for the first
// call after prepare, the smoothed amounts only get new targets, and the stages advance them
// sample by sample.
void ReferenceMixRack::setSettings (const RackSettings& s) noexcept
{
    eq.apply (s.eq);

    // Compared before the settings are overwritten. The compressor types use the same state fields
    // in different ways, history for instance, so one type's state would mislead the next.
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
        // Without this jump the first block would fade the drift in from the undelayed signal.
        driftActive.setCurrentAndTargetValue (s.rackDrift > 0.0f ? 1.0f : 0.0f);
        rackOnGain.setCurrentAndTargetValue (onTarget);
        settingsSeen = true;
    }

    rackOnGain.setTargetValue (onTarget);
    driftAmount.setTargetValue (s.rackDrift / 100.0f);
    tapeAmount.setTargetValue (s.rackTape / 100.0f);
    compMixAmount.setTargetValue (s.compMix / 100.0f);
}

// Clears audio and detector state but keeps the filter coefficients, the settings and the smoothed
// amounts, so processing can go on at once with the next block. dryWrite may stay where it is,
// since a cleared ring reads as silence from any position.
void ReferenceMixRack::reset() noexcept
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

// One sum stands in for a test of each value, because a non-finite term cannot be cancelled by the
// finite ones. It covers the compressor, the tape filters and both sets of DC blocker memories.
bool ReferenceMixRack::statesFinite() const noexcept
{
    double sum = comp.programmeMeanSquare;
    for (const float v : { comp.peak, comp.detector, comp.fast, comp.slow, comp.reduction, comp.history,
                           comp.averageReduction, comp.makeUp })
        sum += (double) v;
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

void ReferenceMixRack::processEq (float* left, float* right, int numSamples) noexcept
{
    // In mono the second pointer repeats the first so that it is valid; the channel count passed
    // on is still 1.
    float* channels[2] = { left, right != nullptr ? right : left };
    eq.process (channels, right != nullptr ? 2 : 1, numSamples);
}

// Works in place on the first two channels and does nothing for an empty block. It first settles
// the dry path, then takes one of three ways: idle without latency, idle with latency, or the full
// chain followed by the crossfade.
void ReferenceMixRack::process (juce::AudioBuffer<float>& buffer, int n, bool abDry) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    if (channels == 0 || n <= 0)
        return;

    // Still true while the rack fades out: its target is then 0 but its current gain is not, and
    // the stages are needed until the fade ends.
    const bool runs = (rackOnGain.getCurrentValue() > 0.0f || rackOnGain.getTargetValue() > 0.0f) && ! abDry;
    const int latency = eq.getLatency();

    const int mask = (int) dryRings[0].size() - 1;

    if (latency != dryLatency)
    {
        // Read at another delay, the ring would replay audio from before the switch.
        for (auto& ring : dryRings)
            std::fill (ring.begin(), ring.end(), 0.0f);
        dryLatency = latency;
    }

    // Nothing to delay and nothing to mix, so the audio passes untouched.
    if (! runs && latency == 0)
    {
        // The dry ring keeps the recent input even now: a later latency reads it, never audio from
        // before the rack went idle.
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = buffer.getReadPointer (ch);
            auto& ring = dryRings[(size_t) ch];
            for (int i = 0; i < n; ++i)
                ring[(size_t) ((dryWrite + i) & mask)] = in[i];
        }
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

    // The dry path, delayed like the equaliser so the crossfades line up.
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = buffer.getReadPointer (ch);
        float* dry = dryBuffer.getWritePointer (ch);
        auto& ring = dryRings[(size_t) ch];
        // The sample is written before the delayed one is read, so a latency of 0 returns the
        // sample itself. The mask also wraps negative indices: in a ring of 16384, position 100
        // with latency 8192 reads slot 8292.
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
    // Four stages can be arranged in 24 ways; the clamp keeps an out-of-range setting inside the
    // table.
    const auto& order = rackOrders()[(size_t) std::clamp (settings.rackOrder, 0, 23)];
    for (const auto stage : order)
    {
        if (poisoned)
            break;

        switch (stage)
        {
            case RackStage::eq:
                // With the model off but a latency in force the equaliser still has to delay the
                // signal, or it would run ahead of the dry copy in the crossfade.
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

    // The state check catches what the audio does not show, such as a bad detector behind a mix of
    // 0. Every channel of the buffer is cleared, including those beyond the two processed.
    if (poisoned || ! statesFinite())
    {
        reset();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, n);
        return;
    }

    // Fully on and settled, the buffer already holds the finished signal. A fade out has rackOn
    // false and goes on to the crossfade below.
    if (settings.rackOn && ! rackOnGain.isSmoothing())
        return;

    const float* dryL = dryBuffer.getReadPointer (0);
    const float* dryR = dryBuffer.getReadPointer (channels > 1 ? 1 : 0);
    for (int i = 0; i < n; ++i)
    {
        // Taken once per sample and used for both channels, so they fade together. A gain of 0.25
        // gives three quarters dry and one quarter processed.
        const float g = rackOnGain.getNextValue();
        left[i] = (1.0f - g) * dryL[i] + g * left[i];
        if (right != nullptr)
            right[i] = (1.0f - g) * dryR[i] + g * right[i];
    }
}

} // namespace torvelin::test



// The reference rack's compressor, tape and drift stages and its cookbook filters.

namespace torvelin::test
{
using namespace torvelin::mix;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Coefficient of a follower that covers about 63 % of a step in the given time. The floor of
    // 10 microseconds keeps a time of 0, as in the bus table's automatic speeds, from dividing by
    // zero.
    inline double onePole (double seconds, double sampleRate) noexcept
    {
        return 1.0 - std::exp (-1.0 / (std::max (seconds, 1.0e-5) * sampleRate));
    }

    // 10^(dB / 20) as one exponential: the same gain as std::pow (10, dB / 20) to a few units in
    // the last place of a double, at a third of the cost.
    inline double dbToGain (double db) noexcept
    {
        return std::exp (db * 0.11512925464970228420); // ln 10 / 20
    }

    // Zero and negative levels give the -120 dB floor instead of minus infinity, which would
    // spread through the threshold arithmetic.
    inline double toDb (double level) noexcept
    {
        return level > 0.0 ? std::max (20.0 * std::log10 (level), -120.0) : -120.0;
    }

    // 4-point Catmull-Rom between p1 and p2.
    inline float catmullRom (float p0, float p1, float p2, float p3, float t) noexcept
    {
        return p1 + 0.5f * t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
    }
}

//==================================================================================================
void ReferenceMixRack::designFilter (RackFilter& filter, int type, double freqHz, double q, double gainDb) const noexcept
{
    // Staying below half the sample rate keeps the sine positive and the tangents below finite.
    const double f = std::clamp (freqHz, 5.0, 0.45 * sampleRate);
    q = std::max (q, 0.1);
    // The square root of the amplitude gain, because the peak applies it once in the numerator and
    // once inverted in the denominator.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * pi * f / sampleRate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double ra = std::sqrt (a);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    switch (type)
    {
        case 0:
            b0 = (1.0 - cw) * 0.5; b1 = 1.0 - cw; b2 = b0;
            a0 = 1.0 + alpha; a1 = -2.0 * cw; a2 = 1.0 - alpha;
            break;
        case 1:
            b0 = (1.0 + cw) * 0.5; b1 = -(1.0 + cw); b2 = b0;
            a0 = 1.0 + alpha; a1 = -2.0 * cw; a2 = 1.0 - alpha;
            break;
        case 2:
            b0 = 1.0 + alpha * a; b1 = -2.0 * cw; b2 = 1.0 - alpha * a;
            a0 = 1.0 + alpha / a; a1 = -2.0 * cw; a2 = 1.0 - alpha / a;
            break;
        case 3:
            b0 = a * ((a + 1.0) - (a - 1.0) * cw + 2.0 * ra * alpha);
            b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cw);
            b2 = a * ((a + 1.0) - (a - 1.0) * cw - 2.0 * ra * alpha);
            a0 = (a + 1.0) + (a - 1.0) * cw + 2.0 * ra * alpha;
            a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cw);
            a2 = (a + 1.0) + (a - 1.0) * cw - 2.0 * ra * alpha;
            break;
        case 4:
            b0 = a * ((a + 1.0) + (a - 1.0) * cw + 2.0 * ra * alpha);
            b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
            b2 = a * ((a + 1.0) + (a - 1.0) * cw - 2.0 * ra * alpha);
            a0 = (a + 1.0) - (a - 1.0) * cw + 2.0 * ra * alpha;
            a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
            a2 = (a + 1.0) - (a - 1.0) * cw - 2.0 * ra * alpha;
            break;
        case 5:
        {
            const double c = std::tan (w * 0.5);
            b0 = c; b1 = c; a0 = c + 1.0; a1 = c - 1.0;
            break;
        }
        case 6:
        {
            const double c = std::tan (w * 0.5);
            b0 = 1.0; b1 = -1.0; a0 = c + 1.0; a1 = c - 1.0;
            break;
        }
        default:
            break;
    }

    // Divided by a0 so that the running filter needs only five coefficients.
    filter.coefficients.b0 = b0 / a0;
    filter.coefficients.b1 = b1 / a0;
    filter.coefficients.b2 = b2 / a0;
    filter.coefficients.a1 = a1 / a0;
    filter.coefficients.a2 = a2 / a0;
    filter.designed = true;
}

//==================================================================================================
void ReferenceMixRack::resetCompressor() noexcept
{
    comp = Compressor {};
    detectorHpL.state = {};
    detectorHpR.state = {};
}

// Turns the two controls, 0 to 100, into times in seconds, a knee in dB and a ratio. It reads no
// rack state, so equal arguments give equal designs.
ReferenceMixRack::CompressorDesign ReferenceMixRack::compressorDesign (int type, float amount, float speed) noexcept
{
    const double e = amount / 100.0;
    const double d = speed / 100.0;
    // Six speed steps for the types with fixed tables: 50 gives 2.995 and so step 2, and the
    // factor 5.99 keeps 100 on step 5.
    const int k = std::clamp ((int) (d * 5.99), 0, 5);
    const bool heavy = amount > 85.0f;

    CompressorDesign c;
    switch ((CompType) type)
    {
        case CompType::fet:
            // Exponential in the speed: the attack goes from 0.8 ms to 0.02 ms and the release
            // from 1.1 s to about 0.05 s.
            c.attack = 0.0008 * std::pow (0.025, d);
            c.release = 1.1 * std::pow (0.0455, d);
            c.drive = heavy ? 0.12 : 0.04;
            c.knee = heavy ? 8.0 : 4.0;
            c.ratio = heavy ? 20.0 : 4.0 + 8.0 * e;
            c.detectorTime = 0.0004;
            break;
        case CompType::opto:
            // No release is set, as this type works out its own two releases for each sample.
            c.attack = 0.013 - 0.006 * d;
            c.drive = 0.1;
            c.knee = 12.0;
            c.ratio = 3.0 + 3.0 * e;
            c.detectorTime = 0.008;
            break;
        case CompType::bus:
        {
            static constexpr double attacks[] = { 0.03, 0.01, 0.003, 0.001, 0.0003, 0.0001 };
            static constexpr double releases[] = { 0.0, 0.0, 1.2, 0.6, 0.3, 0.1 };
            c.attack = attacks[k];
            c.release = releases[k];
            // The two slowest steps have no table release; theirs follows the recent reduction.
            c.autoRelease = k < 2;
            c.drive = 0.0;
            c.knee = heavy ? 3.0 : 6.0;
            // The ratio climbs from 2 to 4 at amount 85, then jumps to 10.
            c.ratio = heavy ? 10.0 : 2.0 + 2.0 * std::min (e / 0.85, 1.0);
            c.detectorTime = 0.002;
            break;
        }
        case CompType::variMu:
        {
            static constexpr double attacks[] = { 0.0002, 0.0004, 0.0004, 0.0004, 0.0002, 0.0002 };
            static constexpr double releases[] = { 0.3, 0.2, 5.0, 2.0, 0.8, 0.3 };
            c.attack = attacks[k];
            c.release = releases[k];
            c.twoStage = k < 2;
            c.drive = 0.22 + 0.15 * e;
            c.knee = 20.0;
            // Only the starting ratio; it grows with the level above the threshold while
            // processing.
            c.ratio = 1.5;
            c.detectorTime = 0.008;
            break;
        }
        case CompType::off:
        default:
            break;
    }
    return c;
}

// The result is positive dB of reduction, growing quadratically inside the knee and linearly above
// it, the two meeting at half the knee. With ratio 4 and knee 4, 10 dB over gives 7.5 dB and 0 dB
// over gives 0.375 dB. The knee must be above 0, as it is a divisor; the designs use 3 or more.
double ReferenceMixRack::compressorReduction (double over, double knee, double ratio) noexcept
{
    if (2.0 * over < -knee)
        return 0.0;
    const double slope = 1.0 / ratio - 1.0;
    if (2.0 * std::abs (over) <= knee)
        return -(over + knee * 0.5) * (over + knee * 0.5) * slope / (2.0 * knee);
    return -over * slope;
}

// Both channels share one detector and one gain, which keeps the stereo image still. Each sample's
// reduction starts from the previous one in comp, so the order of the numbered steps matters.
void ReferenceMixRack::processCompressor (float* left, float* right, int n) noexcept
{
    const auto type = (CompType) settings.compType;
    if (type != CompType::fet && type != CompType::opto && type != CompType::bus && type != CompType::variMu)
    {
        gainReduction.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const double fs = sampleRate;
    const double e = settings.compAmt / 100.0;
    const double d = settings.compSpeed / 100.0;
    const int k = std::clamp ((int) (d * 5.99), 0, 5);
    const auto design = compressorDesign (settings.compType, settings.compAmt, settings.compSpeed);
    const double attack = design.attack, release = design.release, drive = design.drive, knee = design.knee;
    const double ratio = design.ratio, detectorTime = design.detectorTime;
    const bool autoRelease = design.autoRelease, twoStage = design.twoStage;

    // Keeps bass from driving the bus detector; the audio itself does not pass through these
    // filters.
    if (type == CompType::bus)
    {
        designFilter (detectorHpL, 1, 60.0, 0.707, 0.0);
        designFilter (detectorHpR, 1, 60.0, 0.707, 0.0);
    }

    const double attackCoeff = onePole (attack, fs);
    const double releaseCoeff = onePole (release, fs);
    const double detectorCoeff = onePole (detectorTime, fs);
    const double threeSeconds = onePole (3.0, fs);
    const double trackerCoeff = onePole (0.8, fs);
    const double makeUpCoeff = onePole (1.5, fs);
    const double optoFastRelease = onePole (0.06, fs);

    // The threshold follows the programme: 8 dB above it at amount 0, 14 dB below at 100.
    const double threshold = std::max (20.0 * std::log10 (std::sqrt (comp.programmeMeanSquare)), -60.0) + 8.0 - 22.0 * e;

    const double driveWidth = 2.5 * drive + 1.0;
    const double driveBias = std::tanh (0.18 * driveWidth);
    // A tanh shifted by 0.18 to bend the two half-waves differently. Subtracting driveBias maps
    // silence to 0, and the divisor makes the slope there 1, so quiet signals keep their level.
    auto shape = [&] (double y) { return (std::tanh ((y + 0.18) * driveWidth) - driveBias) / ((1.0 - driveBias * driveBias) * driveWidth); };

    float largest = 0.0f;
    const bool stereo = right != nullptr;

    for (int i = 0; i < n; ++i)
    {
        const double xl = left[i];
        // Mono repeats the left sample, so the averages and maxima below need no case of their
        // own.
        const double xr = stereo ? right[i] : xl;

        // 1. Detector.
        double level;
        if (type == CompType::fet)
        {
            const float p = (float) std::max (std::abs (xl), std::abs (xr));
            // Peaks are taken at once and only the fall is smoothed.
            if (p > comp.peak)
                comp.peak = p;
            else
                comp.peak += (float) ((p - comp.peak) * detectorCoeff);
            level = comp.peak;
        }
        else
        {
            double power;
            if (type == CompType::bus)
            {
                const double hl = detectorHpL.process (xl);
                const double hr = stereo ? detectorHpR.process (xr) : hl;
                power = std::max (hl * hl, hr * hr);
            }
            else
            {
                power = (xl * xl + xr * xr) * 0.5;
            }
            comp.detector += (float) ((power - comp.detector) * detectorCoeff);
            // The factor turns the RMS of a sine into its peak: a full-scale sine has power 0.5
            // and reads about 0 dB.
            level = std::sqrt (std::max ((double) comp.detector, 1.0e-12)) * 1.414;
        }
        const double levelDb = toDb (level);

        // 2. Programme level.
        const double programme = (xl * xl + xr * xr) * 0.5;
        // Below about -80 dB the programme level is held, so a pause does not drag the threshold
        // down.
        if (programme > 1.0e-8)
            comp.programmeMeanSquare += (programme - comp.programmeMeanSquare) * threeSeconds;

        // 3. Gain computer (G in dB, positive = reduction).
        const double over = levelDb - threshold;
        // 10 dB over gives 1.5 + 1.8 = 3.3; the ratio stops at 8.
        const double r = type == CompType::variMu ? std::min (ratio + 0.18 * std::max (over, 0.0), 8.0) : ratio;
        const double target = compressorReduction (over, knee, r);

        // 4. Gain-reduction state.
        const double m = comp.reduction;
        double state = m;
        if (type == CompType::opto)
        {
            // History remembers about 3 s of compression as 0 to 1, and longer or deeper
            // compression makes the slow half release later. At history 0.5 and speed 50 that
            // release takes (1 + 7) * 0.9 = 7.2 s, while the fast half keeps its 0.06 s.
            comp.history += (float) ((std::min (m / 10.0, 1.0) - comp.history) * threeSeconds);
            comp.fast += (float) ((target - comp.fast) * (target > comp.fast ? attackCoeff : optoFastRelease));
            const double slowRelease = onePole ((1.0 + 14.0 * comp.history) * (1.3 - 0.8 * d), fs);
            comp.slow += (float) ((target - comp.slow) * (target > comp.slow ? attackCoeff : slowRelease));
            state = 0.5 * (comp.fast + comp.slow);
        }
        else if (type == CompType::variMu && twoStage)
        {
            comp.history += (float) ((std::min (m / 8.0, 1.0) - comp.history) * threeSeconds);
            const double fastRelease = onePole (k == 0 ? 0.3 : 0.2, fs);
            comp.fast += (float) ((target - comp.fast) * (target > comp.fast ? attackCoeff : fastRelease));
            const double slowRelease = onePole (k == 0 ? 10.0 + 15.0 * comp.history : 10.0, fs);
            // The slow part rises at a twentieth of the attack rate, so short peaks hardly charge
            // it and mostly release through the fast part.
            comp.slow += (float) ((target - comp.slow) * (target > comp.slow ? 0.05 * attackCoeff : slowRelease));
            const double mixed = 0.6 * comp.fast + 0.4 * comp.slow;
            // The slow part is a floor: once the fast part has dropped below it, the reduction
            // follows the slow one alone.
            state = std::max ((double) comp.slow, mixed);
        }
        else if (type == CompType::bus && autoRelease)
        {
            const double tracker = comp.history; // before this sample's update
            comp.history += (float) ((m - comp.history) * trackerCoeff);
            // The release grows from 0.12 s to 1.22 s as the tracked reduction nears 6 dB; at 3 dB
            // it is 0.67 s.
            const double coeff = target > m ? attackCoeff : onePole (0.12 + 1.1 * std::min (tracker / 6.0, 1.0), fs);
            state = m + (target - m) * coeff;
        }
        else if (type == CompType::bus)
        {
            state = m + (target - m) * (target > m ? attackCoeff : releaseCoeff);
        }
        else
        {
            // FET, and VARI-MU at the faster speeds: programme-dependent release.
            const double coeff = target > m ? attackCoeff : onePole (release * (1.0 + std::min (m / 12.0, 1.0)), fs);
            state = m + (target - m) * coeff;
        }
        comp.reduction = (float) state;

        // 5. Make-up, held through quiet passages.
        if (levelDb > -50.0)
        {
            comp.averageReduction += (float) ((state - comp.averageReduction) * makeUpCoeff);
            comp.makeUp = (float) dbToGain (std::min (0.95 * comp.averageReduction, 18.0));
        }

        // 6. Gain.
        const double gain = state > 100.0 ? 0.0 : dbToGain (-state) * comp.makeUp;
        double yl = xl * gain;
        double yr = xr * gain;

        // 7. Drive.
        if (drive > 0.0)
        {
            if (type == CompType::fet)
            {
                // The blend grows with the reduction, from 0.3 times the drive at none to 1.3
                // times at 10 dB.
                const double p = (std::min (state / 10.0, 1.0) + 0.3) * drive;
                yl += (0.5 * std::tanh (2.0 * yl) - yl) * p;
                yr += (0.5 * std::tanh (2.0 * yr) - yr) * p;
            }
            else
            {
                const double sl = yl + (shape (yl) - yl) * drive;
                // The uneven curve leaves a constant offset, which this DC blocker removes; its
                // corner is near 4 Hz at 48 kHz. Slots 0 and 1 keep the left channel's last input
                // and output, 2 and 3 the right's.
                const double outL = sl - comp.driveDc[0] + 0.9995 * comp.driveDc[1];
                comp.driveDc[0] = sl;
                comp.driveDc[1] = outL;
                yl = outL;

                if (stereo)
                {
                    const double sr = yr + (shape (yr) - yr) * drive;
                    const double outR = sr - comp.driveDc[2] + 0.9995 * comp.driveDc[3];
                    comp.driveDc[2] = sr;
                    comp.driveDc[3] = outR;
                    yr = outR;
                }
            }
        }

        // 8. Mix.
        const double q = compMixAmount.getNextValue();
        left[i] = (float) (q * yl + (1.0 - q) * xl);
        if (stereo)
            right[i] = (float) (q * yr + (1.0 - q) * xr);

        // The block reports its deepest reduction, not its last.
        largest = std::max (largest, (float) state);
    }

    gainReduction.store (largest, std::memory_order_relaxed);
}

//==================================================================================================
void ReferenceMixRack::processTape (float* left, float* right, int n) noexcept
{
    if (tapeAmount.getCurrentValue() < 1.0e-4f && tapeAmount.getTargetValue() < 1.0e-4f)
        return;

    const float target = tapeAmount.getTargetValue();
    // The filters are designed for the target, not the gliding amount, so a change costs one
    // design instead of one per sample. At 0.5 the bump is 0.9 dB and the low-pass sits at 13750
    // Hz.
    if (std::abs (target - tapeDesigned) > 0.005f)
    {
        const double bumpHz = std::min (75.0, 0.45 * sampleRate);
        for (auto* f : { &bumpL, &bumpR })
            designFilter (*f, 2, bumpHz, 1.0, 1.8 * target);
        for (auto* f : { &tapeLpL, &tapeLpR })
            designFilter (*f, 0, 20000.0 - 12500.0 * target, 0.6, 0.0);
        for (auto* f : { &tapeHpL, &tapeHpR })
            designFilter (*f, 1, 22.0, 0.6, 0.0);
        tapeDesigned = target;
    }

    const bool stereo = right != nullptr;
    // The curve's constants follow the amount; once it has settled they stay, and so does the
    // tanh of the bias.
    double shapedFor = -1.0, ceiling = 0.0, bias = 0.0, offset = 0.0, makeUp = 0.0, wet = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = tapeAmount.getNextValue();
        if (t != shapedFor)
        {
            shapedFor = t;
            // A larger amount lowers the ceiling from 1.3 to 0.28, so saturation sets in earlier;
            // makeUp restores part of the lost level. wet reaches 1 at a quarter of the range,
            // which leaves the lower quarter as a blend with the input.
            ceiling = 1.3 - 1.02 * t;
            bias = 0.03 * t;
            offset = ceiling * std::tanh (bias / ceiling);
            makeUp = 1.0 + 0.32 * t;
            wet = std::min (4.0 * t, 1.0);
        }

        auto channel = [&] (float* data, RackFilter& bump, RackFilter& hp, RackFilter& lp, int c)
        {
            const double x = data[i];
            const double u = hp.process (bump.process (x));
            // Subtracting the offset makes silence come out as 0 despite the bias.
            const double s = ceiling * std::tanh ((u + bias) / ceiling) - offset;
            double v = s - tapeDc[(size_t) (2 * c)] + 0.9995 * tapeDc[(size_t) (2 * c + 1)];
            tapeDc[(size_t) (2 * c)] = s;
            tapeDc[(size_t) (2 * c + 1)] = v;
            v = lp.process (v);
            data[i] = (float) (x + (v * makeUp - x) * wet);
        };

        channel (left, bumpL, tapeHpL, tapeLpL, 0);
        if (stereo)
            channel (right, bumpR, tapeHpR, tapeLpR, 1);
    }
}

//==================================================================================================
void ReferenceMixRack::reseedDrift() noexcept
{
    static constexpr uint32_t seeds[] = { 0x9e3779b9u, 0x1234567u, 0x7654321u, 0xbadf00du };
    for (size_t g = 0; g < drift.size(); ++g)
        drift[g] = { 0.0f, 0.0f, 1.0f, seeds[g] };
}

// Four slow random generators modulate a short delay line, which bends the pitch, and a small
// gain. driftActive fades the delayed path in and out separately from the amount, because even an
// amount of 0 would leave the fixed base delay in the signal.
void ReferenceMixRack::processDrift (float* left, float* right, int n) noexcept
{
    driftActive.setTargetValue (driftAmount.getTargetValue() > 1.0e-4f ? 1.0f : 0.0f);

    // Runs on until the fade out has ended, so that switching off does not cut from the delayed
    // signal to the direct one.
    if (driftAmount.getCurrentValue() < 1.0e-4f && driftAmount.getTargetValue() < 1.0e-4f
        && ! driftActive.isSmoothing() && driftActive.getCurrentValue() == 0.0f)
        return;

    static constexpr float rates[] = { 0.45f, 6.5f, 0.3f, 0.37f }; // wow, flutter, level, stereo
    const double fs = sampleRate;
    const double wowDepth = 0.0022 * fs;
    const double flutterDepth = 0.00004 * fs;
    const bool stereo = right != nullptr;
    constexpr int lineMask = 8191;

    for (int i = 0; i < n; ++i)
    {
        float values[4];
        for (size_t g = 0; g < drift.size(); ++g)
        {
            auto& gen = drift[g];
            // The rates are new random values per second: at 0.45 a generator picks a target about
            // every 2.2 s.
            gen.phase += (float) (rates[g] / fs);
            if (gen.phase >= 1.0f)
            {
                gen.phase -= 1.0f;
                gen.previous = gen.next;
                // The seed steps once per new target. Dropping its low eight bits leaves 24,
                // scaled to -1 up to just below 1.
                gen.seed = gen.seed * 1664525u + 1013904223u;
                gen.next = (float) ((gen.seed >> 8) * (1.0 / 8388608.0) - 1.0);
            }
            // A half cosine from the previous value to the next, flat at both ends so the delay
            // has no corners.
            values[g] = gen.previous + (gen.next - gen.previous) * (0.5f - 0.5f * std::cos (gen.phase * (float) pi));
        }

        const double a = driftAmount.getNextValue();
        const float g = driftActive.getNextValue();
        // At most 0.45 dB up or down at full amount.
        const float level = (float) dbToGain (0.45 * a * values[2]);

        for (int c = 0; c < (stereo ? 2 : 1); ++c)
        {
            float* data = c == 0 ? left : right;
            const double sign = c == 0 ? 1.0 : -1.0;
            // At 48 kHz the delay centres on about 122 samples and at full amount stays between
            // about 14.6 and 229.6. The spare samples matter: the interpolation reads up to two
            // past its base, and those must already be written. The opposite signs spread the two
            // channels slightly apart.
            const double delay = 1.1 * wowDepth + flutterDepth + 4.0
                               + a * (wowDepth * (0.92 * values[0] + sign * 0.08 * values[3]) + flutterDepth * values[1]);

            auto& line = driftLines[(size_t) c];
            const float x = data[i];
            line[(size_t) driftWrite] = x;

            // May be negative, so floor is needed rather than a cast, which would round towards
            // zero and put t outside 0 to 1. A write position of 10 with a delay of 122.08 gives
            // base -113 and t 0.92, and the mask turns -113 into slot 8079.
            const double position = driftWrite - delay;
            const double base = std::floor (position);
            const float t = (float) (position - base);
            const int i1 = (int) base;
            auto at = [&] (int idx) { return line[(size_t) (idx & lineMask)]; };
            const float y = catmullRom (at (i1 - 1), at (i1), at (i1 + 1), at (i1 + 2), t);

            data[i] = y * level * g + (1.0f - g) * x;
        }

        // Moves on after both channels are done, since they write at the same position in their
        // own lines.
        driftWrite = (driftWrite + 1) & lineMask;
    }
}

} // namespace torvelin::test
