#include "dsp/GrainShifter.h"
#include "dsp/PostFxEngine.h"
#include "dsp/TransposeShifter.h"
#include "dsp/SplitFft.h"
#include "BlockClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

    // The same reverb for a fixed number of blocks (48 periods of the longest partition), for
    // instruction counts under callgrind, where a timed run would stop at a different block.
    void BM_PostFxConvolutionReverbCounted (benchmark::State& state) { runEngine (state, Setup::convolution); }
    BENCHMARK (BM_PostFxConvolutionReverbCounted)->Arg (512)->Iterations (384);

    // Every post effect on; the slice pattern and the tape stop cycle over bars, so the run is
    // long enough to pass through several of them.
    void BM_PostFxEverythingConvolution (benchmark::State& state) { runEngine (state, Setup::everythingConvolution); }
    void BM_PostFxEverythingLargeFdn (benchmark::State& state) { runEngine (state, Setup::everythingLargeFdn); }
    BENCHMARK (BM_PostFxEverythingConvolution)->Arg (64)->Arg (512)->MinTime (3.0);
    BENCHMARK (BM_PostFxEverythingLargeFdn)->Arg (512)->MinTime (3.0);

    // Times `process` (buffer, length) on a fresh copy of one 512-sample stereo noise block.
    template <typename Process>
    void timeOnNoiseBlocks (benchmark::State& state, Process&& process)
    {
        const int blockSize = 512;
        const auto source = noiseBlock (2, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        BlockClock clock;
        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            clock.start();
            process (buffer, blockSize);
            clock.stop();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        clock.report (state, blockSize, sampleRate);
    }

    // The reverb's convolution alone on 512-sample blocks at each width of its multiply-accumulate
    // (range 0: 0 plain, 1 AVX, 2 AVX-512F, held to what the processor runs), one binary for all,
    // so the widths compare in the same conditions. The default is the fastest that is measured here.
    void BM_ConvolutionVectorWidth (benchmark::State& state)
    {
        const auto impulse = torvelin::PostFxEngine::makeReverbImpulse (sampleRate);
        torvelin::PartitionedConvolution convolution;
        convolution.setVectorLevel ((int) state.range (0));
        convolution.load (impulse.getReadPointer (0), impulse.getReadPointer (1), impulse.getNumSamples());
        timeOnNoiseBlocks (state, [&] (juce::AudioBuffer<float>& buffer, int n) {
            convolution.process (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
        });
    }
    BENCHMARK (BM_ConvolutionVectorWidth)->DenseRange (1, 2)->MinTime (1.0);

    // The transposer; range 0 is the shift in semitones (0 = idle), range 1 is 1 for the
    // processor's fixed-latency transpose and 0 for HARMONY's voices (as short a delay as fits).
    void BM_TransposeShifter (benchmark::State& state)
    {
        const int semitones = (int) state.range (0);
        torvelin::TransposeShifter shifter;
        shifter.prepare (sampleRate, state.range (1) != 0);
        timeOnNoiseBlocks (state, [&] (juce::AudioBuffer<float>& b, int n) { shifter.process (b, n, semitones); });
    }
    BENCHMARK (BM_TransposeShifter)->ArgsProduct ({ { 12, 7, 1, -1, -7, -12, 0 }, { 0, 1 } });

    // The four-tap sweep the transposer used before its grains were aligned, kept here only to
    // show the cost beside it: four sin^2 taps a quarter sweep apart, 70 ms sweep, linear reads.
    struct SweepShifterBefore
    {
        std::vector<float> rings[2];
        int writeIndex = 0, mask = 0;
        double windowLength = 0.07 * sampleRate, phase = 0.0, ratio = 1.0;

        SweepShifterBefore()
        {
            for (auto& r : rings)
                r.assign (8192, 0.0f);
            mask = 8191;
        }

        void process (juce::AudioBuffer<float>& b, int n)
        {
            const double inc = (1.0 - ratio) / windowLength;
            for (int i = 0; i < n; ++i)
            {
                phase += inc;
                phase -= std::floor (phase);
                for (int j = 0; j < 2; ++j)
                {
                    float* ring = rings[j].data();
                    const float x = b.getSample (j, i);
                    ring[writeIndex] = x;
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k)
                    {
                        const double p = k * 0.25 + phase, f = p - std::floor (p);
                        const auto w = (float) std::sin (juce::MathConstants<double>::pi * f);
                        const double r = writeIndex - (windowLength * f + 1.0), flo = std::floor (r);
                        const int t = (int) flo;
                        const auto a = (float) (r - flo);
                        sum += (a * ring[(t + 1) & mask] + (1.0f - a) * ring[t & mask]) * w * w;
                    }
                    b.setSample (j, i, sum * 0.8165f);
                }
                writeIndex = (writeIndex + 1) & mask;
            }
        }
    };

    void BM_TransposeShifterBefore (benchmark::State& state)
    {
        SweepShifterBefore shifter;
        shifter.ratio = std::pow (2.0, (double) state.range (0) / 12.0);
        timeOnNoiseBlocks (state, [&] (juce::AudioBuffer<float>& b, int n) { shifter.process (b, n); });
    }
    BENCHMARK (BM_TransposeShifterBefore)->Arg (12)->Arg (7)->Arg (-7);

    // The aligned grain shifter frame by frame on a stereo pair, as post FX PITCH and SHIMMER's
    // feedback call it; range 0 is the ratio in hundredths. A tone (whose every jump runs the
    // correlation search in full) and noise.
    void BM_GrainShifterFrames (benchmark::State& state)
    {
        const int blockSize = 512;
        torvelin::GrainShifter shifter;
        shifter.prepare (sampleRate);
        shifter.setRatio ((double) state.range (0) / 100.0);
        const bool tone = state.range (1) != 0;

        // A second of signal, so the search sees a signal that moves on.
        const int length = 48000;
        auto source = noiseBlock (2, length);
        if (tone)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    source.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / sampleRate));

        BlockClock clock;
        int at = 0;
        for (auto _ : state)
        {
            clock.start();
            float sum = 0.0f;
            for (int i = 0; i < blockSize; ++i)
            {
                float frame[2] { source.getSample (0, at + i), source.getSample (1, at + i) };
                shifter.process (frame, 2);
                sum += frame[0];
            }
            clock.stop();
            at = (at + blockSize) % (length - blockSize);
            benchmark::DoNotOptimize (sum);
        }
        clock.report (state, blockSize, sampleRate);
    }
    BENCHMARK (BM_GrainShifterFrames)->Args ({ 200, 1 })->Args ({ 200, 0 })->Args ({ 150, 1 })->Args ({ 50, 1 })->Args ({ 75, 0 });

    // Post FX PITCH before: two sine-windowed taps half a 70 ms sweep apart, Hermite reads.
    void BM_PitchTapsBefore (benchmark::State& state)
    {
        const int blockSize = 512, size = 32768;
        std::vector<float> rings[2] { std::vector<float> (size, 0.0f), std::vector<float> (size, 0.0f) };
        const auto source = noiseBlock (2, blockSize);
        const double window = 0.07 * sampleRate, ratio = (double) state.range (0) / 100.0;
        double phase = 0.0;
        int index = 0;
        auto read = [&] (const std::vector<float>& r, double pos)
        {
            const double fl = std::floor (pos);
            const auto b = (int) fl;
            const auto t = (float) (pos - fl);
            const float ym = r[(size_t) ((b - 1) & (size - 1))], y0 = r[(size_t) (b & (size - 1))],
                        y1 = r[(size_t) ((b + 1) & (size - 1))], y2 = r[(size_t) ((b + 2) & (size - 1))];
            const float c1 = 0.5f * (y1 - ym), v = y0 - y1 + c1, c3 = 0.5f * (y2 - y0) + v + (y0 - y1);
            return ((c3 * t - (v + c3)) * t + c1) * t + y0;
        };

        BlockClock clock;
        for (auto _ : state)
        {
            clock.start();
            float sum = 0.0f;
            for (int i = 0; i < blockSize; ++i)
            {
                phase += (1.0 - ratio) / window;
                phase -= std::floor (phase);
                double phase2 = phase + 0.5;
                phase2 -= std::floor (phase2);
                const auto w1 = (float) std::sin (juce::MathConstants<double>::pi * phase);
                const auto w2 = (float) std::sin (juce::MathConstants<double>::pi * phase2);
                for (int ch = 0; ch < 2; ++ch)
                {
                    rings[ch][(size_t) index] = source.getSample (ch, i);
                    sum += read (rings[ch], index - 3.0 - phase * window) * w1 + read (rings[ch], index - 3.0 - phase2 * window) * w2;
                }
                index = (index + 1) & (size - 1);
            }
            clock.stop();
            benchmark::DoNotOptimize (sum);
        }
        clock.report (state, blockSize, sampleRate);
    }
    BENCHMARK (BM_PitchTapsBefore)->Arg (50)->Arg (75);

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
