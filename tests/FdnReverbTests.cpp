/*
 * Tests the reverb and a filter section through what they output. The reverb needs prepare before
 * process, which works in place: the output replaces the input in the left and right buffers.
 * Exact comparison is used where silence or identical runs are expected, a tolerance where float
 * filtering is held against a double reference. In the clearing tests the buffers are longer than
 * the longest delay line, so anything left behind would come round to the output.
 */
#include "dsp/FdnReverb.h"
#include "dsp/IirSection.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using torvelin::FdnReverb;
using torvelin::IirSection;

namespace
{
    struct LengthCase
    {
        double sampleRate;
        // In samples, in line order, for the rate above.
        int lengths[8];
    };

    class FdnLengths : public ::testing::TestWithParam<LengthCase> {};

    TEST_P (FdnLengths, LinesScaleWithTheSampleRate)
    {
        const auto& c = GetParam();
        FdnReverb r;
        r.prepare (c.sampleRate, 2.0, 5000.0, 0.3f);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (r.getLength (i), c.lengths[i]) << "line " << i;
    }

    // The 48 kHz lengths are the 44.1 kHz ones scaled and cut, not rounded: 1523 * 48000 / 44100 =
    // 1657.69 gives 1657, and 2803 gives 3050 from 3050.88.
    INSTANTIATE_TEST_SUITE_P (Rates, FdnLengths,
        ::testing::Values (LengthCase { 44100.0, { 1031, 1327, 1523, 1801, 2053, 2399, 2803, 3203 } },
                           LengthCase { 48000.0, { 1122, 1444, 1657, 1960, 2234, 2611, 3050, 3486 } }));

    TEST (FdnReverb, LineGainLosesSixtyDecibelsOverTheReverbTime)
    {
        FdnReverb r;
        r.prepare (44100.0, 10.0, 5000.0, 0.3f);
        EXPECT_NEAR (r.getLineGain (0), 0.9840f, 5e-5f);
        EXPECT_FLOAT_EQ (r.getLineGain (0), (float) std::pow (10.0, -3.0 * 1031.0 / 441000.0));
        // Longer lines lose more per pass.
        for (int i = 1; i < 8; ++i)
            EXPECT_LT (r.getLineGain (i), r.getLineGain (i - 1));
    }

    struct ImpulseCase
    {
        double sampleRate;
        int firstLeft;
        int firstRight;
    };

    class FdnImpulse : public ::testing::TestWithParam<ImpulseCase> {};

    // A left impulse feeds the even lines only; the right side hears it only after the mixing has
    // carried it into an odd line and that line has delayed it once more.
    TEST_P (FdnImpulse, FirstOutputsArriveAfterTheLineDelays)
    {
        const auto& c = GetParam();
        const float gain = 0.3f;
        FdnReverb r;
        r.prepare (c.sampleRate, 2.0, 6000.0, gain);

        const int n = 4000;
        std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
        left[0] = 1.0f;
        r.process (left.data(), right.data(), n);

        // Sample 0 is included although the impulse went in there, so the dry input must not show
        // in the output.
        for (int i = 0; i < c.firstLeft; ++i)
            ASSERT_EQ (left[(size_t) i], 0.0f) << "left at " << i;
        // 0.5 * 0.3 = 0.15: the first echo carries the output gain but no line gain yet.
        EXPECT_FLOAT_EQ (left[(size_t) c.firstLeft], 0.5f * gain);

        for (int i = 0; i < c.firstRight; ++i)
            ASSERT_EQ (right[(size_t) i], 0.0f) << "right at " << i;
        EXPECT_NE (right[(size_t) c.firstRight], 0.0f);
    }

    INSTANTIATE_TEST_SUITE_P (Rates, FdnImpulse,
        ::testing::Values (ImpulseCase { 44100.0, 1031, 2358 }, ImpulseCase { 48000.0, 1122, 2566 }));

    TEST (FdnReverb, ZeroSamplesChangesNothing)
    {
        FdnReverb a, b;
        a.prepare (48000.0, 3.0, 4000.0, 0.2f);
        b.prepare (48000.0, 3.0, 4000.0, 0.2f);

        // Nonzero values, so that a call with no samples would be caught if it wrote to the
        // buffers. The noise run afterwards shows that the reverb's inner state did not move
        // either, as b never had that call.
        float l = 0.7f, r = -0.4f;
        a.process (&l, &r, 0);
        EXPECT_EQ (l, 0.7f);
        EXPECT_EQ (r, -0.4f);

        juce::Random rand (3);
        std::vector<float> la (3000), ra (3000), lb, rb;
        for (size_t i = 0; i < la.size(); ++i) { la[i] = rand.nextFloat() - 0.5f; ra[i] = rand.nextFloat() - 0.5f; }
        lb = la; rb = ra;
        a.process (la.data(), ra.data(), (int) la.size());
        b.process (lb.data(), rb.data(), (int) lb.size());
        EXPECT_EQ (la, lb);
        EXPECT_EQ (ra, rb);
    }

