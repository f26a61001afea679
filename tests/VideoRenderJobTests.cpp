/*
 * Runs VideoRenderJob from a synthetic take to its end and checks what reaches the writer and what
 * stays on disk. Most tests pass in a FakeWriter, which notes its calls in a WriterLog and fails
 * at a chosen point; the others use the platform's own writer. The job works on its own thread, so
 * a test prepares the log first, calls runToEnd() and reads results after the thread has ended. A
 * job that fails or is cancelled must leave no file behind, whichever step stopped it.
 */
#include <gtest/gtest.h>

#include "support/FfmpegProbe.h"
#include "support/VideoRecordings.h"
#include "support/WineCheck.h"
#include "video/VideoRenderJob.h"
#include "video/mp4/WriterCommon.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

#if ! defined (_WIN32)
 #include <sys/resource.h>
#endif

namespace
{
    using viz::VideoRenderJob;

    // What a fake writer was handed, in order ('a' audio block, 'f' frame), and how it is to fail.
    struct WriterLog
    {
        // Guards the call string and the stored blocks, which the job's thread fills. The tests
        // read them after that thread has ended. The log is held by reference in the writer, so it
        // has to be declared before the job and outlive it.
        std::mutex lock;
        juce::String calls;
        // Filled up to 12 blocks, enough for comparing the start of a take without keeping a whole
        // one.
        std::vector<std::vector<float>> leftBlocks, rightBlocks;
        int opens = 0;
        bool failOpen = false;
        // Frames count from 0, so -1 matches none of them.
        int failAtFrame = -1;
        bool failFinish = false;
        bool finished = false, aborted = false;
        std::function<void (int frame)> onFrame;
    };

    class FakeWriter : public viz::VideoWriter
    {
    public:
        // Leaves a partial file at once, and abort() does not remove it. A test that finds no file
        // afterwards therefore proves that the job deleted it.
        FakeWriter (WriterLog& l, juce::File f) : log (l), file (std::move (f)) { file.replaceWithText ("partial"); }

        bool addVideoFrame (const juce::Image& image) override
        {
            // The frame is counted and logged before it can fail, so a failure at frame 10 shows
            // up as 11 calls.
            const int frame = frames++;
            // Called before the lock is taken, so the callback runs without holding it. It runs on
            // the job's thread.
            if (log.onFrame)
                log.onFrame (frame);
            const std::lock_guard<std::mutex> held (log.lock);
            log.calls << "f";
            if (frame == log.failAtFrame || ! image.isValid())
            {
                error = viz::mp4::text::cantAddFrame;
                return false;
            }
            return true;
        }

        bool addAudio (const float* left, const float* right, int numSamples) override
        {
            const std::lock_guard<std::mutex> held (log.lock);
            log.calls << "a";
            if (log.leftBlocks.size() < 12)
            {
                log.leftBlocks.emplace_back (left, left + numSamples);
                log.rightBlocks.emplace_back (right, right + numSamples);
            }
            return true;
        }

        bool finish() override
        {
            log.finished = true;
            if (log.failFinish)
            {
                error = viz::mp4::text::didntFinish;
                return false;
            }
            return true;
        }

        void abort() override { log.aborted = true; }
        juce::String getError() const override { return error; }

    private:
        WriterLog& log;
        juce::File file;
        juce::String error;
        int frames = 0;
    };

    VideoRenderJob::WriterFactory fakeWriters (WriterLog& log)
    {
        return [&log] (const juce::File& f, juce::String& error) -> std::unique_ptr<viz::VideoWriter> {
            ++log.opens;
            if (log.failOpen)
            {
                // A failed open is reported in two parts, a null writer and a text in error, and
                // the job is expected to pass that text on.
                error = viz::mp4::text::cantCreateFile;
                return nullptr;
            }
            return std::make_unique<FakeWriter> (log, f);
        };
    }

