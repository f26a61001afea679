#include "editor/LitMeters.h"

#include "editor/theme/SketchKit.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/ThemePanels.h"
#include "processor/TorvelinProcessor.h"

#include <cmath>

using namespace torvelin;

const char* const LitMeters::cubeFxSlotNames[numCubeFxSlots] = {
    "CRUSH", "FOLD", "STUTTER", "PRESSURE", "CRYSTAL", "FREEZE", "SPRAY", "DRIFT", "WARP", "REVERSE"
};

const char* const LitMeters::moreFxSlotNames[numMoreFxSlots] = {
    "PUMP", "SWIRL", "SWEEP", "PAN", "VINYL", "RADIO", "DIRT", "GATE VERB", "SWELL", "SHIMMER",
    "SUB", "PUNCH", "RESONATE", "HARMONY", "ROBOT", "BLUR", "CHOP", "TIME", "CHOPS"
};

const char* const LitMeters::postFxFlagNames[numPostFxSlots] = {
    "TAPE", "REEL", "DELAY", "REVERB", "TAPE STOP", "MUFFLE", "PITCH", "VOX", "DRUMS", "SLICE"
};

namespace
{
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

    // 32-bit wrapping seed of the sketch strokes of a chip or bar.
    int sketchSeed (float x, float y, int salt, float w)
    {
        const auto u = (uint32_t) juce::roundToInt (x) * 73856093u ^ (uint32_t) juce::roundToInt (y) * 19349663u
                       ^ (uint32_t) salt ^ (uint32_t) juce::roundToInt (w) * 83492791u;
        return (int) u;
    }

    bool sameSlots (const FxSlot* a, const FxSlot* b, int n)
    {
        for (int i = 0; i < n; ++i)
            if (a[i].on != b[i].on || a[i].level != b[i].level)
                return false;
        return true;
    }
}

LitMeters::LitMeters (TorvelinProcessor& p) : processor (p) {}

LitMeters::~LitMeters() = default;

LitMeters::Layout LitMeters::layout() const noexcept
{
    Layout l;
    const float W = (float) getWidth(), H = (float) getHeight();
    l.titleHeight = juce::jmin (H, 20.0f);
    const float headerBand = juce::jmin (H - l.titleHeight, 34.0f);
    l.headerY = l.titleHeight + 3.0f;
    l.headerHeight = juce::jmax (headerBand - 6.0f, 0.0f);
    l.top = l.titleHeight + headerBand + juce::jmin (H - l.titleHeight - headerBand, 6.0f);
    l.barArea = juce::jmax (H - l.top, 0.0f);
    l.count = moreFxMode ? numMoreFxSlots : numCubeFxSlots;
    l.pitch = W / (float) l.count;
    l.labelStrip = l.pitch >= 56.0f ? 18.0f : 70.0f;
    l.labelHeight = juce::jmin (l.barArea, l.labelStrip);
    l.barHeight = l.barArea - l.labelHeight;
    l.gap = moreFxMode ? 2.0f : 4.0f;
    return l;
}

juce::String LitMeters::moreFxHeader() const
{
    const int lead = moreFx.mainSlot;
    if (lead < 0 || lead >= numMoreFxSlots)
        return "MORE FX" + dot + "SOLVED = CLEAN";
    return "MORE FX" + dot + moreFxSlotNames[lead] + " LEADS";
}

bool LitMeters::show (const CubeFxSettings& newCubeFx, const PostFxSettings& newPostFx, const MoreFxSettings& newMoreFx,
                      bool moreFxModeNow)
{
    bool changed = moreFxModeNow != moreFxMode || ! sameSlots (newCubeFx.slots, cubeFx.slots, numCubeFxSlots)
                   || ! sameSlots (newMoreFx.slots, moreFx.slots, numMoreFxSlots)
                   || newMoreFx.mainSlot != moreFx.mainSlot;
    for (int i = 0; i < numPostFxSlots; ++i)
        changed = changed || newPostFx.on[i] != postFx.on[i];
    if (themeGeneration != seenThemeGeneration)
    {
        seenThemeGeneration = themeGeneration;
        changed = true;
    }

    cubeFx = newCubeFx;
    postFx = newPostFx;
    moreFx = newMoreFx;
    moreFxMode = moreFxModeNow;
    if (changed)
        repaint();
    return changed;
}

//==============================================================================
void LitMeters::mouseDown (const juce::MouseEvent& e) { setLevelAt (e); }

void LitMeters::mouseDrag (const juce::MouseEvent& e) { setLevelAt (e); }

