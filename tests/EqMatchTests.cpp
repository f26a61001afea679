/*
 * Checks EQ MATCH from its arithmetic up to the panel. The first tests call the spectrum, curve
 * and fit functions directly with made-up numbers; the next run a SongReader on files, most of
 * them written to a temporary folder. The last ones drive a MixPanel on a live processor:
 * songChosen starts a reader thread, playTick sends 4,096 samples through the host and then calls
 * the panel's timer by hand, and the bands are fitted once the song is read and eight seconds of
 * track are counted. Results of the background read are checked after waiting for it.
 */
#include "support/EqGraphFixture.h"
#include "support/HostHarness.h"
#include "support/ScopedDataFolder.h"
#include "support/TestSignals.h"

#include "panels/EqMatch.h"
#include "panels/MixPanel.h"
#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

using namespace torvelin;
using mix::BandType;
using mix::SongReader;

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    // Point 0 is 25 Hz and point 119 is 25 x 720 = 18,000 Hz, with an equal ratio between
    // neighbours (about 5.7 % a step). The frequencies expected of the fit rest on this spacing:
    // point 60 gives 689.6 Hz and point 112 gives 12,223.5 Hz.
    double curveFrequency (int i) { return 25.0 * std::pow (720.0, i / 119.0); }

    // A WAV of the given channels, written by JUCE's writer; `sample` gives channel c's sample n.
    juce::File writeWav (const juce::File& file, int channels, juce::int64 length, double rate,
                         const std::function<float (int, juce::int64)>& sample, int bits = 16)
    {
        // JUCE's FileOutputStream appends to a file that exists, so an old one must go first, or
        // the new header would land behind the old data. This matters where song() is called twice
        // in one test and reuses its name.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer takes over the stream and completes the WAV header when it is destroyed. That
        // happens as this function returns, so the caller gets a finished file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, bits, {}, 0));
        juce::AudioBuffer<float> chunk (channels, 4096);
        for (juce::int64 at = 0; at < length; at += 4096)
        {
            // The last chunk may be short: 8,191 samples are written as 4,096 and then 4,095.
            // `sample` is given the position in the whole file, at + i, so a tone runs on across
            // chunk edges without a jump in phase.
            const int n = (int) std::min<juce::int64> (4096, length - at);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    chunk.setSample (c, i, sample (c, at + i));
            writer->writeFromAudioSampleBuffer (chunk, 0, n);
        }
        return file;
    }

    float tone (double hz, double rate, juce::int64 n, float amp = 0.5f)
    {
        return amp * (float) std::sin (2.0 * pi * hz * (double) n / rate);
    }

    // Reads a song on its thread and waits for the result.
    int readSong (const juce::File& file, std::unique_ptr<SongReader>* owner = nullptr)
    {
        // The status is loaded after the wait, so a normal read has ended by then; the 20 s limit
        // keeps a hung one from blocking the run. Pass `owner` to keep the reader and look at its
        // songBins; without it the reader is destroyed on return.
        auto reader = std::make_unique<SongReader> (file);
        reader->startThread();
        reader->waitForThreadToExit (20000);
        const int status = reader->status.load();
        if (owner != nullptr)
            *owner = std::move (reader);
        return status;
    }

    struct MatchFiles : ::testing::Test
    {
        // A new Uuid for each test keeps runs at the same time out of each other's files. In
        // MatchFlow this is the base class, so it is destroyed last and the page has gone before
        // the folder is deleted.
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("torvelin-match-" + juce::Uuid().toString());
        MatchFiles() { folder.createDirectory(); }
        ~MatchFiles() override { folder.deleteRecursively(); }
    };

    // The names run these in the thread-checking set too.
    using EqMatchReaderThread = MatchFiles;
}

