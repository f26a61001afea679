#include "dsp/SpectrumFifo.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

// The scope's and the EQ graph's ring holds (left + right) x 0.5 of every sample pushed, to the
// bit, whatever the lengths of the pushes and wherever they wrap; NaN, infinities, signed zeros and
// denormals included.
TEST (SpectrumFifoPush, HoldsEveryHalfSumToTheBitAcrossLengthsAndTheWrap)
{
    constexpr int total = 3 * torvelin::SpectrumFifo::size + 517;
    auto input = torvelin::test::noiseBuffer (2, total, 29, 0.9f);
    // The odd values among the samples the ring still holds at the end.
    float* l = input.getWritePointer (0);
    float* r = input.getWritePointer (1);
    const int odd = total - 300;
    l[odd + 5] = std::numeric_limits<float>::quiet_NaN();
    r[odd + 17] = -std::numeric_limits<float>::infinity();
    l[odd + 40] = -0.0f;
    r[odd + 40] = -0.0f;
    l[odd + 63] = 1.0e-40f;
    r[odd + 64] = std::numeric_limits<float>::max();
    l[odd + 64] = std::numeric_limits<float>::max();

    auto fifo = std::make_unique<torvelin::SpectrumFifo>();
    int written = 0;
    for (int k = 0; written < total; ++k)
    {
        // Every length from 0 to 40, then a long one now and then, so the pushes start at every
        // offset and straddle the ring's end.
        const int length = std::min (total - written, k % 7 == 6 ? 4099 : k % 41);
        fifo->push (l + written, r + written, length);
        written += length;
        ASSERT_EQ (fifo->writeIndex, written % torvelin::SpectrumFifo::size);
    }
    EXPECT_EQ (fifo->sampleCount.load(), total);

    for (int back = 1; back <= torvelin::SpectrumFifo::size; ++back)
    {
        const int i = total - back;
        const float expected = (l[i] + r[i]) * 0.5f;
        const float held = fifo->samples[(size_t) ((fifo->writeIndex - back) & (torvelin::SpectrumFifo::size - 1))];
        ASSERT_EQ (std::memcmp (&expected, &held, sizeof (float)), 0) << "sample " << i;
    }
}
