#include "online/ConsentBar.h"

#include "online/UsageTracker.h"

namespace torvelin::usage
{

ConsentBar::ConsentBar()
{
    sureButton.onClick = [this] { answer (true); };
    noButton.onClick = [this] { answer (false); };
    addAndMakeVisible (sureButton);
    addAndMakeVisible (noButton);
}

ConsentBar::~ConsentBar() = default;

void ConsentBar::answer (bool yes)
{
    setConsent (yes);
    if (onDone)
        onDone();
}

void ConsentBar::resized()
{
    auto area = getLocalBounds().reduced (8);
    noButton.setBounds (area.removeFromRight (120));
    sureButton.setBounds (area.removeFromRight (100).withTrimmedRight (8));
}

} // namespace torvelin::usage
