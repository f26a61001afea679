#include "dsp/LaneSin.h"
#include "support/FloatPatterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// FOLD's sines run into the PRESSURE drive and on into float filters that turn any last-place
// change into a new rounding noise floor, so the batch sine must give the C library's sinf to the
// bit. It was checked against glibc's over every one of the 2^32 floats (also with denormals
// flushed, and built with and without contraction into fused steps); here a dense seeded sample,
// every float near each limit of the algorithm's branches and each quadrant's edge, and the
// special values.

namespace
{
    using torvelin::lanesin::sinMany;

    using torvelin::test::bitsOf;
    using torvelin::test::floatOf;

    std::vector<float> boundaryValues()
    {
        // The branches' limits (2^-12, where the argument is returned; 120, where the long
        // reduction starts) and every edge between quadrants up to it, (k + 1/2) pi/2, where the
        // reduction's quadrant steps and the rest is largest.
        std::vector<uint32_t> boundaries { 0x00000000u, 0x00800000u, 0x39800000u, 0x3f400000u, 0x42f00000u, 0x7f7fffffu };
        for (int k = 0; k <= 77; ++k)
            boundaries.push_back (bitsOf ((float) ((k + 0.5) * 1.57079632679489661923)));
        return torvelin::test::floatsAround (boundaries, 2048);
    }

    std::vector<float> seededValues()
    {
        std::mt19937 rng (20261228);
        std::uniform_int_distribution<uint32_t> anyPattern;
        std::uniform_real_distribution<float> wide (-130.0f, 130.0f), gentle (-2.0f, 2.0f);
        std::vector<float> values;
        for (int i = 0; i < 1 << 21; ++i)
        {
            values.push_back (floatOf (anyPattern (rng)));
            values.push_back (wide (rng));
            values.push_back (gentle (rng));
        }
        return values;
    }

    std::vector<float> specialValues()
    {
        // Among them the few arguments whose sine glibc's build without fused steps rounds the
        // other way (a fault that fused the wrong steps, or none, shows there).
        return { 0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN, floatOf (0x7fc01234u), floatOf (0xff812345u), floatOf (0x7f800001u),
                 floatOf (1u), floatOf (0x807fffffu), 3.4028235e38f, -3.4028235e38f, 1.0f, -1.0f, 120.0f, -120.0f,
                 0x1.ab6152p+5f, 0x1.46b80ep+6f, 0x1.46ba88p+6f, 0x1.52e6cp+6f, 0x1.9eb0a8p+6f, 0x1.d0f4aap+6f, -0x1.ab6152p+5f,
                 -0x1.46b80ep+6f, -0x1.46ba88p+6f, -0x1.52e6cp+6f, -0x1.9eb0a8p+6f, -0x1.d0f4aap+6f };
    }

    void expectLibraryBits (const std::vector<float>& in)
    {
        std::vector<float> out (in.size());
        sinMany (in.data(), out.data(), (int) in.size());
        int reported = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const uint32_t want = bitsOf (std::sin (in[i]));
            if (bitsOf (out[i]) != want && reported++ < 10)
                ADD_FAILURE() << std::hex << "x = 0x" << bitsOf (in[i]) << ": batch 0x" << bitsOf (out[i]) << ", library 0x" << want;
        }
        EXPECT_EQ (reported, 0);
    }
} // namespace

#if defined (__GLIBC__) && defined (__x86_64__)
TEST (LaneSin, RunsTheLanesWhereTheProcessorHasThem)
{
    // The load-time check against the library must pass on glibc (else FOLD quietly pays the
    // library's price again).
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") == 0 || __builtin_cpu_supports ("fma") == 0)
        GTEST_SKIP() << "no AVX2 and FMA";
    EXPECT_TRUE (torvelin::lanesin::lanesInUse());
}
#endif

TEST (LaneSin, GivesTheLibrarysBitsOnASeededSampleOfAllFloats)
{
    expectLibraryBits (seededValues());
}

TEST (LaneSin, GivesTheLibrarysBitsAroundEveryBranchLimitAndQuadrantEdge)
{
    expectLibraryBits (boundaryValues());
}

TEST (LaneSin, GivesTheLibrarysBitsOnSpecialValues)
{
    expectLibraryBits (specialValues());
}

TEST (LaneSin, StaysWithinOneUlpOfTheExactSine)
{
    auto values = seededValues();
    auto more = boundaryValues();
    values.insert (values.end(), more.begin(), more.end());
    std::vector<float> out (values.size());
    sinMany (values.data(), out.data(), (int) values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (! std::isfinite (values[i]))
        {
            ASSERT_TRUE (std::isnan (out[i])) << values[i];
            continue;
        }
        const double exact = std::sin ((double) values[i]);
        const double ulp = std::ldexp (1.0, std::ilogb (std::max (std::abs (exact), 1.0e-38)) - 23);
        ASSERT_LE (std::abs (out[i] - exact), ulp) << values[i];
    }
}

TEST (LaneSin, EveryLengthAndInPlaceGiveTheSingleValues)
{
    // Tails shorter than a lane group, a batch written over its own input, and arguments past the
    // lanes' range (the library's) among the lanes'.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> wide (-200.0f, 200.0f);
    for (int n = 0; n <= 41; ++n)
    {
        std::vector<float> in ((size_t) n + 1), out ((size_t) n + 1, 123.0f);
        for (auto& v : in)
            v = wide (rng);
        sinMany (in.data(), out.data(), n);
        EXPECT_EQ (out[(size_t) n], 123.0f) << "wrote past " << n;
        auto inPlace = in;
        sinMany (inPlace.data(), inPlace.data(), n);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (bitsOf (out[(size_t) i]), bitsOf (std::sin (in[(size_t) i]))) << n << " " << i << " " << in[(size_t) i];
            EXPECT_EQ (bitsOf (inPlace[(size_t) i]), bitsOf (out[(size_t) i])) << n << " " << i;
        }
        EXPECT_EQ (inPlace[(size_t) n], in[(size_t) n]);
    }
}
