// The guided tour's start and end, and its 13 cards with the controls they point at.
#include "editor/TorvelinEditor.h"

#include "presets/factory/FactoryPresets.h"

using namespace torvelin;

namespace
{
    // The smallest rectangle round the visible, non-empty bounds of the components; empty when
    // none of them is visible.
    juce::Rectangle<int> visibleUnion (std::initializer_list<const juce::Component*> components)
    {
        // Starts empty, which also serves as the sign that no component has been counted yet.
        juce::Rectangle<int> result;
        for (auto* c : components)
        {
            // isVisible() is the component's own flag and says nothing about its parents. Bounds
            // are relative to the parent, so the components passed together should share one.
            if (c == nullptr || ! c->isVisible() || c->getBounds().isEmpty())
                continue;
            // The first one counted is taken as it is, later ones widen it: 20 x 20 at (10, 10)
            // and 20 x 20 at (50, 10) give 60 x 20 at (10, 10).
            result = result.isEmpty() ? c->getBounds() : result.getUnion (c->getBounds());
        }
        return result;
    }

    // The plain const char* constructor of juce::String expects ASCII, so text with bytes above
    // 127 has to come through here.
    const juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
}

// Builds the cards in the order they are listed. Targets are functions, not rectangles, so bounds
// are read when the target is called and follow a resize or a new layout. The bounds helper
// captures its argument by reference: pass it a member of the editor, never a temporary.
std::vector<TourStep> TorvelinEditor::tourSteps()
{
    // The targets hold the editor, which owns the tour and outlives it.
    auto bounds = [] (const juce::Component& c) { return [&c] { return c.getBounds(); }; };

    std::vector<TourStep> steps;
    // No target: this card belongs to no control.
    steps.push_back ({ "WELCOME TO TORVELIN",
                       "One cube, 43 quintillion sounds. Every twist rewires the effects on your track. This quick tour "
                       "shows you around. Skip it any time, and hit ? to see it again.",
                       {}, {} });
    steps.push_back ({ "TWIST THE CUBE",
                       "Drag a sticker to turn its layer: every position is a new sound. Drag the empty space around it "
                       "to spin the view.",
                       [this] {
                           // Inset by 30 at each side and 20 at top and bottom: a 400 x 300 view
                           // at (10, 50) gives 340 x 260 at (40, 70). A view narrower than 60
                           // gives width 0, not a negative one.
                           const auto b = cubeView.getBounds();
                           return juce::Rectangle<int> (b.getX() + 30, b.getY() + 20, juce::jmax (0, b.getWidth() - 60),
                                                        juce::jmax (0, b.getHeight() - 40));
                       },
                       {} });
    // A hex escape takes in every hex digit after it, so a space or another escape has to follow
    // each one here; a letter from A to F directly behind it would become part of the number.
    steps.push_back ({ "THE LETTERS",
                       utf8 ("Each twist has a name: R = right side, L = left, U = top, D = bottom, F = front, B = back, "
                             "M / E / S = the middle slices. A \xe2\x80\xb2 (prime) means the other way, so R\xe2\x80\xb2 = "
                             "right side back. Tap this button any time for the full list."),
                       bounds (lettersButton), {} });
    // The union is worked out on each call, so a button hidden at that moment does not stretch the
    // area.
    steps.push_back ({ utf8 ("UNDO \xc2\xb7 TORVELIN \xc2\xb7 SOLVE \xc2\xb7 DAILY"),
                       "TORVELIN throws 12 random twists. UNDO steps back one. SOLVE takes you home to the dry sound. "
                       "DAILY loads today's cube, the same one for everybody.",
                       [this] { return visibleUnion ({ &undoButton, &shuffleButton, &solveButton, &dailyButton }); }, {} });
    steps.push_back ({ "A/B DRY",
                       "Tap to flip between TORVELIN and your original track. Hold it to hear the original only while you "
                       "hold.",
                       bounds (abButton), {} });
    // The mode box holds nine modes, MORE FX among them.
    steps.push_back ({ "FX MODE",
                       "Nine modes: STUDIO polish, CHAOS, AFTER HOURS, VOCAL TEXTURE, DRUMS, BEAT TORVELIN, GLITCH, "
                       "VOCAL CHAIN for the vocal presets, and MORE FX.",
                       bounds (modeBox), {} });
    steps.push_back ({ "WHAT'S LIT",
                       "Which effects this cube position switched on, and how hard. Drag any bar to set it yourself.",
                       bounds (litMeters), {} });
    steps.push_back ({ utf8 ("INTENSITY \xc2\xb7 MIX \xc2\xb7 HISS \xc2\xb7 OUT"),
                       "INTENSITY = how far the effects go. MIX = wet against dry. HISS = how much tape hiss you hear "
                       "(0 = none). OUT = output level.",
                       [this] {
                           // Taller by 18 upward, for the captions above the knobs.
                           const auto u = visibleUnion ({ &intensitySlider, &mixKnob, &outKnob, &hissKnob });
                           // withTop() keeps the bottom edge: top 500 and height 60 become top 482
                           // and height 78. With none of the controls visible the width stays 0,
                           // so the result is still empty.
                           return u.withTop (u.getY() - 18);
                       },
                       {} });
    // The count is the factory table's own.
    steps.push_back ({ "PRESETS",
                       withThousandsCommas ((int) getFactoryPresets().size())
                           + " presets. The arrows step through them, click the name to browse, SAVE keeps your own cube. "
                             "FEEDBACK sends us a note straight from here.",
                       [this] { return presetBar != nullptr ? presetBar->getBounds() : juce::Rectangle<int>(); }, {} });
    steps.push_back ({ "SEQUENCER",
                       "Put twists on the 16 steps and hit RUN: the cube twists itself in time with your DAW. RANDOMIZE "
                       "and PATTERN fill it for you.",
                       [this] { return visibleUnion ({ &seqRow, &runButton, &randomizeButton, &patternButton, &rateBox }); },
                       {} });
    steps.push_back ({ "MAKE A VIDEO",
                       "Turn what TORVELIN plays into a 9:16 video with your @ on it, then share it to Instagram, TikTok "
                       "or YouTube Shorts.",
                       bounds (videoButton), {} });
    // The one card with a fourth element. themePreview() is called while the list is being built,
    // and its result is kept in the step.
    steps.push_back ({ "THEMES",
                       "Pick your look: ARCADE, ULTRAVIOLET, ACID, MONO, VECTOR, RETRO or SKETCH (watch them change). The "
                       "% button next to it resizes the window.",
                       [this] { return visibleUnion ({ &themeButton, &sizeButton }); }, themePreview() });
    steps.push_back ({ "YOU'RE SET",
                       "Load TORVELIN on any track, twist, and keep what you like. Hit ? any time to see this again.",
                       bounds (tourButton), {} });
    return steps;
}

