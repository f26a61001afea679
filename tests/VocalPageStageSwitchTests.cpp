/*
 * Switches the page's four stages off and on and checks the spec text that results. Stages 0 to 3
 * are compressor, saturation, delay and reverb. Switching off puts the stage's items in stageStash
 * and makes them neutral or removes them; switching on writes the stash back, or the stage's
 * default items when there is none. A knob edit in the stage, or a spec taken over from the
 * processor, drops the stash.
 */
#include "VocalPageSpecs.h"

//==================================================================================================
// Stage switches

TEST_F (VocalPage, CompressorOffStashesAndOnRestores)
{
    auto& p = build ("hpf=100;c1=-20:3:10:120:3;c2=4");
    ASSERT_TRUE (p.isStageOn (0));
    p.toggleStage (0);
    EXPECT_EQ (p.stageStash["comp"], "c1=-20:3:10:120:3;c2=4;");
    // Ratio 1 and a last field of 0 make the compressor neutral while threshold, attack and
    // release stay readable.
    EXPECT_EQ (spec ("c1"), "-20:1:10:120:0");
    EXPECT_EQ (spec ("c2"), "1");
    EXPECT_FALSE (p.isStageOn (0));
    EXPECT_TRUE (p.specDirty);
    p.toggleStage (0);
    EXPECT_EQ (p.specText, "hpf=100;c1=-20:3:10:120:3;c2=4");
    EXPECT_TRUE (p.stageStash.empty());
    EXPECT_TRUE (p.isStageOn (0));
}

TEST_F (VocalPage, DelayAndReverbSwitches)
{
    auto& p = build ("hpf=100;pp=0.5:0.4:0.3:0;tape=300:0.3:0.2;e16=0.2:0.1;slaps=25:0.3:0");
    p.toggleStage (2);
    EXPECT_EQ (p.specText, "hpf=100");
    EXPECT_FALSE (p.isStageOn (2));
    // With the stash gone, switching on has to write the stage's default item instead of the four
    // delay items removed above.
    p.stageStash.clear();
    p.toggleStage (2);
    EXPECT_EQ (p.specText, "hpf=100;pp=0.5:0.35:0.25:0.6");
    EXPECT_FALSE (p.tapeDelay);

    build ("hpf=100;room=0.4:0.2;shimmer=0.3");
    ASSERT_TRUE (page->roomReverb);
    page->toggleStage (3);
    EXPECT_EQ (page->specText, "hpf=100");
    page->stageStash.clear();
    page->toggleStage (3);
    EXPECT_EQ (page->specText, "hpf=100;plate=2:0.3:300:5000");
    EXPECT_FALSE (page->roomReverb);

    // Saturation writes zeros.
    page->toggleStage (1);
    EXPECT_EQ (spec ("gritmix"), "0");
    EXPECT_EQ (spec ("exc"), "0");
    page->toggleStage (1); // nothing was stashed: the stage's own items
    EXPECT_EQ (spec ("gritmix"), "0.3");
    EXPECT_EQ (spec ("exc"), "0.5");
    EXPECT_TRUE (page->isStageOn (1));
}

TEST_F (VocalPage, WhichStagesAreOn)
{
    struct Case { const char* spec; bool on[4]; };
    // A missing item counts with its parser default, so hpf=100 alone has compressor and
    // saturation on. A ratio of 1.01 is still off and 1.02 is on; one compressor item above the
    // limit is enough.
    const Case cases[] = {
        { "hpf=100", { true, true, false, false } },
        { "c1=-20:1.01:10:120:3;c2=1.01;gritmix=0;exc=0", { false, false, false, false } },
        { "c1=-20:1.02:10:120:3;c2=1", { true, true, false, false } },
        { "e16=0.2:0.1", { true, true, true, false } },
        { "slaps=25:0.3:0", { true, true, true, false } },
        { "tape=300:0.3:0.1;room=0.4:0.1", { true, true, true, true } },
        { "plate=2:0.1:300:5000", { true, true, false, true } },
    };
    for (const auto& c : cases)
    {
        auto& p = build (c.spec);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ (p.isStageOn (s), c.on[s]) << c.spec << " stage " << s;
    }
}

TEST_F (VocalPage, AStageEditOrAnAdoptedSpecDropsTheStash)
{
    auto& p = build (fullChain);
    p.toggleStage (0);
    ASSERT_EQ (p.stageStash.count ("comp"), 1u);
    turn (knob (0), -30.0);
    EXPECT_EQ (p.stageStash.count ("comp"), 0u);
    p.toggleStage (0); // on: the defaults, not the stash
    EXPECT_EQ (spec ("c1"), "-20:3:10:120:3");
    EXPECT_EQ (spec ("c2"), "4");

    p.toggleStage (2);
    // The page's own handover keeps the stash. It also leaves no edit pending, so the next tick
    // adopts hpf=90.
    p.timerCallback(); // hands it over
    ASSERT_EQ (p.stageStash.count ("delay"), 1u);
    processor.setVocalChain ("hpf=90");
    p.timerCallback();
    EXPECT_TRUE (p.stageStash.empty());
    EXPECT_EQ (p.specText, "hpf=90");
}

TEST_F (VocalPage, CompressorSwitchWritesTheCLocale)
{
    auto& p = build ("c1=-20:3:2.5:120:3;c2=4");
    {
        const CommaLocale comma;
        p.toggleStage (0);
        if (! comma.switched)
            GTEST_SKIP() << "no comma locale installed";
    }
    // The attack of 2.5 is the value that would show a decimal comma.
    EXPECT_EQ (spec ("c1"), "-20:1:2.5:120:0");
    EXPECT_FALSE (p.isStageOn (0));
}
