#include "dsp/CubeFxEngine.h"
#include "dsp/PostFxEngine.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

// The engines skip the arithmetic of effects that are off and settled, of delay lines that have
// rung out and of the PRESSURE compressor's unheard output. Each test plays one engine with its
// shortcuts and one without (the full path on every sample, the reference) through the same
// scene: effects switched on and off, the intensity moving every chunk, across rates and chunk
// sizes. Bit-exact except where named.

namespace
{
    // Music-like input: noise under a slow swell, with a stretch of near silence.
    juce::AudioBuffer<float> sceneInput (double sr, double seconds)
    {
        auto b = torvelin::test::noiseBuffer (2, (int) (seconds * sr), 91, 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double t = i / sr;
                const double swell = 0.6 + 0.4 * std::sin (t * 1.7);
                b.setSample (ch, i, b.getSample (ch, i) * (float) (t > 1.0 && t < 1.3 ? 0.0 : swell));
            }
        return b;
    }

    struct Rendering
    {
        juce::AudioBuffer<float> out;
        int chunksWithSilentDelay = 0;
    };

    template <typename Engine, typename Setup>
    Rendering render (double sr, int chunk, const juce::AudioBuffer<float>& input, bool shortcuts, Setup&& setUp)
    {
        auto engine = std::make_unique<Engine>();
        engine->setShortcuts (shortcuts);
        engine->prepare (sr, chunk);

        Rendering r;
        r.out.makeCopyOf (input);
        torvelin::BlockTransport transport;
        transport.bpm = 124.0;
        transport.positionValid = true;

        int index = 0;
        for (int start = 0; start < r.out.getNumSamples(); start += chunk, ++index)
        {
            const int n = juce::jmin (chunk, r.out.getNumSamples() - start);
            setUp (*engine, start / sr, index);
            juce::AudioBuffer<float> view (r.out.getArrayOfWritePointers(), 2, start, n);
            engine->process (view, transport);
            transport.beatPosition += n / sr * transport.bpm / 60.0;
            if constexpr (std::is_same_v<Engine, torvelin::PostFxEngine>)
                r.chunksWithSilentDelay += engine->isDelaySilent() ? 1 : 0;
        }
        return r;
    }

