#pragma once

#include "processor/CubeModel.h"

#include <cmath>
#include <cstring>

// Small helpers shared by the three sound mappers: tagged seeds and table look-ups by a draw.

namespace torvelin::mapper
{

// Room for the facelet string and the longest tag behind it; the hash covers 54 + tag bytes only.
static constexpr size_t taggedBufferSize = faceletCount + 8;

// Writes the tag directly behind the 54 facelet characters and returns the FNV-1a hash of both.
inline uint32_t taggedSeed (char* buffer, const char* tag) noexcept
{
    const size_t tagLength = std::strlen (tag);
    std::memcpy (buffer + faceletCount, tag, tagLength);
    return fnv1a32 (buffer, faceletCount + tagLength);
}

inline int floorToInt (double x) noexcept { return (int) std::floor (x); }

// The entry of a table at floor(u x size): every entry equally likely.
template <typename T, size_t N>
inline T pick (const T (&table)[N], double u) noexcept
{
    return table[floorToInt (u * (double) N)];
}

} // namespace torvelin::mapper
