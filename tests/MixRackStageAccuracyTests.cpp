// The rack's compressor, tape, drift and tube colour run on their own exp, tanh and cosine and in
// passes over the block; these tests render whole runs beside the stages as they were (the
// library's functions, one sample at a time: support/ReferenceMixRack and the old tube curve here)
// and hold the difference below -90 dB of the programme level, over rates, chunk sizes, every
// compressor model and speed, tape and drift amounts 0..100, loud and quiet signals, mono and
// stereo, and settings that move half way.

#include "dsp/mix/BandEqualiser.h"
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

namespace
{
    constexpr double boundDb = -90.0;

    using Channels = std::vector<std::vector<float>>;

    // Noise under a swell deep enough to make every compressor attack and release, a low tone for
    // the tape's bump and a high one that the drift's delay modulation makes the most of.
    Channels programme (int numChannels, int n, double sampleRate, double level)
    {
        Channels x ((size_t) numChannels, std::vector<float> ((size_t) n));
        for (int c = 0; c < numChannels; ++c)
        {
            juce::Random r (71 + c);
            for (int i = 0; i < n; ++i)
            {
                const double t = i / sampleRate;
                const double swell = 0.02 + std::pow (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (1.7 + 0.4 * c) * t), 2.0);
                const double v = swell * 0.8 * (r.nextFloat() - 0.5f)
                               + 0.12 * std::sin (2.0 * juce::MathConstants<double>::pi * 65.0 * t)
                               + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 9000.0 * t);
                x[(size_t) c][(size_t) i] = (float) (level * v);
            }
        }
        return x;
    }

    template <typename Rack>
    Channels renderRack (const Channels& in, double sampleRate, int chunk, RackSettings settings, const RackSettings& moved)
    {
        return torvelin::test::renderRackChunks<Rack> (in, sampleRate, chunk, settings, moved, (int) in[0].size() / 2);
    }

    // The error of `got` against `want`, relative to want's RMS over the whole run, in dB.
    double errorDb (const std::vector<float>& got, const std::vector<float>& want)
    {
        double err = 0.0, sum = 0.0;
        for (size_t i = 0; i < want.size(); ++i)
        {
            const double d = (double) got[i] - (double) want[i];
            err += d * d;
            sum += (double) want[i] * want[i];
        }
        if (err == 0.0)
            return -std::numeric_limits<double>::infinity();
        return 10.0 * std::log10 (err / std::max (sum, 1.0e-300));
    }

    struct Case
    {
        int compType;
        float speed;
        float amount;
        float tape, drift;
        double sampleRate;
        int chunk;
        double level;
        int channels;
    };

    std::vector<Case> cases()
    {
        // Speeds 10 and 25 take the two-stage VARI-MU and auto-release BUS followers, 60 and 95
        // the programme-dependent and fixed releases; amounts past 85 the heavy settings.
        const float speeds[] = { 10.0f, 25.0f, 60.0f, 95.0f };
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        const int chunks[] = { 1, 32, 64, 500, 4096 };
        const float tapes[] = { 0.0f, 30.0f, 60.0f, 100.0f };
        const float drifts[] = { 0.0f, 25.0f, 50.0f, 100.0f, 70.0f };
        std::vector<Case> list;
        int k = 0;
        for (int type = 0; type <= 4; ++type)
            for (const float speed : speeds)
                for (const double rate : rates)
                {
                    list.push_back ({ type, speed, k % 2 ? 100.0f : 60.0f, tapes[(size_t) (k % 4)], drifts[(size_t) ((k / 2) % 5)],
                                      rate, chunks[(size_t) (k % 5)], k % 3 == 1 ? 0.003 : 1.0, k % 7 == 3 ? 1 : 2 });
                    ++k;
                }
        return list;
    }
}

