#include "PostFxRig.h"

//==============================================================================
TEST (PostFxEffects, TapeWithoutLevelIsASteadyFourMillisecondSaturatedDelay)
{
    // Intensity 0 or tapeAmount 0 leave the tape level at 0: no wow, no flutter, no hiss.
    const double sr = 48000.0;
    struct Case { float intensity; float amount; };
    for (const auto c : { Case { 0.0f, 1.0f }, Case { 100.0f, 0.0f } })
    {
        PostFxSettings s = only (torvelin::postTape);
        s.tapeAmount = c.amount;
        s.colourOn = true;
        s.tapeWow = 2.6f;
        s.tapeToneHz = 9000.0f;
        auto player = [&]
        {
            auto p = std::make_unique<Player> (sr);
            p->engine->setSettings (s);
            p->engine->setIntensity (c.intensity);
            p->engine->setHiss (1.0f);
            return p;
        };

        // Two impulses 0.8 s apart get the same answer.
        auto p = player();
        auto in = silentBuffer (2, 48000);
        for (int at : { 4800, 43200 })
            in.setSample (0, at, 0.5f), in.setSample (1, at, 0.5f);
        const auto out = p->render (in);

        int peak = 0;
        for (int i = 1; i < 4000; ++i)
        {
            ASSERT_NEAR (out.getSample (0, 4800 + i), out.getSample (0, 43200 + i), 1e-6f) << i;
            if (std::abs (out.getSample (0, 4800 + i)) > std::abs (out.getSample (0, 4800 + peak)))
                peak = i;
        }
        EXPECT_GE (peak, 192) << c.intensity; // 4 ms, then the tone low-pass's few samples
        EXPECT_LE (peak, 195) << c.intensity;
        for (int i = 0; i < 190; ++i)
            ASSERT_EQ (out.getSample (0, 4800 + i), 0.0f) << i;

        // A held level settles on the saturation curve tanh(0.96 w) / tanh(0.96) (the bump, at
        // weight 0.15, is a band-pass and adds nothing to a steady level).
        for (float level : { 0.1f, 0.5f, 0.9f, -0.7f })
        {
            auto q = player();
            auto held = silentBuffer (2, 24000);
            for (int i = 0; i < held.getNumSamples(); ++i)
                held.setSample (0, i, level), held.setSample (1, i, level);
            const auto o = q->render (held);
            EXPECT_NEAR (o.getSample (0, 23999), std::tanh (0.96f * level) / std::tanh (0.96f), 2e-4f) << level;
        }
    }
}

TEST (PostFxEffects, TapeWowMovesTheDelayMoreWithoutTheLevelStages)
{
    // An impulse every 0.25 s for 4 s: the spread of their delays shows the wow depth.
    auto spread = [] (float intensity, bool levels, float wow)
    {
        Player p;
        PostFxSettings s = only (torvelin::postTape);
        s.tapeAmount = 1.0f;
        s.colourOn = true;
        s.tapeWow = wow;
        p.engine->setSettings (s);
        p.engine->setIntensity (intensity);
        p.engine->setLevelsEnabled (levels);
        p.engine->setHiss (0.0f);

        auto in = silentBuffer (2, 48000 * 5);
        for (int t = 24000; t < 48000 * 5 - 2000; t += 12000)
            in.setSample (0, t, 0.5f), in.setSample (1, t, 0.5f);
        const auto out = p.render (in);

        int lo = 1 << 20, hi = -1;
        for (int t = 24000; t < 48000 * 5 - 2000; t += 12000)
        {
            int best = 0;
            for (int i = 1; i < 1200; ++i)
                if (std::abs (out.getSample (0, t + i)) > std::abs (out.getSample (0, t + best)))
                    best = i;
            lo = std::min (lo, best);
            hi = std::max (hi, best);
        }
        return hi - lo;
    };

    EXPECT_LE (spread (0.0f, false, 2.6f), 1);
    const int shallow = spread (100.0f, true, 2.6f);  // the level stages hold the wow at 1.2
    const int deep = spread (100.0f, false, 2.6f);
    EXPECT_GT (shallow, 150);
    EXPECT_GT (deep, shallow * 3 / 2);
}

TEST (PostFxEffects, DeepTapeWowNeverReadsAheadOfTheTape)
{
    // With tapeWow 2.6 and no level stages the wow swings the delay below zero. Tone bursts with
    // gaps: from 50 ms into each gap the output must stay silent. A read ahead of the newest
    // sample would replay the ring's 170 ms old contents (the burst) into the gap.
    Player p;
    PostFxSettings s = only (torvelin::postTape);
    s.tapeAmount = 1.0f;
    s.colourOn = true;
    s.tapeWow = 2.6f;
    p.engine->setSettings (s);
    p.engine->setHiss (0.0f);

    const int period = 14400; // 0.15 s on, 0.15 s off
    auto in = sineBuffer (2, 48000 * 6, 500.0, 48000.0, 0.4f);
    for (int i = 0; i < in.getNumSamples(); ++i)
        if ((i / (period / 2)) % 2 == 1)
            in.setSample (0, i, 0.0f), in.setSample (1, i, 0.0f);
    const auto out = p.render (in);

    for (int gap = period / 2; gap + period / 2 < out.getNumSamples(); gap += period)
        for (int i = gap + 2400; i < gap + period / 2; ++i)
            ASSERT_LT (std::abs (out.getSample (0, i)), 2e-3f) << "gap at " << gap << ", sample " << i;
}

