/*
 * Tests musical key detection from whole chords played through the processor down to single steps
 * on a hand-filled KeyFeed. Sound reaches the feed's FIFO at the reduced analysis rate,
 * analyseWaitingHops takes it out in whole hops and gathers chroma and heardSeconds, and decide
 * turns the chroma into detectedKey. Keys are numbered 0 to 11 for major and 12 to 23 for minor,
 * counted from C, with -1 for none yet. Feeding and analysing share one thread here, so nothing is
 * decided until a test calls the analysis, or the editor's timer callback, after the sound has
 * gone in.
 */
#include "support/EditorRig.h"
#include "support/HostHarness.h"
#include "support/TestSignals.h"

#include "editor/KeyDetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using torvelin::KeyFeed;
namespace keydetect = torvelin::keydetect;

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    // Equal temperament from A4, MIDI note 69, at 440 Hz: note 57 lies twelve semitones lower and
    // gives 220 Hz.
    double noteHz (int midi) { return 440.0 * std::pow (2.0, (midi - 69) / 12.0); }

    // An equal-amplitude sine chord, every channel alike.
    juce::AudioBuffer<float> chordBuffer (std::initializer_list<int> notes, int channels, int numSamples, double sr,
                                          int offset, float amp)
    {
        juce::AudioBuffer<float> b (channels, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            double x = 0.0;
            // The phase comes from the absolute position offset + i, so consecutive blocks join
            // without a jump. Restarting at 0 in each block would add clicks, which spread energy
            // over other pitches.
            for (int n : notes)
                x += amp * std::sin (2.0 * pi * noteHz (n) * (offset + i) / sr);
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, i, (float) x);
        }
        return b;
    }

    // Plays seconds of the chord through the processor in blocks, as a host does.
    void playChord (torvelin::test::HostHarness& host, std::initializer_list<int> notes, double seconds,
                    int& offset, float amp = 0.15f)
    {
        // Rounded rather than cut, so that a product a hair under a whole number loses no sample.
        const int total = (int) std::lround (seconds * host.sampleRate);
        for (int done = 0; done < total; done += host.blockSize)
        {
            // The last block may be short: 2.9 s at 48 kHz is 139200 samples, which makes 271
            // blocks of 512 and one of 448.
            const int n = juce::jmin (host.blockSize, total - done);
            auto block = chordBuffer (notes, host.channels, n, host.sampleRate, offset, amp);
            host.process (block);
            offset += n;
        }
    }

    // Writes decimated samples straight into the feed's FIFO, as the audio thread would.
    void pushToFifo (KeyFeed& feed, const std::vector<float>& samples)
    {
        int s1, n1, s2, n2;
        // The free room may come as two pieces, one up to the buffer's end and one from its start.
        // When the room is too small, the sizes add up to less than was asked for.
        feed.fifo.prepareToWrite ((int) samples.size(), s1, n1, s2, n2);
        // A failure here leaves only this helper; the calling test runs on with nothing written.
        ASSERT_EQ (n1 + n2, (int) samples.size());
        std::copy (samples.begin(), samples.begin() + n1, feed.fifoBuffer.begin() + s1);
        std::copy (samples.begin() + n1, samples.begin() + n1 + n2, feed.fifoBuffer.begin() + s2);
        // Only this call makes the copied samples visible to the reader, so it has to follow both
        // copies.
        feed.fifo.finishedWrite (n1 + n2);
    }

    std::vector<float> chordAtAnalysisRate (std::initializer_list<int> notes, int count, double rate, float amp)
    {
        std::vector<float> v ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            double x = 0.0;
            for (int n : notes)
                x += amp * std::sin (2.0 * pi * noteHz (n) * i / rate);
            v[(size_t) i] = (float) x;
        }
        return v;
    }

    // chroma = (1 - t) x the C major profile + t x the A minor profile.
    void blendCMajorAMinor (KeyFeed& feed, double t)
    {
        // The minor profile is turned so that its tonic falls on A, pitch class 9: j = 9 reads
        // entry 0, and j = 0 (C) reads entry 3, the minor third.
        for (int j = 0; j < 12; ++j)
            feed.chroma[(size_t) j] = (1.0 - t) * KeyFeed::majorProfile[(size_t) j]
                                      + t * KeyFeed::minorProfile[(size_t) ((j - 9 + 12) % 12)];
    }
}