TEST (MixRackStageAccuracy, EveryCompressorTapeAndDriftStaysWithinMinus90DbOfTheLibraryFunctions)
{
    for (const auto& cs : cases())
    {
        SCOPED_TRACE (testing::Message() << "compressor " << cs.compType << ", speed " << cs.speed << ", amount " << cs.amount
                                         << ", tape " << cs.tape << ", drift " << cs.drift << ", " << cs.sampleRate << " Hz, chunk "
                                         << cs.chunk << ", level " << cs.level << ", channels " << cs.channels);
        RackSettings s;
        s.rackOn = true;
        s.eq.model = (int32_t) EqModel::off;
        s.compType = cs.compType;
        s.compAmt = cs.amount;
        s.compSpeed = cs.speed;
        s.compMix = 85.0f;
        s.rackTape = cs.tape;
        s.rackDrift = cs.drift;
        s.rackOrder = (int32_t) (cs.chunk % 24);
        // Half way the amount, speed, mix, tape and drift move (their ramps run on).
        RackSettings moved = s;
        moved.compAmt = 100.0f - cs.amount * 0.5f;
        moved.compSpeed = 100.0f - cs.speed;
        moved.compMix = 100.0f;
        moved.rackTape = 100.0f - cs.tape;
        moved.rackDrift = 100.0f - cs.drift;

        const auto in = programme (cs.channels, (int) (0.6 * cs.sampleRate), cs.sampleRate, cs.level);
        const auto want = renderRack<torvelin::test::ReferenceMixRack> (in, cs.sampleRate, cs.chunk, s, moved);
        const auto got = renderRack<MixRack> (in, cs.sampleRate, cs.chunk, s, moved);
        for (size_t c = 0; c < in.size(); ++c)
            EXPECT_LT (errorDb (got[c], want[c]), boundDb) << "channel " << c;
    }
}

namespace
{
    // The tube colour as it was: the library's tanh on each channel in turn.
    struct ReferenceTube
    {
        double prevShaped = 0.0, prevOut = 0.0;

        float operator() (float x) noexcept
        {
            static const double bias = std::tanh (0.261);
            const double shaped = (std::tanh (1.45 * (x + 0.18)) - bias) / ((1.0 - bias * bias) * 1.45);
            const double y = x + 0.18 * (shaped - x);
            const double out = y - prevShaped + 0.9995 * prevOut;
            prevShaped = y;
            prevOut = out;
            return (float) out;
        }
    };

    Channels renderEq (const Channels& in, double sampleRate, int chunk, EqModel model, PhaseMode mode)
    {
        EqSettings settings;
        settings.model = (int32_t) model;
        settings.phaseMode = (int32_t) mode;
        BandEq eq;
        eq.prepare (sampleRate, chunk);
        eq.setOffline (true);
        eq.apply (settings);
        Channels out = in;
        const int n = (int) in[0].size();
        for (int start = 0; start < n; start += chunk)
        {
            const int count = std::min (chunk, n - start);
            float* channels[2] = { out[0].data() + start, out[out.size() > 1 ? 1 : 0].data() + start };
            eq.apply (settings);
            eq.process (channels, (int) out.size(), count);
        }
        return out;
    }
}

// With no band on, the equaliser is its colour alone: the CLEAN render is the signal the colour
// sees, so the old curve run over it is what TUBE gave.
TEST (MixRackStageAccuracy, TheTubeColourStaysWithinMinus90DbOfTheLibraryTanh)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int chunks[] = { 1, 32, 64, 500, 4096 };
    int k = 0;
    for (const auto mode : { PhaseMode::zeroLatency, PhaseMode::linearPhase })
        for (const double rate : rates)
            for (const double level : { 1.0, 0.003 })
            {
                const int chunk = chunks[(size_t) (k % 5)];
                const int numChannels = k % 4 == 2 ? 1 : 2;
                ++k;
                SCOPED_TRACE (testing::Message() << "phase mode " << (int) mode << ", " << rate << " Hz, chunk " << chunk
                                                 << ", level " << level << ", channels " << numChannels);
                const auto in = programme (numChannels, (int) (0.5 * rate), rate, level);
                const auto clean = renderEq (in, rate, chunk, EqModel::clean, mode);
                const auto got = renderEq (in, rate, chunk, EqModel::tube, mode);
                for (size_t c = 0; c < in.size(); ++c)
                {
                    ReferenceTube tube;
                    std::vector<float> want (clean[c].size());
                    for (size_t i = 0; i < want.size(); ++i)
                        want[i] = tube (clean[c][i]);
                    EXPECT_LT (errorDb (got[c], want), boundDb) << "channel " << c;
                }
            }
}

