#pragma once

// The grain shifter's runs that tests/GrainShifterReferenceTests.cpp holds to their recording
// (tests/references/GrainShifterReference.bits): the rates a host uses, the whole span of shifts,
// mono and stereo, and a signal whose pitch and level move, so the search runs on tones, on noise,
// on a glide and on silence. `Shifter` is the shifter that runs them (the product in the tests).

#include "support/BitRecord.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <string>

namespace torvelin::test::grainshifter
{
    // A gliding tone over noise, with a gap of silence and a loud stretch.
    inline float signalAt (int ch, int i, double sr, juce::Random& noise)
    {
        const double t = i / sr;
        if (t > 0.55 && t < 0.65)
            return 0.0f;
        const double hz = 180.0 * std::pow (2.0, 1.5 * std::sin (t * 2.1)) * (ch == 0 ? 1.0 : 1.013);
        const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * hz * t + 40.0 * t * t);
        const float level = t > 0.9 ? 1.6f : 0.4f;
        return level * (float) tone + 0.12f * (noise.nextFloat() - 0.5f);
    }

    // visit (name, record): each run's output samples, then its grain delays, sample after sample.
    template <typename Shifter, typename Visit>
    void everyRun (Visit&& visit)
    {
        for (double sr : { 44100.0, 48000.0, 96000.0 })
            for (int semitones : { -24, -12, -7, -5, -1, 1, 3, 7, 12 })
                for (int channels : { 1, 2 })
                {
                    Shifter shifter;
                    shifter.prepare (sr);
                    shifter.setRatio (std::pow (2.0, semitones / 12.0));

                    juce::Random noise (7);
                    const int length = (int) (1.2 * sr);
                    BitRecord record;
                    for (int i = 0; i < length; ++i)
                    {
                        float a[2];
                        for (int ch = 0; ch < channels; ++ch)
                            a[ch] = signalAt (ch, i, sr, noise);

                        // The owner's pattern: lines only written for a while, then realigned.
                        if (i < (int) (0.05 * sr))
                        {
                            shifter.write (a, channels);
                            continue;
                        }
                        if (i == (int) (0.05 * sr))
                            shifter.realign();

                        shifter.process (a, channels);
                        record.add (a, (size_t) channels);
                        for (int k = 0; k < Shifter::numTaps; ++k)
                            record.add (shifter.getDelay (k));
                    }
                    visit (std::to_string ((int) sr) + " Hz, " + std::to_string (semitones) + " semitones, "
                               + std::to_string (channels) + " channels",
                           record);
                }
    }
} // namespace torvelin::test::grainshifter
