/*
 * Encodes one synthetic video from start to end: a writer is created for a file in a temporary
 * folder, gets a block of stereo sine and then a freshly drawn picture for each frame, and is
 * finished before the folder is deleted. Making the sound and the picture happens inside the timed
 * loop, so their cost is part of the result. Peak memory is reset before the writer exists and
 * read after it finishes.
 */
#include "bench/PeakMemory.h"
#include "video/mp4/VideoWriter.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

extern "C"
{
#include <libavutil/log.h>
}

namespace
{
    using torvelin::bench::peakResidentMB;
    using torvelin::bench::resetPeakResident;

    // The render job's 15 s video: 449 frames of a moving 1080 × 1920 image, each after its 1,600
    // samples of sound, then finish. Reports wall time, the video's length over it, and peak memory.
    void BM_Mp4Writer449Frames (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce; // fonts for the frame counter
        av_log_set_level (AV_LOG_QUIET);
        constexpr int frames = 449, block = 1600;
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("torvelin-bench-video", "", false);
        folder.createDirectory();

        juce::Image image (juce::Image::ARGB, 1080, 1920, true);
        std::vector<float> left (block), right (block);
        double peak = 0.0;

        for (auto _ : state)
        {
            resetPeakResident();
            juce::String error;
            auto writer = viz::VideoWriter::create (folder.getChildFile ("bench.mp4"), error);
            if (writer == nullptr)
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }
            for (int j = 0; j < frames; ++j)
            {
                for (int i = 0; i < block; ++i)
                {
                    // The sample index runs on across blocks, so the sines have no jump at a
                    // block's edge: frame 1 starts at sample 1,600, t = 1/30 s.
                    const double t = (double) (j * block + i) / 48000.0;
                    left[(size_t) i] = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
                    right[(size_t) i] = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t);
                }
                image.clear (image.getBounds(), juce::Colour::fromHSV ((float) (j % 120) / 120.0f, 0.7f, 0.4f, 1.0f));
                {
                    // The inner scope ends the drawing context before the image goes to the
                    // writer.
                    juce::Graphics g (image);
                    g.setColour (juce::Colours::white);
                    // The moduli are the image's size less the disc's 200 pixels, so it stays
                    // whole inside the picture: at frame 100, x = 900 % 880 = 20.
                    g.fillEllipse ((float) ((j * 9) % 880), (float) ((j * 17) % 1720), 200.0f, 200.0f);
                    g.drawText (juce::String (j), 40, 40, 400, 120, juce::Justification::centredLeft);
                }
                if (! writer->addAudio (left.data(), right.data(), block) || ! writer->addVideoFrame (image))
                    break;
            }
            if (! writer->finish())
                state.SkipWithError (writer->getError().toRawUTF8());
            peak = peakResidentMB();
        }

        folder.deleteRecursively();
        state.counters["peak_rss_MB"] = peak;
        // A rate counter divides by the elapsed time: 449 / 30 is about 14.97 s of video, so a run
        // of 7.5 s reports about 2.
        state.counters["video_s_per_wall_s"] = benchmark::Counter (frames / 30.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    }
    BENCHMARK (BM_Mp4Writer449Frames)->Name ("MP4 writer, 449 frames of a moving 1080 × 1920 image with their audio")
        ->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
}