TEST (PostFxEffects, TapeHissFollowsTheHissAmountAndIsSilentOnSilence)
{
    PostFxSettings s = only (torvelin::postTape);
    s.tapeAmount = 1.0f;

    // Silence in, silence out, at full hiss.
    {
        Player p;
        p.engine->setSettings (s);
        p.engine->setHiss (1.0f);
        const auto out = p.render (silentBuffer (2, 24000));
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    }

    // On a signal the hiss is the only difference between Hiss amounts, and it scales with them;
    // at Hiss 0 there is none.
    const auto in = sineBuffer (2, 48000, 300.0, 48000.0, 0.3f);
    juce::AudioBuffer<float> outs[3];
    const float amounts[3] { 0.0f, 0.5f, 1.0f };
    for (int k = 0; k < 3; ++k)
    {
        Player p;
        p.engine->setSettings (s);
        p.engine->setHiss (amounts[k]);
        outs[k] = p.render (in);
    }
    double full = 0.0, half = 0.0, mismatch = 0.0;
    for (int i = 24000; i < 48000; ++i)
    {
        const double d1 = outs[2].getSample (0, i) - outs[0].getSample (0, i);
        const double dh = outs[1].getSample (0, i) - outs[0].getSample (0, i);
        full += d1 * d1;
        half += dh * dh;
        mismatch += (dh - 0.5 * d1) * (dh - 0.5 * d1);
    }
    EXPECT_GT (std::sqrt (full / 24000), 2e-4);  // 0.0045 x full drive x the high-passed noise
    EXPECT_LT (std::sqrt (full / 24000), 5e-3);
    EXPECT_LT (std::sqrt (mismatch / 24000), 1e-6);
}

//==============================================================================
TEST (PostFxEffects, TapeStopSlowsToSilenceAtTheEndOfEachCycle)
{
    // One bar (2 s at 120 bpm) per cycle, the last beat of it stopping.
    const double sr = 48000.0;
    const int cycle = 96000, stopLen = 24000;
    Player p (sr);
    PostFxSettings s = only (torvelin::postTapeStop);
    s.tapeStopBars = 1;
    s.tapeStopBeats = 1.0;
    p.engine->setSettings (s);
    const auto in = sineBuffer (2, 2 * cycle + 4800, 440.0, sr, 0.3f);
    const auto out = p.render (in);

    for (int c = 0; c < 2; ++c)
    {
        const int stop = c * cycle + cycle - stopLen;

        // Before the stop (once the last cycle's stop has faded, 1.5 ms one-pole) the tape runs dry.
        for (int i = c * cycle + 2400; i < stop; ++i)
            ASSERT_EQ (out.getSample (0, i), in.getSample (0, i)) << i;

        // Slower and slower: fewer zero crossings in each quarter of the stop, and quieter.
        const int source = zeroCrossings (in, 0, stop, stopLen / 4);
        int previous = source + 1;
        for (int q = 0; q < 4; ++q)
        {
            const int crossings = zeroCrossings (out, 0, stop + q * stopLen / 4, stopLen / 4);
            EXPECT_LT (crossings, previous) << "cycle " << c << " quarter " << q;
            previous = crossings;
        }
        EXPECT_LT (previous, source / 8);

        // Silent at the end: the level falls as the square root of the remaining time.
        EXPECT_LT (rms (out, 0, stop + stopLen - 48, 48), 0.1 * rms (in, 0, stop, stopLen));
        EXPECT_LT (std::abs (out.getSample (0, stop + stopLen - 1)), 0.005f);
    }

    // After the cycle's end the tape runs again.
    EXPECT_NEAR (out.getSample (0, 2 * cycle + 4000), in.getSample (0, 2 * cycle + 4000), 1e-6f);
}

TEST (PostFxEffects, TapeStopLongerThanTheCycleStopsAllCycleLong)
{
    const double sr = 48000.0;
    const int cycle = 96000;
    Player p (sr);
    PostFxSettings s = only (torvelin::postTapeStop);
    s.tapeStopBars = 1;
    s.tapeStopBeats = 8.0; // held at the cycle: one long stop
    p.engine->setSettings (s);
    const auto in = sineBuffer (2, 2 * cycle, 440.0, sr, 0.3f);
    const auto out = p.render (in);

    const int eighth = cycle / 8;
    const int source = zeroCrossings (in, 0, cycle, eighth);
    EXPECT_GT (zeroCrossings (out, 0, cycle + 200, eighth), source * 8 / 10);
    EXPECT_LT (zeroCrossings (out, 0, cycle + 6 * eighth, 2 * eighth), source / 4);
}

TEST (PostFxEffects, TapeStopFillingTheCycleRestartsFromTheNewestTapeEachCycle)
{
    // A new pitch every cycle: the start of each stop plays (nearly at speed) the cycle's own
    // tone, not one from a cycle ago.
    const double sr = 48000.0;
    const int cycle = 96000;
    Player p (sr);
    PostFxSettings s = only (torvelin::postTapeStop);
    s.tapeStopBars = 1;
    s.tapeStopBeats = 4.0;
    p.engine->setSettings (s);

    const double tones[4] { 300.0, 450.0, 675.0, 1000.0 };
    juce::AudioBuffer<float> in (2, 4 * cycle);
    for (int c = 0; c < 4; ++c)
    {
        const auto part = sineBuffer (2, cycle, tones[c], sr, 0.3f);
        for (int ch = 0; ch < 2; ++ch)
            in.copyFrom (ch, c * cycle, part, ch, 0, cycle);
    }
    const auto out = p.render (in);

    for (int c = 1; c < 4; ++c)
    {
        // Over the first 1/16 of the cycle the speed is 0.9 to 1.
        const int from = c * cycle + 300, n = cycle / 16 - 300;
        const double expected = 2.0 * tones[c] * n / sr * 0.95;
        EXPECT_NEAR (zeroCrossings (out, 0, from, n), expected, expected * 0.07) << "cycle " << c;
    }
}
