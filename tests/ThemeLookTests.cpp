// The VECTOR, DAW, RETRO and SKETCH look-and-feels, each control drawn alone into an image, and the
// editor drawn whole in their themes.
#include "support/EditorRig.h"
#include "support/ImageProbe.h"

#include "editor/theme/DawLookAndFeel.h"
#include "editor/theme/RetroLookAndFeel.h"
#include "editor/theme/SketchKit.h"
#include "editor/theme/SketchLookAndFeel.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemeLookAndFeels.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/VectorLookAndFeel.h"
#include "platform/JuceCompat.h"

#include <gtest/gtest.h>

using namespace torvelin;
using namespace torvelin::test;

namespace
{
    // Sets a theme with the look-and-feel's colours, puts ARCADE back afterwards.
    struct ThemedLook
    {
        // The theme is global: the tests later switch it with a bare setTheme and read
        // currentPalette, so two of these must not be alive with different themes. The
        // look-and-feel is borrowed and must be declared first.
        ThemedLook (int theme, juce::LookAndFeel_V4& lf)
        {
            // The colours are applied after the theme is set, because applyThemeColours is told
            // the look-and-feel but not the theme.
            setTheme (theme);
            applyThemeColours (lf, PopupStyle::paperAware);
        }
        // This also runs when a failed ASSERT leaves the test early, and after a test has switched
        // to a second theme itself. The colours already put into the look-and-feel stay as they
        // are.
        ~ThemedLook() { setTheme (themeArcade); }
    };

    // Written as a brace list in the tests: {} is at rest, { true, false } is hovered, { true,
    // true } is pressed. The toggle and enabled states are not here, since the look-and-feel reads
    // those from the button.
    struct ButtonState
    {
        bool highlighted = false, down = false;
    };

    // The image has exactly the button's size, so whatever is drawn past the button's bounds is
    // cut off.
    juce::Image buttonBackground (juce::LookAndFeel& lf, juce::TextButton& b, ButtonState s)
    {
        return drawn (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) {
            // Red is the background colour handed in. The DAW and RETRO tests expect faces of
            // other colours, so a look that painted this argument would fail them.
            lf.drawButtonBackground (g, b, juce::Colours::red, s.highlighted, s.down);
        });
    }

    // Draws the text without its background, so the alpha of a pixel comes from the text and its
    // glow, shadow or halo alone.
    juce::Image buttonText (juce::LookAndFeel& lf, juce::TextButton& b, ButtonState s = {})
    {
        return drawn (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) { lf.drawButtonText (g, b, s.highlighted, s.down); });
    }

    // pos is the thumb's place in pixels and not a value. The track runs from 10 to the width less
    // 10, so on a 200-wide slider 10 is the minimum, 100 the middle and 190 the maximum. The area
    // passed is the component's full height, so the track's middle is at half of it even when a
    // text box takes up the bottom.
    juce::Image linearSlider (juce::LookAndFeel& lf, juce::Slider& s, float pos, juce::Slider::SliderStyle style = juce::Slider::LinearHorizontal)
    {
        return drawn (s.getWidth(), s.getHeight(), [&] (juce::Graphics& g) {
            lf.drawLinearSlider (g, 10, 0, s.getWidth() - 20, s.getHeight(), pos, 10.0f, (float) s.getWidth() - 10.0f, style, s);
        });
    }

    // The outline goes on after the fill, which would otherwise cover it. An editor made for a
    // test has no keyboard focus, so this gives the unfocused form.
    juce::Image textEditorBox (juce::LookAndFeel& lf, juce::TextEditor& e)
    {
        return drawn (e.getWidth(), e.getHeight(), [&] (juce::Graphics& g) {
            lf.fillTextEditorBackground (g, e.getWidth(), e.getHeight(), e);
            lf.drawTextEditorOutline (g, e.getWidth(), e.getHeight(), e);
        });
    }

    // The strongest alpha among pixels of one colour (premultiplied storage rounds the channels).
    int strongest (const juce::Image& image, juce::Colour colour)
    {
        // 0 means that no pixel matched, and the tests use it to say that a colour is absent.
        // Pixels of that colour with an alpha under 60 count as absent too.
        int best = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Below an alpha of 60 the stored channels are too coarse to tell the colour. At
                // 60 one stored step is 255 / 60 = 4.25 levels, so rounding errs by about 2,
                // within the tolerance of 4; at 30 the step would be 8.5 and the error could pass
                // it.
                if (c.getAlpha() >= 60 && near (c.withAlpha ((juce::uint8) 255), colour.withAlpha ((juce::uint8) 255), 4))
                    best = std::max (best, (int) c.getAlpha());
            }
        return best;
    }

    // The mean x of the ink in an image.
    float inkCentreX (const juce::Image& image)
    {
        double sum = 0.0, weight = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const float a = image.getPixelAt (x, y).getFloatAlpha();
                // The half pixel makes this the pixel's centre, so ink spread evenly over a width
                // of 64 has its mean at 32 and not at 31.5.
                sum += a * ((float) x + 0.5f);
                weight += a;
            }
        // An empty image gives -1, a place no ink can have, instead of a division by zero.
        return weight > 0.0 ? (float) (sum / weight) : -1.0f;
    }

    // A vertical slider is drawn by juce::LookAndFeel_V4: the same pixels as a plain one with the
    // same colours.
    void expectVerticalSliderIsV4 (juce::LookAndFeel_V4& lf, juce::Slider& slider)
    {
        // The colour scheme is set on a fresh look-and-feel, so a difference in the pixels can
        // only come from the drawing code or from colours that the theme's look sets apart from
        // the scheme.
        juce::LookAndFeel_V4 plainLook;
        plainLook.setColourScheme (themeColourScheme());
        const auto vertical = linearSlider (lf, slider, 20.0f, juce::Slider::LinearVertical);
        // The slider looks up its colours through its own look-and-feel, so it has to use the
        // plain one while that one draws.
        slider.setLookAndFeel (&plainLook);
        EXPECT_TRUE (samePixels (vertical, linearSlider (plainLook, slider, 20.0f, juce::Slider::LinearVertical)));
        // plainLook dies at the end of this function while the slider lives on, so the slider must
        // be given its old look back. The check above is an EXPECT, which lets a failure still
        // reach this line.
        slider.setLookAndFeel (&lf);
    }

    // A text editor, combo box or slider made for one test, with its look-and-feel.
    template <typename C>
    struct Control : C
    {
        // The look is set before the size, so that a layout made on resizing already goes through
        // it. The C:: is needed because the base class depends on the template parameter.
        Control (juce::LookAndFeel& lf, int w, int h)
        {
            C::setLookAndFeel (&lf);
            C::setSize (w, h);
        }
        // Lets go of the look-and-feel while the control is still whole. The tests declare the
        // look before the control, so it is still alive here.
        ~Control() override { C::setLookAndFeel (nullptr); }
    };
}

