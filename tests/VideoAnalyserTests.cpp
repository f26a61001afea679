/*
 * Checks what VideoAnalyser reports once a recording has gone through analyse(): peak, gain, beat
 * length, band averages, RMS and spectra. Recordings come from constant() or the shared fixtures,
 * and fill() hands them over before the query methods are called. A second fill on the same
 * analyser is not independent of the first, since a held peak and the spectrum cache carry over,
 * and several tests rest on that. The counters fftCount and cachedSpectra() tell a freshly
 * computed spectrum from a reused one.
 */
#include <gtest/gtest.h>

#include "support/VideoRecordings.h"
#include "video/render/VideoAnalyser.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    using viz::VideoAnalyser;
    using torvelin::test::VideoRecording;

    // Averages are on by default. Tests that count spectra turn them off, because the averaging
    // walk computes spectra of its own.
    void fill (VideoAnalyser& a, const VideoRecording& r, double startTime = 0.0, bool averages = true, bool hold = false)
    {
        a.analyse (r.left.data(), r.right.data(), r.size(), r.sampleRate, r.bpm, startTime, 0.0, averages, hold);
    }

    VideoRecording constant (float value, double seconds, double rate = 48000.0)
    {
        VideoRecording r;
        r.sampleRate = rate;
        // Rounding keeps the length exact where the product falls just short of a whole number;
        // 0.1 s at 48000 must give 4800 samples.
        r.left.assign ((size_t) std::lround (seconds * rate), value);
        r.right = r.left;
        return r;
    }

    bool allZero (const std::vector<float>& v)
    {
        for (float x : v)
            if (x != 0.0f)
                return false;
        return true;
    }
}

