#include "presets/factory/FactoryPresets.h"

namespace torvelin
{

// Until the factory table lands there are no built-in presets.
const std::vector<PresetData>& getFactoryPresets()
{
    static const std::vector<PresetData> table;
    return table;
}

} // namespace torvelin
