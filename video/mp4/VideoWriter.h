#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace viz
{

// Writes one MP4 video: an H.264 picture stream of 1080 × 1920 at 30 frames per second and an AAC
// stream of 48 kHz stereo. Made, used and destroyed on one thread (the render job's).
//
// Per video frame the caller hands over that frame's 1,600 audio samples and then the frame, so
// audio block k and frame k start at the same time. Every failure comes back as false (or a null
// writer from create) with a text for the user; the first failure's text is the one kept.
class VideoWriter
{
public:
    virtual ~VideoWriter() = default;

    // One frame, an image of the writer's size (other sizes are cut or their last row repeated).
    virtual bool addVideoFrame (const juce::Image& frame) = 0;

    // numSamples stereo sample frames at 48 kHz, −1 … +1; a null right writes left to both channels.
    virtual bool addAudio (const float* left, const float* right, int numSamples) = 0;

    // Completes the file. The writer is closed afterwards, whatever the result.
    virtual bool finish() = 0;

    // Gives up without completing the file; what was written stays on disk (the caller deletes it).
    virtual void abort() = 0;

    virtual juce::String getError() const = 0;

    // An open writer for file (an existing file of that name is replaced), or null with the reason in
    // error. A failed opening leaves no file behind.
    static std::unique_ptr<VideoWriter> create (const juce::File& file, juce::String& error);
};

} // namespace viz
