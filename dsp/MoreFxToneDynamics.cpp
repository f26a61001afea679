#include "dsp/MoreFxEngine.h"

// PUNCH (11), SUB (10), DIRT (6), RADIO (5), VINYL (4) and ROBOT (14): the tone and dynamics stages
// of the first pass, after TIME and CHOPS. Not built yet: each stage keeps its smoother moving and
// passes the signal through.

namespace torvelin
{

void MoreFxEngine::prepareToneDynamics() {}

void MoreFxEngine::resetToneDynamics() noexcept
{
    subSquare = 1.0f;
}

void MoreFxEngine::beginToneDynamicsChunk (int) noexcept {}

void MoreFxEngine::punchStage (int, float&, float&) noexcept { smoothers[morePunch].advance(); }
void MoreFxEngine::subStage (int, float&, float&) noexcept { smoothers[moreSub].advance(); }
void MoreFxEngine::dirtStage (int, float&, float&) noexcept { smoothers[moreDirt].advance(); }
void MoreFxEngine::radioStage (int, float&, float&) noexcept { smoothers[moreRadio].advance(); }
void MoreFxEngine::vinylStage (int, float&, float&) noexcept { smoothers[moreVinyl].advance(); }
void MoreFxEngine::robotStage (int, float&, float&) noexcept { smoothers[moreRobot].advance(); }

} // namespace torvelin
