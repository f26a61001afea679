#include "platform/UserFolders.h"

#if defined (_WIN32)
 #include <windows.h>
 #include <knownfolders.h>
 #include <shlobj.h>
#endif

namespace torvelin::platform
{

namespace
{
#if defined (_WIN32)
    // The known folder's current path, or an empty File when the shell cannot give one (a folder
    // redirected to a network share that is offline, a profile without it).
    juce::File knownFolder (REFKNOWNFOLDERID id)
    {
        PWSTR path = nullptr;
        const auto result = SHGetKnownFolderPath (id, KF_FLAG_DEFAULT, nullptr, &path);
        juce::File folder;
        if (SUCCEEDED (result) && path != nullptr)
            folder = juce::File (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (path))));
        CoTaskMemFree (path); // owned by the caller even when the call fails
        return folder;
    }

    juce::File folderOr (juce::File preferred, juce::File::SpecialLocationType fallback)
    {
        return preferred != juce::File() ? preferred : juce::File::getSpecialLocation (fallback);
    }
#endif
}

juce::File musicFolder()
{
#if defined (_WIN32)
    return folderOr (knownFolder (FOLDERID_Music), juce::File::userMusicDirectory);
#else
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
#endif
}

juce::File desktopFolder()
{
#if defined (_WIN32)
    return folderOr (knownFolder (FOLDERID_Desktop), juce::File::userDesktopDirectory);
#else
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
#endif
}

} // namespace torvelin::platform
