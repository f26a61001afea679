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

        Stereo run (const std::vector<float>& in, double tempo = 120.0, float intensityScale = 1.0f)
        {
            Stereo out { std::vector<float> (in.size()), std::vector<float> (in.size()) };
            for (size_t i = 0; i < in.size(); i += (size_t) blockSize)
            {
                const int n = (int) std::min ((size_t) blockSize, in.size() - i);
                chain->process (in.data() + i, out.left.data() + i, out.right.data() + i, n, tempo, intensityScale);
            }
            return out;
        }
    };

    std::vector<float> impulse (int length, int at = 1000, float height = 0.5f)
    {
        std::vector<float> x ((size_t) length, 0.0f);
        x[(size_t) at] = height;
        return x;
    }

    std::vector<float> sum (const Stereo& s)
    {
        std::vector<float> m (s.left.size());
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = s.left[i] + s.right[i];
        return m;
    }

    int loudestIndex (const std::vector<float>& x, int from, int to)
    {
        int best = from;
        for (int i = from; i < to; ++i)
            if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
                best = i;
        return best;
    }

    VoxParams noTune()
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

//==============================================================================
// The lead path

TEST (VoxChain, DefaultsWithoutTuneLevelASineOnBothChannels)
{
    const double sr = 48000.0;
    ChainRig rig (noTune(), sr);
    const auto x = harmonicTone (1000.0, sr, (int) (10 * sr), 0.0316228f); // -30 dBFS peak
    const auto y = rig.run (x);

    EXPECT_EQ (y.left, y.right); // no stereo stage is active
    const double powerDb = 20.0 * std::log10 (rms (y.left.data(), (int) (9 * sr), (int) (10 * sr)));
    EXPECT_NEAR (powerDb, -20.0, 0.5);
    EXPECT_GT (rig.chain->getLevelGainDb(), 1.0f); // lifted after the compressors' make-up
}

TEST (VoxChain, InputHighPassRemovesRumble)
{
    const double sr = 48000.0;
    ChainRig rig (noTune(), sr);
    std::vector<float> x ((size_t) (4 * sr));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.05f * (float) (std::sin (2.0 * torvelin::test::voxPi * 30.0 * (double) i / sr)
                                + std::sin (2.0 * torvelin::test::voxPi * 1000.0 * (double) i / sr));
    const auto y = rig.run (x);
    const int from = (int) (2 * sr), to = (int) (4 * sr);
    const double low = toneAmplitude (y.left.data(), from, to, 30.0, sr);
    const double mid = toneAmplitude (y.left.data(), from, to, 1000.0, sr);
    EXPECT_LT (low, mid * 0.01); // a fourth-order high-pass at 100 Hz: about -42 dB at 30 Hz
}

TEST (VoxChain, CompressorReductionAndMakeUp)
{
    VoxCompressor c; // the default c1 with an instant follower
    c.thresholdDb = -20.0f;
    c.ratio = 3.0f;
    c.makeupDb = 3.0f;

    const float atFullScale = c.process (1.0f);
    EXPECT_NEAR (c.gainReductionDb, -13.3333f, 1e-3f);
    EXPECT_NEAR (20.0f * std::log10 (atFullScale), -10.3333f, 1e-3f);

    c.envelope = 0.0f;
    const float atThreshold = c.process (0.1f);
    EXPECT_EQ (c.gainReductionDb, 0.0f);
    EXPECT_NEAR (atThreshold, 0.1f * std::pow (10.0f, 3.0f / 20.0f), 1e-6f);

    // configure takes compressor 1 from c1 and fixes compressor 2 apart from its ratio.
    ChainRig rig ("c1=-18:2:5:200:1.5;c2=0.5", 48000.0);
    const auto& c1 = rig.chain->getCompressor (0);
    EXPECT_EQ (c1.thresholdDb, -18.0f);
    EXPECT_EQ (c1.ratio, 2.0f);
    EXPECT_EQ (c1.makeupDb, 1.5f);
    EXPECT_FLOAT_EQ (c1.attackCoef, (float) std::exp (-1.0 / (0.005 * 48000.0)));
    EXPECT_FLOAT_EQ (c1.releaseCoef, (float) std::exp (-1.0 / (0.2 * 48000.0)));
    const auto& c2 = rig.chain->getCompressor (1);
    EXPECT_EQ (c2.ratio, 1.0f); // at least 1
    EXPECT_EQ (c2.thresholdDb, -24.0f);
    EXPECT_EQ (c2.makeupDb, 4.0f);
}

