#include "dsp/vox/NoteSegmentation.h"
#include "dsp/vox/PitchShifter.h"
#include "dsp/vox/RingBuffer.h"
#include "dsp/vox/VoxTuner.h"
#include "support/VoxSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace torvelin::vox;
using torvelin::test::harmonicTone;
using torvelin::test::measuredPitch;
using torvelin::test::midiToHz;
using torvelin::test::toneAmplitude;

//==============================================================================
// Ring buffer and pitch shifter

TEST (VoxRingBuffer, SizesToAPowerOfTwoWithFourSpareSamples)
{
    const std::pair<int, int> cases[] = { { 0, 4 }, { 4, 8 }, { 12, 16 }, { 13, 32 }, { 97020, 131072 } };
    for (auto [n, size] : cases)
    {
        RingBuffer r;
        r.setMinSize (n);
        EXPECT_EQ ((int) r.samples.size(), size) << n;
        EXPECT_EQ (r.mask, size - 1);
        EXPECT_EQ (r.index, 0);
    }
}

TEST (VoxRingBuffer, ReadsInterpolatedAndLimitsTheDelay)
{
    RingBuffer r;
    r.setMinSize (12); // 16 slots
    for (int i = 0; i < 10; ++i)
        r.write ((float) i);

    EXPECT_FLOAT_EQ (r.readAt (1.0), 9.0f);   // the newest sample
    EXPECT_FLOAT_EQ (r.readAt (2.5), 7.5f);
    EXPECT_FLOAT_EQ (r.readAt (0.2), 9.0f);   // below one sample: one sample
    EXPECT_FLOAT_EQ (r.readAt (100.0), r.readAt (13.0)); // beyond mask - 2: mask - 2
}

TEST (VoxPitchShifter, PrepareSizesTheWindowAndTheRing)
{
    PitchShifter s;
    s.ratio = 1.5f;
    s.pitchSync.store (true);
    s.prepare (44100.0, 28.0);
    EXPECT_DOUBLE_EQ (s.length, 1234.8);
    EXPECT_DOUBLE_EQ (s.baseLength, 1234.8);
    EXPECT_EQ (s.ring.samples.size(), 4096u); // >= 2 * 1234 + 12
    EXPECT_FLOAT_EQ (s.ratio, 1.5f);          // kept
    EXPECT_TRUE (s.pitchSync.load());

    s.prepare (48000.0, 60.0);
    EXPECT_DOUBLE_EQ (s.length, 2880.0);
    EXPECT_EQ (s.ring.samples.size(), 8192u);
}

TEST (VoxPitchShifter, TapWeightsSumToOneAtEveryRatio)
{
    for (float ratio : { 0.5f, 1.0f, 1.26f, 2.0f })
    {
        PitchShifter s;
        s.prepare (44100.0, 60.0);
        s.ratio = ratio;
        for (int i = 0; i < 20000; ++i)
        {
            const float y = s.process (1.0f);
            if (i > 6000)
            {
                ASSERT_NEAR (y, 1.0f, 1e-5f) << "ratio " << ratio << " sample " << i;
            }
        }
    }
}

TEST (VoxPitchShifter, ShiftsThePitchByItsRatio)
{
    // The taps sit half a window apart and each restarts one window back. With a window of an even
    // number of input periods (14 here) neither costs phase, and the output holds a clean partial
    // at ratio x f. (An odd number would put the two taps in antiphase.)
    const double sr = 44100.0;
    const double f = 14.0 * sr / 2646.0; // 60 ms = 2646 samples
    const auto in = harmonicTone (f, sr, 44100);
    for (float ratio : { 2.0f, 0.749154f, 1.189207f })
    {
        PitchShifter s;
        s.prepare (sr, 60.0);
        s.ratio = ratio;
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = s.process (in[i]);

        const double target = f * ratio;
        const double atTarget = toneAmplitude (out.data(), 4410, 44100, target, sr);
        EXPECT_GT (atTarget, 0.2) << ratio;
        for (double other : { f, target * 1.0594631, target / 1.0594631 })
            EXPECT_GT (atTarget, 4.0 * toneAmplitude (out.data(), 4410, 44100, other, sr)) << ratio << " vs " << other;
    }
}

TEST (VoxPitchShifter, ResizesOnlyWithPitchSyncAndWithoutAJump)
{
    const double sr = 44100.0;
    const auto in = harmonicTone (200.0, sr, 30000, 0.5f);

    for (bool sync : { false, true })
    {
        PitchShifter s;
        s.prepare (sr, 60.0);
        s.pitchSync.store (sync);
        s.ratio = 1.2f;

        float previous = 0.0f, largestStep = 0.0f;
        for (size_t i = 0; i < in.size(); ++i)
        {
            if (i == 8000)
                s.targetLength = 2425.5; // eleven periods of 200 Hz, a little under the 60 ms window
            const float y = s.process (in[i]);
            if (i > 4000)
                largestStep = std::max (largestStep, std::abs (y - previous));
            previous = y;
        }

        if (sync)
            EXPECT_DOUBLE_EQ (s.length, 2425.5);
        else
            EXPECT_DOUBLE_EQ (s.length, s.baseLength);

        // A 240 Hz tone of peak 0.5 moves at most 2 pi 240 / sr * 0.5 = 0.017 per sample. The resize
        // happens while one tap is nearly silent and keeps the other's delay, so it adds only a small
        // step; moving the sounding tap would jump by up to the full amplitude.
        EXPECT_LT (largestStep, sync ? 0.08f : 0.02f) << "pitchSync " << sync;
    }
}

