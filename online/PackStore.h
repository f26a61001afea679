#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin
{

// The pack store window over the whole editor. For now an empty page; the store brings the
// catalogue, the shelves and the installs.
class PackStore : public juce::Component
{
public:
    PackStore();
    ~PackStore() override;

    // Set to scroll to the "FREE THIS WEEK" section at the next tile rebuild that has one.
    bool showFreeRequest = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackStore)
};

} // namespace torvelin
