#include "fuzz/FuzzRig.h"
#include "fuzz/FuzzTargets.h"

#include "processor/TorvelinProcessor.h"

#include <climits>

// The bytes go to setStateInformation exactly as a host hands them (JUCE's binary XML: a magic
// word, a length, the XML). The processor then plays, saves, and restores what it saved.
int torvelin::fuzz::savedState (const uint8_t* data, size_t size)
{
    auto& p = *rig().processor;
    p.setStateInformation (data, (int) juce::jmin (size, (size_t) INT_MAX));
    playAndCheck();

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    return 0;
}
