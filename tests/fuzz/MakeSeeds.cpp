// Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/<target>/ from real material:
// states saved by the processor after factory presets, turns, a vocal chain and a loop; the factory
// presets' vocal-chain specs and rack states; preset records; WAVs of every depth the loop reader
// meets. Run by hand (build-fuzz/tests/fuzz/torvelin_fuzz_seeds); the output is committed.
#include "fuzz/FuzzTargets.h"
#include "fuzz/UserFileSeeds.h"
#include "dsp/vox/VoxParams.h"
#include "presets/factory/FactoryPresets.h"
#include "processor/ParameterSet.h"
#include "processor/SoundMapper.h"
#include "processor/TorvelinProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <set>

namespace
{
    juce::File corpus (const char* target)
    {
        auto dir = juce::File (TORVELIN_SOURCE_DIR).getChildFile ("tests/fuzz/corpus").getChildFile (target);
        dir.createDirectory();
        return dir;
    }

    // Replaces a file of the same name and leaves the rest of the folder alone, so a seed that is
    // renamed here leaves its old file behind.
    void write (const char* target, const juce::String& name, const void* data, size_t size)
    {
        corpus (target).getChildFile (name).replaceWithData (data, size);
    }

    // The byte count leaves out the closing zero, so the seed holds the text alone.
    void write (const char* target, const juce::String& name, const juce::String& text)
    {
        write (target, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // The two channels differ in level and pitch. Tempo and bar count are fixed whatever the
    // length: 400 frames at 44100 Hz last about 9 ms, far less than a bar at 92 bpm.
    std::shared_ptr<torvelin::LoopData> sineLoop (double rate, int frames)
    {
        auto loop = std::make_shared<torvelin::LoopData>();
        loop->sampleRate = rate;
        loop->bpm = 92.0;
        loop->bars = 1;
        loop->audio.setSize (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            loop->audio.setSample (0, i, 0.8f * std::sin ((float) i * 0.05f));
            loop->audio.setSample (1, i, 0.3f * std::cos ((float) i * 0.11f));
        }
        return loop;
    }

    // The order of the lines must match the field numbers presetRecord reads in PresetFuzz.cpp. A
    // field added or moved here alone would shift every later one into the wrong place.
    juce::String recordText (const torvelin::PresetData& p)
    {
        juce::StringArray lines { p.name, p.category, p.moves, juce::String (p.intensity), juce::String (p.mix),
                                  juce::String (p.fxMode), p.seqRun ? "1" : "0", juce::String (p.seqRate),
                                  p.seq, p.vox, juce::String (p.pack), p.rack };
        return lines.joinIntoString ("\n");
    }

    void writeStates (const std::vector<torvelin::PresetData>& table)
    {
        TorvelinProcessor p;
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);

        auto save = [&p] (const juce::String& name) {
            juce::MemoryBlock blob;
            p.getStateInformation (blob);
            write ("saved_state", name, blob.getData(), blob.getSize());
        };

        save ("fresh");
        // Saves one state per mode, from the first preset in the table that has it; a mode without
        // a preset writes no file.
        for (int mode = 0; mode < torvelin::numFxModes; ++mode)
            for (size_t i = 0; i < table.size(); ++i)
                if (table[i].fxMode == mode)
                {
                    p.loadPreset (table[i]);
                    save ("preset-mode" + juce::String (mode));
                    break;
                }

        // These changes go on top of the last preset loaded above, so this state holds that preset
        // as well as the rack, notes and loop.
        p.setParameterPlain ("rackOn", 1.0f);
        p.setParameterPlain ("eqType", 2.0f);
        p.setParameterPlain ("eqPhase", 2.0f);
        p.setVocalNotes ({ { 0.0, 0.5, 57.0f, 0.0f }, { 0.5, 1.25, 59.5f, 0.25f } });
        p.loopPlayer.setLoop (sineLoop (44100.0, 400));
        save ("rack-notes-loop");
    }

    void writeWavs()
    {
        struct Depth { int bits; int channels; double rate; };
        const Depth depths[] = { { 8, 1, 22050.0 }, { 16, 2, 44100.0 }, { 24, 1, 48000.0 }, { 32, 2, 96000.0 } };
        // The same 96 frames go into each file without resampling, so only the stated rate
        // changes: they last about 4.4 ms at 22050 Hz and 1 ms at 96000 Hz.
        const auto loop = sineLoop (44100.0, 96);
        for (const auto& d : depths)
        {
            juce::MemoryBlock bytes;
            {
                // The inner block ends the writer before the bytes are used. The writer owns the
                // stream, and its destructor completes the WAV header and flushes the data, so
                // reading the bytes earlier could give an unfinished file.
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), d.rate, (unsigned) d.channels, d.bits, {}, 0));
                writer->writeFromAudioSampleBuffer (loop->audio, 0, loop->audio.getNumSamples());
            }
            write ("loop_wav", "pcm" + juce::String (d.bits) + "-" + juce::String (d.channels) + "ch", bytes.getData(), bytes.getSize());
        }
        // The loop as the processor itself writes it into a state.
        juce::MemoryBlock bytes;
        torvelin::writeLoopWav (*loop, std::make_unique<juce::MemoryOutputStream> (bytes, false), 16);
        write ("loop_wav", "state-loop", bytes.getData(), bytes.getSize());
    }
}

