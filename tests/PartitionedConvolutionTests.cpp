#include "dsp/PartitionedConvolution.h"
#include "dsp/PostFxEngine.h"
#include "support/AllocationGuard.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using torvelin::PartitionedConvolution;
using torvelin::PostFxEngine;

namespace
{
    using Stereo = std::vector<float>[2];

    void runInBlocks (PartitionedConvolution& c, Stereo& io, int blockSize)
    {
        const int length = (int) io[0].size();
        for (int start = 0; start < length; start += blockSize)
            c.process (io[0].data() + start, io[1].data() + start, std::min (blockSize, length - start));
    }

    // Largest difference over the reference's peak, in dB.
    double errorDb (const std::vector<float>& got, const std::vector<double>& want)
    {
        double peak = 0.0, worst = 0.0;
        for (size_t i = 0; i < want.size(); ++i)
        {
            peak = std::max (peak, std::abs (want[i]));
            worst = std::max (worst, std::abs ((double) got[i] - want[i]));
        }
        return 20.0 * std::log10 (std::max (worst, 1.0e-30) / std::max (peak, 1.0e-30));
    }

    // The reverb as it used to run: JUCE's convolution with a 512-sample head, zero latency.
    // Returns the wet signal of `input` once JUCE's loader thread has installed the impulse.
    bool juceReference (const juce::AudioBuffer<float>& impulse, double sampleRate, const Stereo& input, Stereo& output)
    {
        juce::dsp::Convolution convolution { juce::dsp::Convolution::NonUniform { 512 } };
        constexpr int block = 512;
        convolution.prepare ({ sampleRate, (juce::uint32) block, 2 });
        juce::AudioBuffer<float> copy (impulse);
        convolution.loadImpulseResponse (std::move (copy), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

        juce::AudioBuffer<float> buffer (2, block);
        auto run = [&]
        {
            juce::dsp::AudioBlock<float> b (buffer);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (b));
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (convolution.getCurrentIRSize() != impulse.getNumSamples())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            buffer.clear();
            run();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        for (int done = 0; done < (int) (0.2 * sampleRate); done += block) // past the cross-fade
        {
            buffer.clear();
            run();
        }
        convolution.reset();

        const int length = (int) input[0].size();
        for (int ch = 0; ch < 2; ++ch)
            output[ch].assign ((size_t) length, 0.0f);
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);
            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input[ch].data() + start, n);
            run();
            for (int ch = 0; ch < 2; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, output[ch].data() + start);
        }
        return true;
    }
}

// The generated reverb impulse at every rate a session commonly runs at, in blocks from single
// samples to long offline ones: the new convolution plays what JUCE's did.
TEST (PartitionedConvolution, PlaysTheReverbImpulseAsJucesConvolutionDid)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sr);
        const auto impulse = PostFxEngine::makeReverbImpulse (sr);

        // A 0.25 s burst of noise, then silence to the end of the tail.
        const int length = (int) (0.25 * sr) + impulse.getNumSamples() + 4096;
        Stereo input;
        juce::Random random (11);
        for (auto& ch : input)
        {
            ch.assign ((size_t) length, 0.0f);
            for (int i = 0; i < (int) (0.25 * sr); ++i)
                ch[(size_t) i] = random.nextFloat() - 0.5f;
        }

        Stereo reference;
        ASSERT_TRUE (juceReference (impulse, sr, input, reference)) << "JUCE never installed the impulse";
        std::vector<double> want[2];
        for (int ch = 0; ch < 2; ++ch)
            want[ch].assign (reference[ch].begin(), reference[ch].end());

        PartitionedConvolution convolution;
        convolution.load (impulse.getReadPointer (0), impulse.getReadPointer (1), impulse.getNumSamples());
        EXPECT_EQ (convolution.getImpulseLength(), impulse.getNumSamples());

        for (int blockSize : { 1, 32, 64, 500, 4096 })
        {
            SCOPED_TRACE (blockSize);
            convolution.reset();
            Stereo io { input[0], input[1] };
            runInBlocks (convolution, io, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LT (errorDb (io[ch], want[ch]), -90.0) << "channel " << ch;
        }
    }
}