// Opens the tour or ends it. Ending with no tour open is allowed: it still stops the preview
// timer, repaints and hands the keyboard on.
void TorvelinEditor::startTour (bool show)
{
    // Cleared before the early return, so a request made while the tour is open also settles the
    // pending one.
    if (show)
        tourPending = false;
    // A tour already open keeps its place, and its preview timer is left running.
    if (show && tourOverlay != nullptr)
        return;

    // Whichever way the call goes from here, an earlier preview must not go on ticking.
    previewTimer.reset();
    if (! show)
    {
        // The keyboard goes back to where it was, or to the host.
        juce::Component::SafePointer<juce::Component> focusBefore;
        // Copied out first because the pointer lives in the overlay that is about to be deleted.
        // It turns null by itself if the component it names is gone.
        if (tourOverlay != nullptr)
            focusBefore = tourOverlay->focusBefore;
        tourOverlay.reset();
        content.repaint();
        // isShowing() also checks the parents, so a component hidden in the meantime is passed
        // over. Where the restored one has no use for keys, an active HostKeys sees the focus
        // arrive and gives it away again.
        if (auto* c = focusBefore.getComponent(); c != nullptr && c->isShowing())
            c->grabKeyboardFocus();
        else if (hostKeys != nullptr)
            hostKeys->handBackFocus();
        return;
    }

    // The video panel covers the whole content as well, so it is closed before the tour takes that
    // place.
    if (videoPanel != nullptr)
        showVideoPanel (false);

    // Ending the tour deletes the overlay, and with it the very function that is running, so the
    // callback only posts a message. The editor may be gone when that message arrives, hence the
    // safe pointer; the cast holds because it was made from this.
    juce::Component::SafePointer<juce::Component> safe (this);
    auto overlay = std::make_unique<TourOverlay> (tourSteps(), [safe] {
        juce::MessageManager::callAsync ([safe] {
            if (auto* editor = safe.getComponent())
                static_cast<TorvelinEditor*> (editor)->startTour (false);
        });
    });
    // The member owns the overlay; content merely refers to it as a child.
    tourOverlay = std::move (overlay);
    tourOverlay->setVisible (true);
    content.addChildComponent (*tourOverlay);
    tourOverlay->setBounds (content.getLocalBounds());
    tourOverlay->toFront (true);
    // Comes last because a component can take the keyboard only once it is showing.
    tourOverlay->grabKeyboardFocus();
}
