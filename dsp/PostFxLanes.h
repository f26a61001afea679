#pragma once

#include <cstring>

// The post FX engine's four-lane filter step, shared by the files whose sample loops run it (so it
// inlines into them).

namespace torvelin::postfxlanes
{

// Four floats in one SSE register (or four scalars elsewhere): every lane takes IirSection's
// scalar operations in its order, so each lane's output and states are the same to the bit.
typedef float Lanes __attribute__ ((vector_size (16)));

inline Lanes laneStep (float (&k)[5][4], float (&s1)[4], float (&s2)[4], Lanes x) noexcept
{
    Lanes k0, k1, k2, k3, k4, a, b;
    std::memcpy (&k0, k[0], sizeof k0);
    std::memcpy (&k1, k[1], sizeof k1);
    std::memcpy (&k2, k[2], sizeof k2);
    std::memcpy (&k3, k[3], sizeof k3);
    std::memcpy (&k4, k[4], sizeof k4);
    std::memcpy (&a, s1, sizeof a);
    std::memcpy (&b, s2, sizeof b);
    const Lanes y = k0 * x + a;
    a = k1 * x - k3 * y + b;
    b = k2 * x - k4 * y;
    std::memcpy (s1, &a, sizeof a);
    std::memcpy (s2, &b, sizeof b);
    return y;
}

} // namespace torvelin::postfxlanes
