#include "processor/TorvelinProcessor.h"
#include "dsp/vox/NoteSegmentation.h"

#include <algorithm>
#include <cmath>

// The processor's side of the vocal chain's settings and notes. The message thread parses a spec or
// sorts a note list and leaves it in a pending slot under a spin word; at the start of every VOCAL
// CHAIN chunk the audio thread tries each word once and takes what is waiting, or leaves it for a
// later chunk. The audio thread never waits.

namespace
{
    using torvelin::vox::TrackPoint;
    using torvelin::vox::VoxNote;

    bool byStart (const VoxNote& a, const VoxNote& b) noexcept { return a.start < b.start; }
}

void TorvelinProcessor::setVocalChain (const juce::String& spec)
{
    const juce::String text = spec.isEmpty() ? torvelin::vox::defaultVocalChainSpec() : spec;
    {
        const juce::SpinLock::ScopedLockType lock (vocalTextLock);
        vocalChainText = text;
    }

    auto parsed = torvelin::vox::parseSpec (text);

    voxParamsLock.lockWaiting();
    pendingVoxParams = std::move (parsed);
    voxParamsLock.unlock();

    voxParamsPending.store (true);
}

juce::String TorvelinProcessor::getVocalChainText() const
{
    const juce::SpinLock::ScopedLockType lock (vocalTextLock);
    return vocalChainText;
}

std::vector<VoxNote> TorvelinProcessor::getVocalNotes() const
{
    const juce::SpinLock::ScopedLockType lock (vocalNotesLock);
    return vocalNotes;
}

std::vector<TrackPoint> TorvelinProcessor::getVocalTrack() const
{
    const juce::ScopedLock editLock (vocalEditLock);
    return vocalTrack;
}

void TorvelinProcessor::setVocalNotes (const std::vector<VoxNote>& notes)
{
    std::vector<VoxNote> sorted (notes);
    std::stable_sort (sorted.begin(), sorted.end(), byStart);

    {
        const juce::SpinLock::ScopedLockType lock (vocalNotesLock);
        vocalNotes = sorted;
    }

    // The old pending list is freed here, outside the spin word, not by the audio thread.
    voxNotesLock.lockWaiting();
    pendingVoxNotes.swap (sorted);
    voxNotesLock.unlock();

    voxNotesPending.store (true);
}

int TorvelinProcessor::detectVocalNotes()
{
    const auto track = vocalChain.getTuner().pitchTrack();
    if (track.empty())
    {
        const juce::ScopedLock editLock (vocalEditLock);
        return (int) vocalNotes.size();
    }

    auto candidates = torvelin::vox::segmentNotes (track);

    // From here to the new list the old notes and the track must not change under us.
    const juce::ScopedLock editLock (vocalEditLock);
    const double spanStart = track.front().time;
    const double spanEnd = track.back().time;

    // Each new note keeps the edit of the old note of nearly its pitch that overlaps it most.
    for (auto& c : candidates)
    {
        double best = 0.0;
        for (const auto& r : vocalNotes)
        {
            const double overlap = std::min (c.end, r.end) - std::max (c.start, r.start);
            if (overlap > best && std::abs (r.note - c.note) < 1.5f)
            {
                c.edit = r.edit;
                best = overlap;
            }
        }
    }

    std::vector<VoxNote> notes;
    for (const auto& r : vocalNotes)
        if (r.end < spanStart || r.start > spanEnd)
            notes.push_back (r);
    notes.insert (notes.end(), candidates.begin(), candidates.end());

    std::vector<TrackPoint> points;
    for (const auto& p : vocalTrack)
        if (p.time < spanStart || p.time > spanEnd)
            points.push_back (p);
    points.insert (points.end(), track.begin(), track.end());
    std::stable_sort (points.begin(), points.end(), [] (const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; });
    vocalTrack = std::move (points);

    setVocalNotes (notes);
    return (int) vocalNotes.size();
}

void TorvelinProcessor::takeVocalHandover (const torvelin::BlockTransport& transport, bool playing,
                                           double sampleRate) noexcept
{
    if (voxParamsPending.load() && voxParamsLock.tryLock())
    {
        vocalChain.setParams (pendingVoxParams); // a copy of fixed-size lists; configures when prepared
        voxParamsPending.store (false);
        voxParamsLock.unlock();
    }

    auto& tuner = vocalChain.getTuner();

    if (voxNotesPending.load() && voxNotesLock.tryLock())
    {
        tuner.setNotes (pendingVoxNotes.data(), (int) std::min (pendingVoxNotes.size(), (size_t) torvelin::vox::VoxTuner::maxNotes));
        voxNotesPending.store (false);
        voxNotesLock.unlock();
    }

    tuner.beginChunk (transport.beatPosition, transport.bpm / 60.0 / sampleRate, playing);
}
