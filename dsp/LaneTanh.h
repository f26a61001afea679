#pragma once

// The float tanh of many values at once, equal to the bit to the C library's tanhf on Linux
// (glibc's, the classic fdlibm tanhf and expm1f): the same algorithm, its branches taken lane by
// lane, four values a step in SSE2 or eight where the processor has AVX2. The effects whose
// output runs into float filters near z = 1 use it where they would call std::tanh on a float,
// so a faster tanh moves none of their bits (on Windows, whose C runtime has its own tanhf, the
// outputs become Linux's).

namespace torvelin::lanetanh
{

// out[i] = tanh (in[i]) for i < n; in and out may be the same array (element for element).
void tanhMany (const float* in, float* out, int n) noexcept;

// The lanes' form of one value (for checks, and where a single value is needed beside a batch).
float tanhOne (float x) noexcept;

} // namespace torvelin::lanetanh
