#include "editor/MoveLegend.h"

#include "editor/SeqRow.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"

using namespace torvelin;

namespace
{
    struct LegendRow
    {
        const char* letter;
        const char* description;
    };

    const LegendRow legendRows[] = {
        { "R", "right side" },
        { "L", "left side" },
        { "U", "top (up)" },
        { "D", "bottom (down)" },
        { "F", "front" },
        { "B", "back" },
        { "M", "middle slice, between L and R" },
        { "E", "middle slice, between U and D" },
        { "S", "middle slice, between F and B" },
    };

    constexpr int cardWidth = 440, heightWithTwist = 404, heightWithoutTwist = 360;

    juce::String primeNote()
    {
        return juce::String (juce::CharPointer_UTF8 (
            "A \xe2\x80\xb2 after the letter (say \"prime\") = turn it the other way. R = right side clockwise, "
            "R\xe2\x80\xb2 = right side back."));
    }
}

MoveLegend::MoveLegend (const juce::String& twist) : lastTwist (twist) {}

MoveLegend::~MoveLegend() = default;

juce::Rectangle<int> MoveLegend::sizeFor (const juce::String& twist)
{
    return { cardWidth, twist.isEmpty() ? heightWithoutTwist : heightWithTwist };
}

juce::String MoveLegend::lastTwistLine (const juce::String& twist)
{
    return "LAST TWIST: " + twist + "  =  " + describeMove (twist);
}

void MoveLegend::mouseUp (const juce::MouseEvent&)
{
    if (onClose)
        onClose();
}

std::vector<MoveLegend::Piece> MoveLegend::pieces (int* freePixels) const
{
    const auto& p = currentPalette;
    const int W = getWidth(), H = getHeight();
    const int IW = juce::jmax (W - 40, 0);
    int F = juce::jmax (H - 28, 0);

    // Every row takes its height from what is still free, so a card too small for all of them
    // loses the last rows first.
    auto take = [&F] (int wanted) {
        const int h = juce::jmin (F, wanted);
        F -= h;
        return h;
    };

    std::vector<Piece> out;
    out.push_back ({ "TAP TO CLOSE", { 16, 14, juce::jmax (W - 32, 0), juce::jmin (juce::jmax (H - 28, 0), 20) },
                     p.dimText, 11.0f, true, juce::Justification::topRight });

    int y = 14;
    const int t = take (26);
    out.push_back ({ "WHAT THE LETTERS MEAN", { 20, y, IW, t }, p.text, 17.0f, true, juce::Justification::centredLeft });
    y += t;

    const int a = take (34);
    out.push_back ({ "Every twist has a name, the same one cubers use. The letter is the part of the cube that turns.",
                     { 20, y, IW, a }, p.dimText, 12.0f, false, juce::Justification::centredLeft, 2, 0.9f });
    y += a;
    y += take (6);

    const int LW = juce::jmin (IW, 34);
    for (const auto& row : legendRows)
    {
        const int r = take (22);
        out.push_back ({ row.letter, { 20, y, LW, r }, p.accent, 16.0f, true, juce::Justification::centred });
        out.push_back ({ row.description, { 20 + LW, y, IW - LW, r }, p.text, 13.0f, false, juce::Justification::centredLeft });
        y += r;
    }
    y += take (8);

    const int q = take (40);
    out.push_back ({ primeNote(), { 20, y, IW, q }, p.accent3, 13.0f, true, juce::Justification::centredLeft, 2, 0.9f });
    y += q;

    if (lastTwist.isNotEmpty())
    {
        y += take (6);
        const int h = take (34);
        out.push_back ({ lastTwistLine (lastTwist), { 20, y, IW, h }, p.text, 14.0f, true,
                         juce::Justification::centredLeft, 2, 0.85f });
    }

    if (freePixels != nullptr)
        *freePixels = F;
    return out;
}

void MoveLegend::paint (juce::Graphics& g)
{
    const auto& p = currentPalette;
    const float W = (float) getWidth(), H = (float) getHeight();

    g.setColour (p.panel);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (W - 2.0f, 0.0f), juce::jmax (H - 2.0f, 0.0f), 16.0f);
    g.setColour (p.accent3);
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (W - 3.0f, 0.0f), juce::jmax (H - 3.0f, 0.0f), 16.0f, 2.0f);

    for (const auto& piece : pieces())
    {
        g.setColour (piece.colour);
        g.setFont (themedFont (piece.fontHeight, piece.bold ? juce::Font::bold : juce::Font::plain));
        if (piece.maxLines == 0)
            g.drawText (piece.text, piece.area, piece.justification, true);
        else
            g.drawFittedText (piece.text, piece.area, piece.justification, piece.maxLines, piece.minimumScale);
    }
}
