#include "dsp/TransposeShifter.h"
#include "support/AllocationGuard.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using torvelin::TransposeShifter;

namespace
{
    juce::AudioBuffer<float> sineBuffer (int channels, int numSamples, double hz, double sr, float amp = 0.5f)
    {
        juce::AudioBuffer<float> b (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sr));
        return b;
    }

    juce::AudioBuffer<float> noiseBuffer (int channels, int numSamples, juce::int64 seed)
    {
        juce::Random r (seed);
        juce::AudioBuffer<float> b (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, r.nextFloat() - 0.5f);
        return b;
    }

    // Feeds the buffer through the shifter in chunks of the given length, as the processor does.
    void processInChunks (TransposeShifter& s, juce::AudioBuffer<float>& b, int chunk, int semitones)
    {
        for (int start = 0; start < b.getNumSamples(); start += chunk)
        {
            const int n = juce::jmin (chunk, b.getNumSamples() - start);
            juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), start, n);
            s.process (view, n, semitones);
        }
    }

    // Frequency of the strongest spectral peak of channel 0 from sample `start` on (Hann window,
    // parabolic interpolation between bins).
    double peakFrequency (const juce::AudioBuffer<float>& b, int start, double sr, double* magnitudeAt = nullptr, double atHz = 0.0)
    {
        constexpr int order = 14;
        constexpr int size = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> data (2 * size, 0.0f);
        for (int i = 0; i < size; ++i)
        {
            const float w = 0.5f - 0.5f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * i / (size - 1));
            data[(size_t) i] = b.getSample (0, start + i) * w;
        }
        fft.performFrequencyOnlyForwardTransform (data.data());

        int peak = 1;
        for (int k = 1; k < size / 2 - 1; ++k)
            if (data[(size_t) k] > data[(size_t) peak])
                peak = k;

        const double a = data[(size_t) peak - 1], m = data[(size_t) peak], c = data[(size_t) peak + 1];
        const double offset = 0.5 * (a - c) / (a - 2.0 * m + c);

        if (magnitudeAt != nullptr)
            *magnitudeAt = data[(size_t) juce::roundToInt (atHz * size / sr)] / m;

        return (peak + offset) * sr / size;
    }
}

TEST (TransposeShifter, PreparationSizesFollowTheRate)
{
    struct Case { double sr; double window; int ring; float step; };
    const Case cases[] = {
        { 44100.0, 3087.0, 8192, (float) (1.0 / 1323.0) },
        { 48000.0, 3360.0, 8192, (float) (1.0 / 1440.0) },
        { 88200.0, 6174.0, 16384, (float) (1.0 / 2646.0) },
        { 96000.0, 6720.0, 16384, (float) (1.0 / 2880.0) },
    };

    for (const auto& c : cases)
    {
        TransposeShifter s;
        s.prepare (c.sr);
        EXPECT_NEAR (s.getWindowLength(), c.window, 1e-9) << c.sr;
        EXPECT_EQ (s.getRingSize(), c.ring) << c.sr;
        EXPECT_FLOAT_EQ (s.getWetStep(), c.step) << c.sr;
        // The longest tap delay fits with room to spare.
        EXPECT_GE (s.getRingSize(), 16 + 0.14 * c.sr);
    }
}

TEST (TransposeShifter, NoShiftLeavesTheBufferBitExactAndKeepsItsClearedState)
{
    TransposeShifter s;
    s.prepare (48000.0);

    auto in = noiseBuffer (2, 4000, 7);
    auto out = in;
    processInChunks (s, out, 512, 0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));

    juce::AudioBuffer<float> silent (2, 256);
    silent.clear();
    s.process (silent, 256, 0);
    EXPECT_TRUE (silent.hasBeenCleared());

    // A shift writes into the buffer, so the buffer is no longer marked clear.
    s.process (silent, 256, 3);
    EXPECT_FALSE (silent.hasBeenCleared());
}

