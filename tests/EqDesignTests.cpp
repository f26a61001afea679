/*
 * Checks the equaliser's design chain from plain settings records through planned analog sections
 * and digitised biquads to partitioned FIR kernels. Tests build an EqBand with bandOf, let
 * planBandSections turn it into a SectionList, and compare either the section fields or the analog
 * curve from listResponse. Others hand sections to designMatched or digitizeSection and hold
 * biquadResponse against sectionResponse at chosen frequencies, with plainSearchWarp as a slow
 * reference for the warp choice. The last groups cover runCascade, the length, latency and gain
 * arithmetic of BandEq, and the kernels from designFirKernels. The tests keep no state between
 * them; they share constants and small helpers.
 */
#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/EqDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace torvelin::mix;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Sets just the switch, type and slope. Frequency, Q and gain stay at the record's defaults
    // because planBandSections takes them as separate arguments; tests that pass whole EqSettings
    // to designFirKernels set the band's own fields where they matter.
    EqBand bandOf (BandType type, int slope = 1)
    {
        EqBand b;
        b.on = true;
        b.type = (int32_t) type;
        b.slope = slope;
        return b;
    }

    // Turns Hz into radians per sample, so half the sample rate maps to pi: 1000 Hz at 48 kHz is
    // about 0.131. Nothing wraps or clamps above that, which lets the analog responses be probed
    // past Nyquist, as with w (32000.0).
    double w (double hz, double fs = 48000.0) { return 2.0 * pi * hz / fs; }

    // An exact zero response gives minus infinity here, so callers probe where the magnitude is
    // above zero.
    double db (std::complex<double> h) { return 20.0 * std::log10 (std::abs (h)); }

    // Here a is the square root of the linear gain for peaks and second-order shelves, hence the
    // 10^(dB/40) in the callers, while gain is a plain linear factor on the whole section. The
    // defaults of 1.0 leave both neutral.
    AnalogSection sectionOf (int32_t kind, double w0, double q, double a = 1.0, double gain = 1.0)
    {
        AnalogSection s;
        s.kind = kind;
        s.w0 = w0;
        s.q = q;
        s.a = a;
        s.gain = gain;
        return s;
    }

    // Both poles inside the unit circle.
    bool stable (const Biquad& b)
    {
        // The stability triangle for a denominator whose leading coefficient is normalised to 1.
        // With a2 = 0.85, an a1 of -1.8 passes because 1.8 < 1.85; with a2 = 0.79 it fails. For
        // first-order sections a2 is 0 and the test shrinks to |a1| < 1. The strict comparisons
        // reject a pole on the circle itself, and NaN coefficients fail as well.
        return std::abs (b.a2) < 1.0 && std::abs (b.a1) < 1.0 + b.a2;
    }
}

//==================================================================================================
TEST (EqDesign, FreshRecordsHoldTheUntouchedDefaults)
{
    const EqSettings s;
    EXPECT_EQ (s.model, 0);
    EXPECT_EQ (s.soloBand, -1);
    EXPECT_EQ (s.gainScale, 100.0f);
    EXPECT_EQ (s.linearResolution, 1);
    EXPECT_EQ (s.dynAttackMs, 10.0f);
    EXPECT_EQ (s.dynReleaseMs, 150.0f);
    for (const auto& b : s.bands)
    {
        EXPECT_FALSE (b.on);
        EXPECT_EQ (b.freqHz, 1000.0f);
        EXPECT_EQ (b.slope, 1);
        EXPECT_EQ (b.rangeDb, -6.0f);
        EXPECT_EQ (b.thresholdDb, -30.0f);
    }

    const SectionList list;
    EXPECT_EQ (list.count, 0);
    // The highest slot is read although count is 0: the array behind the list must be initialised
    // to its end, not just up to count.
    EXPECT_EQ (list.sections[13].kind, 2);
    EXPECT_EQ (list.sections[13].w0, 0.1);
    EXPECT_EQ (list.sections[13].q, 0.7071);

    const BiquadCascade cascade;
    EXPECT_EQ (cascade.count, 0);
    // An unset biquad passes its input through, since b0 is 1 and there is no feedback, so a stray
    // slot would not mute the signal.
    EXPECT_EQ (cascade.biquads[0].b0, 1.0);
    EXPECT_EQ (cascade.biquads[0].a1, 0.0);
}

// The list holds 14 sections and drops later ones without an error. Of the 20 appended here, the
// one at i = 13 lands in the last slot with w0 = 0.1 * 14 = 1.4; had a later append overwritten
// that slot, it would hold a value between 1.5 and 2.0.
TEST (EqDesign, SectionListStopsSilentlyAtFourteen)
{
    SectionList list;
    for (int i = 0; i < 20; ++i)
        list.append (sectionOf (SectionKind::lowPass2, 0.1 * (i + 1), 1.0));
    EXPECT_EQ (list.count, 14);
    EXPECT_DOUBLE_EQ (list.sections[13].w0, 1.4);
}

//==================================================================================================
TEST (EqDesign, SameDesignIgnoresWhatNeedsNoRedesign)
{
    const EqSettings base;

    // Applies one change to a fresh copy of base and compares that copy with base, so each
    // expectation below depends on a single field.
    auto changed = [&] (auto change) { EqSettings s = base; change (s); return s.sameDesign (base); };

    EXPECT_TRUE (base.sameDesign (base));
    // Output level, the dynamics times and a band's dynamic, range and threshold fields may move
    // without invalidating the designed filters. A new field that does shape the filters has to
    // join sameDesign and the false group below, or edits to it would leave the old design in use.
    EXPECT_TRUE (changed ([] (EqSettings& s) { s.outputDb = 6.0f; }));
    EXPECT_TRUE (changed ([] (EqSettings& s) { s.dynAttackMs = 1.0f; }));
    EXPECT_TRUE (changed ([] (EqSettings& s) { s.dynReleaseMs = 900.0f; }));
    EXPECT_TRUE (changed ([] (EqSettings& s) { s.bands[4].dynamic = true; }));
    EXPECT_TRUE (changed ([] (EqSettings& s) { s.bands[4].rangeDb = 3.0f; }));
    EXPECT_TRUE (changed ([] (EqSettings& s) { s.bands[4].thresholdDb = -10.0f; }));

    // Fields that alter the planned sections or the kernels must count as a change. The bands are
    // touched at index 23 as well as 0, so a comparison that stops early is caught.
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.soloBand = 2; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.gainScale = 50.0f; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.model = 1; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.autoGain = true; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.phaseMode = 2; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.linearResolution = 3; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.bands[23].on = true; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.bands[0].type = 3; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.bands[0].freqHz = 1001.0f; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.bands[0].gainDb = 0.5f; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.bands[0].q = 2.0f; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.bands[0].slope = 4; }));
    EXPECT_FALSE (changed ([] (EqSettings& s) { s.bands[0].stereo = 3; }));

    // A NaN never equals, so a band holding one always asks for a redesign.
    EqSettings withNan = base;
    withNan.bands[7].gainDb = std::numeric_limits<float>::quiet_NaN();
    // The record is compared with itself, so a byte compare or a shortcut on equal addresses would
    // wrongly answer true; the fields have to be compared as floating-point values.
    EXPECT_FALSE (withNan.sameDesign (withNan));
}