// Responses of every shape the stage planner meets: with and without leading silence (a direct
// head, a first stage of small or large partitions), shorter than one partition, ending inside
// a stage, and long enough for the largest partitions (8192 after 32, 16384 after 1024); each
// against a direct convolution.
TEST (PartitionedConvolution, MatchesADirectConvolution)
{
    struct Case { int lead, length; };
    const Case cases[] { { 0, 1 }, { 0, 50 }, { 0, 64 }, { 3, 65 }, { 0, 300 }, { 40, 5000 }, { 100, 2000 },
                         { 1500, 9000 }, { 0, 40000 }, { 9000, 30000 }, { 2900, 70000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "lead " << c.lead << ", length " << c.length);
        juce::Random random (c.length + c.lead);
        std::vector<float> h[2];
        for (auto& ch : h)
        {
            ch.assign ((size_t) c.length, 0.0f);
            for (int j = c.lead; j < c.length; ++j)
                ch[(size_t) j] = (random.nextFloat() - 0.5f) * std::exp (-3.0f * (float) j / (float) c.length);
        }

        // Sparse input (clicks and a short burst) keeps the direct sum cheap.
        const int length = c.length + 9000;
        Stereo input;
        for (auto& ch : input)
        {
            ch.assign ((size_t) length, 0.0f);
            for (int i = 0; i < 200; ++i)
                ch[(size_t) (1000 + i)] = random.nextFloat() - 0.5f;
            for (int k = 0; k < 12; ++k)
                ch[(size_t) random.nextInt (length)] = random.nextFloat() * 2.0f - 1.0f;
        }

        std::vector<double> want[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            want[ch].assign ((size_t) length, 0.0);
            for (int i = 0; i < length; ++i)
                if (input[ch][(size_t) i] != 0.0f)
                    for (int j = 0; j < c.length && i + j < length; ++j)
                        want[ch][(size_t) (i + j)] += (double) input[ch][(size_t) i] * h[ch][(size_t) j];
        }

        PartitionedConvolution convolution;
        convolution.load (h[0].data(), h[1].data(), c.length);
        for (int blockSize : { 1, 7, 64, 4096 })
        {
            SCOPED_TRACE (blockSize);
            convolution.reset();
            Stereo io { input[0], input[1] };
            runInBlocks (convolution, io, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LT (errorDb (io[ch], want[ch]), -100.0) << "channel " << ch;
        }
    }
}

TEST (PartitionedConvolution, ResetForgetsTheTailAndSilenceStaysSilent)
{
    const auto impulse = PostFxEngine::makeReverbImpulse (48000.0);
    PartitionedConvolution convolution;
    convolution.load (impulse.getReadPointer (0), impulse.getReadPointer (1), impulse.getNumSamples());

    Stereo io;
    for (auto& ch : io)
        ch.assign (48000, 0.0f);
    io[0][10] = io[1][20] = 1.0f;
    runInBlocks (convolution, io, 256);
    float heard = 0.0f;
    for (float x : io[0])
        heard = std::max (heard, std::abs (x));
    EXPECT_GT (heard, 1.0e-3f);

    convolution.reset();
    for (auto& ch : io)
        std::fill (ch.begin(), ch.end(), 0.0f);
    runInBlocks (convolution, io, 256);
    for (auto& ch : io)
        for (float x : ch)
            ASSERT_EQ (x, 0.0f);

    PartitionedConvolution empty; // nothing loaded: silence
    io[0][5] = 1.0f;
    runInBlocks (empty, io, 64);
    EXPECT_EQ (io[0][5], 0.0f);
}

// The multiply-accumulate runs plain, eight bins (AVX) or sixteen (AVX-512F) to a register, by what
// the processor has: every width must give the same output to the bit, at every rate's impulse and
// block size. Widths the processor lacks are held to the widest it runs, so on such a machine the
// comparison covers what it can.
TEST (PartitionedConvolution, EveryVectorWidthGivesTheSameOutputToTheBit)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        const auto impulse = PostFxEngine::makeReverbImpulse (sr);
        juce::Random random (11);
        Stereo input;
        for (auto& ch : input)
        {
            ch.resize ((size_t) (1.5 * sr));
            for (auto& x : ch)
                x = random.nextFloat() - 0.5f;
        }

        for (int block : { 1, 32, 64, 500, 4096 })
        {
            Stereo outputs[3];
            for (int level = 0; level < 3; ++level)
            {
                PartitionedConvolution convolution;
                convolution.setVectorLevel (level);
                convolution.load (impulse.getReadPointer (0), impulse.getReadPointer (1), impulse.getNumSamples());
                EXPECT_LE (convolution.getVectorLevel(), level);
                for (int ch = 0; ch < 2; ++ch)
                    outputs[level][ch] = input[ch];
                runInBlocks (convolution, outputs[level], block);
            }
            for (int level = 1; level < 3; ++level)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_TRUE (outputs[level][ch] == outputs[0][ch])
                        << sr << " Hz, blocks of " << block << ", width " << level << ", channel " << ch;
        }
    }
}

