#pragma once

// The recorded references of tests/references/, read by name ("EqControlReference" reads
// tests/references/EqControlReference.bits).
//
// The runs were recorded with each maths library the tests run on: a tangent, a power or a
// logarithm rounds the other way now and then from one C runtime to the next, in an input or in a
// design, so a run whose inputs or code use them holds bit for bit only against a recording made
// with the same maths. The glibc set sits in tests/references/; where the Windows build (MinGW-w64
// under Wine) gave other bits, its recording sits in tests/references/windows/. A name the
// platform's folder lacks (a run that gave the same bits on both) is read from the shared folder.

#include "support/BitRecord.h"
#include "support/WineCheck.h"

#include <cstdio>
#include <string>

namespace torvelin::test
{

#if defined (_WIN32) && defined (__MINGW64__)
inline const char* recordedMathsFolder() { return "windows/"; }
#else
inline const char* recordedMathsFolder() { return ""; }
#endif

inline BitRecordings recordings (const std::string& name)
{
    const std::string folder = std::string (TORVELIN_SOURCE_DIR) + "/tests/references/";
    const std::string own = folder + recordedMathsFolder() + name + ".bits";
    if (std::FILE* f = std::fopen (own.c_str(), "rb"))
    {
        std::fclose (f);
        return BitRecordings::read (own);
    }
    return BitRecordings::read (folder + name + ".bits");
}

} // namespace torvelin::test

// A run whose inputs or code use the maths library is compared only where a recording of that
// library's maths exists: glibc's, and MinGW-w64's under Wine. A MinGW-w64 program takes a few
// functions (tan, log10, tanh, the arc functions) from msvcrt.dll, which under Wine is Wine's own
// and on Windows itself Microsoft's, whose last bits were never recorded.
#if defined (__GLIBC__)
 #define TORVELIN_SKIP_UNLESS_RECORDED_MATHS() (void) 0
#elif defined (_WIN32) && defined (__MINGW64__)
 #define TORVELIN_SKIP_UNLESS_RECORDED_MATHS() \
     do { if (! torvelin::test::runningUnderWine()) GTEST_SKIP() << "recorded with Wine's msvcrt.dll maths, not Microsoft's"; } while (false)
#else
 #define TORVELIN_SKIP_UNLESS_RECORDED_MATHS() GTEST_SKIP() << "no recording made with this C runtime's maths"
#endif
