/*
 * Checks the theme state shared by the whole process, the fonts embedded in the binary and the
 * colours handed to the look-and-feel classes. Most of it hangs on setTheme, which changes
 * currentThemeIndex and currentPalette and raises themeGeneration; themedFont and
 * applyThemeColours give results that follow the theme chosen before the call. A test therefore
 * sets a theme first, then asks for a font or applies colours, and holds a ThemeGuard so the next
 * test starts from ARCADE. Expected values are literal ARGB numbers, font measurements or pixels
 * counted in a small rendered image.
 */
#include "editor/theme/DawLookAndFeel.h"
#include "editor/theme/RetroLookAndFeel.h"
#include "editor/theme/SketchLookAndFeel.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemeLookAndFeels.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/VectorLookAndFeel.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <thread>
#include <type_traits>

using namespace torvelin;

namespace
{
    // Read before any test runs: both are constant-initialised, so this sees the process start.
    const uint32_t generationAtStart = themeGeneration;
    const int themeIndexAtStart = currentThemeIndex;

    // Compares colours as packed 0xAARRGGBB numbers, so alpha is checked along with the channels
    // and can be written out in the expected value.
    juce::uint32 argb (juce::Colour c) { return c.getARGB(); }

    // The theme is process-wide: every test that changes it puts ARCADE back.
    struct ThemeGuard
    {
        // Runs on an early return from a failed ASSERT too. It restores the theme but not the
        // counter: this call raises themeGeneration once more, so no test may rely on an absolute
        // generation after another has run.
        ~ThemeGuard() { setTheme (themeArcade); }
    };

    // Columns with ink when text is drawn white on black at (0, 0).
    struct InkStrip
    {
        // Kept accessible because the arrow test reads single pixels from it rather than a count.
        juce::Image image;

        // The text starts at x = 10 and its baseline lies at ceil (ascent) + 10. Callers that work
        // out where a glyph begins or which row to look at must add the same 10.
        InkStrip (const juce::Font& font, const juce::String& text, int width = 600, int height = 120)
            : image (juce::Image::RGB, width, height, true)
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawSingleLineText (text, 10, (int) std::ceil (font.getAscent()) + 10);
        }

        // Counts bright pixels, not columns, over the full image height for fromX <= x < toX. Both
        // ends are clamped to the image, so 600 is a valid end for a strip 600 wide, and a range
        // wholly outside gives 0.
        int inkIn (int fromX, int toX) const
        {
            int ink = 0;
            for (int x = juce::jmax (0, fromX); x < juce::jmin (toX, image.getWidth()); ++x)
                for (int y = 0; y < image.getHeight(); ++y)
                    if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                        ++ink;
            return ink;
        }
    };
}

//==============================================================================
TEST (ThemePalettes, ProcessStartsInArcadeWithNoThemeSet)
{
    EXPECT_EQ (generationAtStart, 0u);
    EXPECT_EQ (themeIndexAtStart, themeArcade);
    // The two snapshots hold in any test order, but the palette can only be checked at its initial
    // value while nobody has called setTheme. After another test the counter is above 0 and this
    // part is skipped.
    if (themeGeneration == 0)
    {
        EXPECT_EQ (argb (currentPalette.accent), 0xffe3264fu);
        EXPECT_EQ (argb (currentPalette.background), 0xff07070au);
    }
}

TEST (ThemePalettes, SetThemeClampsAndAlwaysCountsAGeneration)
{
    ThemeGuard guard;
    struct Case { int asked, chosen; };
    // -3 is raised to 0 and 40 lowered to 16, the last index. Asking for 9 twice shows that
    // choosing the theme already in use still counts a generation.
    for (const auto& c : { Case { -3, 0 }, Case { 40, 16 }, Case { 9, 9 }, Case { 9, 9 }, Case { 0, 0 } })
    {
        // Read anew for each case, so every call must add exactly one; a single total at the end
        // could hide a call that added none and another that added two.
        const auto before = themeGeneration;
        setTheme (c.asked);
        EXPECT_EQ (currentThemeIndex, c.chosen) << c.asked;
        EXPECT_EQ (themeGeneration, before + 1) << c.asked;
    }
}

