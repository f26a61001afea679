#pragma once

#include <juce_core/juce_core.h>

namespace torvelin
{

// Key index: 0-11 the major keys C to B, 12-23 the minor keys, negative while no key is known.

// "C MAJ", "Bb MIN", ...; "--" for a negative index.
juce::String keyName (int keyIndex);

// The key a number of semitones away (either direction, any distance), in the same mode;
// -1 for a negative index.
int transposeKey (int keyIndex, int semitones) noexcept;

} // namespace torvelin
