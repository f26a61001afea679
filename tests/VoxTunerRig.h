/*
 * A VoxTuner can be driven in two ways here: makeTuner gives one to feed sample by sample, while
 * TunerRig passes pitch, confidence and level straight to analyse, with a clock it advances
 * itself. Both are read back through the display rings, where displayCount counts the entries
 * written. At least one analysis must have been published before a reading means anything.
 */
#pragma once

// The vocal tuner's test helpers: a prepared tuner, its last displayed pitch, and a rig that sings chosen pitches into it.

#include "dsp/vox/NoteSegmentation.h"
#include "dsp/vox/PitchShifter.h"
#include "dsp/vox/RingBuffer.h"
#include "dsp/vox/VoxTuner.h"
#include "support/VoxSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace torvelin::vox;
using torvelin::test::harmonicTone;
using torvelin::test::measuredPitch;
using torvelin::test::midiToHz;
using torvelin::test::toneAmplitude;


namespace
{
    inline std::unique_ptr<VoxTuner> makeTuner (double sr, const VoxParams& p = {})
    {
        auto t = std::make_unique<VoxTuner>();
        t->prepare (sr);
        t->setParams (p);
        return t;
    }

    inline float lastDisplayPitch (const VoxTuner& t)
    {
        // The count is one past the newest entry: after 8 analyses the pitch is in entry 7, taken
        // modulo the ring size.
        return t.displayPitch[(t.displayCount.load() - 1) % VoxTuner::displaySize].load();
    }

    inline float lastDisplayOutput (const VoxTuner& t)
    {
        return t.displayOutput[(t.displayCount.load() - 1) % VoxTuner::displaySize].load();
    }
}



namespace
{
    struct TunerRig
    {
        std::unique_ptr<VoxTuner> tuner = std::make_unique<VoxTuner>();
        double time = 0.0;

        explicit TunerRig (VoxParams p = plain(), bool version2 = true)
        {
            tuner->prepare (44100.0);
            tuner->setPitchSync (version2);
            tuner->setParams (p);
        }

        // key -1, instant and full correction, no vibrato kept, no flex, no humanize.
        static VoxParams plain()
        {
            VoxParams p;
            p.key = -1;
            p.autoKey = false;
            p.amount = 1.0f;
            p.flex = 0.0f;
            p.vib = 0.0f;
            p.speed = 0.0f;
            p.human = 0.0f;
            return p;
        }

        // Seconds per 128 analysis samples, about 5.8 ms at a 22050 Hz analysis rate; sing and
        // pause step by 0.01 s instead.
        double hop() const { return 128.0 / tuner->getAnalysisRate(); }

        void sing (double midi, int analyses = 1, double confidence = 0.9)
        {
            for (int i = 0; i < analyses; ++i)
            {
                tuner->analyse (midiToHz (midi), confidence, 0.1f, time);
                time += 0.01;
            }
        }

        // The clock keeps running through the unvoiced analyses, so the next sing starts after a
        // real gap.
        void pause (int analyses = 1)
        {
            for (int i = 0; i < analyses; ++i)
            {
                tuner->analyse (0.0, 0.0, 0.0f, time);
                time += 0.01;
            }
        }

        float lastPitch() const { return lastDisplayPitch (*tuner); }
    };
}
