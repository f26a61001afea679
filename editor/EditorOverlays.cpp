// The editor's overlays: the video and mix panels, the move legend, the deferred close that every
// overlay's own close or done callback goes through, and the usage queue kept at shut-down.
#include "editor/TorvelinEditor.h"

#include "online/UsageTracker.h"

using namespace torvelin;

void TorvelinEditor::showVideoPanel (bool show)
{
    if (! show)
    {
        videoPanel.reset();
        content.repaint();
        return;
    }

    usage::track ("click", "MAKE A VIDEO");
    // reset() puts the new panel in first and then deletes one that was still open.
    videoPanel.reset (new VideoPanel (processor, deferredClose (Overlay::videoPanel)));
    videoPanel->setVisible (true);
    content.addChildComponent (*videoPanel);
    videoPanel->setBounds (content.getLocalBounds());
    videoPanel->toFront (true);
}

void TorvelinEditor::showMixPanel (bool show)
{
    if (! show)
    {
        mixPanel.reset();
        content.repaint();
        return;
    }

    usage::track ("click", "MIX");
    mixPanel.reset (new mix::MixPanel (processor, deferredClose (Overlay::mixPanel)));
    content.addAndMakeVisible (*mixPanel);
    mixPanel->setBounds (content.getLocalBounds());
    mixPanel->toFront (true);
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
