#include "PostFxRig.h"

//==============================================================================
// Every shift lands on its pitch at the input's level whatever the input frequency. One engine per
// shift plays the nine inputs one after the other, so each new input is also a note change the
// grains must settle on within 100 ms. Upward shifts, which the sound mapper never gives, work too.
class PostFxPitchGrid : public ::testing::TestWithParam<double> {};

TEST_P (PostFxPitchGrid, EveryShiftOfEveryInputLandsOnPitchAtFullLevel)
{
    const double sr = GetParam();
    const int settle = (int) (0.1 * sr);
    torvelin::test::ToneMeter meter (torvelin::test::gridMeterOrder (sr));
    const int segment = settle + meter.getSize();
    const auto& inputs = torvelin::test::gridInputsHz;
    constexpr int numInputs = (int) std::size (inputs);

    juce::AudioBuffer<float> in (2, segment * numInputs);
    for (int k = 0; k < numInputs; ++k)
        for (int i = 0; i < segment; ++i)
            for (int ch = 0; ch < 2; ++ch)
                in.setSample (ch, k * segment + i, 0.3f * (float) std::sin (twoPi * inputs[k] * i / sr));

    torvelin::test::GridTally tally;
    for (int semitones = -12; semitones <= 12; ++semitones)
    {
        Player p (sr, 512);
        PostFxSettings s = only (torvelin::postPitch);
        s.pitchSemitones = (float) semitones;
        s.pitchMix = 1.0f; // wet only
        p.engine->setSettings (s);
        const auto out = p.render (in);

        for (int k = 0; k < numInputs; ++k)
        {
            const auto r = meter.measure (out.getReadPointer (0, k * segment + settle), sr);
            tally.add (semitones, inputs[k], inputs[k] * std::pow (2.0, semitones / 12.0), r, 0.3 / std::sqrt (2.0));
        }
    }
    tally.expectWithin (5.0, 3.0, -30.0, "post FX PITCH at " + juce::String (sr).toStdString());
}

INSTANTIATE_TEST_SUITE_P (Rates, PostFxPitchGrid, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (PostFxEffects, PitchMixKeepsPartOfTheDrySignal)
{
    const double sr = 48000.0;
    Player p (sr);
    PostFxSettings s = only (torvelin::postPitch);
    s.pitchSemitones = -12.0f;
    s.pitchMix = 0.6f;
    p.engine->setSettings (s);
    const auto out = p.render (sineBuffer (2, 96000, 440.0, sr, 0.3f));
    // 0.4 of the dry sine remains (power 0.12^2 / 2); the wet octave below carries the rest.
    EXPECT_NEAR (bandPower (out, 0, 48000, 48000, 438.0, 442.0, sr), 0.0072, 0.0072 * 0.05);
    EXPECT_GT (bandPower (out, 0, 48000, 48000, 200.0, 240.0, sr), 0.005);
}

//==============================================================================
TEST (PostFxEffects, ReelReplaysEachBarAnOctaveDownFromItsStart)
{
    const double sr = 48000.0;
    Player p (sr);
    p.engine->setSettings (only (torvelin::postReel));
    const auto in = sineBuffer (2, 2 * bar, 880.0, sr, 0.25f);
    const auto out = p.render (in);

    // Half speed: an 880 Hz tone comes back at 440 Hz.
    for (int start : { 20000, bar + 40000 })
    {
        const double down = toneLevel (out, 0, start, 24000, 440.0, sr);
        const double source = toneLevel (out, 0, start, 24000, 880.0, sr);
        EXPECT_GT (10.0 * std::log10 (down / source), 30.0) << start;
    }

    // The replay fades in over 4 ms from silence at the bar line and out before the next one
    // (0.47 is the saturation's gain on a 0.25 peak: tanh(1.9 x 0.25) / tanh(1.9)).
    EXPECT_EQ (out.getSample (0, bar), 0.0f);
    EXPECT_LT (std::abs (out.getSample (0, bar + 10)), 0.47f * 10.0f / 192.0f);
    EXPECT_LT (std::abs (out.getSample (0, bar - 2)), 0.47f * 2.0f / 192.0f);
    EXPECT_GT (peakOf (out, bar + 400, bar + 2000), 0.4f);
}