TEST (VoxPitchShifter, WindowForPeriodSpansAnEvenNumberOfPeriods)
{
    const double base = 2646.0; // 60 ms at 44.1 kHz
    EXPECT_DOUBLE_EQ (PitchShifter::windowForPeriod (200.0, base), 2.0 * 4.0 * 200.0);      // 0.275 * 2646 / 200 = 3.64
    EXPECT_DOUBLE_EQ (PitchShifter::windowForPeriod (2000.0, base), 2646.0);               // one period pair is longer than the base
    EXPECT_DOUBLE_EQ (PitchShifter::windowForPeriod (727.65, base), 2.0 * 1.0 * 727.65);   // 0.275 * 2646 / 727.65 = 1.0
}

//==============================================================================
// Tuner: detection on real signals

namespace
{
    std::unique_ptr<VoxTuner> makeTuner (double sr, const VoxParams& p = {})
    {
        auto t = std::make_unique<VoxTuner>();
        t->prepare (sr);
        t->setParams (p);
        return t;
    }

    float lastDisplayPitch (const VoxTuner& t)
    {
        return t.displayPitch[(t.displayCount.load() - 1) % VoxTuner::displaySize].load();
    }

    float lastDisplayOutput (const VoxTuner& t)
    {
        return t.displayOutput[(t.displayCount.load() - 1) % VoxTuner::displaySize].load();
    }
}

TEST (VoxTuner, A220SineIsVoicedAtMidi57OnceTheWindowIsFull)
{
    VoxParams p;
    p.key = -1;
    auto tuner = makeTuner (44100.0, p);
    const auto x = harmonicTone (220.0, 44100.0, 8192);

    for (int i = 0; i < 2048; ++i)
        tuner->processSample (x[(size_t) i]);
    EXPECT_EQ (tuner->displayCount.load(), 8u); // one analysis per 256 input samples

    for (int i = 2048; i < 8192; ++i)
    {
        const uint32_t before = tuner->displayCount.load();
        tuner->processSample (x[(size_t) i]);
        if (tuner->displayCount.load() != before)
        {
            EXPECT_TRUE (tuner->isVoiced());
            EXPECT_NEAR (44100.0 / tuner->getPeriod(), 220.0, 0.5);
            EXPECT_NEAR (lastDisplayPitch (*tuner), 57.0f, 0.03f);
            EXPECT_EQ (tuner->getHeldNote(), 57);
        }
    }
}

TEST (VoxTuner, AHarmonicToneReadsItsFundamentalAtEveryRate)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        const auto x = harmonicTone (220.0, sr, (int) sr, 0.3f, 6);
        EXPECT_NEAR (measuredPitch (x, sr), 57.0, 0.03) << sr; // within 3 cents
    }
}

TEST (VoxTuner, SilenceAndNoiseAreUnvoiced)
{
    auto tuner = makeTuner (44100.0);
    for (int i = 0; i < 8192; ++i)
        tuner->processSample (0.001f * (float) std::sin (i * 0.05)); // below the 0.003 rms gate
    EXPECT_FALSE (tuner->isVoiced());
    EXPECT_EQ (lastDisplayPitch (*tuner), -1.0f);
    EXPECT_EQ (tuner->getTargetRatio(), 1.0f);
    EXPECT_EQ (tuner->getHeldNote(), -1);

    juce::Random r (3);
    for (int i = 0; i < 16384; ++i)
        tuner->processSample (r.nextFloat() - 0.5f);
    EXPECT_FALSE (tuner->isVoiced());
}

