#pragma once

#include "dsp/vox/VoxParams.h"
#include <juce_audio_basics/juce_audio_basics.h>

namespace torvelin::vox
{

// The vocal chain of FX mode 7. Until built it copies the mono input to both outputs.
class VoxChain
{
public:
    void prepare (double, int) {}
    void setEngineVersion (int v) noexcept { engineVersion = v; }
    void setParams (const VoxParams& p) { params = p; }
    void setTransport (double, double, bool) noexcept {}

    void process (const float* in, float* outL, float* outR, int numSamples, double, float) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            outL[i] = outR[i] = in[i];
    }

private:
    VoxParams params;
    int engineVersion = 2;
};

} // namespace torvelin::vox
