// The two generated SKETCH images, made on the message thread at first use: the paper sheet once
// per editor (928,800 pixels) and the fibre texture once per process (23,400 fibre copies and a
// grain pass over 65,536 pixels). Each should take well under 100 ms.
#include "editor/theme/SketchKit.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_MakeSketchPaper (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto paper = torvelin::makeSketchPaper();
        benchmark::DoNotOptimize (paper);
    }
}
BENCHMARK (BM_MakeSketchPaper)->Unit (benchmark::kMillisecond);

void BM_MakeSketchTexture (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto texture = torvelin::makeSketchTexture();
        benchmark::DoNotOptimize (texture);
    }
}
BENCHMARK (BM_MakeSketchTexture)->Unit (benchmark::kMillisecond);

} // namespace
