/*
 * Helpers that build a test signal, play it through a chain and reduce the stereo result to
 * something a test can check. A test makes a rig from a spec, passes a mono vector to its run and
 * compares the returned channels, often against a second rig. The rig keeps its chain between
 * runs, so filter, echo and level state carries over from one signal to the next.
 */
#pragma once

// Signals, specs and renders shared by the vocal chain's tests.

#include "dsp/FdnReverb.h"
#include "dsp/vox/VoxChain.h"
#include "presets/factory/FactoryPresets.h"
#include "support/AllocationGuard.h"
#include "support/VoxSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <memory>
#include <vector>

using namespace torvelin::vox;
using torvelin::test::AllocationGuard;
using torvelin::test::harmonicTone;
using torvelin::test::rms;
using torvelin::test::toneAmplitude;

namespace
{
    struct Stereo
    {
        std::vector<float> left, right;
    };

    // One chain, prepared and set to a spec (or a record), run over a whole signal in blocks.
    struct ChainRig
    {
        std::unique_ptr<VoxChain> chain = std::make_unique<VoxChain>();
        double sampleRate;
        int blockSize;

        ChainRig (const VoxParams& p, double sr = 48000.0, int block = 512, int version = 2)
            : sampleRate (sr), blockSize (block)
        {
            chain->prepare (sr, block, version);
            chain->setParams (p);
        }

        ChainRig (const char* spec, double sr = 48000.0, int block = 512, int version = 2)
            : ChainRig (parseSpec (spec), sr, block, version) {}

        // May be called repeatedly: each call continues where the last one stopped, so a tail can
        // be heard by running silence after a burst.
        Stereo run (const std::vector<float>& in, double tempo = 120.0, float intensityScale = 1.0f)
        {
            Stereo out { std::vector<float> (in.size()), std::vector<float> (in.size()) };
            for (size_t i = 0; i < in.size(); i += (size_t) blockSize)
            {
                // The last block may be short: 1000 samples in blocks of 64 give 15 full blocks
                // and one of 40.
                const int n = (int) std::min ((size_t) blockSize, in.size() - i);
                chain->process (in.data() + i, out.left.data() + i, out.right.data() + i, n, tempo, intensityScale);
            }
            return out;
        }
    };

    // Needs 0 <= at < length, as the write is unchecked.
    inline std::vector<float> impulse (int length, int at = 1000, float height = 0.5f)
    {
        std::vector<float> x ((size_t) length, 0.0f);
        x[(size_t) at] = height;
        return x;
    }

    // Adds without halving: equal channels come out doubled, while parts of opposite sign cancel.
    inline std::vector<float> sum (const Stereo& s)
    {
        std::vector<float> m (s.left.size());
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = s.left[i] + s.right[i];
        return m;
    }

    // Searches from up to but excluding to, by magnitude. On ties the earliest index wins, so an
    // all-zero range returns from.
    inline int loudestIndex (const std::vector<float>& x, int from, int to)
    {
        int best = from;
        for (int i = from; i < to; ++i)
            if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
                best = i;
        return best;
    }

    inline VoxParams noTune()
    {
        VoxParams p;
        p.tune = false;
        return p;
    }

    // Every stage at once, with echo feedback past unity.
    const char* const everythingSpec =
        "tune=1;key=3;scale=0;wob=5:40:0.1;hpf=80;c1=-30:8:1:50:6;c2=8;drive=6;gritmix=0.8;exc=2;"
        "eq=0:60:0,1:300:-6,1:3000:9,2:9000:12,1:16000:12;level=-10;hp2=150;lp2=9000;grit=4;dry=1;out=1.5;"
        "layers=12:0.6,-12:0.5,7:0.4;double=0.5;flange=0.4;micro=0.4;chorus=0.5;thick=0.4;"
        "slaps=30:0.5:1,0:0.4:0;e16=1.2:0.4;pp=0.25:1.5:0.5:0.3;tape=120:0.9:0.5;room=2:0.5;plate=3:0.5:300:12000;shimmer=0.8";
}
