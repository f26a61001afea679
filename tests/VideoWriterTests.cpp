/*
 * Checks the MP4 writer at two levels: first its helpers for sample conversion, frame layout, time
 * stamps and target files, which need no encoder, then complete videos made through VideoWriter.
 * Outside Windows, a test opens a writer, adds a block of 1,600 samples before the matching
 * picture, finishes, and then has ffmpeg or ffprobe read the file back. On Windows the tests check
 * how opening succeeds or fails, on a separate thread. Tests keep their files in a TempFolder
 * declared before the writer, so the writer is destroyed before the folder is deleted. The
 * writer's test hooks outlive a single call, so tests that set them also hold a HookReset.
 */
#include <gtest/gtest.h>

#include "support/FfmpegProbe.h"
#include "support/WineCheck.h"
#include "video/mp4/VideoWriter.h"
#include "video/mp4/WriterCommon.h"

#include <cmath>
#include <limits>
#include <vector>

#if defined (_WIN32)
 #include <windows.h>
 #include <thread>
#else
// FFmpeg's headers are plain C and don't declare C linkage themselves. Without this block the C++
// compiler would mangle av_log_set_level and the program would not link.
extern "C"
{
 #include <libavutil/log.h>
}
#endif

namespace
{
    using namespace viz;
    namespace text = viz::mp4::text;

    // The expected positions below are written as numbers for 1080 × 1920, such as 1079 for the
    // last column and 1919 for the last row. They have to change if these constants do.
    constexpr int W = mp4::frameWidth;
    constexpr int H = mp4::frameHeight;
    // 48,000 samples / 30 frames = 1,600 exactly, so block k and frame k begin at the same moment
    // with no remainder to carry.
    constexpr int block = 1600; // one video frame of audio at 48 kHz

    // A folder of its own under the system's temporary folder, removed with everything in it.
    struct TempFolder
    {
        // A name of its own: CTest runs each test as a process of its own, in parallel, and two of them
        // could otherwise pick the same free name.
        TempFolder()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("torvelin-video-" + juce::Uuid().toString()))
        {
            folder.createDirectory();
        }
        // Runs on an early return from a failed ASSERT too. Raw files that the decoding helpers
        // write beside a video go with the folder.
        ~TempFolder() { folder.deleteRecursively(); }

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        juce::File folder;
    };

    // Puts the writer's test hooks back as they were, whatever the test did.
    struct HookReset
    {
        // Assigns default values and not a saved copy, so a hook set before the test began would
        // be cleared as well.
        ~HookReset() { mp4::testHooks() = {}; }
    };

    juce::Image filled (int w, int h, juce::Colour c, juce::Image::PixelFormat format = juce::Image::ARGB)
    {
        // The false leaves the new pixels uninitialised, which is fine only because the next line
        // fills the whole image.
        juce::Image image (format, w, h, false);
        image.clear (image.getBounds(), c);
        return image;
    }

    struct Bgra
    {
        uint8_t b, g, r, a;
    };

    // Expects tightly packed rows of W pixels, 4 bytes each: pixel (10, 98) starts at byte (98 ×
    // 1080 + 10) × 4 = 423,400. Nothing checks the range, so x and y must lie inside the picture.
    Bgra pixelAt (const std::vector<uint8_t>& picture, int x, int y)
    {
        const auto* p = picture.data() + ((size_t) y * W + (size_t) x) * 4;
        return { p[0], p[1], p[2], p[3] };
    }

    // Alpha is left out, so a pixel with the right colour passes whatever its fourth byte holds.
    bool isColour (Bgra p, juce::Colour c)
    {
        return p.r == c.getRed() && p.g == c.getGreen() && p.b == c.getBlue();
    }
}

//==============================================================================
// What both back ends share: the sample words, the frame layout, the time stamps, the target file.

