#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

namespace torvelin
{

// Key-detection feed: the decimated mono input for the editor's key detection.
// Until the feed is built it keeps only the detected key.
class KeyFeed
{
public:
    double analysisRate = 11025.0;
    int decimation = 4;
    std::atomic<int> detectedKey { -1 };
    float confidence = 0.0f;

    void prepare (double) noexcept {}
    void push (const juce::AudioBuffer<float>&, int) noexcept {}
};

// 8,192-sample mono ring of the rack's output for the EQ graph.
class SpectrumFifo
{
public:
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> pushedCount { 0 };

    void setSampleRate (double sr) noexcept { sampleRate.store (sr); }
    void push (const float*, const float*, int count) noexcept { pushedCount.fetch_add (count); }
};

// Stereo capture of the final output for the video maker; writes only while armed.
class CaptureRing
{
public:
    std::atomic<bool> armed { false };
    double sampleRate = 44100.0;
    double bpm = 120.0;

    void write (const juce::AudioBuffer<float>&, double, double, double, bool) noexcept {}
};

} // namespace torvelin
