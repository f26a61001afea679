#pragma once

#include <cmath>

namespace torvelin
{

// The audio-cookbook second-order designs before the division by a0, in double: the low pass, high
// pass, peak and both shelves, from cos w, alpha (sin w / 2Q) and A (10^(gain / 40)). The callers
// hold their own frequency and Q limits and store the normalised coefficients in their own forms.
struct CookbookSection
{
    enum Kind : int { lowPass = 0, highPass = 1, peak = 2, lowShelf = 3, highShelf = 4 };

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    static CookbookSection design (int kind, double cw, double alpha, double a) noexcept
    {
        CookbookSection s;
        const double ra = std::sqrt (a);
        switch (kind)
        {
            case lowPass:
                s.b0 = (1.0 - cw) * 0.5; s.b1 = 1.0 - cw; s.b2 = s.b0;
                s.a0 = 1.0 + alpha; s.a1 = -2.0 * cw; s.a2 = 1.0 - alpha;
                break;
            case highPass:
                s.b0 = (1.0 + cw) * 0.5; s.b1 = -(1.0 + cw); s.b2 = s.b0;
                s.a0 = 1.0 + alpha; s.a1 = -2.0 * cw; s.a2 = 1.0 - alpha;
                break;
            case peak:
                s.b0 = 1.0 + alpha * a; s.b1 = -2.0 * cw; s.b2 = 1.0 - alpha * a;
                s.a0 = 1.0 + alpha / a; s.a1 = -2.0 * cw; s.a2 = 1.0 - alpha / a;
                break;
            case lowShelf:
                s.b0 = a * ((a + 1.0) - (a - 1.0) * cw + 2.0 * ra * alpha);
                s.b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cw);
                s.b2 = a * ((a + 1.0) - (a - 1.0) * cw - 2.0 * ra * alpha);
                s.a0 = (a + 1.0) + (a - 1.0) * cw + 2.0 * ra * alpha;
                s.a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cw);
                s.a2 = (a + 1.0) + (a - 1.0) * cw - 2.0 * ra * alpha;
                break;
            case highShelf:
                s.b0 = a * ((a + 1.0) + (a - 1.0) * cw + 2.0 * ra * alpha);
                s.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
                s.b2 = a * ((a + 1.0) + (a - 1.0) * cw - 2.0 * ra * alpha);
                s.a0 = (a + 1.0) - (a - 1.0) * cw + 2.0 * ra * alpha;
                s.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
                s.a2 = (a + 1.0) - (a - 1.0) * cw - 2.0 * ra * alpha;
                break;
            default:
                break;
        }
        return s;
    }
};

} // namespace torvelin
