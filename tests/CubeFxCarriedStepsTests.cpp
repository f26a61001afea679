#include "dsp/CubeFxEngine.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

// On the solved cube the cube FX split carries the idle low path's serial steps (the PRESSURE
// envelope, the crusher's hold counts, the CRYSTAL and DRIFT phases) in its own loop. Nothing of
// that is heard until a slot comes back, so each test plays one engine with the carried steps and
// one without through scenes that leave the solved cube and come back to it, and compares every
// output bit, including after PRESSURE, CRUSH, CRYSTAL and DRIFT wake on what the idle path kept.

namespace
{
    struct Case
    {
        double sampleRate;
        int chunk;
        int channels;
    };

    std::string caseName (const testing::TestParamInfo<Case>& info)
    {
        return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string (info.param.chunk)
               + (info.param.channels == 1 ? "_mono" : "_stereo");
    }

    // Noise under a slow swell, with a stretch of near silence and one of loud peaks.
    juce::AudioBuffer<float> sceneInput (int channels, double sr, double seconds)
    {
        auto b = torvelin::test::noiseBuffer (channels, (int) (seconds * sr), 57, 0.5f);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double t = i / sr;
                const double swell = (0.6 + 0.4 * std::sin (t * 1.7)) * (t > 2.6 && t < 2.8 ? 2.5 : 1.0);
                b.setSample (ch, i, b.getSample (ch, i) * (float) (t > 0.7 && t < 0.9 ? 1.0e-5 : swell));
            }
        return b;
    }

    // Solved (every slot off) most of the time; CRUSH, PRESSURE, CRYSTAL, DRIFT and STUTTER come
    // on and go off again, the split's blend moves once, and the intensity moves every chunk.
    void scene (torvelin::CubeFxEngine& e, double t, int index)
    {
        auto s = e.getSettings();
        s.slots[torvelin::cubeCrush].on = t >= 1.0 && t < 1.3;
        s.slots[torvelin::cubePressure].on = (t >= 1.6 && t < 1.9) || t >= 3.7;
        s.slots[torvelin::cubeCrystal].on = (t >= 2.2 && t < 2.5) || t >= 3.9;
        s.slots[torvelin::cubeDrift].on = (t >= 2.4 && t < 2.9) || t >= 4.0;
        s.slots[torvelin::cubeStutter].on = t >= 3.0 && t < 3.2;
        s.slots[torvelin::cubeCrush].on = s.slots[torvelin::cubeCrush].on || t >= 4.1;
        for (auto& slot : s.slots)
            slot.level = 65;
        s.filterBlend = t >= 2.0 ? 40.0 : 0.0;
        if (std::memcmp (&s, &e.getSettings(), sizeof (s)) != 0)
            e.setSettings (s);
        e.setIntensity (30.0f + 40.0f * (float) ((index * 7) % 11) / 10.0f);
    }

    juce::AudioBuffer<float> render (const Case& c, const juce::AudioBuffer<float>& input, bool carried)
    {
        auto engine = std::make_unique<torvelin::CubeFxEngine>();
        engine->setCarriedSteps (carried);
        engine->prepare (c.sampleRate, c.chunk);

        juce::AudioBuffer<float> out;
        out.makeCopyOf (input);
        torvelin::BlockTransport transport;
        transport.bpm = 128.0;
        transport.positionValid = true;

        int index = 0;
        for (int start = 0; start < out.getNumSamples(); start += c.chunk, ++index)
        {
            const int n = juce::jmin (c.chunk, out.getNumSamples() - start);
            scene (*engine, start / c.sampleRate, index);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
            engine->process (view, transport);
            transport.beatPosition += n / c.sampleRate * transport.bpm / 60.0;
        }
        return out;
    }

    class CubeFxCarriedSteps : public testing::TestWithParam<Case> {};

    TEST_P (CubeFxCarriedSteps, MatchTheStagesOwnLoopsBitForBit)
    {
        const auto c = GetParam();
        const auto input = sceneInput (c.channels, c.sampleRate, c.chunk < 32 ? 4.3 : 4.6);

        const auto carried = render (c, input, true);
        const auto own = render (c, input, false);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                uint32_t x, y;
                const float u = carried.getSample (ch, i), v = own.getSample (ch, i);
                std::memcpy (&x, &u, sizeof (x));
                std::memcpy (&y, &v, sizeof (y));
                ASSERT_EQ (x, y) << "channel " << ch << ", sample " << i << " (" << i / c.sampleRate << " s)";
            }
        // The scene is heard: PRESSURE's and the others' wake-ups give sound.
        EXPECT_GT (carried.getMagnitude (0, (int) (3.8 * c.sampleRate), (int) (0.4 * c.sampleRate)), 0.05f);
    }

    INSTANTIATE_TEST_SUITE_P (RatesChunksAndChannels, CubeFxCarriedSteps,
                              testing::Values (Case { 44100.0, 1, 2 }, Case { 48000.0, 7, 2 }, Case { 48000.0, 37, 2 },
                                               Case { 44100.0, 64, 2 }, Case { 48000.0, 500, 2 }, Case { 96000.0, 512, 2 },
                                               Case { 48000.0, 4096, 2 }, Case { 44100.0, 512, 1 }, Case { 96000.0, 37, 1 },
                                               Case { 48000.0, 4096, 1 }),
                              caseName);
}
