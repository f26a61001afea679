/*
 * Renders the editor's content under different themes and compares single pixels with expected
 * colours, pictures or blends, to check backgrounds, panels, title mark, logos and captions. Each
 * test of the fixture gets its own processor and editor, while the current theme and its palette
 * are global. A test therefore calls render first and reads currentPalette afterwards. The text
 * boxes of the header are checked apart, through static functions that need no editor.
 */
#include "support/EditorRig.h"
#include "support/ImageProbe.h"

#include "editor/theme/SketchKit.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/ThemePanels.h"

#include <gtest/gtest.h>

using namespace torvelin;
using torvelin::test::near;
using torvelin::test::over;

namespace
{
    // The order of the members matters: the data folder exists before the processor and outlives
    // it, and the editor, declared last, goes before the processor it refers to.
    struct EditorHeaderTest : ::testing::Test
    {
        test::ScopedDataFolder data;
        TorvelinProcessor processor;
        std::unique_ptr<TorvelinEditor> editor;

        EditorHeaderTest()
        {
            // Stored before the editor is made, so the scale is already set when the editor is
            // built.
            setSetting ("winScale2", "1.000");
            editor = test::makeEditor (processor);
        }
        ~EditorHeaderTest() override
        {
            // The editor goes while the test's theme is still in force; then the global theme is
            // put back to ARCADE for the tests that follow.
            editor.reset();
            setTheme (themeArcade);
        }

        // The theme has to be set before applyTheme, and both before the snapshot. The snapshot
        // takes the content alone at scale 1, so a pixel position equals a layout position.
        juce::Image render (int theme)
        {
            setTheme (theme);
            editor->applyTheme();
            return editor->content.createComponentSnapshot (editor->content.getLocalBounds(), true, 1.0f);
        }

        static juce::Colour at (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }
    };

    // Takes the two ends in either order and includes them, since a channel may rise or fall from
    // one colour to the other.
    bool between (int v, int a, int b) { return v >= juce::jmin (a, b) && v <= juce::jmax (a, b); }
}

TEST_F (EditorHeaderTest, BackgroundsOfTheThemes)
{
    auto image = render (themeArcade);
    ASSERT_EQ (image.getWidth(), 1080);
    ASSERT_EQ (image.getHeight(), 860);
    // The radial tint near the cube, the plain background beyond its radius.
    const auto tinted = at (image, 10, 10);
    const juce::Colour background (0xff07070a), tint (0xff2a0b16);
    EXPECT_TRUE (between (tinted.getRed(), background.getRed(), tint.getRed()) && tinted.getRed() > background.getRed());
    // Green has a range of only 7 to 11, so a weak tint may round to the background's value; red
    // and blue must lie clearly above it.
    EXPECT_TRUE (between (tinted.getGreen(), background.getGreen(), tint.getGreen()));
    EXPECT_TRUE (between (tinted.getBlue(), background.getBlue(), tint.getBlue()) && tinted.getBlue() > background.getBlue());
    EXPECT_EQ (tinted.getAlpha(), 255);
    // This point is about 173 px from the centre and (10, 10) about 390 px, so the tint has to be
    // stronger here.
    EXPECT_GT (at (image, 200, 120).getRed(), tinted.getRed()); // nearer the centre (324, 240.8)
    // At about 969 px from the centre nothing of the tint may be left, so the match is exact.
    EXPECT_EQ (at (image, 1074, 854), background);

    image = render (themeSketch);
    // The paper is drawn pixel for pixel, so the same position is compared without tolerance.
    EXPECT_EQ (at (image, 5, 5), makeSketchPaper().getPixelAt (5, 5));
    EXPECT_EQ (at (image, 1074, 854), makeSketchPaper().getPixelAt (1074, 854));

    image = render (themeGoldenBeach);
    const auto beach = decodePictureResource (goldenBeachPictureResource);
    ASSERT_EQ (beach.getWidth(), 2160);
    // The picture is twice as wide as the content, so content pixel (100, 100) shows picture pixel
    // (200, 200). The tolerance of 8 allows for smoothing when it is scaled down.
    EXPECT_TRUE (near (at (image, 100, 100), beach.getPixelAt (200, 200), 8)) << at (image, 100, 100).toString();

    image = render (themeThrowed);
    const auto throwed = decodePictureResource (throwedPictureResource);
    EXPECT_TRUE (near (at (image, 1000, 850), throwed.getPixelAt (2000, 1700), 8));

    image = render (themeKyoto);
    // Fetched after render, because the background image belongs to the theme in force.
    const auto& kyoto = themeBackgroundImage();
    // The picture is stretched over the whole 1080 x 860 content, so each axis is scaled by its
    // own factor.
    EXPECT_TRUE (near (at (image, 10, 850), kyoto.getPixelAt (10 * kyoto.getWidth() / 1080, 850 * kyoto.getHeight() / 860), 8));

    image = render (themeSlate);
    EXPECT_TRUE (near (at (image, 540, 850), juce::Colour (0xff3b444b), 2)) << at (image, 540, 850).toString();
    EXPECT_EQ (at (image, 540, 67), juce::Colour (0xff15191b));
    EXPECT_TRUE (near (at (image, 540, 1), juce::Colour (0xff353d42), 3));

    image = render (themeSession);
    EXPECT_EQ (at (image, 540, 64), juce::Colour (0xffcbcbcb));
    EXPECT_EQ (at (image, 540, 67), juce::Colour (0xff8a8a8a));
    EXPECT_EQ (at (image, 540, 850), currentPalette.background);
}

