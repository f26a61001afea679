#pragma once

// Renders channels through a mix rack (the product's or the reference one) in chunks, the settings
// given before every chunk and replaced by `moved` from the chunk that reaches sample `moveAt`.

#include "dsp/mix/RackSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

namespace torvelin::test
{
using RackChannels = std::vector<std::vector<float>>;

template <typename Rack>
RackChannels renderRackChunks (const RackChannels& in, double sampleRate, int chunk, torvelin::mix::RackSettings settings,
                               const torvelin::mix::RackSettings& moved, int moveAt)
{
    const int numChannels = (int) in.size();
    const int n = (int) in[0].size();
    RackChannels out = in;
    Rack rack;
    rack.prepare (sampleRate, chunk);
    rack.setNonRealtime (true);
    juce::AudioBuffer<float> block (numChannels, chunk);
    for (int start = 0; start < n; start += chunk)
    {
        if (start >= moveAt && start - chunk < moveAt)
            settings = moved;
        const int count = std::min (chunk, n - start);
        rack.setSettings (settings);
        for (int c = 0; c < numChannels; ++c)
            block.copyFrom (c, 0, out[(size_t) c].data() + start, count);
        rack.process (block, count, false);
        for (int c = 0; c < numChannels; ++c)
            std::copy (block.getReadPointer (c), block.getReadPointer (c) + count, out[(size_t) c].data() + start);
    }
    return out;
}
} // namespace torvelin::test