//==============================================================================
TEST (VectorLook, ButtonFramesByState)
{
    VectorLookAndFeel lf;
    const ThemedLook theme (themeVector, lf);
    juce::TextButton b ("B");
    b.setSize (120, 40);

    // The alpha in the middle of the face: frame fill 18 or 51, hover fill 15 over it.
    struct Case { bool on, highlighted, down; int alpha; };
    // The hover fill shows through what the frame fill leaves open: 15 * (255 - 18) / 255 is 13.9,
    // cut to 13 by the integer division, and the + 1 makes up for it, giving 32. For a button that
    // is on, 51 + 12 is already exact, and the + 1 stays within the tolerance. A pressed button
    // gets no hover fill, hence the plain 51.
    const Case cases[] = {
        { false, false, false, 18 }, { false, true, false, 18 + 15 * 237 / 255 + 1 }, { false, true, true, 51 },
        { true, false, false, 51 }, { true, true, false, 51 + 15 * 204 / 255 + 1 }, { true, true, true, 51 },
    };
    for (const auto& c : cases)
    {
        // The same button goes through all the cases, so its toggle state is set anew each time.
        b.setToggleState (c.on, juce::dontSendNotification);
        const auto image = buttonBackground (lf, b, { c.highlighted, c.down });
        EXPECT_NEAR (image.getPixelAt (60, 20).getAlpha(), c.alpha, 1) << c.on << c.highlighted << c.down;
        // Row 1 lies wholly in the outline: strong (217, from 0.75 to 2.75) or faint (76, 1 to 2.5).
        if (! c.highlighted)
        {
            const int outline = c.on || c.down ? 217 : 76;
            // The outline lies over the fill: off gives 76 + 18 * 179 / 255 = 88, on gives 217 +
            // 51 * 38 / 255 = 224. Hovered cases are left out because the hover fill would add to
            // the sum.
            EXPECT_NEAR (image.getPixelAt (60, 1).getAlpha(), outline + c.alpha * (255 - outline) / 255, 2) << c.on << c.down;
        }
        // The frame starts 1 px in: only the strong outline's outer quarter pixel reaches column 0.
        EXPECT_NEAR (image.getPixelAt (0, 20).getAlpha(), c.on || c.down ? 217 / 4 : 0, 2);
    }
}

TEST (VectorLook, DisabledButtonDimsItsTextButNotItsGlow)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    VectorLookAndFeel lf;
    const ThemedLook theme (themeVector, lf);
    juce::TextButton b ("MMM");
    b.setSize (120, 40);
    // With opaque white text, a pixel wholly inside a letter must be pure white whatever glow lies
    // beneath it.
    b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    // The two images differ in nothing but the enabled flag, so they can be compared pixel by
    // pixel.
    const auto enabled = buttonText (lf, b);
    b.setEnabled (false);
    const auto disabled = buttonText (lf, b);

    // Where the text itself is: its own font and area, no glow.
    const auto text = drawn (120, 40, [&] (juce::Graphics& g) {
        // This mask sorts the pixels below, so its font and area have to match those of the
        // look-and-feel: 4 px in on the left and right, which leaves 112 of 120.
        g.setFont (lf.getTextButtonFont (b, 40));
        g.setColour (juce::Colours::white);
        g.drawText ("MMM", juce::Rectangle<float> (4.0f, 0.0f, 112.0f, 40.0f), juce::Justification::centred, false);
    });
    int glowOnly = 0, covered = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
        {
            // 0 is outside the letters and 255 wholly inside them. Values between are smoothed
            // edges, where text and glow mix, and are not checked.
            const int coverage = text.getPixelAt (x, y).getAlpha();
            if (coverage == 0 && enabled.getPixelAt (x, y).getAlpha() > 0)
            {
                // The glow keeps its alpha.
                ++glowOnly;
                EXPECT_EQ (argbAt (disabled, x, y), argbAt (enabled, x, y)) << x << "," << y;
            }
            else if (coverage == 255)
            {
                ++covered;
                EXPECT_EQ (argbAt (enabled, x, y), 0xffffffffu) << x << "," << y;
                // Dimmed text lets what is under it through, so the pixel can no longer be opaque.
                EXPECT_LT (disabled.getPixelAt (x, y).getAlpha(), 255) << x << "," << y;
            }
        }
    // Without these two counts the loop would pass on an empty mask or a missing glow, having
    // compared nothing.
    EXPECT_GT (glowOnly, 20);
    EXPECT_GT (covered, 3);

    // On: accent2 text with the stronger glow.
    b.setEnabled (true);
    // The button has to be enabled again first: dimmed text could not reach the alpha of 255
    // expected below. Its own white text colour is still set, so this also shows that a button
    // that is on takes accent2 instead.
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (strongest (buttonText (lf, b), currentPalette.accent2), 255);
}

