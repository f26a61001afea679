#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The card over the cube that explains the move letters: the nine letters, the prime mark and,
// after a twist, the last twist spelled out. A tap anywhere on it calls onClose; the owner deletes
// the card later, never inside that call. The card shows the twist it was built with and does not
// follow later twists.
class MoveLegend : public juce::Component
{
public:
    explicit MoveLegend (const juce::String& lastTwist);
    ~MoveLegend() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The card's size: 440 x 404 with a last twist, 440 x 360 without.
    static juce::Rectangle<int> sizeFor (const juce::String& lastTwist);

    // "LAST TWIST: R′  =  RIGHT SIDE, THE OTHER WAY": the last line for a twist text.
    static juce::String lastTwistLine (const juce::String& lastTwist);

    // One text of the card, where and how it is drawn. maxLines 0 draws a single line with an
    // ellipsis; otherwise the text is fitted into at most that many lines.
    struct Piece
    {
        juce::String text;
        juce::Rectangle<int> area;
        juce::Colour colour;
        float fontHeight = 0.0f;
        bool bold = false;
        juce::Justification justification = juce::Justification::centredLeft;
        int maxLines = 0;
        float minimumScale = 1.0f;
    };

    // Every text of the card at its present size in the current theme, in drawing order, and how
    // many pixels of the height are left once every row has taken its share.
    std::vector<Piece> pieces (int* freePixels = nullptr) const;

    const juce::String lastTwist;
    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MoveLegend)
};
