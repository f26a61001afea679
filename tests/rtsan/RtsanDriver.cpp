// The real-time-safety check: the processor driven by a host of our own under clang's RTSan
// runtime. The audio thread brackets every processBlock with __rtsan_realtime_enter/exit; inside,
// any allocation, free, lock, wait, sleep or file call ends the run with a report and a failing
// exit code. Meanwhile the message thread does everything an editor and a host do between blocks:
// presets, parameters, rack states, cube commands, vocal chains and whole saved states.
//
//   torvelin_rtsan_check [seconds]      (default 20; every FX mode gets an equal share)
#include "presets/factory/FactoryPresets.h"
#include "processor/ParameterSet.h"
#include "processor/SoundMapper.h"
#include "processor/TorvelinProcessor.h"
#include "support/HostHarness.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern "C" void __rtsan_realtime_enter();
extern "C" void __rtsan_realtime_exit();

namespace
{
    using torvelin::test::HostHarness;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

#ifdef TORVELIN_PLANTED_NEW
    int* volatile planted = nullptr;
#endif

    // One host block: the host's lock (which is the host's business, outside the bracket), then
    // our processBlock as a real-time call.
    void audioBlock (HostHarness& host, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
    {
        const juce::ScopedLock lock (host.processor->getCallbackLock());
        if (host.processor->isSuspended())
            return;
        __rtsan_realtime_enter();
        host.processor->processBlock (block, midi);
#ifdef TORVELIN_PLANTED_NEW
        planted = new int (27); // the planted fault: the run must fail right here
#endif
        __rtsan_realtime_exit();
    }

    std::vector<juce::MemoryBlock> savedStates (const std::vector<torvelin::PresetData>& table)
    {
        // Real states, made by a processor of their own before the run: each preset's sound with
        // the rack on and a vocal chain, so a restore changes everything at once.
        TorvelinProcessor maker;
        maker.setRateAndBufferSizeDetails (sampleRate, blockSize);
        maker.prepareToPlay (sampleRate, blockSize);
        std::vector<juce::MemoryBlock> states;
        for (size_t i = 0; i < table.size() && states.size() < 12; i += 233)
        {
            maker.loadPreset (table[i]);
            maker.setParameterPlain ("rackOn", 1.0f);
            maker.setParameterPlain ("eqPhase", (float) (states.size() % 3));
            states.emplace_back();
            maker.getStateInformation (states.back());
        }
        return states;
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    juce::ScopedJuceInitialiser_GUI juceUp;

    const auto& table = torvelin::getFactoryPresets();
    const auto states = savedStates (table);
    std::vector<juce::String> racks, specs;
    for (size_t i = 0; i < table.size(); i += 7)
    {
        if (table[i].rack.isNotEmpty() && racks.size() < 24)
            racks.push_back (table[i].rack);
        if (table[i].vox.isNotEmpty() && specs.size() < 24)
            specs.push_back (table[i].vox);
    }
    specs.push_back (torvelin::vox::defaultVocalChainSpec());

    HostHarness host;
    host.prepare (sampleRate, blockSize);
    host.playHead.set (128.0, 0.0, true);
    auto& p = *host.processor;

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (15);
        double ppq = 0.0;
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, 0.3f * (2.0f * noise.nextFloat() - 1.0f));
            // The play head is read inside processBlock; its values are set here, between blocks.
            host.playHead.set (128.0, ppq, true);
            ppq += blockSize * 128.0 / (60.0 * sampleRate);
            audioBlock (host, block, midi);
            blocks.fetch_add (1);
        }
    });

    // The message thread: every FX mode in turn with the rack on, and all the while the changes.
    juce::Random r (27);
    const auto perMode = std::chrono::duration<double> (seconds / torvelin::numFxModes);
    long changes = 0;
    for (int mode = 0; mode < torvelin::numFxModes; ++mode)
    {
        const auto until = std::chrono::steady_clock::now() + perMode;
        int step = 0;
        while (std::chrono::steady_clock::now() < until)
        {
            switch (step++ % 8)
            {
                case 0: p.loadPreset (table[(size_t) r.nextInt ((int) table.size())]); break;
                case 1: p.setParameterPlain ("intensity", (float) r.nextInt (101)); p.setParameterPlain ("transpose", (float) (r.nextInt (25) - 12)); break;
                case 2: if (! racks.empty()) p.setRackState (racks[(size_t) r.nextInt ((int) racks.size())]); break;
                case 3: p.pushCommand (TorvelinProcessor::CubeCommand::move (torvelin::moveFromIndex (r.nextInt (18))));
                        p.pushCommand (TorvelinProcessor::CubeCommand::ofType (r.nextBool() ? torvelin::cmdUndo : torvelin::cmdShuffle)); break;
                case 4: p.setVocalChain (specs[(size_t) r.nextInt ((int) specs.size())]); break;
                case 5: { const auto& s = states[(size_t) r.nextInt ((int) states.size())];
                          p.setStateInformation (s.getData(), (int) s.getSize()); } break;
                case 6: p.setParameterPlain ("eqPhase", (float) r.nextInt (3)); p.setParameterPlain ("seqRun", r.nextBool() ? 1.0f : 0.0f); break;
                default: break;
            }
            // Whatever the change was, this mode with the rack on is what plays next.
            p.setParameterPlain ("fxMode", (float) mode);
            p.setParameterPlain ("rackOn", 1.0f);
            ++changes;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
    }

    running.store (false);
    audio.join();
    std::printf ("rtsan check: %ld blocks over %d FX modes with the rack on, %ld changes from the message thread: no real-time violation\n",
                 blocks.load(), (int) torvelin::numFxModes, changes);
    return 0;
}
