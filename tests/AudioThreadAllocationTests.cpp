#include "support/AllocationGuard.h"
#include "support/HostHarness.h"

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
