#include "dsp/MoreFxEngine.h"

#include <benchmark/benchmark.h>

namespace
{
    // The more-FX engine alone at 48 kHz, one chunk per iteration, on noise with the transport
    // running at 128 BPM. Reports the real-time factor (audio time / CPU time).
    void runMoreFx (benchmark::State& state, bool everySlotOn)
    {
        const int blockSize = (int) state.range (0);
        const double sampleRate = 48000.0;

        torvelin::MoreFxEngine engine;
        engine.prepare (sampleRate, blockSize);
        engine.setIntensity (100.0f);
        engine.setDetectedKey (9);
        if (everySlotOn)
            for (int s = 0; s < torvelin::numMoreFxSlots; ++s)
                engine.setLevel (s, 100);

        torvelin::BlockTransport transport;
        transport.bpm = 128.0;
        transport.positionValid = true;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random r (7);
        const double beatsPerChunk = blockSize * transport.bpm / (60.0 * sampleRate);

        for (auto _ : state)
        {
            state.PauseTiming();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, r.nextFloat() * 0.5f - 0.25f);
            state.ResumeTiming();

            engine.process (buffer, transport);
            transport.beatPosition += beatsPerChunk;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }

    void BM_MoreFxEverySlotOn (benchmark::State& state) { runMoreFx (state, true); }
    void BM_MoreFxAllOff (benchmark::State& state) { runMoreFx (state, false); }

    BENCHMARK (BM_MoreFxEverySlotOn)->Arg (512);
    BENCHMARK (BM_MoreFxAllOff)->Arg (512);
}
