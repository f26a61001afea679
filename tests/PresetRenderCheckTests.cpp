#include "presets/factory/FactoryPresets.h"
#include "bench/HeaviestRack.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using torvelin::test::HostHarness;

// Renders factory presets to raw files for a before/after comparison of a change that is allowed to
// move the sound by an inaudible amount (scripts/render-diff prints the largest difference of two
// such folders in dBFS). Runs only when TORVELIN_RENDER_DIR names a folder; otherwise it skips.
//
// Each render: 3 s at 48 kHz in 512-sample blocks of noise under a slow swell at 124 BPM, played,
// as a float32 interleaved stereo file "<index>-<alone|rack>.f32". The rack case adds the mix rack
// at its heaviest in ZERO LATENCY (its FIR design would arrive from another thread at a time that
// differs between runs): 24 dynamic bands, VARI-MU, tape 60, drift 50 and transpose 7.

TEST (PresetRenderCheck, WritesFactoryPresetRendersWhenAFolderIsGiven)
{
    const char* dir = std::getenv ("TORVELIN_RENDER_DIR");
    if (dir == nullptr || *dir == 0)
        GTEST_SKIP() << "set TORVELIN_RENDER_DIR to write renders";

    const juce::File folder (juce::String::fromUTF8 (dir));
    ASSERT_TRUE (folder.createDirectory());

    const auto& table = torvelin::getFactoryPresets();
    std::vector<int> indices { 1811, 1772, 1762, 1478, 1791, 2780, 727, 560 };
    for (int i = 0; i < (int) table.size(); i += 97)
        indices.push_back (i);

    const int blockSize = 512;
    const int blocks = (int) (3.0 * 48000.0 / blockSize);
    for (const int index : indices)
        for (int rack = 0; rack < 2; ++rack)
        {
            HostHarness host;
            host.prepare (48000.0, blockSize);
            host.processor->loadPreset (table[(size_t) index]);
            if (rack)
                torvelin::bench::setHeaviestRack ([&] (const char* id, float v) { host.setParameter (id, v); }, false);

            juce::Random r (5);
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MemoryBlock out;
            double beat = 0.0;
            int64_t t = 0;
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < blockSize; ++i, ++t)
                {
                    const float swell = 0.6f + 0.4f * std::sin ((float) t * 0.00021f);
                    for (int ch = 0; ch < 2; ++ch)
                        block.setSample (ch, i, (r.nextFloat() - 0.5f) * 0.5f * swell);
                }
                host.playHead.set (124.0, beat, true);
                host.process (block);
                beat += blockSize / 48000.0 * 124.0 / 60.0;
                for (int i = 0; i < blockSize; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const float x = block.getSample (ch, i);
                        out.append (&x, sizeof x);
                    }
            }
            const auto name = juce::String (index) + (rack ? "-rack.f32" : "-alone.f32");
            ASSERT_TRUE (folder.getChildFile (name).replaceWithData (out.getData(), out.getSize()));
        }
}
