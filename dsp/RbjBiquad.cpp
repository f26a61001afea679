/*
 * Clamps the frequency, derives the angle, bandwidth and amplitude terms from it, q and the gain,
 * and scales CookbookSection's raw coefficients by a0 before narrowing them.
 */
#include "dsp/RbjBiquad.h"
#include "dsp/CookbookSection.h"

#include <algorithm>
#include <cmath>

namespace torvelin
{

void RbjBiquad::design (int kind, double sampleRate, double frequency, double q, double gainDb) noexcept
{
    const double pi = 3.14159265358979323846;
    const double f = std::max (1.0, std::min (0.45 * sampleRate, frequency));
    // Square root of the linear gain, hence 40 rather than 20: 12 dB gives about 1.995, whose
    // square is 3.98.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * pi * f / sampleRate;
    const double alpha = std::sin (w) / (2.0 * q);
    // Any other kind is a high shelf.
    const auto c = CookbookSection::design (kind >= lowPass && kind <= lowShelf ? kind : (int) highShelf, std::cos (w), alpha, A);

    b0 = (float) (c.b0 / c.a0);
    b1 = (float) (c.b1 / c.a0);
    b2 = (float) (c.b2 / c.a0);
    a1 = (float) (c.a1 / c.a0);
    a2 = (float) (c.a2 / c.a0);
}

} // namespace torvelin
