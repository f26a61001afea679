#include "dsp/CubeFxEngine.h"
#include "dsp/CubeFxStages.h"
#include "support/FloatPatterns.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The cube FX low path runs the PRESSURE compressor over a chunk of both channels at once; it
// must give processSample's bits sample for sample (the low path runs on into float filters that
// would turn any change into a new noise floor), for every chunk length and through settings
// changes, with the envelope left where processSample leaves it.

namespace
{
    using torvelin::test::bitsOf;

    void setUp (torvelin::PressureCompressor& c, int step)
    {
        c.setRatio (1.5f + 3.0f * (float) step);
        c.setThreshold (-8.0f - 6.0f * (float) step);
    }
} // namespace

TEST (PressureCompressorStereo, GivesProcessSamplesBitsForEveryChunkLength)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (int chunk : { 1, 7, 37, 64, 65, 500, 512, 4096 })
        {
            torvelin::PressureCompressor single, stereo;
            for (auto* c : { &single, &stereo })
            {
                c->prepare (sr);
                c->setAttack (2.0f);
                c->setRelease (90.0f);
            }
            const int total = 12000;
            auto input = torvelin::test::noiseBuffer (2, total, 5, 2.5f);
            // Swells far above the thresholds, silence, zeros of both signs, a denormal, a huge
            // value, and near the end a NaN (which stays in its envelope), so both ballistics and
            // both gain branches run.
            for (int i = 0; i < total; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    input.setSample (ch, i, input.getSample (ch, i) * (float) ((i + 900 * ch) % 5000) / 1500.0f);
            for (int i = 6000; i < 6300; ++i)
                input.setSample (i % 2, i, 0.0f);
            const float odd[] { -0.0f, 0.0f, 1.0e-40f, 3.0e38f, -7.0f };
            for (int k = 0; k < 5; ++k)
                input.setSample (k % 2, 7000 + 13 * k, odd[k]);
            input.setSample (1, total - 40, std::nanf (""));

            std::vector<float> left (input.getReadPointer (0), input.getReadPointer (0) + total);
            std::vector<float> right (input.getReadPointer (1), input.getReadPointer (1) + total);
            for (int start = 0, step = 0; start < total; start += chunk, ++step)
            {
                const int n = std::min (chunk, total - start);
                if (step % 5 == 0)
                    for (auto* c : { &single, &stereo })
                        setUp (*c, (step / 5) % 4);
                stereo.processStereo (left.data() + start, right.data() + start, n);
                for (int i = start; i < start + n; ++i)
                {
                    const float wantLeft = single.processSample (0, input.getSample (0, i));
                    const float wantRight = single.processSample (1, input.getSample (1, i));
                    ASSERT_EQ (bitsOf (left[(size_t) i]), bitsOf (wantLeft)) << sr << " " << chunk << " sample " << i;
                    ASSERT_EQ (bitsOf (right[(size_t) i]), bitsOf (wantRight)) << sr << " " << chunk << " sample " << i;
                }
            }
            // The envelopes carry on alike.
            EXPECT_EQ (bitsOf (single.follow (0, 0.5f)), bitsOf (stereo.follow (0, 0.5f)));
            EXPECT_EQ (bitsOf (single.follow (1, 0.5f)), bitsOf (stereo.follow (1, 0.5f)));
        }
}

#if TORVELIN_CUBE_STAGES_SSE2
// The crusher takes its rounding for both channels in lanes: the scalar rounding's bits for every
// value (checked over all 2^32 patterns once; here a stride through them, the halves of the
// crusher's range and the edges).
TEST (CubeFxCrusherLanes, RoundAsTheScalarCrusherDoes)
{
    auto check = [] (float x0, float x1, float x2, float x3)
    {
        alignas (16) float out[4];
        _mm_store_ps (out, torvelin::cubefx::roundHalfAwayLanes (_mm_setr_ps (x0, x1, x2, x3)));
        const float in[4] { x0, x1, x2, x3 };
        for (int l = 0; l < 4; ++l)
            if (bitsOf (out[l]) != bitsOf (torvelin::cubefx::roundHalfAway (in[l])))
            {
                ADD_FAILURE() << std::hexfloat << in[l] << " lane " << l << ": " << out[l];
                return false;
            }
        return true;
    };
    const float edges[] { 0.0f, -0.0f, 0.5f, -0.5f, 0.49999997f, -0.49999997f, 1.5f, -2.5f, 8388607.5f, -8388607.5f, 8388608.0f,
                          -8388608.0f, 16777217.0f, 1.0e-45f, -1.0e-45f, 3.4028235e38f, -INFINITY, INFINITY, NAN, -NAN };
    for (size_t i = 0; i + 3 < sizeof (edges) / sizeof (float); ++i)
        ASSERT_TRUE (check (edges[i], edges[i + 1], edges[i + 2], edges[i + 3]));
    for (uint64_t b = 0; b <= 0xffffffffull; b += 4 * 61)
        ASSERT_TRUE (check (torvelin::test::floatOf ((uint32_t) b), torvelin::test::floatOf ((uint32_t) (b + 61)),
                            torvelin::test::floatOf ((uint32_t) (b + 122)), torvelin::test::floatOf ((uint32_t) (b + 183))));
    for (int k = -70000; k <= 70000; ++k)
        ASSERT_TRUE (check (k * 0.5f, k * 0.5f + 0.25f, std::nextafter (k * 0.5f, 1.0e9f), std::nextafter (k * 0.5f, -1.0e9f)));
}
#endif