TEST_F (EditorHeaderTest, TabFramePanelsAndTheirOutlines)
{
    auto image = render (themeArcade);
    const auto tabs = editor->tabFrame;
    // The factor is applied to each channel with the fraction dropped: 7 x 10 / 13 gives 5 and 10
    // x 10 / 13 gives 7, hence 0x050507.
    EXPECT_EQ (at (image, tabs.getX() + 50, 23), juce::Colour (0xff050507)); // background x 10 / 13
    EXPECT_EQ (at (image, tabs.getX() + 50, 21), juce::Colour (0xff24242e));

    // The two panels share their right edge: 626 + 436 and 18 + 1044 are both 1062.
    EXPECT_EQ (editor->meterPanel, juce::Rectangle<int> (626, 70, 436, 466));
    EXPECT_EQ (editor->mainPanel, juce::Rectangle<int> (18, 672, 1044, 170));
    // Both points lie inside a panel near its edge, away from the controls, so they show the bare
    // fill.
    EXPECT_EQ (at (image, 700, 530), juce::Colour (0xff101016));
    EXPECT_EQ (at (image, 300, 676), juce::Colour (0xff101016));
    // The 1.5-px outline on the panel's edge covers three quarters of its first pixel row and column.
    EXPECT_TRUE (near (at (image, 626, 300), over (juce::Colour (0xff101016), juce::Colour (0xff24242e), 191), 2));
    // Three quarters of full alpha is 0.75 x 255, about 191, which is the weight given to the
    // outline over the fill.
    EXPECT_TRUE (near (at (image, 540, 672), over (juce::Colour (0xff101016), juce::Colour (0xff24242e), 191), 2));

    // VECTOR: accent at alpha 18 inside, the outline 0.75 px in at alpha 76.
    image = render (themeVector);
    // Read after render, when the palette is VECTOR's.
    const auto accent = currentPalette.accent;
    // The panel ends at y = 536, so the pixel at y = 545 shows the ground without it and serves as
    // the base for the blend.
    EXPECT_TRUE (near (at (image, 700, 530), over (at (image, 700, 545), accent, 18), 3));
    // Blended in drawing order: ground from 8 px left of the panel, then the fill, then the
    // outline on top.
    EXPECT_TRUE (near (at (image, 626, 300), over (over (at (image, 618, 300), accent, 18), accent, 76), 4));

    // SLATE and SESSION: the themed panels, raised.
    for (int theme : { themeSlate, themeSession })
    {
        image = render (theme);
        const auto expected = test::drawn (436, 466, [] (juce::Graphics& g) { drawThemedPanel (g, { 0.0f, 0.0f, 436.0f, 466.0f }, true); });
        // The reference panel is drawn at the origin, so the panel's own position is subtracted:
        // (700, 530) becomes (74, 460).
        EXPECT_TRUE (near (at (image, 700, 530), expected.getPixelAt (700 - 626, 530 - 70), 1)) << theme;
    }
}

TEST_F (EditorHeaderTest, TheMarkRightOfTheTitle)
{
    struct Case { int theme; bool red; };
    for (const auto& c : { Case { themeArcade, false }, Case { themeMono, false }, Case { themeThrowed, true },
                           Case { themeBloodMoon, true }, Case { themeChristmas, true }, Case { themeGoldenBeach, false } })
    {
        const auto image = render (c.theme);
        const auto font = defaultBoldItalicFont (30.0f);
        // The mark's place depends on the measured title width, so the test measures with the same
        // font instead of fixing a number that would change with the machine's fonts.
        const float tw = font.getStringWidthFloat ("TORVELIN");
        const float s = 0.17f * font.getHeight();
        // The baseline of a text line centred on y = 40: half the font height up to its top, then
        // down by the ascent.
        const float b = 40.0f - font.getHeight() / 2.0f + font.getAscent();
        // The mark reaches s to each side of its centre, so it starts 2 px after the title and
        // stands on the baseline.
        const auto centre = juce::Point<float> (18.0f + tw + 2.0f + s, b - s).roundToInt();
        EXPECT_EQ (at (image, centre.x, centre.y), c.red ? juce::Colour (0xffe3264f) : currentPalette.accent) << c.theme;
    }
}

