#include "dsp/TransposeShifter.h"
#include "support/MoreFxRig.h"
#include "support/PitchMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using torvelin::MoreFxEngine;
using torvelin::test::constant;
using torvelin::test::MoreFxRig;
using torvelin::test::noiseSample;
using torvelin::test::rms;
using torvelin::test::sine;
using torvelin::test::sineSample;
using torvelin::test::tonePower;

namespace
{
    constexpr double sr = 44100.0;
    constexpr double spb = 22050.0; // 120 BPM
    constexpr double pi = juce::MathConstants<double>::pi;

    // The sample of the rig's output at beat position `beat`, for a rig whose transport began at `startBeat`.
    size_t sampleAt (double beat, double startBeat) { return (size_t) std::llround ((beat - startBeat) * spb); }

    // A shifter run on its own over the whole input, as the engine's voice would be.
    std::vector<float> shifted (const std::vector<float>& inL, const std::vector<float>& inR, int semitones, int channel)
    {
        torvelin::TransposeShifter shifter;
        shifter.prepare (sr);
        juce::AudioBuffer<float> b (2, (int) inL.size());
        for (int i = 0; i < (int) inL.size(); ++i)
        {
            b.setSample (0, i, inL[(size_t) i]);
            b.setSample (1, i, inR[(size_t) i]);
        }
        // The engine hands its shifters chunks of its block size; the shifter does not depend on them.
        for (int at = 0; at < b.getNumSamples(); at += 512)
        {
            const int n = juce::jmin (512, b.getNumSamples() - at);
            juce::AudioBuffer<float> chunk (b.getArrayOfWritePointers(), 2, at, n);
            shifter.process (chunk, n, semitones);
        }
        std::vector<float> out ((size_t) b.getNumSamples());
        for (int i = 0; i < b.getNumSamples(); ++i)
            out[(size_t) i] = b.getSample (channel, i);
        return out;
    }
}

//==================================================================================================
// HARMONY

TEST (MoreFxHarmony, VoicesFollowTheTypeAndTheKey)
{
    struct Case { int type; int key; int voices; int first; int second; };
    const Case cases[] = {
        { 0, 0, 2, 4, 7 },    // C major: a major third and a fifth
        { 0, 21, 2, 3, 7 },   // A minor
        { 0, -1, 2, 3, 7 },   // no key: minor third
        { 1, 5, 2, 7, 12 },
        { 2, 5, 1, 12, 0 },
        { 3, 13, 2, -12, 7 },
        { 4, 11, 1, 4, 0 },
        { 4, 12, 1, 3, 0 },
        { 8, 2, 1, 4, 0 },    // any other type: a lone third
    };
    for (const auto& c : cases)
    {
        MoreFxRig rig;
        rig.engine.setDetectedKey (c.key);
        rig.settings.harmonyVoices = c.type;
        rig.only (torvelin::moreHarmony);
        rig.render (64, noiseSample);
        ASSERT_EQ (rig.engine.getHarmonyVoiceCount(), c.voices) << c.type << " key " << c.key;
        EXPECT_EQ (rig.engine.getHarmonyInterval (0), c.first) << c.type << " key " << c.key;
        if (c.voices == 2)
        {
            EXPECT_EQ (rig.engine.getHarmonyInterval (1), c.second) << c.type << " key " << c.key;
        }
    }

    MoreFxRig off;
    off.render (64, noiseSample);
    EXPECT_EQ (off.engine.getHarmonyVoiceCount(), 0);
}

