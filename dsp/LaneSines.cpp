#include "dsp/LaneSines.h"
#include "dsp/mix/FastCurves.h"

#include <cstdint>
#include <cstring>

namespace torvelin::lanesines
{

namespace
{
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
    // Asked once at load time, so the audio thread never waits on a first-use guard. (No AVX on
    // Windows, whose compilers do not keep the stack aligned for AVX spills.)
    const bool processorHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();

    typedef double Doubles4 __attribute__ ((vector_size (32)));
    typedef int64_t Int64s4 __attribute__ ((vector_size (32)));

    // mix::curves::sinTurnsLanes four phases at a time: the same operations in the same order, so
    // the same bits; returns how many values it took (whole groups of four).
    __attribute__ ((target ("avx"))) int sinTurnsFours (const double* u, double* out, int n) noexcept
    {
        using namespace mix::curves::detail;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            Doubles4 x;
            std::memcpy (&x, u + i, sizeof x);
            Doubles4 r = x - ((x + roundMagic) - roundMagic); // [-0.5, 0.5], exact
            const Int64s4 bits = (Int64s4) r;
            const Int64s4 signBit = bits & (Int64s4 {} + INT64_MIN);
            const Doubles4 half = (Doubles4) ((Int64s4) (Doubles4 {} + 0.5) | signBit);
            const Doubles4 magnitude = (Doubles4) (bits & (Int64s4 {} + INT64_MAX));
            r = magnitude > 0.25 ? half - r : r;
            const Doubles4 t = r * twoPi;
            const Doubles4 t2 = t * t;
            Doubles4 p = s21 * t2 + s19;
            p = p * t2 + s17;
            p = p * t2 + s15;
            p = p * t2 + s13;
            p = p * t2 + s11;
            p = p * t2 + s9;
            p = p * t2 + s7;
            p = p * t2 + s5;
            p = p * t2 + s3;
            const Doubles4 y = t + p * t2 * t;
            std::memcpy (out + i, &y, sizeof y);
        }
        return i;
    }
#endif
} // namespace

void sinTurnsMany (const double* u, double* out, int n) noexcept
{
    int i = 0;
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
    if (processorHasAvx)
        i = sinTurnsFours (u, out, n);
#endif
    for (; i + 2 <= n; i += 2)
    {
        const auto pair = mix::curves::sinTurnsPair (u[i], u[i + 1]);
        out[i] = pair.a;
        out[i + 1] = pair.b;
    }
    if (i < n)
        out[i] = mix::curves::sinTurns (u[i]);
}

} // namespace torvelin::lanesines