TEST (VoxTuner, OnsetsFromDigitalSilenceAreUnvoicedForTwentyMilliseconds)
{
    // Until the voice reaches the head of the analysis window every difference term is 0, which
    // must not read as a perfect period at the shortest lag. Onsets fall at every phase of the hop.
    VoxParams p;
    p.key = -1;
    for (double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (double hz : { 82.0, 196.0, 440.0, 880.0 })
            for (float amplitude : { 0.02f, 0.6f })
                for (int harmonics : { 1, 6 })
                    for (int phase = 0; phase < 5; ++phase)
                    {
                        auto tuner = makeTuner (sr, p);
                        tuner->setPitchSync (true);
                        const int hopInput = VoxTuner::hopSize * (int) std::lround (sr / tuner->getAnalysisRate());
                        const int silence = 3000 + phase * hopInput / 5;
                        for (int i = 0; i < silence; ++i)
                            tuner->processSample (0.0f);

                        const auto tone = harmonicTone (hz, sr, (int) (0.15 * sr), amplitude, harmonics);
                        const int early = (int) (0.02 * sr);
                        bool voicedLater = false;
                        for (int i = 0; i < (int) tone.size(); ++i)
                        {
                            const uint32_t before = tuner->displayCount.load();
                            tuner->processSample (tone[(size_t) i]);
                            if (tuner->displayCount.load() == before)
                                continue;
                            if (i < early)
                                ASSERT_FALSE (tuner->isVoiced()) << sr << " Hz rate, " << hz << " Hz, amplitude " << amplitude
                                                                 << ", " << harmonics << " partials, voiced at "
                                                                 << 1000.0 * i / sr << " ms as " << lastDisplayPitch (*tuner);
                            else
                                voicedLater = voicedLater || tuner->isVoiced();
                        }
                        EXPECT_TRUE (voicedLater) << sr << " " << hz << " " << amplitude; // the note itself is found
                    }
}

// A steady note from digital silence is held as its own note and lands on its pitch, whatever the
// onset's phase within the analysis hop: the windows that still reach back before the onset read
// some notes an octave low (49 and 50 were held as 37 and 38 at 44.1 kHz) or a sharp note as the
// semitone above, and the first window full of voice now takes the pitch afresh.
class VoxTunerOnsetTable : public ::testing::TestWithParam<double> {};

TEST_P (VoxTunerOnsetTable, EveryNoteAtEveryOnsetPhaseIsHeldAsItself)
{
    const double sr = GetParam();
    int failures = 0;
    for (int version : { 1, 2 })
        for (int harmonics : { 1, 30 }) // sine, sawtooth
            for (int note = 40; note <= 83; ++note)
                for (int offset = 0; offset < 16; ++offset)
                {
                    if (version == 1 && note % 3 != 0)
                        continue; // the same decisions: every third note keeps the older version covered
                    auto tuner = makeTuner (sr); // the default spec: tune on
                    tuner->setPitchSync (version > 1);
                    const int hopInput = VoxTuner::hopSize * tuner->getDecimation();
                    const int silence = 2048 + offset * hopInput / 16;
                    for (int i = 0; i < silence; ++i)
                        tuner->processSample (0.0f);

                    const auto tone = harmonicTone (midiToHz (note), sr, (int) (0.3 * sr), 0.3f, harmonics);
                    const int settle = (int) (0.2 * sr);
                    std::vector<float> out;
                    out.reserve (tone.size() - (size_t) settle);
                    bool ok = true;
                    for (int i = 0; i < (int) tone.size(); ++i)
                    {
                        const uint32_t before = tuner->displayCount.load();
                        const float y = tuner->processSample (tone[(size_t) i]);
                        if (i < settle)
                            continue;
                        out.push_back (y);
                        if (tuner->displayCount.load() != before)
                            ok = ok && tuner->getHeldNote() == note && std::abs (lastDisplayOutput (*tuner) - (float) note) < 0.05f;
                    }
                    // The corrected output itself, not only the tuner's target.
                    ok = ok && std::abs (measuredPitch (out, sr) - note) < 0.05;
                    if (! ok && ++failures <= 10)
                        ADD_FAILURE() << sr << " Hz, version " << version << ", " << harmonics << " partials, note " << note
                                      << ", onset offset " << offset * hopInput / 16 << ": held " << tuner->getHeldNote()
                                      << ", output " << lastDisplayOutput (*tuner) << ", measured " << measuredPitch (out, sr);
                }
    EXPECT_EQ (failures, 0);
}

INSTANTIATE_TEST_SUITE_P (Rates, VoxTunerOnsetTable, ::testing::Values (44100.0, 48000.0, 96000.0));

// A note sung 0.45 semitone sharp is held as the nearest note of its settled pitch, and the default
// spec's flex lets a third of the distance stand: 57.45 comes out at 57.30 (it was held as 58 and
// came out at 57.63), also after a pause.
TEST (VoxTuner, ASharpNoteIsHeldAsTheNearestNoteOfItsSettledPitch)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (int harmonics : { 1, 30 })
        {
            auto tuner = makeTuner (sr);
            tuner->setPitchSync (true);
            auto sing = [&] (double midi, double expected)
            {
                const auto tone = harmonicTone (midiToHz (midi), sr, (int) (0.4 * sr), 0.3f, harmonics);
                std::vector<float> out;
                for (int i = 0; i < (int) tone.size(); ++i)
                {
                    const float y = tuner->processSample (tone[(size_t) i]);
                    if (i >= (int) (0.2 * sr))
                        out.push_back (y);
                }
                EXPECT_EQ (tuner->getHeldNote(), (int) std::lround (midi)) << sr << " " << harmonics << " " << midi;
                EXPECT_NEAR (lastDisplayOutput (*tuner), expected, 0.05) << sr << " " << harmonics << " " << midi;
                EXPECT_NEAR (measuredPitch (out, sr), expected, 0.05) << sr << " " << harmonics << " " << midi;
            };
            sing (57.45, 57.3);
            for (int i = 0; i < (int) (0.3 * sr); ++i)
                tuner->processSample (0.0f);
            sing (60.45, 60.3);
        }
}