TEST (VectorLook, TextEditorLabelAndSliders)
{
    VectorLookAndFeel lf;
    const ThemedLook theme (themeVector, lf);

    // Without focus: the faint fill and the thin outline only.
    Control<juce::TextEditor> editor (lf, 100, 30);
    const auto box = textEditorBox (lf, editor);
    EXPECT_EQ (box.getPixelAt (50, 15).getAlpha(), 18);
    // The thin outline over the fill: 76 + 18 * 179 / 255 = 88.
    EXPECT_NEAR (box.getPixelAt (50, 1).getAlpha(), 76 + 18 * 179 / 255, 2);
    EXPECT_EQ (box.getPixelAt (50, 3).getAlpha(), 18);

    // A label with a transparent outline outside a slider: no frame, and its background is never filled.
    juce::Label label;
    label.setSize (80, 20);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::red);
    const auto plain = drawn (80, 20, [&] (juce::Graphics& g) { lf.drawLabel (g, label); });
    // The label has no text, so ink here could only be a frame or the red background.
    EXPECT_EQ (inkedPixels (plain), 0);
    label.setColour (juce::Label::outlineColourId, juce::Colours::white);
    const auto framed = drawn (80, 20, [&] (juce::Graphics& g) { lf.drawLabel (g, label); });
    // 18 is the frame's faint fill. A filled red background would give 255.
    EXPECT_EQ (framed.getPixelAt (40, 10).getAlpha(), 18);

    // A slider's text box is framed whatever its outline colour.
    Control<juce::Slider> slider (lf, 200, 60);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
    // The slider's text box is an internal child with no accessor used here, so it is found by its
    // type among the children.
    juce::Label* textBox = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            textBox = l;
    // An ASSERT, because the pointer is used on the next line.
    ASSERT_NE (textBox, nullptr);
    // The same transparent outline that leaves a lone label without a frame, so the frame below
    // can only come from the label being in a slider.
    textBox->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    const auto sliderBox = drawn (textBox->getWidth(), textBox->getHeight(), [&] (juce::Graphics& g) { lf.drawLabel (g, *textBox); });
    // Column 3 is just inside the outline and left of the value's text, so the fill shows by
    // itself.
    EXPECT_EQ (sliderBox.getPixelAt (3, textBox->getHeight() / 2).getAlpha(), 18);

    // At the minimum only the thumb and its halo show on the faint track.
    const auto atMinimum = linearSlider (lf, slider, 10.0f);
    // The thumb is at x 10, so x 100 shows the bare track at alpha 38. Once the thumb is at 150,
    // the same pixel is opaque accent.
    EXPECT_EQ (atMinimum.getPixelAt (100, 30).getAlpha(), 38);
    EXPECT_EQ (argbAt (atMinimum, 10, 30), currentPalette.accent2.getARGB());
    const auto atMiddle = linearSlider (lf, slider, 150.0f);
    EXPECT_EQ (argbAt (atMiddle, 100, 30), currentPalette.accent.getARGB());
    EXPECT_EQ (atMiddle.getPixelAt (100, 26).getAlpha(), 64); // the glow above the value bar
    EXPECT_EQ (argbAt (atMiddle, 150, 30), currentPalette.accent2.getARGB());

    // A vertical slider is juce::LookAndFeel_V4's.
    expectVerticalSliderIsV4 (lf, slider);

    // The rotary's value arc ends in the accent2 dot at the value's angle.
    const auto rotary = drawn (100, 100, [&] (juce::Graphics& g) { lf.drawRotarySlider (g, 0, 0, 100, 100, 0.5f, -2.4f, 2.4f, slider); });
    // A position of 0.5 between -2.4 and 2.4 is the angle 0, which JUCE puts at twelve o'clock, so
    // the dot is straight above the centre at x 50.
    EXPECT_EQ (argbAt (rotary, 50, 8), currentPalette.accent2.getARGB());
}

TEST (VectorLook, PopupAndComboBox)
{
    VectorLookAndFeel lf;
    const ThemedLook theme (themeVector, lf);
    const auto popup = drawn (120, 80, [&] (juce::Graphics& g) { lf.drawPopupMenuBackground (g, 120, 80); });
    // The popup is opaque: the background with accent over it at alpha 15. Column 0 has the
    // outline on top of that, accent once more at alpha 89.
    EXPECT_TRUE (near (popup.getPixelAt (60, 40), over (currentPalette.background, currentPalette.accent, 15), 2));
    EXPECT_TRUE (near (popup.getPixelAt (0, 40), over (over (currentPalette.background, currentPalette.accent, 15), currentPalette.accent, 89), 2));

    Control<juce::ComboBox> box (lf, 128, 24);
    for (const bool down : { false, true })
    {
        const auto image = drawn (128, 24, [&] (juce::Graphics& g) { lf.drawComboBox (g, 128, 24, down, 0, 0, 128, 24, box); });
        // The pixel (60, 12) is far left of the chevron and shows the fill alone, which is
        // stronger while the box is pressed.
        EXPECT_EQ (image.getPixelAt (60, 12).getAlpha(), down ? 51 : 18);
        // The chevron's point at (w - 18, h / 2 + 2.5).
        EXPECT_GT (image.getPixelAt (110, 14).getAlpha(), 150);
    }
    juce::Label text;
    lf.positionComboBoxText (box, text);
    // The text ends at x 106, short of the chevron's point at 110, and leaves 1 px free above and
    // below.
    EXPECT_EQ (text.getBounds(), juce::Rectangle<int> (8, 1, 98, 22));
}

//==============================================================================
TEST (DawLook, TabsHaveNoLedAndLedButtonsDo)
{
    DawLookAndFeel lf;
    const ThemedLook theme (themeSlate, lf);
    juce::TextButton b ("X");

    // Body (2, 2, w - 4, 26) in a 30-high button: the LED at (9, 12, 6, 6).
    struct Case { int width; int radioGroup; bool tabProperty; bool led; };
    // 63 and 64 are the two sides of the width limit. The next two cases are wide enough for an
    // LED but lose it, one for its radio group and one for its "tab" property.
    for (const auto& c : { Case { 63, 0, false, false }, Case { 64, 0, false, true }, Case { 64, 7, false, false },
                           Case { 64, 0, true, false }, Case { 200, 0, false, true } })
    {
        b.setSize (c.width, 30);
        b.setRadioGroupId (c.radioGroup);
        // The button is reused, so the property left by the fourth case would turn the fifth into
        // a tab.
        b.getProperties().remove ("tab");
        if (c.tabProperty)
            b.getProperties().set ("tab", true);
        EXPECT_EQ (DawLookAndFeel::isTab (b), ! c.led) << c.width;
        const auto image = buttonBackground (lf, b, {});
        // (12, 15) is the centre of the LED: 9 + 3 and 12 + 3. The button is off, so the LED there
        // has its dark colour.
        EXPECT_EQ (argbAt (image, 12, 15) == 0xff2a3034u, c.led) << c.width << " " << c.radioGroup << " " << c.tabProperty;
    }

    // Heights over 28 keep the body at 26 and centre it.
    b.setRadioGroupId (0);
    b.getProperties().remove ("tab");
    b.setSize (100, 50);
    const auto tall = buttonBackground (lf, b, {});
    // The body is at (50 - 26) / 2 = 12 and ends at 38, so row 10 is above it, row 13 in it and
    // row 38 the first one below.
    EXPECT_EQ (tall.getPixelAt (50, 10).getAlpha(), 0);
    EXPECT_EQ (tall.getPixelAt (50, 13).getAlpha(), 255);
    EXPECT_EQ (tall.getPixelAt (50, 38).getAlpha(), 0);

    // SESSION: a flat face, no LED.
    setTheme (themeSession);
    // In SLATE this width would bring an LED. Only the theme was changed, without applying the
    // colours again, so the look-and-feel has to follow the theme when it draws.
    b.setSize (100, 30);
    EXPECT_EQ (argbAt (buttonBackground (lf, b, {}), 12, 15), 0xffd2d2d2u);
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (argbAt (buttonBackground (lf, b, {}), 12, 15), currentPalette.accent3.getARGB());
}

