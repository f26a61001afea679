#pragma once

#include "dsp/vox/VoxNote.h"

#include <vector>

namespace torvelin::vox
{

// Cuts a pitch track (in time order) into notes named by the corrected target, each at least 16
// points long. Up to two unvoiced points and up to three points of another note inside a note do
// not split it; three unvoiced points, four of another note or a gap of more than 0.1 beats do.
std::vector<VoxNote> segmentNotes (const std::vector<TrackPoint>& track);

} // namespace torvelin::vox