TEST (VoxChain, GainReductionReadOut)
{
    ChainRig rig ("tune=0", 48000.0);
    rig.run (harmonicTone (300.0, 48000.0, 48000, 0.9f));
    EXPECT_LT (rig.chain->gainReduction.load(), -10.0f);

    float l[4] = { 7, 7, 7, 7 }, r[4] = { 7, 7, 7, 7 };
    const float in[4] = {};
    rig.chain->process (in, l, r, 0, 120.0, 1.0f);
    EXPECT_EQ (rig.chain->gainReduction.load(), 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (l[i] == 7.0f && r[i] == 7.0f); // untouched
}

TEST (VoxChain, UsesTheFirstSixteenEqBands)
{
    std::string spec = "eq=";
    for (int i = 0; i < 18; ++i)
        spec += (i ? "," : "") + std::string ("1:") + std::to_string (100 + 100 * i) + ":2";
    ChainRig rig (spec.c_str());
    EXPECT_EQ (rig.chain->getEqCount(), 16);
}

TEST (VoxChain, StagesThatAreOffAreLeftOut)
{
    // A chain that once had the low-pass, high-pass and grit on plays exactly like one that never had.
    const auto x = harmonicTone (220.0, 48000.0, 24000, 0.2f, 5);
    ChainRig fresh ("tune=0");
    ChainRig used ("tune=0;lp2=3000;hp2=400;grit=5");
    used.chain->setParams (parseSpec ("tune=0"));
    EXPECT_EQ (fresh.run (x).left, used.run (x).left);
}

TEST (VoxChain, DriveOfZeroPassesTheSaturation)
{
    const auto x = harmonicTone (220.0, 48000.0, 24000, 0.5f, 3);
    const auto zeroDrive = ChainRig ("tune=0;drive=0;gritmix=1").run (x);
    const auto noSaturation = ChainRig ("tune=0;gritmix=0").run (x);
    EXPECT_EQ (zeroDrive.left, noSaturation.left);
}

TEST (VoxChain, NegativeCompressorTimesFollowInstantly)
{
    // A negative attack or release would make a follower coefficient above 1: the envelope would
    // grow until it overflowed and the compressor silenced the voice for good.
    const auto x = harmonicTone (220.0, 48000.0, 96000, 0.3f);
    ChainRig rig ("tune=0;c1=-20:3:-5:-10:3");
    const auto y = rig.run (x);
    EXPECT_LT (rig.chain->getCompressor (0).envelope, 2.0f);
    EXPECT_GT (rms (y.left.data(), 48000, 96000), 0.05);
}

TEST (VoxChain, LevellerHoldsItsGainInPauses)
{
    ChainRig rig ("tune=0");
    rig.run (harmonicTone (300.0, 48000.0, 48000, 0.02f));
    EXPECT_GT (rig.chain->getLevelGainDb(), 1.0f); // it was lifting the quiet voice

    std::vector<float> quiet (48000, 0.0f);
    for (size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = 1e-4f * (float) std::sin ((double) i * 0.04); // about -83 dB
    rig.run (quiet); // the mean power takes a few hundred ms to fall below -45 dB
    const float held = rig.chain->getLevelGainDb();
    rig.run (quiet);
    rig.run (quiet);
    EXPECT_EQ (rig.chain->getLevelGainDb(), held);

    rig.run (harmonicTone (300.0, 48000.0, 4800, 0.02f));
    EXPECT_NE (rig.chain->getLevelGainDb(), held); // and moves again once the voice is back
}

TEST (VoxChain, OutputClip)
{
    EXPECT_EQ (VoxChain::outputClip (0.5f), 0.5f);
    EXPECT_EQ (VoxChain::outputClip (-0.69f), -0.69f);
    EXPECT_NEAR (VoxChain::outputClip (2.0f), 0.7f + 0.28f * std::tanh (1.3f / 0.28f), 1e-6f);
    EXPECT_NEAR (VoxChain::outputClip (2.0f), 0.98f, 3e-4f);
    EXPECT_EQ (VoxChain::outputClip (-2.0f), -VoxChain::outputClip (2.0f));
    EXPECT_LE (VoxChain::outputClip (1e6f), 0.98f);
    EXPECT_NEAR (VoxChain::outputClip (0.7001f), 0.7001f, 1e-6f); // continuous at the knee
}

TEST (VoxChain, ZeroSamplesOnlyClearsTheGainReduction)
{
    ChainRig rig ("tune=0");
    rig.run (harmonicTone (300.0, 48000.0, 24000, 0.9f));
    ASSERT_LT (rig.chain->gainReduction.load(), 0.0f);
    float l = 3.0f, r = 4.0f;
    rig.chain->process (&l, &l, &r, 0, 120.0, 1.0f);
    EXPECT_EQ (l, 3.0f);
    EXPECT_EQ (r, 4.0f);
    EXPECT_EQ (rig.chain->gainReduction.load(), 0.0f);
}

TEST (VoxChain, ReconfiguringKeepsDynamicsButRestartsTheReverb)
{
    const double sr = 48000.0;
    ChainRig rig ("tune=0;room=2:0.5", sr);
    rig.run (harmonicTone (300.0, sr, 24000, 0.5f, 4));
    const float envelope = rig.chain->getCompressor (0).envelope;
    const float level = rig.chain->getLevelGainDb();

    rig.chain->setParams (parseSpec ("tune=0;room=2:0.5"));
    EXPECT_EQ (rig.chain->getCompressor (0).envelope, envelope);
    EXPECT_EQ (rig.chain->getLevelGainDb(), level);

    // The tail rings on without a new configure and is cut by one.
    ChainRig tail ("tune=0;room=2:0.5", sr);
    const auto burst = harmonicTone (300.0, sr, 24000, 0.5f, 4);
    const std::vector<float> silence (9600, 0.0f);
    tail.run (burst);
    tail.run (silence); // 0.2 s for the lead's own filters to settle
    const double ringing = rms (tail.run (silence).left.data(), 0, 9600);
    tail.run (burst);
    tail.run (silence);
    tail.chain->setParams (parseSpec ("tune=0;room=2:0.5"));
    const double restarted = rms (tail.run (silence).left.data(), 0, 9600);
    EXPECT_GT (ringing, 1e-3);
    EXPECT_LT (restarted, ringing * 1e-3);
}

TEST (VoxChain, PiecesOfAnOversizedChunk)
{
    // A chunk larger than the work buffers is played in buffer-sized pieces, as the owner would have.
    const auto x = harmonicTone (220.0, 48000.0, 1000, 0.3f, 3);
    const char* spec = "tune=1;layers=12:0.5;room=0.5:0.3;plate=1:0.2:300:6000";

    ChainRig whole (spec, 48000.0, 64);
    Stereo a { std::vector<float> (1000), std::vector<float> (1000) };
    whole.chain->process (x.data(), a.left.data(), a.right.data(), 1000, 120.0, 1.0f);
    EXPECT_EQ (whole.chain->getWorkBufferSize(), 64);

    ChainRig pieces (spec, 48000.0, 64);
    const auto b = pieces.run (x);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (VoxChain, BiquadsStayStableAtLowRates)
{
    // A 7 kHz corner at 8 kHz lies beyond Nyquist; designed as it stands it would have poles
    // outside the unit circle.
    for (auto design : { 0, 1, 2, 3, 4 })
    {
        Biquad b;
        switch (design)
        {
            case 0: b.setHighPass (8000.0, 7000.0, 0.54); break;
            case 1: b.setLowPass (8000.0, 9000.0, 0.7071); break;
            case 2: b.setBandPass (8000.0, 6000.0, 0.45); break;
            case 3: b.setPeak (8000.0, 14700.0, 12.0); break;
            default: b.setHighShelf (8000.0, 9798.0, 12.0); break;
        }
        float y = b.process (1.0f);
        for (int i = 0; i < 20000; ++i)
            y = b.process (0.0f);
        EXPECT_LT (std::abs (y), 1e-6f) << design;
    }

    // The cookbook shapes themselves.
    Biquad lp, hp, bp;
    lp.setLowPass (48000.0, 1000.0, 0.7071);
    hp.setHighPass (48000.0, 1000.0, 0.7071);
    bp.setBandPass (48000.0, 1000.0, 0.6);
    EXPECT_NEAR ((lp.b0 + lp.b1 + lp.b2) / (1.0 + lp.a1 + lp.a2), 1.0, 1e-12); // unity at DC
    EXPECT_NEAR ((hp.b0 + hp.b1 + hp.b2) / (1.0 + hp.a1 + hp.a2), 0.0, 1e-12);
    const auto x = harmonicTone (1000.0, 48000.0, 48000, 1.0f);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = bp.process (x[i]);
    EXPECT_NEAR (toneAmplitude (y.data(), 24000, 48000, 1000.0, 48000.0), 1.0, 1e-3); // 0 dB peak
}

//==============================================================================
// Engine version

TEST (VoxChain, VoicesFollowThePitchOnlyInEngineVersion2)
{
    const double sr = 48000.0;
    const auto x = harmonicTone (220.0, sr, 48000, 0.3f, 4);
    for (int version : { 1, 2 })
    {
        ChainRig rig ("tune=1;layers=12:0.5,-12:0.4;plate=1:0.2:300:6000;shimmer=0.5", sr, 512, version);
        rig.run (x);
        for (int v = 0; v < 2; ++v)
        {
            const auto& voice = rig.chain->getVoice (v);
            if (version == 1)
            {
                EXPECT_DOUBLE_EQ (voice.length, 2880.0);
            }
            else
            {
                // Eight periods of the 220 Hz voice (0.275 * 2880 / 218.2 = 3.6, rounded to 4 pairs).
                EXPECT_NEAR (voice.length, 8.0 * sr / 220.0, 2.0) << v;
            }
        }
        EXPECT_EQ (rig.chain->getShimmerShifter().length == 2880.0, version == 1);
    }

    // The version can be switched on a running chain.
    ChainRig rig ("tune=1;layers=12:0.5", sr, 512, 1);
    rig.chain->setEngineVersion (2);
    EXPECT_TRUE (rig.chain->getTuner().pitchSyncOn());
    EXPECT_TRUE (rig.chain->getVoice (2).pitchSync.load());
    rig.chain->setEngineVersion (1);
    EXPECT_FALSE (rig.chain->getShimmerShifter().pitchSync.load());
}

TEST (VoxChain, TuneOffLeavesTheTunerIdle)
{
    ChainRig rig ("tune=0");
    rig.chain->getTuner().beginChunk (0.0, 1e-4, true);
    rig.run (harmonicTone (220.0, 48000.0, 24000, 0.3f));
    EXPECT_EQ (rig.chain->getTuner().displayCount.load(), 0u);
    EXPECT_EQ (rig.chain->getTuner().trackCount.load(), 0u);
}

//==============================================================================
// Voices, wideners, echoes and reverbs

TEST (VoxChain, DryScalesTheLeadWhenEverythingElseIsOff)
{
    const auto x = harmonicTone (220.0, 48000.0, 24000, 0.3f, 3);
    const auto silent = ChainRig ("tune=0;dry=0").run (x);
    for (float v : silent.left)
        ASSERT_EQ (v, 0.0f);
    const auto lead = ChainRig ("tune=0;dry=1").run (x);
    const auto half = ChainRig ("tune=0;dry=0.5").run (x);
    EXPECT_EQ (lead.left, lead.right);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_FLOAT_EQ (half.left[i], 0.5f * lead.left[i]);
}

TEST (VoxChain, HarmonyLayersAddShiftedVoices)
{
    // A window of 60 ms holds 14 periods of this tone, so the shifted partials come out clean.
    const double sr = 48000.0, f = 14.0 * sr / 2880.0;
    const auto x = harmonicTone (f, sr, 96000, 0.3f);
    const int from = 48000, to = 96000;

    const auto lead = ChainRig ("tune=0").run (x);
    const double a = toneAmplitude (lead.left.data(), from, to, f, sr);
    EXPECT_LT (toneAmplitude (lead.left.data(), from, to, 2.0 * f, sr), 0.01 * a);

    // +12 at gain 0.5 through the 500 Hz high-pass (about -3.7 dB at 2f).
    const auto up = ChainRig ("tune=0;layers=12:0.5").run (x);
    const double octaveUp = toneAmplitude (up.left.data(), from, to, 2.0 * f, sr);
    EXPECT_GT (octaveUp, 0.25 * a);
    EXPECT_LT (octaveUp, 0.42 * a);

    // -12 at gain 0.5 with no high-pass.
    const auto down = ChainRig ("tune=0;layers=-12:0.5").run (x);
    const double octaveDown = toneAmplitude (down.left.data(), from, to, 0.5 * f, sr);
    EXPECT_GT (octaveDown, 0.42 * a);
    EXPECT_LT (octaveDown, 0.55 * a);
}

TEST (VoxChain, FlangerAndThickenerCancelInMono)
{
    const auto x = harmonicTone (220.0, 48000.0, 48000, 0.3f, 4);
    const auto plain = sum (ChainRig ("tune=0").run (x));
    const auto wide = ChainRig ("tune=0;flange=0.5;thick=0.4").run (x);
    const auto mono = sum (wide);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (mono[i], plain[i], 1e-6f) << i;
    EXPECT_GT (rms (wide.left.data(), 24000, 48000), rms (wide.right.data(), 24000, 48000) * 1.01); // but they widen
}

TEST (VoxChain, WidenersReadTheDoublingRing)
{
    // Each widener on its own adds a delayed copy: the output differs from the lead, stays finite.
    const auto x = harmonicTone (220.0, 48000.0, 24000, 0.3f, 4);
    const auto lead = ChainRig ("tune=0").run (x);
    for (const char* spec : { "tune=0;double=0.5", "tune=0;micro=0.5", "tune=0;chorus=0.5" })
    {
        const auto y = ChainRig (spec).run (x);
        EXPECT_NE (y.left, y.right) << spec;
        EXPECT_NE (y.left, lead.left) << spec;
    }
}

TEST (VoxChain, SlapOfAnEighthNoteWithFlip)
{
    const double sr = 48000.0;
    const auto x = impulse (30000);
    const auto lead = ChainRig ("tune=0").run (x);
    const auto slap = ChainRig ("tune=0;dry=0;slaps=0:1:1").run (x);

    // 0.25 s at 120 bpm; the slap ring is written before it is read, so a delay of d samples
    // reaches back d - 1 writes.
    const int d = (int) (0.25 * sr);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float expected = i + 1 >= (size_t) d ? lead.left[i + 1 - (size_t) d] : 0.0f;
        ASSERT_EQ (slap.left[i], expected) << i;
        ASSERT_EQ (slap.right[i], -expected) << i;
    }
}

TEST (VoxChain, PingPongAlternatesAndDucks)
{
    const double sr = 48000.0;
    const auto x = impulse (40000, 1000, 0.1f); // small enough for the lead to stay below the output clip
    const auto lead = ChainRig ("tune=0").run (x);
    const auto y = ChainRig ("tune=0;dry=0;pp=0.5:0.35:0.25:0").run (x);

    // The first echo: the band-passed voice on the left, exactly 0.25 s later.
    Biquad band;
    band.setBandPass (sr, std::sqrt (1600000.0), 0.45);
    const int d = 12000;
    for (int i = 0; i < 24000; ++i)
    {
        const float banded = band.process (lead.left[(size_t) i]);
        if (i + d < 36000)
        {
            ASSERT_NEAR (y.left[(size_t) (i + d)], 0.25f * banded, 1e-7f) << i;
        }
    }
    for (int i = 0; i < 24000; ++i)
        ASSERT_EQ (y.right[(size_t) i], 0.0f) << i;

    // The next on the right 0.25 s later, at 0.35 of the level less the loop's low-pass. A burst
    // at the band's centre, where the 3.5 kHz low-pass takes almost nothing, shows the 0.35.
    std::vector<float> burst (40000, 0.0f);
    for (int i = 0; i < 2000; ++i)
        burst[(size_t) (1000 + i)] = 0.05f * (float) (std::sin (torvelin::test::voxPi * i / 2000.0)
                                                      * std::sin (2.0 * torvelin::test::voxPi * 1264.9 * i / sr));
    const auto echoes = ChainRig ("tune=0;dry=0;pp=0.5:0.35:0.25:0").run (burst);
    const int leftPeak = loudestIndex (echoes.left, 0, 24000);
    const int rightPeak = loudestIndex (echoes.right, 0, 36000);
    EXPECT_NEAR (leftPeak, 2000 + d, 60);
    EXPECT_NEAR (rightPeak - leftPeak, d, 4);
    const double ratio = rms (echoes.right.data(), 24000, 30000) / rms (echoes.left.data(), 12000, 18000);
    EXPECT_NEAR (ratio, 0.35, 0.01);

    // While the voice sings the echoes step back by the ducking share (60 %).
    const auto tone = harmonicTone (300.0, sr, 96000, 0.3f, 3);
    const auto open = ChainRig ("tune=0;dry=0;pp=0.5:0.35:0.25:0").run (tone);
    const auto ducked = ChainRig ("tune=0;dry=0;pp=0.5:0.35:0.25:0.6").run (tone);
    EXPECT_NEAR (rms (ducked.left.data(), 48000, 96000) / rms (open.left.data(), 48000, 96000), 0.4, 0.01);
}

TEST (VoxChain, TapeEchoOfZeroTimeIsAtMostTheWow)
{
    const double sr = 48000.0;
    const auto x = impulse (4000, 1000, 0.5f);
    const auto y = ChainRig ("tune=0;dry=0;tape=0:0.3:1").run (x);
    const int peak = loudestIndex (y.left, 0, 4000);
    EXPECT_GE (peak, 1000);
    EXPECT_LE (peak - 1000, (int) (0.0012 * sr) + 8); // the lead's own impulse response is a few samples wide
    EXPECT_NEAR (y.right[(size_t) peak], 0.85f * y.left[(size_t) peak], 1e-7f);
}

TEST (VoxChain, SixteenthEchoFollowsTheTempo)
{
    const double sr = 48000.0;
    const auto x = impulse (20000);
    for (double tempo : { 120.0, 20.0 }) // below 40 bpm counts as 40
    {
        const auto y = ChainRig ("tune=0;dry=0;e16=0:1").run (x, tempo);
        const double sixteenth = 60.0 / std::max (tempo, 40.0) / 4.0 * sr;
        const int peak = loudestIndex (y.left, 0, 20000);
        EXPECT_NEAR (peak - 1000, sixteenth, 30.0) << tempo; // after the lead and the 1.55 kHz band-pass
        EXPECT_EQ (y.left, y.right);
    }
}

TEST (VoxChain, RoomAddsItsReverbAtLevelTimesReturnGain)
{
    const double sr = 48000.0;
    const auto x = harmonicTone (300.0, sr, 24000, 0.3f, 3);
    const auto lead = ChainRig ("tune=0").run (x);
    const auto y = ChainRig ("tune=0;room=0.3:0.1").run (x);

    torvelin::FdnReverb reverb;
    reverb.prepare (sr, 0.3, 8000.0, 0.3f);
    std::vector<float> l (lead.left), r (lead.left);
    reverb.process (l.data(), r.data(), (int) l.size());
    const float g = 1.0f * 0.1f * 1.6f;
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR (y.left[i], lead.left[i] + g * l[i], 1e-6f) << i;
        ASSERT_NEAR (y.right[i], lead.left[i] + g * r[i], 1e-6f) << i;
    }
}

TEST (VoxChain, ReverbWithoutATimeStaysSilent)
{
    const auto x = harmonicTone (300.0, 48000.0, 24000, 0.3f, 3);
    const auto plain = ChainRig ("tune=0").run (x);
    const auto noTime = ChainRig ("tune=0;room=0:0.5;plate=0:0.5:300:6000").run (x);
    EXPECT_EQ (noTime.left, plain.left);
    EXPECT_EQ (noTime.right, plain.right);
}

TEST (VoxChain, PlateAndShimmerAddAStereoTail)
{
    const auto x = harmonicTone (300.0, 48000.0, 48000, 0.3f, 3);
    const auto plain = ChainRig ("tune=0").run (x);
    const auto plate = ChainRig ("tune=0;plate=1.5:0.3:300:6000").run (x);
    const auto shimmer = ChainRig ("tune=0;plate=1.5:0.3:300:6000;shimmer=1").run (x);
    EXPECT_NE (plate.left, plate.right);
    std::vector<float> added (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        added[i] = plate.left[i] - plain.left[i];
    EXPECT_GT (rms (added.data(), 24000, 48000), 0.01);
    // The 15 ms pre-delay: nothing of the plate before the voice has been in it that long.
    for (int i = 0; i < 720; ++i)
        ASSERT_EQ (plate.left[(size_t) i], plain.left[(size_t) i]) << i;
    EXPECT_NE (shimmer.left, plate.left);
}

TEST (VoxChain, AtIntensityZeroOnlyTheLeadAndLayersRemain)
{
    const auto x = harmonicTone (220.0, 48000.0, 48000, 0.3f, 4);
    const auto full = ChainRig ("tune=0;dry=0.8;layers=12:0.5;double=0.5;flange=0.3;micro=0.2;chorus=0.3;thick=0.2;"
                                "slaps=30:0.4:1;e16=0.3:0.3;pp=0.5:0.4:0.3:0.2;tape=100:0.3:0.3;room=0.5:0.3;"
                                "plate=1:0.3:300:6000;shimmer=0.5").run (x, 120.0, 0.0f);
    const auto lead = ChainRig ("tune=0;dry=0.8;layers=12:0.5").run (x);
    EXPECT_EQ (full.left, lead.left);
    EXPECT_EQ (full.right, lead.right);
}

TEST (VoxChain, EchoFeedbackPastUnityStillDies)
{
    // Loops fed back at more than unity would grow without end and overflow to infinity.
    const double sr = 44100.0;
    std::vector<float> x ((size_t) (6 * sr), 0.0f);
    const auto burst = harmonicTone (500.0, sr, (int) (0.2 * sr), 0.5f, 3);
    std::copy (burst.begin(), burst.end(), x.begin());

    for (const char* spec : { "tune=0;dry=0;pp=0.25:1.5:0.5:0", "tune=0;dry=0;e16=1.2:0.5" })
    {
        const auto y = ChainRig (spec, sr).run (x);
        const double early = rms (y.left.data(), (int) (1.0 * sr), (int) (1.5 * sr));
        const double late = rms (y.left.data(), (int) (5.5 * sr), (int) (6.0 * sr));
        EXPECT_GT (early, 0.0) << spec;
        EXPECT_LT (late, early) << spec;
    }
}

TEST (VoxChain, TapeEchoFeedbackIsHeldBelowUnity)
{
    // The tape loop's saturation keeps a loop fed back at 1.1 or 3 from overflowing, but it would
    // hold the echo at its saturation level for good; held below unity like the other echoes, it dies.
    const double sr = 44100.0;
    std::vector<float> x ((size_t) (6 * sr), 0.0f);
    const auto burst = harmonicTone (500.0, sr, (int) (0.2 * sr), 0.5f, 3);
    std::copy (burst.begin(), burst.end(), x.begin());

    for (const char* spec : { "tune=0;dry=0;tape=20:1.1:0.5", "tune=0;dry=0;tape=20:3:0.5", "tune=0;dry=0;tape=20:-3:0.5" })
    {
        const auto y = ChainRig (spec, sr).run (x);
        const double early = rms (y.left.data(), (int) (0.5 * sr), (int) (1.0 * sr));
        const double late = rms (y.left.data(), (int) (5.5 * sr), (int) (6.0 * sr));
        EXPECT_GT (early, 1e-3) << spec;
        EXPECT_LT (late, 0.25 * early) << spec;
    }
}

TEST (VoxChain, SixteenSlapsAllPlay)
{
    // Seventeen slaps at distinct times: the first sixteen are heard, each at its own delay and
    // level, and the seventeenth is not.
    const double sr = 48000.0;
    const auto x = impulse (20000, 1000, 0.2f); // low enough for the lead to stay below the soft clip
    const auto lead = ChainRig ("tune=0", sr).run (x);

    std::string spec = "tune=0;dry=0;slaps=";
    for (int k = 0; k < 17; ++k)
        spec += (k > 0 ? "," : "") + std::to_string (20 + 15 * k) + ":" + std::to_string (0.05 * (k + 1)) + ":0";
    ChainRig rig (spec.c_str(), sr);
    ASSERT_EQ (rig.chain->getParams().slaps.size(), 16);
    const auto y = rig.run (x);

    for (size_t i = 0; i < x.size(); ++i)
    {
        double expected = 0.0;
        for (int k = 0; k < 16; ++k)
        {
            const auto d = (size_t) std::lround ((20 + 15 * k) * 0.001 * sr);
            if (i + 1 >= d)
                expected += rig.chain->getParams().slaps[k].level * lead.left[i + 1 - d];
        }
        ASSERT_NEAR (y.left[i], expected, 1e-5) << i;
    }

    // The last slap kept, at 245 ms, is there.
    const auto at = (size_t) std::lround (0.245 * sr) - 1 + (size_t) loudestIndex (lead.left, 0, 20000);
    EXPECT_GT (std::abs (y.left[at]), 0.1f * std::abs (lead.left[(size_t) loudestIndex (lead.left, 0, 20000)]));
}

//==============================================================================
// Robustness

TEST (VoxChain, LoudInputStaysFiniteAtEveryRate)
{
    for (double sr : { 8000.0, 44100.0, 96000.0 })
        for (const char* spec : { "", everythingSpec })
        {
            ChainRig rig (spec[0] == 0 ? parseSpec (defaultVocalChainSpec()) : parseSpec (spec), sr);
            juce::Random random (11);
            std::vector<float> x ((size_t) (1.5 * sr));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = 8.0f * (float) std::sin (2.0 * torvelin::test::voxPi * 180.0 * (double) i / sr)
                       + 4.0f * (random.nextFloat() - 0.5f);
            const auto y = rig.run (x);
            for (size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (y.left[i]) && std::isfinite (y.right[i])) << sr << " " << i;
                ASSERT_LE (std::abs (y.left[i]), 0.98f);
                ASSERT_LE (std::abs (y.right[i]), 0.98f);
            }
            EXPECT_GT (rms (y.left.data(), (int) sr, (int) x.size()), 0.05) << sr; // and not silenced
        }
}

namespace
{
    // Every field of a spec with every stage playing, each with "#" where a bad value goes.
    std::vector<std::string> malformedSpecs()
    {
        const char* const base = "tune=1;key=2;scale=0;room=0.5:0.2;plate=1:0.2:300:6000;shimmer=0.3;layers=7:0.3;"
                                 "slaps=30:0.2:1;e16=0.3:0.2;pp=0.5:0.4:0.2:0.5;tape=120:0.3:0.2;double=0.2;"
                                 "flange=0.1;micro=0.1;chorus=0.1;thick=0.1;hp2=120;lp2=9000;grit=2;wob=5:30:0.1";
        const char* const fields[] = {
            "tune=#", "speed=#", "trans=#", "vib=#", "human=#", "amount=#", "flex=#", "key=#", "scale=#", "auto=#",
            "wob=#:40:0.1", "wob=5:#:0.1", "wob=5:40:#", "hpf=#",
            "c1=#:3:10:120:3", "c1=-20:#:10:120:3", "c1=-20:3:#:120:3", "c1=-20:3:10:#:3", "c1=-20:3:10:120:#",
            "c2=#", "drive=#", "gritmix=#", "exc=#", "eq=#:1000:6", "eq=1:#:6", "eq=1:1000:#", "eq=2:#:#", "eq=0:#:0",
            "level=#", "hp2=#", "lp2=#", "grit=#", "dry=#", "out=#", "layers=#:0.5", "layers=12:#",
            "double=#", "flange=#", "micro=#", "chorus=#", "thick=#", "slaps=#:0.3:1", "slaps=30:#:1", "slaps=0:#:0",
            "e16=#:0.3", "e16=0.3:#", "pp=#:0.4:0.3:0.5", "pp=0.5:#:0.3:0.5", "pp=0.5:0.4:#:0.5", "pp=0.5:0.4:0.3:#",
            "tape=#:0.3:0.3", "tape=120:#:0.3", "tape=120:0.3:#", "room=#:0.3", "room=0.5:#",
            "plate=#:0.3:300:6000", "plate=2:#:300:6000", "plate=2:0.5:#:6000", "plate=2:0.5:300:#", "shimmer=#",
        };
        const char* const values[] = { "3e38", "1e30", "780", "-1e30", "-100", "0", "1e-40", "nan", "-inf" };

        std::vector<std::string> specs;
        for (const char* field : fields)
            for (const char* value : values)
            {
                std::string f = field;
                for (size_t at; (at = f.find ('#')) != std::string::npos;)
                    f.replace (at, 1, value);
                specs.push_back (std::string (base) + ";" + f);
            }
        return specs;
    }

    ::testing::AssertionResult finiteAndClipped (const Stereo& y)
    {
        for (size_t i = 0; i < y.left.size(); ++i)
            for (float v : { y.left[i], y.right[i] })
                if (! std::isfinite (v) || std::abs (v) > 0.98f)
                    return ::testing::AssertionFailure() << "sample " << i << " is " << v;
        return ::testing::AssertionSuccess();
    }
}

TEST (VoxChain, MalformedSpecsPlayFiniteAndTheDefaultSoundReturns)
{
    // One chain takes every malformed spec in turn, as a host restoring damaged states would give
    // them; each plays finite and within the soft clip. A default spec and a prepare then bring
    // back exactly the sound of a new chain.
    const double sr = 44100.0;
    const int block = 512;
    const auto voice = harmonicTone (torvelin::test::midiToHz (57.0), sr, 2048, 0.8f, 5);
    const auto defaultParams = parseSpec (defaultVocalChainSpec());

    ChainRig rig (defaultParams, sr, block);
    for (const auto& spec : malformedSpecs())
    {
        rig.chain->setParams (parseSpec (spec));
        ASSERT_TRUE (finiteAndClipped (rig.run (voice, 124.0, 2.0f))) << spec;
    }

    // The two that used to blow up, each long enough to have done so, and a new spec after each.
    for (const char* spec : { "c1=-20:3:10:120:780", "plate=2:0.5:300:-100" })
    {
        rig.chain->setParams (parseSpec (spec));
        const auto line = harmonicTone (torvelin::test::midiToHz (57.0), sr, (int) sr, 0.8f, 5);
        ASSERT_TRUE (finiteAndClipped (rig.run (line))) << spec;
        EXPECT_GT (rms (rig.run (line).left.data(), 0, (int) sr), 0.01) << spec;
        rig.chain->setParams (defaultParams);
        ASSERT_TRUE (finiteAndClipped (rig.run (line))) << "default after " << spec;
        EXPECT_GT (rms (rig.run (line).left.data(), 0, (int) sr), 0.01) << "default after " << spec;
    }

    {
        // Sixteen bands boosting together behind the full make-up: a lead whose square overflows
        // a float must not stop the leveller for good.
        std::string loudest = "tune=0;c1=0:1:10:120:40;c2=1;eq=";
        for (int i = 0; i < 16; ++i)
            loudest += (i > 0 ? "," : "") + std::string ("2:100:24");
        rig.chain->setParams (parseSpec (loudest));
        const auto line = harmonicTone (torvelin::test::midiToHz (57.0), sr, (int) sr, 0.8f, 5);
        ASSERT_TRUE (finiteAndClipped (rig.run (line)));

        auto calm = parseSpec ("tune=0");
        rig.chain->setParams (calm);
        ChainRig reference (calm, sr, block);
        const auto longLine = harmonicTone (torvelin::test::midiToHz (57.0), sr, 8 * (int) sr, 0.1f, 5);
        rig.run (longLine);
        reference.run (longLine);
        EXPECT_NEAR (rig.chain->getLevelGainDb(), reference.chain->getLevelGainDb(), 0.5);
    }

    rig.chain->setParams (defaultParams);
    rig.chain->prepare (sr, block, 2);
    ChainRig fresh (defaultParams, sr, block);
    // The key the tuner found stays (and with it the automatic key), as on any prepare.
    fresh.chain->getTuner().detectedTonic.store (rig.chain->getTuner().detectedTonic.load());
    fresh.chain->getTuner().detectedMode.store (rig.chain->getTuner().detectedMode.load());

    const auto line = harmonicTone (torvelin::test::midiToHz (57.3), sr, (int) sr, 0.5f, 5);
    const auto a = rig.run (line);
    const auto b = fresh.run (line);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_GT (rms (a.left.data(), 0, (int) sr), 0.01);
}

TEST (VoxChain, ResetClearsEveryState)
{
    // After a chunk gone non-finite the output guard resets the chain: from then on it plays as a
    // new chain with the same settings would, and silence stays silence.
    const double sr = 48000.0;
    const auto everything = parseSpec (everythingSpec);
    const auto line = harmonicTone (torvelin::test::midiToHz (60.2), sr, 24000, 0.6f, 5);

    ChainRig rig (everything, sr);
    auto poisoned = line;
    poisoned[5000] = std::numeric_limits<float>::quiet_NaN();
    rig.run (poisoned);
    rig.chain->reset();

    const std::vector<float> silence (4800, 0.0f);
    const auto quiet = rig.run (silence);
    for (size_t i = 0; i < silence.size(); ++i)
        ASSERT_TRUE (quiet.left[i] == 0.0f && quiet.right[i] == 0.0f) << i;
    rig.chain->reset();

    ChainRig fresh (everything, sr);
    fresh.chain->getTuner().detectedTonic.store (rig.chain->getTuner().detectedTonic.load());
    fresh.chain->getTuner().detectedMode.store (rig.chain->getTuner().detectedMode.load());
    const auto a = rig.run (line);
    const auto b = fresh.run (line);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_EQ (rig.chain->getCompressor (1).envelope, fresh.chain->getCompressor (1).envelope);
    EXPECT_EQ (rig.chain->getLevelGainDb(), fresh.chain->getLevelGainDb());
}

TEST (VoxChain, SettingsAreHeldToTheirStableRanges)
{
    const double sr = 48000.0;
    ChainRig rig ("c1=-20:3:10:120:780;plate=2:0.5:300:-100;room=1e30:9;gritmix=7;exc=1e9;eq=1:1000:900;"
                  "layers=400:1e20;slaps=30:-1e9:1;pp=0.5:0.4:1e9:5;double=1e30",
                  sr);
    const auto& p = rig.chain->getParams();
    EXPECT_EQ (p.c1[4], 40.0f);
    EXPECT_EQ (p.plate[3], 1.0f);
    EXPECT_EQ (p.plate[2], 300.0f);
    EXPECT_EQ (p.room[0], 60.0f);
    EXPECT_EQ (p.room[1], 4.0f);
    EXPECT_EQ (p.gritmix, 1.0f);
    EXPECT_EQ (p.exc, 20.0f);
    EXPECT_EQ (p.eq[0].db, 24.0f);
    EXPECT_EQ (p.layers[0].semitones, 36.0f);
    EXPECT_EQ (p.layers[0].gain, 4.0f);
    EXPECT_EQ (p.slaps[0].level, -4.0f);
    EXPECT_EQ (p.pp[2], 4.0f);
    EXPECT_EQ (p.pp[3], 1.0f);
    EXPECT_EQ (p.doubler, 4.0f);
    EXPECT_EQ (VoxChain::stableParams (parseSpec ("plate=2:0.5:300:90000"), sr).plate[3], (float) (0.49 * sr));

    // Every chain that is shipped passes unchanged.
    for (const auto& preset : torvelin::getFactoryPresets())
        if (preset.fxMode == 7)
        {
            const auto given = parseSpec (preset.vox);
            const auto held = VoxChain::stableParams (given, 44100.0);
            EXPECT_EQ (juce::MemoryBlock (&held, sizeof (held)), juce::MemoryBlock (&given, sizeof (given))) << preset.name;
        }
}

TEST (VoxChain, EveryFactoryChainPlaysASungLineCleanly)
{
    // One chain taking each factory vocal chain in turn, as a user browsing presets would, with a
    // loud, slightly detuned voice and intensity at its maximum.
    const double sr = 48000.0;
    ChainRig rig ("", sr);
    const auto x = harmonicTone (torvelin::test::midiToHz (57.3), sr, 14400, 0.8f, 5);
    int chains = 0;
    for (const auto& preset : torvelin::getFactoryPresets())
    {
        if (preset.fxMode != 7)
            continue;
        ++chains;
        rig.chain->setParams (parseSpec (preset.vox));
        const auto y = rig.run (x, 124.0, 2.0f);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE (std::isfinite (y.left[i]) && std::isfinite (y.right[i]) && std::abs (y.left[i]) <= 0.98f
                         && std::abs (y.right[i]) <= 0.98f) << preset.name << " " << i;
        EXPECT_GT (rms (y.left.data(), 4800, 14400), 0.01) << preset.name;
    }
    EXPECT_EQ (chains, 100);
}

TEST (VoxChain, ProcessingAndReconfiguringAllocateNothing)
{
    ChainRig rig (defaultVocalChainSpec().toRawUTF8());
    const auto x = harmonicTone (220.0, 48000.0, 512, 0.3f, 3);
    std::vector<float> l (512), r (512);
    const auto everything = parseSpec (everythingSpec);

    AllocationGuard guard;
    rig.chain->process (x.data(), l.data(), r.data(), 512, 120.0, 1.0f);
    rig.chain->setParams (everything);
    rig.chain->process (x.data(), l.data(), r.data(), 512, 120.0, 1.0f);
    rig.chain->setParams (parseSpec (""));
    rig.chain->process (x.data(), l.data(), r.data(), 512, 120.0, 1.0f);
    EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations";
}

TEST (VoxChain, UnpreparedChainIsSilent)
{
    auto chain = std::make_unique<VoxChain>();
    chain->setParams (parseSpec (everythingSpec)); // kept, configured at prepare
    const auto x = harmonicTone (220.0, 48000.0, 2048, 0.3f);
    std::vector<float> l (2048, 1.0f), r (2048, 1.0f);
    chain->process (x.data(), l.data(), r.data(), 2048, 120.0, 1.0f);
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE (l[(size_t) i] == 0.0f && r[(size_t) i] == 0.0f);

    chain->prepare (48000.0, 2048, 2);
    EXPECT_EQ (chain->getEqCount(), 5);
    chain->process (x.data(), l.data(), r.data(), 2048, 120.0, 1.0f);
    EXPECT_GT (rms (l.data(), 1024, 2048), 0.0); // after the tuner's own window delay
}

TEST (VoxChain, DryOnlyChunksAreTheFullRenderAndKeepTheLinesForWhatComesOn)
{
    // With nothing but the dry lead playing, a chunk takes a shorter path. A slap-back at level 0
    // changes nothing that is heard (it adds 0) but takes the full path: the two must agree to the
    // bit, also after a doubler, the slap-backs and harmony voices come on (which read the delay
    // lines and the voices' sizes the shorter path kept), at rates with two and four samples per
    // analysis sample and in a block size that is no multiple of 64.
    for (const double sr : { 44100.0, 96000.0 })
    {
        const auto voice = harmonicTone (196.0, sr, (int) (1.5 * sr), 0.3f, 6);
        for (const char* base : { "tune=0", "tune=1" })
        {
            ChainRig plain (base, sr, 300), full ((std::string (base) + ";slaps=25:0:0").c_str(), sr, 300);
            const auto a = plain.run (voice), b = full.run (voice);
            ASSERT_EQ (a.left, b.left) << base << " at " << sr;
            ASSERT_EQ (a.right, b.right) << base << " at " << sr;

            const std::string later = std::string (base) + ";double=0.4;slaps=25:0.3:0,60:0.12:1;layers=7:0.5";
            plain.chain->setParams (parseSpec (later));
            full.chain->setParams (parseSpec (later));
            const auto c = plain.run (voice), d = full.run (voice);
            EXPECT_EQ (c.left, d.left) << base << " at " << sr;
            EXPECT_EQ (c.right, d.right) << base << " at " << sr;
        }
    }
}