// The curves against the library over their whole range, NaN and the infinities among them.
TEST (MixRackStageAccuracy, TheRackCurvesFollowTheLibraryAndKeepNonFiniteValues)
{
    double worstExp = 0.0, worstTanh = 0.0;
    for (double x = -700.0; x <= 700.0; x += 0.0137)
        worstExp = std::max (worstExp, std::abs (curves::exp (x) / std::exp (x) - 1.0));
    for (double x = -25.0; x <= 25.0; x += 0.000731)
        worstTanh = std::max (worstTanh, std::abs (curves::tanh (x) - std::tanh (x)));
    EXPECT_LT (worstExp, 1.0e-14);
    EXPECT_LT (worstTanh, 1.0e-14);

    const auto pair = curves::tanhPair (0.3, -2.0);
    EXPECT_EQ (pair.a, curves::tanh (0.3));
    EXPECT_EQ (pair.b, curves::tanh (-2.0));

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE (std::isnan (curves::exp (nan)));
    EXPECT_TRUE (std::isnan (curves::tanh (nan)));
    EXPECT_EQ (curves::tanh (inf), 1.0);
    EXPECT_EQ (curves::tanh (-inf), -1.0);
    EXPECT_EQ (curves::exp (-inf), std::exp (-708.0));
    EXPECT_TRUE (std::isfinite (curves::exp (inf)));
}

// The sine of a phase in turns (tape wow and flutter, the grain windows) and the logarithm of the
// compressor's level meter against the library. The sine is held against a long-double reference,
// since std::sin (2 pi u) itself carries the rounding of 2 pi u (up to 2e-15 at a few turns); the
// phases run past whole and quarter turns, where the folding changes, and the levels from
// subnormal to huge. A float window or gain rounded from either is then the library's float but
// for a rare last place (the factory renders come out the same to the bit: scripts/render-diff).
TEST (MixRackStageAccuracy, TheFastSineAndLogarithmFollowTheLibrary)
{
    double worstSin = 0.0;
    for (double u = -3.0; u <= 3.0; u += 0.000917)
    {
        const auto exact = (double) std::sin (2.0L * 3.141592653589793238462643383279502884L * (long double) u);
        const auto pair = curves::sinTurnsPair (u, 0.0);
        worstSin = std::max ({ worstSin, std::abs (curves::sinTurns (u) - exact), std::abs (pair.a - exact) });
    }
    // The grain windows' cosine, the sine of phase + 1/4 for a phase in [0, 1): the sum's rounding
    // (half an ulp of numbers below 1.25) is up to 7e-16 of the result.
    double worstCos = 0.0;
    for (double u = 0.0; u < 1.0; u += 0.0000917)
        worstCos = std::max (worstCos, std::abs (curves::sinTurnsPair (u + 0.25, u).a
                                                 - (double) std::cos (2.0L * 3.141592653589793238462643383279502884L * (long double) u)));
    EXPECT_LT (worstCos, 1.0e-15);
    EXPECT_LT (worstSin, 5.0e-16);
    // Whole and quarter turns land on the exact values, far from zero too.
    for (const auto& [u, expected] : std::vector<std::pair<double, double>> { { 0.0, 0.0 }, { 0.25, 1.0 }, { 0.5, 0.0 }, { 0.75, -1.0 },
                                                                             { -0.25, -1.0 }, { 1.0e6 + 0.25, 1.0 }, { -7.0, 0.0 } })
        EXPECT_EQ (std::abs (curves::sinTurns (u) - expected), 0.0) << u;

    double worstLog = 0.0;
    for (double x = 1.0e-310; x < 1.0e300; x *= 1.0137)
        worstLog = std::max (worstLog, std::abs (curves::log10Positive (x) - std::log10 (x)) / std::max (std::abs (std::log10 (x)), 1.0e-300));
    for (const double x : { 1.0, 1.0 + 1.0e-15, 1.0 - 1.0e-16, 1.41421356, 0.70710678, 2.0, 0.5 })
        worstLog = std::max (worstLog, std::abs (curves::log10Positive (x) - std::log10 (x)) / std::max (std::abs (std::log10 (x)), 1.0e-300));
    EXPECT_LT (worstLog, 1.0e-15);
    EXPECT_EQ (curves::log10Positive (1.0), 0.0);
}

