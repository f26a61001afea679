#pragma once

namespace torvelin
{

// The transport handed with every chunk: tempo, and the beat position at the chunk's first sample.
struct BlockTransport
{
    double bpm = 120.0;
    bool positionValid = false; // always true by the time a chunk receives the record
    double beatPosition = 0.0;  // quarter notes
};

} // namespace torvelin
