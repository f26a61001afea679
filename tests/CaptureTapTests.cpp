#include <gtest/gtest.h>

#include "dsp/CaptureRing.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    using torvelin::CaptureRing;

    // A stereo chunk whose frame i holds (first + i) on the left and its negation on the right.
    juce::AudioBuffer<float> numbered (int frames, uint64_t first)
    {
        juce::AudioBuffer<float> b (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            b.setSample (0, i, (float) (first + (uint64_t) i));
            b.setSample (1, i, -(float) (first + (uint64_t) i));
        }
        return b;
    }

    void writeFrames (CaptureRing& ring, uint64_t frames, int chunk = 512)
    {
        while (frames > 0)
        {
            const int n = (int) std::min<uint64_t> (frames, (uint64_t) chunk);
            ring.write (numbered (n, ring.total.load()), 48000.0, 120.0, 0.0, true);
            frames -= (uint64_t) n;
        }
    }
}

TEST (CaptureTap, ArmSizesFor36SecondsAtLeastAt48k)
{
    CaptureRing ring;
    ring.arm (44100.0);
    EXPECT_TRUE (ring.armed.load());
    EXPECT_EQ (ring.capacity, 1728000u);
    EXPECT_EQ (ring.left.size(), 1728000u);
    EXPECT_EQ (ring.total.load(), 0u);

    writeFrames (ring, 5000);
    ring.arm (48000.0); // armed and big enough: nothing changes
    EXPECT_EQ (ring.total.load(), 5000u);
    EXPECT_EQ (ring.capacity, 1728000u);

    ring.arm (96000.0);
    EXPECT_EQ (ring.capacity, 3456000u);
    EXPECT_EQ (ring.right.size(), 3456000u);
    EXPECT_EQ (ring.total.load(), 0u);
    EXPECT_EQ (ring.chunkStart.load(), 0u);
}

TEST (CaptureTap, ReadRefusesWhatIsNotThereOrIsAboutToGo)
{
    CaptureRing ring;
    ring.arm (48000.0);
    writeFrames (ring, 10000);
    std::vector<float> l (20000), r (20000);

    EXPECT_FALSE (ring.read (0, 0, l.data(), r.data()));
    EXPECT_FALSE (ring.read (9000, 1001, l.data(), r.data())); // past total
    EXPECT_FALSE (ring.read (10001, 1, l.data(), r.data()));
    ASSERT_TRUE (ring.read (9000, 1000, l.data(), r.data()));
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_EQ (l[(size_t) i], (float) (9000 + i));
        ASSERT_EQ (r[(size_t) i], -(float) (9000 + i));
    }

    // Run the ring nearly round: a start within 4,096 frames of being overwritten is refused.
    writeFrames (ring, ring.capacity - 10000 - 4096, 4096);
    const auto total = ring.total.load();
    EXPECT_TRUE (ring.read (total - (ring.capacity - 4096), 100, l.data(), r.data()));
    EXPECT_FALSE (ring.read (total - (ring.capacity - 4096) - 1, 100, l.data(), r.data()));
}

TEST (CaptureTap, ReadFailsWhenTheWriterLapsTheRangeDuringTheCopy)
{
    CaptureRing ring;
    ring.arm (48000.0);
    writeFrames (ring, 100000, 4096);
    std::vector<float> l (1000), r (1000);

    static uint64_t lapBy = 0;
    ring.afterCopyForTesting = [] (CaptureRing& writer) { writeFrames (writer, lapBy, 4096); };

    // The writer comes to within 1,024 frames of the range's start: refused.
    const uint64_t start = 100000 - 1000;
    lapBy = ring.capacity - 1000 - 1023;
    EXPECT_FALSE (ring.read (start, 1000, l.data(), r.data()));

    // A writer that stays further away leaves the copy good.
    CaptureRing calm;
    calm.arm (48000.0);
    writeFrames (calm, 100000, 4096);
    calm.afterCopyForTesting = [] (CaptureRing& writer) { writeFrames (writer, 50000, 4096); };
    EXPECT_TRUE (calm.read (start, 1000, l.data(), r.data()));
    EXPECT_EQ (l[0], (float) start);
}

TEST (CaptureTap, BeatOfAFrameFromTheLastChunk)
{
    CaptureRing ring;
    ring.arm (48000.0);
    ring.write (numbered (1000, 0), 48000.0, 120.0, 0.0, true);
    ring.write (numbered (512, 1000), 48000.0, 120.0, 4.0, true); // chunk at 1,000 on beat 4
    EXPECT_EQ (ring.chunkStart.load(), 1000u);
    EXPECT_DOUBLE_EQ (ring.beatAt (25000), 5.0);
    EXPECT_NEAR (ring.beatAt (0), 3.9583333, 1.0e-6);
    const auto s = ring.stamps();
    EXPECT_EQ (s.chunkStart, 1000u);
    EXPECT_EQ (s.bpm, 120.0);
    EXPECT_TRUE (s.playing);
}

TEST (CaptureTap, ArmWaitsForAWriteUnderWayBeforeResizing)
{
    // A writer thread writing without pause while the message thread re-arms the ring at growing
    // sizes: every write either lands in the ring it tested or sees it disarmed (ASan and TSan
    // report a write into freed memory otherwise).
    CaptureRing ring;
    ring.arm (48000.0);
    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        auto chunk = numbered (256, 0);
        while (! stop.load())
            ring.write (chunk, 48000.0, 120.0, 0.0, true);
    });
    for (double rate : { 60000.0, 96000.0, 120000.0, 192000.0 })
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ring.arm (rate);
        EXPECT_EQ (ring.capacity, (uint64_t) (rate * 36.0));
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    stop = true;
    writer.join();
    EXPECT_GT (ring.total.load(), 0u);
}
