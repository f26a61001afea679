#pragma once

namespace torvelin::vox
{

// One edited note of the vocal line, in beats on the host's timeline.
struct VoxNote
{
    double start = 0.0;
    double end = 0.0;
    float note = 0.0f; // MIDI note number
    float edit = 0.0f; // semitones to shift while the note plays; 0 leaves it as tuned
};

// One point of the vocal pitch track: one tuner analysis while the host played.
struct TrackPoint
{
    double time = 0.0;    // host position, beats
    float pitch = -1.0f;  // detected pitch, MIDI note number; -1 unvoiced
    float target = -1.0f; // corrected target before note edits, MIDI note number; -1 unvoiced
};

} // namespace torvelin::vox
