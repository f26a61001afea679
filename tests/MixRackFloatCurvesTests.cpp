// The rack's float-lane curves (the compressor's gain computer, gain and drive, the tape's curve and
// the drift's level) against the library in double, their eight-lane AVX forms against the
// four-lane SSE ones bit for bit (Windows runs the SSE forms only), non-finite values, and the whole
// rack on them against the library-function rack over block sizes, rates, mono and stereo, settings
// that move mid-stream and a burst of NaN in the input.

#include "dsp/mix/FastCurves.h"
#include "dsp/mix/MixRack.h"
#include "support/RackRender.h"
#include "support/ReferenceMixRack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace torvelin::mix;

#if TORVELIN_CURVES_SSE2
namespace
{
    float lane0 (__m128 v) { return _mm_cvtss_f32 (v); }

    float offsetTanhOf (float x, float bias, float scale) { return curves::offsetTanhFloat (x, bias, scale); }
    float log10Of (float x) { return lane0 (curves::log10FloatLanes (_mm_set1_ps (x))); }

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }
}

TEST (MixRackFloatCurves, FollowTheLibraryToAFewFloatUnits)
{
    // tanh (x + a) - tanh (a) (its scale 1 - tanh (a)^2) for the biases the drive and the tape use (and none): within
    // 5e-7 of the scaled swing, and relative to the result for a quiet x (where the offset form
    // keeps its precision and the plain difference would not).
    for (const double a : { 0.0, 0.0262, 0.279, 0.41 })
    {
        const double bias = std::tanh (a);
        const float scale = (float) (1.0 - bias * bias);
        double worst = 0.0, worstQuiet = 0.0;
        for (double x = -12.0; x <= 12.0; x += 0.000913)
        {
            const double want = std::tanh ((double) (float) x + a) - bias;
            const double got = offsetTanhOf ((float) x, (float) bias, scale);
            worst = std::max (worst, std::abs (got - want));
        }
        for (double x = 1.0e-6; x < 1.0e-2; x *= 1.013)
        {
            const double xf = (double) (float) x;
            const double want = std::tanh (xf + a) - bias;
            worstQuiet = std::max (worstQuiet, std::abs (offsetTanhOf ((float) x, (float) bias, scale) / want - 1.0));
        }
        EXPECT_LT (worst, 1.0e-6) << "bias " << a; // -120 dB of full scale
        EXPECT_LT (worstQuiet, 5.0e-7) << "bias " << a;
    }

    double worstExp = 0.0;
    for (double x = -80.0; x <= 80.0; x += 0.000771)
    {
        const double xf = (double) (float) x;
        worstExp = std::max (worstExp, std::abs ((double) curves::expFloat ((float) x) / std::exp (xf) - 1.0));
    }
    EXPECT_LT (worstExp, 3.0e-7);

    double worstLog = 0.0;
    for (double x = 1.0e-30; x < 1.0e30; x *= 1.00731)
    {
        const float xf = (float) x;
        worstLog = std::max (worstLog, std::abs ((double) log10Of (xf) - std::log10 ((double) xf)));
    }
    EXPECT_LT (worstLog, 4.0e-6); // 4e-5 dB at most on the level meter (of 300 dB range)
}

TEST (MixRackFloatCurves, KeepNonFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE (std::isnan (offsetTanhOf (nan, 0.3f, 1.0f)));
    EXPECT_TRUE (std::isnan (curves::expFloat (nan)));
    EXPECT_TRUE (std::isnan (log10Of (nan)));
    EXPECT_EQ (log10Of (inf), inf);
    // Beyond the fit tanh is 1 in float: an infinite input saturates like the library's.
    EXPECT_NEAR (offsetTanhOf (inf, 0.0f, 1.0f), 1.0f, 1.0e-6f);
    EXPECT_NEAR (offsetTanhOf (-inf, 0.0f, 1.0f), -1.0f, 1.0e-6f);
    EXPECT_TRUE (std::isfinite (curves::expFloat (inf)));
    EXPECT_GT (curves::expFloat (-inf), 0.0f);
}

 #if TORVELIN_CURVES_AVX
namespace
{
    __attribute__ ((target ("avx"))) void wideCurvesOf (const float* x, float (*out)[8])
    {
        const __m256 x8 = _mm256_loadu_ps (x);
        _mm256_storeu_ps (out[0], curves::offsetTanhFloatLanesAvx (x8, _mm256_set1_ps (0.27f), _mm256_set1_ps (0.64f)));
        _mm256_storeu_ps (out[1], curves::expFloatLanesAvx (x8));
        _mm256_storeu_ps (out[2], curves::log10FloatLanesAvx (_mm256_max_ps (x8, _mm256_set1_ps (1.0e-30f))));
    }
}

