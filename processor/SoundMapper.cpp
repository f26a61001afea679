#include "processor/SoundMapper.h"

namespace torvelin
{

// Placeholders until the mappers are built: every position sounds like the solved cube.
CubeFxSettings mapCubeFx (const CubeState& cube) noexcept
{
    CubeFxSettings r;
    r.distance = distanceFromSolved (cube);
    return r;
}

PostFxSettings mapPostFx (const CubeState&, int) noexcept { return {}; }
MoreFxSettings mapMoreFx (const CubeState&) noexcept { return {}; }

} // namespace torvelin
