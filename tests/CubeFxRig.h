/*
 * Feeds signals through one engine in place and supplies reference values to compare the result
 * with. Rig::run cuts a Stereo into chunks, gives each a beat position worked out from the
 * engine's own write position, and overwrites the signal with the output, so a test that still
 * needs the input keeps a copy. As the write position carries over, successive run and silence
 * calls continue one stream. fourBandSum uses nothing of the engine, which is what lets it serve
 * as a reference.
 */
#pragma once

// The cube effects' test rig: signals, a host that drives one engine in chunks on a running beat, and an independent model of the band split.

#include "dsp/CubeFxEngine.h"
#include "processor/CubeModel.h"
#include "processor/SoundMapper.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

using torvelin::BlockTransport;
using torvelin::CubeFxEngine;
using torvelin::CubeFxSettings;
using torvelin::CubeVoice;

namespace
{
    using Signal = std::vector<float>;

    // Both channels must have equal length: size() looks at left alone, and Rig::run reads right
    // by it.
    struct Stereo
    {
        Signal left, right;
        size_t size() const { return left.size(); }
    };

    // One generator serves both channels in turn, so they differ, yet the same seed repeats the
    // signal exactly. Samples lie between -amplitude and amplitude.
    inline Stereo noise (size_t n, float amplitude, int seed)
    {
        juce::Random r (seed);
        Stereo s { Signal (n), Signal (n) };
        for (size_t i = 0; i < n; ++i)
        {
            s.left[i] = (r.nextFloat() * 2.0f - 1.0f) * amplitude;
            s.right[i] = (r.nextFloat() * 2.0f - 1.0f) * amplitude;
        }
        return s;
    }

    inline CubeFxSettings allOn (int level = 100)
    {
        CubeFxSettings s;
        for (auto& slot : s.slots) { slot.on = true; slot.level = level; }
        return s;
    }

    inline CubeFxSettings only (int slot, int level = 100)
    {
        CubeFxSettings s;
        s.slots[slot].on = true;
        s.slots[slot].level = level;
        return s;
    }

    // Drives one engine the way the processor does: fixed chunks with a running beat position.
    struct Rig
    {
        CubeFxEngine engine;
        double sampleRate = 48000.0;
        int block = 512;
        double bpm = 120.0;
        bool positionValid = true;
        juce::AudioBuffer<float> chunk;
        // Called after every chunk with the chunk's start; lets a test look at the engine's state.
        std::function<void (int64_t)> afterChunk;

        explicit Rig (double sr = 48000.0, int blockSize = 512, const CubeFxSettings& s = {}, float intensity = 35.0f)
            : sampleRate (sr), block (blockSize)
        {
            engine.setSettings (s);
            engine.setIntensity (intensity);
            engine.prepare (sr, blockSize);
            engine.setSettings (s);
            // Room for a full block is set up here, so the setSize calls in run, which keep
            // existing storage where it suffices, need no allocation.
            chunk.setSize (2, blockSize);
        }

        BlockTransport transportAt (int64_t position) const
        {
            BlockTransport t;
            t.bpm = bpm;
            t.positionValid = positionValid;
            // Position over samples per beat: at 48000 Hz and 120 bpm a beat is 24000 samples, so
            // position 6000 gives 0.25, one sixteenth.
            t.beatPosition = (double) position / (sampleRate * 60.0 / bpm);
            return t;
        }

        // Processes the input in place (stereo), chunk by chunk.
        void run (Stereo& s)
        {
            juce::ScopedNoDenormals noDenormals;
            for (size_t start = 0; start < s.size(); start += (size_t) block)
            {
                const int n = (int) std::min ((size_t) block, s.size() - start);
                chunk.setSize (2, n, false, false, true);
                chunk.copyFrom (0, 0, s.left.data() + start, n);
                chunk.copyFrom (1, 0, s.right.data() + start, n);
                // Read before process moves it on: the beat position and afterChunk both need the
                // chunk's start.
                const int64_t w = engine.getWritePosition();
                engine.process (chunk, transportAt (w));
                std::copy (chunk.getReadPointer (0), chunk.getReadPointer (0) + n, s.left.begin() + (long) start);
                std::copy (chunk.getReadPointer (1), chunk.getReadPointer (1) + n, s.right.begin() + (long) start);
                if (afterChunk)
                    afterChunk (w);
            }
        }

        Stereo silence (size_t n) { Stereo s { Signal (n, 0.0f), Signal (n, 0.0f) }; run (s); return s; }
    };

    inline bool allFinite (const Stereo& s)
    {
        for (size_t i = 0; i < s.size(); ++i)
            if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
                return false;
        return true;
    }

    // The range is cut to the shorter signal, and an empty one gives 0. A NaN difference loses the
    // comparison with d and leaves no trace, so finiteness needs its own check with allFinite.
    inline float maxDifference (const Stereo& a, const Stereo& b, size_t from = 0, size_t to = SIZE_MAX)
    {
        float d = 0.0f;
        for (size_t i = from; i < std::min ({ to, a.size(), b.size() }); ++i)
            d = std::max ({ d, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]) });
        return d;
    }

    // Independent double-precision model of the four-band split at its default frequencies.
    struct Biquad
    {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;

        // Second-order Butterworth by the bilinear transform, the tangent placing the cutoff at f,
        // which must lie between 0 and sr / 2. At f = sr / 4, g is 1, h about 0.293, a1 0 and a2
        // about 0.172.
        static Biquad lowPass (double f, double sr)
        {
            const double g = 1.0 / std::tan (juce::MathConstants<double>::pi * f / sr), r = std::sqrt (2.0);
            const double h = 1.0 / (r * g + 1.0 + g * g);
            return { h, 2 * h, h, 2 * h * (1 - g * g), (1 - r * g + g * g) * h };
        }
        // Here g is the tangent itself, not its inverse as in lowPass. The b terms sum to 0, so a
        // constant input dies away.
        static Biquad highPass (double f, double sr)
        {
            const double g = std::tan (juce::MathConstants<double>::pi * f / sr), r = std::sqrt (2.0);
            const double h = 1.0 / (r * g + 1.0 + g * g);
            return { h, -2 * h, h, 2 * h * (g * g - 1), (1 - r * g + g * g) * h };
        }
        double operator() (double x)
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            return y;
        }
    };

    // Each filter runs twice in series, which gives fourth-order slopes and half amplitude at the
    // cutoff. Every cascade has its own state, so the order of the four sums is free.
    inline Signal fourBandSum (const Signal& x, double sr, double split, double upper, double lowest)
    {
        auto twice = [] (Biquad b) { return std::vector<Biquad> { b, b }; };
        auto low = twice (Biquad::lowPass (split, sr));
        auto lowHp = twice (Biquad::highPass (lowest, sr));
        auto mid = twice (Biquad::highPass (split, sr));
        auto midLp = twice (Biquad::lowPass (upper, sr));
        auto sub = twice (Biquad::lowPass (lowest, sr));
        auto high = twice (Biquad::highPass (upper, sr));
        // The cascade comes by reference so that each filter's memory lasts from one sample to the
        // next.
        auto chain = [] (std::vector<Biquad>& c, double v) { for (auto& b : c) v = b (v); return v; };

        Signal y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double v = x[i];
            y[i] = (float) (chain (lowHp, chain (low, v)) + chain (midLp, chain (mid, v)) + chain (sub, v) + chain (high, v));
        }
        return y;
    }
}
