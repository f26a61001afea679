#include "dsp/mix/BandEqualiser.h"

#include "platform/ThreadYield.h"

// The "TORVELIN EQ FIR" worker that designs the kernels off the audio thread, and the lock-free
// hand-over of new kernel sets to the audio thread and of retired ones back.

namespace torvelin::mix
{

namespace
{
    inline bool isFirMode (int32_t phaseMode) noexcept
    {
        return phaseMode == (int32_t) PhaseMode::naturalPhase || phaseMode == (int32_t) PhaseMode::linearPhase;
    }
}

//==================================================================================================
void BandEq::retireKernels (FirKernelSet* set) noexcept
{
    if (set == nullptr)
        return;

    if (! offline && worker != nullptr)
    {
        for (auto& slot : retireSlots)
        {
            FirKernelSet* expected = nullptr;
            if (slot.compare_exchange_strong (expected, set, std::memory_order_acq_rel))
                return;
        }
    }

    // Offline, without a worker, or with every slot taken: nothing better than freeing it here.
    delete set;
}

void BandEq::releaseKernels() noexcept
{
    delete currentSet;
    delete oldSet;
    currentSet = nullptr;
    oldSet = nullptr;
    delete handOver.exchange (nullptr);
    for (auto& slot : retireSlots)
        delete slot.exchange (nullptr);
    crossfadeRemaining = 0;
}

//==================================================================================================
BandEq::Worker::Worker (BandEq& owner) : juce::Thread ("TORVELIN EQ FIR"), eq (owner) {}

BandEq::Worker::~Worker()
{
    stopThread (2000);
}

void BandEq::Worker::freeRetired() noexcept
{
    for (auto& slot : eq.retireSlots)
        delete slot.exchange (nullptr, std::memory_order_acq_rel);
}

void BandEq::Worker::run()
{
    while (! threadShouldExit())
    {
        freeRetired();

        const int32_t request = eq.requestCounter.load (std::memory_order_acquire);
        if (request == eq.handledCounter.load (std::memory_order_relaxed))
        {
            wait (10);
            continue;
        }

        // The audio thread holds the word only while it copies one settings record.
        for (int tries = 0;; ++tries)
        {
            int32_t expected = 0;
            if (eq.pendingSpin.compare_exchange_weak (expected, 1, std::memory_order_acquire))
                break;
            if (tries >= 20)
                torvelin::platform::yieldTimeSlice();
        }
        const EqSettings settings = eq.pendingSettings;
        eq.pendingSpin.store (0, std::memory_order_release);
        eq.handledCounter.store (request, std::memory_order_relaxed);

        if (! isFirMode (settings.phaseMode))
            continue;

        auto set = designFirKernels (settings, eq.sampleRate, partitionSize);
        delete eq.handOver.exchange (set.release(), std::memory_order_acq_rel); // one the audio thread never took
    }

    freeRetired();
}

} // namespace torvelin::mix