TEST (MoreFxHarmony, VoicesAreAddedWithTheirSpreadAndGain)
{
    struct Case { int type; int key; float spread; };
    for (const auto& c : { Case { 2, 0, 0.0f }, Case { 0, 0, 1.0f }, Case { 3, 21, 0.5f } })
    {
        MoreFxRig rig;
        rig.engine.setDetectedKey (c.key);
        rig.settings.harmonyVoices = c.type;
        rig.settings.harmonySpread = c.spread;
        rig.only (torvelin::moreHarmony);
        rig.render (8192, noiseSample);

        const int voices = rig.engine.getHarmonyVoiceCount();
        const int i0 = rig.engine.getHarmonyInterval (0), i1 = rig.engine.getHarmonyInterval (1);
        const auto v0L = shifted (rig.inL, rig.inR, i0, 0), v0R = shifted (rig.inL, rig.inR, i0, 1);
        const auto v1L = shifted (rig.inL, rig.inR, i1, 0), v1R = shifted (rig.inL, rig.inR, i1, 1);

        // Full amount after the ramp: g = 0.75.
        const float M = 0.6f * c.spread, g = 0.75f;
        for (size_t t = 1400; t < rig.inL.size(); ++t)
        {
            float addL, addR;
            if (voices == 2)
            {
                addL = ((1.0f - M) * v1L[t] + (1.0f + M) * v0L[t]) * 0.5f * g;
                addR = ((1.0f - M) * v0R[t] + (1.0f + M) * v1R[t]) * 0.5f * g;
            }
            else
            {
                addL = (1.0f + M) * v0L[t] * 0.5f * g * 1.4f; // 0.525 of the voice at spread 0
                addR = (1.0f - M) * v0R[t] * 0.5f * g * 1.4f;
            }
            ASSERT_NEAR (rig.outL[t] - rig.inL[t], addL, 1e-5f) << c.type << " at " << t;
            ASSERT_NEAR (rig.outR[t] - rig.inR[t], addR, 1e-5f) << c.type << " at " << t;
        }
    }
}

TEST (MoreFxHarmony, AnOctaveUpVoiceSoundsAnOctaveUp)
{
    MoreFxRig rig;
    rig.settings.harmonyVoices = 2;
    rig.settings.harmonySpread = 0.0f;
    rig.only (torvelin::moreHarmony);
    const size_t start = rig.render ((int) sr, sine (300.0, 0.4f)) + 8192;
    const auto added = torvelin::test::difference (rig.outL, rig.inL);

    auto band = [&] (double hz)
    {
        double p = 0.0;
        for (int k = -20; k <= 20; ++k)
            p += tonePower (added, start, added.size(), hz + k, sr);
        return p;
    };
    EXPECT_GT (band (600.0), 1000.0 * band (300.0));
    EXPECT_GT (band (600.0), 1000.0 * band (450.0));
}

// Each voice sits on its key's note, whatever the note it harmonises (the aligned shifter has no
// hand-over slip): every type over a note of the key, for a major and a minor key.
TEST (MoreFxHarmony, VoicesSitOnTheirKeysNotes)
{
    struct Case { int key; double rootMidi; };
    const Case keys[] = { { 0, 60.0 }, { 0, 55.0 }, { 21, 57.0 }, { 7, 43.0 }, { 0, 72.0 } };

    torvelin::test::ToneMeter meter (15);
    for (const auto& key : keys)
    {
        for (int type = 0; type <= 4; ++type)
        {
            MoreFxRig rig;
            rig.engine.setDetectedKey (key.key);
            rig.settings.harmonyVoices = type;
            rig.settings.harmonySpread = 0.0f;
            rig.only (torvelin::moreHarmony);
            const double hz = MoreFxEngine::midiNoteToHz (key.rootMidi);
            const size_t start = rig.render ((int) (0.15 * sr) + meter.getSize(), sine (hz, 0.4f)) + (size_t) (0.15 * sr);
            const auto added = torvelin::test::difference (rig.outL, rig.inL);
            meter.spectrum (added.data() + start);

            for (int v = 0; v < rig.engine.getHarmonyVoiceCount(); ++v)
            {
                const double target = MoreFxEngine::midiNoteToHz (key.rootMidi + rig.engine.getHarmonyInterval (v));
                const double got = meter.peakHz (sr, target * 0.97, target * 1.03);
                EXPECT_NEAR (torvelin::test::centsBetween (got, target), 0.0, 5.0)
                    << "key " << key.key << " note " << key.rootMidi << " type " << type << " voice " << v;
            }
        }
    }
}

