/*
 * Converts float audio and images into the layouts the encoders take, writing straight into
 * buffers the caller owns and has sized. These conversions keep no state. TargetFile does:
 * clearBeforeAttempt records what removeAfterFailedOpening later relies on, so it has to run
 * before each attempt.
 */
#include "video/mp4/WriterCommon.h"

#include <cmath>
#include <cstring>

namespace viz::mp4
{

int16_t toPcm16 (float x) noexcept
{
    if (std::isnan (x))
        return 0;
    // Clip before rounding: lround of a huge value has no defined result.
    const float scaled = x * 32767.0f;
    // 2.0 gives 65534 and ends as 32767; −2.0 ends as −32768.
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return (int16_t) juce::jlimit (-32768L, 32767L, std::lround (scaled));
}

void interleavePcm16 (const float* left, const float* right, int numSamples, int16_t* out) noexcept
{
    const float* r = right != nullptr ? right : left;
    for (int i = 0; i < numSamples; ++i)
    {
        out[2 * i] = toPcm16 (left[i]);
        out[2 * i + 1] = toPcm16 (r[i]);
    }
}

bool copyFrame (const juce::Image& frame, uint8_t* dest, int width, int height, int destStride)
{
    if (! frame.isValid())
        return false;

    // BitmapData wants a non-const image; the copy shares the pixels.
    auto argb = frame.getFormat() == juce::Image::ARGB ? frame : frame.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData source (argb, 0, 0, argb.getWidth(), argb.getHeight(), juce::Image::BitmapData::readOnly);
    // A frame 1000 pixels wide copies 4000 of the 4320 bytes per row; the other 320 are zeroed
    // below.
    const auto copied = (size_t) juce::jmin (source.width, width) * 4;
    const auto row = (size_t) width * 4;

    for (int r = 0; r < height; ++r)
    {
        auto* line = dest + (size_t) r * (size_t) destStride;
        std::memcpy (line, source.getLinePointer (juce::jmin (r, source.height - 1)), copied);
        std::memset (line + copied, 0, row - copied);
    }
    return true;
}

void TargetFile::clearBeforeAttempt()
{
    if (file.existsAsFile())
        file.deleteFile();
    // Still true for a folder or a file that couldn't be deleted, which removeAfterFailedOpening
    // then leaves alone.
    presentBeforeAttempt = file.exists();
}

void TargetFile::removeAfterFailedOpening()
{
    if (! presentBeforeAttempt && file.existsAsFile())
        file.deleteFile();
}

TestHooks& testHooks()
{
    static TestHooks hooks;
    return hooks;
}

} // namespace viz::mp4
