#include "presets/factory/FactoryPresets.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/PresetBar.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/UserPresetFile.h"

#include <benchmark/benchmark.h>

namespace
{
    // A data folder of its own for the run, filled with user preset files.
    struct BenchDataFolder
    {
        juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("torvelin-bench-presetbar", "", false);

        explicit BenchDataFolder (int userPresets)
        {
            base.createDirectory();
            torvelin::setDataFolderBaseForTesting (base);
            for (int i = 0; i < userPresets; ++i)
            {
                torvelin::PresetData p;
                p.name = "User Preset " + juce::String (i);
                p.moves = "0 3 7 12";
                p.seq = ". . . . . . . . . . . . . . . .";
                torvelin::saveUserPreset (p);
            }
        }

        ~BenchDataFolder()
        {
            torvelin::setDataFolderBaseForTesting (juce::File());
            base.deleteRecursively();
        }
    };

    // Opening the preset menu: the list rebuilt from the factory table and 500 user preset files,
    // likes and folders read, every sub-menu built.
    void BM_PresetMenuBuildFiveHundredUserPresets (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        BenchDataFolder data (500);
        TorvelinProcessor processor;
        PresetBar bar (processor);
        for (auto _ : state)
            benchmark::DoNotOptimize (bar.buildPresetMenu());
    }
    BENCHMARK (BM_PresetMenuBuildFiveHundredUserPresets)->Unit (benchmark::kMillisecond);

    // One paint of the PACKS button with its glow, its settings read included (30 a second).
    void BM_PacksButtonPaint (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        BenchDataFolder data (0);
        torvelin::setSetting ("packs_seen", "1");
        PacksButton packs;
        packs.setBounds (0, 0, 88, 32);
        juce::Image image (juce::Image::ARGB, 98, 42, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.setOrigin (5, 5);
            packs.paintButton (g, false, false);
            packs.phase += 1.0f / 30.0f;
        }
    }
    BENCHMARK (BM_PacksButtonPaint)->Unit (benchmark::kMicrosecond);
}

#include "userfiles/LikesAndHistory.h"
#include "userfiles/PresetBrowser.h"

namespace
{
    // A history with kept presets, so BEST OF ranks FOR YOU on every rebuild.
    void writeHistory()
    {
        torvelin::ForYouHistory history;
        for (int i = 0; i < 30; ++i)
            history.kept.add ("Factory " + juce::String (i));
        history.kept.add ("Cubie Tape");
        history.kept.add ("Sune Dust");
        torvelin::writeForYou (history);
    }

    // Opening the browser on BEST OF: the list rebuilt with 500 user preset files, two grid
    // rebuilds with FOR YOU over the whole list, the chips.
    void BM_PresetBrowserOpen (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        BenchDataFolder data (500);
        writeHistory();
        torvelin::setSetting ("preset_tab", "0");
        TorvelinProcessor processor;
        juce::Component content;
        content.setBounds (0, 0, 1080, 860);
        PresetBar bar (processor);
        content.addAndMakeVisible (bar);
        for (auto _ : state)
        {
            bar.openBrowser();
            benchmark::DoNotOptimize (bar.browser.get());
        }
        bar.browser.reset();
    }
    BENCHMARK (BM_PresetBrowserOpen)->Unit (benchmark::kMillisecond);

    // One keystroke in the search box: relayout with its two rebuilds.
    void BM_PresetBrowserSearchKeystroke (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        BenchDataFolder data (500);
        const auto list = std::make_shared<const std::vector<torvelin::PresetData>> (torvelin::getFactoryPresets());
        PresetBrowser browser (list, "Cubie Tape", {}, {}, {});
        browser.setBounds (0, 0, 1080, 860);
        bool longer = false;
        for (auto _ : state)
        {
            browser.searchBox.setText (longer ? "dus" : "dust", false);
            browser.searchChanged();
            longer = ! longer;
        }
    }
    BENCHMARK (BM_PresetBrowserSearchKeystroke)->Unit (benchmark::kMillisecond);

    // Painting a full view of the grid (1036 x 738) on BY SOUND.
    void BM_PresetGridPaintFullView (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        BenchDataFolder data (0);
        const auto list = std::make_shared<const std::vector<torvelin::PresetData>> (torvelin::getFactoryPresets());
        PresetBrowser browser (list, "Cubie Tape", {}, {}, {});
        browser.setBounds (0, 0, 1080, 860);
        browser.selectTab (1);
        juce::Image image (juce::Image::ARGB, 1036, 738, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.reduceClipRegion (0, 0, 1036, 738);
            browser.grid.paint (g);
        }
    }
    BENCHMARK (BM_PresetGridPaintFullView)->Unit (benchmark::kMillisecond);
}
