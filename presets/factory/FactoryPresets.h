#pragma once

#include "processor/PresetData.h"

#include <vector>

namespace torvelin
{

// The built-in, read-only preset table, built once on first use.
const std::vector<PresetData>& getFactoryPresets();

} // namespace torvelin
