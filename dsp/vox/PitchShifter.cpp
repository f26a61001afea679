#include "dsp/vox/PitchShifter.h"

#include <algorithm>
#include <cmath>

namespace torvelin::vox
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    inline bool atEdge (double phase) noexcept { return phase < 0.03 || phase > 0.97; }
}

void PitchShifter::prepare (double sampleRate, double windowMs)
{
    length = baseLength = sampleRate * windowMs / 1000.0;
    ring.setMinSize (2 * (int) length + 8);
    phase = 0.0;
    targetLength = 0.0;
}

void PitchShifter::reset() noexcept
{
    ring.clear();
    phase = 0.0;
    length = baseLength;
    targetLength = 0.0;
    armA = armB = true;
}

void PitchShifter::resizeNow (double newLength) noexcept
{
    if (! (newLength > 16.0) || std::abs (newLength - length) <= 0.5)
        return;

    const double psi = std::fmod (phase + 0.5, 1.0);
    if (std::sin (pi * phase) >= std::sin (pi * psi))
    {
        // Tap A is the louder one: its delay length * phase stays.
        phase = std::min (0.999, length * phase / newLength);
    }
    else
    {
        // Tap B is the louder one: its delay length * psi stays.
        phase = std::fmod (std::min (0.999, length * psi / newLength) + 0.5, 1.0);
    }
    length = newLength;
}

double PitchShifter::windowForPeriod (double period, double baseLength) noexcept
{
    const double periods = std::max (1.0, std::round (0.275 * baseLength / period));
    return std::min (2.0 * periods * period, baseLength);
}

float PitchShifter::process (float x) noexcept
{
    ring.write (x);

    if (pitchSync.load (std::memory_order_relaxed) && targetLength > 16.0 && std::abs (targetLength - length) > 0.5)
    {
        const double phi = phase;
        const double psi = std::fmod (phi + 0.5, 1.0);

        if (atEdge (psi) && armB)
        {
            // Tap B is silent: resize around tap A, whose delay length * phase stays.
            armB = false;
            phase = std::min (0.999, length * phi / targetLength);
            length = targetLength;
        }
        else if (atEdge (phi) && armA)
        {
            // Tap A is silent: resize around tap B.
            const double oldLength = length;
            length = targetLength;
            phase = std::fmod (std::min (0.999, oldLength * psi / targetLength) + 0.5, 1.0);
            armA = false;
        }

        if (! atEdge (psi))
            armB = true;
        if (! atEdge (phi))
            armA = true;
    }

    phase += (1.0 - (double) ratio) / length;
    phase -= std::floor (phase);
    // fmod (phase + 0.5, 1) without the division: phase + 0.5 lies in [0.5, 1.5), where taking 1
    // off is exact, so the value is the same.
    const double shifted = phase + 0.5;
    const double psi = shifted >= 1.0 ? shifted - 1.0 : shifted;

    // The taps' weights sin^2 (pi phase) and sin^2 (pi psi): psi is half a cycle on, so the second
    // is cos^2 (pi phase), 1 - the first. sin (pi phase) = cos (pi u) with u = phase - 1/2 in
    // [-1/2, 1/2), by its even Taylor series (the first term left out is below 1e-8).
    const float u = (float) (phase - 0.5);
    const float y2 = 9.8696044011f * u * u; // (pi u)^2
    const float gA = 1.0f + y2 * (-0.5f + y2 * (0.04166666667f + y2 * (-0.001388888889f + y2 * (2.480158730e-5f
                     + y2 * (-2.755731922e-7f + y2 * 2.087675699e-9f)))));
    const float weightA = gA * gA;
    const float weightB = 1.0f - weightA;

    const float tapA = ring.readAt (length * phase + 1.0);
    const float tapB = ring.readAt (length * psi + 1.0);

    return tapA * weightA + tapB * weightB;
}

} // namespace torvelin::vox
