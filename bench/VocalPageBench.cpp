// The vocal page's controls: a knob drag calls knobChanged for every value it passes, so one call
// with its refresh of the fifteen knobs should stay within 1 ms; the page's 33 ms tick (painting
// excluded) runs beside the editor's 16 ms tick and should stay within 0.2 ms; a stage knob and an
// output knob repaint on every drag step and every page repaint, within 0.2 ms each.
// The page drawn: a whole paint within 12 ms, a tick's repaint of its three live areas (two
// 640-frame traces) within 4 ms, the note editor with 200 notes over a full track within 4 ms, a
// tick that cuts the notes again over a full track within 8 ms (at most twice a second), and the
// vocal preset list over 300 bank files (read at every switch to the page) within 30 ms.
#include "editor/theme/ThemePalette.h"
#include "panels/VocalView.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/UserPresetFile.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    // The page reads the Presets folder when it is built: a temporary data folder keeps the
    // user's own out of the timing.
    struct TempData
    {
        juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("torvelin-bench-vocal", {}, false);
        TempData()
        {
            base.createDirectory();
            torvelin::setDataFolderBaseForTesting (base);
        }
        ~TempData()
        {
            torvelin::setDataFolderBaseForTesting (juce::File());
            base.deleteRecursively();
        }
    };

    // A page at the editor's size over a processor of its own.
    struct BenchPage
    {
        juce::ScopedJuceInitialiser_GUI juce;
        TempData data;
        TorvelinProcessor processor;
        VocalView page { processor };
        BenchPage() { page.setBounds (0, 0, 1044, 772); }
    };

    void BM_VocalKnobChanged (benchmark::State& state)
    {
        BenchPage rig;
        auto& page = rig.page;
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
        BenchPage rig;
        auto& page = rig.page;
        page.setVisible (true);
        auto& tuner = rig.processor.vocalChain.getTuner();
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
        BenchPage rig;
        torvelin::setTheme ((int) state.range (0));
        auto& page = rig.page;
        page.applyThemeColours();
        auto& knob = state.range (1) == 0 ? *page.stageKnobs[0] : page.outKnob;
        juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
        {
            juce::Graphics g (image); // the first paint makes the theme's typeface
            knob.paint (g);
        }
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

    // A page over a sung phrase: both display rings full of voiced frames with gaps.
    struct SungPage : BenchPage
    {
        SungPage()
        {
            page.setVisible (true);
            auto& tuner = processor.vocalChain.getTuner();
            for (int i = 0; i < 1024; ++i)
            {
                const bool gap = i % 160 > 140;
                tuner.displayPitch[(size_t) i] = gap ? -1.0f : 62.0f + (float) ((i / 160) % 3) + 0.3f * std::sin ((float) i * 0.1f);
                tuner.displayOutput[(size_t) i] = gap ? -1.0f : 62.0f + (float) ((i / 160) % 3);
            }
            tuner.displayCount = 5000;
            for (int i = 0; i < 48; ++i)
            {
                processor.vocalChain.gainReduction = -6.0f;
                page.timerCallback();
            }
        }
    };

    // theme
    void BM_VocalPagePaint (benchmark::State& state)
    {
        SungPage rig;
        torvelin::setTheme ((int) state.range (0));
        rig.page.applyThemeColours();
        juce::Image image (juce::Image::ARGB, 1044, 772, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            rig.page.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
        torvelin::setTheme (torvelin::themeArcade);
    }
    BENCHMARK (BM_VocalPagePaint)
        ->Arg (torvelin::themeArcade)->Arg (torvelin::themeVector)->Arg (torvelin::themeSketch)
        ->ArgName ("theme")->Unit (benchmark::kMillisecond);

    // The three areas a tick repaints, each painted as JUCE paints a dirty region: clipped.
    void BM_VocalTickRepaint (benchmark::State& state)
    {
        SungPage rig;
        auto& p = rig.page;
        juce::Image image (juce::Image::ARGB, 1044, 772, true);
        const juce::Rectangle<int> areas[] = { p.pitchArea, p.stageGraphs[0], p.detectButton.getUnion (p.liveButton) };
        for (auto _ : state)
        {
            for (const auto& area : areas)
            {
                juce::Graphics g (image);
                g.reduceClipRegion (area);
                p.paintEntireComponent (g, true);
            }
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK (BM_VocalTickRepaint)->Unit (benchmark::kMillisecond);

    // 200 notes over the longest track the editor keeps, read through the copies the page takes.
    void BM_VocalNoteEditorPaint (benchmark::State& state)
    {
        SungPage rig;
        auto& processor = rig.processor;
        std::vector<torvelin::vox::VoxNote> notes;
        for (int i = 0; i < 200; ++i)
            notes.push_back ({ i * 0.5, i * 0.5 + 0.4, 60.0f + (float) (i % 7), i % 3 == 0 ? 1.0f : 0.0f });
        processor.setVocalNotes (notes);
        processor.vocalTrack.clear();
        for (int i = 0; i < 32704; ++i)
            processor.vocalTrack.push_back ({ i * 100.0 / 32704.0, 60.0f + (float) ((i / 160) % 7), 60.0f + (float) ((i / 160) % 7) });
        processor.notesFrozen = true;
        rig.page.viewSpan = 64.0;
        juce::Image image (juce::Image::ARGB, 1044, 772, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.reduceClipRegion (rig.page.pitchArea);
            rig.page.paintNotes (g);
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK (BM_VocalNoteEditorPaint)->Unit (benchmark::kMillisecond);

    // A tick of the note editor while the host plays, with new points recorded: it cuts the notes
    // again over the whole track.
    void BM_VocalTickRedetect (benchmark::State& state)
    {
        SungPage rig;
        auto& processor = rig.processor;
        auto& tuner = processor.vocalChain.getTuner();
        double t = 0.0;
        for (int i = 0; i < torvelin::vox::VoxTuner::trackReadLimit; ++i, t += 0.0125)
            tuner.recordTrackPoint (t, 60.0f + (float) ((i / 80) % 7), 60.0f + (float) ((i / 80) % 7));
        processor.notesFrozen = true;
        processor.hostPlaying = true;
        double now = 10.0;
        rig.page.clock = [&now] { return now; };
        for (auto _ : state)
        {
            tuner.recordTrackPoint (t, 62.0f, 62.0f);
            t += 0.0125;
            now += 0.6;
            rig.page.timerCallback();
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK (BM_VocalTickRedetect)->Unit (benchmark::kMillisecond);

    void BM_VocalPresetsRebuild (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        TempData data;
        const char* styles[] = { "POP", "RNB", "TRAP", "DRILL", "EMO", "SOUL", "HOUSE", "AFRO", "LOFI", "ROCK" };
        for (int i = 0; i < 300; ++i)
        {
            torvelin::PresetData record;
            record.name = "Vocal " + juce::String (i);
            record.fxMode = 7;
            record.vox = "c1=-20:3:10:120:3;pp=0.5:0.35:0.25:0.6;plate=2:0.3:300:5000";
            const auto category = juce::String ("VOX ") + styles[i % 10] + (i % 3 == 0 ? " ADLIBS" : " MAINS");
            torvelin::writePresetFile (record, category, false, torvelin::userPresetsFolder().getChildFile (record.name + ".torvelin"));
        }
        {
            TorvelinProcessor processor;
            VocalView page (processor);
            page.setBounds (0, 0, 1044, 772);
            for (auto _ : state)
            {
                page.rebuildVocalPresets();
                benchmark::DoNotOptimize (page.groups);
            }
        }
    }
    BENCHMARK (BM_VocalPresetsRebuild)->Unit (benchmark::kMillisecond);
}
