#include "PostFxRig.h"

//==============================================================================
TEST (PostFxEffects, HermiteHitsTheSamplesAndFollowsLinesAndParabolas)
{
    struct Case { float ym1, y0, y1, y2, t, expected; };
    const Case cases[] = {
        { 3.0f, -2.0f, 5.0f, 1.0f, 0.0f, -2.0f },   // t = 0 is the sample itself
        { 0.0f, 1.0f, 2.0f, 3.0f, 0.25f, 1.25f },   // a line stays a line
        { -1.0f, 0.0f, 1.0f, 2.0f, 0.9f, 0.9f },
        { 1.0f, 0.0f, 1.0f, 4.0f, 0.5f, 0.25f },    // x^2 through -1, 0, 1, 2
        { 1.0f, 0.0f, 1.0f, 4.0f, 0.75f, 0.5625f },
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f },
        { 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5625f },  // a lone impulse: Catmull-Rom overshoots a little
    };
    for (const auto& c : cases)
        EXPECT_NEAR (PostFxEngine::hermite (c.ym1, c.y0, c.y1, c.y2, c.t), c.expected, 1e-6f)
            << c.ym1 << " " << c.y0 << " " << c.y1 << " " << c.y2 << " @ " << c.t;
}

//==============================================================================
// SLICE at 120 bpm and 48 kHz: a beat is 24,000 samples, a sixteenth 6,000 and a bar 96,000. The
// input is a ramp, which the Hermite read reproduces exactly, so every read position shows.

TEST (PostFxEffects, SliceReadsWhereEachKindSays)
{
    // Bar 1 (the second bar, row 1), sixteenth 5: it starts at sample S = 96,000 + 5 x 6,000.
    const int step = 5;
    const double S = bar + step * sixteenth;
    struct Case { int kind; int param; int since; double position; double gain; };
    const Case cases[] = {
        { 1, 2, 3000, S - bar + (2 - step) * sixteenth + 3000, 1.0 },  // sixteenth 2 of the previous bar
        { 1, 5, 1000, S - bar + 1000, 1.0 },                           // the same sixteenth, a bar ago
        { 2, 0, 3000, S - 2 - 3000, 1.0 },                             // backwards, from 2 before the start
        { 2, 0, 200, S - 2 - 200, 1.0 },
        { 3, 0, 3700, S - bar + 2 * 700, 1.0 },                        // last bar's, double speed, second pass
        { 4, 0, 3000, S - bar + 1500, 1.0 },                           // last bar's, half speed
        { 5, 1, 3700, S + 700, 1.0 },                                  // odd: repeats the first quarter (1500)
        { 5, 2, 3700, S + 700, 1.0 },                                  // even: the first half (3000)
        { 5, 2, 3300, S + 300, 1.0 },
        { 6, 0, 3700, S + 820, 1.0 },                                  // 20 ms (960-sample) repeats
        { 6, 0, 500, S + 500 - 3, 1.0 },                               // S + 500 is now: held 3 behind
        { 8, 0, 3700, S + 3700 - 3700.0 * 3700.0 / 12000.0, 1.0 - 0.6 * 3700.0 / 6000.0 }, // slowing down
        { 7, 0, 3000, 0.0, 0.0 },                                      // silence
    };

    for (const auto& c : cases)
    {
        Player p;
        PostFxSettings s = only (torvelin::postSlice);
        s.sliceKinds[1][step] = (uint8_t) c.kind;
        s.sliceSteps[1][step] = (uint8_t) c.param;
        p.engine->setSettings (s);

        const auto in = ramp (2 * bar);
        const auto out = p.render (in);
        const int i = (int) S + c.since;
        EXPECT_NEAR (out.getSample (0, i), c.gain * c.position * rampStep, 2e-6) << "kind " << c.kind << " at " << c.since;
        EXPECT_NEAR (out.getSample (1, i), -0.5 * c.gain * c.position * rampStep, 2e-6) << "kind " << c.kind;

        // Only that sixteenth of that bar is touched: the bar before, the neighbouring sixteenths
        // and the same sixteenth of row 0 pass bit for bit.
        for (int j : { (int) S - 1, (int) S + sixteenth, bar + 4 * sixteenth + 3000, step * sixteenth + 3000 })
            EXPECT_EQ (out.getSample (0, j), in.getSample (0, j)) << "kind " << c.kind << " sample " << j;
    }
}

TEST (PostFxEffects, SliceFadesItsEdgesAndLoopTurns)
{
    // Kind 5 with an even step repeats the first 3,000 samples: the loop turn at 3,000 is faded
    // over 1 ms (48 samples), the sixteenth's edges over 3 ms (144 samples).
    Player p;
    PostFxSettings s = only (torvelin::postSlice);
    s.sliceKinds[1][5] = 5;
    p.engine->setSettings (s);
    const auto in = ramp (2 * bar);
    const auto out = p.render (in);
    const int S = bar + 5 * sixteenth;

    auto expected = [&] (int since)
    {
        const double loop = std::fmod ((double) since, 3000.0);
        const double gain = std::min (1.0, std::min ((3000.0 - loop) / 48.0, loop / 48.0));
        const double m = std::min (1.0, std::min ((6000.0 - since) / 144.0, since / 144.0));
        const double z = gain * std::min ((double) S + loop, (double) S + since - 3.0) * rampStep;
        return (1.0 - m) * in.getSample (0, S + since) + m * z;
    };
    for (int since : { 0, 1, 72, 143, 2990, 3000, 3024, 5900, 5999 })
        EXPECT_NEAR (out.getSample (0, S + since), expected (since), 2e-6) << since;
    EXPECT_EQ (out.getSample (0, S), in.getSample (0, S)); // the first sample of a sixteenth is still dry
}

TEST (PostFxEffects, SliceWaitsForOneBarOfHistory)
{
    // Every sixteenth of both rows silenced: the first bar and 8 samples pass untouched (the ring
    // does not hold a bar yet), after that every sixteenth is cut.
    Player p;
    PostFxSettings s = only (torvelin::postSlice);
    for (auto& row : s.sliceKinds)
        for (auto& k : row)
            k = 7;
    p.engine->setSettings (s);
    const auto in = sineBuffer (2, bar + 2 * sixteenth, 330.0, 48000.0);
    const auto out = p.render (in);

    const int first = (int) (4.0 * 24000.0) + 8;
    for (int i = 0; i <= first; ++i)
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i)) << i;
    for (int i = bar + 200; i < bar + sixteenth - 200; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
}

TEST (PostFxEffects, SlicePanLeansOddSixteenthsRightAndEvenOnesLeft)
{
    Player p;
    PostFxSettings s = only (torvelin::postSlice);
    s.slicePan = 1;
    s.sliceKinds[1][5] = 1; // replay of the same sixteenth a bar ago
    s.sliceSteps[1][5] = 5;
    s.sliceKinds[1][6] = 1;
    s.sliceSteps[1][6] = 6;
    p.engine->setSettings (s);
    const auto out = p.render (sineBuffer (2, 2 * bar, 220.0, 48000.0, 0.3f));

    const int odd = bar + 5 * sixteenth + 500, even = bar + 6 * sixteenth + 500;
    EXPECT_GT (db (rms (out, 1, odd, 5000) / rms (out, 0, odd, 5000)), 6.0);
    EXPECT_GT (db (rms (out, 0, even, 5000) / rms (out, 1, even, 5000)), 6.0);
}