//==================================================================================================
TEST (EqDesign, FrequencyAndQAreClampedAndUnknownTypesGiveNothing)
{
    // The arguments after the band are model, sample rate, frequency, Q and gain in dB. A request
    // for 5 Hz with Q 0 is raised to 10 Hz and Q 0.025, which keeps the divisions by Q in the
    // section formulas finite.
    const auto low = planBandSections (bandOf (BandType::bell), 0, 48000.0, 5.0, 0.0, 3.0);
    ASSERT_EQ (low.count, 1);
    EXPECT_DOUBLE_EQ (low.sections[0].w0, w (10.0));
    EXPECT_DOUBLE_EQ (low.sections[0].q, 0.025);

    // The upper frequency limit is 30 kHz and not Nyquist: at 48 kHz w0 comes out near 3.93, above
    // pi. Code that digitises sections therefore has to cope with corners beyond pi.
    const auto high = planBandSections (bandOf (BandType::bell), 0, 48000.0, 40000.0, 100.0, 3.0);
    ASSERT_EQ (high.count, 1);
    EXPECT_DOUBLE_EQ (high.sections[0].w0, w (30000.0));
    EXPECT_DOUBLE_EQ (high.sections[0].q, 40.0);

    EqBand unknown = bandOf (BandType::bell);
    // Types run from 0 to 9, so 10 and -1 are the nearest values outside. They yield an empty
    // list, which leaves the signal alone, instead of falling into some default shape.
    unknown.type = 10;
    EXPECT_EQ (planBandSections (unknown, 0, 48000.0, 1000.0, 1.0, 3.0).count, 0);
    unknown.type = -1;
    EXPECT_EQ (planBandSections (unknown, 0, 48000.0, 1000.0, 1.0, 3.0).count, 0);
}

// The band's Q is 1.0 throughout, so the expected q is directly the factor the model applies.
// Model 1 changes it for a 6 dB boost but not for a 6 dB cut, and model 3 goes from 0.6 at 0 dB to
// 1.5 at 10 dB, so both the sign and the size of the gain can matter.
TEST (EqDesign, BellQFollowsTheModel)
{
    struct Case { int model; double gain; double q; double a; };
    const Case cases[] = {
        { 0, 0.0, 1.0, 1.0 }, { 1, 0.0, 1.0, 1.0 }, { 2, 0.0, 0.85, 1.0 }, { 3, 0.0, 0.6, 1.0 }, { 4, 0.0, 1.0, 1.0 },
        { 3, 10.0, 1.5, std::pow (10.0, 10.0 / 40.0) },
        { 1, -6.0, 1.0, std::pow (10.0, -6.0 / 40.0) },
        { 1, 6.0, 0.6, std::pow (10.0, 6.0 / 40.0) },
        { 2, 6.0, 0.85, std::pow (10.0, 6.0 / 40.0) },
        { 4, 6.0, 1.0, std::pow (10.0, 6.0 / 40.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "model " << c.model << " gain " << c.gain);
        const auto list = planBandSections (bandOf (BandType::bell), c.model, 48000.0, 1000.0, 1.0, c.gain);
        ASSERT_EQ (list.count, 1);
        EXPECT_EQ (list.sections[0].kind, SectionKind::peak);
        EXPECT_NEAR (list.sections[0].q, c.q, 1e-12);
        // The section stores 10^(dB/40): 6 dB gives about 1.4125, whose square, about 1.995, is
        // the gain reached at the centre.
        EXPECT_NEAR (list.sections[0].a, c.a, 1e-12);
        EXPECT_EQ (list.sections[0].gain, 1.0);
    }
}

// Under model 1 a boosted shelf gets a second, peaking section near its corner. For the low shelf
// at 100 Hz it sits at 290 Hz and dips by 2.52 dB, 0.42 of the 6 dB boost; for the high shelf at 8
// kHz it sits at 6.4 kHz and lifts by 1.5 dB, a quarter of the boost.
TEST (EqDesign, TubeShelvesAddTheirResonance)
{
    const auto low = planBandSections (bandOf (BandType::lowShelf), 1, 48000.0, 100.0, 1.0, 6.0);
    ASSERT_EQ (low.count, 2);
    EXPECT_EQ (low.sections[0].kind, SectionKind::lowShelf2);
    EXPECT_NEAR (low.sections[0].q, 0.7071 * 0.75, 1e-12);
    EXPECT_EQ (low.sections[1].kind, SectionKind::peak);
    EXPECT_NEAR (low.sections[1].w0, 2.9 * w (100.0), 1e-12);
    EXPECT_EQ (low.sections[1].q, 0.8);
    // A peak reaches a squared at its centre, so the product has to be converted to dB, not a
    // alone.
    EXPECT_NEAR (20.0 * std::log10 (low.sections[1].a * low.sections[1].a), -2.52, 1e-9);

    const auto high = planBandSections (bandOf (BandType::highShelf), 1, 48000.0, 8000.0, 1.0, 6.0);
    ASSERT_EQ (high.count, 2);
    EXPECT_EQ (high.sections[0].kind, SectionKind::highShelf2);
    EXPECT_NEAR (high.sections[1].w0, 0.8 * w (8000.0), 1e-12);
    EXPECT_EQ (high.sections[1].q, 0.5);
    EXPECT_NEAR (20.0 * std::log10 (high.sections[1].a * high.sections[1].a), 1.5, 1e-9);

    // Another model, or a cut under model 1, yields the shelf alone. A gain that crosses 0 dB can
    // thus change the section count, and code holding per-section state has to expect that.
    EXPECT_EQ (planBandSections (bandOf (BandType::lowShelf), 4, 48000.0, 100.0, 1.0, 6.0).count, 1);
    EXPECT_EQ (planBandSections (bandOf (BandType::lowShelf), 1, 48000.0, 100.0, 1.0, -6.0).count, 1);
    EXPECT_EQ (planBandSections (bandOf (BandType::highShelf), 1, 48000.0, 100.0, 1.0, -6.0).count, 1);

    // Shelf Q per model.
    EXPECT_NEAR (planBandSections (bandOf (BandType::lowShelf), 2, 48000.0, 100.0, 1.0, 6.0).sections[0].q, 0.7071 * 1.6, 1e-12);
    EXPECT_NEAR (planBandSections (bandOf (BandType::lowShelf), 3, 48000.0, 100.0, 1.0, -10.0).sections[0].q, 0.7071 * 1.35, 1e-12);
    EXPECT_NEAR (planBandSections (bandOf (BandType::lowShelf), 4, 48000.0, 100.0, 1.0, 6.0).sections[0].q, 0.7071, 1e-12);
}

// The filter order is the first-order count plus twice the second-order count: slope 2 gives 1 + 2
// = 3 and slope 8 gives 24. Slopes outside 0 to 8 are clamped, so 12 builds the same sections as 8
// and -3 the same as 0.
TEST (EqDesign, CutsBuildTheirOrderFromTheSlope)
{
    struct Case { int slope; int firstOrder; int secondOrder; };
    const Case cases[] = { { 0, 1, 0 }, { 1, 0, 1 }, { 2, 1, 1 }, { 3, 0, 2 }, { 4, 0, 3 }, { 5, 0, 4 },
                           { 6, 0, 6 }, { 7, 0, 8 }, { 8, 0, 12 }, { 12, 0, 12 }, { -3, 1, 0 } };

    for (const auto type : { BandType::lowCut, BandType::highCut })
    {
        const bool low = type == BandType::lowCut;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << (low ? "low" : "high") << " cut slope " << c.slope);
            // The 12 dB gain is passed on purpose: cuts have to ignore it, which the checks of a
            // and gain below confirm.
            const auto list = planBandSections (bandOf (type, c.slope), 0, 48000.0, 1000.0, 1.0, 12.0);
            ASSERT_EQ (list.count, c.firstOrder + c.secondOrder);
            for (int i = 0; i < list.count; ++i)
            {
                // In an odd order the first-order section comes first and the pairs follow. A low
                // cut is made of high-pass sections and a high cut of low-pass ones.
                const bool first = i < c.firstOrder;
                const int expected = first ? (low ? SectionKind::highPass1 : SectionKind::lowPass1)
                                           : (low ? SectionKind::highPass2 : SectionKind::lowPass2);
                EXPECT_EQ (list.sections[(size_t) i].kind, expected);
                EXPECT_EQ (list.sections[(size_t) i].a, 1.0);
                EXPECT_EQ (list.sections[(size_t) i].gain, 1.0);
            }
        }
    }

    // Only the lowest-Q pair follows the band's Q.
    const auto butter = planBandSections (bandOf (BandType::lowCut, 3), 0, 48000.0, 1000.0, 1.0, 0.0);
    const auto shaped = planBandSections (bandOf (BandType::lowCut, 3), 0, 48000.0, 1000.0, 2.0, 0.0);
    // The two pairs of a fourth-order Butterworth filter have Q 0.5412 and 1.3066, stored lowest
    // first. A band Q of 2 turns the first into 1.0824 and leaves the second alone, so the
    // resonance does not multiply across the pairs.
    EXPECT_NEAR (butter.sections[0].q, 1.0 / (2.0 * std::cos (pi / 8.0)), 1e-12);
    EXPECT_NEAR (butter.sections[1].q, 1.0 / (2.0 * std::cos (3.0 * pi / 8.0)), 1e-12);
    EXPECT_NEAR (shaped.sections[0].q, 2.0 * butter.sections[0].q, 1e-12);
    EXPECT_EQ (shaped.sections[1].q, butter.sections[1].q);
}

