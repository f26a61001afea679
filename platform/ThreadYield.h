#pragma once

namespace torvelin::platform
{

// Gives up the rest of the calling thread's time slice (a spin loop's back-off).
void yieldTimeSlice() noexcept;

} // namespace torvelin::platform
