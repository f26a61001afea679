#include "dsp/mix/EqDetectors.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    using namespace torvelin::mix;

    struct BenchDetectors
    {
        // BM_Eq24DynamicBands' 24 detectors at 48 kHz (band passes with a high pass every fourth
        // band, 40 Hz to 16 kHz, every stereo mode in turn) and noise to feed them.
        static constexpr double rate = 48000.0;
        std::vector<Biquad> filters = std::vector<Biquad> (numBands);
        std::vector<EqDetectorBank::DetectorState> states = std::vector<EqDetectorBank::DetectorState> (numBands);
        std::vector<float> envelopes = std::vector<float> (numBands, 0.0f);
        std::vector<EqDetectorBank::Band> bands;
        std::vector<float> left = std::vector<float> (4096), right = std::vector<float> (4096);
        const float attack = (float) (1.0 - std::exp (-1.0 / (0.002 * rate)));
        const float release = (float) (1.0 - std::exp (-1.0 / (0.1 * rate)));

        explicit BenchDetectors (bool allStereo = false)
        {
            for (int i = 0; i < numBands; ++i)
            {
                AnalogSection s;
                s.kind = i % 4 == 3 ? SectionKind::highPass2 : SectionKind::bandPass;
                s.w0 = 2.0 * 3.141592653589793 * 40.0 * std::pow (400.0, i / 23.0) / rate;
                s.q = i % 4 == 3 ? 0.7071 : 1.2;
                filters[(size_t) i] = designMatched (s, 1.0);
                bands.push_back ({ &filters[(size_t) i], &states[(size_t) i], &envelopes[(size_t) i], allStereo ? 0 : i % 5 });
            }
            std::minstd_rand rng (7);
            std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = noise (rng);
                right[i] = noise (rng);
            }
        }
    };

    // The double bank (ZERO LATENCY's) in the 16-sample calls a block-by-block run makes (and, as
    // /1, calls of one sample: what a call costs beyond its samples), the widest registers the
    // processor has; reports nanoseconds per call.
    void BM_EqDetectorBank16 (benchmark::State& state)
    {
        BenchDetectors d;
        EqDetectorBank bank;
        bank.setWidth (EqDetectorBank::widestSupported());
        bank.assign (d.bands.data(), numBands);

        size_t pos = 0;
        for (auto _ : state)
        {
            for (int rep = 0; rep < 64; ++rep)
            {
                bank.run (d.left.data() + pos, d.right.data() + pos, (int) state.range (0), d.attack, d.release);
                pos = (pos + EqDetectorBank::maxSamples) & 4095;
            }
            benchmark::DoNotOptimize (d.envelopes.data());
        }
        state.SetItemsProcessed (state.iterations() * 64);
        state.counters["ns_per_call"] = benchmark::Counter ((double) state.iterations() * 64,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    BENCHMARK (BM_EqDetectorBank16)->Arg (16)->Arg (1);

    // The single-precision bank as the FIR modes run it: 256 samples a call with a snapshot row
    // every 16, the widest registers the processor has. It is a part of BM_Eq24DynamicBands/2 (two
    // calls per 512-sample chunk); /1 has every band STEREO (two filters each). Reports nanoseconds
    // per sample.
    void BM_EqFastDetectorBank256 (benchmark::State& state)
    {
        BenchDetectors d (state.range (0) != 0);
        EqFastDetectorBank bank;
        bank.setWidth (EqFastDetectorBank::widestSupported());
        bank.assign (d.bands.data(), numBands);
        std::vector<float> snapshots ((size_t) (EqFastDetectorBank::maxSamples / 16 * EqFastDetectorBank::maxBands));

        size_t pos = 0;
        for (auto _ : state)
        {
            bank.run (d.left.data() + pos, d.right.data() + pos, EqFastDetectorBank::maxSamples, d.attack, d.release,
                      16, snapshots.data());
            pos = (pos + EqFastDetectorBank::maxSamples) & 4095;
            benchmark::DoNotOptimize (snapshots.data());
            benchmark::DoNotOptimize (d.envelopes.data());
        }
        state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * EqFastDetectorBank::maxSamples,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    BENCHMARK (BM_EqFastDetectorBank256)->Arg (0)->Arg (1);
}