// With Q 1 every cut is Butterworth: -3 dB at the corner and 6 dB/oct per order far beyond it.
TEST (EqDesign, CutsAreButterworthAtQOneWithTheirSlope)
{
    // Filter order indexed by slope, matching the section counts above: slope 4 has three pairs
    // and so order 6.
    const int orders[] = { 1, 2, 3, 4, 6, 8, 12, 16, 24 };
    for (int slope = 0; slope <= 8; ++slope)
    {
        SCOPED_TRACE (testing::Message() << "slope " << slope);
        const auto lowCut = planBandSections (bandOf (BandType::lowCut, slope), 0, 48000.0, 1000.0, 1.0, 0.0);
        const auto highCut = planBandSections (bandOf (BandType::highCut, slope), 0, 48000.0, 1000.0, 1.0, 0.0);

        EXPECT_NEAR (db (listResponse (lowCut, w (1000.0))), -3.0103, 1e-3);
        EXPECT_NEAR (db (listResponse (highCut, w (1000.0))), -3.0103, 1e-3);
        // 62.5 and 31.25 Hz lie one octave apart and at least four octaves below the corner, where
        // the curve is close to its straight asymptote. For slope 8 the difference should be 24 *
        // 6.0206, about 144.5 dB. The tolerance grows with the order because each order adds its
        // own small deviation.
        EXPECT_NEAR (db (listResponse (lowCut, w (1000.0 / 16.0))) - db (listResponse (lowCut, w (1000.0 / 32.0))),
                     6.0206 * orders[slope], 0.02 * orders[slope]);
        // 32 kHz is above Nyquist, which works because listResponse evaluates the analog sections
        // and not a digital filter.
        EXPECT_NEAR (db (listResponse (highCut, w (16000.0))) - db (listResponse (highCut, w (32000.0))),
                     6.0206 * orders[slope], 0.02 * orders[slope]);
        EXPECT_NEAR (db (listResponse (lowCut, w (16000.0))), 0.0, 0.02);
    }
}

TEST (EqDesign, SimpleTypesAndTilt)
{
    // A notch takes twice the band's Q, 1.5 becoming 3.0, while the band-pass below keeps it as
    // given. The slope of 3 and the gain of 6 dB must leave no trace in the section count.
    const auto notch = planBandSections (bandOf (BandType::notch), 3, 48000.0, 1000.0, 1.5, 6.0);
    ASSERT_EQ (notch.count, 1);
    EXPECT_EQ (notch.sections[0].kind, SectionKind::notch);
    EXPECT_EQ (notch.sections[0].q, 3.0);

    const auto bandPass = planBandSections (bandOf (BandType::bandPass), 2, 48000.0, 1000.0, 1.5, 6.0);
    EXPECT_EQ (bandPass.sections[0].kind, SectionKind::bandPass);
    EXPECT_EQ (bandPass.sections[0].q, 1.5);

    const auto allPass = planBandSections (bandOf (BandType::allPass), 1, 48000.0, 1000.0, 1.5, 6.0);
    EXPECT_EQ (allPass.sections[0].kind, SectionKind::allPass2);

    // The gain is split around the middle: 8 dB means -4 dB from the low shelf and +4 dB from the
    // high shelf. Both shelves have Q 0.5 although the band asks for 4.0.
    const auto tilt = planBandSections (bandOf (BandType::tilt), 3, 48000.0, 1000.0, 4.0, 8.0);
    ASSERT_EQ (tilt.count, 2);
    EXPECT_EQ (tilt.sections[0].kind, SectionKind::lowShelf2);
    EXPECT_EQ (tilt.sections[1].kind, SectionKind::highShelf2);
    EXPECT_EQ (tilt.sections[0].q, 0.5);
    EXPECT_EQ (tilt.sections[1].q, 0.5);
    // 1e-6 and 1e6 stand in for zero and infinite frequency, where just one of the two shelves
    // still acts.
    EXPECT_NEAR (db (listResponse (tilt, 1.0e-6)), -4.0, 1e-3);
    EXPECT_NEAR (db (listResponse (tilt, 1.0e6)), 4.0, 1e-3);
}