    // The random name gives each test its own folder, so runs side by side do not meet, and a file
    // found inside can only come from this test.
    struct TempFolder
    {
        TempFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("torvelin-job-" + juce::Uuid().toString()))
        {
            folder.createDirectory();
        }
        ~TempFolder() { folder.deleteRecursively(); }
        juce::File folder;
    };

    std::unique_ptr<VideoRenderJob> makeJob (const juce::File& file, double seconds, double rate, VideoRenderJob::WriterFactory writers,
                                             int style = 0)
    {
        // The two channels are moved into the job, which owns them from then on. The overlay's
        // title is left empty.
        auto take = torvelin::test::beatRecording (seconds, rate);
        viz::VideoOverlay texts;
        texts.handle = "dj_one";
        texts.caption = "test take";
        return std::make_unique<VideoRenderJob> (file, std::move (take.left), std::move (take.right), rate, 120.0, 0.0, style, texts,
                                                 std::move (writers));
    }

    bool runToEnd (VideoRenderJob& job)
    {
        // Returns false when the time runs out with the thread still working. Callers assert on
        // it, because the job's results may be read only after the thread has ended.
        job.startThread();
        return job.waitForThreadToExit (240'000); // generous: the thread checker runs it some 20 times slower
    }
}

TEST (VideoRenderJob, LengthsAt48kHz)
{
    // The result is 4 samples short of the plain conversion: 15 s at 44,100 Hz is 661,500 samples,
    // 720,000 at 48 kHz, less 4. An input of 4 samples or fewer gives nothing, and neither does a
    // rate of 0.
    EXPECT_EQ (VideoRenderJob::resampledLength (720000, 48000.0), 719996);
    EXPECT_EQ (VideoRenderJob::resampledLength (661500, 44100.0), 719996);
    // 1,600 samples at 48 kHz last one frame at 30 per second. The last piece is 1,596 samples
    // long and gets no frame, so 15 s give 449 frames and 30 s give 899.
    EXPECT_EQ (VideoRenderJob::resampledLength (719996, 48000.0) / 1600, 449);
    EXPECT_EQ (VideoRenderJob::resampledLength (1440000, 48000.0) / 1600, 899);
    EXPECT_EQ (VideoRenderJob::resampledLength (4, 48000.0), 0);
    EXPECT_EQ (VideoRenderJob::resampledLength (5, 48000.0), 1);
    EXPECT_EQ (VideoRenderJob::resampledLength (1000, 0.0), 0);
}

TEST (VideoRenderJob, ResamplesAndFadesTheEnds)
{
    const std::vector<float> steady (48000, 0.5f);
    const auto out = VideoRenderJob::resampleAndFade (steady, 48000.0);
    ASSERT_EQ (out.size(), 47996u);
    // The fade in covers 480 samples, 10 ms: the first sample is 0, number 240 is at half gain and
    // number 480 at full gain.
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_NEAR (out[240], 0.25f, 1.0e-6f);
    EXPECT_NEAR (out[480], 0.5f, 1.0e-6f);
    EXPECT_NEAR (out[30000], 0.5f, 1.0e-6f);
    // The fade out covers the last 14,400 samples, 0.3 s. With 7,200 samples to go the gain is one
    // half, and the last sample still has a gain of 1 / 14,400 rather than 0.
    EXPECT_NEAR (out[47996 - 7200], 0.25f, 1.0e-6f);
    EXPECT_NEAR (out.back(), 0.5f / 14400.0f, 1.0e-7f);

    // 44.1 kHz in: the same 48 kHz length, and a tone keeps its level.
    std::vector<float> tone (44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / 44100.0);
    const auto resampled = VideoRenderJob::resampleAndFade (tone, 44100.0);
    ASSERT_EQ (resampled.size(), 47996u);
    float peak = 0.0f;
    // This range lies between the fades, as the fade out begins at 47,996 - 14,400 = 33,596.
    for (size_t i = 1000; i < 30000; ++i)
        peak = std::max (peak, std::abs (resampled[i]));
    EXPECT_NEAR (peak, 0.5f, 0.01f);
}