TEST (VoxTuner, AnalysisRateStaysNearTwentyTwoKilohertzAtEveryRate)
{
    const std::pair<double, int> cases[] = { { 44100.0, 2 },  { 48000.0, 2 },  { 88200.0, 4 }, { 96000.0, 4 },
                                             { 176400.0, 8 }, { 192000.0, 8 }, { 384000.0, 16 } };
    for (auto [sr, decimation] : cases)
    {
        VoxTuner tuner;
        tuner.prepare (sr);
        EXPECT_EQ (tuner.getDecimation(), decimation) << sr;
        EXPECT_GE (tuner.getAnalysisRate(), 22050.0) << sr;
        EXPECT_LE (tuner.getAnalysisRate(), 24000.0) << sr;

        // One analysis per 128 analysis samples.
        for (int i = 0; i < 128 * decimation * 3; ++i)
            tuner.processSample (0.0f);
        EXPECT_EQ (tuner.displayCount.load(), 3u) << sr;
    }

    // Between the usual rates, as near to that range as a whole factor comes.
    EXPECT_EQ (VoxTuner::decimationFor (32000.0), 2);
    EXPECT_EQ (VoxTuner::decimationFor (22050.0), 1);
    EXPECT_EQ (VoxTuner::decimationFor (8000.0), 1);
    EXPECT_EQ (VoxTuner::decimationFor (64000.0), 3);
}

TEST (VoxTuner, LowVoicesAreTrackedAtHighRates)
{
    // Male voices at 96 and 192 kHz: the search range reaches down to about 55 Hz at every rate.
    for (double sr : { 96000.0, 192000.0 })
        for (double hz : { 80.0, 110.0, 165.0 })
        {
            const auto x = harmonicTone (hz, sr, (int) sr, 0.3f, 6);
            EXPECT_NEAR (measuredPitch (x, sr), torvelin::test::hzToMidi (hz), 0.03) << sr << " " << hz; // 3 cents
        }
}

TEST (VoxTuner, TonesOutsideTheSearchRangeAreUnvoiced)
{
    // The slope of a minimum outside the lags searched is no period; refined, it would read as a
    // pitch just inside the range, tens of cents off.
    for (double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        VoxTuner probe;
        probe.prepare (sr);
        const double lowest = probe.getAnalysisRate() / (VoxTuner::maxLag - 1);
        const double highest = probe.getAnalysisRate() / VoxTuner::minLag;

        for (double hz : { 0.97 * lowest, 0.99 * lowest, 1.03 * highest })
        {
            const auto x = harmonicTone (hz, sr, (int) sr, 0.5f);
            EXPECT_EQ (measuredPitch (x, sr), -1.0) << sr << " " << hz;
        }
        // Just inside the range it is found.
        EXPECT_NEAR (measuredPitch (harmonicTone (1.05 * lowest, sr, (int) sr, 0.5f), sr),
                     torvelin::test::hzToMidi (1.05 * lowest), 0.03) << sr;
    }
}

TEST (VoxTuner, InTuneNotesAfterPausesKeepTheirLevel)
{
    // Each note after a pause is in tune, so the corrector's window stands still; sized for the
    // previous note's period it would put its two taps out of phase for this one.
    const double sr = 44100.0;
    VoxParams p;
    p.key = -1;
    const int noteLength = (int) (0.3 * sr), pauseLength = (int) (0.25 * sr);
    const int measureFrom = (int) (0.12 * sr);

    for (int harmonics : { 1, 20 })
    {
        auto tuner = makeTuner (sr, p);
        tuner->setPitchSync (true);
        juce::Random random (15);
        double worstDb = 0.0;
        int worstNote = -1;

        std::vector<float> out ((size_t) noteLength);
        for (int note = 0; note < 200; ++note)
        {
            const int midi = 43 + random.nextInt (30); // G2 ... C5
            const auto x = harmonicTone (midiToHz (midi), sr, noteLength, 0.3f, harmonics);
            for (int i = 0; i < noteLength; ++i)
                out[(size_t) i] = tuner->processSample (x[(size_t) i]);
            for (int i = 0; i < pauseLength; ++i)
                tuner->processSample (0.0f);

            const double db = 20.0 * std::log10 (torvelin::test::rms (out.data(), measureFrom, noteLength)
                                                 / torvelin::test::rms (x.data(), measureFrom, noteLength));
            if (std::abs (db) > std::abs (worstDb))
            {
                worstDb = db;
                worstNote = midi;
            }
        }
        EXPECT_LT (std::abs (worstDb), 1.0) << harmonics << " partials: note " << worstNote << " at " << worstDb << " dB";
    }
}

TEST (VoxTuner, PullsADetunedToneOntoTheScale)
{
    struct Case { int key, scale; double sung, note; };
    const Case cases[] = {
        { -1, 1, 57.4, 57.0 }, // no key: the nearest semitone
        { 0, 0, 61.3, 62.0 },  // C major has no C sharp: up to D
        { 0, 1, 63.6, 63.0 },  // C minor has E flat
    };
    const double sr = 44100.0;
    for (const auto& c : cases)
    {
        VoxParams p;
        p.key = c.key;
        p.scale = c.scale;
        p.amount = 1.0f;
        p.flex = 0.0f;
        p.vib = 0.0f;
        p.speed = 0.0f;
        p.human = 0.0f;
        auto tuner = makeTuner (sr, p);

        const auto x = harmonicTone (midiToHz (c.sung), sr, 88200, 0.3f, 3);
        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = tuner->processSample (x[i]);

        const auto ratio = (float) std::pow (2.0, (c.note - c.sung) / 12.0);
        EXPECT_NEAR (tuner->getTargetRatio(), ratio, 2e-4f) << c.sung;
        EXPECT_NEAR (tuner->getSmoothedRatio(), ratio, 2e-4f) << c.sung;
        EXPECT_NEAR (measuredPitch (y, sr), c.note, 0.03) << c.sung;
        EXPECT_NEAR (lastDisplayOutput (*tuner), (float) c.note, 0.02f) << c.sung;
    }
}

