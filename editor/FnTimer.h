#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace torvelin
{

// A message-thread timer that runs a stored function on every tick. Its owner keeps it through an
// owning pointer; deleting it stops the timer. The function may delete its own timer through that
// pointer, provided that is the last thing it does: after the call nothing of the timer or of the
// function is touched again.
class FnTimer : public juce::Timer
{
public:
    FnTimer() = default;
    ~FnTimer() override = default;

    void timerCallback() override
    {
        if (fn)
            fn();
    }

    std::function<void()> fn;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FnTimer)
};

} // namespace torvelin
