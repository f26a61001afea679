#include "dsp/mix/MixRack.h"

#include "BlockClock.h"
#include "SwellingNoise.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
    using namespace torvelin::mix;

    // All 24 bands on and dynamic, spread over the spectrum with every stereo mode, plus the
    // compressor, tape and drift: the heaviest rack a user can build.
    RackSettings fullRack (PhaseMode mode)
    {
        RackSettings s;
        s.rackOn = true;
        s.eq.model = (int32_t) EqModel::console;
        s.eq.phaseMode = (int32_t) mode;
        s.eq.linearResolution = 1;
        for (int i = 0; i < numBands; ++i)
        {
            auto& b = s.eq.bands[(size_t) i];
            b.on = true;
            b.type = (int32_t) (i % 4 == 3 ? BandType::highShelf : BandType::bell);
            b.freqHz = 40.0f * std::pow (400.0f, (float) i / 23.0f);
            b.gainDb = (i % 2 == 0 ? 3.0f : -2.5f);
            b.q = 1.2f;
            b.stereo = i % 5;
            b.dynamic = true;
            b.rangeDb = -6.0f;
            b.thresholdDb = -24.0f;
        }
        s.compType = (int32_t) CompType::bus;
        s.compAmt = 50.0f;
        s.rackTape = 30.0f;
        s.rackDrift = 20.0f;
        return s;
    }

    // 65,536 samples of stereo noise under a slow swell, so the dynamic bands move.
    juce::AudioBuffer<float> swellingNoise()
    {
        juce::AudioBuffer<float> source (2, torvelin::bench::swellingNoiseLength);
        torvelin::bench::fillSwellingNoise (source.getWritePointer (0), source.getWritePointer (1), source.getNumSamples());
        return source;
    }

    // One 512-sample chunk per iteration at 48 kHz, settings applied every chunk as the processor
    // does. Reports the real-time factor (audio time / CPU time).
    void runRack (benchmark::State& state, PhaseMode mode)
    {
        const int blockSize = 512;
        const double sampleRate = 48000.0;

        MixRack rack;
        rack.prepare (sampleRate, blockSize);
        const auto settings = fullRack (mode);
        rack.setSettings (settings);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random r (11);
        auto fill = [&] {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, r.nextFloat() * 0.5f - 0.25f);
        };

        // Let the worker deliver the kernels before timing, so the convolution itself is measured.
        for (int i = 0; i < 2000 && mode != PhaseMode::zeroLatency && ! rack.getEqualiser().hasKernels(); ++i)
        {
            fill();
            rack.setSettings (settings);
            rack.process (buffer, blockSize, false);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        for (auto _ : state)
        {
            state.PauseTiming();
            fill();
            state.ResumeTiming();

            rack.setSettings (settings);
            rack.process (buffer, blockSize, false);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }

    void BM_MixRack24DynamicBandsZeroLatency (benchmark::State& state) { runRack (state, PhaseMode::zeroLatency); }
    void BM_MixRack24DynamicBandsLinearPhase (benchmark::State& state) { runRack (state, PhaseMode::linearPhase); }

    BENCHMARK (BM_MixRack24DynamicBandsZeroLatency);
    BENCHMARK (BM_MixRack24DynamicBandsLinearPhase);

    // The kernel design the worker runs for each linear-phase change (MEDIUM at 48 kHz).
    void BM_EqFirKernelDesign (benchmark::State& state)
    {
        const auto settings = fullRack (PhaseMode::linearPhase);
        for (auto _ : state)
            benchmark::DoNotOptimize (designFirKernels (settings.eq, 48000.0, BandEq::partitionSize));
    }

    BENCHMARK (BM_EqFirKernelDesign)->Unit (benchmark::kMillisecond);
}

namespace
{
    // The equaliser alone with the 24 dynamic bands of the full rack (clean model), in 512-sample
    // chunks at 48 kHz: its share of one core, for each phase mode. Targets: ZERO LATENCY (/0) at
    // most 0.9 % of one core (twice x42 fil4's 0.45 %), LINEAR PHASE (/2) at most 0.5 % (four times
    // LSP's FIR mode, 0.13 %).
    void BM_Eq24DynamicBands (benchmark::State& state)
    {
        using namespace torvelin::mix;
        const auto mode = (PhaseMode) state.range (0);
        constexpr int blockSize = 512;
        constexpr double sampleRate = 48000.0;

        auto settings = fullRack (mode).eq;
        settings.model = (int32_t) EqModel::clean;
        BandEq eq;
        eq.prepare (sampleRate, blockSize);
        eq.apply (settings);

        const auto source = swellingNoise();
        juce::AudioBuffer<float> buffer (2, blockSize);
        int position = 0;
        auto run = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch, position, blockSize);
            position = (position + blockSize) % source.getNumSamples();
            // As the processor does: the settings again only where something is pending (the
            // first use, a kernel request the worker could not take yet), else just the count.
            if (eq.needsApply())
                eq.apply (settings);
            else
                eq.keepSettings();
            eq.process (buffer.getArrayOfWritePointers(), 2, blockSize);
        };

        for (int i = 0; i < 2000 && mode != PhaseMode::zeroLatency && ! eq.hasKernels(); ++i)
        {
            run();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        for (int i = 0; i < 200; ++i)
            run();

        double seconds = 0.0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            run();
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        state.counters["load_pct"] = 100.0 * seconds / ((double) state.iterations() * blockSize / sampleRate);
    }
    BENCHMARK (BM_Eq24DynamicBands)->Arg ((int) torvelin::mix::PhaseMode::zeroLatency)
                                   ->Arg ((int) torvelin::mix::PhaseMode::linearPhase)
                                   ->Arg ((int) torvelin::mix::PhaseMode::naturalPhase);
}

