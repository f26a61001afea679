#include "dsp/GrainShifter.h"
#include "support/ReferenceGrainShifter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

// Today's grain shifter against the shifter as it was before its coarse correlation search ran
// several lags side by side (kept in tests/support as torvelin::reference::GrainShifter): every
// output sample and every grain delay must be the same to the bit, over the rates a host uses,
// the whole span of shifts, mono and stereo, and a signal whose pitch and level move, so the
// search runs on tones, on noise, on a glide and on silence.

namespace
{
    // A gliding tone over noise, with a gap of silence and a loud stretch.
    float signalAt (int ch, int i, double sr, juce::Random& noise)
    {
        const double t = i / sr;
        if (t > 0.55 && t < 0.65)
            return 0.0f;
        const double hz = 180.0 * std::pow (2.0, 1.5 * std::sin (t * 2.1)) * (ch == 0 ? 1.0 : 1.013);
        const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * hz * t + 40.0 * t * t);
        const float level = t > 0.9 ? 1.6f : 0.4f;
        return level * (float) tone + 0.12f * (noise.nextFloat() - 0.5f);
    }
}

TEST (GrainShifterReference, EverySampleAndGrainDelayIsTheSameToTheBit)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (int semitones : { -24, -12, -7, -5, -1, 1, 3, 7, 12 })
            for (int channels : { 1, 2 })
            {
                torvelin::GrainShifter today;
                torvelin::reference::GrainShifter before;
                today.prepare (sr);
                before.prepare (sr);
                const double ratio = std::pow (2.0, semitones / 12.0);
                today.setRatio (ratio);
                before.setRatio (ratio);

                juce::Random noise (7);
                const int length = (int) (1.2 * sr);
                bool same = true;
                int firstDifference = -1;
                for (int i = 0; i < length && same; ++i)
                {
                    float a[2], b[2];
                    for (int ch = 0; ch < channels; ++ch)
                        a[ch] = b[ch] = signalAt (ch, i, sr, noise);

                    // The owner's pattern: lines only written for a while, then realigned.
                    if (i < (int) (0.05 * sr))
                    {
                        today.write (a, channels);
                        before.write (b, channels);
                        continue;
                    }
                    if (i == (int) (0.05 * sr))
                    {
                        today.realign();
                        before.realign();
                    }

                    today.process (a, channels);
                    before.process (b, channels);
                    for (int ch = 0; ch < channels; ++ch)
                        same = same && a[ch] == b[ch];
                    for (int k = 0; k < torvelin::GrainShifter::numTaps; ++k)
                        same = same && today.getDelay (k) == before.getDelay (k);
                    if (! same)
                        firstDifference = i;
                }
                EXPECT_TRUE (same) << sr << " Hz, " << semitones << " semitones, " << channels
                                   << " channels: first difference at sample " << firstDifference;
            }
}