// A straight slope is approximated by eleven first-order high shelves an octave apart, from 20 Hz
// up to 20 * 2^10 = 20480 Hz. Their corners stay fixed; the band's frequency only decides where
// the curve crosses 0 dB.
TEST (EqDesign, FlatTiltPivotsAtTheBandFrequency)
{
    const auto flat = planBandSections (bandOf (BandType::flatTilt), 0, 48000.0, 1000.0, 1.0, 0.0);
    ASSERT_EQ (flat.count, 11);
    // The overall level offset rides on the first section's gain. With no tilt there is nothing to
    // offset and it is exactly 1.
    EXPECT_DOUBLE_EQ (flat.sections[0].gain, 1.0);
    for (int j = 0; j < 11; ++j)
    {
        EXPECT_EQ (flat.sections[(size_t) j].kind, SectionKind::highShelf1);
        EXPECT_DOUBLE_EQ (flat.sections[(size_t) j].w0, w (20.0 * std::pow (2.0, j)));
        EXPECT_EQ (flat.sections[(size_t) j].a, 1.0);
    }

    const auto tilted = planBandSections (bandOf (BandType::flatTilt), 0, 48000.0, 1000.0, 1.0, 10.0);
    // Boosting high shelves lift the level above their corners, so without an offset the curve
    // would already be well above 0 dB at 1 kHz. The two checks below expect about 2 dB per octave
    // for a gain setting of 10, on either side of the pivot.
    EXPECT_NEAR (db (listResponse (tilted, w (1000.0))), 0.0, 1e-9);
    EXPECT_NEAR (db (listResponse (tilted, w (2000.0))) - db (listResponse (tilted, w (1000.0))), 2.0, 0.1);
    EXPECT_NEAR (db (listResponse (tilted, w (500.0))) - db (listResponse (tilted, w (250.0))), 2.0, 0.1);
}

//==================================================================================================
TEST (EqDesign, SectionResponsesAtTheirLandmarks)
{
    const double w0 = 0.2;
    // A 6 dB setting. Peaks and second-order shelves reach a squared, the full 6 dB, while
    // first-order shelves reach a alone, 3 dB.
    const double a = std::pow (10.0, 6.0 / 40.0);

    // Compared exactly, since a high-pass numerator has no constant term and must vanish at zero
    // frequency without rounding residue.
    EXPECT_EQ (sectionResponse (sectionOf (SectionKind::highPass2, w0, 0.7), 0.0), std::complex<double> (0.0, 0.0));
    EXPECT_EQ (sectionResponse (sectionOf (SectionKind::highPass1, w0, 0.7), 0.0), std::complex<double> (0.0, 0.0));
    // A second-order low-pass has magnitude Q at its corner, so Q 2 reads 2.0, about +6 dB.
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::lowPass2, w0, 2.0), w0)), 2.0, 1e-12);
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::peak, w0, 1.0, a), w0)), a * a, 1e-12);
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::lowShelf2, w0, 0.7, a), 0.0)), a * a, 1e-12);
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::lowShelf2, w0, 0.7, a), 1.0e6)), 1.0, 1e-6);
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::highShelf2, w0, 0.7, a), 0.0)), 1.0, 1e-12);
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::highShelf2, w0, 0.7, a), 1.0e6)), a * a, 1e-6);
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::notch, w0, 1.0), w0)), 0.0, 1e-12);
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::bandPass, w0, 3.0), w0)), 1.0, 1e-12);
    // Probed away from the corner on purpose: an all-pass has unit magnitude at any frequency, and
    // checking at w0 alone would miss an error in the Q term.
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::allPass2, w0, 3.0), 0.37)), 1.0, 1e-12);
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::lowShelf1, w0, 1.0, a), 0.0)), a, 1e-12);
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::highShelf1, w0, 1.0, a), 1.0e7)), a, 1e-6);
    // With a = 1 a peak is flat, so what remains is the section's own gain factor.
    EXPECT_NEAR (std::abs (sectionResponse (sectionOf (SectionKind::peak, w0, 1.0, 1.0, 0.5), 0.9)), 0.5, 1e-12);
}

// The matched design meets the analog magnitude at 0, at pi and at the match frequency, for boosts
// and for cuts (designed inverted).
TEST (EqDesign, MatchedDesignMeetsTheAnalogMagnitude)
{
    const double a = std::pow (10.0, 9.0 / 40.0);
    // Peaks and shelves appear with a and with 1 / a, so both the direct route and the inverted
    // one for cuts are covered. The 15 kHz peak adds a corner close to Nyquist.
    const AnalogSection sections[] = {
        sectionOf (SectionKind::lowPass2, w (1000.0), 0.7071),
        sectionOf (SectionKind::highPass2, w (200.0), 1.3),
        sectionOf (SectionKind::peak, w (3000.0), 1.0, a),
        sectionOf (SectionKind::peak, w (3000.0), 1.0, 1.0 / a),
        sectionOf (SectionKind::peak, w (15000.0), 2.0, a),
        sectionOf (SectionKind::lowShelf2, w (300.0), 0.7071, a),
        sectionOf (SectionKind::lowShelf2, w (300.0), 0.7071, 1.0 / a),
        sectionOf (SectionKind::highShelf2, w (6000.0), 0.7071, a),
        sectionOf (SectionKind::highShelf2, w (6000.0), 0.7071, 1.0 / a),
        sectionOf (SectionKind::notch, w (1000.0), 2.0),
        sectionOf (SectionKind::bandPass, w (1000.0), 2.0),
    };

    for (const auto& s : sections)
    {
        SCOPED_TRACE (testing::Message() << "kind " << s.kind << " a " << s.a);
        // The second argument is the warp; 1.0 leaves the match frequency at the section's own w0,
        // which is why w0 is one of the three probes.
        const auto b = designMatched (s, 1.0);
        EXPECT_TRUE (stable (b));
        for (const double omega : { 0.0, pi, s.w0 })
        {
            const double analog = std::abs (sectionResponse (s, omega));
            const double digital = std::abs (biquadResponse (b, omega));
            // The ratio gives a relative error, which stays meaningful for small values such as a
            // low-pass at pi. It cannot be used where the analog response is zero, as for a
            // high-pass at 0 or a notch at its centre, so those points get an absolute limit.
            if (analog > 1e-6)
            {
                EXPECT_NEAR (digital / analog, 1.0, 1e-6) << "at " << omega;
            }
            else
            {
                EXPECT_LT (digital, 1e-3) << "at " << omega; // a notch's zero is approached, not met
            }
        }
    }

    // First order: exact at 0 and pi.
    for (const auto& s : { sectionOf (SectionKind::lowPass1, w (500.0), 0.7), sectionOf (SectionKind::highPass1, w (500.0), 0.7),
                           sectionOf (SectionKind::lowShelf1, w (500.0), 1.0, a), sectionOf (SectionKind::highShelf1, w (500.0), 1.0, 1.0 / a) })
    {
        const auto b = designMatched (s, 1.0);
        // First-order results are stored as biquads with zero second-order terms, so the cascade
        // can run them like the other sections.
        EXPECT_EQ (b.b2, 0.0);
        EXPECT_EQ (b.a2, 0.0);
        EXPECT_NEAR (std::abs (biquadResponse (b, 0.0)), std::abs (sectionResponse (s, 0.0)), 1e-9);
        EXPECT_NEAR (std::abs (biquadResponse (b, pi)), std::abs (sectionResponse (s, pi)), 1e-9);
    }
}

