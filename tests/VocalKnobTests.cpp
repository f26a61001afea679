/*
 * Checks where a vocal knob places its parts, which colours it paints and which text it shows.
 * stageKnob builds a knob of known value and size, paintAlone turns it into an image, and single
 * pixels are compared with palette colours. The sample points follow from the geometry test: an 80
 * x 116 knob has its dial centre at (40, 29) and an arc radius of 24, so a change of geometry
 * moves them too. The accent is set when the knob is built, so a theme switch has to come before
 * stageKnob.
 */
#include "editor/theme/ThemePalette.h"
#include "panels/VocalView.h"
#include "support/ImageProbe.h"
#include "support/PaintRig.h"
#include "support/ThemeChecks.h"

#include <gtest/gtest.h>

using torvelin::test::argbAt;
using torvelin::test::paintAlone;
using Knob = VocalView::Knob;

namespace
{
    // An ARCADE stage knob 80 x 116 over 0..1 at a value, in the main accent.
    std::unique_ptr<Knob> stageKnob (double value, int width = 80, int height = 116)
    {
        auto k = std::make_unique<Knob>();
        // An interval of 0 means no snapping, so values such as 0.1 and 0.4 reach the painting as
        // given.
        k->setRange (0.0, 1.0, 0.0);
        k->setValue (value, juce::dontSendNotification);
        k->accent = torvelin::currentPalette.accent;
        k->setBounds (0, 0, width, height);
        return k;
    }

    void expectRect (juce::Rectangle<float> r, float x, float y, float w, float h, const char* what)
    {
        EXPECT_NEAR (r.getX(), x, 1e-4) << what;
        EXPECT_NEAR (r.getY(), y, 1e-4) << what;
        EXPECT_NEAR (r.getWidth(), w, 1e-4) << what;
        EXPECT_NEAR (r.getHeight(), h, 1e-4) << what;
    }
}

TEST (VocalKnob, Geometry)
{
    // In these rows the radius is half the dial side less 3 and the stroke is 0.15 of that half: a
    // side of 54 gives 27 - 3 = 24 and 27 * 0.15 = 4.05. Output knobs put the text 9 to the right
    // of the dial and split the height at 52 %, so 120 gives 62.4 and 57.6.
    struct Case { float w, h; bool output; float dial[4], r, t, value[4], label[4]; };
    const Case cases[] = {
        { 80, 116, false, { 13, 2, 54, 54 }, 24, 4.05f, { 0, 58, 80, 17 }, { 0, 75, 80, 15 } },
        { 59, 116, false, { 3, 2, 53, 53 }, 23.5f, 3.975f, { 0, 57, 59, 17 }, { 0, 74, 59, 15 } },
        { 150, 120, true, { 3, 3, 114, 114 }, 54, 8.55f, { 126, 0, 24, 62.4f }, { 126, 62.4f, 24, 57.6f } },
        { 150, 46, true, { 3, 3, 40, 40 }, 17, 3, { 52, 0, 98, 23.92f }, { 52, 23.92f, 98, 22.08f } },
    };
    for (const auto& c : cases)
    {
        const auto g = Knob::geometryFor (c.w, c.h, c.output);
        expectRect (g.dial, c.dial[0], c.dial[1], c.dial[2], c.dial[3], "dial");
        EXPECT_NEAR (g.radius, c.r, 1e-4);
        EXPECT_NEAR (g.stroke, c.t, 1e-4);
        expectRect (g.value, c.value[0], c.value[1], c.value[2], c.value[3], "value");
        expectRect (g.label, c.label[0], c.label[1], c.label[2], c.label[3], "label");
    }
}

