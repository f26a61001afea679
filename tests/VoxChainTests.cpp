#include "VoxChainRig.h"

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
