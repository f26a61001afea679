#pragma once

#include <juce_graphics/juce_graphics.h>

namespace torvelin
{

// Decodes a PNG or JPEG picture from memory with the codec libraries' own error handling, so bytes
// that are cut short or corrupt give a null image. JUCE 7.0.5's loaders, built against the system's
// libpng and libjpeg, return from those libraries' fatal error callbacks, which they must never do:
// a damaged PNG makes libpng run on and crash the program. Anything else (GIF included) goes to
// JUCE's own loaders. No size check here: callers check the declared size first.
juce::Image decodePictureSafely (const void* data, size_t size);

} // namespace torvelin
