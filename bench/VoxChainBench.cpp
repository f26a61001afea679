#include "dsp/vox/VoxChain.h"
#include "SwellingNoise.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    // One chain over a sung-like input (a harmonic tone with a slow vibrato), or with peerInput over
    // the swelling noise the LV2 peers are timed on (its left channel: the chain is mono in), at
    // 48 kHz in blocks of range 0 (or of fixedBlockSize); reports the real-time factor (audio time /
    // CPU time) and the load in % of a core.
    void runChain (benchmark::State& state, const juce::String& spec, bool peerInput = false, int fixedBlockSize = 0)
    {
        const double sampleRate = 48000.0;
        const int blockSize = fixedBlockSize > 0 ? fixedBlockSize : (int) state.range (0);

        auto chain = std::make_unique<torvelin::vox::VoxChain>();
        chain->prepare (sampleRate, blockSize, 2);
        chain->setParams (torvelin::vox::parseSpec (spec));

        const int length = peerInput ? 30 * (int) sampleRate : (int) sampleRate;
        std::vector<float> input ((size_t) length);
        if (peerInput)
        {
            std::vector<float> right ((size_t) length);
            torvelin::bench::fillSwellingNoise (input.data(), right.data(), length);
        }
        else
        {
            for (int i = 0; i < length; ++i)
            {
                const double t = i / sampleRate;
                const double f = 220.0 * std::pow (2.0, 0.3 * std::sin (2.0 * 3.14159265358979 * 5.0 * t) / 12.0);
                double v = 0.0;
                for (int k = 1; k <= 5; ++k)
                    v += std::sin (2.0 * 3.14159265358979 * f * k * t) / k;
                input[(size_t) i] = (float) (0.2 * v);
            }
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
        // CPU seconds per second of audio, in % of one core.
        state.counters["load_pct"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations() / 100.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_VoxChainDefault (benchmark::State& state)
    {
        runChain (state, torvelin::vox::defaultVocalChainSpec());
    }
    BENCHMARK (BM_VoxChainDefault)->Arg (512);

    // A minimal spec: no compression (ratios 1, no make-up), no saturation, no exciter, so only
    // what cannot be switched off runs (input high-pass, de-essers, leveller, output stage); with
    // the tuner on (range 1 = 1) or off. Their difference is the tuner's own cost.
    // Range 2 = 1: on the peers' swelling noise (scripts/bench-peers sets it beside x42 fat1).
    void BM_VoxChainMinimal (benchmark::State& state)
    {
        runChain (state, juce::String ("tune=") + (state.range (1) != 0 ? "1" : "0")
                             + ";c1=-20:1:10:120:0;c2=1;gritmix=0;exc=0", state.range (2) != 0);
    }
    BENCHMARK (BM_VoxChainMinimal)->ArgsProduct ({ { 512 }, { 1, 0 }, { 0, 1 } });

    void BM_VoxChainDefaultOnPeerInput (benchmark::State& state)
    {
        runChain (state, torvelin::vox::defaultVocalChainSpec(), true);
    }
    BENCHMARK (BM_VoxChainDefaultOnPeerInput)->Arg (512);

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

namespace
{
    // The three peer-input cases above at a fixed 400 blocks (about 4.3 s of the swelling noise), for
    // instruction counts (callgrind) that compare one build with another: 0 the minimal spec with
    // the tuner off, 1 with it on, 2 the default spec.
    void BM_VoxChainFixedBlocks (benchmark::State& state)
    {
        const auto which = state.range (0);
        runChain (state, which == 2 ? torvelin::vox::defaultVocalChainSpec()
                                    : juce::String ("tune=") + (which == 1 ? "1" : "0")
                                          + ";c1=-20:1:10:120:0;c2=1;gritmix=0;exc=0",
                  true, 512);
    }
    BENCHMARK (BM_VoxChainFixedBlocks)->Arg (0)->Arg (1)->Arg (2)->Iterations (400);
}
