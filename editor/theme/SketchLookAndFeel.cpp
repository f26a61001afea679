/*
 * Draws buttons, text editors, popup menus, combo boxes and sliders as pencil strokes and hatching
 * on paper, in Gochi Hand lettering. Controls take a stroke seed from componentSeed, while text
 * editor frames and menus derive one from their size, so a repaint repeats the same wobble. Small
 * offsets on that seed give the parts of one control different strokes. Order matters inside a
 * method: hatching goes down first, paper fills then hide part of it, and outlines and pointers
 * come last.
 */
#include "editor/theme/SketchLookAndFeel.h"

#include "editor/theme/LookAndFeelParts.h"
#include "editor/theme/SketchKit.h"
#include "editor/theme/ThemeFonts.h"

namespace torvelin
{

using namespace lookparts;

namespace
{
    juce::Font gochi (float height, float kerning) { return getThemeFont (fontGochiHand, height, kerning); }
}

SketchLookAndFeel::SketchLookAndFeel() = default;
SketchLookAndFeel::~SketchLookAndFeel() = default;

void SketchLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    // The frame sits 4 px inside the button, leaving room for strokes that start up to 4 px early.
    // A 100 x 30 button gets a 92 x 22 frame and 90 x 20 shading; a tiny one clamps to zero size,
    // for which no hatching is drawn.
    const float bw = juce::jmax ((float) button.getWidth() - 8.0f, 0.0f);
    const float bh = juce::jmax ((float) button.getHeight() - 8.0f, 0.0f);
    // The text enters the seed, so two buttons of one name and place still look different.
    const int s = componentSeed (button, button.getButtonText().hashCode());
    const juce::Rectangle<float> shading (5.0f, 5.0f, juce::jmax (bw - 2.0f, 0.0f), juce::jmax (bh - 2.0f, 0.0f));

    if (isLit (button) || down)
        fillSketchHatch (g, shading, 3.2f, 35.0f, 1.0f, 0.55f, s + 5);
    else if (highlighted)
        fillSketchHatch (g, shading, 6.0f, 35.0f, 0.8f, 0.25f, s + 5);
    drawSketchRect (g, { 4.0f, 4.0f, bw, bh }, 1.4f, 0.85f, s);
}

juce::Font SketchLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // A 30 px button asks for 19.8 px text; the cap of 22 takes effect just above 33 px.
    const auto normal = gochi (juce::jmin (0.66f * (float) buttonHeight, 22.0f), 0.02f);
    // The fitting width is 4 px less than the area drawButtonText uses: 86 against 90 for a 100 px
    // button. Fonts made by the lambda drop the 0.02 kerning.
    return fitButtonFont (normal, button.getButtonText(), (float) button.getWidth() - 14.0f, 0.6f,
                          [] (float height) { return gochi (height, 0.0f); });
}

void SketchLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    const auto& text = button.getButtonText();
    const juce::Rectangle<float> area (5.0f, 0.0f, juce::jmax ((float) button.getWidth() - 10.0f, 0.0f),
                                       juce::jmax ((float) button.getHeight(), 0.0f));
    if (isLit (button))
    {
        // A paper halo lifts the text out of the hatching.
        g.setColour (sketchPaper);
        // Four paper copies, each shifted 1.5 px to one side, must go down before the ink copy or
        // they would cover it.
        for (const auto offset : { juce::Point<float> (-1.5f, 0.0f), juce::Point<float> (0.0f, -1.5f),
                                   juce::Point<float> (1.5f, 0.0f), juce::Point<float> (0.0f, 1.5f) })
            drawCentredLine (g, text, area + offset);
    }
    g.setColour (button.isEnabled() ? sketchInk : sketchInk.withAlpha ((juce::uint8) 102));
    drawCentredLine (g, text, area);
}

void SketchLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (sketchPaper);
    g.fillRect (0, 0, width, height);
}

void SketchLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    drawTextEditorFrame (g, width, height, hasFocus (editor));
}

void SketchLookAndFeel::drawTextEditorFrame (juce::Graphics& g, int width, int height, bool focused)
{
    // Only the size enters the seed, so editors of equal size share one wobble, and gaining focus
    // thickens the line without changing the seed.
    drawSketchRect (g, { 2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f }, focused ? 1.8f : 1.2f,
                    0.8f, 17 * width + height);
}

void SketchLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (sketchPaper);
    drawSketchRect (g, { 2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f }, 1.3f, 0.8f, 31 * width + height);
}

juce::Font SketchLookAndFeel::getPopupMenuFont()
{
    return gochi (21.0f, 0.02f);
}

void SketchLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    const float w = (float) width, h = (float) height;
    const int s = componentSeed (box, 0);
    drawSketchRect (g, { 3.0f, 3.0f, w - 6.0f, h - 6.0f }, 1.3f, 0.85f, s);

    // The arrow is two strokes meeting at its tip. In a 120 x 24 box they run from (99, 9.5) to
    // (104, 15) to (109, 9.5).
    const float ax = w - 16.0f, my = h / 2.0f;
    drawSketchLine (g, { ax - 5.0f, my - 2.5f }, { ax, my + 3.0f }, 1.4f, 0.9f, s + 1, 1);
    drawSketchLine (g, { ax, my + 3.0f }, { ax + 5.0f, my - 2.5f }, 1.4f, 0.9f, s + 2, 1);
}

juce::Font SketchLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return gochi (juce::jmin (0.8f * (float) box.getHeight(), 21.0f), 0.02f);
}

void SketchLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends at width - 22, just left of the arrow, whose nominal left end is at width -
    // 21. Keep the two in step when moving either.
    label.setBounds (8, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font SketchLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only a slider's value box is restyled; other labels keep the font set on them.
    if (isSliderTextBox (label))
        return gochi (juce::jmin (0.95f * (float) label.getHeight(), 20.0f), 0.02f);
    return label.getFont();
}

void SketchLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    // A true result means the slider has already been drawn, so nothing may be added here.
    if (drawnAsV4Slider (*this, g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider))
        return;

    const float fx = (float) x, cy = (float) y + (float) height / 2.0f;
    const int s = componentSeed (slider, 0);

    // Hatches the track from its left end to the value. A position left of the track gives zero
    // width and so no hatching.
    fillSketchHatch (g, { juce::jmin (sliderPos, fx), cy - 6.0f, juce::jmax (sliderPos - fx, 0.0f), 12.0f }, 2.6f, 60.0f,
                     1.0f, 0.7f, s + 3);
    drawSketchRect (g, { fx, cy - 6.0f, (float) width, 12.0f }, 1.2f, 0.8f, s);

    const juce::Rectangle<float> thumb (sliderPos - 11.0f, cy - 11.0f, 22.0f, 22.0f);
    g.setColour (sketchPaper);
    // The paper disc hides the track and hatching beneath the thumb, so it has to follow both.
    g.fillEllipse (thumb);
    {
        // The right half shaded.
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path round;
        round.addEllipse (thumb);
        // The hatch area is a rectangle, so the clip keeps it inside the round thumb. The saved
        // state ends before the outline is drawn, which would otherwise be cut off at the circle.
        g.reduceClipRegion (round);
        fillSketchHatch (g, { thumb.getX() + 9.9f, thumb.getY(), 12.1f, 22.0f }, 2.4f, 50.0f, 0.9f, 0.6f, s + 7);
    }
    drawSketchEllipse (g, thumb, 1.5f, 0.9f, s + 9);
}

void SketchLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    const RotaryFrame f (x, y, width, height, 8.0f, sliderPos, startAngle, endAngle);
    const int s = componentSeed (slider, 0);

    drawSketchArc (g, f.cx, f.cy, f.radius, startAngle, endAngle, 0.9f, 0.45f, s);
    // The heavier value arc retraces the faint full-range arc from the same start up to the
    // current angle.
    drawSketchArc (g, f.cx, f.cy, f.radius, startAngle, f.angle, 3.0f, 0.85f, s + 1);

    // The knob's radius is 0.64 of the arc's: an arc radius of 50 gives k = 32 and a knob 64 px
    // across.
    const float k = 0.64f * f.radius;
    const juce::Rectangle<float> knob (f.cx - k, f.cy - k, 2.0f * k, 2.0f * k);
    // Horizontal strokes under the knob's lower half, moved 3 right and 4 down: its shadow.
    fillSketchHatch (g, { f.cx - k + 3.0f, f.cy + 4.0f, 2.0f * k, k }, 3.0f, 0.0f, 0.8f, 0.25f, s + 4);
    g.setColour (sketchPaper);
    // Covers the shadow strokes inside the knob, leaving only those that stick out past its edge.
    g.fillEllipse (knob);
    {
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path round;
        round.addEllipse (knob);
        g.reduceClipRegion (round);
        // Shades the lower right of the knob, from 0.1 k right of centre to its right edge and
        // from 0.5 k above centre to its bottom; the clip trims the corners.
        fillSketchHatch (g, { f.cx + 0.1f * k, f.cy - 0.5f * k, 0.9f * k, 1.5f * k }, 2.6f, 45.0f, 0.9f, 0.55f, s + 5);
    }
    drawSketchEllipse (g, knob, 1.6f, 0.95f, s + 6);

    // The pointer stays within the knob, running from 0.15 k to 0.85 k along the value angle: 4.8
    // to 27.2 px from the centre when k is 32.
    drawSketchLine (g, onCircle (f.cx, f.cy, 0.15f * k, f.angle), onCircle (f.cx, f.cy, 0.85f * k, f.angle), 2.2f, 1.0f,
                    s + 8, 2);
}

} // namespace torvelin
