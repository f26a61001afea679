#pragma once

#include "processor/CubeModel.h"
#include "processor/EffectSettings.h"

// Turns a cube position into effect settings, deterministically: the same position always gives the
// same sound. The solved cube gives every record's defaults.

namespace torvelin
{

CubeFxSettings mapCubeFx (const CubeState& cube) noexcept;
PostFxSettings mapPostFx (const CubeState& cube, int fxMode) noexcept;
MoreFxSettings mapMoreFx (const CubeState& cube) noexcept;

} // namespace torvelin