//==============================================================================
TEST (EqMatchAnalysis, AccumulatesOnlyLoudBlocksInTheirBins)
{
    // The buffer is twice as long as the 8,192 samples analysed. The bins start with a wrong size
    // and a marker value, so the quiet call can be seen to change neither.
    std::vector<float> block (16384, 0.0f);
    std::vector<double> bins (7, 3.0);
    for (int i = 0; i < 8192; ++i)
        block[(size_t) i] = 0.0009f * (i % 2 == 0 ? 1.0f : -1.0f); // mean square 8.1e-7
    EXPECT_FALSE (mix::accumulateSpectrum (block.data(), bins));
    EXPECT_EQ (bins, std::vector<double> (7, 3.0)) << "a quiet block changes nothing";

    for (int i = 0; i < 8192; ++i)
        block[(size_t) i] = (float) std::sin (2.0 * pi * 1000.0 * i / 48000.0);
    // The samples go in the lower half; the upper half is set to zero again so that this call
    // starts from the same layout as the first.
    std::fill (block.begin() + 8192, block.end(), 0.0f);
    ASSERT_TRUE (mix::accumulateSpectrum (block.data(), bins));
    ASSERT_EQ (bins.size(), 4096u) << "a vector of another size starts as 4,096 zeros";
    const auto peak = std::max_element (bins.begin(), bins.end()) - bins.begin();
    // 1000 / 48000 x 8192 = 170.67, so the tone lies between two bins and either may be the
    // larger.
    EXPECT_TRUE (peak == 170 || peak == 171) << peak;

    // Samples no music holds count as silence.
    std::vector<double> fresh;
    // A NaN that reached the transform would spread to the whole spectrum, so a single one let
    // through would fail the loop over the bins. The plain sine between the bad samples keeps the
    // block loud enough to be counted.
    for (int i = 0; i < 8192; ++i)
        block[(size_t) i] = i % 100 == 0 ? std::numeric_limits<float>::quiet_NaN() : i % 77 == 0 ? 1.0e6f : 0.3f * (float) std::sin (i * 0.1);
    std::fill (block.begin() + 8192, block.end(), 0.0f);
    ASSERT_TRUE (mix::accumulateSpectrum (block.data(), fresh));
    for (double v : fresh)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (EqMatchAnalysis, CurvePointsAreTheMeanPowerAroundTheirFrequency)
{
    std::vector<double> bins (4096);
    // Power rises from bin to bin, so a window that is off by one bin gives a different mean and
    // fails the tight tolerance.
    for (int k = 0; k < 4096; ++k)
        bins[(size_t) k] = 1.0 + k;
    double curve[120];
    mix::spectrumCurve (bins, 48000.0, curve);
    for (int i : { 0, 40, 119 })
    {
        const double f = curveFrequency (i);
        // The low edge rounds down and the high edge up, and bin 0 (DC) is left out. At point 0,
        // 25 Hz lies between 3.80 and 4.79, so bins 3 to 5 count: powers 4, 5 and 6, mean 5, which
        // is 6.99 dB.
        const int lo = std::max (1, (int) (f / 1.122 / 48000.0 * 8192));
        const int hi = std::min (4095, (int) std::ceil (f * 1.122 / 48000.0 * 8192));
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += bins[(size_t) k];
        EXPECT_NEAR (curve[i], 10.0 * std::log10 (sum / (hi - lo + 1)), 1.0e-9) << i;
    }

    // No bin in range: -200 dB.
    mix::spectrumCurve (std::vector<double> (20, 1.0), 48000.0, curve);
    // At 18 kHz the window starts at bin 2,738, far beyond the 20 bins given. At 25 Hz bins 3 to 5
    // still exist and hold 1.0 each, so the curve there is 0 dB.
    EXPECT_EQ (curve[119], -200.0);
    EXPECT_NEAR (curve[0], 0.0, 1.0e-12);
}

//==============================================================================
namespace
{
    std::vector<mix::EqBand> fitDifference (const std::function<double (int)>& d, int passes = 2)
    {
        double song[120], track[120];
        for (int i = 0; i < 120; ++i)
        {
            // The track is tilted, from -40 to -28.1 dB, and the song is the track plus d. A fit
            // that looked at either curve alone, not at their difference, would answer the tilt
            // and fail the tests that expect no bands.
            track[i] = -40.0 + 0.1 * i;
            song[i] = track[i] + d (i);
        }
        // With passes at 0 the bands stay as first placed, which lets the tests compare exact
        // values; the default of 2 also runs the refinement.
        return mix::fitMatchCurves (song, track, passes);
    }
}

TEST (EqMatchFit, PlacesBandsOnTheLargestDeviations)
{
    EXPECT_TRUE (fitDifference ([] (int) { return 0.0; }).empty());
    EXPECT_TRUE (fitDifference ([] (int) { return 7.5; }).empty()) << "a constant level is no shape";

    // 6 dB more above 12 kHz in the song.
    auto air = fitDifference ([] (int i) { return i >= 112 ? 6.0 : 0.0; }, 0);
    ASSERT_FALSE (air.empty());
    EXPECT_EQ (air[0].type, (int32_t) BandType::highShelf);
    // This is point 112, where the step begins. The step lies above the levelling range, so it
    // does not shift the level and the shelf gets the full 6 dB.
    EXPECT_NEAR (air[0].freqHz, 12223.5f, 0.5f);
    EXPECT_NEAR (air[0].gainDb, 6.0f, 1.0e-4f);
    EXPECT_EQ (air[0].q, 1.0f);

    // A lone -12 at point 60 (inside the levelling range, so the rest of D sits 12 / 70 dB up).
    auto notch = fitDifference ([] (int i) { return i == 60 ? -12.0 : 0.0; }, 0);
    ASSERT_FALSE (notch.empty());
    EXPECT_EQ (notch[0].type, (int32_t) BandType::bell);
    EXPECT_NEAR (notch[0].freqHz, 689.6f, 0.1f);
    // Levelling lifts the curve by 12 / 70 = 0.17 dB, which leaves -11.83 at the point itself. The
    // expected gain is -5.83: a dip one point wide counts for only about half its depth.
    EXPECT_NEAR (notch[0].gainDb, -6.0f + 12.0f / 70.0f, 1.0e-3f);
    EXPECT_NEAR (notch[0].q, 4.112f, 0.001f);

    // Beyond 12 dB counts as 12, and no gain leaves +-12 after refinement.
    for (const auto& band : fitDifference ([] (int i) { return i > 40 && i < 70 ? 20.0 : 0.0; }))
        EXPECT_LE (std::abs (band.gainDb), 12.0f);

    // Equal peaks below 35 Hz and at 1 kHz: 1 kHz first. A peak below 55 Hz: a LOW SHELF, Q 1.
    auto both = fitDifference ([] (int i) { return i == 2 || i == 65 ? 8.0 : 0.0; }, 0);
    ASSERT_GE (both.size(), 2u);
    EXPECT_EQ (both[0].type, (int32_t) BandType::bell);
    // Point 65 is 909.2 Hz. The order matters here: the two peaks are equally high, so height
    // alone could not decide which comes first.
    EXPECT_NEAR (both[0].freqHz, curveFrequency (65), 0.01);
    EXPECT_EQ (both[1].type, (int32_t) BandType::lowShelf);
    EXPECT_EQ (both[1].q, 1.0f);
    // Point 2 is 27.9 Hz, so the shelf may not simply take the frequency of its peak; 30 Hz is the
    // least allowed here.
    EXPECT_GE (both[1].freqHz, 30.0f);

    // At most eight bands; the fit repeats itself.
    auto bumpy = [] (int i) { return 11.0 * std::sin (i * 0.9); };
    // sin (0.9 i) swings about 17 times over the 120 points, which gives far more peaks than eight
    // bands can take. The limit is therefore reached, not just respected.
    const auto many = fitDifference (bumpy);
    EXPECT_LE (many.size(), 8u);
    EXPECT_EQ (many.size(), 8u);
    const auto again = fitDifference (bumpy);
    ASSERT_EQ (again.size(), many.size());
    for (size_t k = 0; k < many.size(); ++k)
    {
        // The comparison is exact on purpose: the same two curves must give the same bands to the
        // last bit, with no tolerance.
        EXPECT_EQ (again[k].freqHz, many[k].freqHz);
        EXPECT_EQ (again[k].gainDb, many[k].gainDb);
        EXPECT_TRUE (again[k].on && again[k].slope == 1 && again[k].stereo == 0 && ! again[k].dynamic);
    }
}

//==============================================================================
TEST_F (EqMatchReaderThread, TheReaderAcceptsOnlyEnoughLoudSound)
{
    const double rate = 44100.0;
    auto loud = [rate] (int, juce::int64 n) { return tone (440.0, rate, n); };
    struct Case
    {
        const char* name;
        juce::int64 length;
        std::function<float (int, juce::int64)> sample;
        int status;
    };
    // The first two cases stand on either side of one 8,192-sample block, and neither is enough.
    // With a block starting every 4,096 samples, 24,576 samples hold (24,576 - 8,192) / 4,096 + 1
    // = 5. The last case is a minute long but has only 8,192 loud samples, so length alone must
    // not let a song pass.
    const Case cases[] = {
        { "short", 8191, loud, SongReader::tooShortOrQuiet },
        { "one-block", 8192, loud, SongReader::tooShortOrQuiet },
        { "five-blocks", 24576, loud, SongReader::read },
        { "three-loud-in-silence", (juce::int64) (60 * rate),
          [rate] (int, juce::int64 n) { return n >= 100000 && n < 100000 + 8192 ? tone (440.0, rate, n) : 0.0f; },
          SongReader::tooShortOrQuiet },
    };
    for (const auto& c : cases)
    {
        const auto file = writeWav (folder.getChildFile (juce::String (c.name) + ".wav"), 1, c.length, rate, c.sample);
        EXPECT_EQ (readSong (file), c.status) << c.name;
    }

    // The committed MP3 is read on both builds; the M4A on neither.
    const auto fixtures = juce::File (TORVELIN_SOURCE_DIR).getChildFile ("tests/fixtures/songs");
    std::unique_ptr<SongReader> mp3;
    ASSERT_EQ (readSong (fixtures.getChildFile ("song-3s.mp3"), &mp3), SongReader::read);
    const auto peak = std::max_element (mp3->songBins.begin(), mp3->songBins.end()) - mp3->songBins.begin();
    // 440 / 44100 x 8192 = 81.7, so the peak must be bin 81 or 82. This shows that the MP3 was
    // decoded to the right pitch, not merely opened.
    EXPECT_NEAR ((double) peak, 440.0 / 44100.0 * 8192, 1.0);
    EXPECT_EQ (readSong (fixtures.getChildFile ("song-1s.m4a")), SongReader::failed);
#if JUCE_WINDOWS
    // FLAC and Ogg are not built for Windows: such a file is read by nobody.
    const auto flac = folder.getChildFile ("song.flac");
    flac.replaceWithText ("fLaC");
    EXPECT_EQ (readSong (flac), SongReader::failed);
#endif

    // A WAV whose header gives a rate of 0.
    {
        // The file is built by hand to put a zero in the rate field. writeInt and writeShort write
        // little-endian, as WAV needs. The sizes agree (96,000 data bytes, 96,036 in the RIFF
        // field) and the tone is loud, so the rate is the one thing left to refuse. Without a
        // rate, no bin has a frequency.
        juce::MemoryOutputStream bytes;
        const int frames = 48000;
        bytes.write ("RIFF", 4);
        bytes.writeInt (36 + frames * 2);
        bytes.write ("WAVEfmt ", 8);
        bytes.writeInt (16);
        bytes.writeShort (1);  // PCM
        bytes.writeShort (1);  // mono
        bytes.writeInt (0);    // sample rate
        bytes.writeInt (0);    // byte rate
        bytes.writeShort (2);
        bytes.writeShort (16);
        bytes.write ("data", 4);
        bytes.writeInt (frames * 2);
        for (int i = 0; i < frames; ++i)
            bytes.writeShort ((short) (12000.0 * std::sin (i * 0.05)));
        const auto zeroRate = folder.getChildFile ("zero-rate.wav");
        zeroRate.replaceWithData (bytes.getData(), bytes.getDataSize());
        EXPECT_EQ (readSong (zeroRate), SongReader::failed);
    }

    // Not a song at all.
    const auto text = folder.getChildFile ("notes.wav");
    // The name ends in .wav, so the content has to decide, not the extension.
    text.replaceWithText ("this is not audio");
    EXPECT_EQ (readSong (text), SongReader::failed);
    EXPECT_EQ (readSong (folder.getChildFile ("missing.wav")), SongReader::failed);
}

TEST_F (EqMatchReaderThread, TheReaderHearsTheFirstTwoChannelsAndOnlyTheFirstFiveMinutes)
{
    const double rate = 8000.0;
    // Ten minutes: 500 Hz in the first half, 3 kHz in the second.
    const auto file = writeWav (folder.getChildFile ("long.wav"), 1, (juce::int64) (600 * rate), rate, [rate] (int, juce::int64 n) {
        return n < 300 * rate ? tone (500.0, rate, n) : tone (3000.0, rate, n);
    });
    std::unique_ptr<SongReader> reader;
    ASSERT_EQ (readSong (file, &reader), SongReader::read);
    // The bins are 512 and 3,072. The low rate of 8 kHz keeps ten minutes of audio small while
    // both tones still fit below 4 kHz.
    const int bin500 = (int) std::lround (500.0 / rate * 8192), bin3k = (int) std::lround (3000.0 / rate * 8192);
    // A factor of 1.0e6 in power is 60 dB. Had the second half been read too, both tones would
    // have about the same power and this would fail.
    EXPECT_GT (reader->songBins[(size_t) bin500], 1.0e6 * reader->songBins[(size_t) bin3k]);

    // Six channels: a tone only in channel 3 is not heard; only in channel 1 at half its amplitude.
    auto sixWith = [&] (int toneChannel) {
        // Channels count from 0, so channel 1 is the second one and channel 3 is beyond the two
        // that are heard.
        return writeWav (folder.getChildFile ("six" + juce::String (toneChannel) + ".wav"), 6, 48000, 48000.0,
                         [toneChannel] (int c, juce::int64 n) { return c == toneChannel ? tone (1000.0, 48000.0, n) : 0.0f; });
    };
    EXPECT_EQ (readSong (sixWith (3)), SongReader::tooShortOrQuiet);
    std::unique_ptr<SongReader> six, mono;
    ASSERT_EQ (readSong (sixWith (1), &six), SongReader::read);
    const auto monoFile = writeWav (folder.getChildFile ("mono.wav"), 1, 48000, 48000.0, [] (int, juce::int64 n) { return tone (1000.0, 48000.0, n); });
    ASSERT_EQ (readSong (monoFile, &mono), SongReader::read);
    // Averaging the tone with a silent channel halves its amplitude, and power goes with the
    // square: 0.5 x 0.5 = 0.25. Both files hold the same tone at the same rate, so comparing a
    // single bin is enough.
    EXPECT_NEAR (six->songBins[170] / mono->songBins[170], 0.25, 0.01);
}

TEST_F (EqMatchReaderThread, DamagedFilesFailAtOnceAndNonFiniteSamplesAreSilence)
{
    for (const char* name : { "mend-metadata-hang", "mend-too-many-channels" })
    {
        const auto file = juce::File (TORVELIN_SOURCE_DIR).getChildFile ("tests/fuzz/corpus/loop_wav").getChildFile (name);
        ASSERT_TRUE (file.existsAsFile()) << name;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Only the sign is checked, so any negative status will do. The time limit is the real
        // point: a slow failure does not pass.
        EXPECT_LT (readSong (file), 0) << name;
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << name;
    }

    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The file is written with 32-bit float samples because 16-bit ones cannot hold NaN or
    // infinity. The NaN falls on frame 20,000 in the left channel and 20,001 in the right, so each
    // channel is tested while the other is good; infinity hits both at frame 30,000.
    const auto file = writeWav (folder.getChildFile ("float.wav"), 2, 48000, 48000.0, [nan, inf] (int c, juce::int64 n) {
        if (n == 20000 + c)
            return nan;
        if (n == 30000)
            return inf;
        return tone (700.0, 48000.0, n);
    }, 32);
    std::unique_ptr<SongReader> reader;
    ASSERT_EQ (readSong (file, &reader), SongReader::read);
    for (double v : reader->songBins)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (EqMatchFormats, TheChooserAndTheFailureTextNameWhatThisBuildReads)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The chooser must offer just what JUCE's basic formats can open in this build, so the list is
    // compared with the format manager and not written out.
    EXPECT_EQ (mix::matchSongPatterns(), formats.getWildcardForAllFormats());
#if JUCE_WINDOWS
    EXPECT_EQ (mix::matchReadFailureText(), "EQ MATCH couldn't read that file (try a WAV, AIFF or MP3)");
#else
    EXPECT_EQ (mix::matchReadFailureText(), "EQ MATCH couldn't read that file (try a WAV, AIFF, FLAC, OGG or MP3)");
#endif
}

//==============================================================================
namespace
{
    // The panel on a running processor: a song is chosen, the track plays through the processor
    // a tick's worth (4,096 samples) at a time.
    struct MatchFlow : MatchFiles
    {
        // Order matters: members are destroyed from last to first, so the page goes before the
        // processor it refers to, and the host before the data folder.
        test::ScopedDataFolder data;
        test::HostHarness host;
        TorvelinProcessor& processor = *host.processor;
        std::unique_ptr<mix::MixPanel> page;
        juce::AudioBuffer<float> loud = test::noiseBuffer (2, 512, 3, 0.3f);

        MatchFlow()
        {
            host.prepare (48000.0, 512);
            page = std::make_unique<mix::MixPanel> (processor, [] {});
            page->setSize (1080, 860);
        }

        juce::File song()
        {
            // The two tones add up to a peak of at most 0.6, so the 16-bit file is not clipped.
            return writeWav (folder.getChildFile ("song.wav"), 1, 48000, 48000.0,
                             [] (int, juce::int64 n) { return tone (300.0, 48000.0, n) + tone (5000.0, 48000.0, n, 0.1f); });
        }

        bool waitForSong()
        {
            // Any status other than reading ends the wait, failure included. A true result means
            // the read is over, not that it worked, so tests check the outcome themselves.
            return test::pumpMessagesUntil ([this] { return page->matcher.status() != SongReader::reading; }, 20000);
        }

        void playTick()
        {
            // 8 x 512 = 4,096 samples, the amount the matcher wants before it takes another block.
            for (int i = 0; i < 8; ++i)
            {
                // The host processes the buffer in place, so each round gets a fresh copy;
                // otherwise later blocks would be fed with audio already processed.
                auto block = loud;
                host.process (block);
            }
            page->timerCallback();
        }
    };

    using EqMatchFlowThread = MatchFlow;
}

namespace
{
    // A stream that blocks every read until the test lets it go.
    struct StallingStream : juce::InputStream
    {
        // The flag is shared with the test, so either side may go first: a reader left to end
        // alone can still poll it after the test has dropped its own copy.
        std::shared_ptr<std::atomic<bool>> release;
        juce::MemoryBlock bytes;
        juce::int64 position = 0;

        juce::int64 getTotalLength() override { return (juce::int64) bytes.getSize(); }
        bool isExhausted() override { return position >= getTotalLength(); }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 p) override
        {
            position = p;
            return true;
        }
        int read (void* dest, int n) override
        {
            // Reads that start at byte 64 or before go through, so opening the file can begin;
            // later ones poll the flag every 5 ms. The check comes before the end-of-data test, so
            // a read at the end stalls as well.
            if (position > 64)
                while (! release->load())
                    juce::Thread::sleep (5);
            const int count = (int) std::min<juce::int64> (n, getTotalLength() - position);
            if (count <= 0)
                return 0;
            std::memcpy (dest, static_cast<const char*> (bytes.getData()) + position, (size_t) count);
            position += count;
            return count;
        }
    };

    struct LogCatcher : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& m) override { lines.add (m); }
    };

    // Every reader the page starts reads the file through a StallingStream; the flag lets them go.
    std::shared_ptr<std::atomic<bool>> stallReadersOf (mix::MixPanel& page, const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        auto release = std::make_shared<std::atomic<bool>> (false);
        // Everything is captured by value, and each stream gets its own copy of the bytes. A
        // stalled reader may outlive the page, so nothing here may refer to the page or to this
        // function's locals. Call this before songChosen, since the hook acts on readers as they
        // are started.
        page.matcher.prepareReader = [bytes, release] (SongReader& reader) {
            reader.openStream = [bytes, release] {
                auto s = std::make_unique<StallingStream>();
                s->bytes = bytes;
                s->release = release;
                return std::unique_ptr<juce::InputStream> (std::move (s));
            };
        };
        return release;
    }
}

