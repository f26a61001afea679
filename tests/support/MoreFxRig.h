#pragma once

#include "dsp/MoreFxEngine.h"

#include <cmath>
#include <functional>
#include <vector>

namespace torvelin::test
{

// A host for one more-FX engine in the effect tests: renders whole signals through it in chunks,
// with the transport moving at the chunk's tempo, and keeps what went in and what came out.
struct MoreFxRig
{
    MoreFxEngine engine;
    double sampleRate;
    int blockSize;
    BlockTransport transport;
    MoreFxSettings settings; // applied on construction and by apply()

    std::vector<float> inL, inR;   // everything rendered so far
    std::vector<float> outL, outR;

    explicit MoreFxRig (double sr = 44100.0, int block = 512) : sampleRate (sr), blockSize (block)
    {
        engine.prepare (sr, block);
        engine.setIntensity (100.0f);
        transport.bpm = 120.0;
        transport.positionValid = true;
        transport.beatPosition = 0.0;
    }

    // Switches exactly one slot on at `level` on top of `s`.
    void only (int slot, int level = 100)
    {
        settings.slots[slot].on = level > 0;
        settings.slots[slot].level = level > 0 ? level : 1;
        apply();
    }

    void apply() { engine.setSettings (settings); }

    double samplesPerBeat() const { return sampleRate * 60.0 / juce::jmax (20.0, transport.bpm); }

    // Renders numSamples of the signal f(channel, absoluteSampleIndex); returns the index of the first one.
    size_t render (int numSamples, const std::function<float (int, size_t)>& f, int channels = 2)
    {
        const size_t first = inL.size();
        juce::AudioBuffer<float> b (channels, blockSize);
        while (numSamples > 0)
        {
            const int n = juce::jmin (numSamples, blockSize);
            b.setSize (channels, n, false, false, true);
            const size_t at = inL.size();
            for (int i = 0; i < n; ++i)
            {
                const float l = f (0, at + (size_t) i);
                const float r = channels > 1 ? f (1, at + (size_t) i) : l;
                b.setSample (0, i, l);
                if (channels > 1)
                    b.setSample (1, i, r);
                inL.push_back (l);
                inR.push_back (r);
            }

            engine.process (b, transport);
            transport.beatPosition += n * juce::jmax (20.0, transport.bpm) / (60.0 * sampleRate);

            for (int i = 0; i < n; ++i)
            {
                outL.push_back (b.getSample (0, i));
                outR.push_back (b.getSample (channels > 1 ? 1 : 0, i));
            }
            numSamples -= n;
        }
        return first;
    }

    size_t renderSilence (int numSamples) { return render (numSamples, [] (int, size_t) { return 0.0f; }); }

    // The input at a fractional sample index, linearly interpolated (as the engine's rings read).
    static float at (const std::vector<float>& v, double index)
    {
        const double base = std::floor (index);
        const auto i = (long) base;
        if (i < 0 || (size_t) i + 1 >= v.size())
            return 0.0f;
        const auto t = (float) (index - base);
        return t * v[(size_t) i + 1] + (1.0f - t) * v[(size_t) i];
    }
};

// Deterministic test signals.
inline float noiseSample (int channel, size_t n)
{
    // A small hash noise in -1 .. 1, different per channel.
    uint32_t x = (uint32_t) n * 2654435761u + (uint32_t) channel * 40503u + 12345u;
    x ^= x >> 13; x *= 0x5bd1e995u; x ^= x >> 15;
    return (float) (x & 0xffffff) / 8388608.0f - 1.0f;
}

inline float sineSample (double hz, double sampleRate, size_t n, float gain = 0.5f)
{
    return gain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) n / sampleRate);
}

inline double energy (const std::vector<float>& v, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to && i < v.size(); ++i)
        e += (double) v[i] * (double) v[i];
    return e;
}

inline double rms (const std::vector<float>& v, size_t from, size_t to)
{
    return to > from ? std::sqrt (energy (v, from, to) / (double) (to - from)) : 0.0;
}

// Power of the signal's component at hz over [from, to), normalised so a sine of amplitude A gives A^2 / 2.
inline double tonePower (const std::vector<float>& v, size_t from, size_t to, double hz, double sampleRate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to && i < v.size(); ++i)
    {
        re += (double) v[i] * std::cos (w * (double) i);
        im -= (double) v[i] * std::sin (w * (double) i);
    }
    const double n = (double) (to - from);
    return 2.0 * (re * re + im * im) / (n * n);
}

inline std::vector<float> difference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (a.size());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

} // namespace torvelin::test
