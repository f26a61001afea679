// The plug-in keeps its module loaded for the rest of the process once a processor was made in it:
// hosts free a module when they are done with it, and JUCE's process-wide objects must not be
// unmapped while threads or callbacks of theirs may still run.

#include <windows.h>
#include <gtest/gtest.h>

#include "pluginterfaces/base/ipluginbase.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
    std::wstring modulePath()
    {
        const char* path = TORVELIN_VST3_MODULE;
        std::wstring w (path, path + std::strlen (path)); // the build path is plain ASCII
        std::replace (w.begin(), w.end(), L'/', L'\\');
        return w;
    }

    using Entry = bool (PLUGIN_API*)();
    using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*)();

    template <typename Fn>
    Fn symbol (HMODULE module, const char* name)
    {
        return reinterpret_cast<Fn> (reinterpret_cast<void*> (GetProcAddress (module, name)));
    }
}

TEST (Vst3Module, StaysLoadedOnceAProcessorWasMadeInIt)
{
    const auto path = modulePath();

    // Scanning alone (load, read the factory, free) leaves nothing behind.
    {
        HMODULE module = LoadLibraryW (path.c_str());
        ASSERT_NE (module, nullptr) << "cannot load the VST3 module, error " << GetLastError();
        ASSERT_TRUE (symbol<Entry> (module, "InitDll")());
        auto* factory = symbol<GetFactory> (module, "GetPluginFactory")();
        ASSERT_NE (factory, nullptr);
        EXPECT_GE (factory->countClasses(), 1);
        factory->release();
        symbol<Entry> (module, "ExitDll")();
        FreeLibrary (module);
        EXPECT_EQ (GetModuleHandleW (path.c_str()), nullptr) << "the module stayed loaded without a processor";
    }

    // Once a processor has been made, freeing the module no longer unloads it.
    HMODULE module = LoadLibraryW (path.c_str());
    ASSERT_NE (module, nullptr);
    ASSERT_TRUE (symbol<Entry> (module, "InitDll")());
    auto* factory = symbol<GetFactory> (module, "GetPluginFactory")();
    ASSERT_NE (factory, nullptr);

    bool made = false;
    for (Steinberg::int32 i = 0; i < factory->countClasses() && ! made; ++i)
    {
        Steinberg::PClassInfo info {};
        if (factory->getClassInfo (i, &info) != Steinberg::kResultOk || std::strcmp (info.category, "Audio Module Class") != 0)
            continue;
        Steinberg::FUnknown* processor = nullptr;
        ASSERT_EQ (factory->createInstance (info.cid, Steinberg::FUnknown_iid, reinterpret_cast<void**> (&processor)), Steinberg::kResultOk);
        ASSERT_NE (processor, nullptr);
        processor->release();
        made = true;
    }
    factory->release();
    ASSERT_TRUE (made) << "no audio module class in the factory";

    symbol<Entry> (module, "ExitDll")();
    FreeLibrary (module);
    EXPECT_NE (GetModuleHandleW (path.c_str()), nullptr) << "the module was unloaded after a processor was made in it";
}