TEST (ThemePalettes, SpotValuesOfTheTable)
{
    ThemeGuard guard;
    setTheme (themeArcade);
    EXPECT_EQ (argb (currentPalette.accent), 0xffe3264fu);
    EXPECT_EQ (argb (currentPalette.background), 0xff07070au);
    EXPECT_EQ (argb (currentPalette.sticker[5]), 0xffd2672eu);
    EXPECT_EQ (argb (currentPalette.effect[9]), 0xffff5fd2u);
    EXPECT_EQ (argb (currentPalette.chip[4]), 0xffececf1u);
    EXPECT_EQ (argb (currentPalette.textOnAccent), 0xff050507u);

    setTheme (themeSlate);
    EXPECT_EQ (argb (currentPalette.background), 0xff434d54u);
    setTheme (themeSketch);
    EXPECT_EQ (argb (currentPalette.background), 0xfff2f0eau);
    setTheme (themeBlossom);
    // The alpha here is 0xd8, 216 of 255: a panel colour may be translucent, and the palette must
    // carry that through from the table.
    EXPECT_EQ (argb (currentPalette.panel), 0xd8ffffffu);
    // Names are read straight from the table, with no need to select the theme.
    EXPECT_STREQ (themeTable[themeGoldenBeach].name, "GOLDEN BEACH");
    EXPECT_STREQ (themeTable[themeChristmas].name, "CHRISTMAS");
}

TEST (ThemePalettes, PictureAndFlatThemesHaveNoBackdropTintAndTheFirstFourShareSurfaces)
{
    // The shift leaves only the alpha byte, and it binds tighter than ==. The test demands both
    // directions: indices 0 to 6 have some alpha, and from 7 on it is zero.
    for (int t = 0; t < numThemes; ++t)
        EXPECT_EQ (themeTable[(size_t) t].backdropTint >> 24 == 0, t >= 7) << t;

    // Comparing the bytes of the whole struct means that a surface field added later is covered
    // without a change here.
    for (int t = 1; t <= 3; ++t)
        EXPECT_EQ (std::memcmp (&surfaceTable[0], &surfaceTable[(size_t) t], sizeof (ThemeSurfaces)), 0) << t;
    EXPECT_NE (std::memcmp (&surfaceTable[0], &surfaceTable[4], sizeof (ThemeSurfaces)), 0);
}

//==============================================================================
TEST (ThemeFonts, EveryEmbeddedFontIsTheCommittedFile)
{
    // Each pair is the resource name and the file it was built from: the hyphen is dropped and the
    // dot becomes an underscore.
    const char* const files[][2] = {
        { "DotGothic16Regular_ttf", "DotGothic16-Regular.ttf" }, { "ChakraPetchBold_ttf", "ChakraPetch-Bold.ttf" },
        { "LilitaOneRegular_ttf", "LilitaOne-Regular.ttf" },     { "ShrikhandRegular_ttf", "Shrikhand-Regular.ttf" },
        { "TitanOneRegular_ttf", "TitanOne-Regular.ttf" },       { "VT323Regular_ttf", "VT323-Regular.ttf" },
        { "PatrickHandRegular_ttf", "PatrickHand-Regular.ttf" }, { "GochiHandRegular_ttf", "GochiHand-Regular.ttf" },
    };
    const auto folder = juce::File (TORVELIN_SOURCE_DIR).getChildFile ("resources/fonts");
    for (const auto& [resource, file] : files)
    {
        juce::MemoryBlock expected;
        ASSERT_TRUE (folder.getChildFile (file).loadFileAsData (expected)) << file;
        // Starts at -1 so that a lookup which failed to write the size cannot pass by accident.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (resource, size);
        ASSERT_NE (data, nullptr) << resource;
        // Must stop the test on a mismatch: the memcmp below reads expected.getSize() bytes from
        // the embedded data and would run past its end if that were shorter.
        ASSERT_EQ ((size_t) size, expected.getSize()) << resource;
        EXPECT_EQ (std::memcmp (data, expected.getData(), expected.getSize()), 0) << resource;
    }

    // An empty name, an unknown one and a file name in place of a resource name must all give null
    // and a size of 0.
    for (const auto* name : { "", "NoSuchFont_ttf", "DotGothic16-Regular.ttf" })
    {
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }
}