// A voice the type drops for a while comes back with its fade on the current note, not with the
// note its line held when it was dropped.
TEST (MoreFxHarmony, AReturningVoiceStartsOnCurrentAudio)
{
    MoreFxRig rig;
    rig.settings.harmonyVoices = 1; // +7 and +12
    rig.settings.harmonySpread = 0.0f;
    rig.only (torvelin::moreHarmony);
    rig.render ((int) sr, sine (220.0, 0.4f));

    rig.settings.harmonyVoices = 2; // +12 alone: voice 1 drops out
    rig.apply();
    rig.render (2 * (int) sr, sine (392.0, 0.4f));

    rig.settings.harmonyVoices = 1; // voice 1 (+12) returns
    rig.apply();
    const size_t back = rig.render ((int) (0.1 * sr), sine (392.0, 0.4f));
    const auto added = torvelin::test::difference (rig.outL, rig.inL);
    const size_t end = back + (size_t) (0.06 * sr);

    // The old note an octave up (440 Hz) is absent; the current one (784 Hz) is there.
    const double stale = tonePower (added, back, end, 440.0, sr);
    const double current = tonePower (added, back, end, 784.0, sr);
    EXPECT_LT (stale, 0.01 * current);
}

//==================================================================================================
// RESONATE

TEST (MoreFxResonate, NotesFollowTheKeyAndTheChord)
{
    struct Case { int key; int chord; std::vector<int> notes; };
    const Case cases[] = {
        { 7, 3, { 55 } },               // G major, a single resonator at G3
        { -1, 1, { 57, 60, 64 } },      // no key: A minor triad
        { 0, 0, { 48, 55, 60 } },
        { 3, 1, { 51, 55, 58 } },       // E flat major triad
        { 14, 2, { 50, 62, 74 } },      // D minor key: octaves
        { 16, 1, { 52, 55, 59 } },      // E minor triad
    };
    for (const auto& c : cases)
    {
        MoreFxRig rig;
        rig.engine.setDetectedKey (c.key);
        rig.settings.resonateChord = c.chord;
        rig.only (torvelin::moreResonate);
        rig.render (64, noiseSample);
        ASSERT_EQ (rig.engine.getResonateNoteCount(), (int) c.notes.size()) << c.key << " " << c.chord;
        for (size_t j = 0; j < c.notes.size(); ++j)
            EXPECT_FLOAT_EQ (rig.engine.getResonateNoteHz ((int) j), MoreFxEngine::midiNoteToHz (c.notes[j])) << c.key;
    }
    EXPECT_NEAR (MoreFxEngine::midiNoteToHz (55.0), 196.0f, 0.01f);

    // A new key retunes the resonators at the next chunk.
    MoreFxRig rig;
    rig.engine.setDetectedKey (0);
    rig.settings.resonateChord = 3;
    rig.only (torvelin::moreResonate);
    rig.render (64, noiseSample);
    rig.engine.setDetectedKey (9);
    rig.render (64, noiseSample);
    EXPECT_FLOAT_EQ (rig.engine.getResonateNoteHz (0), MoreFxEngine::midiNoteToHz (57.0));
}