TEST (VideoAnalyser, FillsSetCountGainAndAverages)
{
    struct Case
    {
        const char* name;
        VideoRecording recording;
        float peak, gain;
    };
    // The spike goes into both channels because they are averaged to mono. In one channel alone it
    // would read (1.0 + 0.2) / 2 = 0.6 and the gain would differ.
    auto peaking = constant (0.2f, 1.0);
    peaking.left[100] = 1.0f;
    peaking.right[100] = 1.0f;
    // A peak of 0 still gives a finite gain: 19 is 0.95 / 0.05, as if the peak were 0.05. A
    // full-scale peak gives 0.95 / 1.0.
    const Case cases[] = {
        { "no samples", VideoRecording {}, 0.0f, 19.0f },
        { "silence", torvelin::test::silentRecording (2.0), 0.0f, 19.0f },
        { "peak 1.0", peaking, 1.0f, 0.95f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VideoAnalyser a;
        fill (a, c.recording);
        EXPECT_EQ (a.sampleCount, c.recording.size());
        EXPECT_DOUBLE_EQ (a.duration, c.recording.size() / 48000.0);
        EXPECT_FLOAT_EQ (a.peak, c.peak);
        EXPECT_FLOAT_EQ (a.gain, c.gain);
        // With no samples the queries return zeros, while the averages rest at 1e-6, so a division
        // by them stays finite.
        if (c.recording.size() == 0)
        {
            EXPECT_EQ (a.rmsAt (0.0, 0.05), 0.0f);
            EXPECT_TRUE (allZero (a.spectrumAt (0.3)));
            const auto b = a.bandLevels (0.3);
            EXPECT_EQ (b.low + b.mid + b.high, 0.0f);
            EXPECT_EQ (a.avgLow, 1.0e-6f);
            EXPECT_EQ (a.avgMid, 1.0e-6f);
            EXPECT_EQ (a.avgHigh, 1.0e-6f);
            EXPECT_EQ (a.sample (0), 0.0f);
        }
    }
}

TEST (VideoAnalyser, HeldPeakShrinksByItsFactorPerFill)
{
    VideoAnalyser a;
    fill (a, constant (1.0f, 0.5), 0.0, false, true);
    EXPECT_FLOAT_EQ (a.gain, 0.95f);
    const auto quiet = constant (0.1f, 0.5);
    float held = 1.0f;
    // Five fills bring the held peak to 0.985^5, about 0.927, still far above the new audio's own
    // 0.1, so the held value sets the gain throughout. The start times continue where the
    // preceding half second ended.
    for (int call = 0; call < 5; ++call)
    {
        fill (a, quiet, 0.5 * (call + 1), false, true);
        held *= 0.985f;
        EXPECT_FLOAT_EQ (a.peak, held);
        EXPECT_FLOAT_EQ (a.gain, 0.95f / held);
    }
    // Without holding, the quiet fill governs at once.
    fill (a, quiet, 3.0, false, false);
    EXPECT_FLOAT_EQ (a.gain, 9.5f);
}

TEST (VideoAnalyser, TempoIsClampedToItsRange)
{
    // The expected beats show the limits: 1.5 s is 60 / 40 and 0.2 s is 60 / 300. A tempo that is
    // not a number falls back to 120, which gives 0.5 s.
    const std::pair<double, double> cases[] = { { 20.0, 1.5 }, { 400.0, 0.2 }, { 120.0, 0.5 },
                                                { std::numeric_limits<double>::quiet_NaN(), 0.5 } };
    for (const auto& [bpm, beat] : cases)
    {
        VideoAnalyser a;
        const auto r = constant (0.5f, 0.1);
        a.analyse (r.left.data(), nullptr, r.size(), 48000.0, bpm, 0.0, 0.0, false, false);
        EXPECT_DOUBLE_EQ (a.beatSeconds, beat) << bpm;
    }
}

TEST (VideoAnalyser, SpectraAreCachedInStepsOf120thSecond)
{
    VideoAnalyser a;
    fill (a, torvelin::test::beatRecording (2.0), 0.0, false);
    const auto before = a.fftCount;
    // Times are rounded to the nearest step: 1.001 * 120 = 120.12 and 1.004 * 120 = 120.48 both
    // give step 120, while 1.005 * 120 = 120.6 gives step 121. Equal addresses prove that the
    // second call returned the stored spectrum.
    const auto* first = &a.spectrumAt (1.001);
    EXPECT_EQ (&a.spectrumAt (1.004), first);
    EXPECT_EQ (a.fftCount, before + 1);
    EXPECT_EQ (first->size(), 1024u);
    a.spectrumAt (1.005);
    EXPECT_EQ (a.fftCount, before + 2);
    EXPECT_EQ (a.cachedSpectra(), 2u);
}

TEST (VideoAnalyser, WindowBeforeTheFirstSampleIsZeroPadded)
{
    // The same audio held with 1,024 explicit zeros in front gives the same spectrum at its start.
    const auto r = torvelin::test::beatRecording (0.5);
    auto padded = r;
    padded.left.insert (padded.left.begin(), 1024, 0.0f);
    padded.right.insert (padded.right.begin(), 1024, 0.0f);

    // The padded copy starts 1024 / 48000 s earlier, about 21.3 ms, so the first real sample falls
    // at 10.0 in both analysers.
    VideoAnalyser a, b;
    fill (a, r, 10.0, false);
    fill (b, padded, 10.0 - 1024.0 / 48000.0, false);
    const auto& sa = a.spectrumAt (10.0);
    const auto& sb = b.spectrumAt (10.0);
    // Two spectra of zeros would also match, so this makes the comparison below mean something.
    EXPECT_FALSE (allZero (sa));
    for (size_t k = 0; k < sa.size(); ++k)
        ASSERT_NEAR (sa[k], sb[k], 1.0e-6f) << k;
}

TEST (VideoAnalyser, FillsThatJumpClearTheCache)
{
    // The limits are tested from both sides: 2.9 is 0.9 s past the end at 2.0 and keeps the cache,
    // 3.1 is 1.1 s past it and clears it. Changing the rate clears it even where the start time
    // alone would not.
    struct Case
    {
        const char* name;
        double start, rate;
        bool cleared;
    };
    // The first fill holds 2 s from time 0.
    const Case cases[] = {
        { "slides forward", 0.5, 48000.0, false },
        { "starts 1 s after the end", 2.9, 48000.0, false },
        { "jumps back", -0.1, 48000.0, true },
        { "starts more than 1 s after the end", 3.1, 48000.0, true },
        { "new rate", 0.5, 44100.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VideoAnalyser a;
        auto r = torvelin::test::beatRecording (2.0);
        fill (a, r, 0.0, false);
        a.spectrumAt (1.0);
        ASSERT_EQ (a.cachedSpectra(), 1u);
        r.sampleRate = c.rate;
        fill (a, r, c.start, false);
        EXPECT_EQ (a.cachedSpectra(), c.cleared ? 0u : 1u);
    }
}

TEST (VideoAnalyser, AveragesWalkTheFirst30SecondsAtHalfBeats)
{
    // 40 s, silent but for a low tone after 30.5 s: a walk past 30 s would raise the low average.
    auto r = torvelin::test::silentRecording (40.0);
    for (size_t i = (size_t) (30.5 * 48000); i < r.left.size(); ++i)
        r.left[i] = r.right[i] = 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * (double) i / 48000.0);
    VideoAnalyser a;
    fill (a, r);
    EXPECT_EQ (a.fftCount, 120); // 30 s at 0.25 s, one spectrum each
    EXPECT_LT (a.avgLow, 1.0e-6f);
    // Confirms that the tone does reach the low band; otherwise the tiny average above would prove
    // nothing.
    EXPECT_GT (a.bandLevels (35.0).low, 0.1f);

    // The fixture's averages stand for its beats: the kick's moments stand out from the low mean.
    VideoAnalyser beats;
    fill (beats, torvelin::test::beatRecording());
    EXPECT_GT (beats.bandLevels (2.0).low, beats.avgLow);
}

TEST (VideoAnalyser, HighBandAboveTheTopBinReadsZero)
{
    VideoAnalyser a;
    // At a rate of 10000 the spectrum ends at 5000 Hz, which leaves the high band without bins.
    // Its level must be 0 and not the result of dividing by a bin count of zero.
    const auto r = torvelin::test::beatRecording (2.0, 10000.0);
    fill (a, r);
    const auto b = a.bandLevels (1.0);
    EXPECT_EQ (b.high, 0.0f);
    EXPECT_TRUE (std::isfinite (b.low) && std::isfinite (b.mid));
    EXPECT_GT (b.low, 0.0f);
    EXPECT_TRUE (std::isfinite (a.avgHigh));
    EXPECT_TRUE (std::isfinite (a.avgLow) && std::isfinite (a.avgMid));
}

TEST (VideoAnalyser, RmsReadsEveryFourthSampleOverTheWindow)
{
    VideoAnalyser a;
    fill (a, constant (0.5f, 1.0), 0.0, false); // gain 1.9: every sample reads 0.95
    // The window is centred on the given time: 0.05 s is 2400 samples, of which 600 are read.
    EXPECT_NEAR (a.rmsAt (0.5, 0.05), 0.95f, 1.0e-6f);
    // Half the window lies before the audio: 300 of the 600 read samples are silence.
    EXPECT_NEAR (a.rmsAt (0.0, 0.05), 0.95f * std::sqrt (0.5f), 1.0e-6f);
    // An empty window has no samples to average, so it reads 0, as does a time that is not a
    // number.
    EXPECT_EQ (a.rmsAt (0.5, 0.0), 0.0f);
    EXPECT_EQ (a.rmsAt (std::numeric_limits<double>::quiet_NaN(), 0.05), 0.0f);
}

TEST (VideoAnalyser, NonFiniteInputIsHeldAsSilence)
{
    auto r = constant (0.5f, 0.2);
    r.left[10] = std::numeric_limits<float>::quiet_NaN();
    r.right[20] = std::numeric_limits<float>::infinity();
    VideoAnalyser a;
    a.analyse (r.left.data(), r.right.data(), r.size(), 0.0, 120.0, 0.0, 0.0, true, false);
    EXPECT_DOUBLE_EQ (a.sampleRate, 44100.0); // a rate of 0 is timed as the default
    EXPECT_FLOAT_EQ (a.gain, 1.9f);
    // Only the bad channel's sample is silenced: (0 + 0.5) / 2 = 0.25 before the gain. The
    // infinity must not become the peak either, or the gain would not be 0.95 / 0.5.
    EXPECT_EQ (a.sample (10), 0.25f * 1.9f);
    EXPECT_TRUE (std::isfinite (a.rmsAt (0.1, 0.05)));
    EXPECT_TRUE (std::isfinite (a.avgLow));
}
