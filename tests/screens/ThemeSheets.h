#pragma once

#include <juce_core/juce_core.h>

// Writes the look-and-feel sheets and the picture themes' backgrounds into a folder; returns the
// number of pictures that could not be written.
int writeThemeSheets (const juce::File& folder);
