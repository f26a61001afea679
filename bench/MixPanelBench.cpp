#include "editor/theme/ThemePalette.h"
#include "panels/MixPanel.h"
#include "processor/ParameterSet.h"
#include "tests/support/HostHarness.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

namespace
{
    // The MIX RACK page after the DUSTY vibe with band 2 selected and noise played, at the editor's
    // logical size.
    struct Page
    {
        juce::ScopedJuceInitialiser_GUI gui;
        torvelin::test::HostHarness host;
        std::unique_ptr<torvelin::mix::MixPanel> page;

        Page()
        {
            torvelin::setTheme (torvelin::themeArcade);
            host.prepare (48000.0, 512);
            page = std::make_unique<torvelin::mix::MixPanel> (*host.processor, [] {});
            page->setSize (1080, 860);
            page->applyVibe (0);
            host.processor->setParameterPlain (torvelin::ParamIds::eqAuto, 1.0f);
            const auto noise = torvelin::test::noiseBuffer (2, 512, 5, 0.3f);
            for (int i = 0; i < 16; ++i)
            {
                auto block = noise;
                host.process (block);
                page->timerCallback();
            }
            page->graph.setSelectedBand (1);
            page->timerCallback();
        }
    };

    // The page painted inside an area, once untimed (the typefaces are made on their first use).
    void timePaints (benchmark::State& state, juce::Component& page, juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
        auto paintOnce = [&] {
            juce::Graphics g (image);
            g.reduceClipRegion (area);
            page.paintEntireComponent (g, true);
        };
        paintOnce();
        for (auto _ : state)
            paintOnce();
    }

    // The whole page painted, its EQ graph left out (the graph has its own benchmark). Budget 8 ms.
    void BM_MixPanelPaint (benchmark::State& state)
    {
        Page p;
        p.page->graph.setVisible (false);
        timePaints (state, *p.page, p.page->getLocalBounds());
        state.SetLabel ("1080 x 860 without the graph, 8 ms");
    }

    // What the meter's repaint of a tick costs: the page painted inside the meter's area grown by
    // 4 px. Budget 1 ms.
    void BM_MixPanelMeterRepaint (benchmark::State& state)
    {
        Page p;
        timePaints (state, *p.page, p.page->meterArea.expanded (4));
        state.SetLabel ("the meter's area, 1 ms");
    }

    // A tick with nothing to bring in line (its graph refresh included, the repaints it asks for
    // not). Budget 0.5 ms.
    void BM_MixPanelTick (benchmark::State& state)
    {
        Page p;
        for (auto _ : state)
            p.page->timerCallback();
        state.SetLabel ("0.5 ms");
    }
}

BENCHMARK (BM_MixPanelPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MixPanelMeterRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MixPanelTick)->Unit (benchmark::kMillisecond);
