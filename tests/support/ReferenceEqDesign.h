#pragma once

// The equaliser's filter designs as they were before their second round of speed work, kept under
// another name so the agreement tests can hold every coefficient and every chosen warp of the
// product's designs against them bit for bit. Only what the tests call is declared.

#include "dsp/mix/EqDesign.h"

#include <array>

namespace torvelin::test::reference
{
using namespace torvelin::mix;

struct MatchPoint
{
    double w0 = -1.0, warp = -1.0;
    double x, xx;
    double phi0, phi1, phi2;
};

struct WarpSearchGrid
{
    double w0 = -1.0;
    std::array<double, 10> x, xx, c1, s1, c2, s2;
    double piW0 = -1.0;
    double xPi, xxPi;
    std::array<MatchPoint, 5> candidates;
    MatchPoint kept;
};

SectionList planBandSections (const EqBand& band, int model, double sampleRate,
                              double freqHz, double q, double gainDb) noexcept;
Biquad designMatched (const AnalogSection& section, double warp) noexcept;
Biquad designMatched (const AnalogSection& section, double warp, WarpSearchGrid& grid) noexcept;
Biquad digitizeSection (const AnalogSection& section, float& warpOut) noexcept;
Biquad digitizeSection (const AnalogSection& section, float& warpOut, WarpSearchGrid& grid) noexcept;

} // namespace torvelin::test::reference
