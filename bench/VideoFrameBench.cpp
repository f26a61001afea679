// The video frame renderer over the 15 s fixture (a kick on every beat, off-beat hats and a pad at
// 120 bpm): every frame 0-449 in turn, each timed, for each style at the MP4's scale 1 and at the
// preview's 439/1080. Targets (vector and scope): median within 10 ms at scale 1 (so a 15 s video's
// 449 frames and the writer's 5.1-5.7 s fit the render job's 10.5 s) and within 4 ms at the preview's
// scale. And one title card rebuild: within 40 ms at scale 1 and 10 ms at the preview's scale.
#include "tests/support/VideoRecordings.h"
#include "video/render/VideoFrameRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
    constexpr float previewScale = 439.0f / 1080.0f;

    viz::VideoOverlay typedTexts()
    {
        viz::VideoOverlay texts;
        texts.handle = "dj_one";
        texts.title = "Night Drive";
        texts.caption = "flipped this loop in one night";
        return texts;
    }

    void frames (benchmark::State& state, int style, float scale)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto recording = torvelin::test::beatRecording (15.0);
        viz::VideoAnalyser analyser;
        analyser.analyse (recording.left.data(), recording.right.data(), recording.size(), recording.sampleRate, recording.bpm,
                          0.0, 0.0, true, false);
        viz::VideoFrameRenderer renderer;
        renderer.style = style;
        renderer.setOverlay (typedTexts());
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1080.0f * scale), juce::roundToInt (1920.0f * scale), true,
                           juce::SoftwareImageType());

        std::vector<double> times;
        for (auto _ : state)
        {
            for (int frame = 0; frame < 450; ++frame)
            {
                const auto start = std::chrono::steady_clock::now();
                juce::Graphics g (image);
                renderer.renderFrame (g, analyser, frame / 30.0, scale, (float) frame / 449.0f);
                times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            }
            benchmark::DoNotOptimize (image.getPixelAt (540, 830));
        }
        std::sort (times.begin(), times.end());
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["p90_ms"] = times[(size_t) ((double) (times.size() - 1) * 0.9)];
        state.counters["worst_ms"] = times.back();
    }

    void titleCard (benchmark::State& state, float scale)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        viz::VideoAnalyser analyser;
        viz::VideoFrameRenderer renderer;
        renderer.setOverlay (typedTexts());
        renderer.drawTitleCard (analyser, scale); // the typefaces are made on first use
        for (auto _ : state)
            renderer.drawTitleCard (analyser, scale);
    }

    const bool registered = [] {
        const auto& styles = viz::videoStyleTable();
        for (int style = 0; style < (int) styles.size(); ++style)
        {
            const auto name = styles[(size_t) style].id.toStdString();
            benchmark::RegisterBenchmark (("video frame, " + name).c_str(), frames, style, 1.0f)
                ->Iterations (1)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark (("video frame, " + name + ", preview").c_str(), frames, style, previewScale)
                ->Iterations (1)->Unit (benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark ("title card", titleCard, 1.0f)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ("title card, preview", titleCard, previewScale)->Unit (benchmark::kMillisecond);
        return true;
    }();
}