TEST (ThemeFonts, ThemedFontFollowsTheTheme)
{
    ThemeGuard guard;
    struct Case
    {
        int theme;
        juce::String family;  // empty: the default sans-serif face
        float height;         // ascent plus descent; 0 where the point height is checked
        float pointHeight;
        bool bold;
        float kerning;
    };
    // Each case asks for 20 bold, so the expected sizes show the theme's factor: 22.4 is 1.12
    // times, 26 is 1.3 times and 17.6 is 0.88 times the request, while VECTOR's 21.6 is 1.08 times
    // but in points. The themes with an embedded face drop the bold flag.
    const Case cases[] = {
        { themeVector, "DotGothic16", 0.0f, 21.6f, false, 0.0f },
        { themeRetro, "Lilita One", 22.4f, 0.0f, false, 0.03f },
        { themeSketch, "Gochi Hand", 26.0f, 0.0f, false, 0.02f },
        { themeSlate, {}, 17.6f, 0.0f, true, 0.0f },
        { themeSession, {}, 17.6f, 0.0f, true, 0.0f },
        { themeArcade, {}, 20.0f, 0.0f, true, 0.0f },
        { themeKyoto, {}, 20.0f, 0.0f, true, 0.0f },
    };
    // Looked up at run time because the default sans-serif face differs between platforms.
    const auto defaultFamily = juce::Font (20.0f, juce::Font::bold).getTypefacePtr()->getName();

    for (const auto& c : cases)
    {
        setTheme (c.theme);
        const auto font = themedFont (20.0f, juce::Font::bold);
        // (Windows names some embedded faces by their full name, "DotGothic16 Regular".)
        const auto family = font.getTypefacePtr()->getName();
        EXPECT_TRUE (c.family.isEmpty() ? family == defaultFamily : family.startsWith (c.family)) << c.theme << " " << family;
        if (c.pointHeight > 0.0f)
            EXPECT_NEAR (font.getHeightInPoints(), c.pointHeight, 1.0e-3f) << c.theme;
        else
            EXPECT_NEAR (font.getHeight(), c.height, 1.0e-4f) << c.theme;
        EXPECT_EQ (font.isBold(), c.bold) << c.theme;
        EXPECT_NEAR (font.getExtraKerningFactor(), c.kerning, 1.0e-6f) << c.theme;
    }
}

TEST (ThemeFonts, TypefacesAreMadeOncePerProcess)
{
    const auto a = getThemeFont (fontVT323, 14.0f, 0.0f);
    const auto b = getThemeFont (fontVT323, 30.0f, 0.1f);
    // Pointer identity is a sound test here because both fonts are still alive, so one address
    // cannot have been reused for a second typeface.
    EXPECT_EQ (a.getTypefacePtr().get(), b.getTypefacePtr().get());
    EXPECT_TRUE (a.getTypefacePtr()->getName().startsWith ("VT323"));
    EXPECT_NEAR (b.getHeight(), 30.0f, 1.0e-4f);

    // The order must match the font type indices, and there must be an entry for each type: the
    // loop runs to numThemeFontTypes, not to the length of this array.
    const char* const families[] = { "Lilita One", "Shrikhand", "Titan One", "VT323", "Patrick Hand", "Gochi Hand" };
    for (int t = 0; t < numThemeFontTypes; ++t)
        EXPECT_TRUE (getThemeFont (t, 12.0f, 0.0f).getTypefacePtr()->getName().startsWith (families[t])) << t;

    // The second argument is spacing in the units of the size, which becomes a kerning factor by
    // division: 1.2 / 12 = 0.1.
    const auto dot = getDotFont (12.0f, 1.2f);
    EXPECT_NEAR (dot.getExtraKerningFactor(), 0.1f, 1.0e-6f);
    EXPECT_NEAR (dot.getHeightInPoints(), 12.0f, 1.0e-4f);
    EXPECT_EQ (dot.getTypefacePtr().get(), getDotTypeface().get());
}

