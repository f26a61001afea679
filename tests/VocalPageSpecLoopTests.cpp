/*
 * Checks the exchange between the page's spec text and the processor's, and what else a timer tick
 * reads. A knob edit changes the page's text and marks it dirty; the next tick hands it to the
 * processor, or, with no edit pending, adopts a text set there by someone else. Destroying the
 * page hands over a pending edit too, and a hidden page skips its ticks. The later tests fill the
 * gain reduction value and the pitch rings by hand and let ticks collect them.
 */
#include "VocalPageSpecs.h"

//==================================================================================================
// Spec loop and timer

TEST_F (VocalPage, AKnobRewritesOneKeyAndTheTickHandsItOver)
{
    // Entries the knob does not own, even ones without a value, must come through in place and
    // unchanged.
    auto& p = build ("hpf=100;c1=-20:3:10:120:3;odd;x=1");
    turn (knob (0), -24.0);
    EXPECT_EQ (p.specText, "hpf=100;c1=-24:3:10:120:3;odd;x=1");
    EXPECT_TRUE (p.specDirty);
    // Until the tick the processor still has the old text.
    EXPECT_EQ (processor.getVocalChainText(), "hpf=100;c1=-20:3:10:120:3;odd;x=1");
    p.timerCallback();
    EXPECT_FALSE (p.specDirty);
    EXPECT_EQ (processor.getVocalChainText(), p.specText);
    EXPECT_FLOAT_EQ (torvelin::vox::parseSpec (processor.getVocalChainText()).c1[0], -24.0f);

    // Inside one rounding step of the written number nothing changes.
    auto& repaints = torvelin::test::countRepaints (p);
    repaints.whole = 0;
    // -24.00001 is written as -24, so the text is the same and there is nothing to hand over or
    // repaint. The count was cleared first because the turn above may have repainted.
    turn (knob (0), -24.00001);
    EXPECT_FALSE (p.specDirty);
    EXPECT_EQ (repaints.whole, 0);
}

TEST_F (VocalPage, ADraggedKnobKeepsItsValueWhileTheOthersFollow)
{
    auto& p = build ("c1=-20:3:10:120:3");
    // Replaces the page's own drag check, so knob 0 counts as held for the rest of the test.
    p.isBeingDragged = [&] (const juce::Component& c) { return &c == &knob (0); };
    turn (knob (0), -30.0);
    // This tick hands over the -30. Without it the edit would still be pending and the text set
    // next would be overwritten instead of adopted.
    p.timerCallback();
    processor.setVocalChain ("c1=-10:5:10:120:3");
    p.timerCallback();
    EXPECT_EQ (p.specText, "c1=-10:5:10:120:3");
    EXPECT_DOUBLE_EQ (knob (0).getValue(), -30.0);
    EXPECT_DOUBLE_EQ (knob (1).getValue(), 5.0);
}

TEST_F (VocalPage, ASpecSetElsewhereIsAdoptedUnlessAnEditIsPending)
{
    auto& p = build ("hpf=100");
    processor.setVocalChain ("tape=300:0.3:0.2;room=0.4:0.2");
    EXPECT_FALSE (p.tapeDelay);
    p.timerCallback();
    EXPECT_EQ (p.specText, "tape=300:0.3:0.2;room=0.4:0.2");
    EXPECT_TRUE (p.tapeDelay);
    EXPECT_TRUE (p.roomReverb);
    EXPECT_FALSE (p.specDirty);
    // A tape time of 300 is 260 above the start at 40 of a range 760 wide, so the knob shows about
    // 0.342.
    EXPECT_NEAR (knob (7).getValue(), 260.0 / 760.0, 1e-6);

    turn (knob (0), -30.0);
    // With an edit pending the page's text wins: the tick replaces this one.
    processor.setVocalChain ("hpf=200");
    p.timerCallback();
    EXPECT_EQ (processor.getVocalChainText(), p.specText);
    EXPECT_TRUE (p.specText.contains ("c1=-30:"));
}

TEST_F (VocalPage, DestructionHandsOverTheLastEditAndStopsListening)
{
    auto& p = build ("hpf=100");
    turn (knob (0), -24.0);
    p.startOrFinishDetection();
    ASSERT_TRUE (tuner().meter.enabled.load());
    page.reset();
    // The spec had no c1 entry, so turning one knob writes all five fields, the other four with
    // their defaults.
    EXPECT_EQ (VocalView::getSpecValue (processor.getVocalChainText(), "c1"), "-24:3:10:120:3");
    EXPECT_FALSE (tuner().meter.enabled.load());
}

TEST_F (VocalPage, AHiddenPageDoesNothingAtATick)
{
    auto& p = build ("hpf=100");
    turn (knob (0), -24.0);
    p.setVisible (false);
    tuner().meter.total = 9.0f;
    p.timerCallback();
    EXPECT_TRUE (p.specDirty);
    EXPECT_EQ (processor.getVocalChainText(), "hpf=100");
    // The tick leaves early: no hand-over, and no sample for the gain reduction history either.
    EXPECT_EQ (p.grCount, 0);
}

