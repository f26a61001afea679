#include "editor/SeqRow.h"

#include "editor/SequencerTools.h"
#include "editor/theme/SketchKit.h"
#include "editor/theme/ThemeLookAndFeels.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "processor/TorvelinProcessor.h"

#include <cstdint>

using namespace torvelin;

namespace
{
    // The letter of each move row: axis x 3 + layer + 1 into "LMRDEUBSF".
    constexpr int rowAxis[9] = { 0, 0, 1, 1, 2, 2, 0, 1, 2 };
    constexpr int rowLayer[9] = { 1, -1, 1, -1, 1, -1, 0, 0, 0 };
    constexpr char axisLayerLetters[] = "LMRDEUBSF";

    struct MoveDescription
    {
        const char* letter;
        const char* description;
    };

    constexpr MoveDescription moveDescriptions[9] = {
        { "R", "RIGHT SIDE" },
        { "L", "LEFT SIDE" },
        { "U", "TOP (UP)" },
        { "D", "BOTTOM (DOWN)" },
        { "F", "FRONT" },
        { "B", "BACK" },
        { "M", "MIDDLE SLICE (UP / DOWN)" },
        { "E", "MIDDLE SLICE (FLAT)" },
        { "S", "MIDDLE SLICE (FRONT TO BACK)" },
    };

    const juce::String prime (juce::CharPointer_UTF8 ("\xe2\x80\xb2"));
    const juce::String restDot (juce::CharPointer_UTF8 ("\xc2\xb7"));

    // 32-bit wrapping seed of a cell's sketch strokes.
    int cellSeed (float x, float w, int i)
    {
        const auto u = (uint32_t) juce::roundToInt (x) * 73856093u ^ 3u * 19349663u
                       ^ (uint32_t) juce::roundToInt (w) * 83492791u ^ (uint32_t) i;
        return (int) u;
    }
}

juce::String torvelin::moveName (int moveIndex)
{
    if (moveIndex < 0)
        return restDot;
    const int row = juce::jmin (moveIndex, 17) / 2;
    const juce::juce_wchar letter = (juce::juce_wchar) axisLayerLetters[rowAxis[row] * 3 + rowLayer[row] + 1];
    return juce::String::charToString (letter) + ((moveIndex & 1) != 0 ? prime : juce::String());
}

juce::String torvelin::describeMove (const juce::String& moveText)
{
    if (moveText.isEmpty())
        return {};
    const MoveDescription* found = nullptr;
    for (const auto& row : moveDescriptions)
        if (moveText.startsWith (row.letter))
            found = &row;
    if (found == nullptr)
        return {};
    return juce::String (found->description) + (moveText.length() > 1 ? ", THE OTHER WAY" : ", CLOCKWISE");
}

//==============================================================================
SeqRow::SeqRow (TorvelinProcessor& p) : processor (p) {}

SeqRow::~SeqRow() = default;

int SeqRow::stepAt (float x) const noexcept
{
    const float pitch = (float) getWidth() * 0.0625f;
    if (! (pitch > 0.0f))
        return 0;
    const float cell = x / pitch;
    if (! (cell > 0.0f))
        return 0;
    return cell >= 15.0f ? 15 : (int) cell;
}

juce::PopupMenu SeqRow::makeStepMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "REST");
    for (int k = 0; k < 18; ++k)
        menu.addItem (100 + k, moveName (k) + "    " + describeMove (moveName (k)).toLowerCase());
    return menu;
}

void SeqRow::applyMenuResult (int step, int result)
{
    storeStepChoice (processor, step, result);
    repaint();
}

void SeqRow::mouseUp (const juce::MouseEvent& e)
{
    const int step = stepAt (e.position.x);
    auto menu = makeStepMenu();
    if (showMenuForTesting)
    {
        showMenuForTesting (menu, step);
        return;
    }

    juce::Component::SafePointer<SeqRow> safe (this);
    showThemedMenu (std::move (menu), *this, [safe, step] (int result) {
        if (safe != nullptr)
            safe->applyMenuResult (step, result);
    });
}