TEST (VideoRenderJob, HandsEachAudioBlockBeforeItsFrame)
{
    TempFolder temp;
    WriterLog log;
    const auto file = temp.folder.getChildFile ("take.mp4");
    auto job = makeJob (file, 1.0, 48000.0, fakeWriters (log));
    // Computed before the thread starts, while the job's input is not yet shared with it.
    std::vector<float> expectedLeft = VideoRenderJob::resampleAndFade (job->left, 48000.0);
    ASSERT_TRUE (runToEnd (*job));
    EXPECT_TRUE (job->done);
    EXPECT_TRUE (job->success);
    EXPECT_EQ (job->progress.load(), 1.0f);
    EXPECT_TRUE (log.finished);
    const int frames = 47996 / 1600; // 29
    juce::String expected;
    // Audio comes first in each pair, and the string comparison catches a swapped, doubled or
    // missing call anywhere in the take.
    for (int j = 0; j < frames; ++j)
        expected << "af";
    EXPECT_EQ (log.calls, expected);
    ASSERT_GE (log.leftBlocks.size(), 3u);
    EXPECT_EQ (log.leftBlocks[0][0], 0.0f);
    EXPECT_EQ (log.rightBlocks[0][0], 0.0f);
    // Compared for exact equality, since the writer must receive the very samples of the faded
    // signal. A step of 97 picks 17 samples from each block, and the offset of 1,600 per block
    // shows that none overlap or skip.
    for (size_t block = 0; block < 3; ++block)
        for (size_t i = 0; i < 1600; i += 97)
            ASSERT_EQ (log.leftBlocks[block][i], expectedLeft[block * 1600 + i]) << block << " " << i;
    EXPECT_TRUE (file.existsAsFile()); // the fake's file stays: a finished video
}

TEST (VideoRenderJob, FailuresLeaveNoFile)
{
    struct Case
    {
        const char* name;
        bool failOpen;
        int failAtFrame;
        bool failFinish;
        const char* error;
        // Number of frames handed over before the end: none without a writer, 11 when frame 10 is
        // refused because that one counts too, and the full 29 when just the closing step fails.
        int frames;
    };
    const Case cases[] = {
        { "open fails", true, -1, false, viz::mp4::text::cantCreateFile, 0 },
        { "frame 10 fails", false, 10, false, viz::mp4::text::cantAddFrame, 11 },
        { "finish fails", false, -1, true, viz::mp4::text::didntFinish, 29 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        WriterLog log;
        log.failOpen = c.failOpen;
        log.failAtFrame = c.failAtFrame;
        log.failFinish = c.failFinish;
        const auto file = temp.folder.getChildFile ("take.mp4");
        auto job = makeJob (file, 1.0, 48000.0, fakeWriters (log));
        ASSERT_TRUE (runToEnd (*job));
        EXPECT_TRUE (job->done);
        EXPECT_FALSE (job->success);
        EXPECT_EQ (job->error, c.error);
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (log.calls.removeCharacters ("a").length(), c.frames);
        if (c.failOpen)
        {
            // Progress must not have moved when there was no writer to draw for.
            EXPECT_EQ (job->progress.load(), 0.0f);
        }
        if (c.failAtFrame >= 0)
        {
            EXPECT_TRUE (log.aborted);
        }
    }
}

TEST (VideoRenderJob, ExitRequestsCancelWithoutAFile)
{
    // Asked in the frame loop: the next frame is not drawn, the file is deleted.
    {
        TempFolder temp;
        WriterLog log;
        const auto file = temp.folder.getChildFile ("take.mp4");
        auto job = makeJob (file, 2.0, 48000.0, fakeWriters (log));
        // Set before the thread starts and run on it, inside addVideoFrame(). Frame 5 is still
        // completed, so frames 0 to 5 make 6 calls, and the job sees the request before drawing
        // the next one.
        log.onFrame = [&job] (int frame) {
            if (frame == 5)
                job->signalThreadShouldExit();
        };
        ASSERT_TRUE (runToEnd (*job));
        EXPECT_EQ (job->error, "Cancelled.");
        EXPECT_FALSE (job->success);
        EXPECT_TRUE (log.aborted);
        EXPECT_EQ (log.calls.removeCharacters ("a").length(), 6);
        EXPECT_FALSE (file.exists());
    }
    // Destroyed while analysing or drawing: the destructor returns well within its 4 s wait.
    {
        TempFolder temp;
        WriterLog log;
        const auto file = temp.folder.getChildFile ("take.mp4");
        auto job = makeJob (file, 30.0, 44100.0, fakeWriters (log));
        job->startThread();
        // Gives the thread time to get going. The 30 s take is long enough that it is still busy
        // when the job is destroyed.
        juce::Thread::sleep (30);
        const auto start = std::chrono::steady_clock::now();
        // Destroying the job has to stop its thread first, as the log and folder go away right
        // after.
        job.reset();
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (2000));
        EXPECT_FALSE (file.exists());
    }
}

