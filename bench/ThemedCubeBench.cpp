// One cube-view paint at the editor's 584 x 460 in the themes that draw their own cube: RETRO and
// SKETCH from their cached picture (nothing changed) and redrawn (every frame of a turn or a view
// drag), THROWED with its drips moving (scale 1 and 2) and with nothing changed. Targets: a RETRO
// or SKETCH cache hit within 0.5 ms and a redraw within 12 ms; THROWED with drips moving within
// 10 ms at scale 1 and 25 ms at scale 2, unchanged within 0.5 ms.
#include "editor/cube/CubeView.h"
#include "editor/theme/ThemePalette.h"
#include "processor/TorvelinProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int width = 584, height = 460;

    struct ViewRig
    {
        juce::ScopedJuceInitialiser_GUI juce;
        TorvelinProcessor processor;
        CubeView view { processor };
        double now = 1.0;
        float scale = 1.0f;
        juce::Image image;

        ViewRig (int theme, float paintScale)
            : scale (paintScale), image (juce::Image::ARGB, juce::roundToInt ((float) width * paintScale), juce::roundToInt ((float) height * paintScale), true)
        {
            torvelin::setTheme (theme);
            view.setSize (width, height);
            view.clock = [this] { return now; };
            view.drips.random.setSeed (1);
        }

        void paint()
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            view.paint (g);
        }
    };

    void cachedPicture (benchmark::State& state, int theme)
    {
        ViewRig rig (theme, 1.0f);
        rig.paint();
        for (auto _ : state)
            rig.paint();
        state.counters["redraws"] = (double) rig.view.getPictureDraws() - 1.0;
    }

    void redrawnPicture (benchmark::State& state, int theme)
    {
        ViewRig rig (theme, 1.0f);
        for (auto _ : state)
        {
            rig.view.yaw += 0.5; // every sticker moves, as in every frame of a turn
            rig.paint();
        }
    }

    void BM_RetroCubeCacheHit (benchmark::State& state) { cachedPicture (state, torvelin::themeRetro); }
    // SKETCH targets (CI machine): a cache hit within 0.5 ms; a redraw, every frame of a turn with
    // its ~1,300 pencil fills (rasterised into the faces' layer), within 12 ms.
    void BM_SketchCubeCacheHit (benchmark::State& state) { cachedPicture (state, torvelin::themeSketch); }
    void BM_RetroCubeRedraw (benchmark::State& state) { redrawnPicture (state, torvelin::themeRetro); }
    void BM_SketchCubeRedraw (benchmark::State& state) { redrawnPicture (state, torvelin::themeSketch); }

    // Target: a THROWED render with the drips moving within 10 ms at scale 1 (Arg 1) and 25 ms at
    // scale 2 (Arg 2); the stickers stand still, as while the drips swing out after a turn.
    void BM_ThrowedCubeDripsMoving (benchmark::State& state)
    {
        ViewRig rig (torvelin::themeThrowed, (float) state.range (0));
        int frame = 0;
        for (auto _ : state)
        {
            if (frame++ % 16 == 0)
                rig.view.drips.kick (false); // a turn about every quarter second
            rig.view.drips.step (0.016f);
            rig.paint();
        }
        state.counters["renders"] = benchmark::Counter ((double) rig.view.getSyrupRenders(), benchmark::Counter::kAvgIterations);
    }

    // Target: an unchanged THROWED scene (one blit of the stored picture) within 0.5 ms.
    void BM_ThrowedCubeUnchanged (benchmark::State& state)
    {
        ViewRig rig (torvelin::themeThrowed, 1.0f);
        rig.paint();
        for (auto _ : state)
            rig.paint();
        state.counters["renders"] = (double) rig.view.getSyrupRenders() - 1.0;
    }
}

BENCHMARK (BM_RetroCubeCacheHit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SketchCubeCacheHit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RetroCubeRedraw)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SketchCubeRedraw)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ThrowedCubeDripsMoving)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ThrowedCubeUnchanged)->Unit (benchmark::kMillisecond);
