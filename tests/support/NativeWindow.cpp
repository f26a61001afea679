/*
 * Gives tests a bare native host window and access to the keyboard focus through Win32, and on
 * Linux swaps Xlib's error handler. Windows pass through as void pointers, so callers need no
 * platform header.
 */
#include "support/NativeWindow.h"

#if defined (__linux__)
 #include <dlfcn.h>
#endif

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

namespace torvelin::test::native
{

void ignoreXErrors()
{
#if defined (__linux__)
    using Handler = int (*) (void*, void*);
    // The static initialiser runs once per process, and its result stands even if Xlib was not
    // loaded yet; later calls do not try again.
    static const bool installed = [] {
        // JUCE has loaded Xlib by the time a display is known.
        auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (xlib == nullptr)
            return false;
        using SetHandler = Handler (*) (Handler);
        if (auto set = reinterpret_cast<SetHandler> (dlsym (xlib, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
        return true;
    }();
    (void) installed;
#endif
}

#if defined (_WIN32)
namespace
{
    const wchar_t* hostClassName()
    {
        // Registered on first use only, since a class name can be registered just once per module.
        static const wchar_t* name = [] {
            WNDCLASSEXW wc {};
            wc.cbSize = sizeof (wc);
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW (nullptr);
            wc.lpszClassName = L"TorvelinTestHostWindow";
            RegisterClassExW (&wc);
            return L"TorvelinTestHostWindow";
        }();
        return name;
    }
}

void* createHostWindow (int width, int height)
{
    // The size includes the frame and title bar. WS_CLIPCHILDREN keeps the host's own painting off
    // an embedded child window.
    auto window = CreateWindowExW (0, hostClassName(), L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                   40, 40, width, height, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    if (window != nullptr)
    {
        ShowWindow (window, SW_SHOW);
        SetForegroundWindow (window);
    }
    return window;
}

void destroyWindow (void* window)
{
    // Windows lets only the thread that created a window destroy it.
    if (window != nullptr)
        DestroyWindow (static_cast<HWND> (window));
}

// GetFocus sees only the calling thread's windows and gives null when the focus is elsewhere.
void* focusWindow() { return GetFocus(); }
void setFocusWindow (void* window) { SetFocus (static_cast<HWND> (window)); }
void* parentWindow (void* window) { return GetParent (static_cast<HWND> (window)); }
#else
void* createHostWindow (int, int) { return nullptr; }
void destroyWindow (void*) {}
void* focusWindow() { return nullptr; }
void setFocusWindow (void*) {}
void* parentWindow (void*) { return nullptr; }
#endif

} // namespace torvelin::test::native