TEST (MoreFxResonate, AnImpulseEntersAtTheLoopGainSplitOverTheSides)
{
    // The first sample of an impulse passes the 140 Hz high-pass at its b0 and enters every comb at
    // once: left gets 1.3 (even notes) / 0.7 (odd notes) of it, right the other way round, scaled by
    // (1 - fb) x 2.2 / sqrt (n) x 1.6 x a.
    MoreFxEngine::Biquad hp;
    MoreFxEngine::designBiquad (hp, 1, sr, 140.0, 0.7, 0.0);

    struct Case { int chord; double leftWeight, rightWeight; int notes; };
    for (const auto& c : { Case { 3, 1.3, 0.7, 1 }, Case { 0, 3.3, 2.7, 3 } })
        for (float feedback : { 0.0f, 1.0f })
        {
            MoreFxRig rig;
            rig.engine.setDetectedKey (7);
            rig.settings.resonateChord = c.chord;
            rig.settings.resonateFeedback = feedback;
            rig.only (torvelin::moreResonate);
            rig.renderSilence (2048);
            const size_t t0 = rig.render (1, constant (1.0f));
            rig.renderSilence (511);

            const double fb = 0.9 + 0.085 * feedback;
            EXPECT_NEAR (rig.engine.getResonateGain(), (1.0 - fb) * 2.2, 1e-6);
            const double scale = (1.0 - fb) * 2.2 / std::sqrt ((double) c.notes) * 1.6;
            EXPECT_NEAR (rig.outL[t0] - 1.0, c.leftWeight * hp.b0 * scale, 1e-5) << c.chord;
            EXPECT_NEAR (rig.outR[t0] - 1.0, c.rightWeight * hp.b0 * scale, 1e-5) << c.chord;
        }
}

TEST (MoreFxResonate, NoiseRingsAtTheNote)
{
    MoreFxRig rig;
    rig.engine.setDetectedKey (7);
    rig.settings.resonateChord = 3;
    rig.settings.resonateFeedback = 1.0f;
    rig.only (torvelin::moreResonate);
    const size_t start = rig.render ((int) sr, [] (int ch, size_t n) { return 0.2f * noiseSample (ch, n); }) + 4096;
    const auto added = torvelin::test::difference (rig.outL, rig.inL);
    const double atNote = tonePower (added, start, added.size(), 196.0, sr);
    const double between = tonePower (added, start, added.size(), 196.0 * 1.5, sr);
    EXPECT_GT (atNote, 20.0 * between);
}

// Each comb rings at its note: the loop's length allows for the damping filter's phase delay and
// is fractional. An impulse's ringing is measured by the spectral peak next to each note, for every
// key, at the ends and the middle of the damping range, and at three rates.
TEST (MoreFxResonate, EachCombRingsAtItsNote)
{
    struct Case { double rate; int key; int chord; float damping; };
    std::vector<Case> cases;
    for (int key = -1; key < 12; ++key)
        for (float damping : { 0.0f, 0.5f, 1.0f })
            cases.push_back ({ 44100.0, key, 3, damping });
    for (double rate : { 48000.0, 96000.0 })
        for (int key : { 0, 7, 11 })
            cases.push_back ({ rate, key, 3, 0.0f });
    cases.push_back ({ 44100.0, 0, 1, 0.0f });  // C major triad
    cases.push_back ({ 44100.0, 11, 1, 0.5f }); // B major triad
    cases.push_back ({ 48000.0, 21, 0, 0.0f }); // A, E, A'

    double worst = 0.0;
    for (const auto& c : cases)
    {
        MoreFxRig hit (c.rate);
        hit.engine.setDetectedKey (c.key);
        hit.settings.resonateChord = c.chord;
        hit.settings.resonateFeedback = 1.0f;
        hit.settings.resonateDamping = c.damping;
        hit.only (torvelin::moreResonate);
        // An impulse once the slot's amount has risen, then the ringing.
        const int order = c.rate > 60000.0 ? 17 : 16;
        const size_t first = hit.renderSilence ((int) (0.05 * c.rate)) + (size_t) (0.05 * c.rate);
        hit.render (1 << order, [first] (int, size_t n) { return n == first ? 1.0f : 0.0f; });
        const auto added = torvelin::test::difference (hit.outL, hit.inL);

        torvelin::test::ToneMeter meter (order);
        meter.spectrum (added.data() + first, false);
        for (int j = 0; j < hit.engine.getResonateNoteCount(); ++j)
        {
            const double note = hit.engine.getResonateNoteHz (j);
            const double got = meter.peakHz (c.rate, note * 0.97, note * 1.03);
            const double cents = torvelin::test::centsBetween (got, note);
            worst = std::max (worst, std::abs (cents));
            EXPECT_NEAR (cents, 0.0, 3.0) << c.rate << " Hz, key " << c.key << ", chord " << c.chord << ", damping " << c.damping
                                          << ": " << note << " Hz rings at " << got;
        }
    }
    std::cout << "RESONATE: worst " << worst << " cents" << std::endl;
}

