#include "dsp/PostFxEngine.h"
#include "dsp/TransposeShifter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

// The post FX engine and the transpose shifter at 48 kHz. Besides the mean, each engine benchmark
// reports its slowest block: the convolution's long partitions are computed in one block out of
// several, and that block is what decides whether the audio thread keeps up.

namespace
{
    constexpr double sampleRate = 48000.0;

    juce::AudioBuffer<float> noiseBlock (int channels, int numSamples)
    {
        juce::Random r (7);
        juce::AudioBuffer<float> b (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, 0.5f * r.nextFloat() - 0.25f);
        return b;
    }

    // Times each block itself so that the slowest one can be reported next to the mean. The
    // maximum also catches the odd preemption by the system; the 99.9th percentile shows the
    // engine's own regular peaks (the blocks that compute the convolution's long partitions).
    struct BlockClock
    {
        std::vector<double> seconds;
        std::chrono::steady_clock::time_point started;

        BlockClock() { seconds.reserve (1 << 21); }

        void start() { started = std::chrono::steady_clock::now(); }
        void stop()
        {
            if (seconds.size() < seconds.capacity())
                seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
        }

        void report (benchmark::State& state, int blockSize)
        {
            if (seconds.empty())
                return;

            const double blockSeconds = blockSize / sampleRate;
            double total = 0.0;
            for (double s : seconds)
                total += s;
            std::sort (seconds.begin(), seconds.end());
            const double worst = seconds.back();
            const double p999 = seconds[(size_t) ((double) (seconds.size() - 1) * 0.999)];

            state.counters["mean_load_pct"] = 100.0 * total / ((double) seconds.size() * blockSeconds);
            state.counters["p999_load_pct"] = 100.0 * p999 / blockSeconds;
            state.counters["worst_load_pct"] = 100.0 * worst / blockSeconds;
            state.counters["worst_us"] = worst * 1.0e6;
            state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                                benchmark::Counter::kIsRate);
        }
    };

    enum class Setup { allOff, convolution, largeFdn };

    void runEngine (benchmark::State& state, Setup setup)
    {
        const int blockSize = (int) state.range (0);
        auto engine = std::make_unique<torvelin::PostFxEngine>();
        engine->prepare (sampleRate, blockSize);

        torvelin::PostFxSettings s;
        if (setup != Setup::allOff)
        {
            s.on[torvelin::postReverb] = true;
            s.reverbAmount = 0.5f;
        }
        if (setup == Setup::largeFdn)
        {
            s.colourOn = true;
            s.reverbKind = 3;
        }
        engine->setSettings (s);
        engine->setIntensity (100.0f);

        torvelin::BlockTransport transport;
        transport.positionValid = true;
        auto advance = [&] { transport.beatPosition += blockSize / sampleRate * transport.bpm / 60.0; };

        juce::AudioBuffer<float> buffer (2, blockSize);
        if (setup == Setup::convolution)
        {
            // Wait for JUCE's loader thread to install the generated impulse, then let the
            // cross-fade from the initial one finish.
            const int length = (int) (4.2 * sampleRate) + (int) (0.03 * sampleRate);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
            while (engine->getConvolutionIrSize() != length && std::chrono::steady_clock::now() < deadline)
            {
                buffer.clear();
                engine->process (buffer, transport);
                advance();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            if (engine->getConvolutionIrSize() != length)
            {
                state.SkipWithError ("the reverb impulse was never installed");
                return;
            }
        }
        for (int done = 0; done < (int) (0.2 * sampleRate); done += blockSize)
        {
            buffer.clear();
            engine->process (buffer, transport);
            advance();
        }

        const auto source = noiseBlock (2, blockSize);
        BlockClock clock;
        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            clock.start();
            engine->process (buffer, transport);
            clock.stop();
            advance();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        clock.report (state, blockSize);
    }

    void BM_PostFxAllOff (benchmark::State& state) { runEngine (state, Setup::allOff); }
    void BM_PostFxConvolutionReverb (benchmark::State& state) { runEngine (state, Setup::convolution); }
    void BM_PostFxLargeFdnReverb (benchmark::State& state) { runEngine (state, Setup::largeFdn); }

    BENCHMARK (BM_PostFxAllOff)->Arg (512);
    BENCHMARK (BM_PostFxConvolutionReverb)->Arg (64)->Arg (512)->Arg (2048)->MinTime (2.0);
    BENCHMARK (BM_PostFxLargeFdnReverb)->Arg (512);

    // The transposer on a 512-sample stereo block; range 0 is the shift in semitones (0 = idle).
    void BM_TransposeShifter (benchmark::State& state)
    {
        const int semitones = (int) state.range (0);
        const int blockSize = 512;
        torvelin::TransposeShifter shifter;
        shifter.prepare (sampleRate);

        const auto source = noiseBlock (2, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        BlockClock clock;
        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            clock.start();
            shifter.process (buffer, blockSize, semitones);
            clock.stop();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        clock.report (state, blockSize);
    }
    BENCHMARK (BM_TransposeShifter)->Arg (7)->Arg (-7)->Arg (0);

    // JUCE's real FFT forward and back at the convolution's partition sizes (order 10 is the
    // 1024-point transform of the 512-sample tail partitions). Shows which FFT engine JUCE picked up.
    void BM_JuceRealFft (benchmark::State& state)
    {
        const int order = (int) state.range (0);
        juce::dsp::FFT fft (order);
        std::vector<float> data ((size_t) (2 << order), 0.0f);
        juce::Random r (3);
        for (int i = 0; i < (1 << order); ++i)
            data[(size_t) i] = r.nextFloat() - 0.5f;

        for (auto _ : state)
        {
            fft.performRealOnlyForwardTransform (data.data(), true);
            fft.performRealOnlyInverseTransform (data.data());
            benchmark::DoNotOptimize (data.data());
        }
    }
    BENCHMARK (BM_JuceRealFft)->Arg (8)->Arg (10)->Arg (12);
}
