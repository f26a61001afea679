// The render job from a finished 15 s take at 44.1 kHz (the frames' beat fixture) to the MP4 on disk
// with the real writer: the analysis, the resampling, 449 frames drawn and encoded. Target: within
// 10.5 s of wall time and 450 MB of peak resident memory, for Vector Cube and for Waterfall.
#include "bench/PeakMemory.h"
#include "tests/support/VideoRecordings.h"
#include "video/VideoRenderJob.h"

#include <benchmark/benchmark.h>

extern "C"
{
#include <libavutil/log.h>
}

namespace
{
    void renderJob (benchmark::State& state, int style)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        av_log_set_level (AV_LOG_QUIET);
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("torvelin-bench-job", "", false);
        folder.createDirectory();
        double peak = 0.0;
        for (auto _ : state)
        {
            state.PauseTiming();
            auto take = torvelin::test::beatRecording (15.0, 44100.0);
            viz::VideoOverlay texts;
            texts.handle = "dj_one";
            texts.title = "Night Drive";
            texts.caption = "flipped this loop in one night";
            viz::VideoRenderJob job (folder.getChildFile ("bench.mp4"), std::move (take.left), std::move (take.right), 44100.0, 120.0,
                                     0.0, style, texts);
            torvelin::bench::resetPeakResident();
            state.ResumeTiming();
            job.startThread();
            job.waitForThreadToExit (-1);
            if (! job.success)
                state.SkipWithError (job.error.toRawUTF8());
            peak = torvelin::bench::peakResidentMB();
        }
        folder.deleteRecursively();
        state.counters["peak_rss_MB"] = peak;
    }

    const bool registered = [] {
        benchmark::RegisterBenchmark ("render job, 15 s at 44.1 kHz, real writer, Vector Cube", renderJob, 0)
            ->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
        benchmark::RegisterBenchmark ("render job, 15 s at 44.1 kHz, real writer, Waterfall", renderJob, 2)
            ->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
        return true;
    }();
}
