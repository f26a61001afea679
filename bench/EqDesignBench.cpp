#include "dsp/mix/EqDesign.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    using namespace torvelin::mix;

    // The 24 dynamic bands of BM_Eq24DynamicBands (bells with a high shelf every fourth band, 40 Hz
    // to 16 kHz, Q 1.2) at 48 kHz.
    EqBand benchBand (int i)
    {
        EqBand b;
        b.on = true;
        b.type = (int32_t) (i % 4 == 3 ? BandType::highShelf : BandType::bell);
        b.freqHz = 40.0f * std::pow (400.0f, (float) i / 23.0f);
        b.q = 1.2f;
        b.dynamic = true;
        return b;
    }

    // A dynamic gain sweeping down to -6 dB and back in steps just above the 0.02 dB that triggers
    // a redesign, as a detector moves it.
    std::vector<float> gainSweep()
    {
        std::vector<float> gains;
        for (float g = 0.0f; g > -6.0f; g -= 0.0213f)
            gains.push_back (g);
        for (float g = -6.0f; g < 0.0f; g += 0.0237f)
            gains.push_back (g);
        return gains;
    }

    // The redesign of the FIR modes' dynamic corrections: planBandSections and digitizeSection with
    // each band's kept search grids, one design per band and gain step (a step plans all its bands
    // into one list, as updateDynamicCorrections does). Feeds the cost of
    // BM_Eq24DynamicBands/2 (target at most 0.5 % of a core), where these redesigns run some eight
    // thousand times a second. /0 runs all 24 bands, /1 only the five above a fifth of Nyquist,
    // whose sections go through the warp search. Reports designs per second.
    void BM_EqDynamicCorrectionDesign (benchmark::State& state)
    {
        constexpr double sampleRate = 48000.0;
        const bool searchedOnly = state.range (0) == 1;
        std::vector<EqBand> bands;
        for (int i = 0; i < numBands; ++i)
            if (! searchedOnly || 2.0 * 3.14159265358979323846 * benchBand (i).freqHz / sampleRate >= 0.2 * 3.14159265358979323846)
                bands.push_back (benchBand (i));

        std::vector<std::array<WarpSearchGrid, 2>> grids (bands.size());
        const auto gains = gainSweep();
        std::vector<BiquadCascade> cascades (bands.size());
        int64_t designs = 0;

        for (auto _ : state)
        {
            for (const float g : gains)
            {
                // One list per step, planned into, as updateDynamicCorrections does.
                SectionList list;
                for (size_t b = 0; b < bands.size(); ++b)
                {
                    const auto& band = bands[b];
                    planBandSections (list, band, (int) EqModel::clean, sampleRate, band.freqHz, band.q, g);
                    float warp = 1.0f;
                    for (int k = 0; k < list.count; ++k)
                        cascades[b].biquads[(size_t) k] = digitizeSection (list.sections[(size_t) k], warp, grids[b][(size_t) k]);
                    cascades[b].count = list.count;
                    benchmark::DoNotOptimize (cascades[b]);
                    ++designs;
                }
            }
        }
        state.SetItemsProcessed (designs);
    }
    BENCHMARK (BM_EqDynamicCorrectionDesign)->Arg (0)->Arg (1);
}