TEST (ThemeFonts, TwoThreadsAskingForTheDotFontFirstGetOneTypeface)
{
    // Each thread writes its own element, so no lock is needed; the joins below make both writes
    // visible before they are read. The threads compete to create the typeface only if nothing
    // earlier in the process has asked for it; otherwise both just fetch the existing one.
    const juce::Typeface* seen[2] = {};
    std::thread first ([&] { seen[0] = getDotFont (12.0f, 0.0f).getTypefacePtr().get(); });
    std::thread second ([&] { seen[1] = getDotFont (18.0f, 1.0f).getTypefacePtr().get(); });
    first.join();
    second.join();
    EXPECT_NE (seen[0], nullptr);
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[0], getDotTypeface().get());
}

TEST (ThemeFonts, NotAFontGivesNoTypeface)
{
    const char junk[] = "definitely not a TrueType file";
    // Unusable data gives null, not the fallback face, so the result has to be checked before use.
    EXPECT_EQ (makeTypefaceWithFallback (junk, sizeof (junk)), nullptr);
}

#if JUCE_LINUX
// JUCE 7 draws a missing code point as the font's .notdef glyph (blank in Lilita One and Gochi
// Hand); the embedded typefaces take those symbols from the default face instead.
TEST (ThemeFonts, MissingSymbolsComeFromTheDefaultFace)
{
    ThemeGuard guard;
    setTheme (themeRetro);
    {
        const auto font = themedFont (40.0f, juce::Font::bold);
        // The 10 is InkStrip's left margin, so this is the column where the R's advance ends and
        // the prime begins.
        const auto rEnd = 10 + (int) std::ceil (font.getStringWidthFloat ("R"));
        const InkStrip prime (font, juce::String (juce::CharPointer_UTF8 ("R\xe2\x80\xb2")));
        // Starts one column further on to keep the R's soft edge out of the count. Ink proves that
        // the glyph is not blank; the width check after it proves that measuring the text also
        // counts the fallback glyph.
        EXPECT_GT (prime.inkIn (rEnd + 1, 600), 20);
        EXPECT_GT (font.getStringWidthFloat (juce::String (juce::CharPointer_UTF8 ("R\xe2\x80\xb2"))),
                   font.getStringWidthFloat ("R") + 2.0f);
    }

    setTheme (themeSketch);
    {
        const auto font = themedFont (20.0f, juce::Font::plain);
        // The trailing space is part of the measured text, so ink from this column on can only
        // belong to the dot.
        const auto textEnd = 10 + (int) std::ceil (font.getStringWidthFloat ("MIX RACK "));
        const InkStrip dot (font, juce::String (juce::CharPointer_UTF8 ("MIX RACK \xe2\x97\x8f")));
        EXPECT_GT (dot.inkIn (textEnd, 600), 30);
    }

    // The arrows of the preset bar in VECTOR, whose own font would draw boxes: a box has ink in its
    // middle row only at its two sides, a solid triangle across the middle.
    setTheme (themeVector);
    {
        const auto font = themedFont (30.0f, juce::Font::plain);
        const InkStrip arrow (font, juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6")), 100, 80);
        // The baseline is at ceil (ascent) + 10, so this row lies about 0.38 of the ascent above
        // it. With an ascent of 30 the baseline is row 40 and the row examined is 29.
        const int middle = 10 + (int) std::round (font.getAscent() * 0.62f);
        int runs = 0;
        bool inside = false;
        for (int x = 0; x < 100; ++x)
        {
            const bool ink = arrow.image.getPixelAt (x, middle).getBrightness() > 0.5f;
            // Counts the changes from dark to bright along the row: a box gives 2, a blank glyph 0
            // and a solid triangle 1, so expecting 1 rules out both failures.
            if (ink && ! inside)
                ++runs;
            inside = ink;
        }
        EXPECT_EQ (runs, 1);
    }
}

TEST (ThemeFonts, StandardTitleUsesTheBoldObliqueFace)
{
    const auto font = defaultBoldItalicFont (30.0f);
    EXPECT_EQ (font.getTypefacePtr()->getName(), "DejaVu Sans");
    EXPECT_EQ (font.getTypefacePtr()->getStyle(), "Bold Oblique");
    // The measured width backs up the names: a face with other advances would shift the title even
    // if it reported the same style.
    EXPECT_NEAR (font.getStringWidthFloat ("TORVELIN"), 144.46f, 0.5f);
}
#endif

//==============================================================================
TEST (ThemeLookAndFeels, FourThemedClassesArePlainV4LookAndFeels)
{
    static_assert (std::is_base_of_v<juce::LookAndFeel_V4, VectorLookAndFeel>);
    static_assert (std::is_base_of_v<juce::LookAndFeel_V4, DawLookAndFeel>);
    static_assert (std::is_base_of_v<juce::LookAndFeel_V4, RetroLookAndFeel>);
    static_assert (std::is_base_of_v<juce::LookAndFeel_V4, SketchLookAndFeel>);
    // The checks above are made at compile time; this only gives the test something to report when
    // it runs.
    SUCCEED();
}

TEST (ThemeLookAndFeels, SchemeAndPopupColoursFollowTheTheme)
{
    ThemeGuard guard;
    juce::LookAndFeel_V4 plain;
    VectorLookAndFeel vector;
    RetroLookAndFeel retro;
    SketchLookAndFeel sketch;
    DawLookAndFeel daw;
    using PM = juce::PopupMenu;

    setTheme (themeSketch);
    applyThemeColours (plain, PopupStyle::plain);
    // The list type is spelled out because the three pointers have different types, from which
    // auto could not deduce a common one.
    for (auto* lf : std::initializer_list<juce::LookAndFeel_V4*> { &retro, &sketch, &daw })
    {
        applyThemeColours (*lf, PopupStyle::paperAware);
        EXPECT_EQ (argb (lf->findColour (PM::backgroundColourId)), 0xfff2f0eau);
        // The cast picks the overload that takes alpha from 0 to 255 over the one that takes a
        // float from 0 to 1. 89 is about 35 % of full alpha.
        EXPECT_EQ (argb (lf->findColour (PM::highlightedBackgroundColourId)), argb (currentPalette.outline.withAlpha ((juce::uint8) 89)));
        EXPECT_EQ (argb (lf->findColour (PM::highlightedTextColourId)), argb (currentPalette.text));
    }
    // On the same paper theme the plain style keeps the text colour meant for an accent fill; this
    // is where it differs from paperAware.
    EXPECT_EQ (argb (plain.findColour (PM::highlightedTextColourId)), argb (currentPalette.textOnAccent));

    setTheme (themeArcade);
    // The same object, last coloured for SKETCH, must now take ARCADE's values: on this dark theme
    // paperAware highlights with the opaque accent and its matching text colour.
    applyThemeColours (retro, PopupStyle::paperAware);
    EXPECT_EQ (argb (retro.findColour (PM::backgroundColourId)), 0xff101016u);
    EXPECT_EQ (argb (retro.findColour (PM::highlightedBackgroundColourId)), 0xffe3264fu);
    EXPECT_EQ (argb (retro.findColour (PM::highlightedTextColourId)), 0xff050507u);

    setTheme (themeVector);
    applyThemeColours (vector, PopupStyle::vector);
    // The accent 3dffb5 at alpha 0x40, a quarter of full strength; the scheme's defaultFill below
    // is the same colour, opaque.
    EXPECT_EQ (argb (vector.findColour (PM::highlightedBackgroundColourId)), 0x403dffb5u);
    EXPECT_EQ (argb (vector.findColour (PM::highlightedTextColourId)), 0xffd8ffeeu);
    const auto& scheme = vector.getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme;
    EXPECT_EQ (argb (scheme.getUIColour (UI::windowBackground)), 0xff030604u);
    EXPECT_EQ (argb (scheme.getUIColour (UI::widgetBackground)), 0xff07110cu);
    EXPECT_EQ (argb (scheme.getUIColour (UI::defaultFill)), 0xff3dffb5u);
    // The window background has to arrive both in the scheme and under its colour ID, since
    // components look it up through findColour.
    EXPECT_EQ (argb (vector.findColour (juce::ResizableWindow::backgroundColourId)), 0xff030604u);
}
