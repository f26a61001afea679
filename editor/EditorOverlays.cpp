// The editor's overlays: the video and mix panels, the move legend, the deferred close that every
// overlay's own close or done callback goes through, and the usage queue kept at shut-down.
#include "editor/TorvelinEditor.h"

#include "online/UsageTracker.h"

using namespace torvelin;

namespace
{
    // Opens a panel over the whole content, in front and with the keyboard focus (a panel still
    // open is replaced: reset() puts the new one in first, then deletes the old), or closes it.
    template <typename Panel>
    void showPanel (TorvelinEditor& editor, std::unique_ptr<Panel>& member, bool show, const char* label,
                    TorvelinEditor::Overlay kind)
    {
        if (! show)
        {
            member.reset();
            editor.content.repaint();
            return;
        }

        usage::track ("click", label);
        member.reset (new Panel (editor.processor, editor.deferredClose (kind)));
        editor.content.addAndMakeVisible (*member);
        member->setBounds (editor.content.getLocalBounds());
        member->toFront (true);
    }
}

void TorvelinEditor::showVideoPanel (bool show)
{
    showPanel (*this, videoPanel, show, "MAKE A VIDEO", Overlay::videoPanel);
}

void TorvelinEditor::showMixPanel (bool show)
{
    showPanel (*this, mixPanel, show, "MIX", Overlay::mixPanel);
}

void TorvelinEditor::toggleMoveLegend()
{
    if (moveLegend != nullptr)
    {
        moveLegend.reset();
        return;
    }

    // The card shows the twist of this moment; it is rebuilt on every opening.
    const auto twist = moveLabel.getText();
    auto legend = std::make_unique<MoveLegend> (twist);
    legend->setBounds (MoveLegend::sizeFor (twist).withCentre (cubeView.getBounds().getCentre()));
    legend->onClose = deferredClose (Overlay::moveLegend);
    legend->setVisible (true);
    content.addChildComponent (*legend);
    moveLegend = std::move (legend);
}

//==============================================================================
std::function<void()> TorvelinEditor::deferredClose (Overlay which)
{
    juce::Component::SafePointer<juce::Component> safe (this);
    return [safe, which] {
        juce::MessageManager::callAsync ([safe, which] {
            if (auto* editor = safe.getComponent())
                static_cast<TorvelinEditor*> (editor)->closeOverlay (which);
        });
    };
}

void TorvelinEditor::closeOverlay (Overlay which)
{
    // reset() empties the member before the overlay's destructor runs; a member already empty (the
    // overlay was toggled off meanwhile) leaves nothing to do, and the call acts on whatever overlay
    // the member holds now.
    switch (which)
    {
        case Overlay::consentBar:     consentBar.reset(); break;
        case Overlay::updateNotice:   updateNotice.reset(); break;
        case Overlay::freePackNotice: freePackNotice.reset(); break;
        case Overlay::mixPanel:       mixPanel.reset(); break;
        case Overlay::videoPanel:     videoPanel.reset(); break;
        case Overlay::moveLegend:     moveLegend.reset(); return; // the cube under it repaints itself
    }
    content.repaint();
}

//==============================================================================
void TorvelinEditor::saveUsageQueue()
{
    auto& queue = usage::state().queue;
    if (usage::consent() != 1 || queue.isEmpty())
        return;

    const auto file = usage::queueFile();
    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return;

    // One line, UTF-8 without a byte-order mark. Only a written file empties the queue: after a
    // failed write the events stay queued, so the next editor of this process still sends or saves
    // them, and nothing is ever kept twice.
    const auto text = juce::JSON::toString (juce::var (queue), true, 15);
    if (file.replaceWithText (text, false, false, "\r\n"))
        queue.clear();
}
