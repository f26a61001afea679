#include "dsp/SpectrumFifo.h"

namespace torvelin
{

void SpectrumFifo::push (const float* left, const float* right, int count) noexcept
{
    if (count <= 0)
        return;

    int index = writeIndex;
    for (int i = 0; i < count; ++i)
    {
        samples[(size_t) index] = (left[i] + right[i]) * 0.5f;
        index = (index + 1) & (size - 1);
    }
    writeIndex = index;
    sampleCount.fetch_add (count);
}

} // namespace torvelin
