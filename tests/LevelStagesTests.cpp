/*
 * Checks the two stages that correct an engine's output against its input: one sets the level and
 * stereo width, the other the tonal balance. The tests are chunk-driven. In each chunk the input
 * is measured first, then the output chunk is processed in place, so a stage compares the two as
 * it goes and carries its smoothed state into the next chunk. Signals come from small generators
 * with fixed seeds, which makes runs repeatable and lets two generators with one seed stand for
 * identical input and output. Expected gains are mostly worked out in closed form and compared
 * once the smoothing has settled. Later tests cover low and invalid sample rates, the enabling of
 * both stages inside the processor, and a bit-exact comparison with scalar filters.
 */
#include "support/HostHarness.h"
#include "dsp/AutoLevel.h"
#include "dsp/ToneBalance.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>

using torvelin::AutoLevel;
using torvelin::BandEnergyMeter;
using torvelin::IirSection;
using torvelin::ToneBalance;
using Design = juce::dsp::IIR::Coefficients<float>;

namespace
{
    // At this rate a chunk of 480 samples lasts 10 ms, so the one-pole steps in the tests advance
    // 0.01 s per chunk and 100 chunks make a second.
    constexpr double sr = 48000.0;
    constexpr int chunk = 480;

    // Fills every channel of the chunk from a per-sample, per-channel source.
    using Source = std::function<float (int channel)>;

    // The channel loop is the inner one and starts at channel 0. Stateful sources depend on that
    // order: they draw a new value when asked for channel 0 and reuse it for channel 1 of the same
    // sample.
    void fill (juce::AudioBuffer<float>& b, const Source& source)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                b.setSample (ch, i, source (ch));
    }

    // Runs the auto level for the given time: the input chunk is measured, then the output chunk
    // (made independently, as the engines would) is levelled. Returns the last output chunk.
    juce::AudioBuffer<float> runLevel (AutoLevel& level, double seconds, const Source& in, const Source& out,
                                       int channels = 2, float outGain = 1.0f, bool dry = false,
                                       double* maxGain = nullptr)
    {
        juce::AudioBuffer<float> inBuf (channels, chunk), outBuf (channels, chunk);
        // Rounding keeps whole chunk counts exact where the division might land just below them:
        // 0.3 s gives 30 chunks, 8 s gives 800.
        const int chunks = (int) std::lround (seconds * sr / chunk);
        for (int c = 0; c < chunks; ++c)
        {
            fill (inBuf, in);
            // The input goes first because process compares the output with the input level
            // tracked so far.
            level.trackInput (inBuf, chunk);
            fill (outBuf, out);
            level.process (outBuf, chunk, outGain, dry);
            // The maximum is taken against the value already there, so the caller must initialise
            // it. It is sampled once per chunk, after processing.
            if (maxGain != nullptr)
                *maxGain = juce::jmax (*maxGain, level.getGain());
        }
        return outBuf;
    }

    // A constant has an RMS equal to its magnitude, so 0.1 here means RMS 0.1 in the expected
    // gains. Both channels are equal, which leaves no side signal for the width guard to act on.
    Source constant (float v) { return [v] (int) { return v; }; }

    // White noise, the same value on every channel of a sample.
    struct Noise
    {
        juce::Random random;
        float amplitude;

        // The seed fixes the whole sequence: two objects with the same seed and amplitude give
        // identical samples, different seeds give independent noise of the same spectrum.
        explicit Noise (float amp, juce::int64 seed = 7) : random (seed), amplitude (amp) {}

        // Uniform in -amplitude to +amplitude, so the mean square is amplitude squared / 3: 0.3
        // gives 0.03. Each call advances the generator, so channels share a value only if the
        // source calls this once per sample and keeps the result.
        float next() { return (random.nextFloat() * 2.0f - 1.0f) * amplitude; }
    };

    // Noise shaped by a chain of designs; used to build input and output spectra.
    struct ShapedNoise
    {
        Noise noise;
        std::vector<IirSection> filters;

        ShapedNoise (float amp, std::vector<Design::Ptr> designs, juce::int64 seed = 7) : noise (amp, seed)
        {
            for (auto& d : designs)
            {
                // Each section has its own filter memory, even when two designs in the list are
                // alike. Listing a second-order design twice therefore doubles the slope, from 12
                // to 24 dB per octave for a low or high pass.
                IirSection s;
                s.coefficients = d;
                filters.push_back (s);
            }
        }

        // The sections run in series and remember past samples, so this must be called exactly
        // once per output sample. With an empty filter list the plain noise comes through.
        float next()
        {
            float x = noise.next();
            for (auto& f : filters)
                x = f.processSample (x);
            return x;
        }
    };

    using Signal = std::function<float()>;

    Signal shaped (float amp, std::vector<Design::Ptr> designs, juce::int64 seed)
    {
        // The generator is held by a shared pointer because std::function copies its target. All
        // copies of the returned signal thus advance one common stream, and a signal used in two
        // runs goes on where the first stopped.
        auto n = std::make_shared<ShapedNoise> (amp, std::move (designs), seed);
        return [n] { return n->next(); };
    }

    // Both signals are taken by value and each is advanced once per call, so the sum stays in step
    // with its parts.
    Signal operator+ (Signal a, Signal b)
    {
        return [a, b] { return a() + b(); };
    }

    // Test spectra, all at 48 kHz.
    Design::Ptr lp (double hz) { return Design::makeLowPass (sr, (float) hz); }
    // Without a Q argument JUCE uses 1 / sqrt (2), the Butterworth response with 3 dB of loss at
    // the given frequency.
    Design::Ptr hp (double hz) { return Design::makeHighPass (sr, (float) hz); }
    Design::Ptr bp (double hz, float q) { return Design::makeBandPass (sr, (float) hz, q); }

    // Energy of a signal after one design (for before/after band comparisons).
    double bandEnergy (const juce::AudioBuffer<float>& b, int channel, Design::Ptr design)
    {
        // A new section for each call gives the before and after buffers the same start, so the
        // filter's onset affects both alike. The result is a sum, not a mean: only ratios between
        // buffers of equal length mean anything.
        IirSection s;
        s.coefficients = design;
        double e = 0.0;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float y = s.processSample (b.getSample (channel, i));
            e += (double) y * y;
        }
        return e;
    }

    // The poles of a JUCE second-order design (b0 b1 b2 a1 a2).
    double largestPoleRadius (const Design& design)
    {
        // JUCE divides the design by a0 and does not store it, so a1 and a2 sit at indices 3 and
        // 4. The poles are the roots of z^2 + a1 z + a2, and the filter is stable when both lie
        // inside the unit circle.
        const auto* c = design.coefficients.begin();
        const std::complex<double> a1 = c[3], a2 = c[4];
        // The root is taken in complex numbers because resonant designs have a negative
        // discriminant, which gives a conjugate pair of poles.
        const auto root = std::sqrt (a1 * a1 - 4.0 * a2);
        return juce::jmax (std::abs ((-a1 + root) / 2.0), std::abs ((-a1 - root) / 2.0));
    }
}

