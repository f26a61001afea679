// The libFuzzer side of one entry point: TORVELIN_FUZZ_ENTRY names it (see tests/fuzz/CMakeLists.txt).
#include "fuzz/FuzzRig.h"
#include "fuzz/FuzzTargets.h"

#include <juce_gui_basics/juce_gui_basics.h>


extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // JUCE's message manager, as the host program has it. Never shut down: a run ends with exit(),
    // and JUCE's shutdown from a static destructor would find its own statics already gone.
    juce::initialiseJuce_GUI();
    juce::MessageManager::getInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return torvelin::fuzz::TORVELIN_FUZZ_ENTRY (data, size);
}
