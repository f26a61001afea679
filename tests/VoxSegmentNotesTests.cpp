/*
 * Builds synthetic pitch tracks and checks how segmentNotes cuts them into notes. TrackBuilder's
 * calls chain, each appending points or moving its running time, and the table states every
 * expected note as the indices of its first and last point, from which the loop derives the times.
 */
#include "VoxTunerRig.h"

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
            // The running time already stands one step past the last point, so taking that step
            // off leaves exactly the given beats between neighbours: 0.19 to 0.34 for a gap of
            // 0.15.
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

    // Most cases come in pairs either side of a limit: 16 points make a note, and an interruption
    // of up to 3 points of another note, or 2 unvoiced ones, is bridged. In "4 of another note"
    // points 20 to 23 split the note but are too few to form their own.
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
        // Stops here on a wrong count, since the loop below indexes the expected values by note.
        ASSERT_EQ (notes.size(), c.expected.size()) << c.name;
        for (size_t k = 0; k < notes.size(); ++k)
        {
            const auto [s, j] = c.expected[k];
            const double t0 = c.track[(size_t) s].time, t1 = c.track[(size_t) j].time;
            EXPECT_DOUBLE_EQ (notes[k].start, t0) << c.name << " note " << k;
            // A note ends one mean point spacing after its last point: 16 points from 0 to 0.15
            // end at 0.16.
            EXPECT_NEAR (notes[k].end, t1 + (t1 - t0) / (j - s), 1e-12) << c.name << " note " << k;
            EXPECT_EQ (notes[k].note, c.numbers[k]) << c.name;
            EXPECT_EQ (notes[k].edit, 0.0f);
        }
    }
}

TEST (VoxSegmentNotes, NamesNotesByTheRoundedTarget)
{
    std::vector<TrackPoint> track;
    // The pitch alone would round to 62, so a result of 63 shows that the target names the note.
    for (int i = 0; i < 20; ++i)
        track.push_back ({ i * 0.01, 61.9f, 62.5f }); // halves away from zero: 63
    const auto notes = segmentNotes (track);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].note, 63.0f);
    EXPECT_TRUE (segmentNotes ({}).empty());
}
