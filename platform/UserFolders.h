#pragma once

#include <juce_core/juce_core.h>

namespace torvelin::platform
{

// The user's own Music and Desktop folders, where files made for the user are offered by default.
// On Windows these are the shell's known folders (which follow a folder the user has moved, e.g. to
// another drive or into a synchronised cloud folder); elsewhere JUCE's special locations.
juce::File musicFolder();
juce::File desktopFolder();

} // namespace torvelin::platform