// Within one tap's sweep a sine comes out at exactly f * ratio. Where the windows hand over from one
// tap to the next (four times per sweep) the neighbouring tap reads the input a quarter window
// (17.5 ms) further back, which slips the phase by the fraction q = f * 0.0175 lacks to a whole
// cycle. A steady sine therefore settles on f * ratio + slip * handover rate, at most half the
// handover rate (28.6 Hz for an octave up) from the target, and exactly on it when q is whole.
TEST (TransposeShifter, ShiftsASteadySineToTheTargetPitch)
{
    struct Case { int semitones; double hz; double sr; };
    const Case cases[] = {
        { 12, 440.0, 44100.0 }, { 12, 440.0, 48000.0 }, { -12, 440.0, 44100.0 }, { 7, 440.0, 48000.0 },
        { -7, 440.0, 48000.0 }, { 1, 440.0, 44100.0 }, { 12, 300.0, 44100.0 },
        { 12, 8.0 / 0.0175, 44100.0 }, { -12, 8.0 / 0.0175, 48000.0 }, // whole q: no slip at all
    };

    for (const auto& c : cases)
    {
        TransposeShifter s;
        s.prepare (c.sr);
        auto b = sineBuffer (2, (int) (c.sr * 0.5) + 16384, c.hz, c.sr);
        processInChunks (s, b, 512, c.semitones);

        const double ratio = std::pow (2.0, c.semitones / 12.0);
        const double target = c.hz * ratio;
        const double handoverRate = 4.0 * (ratio - 1.0) / 0.07;
        const double q = c.hz * 0.0175;
        const double slip = std::round (q) - q;

        double dryShare = 1.0;
        const double got = peakFrequency (b, (int) (c.sr * 0.5), c.sr, &dryShare, c.hz);
        EXPECT_NEAR (got, target + slip * handoverRate, 1.0) << c.semitones << " semitones on " << c.hz << " Hz at " << c.sr;
        EXPECT_LE (std::abs (got - target), 0.5 * std::abs (handoverRate) + 1.0);
        // At full wet nothing of the input pitch is left.
        EXPECT_LT (dryShare, 0.02) << c.semitones << " semitones on " << c.hz << " Hz";
    }
}

TEST (TransposeShifter, OctaveUpOf440ByZeroCrossings)
{
    const double sr = 44100.0;
    TransposeShifter s;
    s.prepare (sr);
    auto b = sineBuffer (1, (int) sr * 3, 440.0, sr);
    processInChunks (s, b, 512, 12);

    int first = -1, last = -1, count = 0;
    for (int i = (int) sr / 2; i < b.getNumSamples() - 1; ++i)
    {
        if (b.getSample (0, i) <= 0.0f && b.getSample (0, i + 1) > 0.0f)
        {
            if (first < 0)
                first = i;
            else
                ++count;
            last = i;
        }
    }

    // 880 Hz within the handover slip (0.3 cycle per quarter sweep: 897.1 Hz), a third of a
    // semitone; the input's 440 Hz and the next semitone (932 Hz) are far off.
    const double hz = count * sr / (last - first);
    EXPECT_NEAR (hz, 880.0 + 0.3 * 4.0 / 0.07, 0.5);
    EXPECT_LT (std::abs (12.0 * std::log2 (hz / 880.0)), 0.5);
}

TEST (TransposeShifter, OctaveUpHasNoGaps)
{
    // The four windows always sum to 2, so a steady sine shifted up stays at a steady level: no
    // 10 ms stretch after the fade-in drops far below the sine's own level.
    const double sr = 44100.0;
    TransposeShifter s;
    s.prepare (sr);
    auto b = sineBuffer (1, 44100, 440.0, sr, 0.5f);
    processInChunks (s, b, 512, 12);

    const int win = 441;
    for (int start = 4410; start + win <= b.getNumSamples(); start += win)
        EXPECT_GT (b.getRMSLevel (0, start, win), 0.5 * 0.7071 * 0.5) << start;
}

TEST (TransposeShifter, DcAtFullWetComesOutAt1Point633)
{
    TransposeShifter s;
    s.prepare (44100.0);
    juce::AudioBuffer<float> b (2, 22050);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, b.getNumSamples());
    processInChunks (s, b, 441, 5);

    EXPECT_FLOAT_EQ (s.getWet(), 1.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 8820; i < b.getNumSamples(); i += 37)
            ASSERT_NEAR (b.getSample (ch, i), 2.0f * 0.8165f, 1e-5f) << i;
}

