#pragma once

// The vocal page's tests: the chain texts they share, on the page's rig.

#include "dsp/KeyFeed.h"
#include "editor/theme/ThemePalette.h"
#include "support/ThemeChecks.h"
#include "support/VocalHost.h"
#include "support/VocalPageRig.h"
#include "support/PaintRig.h"
#include "support/RepaintCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using torvelin::test::CommaLocale;
using torvelin::test::VocalPageRig;
using torvelin::vox::VoxParams;

namespace
{
    const juce::String defaultComp = "c1=-20:3:10:120:3";

    // The compressor's items then one of each other stage: a chain with every stage on.
    const juce::String fullChain = "c1=-20:3:10:120:3;c2=4;gritmix=0.3;exc=0.5;pp=0.5:0.35:0.25:0.6;plate=2:0.3:300:5000";
}

using VocalPage = VocalPageRig;