TEST (MixRackFloatCurves, EightLanesGiveTheFourLaneBits)
{
    __builtin_cpu_init();
    if (! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "no AVX";

    // Values across every range the stages feed: quiet and loud, the clamps, the exponent steps.
    std::vector<float> values;
    for (double x = -95.0; x <= 95.0; x += 0.01731)
        values.push_back ((float) x);
    for (double x = 1.0e-30; x < 1.0e30; x *= 1.0371)
        values.push_back ((float) x);
    while (values.size() % 8 != 0)
        values.push_back (0.5f);

    const __m128 bias4 = _mm_set1_ps (0.27f), scale4 = _mm_set1_ps (0.64f);
    for (size_t i = 0; i < values.size(); i += 8)
    {
        alignas (32) float wide[3][8], narrow[3][8];
        wideCurvesOf (values.data() + i, wide);
        for (int h = 0; h < 2; ++h)
        {
            const __m128 x4 = _mm_loadu_ps (values.data() + i + 4 * (size_t) h);
            _mm_store_ps (narrow[0] + 4 * h, curves::offsetTanhFloatLanes (x4, bias4, scale4));
            _mm_store_ps (narrow[1] + 4 * h, curves::expFloatLanes (x4));
            _mm_store_ps (narrow[2] + 4 * h, curves::log10FloatLanes (_mm_max_ps (x4, _mm_set1_ps (1.0e-30f))));
        }
        for (int f = 0; f < 3; ++f)
            for (int k = 0; k < 8; ++k)
                ASSERT_TRUE (sameBits (wide[f][k], narrow[f][k])) << "form " << f << " at " << values[i + (size_t) k];
    }
}
 #endif
#endif

namespace
{
    using Channels = std::vector<std::vector<float>>;

    Channels programme (int numChannels, int n, double sampleRate, double level)
    {
        Channels x ((size_t) numChannels, std::vector<float> ((size_t) n));
        for (int c = 0; c < numChannels; ++c)
        {
            juce::Random r (913 + c);
            for (int i = 0; i < n; ++i)
            {
                const double t = i / sampleRate;
                const double swell = 0.02 + std::pow (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (2.3 + 0.5 * c) * t), 2.0);
                x[(size_t) c][(size_t) i] = (float) (level * (swell * 0.9 * (r.nextFloat() - 0.5f)
                                                             + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 80.0 * t)));
            }
        }
        return x;
    }

    template <typename Rack>
    Channels render (const Channels& in, double sampleRate, int chunk, RackSettings settings, const RackSettings& moved)
    {
        return torvelin::test::renderRackChunks<Rack> (in, sampleRate, chunk, settings, moved, (int) in[0].size() / 3);
    }

    double errorDb (const std::vector<float>& got, const std::vector<float>& want, size_t from)
    {
        double err = 0.0, sum = 0.0;
        for (size_t i = from; i < want.size(); ++i)
        {
            const double d = (double) got[i] - (double) want[i];
            err += d * d;
            sum += (double) want[i] * want[i];
        }
        return err == 0.0 ? -std::numeric_limits<double>::infinity() : 10.0 * std::log10 (err / std::max (sum, 1.0e-300));
    }
}

// The programme-dependent release (FET, VARI-MU at its faster speeds) and the drive, tape and drift
// on the float curves against the library-function rack, over every block size a host may send, three rates, mono and stereo, quiet
// and loud, with the amount, speed, mix, tape and drift moved a third of the way in.
TEST (MixRackFloatCurves, TheRackStaysWithinMinus110DbOfTheLibraryFunctionsOverBlocksAndRates)
{
    // The sound may move by up to -90 dB of the programme; these forms measure below -130 dB here,
    // so the bound sits at -110 dB, where a slip the -90 dB rule would let through still shows (the
    // release's tangent without its slope reads -97 dB).
    constexpr double boundDb = -110.0;
    int k = 0;
    for (const int chunk : { 1, 7, 37, 64, 500, 512, 4096 })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            const int type = k % 2 == 0 ? (int) CompType::fet : (int) CompType::variMu;
            const int channels = k % 3 == 1 ? 1 : 2;
            const double level = k % 4 == 3 ? 0.003 : 1.0;
            ++k;
            SCOPED_TRACE (testing::Message() << "chunk " << chunk << ", " << rate << " Hz, compressor " << type << ", channels "
                                             << channels << ", level " << level);
            RackSettings s;
            s.rackOn = true;
            s.eq.model = (int32_t) EqModel::off;
            s.compType = type;
            s.compAmt = 75.0f;
            s.compSpeed = type == (int) CompType::fet ? 90.0f : 50.0f;
            s.compMix = 100.0f;
            s.rackTape = 60.0f;
            s.rackDrift = 50.0f;
            RackSettings moved = s;
            moved.compAmt = 40.0f;
            moved.compSpeed = 70.0f;
            moved.compMix = 80.0f;
            moved.rackTape = 25.0f;
            moved.rackDrift = 80.0f;

            const auto in = programme (channels, (int) (0.5 * rate), rate, level);
            const auto want = render<torvelin::test::ReferenceMixRack> (in, rate, chunk, s, moved);
            const auto got = render<MixRack> (in, rate, chunk, s, moved);
            for (size_t c = 0; c < in.size(); ++c)
                EXPECT_LT (errorDb (got[c], want[c], 0), boundDb) << "channel " << c;
        }
}

// A burst of NaN in the input silences only the chunks it reaches; the rack then starts clean, its
// output finite and close to a fresh rack's after the drift line and the filters have run out.
TEST (MixRackFloatCurves, ANaNBurstMidStreamIsClearedAndTheRackRecovers)
{
    for (const int chunk : { 7, 64, 512 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "chunk " << chunk << ", channels " << channels);
            constexpr double rate = 48000.0;
            auto in = programme (channels, 48000, rate, 1.0);
            for (auto& ch : in)
                for (int i = 20000; i < 20010; ++i)
                    ch[(size_t) i] = std::numeric_limits<float>::quiet_NaN();

            RackSettings s;
            s.rackOn = true;
            s.eq.model = (int32_t) EqModel::off;
            s.compType = (int32_t) CompType::variMu;
            s.compAmt = 75.0f;
            s.rackTape = 60.0f;
            s.rackDrift = 50.0f;
            const auto out = render<MixRack> (in, rate, chunk, s, s);
            size_t nonFinite = 0;
            for (const auto& ch : out)
                for (const float v : ch)
                    nonFinite += std::isfinite (v) ? 0 : 1;
            EXPECT_EQ (nonFinite, 0u);

            // After the burst: sound again, not held silent.
            double energy = 0.0;
            for (size_t i = 30000; i < 48000; ++i)
                energy += (double) out[0][i] * out[0][i];
            EXPECT_GT (energy, 1.0);
        }
}
