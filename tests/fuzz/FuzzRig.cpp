/*
 * Gives the fuzz entry points one long-lived processor, noise to play through it and text made
 * from raw bytes. The first call to rig() builds and prepares the harness, and later calls return
 * that same one with whatever state earlier inputs left. After releaseRig() the next call builds a
 * new one.
 */
#include "fuzz/FuzzRig.h"

#include "processor/TorvelinProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace torvelin::fuzz
{

namespace
{
    // Never deleted by a static destructor: a fuzz run ends with JUCE still up, and JUCE's own
    // statics go first.
    test::HostHarness* shared = nullptr;
    constexpr int blockSize = 256;
}

test::HostHarness& rig()
{
    if (shared == nullptr)
    {
        shared = new test::HostHarness();
        shared->prepare (48000.0, blockSize);
        shared->playHead.set (120.0, 0.0, true);
    }
    return *shared;
}

void releaseRig()
{
    delete shared;
    shared = nullptr;
}

void playAndCheck (int numBlocks)
{
    // Read once per process, at the first call, so changing the variable later has no effect.
    static const bool checkSound = juce::SystemStats::getEnvironmentVariable ("TORVELIN_FUZZ_SOUND", "0") == "1";
    auto& h = rig();
    juce::AudioBuffer<float> block (2, blockSize);
    // The fixed seed gives the same noise on every call, so a failing input can be replayed.
    juce::Random noise (1);
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, 0.25f * (2.0f * noise.nextFloat() - 1.0f));

        h.process (block);
        if (! checkSound)
            continue;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                {
                    std::fprintf (stderr, "fuzz: output sample %d of channel %d in block %d is not finite\n", i, ch, b);
                    std::abort();
                }
    }
}

juce::String textOf (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    size_t length = 0;
    // Stops after 1048576 bytes; a character split there makes the whole text fall back to
    // Latin-1.
    while (length < size && length < (size_t) (1 << 20) && text[length] != 0)
        ++length;

    if (juce::CharPointer_UTF8::isValidString (text, (int) length))
        return juce::String::fromUTF8 (text, (int) length);

    juce::String latin1;
    // A Latin-1 character takes at most two bytes in UTF-8.
    latin1.preallocateBytes (length * 2);
    for (size_t i = 0; i < length; ++i)
        latin1 += juce::String::charToString ((juce::juce_wchar) (uint8_t) text[i]);
    return latin1;
}

} // namespace torvelin::fuzz
