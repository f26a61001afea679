#include "dsp/LaneSines.h"
#include "dsp/LaneTanh.h"
#include "dsp/mix/FastCurves.h"
#include "support/FloatPatterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// TAPE, REEL and the cube FX low path run into float filters that turn any last-place change into
// a new rounding noise floor, so their batch tanh must give the C library's tanhf to the bit. It
// was checked against glibc's over every one of the 2^32 floats (both the SSE2 and the AVX2 lanes,
// also with denormals flushed); here a dense seeded sample of all floats, every float near each
// boundary of the algorithm's branches, and the special values, through both widths.

namespace
{
    using torvelin::lanetanh::tanhMany;
    using torvelin::lanetanh::tanhOne;

    using torvelin::test::bitsOf;
    using torvelin::test::floatOf;

    std::vector<float> boundaryValues()
    {
        // tanh's own: 2^-55, 1 and 22; expm1's on the argument 2|x| (so x's pattern one exponent
        // lower): 2^-25, 0.5 ln 2, 1.5 ln 2; and every x where the reduction's k steps, 2|x| at
        // (k + 1/2) ln 2, among them the steps into 23 and 57 where the reconstruction changes.
        std::vector<uint32_t> boundaries { 0x00000000u, 0x00000001u, 0x00800000u, 0x24000000u, 0x3f800000u, 0x41b00000u,
                                           0x7f7fffffu, 0x33000000u - 0x00800000u, 0x3eb17218u - 0x00800000u,
                                           0x3f851592u - 0x00800000u };
        for (int k = -4; k <= 64; ++k)
            boundaries.push_back (bitsOf ((float) ((k + 0.5) * 0.69314718055994530942 / 2.0)) & 0x7fffffffu);
        return torvelin::test::floatsAround (boundaries, 2048);
    }

    std::vector<float> seededValues()
    {
        std::mt19937 rng (20261228);
        std::uniform_int_distribution<uint32_t> anyPattern;
        std::uniform_real_distribution<float> drive (-24.0f, 24.0f), gentle (-1.5f, 1.5f);
        std::vector<float> values;
        for (int i = 0; i < 1 << 21; ++i)
        {
            values.push_back (floatOf (anyPattern (rng)));
            values.push_back (drive (rng));
            values.push_back (gentle (rng));
        }
        return values;
    }

    std::vector<float> specialValues()
    {
        return { 0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN, floatOf (0x7fc01234u), floatOf (0xff812345u), floatOf (0x7f800001u),
                 floatOf (1u), floatOf (0x807fffffu), 3.4028235e38f, -3.4028235e38f, 1.0f, -1.0f, 22.0f, -22.0f };
    }

    // The batch (AVX2 where the processor has it) and the four-lane single value against `expected`.
    void expectSameBits (const std::vector<float>& in, float (*expected) (float))
    {
        std::vector<float> out (in.size());
        tanhMany (in.data(), out.data(), (int) in.size());
        int reported = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const uint32_t want = bitsOf (expected (in[i]));
            if ((bitsOf (out[i]) != want || bitsOf (tanhOne (in[i])) != want) && reported++ < 10)
                ADD_FAILURE() << std::hex << "x = 0x" << bitsOf (in[i]) << ": batch 0x" << bitsOf (out[i]) << ", single 0x"
                              << bitsOf (tanhOne (in[i])) << ", expected 0x" << want;
        }
        EXPECT_EQ (reported, 0);
    }

    float libraryTanh (float x) { return std::tanh (x); }
} // namespace

#if defined (__GLIBC__)
TEST (LaneTanh, GivesTheLibrarysBitsOnASeededSampleOfAllFloats)
{
    expectSameBits (seededValues(), libraryTanh);
}

TEST (LaneTanh, GivesTheLibrarysBitsAroundEveryBranchBoundary)
{
    expectSameBits (boundaryValues(), libraryTanh);
}

TEST (LaneTanh, GivesTheLibrarysBitsOnSpecialValues)
{
    expectSameBits (specialValues(), libraryTanh);
}
#endif

TEST (LaneTanh, StaysWithinThreeUlpsOfTheExactTanh)
{
    // Holds whatever C runtime the build has (another platform's tanhf is not the reference);
    // fdlibm's float tanh errs by a little over two ulps at worst.
    auto values = seededValues();
    auto more = boundaryValues();
    values.insert (values.end(), more.begin(), more.end());
    std::vector<float> out (values.size());
    tanhMany (values.data(), out.data(), (int) values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (! std::isfinite (values[i]))
            continue;
        const double exact = std::tanh ((double) values[i]);
        const double ulp = std::ldexp (1.0, std::ilogb (std::max (std::abs (exact), 1.0e-38)) - 23);
        ASSERT_LE (std::abs (out[i] - exact), 3.0 * ulp) << values[i];
    }
    EXPECT_EQ (tanhOne (INFINITY), 1.0f);
    EXPECT_EQ (tanhOne (-INFINITY), -1.0f);
    EXPECT_TRUE (std::isnan (tanhOne (NAN)));
    EXPECT_EQ (bitsOf (tanhOne (-0.0f)), 0x80000000u);
}

TEST (LaneTanh, EveryLengthAndInPlaceGiveTheSingleValues)
{
    // Tails shorter than a lane group, and a batch written over its own input.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> drive (-6.0f, 6.0f);
    for (int n = 0; n <= 41; ++n)
    {
        std::vector<float> in ((size_t) n + 1), out ((size_t) n + 1, 123.0f);
        for (auto& v : in)
            v = drive (rng);
        tanhMany (in.data(), out.data(), n);
        EXPECT_EQ (out[(size_t) n], 123.0f) << "wrote past " << n;
        auto inPlace = in;
        tanhMany (inPlace.data(), inPlace.data(), n);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (bitsOf (out[(size_t) i]), bitsOf (tanhOne (in[(size_t) i]))) << n << " " << i;
            EXPECT_EQ (bitsOf (inPlace[(size_t) i]), bitsOf (out[(size_t) i])) << n << " " << i;
        }
        EXPECT_EQ (inPlace[(size_t) n], in[(size_t) n]);
    }
}

// TAPE's wow sines a run at once: mix::curves::sinTurns's bits, every length, in place, over
// phases across the turn, at the fold points (+-0.25, +-0.5) and beyond a turn.
TEST (LaneSines, GiveTheFastSinesBitsForEveryLength)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> phase (-3.0, 3.0);
    std::vector<double> u;
    for (double edge : { 0.0, 0.25, -0.25, 0.5, -0.5, 1.0 })
        for (int d = -3; d <= 3; ++d)
            u.push_back (std::nextafter (edge, edge + d) + d * 1.0e-17);
    while (u.size() < 100003)
        u.push_back (phase (rng));
    for (int n : { 0, 1, 2, 3, 4, 5, 7, 8, 9, 192, (int) u.size() })
    {
        std::vector<double> out ((size_t) n + 1, 9.0);
        torvelin::lanesines::sinTurnsMany (u.data(), out.data(), n);
        EXPECT_EQ (out[(size_t) n], 9.0) << "wrote past " << n;
        auto inPlace = std::vector<double> (u.begin(), u.begin() + n);
        torvelin::lanesines::sinTurnsMany (inPlace.data(), inPlace.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const double want = torvelin::mix::curves::sinTurns (u[(size_t) i]);
            ASSERT_EQ (std::memcmp (&out[(size_t) i], &want, sizeof want), 0) << n << " " << i << " " << u[(size_t) i];
            ASSERT_EQ (std::memcmp (&inPlace[(size_t) i], &want, sizeof want), 0) << n << " " << i;
        }
    }
}