void LitMeters::setLevelAt (const juce::MouseEvent& e)
{
    const auto l = layout();
    const float H = (float) getHeight();
    const float top = juce::jmin (H, 60.0f);
    const float span = (H - top) - l.labelStrip;
    // Without room for the bars there is no level to read from the pointer: nothing is sent.
    if (! (span > 0.0f) || ! (l.pitch > 0.0f))
        return;

    if (! e.mouseWasDraggedSinceMouseDown() || dragBar < 0 || e.getPosition() == e.getMouseDownPosition())
    {
        const float cell = e.position.x / l.pitch;
        dragBar = cell > 0.0f ? juce::jmin ((int) cell, l.count - 1) : 0;
    }
    dragBar = juce::jlimit (0, l.count - 1, dragBar);

    const float y = e.position.y;
    const float raw = std::round ((1.0f - (y - top) / span) * 100.0f);
    const int level = raw >= 100.0f ? 100 : raw > 0.0f ? (int) raw : 0;

    const CubeCommand command { cmdSetLevel, 0, 1, 1, moreFxMode ? 100 + dragBar : dragBar, level };
    if (commandSinkForTesting)
        commandSinkForTesting (command);
    else
        processor.pushCommand (command);

    auto& slot = moreFxMode ? moreFx.slots[dragBar] : cubeFx.slots[dragBar];
    slot.on = level > 0;
    slot.level = juce::jmax (level, 1);
    repaint();
}

//==============================================================================
void LitMeters::paint (juce::Graphics& g)
{
    const auto l = layout();
    const float W = (float) getWidth();

    g.setColour (currentPalette.dimText);
    g.setFont (themedFont (12.0f, juce::Font::bold));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("WHAT'S LIT  \xc2\xb7  DRAG ANY BAR")),
                juce::Rectangle<float> (0.0f, 0.0f, W, l.titleHeight), juce::Justification::left, true);

    if (moreFxMode)
    {
        g.setColour (currentPalette.accent3);
        g.setFont (themedFont (12.5f, juce::Font::bold));
        g.drawText (moreFxHeader(), juce::Rectangle<float> (0.0f, l.headerY, W, l.headerHeight),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        paintChips (g, l);
    }

    paintBars (g, l);
}

void LitMeters::paintChips (juce::Graphics& g, const Layout& l)
{
    const auto& pal = currentPalette;
    const int theme = currentThemeIndex;
    const float W = (float) getWidth();
    const auto font = themedFont (11.5f, juce::Font::bold);

    for (int i = 0; i < numPostFxSlots; ++i)
    {
        const bool on = postFx.on[i];
        const juce::Rectangle<float> chip ((float) i * W / 10.0f + 3.0f, l.headerY, juce::jmax (W / 10.0f - 6.0f, 0.0f),
                                           l.headerHeight);
        const juce::Colour c = pal.chip[(size_t) (i % 5)];
        juce::Colour textColour;

        if (theme == themeSketch)
        {
            const int seed = sketchSeed (chip.getX(), chip.getY(), i * 131, chip.getWidth());
            if (on)
                fillSketchHatch (g, chip.reduced (2.0f), 3.0f, 30.0f, 0.9f, 0.45f, seed + 1);
            drawSketchRect (g, { chip.getX() + 1.0f, chip.getY() + 1.0f, juce::jmax (chip.getWidth() - 2.0f, 0.0f), juce::jmax (chip.getHeight() - 2.0f, 0.0f) },
                            on ? 1.6f : 1.1f, on ? 0.9f : 0.5f, seed);
            textColour = on ? pal.text : pal.mutedText;
        }
        else if (theme == themeSlate || theme == themeSession)
        {
            drawDawButton (g, chip, on, false, false, theme == themeSlate ? c : pal.accent3, false);
            textColour = on ? pal.textOnAccent : (theme == themeSlate ? pal.dimText : pal.text);
        }
        else
        {
            g.setColour (on ? c.withAlpha (0.18f) : pal.inset);
            g.fillRoundedRectangle (chip, 9.0f);
            g.setColour (on ? c : pal.insetOutline);
            g.drawRoundedRectangle (chip, 9.0f, theme == themeRetro ? 2.0f : 1.5f);
            textColour = on ? c : pal.mutedText;
        }

        g.setColour (textColour);
        g.setFont (font);
        g.drawText (postFxFlagNames[i], chip, juce::Justification::centred, true);
    }
}

