// The convolution reverb's sound held against figures recorded from its earlier code: the
// generated impulse at three rates, played in chunks of several sizes, on noise that swells, stops
// and comes back as clicks, to the end of the tail. Speed work on the convolution must keep each
// figure within -90 dB of the programme level.
//
// Run with TORVELIN_CONVOLUTION_REFERENCE_WRITE=<file> to write the figures of the code as it stands
// (only when a change of sound is meant), and with TORVELIN_CONVOLUTION_REFERENCE_DUMP=<file> to
// write every output sample, for a bit-exact comparison of two builds.

#include "dsp/PartitionedConvolution.h"
#include "dsp/PostFxEngine.h"

#include "support/SoundFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using torvelin::PartitionedConvolution;
using torvelin::PostFxEngine;

namespace
{
    constexpr int numPoints = 96;  // single samples per channel
    constexpr int numWindows = 24; // RMS windows per channel
    constexpr int figuresPerChannel = numPoints + numWindows;

    struct Scenario
    {
        double sampleRate;
        int chunk;
    };

    std::vector<Scenario> scenarios()
    {
        return { { 44100.0, 1 }, { 44100.0, 512 }, { 48000.0, 64 }, { 48000.0, 512 }, { 48000.0, 4096 },
                 { 96000.0, 32 }, { 96000.0, 1000 } };
    }

    // 0.6 s of noise swelling from silence (unlike on the two sides), 0.3 s of silence, clicks
    // every 50 ms for 0.3 s, then silence to the end of the tail.
    std::vector<std::vector<float>> inputOf (double sr, int length)
    {
        std::vector<std::vector<float>> in (2, std::vector<float> ((size_t) length, 0.0f));
        uint64_t state = 3;
        const int noise = (int) (0.6 * sr), clicksFrom = (int) (0.9 * sr), clicksTo = (int) (1.2 * sr);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < noise; ++i)
            {
                const double swell = std::sin (3.14159265358979 * i / noise * (ch == 0 ? 1.0 : 0.5));
                in[(size_t) ch][(size_t) i] = (float) ((2.0 * PostFxEngine::nextUniform (state) - 1.0) * 0.5 * swell);
            }
            for (int i = clicksFrom + ch * 7; i < clicksTo; i += (int) (0.05 * sr))
                in[(size_t) ch][(size_t) i] = ch == 0 ? 0.8f : -0.6f;
        }
        return in;
    }

    std::vector<std::vector<float>> render (const Scenario& sc)
    {
        const auto impulse = PostFxEngine::makeReverbImpulse (sc.sampleRate);
        PartitionedConvolution convolution;
        convolution.load (impulse.getReadPointer (0), impulse.getReadPointer (1), impulse.getNumSamples());

        const int length = (int) (1.2 * sc.sampleRate) + impulse.getNumSamples();
        auto out = inputOf (sc.sampleRate, length);
        for (int start = 0; start < length; start += sc.chunk)
            convolution.process (out[0].data() + start, out[1].data() + start, std::min (sc.chunk, length - start));
        return out;
    }

    std::vector<double> figuresOf (const std::vector<float>& x)
    {
        return torvelin::test::soundFigures (x, numPoints, numWindows, 16, 5);
    }

    const double referenceFigures[][2][figuresPerChannel] = {
#include "ConvolutionSoundReferenceFigures.inc"
    };
}

TEST (ConvolutionSoundReference, EveryRateAndChunkSizeKeepsItsRecordedSound)
{
    const auto list = scenarios();
    const char* writePath = std::getenv ("TORVELIN_CONVOLUTION_REFERENCE_WRITE");
    const char* dumpPath = std::getenv ("TORVELIN_CONVOLUTION_REFERENCE_DUMP");
    FILE* write = writePath != nullptr ? std::fopen (writePath, "w") : nullptr;
    FILE* dump = dumpPath != nullptr ? std::fopen (dumpPath, "wb") : nullptr;

    if (write == nullptr)
    {
        ASSERT_EQ (std::size (referenceFigures), list.size());
    }

    for (size_t s = 0; s < list.size(); ++s)
    {
        const auto& sc = list[s];
        SCOPED_TRACE (testing::Message() << "scenario " << s << ": " << sc.sampleRate << " Hz, chunk " << sc.chunk);
        const auto out = render (sc);

        if (dump != nullptr)
            for (const auto& channel : out)
                std::fwrite (channel.data(), sizeof (float), channel.size(), dump);

        if (write != nullptr)
        {
            torvelin::test::writeFigureRecord (write, s, out, figuresOf);
            continue;
        }

        for (int c = 0; c < 2; ++c)
            torvelin::test::expectFiguresNear (out[(size_t) c], figuresOf (out[(size_t) c]), referenceFigures[s][c],
                                               figuresPerChannel, -90.0, c);
    }

    if (write != nullptr)
        std::fclose (write);
    if (dump != nullptr)
        std::fclose (dump);
}
