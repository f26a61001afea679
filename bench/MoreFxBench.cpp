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
        {
            // Every slot on with values that make each one work: a TIME pattern (the default has
            // none), chops with pitched slices and crush, the noisy RADIO, VINYL crackle, the noisy
            // ROBOT carrier, two HARMONY voices, a BLUR freeze cycle and the filter chop.
            torvelin::MoreFxSettings s;
            for (int j = 0; j < 16; ++j)
            {
                s.timeSteps[j] = (uint8_t) (j >= 12 ? 2 : j >= 8 ? 1 : 0);
                s.chopLevels[j] = (uint8_t) (j % 2 == 0 ? 100 : 20);
                s.chopsSlices[j] = (uint8_t) ((j * 5) % 16);
                s.chopsSemitones[j] = (int8_t) (j % 3 == 0 ? 12 : 0);
            }
            s.chopsQuantum = 1;
            s.chopsCrush = 0.8f;
            s.radioType = 2;
            s.vinylCrackle = 1.0f;
            s.robotShape = 2;
            s.harmonyVoices = 0;
            s.blurFreezeBeats = 4;
            s.chopMode = 3;
            engine.setSettings (s);
            for (int slot = 0; slot < torvelin::numMoreFxSlots; ++slot)
                engine.setLevel (slot, 100);
        }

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
