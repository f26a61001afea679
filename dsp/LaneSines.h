#pragma once

// Many sines of phases in turns at once, equal to the bit to mix::curves::sinTurns (its operations
// in its order): four lanes where the processor has AVX, else its SSE2 pairs. For oscillators whose
// phases are known ahead of the samples (TAPE's wow, flutter and drift).

namespace torvelin::lanesines
{

// out[i] = mix::curves::sinTurns (u[i]) for i < n; u and out may be the same array.
void sinTurnsMany (const double* u, double* out, int n) noexcept;

} // namespace torvelin::lanesines