TEST_F (EqMatchFlowThread, NinetyFourLoudBlocksFitTheBandsAndUndoBringsTheRackBack)
{
    auto& p = *page;
    auto band = test::eqBand (BandType::bell, 2500.0f, 3.0f, 2.0f);
    band.dynamic = true;
    // writeBand counts bands from 0 and the parameter names from 1, so index 9 is b10. It lies
    // outside the eight bands a fit can use, which makes it a witness for what the match switches
    // off and what Undo restores.
    test::writeBand (processor, 9, band);
    ASSERT_EQ (processor.rawParameter (ParamIds::eqType)->load(), 0.0f);

    p.songChosen (song());
    EXPECT_EQ (p.eqCardMessage, "MATCH: reading song.wav... play your track now");
    EXPECT_EQ (processor.rawParameter (ParamIds::eqType)->load(), 4.0f) << "CLEAN";
    EXPECT_EQ (processor.rawParameter (ParamIds::rackOn)->load(), 1.0f);
    ASSERT_TRUE (waitForSong());
    ASSERT_EQ (p.matcher.status(), SongReader::read);

    // 93 x 4,096 / 48,000 = 7.94 s, shown rounded down as 7. One more tick gives 8.02 s and
    // completes the match.
    for (int tick = 0; tick < 93; ++tick)
        playTick();
    EXPECT_EQ (p.matcher.trackBlocks, 93);
    EXPECT_EQ (p.eqCardMessage, "MATCH to song: song read. Play your track (7 / 8 s)");
    EXPECT_TRUE (p.matcher.active);

    playTick();
    EXPECT_FALSE (p.matcher.active);
    EXPECT_TRUE (p.eqCardMessage.isEmpty());
    EXPECT_TRUE (p.statusText.startsWith ("EQ MATCH: ")) << p.statusText;
    EXPECT_TRUE (p.statusText.contains ("song")) << p.statusText;
    int on = 0;
    for (int b = 1; b <= 24; ++b)
    {
        on += processor.rawParameter (bandParamId (b, 0))->load() > 0.5f ? 1 : 0;
        EXPECT_EQ (processor.rawParameter (bandParamId (b, 7))->load(), 0.0f) << b;
    }
    EXPECT_GT (on, 0);
    EXPECT_LE (on, 8);
    EXPECT_EQ (p.graph.selectedBand, -1);
    EXPECT_NEAR (processor.rawParameter ("b10Gain")->load(), 3.0f, 1e-3f) << "an unfitted band keeps its values";

    // Undo: band 10 back with its dynamic switch, the fitted bands off.
    const auto menu = p.buildMatchMenu();
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        if (it.getItem().itemID == 2)
            EXPECT_FALSE (it.getItem().isEnabled) << "nothing to cancel after a finish";
        if (it.getItem().itemID == 3)
            EXPECT_TRUE (it.getItem().isEnabled);
    }
    EXPECT_EQ (texts, juce::StringArray ({ "EQ MATCH", "Match to a song file...", "Cancel", "Undo the last match" }));
    // The argument is the ID of the menu item: 2 cancels and 3 undoes. Undo also uses up the
    // stored state, so it works once for each match.
    p.applyMatchMenuResult (3);
    EXPECT_EQ (p.statusText, "EQ MATCH undone");
    EXPECT_EQ (processor.rawParameter ("b10On")->load(), 1.0f);
    EXPECT_EQ (processor.rawParameter ("b10Dyn")->load(), 1.0f);
    for (int b = 1; b <= 8; ++b)
        EXPECT_EQ (processor.rawParameter (bandParamId (b, 0))->load(), 0.0f) << b;
    EXPECT_TRUE (p.matchUndoState.isEmpty());
}

