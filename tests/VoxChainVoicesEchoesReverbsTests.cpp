#include "VoxChainRig.h"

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
