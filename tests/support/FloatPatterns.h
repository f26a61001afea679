#pragma once

// Float bit patterns for the tests that hold a fast form of a library function to the library's
// bits: a float's pattern and back, and every float near a set of boundaries.

#include <cstdint>
#include <cstring>
#include <vector>

namespace torvelin::test
{

inline uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline float floatOf (uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// Every float within `reach` patterns of each boundary (a non-negative pattern), both signs.
inline std::vector<float> floatsAround (const std::vector<uint32_t>& boundaries, uint32_t reach)
{
    std::vector<float> values;
    for (auto b : boundaries)
        for (uint32_t d = 0; d <= 2 * reach; ++d)
        {
            const uint32_t m = b - reach + d;
            if (m >= 0x80000000u)
                continue;
            values.push_back (floatOf (m));
            values.push_back (floatOf (m | 0x80000000u));
        }
    return values;
}

} // namespace torvelin::test
