/*
 * Records points into a tuner and checks what pitchTrack gives back: the newest points of a long
 * recording, in time order rather than recording order, without those a later take has replaced.
 */
#include "VoxTunerRig.h"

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
    // Of the 40000 points the newest 32704 remain, so the first one left is number 7296, at 72.96.
    ASSERT_EQ (track.size(), 32704u);
    EXPECT_DOUBLE_EQ (track.front().time, (40000 - 32704) * 0.01);
    EXPECT_DOUBLE_EQ (track.back().time, 39999 * 0.01);
}

TEST (VoxPitchTrack, NewerTakesHideWhatTheyRecordedOver)
{
    auto tuner = makeTuner (44100.0);
    // The step from 10.2 back to 10.05 opens a take that spans 10.05 to 10.15, so 10.1 is hidden
    // while 10.0 and 10.2 stay.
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
    // The take from 1.5 to 2.5 hides 2.0, then the one from 2.4 to 2.6 hides 2.5.
    for (double t : { 1.0, 2.0, 3.0, 1.5, 2.5, 2.4, 2.6 })
        third->recordTrackPoint (t, 60.0f, 60.0f);
    EXPECT_EQ (timesOf (third->pitchTrack()), (std::vector<double> { 1.0, 1.5, 2.4, 2.6, 3.0 }));
}
