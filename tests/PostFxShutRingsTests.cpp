#include "dsp/PostFxEngine.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

// While every effect of the post FX engine is shut, its rings (SLICE's, TAPE's wow, the history
// that REEL and TAPE STOP read, the VOX and PITCH lines) are kept by the shut path's own loops.
// Each effect that reads a ring comes on after a shut stretch longer than the longest ring, so the
// shut writes have wrapped around it, and must hear exactly what the full per-sample path (the
// shortcuts off) hears. Slow tempo and far reads (SLICE a bar back, deep wow, a long TAPE STOP,
// PITCH an octave down) reach deep into each ring.

namespace
{
    struct Case
    {
        double sampleRate;
        int chunk;
        int channels;
    };

    std::string caseName (const testing::TestParamInfo<Case>& info)
    {
        return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string (info.param.chunk)
               + (info.param.channels == 1 ? "_mono" : "");
    }

    constexpr double shutSeconds = 12.5; // past the ten-second rings' 2^19 (44.1, 48 kHz) and 2^20 (96 kHz) samples

    // After the long shut stretch, each reader alone for 0.45 s with 0.3 s shut between them (the
    // delay silent all along), then all of them together, then the delay.
    const int readers[] { torvelin::postSlice, torvelin::postTape, torvelin::postTapeStop, torvelin::postReel,
                          torvelin::postPitch, torvelin::postVox };
    constexpr double turn = 0.75, onFor = 0.45;
    constexpr int numTurns = 6;
    constexpr double allAt = shutSeconds + numTurns * turn, delayAt = allAt + 0.6, endAt = delayAt + 0.5;

    torvelin::PostFxSettings sceneSettings (double t)
    {
        torvelin::PostFxSettings s;
        if (t >= shutSeconds && t < allAt)
        {
            const int k = (int) ((t - shutSeconds) / turn);
            s.on[readers[k]] = t - shutSeconds - k * turn < onFor;
        }
        else if (t >= allAt && t < delayAt)
        {
            for (int slot : readers)
                s.on[slot] = true;
        }
        else if (t >= delayAt)
        {
            s.on[torvelin::postDelay] = true;
        }

        // Every kind of slice, each reading its own stretch of the ring (the last bar's sixteenths,
        // backwards, double and half speed, loops, silence, the slow stop).
        for (int row = 0; row < 2; ++row)
            for (int step = 0; step < 16; ++step)
            {
                s.sliceKinds[row][step] = (uint8_t) ((step + row * 3) % 9);
                s.sliceSteps[row][step] = (uint8_t) ((step * 5 + row) % 16);
            }
        s.slicePan = 1;
        s.colourOn = true;
        s.tapeWow = 3.0f;      // the deepest wow reads far back in its ring
        s.tapeStopBars = 2;
        s.tapeStopBeats = 6.0; // a long stop: its read falls seconds behind the newest tape
        s.pitchSemitones = -12.0f;
        s.delayFeedback = 0.6f;
        return s;
    }

    juce::AudioBuffer<float> sceneInput (const Case& c)
    {
        const double sr = c.sampleRate;
        const int total = (int) (endAt * sr);
        auto in = torvelin::test::noiseBuffer (c.channels, total, 517, 0.4f);
        // A slow swell and a short silence, so the followers and the lines see moving material.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < total; ++i)
            {
                const double t = i / sr;
                in.setSample (ch, i, in.getSample (ch, i) * (float) (std::fmod (t, 7.0) < 0.2 ? 0.0 : 0.6 + 0.4 * std::sin (t * 2.3)));
            }
        return in;
    }

    juce::AudioBuffer<float> render (const Case& c, bool shortcuts, int& shutChunks)
    {
        const double sr = c.sampleRate;
        auto out = sceneInput (c);
        const int total = out.getNumSamples();

        auto engine = std::make_unique<torvelin::PostFxEngine>();
        engine->setShortcuts (shortcuts);
        engine->prepare (sr, c.chunk);
        torvelin::BlockTransport transport;
        transport.bpm = 50.0; // a bar of 4.8 s
        transport.positionValid = true;

        shutChunks = 0;
        for (int start = 0, index = 0; start < total; start += c.chunk, ++index)
        {
            const int n = juce::jmin (c.chunk, total - start);
            engine->setSettings (sceneSettings (start / sr));
            engine->setIntensity (40.0f + 30.0f * (float) ((index * 7) % 11) / 10.0f);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), c.channels, start, n);
            engine->process (view, transport);
            transport.beatPosition += n / sr * transport.bpm / 60.0;
            shutChunks += engine->isDelaySilent() ? 1 : 0;
        }
        return out;
    }

    class PostFxShutRings : public testing::TestWithParam<Case> {};

    TEST_P (PostFxShutRings, EveryReaderAfterAWrappedShutStretchHearsTheFullPathsBits)
    {
        const auto c = GetParam();
        int shutFast = 0, shutFull = 0;
        const auto fast = render (c, true, shutFast);
        const auto full = render (c, false, shutFull);
        ASSERT_GT (shutFast, 0) << "the scene never took the shut path";
        EXPECT_EQ (shutFull, 0);

        // Where the two first part: the reader on at that time names the ring that was wrong. (The
        // full path turns a silent input's -0 into +0 where the shut path passes it: the two are
        // compared as values.)
        const double sr = c.sampleRate;
        for (int i = 0; i < fast.getNumSamples(); ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                if (fast.getSample (ch, i) != full.getSample (ch, i))
                {
                    const double t = i / sr;
                    const int k = t >= shutSeconds && t < allAt ? (int) ((t - shutSeconds) / turn) : -1;
                    FAIL() << "first difference at " << t << " s (sample " << i << "), channel " << ch << ": " << fast.getSample (ch, i) << " vs " << full.getSample (ch, i) << ", reader slot "
                           << (k >= 0 ? readers[k] : -1);
                }

        // The readers really read: each one's turn differs from the input it was given.
        float moved = 0.0f;
        const auto input = sceneInput (c);
        for (int i = (int) (shutSeconds * sr); i < (int) (allAt * sr); ++i)
            moved = std::max (moved, std::abs (fast.getSample (0, i) - input.getSample (0, i)));
        EXPECT_GT (moved, 0.01f);
    }

    INSTANTIATE_TEST_SUITE_P (RatesAndChunks, PostFxShutRings,
                              testing::Values (Case { 44100.0, 1, 2 }, Case { 48000.0, 7, 2 }, Case { 96000.0, 37, 2 },
                                               Case { 44100.0, 64, 2 }, Case { 48000.0, 500, 2 }, Case { 96000.0, 512, 2 },
                                               Case { 48000.0, 4096, 2 }, Case { 44100.0, 512, 1 }, Case { 96000.0, 7, 2 }),
                              caseName);
}