TEST (EqDesign, APeakCutIsTheExactInverseOfTheEqualBoost)
{
    for (const double gainDb : { 3.0, 9.0, 18.0 })
    {
        const double a = std::pow (10.0, gainDb / 40.0);
        for (const double hz : { 80.0, 1000.0, 9000.0 })
        {
            const auto boost = designMatched (sectionOf (SectionKind::peak, w (hz), 1.4, a), 1.0);
            const auto cut = designMatched (sectionOf (SectionKind::peak, w (hz), 1.4, 1.0 / a), 1.0);

            // Inverting the boost swaps numerator and denominator. The new denominator then starts
            // with the boost's b0, so everything is divided by it to bring the leading coefficient
            // back to 1: the cut's b0 becomes 1 / b0 and its a1 becomes b1 / b0. The cut is stable
            // only if the boost's zeros lie inside the unit circle.
            EXPECT_NEAR (cut.b0, 1.0 / boost.b0, 1e-12);
            EXPECT_NEAR (cut.b1, boost.a1 / boost.b0, 1e-12);
            EXPECT_NEAR (cut.b2, boost.a2 / boost.b0, 1e-12);
            EXPECT_NEAR (cut.a1, boost.b1 / boost.b0, 1e-12);
            EXPECT_NEAR (cut.a2, boost.b2 / boost.b0, 1e-12);

            // The product of the two responses must be 1, so a boost followed by the equal cut
            // leaves the magnitude as it was.
            for (const double omega : { 0.01, 0.3, 1.0, 2.5 })
                EXPECT_NEAR (std::abs (biquadResponse (boost, omega) * biquadResponse (cut, omega)), 1.0, 1e-9);
        }
    }
}

TEST (EqDesign, AllPassKeepsUnitMagnitude)
{
    const auto s = sectionOf (SectionKind::allPass2, w (2000.0), 0.9, 1.0, 0.5);
    const auto b = designMatched (s, 1.0);
    // The numerator is the denominator in reverse order, which makes the magnitude 1 everywhere;
    // the section gain of 0.5 then scales the three coefficients alike.
    EXPECT_DOUBLE_EQ (b.b0, b.a2 * 0.5);
    EXPECT_DOUBLE_EQ (b.b1, b.a1 * 0.5);
    EXPECT_DOUBLE_EQ (b.b2, 0.5);
    for (const double omega : { 0.01, 0.5, 2.0, 3.0 })
        EXPECT_NEAR (std::abs (biquadResponse (b, omega)), 0.5, 1e-12);
}

TEST (EqDesign, DigitizeChoosesTheBranchByKindAndFrequency)
{
    // A high cut near Nyquist is bilinear: exactly zero at pi.
    const auto highCut = planBandSections (bandOf (BandType::highCut, 1), 0, 44100.0, 20000.0, 1.0, 0.0);
    ASSERT_EQ (highCut.count, 1);
    // Started at 0 so that reading 1.0 afterwards proves digitizeSection wrote it; the bilinear
    // route has no warp to choose and reports 1.
    float warp = 0.0f;
    const auto bilinear = digitizeSection (highCut.sections[0], warp);
    EXPECT_EQ (warp, 1.0f);
    const double wc = highCut.sections[0].w0;
    // The textbook bilinear low-pass, normalised by 1 + alpha. Its double zero at pi is what
    // separates it from the matched design, which would keep the analog magnitude there, above
    // zero.
    const double alpha = std::sin (wc) / (2.0 * highCut.sections[0].q);
    EXPECT_NEAR (bilinear.b0, (1.0 - std::cos (wc)) / 2.0 / (1.0 + alpha), 1e-15);
    EXPECT_NEAR (bilinear.a2, (1.0 - alpha) / (1.0 + alpha), 1e-15);
    EXPECT_NEAR (std::abs (biquadResponse (bilinear, pi)), 0.0, 1e-12);

    // A first-order high cut up there too.
    const auto firstOrder = planBandSections (bandOf (BandType::highCut, 0), 0, 44100.0, 20000.0, 1.0, 0.0);
    const auto bl1 = digitizeSection (firstOrder.sections[0], warp);
    // wc comes from the second-order plan but fits here too, because both bands use the same
    // frequency and rate. It is about 2.85, so c is about 6.8 and b0 about 0.87.
    const double c = std::tan (wc / 2.0);
    EXPECT_NEAR (bl1.b0, c / (c + 1.0), 1e-15);
    EXPECT_NEAR (bl1.a1, (c - 1.0) / (c + 1.0), 1e-15);

    // A bell at 100 Hz: the plain matched design.
    const auto bell = planBandSections (bandOf (BandType::bell), 0, 48000.0, 100.0, 1.0, 6.0).sections[0];
    warp = 0.0f;
    const auto matched = digitizeSection (bell, warp);
    // Equality is exact: a low corner must take the matched design as it is, without a search that
    // might settle on another warp.
    const auto reference = designMatched (bell, 1.0);
    EXPECT_EQ (warp, 1.0f);
    EXPECT_EQ (matched.b0, reference.b0);
    EXPECT_EQ (matched.b1, reference.b1);
    EXPECT_EQ (matched.b2, reference.b2);
    EXPECT_EQ (matched.a1, reference.a1);
    EXPECT_EQ (matched.a2, reference.a2);

    // A high bell searches the warps and keeps one from the list.
    const auto highBell = planBandSections (bandOf (BandType::bell), 0, 48000.0, 12000.0, 0.7, 9.0).sections[0];
    // The warp is an output that names the candidate behind the returned coefficients, so
    // designing again with it has to give the same filter.
    const auto searched = digitizeSection (highBell, warp);
    EXPECT_TRUE (warp == 1.0f || warp == 0.85f || warp == 0.7f || warp == 0.55f || warp == 1.15f);
    EXPECT_TRUE (stable (searched));
    const auto kept = designMatched (highBell, warp);
    EXPECT_EQ (kept.b0, searched.b0);
}

