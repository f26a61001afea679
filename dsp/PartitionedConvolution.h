#pragma once

#include "dsp/SplitFft.h"

#include <cstddef>
#include <vector>

namespace torvelin
{

// Zero-latency convolution of a stereo pair with a long stereo impulse response (left input with
// the left response, right with the right), built so that its work is spread evenly over time.
//
// The response is cut into stages of growing partition size P (32 samples up to 16384, four times
// as large from stage to stage, each running until the next can take over; the last stage is the
// one that cannot grow fourfold). Larger partitions cost fewer multiply-adds per sample (the whole
// response is multiplied once a period), more stages more transforms; for the reverb's 4.2 s
// response that gives 512, 2048, 8192 at 44.1 and 48 kHz and 1024, 4096, 16384 at 96 kHz, which
// measured cheapest (a stage of 16384 after 8192 at 48 kHz costs more than it saves).
//
// A stage that starts at least 2P samples into the response has one whole period of P samples
// between the moment an input block is complete and the moment its first output is due, and it
// spreads that period's work (one FFT of both channels, the multiply-accumulate over its
// partitions, one inverse FFT) evenly over the samples of the period, one unit at a time (each
// pass of a transform is a unit, and two partitions of the multiply-accumulate). So a 64-sample
// block does about 64 / P of every stage's work instead of an occasional block doing a whole tail.
// Stages start half a period apart, so their FFTs fall in different blocks. The first taps, where
// no stage can reach in time, run as a direct FIR.
// Leading silence in the response is skipped: the generated reverb impulse starts after 30 ms,
// so its first stage can already use 512-sample partitions.
//
// Both channels share one complex FFT (left in the real part, right in the imaginary part); the
// spectra are split apart for the per-channel multiply-accumulate, which runs over contiguous
// split arrays. load() allocates; reset() and process() do not.
class PartitionedConvolution
{
public:
    static constexpr int smallestPartition = 32;
    static constexpr int largestPartition = 16384;
    static constexpr int growth = 4; // partition size from one stage to the next

    // Installs a response of `length` samples per channel (allocates). An empty response is
    // silence.
    void load (const float* left, const float* right, int length);

    // Forgets the input heard so far; the response stays.
    void reset() noexcept;

    // Replaces left[i] and right[i] by the convolved signal, i = 0 … numSamples − 1.
    void process (float* left, float* right, int numSamples) noexcept;

    // The multiply-accumulate's vector width: 0 plain, 1 AVX (eight bins), 2 AVX-512F (sixteen),
    // held to what the processor runs. Every width gives the same output to the bit; the widest
    // one is the default, and the tests set the others to check just that.
    void setVectorLevel (int level) noexcept;
    int getVectorLevel() const noexcept { return vectorLevel; }

    int getImpulseLength() const noexcept { return impulseLength; }
    int getNumStages() const noexcept { return (int) stages.size(); }
    int getStagePartition (int stage) const noexcept { return stages[(size_t) stage].partition; }

private:
    static constexpr int fftGap = 328; // floats between the FFT's arrays beyond their 2P

    struct Stage
    {
        int partition = 0;  // P
        int blocksAhead = 0; // the stage's start in the response, in partitions (at least 2)
        int numPartitions = 0;
        int stride = 0;     // floats per spectrum half: P + 1 bins, padded
        int ringSize = 0;   // input spectra kept
        // Work units per period: the FFT's steps, one multiply-add per partitionsPerUnit partitions,
        // the inverse FFT's steps.
        int units = 0, fftSteps = 0, multiplyUnits = 0;
        int partitionsPerUnit = 1;
        int startPhase = 0;

        int phase = 0, unitsDone = 0, newest = 0;
        int vectorLevel = 0; // see setVectorLevel

        SplitFft fft;
        std::vector<float> response;   // [channel][partition][re | im], scaled for the transforms
        std::vector<float> spectra;    // [channel][slot][re | im], the input's recent spectra
        std::vector<float> accumulator; // [channel][re | im]
        std::vector<float> input;      // [channel][2P]: the previous and the current block
        std::vector<float> output[2];  // [channel][P]: the block being played, the next one
        // The FFT's four arrays (re, im and the two work arrays, 2P each) in one block, each a
        // little more than 2P after the one before: at a power-of-two distance, the passes' sixteen
        // streams would share the same cache sets and evict each other (the larger transforms ran at
        // half speed that way).
        std::vector<float> fftArea;
        float* fftArray (int k) noexcept { return fftArea.data() + (size_t) k * (size_t) (2 * partition + fftGap); }
        float* re() noexcept { return fftArray (0); }
        float* im() noexcept { return fftArray (1); }
        float* workRe() noexcept { return fftArray (2); }
        float* workIm() noexcept { return fftArray (3); }

        float* responseAt (int channel, int k) noexcept { return response.data() + ((size_t) channel * (size_t) numPartitions + (size_t) k) * 2 * (size_t) stride; }
        float* spectrumAt (int channel, int slot) noexcept { return spectra.data() + ((size_t) channel * (size_t) ringSize + (size_t) slot) * 2 * (size_t) stride; }
        float* accumulatorAt (int channel) noexcept { return accumulator.data() + (size_t) channel * 2 * (size_t) stride; }

        void runUnit (int unit) noexcept;
        void transformInput (int step) noexcept;
        void multiplyAdd (int unit) noexcept;
        void transformOutput (int step) noexcept;
        void endPeriod() noexcept;
    };

    std::vector<Stage> stages;
    int impulseLength = 0;
    int vectorLevel = -1; // the widest the processor runs, found on the first load

    // The direct head: taps [headStart, headEnd) of the response.
    static constexpr int headRing = 128; // a power of two above the longest head
    int headStart = 0, headEnd = 0, headPosition = 0;
    std::vector<float> headTaps[2];
    std::vector<float> headHistory[2]; // 2 × headRing, each sample written twice
    float headOut[2][smallestPartition] {};
};

} // namespace torvelin
