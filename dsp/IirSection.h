#pragma once

#include <juce_dsp/juce_dsp.h>

namespace torvelin
{

// One first- or second-order IIR section in transposed direct form II, running on a JUCE design.
// The design is shared: several sections may point at one coefficient object, and redesigning that
// object in place retunes all of them without touching their states.
struct IirSection
{
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
    float s1 = 0.0f;
    float s2 = 0.0f;

    // Five stored coefficients (b0 b1 b2 a1 a2) run second order, three (b0 b1 a1) first order;
    // any other count (or no design) passes the sample through and leaves the states alone.
    float processSample (float x) noexcept
    {
        if (coefficients == nullptr)
            return x;

        const auto& c = coefficients->coefficients;
        const float* k = c.begin();

        switch (c.size())
        {
            case 5:
            {
                const float y = k[0] * x + s1;
                s1 = k[1] * x - k[3] * y + s2;
                s2 = k[2] * x - k[4] * y;
                return y;
            }
            case 3:
            {
                const float y = k[0] * x + s1;
                s1 = k[1] * x - k[2] * y;
                return y;
            }
            default:
                return x;
        }
    }

    // processSample over a run, the second-order step with the states held in registers (any other
    // design runs sample by sample): y for input (i), handed to output (i, y).
    template <typename Input, typename Output>
    void run (int n, Input input, Output output) noexcept
    {
        const auto* design = coefficients.get();
        if (design == nullptr || design->coefficients.size() != 5)
        {
            for (int i = 0; i < n; ++i)
                output (i, processSample (input (i)));
            return;
        }
        const float* k = design->coefficients.begin();
        float a = s1, b = s2;
        for (int i = 0; i < n; ++i)
        {
            const float x = input (i);
            const float y = k[0] * x + a;
            a = k[1] * x - k[3] * y + b;
            b = k[2] * x - k[4] * y;
            output (i, y);
        }
        s1 = a;
        s2 = b;
    }

    void reset() noexcept { s1 = 0.0f; s2 = 0.0f; }
};

} // namespace torvelin