TEST (DawLook, LedButtonTextMovesRightOfTheLed)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    DawLookAndFeel lf;
    const ThemedLook theme (themeSlate, lf);
    juce::TextButton tab ("MM"), led ("MM");
    tab.setSize (63, 30);
    led.setSize (64, 30);
    // 63 px wide makes a tab, and its text is centred on the whole button.
    EXPECT_NEAR (inkCentreX (buttonText (lf, tab)), 31.5f, 1.0f);
    // One pixel more makes an LED button, whose text is centred in the 44 px from x 16 to 60, so
    // its middle is at 38.
    EXPECT_NEAR (inkCentreX (buttonText (lf, led)), 16.0f + 44.0f / 2.0f, 1.0f);
}

TEST (DawLook, LongTextsShrinkToNoLessThanSixtyFivePercent)
{
    DawLookAndFeel lf;
    const ThemedLook theme (themeSlate, lf);
    juce::TextButton b;
    b.setSize (100, 30);

    b.setButtonText ("OK");
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 30).getHeight(), 12.0f);
    // A lower button gets a smaller font even when the text fits.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 20).getHeight(), 9.6f);

    b.setButtonText ("A VERY LONG TEXT FOR A BUTTON THIS NARROW");
    // The floor is 7.8. A text still too wide at that height is not shrunk further.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 30).getHeight(), 0.65f * 12.0f);
    EXPECT_TRUE (lf.getTextButtonFont (b, 30).isBold());

    // Just too wide: shrunk by exactly the overflow.
    b.setButtonText ("RANDOMIZE IT");
    // Measured at the full height of 12, as the shrinking is a ratio of this width.
    const float width = compat::stringWidth (compat::font (12.0f, juce::Font::bold), b.getButtonText());
    // The text gets about 80 percent of the width it needs, which is above the floor of 65
    // percent, so the floor does not hide the ratio. The 26 px are the part of the button the text
    // cannot use.
    b.setSize (juce::roundToInt (width * 0.8f) + 26, 30);
    // Taken from the real width, since the button was rounded to whole pixels and the ratio is no
    // longer exactly 0.8.
    const float avail = (float) b.getWidth() - 26.0f;
    EXPECT_NEAR (lf.getTextButtonFont (b, 30).getHeight(), avail / width * 12.0f, 1.0e-3);

    setTheme (themeSession);
    b.setButtonText ("A VERY LONG TEXT FOR A BUTTON THIS NARROW");
    // SESSION starts from 11.5 instead of 12, and the same floor gives 7.475.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 30).getHeight(), 0.65f * 11.5f);
}

TEST (DawLook, PopupsComboBoxesAndSliderTextBoxes)
{
    DawLookAndFeel lf;
    const ThemedLook theme (themeSlate, lf);
    struct Case { int theme; juce::uint32 fill, edge; };
    for (const auto& c : { Case { themeSlate, 0xff353d42, 0xff15191b }, Case { themeSession, 0xffd6d6d6, 0xff6a6a6a } })
    {
        setTheme (c.theme);
        const auto popup = drawn (120, 80, [&] (juce::Graphics& g) { lf.drawPopupMenuBackground (g, 120, 80); });
        // The middle shows the fill, column 0 and the last row, 79, the 1-px edge.
        EXPECT_EQ (argbAt (popup, 60, 40), c.fill);
        EXPECT_EQ (argbAt (popup, 0, 40), c.edge);
        EXPECT_EQ (argbAt (popup, 60, 79), c.edge);
    }

    Control<juce::Slider> slider (lf, 200, 60);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
    slider.setValue (slider.getMinimum());
    juce::Label* textBox = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            textBox = l;
    ASSERT_NE (textBox, nullptr);
    // With no text left, ink in the label can only be a panel.
    textBox->setText ("", juce::dontSendNotification);

    // SESSION: the text only, no panel. SLATE: a sunken panel.
    setTheme (themeSession);
    EXPECT_EQ (inkedPixels (drawn (70, 18, [&] (juce::Graphics& g) { lf.drawLabel (g, *textBox); })), 0);
    setTheme (themeSlate);
    const auto panel = drawn (70, 18, [&] (juce::Graphics& g) { lf.drawLabel (g, *textBox); });
    EXPECT_EQ (argbAt (panel, 35, 9), currentPalette.inset.getARGB());
    // The panel is narrower than the label, so column 5 stays clear.
    EXPECT_EQ (panel.getPixelAt (5, 9).getAlpha(), 0);

    // Other labels: juce::LookAndFeel_V4's drawing.
    juce::Label other;
    other.setSize (60, 20);
    other.setColour (juce::Label::backgroundColourId, juce::Colours::red);
    // The red background is filled here, unlike a label drawn by the VECTOR look.
    EXPECT_EQ (argbAt (drawn (60, 20, [&] (juce::Graphics& g) { lf.drawLabel (g, other); }), 30, 10), 0xffff0000u);

    // The SLATE fader cap at the minimum: the value line has no width.
    const auto fader = linearSlider (lf, slider, 10.0f);
    EXPECT_EQ (argbAt (fader, 100, 30), currentPalette.inset.getARGB());
    EXPECT_EQ (argbAt (fader, 30, 30), currentPalette.inset.getARGB());
    // The cap's body: a gradient from ffb3bcc2 at its top (y 20) to ff5d676e at its bottom (y 40).
    EXPECT_TRUE (near (fader.getPixelAt (10, 25), juce::Colour (0xffb3bcc2).interpolatedWith (juce::Colour (0xff5d676e), 5.5f / 20.0f), 2));
    const auto moved = linearSlider (lf, slider, 150.0f);
    // Left of the cap the value line lies over the track: accent at alpha 217, so a little of the
    // inset colour still shows through.
    EXPECT_TRUE (near (moved.getPixelAt (100, 30), over (currentPalette.inset, currentPalette.accent, 217), 2));

    expectVerticalSliderIsV4 (lf, slider);

    // SESSION: a grey track, the accent value and a black pointer under the value.
    setTheme (themeSession);
    const auto session = linearSlider (lf, slider, 150.0f);
    // With the thumb at 150, x 100 is on the value side and x 170 on the bare track. Row 37 is
    // below the track, where the pointer is.
    EXPECT_EQ (argbAt (session, 100, 30), currentPalette.accent.getARGB());
    EXPECT_EQ (argbAt (session, 170, 30), 0xff7a7a7au);
    EXPECT_EQ (argbAt (session, 150, 37), 0xff111111u);
}

