#include "processor/CubeModel.h"
#include "processor/TorvelinProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    // processBlock at 48 kHz in the default mode; reports the real-time factor (audio time / CPU time).
    void BM_ProcessBlock (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const int blockSize = (int) state.range (0);
        const double sampleRate = 48000.0;

        TorvelinProcessor p;
        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random r (1);
        for (auto _ : state)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, r.nextFloat() * 0.5f - 0.25f);
            p.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }
    BENCHMARK (BM_ProcessBlock)->Arg (64)->Arg (512)->Arg (2048);

    void BM_CubeMoveAndHash (benchmark::State& state)
    {
        torvelin::CubeState cube;
        int i = 0;
        for (auto _ : state)
        {
            cube.applyMove (torvelin::moveFromIndex (i++ % 18));
            char f[54];
            torvelin::faceletString (cube, f);
            benchmark::DoNotOptimize (torvelin::fnv1a32 (f, 54));
            benchmark::DoNotOptimize (torvelin::positionHash64 (cube));
        }
    }
    BENCHMARK (BM_CubeMoveAndHash);

    // Saving and restoring a state whose history is full (its oldest turns dropped once, so the
    // state also carries the history's start): what a host pays when it saves a long session.
    struct FullHistory
    {
        juce::ScopedJuceInitialiser_GUI juce;
        TorvelinProcessor p;
        juce::MemoryBlock saved;

        // turns 0: a full history after one drop; otherwise that many turns from solved.
        explicit FullHistory (int turns)
        {
            juce::Random random (38);
            auto turn = [&] { p.handleCommand (TorvelinProcessor::CubeCommand::move (torvelin::moveFromIndex (random.nextInt (12)))); };
            if (turns > 0)
            {
                for (int i = 0; i < turns; ++i)
                    turn();
            }
            else
            {
                for (int i = 0; i < TorvelinProcessor::historyCapacity + 1; ++i)
                    turn();
                while ((int) p.getHistory().size() < TorvelinProcessor::historyCapacity - 1)
                    turn();
            }
            p.getStateInformation (saved);
        }
    };

    void BM_StateSaveFullHistory (benchmark::State& state)
    {
        FullHistory rig ((int) state.range (0));
        for (auto _ : state)
        {
            juce::MemoryBlock block;
            rig.p.getStateInformation (block);
            benchmark::DoNotOptimize (block.getData());
        }
        state.counters["history"] = (double) rig.p.getHistory().size();
    }
    BENCHMARK (BM_StateSaveFullHistory)->Arg (0)->Arg (100)->Unit (benchmark::kMillisecond);

    void BM_StateRestoreFullHistory (benchmark::State& state)
    {
        FullHistory rig ((int) state.range (0));
        TorvelinProcessor target;
        for (auto _ : state)
            target.setStateInformation (rig.saved.getData(), (int) rig.saved.getSize());
        state.counters["history"] = (double) target.getHistory().size();
    }
    BENCHMARK (BM_StateRestoreFullHistory)->Arg (0)->Arg (100)->Unit (benchmark::kMillisecond);

    // The one turn on the audio thread that finds the history full: it drops the oldest 16,384
    // turns and moves the history's start over them.
    void BM_TurnThatDropsTheOldestTurns (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::Random random (38);
        TorvelinProcessor p;
        auto turn = [&] { p.handleCommand (TorvelinProcessor::CubeCommand::move (torvelin::moveFromIndex (random.nextInt (12)))); };
        for (auto _ : state)
        {
            state.PauseTiming();
            while ((int) p.getHistory().size() < TorvelinProcessor::historyCapacity)
                turn();
            state.ResumeTiming();
            turn();
        }
    }
    BENCHMARK (BM_TurnThatDropsTheOldestTurns)->Unit (benchmark::kMicrosecond)->Iterations (20);
}

BENCHMARK_MAIN();
