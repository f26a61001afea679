#include "platform/ModulePin.h"

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace torvelin::platform
{

namespace
{
    bool pinModuleContainingThisCode() noexcept
    {
#if defined (_WIN32)
        HMODULE module = nullptr;
        return GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                   reinterpret_cast<LPCWSTR> (&pinModuleContainingThisCode), &module) != 0;
#else
        // Find the file this function lives in, then take a reference that is never dropped:
        // RTLD_NOLOAD makes it a lookup of the already loaded module, RTLD_NODELETE keeps it mapped.
        Dl_info info {};
        if (dladdr (reinterpret_cast<void*> (&pinModuleContainingThisCode), &info) == 0 || info.dli_fname == nullptr)
            return false;

        return dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
#endif
    }
}

bool pinModuleOnce() noexcept
{
    static const bool pinned = pinModuleContainingThisCode();
    return pinned;
}

} // namespace torvelin::platform