TEST_F (EqMatchFlowThread, OneBlockATickAfterFourThousandNewSamplesAndTheFitWaitsForTheSong)
{
    auto& p = *page;
    processor.setParameterPlain (ParamIds::eqType, 2.0f);
    const auto file = song();
    const auto release = stallReadersOf (p, file);
    p.songChosen (file);
    EXPECT_EQ (processor.rawParameter (ParamIds::eqType)->load(), 2.0f) << "a chosen model stays";

    playTick();
    ASSERT_EQ (p.matcher.trackBlocks, 1);
    p.timerCallback();
    EXPECT_EQ (p.matcher.trackBlocks, 1) << "no new samples, no block";
    // 4 x 512 = 2,048 samples, half of what a block needs.
    for (int i = 0; i < 4; ++i)
    {
        auto block = loud;
        host.process (block);
    }
    p.timerCallback();
    EXPECT_EQ (p.matcher.trackBlocks, 1) << "2,048 new samples are not enough";
    p.timerCallback();

    juce::StringArray seen;
    // The loop runs past the 94 blocks that make eight seconds. With the song still stalled the
    // match must neither finish nor fail, and the card changes to its waiting text.
    while (p.matcher.trackBlocks < 100)
    {
        playTick();
        seen.addIfNotAlreadyThere (p.eqCardMessage);
    }
    EXPECT_TRUE (seen.contains ("MATCH to song: reading the song... Play your track (0 / 8 s)"));
    EXPECT_TRUE (seen.contains ("MATCH to song: reading the song... Play your track (7 / 8 s)"));
    EXPECT_EQ (p.eqCardMessage, "MATCH to song: reading the song... got your track");
    EXPECT_TRUE (p.matcher.active) << "the fit waits for the song";

    release->store (true);
    ASSERT_TRUE (waitForSong());
    // The reader's result is picked up by the panel's timer, so one more tick is needed before the
    // bands are fitted.
    playTick();
    EXPECT_FALSE (p.matcher.active);
    EXPECT_TRUE (p.statusText.startsWith ("EQ MATCH: ")) << p.statusText;
}

