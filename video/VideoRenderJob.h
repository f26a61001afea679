#pragma once

#include "video/mp4/VideoWriter.h"
#include "video/render/VideoFrameRenderer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace viz
{

// Turns one finished recording into an MP4 on its own thread, "TORVELIN video": one analysis of the
// whole take, resampling to 48 kHz with short fades at the ends, then 30 frames a second drawn by a
// renderer of its own (on a helper thread, one frame ahead of the writer) and handed with their
// audio to the writer. The creator fills it, starts the
// thread and afterwards reads only progress, done and success, and error and file once done is set.
// A cancelled or failed render deletes its partial file.
class VideoRenderJob : public juce::Thread
{
public:
    using WriterFactory = std::function<std::unique_ptr<VideoWriter> (const juce::File&, juce::String& error)>;

    VideoRenderJob (juce::File target, std::vector<float> leftSamples, std::vector<float> rightSamples, double recordedRate,
                    double tempo, double firstBeat, int style, VideoOverlay texts,
                    WriterFactory makeWriter = &VideoWriter::create);
    // Asks the thread to exit and waits up to 4,000 ms for it.
    ~VideoRenderJob() override;

    void run() override;

    std::atomic<float> progress { 0.0f };
    std::atomic<bool> done { false };
    std::atomic<bool> success { false };
    juce::String error;
    juce::File file;

    std::vector<float> left, right;
    double sampleRate = 48000.0;
    double bpm = 120.0;
    double beatOrigin = 0.0; // seconds from the first recorded frame to a beat (0 or negative)
    int styleIndex = 0;
    VideoOverlay overlay;

    static constexpr int outputRate = 48000;
    static constexpr int samplesPerFrame = 1600; // 1/30 s at 48 kHz
    static constexpr int fadeInSamples = 480;
    static constexpr int fadeOutSamples = 14400;

    // The length at 48 kHz of `count` frames at `rate`: four short of the exact count, so the
    // interpolator never reads past the end.
    static int resampledLength (size_t count, double rate) noexcept;
    // The recording resampled to 48 kHz and faded in over 10 ms and out over 0.3 s.
    static std::vector<float> resampleAndFade (const std::vector<float>& samples, double rate);

private:
    struct FramePipeline;
    void drawFrames (FramePipeline&, VideoAnalyser&, int frames);

    WriterFactory writerFactory;
};

} // namespace viz
