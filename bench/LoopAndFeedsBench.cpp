/*
 * Times four audio-side helpers in isolation: loop playback, the key feed's push, the scope and
 * capture writes, and the key correlation. The three that handle audio work on 512-sample stereo
 * chunks at 48 kHz holding repeatable noise, and their setup stays outside the timed loop. State
 * carries over from one iteration to the next, so the figures describe steady running rather than
 * a first call.
 */
#include "dsp/AnalysisFeeds.h"
#include "processor/LoopPlayer.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int chunk = 512;
    constexpr double rate = 48000.0;

    // The fixed seed gives the same samples on every run, from -0.5 up to but not including 0.5.
    void fillNoise (juce::AudioBuffer<float>& b)
    {
        juce::Random r (5);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, r.nextFloat() - 0.5f);
    }

    // One chunk of loop playback resampled to another tempo; reports the real-time factor.
    void BM_LoopPlayerChunk (benchmark::State& state)
    {
        auto loop = std::make_shared<torvelin::LoopData>();
        loop->audio.setSize (2, 302400);
        fillNoise (loop->audio);

        torvelin::LoopPlayer player;
        player.prepare (rate);
        player.setLoop (loop);

        juce::AudioBuffer<float> buffer (2, chunk);
        double beat = 0.0;
        for (auto _ : state)
        {
            buffer.clear();
            player.process (buffer, chunk, beat, 123.0, true);
            // Moves on by the beats one chunk lasts at the 123 BPM passed above, 512 * 123 / 60 /
            // 48000 = about 0.0219, so playback stays continuous between calls.
            beat += chunk * 123.0 / 60.0 / rate;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        // Seconds of audio produced, divided by the time taken: a 10.67 ms chunk done in 0.01 ms
        // reads about 1067.
        state.counters["realtime_x"] = benchmark::Counter ((double) chunk / rate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }
    BENCHMARK (BM_LoopPlayerChunk);

    // Low-pass and decimation of one chunk; a reader drains the FIFO so it never fills.
    void BM_KeyFeedPush (benchmark::State& state)
    {
        auto feed = std::make_unique<torvelin::KeyFeed>();
        feed->prepare (rate);
        juce::AudioBuffer<float> buffer (2, chunk);
        fillNoise (buffer);
        for (auto _ : state)
        {
            feed->push (buffer, chunk);
            feed->fifo.finishedRead (feed->fifo.getNumReady());
        }
        state.counters["realtime_x"] = benchmark::Counter ((double) chunk / rate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }
    BENCHMARK (BM_KeyFeedPush);

    void BM_ScopeAndCapture (benchmark::State& state)
    {
        torvelin::SpectrumFifo scope;
        torvelin::CaptureRing capture;
        capture.left.assign (48000 * 36, 0.0f);
        capture.right.assign (48000 * 36, 0.0f);
        // Must match the length of both vectors: 1,728,000 samples, or 3,375 chunks.
        capture.capacity = 48000 * 36;
        capture.armed = true;

        juce::AudioBuffer<float> buffer (2, chunk);
        fillNoise (buffer);
        for (auto _ : state)
        {
            scope.push (buffer.getReadPointer (0), buffer.getReadPointer (1), chunk);
            capture.write (buffer, rate, 120.0, 0.0, true);
        }
        benchmark::DoNotOptimize (capture.total.load());
    }
    BENCHMARK (BM_ScopeAndCapture);

    void BM_ProfileCorrelation24Keys (benchmark::State& state)
    {
        auto feed = std::make_unique<torvelin::KeyFeed>();
        // 7 and 12 share no factor, so the bins take each value from 1 to 12 once (1, 8, 3, 10...)
        // and the chroma is never flat.
        for (int k = 0; k < 12; ++k)
            feed->chroma[(size_t) k] = (k * 7) % 12 + 1.0;
        for (auto _ : state)
        {
            // Below -1, the lowest a correlation coefficient can be, so the first result replaces
            // it.
            double best = -2.0;
            for (int root = 0; root < 12; ++root)
            {
                best = std::max (best, feed->profileCorrelation (torvelin::KeyFeed::majorProfile, root));
                best = std::max (best, feed->profileCorrelation (torvelin::KeyFeed::minorProfile, root));
            }
            benchmark::DoNotOptimize (best);
        }
    }
    BENCHMARK (BM_ProfileCorrelation24Keys);
}
