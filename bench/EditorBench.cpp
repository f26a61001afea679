#include "editor/KeyDetection.h"
#include "editor/LitMeters.h"
#include "editor/SeqRow.h"
#include "editor/theme/ThemePalette.h"
#include "processor/TorvelinProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    void writeToFifo (torvelin::KeyFeed& feed, int count, int& phase)
    {
        int s1, n1, s2, n2;
        feed.fifo.prepareToWrite (count, s1, n1, s2, n2);
        auto sample = [&phase] {
            const double t = phase++ / 12000.0;
            return (float) (0.2 * (std::sin (2.0 * juce::MathConstants<double>::pi * 261.63 * t)
                                   + std::sin (2.0 * juce::MathConstants<double>::pi * 329.63 * t)
                                   + std::sin (2.0 * juce::MathConstants<double>::pi * 392.0 * t)));
        };
        for (int i = 0; i < n1; ++i)
            feed.fifoBuffer[(size_t) (s1 + i)] = sample();
        for (int i = 0; i < n2; ++i)
            feed.fifoBuffer[(size_t) (s2 + i)] = sample();
        feed.fifo.finishedWrite (n1 + n2);
    }

    // The first tick of an editor opened after a long pause: the key feed's FIFO is full (65,535
    // samples, 31 hops and 2,047 over) and one more sample completes the 32nd hop.
    void BM_KeyDetectionTick32Hops (benchmark::State& state)
    {
        torvelin::KeyFeed feed;
        feed.analysisRate = 12000.0;
        int phase = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            writeToFifo (feed, feed.fifo.getFreeSpace(), phase);
            state.ResumeTiming();
            int hops = torvelin::keydetect::analyseWaitingHops (feed);
            writeToFifo (feed, 1, phase);
            hops += torvelin::keydetect::analyseWaitingHops (feed);
            benchmark::DoNotOptimize (hops);
        }
        state.SetLabel ("32 hops, 10 ms budget");
    }
}

BENCHMARK (BM_KeyDetectionTick32Hops)->Unit (benchmark::kMillisecond);

namespace
{
    // One paint of the sequencer row at its editor size in SKETCH (hatched current step, sketched
    // outlines); it repaints only when the playing step changes. Budget 4 ms.
    void BM_SeqRowPaintSketch (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        torvelin::setTheme (torvelin::themeSketch);
        TorvelinProcessor processor;
        for (int i = 0; i < 16; ++i)
            processor.seqSteps[(size_t) i] = i % 4 == 3 ? -1 : i;
        processor.currentStep = 5;
        SeqRow row (processor);
        row.setSize (996, 76);
        juce::Image image (juce::Image::ARGB, 996, 76, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            row.paintEntireComponent (g, true);
        }
        torvelin::setTheme (torvelin::themeArcade);
    }
}

BENCHMARK (BM_SeqRowPaintSketch)->Unit (benchmark::kMillisecond);

namespace
{
    // One paint of the what's-lit meters at their editor size in SKETCH, with chips and bars lit
    // (hatching and sketched outlines); they repaint only on a change. Budget 4 ms.
    void BM_LitMetersPaintSketch (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        torvelin::setTheme (torvelin::themeSketch);
        TorvelinProcessor processor;
        LitMeters meters (processor);
        meters.moreFxMode = state.range (0) != 0;
        for (int i = 0; i < torvelin::numCubeFxSlots; ++i)
            meters.cubeFx.slots[i] = { i % 2 == 0, 10 + 9 * i };
        for (int i = 0; i < torvelin::numMoreFxSlots; ++i)
            meters.moreFx.slots[i] = { i % 3 != 0, 5 + 5 * i };
        for (int i = 0; i < torvelin::numPostFxSlots; ++i)
            meters.postFx.on[i] = i % 3 == 0;
        meters.setSize (412, 442);
        juce::Image image (juce::Image::ARGB, 412, 442, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            meters.paintEntireComponent (g, true);
        }
        torvelin::setTheme (torvelin::themeArcade);
    }
}

BENCHMARK (BM_LitMetersPaintSketch)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