//==============================================================================
TEST (KeyDetection, ChordsThroughTheProcessorAt48kHz)
{
    // MIDI notes: C4 60, E4 64, G4 67, A3 57, B3 59, D4 62, F4 65.
    struct Case { std::initializer_list<int> notes; int key; const char* name; };
    // A minor key's number is 12 plus its tonic, so A minor is 12 + 9 = 21 and D minor 12 + 2 =
    // 14. The arrays behind the note lists live as long as cases does; a Case copied out of this
    // scope would be left pointing at dead notes.
    const Case cases[] = { { { 60, 64, 67 }, 0, "C major" },
                           { { 57, 60, 64 }, 21, "A minor" },
                           { { 67, 71, 74 }, 7, "G major" },
                           { { 62, 65, 69 }, 14, "D minor" } };
    for (const auto& c : cases)
    {
        // A new host for each chord, so no chroma or key from the chord before can sway the
        // result.
        torvelin::test::HostHarness host;
        host.prepare (48000.0, 512, 2);
        auto& feed = host.processor->keyFeed;
        ASSERT_EQ (feed.analysisRate, 12000.0);

        int offset = 0;
        // 2.9 s gives 34800 values at 12 kHz, of which 16 whole hops of 2048 can be analysed. That
        // is 2.73 s heard, still short of the 3 s a decision needs.
        playChord (host, c.notes, 2.9, offset);
        keydetect::analyseWaitingHops (feed);
        EXPECT_EQ (feed.detectedKey.load(), -1) << c.name << ": under 3 s heard";
        EXPECT_LT (feed.heardSeconds, 3.0);

        // With 4.0 s played in all, 48000 values make 23 hops, or 3.93 s heard, and 896 values
        // stay in the FIFO.
        playChord (host, c.notes, 1.1, offset);
        keydetect::analyseWaitingHops (feed);
        EXPECT_GE (feed.heardSeconds, 3.0);
        EXPECT_EQ (feed.detectedKey.load(), c.key) << c.name;
        EXPECT_LT (feed.fifo.getNumReady(), keydetect::hopSize);
    }
}

// The lead over E minor, 0.834 - 0.760 = 0.074, is well beyond the 0.02 by which minor keys are
// favoured, so the major key must stand.
TEST (KeyDetection, ExactTriadChromaDecidesCMajorOverEMinor)
{
    KeyFeed feed;
    feed.chroma = {};
    feed.chroma[0] = feed.chroma[4] = feed.chroma[7] = 1.0;
    EXPECT_NEAR (feed.profileCorrelation (KeyFeed::majorProfile, 0), 0.834, 5e-4);
    EXPECT_NEAR (feed.profileCorrelation (KeyFeed::minorProfile, 4), 0.760, 5e-4);

    double best = 0.0;
    EXPECT_EQ (keydetect::bestKey (feed, best), 0);
    EXPECT_NEAR (best, 0.834, 5e-4);
    keydetect::decide (feed);
    EXPECT_EQ (feed.detectedKey.load(), 0);
}

// With the 0.02 allowance A minor scores 0.9194 against C major's 0.9166 and wins, although its
// plain correlation is the lower one.
TEST (KeyDetection, MinorKeyWithinTwoHundredthsOfTheBestWins)
{
    KeyFeed feed;
    blendCMajorAMinor (feed, 0.5); // C major 0.9166, A minor 0.8994
    const double cMajor = feed.profileCorrelation (KeyFeed::majorProfile, 0);
    const double aMinor = feed.profileCorrelation (KeyFeed::minorProfile, 9);
    ASSERT_GT (cMajor, aMinor);
    ASSERT_LT (cMajor - aMinor, 0.02);

    double best = 0.0;
    EXPECT_EQ (keydetect::bestKey (feed, best), 21);
    EXPECT_DOUBLE_EQ (best, aMinor); // the plain value, without the 0.02
    keydetect::decide (feed);
    EXPECT_EQ (feed.detectedKey.load(), 21);
}

// Without this margin, two keys of nearly equal correlation could swap places at each small change
// in the chroma.
TEST (KeyDetection, ASetKeyGivesWayOnlyToABetterKeyByMoreThanFourHundredths)
{
    KeyFeed feed;
    feed.detectedKey = 0;
    blendCMajorAMinor (feed, 0.55); // A minor 0.9186 best, C major 0.8972: 0.021 behind
    double best = 0.0;
    ASSERT_EQ (keydetect::bestKey (feed, best), 21);
    keydetect::decide (feed);
    EXPECT_EQ (feed.detectedKey.load(), 0);

    // The lead is now 0.176, far over 0.04, so the same call that kept C major has to replace it.
    blendCMajorAMinor (feed, 0.75); // A minor 0.9758, C major 0.8002
    keydetect::decide (feed);
    EXPECT_EQ (feed.detectedKey.load(), 21);

    // The same key again is simply stored.
    keydetect::decide (feed);
    EXPECT_EQ (feed.detectedKey.load(), 21);
}

