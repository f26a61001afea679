/*
 * Renders a take in two stages on two threads. First run analyses the samples, resamples both
 * channels and opens the writer; then drawFrames fills the two image slots on a helper thread
 * while run takes them in frame order and passes each to the writer with its 1,600 samples.
 * FramePipeline carries the frames across under one mutex. Once the helper runs, each way out
 * stops the pipeline and joins it before the locals it refers to go, and done is set after error
 * and success.
 */
#include "video/VideoRenderJob.h"

#include "video/mp4/WriterCommon.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace viz
{

namespace
{
    constexpr const char* cancelled = "Cancelled.";
}

VideoRenderJob::VideoRenderJob (juce::File target, std::vector<float> leftSamples, std::vector<float> rightSamples,
                                double recordedRate, double tempo, double firstBeat, int style, VideoOverlay texts,
                                WriterFactory makeWriter)
    : juce::Thread ("TORVELIN video"), file (std::move (target)), left (std::move (leftSamples)), right (std::move (rightSamples)),
      sampleRate (recordedRate), bpm (tempo), beatOrigin (firstBeat), styleIndex (style), overlay (std::move (texts)),
      writerFactory (std::move (makeWriter))
{
}

VideoRenderJob::~VideoRenderJob()
{
    signalThreadShouldExit();
    stopThread (4000);
}

int VideoRenderJob::resampledLength (size_t count, double rate) noexcept
{
    // The negated test also turns away NaN, which fails every comparison; isfinite then stops
    // infinity.
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return 0;
    // At 96,000 Hz the ratio is 2, so 96,000 frames give exactly 48,000 and the result is 47,996.
    // An exact count below 5 gives 0 rather than a negative length.
    const double exact = std::floor ((double) count / (rate / outputRate));
    const double n = std::min (exact, (double) std::numeric_limits<int>::max());
    return n >= 5.0 ? (int) n - 4 : 0;
}

std::vector<float> VideoRenderJob::resampleAndFade (const std::vector<float>& samples, double rate)
{
    const int length = resampledLength (samples.size(), rate);
    std::vector<float> out ((size_t) length, 0.0f);
    if (length == 0)
        return out;

    juce::LagrangeInterpolator interpolator;
    interpolator.reset();
    interpolator.process (rate / outputRate, samples.data(), out.data(), length);

    for (int k = 0; k < length; ++k)
    {
        // Gain rises from 0 at k = 0 through 0.5 at k = 240. fadeOut is above 1 until the last
        // 14,400 samples, so the smaller of the two leaves the middle at 1. The last sample gets
        // 1/14,400.
        const float fadeIn = k < fadeInSamples ? (float) k / (float) fadeInSamples : 1.0f;
        const float fadeOut = (float) (length - k) / (float) fadeOutSamples;
        out[(size_t) k] *= std::min (fadeIn, fadeOut);
    }
    return out;
}

// Two frame images between the drawing thread and the encoding one: frame j is drawn into slot
// j mod 2 once the writer has taken frame j - 2 from it.
struct VideoRenderJob::FramePipeline
{
    struct Slot
    {
        // The software image type keeps the pixels in ordinary memory on every platform; the image
        // starts uncleared and is reused for every second frame.
        juce::Image image { juce::Image::ARGB, 1080, 1920, false, juce::SoftwareImageType() };
        int frame = -1;
        bool ready = false;
    };

    // Drawing thread: blocks until slot j mod 2 is free; false once stopped.
    bool waitToDraw (int j)
    {
        std::unique_lock<std::mutex> lock (mutex);
        auto& slot = slots[j % 2];
        changed.wait (lock, [&] { return stopped || ! slot.ready; });
        return ! stopped;
    }

    void drawn (int j)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            slots[j % 2].frame = j;
            slots[j % 2].ready = true;
        }
        changed.notify_all();
    }

    // Encoding thread: frame j's image once drawn, or null after the time-out.
    const juce::Image* waitForFrame (int j, int milliseconds)
    {
        std::unique_lock<std::mutex> lock (mutex);
        auto& slot = slots[j % 2];
        // The ready flag hands over ownership of the image: it is read after the lock is dropped,
        // and the drawing thread stays off the slot until release. The pointer must not be used
        // after that.
        if (! changed.wait_for (lock, std::chrono::milliseconds (milliseconds), [&] { return slot.ready && slot.frame == j; }))
            return nullptr;
        return &slot.image;
    }

    void release (int j)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            slots[j % 2].ready = false;
        }
        changed.notify_all();
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopped = true;
        }
        changed.notify_all();
    }

    Slot slots[2];
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
};

