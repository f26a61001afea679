#pragma once

#include "dsp/vox/RingBuffer.h"

#include <atomic>

namespace torvelin::vox
{

// Two taps sweeping a delay line half a window apart, each faded with sin^2 so that the two
// weights always sum to 1. A ratio above 1 shortens the delays as they sweep: the pitch rises.
//
// With pitchSync on, the owner may ask for another window length (a whole number of the voice's
// periods); the length changes only while one tap is silent at its window edge, and the other
// tap's delay is kept, so the resize makes no click.
class PitchShifter
{
public:
    RingBuffer ring;
    double phase = 0.0;
    double length = 2205.0;
    double baseLength = 2205.0;
    float ratio = 1.0f;
    std::atomic<bool> pitchSync { false }; // may be switched from the message thread
    double targetLength = 0.0;             // samples; 16 or less asks for nothing
    bool armA = true;
    bool armB = true;

    // Window of windowMs at sampleRate; ratio, pitchSync and the arm flags stay as they are.
    void prepare (double sampleRate, double windowMs);

    float process (float x) noexcept;

    // Silences the delay memory and returns phase, window and arm flags to where a new shifter
    // starts (length = baseLength); ratio and pitchSync stay. Allocates nothing.
    void reset() noexcept;

    // Takes newLength at once, keeping the delay of the louder tap (a window standing still at an
    // in-tune ratio never reaches an edge, where process would resize it). 16 or less: nothing.
    void resizeNow (double newLength) noexcept;

    // A window of an even number of the voice's periods, about 55 % of the base window and never
    // longer than it: the length pitch-synchronous resizing asks for.
    static double windowForPeriod (double period, double baseLength) noexcept;
};

} // namespace torvelin::vox
