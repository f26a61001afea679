#pragma once

// The float sine of many values at once, equal to the bit to the C library's sinf where the lanes
// run: on Linux with glibc, on a processor with AVX2 and FMA (where glibc itself picks its FMA
// sine), four values a step in double lanes, the library's algorithm and its roundings. Elsewhere
// (another C runtime, an older processor, or a library whose sine the lanes do not match, which
// is checked once at load time) every value goes through std::sin itself. Effects whose output
// runs into float filters near z = 1 use it where they would call std::sin on many floats, so a
// faster sine moves none of their bits.

namespace torvelin::lanesin
{

// out[i] = std::sin (in[i]) for i < n; in and out may be the same array (element for element).
void sinMany (const float* in, float* out, int n) noexcept;

// Whether sinMany runs the lanes here (else it calls the library for every value).
bool lanesInUse() noexcept;

} // namespace torvelin::lanesin