//==============================================================================
TEST (AutoLevel, MeanSquareCoversEveryChannelAndIsZeroWhenEmpty)
{
    // No channels and no samples would both make the divisor, channels x samples, zero. Both must
    // give 0.0 rather than NaN.
    juce::AudioBuffer<float> none (0, 64);
    EXPECT_EQ (AutoLevel::meanSquare (none, 64), 0.0);

    juce::AudioBuffer<float> b (2, 4);
    b.clear();
    EXPECT_EQ (AutoLevel::meanSquare (b, 0), 0.0);

    const float left[] = { 1.0f, -1.0f, 0.0f, 0.0f };
    const float right[] = { 0.5f, 0.5f, 0.0f, 0.0f };
    b.copyFrom (0, 0, left, 4);
    b.copyFrom (1, 0, right, 4);
    // The sample count, not the buffer length, sets what is measured. The squares add up to 2.5 in
    // both cases, divided by 2 x 2 = 4 here and by 2 x 4 = 8 below. All values are exact in
    // binary.
    EXPECT_DOUBLE_EQ (AutoLevel::meanSquare (b, 2), (1.0 + 1.0 + 0.25 + 0.25) / 4.0);
    EXPECT_DOUBLE_EQ (AutoLevel::meanSquare (b, 4), 2.5 / 8.0);
}

TEST (AutoLevel, TrackInputFollowsAndHoldsThePeak)
{
    AutoLevel level;
    level.prepare (sr);
    juce::AudioBuffer<float> b (2, chunk);
    fill (b, constant (0.5f));
    const double peak = level.trackInput (b, chunk);
    // The smoothing takes one step per chunk: a = exp (-0.025), about 0.9753. Starting from zero,
    // the first chunk brings the mean square to 0.0247 x 0.25, about 0.0062.
    const double a = std::exp (-chunk / (0.4 * sr));
    EXPECT_NEAR (level.getInputMeanSquare(), (1.0 - a) * 0.25, 1e-15);
    // While the level rises the peak follows the smoothed mean square at once, and trackInput
    // returns that peak.
    EXPECT_DOUBLE_EQ (peak, level.getInputMeanSquare());

    // After the input stops, the peak decays with 3 s, slower than the 0.4 s mean square.
    for (int i = 0; i < 50; ++i)
        level.trackInput (b, chunk);
    // After 51 chunks the mean square has reached about 0.18 and the peak with it. One silent
    // chunk then multiplies the peak by exp (-0.01 / 3), about 0.9967, but the mean square by
    // 0.9753, so the two part.
    const double held = level.getInputPeak();
    b.clear();
    level.trackInput (b, chunk);
    EXPECT_NEAR (level.getInputPeak(), held * std::exp (-chunk / (3.0 * sr)), 1e-12);
    EXPECT_LT (level.getInputMeanSquare(), level.getInputPeak());
}

TEST (AutoLevel, CeilingPullsALoudOutputDownWhetherOrNotEnabled)
{
    // Input RMS 0.1, output RMS 0.4: the gain settles at ceiling / out = 0.1 x 10^0.15 x g / 0.4.
    struct Case { bool enabled; float outGain; };
    for (const auto c : { Case { false, 1.0f }, Case { true, 1.0f }, Case { false, 0.5f }, Case { true, 0.5f } })
    {
        AutoLevel level;
        level.prepare (sr);
        level.setEnabled (c.enabled);
        const auto out = runLevel (level, 8.0, constant (0.1f), constant (0.4f), 2, c.outGain);

        // 10^0.15 is 1.41, or 3 dB, so the gain is 0.353 at output gain 1 and 0.177 at 0.5. The
        // resulting levels, 0.141 and 0.071, both lie above the floor of 0.063, which therefore
        // plays no part here.
        const double expected = 0.1 * (double) std::pow (10.0f, 0.15f) * c.outGain / 0.4;
        EXPECT_NEAR (level.getGain(), expected, 1e-4) << c.enabled << " " << c.outGain;
        // The output gain only moves the ceiling. The samples are multiplied by the level's own
        // gain and nothing else, so 0.4 ends at about 0.141.
        EXPECT_NEAR (out.getSample (0, chunk - 1), 0.4 * expected, 1e-4);
        EXPECT_NEAR (out.getSample (1, chunk - 1), 0.4 * expected, 1e-4);
    }
}

