#pragma once

#include "EqBands.h"
#include "HostHarness.h"
#include "TestSignals.h"

#include "panels/EqGraph.h"
#include "processor/ParameterSet.h"

#include <cmath>

namespace torvelin::test
{

// Every member of a band written as the host would.
inline void writeBand (TorvelinProcessor& p, int b, const mix::EqBand& band)
{
    const float values[] = { band.on ? 1.0f : 0.0f, (float) band.type, band.freqHz, band.gainDb, band.q,
                             (float) band.slope, (float) band.stereo, band.dynamic ? 1.0f : 0.0f, band.rangeDb,
                             band.thresholdDb };
    for (int m = 0; m < paramsPerBand; ++m)
        p.setParameterPlain (bandParamId (b + 1, m), values[m]);
}

// The graph's picture: the rack on with CLEAN, a LOW CUT, a selected BELL, a moving dynamic HIGH
// SHELF and a soloed MID band (with `allBands`, 20 more bells fill the other slots), noise played
// through the processor, and the graph refreshed at the page's size.
inline void showGraphFixture (HostHarness& host, mix::EqGraph& graph, bool allBands)
{
    auto& p = *host.processor;
    p.setParameterPlain (ParamIds::rackOn, 1.0f);
    p.setParameterPlain (ParamIds::eqType, 4.0f);

    auto cut = eqBand (mix::BandType::lowCut, 45.0f, 0.0f, 0.7f);
    cut.slope = 3;
    writeBand (p, 0, cut);
    writeBand (p, 1, eqBand (mix::BandType::bell, 1000.0f, 6.0f, 1.2f));
    auto shelf = eqBand (mix::BandType::highShelf, 6500.0f, 4.0f, 0.7f);
    shelf.dynamic = true;
    writeBand (p, 2, shelf);
    writeBand (p, 3, eqBand (mix::BandType::bell, 280.0f, -4.5f, 2.0f, mix::StereoMode::mid));
    for (int b = 4; b < mix::numBands; ++b)
        writeBand (p, b, allBands ? eqBand (mix::BandType::bell, 60.0f * std::pow (1.33f, (float) (b - 4)),
                                            (b % 2 == 0 ? 2.0f : -2.0f), 3.0f)
                                  : mix::EqBand {});
    p.soloBand.store (3);

    graph.setSize (1032, 370);
    auto noise = noiseBuffer (2, host.blockSize, 11, 0.25f);
    for (int i = 0; i < 24; ++i)
    {
        auto block = noise;
        host.process (block);
        graph.refresh();
    }
    p.mixRack.getEqualiser().dynamicGains[2].store (-3.5f);
    graph.refresh();
    graph.setSelectedBand (1);
}

} // namespace torvelin::test
