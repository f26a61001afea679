#include "processor/CubeModel.h"
#include "processor/TorvelinProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    // processBlock at 48 kHz in the default mode; reports the real-time factor (audio time / CPU time).
    void BM_ProcessBlock (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const int blockSize = (int) state.range (0);
        const double sampleRate = 48000.0;

        TorvelinProcessor p;
        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random r (1);
        for (auto _ : state)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, r.nextFloat() * 0.5f - 0.25f);
            p.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }
    BENCHMARK (BM_ProcessBlock)->Arg (64)->Arg (512)->Arg (2048);

    void BM_CubeMoveAndHash (benchmark::State& state)
    {
        torvelin::CubeState cube;
        int i = 0;
        for (auto _ : state)
        {
            cube.applyMove (torvelin::moveFromIndex (i++ % 18));
            char f[54];
            torvelin::faceletString (cube, f);
            benchmark::DoNotOptimize (torvelin::fnv1a32 (f, 54));
            benchmark::DoNotOptimize (torvelin::positionHash64 (cube));
        }
    }
    BENCHMARK (BM_CubeMoveAndHash);
}

BENCHMARK_MAIN();
