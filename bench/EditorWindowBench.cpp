// What an open editor window costs the process: a real window on the display (run under Xvfb,
// "-screen 0 1920x1080x24"), the message loop running for a while, and the process's CPU time over
// the wall time, as a percentage of one core. A host thread calls the processor in real time
// (512-sample blocks at 48 kHz) in every case, so the figure without an editor is the one the
// editor's cost is read against.
//
//   BM_EditorWindow/<scale %, 0: no editor>/<sequencer: 0 off, 1 a pattern at 120 bpm>/<theme>
//
// Each case runs once; TORVELIN_WINDOW_SECONDS sets its length (default 30 s, after 2 s of
// settling). Targets, over the case without an editor: idle at most 3 %, the cube turning on the
// beat at most 12 %, THROWED with its drips moving at most 15 %.

#include "editor/SequencerTools.h"
#include "editor/TorvelinEditor.h"
#include "editor/theme/ThemePalette.h"
#include "online/UsageTracker.h"
#include "online/WebService.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace
{
    double windowSeconds()
    {
        if (const char* s = std::getenv ("TORVELIN_WINDOW_SECONDS"))
            if (const double v = std::atof (s); v > 0.0)
                return v;
        return 30.0;
    }

    // The host: one block every 512 / 48000 s, on its own thread, for as long as it lives.
    struct RealTimeHost
    {
        explicit RealTimeHost (TorvelinProcessor& p) : processor (p)
        {
            processor.setRateAndBufferSizeDetails (48000.0, blockSize);
            processor.prepareToPlay (48000.0, blockSize);
            thread = std::thread ([this] { run(); });
        }

        ~RealTimeHost()
        {
            running = false;
            thread.join();
        }

        void run()
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random r (3);
            const auto period = std::chrono::microseconds ((long long) (1.0e6 * blockSize / 48000.0));
            auto next = std::chrono::steady_clock::now();
            while (running)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (ch, i, (r.nextFloat() - 0.5f) * 0.2f);
                processor.processBlock (block, midi);
                next += period;
                std::this_thread::sleep_until (next);
            }
        }

        static constexpr int blockSize = 512;
        TorvelinProcessor& processor;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    void BM_EditorWindow (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            state.SkipWithError ("needs a display (run under xvfb-run)");
            return;
        }

        // Our own settings folder, and every online service on a closed loopback port.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("torvelin-window-bench-" + juce::Uuid().toString());
        folder.createDirectory();
        torvelin::setDataFolderBaseForTesting (folder);
        torvelin::web::setServiceBaseAddressForTesting ("http://127.0.0.1:9");
        torvelin::usage::resetForTesting();
        torvelin::setSetting ("tour_done", "1");
        torvelin::setSetting ("usage_ok", "0");

        const int scalePercent = (int) state.range (0);
        const bool sequencer = state.range (1) != 0;
        torvelin::setTheme ((int) state.range (2));

        double cpuPercent = 0.0;
        {
            TorvelinProcessor processor;
            processor.setParameterPlain (torvelin::ParamIds::tempo, 120.0f);
            if (sequencer)
            {
                const auto steps = torvelin::patternSteps (1);
                for (int i = 0; i < torvelin::numSequencerSteps; ++i)
                    processor.seqSteps[(size_t) i].store (steps[(size_t) i]);
                processor.setParameterPlain (torvelin::ParamIds::seqRun, 1.0f);
            }
            RealTimeHost host (processor);

            std::unique_ptr<juce::AudioProcessorEditor> editor;
            if (scalePercent > 0)
            {
                processor.uiScale = (float) scalePercent / 100.0f;
                editor.reset (processor.createEditor());
                editor->setTopLeftPosition (40, 40);
                editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
                editor->setVisible (true);
            }

            auto* mm = juce::MessageManager::getInstance();
            mm->runDispatchLoopUntil (2000);

            for (auto _ : state)
            {
                const auto wall0 = std::chrono::steady_clock::now();
                const std::clock_t cpu0 = std::clock();
                mm->runDispatchLoopUntil ((int) (windowSeconds() * 1000.0));
                const std::clock_t cpu1 = std::clock();
                const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count();
                const double cpu = (double) (cpu1 - cpu0) / (double) CLOCKS_PER_SEC;
                state.SetIterationTime (wall);
                cpuPercent = 100.0 * cpu / wall;
            }

            editor.reset();
        }
        state.counters["cpu_pct"] = cpuPercent;

        torvelin::web::resetAddressesForTesting();
        torvelin::setDataFolderBaseForTesting (juce::File());
        folder.deleteRecursively();
    }
}

BENCHMARK (BM_EditorWindow)
    ->ArgNames ({ "scale", "seq", "theme" })
    ->Args ({ 0, 0, 0 })
    ->Args ({ 100, 0, 0 })
    ->Args ({ 115, 0, 0 })
    ->Args ({ 0, 1, 0 })
    ->Args ({ 100, 1, 0 })
    ->Args ({ 115, 1, 0 })
    ->Args ({ 100, 0, 8 })
    ->Args ({ 100, 1, 8 })
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kSecond);
