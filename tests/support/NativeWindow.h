#pragma once

// Plain Windows windows and the Windows keyboard focus, for the tests that play the host which
// embeds the editor. Windows only; the functions do nothing (and return null) elsewhere.
namespace torvelin::test::native
{

// Linux: X errors are ignored as in a JUCE program or a plug-in host, which install a handler of
// their own (a test program has none, and Xlib's default ends the process on the first error,
// such as the window-manager hints JUCE sets on a bare virtual display). Call once a display is open.
void ignoreXErrors();

// A visible top-level window of a plain window class, as a host's editor frame; null on failure.
void* createHostWindow (int width, int height);
void destroyWindow (void* window);

void* focusWindow();
void setFocusWindow (void* window);
void* parentWindow (void* window);

} // namespace torvelin::test::native