//==================================================================================================
// SWIRL

TEST (MoreFxSwirl, PhaserAndFlangerSweepBetweenTheirEnds)
{
    // A long LFO (8 beats) nearly stands still around beat 0 (phase 0) and beat 4 (phase 0.5). The
    // phaser's four all-passes (feedback 0) cancel the dry at 0.414 x fc, fc running 250 Hz .. 3 kHz;
    // the flanger's comb (0.8 .. 6 ms) has its first notch at 625 Hz at phase 0.
    struct Case { int mode; double notchAt0, notchAtHalf; };
    for (const auto& c : { Case { 0, 250.0 * std::tan (pi / 8.0), 3000.0 * std::tan (pi / 8.0) }, Case { 1, 625.0, 0.0 } })
    {
        auto gainAt = [&] (double hz, double beat)
        {
            MoreFxRig rig;
            rig.settings.swirlMode = c.mode;
            rig.settings.swirlBeats = 8;
            rig.settings.swirlFeedback = 0.0f;
            rig.transport.beatPosition = -1.0;
            rig.only (torvelin::moreSwirl);
            rig.render ((int) (6.0 * spb), sine (hz, 0.3f));
            const size_t centre = sampleAt (beat, -1.0);
            return rms (rig.outL, centre - 800, centre + 800) / rms (rig.inL, centre - 800, centre + 800);
        };

        EXPECT_LT (gainAt (c.notchAt0, 0.0), 0.3) << c.mode;
        EXPECT_GT (gainAt (c.notchAt0, 4.0), 1.0) << c.mode;
        if (c.notchAtHalf > 0.0)
        {
            EXPECT_LT (gainAt (c.notchAtHalf, 4.0), 0.3) << c.mode;
            EXPECT_GT (gainAt (c.notchAtHalf, 0.0), 1.0) << c.mode;
        }
    }
}

// Feedback beyond what the mapper gives (the phaser's loop reaches unit gain at 0.67, the flanger's
// at 0.83) is held below the stable bound: loud but bounded, never growing without end.
TEST (MoreFxSwirl, FeedbackPastTheStableBoundStaysBounded)
{
    struct Case { int mode; float feedback; };
    const Case cases[] = { { 0, 0.7f }, { 0, 1.0f }, { 0, 5.0f }, { 0, -2.0f }, { 1, 0.9f }, { 1, 1.0f }, { 1, 5.0f }, { 1, -2.0f } };
    for (const auto& c : cases)
    {
        MoreFxRig rig;
        rig.settings.swirlMode = c.mode;
        rig.settings.swirlBeats = 2;
        rig.settings.swirlFeedback = c.feedback;
        rig.only (torvelin::moreSwirl);
        const size_t start = rig.render (4 * (int) sr, sine (440.0, 0.3f));
        float peak = 0.0f;
        for (size_t i = start; i < rig.outL.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (rig.outL[i]) && std::isfinite (rig.outR[i])) << c.mode << " " << c.feedback << " at " << i;
            peak = std::max ({ peak, std::abs (rig.outL[i]), std::abs (rig.outR[i]) });
        }
        // A loop gain of 0.95 raises a resonance by at most 1 / (1 - 0.95) = 20 times.
        EXPECT_LT (peak, 0.3f * 25.0f) << c.mode << " " << c.feedback;
    }
}

