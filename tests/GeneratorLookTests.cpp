// The loop generator page's look-and-feel, painted headlessly.
#include "support/ImageProbe.h"
#include "support/PaintRig.h"

#include "editor/theme/ThemePalette.h"
#include "video/generator/GeneratorLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using torvelin::GeneratorLookAndFeel;
using torvelin::currentPalette;

namespace
{
    // The members are built in this order and destroyed in reverse, so JUCE's GUI is up before the
    // look-and-feel exists and shut down only after it is gone.
    struct Look : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI juceUp;
        GeneratorLookAndFeel look;
    };
}

TEST_F (Look, AComboBoxWithoutFocusIsAPillOutlinedInTheOutlineColourWithADimArrow)
{
    juce::ComboBox box;
    box.setSize (120, 26);
    // The box never gets keyboard focus because it sits in no window, so this draws the unfocused
    // state. It is 120 wide, so the arrow probed at x = 106 lies near the right end.
    const auto plain = torvelin::test::drawn (120, 26, [&] (juce::Graphics& g) { look.drawComboBox (g, 120, 26, false, 0, 0, 120, 26, box); });
    // The top edge of the pill, in the middle: the outline colour over the background fill.
    EXPECT_TRUE (torvelin::test::near (plain.getPixelAt (60, 1), currentPalette.outline.interpolatedWith (currentPalette.background, 0.2f), 90));
    // The arrow in dim text.
    EXPECT_TRUE (torvelin::test::near (plain.getPixelAt (106, 12), currentPalette.dimText, 40));
    EXPECT_TRUE (torvelin::test::near (plain.getPixelAt (30, 13), currentPalette.background, 2));
}

TEST_F (Look, DisabledTextAndBodyFadeAndGlowDrawsFourHalos)
{
    juce::TextButton button ("GO");
    button.setSize (100, 40);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff336699u));
    const auto body = juce::Colour (0xff336699u);

    // The button is captured by reference, so each call paints whatever enablement and properties
    // it has at that moment; the order of the setEnabled calls below matters.
    auto paint = [&] (bool hover, bool down) {
        return torvelin::test::drawn (100, 40, [&] (juce::Graphics& g) { look.drawButtonBackground (g, button, body, hover, down); });
    };

    const auto on = paint (false, false);
    EXPECT_EQ (on.getPixelAt (50, 20).getARGB(), 0xff336699u);

    button.setEnabled (false);
    const auto off = paint (false, false);
    // 255 * 0.4 = 102. The canvas starts transparent, so the body's own alpha can be read straight
    // from the pixel.
    EXPECT_EQ (off.getPixelAt (50, 20).getAlpha(), (juce::uint8) std::lround (255 * 0.4));
    button.setEnabled (true);

    // Hovered and pressed bodies: 255 - (255 - c) / (1 + k).
    EXPECT_EQ (paint (true, false).getPixelAt (50, 20).getARGB(), GeneratorLookAndFeel::shade (body, 0.08f).getARGB());
    EXPECT_EQ (paint (false, true).getPixelAt (50, 20).getARGB(), GeneratorLookAndFeel::shade (body, -0.15f).getARGB());
    // Black shows the formula most plainly: 255 - 255 / 1.08 = 18.9, so red becomes 19.
    EXPECT_EQ (GeneratorLookAndFeel::shade (juce::Colour (0xff000000u), 0.08f).getRed(), (juce::uint8) std::lround (255.0 - 255.0 / 1.08));

    // Glow: halos at alpha 18 outside the body, four deep.
    button.getProperties().set ("glow", true);
    // The canvas leaves 20 px on every side of the 100 x 40 body, which then covers y 20 to 59, so
    // halos drawn outside the button's bounds are not cut off.
    const auto glowing = torvelin::test::drawn (140, 80, [&] (juce::Graphics& g) {
        g.setOrigin (20, 20);
        look.drawButtonBackground (g, button, body, false, false);
    });
    // Just above the body all four halos overlap: 1 - (1 - 18/255)^4 of cover.
    EXPECT_NEAR (glowing.getPixelAt (70, 19).getAlpha(), 255.0 * (1.0 - std::pow (1.0 - 18.0 / 255.0, 4.0)), 4.0);
    // Fewer halos overlap further out: y = 19 has all four, about alpha 65, y = 12 has one, and y
    // = 15 lies between them.
    EXPECT_GT (glowing.getPixelAt (70, 15).getAlpha(), glowing.getPixelAt (70, 12).getAlpha());
    EXPECT_NEAR (glowing.getPixelAt (70, 12).getAlpha(), 18, 2); // only the outermost halo reaches 8 px out
    EXPECT_EQ (glowing.getPixelAt (70, 5).getAlpha(), 0);

    // Disabled text at alpha x 0.45.
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setButtonText ("WWWWWWWW");
    // Takes the strongest alpha in the picture, since glyph edges are antialiased and say little.
    // The wide letters give at least one fully covered pixel, hence 255 when enabled and about 115
    // when disabled.
    auto textAlpha = [&] {
        const auto image = torvelin::test::drawn (100, 40, [&] (juce::Graphics& g) { look.drawButtonText (g, button, false, false); });
        int best = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x)
                best = std::max (best, (int) image.getPixelAt (x, y).getAlpha());
        return best;
    };
    EXPECT_EQ (textAlpha(), 255);
    button.setEnabled (false);
    EXPECT_NEAR (textAlpha(), 255 * 0.45, 2);
}
