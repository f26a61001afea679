#pragma once

#include "dsp/mix/EqDesign.h"

namespace torvelin::test
{

// A switched-on equaliser band of the given type, frequency, gain, Q and stereo mode.
inline mix::EqBand eqBand (mix::BandType type, float hz, float gainDb, float q, mix::StereoMode stereo = mix::StereoMode::stereo)
{
    mix::EqBand b;
    b.on = true;
    b.type = (int32_t) type;
    b.freqHz = hz;
    b.gainDb = gainDb;
    b.q = q;
    b.stereo = (int32_t) stereo;
    return b;
}

} // namespace torvelin::test
