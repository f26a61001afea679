// The cube view repaints on every 16 ms editor tick, and the tick itself runs 60 times a second:
// one paint of the editor-sized view should stay within 3 ms, a tick with nothing changed (paint
// excluded) within 0.2 ms. A still VECTOR view repeats its frame, which its picture cache blits.
#include "editor/TorvelinEditor.h"
#include "editor/cube/CubeView.h"
#include "editor/theme/ThemePalette.h"
#include "online/UsageTracker.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/SettingsStore.h"

#include <benchmark/benchmark.h>

namespace
{
    // theme, then 0 still or 1 half-way through a hand turn of R
    void BM_CubeViewPaint (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        torvelin::setTheme ((int) state.range (0));

        TorvelinProcessor processor;
        processor.handleCommand (torvelin::CubeCommand::ofType (torvelin::cmdShuffle));
        CubeView view (processor);
        view.syncTo (processor.getSnapshot());
        view.setSize (584, 460);
        // Mid-turn, every frame shows the layer at another angle (the still view repeats its frame).
        double t = 0.4;
        view.clock = [&t] { return t; };
        if (state.range (1) != 0)
        {
            view.turn = { 0, 1, -1 };
            view.turning = true;
            view.quickTurn = false;
            view.turnStart = 0.0;
            view.turnDuration = 1.0;
        }

        juce::Image image (juce::Image::ARGB, 584, 460, true);
        for (auto _ : state)
        {
            if (state.range (1) != 0)
                t = t > 0.9 ? 0.1 : t + 0.0037;
            juce::Graphics g (image);
            view.paint (g);
            benchmark::ClobberMemory();
        }
        torvelin::setTheme (torvelin::themeArcade);
    }
    BENCHMARK (BM_CubeViewPaint)
        ->Args ({ torvelin::themeArcade, 0 })
        ->Args ({ torvelin::themeArcade, 1 })
        ->Args ({ torvelin::themeVector, 0 })
        ->Args ({ torvelin::themeVector, 1 })
        ->ArgNames ({ "theme", "midTurn" })
        ->Unit (benchmark::kMillisecond);

    // One editor tick with nothing changed: no commands, no events, no load, same labels.
    void BM_EditorTickUnchanged (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("torvelin-bench", {}, false);
        data.createDirectory();
        torvelin::setDataFolderBaseForTesting (data);
        torvelin::setSetting ("winScale2", "1.000");
        {
            TorvelinProcessor processor;
            std::unique_ptr<TorvelinEditor> editor (static_cast<TorvelinEditor*> (processor.createEditor()));
            editor->timerCallback();
            for (auto _ : state)
                editor->timerCallback();
        }
        torvelin::usage::resetForTesting();
        torvelin::setDataFolderBaseForTesting (juce::File());
        data.deleteRecursively();
    }
    BENCHMARK (BM_EditorTickUnchanged)->Unit (benchmark::kMicrosecond);
}
