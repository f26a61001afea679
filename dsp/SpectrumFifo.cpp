#include "dsp/SpectrumFifo.h"

#include <algorithm>

namespace torvelin
{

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
        for (int i = 0; i < run; ++i)
            to[i] = (l[i] + r[i]) * 0.5f;
        done += run;
        index = (index + run) & (size - 1);
    }
    writeIndex = index;
    sampleCount.fetch_add (count);
}

} // namespace torvelin
