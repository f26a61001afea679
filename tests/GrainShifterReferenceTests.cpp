#include "dsp/GrainShifter.h"
#include "references/GrainShifterScenarios.h"
#include "references/Recordings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

// The stereo runs (the transpose's path once faded in: the window weights of a run computed
// together, four lanes to a register where the processor has AVX) against one frame at a time:
// every sample and grain delay the same to the bit, with and without the fixed latency (its
// onsets and crossfades), at runs of every length the owner may hand over.
TEST (GrainShifterReference, StereoRunsAreTheFramesToTheBit)
{
    using torvelin::GrainShifter;
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (int semitones : { -12, -5, 7, 12 })
            for (bool fixedLatency : { false, true })
            {
                GrainShifter frames, runs;
                for (auto* s : { &frames, &runs })
                {
                    s->prepare (sr, GrainShifter::defaultGrainSeconds, fixedLatency);
                    s->setRatio (std::pow (2.0, semitones / 12.0));
                    s->realign();
                }

                juce::Random noise (11);
                const int length = (int) (1.2 * sr);
                std::vector<float> left ((size_t) length), right ((size_t) length);
                for (int i = 0; i < length; ++i)
                {
                    left[(size_t) i] = torvelin::test::grainshifter::signalAt (0, i, sr, noise);
                    right[(size_t) i] = torvelin::test::grainshifter::signalAt (1, i, sr, noise);
                }
                auto runLeft = left, runRight = right;

                static constexpr int sizes[] = { 1, 37, 64, 65, 200, 512 };
                int wrongSamples = 0, wrongDelays = 0;
                for (int start = 0, turn = 0; start < length; ++turn)
                {
                    const int n = std::min (sizes[turn % 6], length - start);
                    for (int i = start; i < start + n; ++i)
                    {
                        float frame[2] = { left[(size_t) i], right[(size_t) i] };
                        frames.process (frame, 2);
                        left[(size_t) i] = frame[0];
                        right[(size_t) i] = frame[1];
                    }
                    runs.processStereo (runLeft.data() + start, runRight.data() + start, n);
                    start += n;

                    for (int i = start - n; i < start; ++i)
                        wrongSamples += std::memcmp (&left[(size_t) i], &runLeft[(size_t) i], sizeof (float)) != 0
                                        || std::memcmp (&right[(size_t) i], &runRight[(size_t) i], sizeof (float)) != 0;
                    for (int k = 0; k < GrainShifter::numTaps; ++k)
                    {
                        const double a = frames.getDelay (k), b = runs.getDelay (k);
                        wrongDelays += std::memcmp (&a, &b, sizeof a) != 0;
                    }
                }
                EXPECT_EQ (wrongSamples, 0) << sr << " Hz, " << semitones << " semitones, fixed latency " << fixedLatency;
                EXPECT_EQ (wrongDelays, 0) << sr << " Hz, " << semitones << " semitones, fixed latency " << fixedLatency;
            }
}