TEST (VideoWriterSamples, AreRoundedAndClippedNeverWrapped)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The scale is 32767 on both sides, so -1.0 gives -32767 and only input beyond it reaches
    // -32768: -1.00002 × 32767 is about -32767.66, which rounds to -32768. Infinities clip like
    // any large value, and NaN becomes silence.
    const struct { float in; int16_t out; } cases[] = {
        { 0.0f, 0 }, { 1.0f, 32767 }, { -1.0f, -32767 }, { 2.0f, 32767 }, { -2.0f, -32768 },
        { 0.5f, 16384 }, { -0.5f, -16384 },                 // 16383.5: halves away from zero
        { 1.0f / 32767.0f, 1 }, { -1.0f / 32767.0f, -1 },
        { -1.00002f, -32768 }, { 1e30f, 32767 }, { -1e30f, -32768 },
        { inf, 32767 }, { -inf, -32768 }, { std::numeric_limits<float>::quiet_NaN(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (mp4::toPcm16 (c.in), c.out) << c.in;
}

TEST (VideoWriterSamples, InterleaveLeftThenRightAndRepeatLeftWithoutRight)
{
    // 0.25 × 32767 = 8191.75 rounds to 8192, while 3.0 is clipped. The two channels have opposite
    // signs, so swapping them would show in the stereo result.
    const float left[] = { 0.25f, -1.0f, 3.0f };
    const float right[] = { -0.25f, 1.0f, -3.0f };
    int16_t stereo[6] {}, mono[6] {};
    mp4::interleavePcm16 (left, right, 3, stereo);
    // A null right pointer is a valid call and still fills two words per sample, which is why mono
    // also needs six.
    mp4::interleavePcm16 (left, nullptr, 3, mono);

    const int16_t expectedStereo[] = { 8192, -8192, -32767, 32767, 32767, -32768 };
    const int16_t expectedMono[] = { 8192, 8192, -32767, -32767, 32767, 32767 };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (stereo[i], expectedStereo[i]) << i;
        EXPECT_EQ (mono[i], expectedMono[i]) << i;
    }
}

TEST (VideoWriterFrames, ShortTallNarrowWideAndNonArgbFramesAreLaidOutAtTheWritersSize)
{
    const auto red = juce::Colour (0xffff0000), blue = juce::Colour (0xff0000ff), white = juce::Colours::white;
    // One buffer serves every layout below and keeps what the previous copy wrote, so a copy that
    // skipped part of the picture would leave old pixels to be seen.
    std::vector<uint8_t> picture ((size_t) W * H * 4);

    // Short: 100 rows whose last is red; rows 100 … 1919 repeat it.
    auto shortFrame = filled (W, 100, blue);
    shortFrame.clear ({ 0, 99, W, 1 }, red);
    // The last argument is the length of a destination row in bytes, 1080 × 4 = 4,320. It has to
    // mean no padding here, because pixelAt computes its offsets that way.
    ASSERT_TRUE (mp4::copyFrame (shortFrame, picture.data(), W, H, W * 4));
    EXPECT_TRUE (isColour (pixelAt (picture, 10, 98), blue));
    for (int y : { 99, 100, 1000, 1919 })
        for (int x : { 0, 539, 1079 })
            EXPECT_TRUE (isColour (pixelAt (picture, x, y), red)) << x << ", " << y;

    // Tall and wide: the top-left 1080 × 1920, not scaled.
    auto big = filled (1200, 2000, white);
    // The white margin left at the right and bottom tells a plain crop from the alternatives:
    // scaling, or a crop from the centre, would bring white into column 1079 or row 1919.
    big.clear ({ 0, 0, W, H }, blue);
    ASSERT_TRUE (mp4::copyFrame (big, picture.data(), W, H, W * 4));
    for (int y : { 0, 1919 })
        for (int x : { 0, 1079 })
            EXPECT_TRUE (isColour (pixelAt (picture, x, y), blue)) << x << ", " << y;

    // Narrow, after a full frame left the picture white: the open columns are black, not stale.
    std::fill (picture.begin(), picture.end(), (uint8_t) 0xff);
    ASSERT_TRUE (mp4::copyFrame (filled (900, H, white), picture.data(), W, H, W * 4));
    // Column 899 is the last one the source has and 900 the first it lacks, so an error of one
    // column on either side fails.
    EXPECT_TRUE (isColour (pixelAt (picture, 899, 500), white));
    for (int x : { 900, 1079 })
        EXPECT_TRUE (isColour (pixelAt (picture, x, 500), juce::Colours::black)) << x;

    // An RGB image is read as what it shows, not as 4-byte pixels.
    const auto rgb = juce::Colour ((uint8_t) 10, (uint8_t) 20, (uint8_t) 30);
    // The last column is the one read back, since a wrong pixel size would shift the reading
    // further with each pixel along the row.
    ASSERT_TRUE (mp4::copyFrame (filled (W, H, rgb, juce::Image::RGB), picture.data(), W, H, W * 4));
    for (int y : { 0, 1919 })
        EXPECT_TRUE (isColour (pixelAt (picture, 1079, y), rgb)) << y;

    // The bytes go in as JUCE holds them: B, G, R, A.
    ASSERT_TRUE (mp4::copyFrame (filled (W, H, juce::Colour (0xff102030)), picture.data(), W, H, W * 4));
    // 0xff102030 is alpha ff, red 10, green 20, blue 30, so blue's 0x30 comes first in memory.
    EXPECT_EQ (picture[0], 0x30);
    EXPECT_EQ (picture[1], 0x20);
    EXPECT_EQ (picture[2], 0x10);

    // A null image has no pixels to repeat or crop, so the copy reports failure.
    EXPECT_FALSE (mp4::copyFrame (juce::Image(), picture.data(), W, H, W * 4));
}

TEST (VideoWriterTimes, FramesAndAudioBlocksStartTogether)
{
    // Times count units of 100 ns, 10,000,000 to the second. Frame 1 falls at 333,333.33 and loses
    // its fraction, yet frame 30 must be exactly one second: adding up 30 rounded steps of 333,333
    // would give 9,999,990.
    EXPECT_EQ (mp4::frameTime (1, 30), 333'333);
    EXPECT_EQ (mp4::frameTime (30, 30), 10'000'000);
    EXPECT_EQ (mp4::frameTime (1, 30), mp4::audioTime (block));
    // Covers 30 seconds of frames and allows no tolerance, so both functions must treat the
    // fraction alike for every k in the range.
    for (int64_t k = 0; k < 900; ++k)
        ASSERT_EQ (mp4::audioTime (k * block), mp4::frameTime (k, 30)) << k;
}

TEST (VideoWriterTarget, ReplacesAFileKeepsAFolderAndRemovesOnlyWhatTheOpeningCreated)
{
    TempFolder temp;

    const auto existing = temp.file ("old.mp4");
    existing.replaceWithText ("the last video");
    mp4::TargetFile replaced (existing);
    // Deletes the older file before the opening is tried, so a later failure can't bring it back.
    // The file written next stands for what a half-done opening leaves, and the second call has to
    // remove that.
    replaced.clearBeforeAttempt();
    EXPECT_FALSE (existing.exists());
    existing.replaceWithText ("what the failed opening wrote");
    replaced.removeAfterFailedOpening();
    EXPECT_FALSE (existing.exists());

    const auto folder = temp.file ("folder.mp4");
    folder.createDirectory();
    // A folder at the target path was not made by the opening, so neither call may delete it, even
    // though it is empty.
    mp4::TargetFile kept (folder);
    kept.clearBeforeAttempt();
    kept.removeAfterFailedOpening();
    EXPECT_TRUE (folder.isDirectory());
}

#if ! defined (_WIN32)
//==============================================================================
// Linux: real files written through FFmpeg, read back with FFmpeg's own programs.

namespace
{
    // FFmpeg's log level is the process's; the tests keep the libraries quiet, the product never
    // touches a host's setting.
    const bool ffmpegQuiet = [] { av_log_set_level (AV_LOG_QUIET); return true; }();

    using torvelin::test::probeVideo;
    using torvelin::test::runProgram;

    // The whole file decoded; FFmpeg's own checker prints nothing for a sound file.
    juce::String decodeErrors (const juce::File& f)
    {
        // The null output decodes everything and stores nothing. A failed exit gets a prefix, so a
        // checker that failed without printing anything still can't return the empty string that
        // callers take as success.
        const auto r = runProgram ({ "ffmpeg", "-nostdin", "-v", "error", "-i", f.getFullPathName(), "-f", "null", "-" });
        return r.exitCode == 0 ? r.output : "exit " + juce::String (r.exitCode) + ": " + r.output;
    }

    // Decoded stereo audio as [left, right], 48 kHz.
    std::vector<float> decodeAudio (const juce::File& f, int channel)
    {
        const auto raw = f.getSiblingFile (f.getFileNameWithoutExtension() + "-audio.raw");
        // The -y option matters because callers decode the same video once per channel, and the
        // second run overwrites the first run's raw file.
        const auto r = runProgram ({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", f.getFullPathName(), "-map", "0:a",
                              "-f", "f32le", "-acodec", "pcm_f32le", raw.getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        juce::MemoryBlock bytes;
        raw.loadFileAsData (bytes);
        const auto* samples = static_cast<const float*> (bytes.getData());
        // One stereo sample is two 4-byte floats, hence 8 bytes. The loop below then picks index
        // 2i for left (channel 0) or 2i + 1 for right (channel 1).
        std::vector<float> out (bytes.getSize() / 8);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = samples[2 * i + (size_t) channel];
        return out;
    }

    // Decoded frame n as full-range RGB, 3 bytes per pixel.
    std::vector<uint8_t> decodeFrame (const juce::File& f, int n)
    {
        const auto raw = f.getSiblingFile (f.getFileNameWithoutExtension() + "-frame.raw");
        // n counts from 0. The backslash keeps the comma inside eq() from ending the filter, and
        // the scale step names BT.709 and limited range so that the conversion to RGB doesn't
        // depend on ffmpeg's defaults.
        const auto r = runProgram ({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", f.getFullPathName(), "-map", "0:v",
                              "-vf", "select=eq(n\\," + juce::String (n) + "),scale=in_color_matrix=bt709:in_range=tv:out_range=pc",
                              "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        juce::MemoryBlock bytes;
        raw.loadFileAsData (bytes);
        // A wrong size is recorded but doesn't stop the function, so a short picture can reach the
        // callers; decodedAt checks for that before it reads.
        EXPECT_EQ (bytes.getSize(), (size_t) W * H * 3);
        const auto* p = static_cast<const uint8_t*> (bytes.getData());
        return std::vector<uint8_t> (p, p + bytes.getSize());
    }

    juce::Colour decodedAt (const std::vector<uint8_t>& rgb, int x, int y)
    {
        // Transparent black has alpha 0, and near() wants 0xff in its first argument. A missing
        // picture therefore fails even where black is expected.
        if (rgb.size() < (size_t) W * H * 3)
            return juce::Colours::transparentBlack;
        const auto* p = rgb.data() + ((size_t) y * W + (size_t) x) * 3;
        return juce::Colour (p[0], p[1], p[2]);
    }

    // Within what H.264 at 10 Mb/s leaves of a flat colour.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
    {
        // The channels are promoted to int before subtracting, so a negative difference is handled
        // by abs and doesn't wrap. Alpha is tested on a only, so the decoded colour has to be
        // passed first.
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() == 0xff;
    }

    ::testing::AssertionResult looksLike (const std::vector<uint8_t>& rgb, int x, int y, juce::Colour expected)
    {
        const auto got = decodedAt (rgb, x, y);
        if (near (got, expected))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is " << got.toDisplayString (false)
                                             << ", not " << expected.toDisplayString (false);
    }

    // Can return null: a function with a return value can't use ASSERT, so the failure is only
    // recorded here and callers must test the pointer before using it.
    std::unique_ptr<VideoWriter> open (const juce::File& f)
    {
        juce::String error;
        auto writer = VideoWriter::create (f, error);
        EXPECT_NE (writer, nullptr) << error;
        EXPECT_TRUE (error.isEmpty()) << error;
        return writer;
    }

    std::vector<float> silence() { return std::vector<float> (block, 0.0f); }

    // A moving picture: a colour that drifts and a square that crosses the frame.
    void drawMoving (juce::Image& image, int j)
    {
        // The hue runs through its full circle every 90 frames, which is three seconds.
        image.clear (image.getBounds(), juce::Colour::fromHSV ((float) (j % 90) / 90.0f, 0.6f, 0.5f, 1.0f));
        // The remainders keep the 200-pixel square inside the frame: x stays below 880 and y below
        // 1720. At j = 130, x is 910 % 880 = 30, so the square starts again from the left.
        image.clear ({ (j * 7) % (W - 200), (j * 13) % (H - 200), 200, 200 }, juce::Colours::white);
    }

    // The render job's 15 s video: 449 frames, each after its 1,600 samples; the audio is silent but
    // for one full-scale impulse at the first sample of block 30.
    void writeFifteenSeconds (const juce::File& file)
    {
        auto writer = open (file);
        ASSERT_NE (writer, nullptr);
        juce::Image image (juce::Image::ARGB, W, H, true);
        auto audio = silence();
        for (int j = 0; j < 449; ++j)
        {
            // The buffer is reused for every block, so the sample has to be set back to zero after
            // block 30 or the impulse would repeat.
            audio[0] = j == 30 ? 1.0f : 0.0f;
            drawMoving (image, j);
            ASSERT_TRUE (writer->addAudio (audio.data(), audio.data(), block)) << j;
            ASSERT_TRUE (writer->addVideoFrame (image)) << j;
        }
        ASSERT_TRUE (writer->finish()) << writer->getError();
    }
}

// One test, so the 15 s video is encoded once however the suite is run.
TEST (VideoWriterLong, FifteenSecondsOfTheFixedFormatWithAudioAndFramesAligned)
{
    TempFolder temp;
    const auto file = temp.file ("long.mp4");
    writeFifteenSeconds (file);
    // A failed ASSERT inside the helper returns from the helper alone. Without this check the test
    // would go on to probe a file that is missing or incomplete.
    ASSERT_FALSE (HasFatalFailure());

    const auto info = probeVideo (file);
    const auto streams = info["streams"];
    ASSERT_EQ (streams.size(), 2);

    const auto v = streams[0], a = streams[1];
    EXPECT_EQ (v["codec_name"].toString(), "h264");
    EXPECT_EQ ((int) v["width"], 1080);
    EXPECT_EQ ((int) v["height"], 1920);
    EXPECT_EQ (v["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ (v["color_space"].toString(), "bt709");
    EXPECT_EQ (v["r_frame_rate"].toString(), "30/1");
    EXPECT_EQ (v["avg_frame_rate"].toString(), "30/1");
    EXPECT_EQ (v["nb_frames"].toString(), "449");
    // 449 frames / 30 = 14.966667 seconds.
    EXPECT_EQ (v["duration"].toString(), "14.966667");

    EXPECT_EQ (a["codec_name"].toString(), "aac");
    EXPECT_EQ (a["sample_rate"].toString(), "48000");
    EXPECT_EQ ((int) a["channels"], 2);

    EXPECT_EQ (info["format"]["format_name"].toString(), "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ (decodeErrors (file), "");

    // The impulse at the start of block 30 and frame 30 both sit at 1 s.
    const auto left = decodeAudio (file, 0);
    // 449 × 1,600 = 718,400 samples went in. The decoded length may be greater because AAC works
    // in whole frames and pads the last one.
    ASSERT_GT (left.size(), (size_t) 449 * block);
    size_t peak = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs (left[i]) > std::abs (left[peak]))
            peak = i;
    // Block 30 starts at sample 48,000. The tolerance of 1 ms is 48 samples, so an uncorrected
    // encoder delay of one AAC frame (1,024 samples, about 21 ms) would fail.
    EXPECT_NEAR ((double) peak / 48000.0, 1.0, 0.001);
    // Lossy coding spreads a single-sample impulse over its neighbours, so the peak comes back
    // lower than 1.0. The bound only rules out mistaking faint noise for it.
    EXPECT_GT (std::abs (left[peak]), 0.2f);

    const auto r = runProgram ({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                          "-of", "json", file.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto frames = juce::JSON::parse (r.output)["frames"];
    ASSERT_EQ (frames.size(), 449);
    EXPECT_EQ (frames[0]["pts_time"].toString(), "0.000000");
    EXPECT_EQ (frames[30]["pts_time"].toString(), "1.000000");
}

TEST (VideoWriterAudio, MonoStereoClippedAndEmptyBlocks)
{
    TempFolder temp;
    const auto picture = filled (W, H, juce::Colours::darkgrey);
    constexpr int frames = 12;

    // Writes 12 blocks and pictures, with the caller's function supplying the audio for block j.
    // The writer is destroyed when the lambda returns, before the file is decoded.
    auto write = [&] (const juce::File& f, auto&& audioForBlock)
    {
        auto writer = open (f);
        if (writer == nullptr)
            return;
        for (int j = 0; j < frames; ++j)
        {
            EXPECT_TRUE (audioForBlock (*writer, j)) << j;
            EXPECT_TRUE (writer->addVideoFrame (picture)) << j;
        }
        EXPECT_TRUE (writer->finish()) << writer->getError();
    };

    // A 1 kHz tone at half scale, 48 samples to a period. The index runs across blocks, so handing
    // over sine.data() + j * block continues the tone without a jump.
    std::vector<float> sine ((size_t) block * frames);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 48000.0);

    // No right channel: left goes to both.
    const auto mono = temp.file ("mono.mp4");
    write (mono, [&] (VideoWriter& w, int j) { return w.addAudio (sine.data() + j * block, nullptr, block); });
    {
        const auto l = decodeAudio (mono, 0), r = decodeAudio (mono, 1);
        ASSERT_EQ (l.size(), r.size());
        ASSERT_GT (l.size(), (size_t) 10 * block);
        double energy = 0.0, difference = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
        {
            energy += (double) l[i] * l[i];
            difference += (double) (l[i] - r[i]) * (l[i] - r[i]);
        }
        // A sine of amplitude 0.5 has an RMS of about 0.354, which shows that the level survived
        // as well as the sound.
        EXPECT_NEAR (std::sqrt (energy / (double) l.size()), 0.5 / std::sqrt (2.0), 0.05);
        // The difference is measured against the signal, so under 1% of it may be coding noise.
        // With no signal at all this would be 0 / 0, and NaN fails the comparison too.
        EXPECT_LT (std::sqrt (difference / energy), 0.01);
    }

    // Over full scale: clipped to full scale with its sign, not wrapped round to the other side.
    const auto loud = temp.file ("loud.mp4");
    const std::vector<float> plus (block, 2.0f), minus (block, -2.0f);
    write (loud, [&] (VideoWriter& w, int) { return w.addAudio (plus.data(), minus.data(), block); });
    {
        const auto l = decodeAudio (loud, 0), r = decodeAudio (loud, 1);
        ASSERT_GT (l.size(), (size_t) 10 * block);
        // Looks at blocks 4 to 7 only, away from the start and end where the codec's transitions
        // lie. Wrapping 2.0 × 32767 = 65,534 to 16 bits would give -2, close to silence and far
        // from the expected level.
        for (size_t i = 4 * block; i < 8 * block; i += 97)
        {
            EXPECT_NEAR (l[i], 1.0f, 0.1f) << i;
            EXPECT_NEAR (r[i], -1.0f, 0.1f) << i;
        }
    }

    // Empty and negative blocks are accepted and add nothing.
    const auto plain = temp.file ("plain.mp4"), padded = temp.file ("padded.mp4");
    write (plain, [&] (VideoWriter& w, int j) { return w.addAudio (sine.data() + j * block, nullptr, block); });
    write (padded, [&] (VideoWriter& w, int j)
    {
        // Tries a count of zero with and without a pointer, and a negative count. The calls are
        // joined by &&, so each must return true for the block to pass.
        return w.addAudio (sine.data(), nullptr, 0) && w.addAudio (sine.data() + j * block, nullptr, block)
            && w.addAudio (nullptr, nullptr, 0) && w.addAudio (sine.data(), nullptr, -5);
    });
    EXPECT_EQ (decodeAudio (plain, 0).size(), decodeAudio (padded, 0).size());
}

TEST (VideoWriterFrames, DecodeAsLaidOutAndANullImageFailsOnce)
{
    TempFolder temp;
    const auto red = juce::Colour (0xffff0000), blue = juce::Colour (0xff0000ff), green = juce::Colour (0xff00ff00),
               white = juce::Colours::white, black = juce::Colours::black;

    auto shortFrame = filled (W, 100, blue);
    shortFrame.clear ({ 0, 99, W, 1 }, red);
    auto big = filled (1200, 2000, white);
    // The colours meet at column 540. The expected points at 530 and 550 stay clear of the edge,
    // where halved colour resolution and compression mix the two.
    big.clear ({ 0, 0, W / 2, H }, blue);
    big.clear ({ W / 2, 0, W / 2, H }, red);

    // Each case follows a full white frame, so the narrow one shows whether the open columns are
    // black or left over.
    const struct
    {
        const char* name;
        juce::Image image;
        std::vector<std::tuple<int, int, juce::Colour>> expected;
    } cases[] = {
        { "short", shortFrame, { { 500, 50, blue }, { 0, 100, red }, { 540, 101, red }, { 1079, 1000, red }, { 300, 1919, red } } },
        { "big", big, { { 0, 0, blue }, { 530, 960, blue }, { 550, 960, red }, { 1079, 0, red }, { 1079, 1919, red }, { 0, 1919, blue } } },
        { "narrow", filled (900, H, white), { { 880, 500, white }, { 900, 500, black }, { 1079, 1919, black } } },
        // Pure green is where BT.601 and BT.709 differ most: it shows the conversion matches the tag.
        { "rgb", filled (W, H, green, juce::Image::RGB), { { 0, 0, green }, { 1079, 1919, green } } },
    };

    for (const auto& c : cases)
    {
        const auto f = temp.file (juce::String (c.name) + ".mp4");
        {
            auto writer = open (f);
            ASSERT_NE (writer, nullptr) << c.name;
            const auto audio = silence();
            // The tested picture is added twice after the white one, and frame 1, its first
            // showing, is the one decoded below.
            for (const auto& frame : { filled (W, H, white), c.image, c.image })
            {
                ASSERT_TRUE (writer->addAudio (audio.data(), nullptr, block)) << c.name;
                ASSERT_TRUE (writer->addVideoFrame (frame)) << c.name;
            }
            ASSERT_TRUE (writer->finish()) << c.name << ": " << writer->getError();
        }
        const auto rgb = decodeFrame (f, 1);
        for (const auto& [x, y, colour] : c.expected)
            EXPECT_TRUE (looksLike (rgb, x, y, colour)) << c.name;
    }

    // A null image is a failed frame; its text stays through later calls, good or bad.
    const auto f = temp.file ("null.mp4");
    auto writer = open (f);
    ASSERT_NE (writer, nullptr);
    // The failure comes before a good frame has been added, and the writer must still take audio
    // and pictures afterwards.
    EXPECT_FALSE (writer->addVideoFrame (juce::Image()));
    EXPECT_EQ (writer->getError(), text::cantAddFrame);
    const auto audio = silence();
    EXPECT_TRUE (writer->addAudio (audio.data(), nullptr, block));
    EXPECT_TRUE (writer->addVideoFrame (filled (W, H, white)));
    EXPECT_FALSE (writer->addVideoFrame (juce::Image()));
    EXPECT_EQ (writer->getError(), text::cantAddFrame);
    // finish() reports on its own work: it succeeds despite two refused pictures, and the old
    // error text is still there after it.
    EXPECT_TRUE (writer->finish());
    EXPECT_EQ (writer->getError(), text::cantAddFrame);
}

TEST (VideoWriterState, FinishedAndAbortedWritersRefuseEverythingAndKeepTheirFiles)
{
    TempFolder temp;
    const auto audio = silence();
    const auto picture = filled (W, H, juce::Colours::white);

    for (const bool finished : { true, false })
    {
        const auto f = temp.file (finished ? "finished.mp4" : "aborted.mp4");
        auto writer = open (f);
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->addAudio (audio.data(), nullptr, block));
        ASSERT_TRUE (writer->addVideoFrame (picture));
        // The unbraced else belongs to the if on finished, because the test macros are built to
        // keep an outer else from attaching to them.
        if (finished)
            ASSERT_TRUE (writer->finish());
        else
            writer->abort();

        EXPECT_FALSE (writer->addVideoFrame (picture)) << finished;
        EXPECT_FALSE (writer->addAudio (audio.data(), nullptr, block)) << finished;
        // An open writer accepts an empty block, so this refusal shows that the writer's state is
        // decided before the sample count.
        EXPECT_FALSE (writer->addAudio (audio.data(), nullptr, 0)) << finished;
        EXPECT_FALSE (writer->finish()) << finished;
        writer->abort();
        // Being refused is not recorded as an error, so the text stays empty after all the calls
        // above.
        EXPECT_EQ (writer->getError(), "") << finished;
        // Destroying the writer must not remove the file, whether it was finished or aborted.
        writer.reset();
        EXPECT_TRUE (f.existsAsFile()) << finished;
        EXPECT_GT (f.getSize(), 0) << finished;
    }
    // Only the finished file is decoded; for the aborted one the test asks no more than that it
    // exists and isn't empty.
    EXPECT_EQ (decodeErrors (temp.file ("finished.mp4")), "");
}

TEST (VideoWriterTargets, BadTargetsAndFailedOpeningsLeaveNoFile)
{
    HookReset resetHooks;
    TempFolder temp;

    const auto notAFolder = temp.file ("plain-file");
    notAFolder.replaceWithText ("not a folder");
    const auto folder = temp.file ("folder.mp4");
    folder.createDirectory();

    // One path lies beneath a plain file, so its parent can't be a folder, and the other is
    // already a folder. Both must fail at creation and leave what was there untouched.
    for (const auto& target : { notAFolder.getChildFile ("video.mp4"), folder })
    {
        juce::String error;
        EXPECT_EQ (VideoWriter::create (target, error), nullptr) << target.getFullPathName();
        EXPECT_EQ (error, text::cantCreateFile);
    }
    EXPECT_EQ (notAFolder.loadFileAsString(), "not a folder");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // A step after the file exists fails: the file that opening created goes again, and an older
    // video of that name (deleted before opening, as every opening does) does not come back either.
    mp4::testHooks().failStartWriting = true;
    // The hook is set only now because the targets above have to fail by themselves. It stays on
    // for both files here.
    const auto fresh = temp.file ("fresh.mp4"), old = temp.file ("old.mp4");
    old.replaceWithText ("an older video");
    for (const auto& target : { fresh, old })
    {
        juce::String error;
        EXPECT_EQ (VideoWriter::create (target, error), nullptr);
        EXPECT_EQ (error, text::cantStartWriting);
        EXPECT_FALSE (target.exists()) << target.getFileName();
    }
}

TEST (VideoWriterTargets, ReplaceAnExistingFileAndTakeAnyFileName)
{
    TempFolder temp;
    const auto audio = silence();
    // The second name holds a UTF-8 é and characters with a meaning in URLs or file patterns, and
    // the third looks like a command-line option. The names must be taken literally: a colon
    // starts no protocol and %20 is not turned into a space.
    const juce::StringArray names { "existing.mp4", juce::String (juce::CharPointer_UTF8 ("vid\xc3\xa9o: take?1 #2 %20 http:x.mp4")), "-i.mp4" };
    for (const auto& name : names)
    {
        const auto f = temp.file (name);
        if (name == "existing.mp4")
            f.replaceWithText ("an older file of that name");
        {
            auto writer = open (f);
            ASSERT_NE (writer, nullptr) << name;
            ASSERT_TRUE (writer->addAudio (audio.data(), nullptr, block));
            ASSERT_TRUE (writer->addVideoFrame (filled (W, H, juce::Colours::orange)));
            ASSERT_TRUE (writer->finish()) << writer->getError();
        }
        EXPECT_EQ (probeVideo (f)["format"]["format_name"].toString(), "mov,mp4,m4a,3gp,3g2,mj2") << name;
    }
    // One file per name: the existing one was replaced and not joined by another, and no name was
    // split or left a stray file behind.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles), 3);
}

#else
//==============================================================================
// Windows (the same suite under Wine): the Media Foundation writer, which Wine cannot make encode.

namespace
{
    using torvelin::test::runningUnderWine;

    // Made, used and destroyed on one thread of its own, as the render job does (COM's apartment is
    // the constructing thread's).
    template <typename Body>
    void onRenderThread (Body&& body)
    {
        // Joining before the return keeps the caller's local variables alive for as long as the
        // body, which captures them by reference, is running.
        std::thread thread (std::forward<Body> (body));
        thread.join();
    }
}

TEST (VideoWriterWindows, OpensOrReportsAnOpeningTextWithoutLeavingAFile)
{
    TempFolder temp;
    const auto target = temp.file ("video.mp4");
    const juce::String openingTexts[] = { text::noMediaFoundation, text::cantCreateFile, text::noH264, text::videoFormat,
                                          text::noAac, text::audioFormat, text::cantStartWriting, text::cantStartEncoder };
    // The writer is a local of this lambda, so it is destroyed on the thread that made it. The
    // early return below leaves the lambda only.
    onRenderThread ([&]
    {
        juce::String error;
        auto writer = VideoWriter::create (target, error);
        if (runningUnderWine())
        {
            EXPECT_EQ (writer, nullptr); // Wine's sink writer cannot make an H.264 MP4
        }
        if (writer == nullptr)
        {
            // Puts the reason in the test report, since an opening that fails with a listed text
            // counts as a pass.
            RecordProperty ("opening_error", error.toStdString());
            EXPECT_NE (std::find (std::begin (openingTexts), std::end (openingTexts), error), std::end (openingTexts)) << error;
            EXPECT_FALSE (target.exists());
            return;
        }
        const std::vector<float> audio (block, 0.0f);
        EXPECT_TRUE (writer->addAudio (audio.data(), nullptr, block));
        EXPECT_TRUE (writer->addVideoFrame (filled (W, H, juce::Colours::white)));
        EXPECT_TRUE (writer->finish()) << writer->getError();
        EXPECT_GT (target.getSize(), 0);
    });
}

TEST (VideoWriterWindows, WithoutMediaFoundationSaysSoAndLeavesTheTargetAlone)
{
    HookReset resetHooks;
    TempFolder temp;
    const auto target = temp.file ("video.mp4");
    target.replaceWithText ("the user's older video");

    for (const bool platMissing : { true, false })
    {
        // Clears both names first, so the second round has only the other library missing and each
        // is tested alone.
        mp4::testHooks() = {};
        (platMissing ? mp4::testHooks().mfplatDll : mp4::testHooks().mfreadwriteDll) = "torvelin-no-such-media-foundation.dll";
        onRenderThread ([&]
        {
            juce::String error;
            EXPECT_EQ (VideoWriter::create (target, error), nullptr) << platMissing;
            EXPECT_EQ (error, text::noMediaFoundation) << platMissing;
        });
        // The libraries are looked for before the target is cleared, so the older video survives
        // here, whereas an opening that fails at a later step has already deleted it.
        EXPECT_EQ (target.loadFileAsString(), "the user's older video") << platMissing;
    }
}
#endif