TEST (VocalKnob, ArcTrackAndBody)
{
    const auto& pal = torvelin::currentPalette;
    const auto track = pal.outline.brighter (0.15f).getARGB();

    const auto full = paintAlone (*stageKnob (1.0));
    // The top of the arc is at 29 - 24 = 5. The value runs clockwise from the lower left and
    // passes this point halfway, so 1.0 covers it while 0.4 below still shows the track.
    EXPECT_EQ (argbAt (full, 40, 5), 0xffe3264fu);
    EXPECT_EQ (argbAt (full, 40, 29), 0xff151517u);
    EXPECT_EQ (argbAt (full, 40, 29), pal.background.brighter (0.06f).getARGB());
    EXPECT_EQ (argbAt (full, 40, 1), 0u) << "no glow outside VECTOR";

    EXPECT_EQ (argbAt (paintAlone (*stageKnob (0.4)), 40, 5), track);
    EXPECT_EQ (argbAt (paintAlone (*stageKnob (0.0)), 40, 5), track);
    // At the minimum the lower left end is the track, with no value arc over it.
    const auto atMin = paintAlone (*stageKnob (0.0));
    const auto atSome = paintAlone (*stageKnob (0.1));
    // The arc starts 45 degrees below the horizontal on the left: 24 * 0.7071 is about 17, which
    // gives pixel (23, 46).
    const int ex = juce::roundToInt (40 - 24 * 0.7071), ey = juce::roundToInt (29 + 24 * 0.7071);
    EXPECT_EQ (argbAt (atMin, ex, ey), track);
    EXPECT_EQ (argbAt (atSome, ex, ey), 0xffe3264fu);
}

TEST (VocalKnob, DisabledAndVectorLooks)
{
    auto k = stageKnob (1.0);
    k->valueFormatter = [] (double) { return juce::String ("1/8"); };
    EXPECT_EQ (k->shownText(), "1/8");
    k->setEnabled (false);
    // The dash replaces the text even though a formatter is set.
    EXPECT_EQ (k->shownText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")));
    const auto disabled = paintAlone (*k);
    // The arc at 0.3 alpha over the track.
    const auto& pal = torvelin::currentPalette;
    const auto dimArc = pal.outline.brighter (0.15f).overlaidWith (pal.accent.withAlpha (0.3f)).getARGB();
    torvelin::test::expectNear (disabled.getPixelAt (40, 5), dimArc, 2, "disabled arc");

    // The pointer of a disabled knob in half-transparent dim text (a value in the middle points up).
    auto mid = stageKnob (0.5);
    mid->setEnabled (false);
    // Nine pixels above the centre lies on the upright pointer, well inside the arc at radius 24.
    const auto pointer = paintAlone (*mid).getPixelAt (40, 29 - 9);
    torvelin::test::expectNear (pointer, torvelin::currentPalette.background.brighter (0.06f)
                                             .overlaidWith (torvelin::currentPalette.dimText.withAlpha ((juce::uint8) 128)).getARGB(), 2, "pointer");

    torvelin::test::ThemeScope vector (torvelin::themeVector);
    auto glowing = stageKnob (1.0);
    // Row 1 is 28 above the centre, beyond the stroke's outer edge at about 26, so what is painted
    // here is glow and not arc.
    const auto glow = paintAlone (*glowing).getPixelAt (40, 1);
    EXPECT_NEAR (glow.getAlpha(), 64, 2);
    torvelin::test::expectNear (glow.withAlpha ((juce::uint8) 255), torvelin::currentPalette.accent.getARGB(), 4, "glow");
}

TEST (VocalKnob, WithoutAFormatterTwoDecimals)
{
    EXPECT_EQ (stageKnob (0.3)->shownText(), "0.30");
}

TEST (VocalKnob, OutputKnobTextStaysInTheMainColourWhenDisabled)
{
    auto k = stageKnob (1.0, 150, 46);
    k->outputStyle = true;
    k->setEnabled (false);
    const auto image = paintAlone (*k);
    const auto text = torvelin::currentPalette.text.getARGB();
    bool found = false;
    // The scan covers the value box of a 150 x 46 output knob, which starts at x = 52 and is 23.92
    // high. One exact match is enough, since antialiased edge pixels are blends.
    for (int y = 0; y < 24 && ! found; ++y)
        for (int x = 52; x < 150 && ! found; ++x)
            found = argbAt (image, x, y) == text;
    EXPECT_TRUE (found) << "the dash in the main text colour";
    // The dial: the arc at 0.3 alpha over the track at the top of a 40 x 40 dial.
    const auto& pal = torvelin::currentPalette;
    torvelin::test::expectNear (image.getPixelAt (23, 6), pal.outline.brighter (0.15f).overlaidWith (pal.accent.withAlpha (0.3f)).getARGB(), 2,
                                "disabled arc");
}
