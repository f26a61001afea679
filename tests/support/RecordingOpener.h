#pragma once

#include "platform/OpenLink.h"

namespace torvelin::test
{

// Stands in for the browser and file manager while it lives: records every link or folder that
// would be opened and starts nothing. With `answer` false it acts as an opener that cannot start
// anything (what is asked is still recorded).
struct RecordingOpener
{
    juce::StringArray opened;
    bool answer = true;

    RecordingOpener()
    {
        platform::setLinkOpenerForTesting ([this] (const juce::String& target) { opened.add (target); return answer; });
    }
    ~RecordingOpener() { platform::setLinkOpenerForTesting ({}); }

    RecordingOpener (const RecordingOpener&) = delete;
    RecordingOpener& operator= (const RecordingOpener&) = delete;
};

} // namespace torvelin::test
