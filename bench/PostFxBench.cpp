#include "dsp/PostFxEngine.h"
#include "dsp/TransposeShifter.h"
#include "dsp/SplitFft.h"
#include "BlockClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

// The post FX engine and the transpose shifter at 48 kHz. Besides the mean, each engine benchmark
// reports its slowest blocks: a block's peak, not the mean, decides whether the audio thread keeps
// up, and the convolution reverb is built to spread its work evenly over the blocks.

namespace
{
    constexpr double sampleRate = 48000.0;

    juce::AudioBuffer<float> noiseBlock (int channels, int numSamples)
    {
        juce::Random r (7);
        juce::AudioBuffer<float> b (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, 0.5f * r.nextFloat() - 0.25f);
        return b;
    }

    using torvelin::bench::BlockClock;

    enum class Setup { allOff, convolution, largeFdn, everythingConvolution, everythingLargeFdn };

    // All ten effects on, each with work to do: deep tape, a sweeping resonant muffle, a full
    // drum chain with the flanger, and a slice pattern that uses every kind.
    torvelin::PostFxSettings everythingOn (int reverbKind)
    {
        torvelin::PostFxSettings s;
        for (auto& on : s.on)
            on = true;
        s.colourOn = true;
        s.reverbKind = reverbKind;
        s.reverbAmount = 0.5f;
        s.tapeAmount = 1.0f;
        s.tapeWow = 1.5f;
        s.tapeToneHz = 7000.0f;
        s.delayBeats = 0.75;
        s.delayFeedback = 0.5f;
        s.delayDampHz = 5500.0f;
        s.tapeStopBars = 1;
        s.tapeStopBeats = 1.0;
        s.muffleHz = 1600.0f;
        s.muffleResonance = 1.6f;
        s.muffleSweepBars = 2;
        s.pitchSemitones = -7.0f;
        s.pitchMix = 0.6f;
        s.voxLowPassHz = 1250.0f;
        s.voxWidth = 0.4f;
        for (auto& a : s.drumAmounts)
            a = 0.7f;
        s.drumMotionMode = 0;
        for (int row = 0; row < 2; ++row)
            for (int step = 0; step < 16; ++step)
            {
                s.sliceKinds[row][step] = (uint8_t) ((step + row) % 9);
                s.sliceSteps[row][step] = (uint8_t) ((5 * step + 3) % 16);
            }
        s.slicePan = 1;
        s.tiltDb = 2.0f;
        s.lowCutHz = 70.0f;
        s.width = 1.3f;
        return s;
    }

