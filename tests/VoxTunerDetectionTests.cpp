#include "VoxTunerRig.h"

// Tuner: detection on real signals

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
