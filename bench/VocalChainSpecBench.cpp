#include "dsp/vox/VoxParams.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
    std::string longSpec (int groups)
    {
        std::string s = torvelin::vox::defaultVocalChainSpec().toStdString() + ";eq=";
        for (int i = 0; i < groups; ++i)
            s += (i > 0 ? "," : "") + std::string ("1:") + std::to_string (100 + i) + ":1.5";
        return s + ";layers=12:0.5,7:0.3,-12:0.2;slaps=25:0.3:0,60:0.12:1";
    }

    // Message thread: reading a spec, from the default chain (0) to texts with long lists.
    void BM_ParseSpec (benchmark::State& state)
    {
        const auto text = longSpec ((int) state.range (0));
        for (auto _ : state)
            benchmark::DoNotOptimize (torvelin::vox::parseSpec (text));
        state.SetBytesProcessed ((int64_t) (text.size() * (size_t) state.iterations()));
    }
    BENCHMARK (BM_ParseSpec)->Arg (0)->Arg (16)->Arg (1000);

    // Audio thread: taking a parsed record over. The cost must not depend on the text it came from.
    void BM_CopyVoxParams (benchmark::State& state)
    {
        const auto source = torvelin::vox::parseSpec (longSpec ((int) state.range (0)));
        torvelin::vox::VoxParams target;
        for (auto _ : state)
        {
            target = source;
            benchmark::DoNotOptimize (&target);
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK (BM_CopyVoxParams)->Arg (0)->Arg (1000);
}