TEST (AutoLevel, CeilingNeverPullsBelowTheFloorRms)
{
    // A near-silent input gives a ceiling far below 0.063: the output is held at RMS 0.063, not below.
    AutoLevel level;
    level.prepare (sr);
    runLevel (level, 8.0, constant (0.001f), constant (0.5f));
    // The ceiling alone would be 0.001 x 1.41 = 0.0014 and the gain about 0.003. The floor wins
    // and leaves 0.126.
    EXPECT_NEAR (level.getGain(), 0.063 / 0.5, 1e-4);

    // An output below the floor is never pulled down at all.
    AutoLevel quiet;
    quiet.prepare (sr);
    runLevel (quiet, 4.0, constant (0.001f), constant (0.05f));
    // An exact comparison is right here: 0.05 lies under the floor, so the gain has no reason to
    // move and stays at its starting value.
    EXPECT_EQ (quiet.getGain(), 1.0);
}

TEST (AutoLevel, LiftRestoresAQuietOutputUpToTheCap)
{
    // Input RMS 0.1: the lift aims at 0.1 x 0.398 x g; the gain is at most 2.8.
    struct Case { float out; float outGain; double gain; };
    // The aim is 8 dB under the input, as 10^(-8/20) = 0.398. With input 0.1 and output gain 1, an
    // output between 0.0398 and the ceiling of 0.141 is left at unity; the last case sits in that
    // range.
    const Case cases[] = {
        { 0.02f, 1.0f, 0.0398 / 0.02 },   // 1.99
        { 0.001f, 1.0f, 2.8 },            // would need 39.8: capped
        { 0.01f, 0.5f, 0.0199 / 0.01 },   // the output gain scales the aim
        { 0.05f, 1.0f, 1.0 },             // within 8 dB of the input: left alone
    };

    for (const auto& c : cases)
    {
        AutoLevel level;
        level.prepare (sr);
        level.setEnabled (true);
        double maxGain = 0.0;
        const auto out = runLevel (level, 12.0, constant (0.1f), constant (c.out), 2, c.outGain, false, &maxGain);
        EXPECT_NEAR (level.getGain(), c.gain, 2e-3) << c.out;
        // Checked over every chunk, not just the settled end, so a gain that overshot the cap on
        // its way up would fail too.
        EXPECT_LE (maxGain, AutoLevel::maxLift) << c.out;
        EXPECT_NEAR (out.getSample (0, chunk - 1), c.out * c.gain, 1e-4) << c.out;
    }
}

TEST (AutoLevel, DisabledNeverLiftsNorGuardsTheWidth)
{
    // The engine-version-1 behaviour: a quiet, wide output passes at unity.
    AutoLevel level;
    level.prepare (sr);
    level.setEnabled (false);
    // Uniform noise of amplitude 0.01 has an RMS of about 0.006, far under the aim of 0.0398, so
    // an enabled level would lift it. With the right channel the negative of the left there is no
    // mid at all, the strongest case for the width guard.
    Noise noise (0.01f);
    float s = 0.0f;
    const auto out = runLevel (level, 4.0, constant (0.1f),
                               [&] (int ch) { if (ch == 0) s = noise.next(); return ch == 0 ? s : -s; });
    EXPECT_EQ (level.getGain(), 1.0);
    EXPECT_EQ (level.getWidth(), 1.0f);
    for (int i = 0; i < chunk; ++i)
        ASSERT_EQ (out.getSample (1, i), -out.getSample (0, i));
}

TEST (AutoLevel, AbDryReturnsTheGainToUnityAtItsOwnPace)
{
    // From below 1 the gain rises with 1.5 s; from above 1 it falls with 0.15 s.
    struct Case { float out; double settleSeconds; double tau; };
    for (const auto c : { Case { 0.4f, 8.0, 1.5 }, Case { 0.02f, 12.0, 0.15 } })
    {
        // Fresh for each case, then kept for both runs: the dry run must start from the gain the
        // first run settled at.
        AutoLevel level;
        level.prepare (sr);
        level.setEnabled (true);
        runLevel (level, c.settleSeconds, constant (0.1f), constant (c.out));
        const double g0 = level.getGain();
        // The gains start near 0.353 and 1.99. If one began close to 1, the return to unity would
        // show nothing about its speed.
        ASSERT_GT (std::abs (g0 - 1.0), 0.3);

        // Per-chunk decays multiply up to one exponential, so the 30 chunks can be checked in
        // closed form. From 0.353 the gain reaches 1 - 0.647 x exp (-0.2), about 0.47; from 1.99
        // it reaches 1 + 0.99 x exp (-2), about 1.13.
        const double t = 0.3;
        // This noise has an RMS near 0.029, which would call for a lift if the stage were still
        // correcting. While dry the gain must head for 1 all the same.
        Noise noise (0.05f);
        float s = 0.0f;
        const auto out = runLevel (level, t, constant (0.1f),
                                   [&] (int ch) { if (ch == 0) s = noise.next(); return ch == 0 ? s : -s; },
                                   2, 1.0f, true);
        const double expected = 1.0 + (g0 - 1.0) * std::exp (-t / c.tau);
        EXPECT_NEAR (level.getGain(), expected, 1e-3) << c.out;

        // No width guard while dry: the pure side signal keeps its shape, only scaled by the gain.
        for (int i = 0; i < chunk; ++i)
            ASSERT_EQ (out.getSample (1, i), -out.getSample (0, i));
    }
}

