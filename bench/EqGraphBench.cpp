#include "editor/theme/ThemePalette.h"
#include "panels/EqGraph.h"
#include "processor/ParameterSet.h"
#include "tests/support/EqGraphFixture.h"

#include <benchmark/benchmark.h>

namespace
{
    // The MIX page's graph with all 24 bands on (a low cut, a selected bell, a moving dynamic high
    // shelf, a soloed mid band and 20 more bells) over played noise, painted at 1032 x 370 at the
    // editor scale of the argument (percent). It paints 30 times a second. Budget 4 ms at 100 %,
    // 8 ms at 160 %.
    void BM_EqGraphPaint (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        torvelin::setTheme (torvelin::themeArcade);
        torvelin::test::HostHarness host;
        host.prepare (48000.0, 512);
        torvelin::mix::EqGraph graph (*host.processor);
        torvelin::test::showGraphFixture (host, graph, true);
        graph.hoverBand = 1;

        const float scale = (float) state.range (0) / 100.0f;
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1032 * scale), juce::roundToInt (370 * scale), true);
        auto paintOnce = [&] {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            graph.paintEntireComponent (g, true);
        };
        paintOnce(); // the typefaces are made on their first use
        for (auto _ : state)
            paintOnce();
        state.SetLabel ("24 bands, 4 ms at 100 %, 8 ms at 160 %");
    }

    // A refresh whose settings did not change: the POST transform, the PRE one (the input moved),
    // the live curve of the one moving dynamic band. Budget 0.5 ms.
    void BM_EqGraphRefreshWithoutRebuild (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        torvelin::test::HostHarness host;
        host.prepare (48000.0, 512);
        torvelin::mix::EqGraph graph (*host.processor);
        torvelin::test::showGraphFixture (host, graph, true);
        auto& input = host.processor->mixRack.getEqualiser().inputSpectrum;
        const int rebuilds = graph.rebuildCount;
        for (auto _ : state)
        {
            input.sampleCount.fetch_add (1); // the equaliser's input moved
            graph.refresh();
        }
        if (graph.rebuildCount != rebuilds || ! graph.dynamicActive)
            state.SkipWithError ("the refresh rebuilt, or the dynamic band stood still");
        state.SetLabel ("2 transforms + 1 live band, 0.5 ms");
    }

    // The curves of 24 bands of the longest section list (a BRICKWALL low cut on TUBE, 12
    // sections), digital (zero latency, arg 0) and analog (natural phase, arg 1): it runs on every drag
    // event. Budget 3 ms.
    void BM_EqGraphRebuildCurves (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        torvelin::test::HostHarness host;
        host.prepare (48000.0, 512);
        auto& p = *host.processor;
        p.setParameterPlain (torvelin::ParamIds::rackOn, 1.0f);
        p.setParameterPlain (torvelin::ParamIds::eqType, 1.0f);
        p.setParameterPlain (torvelin::ParamIds::eqPhase, (float) state.range (0));
        for (int b = 0; b < torvelin::mix::numBands; ++b)
        {
            auto cut = torvelin::test::eqBand (torvelin::mix::BandType::lowCut, 30.0f + 10.0f * (float) b, 0.0f, 0.7f);
            cut.slope = 8;
            torvelin::test::writeBand (p, b, cut);
        }
        torvelin::mix::EqGraph graph (p);
        graph.setSize (1032, 370);
        graph.refresh();
        const auto plan = torvelin::mix::planBandSections (graph.settings.bands[0], 1, 48000.0, 30.0, 0.7, 0.0);
        for (auto _ : state)
            graph.rebuildCurves();
        state.SetLabel (juce::String (plan.count).toStdString() + " sections a band, 3 ms");
    }
}

BENCHMARK (BM_EqGraphPaint)->Arg (100)->Arg (160)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EqGraphRefreshWithoutRebuild)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EqGraphRebuildCurves)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