TEST (TransposeShifter, ReturnToZeroFadesOutWithin30msAndIsDryAfterwards)
{
    const double sr = 48000.0;
    TransposeShifter s;
    s.prepare (sr);

    auto warm = sineBuffer (2, 9600, 300.0, sr);
    processInChunks (s, warm, 480, 5);
    ASSERT_FLOAT_EQ (s.getWet(), 1.0f);

    // A change between two shifts takes effect without a new fade.
    auto more = sineBuffer (2, 480, 300.0, sr);
    s.process (more, 480, 7);
    EXPECT_FLOAT_EQ (s.getWet(), 1.0f);

    auto in = noiseBuffer (2, 4800, 11);
    auto out = in;
    processInChunks (s, out, 480, 0);

    const int fade = 1440; // 30 ms
    EXPECT_NE (out.getSample (0, 10), in.getSample (0, 10));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = fade + 2; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << i;
    EXPECT_TRUE (s.isIdle());
}

TEST (TransposeShifter, ChunkLengthsDoNotChangeTheOutput)
{
    TransposeShifter a, b;
    a.prepare (44100.0);
    b.prepare (44100.0);

    auto in = noiseBuffer (2, 20000, 3);
    auto whole = in;
    a.process (whole, whole.getNumSamples(), -5);

    auto pieces = in;
    const int lengths[] = { 1, 17, 512, 100, 3000, 33, 4096 };
    int start = 0, k = 0;
    while (start < pieces.getNumSamples())
    {
        const int n = juce::jmin (lengths[k++ % 7], pieces.getNumSamples() - start);
        juce::AudioBuffer<float> view (pieces.getArrayOfWritePointers(), 2, start, n);
        b.process (view, n, -5);
        start += n;
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (pieces.getSample (ch, i), whole.getSample (ch, i)) << ch << " " << i;
}

TEST (TransposeShifter, MonoBufferShiftsChannelZeroAsTheLeftOfAPair)
{
    TransposeShifter mono, stereo;
    mono.prepare (48000.0);
    stereo.prepare (48000.0);

    auto pair = noiseBuffer (2, 12000, 5);
    juce::AudioBuffer<float> single (1, pair.getNumSamples());
    single.copyFrom (0, 0, pair, 0, 0, pair.getNumSamples());

    processInChunks (stereo, pair, 512, 4);
    processInChunks (mono, single, 512, 4);

    for (int i = 0; i < single.getNumSamples(); ++i)
        ASSERT_EQ (single.getSample (0, i), pair.getSample (0, i)) << i;
}

TEST (TransposeShifter, PrepareReturnsToIdleWithSilentLines)
{
    TransposeShifter s;
    s.prepare (48000.0);
    auto loud = noiseBuffer (2, 9600, 9);
    processInChunks (s, loud, 512, -3);
    ASSERT_FALSE (s.isIdle());

    s.prepare (48000.0);
    EXPECT_TRUE (s.isIdle());
    auto in = noiseBuffer (2, 2048, 10);
    auto out = in;
    s.process (out, 2048, 0);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (out.getSample (1, i), in.getSample (1, i));

    // Every tap delay is at least one sample, so the very first shifted sample reads only the
    // silence left by prepare: it is the input scaled down by the first step of the fade.
    TransposeShifter fresh;
    fresh.prepare (48000.0);
    juce::AudioBuffer<float> one (1, 1);
    one.setSample (0, 0, 1.0f);
    fresh.process (one, 1, 12);
    EXPECT_NEAR (one.getSample (0, 0), 1.0f - fresh.getWetStep(), 1e-6f);
}

TEST (TransposeShifter, ProcessDoesNotAllocate)
{
    TransposeShifter s;
    s.prepare (48000.0);
    auto b = noiseBuffer (2, 512, 1);

    torvelin::test::AllocationGuard guard;
    s.process (b, 512, 0);
    s.process (b, 512, 7);
    s.process (b, 512, -7);
    s.process (b, 512, 0);
    EXPECT_TRUE (guard.clean());
}