TEST (AutoLevel, WidthGuardHoldsTheSideAtOneAndAHalfTimesTheMid)
{
    AutoLevel level;
    level.prepare (sr);
    level.setEnabled (true);

    // Independent mid and side noise, side 4x the mid's energy (well above 120 Hz, mostly).
    Noise midNoise (0.1f, 1), sideNoise (0.2f, 2);
    float m = 0.0f, s = 0.0f;
    const Source wide = [&] (int ch)
    {
        if (ch == 0)
        {
            m = midNoise.next();
            s = sideNoise.next();
        }
        return ch == 0 ? m + s : m - s;
    };

    juce::AudioBuffer<float> inBuf (2, chunk), outBuf (2, chunk);
    double midSum = 0.0, sideSum = 0.0;
    const int chunks = (int) (10.0 * sr / chunk);
    for (int c = 0; c < chunks; ++c)
    {
        fill (inBuf, wide);
        level.trackInput (inBuf, chunk);
        // Processing works in place, so the output gets its own copy. Input and output being
        // equal, neither lift nor ceiling is called for and the width is what changes.
        outBuf.makeCopyOf (inBuf);
        level.process (outBuf, chunk, 1.0f, false);
        // The first 5 of the 10 seconds are left out so that the settling of the width does not
        // blur the energy ratio.
        if (c >= chunks / 2)
            for (int i = 0; i < chunk; ++i)
            {
                // Mid is (l + r) / 2 and side is (l - r) / 2; squaring turns the halves into the
                // factor 0.25.
                const double l = outBuf.getSample (0, i), r = outBuf.getSample (1, i);
                midSum += (l + r) * (l + r) * 0.25;
                sideSum += (l - r) * (l - r) * 0.25;
            }
    }

    // The width scales the side's amplitude, so its energy changes with the square: 4 x 0.612^2 =
    // 1.5. The tolerance leaves room for the random signal and the bass-mono part.
    EXPECT_NEAR (level.getWidth(), std::sqrt (1.5 / 4.0), 0.05);
    EXPECT_NEAR (sideSum / midSum, 1.5, 0.15);
}

TEST (AutoLevel, WidthGuardMakesTheBassMono)
{
    AutoLevel level;
    level.prepare (sr);
    level.setEnabled (true);

    // A strong mid and a 30 Hz side tone: the side energy is well under the limit, so only the
    // bass-mono part acts; about 12 dB of the 30 Hz side goes.
    double phase = 0.0;
    // The mid energy is 0.3^2 / 3 = 0.03 and the tone's is 0.05^2 / 2 = 0.00125. Their ratio of
    // about 0.04 is far below the limit of 1.5.
    Noise midNoise (0.3f, 3);
    float m = 0.0f, s = 0.0f;
    const Source bassSide = [&] (int ch)
    {
        if (ch == 0)
        {
            m = midNoise.next();
            s = 0.05f * (float) std::sin (phase);
            // The phase advances only on channel 0, once per sample. Advancing it per channel
            // would double the tone to 60 Hz and weaken the effect being measured.
            phase += 2.0 * juce::MathConstants<double>::pi * 30.0 / sr;
        }
        return ch == 0 ? m + s : m - s;
    };

    juce::AudioBuffer<float> inBuf (2, chunk), outBuf (2, chunk);
    double sideIn = 0.0, sideOut = 0.0;
    for (int c = 0; c < 400; ++c)
    {
        fill (inBuf, bassSide);
        level.trackInput (inBuf, chunk);
        outBuf.makeCopyOf (inBuf);
        level.process (outBuf, chunk, 1.0f, false);
        // The first 2 s are for settling. The 2 s that count hold 60 whole periods of the tone, so
        // no part period tilts the energies.
        if (c >= 200)
            for (int i = 0; i < chunk; ++i)
            {
                const double si = (inBuf.getSample (0, i) - inBuf.getSample (1, i)) * 0.5;
                const double so = (outBuf.getSample (0, i) - outBuf.getSample (1, i)) * 0.5;
                sideIn += si * si;
                sideOut += so * so;
            }
    }

    // With the width exactly 1, the loss measured next can only come from the bass-mono part.
    EXPECT_EQ (level.getWidth(), 1.0f);
    EXPECT_LT (10.0 * std::log10 (sideOut / sideIn), -10.0);
}

TEST (AutoLevel, MonoIsLevelledButNeverWidthGuarded)
{
    AutoLevel level;
    level.prepare (sr);
    level.setEnabled (true);
    const auto out = runLevel (level, 12.0, constant (0.1f), constant (0.02f), 1);
    ASSERT_EQ (out.getNumChannels(), 1);
    // The same gain as for two channels, 0.0398 / 0.02: the mean square is divided by the channel
    // count, so one channel reads the same RMS as two equal ones.
    EXPECT_NEAR (level.getGain(), 1.99, 2e-3);
    EXPECT_NEAR (out.getSample (0, chunk - 1), 0.02 * 1.99, 1e-4);
    EXPECT_EQ (level.getWidth(), 1.0f);

    // Equal in and out: the gain stays exactly 1 and the samples pass bit for bit.
    AutoLevel same;
    same.prepare (sr);
    same.setEnabled (true);
    // The seed and level matter little here; what counts is that the output is a copy of the
    // input, so its level calls for neither lift nor ceiling.
    Noise a (0.2f, 5);
    juce::AudioBuffer<float> inBuf (1, chunk), outBuf (1, chunk);
    for (int c = 0; c < 100; ++c)
    {
        fill (inBuf, [&] (int) { return a.next(); });
        same.trackInput (inBuf, chunk);
        outBuf.makeCopyOf (inBuf);
        same.process (outBuf, chunk, 1.0f, false);
        for (int i = 0; i < chunk; ++i)
            ASSERT_EQ (outBuf.getSample (0, i), inBuf.getSample (0, i));
    }
}

