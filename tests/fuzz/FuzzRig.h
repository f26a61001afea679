#pragma once

#include "support/HostHarness.h"

#include <cstddef>
#include <cstdint>

namespace torvelin::fuzz
{

// One prepared processor shared by every input of a run (making one per input would cost more
// than the input itself); the inputs are expected to leave it usable for the next.
test::HostHarness& rig();
// Lets the shared processor go (the corpus tests call it before JUCE shuts down).
void releaseRig();

// Plays a block of noise through the shared processor. With TORVELIN_FUZZ_SOUND=1 in the
// environment it also checks what comes out: a sample that is not finite aborts the input, as a
// crash does.
void playAndCheck (int numBlocks = 1);

// The input as the text a reader hands on: valid UTF-8 as it stands, anything else byte by byte as
// Latin-1 (JUCE's strings trust their UTF-8, so every reader of outside bytes must check it), up to
// the first zero byte.
juce::String textOf (const uint8_t* data, size_t size);

} // namespace torvelin::fuzz