//==============================================================================
// Tuner: the decisions of an analysis, driven with chosen pitches

namespace
{
    struct TunerRig
    {
        std::unique_ptr<VoxTuner> tuner = std::make_unique<VoxTuner>();
        double time = 0.0;

        explicit TunerRig (VoxParams p = plain(), bool version2 = true)
        {
            tuner->prepare (44100.0);
            tuner->setPitchSync (version2);
            tuner->setParams (p);
        }

        // key -1, instant and full correction, no vibrato kept, no flex, no humanize.
        static VoxParams plain()
        {
            VoxParams p;
            p.key = -1;
            p.autoKey = false;
            p.amount = 1.0f;
            p.flex = 0.0f;
            p.vib = 0.0f;
            p.speed = 0.0f;
            p.human = 0.0f;
            return p;
        }

        double hop() const { return 128.0 / tuner->getAnalysisRate(); }

        void sing (double midi, int analyses = 1, double confidence = 0.9)
        {
            for (int i = 0; i < analyses; ++i)
            {
                tuner->analyse (midiToHz (midi), confidence, 0.1f, time);
                time += 0.01;
            }
        }

        void pause (int analyses = 1)
        {
            for (int i = 0; i < analyses; ++i)
            {
                tuner->analyse (0.0, 0.0, 0.0f, time);
                time += 0.01;
            }
        }

        float lastPitch() const { return lastDisplayPitch (*tuner); }
    };
}

TEST (VoxTuner, HeldPitchDrivesTheRatioOntoTheNote)
{
    TunerRig rig;
    rig.sing (57.4, 3);
    EXPECT_NEAR (rig.tuner->getTargetRatio(), std::pow (2.0, -0.4 / 12.0), 1e-6);
    EXPECT_EQ (rig.tuner->getHeldNote(), 57);
}

TEST (VoxTuner, RetuneFollowsTheSpeedTimeConstant)
{
    for (float speed : { 20.0f, 80.0f })
    {
        auto p = TunerRig::plain();
        p.speed = speed;
        TunerRig rig (p);
        const double c = std::exp (-rig.hop() / (speed / 1000.0));
        // A new phrase starts its smoothed pitch at the pitch itself, so the error stays -0.4.
        for (int k = 1; k <= 12; ++k)
        {
            rig.sing (57.4);
            EXPECT_NEAR (rig.tuner->getRetuneOffset(), -0.4 * (1.0 - std::pow (c, k)), 1e-9) << speed << " " << k;
        }
    }

    // Humanize lengthens the retune time only once a note has been held for 150 ms.
    auto p = TunerRig::plain();
    p.human = 1.0f;
    TunerRig rig (p);
    rig.sing (57.4);
    EXPECT_NEAR (rig.tuner->getRetuneOffset(), -0.4, 1e-9);
}

TEST (VoxTuner, TargetNoteFollowsKeyAndScale)
{
    struct Case { int key, scale; double pitch; int note; };
    const Case cases[] = {
        { 0, 0, 61.5, 62 },  // between C# and D: D
        { 0, 0, 63.0, 62 },  // D# is as far from D as from E: D is listed first
        { -1, 0, 61.5, 62 }, // no key: halves away from zero
        { -1, 0, 60.49, 60 },
        { 0, 1, 63.4, 63 },  // C minor has E flat
        { 0, 0, 63.4, 64 },  // C major has not
        { 12, 0, 61.5, 62 }, // a tonic of 12 wraps to C
        { 11, 0, 60.0, 59 }, // B major: B (from the octave below) is listed before C sharp
        { 9, 1, 68.6, 69 },  // A minor: G# is not in it, A is
        // The largest key a spec can give (a huge number, saturated) wraps as well: to G.
        { std::numeric_limits<int>::max(), 0, 61.5, 62 }, // G major has D, not C#
        { std::numeric_limits<int>::max(), 0, 65.6, 66 }, // and F#
    };
    for (const auto& c : cases)
    {
        auto p = TunerRig::plain();
        p.key = c.key;
        p.scale = c.scale;
        TunerRig rig (p);
        rig.sing (c.pitch);
        EXPECT_EQ (rig.tuner->getHeldNote(), c.note) << "key " << c.key << " scale " << c.scale << " pitch " << c.pitch;
    }
}

