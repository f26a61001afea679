#include "BlockClock.h"
#include "presets/factory/FactoryPresets.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The whole processor as a session runs it, at 48 kHz on music-like noise: the solved cube in each
// FX mode that has the cube FX and post FX engines, and the heaviest factory preset found with the
// mix rack at full load. Each block is timed against its own deadline.

namespace
{
    constexpr double sampleRate = 48000.0;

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
                processor.processBlock (block, midi);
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

    // Preset 560 (the convolution reverb among its effects) with the rack at its heaviest: LINEAR
    // PHASE at MAX resolution, 24 dynamic bands on the TUBE model, VARI-MU, tape 60, drift 50, and
    // transpose 7. At 64-sample blocks the run covers five minutes of audio. Targets: a
    // mean_load_pct of at most 6 % at 512-sample blocks, and at 64 no block over its deadline
    // (over_deadline 0; p99, p99.9 and the worst block are reported beside it, on the wall clock
    // and in the thread's own run time: where only the wall clock passes the deadline, the
    // system held the thread back).
    void BM_WorstPresetFullRack (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Session session (blockSize);
        session.processor.loadPreset (torvelin::getFactoryPresets()[560]);
        session.set ("rackOn", 1.0f);
        session.set ("eqType", 1.0f);
        session.set ("eqPhase", 2.0f);
        session.set ("eqRes", 3.0f);
        session.set ("compType", 4.0f);
        session.set ("rackTape", 60.0f);
        session.set ("rackDrift", 50.0f);
        session.set ("transpose", 7.0f);
        for (int band = 1; band <= 24; ++band)
        {
            auto set = [&] (int member, float v) { session.set (torvelin::bandParamId (band, member).toRawUTF8(), v); };
            set (0, 1.0f);
            set (1, band % 4 == 0 ? 2.0f : 0.0f); // high shelves among the bells
            set (2, 40.0f * std::pow (400.0f, (float) (band - 1) / 23.0f));
            set (3, band % 2 ? 3.0f : -2.5f);
            set (4, 1.2f);
            set (6, (float) (band % 5));
            set (7, 1.0f);
            set (8, -6.0f);
            set (9, -30.0f);
        }
        session.run (state, blockSize, 3.0); // long enough for the FIR kernels to arrive
    }
    BENCHMARK (BM_WorstPresetFullRack)->Arg (512)->MinTime (3.0);
    BENCHMARK (BM_WorstPresetFullRack)->Arg (64)->Iterations (225000); // 5 minutes of audio
}
