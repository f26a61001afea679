#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <time.h>

namespace torvelin::bench
{

// Times each block itself so that the slowest ones can be reported next to the mean, each as a
// share of the block's own duration (100 % is the deadline). The 99th and 99.9th percentiles
// show the engine's own regular peaks. The wall-clock figures also take in the odd preemption by
// the system (on a shared machine a block now and then waits milliseconds for its core); the
// thread-time ones (`*_thread`) count only what the block itself ran, so they say whether the
// engine's own work ever passes the deadline.
struct BlockClock
{
    std::vector<double> seconds, threadSeconds;
    std::chrono::steady_clock::time_point started;
    double threadStarted = 0.0;

    BlockClock()
    {
        seconds.reserve (1 << 21);
        threadSeconds.reserve (1 << 21);
    }

    // The thread's own run time (a system call: kept outside the wall-clock span).
    static double threadNow() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    void start()
    {
        threadStarted = threadNow();
        started = std::chrono::steady_clock::now();
    }
    void stop()
    {
        const auto ended = std::chrono::steady_clock::now();
        const double threadEnded = threadNow();
        if (seconds.size() < seconds.capacity())
        {
            seconds.push_back (std::chrono::duration<double> (ended - started).count());
            threadSeconds.push_back (threadEnded - threadStarted);
        }
    }

    void report (benchmark::State& state, int blockSize, double sampleRate)
    {
        if (seconds.empty())
            return;

        const double blockSeconds = blockSize / sampleRate;
        double total = 0.0;
        for (double s : seconds)
            total += s;
        state.counters["mean_load_pct"] = 100.0 * total / ((double) seconds.size() * blockSeconds);

        auto spread = [&] (std::vector<double>& times, const std::string& suffix)
        {
            std::sort (times.begin(), times.end());
            auto percentile = [&times] (double p) { return times[(size_t) ((double) (times.size() - 1) * p)]; };
            state.counters["p99_load_pct" + suffix] = 100.0 * percentile (0.99) / blockSeconds;
            state.counters["p999_load_pct" + suffix] = 100.0 * percentile (0.999) / blockSeconds;
            state.counters["worst_load_pct" + suffix] = 100.0 * times.back() / blockSeconds;
            state.counters["over_deadline" + suffix] = (double) (times.end() - std::upper_bound (times.begin(), times.end(), blockSeconds));
        };
        spread (seconds, "");
        spread (threadSeconds, "_thread");
        state.counters["worst_us"] = seconds.back() * 1.0e6;
        state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }
};

} // namespace torvelin::bench