TEST (KeyDetection, FlatChromaDecidesNothing)
{
    // Every key correlates alike with a flat chroma; no key may be picked from it (C minor would be,
    // from 0 > -2 and then 0 + 0.02 > 0).
    for (int start : { -1, 5, 16 })
    {
        // Starting from no key, a major key and a minor key shows that decide leaves the old value
        // alone instead of storing bestKey's -1.
        for (double level : { 0.0, 0.25, 3.0 })
        {
            KeyFeed feed;
            feed.detectedKey = start;
            feed.chroma.fill (level);
            double best = 0.0;
            EXPECT_EQ (keydetect::bestKey (feed, best), -1);
            keydetect::decide (feed);
            EXPECT_EQ (feed.detectedKey.load(), start) << level;
        }
    }
}

TEST (KeyDetection, OneTickAnalysesEveryWholeHopAndLeavesTheRest)
{
    KeyFeed feed;
    feed.analysisRate = 12000.0;
    pushToFifo (feed, chordAtAnalysisRate ({ 60, 64, 67 }, 6000, 12000.0, 0.2f));
    EXPECT_EQ (keydetect::analyseWaitingHops (feed), 2);
    // Two hops take 4096 of the 6000 values; the other 1904 wait until later sound completes a
    // third.
    EXPECT_EQ (feed.fifo.getNumReady(), 1904);
    EXPECT_EQ (feed.ringIndex, 4096);
    EXPECT_NEAR (feed.heardSeconds, 2 * 2048 / 12000.0, 1e-12);

    // Silent hops finish their read too.
    KeyFeed quiet;
    pushToFifo (quiet, std::vector<float> (6000, 0.0f));
    EXPECT_EQ (keydetect::analyseWaitingHops (quiet), 2);
    EXPECT_EQ (quiet.fifo.getNumReady(), 1904);
    EXPECT_EQ (quiet.silentHops, 2);

    // A hop that wraps round the FIFO's end reads both blocks.
    KeyFeed wrapped;
    // Filling and emptying the FIFO without any analysis moves both of its positions to 1000 short
    // of the end, while the ring stays untouched.
    pushToFifo (wrapped, std::vector<float> (KeyFeed::fifoSize - 1000, 0.0f));
    while (wrapped.fifo.getNumReady() > 0)
    {
        int s1, n1, s2, n2;
        wrapped.fifo.prepareToRead (wrapped.fifo.getNumReady(), s1, n1, s2, n2);
        wrapped.fifo.finishedRead (n1 + n2);
    }
    // 1000 of these values fit before the end and 2000 go to the start, so the one whole hop is
    // read as 1000 + 1048.
    pushToFifo (wrapped, std::vector<float> (3000, 0.5f));
    EXPECT_EQ (keydetect::analyseWaitingHops (wrapped), 1);
    EXPECT_EQ (wrapped.fifo.getNumReady(), 952);
    EXPECT_EQ (wrapped.ring[0], 0.5f);
    // This value comes from the second piece; a reader that took only the first would leave it at
    // zero. Entry 2048 is still zero because the remaining 952 values make no hop.
    EXPECT_EQ (wrapped.ring[2047], 0.5f);
    EXPECT_EQ (wrapped.ring[2048], 0.0f);
}

TEST (KeyDetection, QuietInputNeverChangesTheKey)
{
    // Three sines of 0.0015 each: an RMS of about 0.0018.
    for (int start : { -1, 7 })
    {
        KeyFeed feed;
        feed.analysisRate = 12000.0;
        feed.detectedKey = start;
        // Five seconds of sound, so it is the low level and not a lack of length that prevents a
        // decision: 60000 values hold 29 whole hops, and each must count as silent.
        pushToFifo (feed, chordAtAnalysisRate ({ 57, 60, 64 }, 60000, 12000.0, 0.0015f));
        EXPECT_EQ (keydetect::analyseWaitingHops (feed), 29);
        EXPECT_EQ (feed.detectedKey.load(), start);
        EXPECT_EQ (feed.heardSeconds, 0.0);
        EXPECT_EQ (feed.silentHops, 29);
    }
}