    TEST (FdnReverb, ClearThenSilenceGivesExactZeros)
    {
        FdnReverb r;
        r.prepare (44100.0, 8.0, 5000.0, 0.3f);
        juce::Random rand (9);
        // 5000 samples exceed the longest line, 3203 at this rate, so all lines hold noise before
        // the clear and are read right through after it. The 8 s reverb time would keep any
        // remnant well above zero.
        std::vector<float> l (5000), rr (5000);
        for (size_t i = 0; i < l.size(); ++i) { l[i] = rand.nextFloat() * 2.0f - 1.0f; rr[i] = rand.nextFloat() * 2.0f - 1.0f; }
        r.process (l.data(), rr.data(), (int) l.size());

        r.clear();
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (rr.begin(), rr.end(), 0.0f);
        r.process (l.data(), rr.data(), (int) l.size());
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], 0.0f);
            ASSERT_EQ (rr[i], 0.0f);
        }
    }

    TEST (FdnReverb, RepreparingAtTheSameRateClearsWithoutAllocating)
    {
        FdnReverb r;
        r.prepare (48000.0, 4.0, 5000.0, 0.3f);
        std::vector<float> l (4000, 0.5f), rr (4000, -0.5f);
        r.process (l.data(), rr.data(), (int) l.size());

        {
            // The guard lives in a block of its own so that it watches this one call. Reverb time,
            // damping and gain all change while the rate stays, which must not need new memory.
            torvelin::test::AllocationGuard guard;
            r.prepare (48000.0, 1.0, 3000.0, 0.1f);
            EXPECT_TRUE (guard.clean());
        }

        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (rr.begin(), rr.end(), 0.0f);
        {
            torvelin::test::AllocationGuard guard;
            r.process (l.data(), rr.data(), (int) l.size());
            EXPECT_TRUE (guard.clean());
        }
        // No clear was called: prepare alone has to remove the earlier signal.
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_EQ (l[i], 0.0f);
    }

    TEST (FdnReverb, TailDecaysAndStaysFinite)
    {
        FdnReverb r;
        r.prepare (48000.0, 0.5, 6000.0, 0.114f);
        std::vector<float> l (48000, 0.0f), rr (48000, 0.0f);
        for (int i = 0; i < 4800; ++i) { l[(size_t) i] = 1.0f; rr[(size_t) i] = -1.0f; }
        r.process (l.data(), rr.data(), (int) l.size());

        auto peak = [] (const std::vector<float>& v, size_t from, size_t to)
        {
            float p = 0.0f;
            for (size_t i = from; i < to; ++i) { EXPECT_TRUE (std::isfinite (v[i])); p = std::max (p, std::abs (v[i])); }
            return p;
        };
        // The windows start 0.8 s apart, which at 60 dB per 0.5 s means about 96 dB of decay, well
        // beyond the 60 dB demanded below. The lower bound on early makes sure there is a tail to
        // measure.
        const float early = peak (l, 4800, 9600);
        const float late = peak (l, 43200, 48000);
        EXPECT_GT (early, 0.01f);
        EXPECT_LT (late, early * 1e-3f); // 0.5 s reverb time: ~ -60 dB per 0.5 s
    }

    //==============================================================================
    using Coefs = juce::dsp::IIR::Coefficients<float>;

    TEST (IirSection, UnexpectedCoefficientCountPassesTheInput)
    {
        IirSection s;
        s.coefficients = new Coefs (1.0f, 0.5f, 0.25f, 1.0f, 0.1f, 0.2f);
        // Three and five stored values are the counts that the tests below use for first and
        // second order; four fits neither. The nonzero states would show in the output if the
        // filter ran, and must come back unchanged.
        s.coefficients->coefficients = { 0.3f, 0.2f, 0.1f, 0.05f }; // four stored coefficients
        s.s1 = 0.125f;
        s.s2 = -0.25f;
        for (float x : { 1.0f, -0.5f, 0.75f, 0.0f })
            EXPECT_EQ (s.processSample (x), x);
        EXPECT_EQ (s.s1, 0.125f);
        EXPECT_EQ (s.s2, -0.25f);
    }

    TEST (IirSection, NoDesignPassesTheInput)
    {
        // No coefficients are assigned here, so the section has to cope with an unset pointer.
        IirSection s;
        EXPECT_EQ (s.processSample (0.3f), 0.3f);
    }

    // Checked against the direct-form-I difference equation in double precision.
    TEST (IirSection, SecondOrderMatchesTheDifferenceEquation)
    {
        IirSection s;
        s.coefficients = Coefs::makeLowPass (48000.0, 1000.0f);
        const float* c = s.coefficients->getRawCoefficients();
        // JUCE stores b0, b1, b2, a1, a2 with a0 divided out, so five values are needed before
        // c[3] and c[4] may be read as the feedback terms.
        ASSERT_EQ (s.coefficients->coefficients.size(), 5);

        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        juce::Random rand (5);
        for (int i = 0; i < 2000; ++i)
        {
            const float x = rand.nextFloat() * 2.0f - 1.0f;
            const double y = c[0] * (double) x + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
            // The older value is moved first; setting x1 before x2 would lose one sample of
            // history.
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            ASSERT_NEAR (s.processSample (x), y, 1e-5) << "sample " << i;
        }
    }

    TEST (IirSection, FirstOrderMatchesTheDifferenceEquationAndLeavesTheSecondState)
    {
        IirSection s;
        s.coefficients = Coefs::makeFirstOrderHighPass (44100.0, 300.0f);
        ASSERT_EQ (s.coefficients->coefficients.size(), 3);
        const float* c = s.coefficients->getRawCoefficients();
        // A first-order section needs one state only, so this marker in the second must survive
        // the whole run.
        s.s2 = 0.75f;

        double x1 = 0, y1 = 0;
        juce::Random rand (6);
        for (int i = 0; i < 2000; ++i)
        {
            const float x = rand.nextFloat() * 2.0f - 1.0f;
            // With three stored values the order is b0, b1, a1, so the feedback term is c[2] here,
            // not c[3].
            const double y = c[0] * (double) x + c[1] * x1 - c[2] * y1;
            x1 = x; y1 = y;
            ASSERT_NEAR (s.processSample (x), y, 1e-5) << "sample " << i;
        }
        EXPECT_EQ (s.s2, 0.75f);
    }
}