// The audio thread's side: processing and reset, at any block size, neither allocate nor free.
TEST (PartitionedConvolution, ProcessAndResetNeverAllocate)
{
    const auto impulse = PostFxEngine::makeReverbImpulse (96000.0);
    PartitionedConvolution convolution;
    convolution.load (impulse.getReadPointer (0), impulse.getReadPointer (1), impulse.getNumSamples());

    Stereo io;
    juce::Random random (5);
    for (auto& ch : io)
    {
        ch.assign (20000, 0.0f);
        for (auto& x : ch)
            x = random.nextFloat() - 0.5f;
    }

    torvelin::test::AllocationGuard guard;
    for (int blockSize : { 1, 33, 64, 512, 8192 })
    {
        runInBlocks (convolution, io, blockSize);
        convolution.reset();
    }
    EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations, " << guard.deallocations() << " frees";
}

// The engine installs the impulse in prepare, so the reverb is heard from the first block; a
// prepare at the same rate keeps the impulse (and plays the same), a new rate brings its own.
TEST (PartitionedConvolution, PostFxPrepareInstallsTheImpulseOncePerRate)
{
    auto engine = std::make_unique<PostFxEngine>();
    torvelin::PostFxSettings s;
    s.on[torvelin::postReverb] = true;
    s.reverbAmount = 0.6f;
    engine->setSettings (s);
    engine->setIntensity (100.0f);

    auto play = [&] (int blockSize)
    {
        torvelin::BlockTransport transport;
        transport.positionValid = true;
        juce::AudioBuffer<float> all (2, 24000);
        all.clear();
        all.setSample (0, 0, 1.0f);
        all.setSample (1, 0, 1.0f);
        for (int start = 0; start < all.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, all.getNumSamples() - start);
            juce::AudioBuffer<float> view (all.getArrayOfWritePointers(), 2, start, n);
            engine->process (view, transport);
        }
        return all;
    };

    engine->prepare (48000.0, 512);
    EXPECT_EQ (engine->getConvolutionIrSize(), PostFxEngine::makeReverbImpulse (48000.0).getNumSamples());
    const auto first = play (512);
    float tail = 0.0f;
    for (int i = 2000; i < first.getNumSamples(); ++i)
        tail = std::max (tail, std::abs (first.getSample (0, i)));
    EXPECT_GT (tail, 1.0e-4f) << "the reverb tail is heard from the first blocks";

    // The effect gates stay open across a prepare: compare two runs that both start with them open.
    engine->prepare (48000.0, 512);
    const auto open = play (512);
    engine->prepare (48000.0, 128);
    const auto again = play (128);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < first.getNumSamples(); ++i)
            ASSERT_NEAR (again.getSample (ch, i), open.getSample (ch, i), 1.0e-6f) << "channel " << ch << " sample " << i;

    engine->prepare (96000.0, 512);
    EXPECT_EQ (engine->getConvolutionIrSize(), PostFxEngine::makeReverbImpulse (96000.0).getNumSamples());
}