//==============================================================================
TEST (RetroLook, PressedButtonsDropTwoPixelsAndLoseTheirShadow)
{
    RetroLookAndFeel lf;
    const ThemedLook theme (themeRetro, lf);
    juce::TextButton b ("B");
    b.setSize (120, 44);

    // Drawn into images taller than the button, so that a shadow under the pressed face would show.
    auto face = [&] (bool pressed) {
        // This does not use buttonBackground, whose image would end at the button's height of 44
        // and cut off the rows checked below.
        return drawn (120, 50, [&] (juce::Graphics& g) { lf.drawButtonBackground (g, b, juce::Colours::red, false, pressed); });
    };
    const auto up = face (false);
    const auto down = face (true);
    // The face (1.5, 1.5, 117, 38.5) and its outline move down by 2 px.
    for (int y = 3; y < 36; ++y)
        for (const int x : { 3, 10, 60, 110, 116 })
            ASSERT_EQ (argbAt (down, x, y + 2), argbAt (up, x, y)) << x << "," << y;
    // The 3-px shadow under the released face (to y 43), none under the pressed one (whose outline
    // ends at y 43; a shadow would reach 45).
    EXPECT_EQ (argbAt (up, 60, 41), 0xff000000u);
    // The face ends at y 40, its outline 1 px lower and the shadow 2 px below that, so rows 41 and
    // 42 are shadow and row 43 is clear.
    EXPECT_EQ (argbAt (up, 60, 42), 0xff000000u);
    EXPECT_EQ (up.getPixelAt (60, 43).getAlpha(), 0);
    // The same row is black for another reason here: it is the bottom outline, moved down by 2 px.
    EXPECT_EQ (argbAt (down, 60, 42), 0xff000000u);
    EXPECT_EQ (down.getPixelAt (60, 43).getAlpha(), 0);
    EXPECT_EQ (down.getPixelAt (60, 44).getAlpha(), 0);
    // Row 1 is the top outline of the released face. Pressing moves it down and leaves the row
    // clear.
    EXPECT_EQ (argbAt (up, 60, 1), 0xff000000u);
    EXPECT_EQ (down.getPixelAt (60, 1).getAlpha(), 0);
}

TEST (RetroLook, ButtonFacesByState)
{
    RetroLookAndFeel lf;
    const ThemedLook theme (themeRetro, lf);
    juce::TextButton b ("B");
    b.setSize (120, 40);
    // Between the highlight (to y 12.6) and the lower shade (from y 28.4) the face shows plain.
    auto face = [&] (ButtonState s) { return argbAt (buttonBackground (lf, b, s), 10, 20); };

    EXPECT_EQ (face ({}), 0xff2a2836u);
    EXPECT_EQ (face ({ true, false }), juce::Colour (0xff2a2836).brighter (0.15f).getARGB());
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (face ({}), 0xffffd500u);
    // A button that is on keeps its yellow under the mouse; only the dark face gets brighter.
    EXPECT_EQ (face ({ true, false }), 0xffffd500u);
    b.setToggleState (false, juce::dontSendNotification);
    b.setEnabled (false);
    // Disabling leaves the face as it is.
    EXPECT_EQ (face ({}), 0xff2a2836u);

    // The highlight and the shade over the face.
    const auto image = buttonBackground (lf, b, {});
    // Red as an example: 42 becomes 42 + 213 * 56 / 255, about 89, under the highlight and 42 *
    // 199 / 255, about 33, under the shade.
    EXPECT_TRUE (near (image.getPixelAt (60, 8), over (juce::Colour (0xff2a2836), juce::Colours::white, 56), 2));
    EXPECT_TRUE (near (image.getPixelAt (60, 32), over (juce::Colour (0xff2a2836), juce::Colours::black, 56), 2));
    EXPECT_EQ (argbAt (image, 60, 1), 0xff000000u);
}

TEST (RetroLook, ButtonTextShadowsColoursAndShrinking)
{
    RetroLookAndFeel lf;
    const ThemedLook theme (themeRetro, lf);
    juce::TextButton b ("SOLVE");
    b.setSize (120, 40);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 40).getHeight(), 19.0f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 20).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 40).getExtraKerningFactor(), 0.04f);

    b.setButtonText ("A VERY LONG TEXT FOR A RETRO BUTTON");
    const auto shrunk = lf.getTextButtonFont (b, 40);
    // The floor is 0.6 of 19, which is 11.4. A shrunk text also gives up its extra letter spacing.
    EXPECT_FLOAT_EQ (shrunk.getHeight(), 0.6f * 19.0f);
    EXPECT_FLOAT_EQ (shrunk.getExtraKerningFactor(), 0.0f);
    // The typefaces are compared by name, so the height of 10 asked for here does not matter.
    EXPECT_EQ (shrunk.getTypefacePtr()->getName(), getThemeFont (fontLilitaOne, 10.0f, 0.0f).getTypefacePtr()->getName());
}

TEST (RetroLook, ButtonTextPixels)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    RetroLookAndFeel lf;
    const ThemedLook theme (themeRetro, lf);
    juce::TextButton b ("SOLVE");
    b.setSize (120, 40);
    b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    // Off: white text over a black shadow at alpha 153; pressed, all of it 2 px lower.
    const auto off = buttonText (lf, b);
    EXPECT_EQ (strongest (off, juce::Colours::white), 255);
    // 153 is 0.6 of 255. The value comes from shadow that no letter covers, as mixed pixels at the
    // edges are neither black nor white and do not match.
    EXPECT_NEAR (strongest (off, juce::Colours::black), 153, 1);
    const auto pressed = buttonText (lf, b, { true, true });
    // ASSERT stops at the first difference, where a shifted text would otherwise report a great
    // many.
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (argbAt (pressed, x, y + 2), argbAt (off, x, y)) << x << "," << y;

    // On: ff111111, no shadow.
    b.setToggleState (true, juce::dontSendNotification);
    const auto on = buttonText (lf, b);
    EXPECT_EQ (strongest (on, juce::Colour (0xff111111)), 255);
    // The text's own ff111111 does not count as black: its channels are 17, and the match allows
    // 4.
    EXPECT_EQ (strongest (on, juce::Colours::black), 0);

    // Disabled: the text at 0.4 of its alpha.
    b.setToggleState (false, juce::dontSendNotification);
    // The button was switched off first, so the white text is back, and 0.4 of 255 is 102.
    b.setEnabled (false);
    EXPECT_NEAR (strongest (buttonText (lf, b), juce::Colours::white), 102, 1);
}