    void runEngine (benchmark::State& state, Setup setup)
    {
        const int blockSize = (int) state.range (0);
        auto engine = std::make_unique<torvelin::PostFxEngine>();
        engine->prepare (sampleRate, blockSize);

        torvelin::PostFxSettings s;
        if (setup != Setup::allOff)
        {
            s.on[torvelin::postReverb] = true;
            s.reverbAmount = 0.5f;
        }
        if (setup == Setup::largeFdn)
        {
            s.colourOn = true;
            s.reverbKind = 3;
        }
        if (setup == Setup::everythingConvolution)
            s = everythingOn (0);
        if (setup == Setup::everythingLargeFdn)
            s = everythingOn (3);
        const bool everything = setup == Setup::everythingConvolution || setup == Setup::everythingLargeFdn;
        engine->setSettings (s);
        engine->setIntensity (100.0f);

        torvelin::BlockTransport transport;
        transport.positionValid = true;
        auto advance = [&] { transport.beatPosition += blockSize / sampleRate * transport.bpm / 60.0; };

        juce::AudioBuffer<float> buffer (2, blockSize);
        if (setup == Setup::convolution || setup == Setup::everythingConvolution)
        {
            // The generated impulse is installed by prepare; this only guards against it missing.
            const int length = (int) (4.2 * sampleRate) + (int) (0.03 * sampleRate);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
            while (engine->getConvolutionIrSize() != length && std::chrono::steady_clock::now() < deadline)
            {
                buffer.clear();
                engine->process (buffer, transport);
                advance();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            if (engine->getConvolutionIrSize() != length)
            {
                state.SkipWithError ("the reverb impulse was never installed");
                return;
            }
        }
        const auto source = noiseBlock (2, blockSize);

        // With everything on, run past the first bar (2 s at 120 bpm) on signal, so SLICE has a
        // bar to cut from and the followers, lines and tails are busy.
        const double warmUp = everything ? 2.2 : 0.2;
        for (int done = 0; done < (int) (warmUp * sampleRate); done += blockSize)
        {
            if (everything)
                buffer.makeCopyOf (source, true);
            else
                buffer.clear();
            engine->process (buffer, transport);
            advance();
        }

        BlockClock clock;
        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            clock.start();
            engine->process (buffer, transport);
            clock.stop();
            advance();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        clock.report (state, blockSize, sampleRate);
    }

    void BM_PostFxAllOff (benchmark::State& state) { runEngine (state, Setup::allOff); }
    void BM_PostFxConvolutionReverb (benchmark::State& state) { runEngine (state, Setup::convolution); }
    void BM_PostFxLargeFdnReverb (benchmark::State& state) { runEngine (state, Setup::largeFdn); }

    BENCHMARK (BM_PostFxAllOff)->Arg (512);
    BENCHMARK (BM_PostFxConvolutionReverb)->Arg (64)->Arg (512)->Arg (2048)->MinTime (2.0);
    BENCHMARK (BM_PostFxLargeFdnReverb)->Arg (512);

    // Every post effect on; the slice pattern and the tape stop cycle over bars, so the run is
    // long enough to pass through several of them.
    void BM_PostFxEverythingConvolution (benchmark::State& state) { runEngine (state, Setup::everythingConvolution); }
    void BM_PostFxEverythingLargeFdn (benchmark::State& state) { runEngine (state, Setup::everythingLargeFdn); }
    BENCHMARK (BM_PostFxEverythingConvolution)->Arg (64)->Arg (512)->MinTime (3.0);
    BENCHMARK (BM_PostFxEverythingLargeFdn)->Arg (512)->MinTime (3.0);

    // The transposer on a 512-sample stereo block; range 0 is the shift in semitones (0 = idle).
    void BM_TransposeShifter (benchmark::State& state)
    {
        const int semitones = (int) state.range (0);
        const int blockSize = 512;
        torvelin::TransposeShifter shifter;
        shifter.prepare (sampleRate);

        const auto source = noiseBlock (2, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        BlockClock clock;
        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            clock.start();
            shifter.process (buffer, blockSize, semitones);
            clock.stop();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        clock.report (state, blockSize, sampleRate);
    }
    BENCHMARK (BM_TransposeShifter)->Arg (7)->Arg (-7)->Arg (0);

    // JUCE's real FFT forward and back (order 10 is a 1024-point transform). Shows which FFT
    // engine JUCE picked up, for comparison with the split-complex FFT below.
    void BM_JuceRealFft (benchmark::State& state)
    {
        const int order = (int) state.range (0);
        juce::dsp::FFT fft (order);
        std::vector<float> data ((size_t) (2 << order), 0.0f);
        juce::Random r (3);
        for (int i = 0; i < (1 << order); ++i)
            data[(size_t) i] = r.nextFloat() - 0.5f;

        for (auto _ : state)
        {
            fft.performRealOnlyForwardTransform (data.data(), true);
            fft.performRealOnlyInverseTransform (data.data());
            benchmark::DoNotOptimize (data.data());
        }
    }
    BENCHMARK (BM_JuceRealFft)->Arg (8)->Arg (10)->Arg (12);

    // The reverb's and the equaliser's split-complex FFT, forward and back, at 2^order points
    // (one such transform carries two real channels).
    void BM_SplitFft (benchmark::State& state)
    {
        const int size = 1 << (int) state.range (0);
        torvelin::SplitFft fft (size);
        std::vector<float> re ((size_t) size), im ((size_t) size), workRe ((size_t) size), workIm ((size_t) size);
        juce::Random r (3);
        for (int i = 0; i < size; ++i)
        {
            re[(size_t) i] = r.nextFloat() - 0.5f;
            im[(size_t) i] = r.nextFloat() - 0.5f;
        }

        for (auto _ : state)
        {
            fft.forward (re.data(), im.data(), workRe.data(), workIm.data());
            fft.inverse (re.data(), im.data(), workRe.data(), workIm.data());
            const float scale = 1.0f / (float) size;
            for (int i = 0; i < size; ++i)
            {
                re[(size_t) i] *= scale;
                im[(size_t) i] *= scale;
            }
            benchmark::DoNotOptimize (re.data());
        }
    }
    BENCHMARK (BM_SplitFft)->Arg (9)->Arg (10)->Arg (13);

    // What a second prepare at an unchanged rate costs (a host restarting playback or changing the
    // block size): the reverb keeps its impulse and partition spectra.
    void BM_PostFxPrepareAgain (benchmark::State& state)
    {
        auto engine = std::make_unique<torvelin::PostFxEngine>();
        engine->prepare (sampleRate, 512);
        int block = 512;
        for (auto _ : state)
        {
            block = block == 512 ? 256 : 512;
            engine->prepare (sampleRate, block);
        }
    }
    BENCHMARK (BM_PostFxPrepareAgain)->Unit (benchmark::kMillisecond);
}
