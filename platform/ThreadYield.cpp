/*
 * Yields through the system scheduler; with no other thread ready, the caller continues at once.
 */
#include "platform/ThreadYield.h"

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <sched.h>
#endif

namespace torvelin::platform
{

void yieldTimeSlice() noexcept
{
#if defined (_WIN32)
    Sleep (0);
#else
    sched_yield();
#endif
}

} // namespace torvelin::platform