TEST (VoxTuner, NoteChangeHysteresis)
{
    for (float trans : { 0.0f, 35.0f })
    {
        auto p = TunerRig::plain();
        p.trans = trans;
        TunerRig rig (p);
        rig.sing (60.0);
        ASSERT_EQ (rig.tuner->getHeldNote(), 60);

        const double threshold = 60.5 + trans / 200.0; // within 0.5 - trans/200 of 61
        bool changed = false;
        for (int k = 0; k < 80 && ! changed; ++k)
        {
            rig.sing (61.0);
            const double w = rig.tuner->getSmoothedPitch();
            changed = rig.tuner->getHeldNote() == 61;
            EXPECT_EQ (changed, w > threshold) << "trans " << trans << " w " << w;
        }
        EXPECT_TRUE (changed);
    }

    // In C major the step from C to D is taken as soon as the pitch is more than a semitone from C.
    auto p = TunerRig::plain();
    p.key = 0;
    p.scale = 0;
    p.trans = 35.0f;
    TunerRig rig (p);
    rig.sing (60.0);
    for (int k = 0; k < 80; ++k)
    {
        rig.sing (62.0);
        const double w = rig.tuner->getSmoothedPitch();
        EXPECT_EQ (rig.tuner->getHeldNote(), w > 61.0 ? 62 : 60) << w;
    }
}

TEST (VoxTuner, OctaveJumpsAreFoldedBack)
{
    struct Case { double jump, shown; };
    const Case cases[] = { { 12.0, 57.0 }, { -12.0, 57.0 }, { 7.0, 52.0 }, { 5.0, 62.0 }, { -7.0, 62.0 }, { 24.0, 57.0 } };
    for (const auto& c : cases)
    {
        TunerRig rig;
        rig.sing (57.0);
        rig.sing (57.0 + c.jump);
        EXPECT_NEAR (rig.lastPitch(), c.shown, 1e-4) << c.jump;
    }

    // After a pause the next phrase starts afresh.
    TunerRig rig;
    rig.sing (57.0);
    rig.pause();
    rig.sing (69.0);
    EXPECT_NEAR (rig.lastPitch(), 69.0, 1e-4);
}

TEST (VoxTuner, CorrectionIsLimitedToFiveSemitonesPlusTheEdit)
{
    // A wide added vibrato (20 semitones deep) asks for far more than five semitones.
    auto p = TunerRig::plain();
    p.wob = { 6.0f, 2000.0f, 0.0f };
    TunerRig rig (p);
    rig.tuner->beginChunk (0.0, 0.0, true);

    const float limit = std::pow (2.0f, 5.0f / 12.0f);
    float highest = 0.0f, lowest = 10.0f;
    rig.sing (57.0, 200);
    // (the analyses above run with the note table empty)
    for (int k = 0; k < 200; ++k)
    {
        rig.sing (57.0);
        highest = std::max (highest, rig.tuner->getTargetRatio());
        lowest = std::min (lowest, rig.tuner->getTargetRatio());
    }
    EXPECT_FLOAT_EQ (highest, limit);
    EXPECT_FLOAT_EQ (lowest, 1.0f / limit);

    // With a note edit of +3 the ratio may reach 2^(8/12), and no lower than 2^(-5/12).
    const VoxNote note { 0.0, 1000.0, 57.0f, 3.0f };
    rig.tuner->setNotes (&note, 1);
    highest = 0.0f;
    lowest = 10.0f;
    for (int k = 0; k < 400; ++k)
    {
        rig.sing (57.0);
        highest = std::max (highest, rig.tuner->getTargetRatio());
        lowest = std::min (lowest, rig.tuner->getTargetRatio());
    }
    EXPECT_FLOAT_EQ (highest, std::pow (2.0f, 8.0f / 12.0f));
    EXPECT_FLOAT_EQ (lowest, 1.0f / limit);
}

TEST (VoxTuner, NoteEditsAndTrackOnlyWhileTheHostPlays)
{
    auto p = TunerRig::plain();
    p.amount = 0.0f; // no correction: only the edit moves the voice
    TunerRig rig (p);
    const VoxNote notes[] = { { 0.0, 1.0, 57.0f, 2.0f }, { 2.0, 3.0, 57.0f, -1.0f } };
    rig.tuner->setNotes (notes, 2);

    rig.tuner->beginChunk (0.0, 0.0, false);
    rig.time = 0.5;
    rig.sing (57.0, 50);
    EXPECT_EQ (rig.tuner->trackCount.load(), 0u);
    EXPECT_EQ (rig.tuner->getSmoothedEdit(), 0.0);
    EXPECT_NEAR (rig.tuner->getTargetRatio(), 1.0f, 1e-6f);

    rig.tuner->beginChunk (0.0, 0.0, true);
    rig.time = 0.3;
    rig.sing (57.0, 50); // inside the first note
    EXPECT_EQ (rig.tuner->trackCount.load(), 50u);
    EXPECT_NEAR (rig.tuner->getSmoothedEdit(), 2.0, 1e-3);
    EXPECT_NEAR (rig.tuner->getTargetRatio(), std::pow (2.0f, 2.0f / 12.0f), 1e-3f);

    rig.time = 1.5;
    rig.sing (57.0, 50); // between the notes: the edit fades out and snaps to 0
    EXPECT_EQ (rig.tuner->getSmoothedEdit(), 0.0);

    rig.time = 2.2;
    rig.sing (57.0, 50);
    EXPECT_NEAR (rig.tuner->getSmoothedEdit(), -1.0, 1e-3);

    rig.pause(); // an unvoiced analysis drops the edit at once and records an unvoiced point
    EXPECT_EQ (rig.tuner->getSmoothedEdit(), 0.0);
    const auto track = rig.tuner->pitchTrack();
    ASSERT_FALSE (track.empty());
    EXPECT_EQ (track.back().pitch, -1.0f);
    EXPECT_EQ (track.back().target, -1.0f);
}

