/*
 * Exercises the three buffers that carry audio from the processor to its analysis: the decimated
 * mono FIFO for key detection, the mono ring for the spectrum and the stereo capture ring, along
 * with the key naming and transposing helpers. Most tests push small hand-made chunks and then
 * read the public fields directly, so slot positions, indices and counters are checked as well as
 * values. Several rely on a KeyFeed that was not prepared, whose identity filter and decimation of
 * 4 make the expected averages exact. The last test runs one block through the whole processor and
 * checks that it reaches all three.
 */
#include "dsp/AnalysisFeeds.h"
#include "support/AllocationGuard.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using torvelin::CaptureRing;
using torvelin::KeyFeed;
using torvelin::SpectrumFifo;
using torvelin::test::AllocationGuard;

namespace
{
    // Drains everything the key feed's FIFO holds, in order.
    std::vector<float> drain (KeyFeed& feed)
    {
        std::vector<float> out;
        // The ready count is taken once, and the FIFO splits that many slots into two blocks:
        // s1/n1 up to the end of the storage and s2/n2 from its start. n2 is zero unless the
        // unread data wraps.
        const int ready = feed.fifo.getNumReady();
        int s1, n1, s2, n2;
        feed.fifo.prepareToRead (ready, s1, n1, s2, n2);
        for (int i = 0; i < n1; ++i)
            out.push_back (feed.fifoBuffer[(size_t) (s1 + i)]);
        for (int i = 0; i < n2; ++i)
            out.push_back (feed.fifoBuffer[(size_t) (s2 + i)]);
        // Frees the slots that were just copied. Without it the next drain would return the same
        // values again.
        feed.fifo.finishedRead (n1 + n2);
        return out;
    }

    // Builds a buffer with one row per channel. At least one row is needed, and the first row sets
    // the length, so a later row must not be longer.
    juce::AudioBuffer<float> bufferOf (std::initializer_list<std::vector<float>> channels)
    {
        juce::AudioBuffer<float> b ((int) channels.size(), (int) channels.begin()->size());
        int ch = 0;
        for (const auto& c : channels)
        {
            for (int i = 0; i < (int) c.size(); ++i)
                b.setSample (ch, i, c[(size_t) i]);
            ++ch;
        }
        return b;
    }
}

//==============================================================================
// Key names.