//==============================================================================
namespace
{
    // Runs the tone balance with the input and output spectra the sources give; returns the last
    // output chunk (before correction in *uncorrected, when asked).
    juce::AudioBuffer<float> runTone (ToneBalance& tone, double seconds, const std::function<float()>& in,
                                      const std::function<float()>& out, double rate = sr,
                                      juce::AudioBuffer<float>* uncorrected = nullptr)
    {
        juce::AudioBuffer<float> inBuf (2, chunk), outBuf (2, chunk);
        const int chunks = (int) std::lround (seconds * rate / chunk);
        for (int c = 0; c < chunks; ++c)
        {
            // The held value is a member of the mutable lambda: drawn at channel 0 and returned
            // again for channel 1. Both channels are therefore equal, and their mean is the signal
            // itself.
            fill (inBuf, [&, v = 0.0f] (int ch) mutable { if (ch == 0) v = in(); return v; });
            // The input must be measured before process runs, since process measures the output
            // and sets its corrections from the two. The rate has to match the one given to
            // prepare and the one the signals were designed for.
            tone.inputMeter.analyse (inBuf, chunk, rate);
            fill (outBuf, [&, v = 0.0f] (int ch) mutable { if (ch == 0) v = out(); return v; });
            // Copied before process, which overwrites the chunk with the corrected sound. After
            // the loop the copy matches the returned chunk sample for sample in time.
            if (uncorrected != nullptr)
                uncorrected->makeCopyOf (outBuf);
            tone.process (outBuf, chunk);
        }
        return outBuf;
    }
}

TEST (ToneBalance, EqualSpectraConvergeToNoCorrection)
{
    ToneBalance tone;
    tone.prepare (sr);

    // First a bright output, so every correction has somewhere to come back from...
    ShapedNoise dull (0.3f, { Design::makeLowPass (sr, 1500.0f) }, 11);
    Noise bright (0.3f, 12);
    runTone (tone, 6.0, [&] { return dull.next(); }, [&] { return bright.next(); });
    // Makes sure a real cut has built up; otherwise the return to zero below would be met without
    // any movement.
    ASSERT_LT (tone.getHighCut(), -1.0f);

    // ...then the same signal before and after the engines.
    Noise a (0.3f, 13), b (0.3f, 13);
    runTone (tone, 20.0, [&] { return a.next(); }, [&] { return b.next(); });
    EXPECT_NEAR (tone.getHighCut(), 0.0f, 0.05f);
    EXPECT_NEAR (tone.getMidCut(), 0.0f, 0.05f);
    EXPECT_NEAR (tone.getLowLift(), 0.0f, 0.05f);
}

TEST (ToneBalance, EqualSpectraFromTheStartPassBitForBit)
{
    ToneBalance tone;
    tone.prepare (sr);
    // Identical samples give identical band energies from the first chunk on, so the corrections
    // must stay at exactly zero and the added filter copies must vanish, not merely be small.
    Noise a (0.3f, 21), b (0.3f, 21);
    juce::AudioBuffer<float> before;
    const auto after = runTone (tone, 3.0, [&] { return a.next(); }, [&] { return b.next(); }, sr, &before);
    EXPECT_EQ (tone.getHighCut(), 0.0f);
    EXPECT_EQ (tone.getMidCut(), 0.0f);
    EXPECT_EQ (tone.getLowLift(), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < chunk; ++i)
            ASSERT_EQ (after.getSample (ch, i), before.getSample (ch, i));
}

TEST (ToneBalance, EachShiftGetsItsCorrectionUpToItsLimit)
{
    struct Case
    {
        const char* name;
        Signal in, out;
        // Expected corrections in dB: cuts are negative, the lift is positive.
        float high, mid, low;
    };
    const Case cases[] = {
        // A dark input, and the engines added strong highs: cut by the full 8 dB.
        { "bright", shaped (0.3f, { lp (1000), lp (1000) }, 31),
                    shaped (0.3f, { lp (1000), lp (1000) }, 32) + shaped (0.05f, { hp (3000), hp (3000) }, 33),
          -8.0f, 0.0f, 0.0f },
        // An input with lows, the engines took them away: lifted by the full 6 dB.
        { "thin", shaped (0.3f, { lp (2000) }, 34), shaped (0.3f, { lp (2000), hp (400), hp (400) }, 35),
          0.0f, 0.0f, 6.0f },
        // A bright input, the engines left little but the mids: cut by the full 6 dB; no lift, as
        // the highs went too.
        { "boxy", shaped (0.3f, { hp (1500), hp (1500) }, 36), shaped (0.3f, { bp (320, 2.0f), bp (320, 2.0f) }, 37),
          0.0f, -6.0f, 0.0f },
    };

    // The signals keep their position inside the shared generators, and each is used by one case
    // only. Input and output seeds differ, so the match has to come from band energies, not from
    // equal waveforms.
    for (const auto& c : cases)
    {
        ToneBalance tone;
        tone.prepare (sr);
        runTone (tone, 20.0, c.in, c.out);
        EXPECT_NEAR (tone.getHighCut(), c.high, 0.01f) << c.name;
        EXPECT_NEAR (tone.getMidCut(), c.mid, 0.01f) << c.name;
        EXPECT_NEAR (tone.getLowLift(), c.low, 0.01f) << c.name;
    }
}