TEST_F (EditorHeaderTest, SlateAndSessionDrawTheirLogoBeforeTheTitle)
{
    auto image = render (themeSlate);
    EXPECT_EQ (at (image, 20, 30), juce::Colour (0xff3a4247)); // the play key at (18, 28, 18, 18)
    image = render (themeSession);
    // The palette is read after the second render, so it is SESSION's accent.
    EXPECT_EQ (at (image, 22, 37), currentPalette.accent3);   // the power knob
}

TEST (EditorHeader, VersionAndTaglineBoxes)
{
    // Standard themes: from 18 px right of the title to the tab frame, at least 10 wide. SLATE and
    // SESSION start the title 26 px further right, so their box starts later and ends in the same place.
    const auto plain = TorvelinEditor::versionBox (18, 160.6f, 260);
    // 18 + 160.6 + 18 = 196.6, cut to 196; the width is what remains to the frame, 260 - 196 = 64.
    EXPECT_EQ (plain, juce::Rectangle<int> (196, 25, 64, 12));
    EXPECT_EQ (plain.getRight(), 260);
    const auto daw = TorvelinEditor::versionBox (44, 160.6f, 260);
    EXPECT_EQ (daw.getX(), plain.getX() + 26);
    EXPECT_EQ (daw.getWidth(), plain.getWidth() - 26);
    EXPECT_EQ (daw.getRight(), 260);
    // The frame at 150 lies left of the start at 196, so the width would be negative and the
    // minimum of 10 takes over.
    EXPECT_EQ (TorvelinEditor::versionBox (18, 160.6f, 150).getWidth(), 10);

    // RETRO and SKETCH: 22 px after the title, ending 4 px before the frame, or where the header's
    // last 698 px begin.
    const juce::Rectangle<int> a (18, 18, 1044, 44);
    // The start is 18 + 200 + 22 = 240 and the end 330 - 4 = 326, which leaves 86.
    EXPECT_EQ (TorvelinEditor::retroSketchVersionBox (a, 200.4f, 330), juce::Rectangle<int> (240, 18, 86, 44));
    // The header ends at 1062, so its last 698 px begin at 364. That is left of 500 - 4 = 496 and
    // sets the end: 364 - 240 = 124.
    EXPECT_EQ (TorvelinEditor::retroSketchVersionBox (a, 200.4f, 500), juce::Rectangle<int> (240, 18, 124, 44));
    // The end at 196 lies before the start, and the width stops at 0 here; this box has no minimum
    // of 10.
    EXPECT_EQ (TorvelinEditor::retroSketchVersionBox (a, 200.4f, 200).getWidth(), 0);

    // The tagline follows the version text when it fits whole, else it is left out.
    const juce::Rectangle<int> box (240, 18, 200, 44);
    // The tagline starts 12 px after the version text, 240 + 60 + 12 = 312, and takes the rest of
    // the box up to 440.
    EXPECT_EQ (TorvelinEditor::taglineBox (box, 60.4f, 100.0f), juce::Rectangle<int> (312, 18, 128, 44));
    // A tagline of exactly the 128 px available still fits; half a pixel more leaves it out.
    EXPECT_EQ (TorvelinEditor::taglineBox (box, 60.4f, 128.0f), juce::Rectangle<int> (312, 18, 128, 44));
    EXPECT_TRUE (TorvelinEditor::taglineBox (box, 60.4f, 128.5f).isEmpty());
    // The version text alone overruns this box of 20 px, so there is no room even for a tagline 1
    // px wide.
    EXPECT_TRUE (TorvelinEditor::taglineBox ({ 240, 18, 20, 44 }, 60.4f, 1.0f).isEmpty());
}

