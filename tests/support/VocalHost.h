/*
 * Runs the harness in one mode and pushes a steady 220 Hz sine through it, block by block. Call
 * start before sing: it prepares the harness, sets the mode and gives the block its two channels
 * and length, without which sing writes no samples.
 */
#pragma once

#include "support/HostHarness.h"
#include "support/VoxSignals.h"

#include <cmath>

namespace torvelin::test
{

// A host in VOCAL CHAIN mode, feeding a sung A3.
struct VocalHost : HostHarness
{
    juce::AudioBuffer<float> block;
    double phase = 0.0;

    void start (double sr = 48000.0, int size = 512, int mode = 7)
    {
        prepare (sr, size);
        setParameter ("fxMode", (float) mode);
        block.setSize (2, size);
    }

    void sing (int blocks = 1, float amplitude = 0.3f)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const auto v = (float) (amplitude * std::sin (phase));
                // The phase outlives the call, so successive blocks and sing calls join without a
                // click.
                phase += 2.0 * voxPi * 220.0 / sampleRate;
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            process (block);
        }
    }

    TorvelinProcessor& p() { return *processor; }
    const torvelin::vox::VoxParams& chainParams() { return p().vocalChain.getParams(); }
    const torvelin::vox::VoxTuner& tuner() { return p().vocalChain.getTuner(); }
};

} // namespace torvelin::test