TEST (VoxTuner, TrackPointsAreStampedWithTheHostPosition)
{
    const double sr = 44100.0;
    auto tuner = makeTuner (sr);
    const double beatsPerSample = 120.0 / 60.0 / sr;
    const auto x = harmonicTone (220.0, sr, 4096);

    tuner->beginChunk (8.0, beatsPerSample, true);
    for (int i = 0; i < 4096; ++i)
        tuner->processSample (x[(size_t) i]);

    const auto track = tuner->pitchTrack();
    ASSERT_EQ (track.size(), 16u);
    for (size_t k = 0; k < track.size(); ++k)
        EXPECT_NEAR (track[k].time, 8.0 + (255.0 + 256.0 * (double) k) * beatsPerSample, 1e-9) << k;
    EXPECT_NEAR (track.back().pitch, 57.0f, 0.05f);
}

TEST (VoxTuner, FlexRuleDependsOnTheEngineVersion)
{
    // Held on 57 while the voice sits at 57.6: engine version 2 measures the 0.4 to the nearest
    // semitone and corrects two thirds, version 1 measures the 0.6 to the held note and lets it be.
    for (bool version2 : { false, true })
    {
        auto p = TunerRig::plain();
        p.flex = 0.3f;
        p.trans = 35.0f;
        TunerRig rig (p, version2);
        rig.sing (57.0);
        rig.sing (57.6, 300);
        ASSERT_EQ (rig.tuner->getHeldNote(), 57);
        EXPECT_NEAR (rig.tuner->getRetuneOffset(), version2 ? -0.4 : 0.0, 1e-6) << version2;
    }
}

TEST (VoxTuner, DetectsTheKeyAndUsesItOnlyInEngineVersion2)
{
    for (bool version2 : { false, true })
    {
        auto p = TunerRig::plain();
        p.autoKey = true;
        TunerRig rig (p, version2);

        // Three seconds of a C major arpeggio, most of it on C and G.
        const double tune[] = { 60, 64, 67, 60, 67, 72, 65, 62 };
        for (int k = 0; k < 600; ++k)
            rig.sing (tune[(k / 25) % 8]);

        if (version2)
        {
            EXPECT_EQ (rig.tuner->detectedTonic.load(), 0);
            EXPECT_EQ (rig.tuner->detectedMode.load(), 0);
            EXPECT_GT (rig.tuner->getKeyConfidence(), 0.55);
        }
        else
        {
            EXPECT_EQ (rig.tuner->detectedTonic.load(), -1);
        }

        // 61.4 is nearest to C#, but C major has D.
        rig.pause();
        rig.sing (61.4);
        EXPECT_EQ (rig.tuner->getHeldNote(), version2 ? 62 : 61) << version2;
    }
}

TEST (VoxTuner, MeterCountsWhileEnabledAndResetsOnRequest)
{
    TunerRig rig;
    rig.sing (57.0, 10); // not enabled: nothing counted
    EXPECT_EQ (rig.tuner->meter.total.load(), 0.0f);

    rig.tuner->meter.enabled.store (true);
    rig.sing (57.0, 10, 0.5);
    EXPECT_NEAR (rig.tuner->meter.weights[9].load(), 10 * 0.1f * 0.5f, 1e-6f); // A
    EXPECT_NEAR (rig.tuner->meter.total.load(), (float) (10 * rig.hop()), 1e-6f);
    EXPECT_EQ (rig.tuner->meter.weights[0].load(), 0.0f);

    rig.tuner->meter.resetRequest.store (true);
    rig.pause(); // an unvoiced analysis serves the request too
    EXPECT_FALSE (rig.tuner->meter.resetRequest.load());
    EXPECT_EQ (rig.tuner->meter.weights[9].load(), 0.0f);
    EXPECT_EQ (rig.tuner->meter.total.load(), 0.0f);
}

TEST (VoxTuner, KeepsAtMost1024Notes)
{
    auto tuner = makeTuner (44100.0);
    std::vector<VoxNote> notes (1100);
    for (size_t i = 0; i < notes.size(); ++i)
        notes[i] = { (double) i, (double) i + 0.5, 60.0f, 1.0f };
    tuner->setNotes (notes.data(), (int) notes.size());
    EXPECT_EQ (tuner->getNoteCount(), 1024);
    EXPECT_DOUBLE_EQ (tuner->getNote (1023).start, 1023.0);
}

//==============================================================================
// Pitch track

namespace
{
    std::vector<double> timesOf (const std::vector<TrackPoint>& track)
    {
        std::vector<double> t;
        for (const auto& p : track)
            t.push_back (p.time);
        return t;
    }
}

TEST (VoxPitchTrack, EmptyBeforeAnythingIsRecorded)
{
    auto tuner = makeTuner (44100.0);
    EXPECT_TRUE (tuner->pitchTrack().empty());
}

