#pragma once

#include "dsp/mix/EqDesign.h"

#include <cstdint>

namespace torvelin::mix
{

// Every mix rack parameter as a plain record: read from the host parameters once per chunk and
// handed to the rack; the EQ graph reads the same record to draw its curve.
struct RackSettings
{
    bool rackOn = false;
    EqSettings eq;
    int32_t compType = 0;   // CompType
    float compAmt = 0.0f;
    float compSpeed = 50.0f;
    float compMix = 100.0f;
    float rackTape = 0.0f;
    float rackDrift = 0.0f;
    int32_t rackOrder = 0;  // index into rackOrders()
};

} // namespace torvelin::mix
