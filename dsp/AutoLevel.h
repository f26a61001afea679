#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace torvelin
{

// Holds the effects' output level near the input level. Before the engines it measures the input;
// after them it pulls an output that got louder than the input back down (always), and, while the
// level stages are enabled, lifts an output that got much quieter and guards the stereo width: the
// side below about 120 Hz is dropped (mono bass) and the side energy is held at most 1.5 times the
// mid energy.
class AutoLevel
{
public:
    // Mean square over every channel and sample of the first numSamples samples; 0 for a buffer
    // without channels or an empty chunk.
    static double meanSquare (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept;
    // The sum under that mean: channel by channel, each square in double precision added in turn.
    static double sumOfSquares (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept;
    // The mean square from that sum, added in that order by a pass over the chunk that had it on
    // its way.
    static double meanSquare (const juce::AudioBuffer<float>& chunk, int numSamples, double sumOfSquares) noexcept;

    // Resets every measure and the gain; the enabled flag stays as it is (the owner sets it).
    void prepare (double sampleRate) noexcept;

    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled; }

    // Measures the input chunk before the engines; returns the new peak hold of the input mean square.
    double trackInput (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept;
    // The same with the chunk's sum of squares known (see meanSquare).
    double trackInput (const juce::AudioBuffer<float>& chunk, int numSamples, double sumOfSquares) noexcept;

    // Levels the output chunk in place. outGain is the linear gain of the output level (it only
    // scales the ceiling and the lift, the engines apply it themselves); with abDry the target gain
    // is 1 and the width guard is off.
    void process (juce::AudioBuffer<float>& chunk, int numSamples, float outGain, bool abDry) noexcept;
    // The same with the chunk's sum of squares known (see meanSquare).
    void process (juce::AudioBuffer<float>& chunk, int numSamples, float outGain, bool abDry, double sumOfSquares) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    double getGain() const noexcept { return gain; }
    float getWidth() const noexcept { return width; }
    double getInputMeanSquare() const noexcept { return inputMeanSquare; }
    double getOutputMeanSquare() const noexcept { return outputMeanSquare; }
    double getInputPeak() const noexcept { return inputPeak; }

    static constexpr double maxLift = 2.8;       // about +8.9 dB
    static constexpr double ceilingFloor = 0.063; // the ceiling never pulls the output RMS below this

private:
    double trackMeanSquare (double m, int numSamples) noexcept;
    void levelChunk (juce::AudioBuffer<float>& chunk, int numSamples, float outGain, bool abDry, double chunkMeanSquare) noexcept;

    bool enabled = false;
    double sampleRate = 48000.0;
    double inputMeanSquare = 0.0;
    double lastInputMeanSquare = 0.0;
    double outputMeanSquare = 0.0;
    double inputPeak = 0.0;
    double gain = 1.0;
    float sideLowCoef = 0.01f;
    float energyCoef = 0.0001f;
    float sideLow = 0.0f;
    float midEnergy = 0.0f;
    float sideEnergy = 0.0f;
    float width = 1.0f;
};

} // namespace torvelin
