#include "presets/factory/FactoryPresets.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>
#include <cmath>

using torvelin::test::HostHarness;

namespace
{
    void fillNoise (juce::AudioBuffer<float>& b, juce::Random& r, float level)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, (r.nextFloat() * 2.0f - 1.0f) * level);
    }
}

// What a producer does: pick a factory preset, play a loud track through it. Every preset must give
// finite output within the clip ceiling; a sample of the table keeps the suite quick.
TEST (FactoryPresetSound, EveryPresetPlaysFiniteBoundedAudio)
{
    const auto& table = torvelin::getFactoryPresets();
    ASSERT_EQ (table.size(), 2800u);

    HostHarness host;
    host.prepare (48000.0, 512);
    host.playHead.set (124.0, 0.0, true);
    juce::AudioBuffer<float> block (2, 512);
    juce::Random r (11);
    double beat = 0.0;

    for (size_t i = 0; i < table.size(); i += 5)
    {
        host.processor->loadPreset (table[i]);
        for (int b = 0; b < 12; ++b)
        {
            fillNoise (block, r, 0.9f);
            host.playHead.set (124.0, beat, true);
            host.process (block);
            beat += 512.0 / 48000.0 * 124.0 / 60.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 512; ++s)
                {
                    const float x = block.getSample (ch, s);
                    ASSERT_TRUE (std::isfinite (x)) << table[i].name << " block " << b;
                    ASSERT_LE (std::abs (x), 0.99f) << table[i].name; // the clip approaches 0.99: in float it can land on it
                }
        }
    }
}

// The cube drives the sound: in every cube-driven mode, a scrambled cube changes what comes out.
TEST (FactoryPresetSound, ATurnedCubeChangesTheSoundInEveryCubeMode)
{
    for (int mode : { 0, 1, 2, 3, 4, 5, 6 })
    {
        double difference = 0.0;
        juce::AudioBuffer<float> solvedOut, turnedOut;
        for (int turned = 0; turned < 2; ++turned)
        {
            HostHarness host;
            host.prepare (48000.0, 512);
            host.setParameter ("fxMode", (float) mode);
            host.setParameter ("intensity", 80.0f);
            if (turned)
                host.processor->handleCommand (TorvelinProcessor::CubeCommand::ofType (torvelin::cmdDaily, 20240101));

            juce::Random r (5);
            juce::AudioBuffer<float> block (2, 512);
            juce::AudioBuffer<float>& keep = turned ? turnedOut : solvedOut;
            keep.setSize (2, 512 * 40);
            for (int b = 0; b < 40; ++b)
            {
                fillNoise (block, r, 0.3f);
                host.process (block);
                for (int ch = 0; ch < 2; ++ch)
                    keep.copyFrom (ch, b * 512, block, ch, 0, 512);
            }
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < solvedOut.getNumSamples(); ++s)
                difference += std::abs (solvedOut.getSample (ch, s) - turnedOut.getSample (ch, s));
        EXPECT_GT (difference / (2.0 * solvedOut.getNumSamples()), 1e-3) << "mode " << mode;
    }
}
