#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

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

    // The gain-settled width guard's followers, stepped by another pass over a stereo chunk (the
    // tone balance's) on its samples as they come, with the guard's own arithmetic: the chunk's
    // settled gain, then the side's lows, the mid and side energies and the width, in their
    // order. Each sample's side above the lows and width go to highs and widths, room the running
    // pass gives; it sets done where the chunk left its pass bit for bit as it came.
    struct GuardRun
    {
        float low = 0.0f, midE = 0.0f, sideE = 0.0f, width = 1.0f;
        float lowCoef = 0.0f, energyCoef = 0.0f, fallCoef = 0.0f, gain = 1.0f;
        float* highs = nullptr;
        float* widths = nullptr;
        bool done = false;

        // The guard's inputs of m samples: the side and the mid's square of the gained chunk.
        void inputs (const float* left, const float* right, int m, float* side, float* midSquare) const noexcept
        {
            auto fill = [&] (auto gained)
            {
                for (int i = 0; i < m; ++i)
                {
                    const float l = gained (left[i]), r = gained (right[i]);
                    side[i] = (l - r) * 0.5f;
                    const float mid = (l + r) * 0.5f;
                    midSquare[i] = mid * mid;
                }
            };
            // A gain of 1 is no multiply at all.
            const float g = gain;
            if (g == 1.0f)
                fill ([] (float x) { return x; });
            else
                fill ([g] (float x) { return x * g; });
        }

        // The chunk's m samples out of the guard (gained), from the steps' highs and widths.
        void outputs (float* left, float* right, int m, const float* high, const float* w) const noexcept
        {
            auto write = [&] (auto gained)
            {
                for (int i = 0; i < m; ++i)
                {
                    const float mid = (gained (left[i]) + gained (right[i])) * 0.5f;
                    left[i] = mid + w[i] * high[i];
                    right[i] = mid - w[i] * high[i];
                }
            };
            const float g = gain;
            if (g == 1.0f)
                write ([] (float x) { return x; });
            else
                write ([g] (float x) { return x * g; });
        }

        // The followers' step on sample i, from its inputs.
        void step (int i, float sv, float midSquare) noexcept
        {
            low += (sv - low) * lowCoef;
            midE += (midSquare - midE) * energyCoef;
            const float h = sv - low;
            sideE += (h * h - sideE) * energyCoef;
            const float w = sideE > 1.5f * midE + 1e-12f ? std::sqrt (1.5f * midE / sideE) : 1.0f;
            // A width already at its goal steps by (w - width) x c = +0, which leaves it as it is
            // (it starts at 1 and a sum is -0 only where both terms are), so the step is skipped.
            if (w != width)
                width += (w - width) * (width > w ? fallCoef : energyCoef);
            highs[i] = h;
            widths[i] = width;
        }
    };

    // True, and run set from the followers, where the output chunk is likely to take the settled
    // width guard (the last one did, with the same channels and A/B state); the run then may go
    // beside another pass over the chunk.
    bool startGuardRun (GuardRun& run, int numChannels, bool abDry) const noexcept;
    // Levels the chunk as process (chunk, numSamples, outGain, abDry, sumOfSquares) would, its
    // width guard's followers taken from a done run. False, and nothing changed, where the chunk
    // does not take the settled guard or the run is not done: process must level it then.
    bool finishGuardRun (juce::AudioBuffer<float>& chunk, int numSamples, float outGain, bool abDry, double sumOfSquares,
                         const GuardRun& run) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    double getGain() const noexcept { return gain; }
    float getWidth() const noexcept { return width; }
    double getInputMeanSquare() const noexcept { return inputMeanSquare; }
    double getOutputMeanSquare() const noexcept { return outputMeanSquare; }
    double getInputPeak() const noexcept { return inputPeak; }

    static constexpr double maxLift = 2.8;       // about +8.9 dB
    static constexpr double ceilingFloor = 0.063; // the ceiling never pulls the output RMS below this

private:
    // A chunk's decision: the new output mean square, the gain's target and step, and whether the
    // gain settles (its step leaves it where it is).
    struct Plan
    {
        double outputMeanSquare, target, k;
        bool gainSettled, guardWidth;
    };
    Plan plan (int channels, int numSamples, float outGain, bool abDry, double chunkMeanSquare) const noexcept;

    void followersInto (GuardRun& run) const noexcept;
    void followersFrom (const GuardRun& run) noexcept;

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
    bool lastGuardSettled = false; // the last output chunk took the gain-settled width guard
};

} // namespace torvelin
