/*
 * Runs sines, noise and silence through an engine with one effect switched on, then checks output
 * levels or the cutoff the engine reports. Settings go in before rendering, and a new Player for
 * every measurement keeps filter state from leaking into the next. Level checks read only the
 * second half of 24000 samples, once the start-up has passed.
 */
#include "PostFxRig.h"

//==============================================================================
TEST (PostFxEffects, VoxBandLimitsTheVoiceAndWidensIt)
{
    const double sr = 48000.0;
    PostFxSettings s = only (torvelin::postVox);
    s.voxLowPassHz = 900.0f;
    s.voxHighPassHz = 120.0f;

    // Compares output and input RMS over the last 0.25 s. Even 30 Hz fits 7.5 cycles there, a
    // whole number of half cycles, so the window does not skew the ratio.
    auto gainDb = [&] (double hz, float width)
    {
        Player p (sr);
        PostFxSettings v = s;
        v.voxWidth = width;
        p.engine->setSettings (v);
        const auto in = sineBuffer (2, 24000, hz, sr, 0.2f);
        const auto out = p.render (in);
        return db (rms (out, 0, 12000, 12000) / rms (in, 0, 12000, 12000));
    };
    // The two limits below are relative to this pass-band level, so gain common to all frequencies
    // cancels out.
    const double mids = gainDb (400.0, 0.0);
    EXPECT_GT (mids, -6.0);
    EXPECT_LT (gainDb (8000.0, 0.0), mids - 50.0); // two low-pass pairs at 900 Hz
    EXPECT_LT (gainDb (30.0, 0.0), mids - 12.0);   // and the 120 Hz high-pass

    // Identical channels stay identical without width and part with it.
    for (float width : { 0.0f, 0.5f })
    {
        Player p (sr);
        PostFxSettings v = s;
        v.voxWidth = width;
        p.engine->setSettings (v);
        // Channel 0 is copied over channel 1, so a difference in the output can only come from the
        // effect.
        auto in = noiseBuffer (2, 24000, 3, 0.3f);
        in.copyFrom (1, 0, in, 0, 0, in.getNumSamples());
        const auto out = p.render (in);
        double side = 0.0;
        for (int i = 12000; i < 24000; ++i)
            side = std::max (side, (double) std::abs (out.getSample (0, i) - out.getSample (1, i)));
        if (width == 0.0f)
            EXPECT_EQ (side, 0.0);
        else
            EXPECT_GT (side, 1e-3);
    }
}

//==============================================================================
TEST (PostFxEffects, MuffleCutoffFollowsBaseIntensityAndSweepWithinItsLimits)
{
    // At intensity 25 the factor is (1 - 0.6156) x 2.5 + 1 = 1.961, so 1000 Hz becomes 1961 Hz.
    // Beat 4 of a four-bar sweep is a quarter of the way round and gives half the 1.6 octave rise.
    struct Case { double sr; float intensity; float hz; int sweepBars; double beat; double expected; };
    const Case cases[] = {
        { 48000.0, 100.0f, 1400.0f, 0, 0.0, 1400.0 },
        { 48000.0, 0.0f, 1400.0f, 0, 0.0, 4900.0 },                        // 3.5 x at intensity 0
        { 48000.0, 25.0f, 1000.0f, 0, 0.0, 1000.0 * ((1.0 - std::pow (0.5, 0.7)) * 2.5 + 1.0) },
        { 48000.0, 100.0f, 50.0f, 0, 0.0, 200.0 },                         // never below 200 Hz
        { 8000.0, 0.0f, 2200.0f, 0, 0.0, 3600.0 },                         // nor above 0.45 x the rate
        { 96000.0, 0.0f, 20000.0f, 0, 0.0, 43200.0 },
        { 48000.0, 100.0f, 1400.0f, 1, 2.0, 1400.0 * std::pow (2.0, 1.6) }, // top of a one-bar sweep
        { 48000.0, 100.0f, 1400.0f, 2, 0.0, 1400.0 },                      // lowest at its start
        { 48000.0, 100.0f, 1400.0f, 2, 4.0, 1400.0 * std::pow (2.0, 1.6) },
        { 48000.0, 100.0f, 1400.0f, 4, 4.0, 1400.0 * std::pow (2.0, 0.8) },
        { 48000.0, 100.0f, 1400.0f, 1, -1.0, 1400.0 * std::pow (2.0, 0.8) }, // before zero counts back
    };
    for (const auto& c : cases)
    {
        Player p (c.sr, 32); // 32-sample chunks: every update sees the chunk's own beat
        PostFxSettings s = only (torvelin::postMuffle);
        s.muffleHz = c.hz;
        s.muffleSweepBars = c.sweepBars;
        p.engine->setSettings (s);
        p.engine->setIntensity (c.intensity);
        // Otherwise run() would overwrite the beat from its sample count and the sweep would move
        // during the render.
        p.beatFrozen = true;
        p.transport.beatPosition = c.beat;
        p.render (silentBuffer (2, (int) (0.1 * c.sr))); // past the 80 ms glide
        EXPECT_NEAR (p.engine->getMuffleCutoff(), c.expected, c.expected * 1e-5) << c.sr << " " << c.hz << " " << c.beat;
    }
}

TEST (PostFxEffects, MuffleRemovesTheHighs)
{
    const double sr = 48000.0;
    auto gainDb = [&] (double hz)
    {
        Player p (sr);
        p.engine->setSettings (only (torvelin::postMuffle)); // 1400 Hz, resonance 1
        const auto in = sineBuffer (2, 24000, hz, sr, 0.2f);
        const auto out = p.render (in);
        return db (rms (out, 1, 12000, 12000) / rms (in, 1, 12000, 12000));
    };
    EXPECT_NEAR (gainDb (150.0), db (1.12), 0.3); // the lows pass with the 1.12 make-up
    EXPECT_LT (gainDb (8000.0), -50.0);
    // 3000 Hz lies only about 1.1 octaves above the cutoff, hence the looser limit than at 8000
    // Hz.
    EXPECT_LT (gainDb (3000.0), -8.0);
}
