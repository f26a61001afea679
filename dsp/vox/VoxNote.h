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

// One point of the vocal pitch track.
struct TrackPoint
{
    double time = 0.0;
    float midi = 0.0f;
};

} // namespace torvelin::vox
