/*
 * Measures what the cube effect engine and the reverb cost when each runs alone on stereo noise at
 * 48 kHz. The engine benchmarks differ just in the settings and intensity they hand to one shared
 * runner, which prepares an engine outside the measured loop, then refills a block, moves the
 * transport on and processes it. The reverb has its own loop of the same shape. Noise comes from a
 * buffer filled beforehand, and the results leave as benchmark counters, some taken from the
 * library's CPU time and some from a clock read around each block.
 */
#include "dsp/CubeFxEngine.h"
#include "dsp/FdnReverb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
    using torvelin::CubeFxSettings;

    constexpr double sampleRate = 48000.0;

    // A few seconds of noise that the benchmarks cycle through, so no time goes into generating it.
    struct NoiseSource
    {
        std::vector<float> left, right;
        // Next sample to read, shared by both channels so that they stay in step.
        size_t position = 0;

        NoiseSource()
        {
            // The fixed seed gives every run the same noise, so results can be compared between
            // runs.
            juce::Random r (77);
            // The cast binds before the multiplication: 48000 * 4 = 192000 samples a channel.
            left.resize ((size_t) sampleRate * 4);
            right.resize (left.size());
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = (r.nextFloat() * 2.0f - 1.0f) * 0.3f;
                right[i] = (r.nextFloat() * 2.0f - 1.0f) * 0.3f;
            }
        }

        void fill (juce::AudioBuffer<float>& b)
        {
            const int n = b.getNumSamples();
            // Starts over when a whole block no longer fits, skipping any remainder. 512 divides
            // 192000 into exactly 375 blocks, so nothing is skipped there. The block must have two
            // channels and be no longer than the noise.
            if (position + (size_t) n > left.size())
                position = 0;
            b.copyFrom (0, 0, left.data() + position, n);
            b.copyFrom (1, 0, right.data() + position, n);
            position += (size_t) n;
        }
    };

    CubeFxSettings typicalPosition()
    {
        // A position one turn away from solved: five slots on at moderate levels.
        CubeFxSettings s;
        // Pairs of slot index and level; slots not listed keep their default settings.
        const int on[][2] = { { torvelin::cubeCrush, 38 }, { torvelin::cubePressure, 68 }, { torvelin::cubeCrystal, 42 },
                              { torvelin::cubeSpray, 42 }, { torvelin::cubeDrift, 36 } };
        for (auto& slot : on)
        {
            s.slots[slot[0]].on = true;
            s.slots[slot[0]].level = slot[1];
        }
        s.filterHz = 1328.0;
        s.filterOctavesUp = 6.0;
        s.filterOctavesDown = 3.5;
        s.filterBlend = 33.0;
        s.grainRates[0] = s.grainRates[1] = s.grainRates[2] = 4.0;
        return s;
    }

    CubeFxSettings everySlot()
    {
        CubeFxSettings s;
        for (auto& slot : s.slots) { slot.on = true; slot.level = 100; }
        for (auto& step : s.stutterSteps) step = 1;
        for (auto& step : s.warpSteps) step = 1;
        return s;
    }

    CubeFxSettings everyVoiceSlot()
    {
        // Starts from every slot at 100 and only switches five off, so the steps and the other
        // levels match that case.
        CubeFxSettings s = everySlot();
        for (int i : { torvelin::cubeCrush, torvelin::cubeFold, torvelin::cubePressure, torvelin::cubeCrystal, torvelin::cubeDrift })
            s.slots[i].on = false;
        return s;
    }

    // Runs the engine alone; reports the real-time factor (audio time per CPU time) and the
    // slowest single block in microseconds.
    void runEngine (benchmark::State& state, const CubeFxSettings& settings, float intensity)
    {
        juce::ScopedNoDenormals noDenormals;
        const int blockSize = (int) state.range (0);

        torvelin::CubeFxEngine engine;
        engine.setSettings (settings);
        engine.setIntensity (intensity);
        engine.prepare (sampleRate, blockSize);
        engine.setSettings (settings);

        NoiseSource noise;
        juce::AudioBuffer<float> chunk (2, blockSize);
        torvelin::BlockTransport transport;
        transport.positionValid = true;
        double slowest = 0.0;
        std::vector<double> times;
        times.reserve (1 << 20);

        for (auto _ : state)
        {
            // Overwrites the whole block, so the previous iteration's output is never fed back in.
            noise.fill (chunk);
            // Converts the engine's write position from samples to beats. At 120 bpm a beat is
            // 24000 samples, so position 48000 becomes beat 2.
            transport.beatPosition = (double) engine.getWritePosition() / (sampleRate * 60.0 / transport.bpm);
            // Just the process call lies between the two clock reads; realtime_x also takes in the
            // noise copy and the bookkeeping.
            const auto t0 = std::chrono::steady_clock::now();
            engine.process (chunk, transport);
            const auto t1 = std::chrono::steady_clock::now();
            const double us = std::chrono::duration<double, std::micro> (t1 - t0).count();
            slowest = std::max (slowest, us);
            // Stops at the reserved capacity so the vector never reallocates inside the loop.
            // Later blocks still count towards the slowest.
            if (times.size() < times.capacity())
                times.push_back (us);
            benchmark::DoNotOptimize (chunk.getReadPointer (0));
        }

        state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
        state.counters["slowest_us"] = slowest;
        if (! times.empty())
        {
            // Truncation keeps the index below the size: 500 blocks give 499, the slowest one.
            // nth_element reorders the times, which nothing reads afterwards.
            auto at = times.begin() + (long) ((double) times.size() * 0.999);
            std::nth_element (times.begin(), at, times.end());
            state.counters["p999_us"] = *at;
        }
        // The time a block lasts, to read the slowest and p999 figures against: about 10667 us for
        // 512 samples.
        state.counters["block_us"] = (double) blockSize / sampleRate * 1e6;
    }

    // Every slot off: the idle path, a share of the solved cube's 0.5 % budget (1 / realtime_x).
    void BM_CubeFxAllOff (benchmark::State& state)        { runEngine (state, {}, 35.0f); }
    void BM_CubeFxTypical (benchmark::State& state)       { runEngine (state, typicalPosition(), 50.0f); }
    void BM_CubeFxEverySlot100 (benchmark::State& state)  { runEngine (state, everySlot(), 100.0f); }
    void BM_CubeFxEveryVoice100 (benchmark::State& state) { runEngine (state, everyVoiceSlot(), 100.0f); }

    BENCHMARK (BM_CubeFxAllOff)->Arg (512);
    BENCHMARK (BM_CubeFxTypical)->Arg (512);
    BENCHMARK (BM_CubeFxEverySlot100)->Arg (512);
    // At 64 samples a block lasts 1.33 ms, and fixed costs per call weigh eight times as much per
    // sample as at 512.
    BENCHMARK (BM_CubeFxEveryVoice100)->Arg (64)->Arg (512);

    // The reverb alone, stereo at 48 kHz; core_percent is the share of one core it needs in real time.
    void BM_FdnReverb (benchmark::State& state)
    {
        juce::ScopedNoDenormals noDenormals;
        const int blockSize = (int) state.range (0);
        torvelin::FdnReverb reverb;
        reverb.prepare (sampleRate, 10.0, 5200.0, 0.07f);

        NoiseSource noise;
        juce::AudioBuffer<float> chunk (2, blockSize);
        for (auto _ : state)
        {
            noise.fill (chunk);
            reverb.process (chunk.getWritePointer (0), chunk.getWritePointer (1), blockSize);
            benchmark::DoNotOptimize (chunk.getReadPointer (0));
        }

        const double audioSeconds = (double) blockSize / sampleRate * (double) state.iterations();
        state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        // The rate divides by CPU time and the inversion turns that into 100 * CPU time / audio
        // time. Ten seconds of audio in 0.05 s of CPU gives 0.1 / 0.05 = 2, inverted to 0.5
        // percent.
        state.counters["core_percent"] = benchmark::Counter (audioSeconds / 100.0,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    BENCHMARK (BM_FdnReverb)->Arg (512);
}
