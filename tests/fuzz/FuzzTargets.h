#pragma once

#include <cstddef>
#include <cstdint>

// Entry points over everything a file or a host hands the processor. Each takes arbitrary bytes and
// must neither crash nor trip a sanitizer, whatever they hold. Built two ways: as libFuzzer
// programs (clang, build-fuzz/, one program per entry point through FuzzMain.cpp) and, under any
// compiler, into torvelin_tests, which runs them over the committed corpus (tests/fuzz/corpus/).
namespace torvelin::fuzz
{

using EntryPoint = int (*) (const uint8_t* data, size_t size);

// A saved state as a host hands it to setStateInformation, then a few blocks and a save.
int savedState (const uint8_t* data, size_t size);
// A vocal-chain spec, parsed and then played by the processor's vocal chain.
int vocalChainSpec (const uint8_t* data, size_t size);
// A rack-state text, set and then played with the rack running.
int rackState (const uint8_t* data, size_t size);
// A preset record (one field a line, see PresetFuzz.cpp) loaded into the processor and played.
int presetRecord (const uint8_t* data, size_t size);
// A loop's WAV bytes, read and played by the loop player.
int loopWav (const uint8_t* data, size_t size);
// A user preset file, read as the browser reads it, then loaded, played, saved and read again.
int userPresetFile (const uint8_t* data, size_t size);
// The settings file, every setting read as the program reads it, then one written.
int settingsStore (const uint8_t* data, size_t size);
// The likes and the history line files, read, changed and written back.
int likesAndHistory (const uint8_t* data, size_t size);
// The saved usage queue, loaded beside a batch in flight, saved and loaded again.
int usageQueue (const uint8_t* data, size_t size);

struct Target
{
    const char* name;   // also the corpus folder: tests/fuzz/corpus/<name>/
    EntryPoint run;
};

// Every entry point, in the order of the corpus folders. A new reader is one more line here, one
// more harness (or entry point of UserFilesFuzz.cpp) and one more corpus folder.
inline constexpr Target targets[] = {
    { "saved_state", savedState },
    { "vocal_chain_spec", vocalChainSpec },
    { "rack_state", rackState },
    { "preset_record", presetRecord },
    { "loop_wav", loopWav },
    { "user_preset_file", userPresetFile },
    { "settings_file", settingsStore },
    { "likes_history", likesAndHistory },
    { "usage_queue", usageQueue },
};

} // namespace torvelin::fuzz
