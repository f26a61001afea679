#include "VoxTunerRig.h"

// Tuner: the decisions of an analysis, driven with chosen pitches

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
