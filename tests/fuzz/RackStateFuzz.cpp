#include "fuzz/FuzzRig.h"
#include "fuzz/FuzzTargets.h"

#include "processor/TorvelinProcessor.h"

// The rack-state text as presets and the mix panel store it, set and played (the text itself
// decides whether the rack is on), then written back and set again.
int torvelin::fuzz::rackState (const uint8_t* data, size_t size)
{
    auto& p = *rig().processor;
    p.setRackState (textOf (data, size));
    playAndCheck();
    p.setRackState (p.getRackState());
    return 0;
}
