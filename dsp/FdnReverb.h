#pragma once

#include <vector>

namespace torvelin
{

// Eight-line feedback-delay-network reverb: Walsh-Hadamard mixing, per-line decay from a reverb
// time and a one-pole damping low-pass in every line. It produces the wet signal only, in place;
// the owner mixes it with its dry path.
class FdnReverb
{
public:
    static constexpr int numLines = 8;

    FdnReverb();
    ~FdnReverb();

    // Sizes and clears the lines and sets decay, damping and output gain. Allocates only when a
    // line has to grow; at an unchanged sample rate nothing is allocated, but the tail is lost.
    void prepare (double sampleRate, double rt60Seconds, double dampHz, float outputGain);

    // Replaces left[n] and right[n] by the wet output for that input.
    void process (float* left, float* right, int numSamples) noexcept;

    // Silences the lines and the damping states; lengths, gains and positions stay.
    void clear() noexcept;

    // The lanes the lines run in: 0 two groups of four (SSE, or plain where there is none), 1 all
    // eight in one AVX register, four samples at a time, held to what the processor runs. Both
    // give the same output to the bit; the widest is the default, the tests set the other.
    void setVectorLevel (int level) noexcept;
    int getVectorLevel() const noexcept { return vectorLevel; }

    int getLength (int line) const noexcept { return lengths[line]; }
    float getLineGain (int line) const noexcept { return lineGains[line]; }
    float getOutputGain() const noexcept { return outputGain; }

private:
    // One run of the eight lines (no line wraps within it) from sample `done` on; the damping
    // states in `states` (lines 0 … 7).
    void processRun (float* const* at, float* left, float* right, int run, float* states) const noexcept;
    void processRunAvx (float* const* at, float* left, float* right, int run, float* states) const noexcept;

    double sampleRate = 44100.0;
    int vectorLevel = 0;
    std::vector<float> lines[numLines];
    int lengths[numLines] {};
    int positions[numLines] {};
    float lineGains[numLines] {};
    float dampCoefs[numLines] {};
    float dampStates[numLines] {};
    float outputGain = 0.3f;
};

} // namespace torvelin
