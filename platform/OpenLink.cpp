/*
 * Hands a link or a folder path to the desktop's default program, after a check that refuses what
 * may not be opened. Both public calls take the same path: check the target, offer it to a
 * replacement opener if one is set, otherwise start the system's own. The replacement lives in one
 * process-wide slot that no lock guards, so set it while no other thread opens anything.
 */
#include "platform/OpenLink.h"

#if ! defined (_WIN32)
 #include <spawn.h>
 #include <sys/types.h>
 #include <sys/wait.h>
 #include <cerrno>
 #include <thread>
extern char** environ;
#endif

namespace torvelin::platform
{

namespace
{
    LinkOpener& testOpener()
    {
        static LinkOpener opener;
        return opener;
    }

    bool isOpenableLink (const juce::String& url)
    {
        if (! url.startsWithIgnoreCase ("https://") || url.length() <= 8)
            return false;

        // The pointer steps by whole characters, so the ranges below compare code points, not
        // UTF-8 bytes.
        for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || juce::CharacterFunctions::isWhitespace (c)
                || c == 0x2028 || c == 0x2029)
                return false;
        }
        return true;
    }

#if ! defined (_WIN32)
    // Starts `xdg-open target` straight from the program search path, with no shell between, and
    // reaps the child on a thread of its own: some desktops' openers wait for the browser to close.
    bool startXdgOpen (const juce::String& target)
    {
        const juce::String program ("xdg-open");
        std::string programText = program.toStdString();
        std::string argumentText = target.toStdString();
        char* argv[] = { programText.data(), argumentText.data(), nullptr };

        pid_t pid = 0;
        // Returns an error number rather than setting errno. Zero means that the child was
        // started, not that the link was opened.
        if (posix_spawnp (&pid, programText.c_str(), nullptr, nullptr, argv, environ) != 0)
            return false;

        try
        {
            // The pid is captured by value because this function returns while the thread still
            // waits.
            std::thread ([pid]
            {
                int status = 0;
                while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
            }).detach();
        }
        catch (const std::system_error&)
        {
            // No thread to wait on: wait here rather than leave a zombie behind.
            int status = 0;
            while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        }
        return true;
    }
#endif
}

void setLinkOpenerForTesting (LinkOpener opener)
{
    testOpener() = std::move (opener);
}

bool openLink (const juce::String& url)
{
    if (! isOpenableLink (url))
        return false;

    if (auto& opener = testOpener())
        return opener (url);

#if defined (_WIN32)
    return juce::URL (url).launchInDefaultBrowser();
#else
    return startXdgOpen (url);
#endif
}

bool openFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return false;

    const auto path = folder.getFullPathName();
    if (auto& opener = testOpener())
        return opener (path);

#if defined (_WIN32)
    return folder.startAsProcess();
#else
    return startXdgOpen (path);
#endif
}

} // namespace torvelin::platform
