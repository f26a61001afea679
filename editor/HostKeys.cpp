#include "editor/HostKeys.h"

#include "platform/NativeFocus.h"

namespace torvelin
{

namespace
{
    const juce::Identifier keepKeysProperty ("torKeepKeys");
}

void setKeepsKeys (juce::Component& c)
{
    c.getProperties().set (keepKeysProperty, true);
}

bool keepsKeys (const juce::Component* c)
{
    // Whatever the property's value: its presence marks the component.
    for (; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const juce::TextEditor*> (c) != nullptr || c->getProperties().contains (keepKeysProperty))
            return true;
    return false;
}

//==============================================================================
HostKeys::HostKeys (juce::Component& e) : editor (&e)
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.addFocusChangeListener (this);
    desktop.addGlobalMouseListener (this);
}

HostKeys::~HostKeys()
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeFocusChangeListener (this);
    desktop.removeGlobalMouseListener (this);
}

bool HostKeys::isRelated (const juce::Component* c) const
{
    return c != nullptr && (c == editor || editor->isParentOf (c) || c->isParentOf (editor));
}

void HostKeys::handBackFocus()
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); isRelated (focused))
        focused->giveAwayKeyboardFocus();

    if (auto* peer = editor->getPeer())
        platform::handFocusToParentWindow (peer->getNativeHandle());
}

void HostKeys::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr)
    {
        handBackFocus();
        return;
    }
    // Another window's component (the host's, another plug-in's) is none of our business, and a
    // text field or a marked window of ours keeps the keys while the user types.
    if (! isRelated (focused) || keepsKeys (focused))
        return;
    handBackFocus();
}

void HostKeys::mouseDown (const juce::MouseEvent& e)
{
    // Only while a text field or marked window of this editor holds the keys, and only for a
    // press in this editor outside it.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (! isRelated (focused) || ! keepsKeys (focused))
        return;

    auto* target = e.eventComponent;
    if (! isRelated (target) || target == focused || focused->isParentOf (target))
        return;
    handBackFocus();
}

} // namespace torvelin
