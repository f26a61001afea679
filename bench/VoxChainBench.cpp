#include "dsp/vox/VoxChain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    // One chain over a sung-like input (a harmonic tone with a slow vibrato) at 48 kHz; reports
    // the real-time factor (audio time / CPU time).
    void runChain (benchmark::State& state, const juce::String& spec)
    {
        const double sampleRate = 48000.0;
        const int blockSize = (int) state.range (0);

        auto chain = std::make_unique<torvelin::vox::VoxChain>();
        chain->prepare (sampleRate, blockSize, 2);
        chain->setParams (torvelin::vox::parseSpec (spec));

        const int length = (int) sampleRate;
        std::vector<float> input ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            const double f = 220.0 * std::pow (2.0, 0.3 * std::sin (2.0 * 3.14159265358979 * 5.0 * t) / 12.0);
            double v = 0.0;
            for (int k = 1; k <= 5; ++k)
                v += std::sin (2.0 * 3.14159265358979 * f * k * t) / k;
            input[(size_t) i] = (float) (0.2 * v);
        }

        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        int position = 0;
        for (auto _ : state)
        {
            if (position + blockSize > length)
                position = 0;
            chain->process (input.data() + position, left.data(), right.data(), blockSize, 120.0, 0.7f);
            position += blockSize;
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }

    void BM_VoxChainDefault (benchmark::State& state)
    {
        runChain (state, torvelin::vox::defaultVocalChainSpec());
    }
    BENCHMARK (BM_VoxChainDefault)->Arg (512);

    // A minimal spec: no compression (ratios 1, no make-up), no saturation, no exciter, so only
    // what cannot be switched off runs (input high-pass, de-essers, leveller, output stage); with
    // the tuner on (range 1 = 1) or off. Their difference is the tuner's own cost.
    void BM_VoxChainMinimal (benchmark::State& state)
    {
        runChain (state, juce::String ("tune=") + (state.range (1) != 0 ? "1" : "0")
                             + ";c1=-20:1:10:120:0;c2=1;gritmix=0;exc=0");
    }
    BENCHMARK (BM_VoxChainMinimal)->Args ({ 512, 1 })->Args ({ 512, 0 });

    // Every stage on: three harmony voices, all wideners and echoes, both reverbs and the shimmer.
    void BM_VoxChainEverything (benchmark::State& state)
    {
        runChain (state, "tune=1;layers=12:0.5,-12:0.4,7:0.3;double=0.3;flange=0.2;micro=0.2;chorus=0.3;thick=0.2;"
                         "slaps=25:0.3:0,60:0.12:1;e16=0.3:0.2;pp=0.5:0.4:0.3:0.5;tape=120:0.3:0.2;"
                         "room=0.4:0.2;plate=2:0.3:300:7000;shimmer=0.5;lp2=9000;hp2=120;grit=2;"
                         "eq=1:109.5:3,1:212.1:-7,1:424.3:1.51,1:848.5:1.66,1:1732:3.84,1:3536:3.91,1:6325:-5.5,1:9798:12,1:1.47e+04:12");
    }
    BENCHMARK (BM_VoxChainEverything)->Arg (512);
}
