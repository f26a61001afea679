#include "PostFxRig.h"

//==============================================================================
namespace
{
    // An impulse on both channels at `at`, after a warm-up that lets the delay time settle.
    juce::AudioBuffer<float> impulseAt (int channels, int length, int at)
    {
        auto b = silentBuffer (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, at, 1.0f);
        return b;
    }

    int loudest (const juce::AudioBuffer<float>& b, int ch, int from, int to)
    {
        int best = from;
        for (int i = from; i < to; ++i)
            if (std::abs (b.getSample (ch, i)) > std::abs (b.getSample (ch, best)))
                best = i;
        return best;
    }

}

TEST (PostFxEffects, DelayRepeatsAtItsBeatsRightFirstInPingPong)
{
    const double sr = 48000.0;
    struct Case { double bpm; double beats; };
    for (const auto c : { Case { 120.0, 0.5 }, Case { 90.0, 0.75 }, Case { 140.0, 1.0 / 3.0 } })
    {
        Player p (sr, 500, c.bpm);
        PostFxSettings s = only (torvelin::postDelay);
        s.delayBeats = c.beats;
        p.engine->setSettings (s);
        const int d = (int) std::lround (p.samplesPerBeat() * c.beats);
        const int t0 = 9600;
        const auto out = p.render (impulseAt (2, t0 + 3 * d + 2000, t0));

        // Right first, one delay later; the left only one delay after that.
        EXPECT_NEAR (loudest (out, 1, t0 + 100, t0 + d + d / 2), t0 + d + 8, 10) << c.bpm;
        EXPECT_LT (peakIn (out, 0, t0 + 100, t0 + 2 * d - 50), 1e-7f) << c.bpm;
        EXPECT_NEAR (loudest (out, 0, t0 + d + d / 2, t0 + 2 * d + d / 2), t0 + 2 * d + 10, 12) << c.bpm;
        EXPECT_GT (peakIn (out, 0, t0 + 2 * d - 50, t0 + 2 * d + 200), 1e-3f) << c.bpm;
    }
}

TEST (PostFxEffects, DelayInMonoModeEchoesAlikeOnBothSides)
{
    Player p;
    PostFxSettings s = only (torvelin::postDelay);
    s.colourOn = true; // tilt 0, low cut 20, width 1: the output stage stays out of it
    s.delayMode = 1;
    s.delayBeats = 0.25;
    p.engine->setSettings (s);
    const auto out = p.render (impulseAt (2, 9600 + 30000, 9600));
    EXPECT_NEAR (loudest (out, 0, 9700, 9600 + 9000), 9600 + 6000 + 8, 10);
    EXPECT_GT (peakIn (out, 0, 9600 + 11800, 9600 + 12400), 1e-3f); // and it feeds back
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;
}

TEST (PostFxEffects, MonoChunkHearsOnlyThePingPongsRightHandEchoes)
{
    Player p;
    PostFxSettings s = only (torvelin::postDelay);
    s.delayBeats = 0.25; // 6000 samples
    s.delayFeedback = 0.6f;
    p.engine->setSettings (s);
    const int t0 = 9600;
    const auto out = p.render (impulseAt (1, t0 + 20000, t0));
    EXPECT_GT (peakIn (out, 0, t0 + 5900, t0 + 6200), 1e-3f);
    EXPECT_LT (peakIn (out, 0, t0 + 11900, t0 + 12200), 1e-7f); // the left-hand echo is not written
    EXPECT_GT (peakIn (out, 0, t0 + 17900, t0 + 18300), 1e-4f);
}

TEST (PostFxEffects, DelayEchoesFadeAfterFourSecondsOfSilenceAndComeBackWithInput)
{
    // Full feedback: only the 60 dB-in-4.5 s ceiling limits the echoes, so without the fader they
    // would still be audible after 7 s. The fader takes them to exact silence 4-6 s after the input.
    const double sr = 48000.0;
    Player p (sr);
    PostFxSettings s = only (torvelin::postDelay);
    s.delayBeats = 0.25;
    s.delayFeedback = 1.0f;
    p.engine->setSettings (s);

    const auto out = p.render (impulseAt (2, (int) (7.5 * sr), 4800));
    EXPECT_GT (peakIn (out, 1, (int) (3.0 * sr), (int) (3.5 * sr)), 1e-5f);
    EXPECT_LT (peakIn (out, 1, (int) (4.0 * sr), (int) (4.1 * sr)), peakIn (out, 1, (int) (3.0 * sr), (int) (3.1 * sr)));
    EXPECT_EQ (peakIn (out, 1, (int) (6.6 * sr), (int) (7.5 * sr)), 0.0f);
    EXPECT_EQ (p.engine->getFeedbackGate(), 0.0f);

    // New input opens the fader again at 0.002 per sample, so the new echoes feed back again.
    const auto again = p.render (impulseAt (2, 20000, 100));
    EXPECT_GT (p.engine->getFeedbackGate(), 0.0f);
    EXPECT_GT (peakIn (again, 0, 100 + 11900, 100 + 12300), 0.0f); // the second echo, on the left
}

TEST (PostFxEffects, DelaySwitchedOffLetsItsEchoesRingOut)
{
    Player p;
    PostFxSettings s = only (torvelin::postDelay);
    s.delayBeats = 0.25;
    s.delayMix = 0.5f;
    p.engine->setSettings (s);
    p.render (impulseAt (2, 9600 + 3000, 9600));

    // Off: no new input enters, but the echo already in the line arrives with the latched mix.
    PostFxSettings off;
    off.delayBeats = 0.25; // the time still glides while off: keep it
    off.delayMix = 0.0f;   // not latched while DELAY is off
    p.engine->setSettings (off);
    auto next = impulseAt (2, 12000, 2000);
    const auto out = p.render (next);
    EXPECT_GT (peakIn (out, 1, 2400, 4000), 1e-3f);              // the old echo, 6000 after the first impulse
    EXPECT_LT (peakIn (out, 1, 2000 + 100, 2400), 1e-7f);
    EXPECT_LT (peakIn (out, 1, 2000 + 5000, 2000 + 7000), 1e-7f); // the new impulse made none
}
