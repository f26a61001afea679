#include "PostFxRig.h"

//==============================================================================
TEST (PostFxEffects, DrumsPassUnchangedAtIntensityZero)
{
    Player p;
    PostFxSettings s = only (torvelin::postDrums);
    for (auto& a : s.drumAmounts)
        a = 1.0f;
    p.engine->setSettings (s);
    p.engine->setIntensity (0.0f);
    const auto in = noiseBuffer (2, 24000, 4);
    const auto out = p.render (in);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << i;
}

TEST (PostFxEffects, DrumThumpLiftsTheLowsAndSnapTheHighs)
{
    // One amount at a time at intensity 60 (amounts as set): the gain a quiet tone gets at the
    // frequency the stage is for, against the gain at the other end.
    const double sr = 48000.0;
    auto gainDb = [&] (int amount, double hz)
    {
        Player p (sr);
        PostFxSettings s = only (torvelin::postDrums);
        s.drumAmounts[amount] = 1.0f;
        p.engine->setSettings (s);
        p.engine->setIntensity (60.0f);
        const auto in = sineBuffer (2, 24000, hz, sr, 0.05f);
        const auto out = p.render (in);
        return db (rms (out, 0, 12000, 12000) / rms (in, 0, 12000, 12000));
    };
    struct Case { int amount; double favoured; double other; double minLift; };
    const Case cases[] = {
        { 1, 60.0, 6000.0, 6.0 },  // thump: low shelf +9 dB at 110 Hz
        { 0, 8000.0, 100.0, 9.0 }, // snap: high shelf +12 dB at 3.5 kHz
    };
    for (const auto& c : cases)
    {
        const double favoured = gainDb (c.amount, c.favoured);
        EXPECT_GT (favoured, 6.0) << c.amount;
        EXPECT_GT (favoured - gainDb (c.amount, c.other), c.minLift) << c.amount;
    }
}

TEST (PostFxEffects, DrumCrunchAddsEvenHarmonics)
{
    // The biased drive makes a second harmonic that a plain sine does not have.
    const double sr = 48000.0;
    for (float amount : { 0.0f, 0.5f })
    {
        Player p (sr);
        PostFxSettings s = only (torvelin::postDrums);
        s.drumAmounts[3] = amount;
        s.drumAmounts[0] = 0.01f; // a barely-there snap keeps the stage busy when crunch is 0
        p.engine->setSettings (s);
        p.engine->setIntensity (60.0f);
        const auto out = p.render (sineBuffer (2, 24000, 200.0, sr, 0.3f));
        const double second = 10.0 * std::log10 (toneLevel (out, 0, 12000, 12000, 400.0, sr)
                                                 / toneLevel (out, 0, 12000, 12000, 200.0, sr));
        if (amount == 0.0f)
            EXPECT_LT (second, -80.0);
        else
            EXPECT_GT (second, -35.0);
    }
}

TEST (PostFxEffects, DrumClipHoldsPeaksAtItsTrimEvenPastFullAmount)
{
    // The clip knee never passes 1, the trim is 0.95 - 0.15 x min(clip, 1): 0.8 from full amount
    // on, whatever the input and even at 1.6 times the setting.
    for (float intensity : { 60.0f, 100.0f })
    {
        Player p;
        PostFxSettings s = only (torvelin::postDrums);
        s.drumAmounts[2] = 1.0f;
        p.engine->setSettings (s);
        p.engine->setIntensity (intensity);
        const auto out = p.render (sineBuffer (2, 12000, 150.0, 48000.0, 4.0f));
        const float peak = peakIn (out, 0, 2400, 12000);
        EXPECT_LE (peak, 0.8f + 1e-6f) << intensity;
        EXPECT_GT (peak, 0.79f) << intensity;
    }
}

TEST (PostFxEffects, DrumWidthTurnsAMonoKitStereo)
{
    for (float width : { 0.0f, 1.0f })
    {
        Player p;
        PostFxSettings s = only (torvelin::postDrums);
        s.drumAmounts[4] = width;
        s.drumAmounts[0] = 0.5f; // something else running, so the stage order matters
        p.engine->setSettings (s);
        p.engine->setIntensity (60.0f);
        auto in = noiseBuffer (2, 24000, 11, 0.3f);
        in.copyFrom (1, 0, in, 0, 0, in.getNumSamples());
        const auto out = p.render (in);

        double side = 0.0, mid = 0.0;
        for (int i = 12000; i < 24000; ++i)
        {
            const double l = out.getSample (0, i), r = out.getSample (1, i);
            side += (l - r) * (l - r);
            mid += (l + r) * (l + r);
        }
        if (width == 0.0f)
            EXPECT_EQ (side, 0.0);
        else
            EXPECT_GT (10.0 * std::log10 (side / mid), -15.0);
    }
}

TEST (PostFxEffects, DrumMotionHoldsSamplesInModeTwo)
{
    // Full motion: the held pair is taken every 10 samples, and each output is 0.7 of the held
    // sample plus 0.3 of the current one.
    Player p (48000.0, 480);
    PostFxSettings s = only (torvelin::postDrums);
    s.drumAmounts[5] = 1.0f;
    s.drumMotionMode = 2;
    p.engine->setSettings (s);
    p.engine->setIntensity (60.0f);
    p.render (silentBuffer (2, 4800)); // the gate opens

    const auto in = noiseBuffer (2, 4800, 12);
    const auto out = p.render (in);
    int refreshes = 0;
    for (int i = 1; i < in.getNumSamples(); ++i)
    {
        const float held = (out.getSample (0, i) - 0.3f * in.getSample (0, i)) / 0.7f;
        const float before = (out.getSample (0, i - 1) - 0.3f * in.getSample (0, i - 1)) / 0.7f;
        if (std::abs (held - before) > 1e-5f)
        {
            ++refreshes;
            ASSERT_NEAR (held, in.getSample (0, i), 1e-5f) << i; // a refresh takes the current sample
        }
    }
    EXPECT_NEAR (refreshes, 480, 2);

    // A smaller amount between chunks shortens the period (here to every sample) at once, even
    // with the count already past it.
    p.render (noiseBuffer (2, 3, 15));   // leave the count in mid-period
    p.engine->setIntensity (6.0f); // motion 0.1: the output is the input, held or not
    const auto in2 = noiseBuffer (2, 960, 13);
    const auto out2 = p.render (in2);
    for (int i = 0; i < in2.getNumSamples(); ++i)
        ASSERT_NEAR (out2.getSample (0, i), in2.getSample (0, i), 1e-6f) << i;
}

TEST (PostFxEffects, DrumMotionModesAllMoveTheSound)
{
    for (int mode : { 0, 1, 2 })
    {
        Player p;
        PostFxSettings s = only (torvelin::postDrums);
        s.drumAmounts[5] = 1.0f;
        s.drumMotionMode = mode;
        p.engine->setSettings (s);
        p.engine->setIntensity (100.0f);
        const auto in = noiseBuffer (2, 24000, 14, 0.4f);
        const auto out = p.render (in);
        double diff = 0.0;
        for (int i = 12000; i < 24000; ++i)
            diff += std::pow (out.getSample (0, i) - in.getSample (0, i), 2.0);
        EXPECT_GT (std::sqrt (diff / 12000), 0.02) << mode;
        expectFinite (out, 4.0f, "motion");
    }
}
