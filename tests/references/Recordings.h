#pragma once

// The recorded references of tests/references/, read by name ("EqControlReference" reads
// tests/references/EqControlReference.bits).

#include "support/BitRecord.h"

#include <string>

namespace torvelin::test
{

inline BitRecordings recordings (const std::string& name)
{
    return BitRecordings::read (std::string (TORVELIN_SOURCE_DIR) + "/tests/references/" + name + ".bits");
}

} // namespace torvelin::test

// The recordings were made with glibc's maths. Elsewhere (the Windows build's C runtime) a sine, a
// power or a logarithm rounds the other way now and then, in an input or in a design, so a run
// whose inputs or code use them is compared only where glibc does the maths.
#if defined (__GLIBC__)
 #define TORVELIN_SKIP_UNLESS_RECORDED_MATHS() (void) 0
#else
 #define TORVELIN_SKIP_UNLESS_RECORDED_MATHS() GTEST_SKIP() << "recorded with glibc's maths"
#endif
