#include "dsp/mix/EqDetectors.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    using namespace torvelin::mix;

    // The detector bank of BM_Eq24DynamicBands' 24 bands at 48 kHz (band passes with a high pass
    // every fourth band, 40 Hz to 16 kHz, every stereo mode in turn) in the 16-sample calls the FIR
    // modes make (and, as /1, calls of one sample: what a call costs beyond its samples), the widest
    // registers the processor has. The bank is a part of BM_Eq24DynamicBands/2 (target at most
    // 0.5 % of a core); reports nanoseconds per call.
    void BM_EqDetectorBank16 (benchmark::State& state)
    {
        constexpr double rate = 48000.0;
        std::vector<Biquad> filters (numBands);
        std::vector<EqDetectorBank::DetectorState> states (numBands);
        std::vector<float> envelopes (numBands, 0.0f);
        std::vector<EqDetectorBank::Band> bands;
        for (int i = 0; i < numBands; ++i)
        {
            AnalogSection s;
            s.kind = i % 4 == 3 ? SectionKind::highPass2 : SectionKind::bandPass;
            s.w0 = 2.0 * 3.141592653589793 * 40.0 * std::pow (400.0, i / 23.0) / rate;
            s.q = i % 4 == 3 ? 0.7071 : 1.2;
            filters[(size_t) i] = designMatched (s, 1.0);
            bands.push_back ({ &filters[(size_t) i], &states[(size_t) i], &envelopes[(size_t) i], i % 5 });
        }
        EqDetectorBank bank;
        bank.setWidth (EqDetectorBank::widestSupported());
        bank.assign (bands.data(), numBands);

        std::minstd_rand rng (7);
        std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
        std::vector<float> left (4096), right (4096);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = noise (rng);
            right[i] = noise (rng);
        }
        const float attack = (float) (1.0 - std::exp (-1.0 / (0.002 * rate)));
        const float release = (float) (1.0 - std::exp (-1.0 / (0.1 * rate)));

        size_t pos = 0;
        for (auto _ : state)
        {
            for (int rep = 0; rep < 64; ++rep)
            {
                bank.run (left.data() + pos, right.data() + pos, (int) state.range (0), attack, release);
                pos = (pos + EqDetectorBank::maxSamples) & 4095;
            }
            benchmark::DoNotOptimize (envelopes.data());
        }
        state.SetItemsProcessed (state.iterations() * 64);
        state.counters["ns_per_call"] = benchmark::Counter ((double) state.iterations() * 64,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    BENCHMARK (BM_EqDetectorBank16)->Arg (16)->Arg (1);
}