TEST (MoreFxSwirl, ChorusMixesTwoModulatedTaps)
{
    MoreFxRig rig;
    rig.settings.swirlMode = 2;
    rig.settings.swirlBeats = 2;
    rig.only (torvelin::moreSwirl);
    rig.render ((int) (4.0 * spb), [] (int ch, size_t n) { return sineSample (ch == 0 ? 45.0 : 61.0, sr, n, 0.4f); });

    for (size_t t = 4000; t < rig.inL.size(); t += 997)
        for (int side = 0; side < 2; ++side)
        {
            const double phi = std::fmod ((double) t / spb / 2.0, 1.0) + (side == 0 ? 0.0 : 0.25);
            const double d1 = (0.018 + 0.006 * std::sin (2.0 * pi * phi)) * sr;
            const double d2 = (0.026 + 0.005 * std::sin (2.0 * pi * (phi + 0.37))) * sr;
            const auto& in = side == 0 ? rig.inL : rig.inR;
            const double taps = MoreFxRig::at (in, (double) t + 1.0 - d1) + MoreFxRig::at (in, (double) t + 1.0 - d2);
            const double expected = taps * 0.4 + 0.65 * in[t];
            EXPECT_NEAR ((side == 0 ? rig.outL : rig.outR)[t], expected, 2e-4) << t << " side " << side;
        }
}

//==================================================================================================
// SWEEP

TEST (MoreFxSweep, TheCutoffStartsEachCycleAtItsLowOrItsHighEnd)
{
    // Mode 1 (high-pass, 40 Hz .. 3 kHz), cycle 4 x sweepRate beats. Without invert the cutoff sits at
    // 40 Hz at the cycle's start and 3 kHz halfway; inverted, the other way round.
    for (bool invert : { false, true })
    {
        MoreFxRig rig;
        rig.settings.sweepMode = 1;
        rig.settings.sweepRate = 2; // 8 beats
        rig.settings.sweepInvert = invert;
        rig.transport.beatPosition = -1.0;
        rig.only (torvelin::moreSweep);
        rig.render ((int) (10.0 * spb), sine (400.0, 0.3f));

        auto gain = [&] (double beat)
        {
            const size_t c = sampleAt (beat, -1.0);
            return rms (rig.outL, c - 600, c + 600) / rms (rig.inL, c - 600, c + 600);
        };
        const double atStart = gain (0.0), atHalf = gain (4.0), nextStart = gain (8.0);
        if (invert)
        {
            EXPECT_LT (atStart, 0.1);
            EXPECT_GT (atHalf, 0.9);
            EXPECT_LT (nextStart, 0.1);
        }
        else
        {
            EXPECT_GT (atStart, 0.9);
            EXPECT_LT (atHalf, 0.1);
            EXPECT_GT (nextStart, 0.9);
        }
    }
}

TEST (MoreFxSweep, LowPassAndBandPassModes)
{
    // Mode 0 low-passes 150 Hz .. 12 kHz; mode 2 is a band-pass at 2.4 x, 180 Hz .. 5 kHz.
    auto gain = [] (int mode, double hz, double beat)
    {
        MoreFxRig rig;
        rig.settings.sweepMode = mode;
        rig.settings.sweepRate = 2;
        rig.transport.beatPosition = -1.0;
        rig.only (torvelin::moreSweep);
        rig.render ((int) (6.0 * spb), sine (hz, 0.3f));
        const size_t c = sampleAt (beat, -1.0);
        return rms (rig.outL, c - 600, c + 600) / rms (rig.inL, c - 600, c + 600);
    };
    EXPECT_LT (gain (0, 3000.0, 0.0), 0.05);  // cutoff 150 Hz
    EXPECT_GT (gain (0, 3000.0, 4.0), 0.9);   // cutoff 12 kHz
    EXPECT_NEAR (gain (2, 180.0, 0.0), 2.4, 0.25); // on the band's centre
    EXPECT_LT (gain (2, 3000.0, 0.0), 0.3);
}