int main()
{
    // Declared first so that it is destroyed last: the processor below needs JUCE up until it is
    // gone.
    juce::ScopedJuceInitialiser_GUI juceUp;
    const auto& table = torvelin::getFactoryPresets();

    writeStates (table);
    writeWavs();

    // A fresh processor, so that the default rack state is taken before any parameter is touched.
    TorvelinProcessor p;
    write ("rack_state", "default", p.getRackState());
    // Racks as the mix panel leaves them: on, in several orders, EQ types, phase modes and bands.
    for (int v = 0; v < 6; ++v)
    {
        p.setParameterPlain ("rackOn", 1.0f);
        // Over the six passes rackOrder climbs from 0 to 25 and rackTape from 0 to 75, while the
        // remainders cycle the types. Pass 3, for example, pairs eqType 0 with compType 3.
        p.setParameterPlain ("rackOrder", (float) (v * 5));
        p.setParameterPlain ("eqType", (float) (v % 3));
        p.setParameterPlain ("eqPhase", (float) (v % 3));
        p.setParameterPlain ("compType", (float) (v % 4));
        p.setParameterPlain ("rackTape", (float) (v * 15));
        for (int band = 1; band <= 24; band += 1 + v)
        {
            p.setParameterPlain (torvelin::bandParamId (band, 0), 1.0f);
            p.setParameterPlain (torvelin::bandParamId (band, 3), band % 2 ? 6.0f : -6.0f);
        }
        write ("rack_state", "panel" + juce::String (v), p.getRackState());
    }
    write ("vocal_chain_spec", "default", torvelin::vox::defaultVocalChainSpec());

    // Distinct texts from the factory table, a few of each kind, spread over the table.
    std::set<juce::String> specs, racks;
    int records = 0;
    for (size_t i = 0; i < table.size(); i += 37)
    {
        const auto& preset = table[i];
        // The insert comes last on purpose: it runs only when the preset has a text and there is
        // room, so the set holds just the texts that were written. Its second value is false for a
        // duplicate, which is then skipped.
        if (preset.vox.isNotEmpty() && specs.size() < 12 && specs.insert (preset.vox).second)
            write ("vocal_chain_spec", "factory" + juce::String ((int) i), preset.vox);
        if (preset.rack.isNotEmpty() && racks.size() < 12 && racks.insert (preset.rack).second)
            write ("rack_state", "factory" + juce::String ((int) i), preset.rack);
        // Since i moves in steps of 37, this takes every third preset visited: 0, 111, 222 and so
        // on, up to 16 records.
        if (records < 16 && i % 3 == 0)
        {
            write ("preset_record", "factory" + juce::String ((int) i), recordText (preset));
            ++records;
        }
    }
    // Goes on with the same set, so the limit of 20 includes the specs already written above, and
    // a text met there is not written twice.
    for (size_t i = torvelin::factory::firstVocalPreset; i < table.size() && specs.size() < 20; i += 7)
        if (specs.insert (table[i].vox).second)
            write ("vocal_chain_spec", "factory" + juce::String ((int) i), table[i].vox);
    // If an index was already recorded above, the name and the text are the same, so writing it
    // again changes nothing.
    for (size_t i = torvelin::factory::firstVocalPreset; i < table.size(); i += 50)
        write ("preset_record", "factory" + juce::String ((int) i), recordText (table[i]));

    // The lambda picks the text overload; the bare name write is overloaded and could not be
    // turned into a SeedWriter.
    torvelin::fuzz::writeUserFileSeeds ([] (const char* target, const juce::String& name, const juce::String& text) { write (target, name, text); });
    return 0;
}