#if TORVELIN_CURVES_AVX
namespace
{
    // The compressor's level logarithm, two-lane form in out[0..3], four-lane form in out[4..7].
    __attribute__ ((target ("avx"))) void wideLogOf (const double* x, double* out)
    {
        _mm_storeu_pd (out, curves::log10NormalLanes (_mm_loadu_pd (x)));
        _mm_storeu_pd (out + 2, curves::log10NormalLanes (_mm_loadu_pd (x + 2)));
        _mm256_storeu_pd (out + 4, curves::log10NormalLanesAvx (_mm256_loadu_pd (x)));
    }

    bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }
}

// The gain computer runs four levels to an AVX register where the processor has it and two
// elsewhere (Windows among them): both must give log10Positive's bits over the whole normal range,
// which mono and stereo alike pass through.
TEST (MixRackStageAccuracy, TheFourLaneLogarithmGivesTheTwoLaneBits)
{
    __builtin_cpu_init();
    if (! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "no AVX";
    std::vector<double> levels;
    for (double x = std::numeric_limits<double>::min(); x < 1.0e300; x *= 1.0173)
        levels.push_back (x);
    for (const double x : { 1.0, 1.0 + 1.0e-15, 1.0 - 1.0e-16, 1.41421356, 1.4142135623730951, 1.4142135623730954, 0.70710678,
                            std::numeric_limits<double>::max() })
        levels.push_back (x);
    while (levels.size() % 4 != 0)
        levels.push_back (2.0);
    int mismatches = 0;
    for (size_t i = 0; i < levels.size(); i += 4)
    {
        double out[8];
        wideLogOf (levels.data() + i, out);
        for (size_t lane = 0; lane < 4; ++lane)
            mismatches += sameBits (out[lane], out[4 + lane]) && sameBits (out[lane], curves::log10Positive (levels[i + lane])) ? 0 : 1;
    }
    EXPECT_EQ (mismatches, 0);
}
#endif

// The stages run both channels side by side in one register and several samples at a time, with
// the one-sample form for the rest of a run and for mono: a lane mixed up, a state left behind
// between runs or a tail that rounds otherwise shows up as a single bit. So a mono signal and the
// left of a stereo pair of it come out alike, and without a compressor (whose threshold follows
// the programme block by block) the output does not depend on how the host cuts its blocks.
TEST (MixRackStageAccuracy, StereoLanesMonoAndEveryBlockCutAgreeToTheBit)
{
    constexpr double rate = 48000.0;
    const int n = 24000;
    const auto stereoIn = programme (2, n, rate, 1.0);
    const Channels monoIn { stereoIn[0] };
    const Channels twinIn { stereoIn[0], stereoIn[0] };

    for (int type = 0; type <= 4; ++type)
        for (const float speed : { 10.0f, 60.0f })
        {
            SCOPED_TRACE (testing::Message() << "compressor " << type << ", speed " << speed);
            RackSettings s;
            s.rackOn = true;
            s.eq.model = (int32_t) EqModel::off;
            s.compType = type;
            s.compAmt = 90.0f;
            s.compSpeed = speed;
            s.compMix = 80.0f;
            s.rackTape = 60.0f;
            s.rackDrift = 50.0f;

            const auto mono = renderRack<MixRack> (monoIn, rate, 512, s, s);
            const auto twin = renderRack<MixRack> (twinIn, rate, 512, s, s);
            EXPECT_TRUE (twin[0] == mono[0]) << "the left of a stereo pair against the same signal in mono";

            if (type != 0)
                continue;
            const auto whole = renderRack<MixRack> (stereoIn, rate, 512, s, s);
            for (const int chunk : { 1, 3, 37, 64 })
            {
                const auto cut = renderRack<MixRack> (stereoIn, rate, chunk, s, s);
                EXPECT_TRUE (cut == whole) << "blocks of " << chunk;
            }
        }

    // The two-lane logarithm is the one-lane one, lane by lane, over the whole normal range.
    for (double x = 0x1p-1022; x < 1.0e308; x *= 1.0731)
    {
        const double y = x * 1.37;
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, curves::log10NormalLanes (_mm_set_pd (y, x)));
        ASSERT_EQ (lanes[0], curves::log10Positive (x)) << x;
        ASSERT_EQ (lanes[1], curves::log10Positive (y)) << y;
    }
}
