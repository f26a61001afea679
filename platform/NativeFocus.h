#pragma once

namespace torvelin::platform
{

// When the native window `handle` (a peer's native handle) holds the keyboard focus and has a
// parent window (a host's window that embeds it), moves the focus to that parent. Windows only;
// elsewhere, or with a null handle, a window without parent or one without the focus, nothing
// happens.
void handFocusToParentWindow (void* handle);

} // namespace torvelin::platform
