#include "dsp/LaneSines.h"
#include "dsp/mix/FastCurves.h"

namespace torvelin::lanesines
{

namespace
{
#if TORVELIN_CURVES_AVX
    // Asked once at load time, so the audio thread never waits on a first-use guard. (No AVX on
    // Windows, whose compilers do not keep the stack aligned for AVX spills.)
    const bool processorHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();

    // mix::curves::sinTurnsLanes four phases at a time (its four-lane form, the same operations,
    // so the same bits); returns how many values it took (whole groups of four).
    __attribute__ ((target ("avx"))) int sinTurnsFours (const double* u, double* out, int n) noexcept
    {
        int i = 0;
        for (; i + 4 <= n; i += 4)
            _mm256_storeu_pd (out + i, mix::curves::sinTurnsLanesAvx (_mm256_loadu_pd (u + i)));
        return i;
    }
#endif
} // namespace

void sinTurnsMany (const double* u, double* out, int n) noexcept
{
    int i = 0;
#if TORVELIN_CURVES_AVX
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
