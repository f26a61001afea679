#include "BlockClock.h"
#include "HeaviestRack.h"
#include "presets/factory/FactoryPresets.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The whole processor as a session runs it, at 48 kHz on music-like noise: the solved cube in each
// FX mode that has the cube FX and post FX engines, and the heaviest factory preset found with the
// mix rack at full load. Each block is timed against its own deadline.

namespace
{
    constexpr double sampleRate = 48000.0;

    // The timed call on its own, so an instruction count can take the timed blocks alone
    // (valgrind --tool=callgrind --toggle-collect='*timedBlock*').
    __attribute__ ((noinline)) void timedBlock (TorvelinProcessor& processor, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
    {
        processor.processBlock (block, midi);
    }

    struct Session
    {
        juce::ScopedJuceInitialiser_GUI juce;
        TorvelinProcessor processor;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> source { 2, 1 << 17 };
        int position = 0;

        explicit Session (int blockSize)
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);

            // Noise under a slow swell, so levels and dynamics move.
            juce::Random r (5);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < source.getNumSamples(); ++i)
                    source.setSample (ch, i, (r.nextFloat() - 0.5f) * 0.5f * (0.6f + 0.4f * std::sin ((float) i * 0.00021f)));
        }

        void set (const char* id, float value) { processor.setParameterPlain (juce::String (id), value); }

        void fill (juce::AudioBuffer<float>& block)
        {
            const int n = block.getNumSamples();
            if (position + n > source.getNumSamples())
                position = 0;
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, position, n);
            position += n;
        }

        void run (benchmark::State& state, int blockSize, double warmUpSeconds)
        {
            juce::AudioBuffer<float> block (2, blockSize);
            for (int done = 0; done < (int) (warmUpSeconds * sampleRate); done += blockSize)
            {
                fill (block);
                processor.processBlock (block, midi);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
            }

            torvelin::bench::BlockClock clock;
            for (auto _ : state)
            {
                fill (block);
                clock.start();
                timedBlock (processor, block, midi);
                clock.stop();
                benchmark::DoNotOptimize (block.getReadPointer (0));
            }
            clock.report (state, blockSize, sampleRate);
        }
    };

    // The solved cube (every cube FX slot and every post effect off) in FX modes 0-6. Target: a
    // mean_load_pct of at most 0.5 % of one core in every mode.
    void BM_SolvedCube (benchmark::State& state)
    {
        Session session (512);
        session.set ("fxMode", (float) state.range (0));
        session.run (state, 512, 1.0);
    }
    BENCHMARK (BM_SolvedCube)->DenseRange (0, 6)->MinTime (2.0);

    // The same with a fixed count of blocks (10 s of audio after 2 s to settle), for instruction
    // counts that one run can compare with another.
    void BM_SolvedCubeCounted (benchmark::State& state)
    {
        Session session (512);
        session.set ("fxMode", (float) state.range (0));
        session.run (state, 512, 2.0);
    }
    BENCHMARK (BM_SolvedCubeCounted)->DenseRange (0, 6)->Iterations (940);

    // The rack at its heaviest: LINEAR PHASE at MAX resolution, 24 dynamic bands on the TUBE model,
    // VARI-MU, tape 60, drift 50, and transpose 7.
    void setFullRack (Session& session)
    {
        torvelin::bench::setHeaviestRack ([&] (const char* id, float v) { session.set (id, v); }, true);
    }

    // The costliest factory presets of BM_FactoryPresetScan (range 1, an index into the factory
    // table: 1811, 1772 and 1762 lead the scan), each with the rack at its heaviest. At 64-sample
    // blocks the run covers five minutes of audio. Targets: a mean_load_pct of at most 4 % at
    // 512-sample blocks, and at 64 no block over its deadline (over_deadline 0; p99, p99.9 and the
    // worst block are reported beside it, on the wall clock and in the thread's own run time: where
    // only the wall clock passes the deadline, the system held the thread back).
    void BM_WorstPresetFullRack (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Session session (blockSize);
        session.processor.loadPreset (torvelin::getFactoryPresets()[(size_t) state.range (1)]);
        setFullRack (session);
        session.run (state, blockSize, 3.0); // long enough for the FIR kernels to arrive
    }
    BENCHMARK (BM_WorstPresetFullRack)->Args ({ 512, 1811 })->Args ({ 512, 1772 })->Args ({ 512, 1762 })->MinTime (3.0);
    BENCHMARK (BM_WorstPresetFullRack)->Args ({ 64, 1811 })->Iterations (225000); // 5 minutes of audio
    // A fixed count, for instruction counts (callgrind --toggle-collect on processBlock) before and after.
    BENCHMARK (BM_WorstPresetFullRack)->Args ({ 512, 1811 })->Iterations (200);

    // The same presets alone (the rack off), as a session loads them. Target: a mean_load_pct of at
    // most 3 % at 512-sample blocks. The last registration has a fixed count for instruction counts.
    void BM_WorstPresetAlone (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Session session (blockSize);
        session.processor.loadPreset (torvelin::getFactoryPresets()[(size_t) state.range (1)]);
        session.run (state, blockSize, 1.0);
    }
    BENCHMARK (BM_WorstPresetAlone)->Args ({ 512, 1811 })->Args ({ 512, 1772 })->Args ({ 512, 1762 })->MinTime (3.0);
    BENCHMARK (BM_WorstPresetAlone)->Args ({ 512, 1811 })->Iterations (200);

    // Every factory preset alone (no rack), a second of audio after a quarter second to settle, timed
    // in the thread's run time (on a shared machine the wall clock also counts the time other
    // programs held the core); the 62 costliest are then timed again side by side, three rounds in
    // turn, and ranked by their median. Reports the costliest eight (table index and % of one core)
    // as counters and prints twenty, so that the presets of the worst-case benchmark above can
    // follow the code.
    void BM_FactoryPresetScan (benchmark::State& state)
    {
        const int blockSize = 512;
        const auto& presets = torvelin::getFactoryPresets();
        std::vector<std::pair<double, int>> ranked;
        for (auto _ : state)
        {
            Session session (blockSize);
            juce::AudioBuffer<float> block (2, blockSize);
            auto timePreset = [&] (int index)
            {
                session.processor.loadPreset (presets[(size_t) index]);
                for (int done = 0; done < (int) (0.25 * sampleRate); done += blockSize)
                {
                    session.fill (block);
                    session.processor.processBlock (block, session.midi);
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
                }
                int audio = 0;
                const double start = torvelin::bench::BlockClock::threadNow();
                for (; audio < (int) sampleRate; audio += blockSize)
                {
                    session.fill (block);
                    session.processor.processBlock (block, session.midi);
                }
                return 100.0 * (torvelin::bench::BlockClock::threadNow() - start) * sampleRate / audio;
            };

            std::vector<std::pair<double, int>> first;
            for (int index = 0; index < (int) presets.size(); ++index)
                first.emplace_back (timePreset (index), index);
            std::sort (first.begin(), first.end(), std::greater<>());
            first.resize (std::min<size_t> (first.size(), 62));

            std::vector<std::vector<double>> rounds (first.size());
            for (int round = 0; round < 3; ++round)
                for (size_t k = 0; k < first.size(); ++k)
                    rounds[k].push_back (timePreset (first[k].second));
            ranked.clear();
            for (size_t k = 0; k < first.size(); ++k)
            {
                auto& r = rounds[k];
                std::sort (r.begin(), r.end());
                ranked.emplace_back (r[r.size() / 2], first[k].second);
            }
        }
        std::sort (ranked.begin(), ranked.end(), std::greater<>());
        for (int k = 0; k < 8 && k < (int) ranked.size(); ++k)
        {
            state.counters["top" + std::to_string (k + 1) + "_index"] = ranked[(size_t) k].second;
            state.counters["top" + std::to_string (k + 1) + "_pct"] = ranked[(size_t) k].first;
        }
        std::fprintf (stderr, "costliest factory presets (index: %% of a core):");
        for (int k = 0; k < 20 && k < (int) ranked.size(); ++k)
            std::fprintf (stderr, " %d: %.2f", ranked[(size_t) k].second, ranked[(size_t) k].first);
        std::fprintf (stderr, "\n");
    }
    BENCHMARK (BM_FactoryPresetScan)->Iterations (1)->Unit (benchmark::kSecond);
}
