// The mix panel's drawing: the rack cards, their texts and the status line.
#include "panels/MixPanel.h"
#include "panels/MixPanelParts.h"

#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/MixRack.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "processor/ParameterSet.h"
#include "platform/UserFolders.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/UserPresetFile.h"

#include <cmath>

namespace torvelin::mix
{

using namespace mixpanel;

namespace
{
    // Indexed by the rounded eqType parameter, which eqCardText clamps to 0..4. The order has to
    // follow the parameter's values: 0 is off, and a new model needs both an entry here and a
    // wider clamp there.
    const char* const modelTexts[] = {
        "EQ is off. Pick a model, then double-click the graph to add bands",
        "TUBE: passive tube EQ. A low-shelf boost also dips the boxy mids (the classic trick); boosts are broad + warm",
        "CONSOLE: big-desk inductor EQ. Resonant shelves, broad bells, transformer weight in the lows",
        "PUNCH: discrete op-amp EQ. The harder you boost or cut a band, the tighter and punchier it gets",
        "CLEAN: exact digital curves, no colour",
    };
    // Indexed by compType in the same way, with 0 for off. The vibe table relies on the same
    // numbering: GLUE sets c=3 for the bus compressor and WAVY sets c=4 for the vari-mu.
    const char* const compTexts[] = {
        "Compressor is off",
        "FET: lightning-fast grab for vocals + drums. AMOUNT past 85 = ALL-IN grit",
        "OPTO: smooth optical leveling. Lets go slowly after heavy work, great on vocals + bass",
        "BUS: VCA glue for the whole beat. SPEED left = slow attack + auto release (the classic setting)",
        "VARI-MU: thick tube squash. The harder you hit it, the harder it squeezes",
    };

