// The fuzz entry points (tests/fuzz/) over their committed corpus, as ordinary tests: every seed and
// every input that once crashed a target must pass under any compiler. For saved states, also the
// damage a host or a disk does to real ones: truncations, bit flips and splices.
#include "fuzz/FuzzRig.h"
#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace
{
    juce::File corpusOf (const char* target)
    {
        return juce::File (TORVELIN_SOURCE_DIR).getChildFile ("tests/fuzz/corpus").getChildFile (target);
    }

    std::vector<juce::MemoryBlock> inputsOf (const char* target)
    {
        auto files = corpusOf (target).findChildFiles (juce::File::findFiles, false);
        std::sort (files.begin(), files.end());
        std::vector<juce::MemoryBlock> inputs;
        for (const auto& f : files)
        {
            juce::MemoryBlock bytes;
            if (f.loadFileAsData (bytes))
                inputs.push_back (std::move (bytes));
        }
        return inputs;
    }

    int run (torvelin::fuzz::EntryPoint entry, const void* data, size_t size)
    {
        return entry (static_cast<const uint8_t*> (data), size);
    }

    // The shared processor goes before JUCE shuts down.
    class FuzzCorpus : public ::testing::TestWithParam<torvelin::fuzz::Target>
    {
    protected:
        void TearDown() override { torvelin::fuzz::releaseRig(); }
    };
}

TEST_P (FuzzCorpus, EveryInputPasses)
{
    const auto target = GetParam();
    const auto inputs = inputsOf (target.name);
    ASSERT_FALSE (inputs.empty()) << "no corpus for " << target.name;
    for (const auto& input : inputs)
        EXPECT_EQ (run (target.run, input.getData(), input.getSize()), 0);
    EXPECT_EQ (run (target.run, nullptr, 0), 0);
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzCorpus, ::testing::ValuesIn (torvelin::fuzz::targets),
                          [] (const auto& info) {
                              auto name = juce::String (info.param.name).replaceCharacter ('_', ' ');
                              return juce::String (name.toUpperCase()).removeCharacters (" ").toStdString();
                          });

TEST (FuzzCorpusSavedStates, DamagedRealStatesRestoreWithoutHarm)
{
    const auto states = inputsOf ("saved_state");
    ASSERT_GE (states.size(), 2u);
    juce::Random random (27);
    for (size_t s = 0; s < states.size(); ++s)
    {
        const auto& state = states[s];
        const auto* bytes = static_cast<const uint8_t*> (state.getData());
        const auto size = state.getSize();

        // Truncations: inside the header, just after it, and at spread points of the XML.
        for (size_t cut : { (size_t) 3, (size_t) 8, (size_t) 9, size / 7, size / 2, size - 1 })
            run (torvelin::fuzz::savedState, bytes, std::min (cut, size));

        // Bit flips: a few single bits anywhere, the length word among them.
        for (int flip = 0; flip < 6; ++flip)
        {
            juce::MemoryBlock damaged (state);
            const auto at = flip == 0 ? (size_t) 5 : (size_t) random.nextInt ((int) size);
            static_cast<uint8_t*> (damaged.getData())[at] ^= (uint8_t) (1u << random.nextInt (8));
            run (torvelin::fuzz::savedState, damaged.getData(), damaged.getSize());
        }

        // Splices: the head of this state and the tail of the next one.
        const auto& other = states[(s + 1) % states.size()];
        juce::MemoryBlock spliced (bytes, size / 2);
        spliced.append (static_cast<const uint8_t*> (other.getData()) + other.getSize() / 3, other.getSize() - other.getSize() / 3);
        run (torvelin::fuzz::savedState, spliced.getData(), spliced.getSize());
    }
    torvelin::fuzz::releaseRig();
}