TEST (KeyNames, NamesEveryKey)
{
    struct Case { int key; const char* name; };
    // Keys 0 to 11 are the major keys upwards from C and 12 to 23 the minor ones in the same
    // order, so 21 is root 9 (A) plus 12. Negative numbers mean that no key is known.
    const Case cases[] = {
        { -1, "--" }, { -7, "--" },
        { 0, "C MAJ" }, { 1, "C# MAJ" }, { 2, "D MAJ" }, { 3, "Eb MAJ" }, { 4, "E MAJ" }, { 5, "F MAJ" },
        { 6, "F# MAJ" }, { 7, "G MAJ" }, { 8, "Ab MAJ" }, { 9, "A MAJ" }, { 10, "Bb MAJ" }, { 11, "B MAJ" },
        { 12, "C MIN" }, { 13, "C# MIN" }, { 15, "Eb MIN" }, { 21, "A MIN" }, { 22, "Bb MIN" }, { 23, "B MIN" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (torvelin::keyName (c.key), juce::String (c.name)) << c.key;
}

TEST (KeyNames, TransposeKeepsTheModeAndWraps)
{
    struct Case { int key, semitones, expected; };
    // Only the root moves, modulo 12, and the mode offset of 12 is kept: 14 is root 2 in minor, 2
    // - 26 = -24 wraps to root 0, giving 12. The INT_MAX row needs the shift reduced before it is
    // added, since 7 + INT_MAX overflows an int; reduced, it is 7 + 7 = 14, or root 2. Any
    // negative key comes back as -1, even with a shift of 0.
    const Case cases[] = {
        { 11, 1, 0 },      // B MAJ up to C MAJ
        { 12, -1, 23 },    // C MIN down to B MIN
        { 3, 24, 3 },
        { -1, 5, -1 },
        { -3, 0, -1 },
        { 0, 0, 0 },
        { 0, -1, 11 },
        { 0, -13, 11 },
        { 9, 3, 0 },
        { 21, 3, 12 },     // A MIN up a minor third to C MIN
        { 23, 1, 12 },
        { 14, -26, 12 },   // D MIN down two octaves and a tone
        { 5, 7, 0 },
        { 17, 100, 21 },   // F MIN up 100 = up 4: A MIN
        { 7, INT_MAX, 2 }, // INT_MAX = 7 mod 12
        { 7, INT_MIN, 11 },// INT_MIN = 4 mod 12
    };
    for (const auto& c : cases)
        EXPECT_EQ (torvelin::transposeKey (c.key, c.semitones), c.expected) << c.key << " " << c.semitones;

    // Every key moved by every shift stays in its mode and comes back when moved back.
    for (int key = 0; key < 24; ++key)
        for (int s = -30; s <= 30; ++s)
        {
            const int moved = torvelin::transposeKey (key, s);
            // The quotient is 0 for major and 1 for minor. Key 23 moved by 1 must give 12, not 24
            // or 0, and moving it by -1 must give 23 again.
            EXPECT_EQ (moved / 12, key / 12);
            EXPECT_EQ (torvelin::transposeKey (moved, -s), key);
        }
}

//==============================================================================
// Key feed.

TEST (KeyFeed, StartsAtElevenKilohertzWithNoKey)
{
    KeyFeed feed;
    EXPECT_EQ (feed.analysisRate, 11025.0);
    EXPECT_EQ (feed.decimation, 4);
    EXPECT_EQ (feed.detectedKey.load(), -1);
    EXPECT_EQ (feed.confidence, 0.0f);
    EXPECT_EQ (feed.fifo.getTotalSize(), 65536);
    EXPECT_EQ (feed.fifoBuffer.size(), 65536u);
    EXPECT_EQ (feed.ring.size(), 8192u);
    // Twice the FFT size, because JUCE's real-only transforms work in place and need that much
    // room.
    EXPECT_EQ (feed.fftBuffer.size(), 16384u);
    EXPECT_EQ (feed.fft.getSize(), 8192);
    // The filter passes everything until the feed is prepared.
    EXPECT_NEAR (feed.lowPass.coefficients->getMagnitudeForFrequency (5000.0, 44100.0), 1.0, 1e-12);
}

TEST (KeyFeed, PrepareChoosesDecimationAndCutoff)
{
    struct Case { double rate; int decimation; double analysisRate; double cutoff; };
    // The decimation is the rate divided by 11,025, rounded, and at least 1: 96,000 gives 8.71, so
    // 9, while 192,000 gives 17.41, so 17. The analysis rate is then the true quotient and not a
    // fixed 11,025. The cutoff is the smaller of 2,400 Hz and 0.45 times the input rate, which
    // only matters in the last row.
    const Case cases[] = {
        { 44100.0, 4, 11025.0, 2400.0 },
        { 48000.0, 4, 12000.0, 2400.0 },
        { 96000.0, 9, 96000.0 / 9.0, 2400.0 },
        { 22050.0, 2, 11025.0, 2400.0 },
        { 88200.0, 8, 11025.0, 2400.0 },
        { 192000.0, 17, 192000.0 / 17.0, 2400.0 },
        { 16000.0, 1, 16000.0, 2400.0 },   // rounds to 1
        { 4000.0, 1, 4000.0, 1800.0 },     // rounds to 0; 0.45 x rate below 2,400 Hz
    };
    for (const auto& c : cases)
    {
        KeyFeed feed;
        feed.prepare (c.rate);
        EXPECT_EQ (feed.decimation, c.decimation) << c.rate;
        EXPECT_DOUBLE_EQ (feed.analysisRate, c.analysisRate) << c.rate;

        // A second-order Butterworth low-pass: -3 dB at the cutoff, flat well below it.
        const auto& coeffs = *feed.lowPass.coefficients;
        EXPECT_EQ (coeffs.getFilterOrder(), 2u) << c.rate;
        EXPECT_NEAR (coeffs.getMagnitudeForFrequency (c.cutoff, c.rate), std::sqrt (0.5), 1e-4) << c.rate;
        EXPECT_NEAR (coeffs.getMagnitudeForFrequency (c.cutoff / 20.0, c.rate), 1.0, 1e-3) << c.rate;
    }
}

TEST (KeyFeed, NoSampleRateStillGivesAFiniteFilter)
{
    KeyFeed feed;
    // A rate of zero must give the same decimation and analysis rate as 44,100 Hz. Used as it
    // stands, it would put a division by zero into the filter design, and NaN coefficients would
    // spoil every later output.
    feed.prepare (0.0);
    EXPECT_EQ (feed.decimation, 4);
    EXPECT_EQ (feed.analysisRate, 11025.0);
    auto in = bufferOf ({ std::vector<float> (64, 0.5f) });
    feed.push (in, 64);
    for (float v : drain (feed))
        EXPECT_TRUE (std::isfinite (v));
}

TEST (KeyFeed, AveragesEveryDecimationSamplesAcrossChunks)
{
    // The partial group has to survive between calls: 1, 2 and 3 wait, then 4 completes them as 10
    // / 4 = 2.5, and 5 to 8 give 26 / 4 = 6.5.
    KeyFeed feed; // unprepared: identity filter, d = 4
    auto first = bufferOf ({ { 1, 2, 3 } });
    auto second = bufferOf ({ { 4, 5, 6, 7, 8, 9 } });
    feed.push (first, 3);
    EXPECT_EQ (feed.fifo.getNumReady(), 0);
    feed.push (second, 6);
    EXPECT_EQ (drain (feed), (std::vector<float> { 2.5f, 6.5f }));
    EXPECT_EQ (feed.accumulatedCount, 1); // the 9 waits for three more
}

TEST (KeyFeed, MixesTheFirstTwoChannelsOnly)
{
    // Each push holds exactly one group of four, so each gives one value: (1 + 3) / 2 = 2, then (0
    // + 1) / 2 = 0.5 with the 100s ignored, then 0.25, because a single channel is not halved.
    KeyFeed feed;
    auto stereo = bufferOf ({ { 1, 1, 1, 1 }, { 3, 3, 3, 3 } });
    feed.push (stereo, 4);
    auto three = bufferOf ({ { 0, 0, 0, 0 }, { 1, 1, 1, 1 }, { 100, 100, 100, 100 } });
    feed.push (three, 4);
    auto mono = bufferOf ({ { 0.25f, 0.25f, 0.25f, 0.25f } });
    feed.push (mono, 4);
    EXPECT_EQ (drain (feed), (std::vector<float> { 2.0f, 0.5f, 0.25f }));

    // A buffer without channels has no sample data to read, so the push must return without adding
    // a value.
    juce::AudioBuffer<float> none;
    feed.push (none, 0);
    EXPECT_EQ (feed.fifo.getNumReady(), 0);
}

TEST (KeyFeed, LowPassesBeforeDecimating)
{
    KeyFeed feed;
    // At the decimated 12 kHz rate a 10 kHz tone would fold down to 2 kHz, inside the band that is
    // analysed, and could not be removed afterwards.
    feed.prepare (48000.0);
    // 10 kHz is far above the 2.4 kHz cutoff; 200 Hz is far below it.
    auto tone = [] (double hz, int n) {
        juce::AudioBuffer<float> b (1, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
        return b;
    };
    // Takes the RMS from an offset onwards, so that the filter's settling is left out. The 1,000
    // values skipped below are about 83 ms at 12 kHz.
    auto rms = [] (const std::vector<float>& v, size_t from) {
        double sum = 0.0;
        for (size_t i = from; i < v.size(); ++i)
            sum += v[i] * v[i];
        return std::sqrt (sum / (double) (v.size() - from));
    };

    auto high = tone (10000.0, 48000);
    feed.push (high, 48000);
    const auto highOut = drain (feed);
    EXPECT_EQ (highOut.size(), 12000u);
    // The limit needs both stages. The filter alone leaves an RMS of about 0.03 and the
    // four-sample average alone about 0.145; together they come to roughly 0.006.
    EXPECT_LT (rms (highOut, 1000), 0.02);

    feed.prepare (48000.0);
    auto low = tone (200.0, 48000);
    feed.push (low, 48000);
    const auto lowOut = drain (feed);
    // A full-scale sine has an RMS of sqrt(0.5), so this shows that the passband keeps its level.
    EXPECT_NEAR (rms (lowOut, 1000), std::sqrt (0.5), 0.02);
}

TEST (KeyFeed, FullFifoDropsNewValuesAndKeepsUnreadOnes)
{
    KeyFeed feed;
    // AbstractFifo keeps one slot empty to tell full from empty, so 65,535 values fit.
    const int capacity = feed.fifo.getFreeSpace(); // one slot short of the size, as the FIFO works
    juce::AudioBuffer<float> chunk (1, 4096);

    // Writes each value four times, so that the average over a group is the value itself. The
    // chunk holds 4,096 samples, hence at most 1,024 values per push. All the numbers used are
    // whole and small enough for a float to hold exactly.
    auto feedValues = [&] (int firstValue, int count) {
        int value = firstValue;
        while (count > 0)
        {
            const int frames = juce::jmin (count, 1024);
            for (int i = 0; i < frames; ++i)
                for (int k = 0; k < 4; ++k)
                    chunk.setSample (0, i * 4 + k, (float) value + (float) i);
            feed.push (chunk, frames * 4);
            value += frames;
            count -= frames;
        }
    };

    feedValues (1, capacity);
    EXPECT_EQ (feed.fifo.getNumReady(), capacity);
    feedValues (-100000, 5000); // nowhere to go
    EXPECT_EQ (feed.fifo.getNumReady(), capacity);

    // The dropped values were all negative, so any overwritten slot among those checked would show
    // up here.
    const auto values = drain (feed);
    ASSERT_EQ ((int) values.size(), capacity);
    EXPECT_EQ (values.front(), 1.0f);
    EXPECT_EQ (values[1000], 1001.0f);
    EXPECT_EQ (values.back(), (float) capacity);

    // Room again: new values arrive behind the read position.
    feedValues (7, 3);
    // After 65,535 reads the next free slot is the last one, so 7 lands there and 8 and 9 at the
    // start of the storage. This also covers a read in two blocks.
    EXPECT_EQ (drain (feed), (std::vector<float> { 7.0f, 8.0f, 9.0f }));
}

TEST (KeyFeed, AppendToRingWrapsAndTakesBothFifoBlocks)
{
    KeyFeed feed;
    for (int i = 0; i < 16; ++i)
        feed.fifoBuffer[(size_t) i] = (float) i;
    // Two slots are left before the end: FIFO values 3 and 4 go to 8190 and 8191, then 5, 6 and 7
    // to slots 0 to 2, which leaves the index at 3.
    feed.ringIndex = 8190;
    feed.appendToRing (3, 5);
    EXPECT_EQ (feed.ring[8190], 3.0f);
    EXPECT_EQ (feed.ring[8191], 4.0f);
    EXPECT_EQ (feed.ring[0], 5.0f);
    EXPECT_EQ (feed.ring[2], 7.0f);
    EXPECT_EQ (feed.ringIndex, 3);

    // The key detection's read: a FIFO that wraps gives two blocks, both appended in order.
    KeyFeed wrapped;
    juce::AudioBuffer<float> chunk (1, 4);
    auto pushValue = [&] (float v) {
        for (int k = 0; k < 4; ++k)
            chunk.setSample (0, k, v);
        wrapped.push (chunk, 4);
    };
    for (int i = 0; i < 65530; ++i)
        pushValue (0.0f);
    // Reading all 65,530 values moves both positions to slot 65,530. The next ten then take the
    // last six slots and the first four, so n1 is 6 and n2 is 4.
    drain (wrapped); // read position now near the end of the buffer
    for (int i = 0; i < 10; ++i)
        pushValue ((float) (i + 1));

    int s1, n1, s2, n2;
    wrapped.fifo.prepareToRead (10, s1, n1, s2, n2);
    ASSERT_GT (n2, 0);
    const int ringStart = wrapped.ringIndex;
    wrapped.appendToRing (s1, n1);
    wrapped.appendToRing (s2, n2);
    // The slots are released only after both blocks are copied; released earlier, they could be
    // overwritten by a push while still being read.
    wrapped.fifo.finishedRead (n1 + n2);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (wrapped.ring[(size_t) ((ringStart + i) % 8192)], (float) (i + 1));
}

TEST (KeyFeed, ProfileCorrelation)
{
    KeyFeed feed;
    const auto& major = KeyFeed::majorProfile;
    const auto& minor = KeyFeed::minorProfile;

    for (int k = 0; k < 12; ++k)
        feed.chroma[(size_t) k] = major[(size_t) k];
    // The result is a Pearson correlation, from -1 to 1, which compares profile entry k with
    // chroma entry (root + k) mod 12.
    EXPECT_NEAR (feed.profileCorrelation (major, 0), 1.0, 1e-9);
    for (int root = 1; root < 12; ++root)
        EXPECT_LT (feed.profileCorrelation (major, root), 0.9) << root;

    // The chroma of G major matches the major profile turned to root 7.
    for (int k = 0; k < 12; ++k)
        feed.chroma[(size_t) ((7 + k) % 12)] = major[(size_t) k] * 3.0 + 1.0; // scale and offset do not matter
    EXPECT_NEAR (feed.profileCorrelation (major, 7), 1.0, 1e-9);

    for (int k = 0; k < 12; ++k)
        feed.chroma[(size_t) ((9 + k) % 12)] = -minor[(size_t) k];
    EXPECT_NEAR (feed.profileCorrelation (minor, 9), -1.0, 1e-9);

    // A flat chroma carries no key: 0, not a NaN.
    feed.chroma.fill (0.25);
    // With no variation the formula would be 0 / 0. A NaN loses every comparison, so it would
    // upset a search for the best key.
    EXPECT_EQ (feed.profileCorrelation (major, 0), 0.0);
    feed.chroma.fill (0.0);
    EXPECT_EQ (feed.profileCorrelation (minor, 4), 0.0);

    // A hand-worked value: a chroma of C, E and G only against the major profile at C.
    feed.chroma = {};
    feed.chroma[0] = feed.chroma[4] = feed.chroma[7] = 1.0;
    double pm = 0.0;
    for (double v : major)
        pm += v / 12.0;
    double pc = 0.0, pp = 0.0, cc = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        const double p = major[(size_t) k] - pm;
        // The chroma mean is 3 / 12 = 0.25, so cc adds up to 3 x 0.5625 + 9 x 0.0625 = 2.25.
        const double c = feed.chroma[(size_t) k] - 0.25;
        pc += p * c;
        pp += p * p;
        cc += c * c;
    }
    EXPECT_NEAR (feed.profileCorrelation (major, 0), pc / std::sqrt (pp * cc), 1e-12);
    EXPECT_GT (feed.profileCorrelation (major, 0), feed.profileCorrelation (minor, 0));
}

TEST (KeyFeed, PushNeverAllocates)
{
    KeyFeed feed;
    feed.prepare (48000.0);
    juce::AudioBuffer<float> chunk (2, 512);
    chunk.clear();
    // Starts after prepare and the chunk's construction, which may both allocate. The 20 pushes
    // make 10,240 / 4 = 2,560 values, well within the FIFO, so the storing path is what gets
    // checked.
    AllocationGuard guard;
    for (int i = 0; i < 20; ++i)
        feed.push (chunk, 512);
    EXPECT_TRUE (guard.clean());
}

//==============================================================================
// Spectrum FIFO.

TEST (SpectrumFifo, StoresTheMeanOfBothSidesAndCounts)
{
    SpectrumFifo fifo;
    EXPECT_EQ (fifo.sampleRate.load(), 44100.0);
    EXPECT_EQ (fifo.sampleCount.load(), 0);

    const float left[] = { 1.0f, 0.5f, -1.0f };
    const float right[] = { 0.0f, 0.5f, 0.25f };
    fifo.push (left, right, 3);
    EXPECT_EQ (fifo.samples[0], 0.5f);
    EXPECT_EQ (fifo.samples[1], 0.5f);
    EXPECT_EQ (fifo.samples[2], -0.375f);
    EXPECT_EQ (fifo.writeIndex, 3);
    EXPECT_EQ (fifo.sampleCount.load(), 3);

    // Mono: the same pointer twice passes the channel through unchanged.
    const float mono[] = { 0.3f, -0.7f };
    fifo.push (mono, mono, 2);
    EXPECT_EQ (fifo.samples[3], 0.3f);
    EXPECT_EQ (fifo.samples[4], -0.7f);
}

// Slots 0 to 8189 are filled first. The next ten values put 8190 and 8191 in the last two slots
// and 8192 to 8199 in slots 0 to 7. The reader's view starts at 8 + 8192 - 100 = 8100 and crosses
// the end; adding the size first keeps the index from going negative.
TEST (SpectrumFifo, WrapsTheRingAndTheCount)
{
    SpectrumFifo fifo;
    std::vector<float> ramp (10000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;
    fifo.push (ramp.data(), ramp.data(), 8190);
    fifo.push (ramp.data() + 8190, ramp.data() + 8190, 10);
    EXPECT_EQ (fifo.writeIndex, 8);
    EXPECT_EQ (fifo.samples[8191], 8191.0f);
    EXPECT_EQ (fifo.samples[0], 8192.0f);
    EXPECT_EQ (fifo.samples[7], 8199.0f);
    EXPECT_EQ (fifo.samples[8], 8.0f); // the oldest still held

    // A reader's view: the newest n samples end just before the write index.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (fifo.samples[(size_t) ((fifo.writeIndex + 8192 - 100 + i) % 8192)], (float) (8100 + i));

    // The count wraps; the difference modulo 2^32 still tells a reader how many arrived.
    fifo.sampleCount.store (INT_MAX - 1);
    const auto before = (uint32_t) fifo.sampleCount.load();
    fifo.push (ramp.data(), ramp.data(), 5);
    // Five more than INT_MAX - 1 no longer fits an int and turns negative. Subtracting as unsigned
    // gives 2,147,483,651 - 2,147,483,646 = 5, where a plain signed comparison would seem to go
    // backwards.
    EXPECT_EQ ((uint32_t) fifo.sampleCount.load() - before, 5u);
}

//==============================================================================
// Capture ring.

namespace
{
    // Empties and sizes the ring for a new capture. The flag is cleared first and set last, so a
    // write that finds it set also finds the storage, capacity and counters ready. The capacity
    // must equal the vectors' length, since slots are taken modulo it. Resizing can move the
    // storage, so no write may be running meanwhile.
    void armRing (CaptureRing& ring, uint64_t frames)
    {
        ring.armed = false;
        ring.left.assign ((size_t) frames, 0.0f);
        ring.right.assign ((size_t) frames, 0.0f);
        ring.capacity = frames;
        ring.total = 0;
        ring.chunkStart = 0;
        ring.armed = true;
    }
}

TEST (CaptureRing, WritesNothingUnlessArmed)
{
    CaptureRing ring;
    EXPECT_FALSE (ring.armed.load());
    EXPECT_EQ (ring.sampleRate, 44100.0);
    EXPECT_EQ (ring.bpm, 120.0);
    EXPECT_EQ (ring.chunkBeat, 0.0);

    auto chunk = bufferOf ({ { 1, 2, 3 }, { 4, 5, 6 } });
    ring.write (chunk, 48000.0, 128.0, 3.0, true);
    EXPECT_EQ (ring.total.load(), 0u);
    // The stamps stay untouched too, not just the audio.
    EXPECT_EQ (ring.sampleRate, 44100.0);

    // Armed without room (a ring never sized) must not divide by zero or write anywhere.
    ring.armed = true;
    ring.write (chunk, 48000.0, 128.0, 3.0, true);
    EXPECT_EQ (ring.total.load(), 0u);

    // Now there is room and the ring is armed, so only the empty chunks themselves can stop the
    // writes.
    armRing (ring, 8);
    juce::AudioBuffer<float> empty (2, 0);
    ring.write (empty, 48000.0, 128.0, 3.0, true);
    juce::AudioBuffer<float> noChannels;
    ring.write (noChannels, 48000.0, 128.0, 3.0, true);
    EXPECT_EQ (ring.total.load(), 0u);
}

TEST (CaptureRing, AppendsChunksRoundTheRingAndStampsThem)
{
    CaptureRing ring;
    // Eight slots for ten frames forces a wrap within the second chunk. The right side is the left
    // negated, so swapped or mixed channels would show.
    armRing (ring, 8);

    auto first = bufferOf ({ { 1, 2, 3, 4, 5 }, { -1, -2, -3, -4, -5 } });
    ring.write (first, 48000.0, 128.0, 3.5, true);
    EXPECT_EQ (ring.total.load(), 5u);
    EXPECT_EQ (ring.chunkStart, 0u);
    EXPECT_EQ (ring.sampleRate, 48000.0);
    EXPECT_EQ (ring.bpm, 128.0);
    EXPECT_EQ (ring.chunkBeat, 3.5);
    EXPECT_TRUE (ring.playing);

    auto second = bufferOf ({ { 6, 7, 8, 9, 10 }, { -6, -7, -8, -9, -10 } });
    ring.write (second, 44100.0, 90.0, 4.0, false);
    // The total counts all frames since arming and does not wrap with the ring. chunkStart is the
    // total before the latest chunk, and the stamps describe that chunk alone: frame 5 is the one
    // at beat 4.0.
    EXPECT_EQ (ring.total.load(), 10u);
    EXPECT_EQ (ring.chunkStart, 5u);
    EXPECT_EQ (ring.sampleRate, 44100.0);
    EXPECT_EQ (ring.bpm, 90.0);
    EXPECT_EQ (ring.chunkBeat, 4.0);
    EXPECT_FALSE (ring.playing);

    // Frame f sits at f mod 8: frames 8 and 9 overwrote frames 0 and 1.
    const float expectedLeft[] = { 9, 10, 3, 4, 5, 6, 7, 8 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (ring.left[(size_t) i], expectedLeft[i]) << i;
        EXPECT_EQ (ring.right[(size_t) i], -expectedLeft[i]) << i;
    }
}

TEST (CaptureRing, MonoChunkFillsBothSides)
{
    CaptureRing ring;
    armRing (ring, 16);
    auto mono = bufferOf ({ { 0.1f, 0.2f, 0.3f } });
    ring.write (mono, 48000.0, 120.0, 0.0, true);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (ring.left[(size_t) i], mono.getSample (0, i));
        EXPECT_EQ (ring.right[(size_t) i], mono.getSample (0, i));
    }
}

//==============================================================================
// The processor feeds all three.

TEST (AnalysisFeeds, ProcessorFeedsKeyFeedScopeAndCapture)
{
    torvelin::test::HostHarness host;
    host.prepare (48000.0, 512);
    auto& p = *host.processor;
    EXPECT_EQ (p.keyFeed.decimation, 4);
    EXPECT_EQ (p.keyFeed.analysisRate, 12000.0);
    EXPECT_EQ (p.scope.sampleRate.load(), 48000.0);

    // Armed after the host is prepared and just before the block, with room for 48,000 frames, so
    // the 512 frames start at slot 0 without wrapping.
    armRing (p.captureRing, 48000);
    host.playHead.set (126.0, 6.0, true);

    juce::AudioBuffer<float> block (2, 512);
    // A fixed seed makes the noise the same on each run. It stays within about 0.1 either way and
    // differs between channels, so a swap would be noticed.
    juce::Random r (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            block.setSample (ch, i, 0.2f * (r.nextFloat() - 0.5f));

    // The scope's counter is compared as a difference, so the check does not depend on where it
    // stood before.
    const int scopeBefore = p.scope.sampleCount.load();
    host.process (block);

    // One block of 512 samples at a decimation of 4 gives 128 values.
    EXPECT_EQ (p.keyFeed.fifo.getNumReady(), 128);
    EXPECT_EQ (p.scope.sampleCount.load() - scopeBefore, 512);
    EXPECT_EQ (p.captureRing.total.load(), 512u);
    EXPECT_EQ (p.captureRing.sampleRate, 48000.0);
    EXPECT_EQ (p.captureRing.bpm, 126.0);
    EXPECT_EQ (p.captureRing.chunkBeat, 6.0);
    EXPECT_TRUE (p.captureRing.playing);
    // The capture holds the final output.
    for (int i = 0; i < 512; i += 37)
    {
        // The block is processed in place, so by now it holds the output, and exact equality shows
        // that the capture was taken after the last change to the signal.
        EXPECT_EQ (p.captureRing.left[(size_t) i], block.getSample (0, i));
        EXPECT_EQ (p.captureRing.right[(size_t) i], block.getSample (1, i));
    }
}