TEST (RetroLook, TextEditorsPopupsAndLabelFonts)
{
    RetroLookAndFeel lf;
    const ThemedLook theme (themeRetro, lf);
    Control<juce::TextEditor> editor (lf, 100, 30);
    const auto box = textEditorBox (lf, editor);
    EXPECT_EQ (argbAt (box, 50, 15), currentPalette.inset.getARGB());
    // The border is opaque black and reaches the outermost row and column.
    EXPECT_EQ (argbAt (box, 50, 0), 0xff000000u);
    EXPECT_EQ (argbAt (box, 0, 15), 0xff000000u);

    const auto popup = drawn (100, 60, [&] (juce::Graphics& g) { lf.drawPopupMenuBackground (g, 100, 60); });
    EXPECT_EQ (argbAt (popup, 50, 30), currentPalette.panel.getARGB());
    EXPECT_EQ (argbAt (popup, 50, 2), 0xffffd500u); // the band's middle stripe
    EXPECT_EQ (argbAt (popup, 10, 2), 0xffc41e3au);
    EXPECT_EQ (argbAt (popup, 0, 30), 0xff000000u);

    juce::Label label;
    label.setSize (80, 30);
    label.setFont (compat::font (17.0f, juce::Font::bold));
    // A label outside a slider keeps the font it was given. Those inside one get a font made from
    // their height.
    EXPECT_EQ (lf.getLabelFont (label), label.getFont());
    Control<juce::Slider> slider (lf, 200, 60);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
    for (auto* child : slider.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
        {
            const auto font = lf.getLabelFont (*l);
            // For a box 18 px high this is 16.2; the limit of 20 takes over from about 22 px.
            EXPECT_FLOAT_EQ (font.getHeight(), std::min (0.9f * (float) l->getHeight(), 20.0f));
            EXPECT_EQ (font.getTypefacePtr()->getName(), getThemeFont (fontVT323, 10.0f, 0.0f).getTypefacePtr()->getName());
        }
}

TEST (RetroLook, SliderTrackStripesFromItsLeftEnd)
{
    RetroLookAndFeel lf;
    const ThemedLook theme (themeRetro, lf);
    Control<juce::Slider> slider (lf, 220, 40);
    const juce::uint32 toy[] = { 0xffc41e3a, 0xffff5800, 0xffffd500, 0xff009e60, 0xff0051ba };

    // 200 wide: 40-px stripes; at the maximum all five show (below the sheen), the thumb on the last.
    const auto full = linearSlider (lf, slider, 210.0f);
    // The samples are 10 px into each stripe, at x 20, 60, 100, 140 and 180, the last still well
    // left of the thumb at 210.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (argbAt (full, 10 + 40 * i + 10, 24), toy[i]) << i;
    // The sheen is white at alpha 64 over the upper part of the track: red 196 becomes about 211
    // at row 16.
    EXPECT_TRUE (near (full.getPixelAt (30, 16), over (juce::Colour (toy[0]), juce::Colours::white, 64), 2));

    // Halfway: stripes left of the thumb only, the well beyond.
    const auto half = linearSlider (lf, slider, 110.0f);
    // The stripes are measured from the track's left end and not from the value: (30 - 10) / 40 is
    // stripe 0 and (80 - 10) / 40 is stripe 1, just as at the maximum. A lower value uncovers
    // fewer of them and does not squeeze them.
    EXPECT_EQ (argbAt (half, 30, 24), toy[0]);
    EXPECT_EQ (argbAt (half, 80, 24), toy[1]);
    EXPECT_EQ (argbAt (half, 160, 24), currentPalette.inset.getARGB());

    // At the minimum no stripe shows.
    const auto empty = linearSlider (lf, slider, 10.0f);
    for (const int x : { 30, 60, 100, 150, 200 })
        EXPECT_EQ (argbAt (empty, x, 24), currentPalette.inset.getARGB()) << x;
    EXPECT_EQ (argbAt (empty, 10, 20), 0xffc41e3au); // the thumb's red centre

    // Under 40 px: 8-px stripes.
    Control<juce::Slider> narrow (lf, 50, 40);
    // The track is 30 px long, and a fifth of that would be 6 px. With 8-px stripes, x 13 is 3 px
    // in, stripe 0, and x 21 is 11 px in, stripe 1.
    const auto small = linearSlider (lf, narrow, 40.0f);
    EXPECT_EQ (argbAt (small, 13, 24), toy[0]);
    EXPECT_EQ (argbAt (small, 21, 24), toy[1]);

    expectVerticalSliderIsV4 (lf, slider);
}

//==============================================================================
TEST (SketchLook, HatchingByStateAndStrokesThatStayPut)
{
    SketchLookAndFeel lf;
    const ThemedLook theme (themeSketch, lf);
    // The button's place in its parent goes into the strokes, so it needs a parent and a position
    // of its own.
    juce::Component parent;
    juce::TextButton b ("SHUFFLE");
    b.setName ("shuffle");
    parent.addAndMakeVisible (b);
    b.setBounds (40, 500, 120, 40);

    // Worked out once, from the first bounds, name and text. The hatch comparisons below hold only
    // while all three are unchanged.
    const int s = componentSeed (b, b.getButtonText().hashCode());
    auto interior = [] (const juce::Image& image) {
        // Cuts 10 px off each side, so that the hand-drawn outline does not disturb the comparison
        // of the hatching.
        return image.getClippedImage ({ 10, 10, 100, 20 }).createCopy();
    };
    auto hatch = [&] (float spacing, float width, float alpha) {
        // The same hatch drawn directly: an area 5 px in from the button's edge, and the button's
        // seed plus 5. Both have to match the look-and-feel for the pixels to be equal.
        return interior (drawn (120, 40, [&] (juce::Graphics& g) { fillSketchHatch (g, { 5, 5, 110, 30 }, spacing, 35.0f, width, alpha, s + 5); }));
    };

    // Resting: no shading; hovered: sparse; pressed or on: dense.
    EXPECT_EQ (inkedPixels (interior (buttonBackground (lf, b, {}))), 0);
    EXPECT_TRUE (samePixels (interior (buttonBackground (lf, b, { true, false })), hatch (6.0f, 0.8f, 0.25f)));
    EXPECT_TRUE (samePixels (interior (buttonBackground (lf, b, { true, true })), hatch (3.2f, 1.0f, 0.55f)));
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (samePixels (interior (buttonBackground (lf, b, {})), hatch (3.2f, 1.0f, 0.55f)));
    b.setToggleState (false, juce::dontSendNotification);

    // The same strokes on every repaint, until it moves, changes width or name; not for height.
    const auto first = buttonBackground (lf, b, {});
    EXPECT_TRUE (samePixels (first, buttonBackground (lf, b, {})));
    // A move by a single pixel is enough to change the strokes.
    b.setBounds (41, 500, 120, 40);
    EXPECT_FALSE (samePixels (first, buttonBackground (lf, b, {})));
    // Moved back before the renaming, so that the name is the one thing that differs.
    b.setBounds (40, 500, 120, 40);
    b.setName ("solve");
    EXPECT_FALSE (samePixels (first, buttonBackground (lf, b, {})));
    b.setName ("shuffle");
    // With name and place restored the first strokes return, so they depend on the button's
    // present state and not on what happened to it between.
    EXPECT_TRUE (samePixels (first, buttonBackground (lf, b, {})));
    b.setBounds (40, 500, 120, 41);
    const auto taller = buttonBackground (lf, b, {});
    // The old height is restored before the twin is drawn with the same bounds.
    b.setBounds (40, 500, 120, 40);
    // The top edge keeps its strokes (the sides are longer, so they bow differently).
    EXPECT_TRUE (samePixels (first.getClippedImage ({ 30, 0, 60, 9 }).createCopy(), taller.getClippedImage ({ 30, 0, 60, 9 }).createCopy()));

    // Another text, same name and place: another look.
    juce::TextButton twin ("SOLVE");
    twin.setName ("shuffle");
    parent.addAndMakeVisible (twin);
    // The twin lies exactly on the first button, which leaves the text as the only difference in
    // the seed.
    twin.setBounds (40, 500, 120, 40);
    EXPECT_FALSE (samePixels (first, buttonBackground (lf, twin, {})));
}

TEST (SketchLook, ButtonTextHaloAndDisabledInk)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    SketchLookAndFeel lf;
    const ThemedLook theme (themeSketch, lf);
    juce::TextButton b ("SOLVE");
    b.setSize (120, 40);

    const auto off = buttonText (lf, b);
    EXPECT_EQ (strongest (off, sketchInk), 255);
    // At rest there is no halo. It appears once the button is on, where paper-coloured strokes
    // keep the text apart from the dense hatching.
    EXPECT_EQ (strongest (off, sketchPaper), 0);
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (strongest (buttonText (lf, b), sketchPaper), 255);
    b.setToggleState (false, juce::dontSendNotification);

    juce::Component parent;
    parent.addAndMakeVisible (b);
    // The parent is disabled and not the button: JUCE counts a component as disabled when its
    // parent is, and the text has to dim for that as well. 0.4 of 255 is 102.
    parent.setEnabled (false);
    EXPECT_NEAR (strongest (buttonText (lf, b), sketchInk), 102, 1);
}

