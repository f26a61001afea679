#include "PostFxRig.h"

// What holds for every post effect alike: finite output on loud input, fresh engines that sound
// the same, and no allocation while they run.

//==============================================================================
TEST (PostFxEffects, EveryEffectStaysFiniteOnLoudInputAtEveryRate)
{
    for (double sr : { 8000.0, 44100.0, 96000.0 })
        for (int variant = 0; variant < 3; ++variant)
        {
            Player p (sr, 256, 300.0); // a bar in 0.8 s, so SLICE gets to work
            p.engine->setSettings (everythingOn (variant));
            p.engine->setLevelsEnabled (variant == 2);
            auto b = noiseBuffer (2, (int) (1.9 * sr), 20 + variant, 8.0f);
            p.run (b);
            expectFinite (b, 1000.0f, "rate " + std::to_string (sr) + " variant " + std::to_string (variant));
            EXPECT_GT (b.getRMSLevel (0, (int) (1.0 * sr), (int) (0.5 * sr)), 0.01f);
        }
}

TEST (PostFxEffects, TwoFreshEnginesSoundTheSame)
{
    // The hiss generator, the oscillators and every ring start alike: identical output, bit for bit.
    const double sr = 44100.0;
    Player a (sr, 256, 300.0), b (sr, 256, 300.0);
    for (auto* p : { &a, &b })
    {
        p->engine->setSettings (everythingOn (1));
        p->engine->setHiss (1.0f);
    }
    const auto in = noiseBuffer (2, (int) (1.8 * sr), 30);
    const auto x = a.render (in);
    const auto y = b.render (in);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (x.getSample (ch, i), y.getSample (ch, i)) << ch << " " << i;
}

TEST (PostFxEffects, EffectsAllocateNothingWhileTheyRun)
{
    Player p (48000.0, 512, 240.0);
    p.engine->setSettings (everythingOn (0));
    p.render (noiseBuffer (2, 48000 * 2, 40)); // past the first bar, so SLICE reads

    PostFxSettings variants[4] { everythingOn (0), everythingOn (1), everythingOn (2), everythingOn (0) };
    variants[3].colourOn = false; // the convolution reverb, the plain tape
    variants[3].pitchSemitones = 4.0f;

    auto block = noiseBuffer (2, 512, 41);
    torvelin::test::AllocationGuard guard;
    for (int round = 0; round < 3; ++round)
        for (const auto& v : variants)
        {
            p.engine->setSettings (v);
            for (int k = 0; k < 12; ++k)
            {
                p.transport.beatPosition += 512.0 / p.samplesPerBeat();
                p.engine->process (block, p.transport);
            }
        }
    EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations, " << guard.deallocations() << " frees";
}
