// The vocal page's controls: a knob drag calls knobChanged for every value it passes, so one call
// with its refresh of the fifteen knobs should stay within 1 ms; the page's 33 ms tick (painting
// excluded) runs beside the editor's 16 ms tick and should stay within 0.2 ms; a stage knob and an
// output knob repaint on every drag step and every page repaint, within 0.2 ms each.
#include "editor/theme/ThemePalette.h"
#include "panels/VocalView.h"
#include "processor/TorvelinProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    void BM_VocalKnobChanged (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        TorvelinProcessor processor;
        VocalView page (processor);
        page.setBounds (0, 0, 1044, 772);
        const auto& binding = page.knobBindings[0];
        double value = -20.0;
        for (auto _ : state)
        {
            // A new value every time, as a drag gives: the spec changes and is parsed again.
            value = value < -39.0 ? -1.0 : value - 0.37;
            page.knobChanged (binding, value);
            benchmark::DoNotOptimize (page.specText);
        }
    }
    BENCHMARK (BM_VocalKnobChanged)->Unit (benchmark::kMicrosecond);

    // A tick on a visible page with nothing to hand over: gain reduction, pitch follow over a ring
    // of voiced frames, the pause check and the three repaint requests.
    void BM_VocalTick (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        TorvelinProcessor processor;
        VocalView page (processor);
        page.setBounds (0, 0, 1044, 772);
        page.setVisible (true);
        auto& tuner = processor.vocalChain.getTuner();
        for (int i = 0; i < 1024; ++i)
            tuner.displayOutput[(size_t) i] = 60.0f + (float) (i % 7);
        uint32_t count = 5000;
        for (auto _ : state)
        {
            tuner.displayCount = ++count;
            page.timerCallback();
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK (BM_VocalTick)->Unit (benchmark::kMicrosecond);

    // theme, then 0 a 59 x 116 stage knob or 1 a 150 x 46 output knob
    void BM_VocalKnobPaint (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        torvelin::setTheme ((int) state.range (0));
        TorvelinProcessor processor;
        VocalView page (processor);
        page.setBounds (0, 0, 1044, 772);
        auto& knob = state.range (1) == 0 ? *page.stageKnobs[0] : page.outKnob;
        juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
        double p = 0.0;
        for (auto _ : state)
        {
            p = p > 0.99 ? 0.0 : p + 0.013;
            knob.setValue (knob.proportionOfLengthToValue (p), juce::dontSendNotification);
            juce::Graphics g (image);
            knob.paint (g);
            benchmark::ClobberMemory();
        }
        torvelin::setTheme (torvelin::themeArcade);
    }
    BENCHMARK (BM_VocalKnobPaint)
        ->ArgsProduct ({ { torvelin::themeArcade, torvelin::themeVector, torvelin::themeSketch }, { 0, 1 } })
        ->ArgNames ({ "theme", "output" })
        ->Unit (benchmark::kMicrosecond);
}