// The warp search in its plain form: every candidate designed in full and ranked by its largest
// log error against the analog magnitude over ten frequencies from an eighth of the corner to just
// below Nyquist; the first strictly best one kept.
static double plainSearchWarp (const AnalogSection& s)
{
    // The order is part of the result. Ties go to the earlier entry, so the unwarped design stays
    // unless another is strictly better.
    static constexpr double warps[] = { 1.0, 0.85, 0.7, 0.55, 1.15 };
    const double top = 0.97 * pi;
    const double bottom = std::max (s.w0 / 8.0, 0.001);
    double grid[10], analog[10];
    for (int k = 0; k < 10; ++k)
    {
        // Spaces the ten points by a constant ratio from bottom at k = 0 to top at k = 9. With w0
        // = 0.2 * pi the ends are 0.025 * pi and 0.97 * pi, a span of 38.8, so each point is about
        // 1.5 times the one before.
        grid[k] = bottom * std::pow (top / bottom, k / 9.0);
        // std::norm is the squared magnitude, so the floor of 1e-6 corresponds to -60 dB. It keeps
        // the logarithm and the division finite at a notch and stops very deep points from
        // deciding the ranking.
        analog[k] = std::max (std::norm (sectionResponse (s, grid[k])), 1.0e-6);
    }
    auto errorOf = [&] (const Biquad& b)
    {
        // Returns the largest deviation, not an average, so one badly fitted region is enough to
        // lose. As the values are squared magnitudes, an error of 0.1 means 1 dB.
        double worst = 0.0;
        for (int k = 0; k < 10; ++k)
            worst = std::max (worst, std::abs (std::log10 (std::max (std::norm (biquadResponse (b, grid[k])), 1.0e-6) / analog[k])));
        return worst;
    };
    double best = warps[0], bestError = errorOf (designMatched (s, warps[0]));
    for (size_t i = 1; i < std::size (warps); ++i)
    {
        const double e = errorOf (designMatched (s, warps[i]));
        if (e < bestError)
        {
            best = warps[i];
            bestError = e;
        }
    }
    return best;
}

TEST (EqDesign, TheWarpSearchKeepsThePlainSearchsWarpAndDesign)
{
    // Near-Nyquist bells and shelves over fine gain steps (a dynamic band's moves), including 0 dB,
    // where every candidate fits alike and the first one must stay.
    const int32_t kinds[] = { SectionKind::peak, SectionKind::lowShelf2, SectionKind::highShelf2, SectionKind::highPass2,
                              SectionKind::notch, SectionKind::bandPass };
    // Counters for the check after the loops that the sweep was not trivially won by the first
    // warp.
    int searched = 0, notFirst = 0;
    for (const auto kind : kinds)
        for (double w0 = 0.2 * pi; w0 < 1.02 * pi; w0 += 0.037 * pi)
            for (const double q : { 0.3, 0.7071, 1.2, 4.0, 12.0 })
                for (double db = -18.0; db <= 18.0; db += 0.113)
                {
                    // Steps of 0.113 from -18 never land on 0: the closest is about -0.033 at step
                    // 159, which is snapped to exactly 0 dB to hit the case where the curves tie.
                    // The local db hides the helper function of the same name inside this loop.
                    const double gainDb = std::abs (db) < 0.05 ? 0.0 : db;
                    const auto s = sectionOf (kind, w0, q, std::pow (10.0, gainDb / 40.0));
                    float warp = 0.0f;
                    const auto b = digitizeSection (s, warp);
                    const double expected = plainSearchWarp (s);
                    // Warp and coefficients are compared for exact equality, so any shortcut
                    // inside digitizeSection must keep both the choice and the arithmetic. ASSERT
                    // ends the test at the first mismatch instead of printing one for each
                    // remaining combination.
                    ASSERT_EQ (warp, (float) expected) << "kind " << kind << ", w0 " << w0 << ", q " << q << ", " << gainDb << " dB";
                    const auto reference = designMatched (s, expected);
                    ASSERT_EQ (b.b0, reference.b0);
                    ASSERT_EQ (b.b1, reference.b1);
                    ASSERT_EQ (b.b2, reference.b2);
                    ASSERT_EQ (b.a1, reference.a1);
                    ASSERT_EQ (b.a2, reference.a2);
                    ++searched;
                    notFirst += expected != 1.0 ? 1 : 0;
                }
    // At least one case in twenty has to pick another warp; otherwise a search that simply
    // returned 1.0 could pass nearly unnoticed.
    EXPECT_GT (notFirst, searched / 20); // the sweep does reach the other warps
}

TEST (EqDesign, DigitizedBandsFollowTheAnalogCurveAndStayStable)
{
    // Runs through the ten valid types. Slope 3 gives cuts two pairs, and a gain of 7.5 dB lets
    // the gain-dependent shapes take effect.
    for (int type = 0; type <= 9; ++type)
    {
        for (const double hz : { 30.0, 400.0, 3000.0, 9000.0, 18000.0 })
        {
            SCOPED_TRACE (testing::Message() << "type " << type << " at " << hz);
            const auto list = planBandSections (bandOf ((BandType) type, 3), 2, 48000.0, hz, 1.2, 7.5);
            BiquadCascade cascade;
            for (int i = 0; i < list.count; ++i)
            {
                float warp = 0.0f;
                cascade.biquads[(size_t) i] = digitizeSection (list.sections[(size_t) i], warp);
                EXPECT_TRUE (stable (cascade.biquads[(size_t) i]));
            }
            cascade.count = list.count;

            // Well inside the band the digital curve is the analog one.
            const double probe = w (std::min (hz, 8000.0) * 0.5);
            std::complex<double> digital (1.0, 0.0);
            for (int i = 0; i < cascade.count; ++i)
                digital *= biquadResponse (cascade.biquads[(size_t) i], probe);
            const double analogDb = db (listResponse (list, probe));
            // Skips points deep in a stop band. The fourth-order low cut at 18 kHz is down by
            // roughly 52 dB at 4 kHz, where a difference in dB says little about what can be
            // heard.
            if (analogDb > -40.0)
            {
                EXPECT_NEAR (db (digital), analogDb, 1.0);
            }
        }
    }
}

