#include "dsp/TransposeShifter.h"
#include "support/AllocationGuard.h"
#include "support/PitchMeasure.h"
#include "support/TestSignals.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using torvelin::TransposeShifter;
using torvelin::test::noiseBuffer;
using torvelin::test::sineBuffer;

namespace
{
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
        { 44100.0, 1323.0, 4096, (float) (1.0 / 1323.0) },
        { 48000.0, 1440.0, 4096, (float) (1.0 / 1440.0) },
        { 88200.0, 2646.0, 8192, (float) (1.0 / 2646.0) },
        { 96000.0, 2880.0, 8192, (float) (1.0 / 2880.0) },
    };

    for (const auto& c : cases)
    {
        TransposeShifter s;
        s.prepare (c.sr);
        EXPECT_NEAR (s.getWindowLength(), c.window, 1e-9) << c.sr;
        EXPECT_EQ (s.getRingSize(), c.ring) << c.sr;
        EXPECT_FLOAT_EQ (s.getWetStep(), c.step) << c.sr;
        // The longest grain delay (30 ms grain, 15 ms alignment) and the 10 ms stretch the
        // alignment compares fit with room to spare.
        EXPECT_GE (s.getRingSize(), 16 + 0.055 * c.sr);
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

// Every shift of the knob lands on its pitch at the input's level whatever the input frequency: the
// grains hand over in phase, so no input frequency is detuned or cancelled by the hand-overs (fixed
// taps slipped by f x their spacing: +12 on 440 Hz gave 897 Hz, 200 Hz vanished). One rate per
// test so the three run side by side.
class TransposeShifterGrid : public ::testing::TestWithParam<double> {};

TEST_P (TransposeShifterGrid, EveryShiftOfEveryInputLandsOnPitchAtFullLevel)
{
    const double sr = GetParam();
    const int settle = (int) (0.1 * sr);
    torvelin::test::ToneMeter meter (torvelin::test::gridMeterOrder (sr));
    const int length = settle + meter.getSize();
    const auto& inputs = torvelin::test::gridInputsHz;

    // Both the processor's transpose (one fixed latency for every amount) and HARMONY's voices.
    for (bool fixedLatency : { false, true })
    {
        torvelin::test::GridTally tally;
        for (int semitones = -12; semitones <= 12; ++semitones)
        {
            for (const double hz : inputs)
            {
                TransposeShifter s;
                s.prepare (sr, fixedLatency);
                auto b = sineBuffer (1, length, hz, sr, 0.5f);
                processInChunks (s, b, 512, semitones);

                const auto r = meter.measure (b.getReadPointer (0, settle), sr);
                tally.add (semitones, hz, hz * std::pow (2.0, semitones / 12.0), r, 0.5 / std::sqrt (2.0));
            }
        }
        tally.expectWithin (1.0, 1.0, -30.0, "transpose at " + juce::String (sr).toStdString() + (fixedLatency ? ", fixed latency" : ""));
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, TransposeShifterGrid, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (TransposeShifter, OctaveUpOf440ByZeroCrossings)
{
    const double sr = 44100.0;
    TransposeShifter s;
    s.prepare (sr);
    auto b = sineBuffer (1, (int) sr * 3, 440.0, sr, 0.5f);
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

    // 880 Hz, not the 897 Hz that unaligned hand-overs gave.
    const double hz = count * sr / (last - first);
    EXPECT_NEAR (hz, 880.0, 0.3);
}

// A sung-like note: a band-limited sawtooth whose pitch swings 50 cents either way at 5.5 Hz.
// Shifted a fifth up or down it keeps the swing: the frame-by-frame pitch track of the output moves
// as far as the input's does (the same analysis on both, so its own smoothing cancels out).
TEST (TransposeShifter, AVibratoKeepsItsDepth)
{
    const double sr = 44100.0, f0 = 220.0, rate = 5.5, depthCents = 50.0;
    const int length = 3 * (int) sr;

    juce::AudioBuffer<float> in (1, length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double hz = f0 * std::pow (2.0, depthCents / 1200.0 * std::sin (2.0 * juce::MathConstants<double>::pi * rate * i / sr));
        phase += hz / sr;
        double v = 0.0;
        for (int h = 1; h * hz < 0.45 * sr && h <= 30; ++h)
            v += std::sin (2.0 * juce::MathConstants<double>::pi * h * phase) / h;
        in.setSample (0, i, (float) (0.3 * v));
    }

    // RMS deviation in cents of the pitch track near `hz` over 0.5 .. 2.5 s: the fundamental is
    // isolated by two band-passes and each of its periods timed between rising zero crossings, so
    // the track follows the pitch cycle by cycle with next to no smoothing.
    auto swing = [&] (const juce::AudioBuffer<float>& b, double hz)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / sr, alpha = std::sin (w) / (2.0 * 1.5);
        const double b0 = alpha / (1.0 + alpha), a1 = -2.0 * std::cos (w) / (1.0 + alpha), a2 = (1.0 - alpha) / (1.0 + alpha);
        std::vector<double> y ((size_t) b.getNumSamples());
        double x1[2] {}, x2[2] {}, y1[2] {}, y2[2] {};
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            double v = b.getSample (0, i);
            for (int st = 0; st < 2; ++st)
            {
                const double o = b0 * v - b0 * x2[st] - a1 * y1[st] - a2 * y2[st];
                x2[st] = x1[st];
                x1[st] = v;
                y2[st] = y1[st];
                y1[st] = o;
                v = o;
            }
            y[(size_t) i] = v;
        }

        std::vector<double> track;
        double last = -1.0;
        for (int i = (int) (0.5 * sr); i < (int) (2.5 * sr); ++i)
        {
            if (y[(size_t) i - 1] < 0.0 && y[(size_t) i] >= 0.0)
            {
                const double at = i - 1 + y[(size_t) i - 1] / (y[(size_t) i - 1] - y[(size_t) i]);
                if (last >= 0.0)
                    track.push_back (std::log2 (sr / (at - last)));
                last = at;
            }
        }
        double mean = 0.0;
        for (double f : track)
            mean += f;
        mean /= (double) track.size();
        double sq = 0.0;
        for (double f : track)
            sq += std::pow (1200.0 * (f - mean), 2.0);
        return std::sqrt (sq / (double) track.size());
    };

    const double inSwing = swing (in, f0);
    ASSERT_GT (inSwing, 0.5 * depthCents / std::sqrt (2.0)); // the analysis sees the swing
    for (bool fixedLatency : { false, true })
        for (int semitones : { 7, -7 })
        {
            TransposeShifter s;
            s.prepare (sr, fixedLatency);
            auto out = in;
            processInChunks (s, out, 512, semitones);
            const double outSwing = swing (out, f0 * std::pow (2.0, semitones / 12.0));
            EXPECT_NEAR (outSwing / inSwing, 1.0, 0.1) << semitones << " semitones, fixed latency " << fixedLatency << ": "
                                                      << outSwing << " cents against " << inSwing;
        }
}

// A jump from an octave down to an octave up: the grains that were reading close behind the write
// position now run towards it and wait there, rather than read ahead into what the line held a
// whole ring ago; and the new shift lands on pitch.
TEST (TransposeShifter, ARisingShiftNeverReadsAheadOfTheInput)
{
    const double sr = 48000.0;
    TransposeShifter s;
    s.prepare (sr);
    auto noise = noiseBuffer (2, (int) sr, 4);
    processInChunks (s, noise, 512, -12);

    // 60 ms of silence: the paths (at most 15 ms + 2 + 30 ms / 2 behind) read silence, while a ring
    // length back (85 ms) the line still holds noise.
    auto gap = torvelin::test::silentBuffer (2, (int) (0.06 * sr));
    processInChunks (s, gap, 512, -12);
    auto silence = torvelin::test::silentBuffer (2, (int) (0.1 * sr));
    processInChunks (s, silence, 512, 12);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < silence.getNumSamples(); ++i)
            ASSERT_EQ (silence.getSample (ch, i), 0.0f) << ch << " " << i;

    torvelin::test::ToneMeter meter (15);
    auto tone = sineBuffer (1, (int) (0.1 * sr) + meter.getSize(), 300.0, sr, 0.5f);
    processInChunks (s, tone, 512, -12);
    auto up = sineBuffer (1, (int) (0.1 * sr) + meter.getSize(), 300.0, sr, 0.5f);
    processInChunks (s, up, 512, 12);
    const auto r = meter.measure (up.getReadPointer (0, (int) (0.1 * sr)), sr);
    EXPECT_NEAR (torvelin::test::centsBetween (r.hz, 600.0), 0.0, 5.0);
    EXPECT_LT (r.rippleDb, 0.5);
}

