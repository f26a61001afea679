#include "dsp/AutoLevel.h"
#include "dsp/ToneBalance.h"

#include <benchmark/benchmark.h>

namespace
{
    // Both level stages on one stereo chunk at 48 kHz, enabled (the heaviest path: three meters'
    // filters, three correction filters per channel and the width guard); reports the real-time factor.
    void BM_LevelStagesChunk (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        const double sampleRate = 48000.0;

        torvelin::AutoLevel level;
        torvelin::ToneBalance tone;
        level.prepare (sampleRate);
        level.setEnabled (true);
        tone.prepare (sampleRate);

        juce::AudioBuffer<float> input (2, n), output (2, n);
        juce::Random r (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                input.setSample (ch, i, r.nextFloat() * 0.5f - 0.25f);

        for (auto _ : state)
        {
            level.trackInput (input, n);
            tone.inputMeter.analyse (input, n, sampleRate);
            output.makeCopyOf (input, true);
            output.applyGain (0.3f);
            tone.process (output, n);
            level.process (output, n, 1.0f, false);
            benchmark::DoNotOptimize (output.getReadPointer (0));
        }

        state.counters["realtime_x"] = benchmark::Counter ((double) n / sampleRate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }
    BENCHMARK (BM_LevelStagesChunk)->Arg (64)->Arg (512);
}