TEST (EqDesign, CascadeRunsTransposedDirectFormTwo)
{
    BiquadCascade cascade;
    // Two delay values per section, zero at the start and carried from call to call, since
    // runCascade processes one sample at a time.
    double state[2 * maxSections] = {};
    // With no sections in use the sample must come back bit for bit.
    EXPECT_EQ (runCascade (cascade, state, 0.75f), 0.75f);

    cascade.count = 2;
    cascade.biquads[0] = { 0.5, 0.25, 0.125, -0.5, 0.25 };
    cascade.biquads[1] = { 1.0, -0.5, 0.0, 0.3, 0.0 };

    // Reference: direct form one of each section in turn.
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    for (int n = 0; n < 12; ++n)
    {
        // A second impulse arrives at n = 3 while the feedback of the first is still ringing, so
        // the check covers input added to state that is not zero.
        const double x = n == 0 ? 1.0 : (n == 3 ? -0.5 : 0.0);
        double v = x;
        for (int s = 0; s < 2; ++s)
        {
            const auto& b = cascade.biquads[(size_t) s];
            // The feedback terms are subtracted, which fixes the sign convention for a1 and a2:
            // they are the denominator coefficients as written, with the leading 1 left out.
            const double y = b.b0 * v + b.b1 * x1[s] + b.b2 * x2[s] - b.a1 * y1[s] - b.a2 * y2[s];
            // The older value is moved before the newer one is overwritten; the other order would
            // put the same sample in both slots.
            x2[s] = x1[s]; x1[s] = v; y2[s] = y1[s]; y1[s] = y;
            v = y;
        }
        // Both structures realise the same transfer function, so from zero state they agree apart
        // from rounding, hence the tolerance.
        EXPECT_NEAR (runCascade (cascade, state, (float) x), (float) v, 1e-6) << "sample " << n;
    }
}

//==================================================================================================
TEST (EqDesign, FirLengthAndLatency)
{
    using PM = PhaseMode;
    // Linear phase waits for half the kernel plus a fixed 256 samples: 4096 / 2 + 256 = 2304, and
    // 16384 / 2 + 256 = 8448 for resolution 3. Natural phase replaces the half kernel with a short
    // delay, 64 samples at 48 kHz, which at 44.1 kHz scales to 58.8 and rounds to 59, giving 315.
    EXPECT_EQ (BandEq::latencyFor ((int) PM::linearPhase, 1, 48000.0), 2304);
    EXPECT_EQ (BandEq::latencyFor ((int) PM::linearPhase, 3, 48000.0), 8448);
    EXPECT_EQ (BandEq::latencyFor ((int) PM::naturalPhase, 1, 48000.0), 320);
    EXPECT_EQ (BandEq::latencyFor ((int) PM::naturalPhase, 1, 44100.0), 315);
    EXPECT_EQ (BandEq::latencyFor ((int) PM::zeroLatency, 3, 48000.0), 0);
    EXPECT_EQ (BandEq::firLength ((int) PM::linearPhase, 1, 96000.0), 8192);
    EXPECT_EQ (BandEq::latencyFor ((int) PM::linearPhase, 1, 96000.0), 4352);

    // The short natural-phase delay never drops below 32 samples.
    EXPECT_EQ (BandEq::latencyFor ((int) PM::naturalPhase, 1, 22050.0), 288);
    EXPECT_EQ (BandEq::latencyFor ((int) PM::naturalPhase, 1, 8000.0), 288);

    // Resolutions, clamped.
    EXPECT_EQ (BandEq::firLength ((int) PM::linearPhase, -1, 48000.0), 2048);
    EXPECT_EQ (BandEq::firLength ((int) PM::linearPhase, 0, 48000.0), 2048);
    EXPECT_EQ (BandEq::firLength ((int) PM::linearPhase, 2, 48000.0), 8192);
    EXPECT_EQ (BandEq::firLength ((int) PM::linearPhase, 7, 48000.0), 16384);
    EXPECT_EQ (BandEq::firLength ((int) PM::naturalPhase, 0, 48000.0), 8192);
    EXPECT_EQ (BandEq::firLength ((int) PM::linearPhase, 1, 44100.0), 4096);
    EXPECT_EQ (BandEq::firLength ((int) PM::linearPhase, 1, 8000.0), 2048); // never below half length

    // The kernel part of the latency doubles with the rate.
    for (const int mode : { (int) PM::linearPhase, (int) PM::naturalPhase })
        for (int res = 0; res <= 3; ++res)
        {
            EXPECT_EQ (BandEq::firLength (mode, res, 96000.0), 2 * BandEq::firLength (mode, res, 48000.0));
            // The fixed 256 samples are taken off first because they do not scale with the rate:
            // natural phase goes from 64 + 256 to 128 + 256, so the total itself does not double.
            EXPECT_EQ (BandEq::latencyFor (mode, res, 96000.0) - 256, 2 * (BandEq::latencyFor (mode, res, 48000.0) - 256));
        }
}

// The level above the threshold is turned into gain at 0.75 dB per dB, with the sign of the range
// and never beyond it: 5 dB over gives 3.75 dB, while 10 dB over would give 7.5 and stops at a
// range of 6. The change starts softly, since 1 dB below the threshold already moves the gain by
// 0.25 dB and 4 dB below does not.
TEST (EqDesign, DynamicGainComputer)
{
    auto envelopeAt = [] (double levelDb) { return (float) std::pow (10.0, levelDb / 20.0); };

    EXPECT_NEAR (BandEq::dynamicGainFor (envelopeAt (-20.0), -30.0f, -6.0f), -6.0f, 1e-5);
    EXPECT_NEAR (BandEq::dynamicGainFor (envelopeAt (-31.0), -30.0f, -6.0f), -0.25f, 1e-5);
    EXPECT_EQ (BandEq::dynamicGainFor (envelopeAt (-34.0), -30.0f, -6.0f), 0.0f);
    EXPECT_NEAR (BandEq::dynamicGainFor (envelopeAt (-20.0), -30.0f, 4.0f), 4.0f, 1e-5);
    EXPECT_NEAR (BandEq::dynamicGainFor (envelopeAt (-25.0), -30.0f, -12.0f), -3.75f, 1e-5);
    EXPECT_EQ (BandEq::dynamicGainFor (envelopeAt (-20.0), -30.0f, 0.0f), 0.0f);
    // A zero envelope has no logarithm, so the level is floored. With a threshold of -30 dB that
    // means no gain change; the next line puts the threshold below the floor to make it visible, 5
    // dB over giving 3.75 dB.
    EXPECT_EQ (BandEq::dynamicGainFor (0.0f, -30.0f, -6.0f), 0.0f);
    EXPECT_NEAR (BandEq::dynamicGainFor (0.0f, -125.0f, 6.0f), 3.75f, 1e-5); // silence reads -120 dB
}

