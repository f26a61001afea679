#pragma once

namespace torvelin
{

// The post FX engine's own second-order section: five coefficients already divided by a0, then the
// two states of the transposed direct form II. A new section passes its input through unchanged.
// Designs follow the audio-cookbook formulas, computed in double and stored as float.
struct RbjBiquad
{
    enum Kind : int { lowPass = 0, highPass = 1, peak = 2, lowShelf = 3, highShelf = 4 };

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    // Designs the section for the given kind (any kind above lowShelf is a high shelf). The
    // frequency is held at or below 0.45 x the sample rate, where the formulas stay well behaved,
    // and at 1 Hz or more, below which they would turn unstable. The states are left as they are.
    void design (int kind, double sampleRate, double frequency, double q, double gainDb) noexcept;

    float processSample (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = 0.0f; s2 = 0.0f; }
};

} // namespace torvelin
