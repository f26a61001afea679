#include "panels/EqMatch.h"
#include "panels/MixPanel.h"
#include "processor/ParameterSet.h"
#include "tests/support/HostHarness.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    // A four-minute 44.1 kHz stereo song (2,582 transforms of 8,192 points) read on the reader
    // thread, start to result. Budget: WAV 1 s, FLAC and Ogg 1.5 s.
    juce::File fourMinuteSong (juce::AudioFormat& format, const char* extension)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String ("torvelin-bench-song") + extension);
        if (file.existsAsFile())
            return file;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        juce::Random random (5);
        juce::AudioBuffer<float> chunk (2, 44100);
        for (int second = 0; second < 240; ++second)
        {
            torvelin::test::fillNoise (chunk, random, 0.3f);
            writer->writeFromAudioSampleBuffer (chunk, 0, chunk.getNumSamples());
        }
        return file;
    }

    // The song read on its thread, start to result, once per iteration.
    void timeReading (benchmark::State& state, const juce::File& file)
    {
        for (auto _ : state)
        {
            torvelin::mix::SongReader reader (file);
            reader.startThread();
            reader.waitForThreadToExit (-1);
            if (reader.status.load() != torvelin::mix::SongReader::read)
                state.SkipWithError ("the song did not read");
        }
    }

    void readSong (benchmark::State& state, juce::AudioFormat& format, const char* extension)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        timeReading (state, fourMinuteSong (format, extension));
    }

    void BM_EqMatchReadWav (benchmark::State& state)
    {
        juce::WavAudioFormat wav;
        readSong (state, wav, ".wav");
        state.SetLabel ("4 min 44.1 kHz stereo, 1 s");
    }

#if ! JUCE_WINDOWS
    void BM_EqMatchReadFlac (benchmark::State& state)
    {
        juce::FlacAudioFormat flac;
        readSong (state, flac, ".flac");
        state.SetLabel ("4 min 44.1 kHz stereo, 1.5 s");
    }

    void BM_EqMatchReadOgg (benchmark::State& state)
    {
        juce::OggVorbisAudioFormat ogg;
        readSong (state, ogg, ".ogg");
        state.SetLabel ("4 min 44.1 kHz stereo, 1.5 s");
    }
#endif

    // The MP3 fixture (3 s, no tags, no Xing frame) joined 80 times: four minutes of MP3. Budget 1.5 s.
    void BM_EqMatchReadMp3 (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::MemoryBlock three;
        juce::File (TORVELIN_SOURCE_DIR).getChildFile ("tests/fixtures/songs/song-3s.mp3").loadFileAsData (three);
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("torvelin-bench-song.mp3");
        juce::MemoryBlock four;
        for (int i = 0; i < 80; ++i)
            four.append (three.getData(), three.getSize());
        file.replaceWithData (four.getData(), four.getSize());
        timeReading (state, file);
        state.SetLabel ("4 min MP3, 1.5 s");
    }

    // The fit of two uneven spectra: it runs inside one 33 ms tick. Budget 2 ms.
    void BM_EqMatchFit (benchmark::State& state)
    {
        std::vector<double> song (4096), track (4096);
        juce::Random random (3);
        for (int k = 0; k < 4096; ++k)
        {
            // Bumps of several dB across the spectrum, so the fit places all eight bands.
            song[(size_t) k] = 1.0e3 / (1 + k) * (0.5 + random.nextDouble()) * std::pow (10.0, 0.9 * std::sin (3.0 * std::log (1.0 + k)));
            track[(size_t) k] = 1.0e3 / (1 + k * 0.7) * (0.5 + random.nextDouble());
        }
        size_t bands = 0;
        for (auto _ : state)
            bands = torvelin::mix::fitMatchBands (song, 44100.0, track, 48000.0).size();
        state.SetLabel (std::to_string (bands) + " bands, 2 ms");
    }

    // A page tick that analyses one track block (4,096 new samples since the last). Budget 2 ms.
    void BM_EqMatchTrackTick (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        torvelin::test::HostHarness host;
        host.prepare (48000.0, 512);
        torvelin::mix::MixPanel page (*host.processor, [] {});
        page.setSize (1080, 860);
        page.matcher.active = true;
        page.matcher.trackBins.assign (4096, 0.0);
        auto noise = torvelin::test::noiseBuffer (2, 512, 9, 0.3f);
        host.processor->setParameterPlain (torvelin::ParamIds::rackOn, 1.0f);
        host.processor->setParameterPlain (torvelin::ParamIds::eqType, 4.0f);
        auto& ring = host.processor->mixRack.getEqualiser().inputSpectrum;
        for (int i = 0; i < 16; ++i)
        {
            auto block = noise;
            host.process (block);
        }
        for (auto _ : state)
        {
            ring.sampleCount.fetch_add (4096); // a tick's worth of new track audio
            page.timerCallback();
        }
        page.matcher.active = false;
        state.SetLabel ("one 8,192-point transform, 2 ms");
    }
}

BENCHMARK (BM_EqMatchReadWav)->Unit (benchmark::kMillisecond)->Iterations (3);
#if ! JUCE_WINDOWS
BENCHMARK (BM_EqMatchReadFlac)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_EqMatchReadOgg)->Unit (benchmark::kMillisecond)->Iterations (3);
#endif
BENCHMARK (BM_EqMatchReadMp3)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_EqMatchFit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EqMatchTrackTick)->Unit (benchmark::kMillisecond);
