/*
 * Takes the spin word by brief spinning, then yields between tries so its holder can run.
 */
#include "processor/EditorHandover.h"
#include "platform/ThreadYield.h"

namespace torvelin
{

void SpinWord::lockWaiting() noexcept
{
    if (tryLock())
        return;

    for (int i = 0; i < 20; ++i)
        if (tryLock())
            return;

    while (! tryLock())
        platform::yieldTimeSlice();
}

} // namespace torvelin
