#include "presets/factory/FactoryPresets.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    // The first call of getFactoryPresets builds the whole table; this times a fresh build of it
    // (target: well under 5 ms) and reports the time per record.
    void BM_FactoryTableBuild (benchmark::State& state)
    {
        for (auto _ : state)
        {
            auto table = torvelin::factory::buildFactoryPresets();
            benchmark::DoNotOptimize (table.data());
            benchmark::ClobberMemory();
        }
        state.counters["records"] = (double) torvelin::factory::numPresets;
        state.counters["per_record"] = benchmark::Counter ((double) torvelin::factory::numPresets * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    BENCHMARK (BM_FactoryTableBuild)->Unit (benchmark::kMillisecond);

    // The process's real first call, once: what the first caller (preset bar or state restore) waits.
    void BM_FactoryTableFirstCall (benchmark::State& state)
    {
        double ms = 0.0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (&torvelin::getFactoryPresets());
            ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        }
        state.counters["first_call_ms"] = ms;
    }
    BENCHMARK (BM_FactoryTableFirstCall)->Iterations (1)->Unit (benchmark::kMillisecond);

    // A name look-up as the state restore makes it: a linear scan with exact comparison.
    void BM_FactoryNameLookup (benchmark::State& state)
    {
        const auto& table = torvelin::getFactoryPresets();
        const juce::String name = table.back().name;
        for (auto _ : state)
        {
            int found = -1;
            for (size_t i = 0; i < table.size(); ++i)
                if (table[i].name == name) { found = (int) i; break; }
            benchmark::DoNotOptimize (found);
        }
    }
    BENCHMARK (BM_FactoryNameLookup);
}
