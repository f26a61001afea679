#pragma once

#include <juce_graphics/juce_graphics.h>

// Writes the look-and-feel sheets and the picture themes' backgrounds into a folder; returns the
// number of pictures that could not be written.
int writeThemeSheets (const juce::File& folder);

// Writes a picture as PNG, replacing the file; false when it cannot be written.
bool writeScreenPng (const juce::Image&, const juce::File&);

// Writes a picture into the folder under the name; on failure says so on stderr and returns 1.
int writeScreenOrSay (const juce::Image&, const juce::File& folder, const juce::String& name);

// "<prefix>-<theme number, two digits>-<theme name in lower case with dashes>.png".
juce::String screenFileName (const char* prefix, int theme);
