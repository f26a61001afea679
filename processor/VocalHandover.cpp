#include "processor/TorvelinProcessor.h"
#include "platform/ThreadYield.h"

// The processor's side of the vocal chain's settings and notes. The message thread parses a spec and
// leaves the record in the pending slot; the audio side takes it over at the start of a VOCAL CHAIN
// chunk once the chain itself is built.

namespace
{
    // 22 tries in a row, then one more after every yielded time slice until the word is free.
    void lockSpinning (torvelin::SpinWord& word) noexcept
    {
        for (int attempt = 0; attempt < 22; ++attempt)
            if (word.tryLock())
                return;

        while (! word.tryLock())
            torvelin::platform::yieldTimeSlice();
    }
}

void TorvelinProcessor::setVocalChain (const juce::String& spec)
{
    // juce::String assignment swaps the shared text atomically: readers see the old or the new one.
    vocalChainText = spec.isEmpty() ? torvelin::vox::defaultVocalChainSpec() : spec;

    auto parsed = torvelin::vox::parseSpec (vocalChainText);

    lockSpinning (voxParamsLock);
    pendingVoxParams = std::move (parsed);
    voxParamsLock.unlock();

    voxParamsPending.store (true);
}

void TorvelinProcessor::setVocalNotes (std::vector<torvelin::vox::VoxNote> notes)
{
    vocalNotes = std::move (notes);
}