TEST_F (VocalPage, GainReductionRing)
{
    auto& p = build();
    for (int i = 0; i < 50; ++i)
    {
        processor.vocalChain.gainReduction = (float) -i;
        p.timerCallback();
    }
    EXPECT_EQ (p.grCount, 50);
    // The ring has 48 slots, so tick 49 lands in slot 1 and tick 48 in slot 0. Slot 2 still holds
    // the value of tick 2, while the count runs on to 50.
    EXPECT_FLOAT_EQ (p.grHistory[49 % 48], -49.0f);
    EXPECT_FLOAT_EQ (p.grHistory[48 % 48], -48.0f);
    EXPECT_FLOAT_EQ (p.grHistory[2], -2.0f);
}

TEST_F (VocalPage, PitchCentreFollowsTheMedianOfTheNewestVoicedFrames)
{
    auto& p = build();
    auto& t = tuner();
    // Fills the 1024-slot ring as if count frames had arrived, the last ones voiced and the others
    // marked -1. The count is set last.
    auto write = [&] (int count, float value, int voiced) {
        for (int i = 0; i < count; ++i)
            t.displayOutput[(size_t) (i % 1024)] = i >= count - voiced ? value : -1.0f;
        t.displayCount = (uint32_t) count;
    };
    // Twenty voiced frames are too few to move the centre, but the count and time are still noted.
    write (500, 70.0f, 20);
    p.timerCallback();
    EXPECT_FLOAT_EQ (p.pitchCentre, 64.0f);
    EXPECT_EQ (p.lastPitchCount, 500.0);
    EXPECT_EQ (p.lastPitchTime, now);

    write (500, 70.0f, 21);
    p.timerCallback();
    // With 21 the centre moves 6 percent of the way: 64 + 0.06 * 6 = 64.36. A median as far off as
    // 90 is taken over at once.
    EXPECT_NEAR (p.pitchCentre, 64.36f, 1e-4);

    write (1500, 90.0f, 400);
    p.timerCallback();
    EXPECT_FLOAT_EQ (p.pitchCentre, 90.0f);

    // Frames older than the newest 400 do not count.
    write (1500, 50.0f, 401);
    // Silences frames 1100 to 1499, leaving frame 1099 as the one voiced at 50. It is just outside
    // the newest 400, so the centre stays.
    for (int i = 0; i < 1500; ++i)
        if (i >= 1500 - 400)
            t.displayOutput[(size_t) (i % 1024)] = -1.0f;
    p.timerCallback();
    EXPECT_FLOAT_EQ (p.pitchCentre, 90.0f);
}

TEST_F (VocalPage, TheFirstStopAfterPlayingHoldsTheView)
{
    auto& p = build();
    auto& t = tuner();
    // Each slot holds its own index, with 0.5 added in the tuned ring, so a copied value tells
    // which slot and which ring it came from.
    for (int i = 0; i < 1024; ++i)
    {
        t.displayPitch[(size_t) i] = (float) i;
        t.displayOutput[(size_t) i] = (float) i + 0.5f;
    }
    t.displayCount = 1500;

    processor.hostPlaying = false;
    p.timerCallback();
    p.timerCallback();
    EXPECT_FALSE (p.paused); // stopped before it ever played

    processor.hostPlaying = true;
    p.timerCallback();
    processor.hostPlaying = false;
    p.timerCallback();
    ASSERT_TRUE (p.paused);
    ASSERT_EQ (p.frozenSung.size(), 640u);
    ASSERT_EQ (p.frozenTuned.size(), 640u);
    // The held view is the newest 640 frames, oldest first: frame 860 in slot 860 up to frame 1499
    // in slot 475, across the end of the ring.
    EXPECT_FLOAT_EQ (p.frozenSung[0], (float) ((1500 - 640) % 1024));
    EXPECT_FLOAT_EQ (p.frozenSung[639], (float) (1499 % 1024));
    EXPECT_FLOAT_EQ (p.frozenTuned[639], (float) (1499 % 1024) + 0.5f);

    processor.hostPlaying = true;
    p.timerCallback();
    EXPECT_FALSE (p.paused);

    // Fewer frames than the view holds: the older part stays unvoiced.
    build();
    // 100 frames fill the last 100 places, so 640 - 100 = 540 is the first with data. The page was
    // rebuilt above, which is why page is used here and not p.
    t.displayCount = 100;
    processor.hostPlaying = true;
    page->timerCallback();
    processor.hostPlaying = false;
    page->timerCallback();
    EXPECT_FLOAT_EQ (page->frozenSung[539], -1.0f);
    EXPECT_FLOAT_EQ (page->frozenSung[540], 0.0f);
}