TEST (KeyDetection, SilenceOfTwentyThreeHopsRestartsTheProfileAndKeepsTheKey)
{
    KeyFeed feed;
    feed.analysisRate = 12000.0;
    feed.detectedKey = 3;
    feed.chroma.fill (0.0);
    // A mark that is easy to follow: silent hops must neither fade it nor add to it until the
    // restart clears the whole chroma.
    feed.chroma[3] = 2.0;
    feed.heardSeconds = 5.0;

    pushToFifo (feed, std::vector<float> (22 * keydetect::hopSize, 0.0f));
    keydetect::analyseWaitingHops (feed);
    EXPECT_EQ (feed.silentHops, 22);
    EXPECT_EQ (feed.chroma[3], 2.0);
    EXPECT_EQ (feed.heardSeconds, 5.0);

    // One more hop brings the silence from 3.75 s to 3.93 s and sets off the restart, which fixes
    // the limit at exactly the 23rd hop.
    pushToFifo (feed, std::vector<float> (keydetect::hopSize, 0.0f));
    keydetect::analyseWaitingHops (feed);
    EXPECT_EQ (feed.silentHops, 23);
    for (double c : feed.chroma)
        EXPECT_EQ (c, 0.0);
    EXPECT_EQ (feed.heardSeconds, 0.0);
    EXPECT_EQ (feed.detectedKey.load(), 3);

    // Sound again: the 3 s start afresh before any decision.
    pushToFifo (feed, chordAtAnalysisRate ({ 60, 64, 67 }, 16 * keydetect::hopSize, 12000.0, 0.2f));
    keydetect::analyseWaitingHops (feed);
    EXPECT_EQ (feed.silentHops, 0);
    // 16 hops are 2.73 s. Had the earlier 5 s survived the silence, a decision would already be
    // allowed here.
    EXPECT_LT (feed.heardSeconds, 3.0);
    EXPECT_EQ (feed.detectedKey.load(), 3);
}

TEST (KeyDetection, NonFiniteInputChangesNothing)
{
    KeyFeed feed;
    feed.analysisRate = 12000.0;
    feed.detectedKey = 9;
    // Beyond the 3 s limit from the start, so too little sound cannot be what keeps the key
    // unchanged.
    feed.heardSeconds = 10.0;
    auto samples = chordAtAnalysisRate ({ 60, 64, 67 }, 2 * keydetect::hopSize, 12000.0, 0.2f);
    // One bad value in each of the two hops: index 100 lies in the first, and 3000 in the second,
    // which spans 2048 to 4095.
    samples[100] = std::numeric_limits<float>::quiet_NaN();
    samples[3000] = std::numeric_limits<float>::infinity();
    pushToFifo (feed, samples);
    keydetect::analyseWaitingHops (feed);
    EXPECT_EQ (feed.detectedKey.load(), 9);
    for (double c : feed.chroma)
        EXPECT_TRUE (std::isfinite (c));
}

TEST (KeyDetection, AnEditorThatOpensDecidesFromTheAudioThatPlaysFromThenOn)
{
    torvelin::test::ScopedDataFolder data;
    torvelin::setSetting ("winScale2", "1.000");
    torvelin::test::HostHarness host;
    host.prepare (48000.0, 512, 2);
    auto& feed = host.processor->keyFeed;

    // An editor decided C major, then closed; A minor played for long while none was open: the
    // FIFO filled with its first seconds and then dropped the rest.
    int offset = 0;
    playChord (host, { 60, 64, 67 }, 4.0, offset);
    keydetect::analyseWaitingHops (feed);
    ASSERT_EQ (feed.detectedKey.load(), 0);
    playChord (host, { 57, 60, 64 }, 8.0, offset);
    // Makes sure that old audio really is waiting; with an empty FIFO the checks after the editor
    // opens would prove nothing.
    ASSERT_GE (feed.fifo.getNumReady(), KeyFeed::fifoSize - 2 * keydetect::hopSize);

    // The editor that opens throws the old audio and its evidence away and keeps the key shown.
    auto editor = torvelin::test::makeEditor (*host.processor);
    EXPECT_EQ (feed.fifo.getNumReady(), 0);
    EXPECT_EQ (feed.heardSeconds, 0.0);
    EXPECT_EQ (feed.detectedKey.load(), 0);

    // What plays from then on decides: G major after its three seconds, not the old A minor.
    playChord (host, { 67, 71, 74 }, 4.0, offset);
    // Called directly in place of a timer tick. This one call has to work through all 23 waiting
    // hops, 3.93 s, to get past the 3 s limit and reach G major.
    editor->timerCallback();
    EXPECT_EQ (feed.detectedKey.load(), 7);
}
