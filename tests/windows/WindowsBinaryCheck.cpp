// Checks the built Windows deliverables as files: what Explorer's Details page, an installer and a
// VST3 host's scanner see before any of our code runs.

#include "PeImage.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

namespace
{
    using torvelin::test::PeImage;
    using torvelin::test::readPeImage;

    // UTF-8 to UTF-16 in two calls: the first asks for the length, the second fills the string.
    // With -1 the length counts the closing NUL, so "abc" gives n = 4 and a string of 3; the
    // fourth unit written is the NUL on the string's own terminator.
    std::wstring widen (const char* s)
    {
        const int n = MultiByteToWideChar (CP_UTF8, 0, s, -1, nullptr, 0);
        // A failed conversion gives n = 0; without the max, -1 would become an enormous size.
        // Failure and empty input both end as an empty string.
        std::wstring w ((size_t) std::max (n - 1, 0), L'\0');
        if (n > 1)
            MultiByteToWideChar (CP_UTF8, 0, s, -1, w.data(), n);
        return w;
    }

    // The way back from widen, with the same length arithmetic. Conversion stops at the first NUL
    // inside w, since the length is passed as -1.
    std::string narrow (const std::wstring& w)
    {
        const int n = WideCharToMultiByte (CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string s ((size_t) std::max (n - 1, 0), '\0');
        if (n > 1)
            WideCharToMultiByte (CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
        return s;
    }

    // Import tables spell DLL names in any case, so names are lowered before they are compared:
    // "KERNEL32.dll" becomes "kernel32.dll".
    std::wstring lower (std::wstring s)
    {
        std::transform (s.begin(), s.end(), s.begin(), [] (wchar_t c) { return (wchar_t) std::towlower (c); });
        return s;
    }

    // Build paths use forward slashes; Windows' own file APIs are given backslashes.
    std::wstring windowsPath (const char* path)
    {
        auto w = widen (path);
        std::replace (w.begin(), w.end(), L'/', L'\\');
        return w;
    }

    // One built file to check. The name only labels failure messages; isDll is the expected state
    // of the image's DLL flag.
    struct Deliverable
    {
        const char* name;
        const char* path;
        bool isDll;
    };

    // The order matters: tests take entry 0 as the VST3 module and entry 1 as the program.
    const Deliverable deliverables[] = {
        { "VST3", TORVELIN_VST3_MODULE, true },
        { "Standalone", TORVELIN_STANDALONE_EXE, false },
    };

    // Records a failure and returns an empty PeImage instead of stopping, so a loop over the
    // deliverables still reaches the next one.
    PeImage read (const Deliverable& d)
    {
        std::string error;
        const auto image = readPeImage (windowsPath (d.path), error);
        EXPECT_TRUE (image.has_value()) << d.name << ": " << d.path << ": " << error;
        return image.value_or (PeImage {});
    }

    // When the call fails n is 0 and the result is empty, which ImportOnlyWindowsSystemDlls
    // asserts against.
    std::wstring systemFolder()
    {
        wchar_t buffer[MAX_PATH] {};
        const UINT n = GetSystemDirectoryW (buffer, MAX_PATH);
        return std::wstring (buffer, n);
    }

    // A folder of that name does not count as a file.
    bool fileExists (const std::wstring& path)
    {
        const DWORD a = GetFileAttributesW (path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }

    // A version resource's string value in its first translation, or "<missing>".
    class VersionInfo
    {
    public:
        // If either call fails, data stays or becomes empty. The other methods test that through
        // present() and need no error state of their own.
        explicit VersionInfo (const std::wstring& path)
        {
            DWORD ignored = 0;
            const DWORD size = GetFileVersionInfoSizeW (path.c_str(), &ignored);
            if (size == 0)
                return;
            data.resize (size);
            if (! GetFileVersionInfoW (path.c_str(), 0, size, data.data()))
                data.clear();
        }

        bool present() const { return ! data.empty(); }

        // The result points into data, so it must not be used after this object is gone.
        const VS_FIXEDFILEINFO* fixed() const
        {
            void* p = nullptr;
            UINT len = 0;
            if (! present() || ! VerQueryValueW (data.data(), L"\\", &p, &len) || len < sizeof (VS_FIXEDFILEINFO))
                return nullptr;
            return static_cast<const VS_FIXEDFILEINFO*> (p);
        }

        // String tables are keyed by language and code page, so the translation pair has to be
        // read before a value can be asked for. Only the first pair is used.
        std::string string (const wchar_t* key) const
        {
            struct Translation { WORD language, codePage; };
            void* p = nullptr;
            UINT len = 0;
            if (! present() || ! VerQueryValueW (data.data(), L"\\VarFileInfo\\Translation", &p, &len) || len < sizeof (Translation))
                return "<missing>";
            const auto* t = static_cast<const Translation*> (p);

            // The fixed part of the query takes 25 characters; with "FileDescription", the longest
            // key used here, it has 40, well within the buffer.
            wchar_t query[128];
            // Language 0x0409, code page 0x04b0 and key "FileVersion" give
            // \StringFileInfo\040904b0\FileVersion. %ls names a wide string explicitly, because
            // plain %s differs between C runtimes in wide formats.
            swprintf (query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", t->language, t->codePage, key);
            if (! VerQueryValueW (data.data(), query, &p, &len) || len == 0)
                return "<missing>";
            return narrow (static_cast<const wchar_t*> (p));
        }

    private:
        mutable std::vector<uint8_t> data;
    };

    // Splits "a.b.c" into its numbers; missing parts are 0.
    std::array<unsigned, 4> versionNumbers (const char* text)
    {
        // sscanf stops at the first part it cannot read and leaves the rest at this zero: "1.4.2"
        // gives 1, 4, 2, 0.
        std::array<unsigned, 4> v {};
        std::sscanf (text, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
        return v;
    }
}

// Tries the reader on a file known to be good and on two bad ones, since the deliverable tests
// rely on its answers.
TEST (PeReader, ReadsASystemDllsExportsAndRejectsOtherFiles)
{
    std::string error;
    const auto kernel = readPeImage (systemFolder() + L"\\kernel32.dll", error);
    ASSERT_TRUE (kernel.has_value()) << error;
    // Holds when the test program is itself 64-bit; a 32-bit one is redirected to the folder with
    // the 32-bit DLLs.
    EXPECT_EQ (kernel->machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_TRUE (kernel->characteristics & IMAGE_FILE_DLL);
    // Finding one known name exercises the whole chain: directory, section lookup, name table and
    // string read.
    EXPECT_NE (std::find (kernel->exportedNames.begin(), kernel->exportedNames.end(), "GetModuleHandleExW"), kernel->exportedNames.end());

    wchar_t folder[MAX_PATH] {}, file[MAX_PATH] {};
    ASSERT_NE (GetTempPathW (MAX_PATH, folder), 0u);
    // With 0 as the unique number the call also creates the file, so it has to be deleted below.
    ASSERT_NE (GetTempFileNameW (folder, L"tvl", 0, file), 0u);
    {
        std::FILE* f = _wfopen (file, L"wb");
        ASSERT_NE (f, nullptr);
        // These 32 characters are shorter than the 64-byte DOS header, so parsing ends at its
        // first read, before the magic is compared.
        std::fputs ("MZ but nothing else of a PE file", f);
        std::fclose (f);
    }
    EXPECT_FALSE (readPeImage (file, error).has_value());
    // Works because readPeImage has closed its stream by the time it returns.
    DeleteFileW (file);
    EXPECT_FALSE (readPeImage (L"Z:\\no\\such\\file.dll", error).has_value());
}

TEST (WindowsDeliverables, AreSixtyFourBitImagesOfTheRightKind)
{
    for (const auto& d : deliverables)
    {
        // For an unreadable file machine is 0 and pe32Plus false, so the next two checks fail as
        // well.
        const auto image = read (d);
        EXPECT_EQ (image.machine, IMAGE_FILE_MACHINE_AMD64) << d.name;
        EXPECT_TRUE (image.pe32Plus) << d.name;
        // The flag is one bit of a mask; comparing with 0 makes it a bool that can be set against
        // isDll.
        EXPECT_EQ ((image.characteristics & IMAGE_FILE_DLL) != 0, d.isDll) << d.name;
    }
    // The program opens a window, not a console.
    EXPECT_EQ (read (deliverables[1]).subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// The binaries are linked statically: a DLL that is not part of Windows (the MinGW C++ runtime,
// winpthreads, zlib, libpng) would stop them from loading on a user's machine.
TEST (WindowsDeliverables, ImportOnlyWindowsSystemDlls)
{
    const auto system = systemFolder();
    // With an empty folder the paths below would start at the root of the current drive.
    ASSERT_FALSE (system.empty());
    // Checked by name as well as by place: a runtime that was copied into the system folder would
    // pass the existence test. The entries are lower case to match the lowered import names.
    const std::wstring runtimes[] = { L"libstdc++-6.dll", L"libgcc_s_seh-1.dll", L"libwinpthread-1.dll",
                                      L"zlib1.dll", L"libpng16.dll", L"libjpeg-62.dll", L"libjpeg-8.dll" };

    for (const auto& d : deliverables)
    {
        const auto image = read (d);
        // An empty list would let the loop below pass without checking anything.
        EXPECT_FALSE (image.importedDlls.empty()) << d.name;
        for (const auto& dll : image.importedDlls)
        {
            const auto name = lower (widen (dll.c_str()));
            EXPECT_EQ (std::find (std::begin (runtimes), std::end (runtimes), name), std::end (runtimes))
                << d.name << " imports the runtime DLL " << dll;
            // Looks at the system folder of the machine running the test, so it tells what is
            // present there.
            EXPECT_TRUE (fileExists (system + L"\\" + name)) << d.name << " imports " << dll << ", which is not in " << narrow (system);
        }
    }
}

// Media Foundation is missing on Windows N editions without the Media Feature Pack; bound at load
// time it would stop the plug-in and the program from loading at all. The video writer loads it
// itself when a video is made.
TEST (WindowsDeliverables, DoNotImportMediaFoundation)
{
    for (const auto& d : deliverables)
    {
        const auto image = read (d);
        EXPECT_FALSE (image.importedDlls.empty()) << d.name;
        for (const auto& dll : image.importedDlls)
        {
            const auto name = lower (widen (dll.c_str()));
            // Lowered first, so that a name stored as "MFPlat.DLL" is caught too.
            EXPECT_NE (name, L"mfplat.dll") << d.name;
            EXPECT_NE (name, L"mfreadwrite.dll") << d.name;
        }
    }
}

TEST (WindowsDeliverables, CarryTheVersionInformation)
{
    const auto expected = versionNumbers (TORVELIN_EXPECTED_VERSION);
    for (const auto& d : deliverables)
    {
        const auto path = windowsPath (d.path);
        // Two independent views: the reader sees the resource directory in the raw file, while
        // VersionInfo asks Windows to find the version block in it.
        EXPECT_TRUE (read (d).hasResources) << d.name;

        const VersionInfo info (path);
        // Leaves the whole test, so a later deliverable is not looked at once this fails.
        ASSERT_TRUE (info.present()) << d.name << " has no version resource";
        EXPECT_EQ (info.string (L"CompanyName"), "TORVELIN Audio") << d.name;
        EXPECT_EQ (info.string (L"FileDescription"), "TORVELIN") << d.name;
        EXPECT_EQ (info.string (L"ProductName"), "TORVELIN") << d.name;
        EXPECT_EQ (info.string (L"FileVersion"), TORVELIN_EXPECTED_VERSION) << d.name;
        EXPECT_EQ (info.string (L"ProductVersion"), TORVELIN_EXPECTED_VERSION) << d.name;

        const auto* fixed = info.fixed();
        ASSERT_NE (fixed, nullptr) << d.name;
        EXPECT_EQ (fixed->dwSignature, 0xFEEF04BDu) << d.name;
        // Each 32-bit half packs two 16-bit numbers. Version 1.4.2 is stored as 0x00010004 and
        // 0x00020000, which unpack to 1, 4, 2 and 0. These fields are separate from the strings
        // above and could disagree with them.
        EXPECT_EQ (HIWORD (fixed->dwFileVersionMS), expected[0]) << d.name;
        EXPECT_EQ (LOWORD (fixed->dwFileVersionMS), expected[1]) << d.name;
        EXPECT_EQ (HIWORD (fixed->dwFileVersionLS), expected[2]) << d.name;
        EXPECT_EQ (LOWORD (fixed->dwFileVersionLS), expected[3]) << d.name;
    }
}

// A VST3 host on Windows calls InitDll after loading the module and ExitDll before unloading it;
// GetPluginFactory is how it finds the plug-in at all.
TEST (WindowsDeliverables, Vst3ExportsTheModuleEntryPoints)
{
    // An unreadable module has no exported names, so each of the three is then reported.
    const auto image = read (deliverables[0]);
    // Compares whole names, case included, so an export with a decorated name would not count.
    for (const char* name : { "GetPluginFactory", "InitDll", "ExitDll" })
        EXPECT_NE (std::find (image.exportedNames.begin(), image.exportedNames.end(), name), image.exportedNames.end())
            << name << " is not exported";
}

// Hosts look for <name>.vst3\Contents\x86_64-win\<name>.vst3.
TEST (WindowsDeliverables, Vst3SitsInABundleForSixtyFourBitWindows)
{
    const auto module = windowsPath (TORVELIN_VST3_MODULE);
    const auto suffix = std::wstring (L"\\TORVELIN.vst3\\Contents\\x86_64-win\\TORVELIN.vst3");
    // Has to hold before the subtractions below, which would otherwise wrap.
    ASSERT_GE (module.size(), suffix.size());
    EXPECT_EQ (module.substr (module.size() - suffix.size()), suffix) << narrow (module);

    // Cuts back to the outer folder by dropping the suffix and adding its first part again:
    // C:\b\TORVELIN.vst3\Contents\x86_64-win\TORVELIN.vst3 becomes C:\b\TORVELIN.vst3.
    const auto bundle = module.substr (0, module.size() - suffix.size() + std::wstring (L"\\TORVELIN.vst3").size());
    const DWORD a = GetFileAttributesW (bundle.c_str());
    // The bundle and the module inside it share one name; the directory flag tells them apart.
    EXPECT_TRUE (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) << narrow (bundle) << " is not a folder";
}
