#include "platform/NativeFocus.h"

#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

namespace torvelin::platform
{

void handFocusToParentWindow (void* handle)
{
#if JUCE_WINDOWS
    const auto window = static_cast<HWND> (handle);
    if (window == nullptr || GetFocus() != window)
        return;
    // A top-level window (the standalone program's) has no parent: the focus stays with it.
    if (const auto parent = GetParent (window))
        SetFocus (parent);
#else
    (void) handle;
#endif
}

} // namespace torvelin::platform