#if ! defined (_WIN32)
TEST (VideoRenderJob, FullDiskFailsAndLeavesNoFile)
{
    // A 2 MB file-size limit stands in for a full disk: FFmpeg's writes fail ("File too large").
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("take.mp4");
    auto job = makeJob (file, 8.0, 48000.0, &viz::VideoWriter::create);
    rlimit before {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &before), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
    // that the writer can report.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Just the soft limit is lowered, so it can be raised again afterwards without special rights.
    limited.rlim_cur = 2 * 1024 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    const bool ended = runToEnd (*job);
    // Limit and signal handler belong to the whole process, so both are put back before an
    // assertion can leave the test.
    setrlimit (RLIMIT_FSIZE, &before);
    std::signal (SIGXFSZ, oldHandler);
    ASSERT_TRUE (ended);
    EXPECT_FALSE (job->success);
    // Output is buffered on its way to the disk, so the failed write may surface at a frame, at an
    // audio block or on closing; any of these texts will do.
    EXPECT_TRUE (job->error == viz::mp4::text::cantAddFrame || job->error == viz::mp4::text::cantAddAudio
                 || job->error == viz::mp4::text::didntFinish) << job->error;
    EXPECT_FALSE (file.exists());
}

TEST (VideoRenderJob, RealWriterMakesA15SecondVideo)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("TORVELIN Vector Cube.mp4");
    auto job = makeJob (file, 15.0, 44100.0, &viz::VideoWriter::create);
    ASSERT_TRUE (runToEnd (*job));
    // Asserted before probing, since there is no file to look at after a failure.
    ASSERT_TRUE (job->success) << job->error;
    const auto info = torvelin::test::probeVideo (file);
    const auto streams = info["streams"];
    ASSERT_EQ (streams.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const auto s = streams[i];
        // The streams are told apart by codec, so their order in the file does not matter.
        if (s["codec_name"].toString() == "h264")
        {
            EXPECT_EQ ((int) s["width"], 1080);
            EXPECT_EQ ((int) s["height"], 1920);
            EXPECT_EQ (s["r_frame_rate"].toString(), "30/1");
            // 449 rather than 450, because the resampled take ends 4 samples short of the last
            // full frame.
            EXPECT_EQ (s["nb_frames"].toString(), "449");
        }
        else
        {
            EXPECT_EQ (s["codec_name"].toString(), "aac");
            EXPECT_EQ (s["sample_rate"].toString(), "48000");
            EXPECT_EQ ((int) s["channels"], 2);
        }
    }
}

TEST (VideoRenderJob, WriterThatCannotStartWritingLeavesNoFile)
{
    TempFolder temp;
    viz::mp4::testHooks().failStartWriting = true;
    const auto file = temp.folder.getChildFile ("take.mp4");
    auto job = makeJob (file, 1.0, 48000.0, &viz::VideoWriter::create);
    ASSERT_TRUE (runToEnd (*job));
    // The hooks are shared state; left set, they would make later jobs with the real writer fail
    // as well.
    viz::mp4::testHooks() = {};
    EXPECT_FALSE (job->success);
    EXPECT_EQ (job->error, viz::mp4::text::cantStartWriting);
    EXPECT_FALSE (file.exists());
}
#else
TEST (VideoRenderJob, UnderWineTheWriterDoesNotOpenAndNothingIsLeft)
{
    if (! torvelin::test::runningUnderWine())
        GTEST_SKIP() << "Windows itself makes the video";
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("take.mp4");
    auto job = makeJob (file, 1.0, 48000.0, &viz::VideoWriter::create);
    ASSERT_TRUE (runToEnd (*job));
    EXPECT_FALSE (job->success);
    // The text is not fixed here; it is enough that the job gives a reason.
    EXPECT_FALSE (job->error.isEmpty());
    EXPECT_FALSE (file.exists());
}
#endif
