#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvelin
{

// The loop generator as the loop generator page sees it: a separate component that takes the
// page's requests one at a time, reports once that it is ready and answers each request by its id.
// How it makes loops and how it is reached are its own. Message thread only.
//
// An answer is an object with "id", then either "error" (text) or a loop: "wav" (the WAV file's
// bytes as a binary var), "bpm", "bars", "seed", "key", "style", "kit", "srcId", "mood", and an
// optional "note".
class LoopGenerator
{
public:
    virtual ~LoopGenerator() = default;

    // Hands over one request: "generate" or "swapBass" and its payload (which carries "id").
    virtual void send (const juce::String& command, const juce::var& payload) = 0;

    // A component the generator needs inside the page (the page sizes it 1 x 1 at its lower right
    // corner), or null.
    virtual juce::Component* component() { return nullptr; }

    // Installed by the page.
    std::function<void()> onReady;
    std::function<void (const juce::var& answer)> onAnswer;
};

} // namespace torvelin
