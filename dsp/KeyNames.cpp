#include "dsp/KeyNames.h"

namespace torvelin
{

juce::String keyName (int keyIndex)
{
    if (keyIndex < 0)
        return "--";

    static const char* const notes[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return juce::String (notes[keyIndex % 12]) + (keyIndex < 12 ? " MAJ" : " MIN");
}

int transposeKey (int keyIndex, int semitones) noexcept
{
    if (keyIndex < 0)
        return -1;

    const int mode = keyIndex >= 12 ? 12 : 0;
    // Widened so that a semitone count near the int limits cannot overflow the sum.
    const long long shifted = (long long) (keyIndex % 12) + semitones;
    const int pitchClass = (int) (((shifted % 12) + 12) % 12);
    return mode + pitchClass;
}

} // namespace torvelin