void LitMeters::paintBars (juce::Graphics& g, const Layout& l)
{
    const auto& pal = currentPalette;
    const int theme = currentThemeIndex;
    const auto font = themedFont (11.0f, juce::Font::bold);
    const float top = l.top, BH = l.barHeight, L = l.labelHeight;

    for (int i = 0; i < l.count; ++i)
    {
        const auto& slot = moreFxMode ? moreFx.slots[i] : cubeFx.slots[i];
        const char* name = moreFxMode ? moreFxSlotNames[i] : cubeFxSlotNames[i];
        const juce::Colour e = pal.effect[(size_t) (i % 10)];
        const float E = slot.on ? juce::jlimit (0.0f, 1.0f, (float) slot.level / 100.0f) : 0.0f;
        const auto bar = l.bar (i);
        const float x = bar.getX(), w = bar.getWidth();
        const float G = top + (1.0f - E) * BH;
        const float Hh = juce::jmax (top + BH - G, 0.0f);

        if (theme == themeSketch)
        {
            const int seed = sketchSeed (x, top, i * 977, w);
            if (E > 0.0f)
                fillSketchHatch (g, { x + 1.5f, G, juce::jmax (w - 3.0f, 0.0f), Hh }, (1.0f - E) * 2.5f + 2.2f,
                                 (i & 1) != 0 ? 45.0f : 60.0f, 1.0f, 0.75f, seed + 1);
            drawSketchRect (g, bar, 1.1f, 0.55f, seed);
            if (E > 0.0f)
                drawSketchLine (g, { x + 2.0f, G }, { x + w - 2.0f, G }, 2.2f, 0.95f, seed + 2, 2);
        }
        else if (theme == themeSlate || theme == themeSession)
        {
            drawThemedPanel (g, bar, false);
            const juce::Rectangle<float> inner (x + 3.0f, top + 3.0f, juce::jmax (w - 6.0f, 0.0f), juce::jmax (BH - 6.0f, 0.0f));
            const float b0 = inner.getBottom();
            if (theme == themeSlate)
            {
                if (inner.getHeight() > 0.0f)
                {
                    for (float K = b0 - 5.0f; K >= inner.getY(); K -= 5.0f)
                    {
                        const float f = (b0 - K) / inner.getHeight();
                        const juce::Colour segment (f < 0.62f ? 0xff8fe04au : f < 0.85f ? 0xffffd84au : 0xffff5040u);
                        const bool lit = slot.on && E + 0.001f >= f;
                        g.setColour (lit ? segment : segment.withAlpha ((juce::uint8) 18));
                        g.fillRect (inner.getX(), K + 1.0f, inner.getWidth(), 3.5f);
                    }
                }
            }
            else if (E > 0.0f)
            {
                g.setColour (e);
                g.fillRect (inner.getX(), b0 - E * inner.getHeight(), inner.getWidth(), E * inner.getHeight());
            }
            else
            {
                g.setColour (juce::Colour (0xff7a7a7a));
                g.fillRect (inner.getX(), b0 - 2.0f, inner.getWidth(), 2.0f);
            }
        }
        else
        {
            g.setColour (pal.inset);
            g.fillRoundedRectangle (bar, 8.0f);
            g.setColour (e);
            if (E > 0.0f)
            {
                const juce::Rectangle<float> lit (x, G, w, Hh);
                g.fillRoundedRectangle (lit, 8.0f);
                if (theme == themeRetro)
                {
                    g.setColour (juce::Colours::white.withAlpha (0.25f));
                    g.fillRoundedRectangle (x + 3.0f, G + 4.0f, juce::jmin (w / 4.0f, 6.0f), juce::jmax (Hh - 8.0f, 0.0f), 3.0f);
                    g.setColour (juce::Colours::black);
                    g.drawRoundedRectangle (lit, 8.0f, 2.0f);
                }
            }
            else
            {
                g.fillRoundedRectangle (x, top + BH - 4.0f, w, 4.0f, 8.0f);
            }
        }

        g.setColour (slot.on ? (theme == themeSketch ? pal.text : e) : pal.dimText);
        g.setFont (font);
        if (! l.labelsTurned())
        {
            g.drawText (name, juce::Rectangle<float> (x - 6.0f, top + BH + 4.0f, juce::jmax (w + 12.0f, 0.0f), juce::jmax (L - 4.0f, 0.0f)),
                        juce::Justification::centred, true);
        }
        else
        {
            const float cx = x + w / 2.0f, cy = top + BH + L / 2.0f;
            const juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, cx, cy));
            g.drawText (name, juce::Rectangle<float> (cx - 34.0f, cy - 7.0f, 68.0f, 14.0f), juce::Justification::centred, true);
        }
    }
}
