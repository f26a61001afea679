#pragma once

#include "dsp/mix/EqDesign.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// What the equaliser's units share inside dsp/mix: the ranges a band's frequency and Q are held
// to, and an analog section at a corner in Hz.

namespace torvelin::mix::eqdetail
{

inline constexpr double pi = 3.14159265358979323846;

inline double clampFreq (double f) noexcept { return std::isfinite (f) ? std::clamp (f, 10.0, 30000.0) : 1000.0; }
inline double clampQ (double q) noexcept    { return std::isfinite (q) ? std::clamp (q, 0.025, 40.0) : 1.0; }

inline AnalogSection makeSection (int32_t kind, double freqHz, double q, double sampleRate) noexcept
{
    AnalogSection s;
    s.kind = kind;
    s.w0 = 2.0 * pi * freqHz / sampleRate;
    s.q = q;
    return s;
}

} // namespace torvelin::mix::eqdetail
