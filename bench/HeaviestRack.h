#pragma once

#include "processor/ParameterSet.h"

#include <cmath>

namespace torvelin::bench
{

// The mix rack at its heaviest, through a parameter setter `set (id, plainValue)`: 24 dynamic bands
// on the TUBE model, VARI-MU, tape 60, drift 50 and transpose 7, the equaliser in LINEAR PHASE at
// MAX resolution, or in ZERO LATENCY where a run must not wait for FIR kernels designed on another
// thread (a render compared bit for bit between two builds). Shared by the worst-case benchmark and
// the render check.
template <typename Set>
void setHeaviestRack (Set&& set, bool linearMax)
{
    set ("rackOn", 1.0f);
    set ("eqType", 1.0f);
    set ("eqPhase", linearMax ? 2.0f : 0.0f);
    if (linearMax)
        set ("eqRes", 3.0f);
    set ("compType", 4.0f);
    set ("rackTape", 60.0f);
    set ("rackDrift", 50.0f);
    set ("transpose", 7.0f);
    for (int band = 1; band <= 24; ++band)
    {
        auto member = [&] (int m, float v) { set (torvelin::bandParamId (band, m).toRawUTF8(), v); };
        member (0, 1.0f);
        member (1, band % 4 == 0 ? 2.0f : 0.0f); // high shelves among the bells
        member (2, 40.0f * std::pow (400.0f, (float) (band - 1) / 23.0f));
        member (3, band % 2 ? 3.0f : -2.5f);
        member (4, 1.2f);
        member (6, (float) (band % 5));
        member (7, 1.0f);
        member (8, -6.0f);
        member (9, -30.0f);
    }
}

} // namespace torvelin::bench
