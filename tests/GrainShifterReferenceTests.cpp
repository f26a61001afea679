#include "dsp/GrainShifter.h"
#include "references/GrainShifterScenarios.h"
#include "references/Recordings.h"

#include <gtest/gtest.h>

// Today's grain shifter against the recording the shifter made before its coarse correlation
// search ran several lags side by side (tests/references/GrainShifterReference.bits): every output
// sample and every grain delay must be the same to the bit, over the rates a host uses, the whole
// span of shifts, mono and stereo, and a signal whose pitch and level move, so the search runs on
// tones, on noise, on a glide and on silence.

TEST (GrainShifterReference, EverySampleAndGrainDelayIsTheSameToTheBit)
{
    TORVELIN_SKIP_UNLESS_RECORDED_MATHS();
    const auto recorded = torvelin::test::recordings ("GrainShifterReference");
    ASSERT_FALSE (recorded.records.empty());
    torvelin::test::grainshifter::everyRun<torvelin::GrainShifter> ([&] (const std::string& name, torvelin::test::BitRecord& now)
    {
        // Each sample gives its channels' outputs, then the four grain delays.
        EXPECT_EQ (recorded.differenceFrom (name, now), "") << name;
    });
}