//==================================================================================================
TEST (EqFirDesign, KernelCountFollowsTheStereoModes)
{
    EqSettings s;
    s.model = (int) EqModel::clean;
    s.phaseMode = (int) PhaseMode::linearPhase;
    s.bands[0] = bandOf (BandType::bell);
    s.bands[0].gainDb = 6.0f;
    s.bands[1] = bandOf (BandType::lowShelf);
    // Bands on separate left and right channels are not enough to need mid/side processing; two
    // kernels, one per channel, cover them.
    s.bands[1].stereo = (int) StereoMode::left;
    s.bands[1].gainDb = -3.0f;
    s.bands[2] = bandOf (BandType::highCut);
    s.bands[2].stereo = (int) StereoMode::right;

    const auto plain = designFirKernels (s, 48000.0, 256);
    EXPECT_FALSE (plain->midSide);
    EXPECT_EQ (plain->partitionCount, 16);
    EXPECT_EQ (plain->latency, 2304);
    // The default resolution gives 4096 taps, or 16 partitions of 256. Each partition's spectrum
    // has 256 + 1 bins, the non-redundant half of a real transform of twice that length.
    EXPECT_EQ (plain->spectra[0].size(), 16u * 257u);
    EXPECT_EQ (plain->spectra[1].size(), 16u * 257u);
    // The two further spectra stay empty unless mid/side is in use, so readers must look at
    // midSide before touching them.
    EXPECT_TRUE (plain->spectra[2].empty());
    EXPECT_TRUE (plain->spectra[3].empty());

    for (const auto mode : { StereoMode::mid, StereoMode::side })
    {
        auto withMidSide = s;
        withMidSide.bands[9] = bandOf (BandType::bell);
        withMidSide.bands[9].stereo = (int) mode;
        const auto four = designFirKernels (withMidSide, 48000.0, 256);
        EXPECT_TRUE (four->midSide);
        EXPECT_EQ (four->spectra[2].size(), 16u * 257u);
        EXPECT_EQ (four->spectra[3].size(), 16u * 257u);
    }

    // A disabled mid band does not count.
    auto off = s;
    off.bands[9] = bandOf (BandType::bell);
    off.bands[9].stereo = (int) StereoMode::mid;
    off.bands[9].on = false;
    EXPECT_FALSE (designFirKernels (off, 48000.0, 256)->midSide);

    auto natural = s;
    natural.phaseMode = (int) PhaseMode::naturalPhase;
    const auto nat = designFirKernels (natural, 44100.0, 256);
    EXPECT_EQ (nat->latency, 315);
    // Natural phase uses 8192 taps here, hence 8192 / 256 = 32 partitions.
    EXPECT_EQ (nat->partitionCount, 32);
}

// Up to 4096 taps the kernel is all 256-tap partitions; longer ones keep 2048 taps of those and
// go on in partitions of 1024 (and, past 8192 taps, 4096), each stage as far as the next starts.
TEST (EqFirDesign, LongKernelsAreCutIntoGrowingPartitions)
{
    struct Expected { int length; int head; int stage0; int stage1; };
    // The columns add up to the length: 16384 is 8 * 256 + 6 * 1024 + 2 * 4096.
    for (const auto e : { Expected { 2048, 8, 0, 0 }, Expected { 4096, 16, 0, 0 }, Expected { 8192, 8, 6, 0 },
                          Expected { 16384, 8, 6, 2 }, Expected { 32768, 8, 6, 6 } })
    {
        SCOPED_TRACE (e.length);
        const auto layout = FirLayout::forLength (e.length);
        EXPECT_EQ (layout.headPartitions, e.head);
        EXPECT_EQ (layout.stagePartitions[0], e.stage0);
        EXPECT_EQ (layout.stagePartitions[1], e.stage1);
        // A partition of N taps stores N + 1 bins, so 16384 taps take 2056 + 6150 + 8194 = 16400
        // bins.
        EXPECT_EQ (layout.kernelBins(), (size_t) (e.head * 257 + e.stage0 * 1025 + e.stage1 * 4097));
    }

    EqSettings s;
    s.model = (int) EqModel::clean;
    s.phaseMode = (int) PhaseMode::linearPhase;
    s.linearResolution = 3;
    s.bands[0] = bandOf (BandType::bell);
    s.bands[0].stereo = (int) StereoMode::mid;
    const auto set = designFirKernels (s, 48000.0, 256);
    // partitionCount is in units of 256 taps, 16384 / 256 = 64, and not the number of blocks in
    // the layout, which is 8 + 6 + 2 = 16 here.
    EXPECT_EQ (set->partitionCount, 64);
    // The mid band makes the four spectra present, and each must have the full size of the staged
    // layout.
    for (const auto& spectrum : set->spectra)
        EXPECT_EQ (spectrum.size(), FirLayout::forLength (16384).kernelBins());
}

TEST (EqFirDesign, AllPassCountsOnlyInNaturalPhase)
{
    EqSettings s;
    s.model = (int) EqModel::clean;
    s.phaseMode = (int) PhaseMode::linearPhase;
    s.linearResolution = 0;

    auto withAllPass = s;
    withAllPass.bands[5] = bandOf (BandType::allPass);
    withAllPass.bands[5].freqHz = 800.0f;

    // Looks at the first spectrum alone and takes its length from a, so both sets must come from
    // the same phase mode, resolution and rate. Two empty spectra would count as the same.
    auto same = [] (const FirKernelSet& a, const FirKernelSet& b)
    {
        for (size_t i = 0; i < a.spectra[0].size(); ++i)
            if (std::abs (a.spectra[0][i] - b.spectra[0][i]) > 1e-6f)
                return false;
        return true;
    };

    // A linear-phase kernel carries magnitude only, and an all-pass has magnitude 1, so adding one
    // may not change the bins.
    EXPECT_TRUE (same (*designFirKernels (s, 48000.0, 256), *designFirKernels (withAllPass, 48000.0, 256)));

    // Both settings switch mode together, so band 5 remains the one difference between them; in
    // natural phase its phase shift has to show up in the kernel.
    s.phaseMode = withAllPass.phaseMode = (int) PhaseMode::naturalPhase;
    EXPECT_FALSE (same (*designFirKernels (s, 48000.0, 256), *designFirKernels (withAllPass, 48000.0, 256)));
}
