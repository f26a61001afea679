#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace torvelin
{

// One card of the guided tour.
struct TourStep
{
    juce::String title, text;
    // The area to cut out of the scrim, in the overlay's (the editor content's) coordinates, read
    // afresh whenever it is needed; empty: no hole.
    std::function<juce::Rectangle<int>()> target;
    // Called with true when the card is entered and with false when it is left; may be empty.
    std::function<void (bool)> onShow;
};

// The guided tour over the whole editor: a dark scrim with a rounded hole round the control the
// shown card talks about, a glow that breathes round the hole, and the card with its counter,
// title, text and BACK / NEXT / SKIP TOUR. It never deletes itself: finishing writes "tour_done"
// and runs onFinish, whose posted call closes the tour.
class TourOverlay : public juce::Component, private juce::Timer
{
public:
    TourOverlay (std::vector<TourStep> steps, std::function<void()> onFinish);
    ~TourOverlay() override;

    // Shows a card (limited to 0 .. the last card), leaving the one shown before.
    void goToStep (int index);
    // Leaves the shown card, writes "tour_done" = "1" and runs onFinish.
    void finish();
    // The shown card's target grown by 8 on every side; empty when it has none.
    juce::Rectangle<int> targetArea() const;
    // The current palette on the three buttons, then a new card layout and a repaint.
    void styleButtons();

    // Presses land here and go no further: the scrim and the hole let nothing through.
    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int tickMs = 33;
    static constexpr float cardWidth = 400.0f, centredWidth = 460.0f, textWidth = 352.0f;

    // Public for the editor's tests.
    std::vector<TourStep> steps;
    std::function<void()> onFinish;
    int stepIndex = -1;
    float pulse = 0.0f;
    juce::TextLayout bodyLayout;
    juce::Rectangle<float> cardArea;
    uint32_t layoutGeneration = 0;
    juce::TextButton backButton { "BACK" }, nextButton { "NEXT" }, skipButton { "SKIP TOUR" };
    // The component that had the keyboard focus when the tour opened (null: none).
    juce::Component::SafePointer<juce::Component> focusBefore;

    // "QUICK TOUR · ABOUT A MINUTE" on the first card, else "n / last".
    juce::String counterText() const;
    // The card's title size: 22 and down to 13 until the title fits the width in the theme's bold
    // font (at 13 it is cut with an ellipsis).
    static float titleSize (const juce::String& title, float width);

private:
    void layoutCard();
    void layoutButtons();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TourOverlay)
};

// n with a comma between thousands: 2800 -> "2,800".
juce::String withThousandsCommas (int n);

} // namespace torvelin