TEST_F (EqMatchFlowThread, TheProgressCountsOnePerFourThousandSamplesAcrossTheCountsWrap)
{
    auto& p = *page;
    auto& ring = processor.mixRack.getEqualiser().inputSpectrum;
    p.songChosen (song());
    ASSERT_TRUE (waitForSong());

    // Just below 2^31 and across it: still one block per 4,096 new samples.
    ring.sampleCount.store (std::numeric_limits<int>::max() - 6000);
    // The count was moved by hand, so the matcher must forget the one it remembered; otherwise the
    // jump itself could be taken for new samples.
    p.matcher.haveInputCount = false;
    p.matcher.trackBlocks = 0;
    for (int tick = 0; tick < 6; ++tick)
        playTick();
    EXPECT_EQ (p.matcher.trackBlocks, 6);
    EXPECT_LT (ring.sampleCount.load(), 0);

    // The host stops: the count stands (negative), and the progress with it.
    const int blocks = p.matcher.trackBlocks;
    for (int tick = 0; tick < 200; ++tick)
        p.timerCallback();
    EXPECT_EQ (p.matcher.trackBlocks, blocks);

    // A second song restarts the count from 0; Cancel ends the match without a failure.
    p.songChosen (song());
    EXPECT_EQ (p.matcher.trackBlocks, 0);
    EXPECT_EQ (p.matcher.trackSeconds, 0.0);
    p.applyMatchMenuResult (2);
    EXPECT_FALSE (p.matcher.active);
    EXPECT_EQ (p.statusText, "EQ MATCH cancelled");
    EXPECT_TRUE (p.eqCardMessage.isEmpty());
    // A later tick must not replace the cancel text with a failure or a result.
    p.timerCallback();
    EXPECT_EQ (p.statusText, "EQ MATCH cancelled");
}