// The FFT under the convolution, at every size it can be given (the SIMD butterflies take over at
// different passes for different sizes), against a direct DFT in double; the inverse brings the
// input back times the size.
TEST (SplitFft, MatchesADirectTransformAtEverySize)
{
    juce::Random random (11);
    for (int size = 2; size <= 8192; size *= 2)
    {
        SCOPED_TRACE (size);
        std::vector<float> re ((size_t) size), im ((size_t) size), workRe ((size_t) size), workIm ((size_t) size);
        for (int i = 0; i < size; ++i)
        {
            re[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
            im[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        }
        const auto inRe = re, inIm = im;

        torvelin::SplitFft fft (size);
        fft.forward (re.data(), im.data(), workRe.data(), workIm.data());

        double worst = 0.0;
        const int checked = std::min (size, 64); // bins spread over the spectrum
        for (int c = 0; c < checked; ++c)
        {
            const int k = ((int) ((long long) c * size / checked) + (c % 3 == 1 ? 1 : 0)) % size;
            double sumRe = 0.0, sumIm = 0.0;
            for (int j = 0; j < size; ++j)
            {
                const double angle = -2.0 * 3.14159265358979323846 * (double) ((long long) k * j % size) / (double) size;
                sumRe += inRe[(size_t) j] * std::cos (angle) - inIm[(size_t) j] * std::sin (angle);
                sumIm += inRe[(size_t) j] * std::sin (angle) + inIm[(size_t) j] * std::cos (angle);
            }
            worst = std::max (worst, std::hypot (re[(size_t) k] - sumRe, im[(size_t) k] - sumIm));
        }
        EXPECT_LT (worst, 2.0e-6 * std::sqrt ((double) size) * std::log2 ((double) size + 1.0));

        fft.inverse (re.data(), im.data(), workRe.data(), workIm.data());
        double back = 0.0;
        for (int i = 0; i < size; ++i)
            back = std::max (back, std::hypot ((double) re[(size_t) i] / size - inRe[(size_t) i], (double) im[(size_t) i] / size - inIm[(size_t) i]));
        EXPECT_LT (back, 1.0e-5);
    }
}

// The transform taken one step at a time (as the convolution spreads its large transforms over
// time) gives what the whole one gives, to the bit, both ways, at every size it is used at.
TEST (SplitFft, StepByStepIsTheWholeTransformToTheBit)
{
    juce::Random random (3);
    for (int size = 2; size <= 32768; size *= 2)
    {
        SCOPED_TRACE (size);
        std::vector<float> re ((size_t) size), im ((size_t) size), workRe ((size_t) size), workIm ((size_t) size);
        for (int i = 0; i < size; ++i)
        {
            re[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
            im[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        }

        torvelin::SplitFft fft (size);
        for (bool inverse : { false, true })
        {
            auto wholeRe = re, wholeIm = im, stepRe = re, stepIm = im;
            if (inverse)
                fft.inverse (wholeRe.data(), wholeIm.data(), workRe.data(), workIm.data());
            else
                fft.forward (wholeRe.data(), wholeIm.data(), workRe.data(), workIm.data());
            for (int step = 0; step < fft.getNumSteps(); ++step)
            {
                if (inverse)
                    fft.inverseStep (step, stepRe.data(), stepIm.data(), workRe.data(), workIm.data());
                else
                    fft.forwardStep (step, stepRe.data(), stepIm.data(), workRe.data(), workIm.data());
            }
            ASSERT_TRUE (stepRe == wholeRe && stepIm == wholeIm) << (inverse ? "inverse" : "forward");
        }
    }
}
