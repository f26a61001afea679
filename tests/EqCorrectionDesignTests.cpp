// The FIR modes' dynamic corrections skip what a block does not need: a band whose detector
// envelope lies inside the hold around its last design takes no logarithm (both holds of a design
// worked out side by side), and a band's plan keeps what its settings fix from one redesign to the
// next. None of it may change a bit: every band's move worked out at every block and every plan
// made in full must give the same output, whatever the settings do between redesigns.

#include "dsp/mix/BandEqualiser.h"

#include "support/EqBands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace torvelin::mix;
using torvelin::test::eqBand;

namespace
{
    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

    EqBand dynamicBand (BandType type, float hz, float q, StereoMode stereo, float rangeDb, float thresholdDb)
    {
        auto b = eqBand (type, hz, 0.0f, q, stereo);
        b.dynamic = true;
        b.rangeDb = rangeDb;
        b.thresholdDb = thresholdDb;
        return b;
    }

    // Every dynamic type, cuts and boosts, some bands near Nyquist (where the design searches its
    // warp), every stereo mode, and a static band beside them.
    EqSettings baseSettings (PhaseMode mode)
    {
        EqSettings s;
        s.model = (int32_t) EqModel::clean;
        s.phaseMode = (int32_t) mode;
        s.linearResolution = 0;
        s.dynAttackMs = 1.0f;   // fast enough that bands catch up between the control points
        s.dynReleaseMs = 60.0f;
        s.bands[0] = dynamicBand (BandType::bell, 120.0f, 1.0f, StereoMode::stereo, -6.0f, -32.0f);
        s.bands[1] = dynamicBand (BandType::lowShelf, 300.0f, 0.8f, StereoMode::mid, 5.0f, -40.0f);
        s.bands[2] = dynamicBand (BandType::highShelf, 6000.0f, 1.0f, StereoMode::side, -8.0f, -45.0f);
        s.bands[3] = dynamicBand (BandType::tilt, 1500.0f, 1.0f, StereoMode::left, 4.0f, -35.0f);
        s.bands[4] = dynamicBand (BandType::bell, 9000.0f, 2.0f, StereoMode::right, -9.0f, -50.0f);
        s.bands[5] = dynamicBand (BandType::bell, 15000.0f, 0.7f, StereoMode::stereo, 6.0f, -48.0f);
        s.bands[6] = dynamicBand (BandType::bell, 2500.0f, 4.0f, StereoMode::stereo, -12.0f, -38.0f);
        s.bands[7] = eqBand (BandType::bell, 800.0f, 2.0f, 1.0f);
        return s;
    }

    // The settings from the given change on: 1 moves a frequency and a Q, 2 changes a type, 3
    // switches a band off (and moves a threshold and a range), 4 switches it on again, 5 takes a
    // band out of the dynamic ones, 6 brings it back.
    EqSettings settingsAt (PhaseMode mode, size_t change)
    {
        auto s = baseSettings (mode);
        if (change >= 1)
        {
            s.bands[0].freqHz = 180.0f;
            s.bands[4].q = 3.0f;
            s.bands[5].freqHz = 13000.0f;
        }
        if (change >= 2)
            s.bands[6].type = (int32_t) BandType::highShelf;
        if (change == 3)
        {
            s.bands[2].on = false;
            s.bands[0].thresholdDb = -26.0f;
            s.bands[3].rangeDb = -5.0f;
        }
        if (change == 5)
            s.bands[1].dynamic = false;
        return s;
    }

    struct Render
    {
        std::vector<float> left, right;
    };