TEST_F (EditorHeaderTest, Captions)
{
    render (themeArcade);
    const auto captions = editor->captions();
    ASSERT_EQ (captions.size(), 5u);
    // The middle dot is written as its two UTF-8 bytes, so the string goes through
    // CharPointer_UTF8; the plain char constructor of juce::String expects ASCII.
    EXPECT_EQ (captions[0].first, juce::String (juce::CharPointer_UTF8 ("SEQUENCER  \xc2\xb7  THE CUBE TWISTS ITSELF ON THE BEAT")));
    EXPECT_EQ (captions[0].second, juce::Rectangle<int> (42, 686, 996, 18));
    EXPECT_EQ (captions[1].first, "INTENSITY");
    EXPECT_EQ (captions[1].second, juce::Rectangle<int> (632, 558, 206, 14));
    // The list runs MIX, OUT, HISS, but on screen HISS stands between the other two, at x = 920.
    EXPECT_EQ (captions[2].first, "MIX");
    EXPECT_EQ (captions[3].first, "OUT");
    EXPECT_EQ (captions[4].first, "HISS");
    EXPECT_EQ (captions[2].second, juce::Rectangle<int> (848, 548, 64, 14));
    EXPECT_EQ (captions[4].second, juce::Rectangle<int> (920, 548, 64, 14));
    EXPECT_EQ (captions[3].second, juce::Rectangle<int> (992, 548, 66, 14));
    // The captions are 14 px high and start 16 px above their knobs, which leaves a gap of 2 px.
    for (const auto* knob : { &editor->mixKnob, &editor->outKnob, &editor->hissKnob })
        EXPECT_EQ (knob->getY() - 16, 548);

    render (themeSketch);
    // SKETCH writes the sequencer caption in lower case but leaves INTENSITY in capitals.
    EXPECT_EQ (editor->captions()[0].first, juce::String (juce::CharPointer_UTF8 ("sequencer  \xc2\xb7  the cube twists itself on the beat")));
    EXPECT_EQ (editor->captions()[1].first, "INTENSITY");
    render (themeRetro);
    // Compared with the list saved under ARCADE, so RETRO has to bring the capitals back after
    // SKETCH.
    EXPECT_EQ (editor->captions()[0].first, captions[0].first);
}

TEST_F (EditorHeaderTest, TheVocalPageDrawsNoPanelsExceptTheRetroAndSketchMeterFrame)
{
    editor->selectFxMode (7);
    ASSERT_TRUE (editor->vocalMode);
    EXPECT_TRUE (editor->mainPanel.isEmpty());
    // What the content painter draws behind the page (the page's own drawing has its own tests).
    editor->vocalView->setVisible (false);

    auto image = render (themeArcade);
    // On the normal page this pixel shows the meter panel's fill.
    EXPECT_NE (at (image, 700, 530), juce::Colour (0xff101016));
    EXPECT_NE (at (image, 626, 300), juce::Colour (0xff24242e));

    image = render (themeRetro);
    // The main panel is empty on this page, but the meter panel keeps its rectangle, and RETRO and
    // SKETCH still draw a frame there.
    const auto m = editor->meterPanel;
    EXPECT_EQ (at (image, m.getCentreX(), m.getY() + 20), currentPalette.panel);
    EXPECT_EQ (at (image, m.getX(), m.getCentreY()), juce::Colour (0xff000000));
    // This point would lie inside the main panel on the normal page.
    EXPECT_NE (at (image, 300, 760), currentPalette.panel);

    image = render (themeSketch);
    // The meter panel's pencil border: darker than the paper beside it.
    const auto paper = makeSketchPaper();
    int darker = 0;
    // Looks at seven columns around the edge, since a hand-drawn line need not run exactly along
    // it. A column counts when it is more than 0.1 darker than the bare paper.
    for (int x = m.getX() - 3; x <= m.getX() + 3; ++x)
        darker += at (image, x, m.getCentreY()).getBrightness() + 0.1f < paper.getPixelAt (x, m.getCentreY()).getBrightness() ? 1 : 0;
    EXPECT_GT (darker, 0);
    // No pencil at the top left corner of the absent main panel.
    EXPECT_EQ (at (image, 0, 0), paper.getPixelAt (0, 0));
    // An empty rectangle sits at the origin, so a border drawn for it by mistake would leave marks
    // in this corner.
    EXPECT_EQ (at (image, 1, 1), paper.getPixelAt (1, 1));
}

TEST_F (EditorHeaderTest, EveryThemeAndPagePaintsAtEveryScale)
{
    // No pixels are checked here; the point is that each theme can be painted on both pages
    // without failing.
    for (bool vocal : { false, true })
    {
        editor->selectFxMode (vocal ? 7 : 0);
        for (int theme = 0; theme < numThemes; ++theme)
            render (theme);
    }
    // The page and theme of the last round stay in place, so both scales are painted with the
    // vocal page open.
    for (float scale : { 0.6f, 1.6f })
    {
        const auto size = TorvelinEditor::sizeForScale (scale);
        editor->setSize (size.getWidth(), size.getHeight());
        // Takes the whole editor and not just the content, so the scaling from layout size to
        // window size is part of the drawing.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), size.getWidth());
    }
}
