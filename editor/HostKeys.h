#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin
{

// Marks a component (and everything inside it) as needing the keyboard while it has the focus,
// like a text field: the host-key pass-through then leaves the focus alone. Callers also make the
// component want keyboard focus.
void setKeepsKeys (juce::Component&);

// True when c, or any parent of c, is a text field or is marked with setKeepsKeys; false for null.
bool keepsKeys (const juce::Component* c);

// Keeps the editor from holding the keyboard, so that key presses (space for the transport, say)
// reach the host: whenever the focus lands in the editor on a component that has no use for keys,
// or a click in the editor moves away from one that has, the component focus is given away and,
// on Windows, the native focus goes back to the window the host embeds the editor in. Registered
// with the desktop for its whole life (as focus listener and global mouse listener); message
// thread only.
class HostKeys : public juce::FocusChangeListener, public juce::MouseListener
{
public:
    explicit HostKeys (juce::Component& editor);
    ~HostKeys() override;

    void globalFocusChanged (juce::Component* focused) override;
    void mouseDown (const juce::MouseEvent&) override;

    // Gives the component focus away when it sits in the editor, then hands the native focus of
    // the editor's window to its parent window (Windows, when the editor's window has it).
    void handBackFocus();

    // c is the editor, inside it, or one of its parents.
    bool isRelated (const juce::Component* c) const;

private:
    juce::Component* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostKeys)
};

} // namespace torvelin
