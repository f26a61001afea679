#pragma once

// What the two MP4 back ends (FFmpeg on Linux, Media Foundation on Windows) share: the fixed format,
// the user's texts, the sample and frame conversions, the time stamps and the care of the target file.
// Only the back ends and their tests include this.

#include "video/mp4/VideoWriter.h"

#include <cstdint>

namespace viz::mp4
{

constexpr int frameWidth = 1080;
constexpr int frameHeight = 1920;
constexpr int framesPerSecond = 30;
constexpr int audioSampleRate = 48000;
constexpr int videoBitRate = 10'000'000;
constexpr int audioBitRate = 192'000;

namespace text
{
    inline constexpr const char* noMediaFoundation = "Media Foundation isn't available on this PC.";
    inline constexpr const char* cantCreateFile = "Couldn't create the video file.";
    inline constexpr const char* noH264 = "H.264 encoder not available.";
    inline constexpr const char* videoFormat = "Video format not supported by the encoder.";
    inline constexpr const char* noAac = "AAC encoder not available.";
    inline constexpr const char* audioFormat = "Audio format not supported by the encoder.";
    inline constexpr const char* cantStartWriting = "Couldn't start writing the video.";
    inline constexpr const char* cantStartEncoder = "Couldn't start the video encoder.";
    inline constexpr const char* outOfMemory = "Out of memory.";
    inline constexpr const char* cantAddFrame = "Couldn't add a video frame.";
    inline constexpr const char* cantAddAudio = "Couldn't add audio.";
    inline constexpr const char* didntFinish = "The video didn't finish writing.";
}

// The writer's error text. An opening step that fails replaces it (the last attempt's reason is the
// one reported); a failure while writing is kept only when none is recorded yet, so the first one is
// what the user sees. Both return false for the caller to pass on.
class ErrorText
{
public:
    bool opening (const char* message) { text = message; return false; }
    bool writing (const char* message) { if (text.isEmpty()) text = message; return false; }
    void clear() { text.clear(); }
    bool isEmpty() const noexcept { return text.isEmpty(); }
    const juce::String& get() const noexcept { return text; }

private:
    juce::String text;
};

// A float sample as a 16-bit word: lround (x × 32767), clipped (never wrapped) to −32768 … 32767, so
// 1.0 → 32767 and −1.0 → −32767. NaN is written as silence.
int16_t toPcm16 (float x) noexcept;

// numSamples stereo frames interleaved left, right; a null right repeats left.
void interleavePcm16 (const float* left, const float* right, int numSamples, int16_t* out) noexcept;

// Writes frame into a width × height picture of 4-byte pixels (B, G, R, A in memory) at destStride
// bytes per row: row r comes from the frame's row min (r, frame height − 1), so a short frame repeats
// its last row and a tall one is cut; columns beyond a narrow frame are black; a wide one is cut.
// A frame that is not ARGB is converted first. False (nothing written) for a null image.
bool copyFrame (const juce::Image& frame, uint8_t* dest, int width, int height, int destStride);

// Start of video frame n and of audio sample n, in the 100 ns units of Media Foundation (truncated).
constexpr int64_t ticksPerSecond = 10'000'000;
constexpr int64_t frameTime (int64_t frame, int fps) noexcept { return frame * ticksPerSecond / fps; }
constexpr int64_t audioTime (int64_t sample) noexcept { return sample * ticksPerSecond / audioSampleRate; }

// The video file being opened. Before each opening attempt an existing file of that name is deleted
// (a folder of that name is never touched); when opening fails, a file that the attempt created is
// deleted again, so a failed opening leaves nothing behind. A finished or aborted file stays.
class TargetFile
{
public:
    explicit TargetFile (juce::File target) : file (std::move (target)) {}

    const juce::File& get() const noexcept { return file; }
    void clearBeforeAttempt();
    void removeAfterFailedOpening();

private:
    juce::File file;
    bool presentBeforeAttempt = false;
};

// What create gives back: the writer when it opened, otherwise null with the writer's reason in error.
template <typename Writer>
std::unique_ptr<VideoWriter> openedOrNull (std::unique_ptr<Writer> writer, juce::String& error)
{
    if (writer->isOpen())
        return writer;
    error = writer->getError();
    return nullptr;
}

// Test hooks, set only by the tests: an opening step after the file exists fails on purpose, and the
// Windows loader can be pointed at DLL names that do not exist.
struct TestHooks
{
    bool failStartWriting = false;
    juce::String mfplatDll { "mfplat.dll" };
    juce::String mfreadwriteDll { "mfreadwrite.dll" };
};

TestHooks& testHooks();

} // namespace viz::mp4
