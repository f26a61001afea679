#pragma once

#include <juce_core/juce_core.h>

namespace torvelin::test
{

// Whether this Windows test program runs under Wine (whose ntdll exports wine_get_version), where
// a few Windows services behave otherwise than on Windows. Always false elsewhere.
inline bool runningUnderWine()
{
   #if JUCE_WINDOWS
    juce::DynamicLibrary ntdll;
    return ntdll.open ("ntdll.dll") && ntdll.getFunction ("wine_get_version") != nullptr;
   #else
    return false;
   #endif
}

} // namespace torvelin::test