TEST (ToneBalance, HighCutTakesTheHighsDown)
{
    ToneBalance tone;
    tone.prepare (sr);
    juce::AudioBuffer<float> before;
    const auto after = runTone (tone, 10.0, shaped (0.3f, { lp (1000), lp (1000) }, 41),
                                shaped (0.3f, { lp (1000), lp (1000) }, 42) + shaped (0.05f, { hp (3000), hp (3000) }, 43),
                                sr, &before);
    // The full cut is needed for the bounds below; at a smaller one a failure would not say which
    // part was wrong.
    ASSERT_NEAR (tone.getHighCut(), -8.0f, 0.01f);

    // Well above 4.5 kHz the correction (a high-passed copy at -8 dB, added back) takes most of
    // those 8 dB off; below 1 kHz it leaves the sound alone.
    const double highDrop = 10.0 * std::log10 (bandEnergy (after, 0, hp (12000)) / bandEnergy (before, 0, hp (12000)));
    // At -8 dB the copy is added with a factor of 10^(-0.4) - 1 = -0.602, leaving 0.398 where the
    // high pass lets everything through in phase. The filter's phase shift makes the real drop
    // differ a little, hence a range.
    EXPECT_LT (highDrop, -5.0);
    EXPECT_GT (highDrop, -9.0);
    const double lowDrop = 10.0 * std::log10 (bandEnergy (after, 0, lp (500)) / bandEnergy (before, 0, lp (500)));
    EXPECT_NEAR (lowDrop, 0.0, 0.3);
}

TEST (ToneBalance, NearlySilentInputLetsTheCorrectionsDecay)
{
    ToneBalance tone;
    tone.prepare (sr);
    // Kept in a variable because both runs use it: the second continues the same noise and filter
    // state, so only the input changes between them.
    const auto thin = shaped (0.3f, { lp (2000), hp (400), hp (400) }, 52);
    runTone (tone, 20.0, shaped (0.3f, { lp (2000) }, 51), thin);
    const float lift = tone.getLowLift();
    ASSERT_NEAR (lift, 6.0f, 0.01f);

    // The input stops (the output still rings on): each chunk keeps 1 - n / (0.5 s) of the lift.
    runTone (tone, 0.5, [] { return 0.0f; }, thin);
    // A chunk of 480 samples against 24000 keeps 0.98. Over the 50 chunks of 0.5 s that is 0.98^50
    // = 0.364, so 6 dB falls to about 2.2 dB. The linear step is close to, but not equal to, exp
    // (-1) = 0.368, which the last check allows for.
    const float keep = 1.0f - (float) (chunk / (0.5 * sr));
    EXPECT_NEAR (tone.getLowLift(), lift * std::pow (keep, 50.0f), 1e-3f);
    EXPECT_NEAR (tone.getLowLift() / lift, std::exp (-1.0f), 0.01f);
}

TEST (ToneBalance, OneChannelIsMeasuredOnItsOnlyChannel)
{
    BandEnergyMeter meter;
    meter.prepare (sr);
    juce::AudioBuffer<float> mono (1, chunk);
    fill (mono, constant (0.5f));
    meter.analyse (mono, chunk, sr);
    // The mean square of the chunk alone, without smoothing: 0.5^2. Halving a single channel as if
    // there were two would give 0.0625.
    EXPECT_DOUBLE_EQ (meter.lastFull, 0.25);

    juce::AudioBuffer<float> stereo (2, chunk);
    fill (stereo, [] (int ch) { return ch == 0 ? 0.5f : -0.5f; });
    BandEnergyMeter mid;
    mid.prepare (sr);
    mid.analyse (stereo, chunk, sr);
    EXPECT_DOUBLE_EQ (mid.lastFull, 0.0); // the mean of the two channels

    juce::AudioBuffer<float> none (0, chunk);
    mid.analyse (none, chunk, sr);
    EXPECT_DOUBLE_EQ (mid.lastFull, 0.0);
}

//==============================================================================
TEST (LevelStagesAtLowRates, DesignsStayBelowNyquist)
{
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        // The corner is the lower of the wanted frequency and 0.45 of the rate. At 8 kHz that
        // limits 4500 and 4000 to 3600, while at 11025 Hz the limit is 4961 and both stay. These
        // filter designs break down as the corner reaches half the rate.
        EXPECT_LE (ToneBalance::designFrequency (4500.0, rate), 0.45 * rate);
        EXPECT_LE (ToneBalance::designFrequency (4000.0, rate), 0.45 * rate);
        EXPECT_EQ (ToneBalance::designFrequency (320.0, rate), 320.0);

        ToneBalance tone;
        tone.prepare (rate);
        // The meter's sections must have their designs as soon as prepare returns, since analyse
        // runs them directly.
        for (const auto* section : { &tone.inputMeter.lowPass, &tone.inputMeter.bandPass, &tone.inputMeter.highPass })
        {
            ASSERT_NE (section->coefficients, nullptr);
            EXPECT_LT (largestPoleRadius (*section->coefficients), 1.0) << rate;
        }
    }
    EXPECT_DOUBLE_EQ (ToneBalance::designFrequency (4500.0, 8000.0), 3600.0);
    EXPECT_DOUBLE_EQ (ToneBalance::designFrequency (4500.0, 48000.0), 4500.0);
}

