#pragma once

#include "processor/CubeModel.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace torvelin::test
{

// The cube after the given turns from solved, the turns named by move index or given whole.
inline CubeState cubeAfter (std::initializer_list<int> moveIndices)
{
    CubeState c;
    for (int i : moveIndices)
        c.applyMove (moveFromIndex (i));
    return c;
}

inline CubeState cubeAfter (const std::vector<int>& moveIndices)
{
    CubeState c;
    for (int i : moveIndices)
        c.applyMove (moveFromIndex (i));
    return c;
}

inline CubeState cubeAfter (const std::vector<CubeMove>& moves)
{
    CubeState c;
    for (const auto& m : moves)
        c.applyMove (m);
    return c;
}

// The position's code worked out independently of the mapper: the facelet hash as "XXXX-XXXX".
inline std::string positionCode (const CubeState& cube)
{
    char f[faceletCount];
    faceletString (cube, f);
    char text[16];
    std::snprintf (text, sizeof (text), "%08X", (unsigned) fnv1a32 (f, sizeof (f)));
    return std::string (text, 4) + "-" + std::string (text + 4, 4);
}

} // namespace torvelin::test