TEST (MoreFxSweep, AResonanceOfZeroStaysFinite)
{
    MoreFxRig rig;
    rig.settings.sweepResonance = 0.0f;
    rig.only (torvelin::moreSweep);
    rig.render (8192, noiseSample);
    for (float v : rig.outL)
        ASSERT_TRUE (std::isfinite (v));
}

//==================================================================================================
// PAN

TEST (MoreFxPan, GainsAtTheLfosPeaks)
{
    // panRate 0: a period of 2 beats, so phase 0.25 (l = 1) falls on beat 0.5 and 0.75 on beat 1.5.
    const double root2 = 1.41421;
    const double nearRight = 0.475 * pi, nearLeft = 0.025 * pi;
    struct Case { int mode; bool square; double beat; double left, right; };
    const double sq = std::tanh (6.0);
    const Case cases[] = {
        { 0, false, 0.5, std::cos (nearRight) * root2, std::sin (nearRight) * root2 },
        { 0, false, 1.5, std::cos (nearLeft) * root2, std::sin (nearLeft) * root2 },
        { 0, true, 0.5, std::cos ((1.0 + 0.9 * sq) * pi / 4.0) * root2, std::sin ((1.0 + 0.9 * sq) * pi / 4.0) * root2 },
        { 1, false, 0.5, 0.15, 0.15 },
        { 1, false, 1.5, 1.0, 1.0 },
        { 2, false, 0.5, std::cos (nearRight) * root2 * 0.15, std::sin (nearRight) * root2 * 0.15 },
    };
    for (const auto& c : cases)
    {
        MoreFxRig rig;
        rig.settings.panRate = 0;
        rig.settings.panMode = c.mode;
        rig.settings.panSquare = c.square;
        rig.only (torvelin::morePan);
        rig.render ((int) (2.0 * spb), constant (0.5f));
        const size_t t = sampleAt (c.beat, 0.0);
        EXPECT_NEAR (rig.outL[t] / 0.5, c.left, 1e-4) << c.mode << " beat " << c.beat;
        EXPECT_NEAR (rig.outR[t] / 0.5, c.right, 1e-4) << c.mode << " beat " << c.beat;
    }
}

TEST (MoreFxPan, EnergyMovesBetweenTheSidesOnTheBeat)
{
    MoreFxRig rig;
    rig.settings.panRate = 1; // one beat
    rig.only (torvelin::morePan);
    rig.render ((int) (4.0 * spb), noiseSample);
    for (int beat = 1; beat < 4; ++beat)
    {
        const auto b = (size_t) (beat * spb);
        const auto h = (size_t) (spb / 2.0);
        const double firstL = rms (rig.outL, b, b + h), firstR = rms (rig.outR, b, b + h);
        const double secondL = rms (rig.outL, b + h, b + 2 * h), secondR = rms (rig.outR, b + h, b + 2 * h);
        EXPECT_GT (firstR, 1.5 * firstL) << beat;   // rising half of the sine: to the right
        EXPECT_GT (secondL, 1.5 * secondR) << beat; // falling half: to the left
    }
}

//==================================================================================================
// CHOP

TEST (MoreFxChop, StepLevelsGateTheSignal)
{
    // At steady state inside a step the smoothed value reaches 1 - (1 - L) x depth.
    struct Case { int level; int slotLevel; int mode; double left, right; };
    const double root2 = 1.41421;
    const Case cases[] = {
        { 0, 100, 0, 0.0, 0.0 },
        { 100, 100, 0, 1.0, 1.0 },
        { 15, 50, 0, 1.0 - 0.85 * 0.75, 1.0 - 0.85 * 0.75 }, // amount 0.5: depth 0.75
        { 0, 100, 2, root2, 0.0 },                            // pan chop: all left
        { 100, 100, 2, 0.0, root2 },                          // all right
        { 50, 100, 2, 1.0, 1.0 },                             // centre
        { 40, 100, 7, 1.0, 1.0 },                             // any other mode: no change
    };
    for (const auto& c : cases)
    {
        MoreFxRig rig;
        for (auto& l : rig.settings.chopLevels)
            l = (uint8_t) c.level;
        rig.settings.chopLevels[0] = (uint8_t) c.level;
        rig.settings.chopMode = c.mode;
        rig.settings.chopSmoothing = 0.0f;
        rig.only (torvelin::moreChop, c.slotLevel);
        rig.render ((int) spb, constant (0.5f));
        const auto t = (size_t) (spb * 0.9);
        EXPECT_NEAR (rig.outL[t] / 0.5, c.left, 1e-3) << c.level << " mode " << c.mode;
        EXPECT_NEAR (rig.outR[t] / 0.5, c.right, 1e-3) << c.level << " mode " << c.mode;
    }
}

