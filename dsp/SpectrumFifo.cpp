#include "dsp/SpectrumFifo.h"

#include <algorithm>

#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #include <immintrin.h>
 // Where the processor has AVX, eight samples a step. (Not on Windows, whose compilers do not keep
 // the stack aligned for spilled AVX registers.)
 #define TORVELIN_FIFO_AVX 1
#else
 #define TORVELIN_FIFO_AVX 0
#endif

namespace torvelin
{

namespace
{
#if TORVELIN_FIFO_AVX
    // Asked once at load time, so the audio thread never waits on a first-use guard.
    const bool processorHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();

    // The run's first whole eights, each lane the plain loop's (l + r) x 0.5; returns the samples done.
    __attribute__ ((target ("avx"))) int halfSumsAvx (float* to, const float* l, const float* r, int run) noexcept
    {
        const __m256 half = _mm256_set1_ps (0.5f);
        int i = 0;
        for (; i + 8 <= run; i += 8)
            _mm256_storeu_ps (to + i, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (l + i), _mm256_loadu_ps (r + i)), half));
        return i;
    }
#endif
}

void SpectrumFifo::push (const float* left, const float* right, int count) noexcept
{
    if (count <= 0)
        return;

    // In runs that end at the ring's end, each a plain loop the compiler vectorises.
    int index = writeIndex;
    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, size - index);
        float* to = samples.data() + index;
        const float* l = left + done;
        const float* r = right + done;
        int i = 0;
#if TORVELIN_FIFO_AVX
        if (processorHasAvx)
            i = halfSumsAvx (to, l, r, run);
#endif
        for (; i < run; ++i)
            to[i] = (l[i] + r[i]) * 0.5f;
        done += run;
        index = (index + run) & (size - 1);
    }
    writeIndex = index;
    sampleCount.fetch_add (count);
}

} // namespace torvelin
