/*
 * Two inline tests on a band's type and flags, plus one frequency constant; movesDynamically holds
 * only for a band that is switched on.
 */
#pragma once

// What the equaliser graph's files share (panels/EqGraph*.cpp).

#include "dsp/mix/EqDesign.h"

namespace torvelin::mix::eqgraph
{
    inline constexpr float minDisplayHz = 20.0f;

    inline bool isCutType (int32_t type) noexcept
    {
        return type == (int32_t) BandType::lowCut || type == (int32_t) BandType::highCut;
    }

    inline bool movesDynamically (const EqBand& b) noexcept
    {
        return b.on && b.dynamic && isDynamicType (b.type);
    }
} // namespace torvelin::mix::eqgraph