TEST (VoxPitchTrack, KeepsTheNewestPointsBelowTheRingSize)
{
    auto tuner = makeTuner (44100.0);
    for (int i = 0; i < 40000; ++i)
        tuner->recordTrackPoint (i * 0.01, 60.0f, 60.0f);
    const auto track = tuner->pitchTrack();
    ASSERT_EQ (track.size(), 32704u);
    EXPECT_DOUBLE_EQ (track.front().time, (40000 - 32704) * 0.01);
    EXPECT_DOUBLE_EQ (track.back().time, 39999 * 0.01);
}

TEST (VoxPitchTrack, NewerTakesHideWhatTheyRecordedOver)
{
    auto tuner = makeTuner (44100.0);
    for (double t : { 10.0, 10.1, 10.2, 10.05, 10.15 })
        tuner->recordTrackPoint (t, 60.0f, 60.0f);
    EXPECT_EQ (timesOf (tuner->pitchTrack()), (std::vector<double> { 10.0, 10.05, 10.15, 10.2 }));

    // A step back of 0.005 beats is jitter, not a new take: nothing is hidden.
    auto other = makeTuner (44100.0);
    for (double t : { 10.0, 10.1, 10.095, 10.2 })
        other->recordTrackPoint (t, 60.0f, 60.0f);
    EXPECT_EQ (timesOf (other->pitchTrack()), (std::vector<double> { 10.0, 10.095, 10.1, 10.2 }));

    // Three takes: the newest hides parts of both older ones.
    auto third = makeTuner (44100.0);
    for (double t : { 1.0, 2.0, 3.0, 1.5, 2.5, 2.4, 2.6 })
        third->recordTrackPoint (t, 60.0f, 60.0f);
    EXPECT_EQ (timesOf (third->pitchTrack()), (std::vector<double> { 1.0, 1.5, 2.4, 2.6, 3.0 }));
}

//==============================================================================
// Note segmentation

namespace
{
    struct TrackBuilder
    {
        std::vector<TrackPoint> points;
        double time = 0.0;
        double step = 0.01;

        TrackBuilder& voiced (int count, float note)
        {
            for (int i = 0; i < count; ++i, time += step)
                points.push_back ({ time, note + 0.2f, note });
            return *this;
        }

        TrackBuilder& unvoiced (int count)
        {
            for (int i = 0; i < count; ++i, time += step)
                points.push_back ({ time, -1.0f, -1.0f });
            return *this;
        }

        TrackBuilder& gap (double beats)
        {
            time += beats - step;
            return *this;
        }
    };
}

TEST (VoxSegmentNotes, Cases)
{
    struct Case
    {
        const char* name;
        std::vector<TrackPoint> track;
        std::vector<std::pair<int, int>> expected; // first and last point index of each note
        std::vector<float> numbers;
    };

    const Case cases[] = {
        { "15 points", TrackBuilder().voiced (15, 60).points, {}, {} },
        { "16 points", TrackBuilder().voiced (16, 60).points, { { 0, 15 } }, { 60 } },
        { "2 unvoiced inside", TrackBuilder().voiced (20, 60).unvoiced (2).voiced (20, 60).points, { { 0, 41 } }, { 60 } },
        { "3 unvoiced split", TrackBuilder().voiced (20, 60).unvoiced (3).voiced (20, 60).points, { { 0, 19 }, { 23, 42 } }, { 60, 60 } },
        { "3 of another note", TrackBuilder().voiced (20, 60).voiced (3, 62).voiced (20, 60).points, { { 0, 42 } }, { 60 } },
        { "4 of another note", TrackBuilder().voiced (20, 60).voiced (4, 62).voiced (20, 60).points, { { 0, 19 }, { 24, 43 } }, { 60, 60 } },
        { "a real change", TrackBuilder().voiced (20, 60).voiced (20, 62).points, { { 0, 19 }, { 20, 39 } }, { 60, 62 } },
        { "gap", TrackBuilder().voiced (20, 60).gap (0.15).voiced (20, 60).points, { { 0, 19 }, { 20, 39 } }, { 60, 60 } },
        { "trailing unvoiced", TrackBuilder().voiced (20, 64).unvoiced (2).points, { { 0, 19 } }, { 64 } },
    };

    for (const auto& c : cases)
    {
        const auto notes = segmentNotes (c.track);
        ASSERT_EQ (notes.size(), c.expected.size()) << c.name;
        for (size_t k = 0; k < notes.size(); ++k)
        {
            const auto [s, j] = c.expected[k];
            const double t0 = c.track[(size_t) s].time, t1 = c.track[(size_t) j].time;
            EXPECT_DOUBLE_EQ (notes[k].start, t0) << c.name << " note " << k;
            EXPECT_NEAR (notes[k].end, t1 + (t1 - t0) / (j - s), 1e-12) << c.name << " note " << k;
            EXPECT_EQ (notes[k].note, c.numbers[k]) << c.name;
            EXPECT_EQ (notes[k].edit, 0.0f);
        }
    }
}

TEST (VoxSegmentNotes, NamesNotesByTheRoundedTarget)
{
    std::vector<TrackPoint> track;
    for (int i = 0; i < 20; ++i)
        track.push_back ({ i * 0.01, 61.9f, 62.5f }); // halves away from zero: 63
    const auto notes = segmentNotes (track);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].note, 63.0f);
    EXPECT_TRUE (segmentNotes ({}).empty());
}
