/*
 * Walks the track once, growing at most one open note until silence, a time gap, a lasting change
 * of number or the end of the track finishes it. A change only counts once it has lasted, so the
 * scan remembers where it began and cuts there afterwards. Candidates that are too short are
 * dropped when emitted.
 */
#include "dsp/vox/NoteSegmentation.h"

#include <cmath>

namespace torvelin::vox
{

namespace
{
    constexpr int minPoints = 16;
    constexpr int unvoicedLimit = 3;
    constexpr int differingLimit = 4;
    constexpr double gapBeats = 0.1;

    class Segmenter
    {
    public:
        explicit Segmenter (const std::vector<TrackPoint>& t) : track (t) {}

        std::vector<VoxNote> run()
        {
            for (int i = 0; i < (int) track.size(); ++i)
                take (i);
            close();
            return notes;
        }

    private:
        void take (int i)
        {
            const auto& point = track[(size_t) i];

            // Checked before the point is used, so the point after a gap can open a fresh note.
            if (i > 0 && point.time - track[(size_t) i - 1].time > gapBeats)
                close();

            if (point.pitch <= 0.0f || point.target <= 0.0f)
            {
                // last stays put here, so a note closed by silence ends at its final voiced point.
                if (open && ++unvoiced >= unvoicedLimit)
                    close();
                return;
            }

            unvoiced = 0;
            const int number = (int) std::lroundf (point.target);

            if (! open)
            {
                openAt (i, number);
                return;
            }

            if (number == note)
            {
                differing = 0;
                last = i;
                return;
            }

            if (++differing == 1)
            {
                firstDiffering = i;
                lastBeforeDiffering = last;
            }

            // last advances despite the differing number, so a note closed now keeps these points.
            if (differing < differingLimit)
            {
                last = i;
                return;
            }

            // A run of another note: the open note ends where the run began.
            emit (lastBeforeDiffering);
            openAt (firstDiffering, number);
            last = i;
        }

        void openAt (int index, int number)
        {
            open = true;
            start = last = index;
            note = number;
            differing = unvoiced = 0;
        }

        void close()
        {
            if (open)
                emit (last);
            open = false;
            differing = unvoiced = 0;
        }

        void emit (int j)
        {
            // Counts unvoiced points inside the span too; passing also ensures j > start, so the
            // division below is defined.
            if (j - start + 1 < minPoints)
                return;
            const double t0 = track[(size_t) start].time;
            const double t1 = track[(size_t) j].time;
            // Ends one mean spacing past the last point: 16 points from 0 to 0.75 end at 0.75 +
            // 0.75 / 15 = 0.8.
            notes.push_back ({ t0, t1 + (t1 - t0) / (double) (j - start), (float) note, 0.0f });
        }

        const std::vector<TrackPoint>& track;
        std::vector<VoxNote> notes;
        bool open = false;
        int start = 0, last = 0, note = 0;
        int differing = 0, unvoiced = 0;
        int firstDiffering = 0, lastBeforeDiffering = 0;
    };
}

std::vector<VoxNote> segmentNotes (const std::vector<TrackPoint>& track)
{
    return Segmenter (track).run();
}

} // namespace torvelin::vox
