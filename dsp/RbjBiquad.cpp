#include "dsp/RbjBiquad.h"

#include <algorithm>
#include <cmath>

namespace torvelin
{

void RbjBiquad::design (int kind, double sampleRate, double frequency, double q, double gainDb) noexcept
{
    const double pi = 3.14159265358979323846;
    const double f = std::max (1.0, std::min (0.45 * sampleRate, frequency));
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * pi * f / sampleRate;
    const double alpha = std::sin (w) / (2.0 * q);
    const double cs = std::cos (w);
    const double rootA = std::sqrt (A);

    double n0, n1, n2, d0, d1, d2;

    switch (kind)
    {
        case lowPass:
            n0 = (1.0 - cs) / 2.0; n1 = 1.0 - cs; n2 = (1.0 - cs) / 2.0;
            d0 = 1.0 + alpha; d1 = -2.0 * cs; d2 = 1.0 - alpha;
            break;
        case highPass:
            n0 = (1.0 + cs) / 2.0; n1 = -(1.0 + cs); n2 = (1.0 + cs) / 2.0;
            d0 = 1.0 + alpha; d1 = -2.0 * cs; d2 = 1.0 - alpha;
            break;
        case peak:
            n0 = 1.0 + alpha * A; n1 = -2.0 * cs; n2 = 1.0 - alpha * A;
            d0 = 1.0 + alpha / A; d1 = -2.0 * cs; d2 = 1.0 - alpha / A;
            break;
        case lowShelf:
            n0 = A * ((A + 1.0) - (A - 1.0) * cs + 2.0 * rootA * alpha);
            n1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs);
            n2 = A * ((A + 1.0) - (A - 1.0) * cs - 2.0 * rootA * alpha);
            d0 = (A + 1.0) + (A - 1.0) * cs + 2.0 * rootA * alpha;
            d1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs);
            d2 = (A + 1.0) + (A - 1.0) * cs - 2.0 * rootA * alpha;
            break;
        default:
            n0 = A * ((A + 1.0) + (A - 1.0) * cs + 2.0 * rootA * alpha);
            n1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs);
            n2 = A * ((A + 1.0) + (A - 1.0) * cs - 2.0 * rootA * alpha);
            d0 = (A + 1.0) - (A - 1.0) * cs + 2.0 * rootA * alpha;
            d1 = 2.0 * ((A - 1.0) - (A + 1.0) * cs);
            d2 = (A + 1.0) - (A - 1.0) * cs - 2.0 * rootA * alpha;
            break;
    }

    b0 = (float) (n0 / d0);
    b1 = (float) (n1 / d0);
    b2 = (float) (n2 / d0);
    a1 = (float) (d1 / d0);
    a2 = (float) (d2 / d0);
}

} // namespace torvelin
