#include "support/AllocationGuard.h"
#include "support/HostHarness.h"
#include "presets/factory/FactoryPresets.h"
#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

using torvelin::test::AllocationGuard;
using torvelin::test::HostHarness;

namespace
{
    int* volatile escaped = nullptr; // keeps the compiler from eliding the new/delete pair
}

TEST (AllocationGuard, SeesAnAllocation)
{
    size_t allocations = 0, deallocations = 0;
    {
        AllocationGuard guard;
        escaped = new int (3);
        delete escaped;
        allocations = guard.allocations();
        deallocations = guard.deallocations();
    }
    EXPECT_EQ (allocations, 1u);
    EXPECT_EQ (deallocations, 1u);
}

// Every block after the first must run without touching the heap, in every FX mode.
TEST (AudioThread, ProcessBlockNeverAllocates)
{
    for (int mode = 0; mode <= 8; ++mode)
    {
        HostHarness host;
        host.prepare (48000.0, 512);
        host.setParameter ("fxMode", (float) mode);
        host.playHead.set (120.0, 0.0, true);

        juce::AudioBuffer<float> block (2, 512);
        juce::Random r (7);
        auto fill = [&] {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, r.nextFloat() - 0.5f);
        };

        fill();
        host.process (block); // the first block may settle lazily built state

        for (int b = 0; b < 40; ++b)
        {
            fill();
            if (b % 4 == 0)
                host.processor->pushCommand (TorvelinProcessor::CubeCommand::move (torvelin::moveFromIndex (b % 18)));
            AllocationGuard guard;
            host.process (block);
            ASSERT_TRUE (guard.clean()) << "mode " << mode << " block " << b << ": " << guard.allocations()
                                        << " allocations, " << guard.deallocations() << " frees";
        }
    }
}

// The same with the sound switched on: one preset of every category (all nine modes, vocal chains,
// sequencer presets), the mix rack on in each phase mode, the loop player and transpose running.
TEST (AudioThread, EveryCategoryWithTheRackOnNeverAllocates)
{
    const auto& table = torvelin::getFactoryPresets();
    HostHarness host;
    host.prepare (48000.0, 256);
    host.setParameter ("rackOn", 1.0f);
    host.setParameter ("eqType", 2.0f);
    host.setParameter ("compType", 1.0f);
    host.setParameter ("rackTape", 60.0f);
    host.setParameter ("rackDrift", 40.0f);
    host.setParameter ("transpose", 3.0f);
    for (int band = 1; band <= 24; ++band)
    {
        host.setParameter (torvelin::bandParamId (band, 0).toRawUTF8(), 1.0f);
        host.setParameter (torvelin::bandParamId (band, 3).toRawUTF8(), band % 2 ? 4.0f : -4.0f);
        host.setParameter (torvelin::bandParamId (band, 7).toRawUTF8(), band % 3 == 0 ? 1.0f : 0.0f);
    }

    juce::AudioBuffer<float> block (2, 256);
    juce::Random r (21);
    double beat = 0.0;
    juce::String lastCategory;
    int checked = 0;

    for (size_t i = 0; i < table.size(); ++i)
    {
        if (table[i].category == lastCategory)
            continue;
        lastCategory = table[i].category;

        host.processor->loadPreset (table[i]);
        host.setParameter ("eqPhase", (float) (checked % 3));
        ++checked;

        for (int b = 0; b < 24; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 256; ++s)
                    block.setSample (ch, s, (r.nextFloat() - 0.5f) * 0.8f);
            host.playHead.set (128.0, beat, true);
            beat += 256.0 / 48000.0 * 128.0 / 60.0;

            AllocationGuard guard; // from the very first block after the load and the phase switch
            host.process (block);
            ASSERT_TRUE (guard.clean()) << table[i].name << " (" << table[i].category << ") block " << b << ": "
                                        << guard.allocations() << " allocations, " << guard.deallocations() << " frees";
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // let the EQ worker's kernels be retired
    }
    EXPECT_GE (checked, 44);
}