    // Takes a stage number, not a position in the rack, so a card keeps its colour when the order
    // changes. Stage 1 gives accent3, which the gain-reduction bar in paint also uses.
    juce::Colour stageColour (int stage)
    {
        const auto& pal = currentPalette;
        return stage == 0 ? pal.accent2 : stage == 1 ? pal.accent3 : stage == 2 ? pal.accent : pal.accent4;
    }
}

//==============================================================================
// Painting.
juce::String MixPanel::eqCardText() const
{
    // A pending message wins over everything else and stays on the card until eqCardMessage is
    // emptied.
    if (eqCardMessage.isNotEmpty())
        return eqCardMessage;
    // A phase mode of 1 or more replaces the model text with the latency, so eqType is not looked
    // at in that case.
    const int phase = juce::roundToInt (rawValue (ParamIds::eqPhase));
    if (phase >= 1)
    {
        const double sr = graph.displaySampleRate();
        const int res = juce::roundToInt (rawValue (ParamIds::eqRes, 1.0f));
        // The latency is a sample count, turned into milliseconds with the graph's sample rate:
        // 2048 samples at 48000 Hz would read "42.7 ms".
        const double ms = BandEq::latencyFor (phase, res, sr) * 1000.0 / sr;
        return juce::String (phase == 1 ? "NATURAL PHASE" : "LINEAR PHASE") + ": " + juce::String (ms, 1)
               + " ms latency (your DAW lines it up)";
    }
    return modelTexts[juce::jlimit (0, 4, juce::roundToInt (rawValue (ParamIds::eqType)))];
}

juce::String MixPanel::compCardText() const
{
    // The clamp keeps the index inside compTexts even if the parameter gives a value outside 0..4.
    return compTexts[juce::jlimit (0, 4, juce::roundToInt (rawValue (ParamIds::compType)))];
}

juce::String MixPanel::statusLine() const
{
    // Switching the rack off only hides statusText. The last message is kept and shows again when
    // the rack is switched on.
    return rackOnButton.getToggleState() ? statusText : juce::String ("The rack is OFF: tap ON (or a vibe) to hear it");
}

void MixPanel::paint (juce::Graphics& g)
{
    const auto& pal = currentPalette;
    const int w = getWidth(), h = getHeight();

    // 1.-3. Background, title and subtitle.
    g.fillAll (pal.background);
    // Width of the title, which also fixes where the subtitle starts. In a panel 1000 wide it is
    // 200, so the subtitle starts at 224 and gets 1000 - 48 - 200 - 340 = 412, leaving 340 free at
    // the right. In a very narrow panel it goes negative, hence the jmax calls around the widths
    // below.
    const int t = juce::jmin (w - 48, 200);
    const int headerHeight = juce::jmax (0, juce::jmin (h - 48, 52));
    g.setColour (pal.text);
    g.setFont (themedFont (30.0f, juce::Font::bold));
    g.drawText ("MIX RACK", juce::Rectangle<int> (24, 24, juce::jmax (0, t), headerHeight), juce::Justification::centredLeft, true);
    g.setColour (pal.dimText);
    g.setFont (themedFont (14.0f, juce::Font::plain));
    g.drawText ("Analog-style EQ, compressors, tape + drift after the TORVELIN FX",
                juce::Rectangle<int> (24 + t, 24, juce::jmax (0, w - 48 - t - 340), headerHeight), juce::Justification::centredLeft, true);

    // 4.
    g.setFont (themedFont (13.0f, juce::Font::bold));
    g.drawText ("VIBES", vibeLabelArea, juce::Justification::centredLeft, true);

    // 5. Band label.
    const auto row = bandRowArea;
    // A negative selectedBand means that no band is selected. Applying a vibe or randomising the
    // rack puts the graph in that state.
    if (graph.selectedBand < 0)
    {
        g.setColour (pal.mutedText);
        g.setFont (themedFont (13.0f, juce::Font::plain));
        g.drawText ("Click a band to edit it here", juce::Rectangle<int> (row.getX() + 110, row.getY(), juce::jmax (0, row.getWidth() - 110), row.getHeight()),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        // The label takes the band's colour from the graph, so the row and the graph's band can be
        // matched by eye. Bands count from 0 inside and from 1 on screen.
        g.setColour (EqGraph::bandColour (graph.selectedBand));
        g.setFont (themedFont (14.0f, juce::Font::bold));
        g.drawText ("BAND " + juce::String (graph.selectedBand + 1), juce::Rectangle<int> (row.getX() + 106, row.getY(), 62, row.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    // 6. Stage cards in rack order; a card being dragged goes over the others.
    const auto& order = rackOrders()[(size_t) currentRackOrder()];
    // Positions in painting order. With stages 0, 1, 2, 3 in the rack and stage 1 being dragged
    // this becomes 0, 2, 3, 1, so the dragged card is painted last. When dragStage is negative the
    // second loop adds nothing and the order stays 0 to 3.
    std::vector<int> positions;
    for (int p = 0; p < 4; ++p)
        if ((int) order[(size_t) p] != dragStage)
            positions.push_back (p);
    for (int p = 0; p < 4; ++p)
        if ((int) order[(size_t) p] == dragStage)
            positions.push_back (p);
    for (const int p : positions)
    {
        // Two numberings meet here: p is the place in the rack and supplies the number in the
        // title, while s is the stage and selects the card, its name and its colour.
        const int s = (int) order[(size_t) p];
        auto r = stageCards[(size_t) s].toFloat();
        // Only the drawing moves during a drag; stageCards keeps the resting rectangle. Card texts
        // and the meter add the same dragOffset further down, and would stay behind without it.
        if (s == dragStage)
            r = r.translated ((float) dragOffset, 0.0f);
        const bool active = stageActive (s);
        const bool dragged = s == dragStage;

        g.setColour (pal.panel);
        g.fillRoundedRectangle (r, 12.0f);
        // Being dragged takes priority over being active, and an inactive card falls back to the
        // plain outline.
        g.setColour (dragged ? pal.accent : active ? stageColour (s).withAlpha (0.7f) : pal.outline);
        // The inset of 0.75 is half the normal 1.5 stroke, so the border ends exactly on the
        // card's edge. The 2.5 stroke of a dragged card reaches 0.5 beyond it.
        g.drawRoundedRectangle (r.getX() + 0.75f, r.getY() + 0.75f, juce::jmax (0.0f, r.getWidth() - 1.5f), juce::jmax (0.0f, r.getHeight() - 1.5f),
                                12.0f, dragged ? 2.5f : 1.5f);

        // The top 34 pixels of the card, shared by the name on the left and the drag hint on the
        // right.
        const juce::Rectangle<float> title (r.getX() + 12.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 24.0f), juce::jmax (0.0f, juce::jmin (r.getHeight(), 34.0f)));
        g.setColour (active ? stageColour (s) : pal.dimText);
        g.setFont (themedFont (16.0f, juce::Font::bold));
        g.drawText (juce::String (p + 1) + "  " + stageNames[s], title, juce::Justification::centredLeft, true);
        g.setColour (pal.mutedText);
        g.setFont (themedFont (12.0f, juce::Font::plain));
        // The escaped bytes are UTF-8, and a juce::String built from a plain char pointer expects
        // ASCII, so the CharPointer_UTF8 wrapper is needed.
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x87\x86 drag")), title, juce::Justification::centredRight, true);

        // Arrows are left out during a drag, when the gaps between cards no longer match the
        // order. The test for p < 3 also keeps order[p + 1] within the four entries.
        if (p < 3 && dragStage < 0)
        {
            const auto& next = stageCards[(size_t) order[(size_t) p + 1]];
            juce::Path arrow;
            // Runs from 2 pixels after this card to 2 pixels before the next, at 17 pixels down,
            // the middle of the 34 pixel title strip.
            arrow.addArrow ({ r.getRight() + 2.0f, r.getY() + 17.0f, (float) next.getX() - 2.0f, r.getY() + 17.0f }, 1.5f, 6.0f, 6.0f);
            g.setColour (pal.dimText.withAlpha (0.6f));
            g.fillPath (arrow);
        }
    }

    // 7. Knob labels, from the knobs' current bounds.
    g.setColour (pal.dimText);
    g.setFont (themedFont (12.0f, juce::Font::bold));
    for (int s = 0; s < 4; ++s)
        for (auto& [knob, label] : stageKnobs (s))
        {
            // No dragOffset is added here, unlike for the card texts: a label sits in the 16
            // pixels above wherever its knob is at the moment.
            const auto b = knob->getBounds();
            g.drawText (label, juce::Rectangle<int> (b.getX(), b.getY() - 16, b.getWidth(), 16), juce::Justification::centred, true);
        }

    // 8. Card texts.
    g.setFont (themedFont (12.0f, juce::Font::plain));
    // Draws in the colour left over from the knob labels, dimText, so a colour change between the
    // two steps would show up here. The final 1.0f forbids squeezing the letters, so text has to
    // wrap within the given number of lines.
    auto cardText = [&] (int stage, const juce::String& text, juce::Rectangle<int> area, int lines) {
        if (stage == dragStage)
            area = area.translated (dragOffset, 0);
        g.drawFittedText (text, area, juce::Justification::topLeft, lines, 1.0f);
    };
    cardText (0, eqCardText(), eqTextArea, 3);
    cardText (1, compCardText(), compTextArea, 3);
    cardText (2, "Warm saturation, a low-end bump and a soft high cut, like a pushed tape machine", tapeTextArea, 6);
    cardText (3, "Slow random pitch + timing wander so loops feel alive. Stays in key (max ~10 cents)", driftTextArea, 6);

    // 9. Auto-gain read-out.
    if (autoGainButton.getToggleState())
    {
        const auto b = autoGainButton.getBounds();
        g.setColour (pal.mutedText);
        g.setFont (themedFont (11.0f, juce::Font::plain));
        // Read from the equaliser at the moment of painting, so the figure on screen changes only
        // when this area is repainted.
        g.drawText ("auto " + juce::String ((double) processor.mixRack.getEqualiser().getAutoGainDb(), 1) + " dB",
                    juce::Rectangle<int> (b.getRight() + 4, b.getY(), 56, b.getHeight()), juce::Justification::centredLeft, true);
    }

    // 10. Gain-reduction meter.
    {
        auto m = meterArea.toFloat();
        if (dragStage == 1)
            m = m.translated ((float) dragOffset, 0.0f);
        g.setColour (pal.inset);
        g.fillRoundedRectangle (m, 4.0f);
        // Limits both the bar and the number. 5 dB fills a quarter of the meter, and a reduction
        // of 25 dB shows a full bar and "GR 20.0 dB".
        const float gr = juce::jlimit (0.0f, 20.0f, gainReductionDb);
        g.setColour (pal.accent3);
        g.fillRoundedRectangle (m.withWidth (juce::jmax (0.0f, m.getWidth() * gr / 20.0f)), 4.0f);
        g.setColour (pal.text);
        g.setFont (themedFont (11.0f, juce::Font::bold));
        g.drawText ("GR " + juce::String ((double) gr, 1) + " dB", m.toNearestInt(), juce::Justification::centred, true);
    }

    // 11. Status line.
    g.setFont (themedFont (14.0f, juce::Font::plain));
    // Uses the same toggle as statusLine, so the hint about the rack being off appears dimmed.
    g.setColour (rackOnButton.getToggleState() ? pal.text : pal.dimText);
    g.drawText (statusLine(), statusArea, juce::Justification::centredLeft, true);
}

void MixPanel::paintOverChildren (juce::Graphics& g)
{
    // The randomiser's face: a small cube that spins once, slowing at the end and shrinking by up
    // to 18 % half way.
    const auto b = randomButton.getBounds();
    // Leaves 2 pixels above and below the cube: a button 30 high gives a cube of 26.
    const float size = (float) juce::jmax (0, juce::jmax (0, b.getHeight()) - 4);
    const float cx = (float) b.getX() + 12.0f + size / 2.0f, cy = (float) b.getY() + 2.0f + size / 2.0f;
    float angle = 0.0f, scale = 1.0f;
    // A negative cubeSpin means the cube is at rest, and 0 to 1 is the progress of one spin.
    // randomiseRack starts it by setting 0.
    if (cubeSpin >= 0.0f)
    {
        const float t = cubeSpin;
        // Cubic ease-out: at t = 0.5 it is already 1 - 0.125 = 0.875, so the cube has turned 315
        // degrees. At t = 1 the angle is a full turn and the scale is 1 again, so going back to
        // rest causes no jump.
        const float eased = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
        angle = eased * juce::MathConstants<float>::twoPi;
        scale = 1.0f - 0.18f * std::sin (juce::MathConstants<float>::pi * t);
    }
    // R is the distance from the centre to a corner of the hexagonal outline. 0.866 is the cosine
    // of 30 degrees, which makes s half the width of that hexagon.
    const float R = size / 2.0f * scale, s = 0.866f * R;
    // The shapes are built around the origin, so the rotation has to come before the move to the
    // button; the other way round the cube would swing about the panel's corner.
    const auto transform = juce::AffineTransform::rotation (angle).translated (cx, cy);

    juce::Path body;
    body.startNewSubPath (0.0f, -R);
    body.lineTo (s, -R / 2.0f);
    body.lineTo (s, R / 2.0f);
    body.lineTo (0.0f, R);
    body.lineTo (-s, R / 2.0f);
    body.lineTo (-s, -R / 2.0f);
    body.closeSubPath();
    g.setColour (juce::Colour (0xff0b0b0e));
    g.fillPath (body, transform);

    const auto& pal = currentPalette;
    const juce::Colour colours[] = { pal.accent, pal.accent3, juce::Colour (0xff2ecfb0), juce::Colour (0xff8b6cff),
                                     juce::Colour (0xffe9e9ec), juce::Colour (0xff3ea8ff) };
    // One visible side of the cube: o is its starting corner, and a and b are each a third of an
    // edge, so o + a * k + b * i is the corner of one cell.
    struct Face
    {
        juce::Point<float> o, a, b;
        float brightness;
    };
    // Top, left and right side in that order. On the top side, o plus three times a is (0, -R),
    // the upper tip, and o plus three times b is the centre. The falling brightness makes the
    // light seem to come from above.
    const Face faces[] = {
        { { -s, -R / 2.0f }, { s / 3.0f, -R / 6.0f }, { s / 3.0f, R / 6.0f }, 1.0f },
        { { -s, -R / 2.0f }, { s / 3.0f, R / 6.0f }, { 0.0f, R / 3.0f }, 0.78f },
        { { 0.0f, 0.0f }, { s / 3.0f, -R / 6.0f }, { 0.0f, R / 3.0f }, 0.6f },
    };
    for (int f = 0; f < 3; ++f)
    {
        const auto& face = faces[f];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
            {
                // Each sticker starts 0.12 into its cell and covers 0.76 of it, leaving 0.12 on
                // the far side too, so the dark body shows through as a grid.
                const auto corner = face.o + face.a * (k + 0.12f) + face.b * (i + 0.12f);
                juce::Path sticker;
                sticker.startNewSubPath (corner);
                sticker.lineTo (corner + face.a * 0.76f);
                sticker.lineTo (corner + face.a * 0.76f + face.b * 0.76f);
                sticker.lineTo (corner + face.b * 0.76f);
                sticker.closeSubPath();
                // Stickers are stored side by side, nine per face: face 1, k = 2, i = 0 is entry 9
                // + 6 + 0 = 15, and the last one is 26. The clamp keeps the stored value within
                // the six colours.
                const auto base = colours[juce::jlimit (0, 5, cubeStickers[(size_t) (9 * f + 3 * k + i)])];
                g.setColour (juce::Colour (base.getHue(), base.getSaturation(), juce::jmin (1.0f, base.getBrightness() * face.brightness),
                                           base.getFloatAlpha()));
                g.fillPath (sticker, transform);
            }
    }

    // Uses the resting size and not the scaled one, so the label stays still while the cube
    // shrinks and grows.
    const float labelX = (float) b.getX() + 12.0f + size + 4.0f;
    g.setColour (pal.accent);
    g.setFont (getLookAndFeel().getTextButtonFont (randomButton, b.getHeight()));
    g.drawText ("TORVELIN", juce::Rectangle<float> (labelX, (float) b.getY(), juce::jmax (0.0f, juce::jmax (0.0f, (float) b.getRight() - labelX) - 6.0f), (float) b.getHeight()),
                juce::Justification::centred, true);
}

} // namespace torvelin::mix
