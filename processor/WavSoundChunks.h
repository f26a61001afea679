#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace torvelin
{

// JUCE's WAV reader parses every metadata chunk it knows with the counts the file gives, so a
// damaged cue or sampler chunk can keep it reading for minutes, and it names every channel, running
// out of names beyond some 190. Sound needs only the 'fmt ' and 'data' chunks: these functions find
// them and present them to JUCE as a plain RIFF file, with the sizes the bytes actually hold (RF64
// and BW64 files come out as RIFF).

// No sound file we read needs more channels.
inline constexpr int maxWavFileChannels = 64;

// Where the two chunks lie in a WAV source.
struct WavSoundChunks
{
    juce::MemoryBlock format;  // the 'fmt ' chunk's body
    juce::int64 dataStart = 0; // the 'data' chunk's body in the source
    juce::int64 dataSize = 0;

    // "RIFF", sizes, "WAVE", the format chunk and the data chunk's header: what comes before the
    // data in the plain file.
    juce::MemoryBlock header() const;
};

// Scans a WAV source by its chunk headers alone (the data itself is never read). False when it is
// not a RIFF/RF64/BW64 WAVE, lacks either chunk, has a format chunk under 16 bytes or over 64 KB,
// a data chunk over 2 GB, or more channels than maxWavFileChannels.
bool findWavSoundChunks (juce::InputStream& source, WavSoundChunks& chunks);

// A stream over the plain file the chunks make, reading the data from the source as asked (the
// source is kept open, never loaded into memory). Null when findWavSoundChunks fails.
std::unique_ptr<juce::InputStream> openWavSoundStream (std::unique_ptr<juce::InputStream> source);

} // namespace torvelin