TEST (TransposeShifter, OctaveUpHasNoGaps)
{
    // The four windows always sum to 2, so a steady sine shifted up stays at a steady level: no
    // 10 ms stretch after the fade-in drops far below the sine's own level.
    const double sr = 44100.0;
    for (bool fixedLatency : { false, true })
    {
        TransposeShifter s;
        s.prepare (sr, fixedLatency);
        auto b = sineBuffer (1, 44100, 440.0, sr, 0.5f);
        processInChunks (s, b, 512, 12);

        const int win = 441;
        for (int start = 4410 + s.getLatencySamples(); start + win <= b.getNumSamples(); start += win)
            EXPECT_GT (b.getRMSLevel (0, start, win), 0.5 * 0.7071 * 0.5) << start << " " << fixedLatency;
    }
}

// In-phase grains whose windows sum to 2, scaled by a half: a steady input comes out at its own
// level (the old 0.8165 scaling suited taps that add up out of phase, and made DC 1.633).
TEST (TransposeShifter, DcAtFullWetComesOutAtItsOwnLevel)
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
            ASSERT_NEAR (b.getSample (ch, i), 1.0f, 1e-5f) << i;
}

TEST (TransposeShifter, ReturnToZeroFadesOutWithin30msAndIsDryAfterwards)
{
    for (bool fixedLatency : { false, true })
    {
        const double sr = 48000.0;
        TransposeShifter s;
        s.prepare (sr, fixedLatency);

        auto warm = sineBuffer (2, 9600, 300.0, sr, 0.5f);
        processInChunks (s, warm, 480, 5);
        ASSERT_FLOAT_EQ (s.getWet(), 1.0f);

        // A change between two shifts takes effect without a new fade.
        auto more = sineBuffer (2, 480, 300.0, sr, 0.5f);
        s.process (more, 480, 7);
        EXPECT_FLOAT_EQ (s.getWet(), 1.0f);

        auto in = noiseBuffer (2, 4800, 11);
        auto out = in;
        processInChunks (s, out, 480, 0);

        const int fade = 1440; // 30 ms
        EXPECT_NE (out.getSample (0, 10), in.getSample (0, 10));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = fade + 2; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << i << " " << fixedLatency;
        EXPECT_TRUE (s.isIdle());
    }
}

