/*
 * Builds test signals and settings, and drives an equaliser or a whole rack over them block by
 * block. The generators return plain float vectors; runEq overwrites its signals in place, while
 * runRack leaves its input alone and returns a new vector. Both re-apply the settings before every
 * chunk. A test that depends on the worker's kernels calls waitForKernels first, then measures the
 * result with peakOf or argMax.
 */
#pragma once

// Signals, meters and settings shared by the mix rack's tests (band equaliser, rack stages, processor).

#include "dsp/mix/MixRack.h"
#include "processor/ParameterSet.h"
#include "support/AllocationGuard.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace torvelin::mix;
using torvelin::test::AllocationGuard;
using torvelin::test::HostHarness;

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double fs = 48000.0;
    constexpr int block = 512;

    using Signal = std::vector<float>;

    inline Signal sine (int n, double hz, float amplitude, double rate = fs)
    {
        Signal s ((size_t) n);
        // The phase is computed from the sample index in double precision, not accumulated, so
        // rounding error does not build up over long signals.
        for (int i = 0; i < n; ++i)
            s[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * hz * i / rate);
        return s;
    }

    inline Signal impulse (int n, int at)
    {
        Signal s ((size_t) n, 0.0f);
        // The index is unchecked, so at must lie in 0 to n - 1.
        s[(size_t) at] = 1.0f;
        return s;
    }

    inline Signal noise (int n, int seed, float amplitude = 0.25f)
    {
        // A fixed seed makes the sequence repeatable, so two calls with equal arguments give
        // identical signals.
        juce::Random r (seed);
        Signal s ((size_t) n);
        for (auto& x : s)
            x = (r.nextFloat() * 2.0f - 1.0f) * amplitude;
        return s;
    }

    inline float peakOf (const Signal& s, size_t from, size_t to)
    {
        float p = 0.0f;
        // The range is half-open and clipped to the signal's length; an empty range gives 0.
        for (size_t i = from; i < to && i < s.size(); ++i)
            p = std::max (p, std::abs (s[i]));
        return p;
    }

    inline size_t argMax (const Signal& s)
    {
        size_t best = 0;
        // The strict comparison keeps the earliest of equal peaks; an empty signal gives 0.
        for (size_t i = 1; i < s.size(); ++i)
            if (std::abs (s[i]) > std::abs (s[best]))
                best = i;
        return best;
    }

    inline EqBand bell (float hz, float gainDb, int stereo = 0)
    {
        EqBand b;
        b.on = true;
        b.type = (int32_t) BandType::bell;
        b.freqHz = hz;
        b.gainDb = gainDb;
        b.stereo = stereo;
        return b;
    }

    inline EqSettings eqOf (EqModel model, PhaseMode phase = PhaseMode::zeroLatency)
    {
        EqSettings s;
        s.model = (int32_t) model;
        s.phaseMode = (int32_t) phase;
        return s;
    }

    // Runs an equaliser over a stereo (or mono) signal in chunks, applying the settings before each
    // chunk as the rack does.
    inline void runEq (BandEq& eq, const EqSettings& s, Signal& left, Signal* right, int chunk = block)
    {
        // The chunk size must be positive, or start would never advance. A right signal must be at
        // least as long as the left, whose length alone sets the loop.
        for (size_t start = 0; start < left.size(); start += (size_t) chunk)
        {
            const int n = (int) std::min ((size_t) chunk, left.size() - start);
            eq.apply (s);
            float* channels[2] = { left.data() + start, right != nullptr ? right->data() + start : nullptr };
            eq.process (channels, right != nullptr ? 2 : 1, n);
        }
    }

    // Waits (processing silence, as a host would keep calling) until the worker's kernels are in use.
    inline bool waitForKernels (BandEq& eq, const EqSettings& s, int timeoutMs = 10000)
    {
        Signal l ((size_t) block, 0.0f), r ((size_t) block, 0.0f);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            eq.apply (s);
            float* channels[2] = { l.data(), r.data() };
            eq.process (channels, 2, block);
            // Both conditions are needed: kernels may be present while the crossfade is still
            // running, and output measured then would be a blend.
            if (eq.hasKernels() && eq.getCrossfadeRemaining() == 0)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    inline RackSettings rackOf (bool on)
    {
        RackSettings r;
        r.rackOn = on;
        return r;
    }

    struct StereoBuffer
    {
        juce::AudioBuffer<float> buffer;
        // JUCE leaves newly allocated samples uninitialised, hence the clear.
        explicit StereoBuffer (int channels = 2, int n = block) : buffer (channels, n) { buffer.clear(); }
    };

    // Runs a rack over a signal (copied to every channel) chunk by chunk; returns channel 0.
    inline Signal runRack (MixRack& rack, const RackSettings& s, const Signal& input, int channels = 2, bool abDry = false,
                    Signal* rightOut = nullptr)
    {
        Signal out (input.size());
        if (rightOut != nullptr)
            rightOut->resize (input.size());
        juce::AudioBuffer<float> b (channels, block);
        for (size_t start = 0; start < input.size(); start += block)
        {
            // The last chunk may be short: 1200 samples run as 512, 512 and 176.
            const int n = (int) std::min ((size_t) block, input.size() - start);
            // Channel 0 gets the input unchanged and the others get half of it, so a sample of 0.8
            // enters channel 1 as 0.4 and swapped channels show up.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    b.setSample (ch, i, input[start + (size_t) i] * (ch == 0 ? 1.0f : 0.5f));
            rack.setSettings (s);
            rack.process (b, n, abDry);
            for (int i = 0; i < n; ++i)
            {
                out[start + (size_t) i] = b.getSample (0, i);
                if (rightOut != nullptr && channels > 1)
                    (*rightOut)[start + (size_t) i] = b.getSample (1, i);
            }
        }
        return out;
    }
}