    // A swelling programme with loud and quiet stretches, so every band moves up and down, fast
    // and slowly. At `prepareAt` the equaliser is prepared again at the second rate.
    Render render (PhaseMode mode, double rate, double secondRate, int chunk, bool shortcuts,
                   const std::vector<int>& changes, int length, int prepareAt)
    {
        BandEq eq;
        eq.setOffline (true);
        eq.prepare (rate, chunk);
        eq.setDesignShortcuts (shortcuts);

        Render out { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
        juce::Random r (11);
        for (int i = 0; i < length; ++i)
        {
            const double t = (double) i / rate;
            const float swell = (float) (0.02 + 0.5 * std::pow (0.5 + 0.5 * std::sin (t * 9.0), 3.0)
                                         * (std::fmod (t, 0.37) < 0.05 ? 1.5 : 1.0));
            out.left[(size_t) i] = (r.nextFloat() - 0.5f) * swell + 0.2f * swell * (float) std::sin (0.07 * i);
            out.right[(size_t) i] = (r.nextFloat() - 0.5f) * swell * 0.7f + 0.1f * (float) std::sin (0.9 * i);
        }

        size_t next = 0;
        for (int start = 0; start < length; start += chunk)
        {
            if (prepareAt >= 0 && start >= prepareAt && start - chunk < prepareAt)
                eq.prepare (secondRate, chunk);
            while (next < changes.size() && changes[next] <= start)
                ++next;
            eq.apply (settingsAt (mode, next));
            const int n = std::min (chunk, length - start);
            float* ptrs[2] = { out.left.data() + start, out.right.data() + start };
            eq.process (ptrs, 2, n);
        }
        return out;
    }

    void expectSameBits (const Render& a, const Render& b)
    {
        ASSERT_EQ (a.left.size(), b.left.size());
        for (size_t i = 0; i < a.left.size(); ++i)
            if (! sameBits (a.left[i], b.left[i]) || ! sameBits (a.right[i], b.right[i]))
            {
                ADD_FAILURE() << "first difference at sample " << i << ": " << a.left[i] << " / " << b.left[i]
                              << ", " << a.right[i] << " / " << b.right[i];
                return;
            }
    }
}

// Both holds worked out side by side are moveHold's for each step, to the bit, over thresholds,
// ranges (cuts and boosts, small and large), designs across the whole range and past it, and the
// settings that make a hold empty.
TEST (EqCorrectionDesign, BothHoldsAtOnceAreEachStepsOwn)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float thresholds[] = { -80.0f, -45.5f, -30.0f, -12.25f, 0.0f, 6.0f, -119.0f, inf, nan };
    const float ranges[] = { -24.0f, -6.0f, -0.5f, -0.05f, 0.0f, 0.03f, 0.5f, 3.0f, 12.0f, 24.0f, -inf, nan };
    int holds = 0;
    for (const float threshold : thresholds)
        for (const float range : ranges)
            for (int d = -4; d <= 500; ++d)
            {
                double designed = d * 0.0501;
                if (d == -4) designed = std::numeric_limits<double>::quiet_NaN();
                if (d == -3) designed = (double) range;
                if (d == -2) designed = -(double) range;
                if (d == -1) designed = 0.1;
                for (const double steps : { 0.0, 1.0 })
                {
                    const double stepA = steps == 0.0 ? BandEq::redesignStepDb : 0.1, stepB = steps == 0.0 ? 0.1 : 0.5;
                    float lowA, highA, lowB, highB, a0, a1, b0, b1;
                    BandEq::moveHolds (threshold, range, designed, stepA, lowA, highA, stepB, lowB, highB);
                    BandEq::moveHold (threshold, range, designed, a0, a1, stepA);
                    BandEq::moveHold (threshold, range, designed, b0, b1, stepB);
                    ASSERT_TRUE (sameBits (lowA, a0) && sameBits (highA, a1) && sameBits (lowB, b0) && sameBits (highB, b1))
                        << "threshold " << threshold << ", range " << range << ", design " << designed << ": (" << lowA << ", "
                        << highA << ") / (" << a0 << ", " << a1 << "), (" << lowB << ", " << highB << ") / (" << b0 << ", " << b1 << ")";
                    holds += a0 < a1;
                }
            }
    EXPECT_GT (holds, 10000); // most of the cases above have a hold to compare
}

// The FIR modes with every shortcut of the corrections against every move worked out at every
// block and every plan in full: frequency, Q, type, threshold and range changes between
// redesigns, a band switched off and on, a band leaving the dynamic ones and coming back, and
// the equaliser prepared again at another rate part way, at several chunk sizes.
TEST (EqCorrectionDesign, ShortcutsGiveTheBitsOfEveryBlockWorkedOutInFull)
{
    struct Case
    {
        PhaseMode mode;
        double rate, secondRate;
        int chunk;
    };
    const Case cases[] = {
        { PhaseMode::linearPhase, 48000.0, 96000.0, 512 }, { PhaseMode::naturalPhase, 44100.0, 48000.0, 37 },
        { PhaseMode::linearPhase, 96000.0, 44100.0, 1 },   { PhaseMode::naturalPhase, 48000.0, 44100.0, 4096 },
        { PhaseMode::linearPhase, 44100.0, 48000.0, 64 },  { PhaseMode::naturalPhase, 96000.0, 96000.0, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string ((int) c.mode) + ", " + std::to_string ((int) c.rate) + " then "
                      + std::to_string ((int) c.secondRate) + " Hz, chunk " + std::to_string (c.chunk));
        const int length = c.chunk == 1 ? 40000 : 90000;
        const int step = length / 9;
        const std::vector<int> changes { step, 2 * step + 5, 3 * step + 700, 4 * step + 33, 5 * step + 1, 6 * step + 301 };
        const int prepareAt = 7 * step + 123;
        expectSameBits (render (c.mode, c.rate, c.secondRate, c.chunk, true, changes, length, prepareAt),
                        render (c.mode, c.rate, c.secondRate, c.chunk, false, changes, length, prepareAt));
    }
}