// The processor's transpose: one latency at every rate, a 30 ms grain and two samples, with the
// lines long enough for grains that all start at least that far back; HARMONY's voices have none.
TEST (TransposeShifter, FixedLatencyIsAGrainAndTwoSamples)
{
    struct Case { double sr; int latency; };
    for (const auto& c : { Case { 44100.0, 1325 }, Case { 48000.0, 1442 }, Case { 96000.0, 2882 } })
    {
        TransposeShifter s, voice;
        s.prepare (c.sr, true);
        voice.prepare (c.sr);
        EXPECT_EQ (s.getLatencySamples(), c.latency);
        EXPECT_EQ (voice.getLatencySamples(), 0);
        EXPECT_GE (s.getRingSize(), c.latency + 0.055 * c.sr);
    }
}

TEST (TransposeShifter, ChunkLengthsDoNotChangeTheOutput)
{
    for (bool fixedLatency : { false, true })
    {
        TransposeShifter a, b;
        a.prepare (44100.0, fixedLatency);
        b.prepare (44100.0, fixedLatency);

        auto in = noiseBuffer (2, 20000, 3);
        // Clicks over the noise, so the fixed-latency shifter realigns on onsets inside chunks.
        for (int i = 500; i < in.getNumSamples(); i += 2900)
            for (int ch = 0; ch < 2; ++ch)
                in.setSample (ch, i, 1.0f);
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
                ASSERT_EQ (pieces.getSample (ch, i), whole.getSample (ch, i)) << ch << " " << i << " " << fixedLatency;
    }
}

TEST (TransposeShifter, MonoBufferShiftsChannelZeroAsTheLeftOfAPair)
{
    TransposeShifter mono, stereo;
    mono.prepare (48000.0);
    stereo.prepare (48000.0);

    // The grains line up on the mid signal, which for a pair of equal channels is that channel.
    auto pair = noiseBuffer (2, 12000, 5);
    pair.copyFrom (1, 0, pair, 0, 0, pair.getNumSamples());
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
