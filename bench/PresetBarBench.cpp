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