TEST_F (EqMatchFlowThread, AFailedSongLeavesTheRackAndADialogCancelledDoesNothing)
{
    auto& p = *page;
    test::writeBand (processor, 0, test::eqBand (BandType::bell, 800.0f, 2.0f, 1.0f));
    const auto before = processor.getRackState();

    // An empty File stands for a dialog closed without a choice, and a folder is not a song.
    // Neither may start a match or touch the rack.
    p.songChosen ({});
    p.songChosen (folder);
    EXPECT_FALSE (p.matcher.active);
    EXPECT_EQ (processor.getRackState(), before);

    // A second of silence at 48 kHz is long enough, so it is refused for its level alone.
    const auto quiet = writeWav (folder.getChildFile ("quiet.wav"), 1, 48000, 48000.0, [] (int, juce::int64) { return 0.0f; });
    p.songChosen (quiet);
    ASSERT_TRUE (waitForSong());
    playTick();
    EXPECT_FALSE (p.matcher.active);
    EXPECT_EQ (p.matcher.status(), 0);
    EXPECT_EQ (p.statusText, "EQ MATCH: that song is too short or too quiet to match");

    const auto text = folder.getChildFile ("bad.wav");
    text.replaceWithText ("no audio here");
    p.songChosen (text);
    ASSERT_TRUE (waitForSong());
    playTick();
    EXPECT_EQ (p.statusText, mix::matchReadFailureText());
    // The track's model and rack were switched on for the match; the bands stay as they were.
    EXPECT_EQ (processor.rawParameter ("b1On")->load(), 1.0f);
    EXPECT_NEAR (processor.rawParameter ("b1Gain")->load(), 2.0f, 1e-3f);
}