TEST (MoreFxChop, ASilentStepClosesWithinTheSmoothingTime)
{
    // Alternating open and silent sixteenths; smoothing 0.4 gives a time constant of 1.5 + 10 ms.
    MoreFxRig rig;
    for (int j = 0; j < 16; ++j)
        rig.settings.chopLevels[j] = (uint8_t) (j % 2 == 0 ? 100 : 0);
    rig.settings.chopMode = 0;
    rig.settings.chopSmoothing = 0.4f;
    rig.only (torvelin::moreChop);
    rig.render ((int) (4.0 * spb), noiseSample);

    const double tau = (0.0015 + 0.025 * 0.4) * sr;
    const double step = spb / 4.0;
    const auto silentStart = (size_t) std::ceil (5.0 * step); // step 5, the second of beat 1
    for (double taus : { 1.0, 3.0, 6.0 })
    {
        const auto t = silentStart + (size_t) (taus * tau);
        const double g = rig.outL[t] / rig.inL[t];
        EXPECT_NEAR (g, std::exp (-(double) (t - silentStart) / tau), 0.01) << taus;
    }
    const auto open = (size_t) (6.5 * step);
    EXPECT_NEAR (rig.outL[open] / rig.inL[open], 1.0, 0.01);
}

TEST (MoreFxChop, DecayFadesEachStepAsItGoes)
{
    MoreFxRig rig;
    for (auto& l : rig.settings.chopLevels)
        l = 100;
    rig.settings.chopDecay = 1.0f;
    rig.settings.chopSmoothing = 0.0f;
    rig.only (torvelin::moreChop);
    rig.render ((int) spb, constant (0.5f));

    const double step = spb / 4.0;
    for (double frac : { 0.25, 0.5, 0.9 })
    {
        const auto t = (size_t) (2.0 * step + frac * step);
        const double expected = 1.0 - 0.45 * (1.0 - std::exp (-4.0 * frac));
        EXPECT_NEAR (rig.outL[t] / 0.5, expected, 0.015) << frac; // the 1.5 ms smoothing lags a little
    }
}

TEST (MoreFxChop, FilterChopOpensAndClosesTheLowPass)
{
    // Level 0 takes the cutoff to 250 Hz, level 100 to 14 kHz; mode 3 also halves the closed gain.
    struct Case { int mode; int level; double low, high; };
    for (const auto& c : { Case { 1, 0, 0.0, 0.05 }, Case { 1, 100, 0.9, 1.1 }, Case { 3, 0, 0.0, 0.03 }, Case { 3, 100, 0.9, 1.1 } })
    {
        MoreFxRig rig;
        for (auto& l : rig.settings.chopLevels)
            l = (uint8_t) c.level;
        rig.settings.chopMode = c.mode;
        rig.settings.chopSmoothing = 0.0f;
        rig.only (torvelin::moreChop);
        const size_t start = rig.render ((int) spb, sine (3000.0, 0.3f)) + 4096;
        const double g = rms (rig.outL, start, rig.outL.size()) / rms (rig.inL, start, rig.inL.size());
        EXPECT_GE (g, c.low) << c.mode << " " << c.level;
        EXPECT_LE (g, c.high) << c.mode << " " << c.level;
    }
}
