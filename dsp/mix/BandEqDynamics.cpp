#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/BandEqCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The dynamic bands: the move a detector envelope calls for and the hold around a design inside
// which no figure needs working out, the detectors' filters and bank, and the FIR modes' dynamic
// corrections (the difference of each dynamic band's move from its static design).

namespace torvelin::mix
{

using eqdetail::makeSection;

void BandEq::moveHold (float thresholdDb, float rangeDb, double designedGain, float& low, float& high, double stepDb) noexcept
{
    low = std::numeric_limits<float>::infinity();
    high = -std::numeric_limits<float>::infinity();
    if (! std::isfinite (thresholdDb) || ! std::isfinite (rangeDb) || rangeDb == 0.0f || ! std::isfinite (designedGain))
        return;

    // The move is the range's sign times a magnitude that never falls as the envelope rises:
    // 0.75 dB per dB of the soft knee over the threshold, up to the range. The envelopes that keep
    // it within [lower, upper] lie between the levels where it reaches those.
    constexpr double margin = 1.0e-3; // dB: the rounded move lies within 1e-4 dB of the exact one
    const double sign = rangeDb < 0.0f ? -1.0 : 1.0, full = std::abs ((double) rangeDb);
    const double lower = sign * designedGain - (stepDb - margin);
    const double upper = sign * designedGain + (stepDb - margin);
    if (lower > full || upper < 0.0)
        return;

    // Both ends side by side, with no library call: the level at which the magnitude reaches the
    // end (past the knee, or into it by the root of its square), and that level's envelope
    // 10^(level / 20) = 2^j e^y, |y| <= ln 2 / 2, by the series up to y^6 (to a relative 2e-7),
    // nudged 1e-5 further in (1e-4 dB).
    const double ends[2] = { std::max (lower, 0.0), std::max (upper, 0.0) };
    double level[2], envelope[2];
    for (int k = 0; k < 2; ++k)
    {
        const double knee = ends[k] * (4.0 / 3.0); // 0.75 dB per dB
        level[k] = (double) thresholdDb + (knee >= 3.0 ? knee : std::sqrt (12.0 * knee) - 3.0);

        const double x = std::clamp (level[k] * 0.16609640474436813, -1000.0, 1000.0); // log2 (10) / 20
        const int j = (int) (x >= 0.0 ? x + 0.5 : x - 0.5);
        const double y = (x - j) * 0.6931471805599453, yy = y * y;
        const double e = (1.0 + y) + yy * ((1.0 / 2 + y * (1.0 / 6)) + yy * ((1.0 / 24 + y * (1.0 / 120)) + yy * (1.0 / 720)));
        const uint64_t scaleBits = (uint64_t) (j + 1023) << 52;
        double scale;
        std::memcpy (&scale, &scaleBits, sizeof scale);
        envelope[k] = e * scale * (k == 0 ? 1.0 + 1.0e-5 : 1.0 - 1.0e-5);
    }

    constexpr double floorDb = -120.0; // the level an envelope is taken as at the least
    float from = -1.0f;                // from silence up
    if (lower > 0.0 && level[0] > floorDb)
        from = (float) envelope[0];
    float to = std::numeric_limits<float>::infinity();
    if (upper < full)
    {
        if (level[1] < floorDb)
            return; // even silence moves it further
        to = (float) envelope[1];
    }
    low = from;
    high = to;
}

void BandEq::moveHolds (float thresholdDb, float rangeDb, double designedGain, double stepA, float& lowA, float& highA,
                        double stepB, float& lowB, float& highB) noexcept
{
#if defined (__SSE2__) || defined (_M_X64)
    constexpr float inf = std::numeric_limits<float>::infinity();
    lowA = lowB = inf;
    highA = highB = -inf;
    if (! std::isfinite (thresholdDb) || ! std::isfinite (rangeDb) || rangeDb == 0.0f || ! std::isfinite (designedGain))
        return;

    // moveHold's arithmetic with the two steps side by side (lane 0 the first, lane 1 the
    // second), every operation the same as moveHold's on each lane: the same holds.
    constexpr double margin = 1.0e-3;
    const double sign = rangeDb < 0.0f ? -1.0 : 1.0, full = std::abs ((double) rangeDb);
    const __m128d moved = _mm_set1_pd (sign * designedGain);
    const __m128d steps = _mm_set_pd (stepB - margin, stepA - margin);
    const __m128d lower = _mm_sub_pd (moved, steps), upper = _mm_add_pd (moved, steps);

    auto levelOf = [thresholdDb] (__m128d end)
    {
        // std::max (end, 0.0), then the level where the magnitude reaches it.
        end = _mm_max_pd (_mm_setzero_pd(), end);
        const __m128d knee = _mm_mul_pd (end, _mm_set1_pd (4.0 / 3.0));
        const __m128d root = _mm_sub_pd (_mm_sqrt_pd (_mm_mul_pd (_mm_set1_pd (12.0), knee)), _mm_set1_pd (3.0));
        const __m128d past = _mm_cmpge_pd (knee, _mm_set1_pd (3.0));
        return _mm_add_pd (_mm_set1_pd ((double) thresholdDb), _mm_or_pd (_mm_and_pd (past, knee), _mm_andnot_pd (past, root)));
    };
    auto envelopeOf = [] (__m128d level, double nudge)
    {
        __m128d x = _mm_mul_pd (level, _mm_set1_pd (0.16609640474436813));
        const __m128d top = _mm_set1_pd (1000.0), bottom = _mm_set1_pd (-1000.0);
        const __m128d over = _mm_cmplt_pd (top, x), under = _mm_cmplt_pd (x, bottom);
        x = _mm_or_pd (_mm_and_pd (over, top), _mm_andnot_pd (over, x));
        x = _mm_or_pd (_mm_and_pd (under, bottom), _mm_andnot_pd (under, x));
        const __m128d up = _mm_cmpge_pd (x, _mm_setzero_pd());
        const __m128d rounded = _mm_or_pd (_mm_and_pd (up, _mm_add_pd (x, _mm_set1_pd (0.5))),
                                           _mm_andnot_pd (up, _mm_sub_pd (x, _mm_set1_pd (0.5))));
        const __m128i j = _mm_cvttpd_epi32 (rounded);
        const __m128d y = _mm_mul_pd (_mm_sub_pd (x, _mm_cvtepi32_pd (j)), _mm_set1_pd (0.6931471805599453));
        const __m128d yy = _mm_mul_pd (y, y);
        auto add = [] (__m128d a, __m128d b) { return _mm_add_pd (a, b); };
        auto mul = [] (__m128d a, __m128d b) { return _mm_mul_pd (a, b); };
        const __m128d inner = add (_mm_set1_pd (1.0 / 24), mul (y, _mm_set1_pd (1.0 / 120)));
        const __m128d middle = add (add (_mm_set1_pd (1.0 / 2), mul (y, _mm_set1_pd (1.0 / 6))),
                                    mul (yy, add (inner, mul (yy, _mm_set1_pd (1.0 / 720)))));
        const __m128d e = add (add (_mm_set1_pd (1.0), y), mul (yy, middle));
        const __m128i scaleBits = _mm_slli_epi64 (_mm_unpacklo_epi32 (_mm_add_epi32 (j, _mm_set1_epi32 (1023)), _mm_setzero_si128()), 52);
        return mul (mul (e, _mm_castsi128_pd (scaleBits)), _mm_set1_pd (nudge));
    };

    const __m128d levelLow = levelOf (lower), levelHigh = levelOf (upper);
    const __m128d envelopeLow = envelopeOf (levelLow, 1.0 + 1.0e-5), envelopeHigh = envelopeOf (levelHigh, 1.0 - 1.0e-5);
    alignas (16) double lowers[2], uppers[2], levels[2][2], envelopes[2][2];
    _mm_store_pd (lowers, lower);
    _mm_store_pd (uppers, upper);
    _mm_store_pd (levels[0], levelLow);
    _mm_store_pd (levels[1], levelHigh);
    _mm_store_pd (envelopes[0], envelopeLow);
    _mm_store_pd (envelopes[1], envelopeHigh);

    constexpr double floorDb = -120.0;
    float* lows[2] = { &lowA, &lowB };
    float* highs[2] = { &highA, &highB };
    for (int k = 0; k < 2; ++k)
    {
        if (lowers[k] > full || uppers[k] < 0.0)
            continue;
        float from = -1.0f;
        if (lowers[k] > 0.0 && levels[0][k] > floorDb)
            from = (float) envelopes[0][k];
        float to = inf;
        if (uppers[k] < full)
        {
            if (levels[1][k] < floorDb)
                continue;
            to = (float) envelopes[1][k];
        }
        *lows[k] = from;
        *highs[k] = to;
    }
#else
    moveHold (thresholdDb, rangeDb, designedGain, lowA, highA, stepA);
    moveHold (thresholdDb, rangeDb, designedGain, lowB, highB, stepB);
#endif
}

BandEq::GainBounds BandEq::dynamicGainBounds (float thresholdDb, float rangeDb) noexcept
{
    GainBounds b;
    b.quietGain = dynamicGainFor (0.0f, thresholdDb, rangeDb);
    if (! std::isfinite (thresholdDb) || ! std::isfinite (rangeDb))
        return b;

    // Below the knee (and above the -120 dB floor the level is clamped to) nothing moves.
    constexpr double margin = 0.01;
    const double quietDb = (double) thresholdDb - 3.0 - margin;
    if (quietDb > -120.0 + margin)
        b.quiet = (float) std::pow (10.0, quietDb / 20.0);

    // Past the knee, once 0.75 dB per dB over reaches the range, the range is the move.
    if (rangeDb != 0.0f)
    {
        const double loudDb = (double) thresholdDb + std::max (3.0, std::abs ((double) rangeDb) / 0.75) + margin;
        if (loudDb < 300.0)
            b.loud = (float) std::pow (10.0, loudDb / 20.0);
    }
    return b;
}

void BandEq::designDetector (BandState& state) noexcept
{
    const auto& band = state.band;
    const double freq = std::clamp ((double) band.freqHz, 10.0, 0.45 * sampleRate);

    if (band.type == (int32_t) BandType::lowShelf)
        state.detector = designMatched (makeSection (SectionKind::lowPass2, freq, 0.7071, sampleRate), 1.0);
    else if (band.type == (int32_t) BandType::highShelf)
        state.detector = designMatched (makeSection (SectionKind::highPass2, freq, 0.7071, sampleRate), 1.0);
    else
        state.detector = designMatched (makeSection (SectionKind::bandPass, freq, std::max ((double) band.q, 0.5), sampleRate), 1.0);
}

//==================================================================================================
// The detectors of the dynamic bands over a run of samples. They hear the equaliser's input (or,
// in the FIR modes, its delayed copy), never the filtered signal, so each band can follow its
// input through the whole run before the bands filter it. The bank is laid out again only when the
// set of bands that run changes, or a detector filter or a stereo mode does.
void BandEq::runDetectors (const float* left, const float* right, int numSamples, bool firPath, int tick, float* snapshots) noexcept
{
    auto runs = [&] (const BandState& st)
    {
        return firPath ? st.dynamicCount != 0 : (st.active && st.cascade.count != 0 && bandIsDynamic (st.band));
    };

    // In the FIR modes updateDynamicCorrections has just given exactly the dynamic bands a
    // correction (a count of at least one) and every other band none.
    static_assert (numBands < 32, "one bit per band and one for the path");
    // In ZERO LATENCY which bands run moves only with bandLinkChanges (apply(), a band leaving, a
    // cascade's section count changing).
    uint32_t key = (1u << numBands) | dynamicBandMask;
    if (! firPath)
    {
        if (iirKeyMadeAt != bandLinkChanges)
        {
            iirKey = 0;
            for (size_t i = 0; i < bands.size(); ++i)
                if (runs (bands[i]))
                    iirKey |= 1u << i;
            iirKeyMadeAt = bandLinkChanges;
        }
        key = iirKey;
    }

    if (key != detectorKey || detectorLayoutDirty)
    {
        EqDetectorBank::Band list[numBands];
        int count = 0;
        for (size_t i = 0; i < bands.size(); ++i)
            if (auto& st = bands[i]; runs (st))
                list[count++] = { &st.detector, &st.detectorState, &envelopes[i], st.band.stereo };
        // The other path's bank gives its states back first: both take them from the bands.
        if (firPath)
        {
            detectors.release();
            fastDetectors.assign (list, count);
        }
        else
        {
            fastDetectors.release();
            detectors.assign (list, count);
        }
        detectorKey = key;
        detectorLayoutDirty = false;
    }

    if (firPath)
        fastDetectors.run (left, right, numSamples, attackCoeff, releaseCoeff, tick, snapshots);
    else
        detectors.run (left, right, numSamples, attackCoeff, releaseCoeff, tick, snapshots);
}

namespace
{
    // Between the FIR modes' control points a correction is designed again only once its move
    // has gone this far from its design, so a fast attack or release still follows in steps of
    // 0.1 dB at most, as often as every block. Most of the redesigns a steadily moving band called
    // for at every block go; a coarser step saves few more (bands move by more than the redesign
    // step between two control points anyway) and lets a correction lag its move audibly.
    constexpr double firCatchUpDb = 0.1;
}

void BandEq::updateDynamicCorrections (bool publish, bool control) noexcept
{
    // A band that is not dynamic has no correction and no move. Nothing else gives it one, so
    // that holds from the first block after the set of dynamic bands changes on.
    if (staticCorrectionsStale)
    {
        for (size_t i = 0; i < bands.size(); ++i)
        {
            if ((dynamicBandMask >> i) & 1u)
                continue;
            auto& st = bands[i];
            st.dynamicCount = 0;
            st.dynamicCascade.count = 0;
            ++designCounts[i];
            clearHold (i);
            dynamicGains[i].store (0.0f, std::memory_order_relaxed);
        }
        staticCorrectionsStale = false;
    }

    // First what every band calls for, then the redesigns, then the settling checks: the bands are
    // independent, so the order changes nothing, and the decisions stay out of the loop's
    // branches. Most blocks leave a band's envelope inside the hold around its last design, which
    // settles the decision with two comparisons, four bands at a time; only the others take the
    // logarithm. (A band with no correction yet has an empty hold, so it is always among those.)
    // Between the control points the hold is the wider one of firCatchUpDb.
    uint32_t inside = 0;                    // bit i: band i's envelope lies inside its hold
    if (! publish && designShortcuts)
        inside = control ? eqdetail::insideHolds (envelopes, holdLows, holdHighs)
                         : eqdetail::insideHolds (envelopes, catchUpLows, catchUpHighs);
    const double stepDb = control ? redesignStepDb : firCatchUpDb;

    const uint32_t worked = dynamicBandMask & ~inside; // bit i: moveOf[i] holds band i's move
    std::array<float, numBands> moveOf;
    uint32_t redesigns = 0;                 // bit i: band i is designed again
    for (uint32_t pending = worked; pending != 0; pending &= pending - 1)
    {
        const auto i = (size_t) lowestBit (pending);
        const auto& st = bands[i];
        const float g = bandDynamicGain (i);
        if (publish)
            dynamicGains[i].store (g, std::memory_order_relaxed);
        moveOf[i] = g;
        redesigns |= (uint32_t) (st.dynamicCount == 0 || std::abs (g - st.lastDynamicGain) > stepDb) << i;
    }

    // One list for all the plans below: a fresh one per plan would be filled in full each time.
    auto& list = correctionList;
    for (uint32_t pending = redesigns; pending != 0; pending &= pending - 1)
    {
        const auto i = (size_t) lowestBit (pending);
        auto& st = bands[i];
        const bool force = st.dynamicCount == 0;
        if (force)
        {
            st.dynamicState = {};
            ++correctionStateWrites;
        }

        // The kernel carries the static curve; this filter adds only the dynamic move.
        const float g = moveOf[i];
        if (designShortcuts)
            st.correctionPlan.plan (list, st.band, sampleRate, g);
        else
            planCorrectionSections (list, st.band, (int) EqModel::clean, sampleRate, st.band.freqHz, st.band.q, g);
        float warp = 1.0f;
        for (int k = 0; k < list.count; ++k)
        {
            const auto& section = list.sections[(size_t) k];
            st.dynamicCascade.biquads[(size_t) k] = (size_t) k < st.grids.size()
                                                        ? digitizeSection (section, warp, st.grids[(size_t) k])
                                                        : digitizeSection (section, warp);
        }
        st.dynamicCascade.count = list.count;
        ++designCounts[i];
        if (force || st.dynamicIdle)
            ++correctionLinkChanges;  // joins the corrections that run
        st.dynamicCount = std::max (list.count, 1);
        st.lastDynamicGain = g;
        // Both holds side by side, and at once: nearly every design meets a block that compares with
        // each before the band's next design, and worked out here their latency overlaps the next
        // band's design rather than holding up the next block's comparisons.
        moveHolds (st.band.thresholdDb, st.band.rangeDb, g, redesignStepDb, holdLows[i], holdHighs[i],
                   firCatchUpDb, catchUpLows[i], catchUpHighs[i]);
        clearIirHold (i); // ZERO LATENCY's hold was for its own design
        st.dynamicIdle = false;
        setSettling (i, g == 0.0f);
    }

    for (uint32_t pending = dynamicBandMask & settlingBands & ~redesigns; pending != 0; pending &= pending - 1)
    {
        // Designed for no move: once the state has died away the correction is a plain
        // pass-through, and skipping it changes nothing that can be heard.
        const auto i = (size_t) lowestBit (pending);
        auto& st = bands[i];
        double largest = 0.0;
        for (const auto& channel : st.dynamicState)
            for (double v : channel)
                largest = std::max (largest, std::abs (v));
        if (largest < 1.0e-9)
        {
            st.dynamicState = {};
            ++correctionStateWrites;
            st.dynamicIdle = true;
            setSettling (i, false);
            ++correctionLinkChanges;
        }
    }
}

} // namespace torvelin::mix