namespace
{
    // The rack's own stages as the worst factory preset runs them (VARI-MU, tape 60, drift 50, the
    // TUBE colour over no bands, ZERO LATENCY), in 512-sample chunks at 48 kHz: their share of one
    // core beside the equaliser's bands. Part of the full-rack target of at most 4 % of a core
    // (BM_WorstPresetFullRack/512/...); /1..4 run each compressor model alone, /0 without one.
    void BM_MixRackStages (benchmark::State& state)
    {
        using namespace torvelin::mix;
        constexpr int blockSize = 512;
        constexpr double sampleRate = 48000.0;

        RackSettings settings;
        settings.rackOn = true;
        settings.eq.model = (int32_t) EqModel::tube;
        settings.eq.phaseMode = (int32_t) PhaseMode::zeroLatency;
        settings.compType = (int32_t) state.range (0);
        settings.rackTape = 60.0f;
        settings.rackDrift = 50.0f;

        MixRack rack;
        rack.prepare (sampleRate, blockSize);
        rack.setSettings (settings);

        const auto source = swellingNoise();
        juce::AudioBuffer<float> buffer (2, blockSize);
        int position = 0;
        double seconds = 0.0;
        for (auto _ : state)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch, position, blockSize);
            position = (position + blockSize) % source.getNumSamples();
            const auto start = std::chrono::steady_clock::now();
            rack.setSettings (settings);
            rack.process (buffer, blockSize, false);
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        state.counters["load_pct"] = 100.0 * seconds / ((double) state.iterations() * blockSize / sampleRate);
    }
    BENCHMARK (BM_MixRackStages)->DenseRange (0, 4);
    // A fixed count, for instruction counts of the stages (callgrind --toggle-collect on a stage).
    BENCHMARK (BM_MixRackStages)->DenseRange (1, 4)->Iterations (400);
}

namespace
{
    // The equaliser alone at MAX resolution in LINEAR PHASE (16384 taps, mid/side bands among the
    // 24 dynamic ones, so four kernels), in 64-sample chunks at 48 kHz for 30 s of audio, a band's
    // gain moving every half second so that kernel hand-overs and crossfades fall in the run. The
    // long partitions' work must stay spread: no chunk near its deadline (p99.9 and the worst chunk
    // are reported as shares of the chunk's duration).
    void BM_EqLinearMaxChunks (benchmark::State& state)
    {
        using namespace torvelin::mix;
        const int blockSize = (int) state.range (0);
        constexpr double sampleRate = 48000.0;

        auto settings = fullRack (PhaseMode::linearPhase).eq;
        settings.model = (int32_t) EqModel::clean;
        settings.linearResolution = 3;
        BandEq eq;
        eq.prepare (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random r (5);
        auto fill = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, r.nextFloat() * 0.5f - 0.25f);
        };
        auto run = [&]
        {
            eq.apply (settings);
            eq.process (buffer.getArrayOfWritePointers(), 2, blockSize);
        };

        for (int i = 0; i < 20000 && ! eq.hasKernels(); ++i)
        {
            fill();
            run();
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }

        // The worker shares the pinned core: after each change it gets untimed time to design, so
        // that the chunks timed are the equaliser's own, the hand-over and crossfade among them.
        const int changeEvery = (int) (0.5 * sampleRate / blockSize);
        int chunk = 0;
        torvelin::bench::BlockClock clock;
        for (auto _ : state)
        {
            fill();
            const bool change = ++chunk % changeEvery == 0;
            if (change)
                settings.bands[7].gainDb = settings.bands[7].gainDb > 0.0f ? -2.0f : 2.0f;
            clock.start();
            run();
            clock.stop();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            if (change)
                std::this_thread::sleep_for (std::chrono::milliseconds (60));
        }
        clock.report (state, blockSize, sampleRate);
    }
    BENCHMARK (BM_EqLinearMaxChunks)->Arg (64)->Iterations (22500); // 30 s of audio
}
