/*
 * Checks how the page finds the key of a sung part. A press asks the pitch meter to reset and
 * enables it (state 1); a later tick with enough material, or a second press, scores the weights,
 * shows the result (state 2) and writes key and scale into the spec. Most tests play the audio
 * chain's part by clearing resetRequest and filling in the weights, in that order after the press,
 * since an unserved request makes the page disregard what the meter holds. The last test sends
 * sound through a real processor instead.
 */
#include "VocalPageSpecs.h"

//==================================================================================================
// Key detection

namespace
{
    // Turns the profile so that its first entry lands on the tonic: for tonic 2, weight 2 takes
    // entry 0 and weight 0 takes entry 10. The added 12 matters because % keeps the sign in C++,
    // and 0 - 2 would index below the array. The total is set on its own and need not match the
    // sum.
    void setWeights (torvelin::vox::PitchClassMeter& meter, const std::array<double, 12>& profile, int tonic, float total)
    {
        for (int j = 0; j < 12; ++j)
            meter.weights[(size_t) j] = (float) profile[(size_t) (((j - tonic) % 12 + 12) % 12)];
        meter.total = total;
    }
}

TEST_F (VocalPage, DetectFindsTheKeyAndWritesIt)
{
    auto& p = build ("hpf=100");
    auto& meter = tuner().meter;
    p.startOrFinishDetection();
    EXPECT_TRUE (meter.resetRequest.load());
    EXPECT_TRUE (meter.enabled.load());
    EXPECT_EQ (p.detectState, 1);
    EXPECT_EQ (p.detectTime, now);

    meter.resetRequest = false; // the chain's next analysis served the reset
    // A total of 7.9 is just short of the 8 at which a tick finishes by itself, so the first tick
    // must leave the state at 1.
    setWeights (meter, torvelin::KeyFeed::majorProfile, 2, 7.9f);
    p.timerCallback();
    EXPECT_EQ (p.detectState, 1);
    meter.total = 8.0f;
    now += 1.0;
    p.timerCallback();
    EXPECT_EQ (p.detectState, 2);
    EXPECT_EQ (p.detectResult, "D MAJ");
    EXPECT_FALSE (meter.enabled.load());
    EXPECT_EQ (spec ("key"), "2");
    EXPECT_EQ (spec ("scale"), "0");
    EXPECT_TRUE (p.specDirty);

    // The result stays up at exactly 6 s and is gone at 6.1 s.
    now += 6.0;
    p.timerCallback();
    EXPECT_EQ (p.detectState, 2);
    now += 0.1;
    p.timerCallback();
    EXPECT_EQ (p.detectState, 0);

    // A minor key, finished at once by a second press.
    p.startOrFinishDetection();
    meter.resetRequest = false;
    // A total of 3 would not let a tick finish, but it is enough for a second press.
    setWeights (meter, torvelin::KeyFeed::minorProfile, 9, 3.0f);
    p.startOrFinishDetection();
    EXPECT_EQ (p.detectResult, "A MIN");
    EXPECT_EQ (spec ("key"), "9");
    EXPECT_EQ (spec ("scale"), "1");
}

TEST_F (VocalPage, DetectWithTooLittleSingingSaysNoVocal)
{
    auto& p = build ("hpf=100");
    auto& meter = tuner().meter;
    struct Case { float total; bool weights; const char* result; };
    // 0.5 fails for too little singing and the zero weights for having nothing to score, while 3.0
    // with even weights passes. Each round starts from state 2 of the one before, where a press
    // begins a new detection.
    const Case cases[] = { { 0.5f, true, "NO VOCAL" }, { 3.0f, false, "NO VOCAL" }, { 3.0f, true, "C MAJ" } };
    for (const auto& c : cases)
    {
        p.startOrFinishDetection();
        meter.resetRequest = false;
        for (auto& w : meter.weights)
            w = c.weights ? 1.0f : 0.0f; // equal weights: every key scores 0, C major is scanned first
        meter.total = c.total;
        p.startOrFinishDetection();
        EXPECT_EQ (p.detectResult, c.result) << c.total;
    }
    EXPECT_EQ (spec ("key"), "0");
}

TEST_F (VocalPage, DetectIgnoresTheWeightsOfAnEarlierTake)
{
    auto& p = build ("hpf=100");
    auto& meter = tuner().meter;
    // The meter holds a clear D major with a full total before the press. With the reset still
    // pending, neither the tick nor the second press may use it, and no key is written.
    setWeights (meter, torvelin::KeyFeed::majorProfile, 2, 8.0f);
    p.startOrFinishDetection(); // no audio runs, so the chain never serves the reset
    p.timerCallback();
    EXPECT_EQ (p.detectState, 1);
    p.startOrFinishDetection();
    EXPECT_EQ (p.detectResult, "NO VOCAL");
    EXPECT_EQ (spec ("key"), "");
}

TEST_F (VocalPage, DetectHearsASungNote)
{
    // The host is declared before the view so that it is destroyed after it; the view keeps
    // working on the host's processor until then.
    torvelin::test::VocalHost host;
    host.start();
    VocalView view (*host.processor);
    // A hidden page ignores its ticks, so without this the detection would never finish.
    view.setVisible (true);
    view.startOrFinishDetection();
    // Nine seconds of a sung A.
    for (int block = 0; block < 9 * 48000 / 512 && view.detectState == 1; ++block)
    {
        host.sing();
        if (block % 3 == 0)
            view.timerCallback();
    }
    ASSERT_EQ (view.detectState, 2);
    EXPECT_EQ (view.detectResult, "A MAJ");
    EXPECT_EQ (VocalView::getSpecValue (view.specText, "key"), "9");
}
