#pragma once

#include <cmath>

namespace torvelin
{

// The transport handed with every chunk: tempo, and the beat position at the chunk's first sample.
struct BlockTransport
{
    double bpm = 120.0;
    bool positionValid = false; // always true by the time a chunk receives the record
    double beatPosition = 0.0;  // quarter notes
};

// Tempos the processor accepts from a host (exclusive bounds); a loop's own tempo is held inside
// the same range.
static constexpr double minTransportBpm = 1.0;
static constexpr double maxTransportBpm = 1000.0;

// Beyond this many quarter notes (millennia at any tempo) a host's position is garbage, and the
// step between chunks no longer survives double rounding.
static constexpr double maxTransportBeats = 1.0e13;

inline bool isUsableTempo (double bpm) noexcept
{
    return bpm > minTransportBpm && bpm < maxTransportBpm; // false for NaN
}

inline bool isUsableBeatPosition (double beats) noexcept
{
    return std::abs (beats) <= maxTransportBeats; // false for NaN and both infinities
}

// What an engine may rely on whoever called it: a finite, positive tempo no faster than a host can
// give (120 when it is not finite or not positive; slow tempos are left to the engine's own floor)
// and either a usable position or none at all, so no non-finite beat ever becomes an index or a
// loop count.
inline BlockTransport checkedTransport (BlockTransport t) noexcept
{
    if (! (std::isfinite (t.bpm) && t.bpm > 0.0))
        t.bpm = 120.0;
    else if (t.bpm > maxTransportBpm)
        t.bpm = maxTransportBpm;
    if (! isUsableBeatPosition (t.beatPosition))
    {
        t.beatPosition = 0.0;
        t.positionValid = false;
    }
    return t;
}

} // namespace torvelin
