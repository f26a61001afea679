#pragma once

#include "platform/OpenLink.h"
#include "support/RecordingOpener.h"

#include <juce_core/juce_core.h>

#if ! defined (_WIN32)
 #include <cstdlib>
 #include <unistd.h>

namespace torvelin::test
{

// A fake xdg-open first on PATH writes its argument count and arguments to a file, so the test sees
// exactly what the launcher started, without a browser or a shell of ours in between.
class FakeXdgOpen
{
public:
    juce::File dir { juce::File::createTempFile ("xdg") };
    juce::File log;
    juce::String oldPath { std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "" };

    FakeXdgOpen()
    {
        dir.createDirectory();
        log = dir.getChildFile ("calls.txt");
        const auto script = dir.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" >> '" + log.getFullPathName() + "'\n"
                                "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + log.getFullPathName() + "'; done\n",
                                false, false, "\n"); // JUCE writes \r\n by default, which breaks the #! line
        script.setExecutePermission (true);
        setenv ("PATH", (dir.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~FakeXdgOpen()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        dir.deleteRecursively();
    }

    // Waits for the child to write its whole record (count line plus one line per argument).
    juce::StringArray waitForCall (int expectedArguments) const
    {
        juce::StringArray lines;
        for (int i = 0; i < 500; ++i)
        {
            lines.clear();
            lines.addLines (log.loadFileAsString());
            lines.removeEmptyStrings();
            if (lines.size() >= expectedArguments + 1)
                break;
            juce::Thread::sleep (10);
        }
        return lines;
    }
};

// True once no child of this process is left as a zombie (state Z in /proc/<pid>/stat).
inline bool noZombieChildren()
{
    const auto self = juce::String ((int) getpid());
    for (int attempt = 0; attempt < 300; ++attempt)
    {
        bool zombie = false;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            if (! entry.getFileName().containsOnly ("0123456789"))
                continue;
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
            const auto fields = juce::StringArray::fromTokens (afterName, " ", "");
            if (fields.size() > 1 && fields[1] == self && fields[0] == "Z")
                zombie = true;
        }
        if (! zombie)
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}

} // namespace torvelin::test
#endif
