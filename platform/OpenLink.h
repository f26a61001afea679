#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace torvelin::platform
{

// Opens a web link in the user's browser. Only "https://" links (any case) that hold no white space
// or control character are opened; anything else is refused. On Linux the link goes to `xdg-open` as
// its one argument, started without a shell, so no character of the link can run a command; the
// child is reaped in the background. False when the link was refused or nothing could be started;
// callers may ignore the result. Links that come from the service must pass `isTrustedLink` first:
// this only keeps the way to the browser safe, it does not judge the site.
bool openLink (const juce::String& url);

// Shows a folder of the user's in the system's file manager (Linux: `xdg-open` with the folder's
// full path as its one argument, no shell; Windows: the shell). False when it is not an existing
// folder or nothing could be started.
bool openFolder (const juce::File& folder);

// Replaces what starts the browser or file manager, on every platform, so tests record what would
// be opened and start nothing. The opener gets the link, or the folder's full path, after the checks
// above; an empty function puts the real opener back.
using LinkOpener = std::function<bool (const juce::String& target)>;
void setLinkOpenerForTesting (LinkOpener opener);

} // namespace torvelin::platform
