#include "dsp/mix/BandEqualiser.h"
#include "tests/support/ReferenceBandChain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
    using namespace torvelin::mix;

    // The dynamic corrections of BM_Eq24DynamicBands' 24 bands at 48 kHz (bells with a high shelf
    // every fourth band, 40 Hz to 16 kHz, Q 1.2, every stereo mode in turn), each moved by a few dB.
    struct BenchChain
    {
        std::vector<BiquadCascade> cascades;
        std::vector<std::array<BandEq::CascadeState, 2>> states;
        std::vector<BandEq::ChainLink> links;

        BenchChain()
        {
            cascades.resize (numBands);
            states.resize (numBands);
            for (int i = 0; i < numBands; ++i)
            {
                EqBand b;
                b.on = true;
                b.type = (int32_t) (i % 4 == 3 ? BandType::highShelf : BandType::bell);
                b.freqHz = 40.0f * std::pow (400.0f, (float) i / 23.0f);
                b.q = 1.2f;
                b.stereo = i % 5;
                const auto list = planBandSections (b, (int) EqModel::clean, 48000.0, b.freqHz, b.q, -2.0 - 0.1 * i);
                for (int k = 0; k < list.count; ++k)
                {
                    float warp = 1.0f;
                    cascades[(size_t) i].biquads[(size_t) k] = digitizeSection (list.sections[(size_t) k], warp);
                }
                cascades[(size_t) i].count = list.count;
                links.push_back ({ &cascades[(size_t) i], states[(size_t) i].data(), b.stereo });
            }
        }
    };

    // BandEq::filterChain on that chain in 16-sample calls (as the FIR modes run it between
    // partition boundaries), today's chain and the kept copy of the one before it alternately in
    // one process: the chain is about a quarter of BM_Eq24DynamicBands/2 (target at most 0.5 % of
    // a core). Reports nanoseconds per 16-sample call of each, and (cached_ns) of today's chain
    // with its plan kept between calls, as the FIR modes run their corrections.
    void BM_BandChain16 (benchmark::State& state)
    {
        BenchChain before, after, cached;
        BandEq::ChainCache cache { true };   // as the FIR modes keep theirs
        const std::vector<uint32_t> designs (numBands, 0);
        std::minstd_rand rng (5);
        std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
        std::vector<float> source (4096);
        for (auto& v : source)
            v = noise (rng);
        float l[16], r[16];
        int pos = 0;
        double oldSeconds = 0.0, newSeconds = 0.0, cachedSeconds = 0.0;
        int64_t calls = 0;
        for (auto _ : state)
        {
            for (int rep = 0; rep < 64; ++rep)
            {
                for (int i = 0; i < 16; ++i)
                {
                    l[i] = source[(size_t) ((pos + i) & 4095)];
                    r[i] = source[(size_t) ((pos + i + 2048) & 4095)];
                }
                pos = (pos + 16) & 4095;
                auto t0 = std::chrono::steady_clock::now();
                torvelin::test::reference::filterChain (before.links.data(), numBands, l, r, 16);
                auto t1 = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize (l);
                BandEq::filterChain (after.links.data(), numBands, l, r, 16);
                auto t2 = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize (l);
                BandEq::filterChain (cache, 0, cached.links.data(), designs.data(), 0, numBands, l, r, 16);
                auto t3 = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize (l);
                oldSeconds += std::chrono::duration<double> (t1 - t0).count();
                newSeconds += std::chrono::duration<double> (t2 - t1).count();
                cachedSeconds += std::chrono::duration<double> (t3 - t2).count();
                ++calls;
            }
        }
        state.counters["old_ns"] = 1e9 * oldSeconds / (double) calls;
        state.counters["new_ns"] = 1e9 * newSeconds / (double) calls;
        state.counters["cached_ns"] = 1e9 * cachedSeconds / (double) calls;
    }
    BENCHMARK (BM_BandChain16);
}
