#include "video/VideoRenderJob.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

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
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return 0;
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
        const float fadeIn = k < fadeInSamples ? (float) k / (float) fadeInSamples : 1.0f;
        const float fadeOut = (float) (length - k) / (float) fadeOutSamples;
        out[(size_t) k] *= std::min (fadeIn, fadeOut);
    }
    return out;
}

void VideoRenderJob::run()
{
    // The exit request is also tested between the long steps before the writer opens, so a cancel
    // then ends with no file ever made.
    auto finishCancelled = [this] {
        error = cancelled;
        done = true;
    };

    VideoAnalyser analyser;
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

    VideoFrameRenderer renderer;
    renderer.style = juce::jlimit (0, (int) videoStyleTable().size() - 1, styleIndex);
    renderer.reset();
    renderer.titleDirty = true;
    renderer.setOverlay (overlay);

    juce::Image image (juce::Image::ARGB, 1080, 1920, false, juce::SoftwareImageType());
    const int frames = (int) outLeft.size() / samplesPerFrame;

    auto giveUp = [&] (const juce::String& why) {
        error = why;
        writer->abort();
        writer.reset();
        file.deleteFile();
    };

    for (int j = 0;; ++j)
    {
        if (j == frames)
        {
            success = writer->finish();
            if (! success)
            {
                error = writer->getError();
                writer.reset();
                file.deleteFile();
            }
            break;
        }
        if (threadShouldExit())
        {
            giveUp (cancelled);
            break;
        }
        {
            juce::Graphics g (image);
            renderer.renderFrame (g, analyser, j / 30.0, 1.0f, (float) j / (float) frames);
        }
        const auto offset = (size_t) j * samplesPerFrame;
        if (! writer->addAudio (outLeft.data() + offset, outRight.data() + offset, samplesPerFrame) || ! writer->addVideoFrame (image))
        {
            giveUp (writer->getError());
            break;
        }
        progress = (float) (j + 1) / (float) frames;
    }
    done = true;
}

} // namespace viz