//==============================================================================
void SeqRow::paint (juce::Graphics& g)
{
    const auto& pal = currentPalette;
    const int theme = currentThemeIndex;
    const float p = (float) getWidth() / 16.0f;
    const float h = juce::jmax ((float) getHeight() - 6.0f, 0.0f);
    const float w = juce::jmax (p - 6.0f, 0.0f);
    const int current = processor.currentStep.load();
    const auto font = themedFont (18.0f, juce::Font::bold);

    for (int i = 0; i < 16; ++i)
    {
        const int s = processor.seqSteps[(size_t) i].load();
        const bool rest = s < 0, isCurrent = i == current;
        const float x = (float) i * p + 3.0f;
        juce::Colour textColour = pal.text;

        if (theme == themeSketch)
        {
            const int seed = cellSeed (x, w, i);
            const juce::Rectangle<float> box (x + 2.0f, 5.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f));
            if (isCurrent)
                fillSketchHatch (g, box, 2.6f, 40.0f, 1.0f, 0.6f, seed + 1);
            drawSketchRect (g, box, rest ? 1.0f : 1.6f, rest ? 0.45f : 0.9f, seed);
            textColour = rest && ! isCurrent ? pal.dimText : pal.text;
        }
        else if (theme == themeSlate)
        {
            const bool oddGroup = ((i / 4) & 1) != 0;
            const juce::Colour base (rest ? (oddGroup ? 0xff6e4a4cu : 0xff535d64u) : (oddGroup ? 0xffe8a4a0u : 0xffdde4e8u));
            const float a = juce::jmax (h - 8.0f, 0.0f), bw = juce::jmax (w - 4.0f, 0.0f);
            g.setGradientFill (juce::ColourGradient (base.brighter (0.12f), 0.0f, 7.0f, base.darker (0.18f), 0.0f, 7.0f + a, false));
            g.fillRoundedRectangle (x + 2.0f, 7.0f, bw, a, 2.5f);
            g.setColour (juce::Colours::white.withAlpha (rest ? 0.12f : 0.45f));
            g.fillRect (x + 5.0f, 7.5f, juce::jmax (bw - 6.0f, 0.0f), 1.0f);
            g.setColour (juce::Colour (0xff181c1f));
            g.drawRoundedRectangle (x + 2.5f, 7.5f, juce::jmax (bw - 1.0f, 0.0f), juce::jmax (a - 1.0f, 0.0f), 2.5f, 1.0f);
            if (isCurrent)
            {
                g.setColour (pal.accent);
                g.drawRoundedRectangle (x + 0.5f, 5.5f, bw + 3.0f, juce::jmax (a + 3.0f, 0.0f), 3.5f, 2.0f);
            }
            textColour = rest ? pal.dimText : juce::Colour (0xff15191b);
        }
        else if (theme == themeSession)
        {
            juce::Colour fill;
            if (isCurrent && ! rest)
                fill = pal.accent3;
            else if (! rest)
                fill = pal.sticker[(size_t) (1 + i / 4)];
            else
                fill = juce::Colour (((i / 4) & 1) != 0 ? 0xffb4b4b4u : 0xffc4c4c4u);
            const juce::Rectangle<float> box (x + 2.0f, 9.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 12.0f, 0.0f));
            g.setColour (fill);
            g.fillRect (box);
            g.setColour (juce::Colour (isCurrent ? 0xff111111u : 0xff7a7a7au));
            g.drawRect (box, isCurrent ? 2.0f : 1.0f);
            textColour = juce::Colour (0xff111111);
        }
        else
        {
            const juce::Rectangle<float> box (x, 3.0f, w, h);
            if (isCurrent)
            {
                g.setColour (pal.accent);
                g.fillRoundedRectangle (box, 10.0f);
                textColour = pal.textOnAccent;
            }
            else if (! rest)
            {
                g.setColour (pal.accent.withAlpha (0.15f));
                g.fillRoundedRectangle (box, 10.0f);
                g.setColour (pal.accent);
                g.drawRoundedRectangle (box, 10.0f, 2.0f);
                textColour = pal.text;
            }
            else
            {
                g.setColour (pal.outline);
                g.drawRoundedRectangle (box, 10.0f, 1.5f);
                textColour = pal.dimText;
            }
        }

        g.setColour (textColour);
        g.setFont (font);
        g.drawText (moveName (s), juce::Rectangle<float> (x, 3.0f, w, h), juce::Justification::centred, true);
    }
}
