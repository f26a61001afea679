#include "fuzz/FuzzRig.h"
#include "fuzz/FuzzTargets.h"

#include "dsp/vox/VoxParams.h"
#include "processor/TorvelinProcessor.h"

#include <string_view>

// The spec parser on the raw bytes, then the processor's vocal chain playing the spec.
int torvelin::fuzz::vocalChainSpec (const uint8_t* data, size_t size)
{
    const auto params = vox::parseSpec (std::string_view (reinterpret_cast<const char*> (data), size));
    (void) params;

    auto& h = rig();
    h.setParameter ("fxMode", 7.0f);
    h.processor->setVocalChain (textOf (data, size));
    playAndCheck();
    return 0;
}