TEST (SketchLook, FontsEditorsPopupsAndSliders)
{
    SketchLookAndFeel lf;
    const ThemedLook theme (themeSketch, lf);
    juce::TextButton b ("SOLVE");
    b.setSize (120, 40);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 40).getHeight(), 22.0f);
    b.setButtonText ("A VERY LONG TEXT FOR A SKETCHED BUTTON");
    // The floor here is 0.6 of 22, which is 13.2.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 40).getHeight(), 0.6f * 22.0f);

    juce::Label label;
    label.setSize (80, 30);
    label.setFont (compat::font (14.0f, juce::Font::bold));
    EXPECT_EQ (lf.getLabelFont (label), label.getFont());

    // The border is the hand-drawn rectangle of seed 17 w + h, 1.2 wide without focus.
    Control<juce::TextEditor> editor (lf, 100, 30);
    const auto box = textEditorBox (lf, editor);
    // Drawn with the same calls as the look is expected to make: a rectangle 2 px in from the edge
    // and the seed 17 * 100 + 30 = 1730, so the wobble must match to the pixel.
    const auto expected = drawn (100, 30, [] (juce::Graphics& g) {
        g.setColour (sketchPaper);
        g.fillRect (0, 0, 100, 30);
        drawSketchRect (g, { 2, 2, 96, 26 }, 1.2f, 0.8f, 17 * 100 + 30);
    });
    EXPECT_TRUE (samePixels (box, expected));

    const auto popup = drawn (100, 60, [&] (juce::Graphics& g) { lf.drawPopupMenuBackground (g, 100, 60); });
    EXPECT_EQ (argbAt (popup, 50, 30), sketchPaper.getARGB());

    // The slider's value is hatched up to the thumb; the thumb is paper with a hatched right half.
    juce::Component parent;
    Control<juce::Slider> slider (lf, 220, 40);
    parent.addAndMakeVisible (slider);
    // The position is fixed before the first drawing, as moving the slider between the images
    // could change its strokes.
    slider.setTopLeftPosition (30, 600);
    const auto atMinimum = linearSlider (lf, slider, 10.0f);
    const auto atMiddle = linearSlider (lf, slider, 110.0f);
    // This band covers x 30 to 90 in the middle rows. With the thumb at 10 it is beyond the value
    // and empty; with the thumb at 110 it is hatched.
    EXPECT_EQ (inkedPixels (atMinimum, { 30, 18, 60, 4 }), 0);
    EXPECT_GT (inkedPixels (atMiddle, { 30, 18, 60, 4 }), 40);
    // 6 px left of the thumb's centre, in its unhatched half.
    EXPECT_EQ (argbAt (atMiddle, 104, 20), sketchPaper.getARGB());
    EXPECT_TRUE (samePixels (atMiddle, linearSlider (lf, slider, 110.0f)));

    expectVerticalSliderIsV4 (lf, slider);

    // The rotary knob is paper in the middle, the same on every repaint.
    const auto knob = drawn (100, 100, [&] (juce::Graphics& g) { lf.drawRotarySlider (g, 0, 0, 100, 100, 0.3f, -2.4f, 2.4f, slider); });
    // The value's angle is -2.4 + 0.3 * 4.8 = -0.96, up and to the left. This point is below the
    // centre and so away from it.
    EXPECT_EQ (argbAt (knob, 45, 58), sketchPaper.getARGB());
    EXPECT_TRUE (samePixels (knob, drawn (100, 100, [&] (juce::Graphics& g) { lf.drawRotarySlider (g, 0, 0, 100, 100, 0.3f, -2.4f, 2.4f, slider); })));
}

