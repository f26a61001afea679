#include "processor/SoundMapper.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    // A fixed set of scrambled positions, so every run measures the same work.
    std::vector<torvelin::CubeState> scrambledPositions()
    {
        std::mt19937 rng (2024u);
        std::vector<torvelin::CubeState> positions (256);
        for (auto& cube : positions)
            for (int i = 0; i < 25; ++i)
                cube.applyMove (torvelin::moveFromIndex ((int) (rng() % 18u)));
        return positions;
    }

    // One remap's worth of mapping: the three mappers for one position in one FX mode.
    void BM_SoundMapperRemap (benchmark::State& state)
    {
        const auto positions = scrambledPositions();
        const int mode = (int) state.range (0);
        size_t i = 0;
        for (auto _ : state)
        {
            const auto& cube = positions[i++ % positions.size()];
            auto cf = torvelin::mapCubeFx (cube);
            auto pf = torvelin::mapPostFx (cube, mode);
            auto mf = torvelin::mapMoreFx (cube);
            benchmark::DoNotOptimize (cf);
            benchmark::DoNotOptimize (pf);
            benchmark::DoNotOptimize (mf);
        }
    }
    BENCHMARK (BM_SoundMapperRemap)->DenseRange (0, 8)->ArgName ("fxMode");
}