//==============================================================================
TEST_F (EqMatchFlowThread, ACancelDuringAStalledReadThreadReturnsInTimeAndKillsNothing)
{
    auto& p = *page;
    const auto file = song();
    const auto release = stallReadersOf (p, file);
    LogCatcher logger;
    juce::Logger::setCurrentLogger (&logger);

    p.songChosen (file);
    // This gives the reader thread time to start and reach the stalled part of the file, so that
    // Cancel meets a blocked read.
    juce::Thread::sleep (100);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    p.applyMatchMenuResult (2);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4100.0);
    EXPECT_EQ (p.matcher.reader, nullptr) << "the stalled reader is left to end alone";
    EXPECT_EQ (p.statusText, "EQ MATCH cancelled");

    release->store (true);
    // The released reader needs a moment, and a running message loop, to end while the logger is
    // still installed. JUCE logs a line when it kills a thread by force, and that line is what the
    // loop below looks for.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    // JUCE does not own the logger, so it has to be taken out before this local object is
    // destroyed.
    juce::Logger::setCurrentLogger (nullptr);
    for (const auto& line : logger.lines)
        EXPECT_FALSE (line.containsIgnoreCase ("killing thread")) << line;
}

TEST_F (EqMatchFlowThread, ClosingThePageWhileASongIsReadStopsTheReaderAndTheNextPageStartsIdle)
{
    // Four minutes in stereo come to about 42 MB, enough for the read to be still running when the
    // page is closed. The length stays below the five minutes a reader listens to.
    const auto long_ = writeWav (folder.getChildFile ("long.wav"), 2, (juce::int64) (240 * 44100.0), 44100.0,
                                 [] (int, juce::int64 n) { return tone (440.0, 44100.0, n); });
    page->songChosen (long_);
    ASSERT_EQ (page->matcher.status(), SongReader::reading);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    page.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4100.0);

    page = std::make_unique<mix::MixPanel> (processor, [] {});
    EXPECT_FALSE (page->matcher.active);
    EXPECT_EQ (page->matcher.status(), SongReader::idle);
    EXPECT_TRUE (page->matchUndoState.isEmpty());
    const auto menu = page->buildMatchMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == 2 || it.getItem().itemID == 3)
            EXPECT_FALSE (it.getItem().isEnabled) << it.getItem().text;
}

TEST_F (EqMatchFlowThread, At44100HzEightySevenLoudBlocksMakeEightSeconds)
{
    // The rate changes after the page was built, and the song file stays at 48 kHz. The seconds
    // must follow the host's present rate: 86 x 4,096 / 44,100 = 7.99, still shown as 7.
    host.prepare (44100.0, 512);
    auto& p = *page;
    p.songChosen (song());
    ASSERT_TRUE (waitForSong());
    while (p.matcher.trackBlocks < 86)
        playTick();
    EXPECT_TRUE (p.matcher.active);
    EXPECT_EQ (p.eqCardMessage, "MATCH to song: song read. Play your track (7 / 8 s)");
    playTick();
    EXPECT_EQ (p.matcher.trackBlocks, 87);
    EXPECT_FALSE (p.matcher.active) << "87 x 4,096 / 44,100 >= 8";
}