//==============================================================================
TEST (ThemeLooks, TextEditorOutlinesWithAndWithoutFocus)
{
    // Keyboard focus needs a window on a display; the outline's two forms are drawn directly.
    auto box = [] (juce::LookAndFeel& lf, juce::TextEditor& e, void (*frame) (juce::Graphics&, int, int, bool), bool focused) {
        // Does what textEditorBox does, but calls the look's frame function directly, so that the
        // focus can be chosen by a flag.
        return drawn (100, 30, [&] (juce::Graphics& g) {
            lf.fillTextEditorBackground (g, 100, 30, e);
            frame (g, 100, 30, focused);
        });
    };
    {
        VectorLookAndFeel lf;
        const ThemedLook theme (themeVector, lf);
        Control<juce::TextEditor> editor (lf, 100, 30);
        // This comparison ties the two together: if the unfocused frame equals what the look draws
        // for a real editor, checking the focused frame directly says something about the look.
        EXPECT_TRUE (samePixels (box (lf, editor, VectorLookAndFeel::drawTextEditorFrame, false), textEditorBox (lf, editor)));
        const auto focused = box (lf, editor, VectorLookAndFeel::drawTextEditorFrame, true);
        // The strong outline lies over the unfocused result: 76 + 12 = 88, and 217 + 88 * 38 / 255
        // = 230.
        EXPECT_NEAR (focused.getPixelAt (50, 1).getAlpha(), 217 + (76 + 18 * 179 / 255) * 38 / 255, 3);
    }
    {
        RetroLookAndFeel lf;
        const ThemedLook theme (themeRetro, lf);
        Control<juce::TextEditor> editor (lf, 100, 30);
        EXPECT_TRUE (samePixels (box (lf, editor, RetroLookAndFeel::drawTextEditorFrame, false), textEditorBox (lf, editor)));
        // The same row is black without focus.
        EXPECT_EQ (argbAt (box (lf, editor, RetroLookAndFeel::drawTextEditorFrame, true), 50, 0), 0xffffd500u);
    }
    {
        SketchLookAndFeel lf;
        const ThemedLook theme (themeSketch, lf);
        Control<juce::TextEditor> editor (lf, 100, 30);
        EXPECT_TRUE (samePixels (box (lf, editor, SketchLookAndFeel::drawTextEditorFrame, false), textEditorBox (lf, editor)));
        // Focus changes the stroke width from 1.2 to 1.8 and nothing else. The seed stays 1730, so
        // the border does not jump when the editor is clicked.
        const auto expected = drawn (100, 30, [] (juce::Graphics& g) {
            g.setColour (sketchPaper);
            g.fillRect (0, 0, 100, 30);
            drawSketchRect (g, { 2, 2, 96, 26 }, 1.8f, 0.8f, 17 * 100 + 30);
        });
        EXPECT_TRUE (samePixels (box (lf, editor, SketchLookAndFeel::drawTextEditorFrame, true), expected));
    }
    {
        DawLookAndFeel lf;
        const ThemedLook theme (themeSlate, lf);
        Control<juce::TextEditor> editor (lf, 100, 30);
        const auto unfocused = box (lf, editor, DawLookAndFeel::drawTextEditorFrame, false);
        EXPECT_TRUE (samePixels (unfocused, textEditorBox (lf, editor)));
        EXPECT_EQ (argbAt (unfocused, 50, 15), currentPalette.inset.getARGB());
        EXPECT_EQ (argbAt (box (lf, editor, DawLookAndFeel::drawTextEditorFrame, true), 50, 0), currentPalette.accent.getARGB());
        setTheme (themeSession);
        // The focus colour depends on the theme: accent in SLATE, accent2 in SESSION, both from
        // the same look-and-feel object.
        EXPECT_EQ (argbAt (box (lf, editor, DawLookAndFeel::drawTextEditorFrame, true), 50, 0), currentPalette.accent2.getARGB());
    }
}

//==============================================================================
TEST (ThemeLooksInTheEditor, EachThemedEditorRendersWhole)
{
    // Declared first, so it is in place before the setting is stored and is destroyed after the
    // processor and the editor.
    ScopedDataFolder data;
    setSetting ("winScale2", "1.000");
    TorvelinProcessor processor;
    // The editor is built on the processor and declared after it, so it is destroyed first.
    auto editor = makeEditor (processor);

    struct Case { int theme; juce::LookAndFeel* lf; };
    // SLATE and SESSION share one look-and-feel object, so going from one to the other changes the
    // drawing without changing the pointer checked below.
    const Case cases[] = { { themeVector, &editor->vectorLookAndFeel }, { themeRetro, &editor->retroLookAndFeel },
                           { themeSketch, &editor->sketchLookAndFeel }, { themeSlate, &editor->dawLookAndFeel },
                           { themeSession, &editor->dawLookAndFeel } };
    for (const auto& c : cases)
    {
        setTheme (c.theme);
        // setTheme changes the global theme; the editor takes it over, with the matching
        // look-and-feel, in this call.
        editor->applyTheme();
        EXPECT_EQ (&editor->getLookAndFeel(), c.lf);
        // Renders the content and its children into an image at scale 1, with no window needed, so
        // the image's pixels are the content's own coordinates.
        const auto image = editor->content.createComponentSnapshot (editor->content.getLocalBounds(), true, 1.0f);
        // The size is asserted because the pixels below are read at the content's coordinates.
        ASSERT_EQ (image.getWidth(), 1080);
        ASSERT_EQ (image.getHeight(), 860);

        // The UNDO button's face at its left end, away from the text.
        const auto undo = editor->undoButton.getBoundsInParent();
        // 12 px in is also the centre column of an LED (2 + 7 + 3), so one point serves all five
        // themes.
        const int x = undo.getX() + 12, y = undo.getCentreY();
        const auto p = image.getPixelAt (x, y);
        switch (c.theme)
        {
            // The tint is read 3 px left of the button and the face 12 px inside it. The tint can
            // differ a little between the two, which the tolerance of 3 allows for.
            case themeVector:
                // Over the content's radial tint, which the margin left of the button shows.
                EXPECT_TRUE (near (p, over (image.getPixelAt (undo.getX() - 3, y), currentPalette.accent, 18), 3)) << p.toString();
                break;
            case themeRetro:
                EXPECT_EQ (p.getARGB(), 0xff2a2836u);
                break;
            // The paper image is read at the same x and y as the snapshot, so it has to line up
            // with the content's top left corner.
            case themeSketch:
                // The face is clear: the content's paper shows through.
                EXPECT_EQ (p.getARGB(), editor->paperImage.getPixelAt (x, y).getARGB());
                break;
            case themeSlate:
                // An LED button: the dark LED at (body x + 7, middle - 3, 6, 6).
                EXPECT_EQ (p.getARGB(), 0xff2a3034u);
                break;
            // SESSION is the one theme left: a flat grey face where SLATE has its LED.
            default:
                EXPECT_EQ (p.getARGB(), 0xffd2d2d2u);
                break;
        }
    }
    // This test has no ThemedLook, so the theme is put back here for the tests that follow.
    setTheme (themeArcade);
}