TEST (LevelStagesAtLowRates, StrongCorrectionsStayFiniteAndBoundedAt8k)
{
    constexpr double rate = 8000.0;
    struct Case { std::vector<Design::Ptr> inputShape, outputShape; };
    const Case cases[] = {
        { { Design::makeLowPass (rate, 800.0f) }, {} },                                  // bright
        { {}, { Design::makeHighPass (rate, 400.0f), Design::makeHighPass (rate, 400.0f) } }, // thin
    };

    for (const auto& c : cases)
    {
        ToneBalance tone;
        tone.prepare (rate);
        AutoLevel level;
        level.prepare (rate);
        level.setEnabled (true);

        // With the same seed, input and output differ only by their filters, so the whole shift in
        // tone comes from the shapes in the case.
        ShapedNoise in (0.3f, c.inputShape, 61), out (0.3f, c.outputShape, 61);
        juce::AudioBuffer<float> inBuf (2, chunk), outBuf (2, chunk);
        float peak = 0.0f;
        bool finite = true;
        for (int k = 0; k < (int) (20.0 * rate / chunk); ++k)
        {
            fill (inBuf, [&, v = 0.0f] (int ch) mutable { if (ch == 0) v = in.next(); return v; });
            // Both stages measure the input before either touches the output. The tone is
            // corrected first and the level second, so the level also takes in what the tone
            // correction added or removed.
            level.trackInput (inBuf, chunk);
            tone.inputMeter.analyse (inBuf, chunk, rate);
            fill (outBuf, [&, v = 0.0f] (int ch) mutable { if (ch == 0) v = out.next(); return v; });
            tone.process (outBuf, chunk);
            level.process (outBuf, chunk, 1.0f, false);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < chunk; ++i)
                {
                    const float y = outBuf.getSample (ch, i);
                    // Finiteness needs its own flag: a comparison with NaN is false, so jmax would
                    // keep the old peak and hide it. Once false, the flag stays false.
                    finite = finite && std::isfinite (y);
                    peak = juce::jmax (peak, std::abs (y));
                }
        }
        EXPECT_TRUE (finite);
        EXPECT_LT (peak, 4.0f);
        // The bright case acts through the high cut, the thin one through the low lift. Without
        // this the bounds could be met by stages that did nothing.
        EXPECT_TRUE (tone.getHighCut() < -1.0f || tone.getLowLift() > 1.0f); // the corrections did act
    }
}

TEST (LevelStagesAtLowRates, ANonPositiveRateRunsAsFortyFourPointOne)
{
    ToneBalance tone;
    // Zero and negative rates are both tried, one on each stage. Used as they are, they would end
    // up in divisions and filter corners.
    tone.prepare (0.0);
    AutoLevel level;
    level.prepare (-1.0);
    EXPECT_EQ (tone.getSampleRate(), 44100.0);
    EXPECT_EQ (level.getSampleRate(), 44100.0);

    Noise in (0.3f, 71);
    ShapedNoise out (0.3f, { Design::makeHighPass (44100.0, 400.0f) }, 72);
    // The signals and the meter get the replacement rate of 44100, the one the stage really runs
    // at, so only the handling in prepare is tested.
    const auto last = runTone (tone, 2.0, [&] { return in.next(); }, [&] { return out.next(); }, 44100.0);
    for (int i = 0; i < chunk; ++i)
        ASSERT_TRUE (std::isfinite (last.getSample (0, i)));
}

//==============================================================================
namespace
{
    // A restored state of the given engine version (none = a state saved before versions existed).
    void restoreEngineVersion (TorvelinProcessor& p, int version)
    {
        // The processor's own current state serves as the template, so only the engine attribute
        // differs when it is loaded back.
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        // A fatal assertion leaves only this helper, not the calling test, and is allowed here
        // because the function returns void.
        ASSERT_NE (xml, nullptr);
        if (version > 0)
            xml->setAttribute ("engine", version);
        else
            xml->removeAttribute ("engine");
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
    }
}

TEST (LevelStagesInTheAudioRoad, EnabledOnlyFromVersionTwoOutsideDrums)
{
    struct Case { int version; float mode; bool enabled; };
    const Case cases[] = {
        { 2, 0.0f, true }, { 2, 8.0f, true }, { 2, 4.0f, false }, // DRUMS
        { 0, 0.0f, false }, { 0, 8.0f, false },                   // restored without a version
    };

    for (const auto& c : cases)
    {
        torvelin::test::HostHarness host;
        host.prepare (sr, chunk);
        restoreEngineVersion (*host.processor, c.version);
        // Set after the restore, because loading a state would put back the mode stored in it.
        host.setParameter ("fxMode", c.mode);

        Noise noise (0.2f, 81);
        auto block = host.silentBlock();
        for (int k = 0; k < 10; ++k)
        {
            // Unlike in the tests above, each channel draws its own number here, so left and right
            // are independent.
            fill (block, [&] (int) { return noise.next(); });
            host.process (block);
        }

        auto& p = *host.processor;
        EXPECT_EQ (p.autoLevel.isEnabled(), c.enabled) << c.version << " mode " << c.mode;
        // The tone balance only measures (and so only ever corrects) while enabled.
        EXPECT_EQ (p.toneBalance.inputMeter.full > 0.0, c.enabled) << c.version << " mode " << c.mode;
        // Both meters staying at zero shows that a disabled tone balance is skipped altogether,
        // rather than run with its corrections at zero.
        EXPECT_EQ (p.toneBalance.outputMeter.full > 0.0, c.enabled) << c.version << " mode " << c.mode;
        // The auto level always measures the input.
        EXPECT_GT (p.autoLevel.getInputMeanSquare(), 0.0);
    }
}

