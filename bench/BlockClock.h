#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace torvelin::bench
{

// Times each block itself so that the slowest ones can be reported next to the mean, each as a
// share of the block's own duration (100 % is the deadline). The maximum also catches the odd
// preemption by the system; the 99th and 99.9th percentiles show the engine's own regular peaks.
struct BlockClock
{
    std::vector<double> seconds;
    std::chrono::steady_clock::time_point started;

    BlockClock() { seconds.reserve (1 << 21); }

    void start() { started = std::chrono::steady_clock::now(); }
    void stop()
    {
        if (seconds.size() < seconds.capacity())
            seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
    }

    void report (benchmark::State& state, int blockSize, double sampleRate)
    {
        if (seconds.empty())
            return;

        const double blockSeconds = blockSize / sampleRate;
        double total = 0.0;
        for (double s : seconds)
            total += s;
        std::sort (seconds.begin(), seconds.end());
        auto percentile = [this] (double p) { return seconds[(size_t) ((double) (seconds.size() - 1) * p)]; };
        const double worst = seconds.back();

        state.counters["mean_load_pct"] = 100.0 * total / ((double) seconds.size() * blockSeconds);
        state.counters["p99_load_pct"] = 100.0 * percentile (0.99) / blockSeconds;
        state.counters["p999_load_pct"] = 100.0 * percentile (0.999) / blockSeconds;
        state.counters["worst_load_pct"] = 100.0 * worst / blockSeconds;
        state.counters["worst_us"] = worst * 1.0e6;
        state.counters["over_deadline"] = (double) (seconds.end() - std::upper_bound (seconds.begin(), seconds.end(), blockSeconds));
        state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }
};

} // namespace torvelin::bench