void VideoRenderJob::drawFrames (FramePipeline& pipeline, VideoAnalyser& analyser, int frames)
{
    VideoFrameRenderer renderer;
    renderer.style = juce::jlimit (0, (int) videoStyleTable().size() - 1, styleIndex);
    renderer.reset();
    renderer.titleDirty = true;
    renderer.setOverlay (overlay);

    for (int j = 0; j < frames; ++j)
    {
        if (! pipeline.waitToDraw (j))
            return;
        {
            // The inner scope ends the Graphics before drawn is called, so drawing is complete
            // when the other thread may read the image. Frame 45 is drawn for 1.5 s.
            juce::Graphics g (pipeline.slots[j % 2].image);
            renderer.renderFrame (g, analyser, j / 30.0, 1.0f, (float) j / (float) frames);
        }
        pipeline.drawn (j);
    }
}

void VideoRenderJob::run()
{
    // The exit request is also tested between the long steps before the writer opens, so a cancel
    // then ends with no file ever made.
    auto finishCancelled = [this] {
        // error is written before the atomic done, so a thread that sees done set can read the
        // finished text.
        error = cancelled;
        done = true;
    };

    VideoAnalyser analyser;
    // Both channels are cut to the shorter one, so the two resampled outputs have equal length and
    // one offset fits both.
    const auto count = std::min (left.size(), right.size());
    analyser.analyse (left.data(), right.data(), (int) std::min<size_t> (count, (size_t) std::numeric_limits<int>::max()),
                      sampleRate, bpm, 0.0, beatOrigin, true, false);
    if (threadShouldExit())
        return finishCancelled();

    left.resize (count);
    right.resize (count);
    const auto outLeft = resampleAndFade (left, sampleRate);
    const auto outRight = resampleAndFade (right, sampleRate);
    if (threadShouldExit())
        return finishCancelled();

    juce::String openError;
    auto writer = writerFactory != nullptr ? writerFactory (file, openError) : nullptr;
    if (writer == nullptr)
    {
        error = openError;
        done = true;
        return;
    }

    // Drawing and encoding take about as long as each other, so a helper thread draws the frames
    // ahead into two images in turn while this thread hands the finished ones to the writer. The
    // helper alone uses the renderer and (from here on) the analyser.
    const int frames = (int) outLeft.size() / samplesPerFrame;
    FramePipeline pipeline;
    std::thread drawer;
    try
    {
        drawer = std::thread ([&] { drawFrames (pipeline, analyser, frames); });
    }
    catch (const std::system_error&)
    {
        error = viz::mp4::text::cantStartEncoder;
        writer->abort();
        writer.reset();
        file.deleteFile();
        done = true;
        return;
    }

    auto stopDrawing = [&] {
        // Stopping comes first because the helper may be waiting for a free slot, and join would
        // then never return.
        pipeline.stop();
        drawer.join();
    };
    auto giveUp = [&] (const juce::String& why) {
        stopDrawing();
        // The text is copied before the writer goes, since why may refer to a string inside it.
        // The writer is destroyed before the deletion so that it no longer holds the file.
        error = why;
        writer->abort();
        writer.reset();
        file.deleteFile();
    };

    for (int j = 0;; ++j)
    {
        // This test comes before the cancel check, so a cancel after the last frame still leaves a
        // finished file.
        if (j == frames)
        {
            stopDrawing();
            success = writer->finish();
            if (! success)
            {
                error = writer->getError();
                writer.reset();
                file.deleteFile();
            }
            break;
        }
        const juce::Image* image = nullptr;
        // Waiting in steps of 50 ms lets a cancel be noticed even while no frame arrives.
        while (image == nullptr && ! threadShouldExit())
            image = pipeline.waitForFrame (j, 50);
        if (image == nullptr)
        {
            giveUp (cancelled);
            break;
        }
        const auto offset = (size_t) j * samplesPerFrame;
        const bool written = writer->addAudio (outLeft.data() + offset, outRight.data() + offset, samplesPerFrame)
                             && writer->addVideoFrame (*image);
        pipeline.release (j);
        if (! written)
        {
            giveUp (writer->getError());
            break;
        }
        // Progress reaches 1 before finish has run, so it does not mean the file is complete.
        progress = (float) (j + 1) / (float) frames;
    }
    done = true;
}

} // namespace viz