// The meters and the corrections run their three sections side by side; the scalar sections one
// after another, as they ran before, are the reference, to the bit, at every rate and chunk size.
TEST (ToneBalance, SideBySideSectionsMatchTheScalarSectionsBitForBit)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 1, 37, 64, 500, 4096 })
        {
            ToneBalance tone;
            tone.prepare (rate);

            // The reference: the same designs, run one section at a time.
            IirSection meterIn[3], meterOut[3], high[2], mid[2], low[2];
            // These frequencies and Q values must equal those the tone balance uses. A changed
            // design there has to be changed here too, or the comparison fails at once.
            for (auto* m : { meterIn, meterOut })
            {
                m[0].coefficients = Design::makeLowPass (rate, (float) ToneBalance::designFrequency (110.0, rate), 0.70710678f);
                m[1].coefficients = Design::makeBandPass (rate, (float) ToneBalance::designFrequency (320.0, rate), 0.8f);
                m[2].coefficients = Design::makeHighPass (rate, (float) ToneBalance::designFrequency (4000.0, rate), 0.70710678f);
            }
            // The correction filters have memory and run on left and right separately, so each
            // channel needs its own set. The meters need only one, as they see the mean of both.
            for (int ch = 0; ch < 2; ++ch)
            {
                high[ch].coefficients = Design::makeHighPass (rate, (float) ToneBalance::designFrequency (4500.0, rate), 0.6f);
                mid[ch].coefficients = Design::makeBandPass (rate, (float) ToneBalance::designFrequency (320.0, rate), 0.9f);
                low[ch].coefficients = Design::makeLowPass (rate, (float) ToneBalance::designFrequency (90.0, rate), 0.6f);
            }
            // The gains glide per sample with 50 ms, which avoids clicks when a correction changes
            // between chunks. At 48 kHz the step is 1 - exp (-1 / 2400), about 0.0004.
            const float gainCoef = (float) (1.0 - std::exp (-1.0 / (0.05 * rate)));
            float gains[3] {};
            // The factor for a filtered copy that is added to the sound: 0 dB gives 0, -8 dB gives
            // -0.602 and +6 dB about 0.995. At -100 dB or less the copy is taken away in full.
            auto gainOf = [] (float db) { return db <= -100.0f ? -1.0f : std::pow (10.0f, db / 20.0f) - 1.0f; };

            // The number types are part of the reference: channels are averaged and filtered in
            // float, squares summed in double. Any other mix would round differently and fail the
            // exact comparison.
            auto meter = [] (IirSection* m, const juce::AudioBuffer<float>& b, int n, double sums[4])
            {
                for (int i = 0; i < n; ++i)
                {
                    const float x = (b.getSample (0, i) + b.getSample (1, i)) * 0.5f;
                    const float l = m[0].processSample (x), md = m[1].processSample (x), h = m[2].processSample (x);
                    sums[0] += (double) x * (double) x;
                    sums[1] += (double) l * (double) l;
                    sums[2] += (double) md * (double) md;
                    sums[3] += (double) h * (double) h;
                }
            };

            juce::Random random (7);
            juce::AudioBuffer<float> in (2, block), out (2, block), expected (2, block);
            // The same length of sound for every chunk size, so small chunks mean many calls:
            // 72000 at 48 kHz with one sample each. Filter states and gains must carry over
            // between all of them.
            const int total = (int) (1.5 * rate);
            float worst = 0.0f, dark[2] {};
            for (int done = 0; done < total; done += block)
            {
                // Noise in, the engines' output brighter and without its lows: the corrections move.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                    {
                        // A one-pole low pass on noise gives the dark input. The output is twice
                        // the step from the previous sample, which favours highs and loses lows,
                        // so it must be worked out before dark is updated.
                        const float x = 0.97f * dark[ch] + 0.05f * (2.0f * random.nextFloat() - 1.0f);
                        in.setSample (ch, i, x);
                        out.setSample (ch, i, 2.0f * (x - dark[ch]));
                        dark[ch] = x;
                    }
                // Keeps the uncorrected output, as process overwrites the original. The reference
                // meters this copy first and corrects it afterwards.
                expected.makeCopyOf (out);

                double inSums[4] {}, outSums[4] {};
                meter (meterIn, in, block, inSums);
                tone.inputMeter.analyse (in, block, rate);
                EXPECT_EQ (tone.inputMeter.lastFull, inSums[0] / block);

                tone.process (out, block);
                // Measured before the loop below changes the copy, because the stage too meters
                // its output ahead of the correction.
                meter (meterOut, expected, block, outSums);
                EXPECT_EQ (tone.outputMeter.lastFull, outSums[0] / block);

                // Read after process, which has already updated the corrections for this chunk and
                // used them on it. Reading them earlier would leave the reference one chunk
                // behind.
                const float targets[3] { gainOf (tone.getHighCut()), gainOf (tone.getMidCut()), gainOf (tone.getLowLift()) };
                for (int i = 0; i < block; ++i)
                {
                    // The gains move once per sample, before the channel loop, so both channels
                    // get the same value. They are not reset between chunks.
                    for (int k = 0; k < 3; ++k)
                        gains[k] += (targets[k] - gains[k]) * gainCoef;
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const float x = expected.getSample (ch, i);
                        // All three filters take the uncorrected sample, side by side rather than
                        // in series. The order of the additions matters as well, since float sums
                        // round differently when regrouped.
                        expected.setSample (ch, i, x + high[ch].processSample (x) * gains[0] + mid[ch].processSample (x) * gains[1]
                                                       + low[ch].processSample (x) * gains[2]);
                    }
                }
                // Only the largest difference is kept and checked once per rate and chunk size, so
                // a mismatch gives one message instead of thousands.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        worst = std::max (worst, std::abs (out.getSample (ch, i) - expected.getSample (ch, i)));
            }
            EXPECT_EQ (worst, 0.0f) << rate << " Hz, chunks of " << block;
            // With corrections near zero the filtered copies would hardly count and the exact
            // match would prove little, so both the cut and the lift must have moved.
            EXPECT_LT (tone.getHighCut(), -0.5f) << "the scene must move the corrections";
            EXPECT_GT (tone.getLowLift(), 0.5f) << "the scene must move the corrections";
        }
}