    // The largest difference between the two renderings from `fromSample` on, and the reference's peak.
    std::pair<float, float> difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
    {
        float worst = 0.0f, peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
            {
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
                peak = std::max (peak, std::abs (b.getSample (ch, i)));
            }
        return { worst, peak };
    }

    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int to)
    {
        for (int i = 0; i < to; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return i;
        return -1;
    }

    struct Case
    {
        double sampleRate;
        int chunk;
    };

    std::string caseName (const testing::TestParamInfo<Case>& info)
    {
        return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string (info.param.chunk);
    }

    //==============================================================================
    // Post FX: every effect shut from the start, DELAY, TAPE and REVERB on for a second, then shut
    // long enough for the delay lines to ring out entirely, then on again.
    void postScene (torvelin::PostFxEngine& e, double t, int index)
    {
        torvelin::PostFxSettings s;
        const bool on = (t >= 2.0 && t < 3.0) || t >= 24.0;
        s.on[torvelin::postDelay] = on;
        s.on[torvelin::postTape] = on && t < 24.5;
        s.on[torvelin::postReverb] = on && t >= 24.0;
        s.on[torvelin::postSlice] = t >= 24.3 && t < 24.6;
        s.delayFeedback = 0.7f;
        e.setSettings (s);
        e.setIntensity (30.0f + 40.0f * (float) ((index * 7) % 11) / 10.0f);
    }

    class PostFxShortcuts : public testing::TestWithParam<Case> {};

    TEST_P (PostFxShortcuts, MatchTheFullPathBitForBit)
    {
        const auto [sr, chunk] = GetParam();
        const double seconds = chunk < 32 ? 4.0 : 26.0;
        const auto input = sceneInput (sr, seconds);

        const auto fast = render<torvelin::PostFxEngine> (sr, chunk, input, true, postScene);
        const auto full = render<torvelin::PostFxEngine> (sr, chunk, input, false, postScene);

        EXPECT_EQ (firstDifference (fast.out, full.out, input.getNumSamples()), -1);
        if (seconds > 20.0)
        {
            EXPECT_GT (fast.chunksWithSilentDelay, 0) << "the delay never rang out: the scene misses its shortcut";
        }
        EXPECT_EQ (full.chunksWithSilentDelay, 0);
    }

    // PITCH and VOX, which read the lines the shut engine keeps writing, coming on after a long
    // shut stretch (the delay silent from the start), off, and on again.
    void postPitchVoxScene (torvelin::PostFxEngine& e, double t, int index)
    {
        torvelin::PostFxSettings s;
        const bool on = (t >= 1.5 && t < 2.0) || t >= 2.6;
        s.on[torvelin::postPitch] = on;
        s.on[torvelin::postVox] = on && t < 2.8;
        s.pitchSemitones = 5.0f;
        e.setSettings (s);
        e.setIntensity (30.0f + 40.0f * (float) ((index * 7) % 11) / 10.0f);
    }

    TEST_P (PostFxShortcuts, PitchAndVoxAfterALongShutStretchMatchTheFullPath)
    {
        const auto [sr, chunk] = GetParam();
        const auto input = sceneInput (sr, 3.2);

        const auto fast = render<torvelin::PostFxEngine> (sr, chunk, input, true, postPitchVoxScene);
        const auto full = render<torvelin::PostFxEngine> (sr, chunk, input, false, postPitchVoxScene);

        EXPECT_EQ (firstDifference (fast.out, full.out, input.getNumSamples()), -1);
        EXPECT_GT (fast.chunksWithSilentDelay, 0);
    }

    INSTANTIATE_TEST_SUITE_P (RatesAndChunks, PostFxShortcuts,
                              testing::Values (Case { 44100.0, 1 }, Case { 48000.0, 32 }, Case { 48000.0, 37 }, Case { 44100.0, 64 },
                                               Case { 48000.0, 500 }, Case { 96000.0, 512 }, Case { 48000.0, 4096 }),
                              caseName);

    //==============================================================================
    // Cube FX: CRUSH, FOLD, CRYSTAL and DRIFT switched on and off, PRESSURE never. Bit-exact.
    void cubeSceneWithoutPressure (torvelin::CubeFxEngine& e, double t, int index)
    {
        auto s = e.getSettings();
        s.slots[torvelin::cubeCrush].on = t >= 1.5 && t < 2.2;
        s.slots[torvelin::cubeFold].on = t >= 1.8 && t < 2.5;
        s.slots[torvelin::cubeCrystal].on = t >= 3.0 && t < 3.4;
        s.slots[torvelin::cubeDrift].on = t >= 3.2 && t < 3.8;
        for (auto& slot : s.slots)
            slot.level = 70;
        if (std::memcmp (&s, &e.getSettings(), sizeof (s)) != 0)
            e.setSettings (s);
        e.setIntensity (30.0f + 40.0f * (float) ((index * 7) % 11) / 10.0f);
    }

    // PRESSURE switched on after its output went unheard for a while, then off and on again.
    void cubeSceneWithPressure (torvelin::CubeFxEngine& e, double t, int index)
    {
        cubeSceneWithoutPressure (e, t, index);
        auto s = e.getSettings();
        const bool on = (t >= 1.5 && t < 2.0) || t >= 3.5;
        if (s.slots[torvelin::cubePressure].on != on)
        {
            s.slots[torvelin::cubePressure].on = on;
            s.slots[torvelin::cubePressure].level = 60;
            e.setSettings (s);
        }
    }

    class CubeFxShortcuts : public testing::TestWithParam<Case> {};

    TEST_P (CubeFxShortcuts, MatchTheFullPathBitForBitWhilePressureStaysOff)
    {
        const auto [sr, chunk] = GetParam();
        const auto input = sceneInput (sr, chunk < 32 ? 2.5 : 4.5);

        const auto fast = render<torvelin::CubeFxEngine> (sr, chunk, input, true, cubeSceneWithoutPressure);
        const auto full = render<torvelin::CubeFxEngine> (sr, chunk, input, false, cubeSceneWithoutPressure);

        EXPECT_EQ (firstDifference (fast.out, full.out, input.getNumSamples()), -1);
    }

    // While PRESSURE is unheard its envelope follows a tanh accurate to 3e-7: once PRESSURE is back,
    // the output stays within -90 dB of the reference (before, it is exact).
    TEST_P (CubeFxShortcuts, StayWithinMinus90DecibelsOnceUnheardPressureComesBack)
    {
        const auto [sr, chunk] = GetParam();
        const auto input = sceneInput (sr, chunk < 32 ? 2.5 : 4.5);

        const auto fast = render<torvelin::CubeFxEngine> (sr, chunk, input, true, cubeSceneWithPressure);
        const auto full = render<torvelin::CubeFxEngine> (sr, chunk, input, false, cubeSceneWithPressure);

        const int pressureOn = (int) (1.5 * sr);
        EXPECT_EQ (firstDifference (fast.out, full.out, pressureOn), -1);
        const auto [worst, peak] = difference (fast.out, full.out, pressureOn, input.getNumSamples());
        EXPECT_GT (peak, 0.05f);
        EXPECT_LE (worst, peak * std::pow (10.0f, -90.0f / 20.0f)) << "worst " << worst << " of peak " << peak;
    }

    // Every input of the chunk's targets held for stretches of many chunks and moved one at a time
    // (intensity, mix, output level, A/B dry, the filter blend, a slot's level, a slot switched on):
    // a chunk whose inputs did not move takes the held targets, the others must see each move.
    void cubeSceneWithHeldInputs (torvelin::CubeFxEngine& e, double t, int)
    {
        auto s = e.getSettings();
        s.slots[torvelin::cubeCrush].on = t >= 0.3;
        s.slots[torvelin::cubeCrush].level = t < 2.4 ? 60 : 85;
        s.slots[torvelin::cubeFold].on = t >= 2.7;
        s.slots[torvelin::cubeFold].level = 40;
        s.filterBlend = t < 2.1 ? 0.0 : 40.0;
        if (std::memcmp (&s, &e.getSettings(), sizeof (s)) != 0)
            e.setSettings (s);
        e.setIntensity (t < 0.6 ? 40.0f : 75.0f);
        e.setMix (t < 0.9 ? 100.0f : 55.0f);
        e.setOutputDb (t < 1.2 ? 0.0f : -7.0f);
        e.setAbDry (t >= 1.6 && t < 1.9);
    }

    TEST_P (CubeFxShortcuts, HeldInputsMatchTheFullPathBitForBit)
    {
        const auto [sr, chunk] = GetParam();
        const auto input = sceneInput (sr, 3.0);

        const auto fast = render<torvelin::CubeFxEngine> (sr, chunk, input, true, cubeSceneWithHeldInputs);
        const auto full = render<torvelin::CubeFxEngine> (sr, chunk, input, false, cubeSceneWithHeldInputs);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (fast.out.getReadPointer (ch), full.out.getReadPointer (ch),
                                    sizeof (float) * (size_t) input.getNumSamples()), 0) << "channel " << ch;
    }

    INSTANTIATE_TEST_SUITE_P (RatesAndChunks, CubeFxShortcuts,
                              testing::Values (Case { 44100.0, 1 }, Case { 48000.0, 32 }, Case { 48000.0, 37 }, Case { 44100.0, 64 },
                                               Case { 48000.0, 500 }, Case { 96000.0, 512 }, Case { 48000.0, 4096 }),
                              caseName);

    //==============================================================================
    TEST (PressureCompressor, IsJucesCompressorSampleForSample)
    {
        for (double sr : { 44100.0, 96000.0 })
        {
            juce::dsp::Compressor<float> juceCompressor;
            juceCompressor.prepare ({ sr, 512, 2 });
            torvelin::PressureCompressor ours;
            ours.prepare (sr);
            for (auto* c : { &ours })
            {
                c->setAttack (2.0f);
                c->setRelease (90.0f);
            }
            juceCompressor.setAttack (2.0f);
            juceCompressor.setRelease (90.0f);

            const auto input = torvelin::test::noiseBuffer (2, 20000, 3, 1.5f);
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                if (i % 3000 == 0)
                {
                    const float ratio = 1.5f + (float) (i / 3000);
                    const float threshold = -8.0f - 4.0f * (float) (i / 3000);
                    juceCompressor.setRatio (ratio);
                    juceCompressor.setThreshold (threshold);
                    ours.setRatio (ratio);
                    ours.setThreshold (threshold);
                }
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float x = input.getSample (ch, i) * (float) (i % 7000) / 7000.0f;
                    ASSERT_EQ (ours.processSample (ch, x), juceCompressor.processSample (ch, x)) << "sample " << i;
                }
            }
        }
    }
}
