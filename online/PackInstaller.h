#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvelin
{

// An installed pack's folder inside the PACKS folder: the legal file name of the pack's name, or
// "PACK <number>" when that is no name a folder may have here ("..", "~", dots only, a device
// name …), so a pack can never write outside PACKS. Pure: the install thread calls it.
juce::File packPresetFolder (const juce::File& packsFolder, const juce::String& packName, int packNumber);

// The PACKS folder inside the user presets folder (message thread).
juce::File packsFolder();

namespace packs
{

// What an install ended with: the presets written, and a failure text when none was.
struct InstallResult
{
    int count = 0;
    juce::String text;
};

// The install body: the reply of "/api/pack" for pack, written as preset files under packsFolder.
// host and email name where a failure message points.
InstallResult installPack (int pack, bool opened, int status, const juce::String& body, const juce::File& packsFolder,
                           const juce::String& host, const juce::String& email);

// Fetches pack's presets ("/api/pack?n=<pack>&i=<usage id>") on a thread of its own and writes
// them; onDone runs exactly once, on the message thread.
void downloadPack (int pack, std::function<void (int count, const juce::String& text)> onDone);

// The standard onDone: calls further with the count when presets were added, then shows the box
// "TORVELIN Packs" attached to the component while it exists.
std::function<void (int, const juce::String&)> showPackInstallResult (juce::Component::SafePointer<juce::Component> component,
                                                                      std::function<void (int)> further);

// Tests only: receives the box's title, message, buttons and component in place of showing it.
using ResultBoxHook = std::function<void (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                                          juce::Component* attachedTo)>;
void setResultBoxForTesting (ResultBoxHook hook);

} // namespace packs
} // namespace torvelin
