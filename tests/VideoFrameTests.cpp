/*
 * Checks the drawing side of the video frame, from text helpers and title card layout to whole
 * rendered frames and the vector and scope painters' timing. Layout and timing functions are
 * tested by their return values, drawing by reading pixels back from software images. For whole
 * frames, fill() loads a VideoAnalyser, and render() passes it with a time, scale and progress to
 * VideoFrameRenderer, which keeps its title card and other layers between calls. The central test
 * compares those kept layers with referenceFrame(), which paints the same frame afresh.
 * Coordinates are in units of a 1080 by 1920 frame, with the screen a 960-unit square at (60,
 * 350).
 */
#include <gtest/gtest.h>

#include "editor/theme/ThemeFonts.h"
#include "support/ImageProbe.h"
#include "support/VideoRecordings.h"
#include "video/render/VectorScope.h"
#include "video/render/VideoFrameRenderer.h"
#include "video/render/VideoText.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
    using namespace viz;
    using torvelin::test::argbAt;
    using torvelin::test::near;

    juce::Image frameImage (int width = 1080, int height = 1920)
    {
        // The image starts fully transparent, so ink can be found by its alpha, and the software
        // type keeps the pixels in memory on every platform.
        return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    }

    // A negative progress leaves the progress bar out. The size is rounded from the scale and kept
    // to at least one pixel, as an image needs a width and a height.
    juce::Image render (VideoFrameRenderer& renderer, VideoAnalyser& analyser, double t, float scale = 1.0f, float progress = -1.0f)
    {
        auto image = frameImage (std::max (1, juce::roundToInt (1080.0f * scale)), std::max (1, juce::roundToInt (1920.0f * scale)));
        juce::Graphics g (image);
        renderer.renderFrame (g, analyser, t, scale, progress);
        return image;
    }

    void fill (VideoAnalyser& a, const torvelin::test::VideoRecording& r)
    {
        // Averages are on and the peak is not held, so the gain depends on this recording alone,
        // whatever the analyser was given before.
        a.analyse (r.left.data(), r.right.data(), r.size(), r.sampleRate, r.bpm, 0.0, 0.0, true, false);
    }

    juce::Colour rgb (int r, int g, int b)
    {
        return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b);
    }

    juce::Colour pixel (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y);
    }

    // The largest difference of any channel between two images of one size.
    int maxDifference (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        int worst = 0;
        for (int y = 0; y < a.getHeight(); ++y)
        {
            const auto* pa = da.getLinePointer (y);
            const auto* pb = db.getLinePointer (y);
            // Compares raw bytes, using the first image's pixel stride for both, so the two must
            // share a pixel format as well as a size. A 1080-pixel ARGB row is 4320 bytes.
            for (int i = 0; i < a.getWidth() * da.pixelStride; ++i)
                worst = std::max (worst, std::abs ((int) pa[i] - (int) pb[i]));
        }
        return worst;
    }

    // The rightmost column with ink, or -1.
    int rightmostInk (const juce::Image& image)
    {
        // Columns are scanned from the right, so the first ink found is the answer. A blank image
        // falls through to -1.
        for (int x = image.getWidth() - 1; x >= 0; --x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    return x;
        return -1;
    }
}

//==============================================================================
TEST (VideoText, RightJustifiedTextsEndAtTheirAnchor)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    const auto font = torvelin::getDotFont (44.0f, 0.0f);
    // The last argument of drawTextAt picks the side: with 2 the text ends at x, with 1, used
    // further down, it starts there.
    auto drawAt = [&] (const juce::String& text, float x) {
        return torvelin::test::drawn (1080, 80, [&] (juce::Graphics& g) { drawTextAt (g, text, x, 60.0f, font, juce::Colours::white, 2); });
    };
    // Both texts end in the same glyph, so their last inked columns agree only if the full text
    // width is taken off the anchor.
    const int one = rightmostInk (drawAt ("A", 1020.0f)), four = rightmostInk (drawAt ("AAAA", 1020.0f));
    EXPECT_EQ (one, four);
    EXPECT_LT (one, 1020);
    EXPECT_GE (one, 1020 - 8); // at most the glyph's side bearing short of the anchor

    // Positions are rounded to whole units.
    const auto left = [&] (float x) {
        return torvelin::test::drawn (400, 80, [&] (juce::Graphics& g) { drawTextAt (g, "MOVE R", x, 60.0f, font, juce::Colours::white, 1); });
    };
    // 60.4 and 59.6 both round to 60, so the two images must be identical.
    EXPECT_TRUE (torvelin::test::samePixels (left (60.4f), left (59.6f)));
    // Two blank images would also be identical, so this makes sure that text was drawn.
    EXPECT_GT (torvelin::test::inkedPixels (left (60.0f)), 100);
}

TEST (VideoText, GlowTextDrawsNothingForAnEmptyText)
{
    const auto image = torvelin::test::drawn (300, 120, [] (juce::Graphics& g) {
        // Both the centred and the left-aligned form are tried, as an empty text must leave
        // neither letters nor a halo.
        drawGlowText (g, {}, 150.0f, 80.0f, getChakraFont (60.0f, 0.0f), juce::Colours::white, juce::Colours::green, 24, true);
        drawGlowText (g, {}, 10.0f, 80.0f, getChakraFont (60.0f, 0.0f), juce::Colours::white, juce::Colours::green, 24, false);
    });
    EXPECT_EQ (torvelin::test::inkedPixels (image), 0);
}

TEST (VideoText, CentredGlowTextSitsOnItsCentreOverAHalo)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    const auto image = torvelin::test::drawn (600, 200, [] (juce::Graphics& g) {
        drawGlowText (g, "HELLO", 300.0f, 130.0f, getChakraFont (80.0f, 0.0f), juce::Colours::white, juce::Colours::red, 24, true);
    });
    // Opaque pixels with high green are the white letters; the red halo has almost no green and is
    // left out. If no letter pixel is found, maxX stays at -1 and the assertion below stops the
    // test before the centre is worked out.
    int minX = 600, maxX = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 600; ++x)
            if (image.getPixelAt (x, y).getAlpha() == 255 && image.getPixelAt (x, y).getGreen() > 200)
            {
                minX = std::min (minX, x);
                maxX = std::max (maxX, x);
            }
    ASSERT_GT (maxX, minX);
    // The tolerance allows for the side bearings: centring goes by the text's width, while the
    // measured extent covers inked pixels alone.
    EXPECT_NEAR ((minX + maxX) / 2.0, 300.0, 6.0);
    // The halo reaches beyond the letters in the glow colour.
    const auto halo = image.getPixelAt (minX - 6, 100);
    EXPECT_GT (halo.getAlpha(), 0);
    EXPECT_GT (halo.getRed(), halo.getGreen());
}

TEST (VideoText, ChakraFontsShareOneTypefaceAcrossThreads)
{
    // Each thread writes its own element and both are joined before the elements are read, so no
    // lock is needed here.
    juce::Typeface::Ptr fromThreads[2];
    std::thread a ([&] { fromThreads[0] = getChakraFont (86.0f, 0.0f).getTypefacePtr(); });
    std::thread b ([&] { fromThreads[1] = getChakraFont (44.0f, 0.0f).getTypefacePtr(); });
    a.join();
    b.join();
    ASSERT_NE (getChakraTypeface(), nullptr);
    // The heights differ, but height belongs to the font and not to the typeface, so the pointers
    // must be the same one.
    EXPECT_EQ (fromThreads[0].get(), getChakraTypeface().get());
    EXPECT_EQ (fromThreads[1].get(), getChakraTypeface().get());
    EXPECT_NE (getChakraTypeface().get(), torvelin::getDotTypeface().get());
}

//==============================================================================
TEST (VideoTitleCard, HandleTexts)
{
    // Blank handles get the placeholder. Otherwise outer spaces and leading @ signs are dropped
    // and a single @ is put in front, so "@@@", which is not blank, ends up as "@".
    const std::pair<const char*, const char*> cases[] = {
        { "", "@yourname" }, { "   ", "@yourname" }, { "@@dj_one", "@dj_one" }, { "@@@", "@" }, { " dj ", "@dj" },
    };
    for (const auto& [handle, shown] : cases)
    {
        VideoOverlay o;
        o.handle = handle;
        const auto texts = layOutTitleCard (o, 0.5);
        EXPECT_EQ (texts.handle, shown) << handle;
        EXPECT_EQ (texts.handleHeight, 100.0f) << handle;
    }
    VideoOverlay o;
    o.handle = juce::String::repeatedString ("w", 40);
    const auto fitted = layOutTitleCard (o, 0.5).handleHeight;
    // The height falls from 100 in steps of 4 until the handle fits, but not below 48, which is 13
    // steps down. At least one step is expected here, hence the upper bound of 96.
    EXPECT_GE (fitted, 48.0f);
    EXPECT_LE (fitted, 96.0f);
    EXPECT_EQ (std::fmod (100.0f - fitted, 4.0f), 0.0f);
}

TEST (VideoTitleCard, TitleLines)
{
    // The escapes are the UTF-8 bytes of a middle dot and an ellipsis. fromUTF8 is needed because
    // juce::String expects plain ASCII from a bare char pointer.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    struct Case
    {
        juce::String title, subtitle, line;
    };
    // The dot appears only between two non-empty parts, so a lone title or subtitle stands without
    // a separator.
    const Case cases[] = {
        { "night drive", "", "NIGHT DRIVE" },
        { "", "take 2", "TAKE 2" },
        { "", "", "" },
        { "Title", "Sub", "TITLE" + dot + "SUB" },
        { "WWWW", "", "WWWW" },
    };
    for (const auto& c : cases)
    {
        VideoOverlay o;
        o.title = c.title;
        o.subtitle = c.subtitle;
        EXPECT_EQ (layOutTitleCard (o, 0.5).titleLine, c.line) << c.title;
    }

    VideoOverlay o;
    o.title = juce::String::repeatedString ("WIDE ", 30);
    const auto line = layOutTitleCard (o, 0.5).titleLine;
    EXPECT_TRUE (line.endsWith (ellipsis));
    // The width limit of 960 applies to the text before the ellipsis, so the last character is
    // dropped before measuring.
    EXPECT_LE (torvelin::getDotFont (36.0f, 2.0f).getStringWidthFloat (line.dropLastCharacters (1)), 960.0f);
    EXPECT_EQ ((o.title.length() - (line.length() - 1)) % 2, 0); // cut two characters at a time
}

TEST (VideoTitleCard, CaptionFitsAndWraps)
{
    VideoOverlay o;
    // The outer spaces are trimmed, and a single line takes the largest height, 86, on the base
    // line at 1490.
    o.caption = "  hi  ";
    auto texts = layOutTitleCard (o, 0.5);
    ASSERT_EQ (texts.captionLines.size(), 1);
    EXPECT_EQ (texts.captionLines[0], "HI");
    EXPECT_EQ (texts.captionHeight, 86.0f);
    EXPECT_FLOAT_EQ (texts.captionBaselines[0], 1490.0f);

    o.caption = juce::String::repeatedString ("a caption far too long for any card ", 12);
    texts = layOutTitleCard (o, 0.5);
    // At the smallest height, 44, the text still needs more than three lines, so it is cut to
    // three. The block moves up by 0.55 of the height for each line after the first, giving
    // baselines of 1441.6, 1489.12 and 1536.64.
    EXPECT_EQ (texts.captionHeight, 44.0f);
    ASSERT_EQ (texts.captionLines.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (texts.captionBaselines[(size_t) i], 1490.0f - 2.0f * 44.0f * 0.55f + (float) i * 44.0f * 1.08f);

    // Two lines at the first size that fits: baselines 0.55 Z above and 0.53 Z below 1490.
    o.caption = "flipped this loop in one night";
    texts = layOutTitleCard (o, 0.5);
    // How many lines this caption takes depends on the font's measured widths, so the baselines
    // are checked only when it comes to two. The second lies 1.08 heights below the first, and
    // -0.55 + 1.08 = 0.53.
    if (texts.captionLines.size() == 2)
    {
        EXPECT_FLOAT_EQ (texts.captionBaselines[0], 1490.0f - 0.55f * texts.captionHeight);
        EXPECT_NEAR (texts.captionBaselines[1], 1490.0f + 0.53f * texts.captionHeight, 1.0e-3f);
    }
    o.caption.clear();
    EXPECT_TRUE (layOutTitleCard (o, 0.5).captionLines.isEmpty());

    // A word wider than the card stays whole on its own line.
    const auto word = juce::String::repeatedString ("W", 40);
    const auto lines = wrapCaption ("A " + word + " B", 86.0f);
    // The short words cannot share a line with one that already overflows, so "A" and "B" end up
    // on lines of their own.
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[1], word);
}

TEST (VideoTitleCard, TempoIsRoundedToWholeBeatsPerMinute)
{
    // The argument is the beat length in seconds: 60 / 127.6 turns back into 127.6, which rounds
    // up to 128.
    EXPECT_EQ (layOutTitleCard ({}, 60.0 / 127.6).tempo, "128 BPM");
    EXPECT_EQ (layOutTitleCard ({}, 0.5).tempo, "120 BPM");
}

TEST (VideoTitleCard, CardFollowsScaleAndIsRebuiltOnlyOnChange)
{
    VideoAnalyser a;
    VideoFrameRenderer r;
    r.drawTitleCard (a, 0.25f);
    EXPECT_EQ (r.titleCard.getWidth(), 270);
    EXPECT_EQ (r.titleCard.getHeight(), 480);
    // 1080 * 0.0001 rounds to 0, so the card is held at one pixel each way.
    r.drawTitleCard (a, 0.0001f);
    EXPECT_EQ (r.titleCard.getWidth(), 1);
    EXPECT_EQ (r.titleCard.getHeight(), 1);

    VideoFrameRenderer renderer;
    render (renderer, a, 0.0, 1.0f);
    // titleRebuilds counts how often the card was painted. A later time at the same scale must
    // leave it alone, while halving the scale repaints it at 540 by 960.
    EXPECT_EQ (renderer.titleRebuilds, 1);
    EXPECT_FALSE (renderer.titleDirty);
    render (renderer, a, 0.1, 1.0f);
    EXPECT_EQ (renderer.titleRebuilds, 1);
    render (renderer, a, 0.2, 0.5f);
    EXPECT_EQ (renderer.titleRebuilds, 2);
    EXPECT_EQ (renderer.titleCard.getWidth(), 540);
    EXPECT_EQ (renderer.titleCard.getHeight(), 960);
    // A scale change of 0.00005 is too small to count: 1080 * 0.50005 is still 540 pixels once
    // rounded.
    render (renderer, a, 0.3, 0.50005f);
    EXPECT_EQ (renderer.titleRebuilds, 2);

    // New texts or another tempo rebuild it.
    renderer.setOverlay ({});
    // The overlay set here is an empty one and none was set before it, yet the card is rebuilt, so
    // setting texts is enough to mark it stale.
    render (renderer, a, 0.4, 0.5f);
    EXPECT_EQ (renderer.titleRebuilds, 3);
    // At 100 beats a minute the beat lasts 0.6 s instead of 0.5 s, so the tempo on the card is out
    // of date although the overlay and scale are unchanged.
    const auto r2 = torvelin::test::silentRecording (0.5, 48000.0, 100.0);
    fill (a, r2);
    render (renderer, a, 0.4, 0.5f);
    EXPECT_EQ (renderer.titleRebuilds, 4);
}

//==============================================================================
TEST (VideoRenderer, StyleTableAndLookUp)
{
    const auto& table = videoStyleTable();
    ASSERT_EQ (table.size(), 8u);
    // A style's place in this list is its index, the number other tests write to renderer.style,
    // so reordering the table changes what they draw. Palette rows are shared: vector and scope
    // both use row 0, analyzer and vu row 1.
    const char* ids[] = { "vector", "radar", "waterfall", "vitals", "analyzer", "polar", "scope", "vu" };
    const int rows[] = { 0, 2, 4, 3, 1, 5, 0, 1 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (table[(size_t) i].id, ids[i]);
        EXPECT_EQ (table[(size_t) i].accentIndex, rows[i]);
        EXPECT_EQ (styleIndexFor (ids[i]), i);
    }
    EXPECT_EQ (table[3].displayName, "Loop Vitals");
    EXPECT_EQ (table[7].upperName, "VU");
    EXPECT_EQ (styleIndexFor ("scope"), 6);
    // The look-up is case-sensitive, and an id it does not find gives style 0.
    EXPECT_EQ (styleIndexFor ("Scope"), 0);
    EXPECT_EQ (styleIndexFor (""), 0);
    // Row numbers outside the palette still yield a row instead of reading past its ends.
    EXPECT_EQ (paletteRowFor (-3).accent, juce::Colour (0xff3dffb5));
    EXPECT_EQ (paletteRowFor (9).accent, juce::Colour (0xffb98cff));
}

TEST (VideoRenderer, AlphaNotation)
{
    const juce::Colour c (0xff3dffb5);
    EXPECT_EQ (withAlphaFraction (c, -0.5).getAlpha(), 0);
    // Fractions become bytes without rounding up: 0.7 * 255 is 178.5 and gives 178, 0.28 * 255 is
    // 71.4 and gives 71. referenceFrame() uses these same two bytes for the progress bar and the
    // scanlines.
    EXPECT_EQ (withAlphaFraction (c, 0.7).getAlpha(), 178);
    EXPECT_EQ (withAlphaFraction (c, 0.28).getAlpha(), 71);
    EXPECT_EQ (withAlphaFraction (c, 2.0).getAlpha(), 255);
    EXPECT_EQ (withAlphaByte (c, 217).getAlpha(), 217);
    EXPECT_EQ (withAlphaByte (c, 217).getRed(), c.getRed());
}

TEST (VideoRenderer, GlowStrokeOfAnEmptyPathDrawsNothing)
{
    const auto image = torvelin::test::drawn (100, 100, [] (juce::Graphics& g) {
        glowStroke (g, juce::Path(), juce::Colours::green, juce::Colours::white, 4.0f);
    });
    EXPECT_EQ (torvelin::test::inkedPixels (image), 0);

    juce::Path line;
    // The line runs along y = 50 and is sampled at x = 50, well away from its ends. The core is 4
    // wide and reaches 2 to either side, so a pixel 8 below the line can only be glow.
    line.startNewSubPath (10.0f, 50.0f);
    line.lineTo (90.0f, 50.0f);
    const auto stroked = torvelin::test::drawn (100, 100, [&] (juce::Graphics& g) {
        glowStroke (g, line, juce::Colours::green, juce::Colours::white, 4.0f);
    });
    EXPECT_EQ (argbAt (stroked, 50, 50), 0xffffffffu);           // the core
    EXPECT_NEAR (pixel (stroked, 50, 58).getAlpha(), 41, 3); // the wide glow alone: 0.16 of 255
}

TEST (VideoRenderer, GridHasNineBarsEachWay)
{
    VideoFrameRenderer renderer;
    const auto image = torvelin::test::drawn (1080, 1920, [&] (juce::Graphics& g) { drawGrid (renderer, g, screenRect, 96.0f, 1.0f); });
    // Counts stretches of ink along one row or column, adding one where ink begins, so a bar two
    // pixels wide counts once.
    auto runs = [&] (bool alongRow, int fixed) {
        int count = 0;
        bool inRun = false;
        for (int i = 0; i < (alongRow ? 1080 : 1920); ++i)
        {
            const bool ink = (alongRow ? image.getPixelAt (i, fixed) : image.getPixelAt (fixed, i)).getAlpha() > 0;
            count += ink && ! inRun ? 1 : 0;
            inRun = ink;
        }
        return count;
    };
    // A spacing of 96 divides 960 into ten cells, which leaves nine inner bars. The scan sits 40
    // in from the edge, before the first crossing bar at 96, so it meets only the bars that run
    // across it.
    EXPECT_EQ (runs (true, 350 + 40), 9);
    EXPECT_EQ (runs (false, 60 + 40), 9);
    EXPECT_EQ (argbAt (image, 60 + 96, 400), 0xff3dffb5u); // bar (155, 350, 2, 960)
    EXPECT_EQ (argbAt (image, 60 + 960 - 1, 400) >> 24, 0u); // none on the edge
}

TEST (VideoRenderer, LabelIsUpperCasedAndCutTo44Characters)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    VideoAnalyser a;
    // Ten letters five times make 50 characters, six more than the label keeps.
    const auto text = juce::String::repeatedString ("abcdefghij", 5);
    VideoFrameRenderer longLabel, cutLabel;
    VideoOverlay o;
    o.label = text;
    longLabel.setOverlay (o);
    o.label = text.substring (0, 44).toUpperCase();
    cutLabel.setOverlay (o);
    const auto shown = render (longLabel, a, 0.0, 0.5f);
    EXPECT_TRUE (torvelin::test::samePixels (shown, render (cutLabel, a, 0.0, 0.5f)));
    // A renderer without a label must look different; otherwise the match above would also hold if
    // labels were not drawn at all.
    VideoFrameRenderer noLabel;
    EXPECT_FALSE (torvelin::test::samePixels (shown, render (noLabel, a, 0.0, 0.5f)));
}

namespace
{
    // The frame drawn layer by layer in the order the renderer's contract lists them, without any
    // cached layer.
    juce::Image referenceFrame (VideoFrameRenderer& r, VideoAnalyser& a, double t, float scale, float progress)
    {
        auto image = frameImage (juce::roundToInt (1080.0f * scale), juce::roundToInt (1920.0f * scale));
        juce::Graphics g (image);
        // The scale is set before anything is painted, so all coordinates below stay in full-size
        // units.
        g.addTransform (juce::AffineTransform::scale (scale));
        // The title card covers the whole frame and has to be painted before the clip is narrowed
        // to the screen, or the parts outside it would be lost.
        r.paintTitleCard (g, a);
        juce::Path screen;
        screen.addRoundedRectangle (screenRect, 56.0f);
        // The clip stays in force to the end, so the scanlines, the vignette and the progress bar
        // are cut off at the screen's rounded corners as well.
        g.reduceClipRegion (screen);
        const auto row = r.palette();
        const float cx = 540.0f, cy = 830.0f;
        g.setGradientFill (juce::ColourGradient (row.darker, cx, cy, row.darkest, cx + 720.0f, cy, true));
        g.fillRect (screenRect);
        r.paintStyle (g, a, t);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 71));
        // Scanlines are two units high and four apart, so rows 350 and 351 are dimmed and 352 and
        // 353 are not. Pixel tests pick their rows by this: 830 is on a scanline, 832 is between
        // two.
        for (int y = 350; y < 1310; y += 4)
            g.fillRect (60.0f, (float) y, 960.0f, 2.0f);
        juce::ColourGradient vignette (juce::Colours::transparentBlack, cx, cy, juce::Colours::black.withAlpha ((juce::uint8) 140),
                                       cx + 0.78f * 960.0f, cy, true);
        // The vignette's radius is 0.78 * 960 = 748.8, so this stop keeps the middle clear out to
        // 0.35 * 960 = 336 and the darkening starts there.
        vignette.addColour (35.0 / 78.0, juce::Colours::transparentBlack);
        g.setGradientFill (vignette);
        g.fillRect (screenRect);
        // Dims one frame in seven, counted at 30 a second: frames 3, 10, 17 and so on. The frame
        // number comes from t alone, so the same time gives the same result whatever was rendered
        // before.
        if ((int) std::floor (t * 30.0) % 7 == 3)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 13));
            g.fillRect (screenRect);
        }
        if (r.overlay.label.isNotEmpty())
            drawTextAt (g, r.overlay.label.toUpperCase().substring (0, 44), 94.0f, 1280.0f, torvelin::getDotFont (24.0f, 3.0f), row.dim, 1);
        if (progress >= 0.0f)
        {
            g.setColour (row.accent.withAlpha ((juce::uint8) 178));
            // The width is capped at the screen's 960, and a progress of 0.5 fills 480 units, from
            // x = 60 to 540.
            g.fillRect (60.0f, 1304.0f, std::min (progress, 1.0f) * 960.0f, 6.0f);
        }
        return image;
    }
}

TEST (VideoRenderer, CachedLayersMatchTheFrameDrawnLayerByLayer)
{
    const auto recording = torvelin::test::beatRecording (4.0);
    // Each renderer has its own analyser with the same audio, so neither side can profit from
    // spectra the other has computed.
    VideoAnalyser cachedAnalyser, referenceAnalyser;
    fill (cachedAnalyser, recording);
    fill (referenceAnalyser, recording);

    VideoOverlay texts;
    texts.handle = "dj_one";
    texts.title = "Night Drive";
    texts.caption = "flipped this loop in one night";
    texts.label = "take 3";
    VideoFrameRenderer cached, reference;
    cached.setOverlay (texts);
    reference.setOverlay (texts);

    int worst = 0;
    for (int frame = 0; frame < 100; ++frame)
    {
        const int style = frame < 40 ? 0 : 6;
        // The last scale gives an image of 439 by 780, where layer edges fall between pixels, a
        // harder case for stored layers than full size.
        const float scale = frame < 70 ? 1.0f : 439.0f / 1080.0f;
        // Writing style directly does not tell the renderer that its stored layers are out of
        // date, so they are dropped by hand and the title card is marked stale. The reference
        // keeps no layers and needs neither.
        if (cached.style != style)
        {
            cached.style = reference.style = style;
            cached.reset();
            cached.titleDirty = true;
        }
        const double t = frame / 30.0 + 0.5;
        const float progress = (float) frame / 100.0f;
        const auto fast = render (cached, cachedAnalyser, t, scale, progress);
        const auto plain = referenceFrame (reference, referenceAnalyser, t, scale, progress);
        worst = std::max (worst, maxDifference (fast, plain));
        // Runs only on a mismatch. It reports the first pixel that is off, then pushes y past the
        // height so that the outer loop ends too.
        if (worst > 2)
            for (int y = 0; y < fast.getHeight(); ++y)
                for (int x = 0; x < fast.getWidth(); ++x)
                    if (! near (fast.getPixelAt (x, y), plain.getPixelAt (x, y), 2))
                    {
                        ADD_FAILURE() << x << "," << y << " " << fast.getPixelAt (x, y).toDisplayString (true) << " " << plain.getPixelAt (x, y).toDisplayString (true);
                        y = 100000;
                        break;
                    }
        // Layers blended in a different grouping round differently, which is why a channel may be
        // off by 2. Stopping at the first bad frame keeps the log short.
        ASSERT_LE (worst, 2) << "frame " << frame;
    }
    EXPECT_EQ (cached.titleRebuilds, 3); // style change, scale change and the first frame
}

//==============================================================================
TEST (VideoFrame, EmptyAnalyserShowsTheScreenAlone)
{
    VideoAnalyser empty;
    VideoFrameRenderer renderer;
    const auto image = render (renderer, empty, 0.0);
    // An empty analyser leaves no trace here, so the pixel shows the background gradient near its
    // centre. The scanline two rows up is the same colour under black at 71 / 255: 26 * (1 - 71 /
    // 255) is about 19.
    EXPECT_TRUE (near (pixel (image, 540, 832), rgb (11, 26, 18), 3));
    EXPECT_TRUE (near (pixel (image, 540, 830), rgb (8, 19, 13), 3)); // a scanline
    EXPECT_TRUE (near (pixel (image, 20, 20), rgb (5, 8, 6), 3));
    EXPECT_TRUE (near (pixel (image, 57, 830), rgb (26, 42, 32), 3)); // the bezel's rim

    renderer.style = 7;
    // The card takes its colours from the style's palette, so it has to be marked stale after the
    // style is written directly.
    renderer.titleDirty = true;
    EXPECT_TRUE (near (pixel (render (renderer, empty, 0.0), 540, 832), rgb (28, 18, 6), 3));
}

TEST (VideoFrame, ProgressBarRunsAlongTheScreensFoot)
{
    VideoAnalyser empty;
    VideoFrameRenderer renderer;
    const auto half = render (renderer, empty, 0.0, 1.0f, 0.5f);
    // At half progress the bar ends at x = 540, so 300 is covered and 800 is not. The colour is
    // the accent at 178 / 255 over a dark background: 255 * 0.7 is about 178 in green, plus a
    // little from below.
    EXPECT_TRUE (near (pixel (half, 300, 1306), rgb (43, 180, 128), 6));
    EXPECT_LT (pixel (half, 800, 1306).getGreen(), 60);

    const auto none = render (renderer, empty, 0.0, 1.0f, -1.0f);
    EXPECT_LT (pixel (none, 300, 1306).getGreen(), 60);

    const auto over = render (renderer, empty, 0.0, 1.0f, 1.5f);
    // At row 1306 the corner of radius 56 cuts the bar off near x = 985, so 980 is about as far
    // right as it can be sampled.
    EXPECT_GT (pixel (over, 980, 1306).getGreen(), 150); // up to the rounded corner
    EXPECT_TRUE (torvelin::test::samePixels (over, render (renderer, empty, 0.0, 1.0f, 1.0f)));
}

TEST (VideoFrame, SilentScopeTraceAndFlicker)
{
    VideoAnalyser silent;
    fill (silent, torvelin::test::silentRecording());
    VideoFrameRenderer renderer;
    renderer.style = 6;
    // Time 0.1334 is frame 4, which is steady, and 0.1 is frame 3, which is dimmed. Row 829 holds
    // the silent trace and lies just above the scanline at 830, so nothing else darkens it.
    const auto steady = pixel (render (renderer, silent, 0.1334), 300, 829);
    EXPECT_TRUE (near (steady, rgb (216, 255, 238), 3));
    const auto flicker = pixel (render (renderer, silent, 0.1), 300, 829);
    // The flicker lays black at 13 / 255 over the screen, so each channel keeps 242 / 255 of its
    // value: 216 falls to about 205.
    for (auto [a, b] : { std::pair { steady.getRed(), flicker.getRed() }, std::pair { steady.getGreen(), flicker.getGreen() },
                         std::pair { steady.getBlue(), flicker.getBlue() } })
        EXPECT_NEAR ((double) b, a * (1.0 - 13.0 / 255.0), 1.0);
    // Frame 10 flickers too.
    EXPECT_EQ (pixel (render (renderer, silent, 0.3334), 300, 829), flicker);
}

TEST (VideoFrame, SilentVectorStripIsFlat)
{
    VideoAnalyser silent;
    fill (silent, torvelin::test::silentRecording());
    VideoFrameRenderer renderer;
    const auto image = render (renderer, silent, 2.0);
    EXPECT_TRUE (near (pixel (image, 540, 1156), rgb (216, 255, 238), 3));
    // Flat from end to end (the vignette darkens it towards the sides): brightest in row 1156.
    for (int x : { 110, 300, 540, 780, 970 })
    {
        // The search starts from row 0, which is outside the dark screen. The comparison is
        // strict, so among equally bright rows the uppermost wins.
        int brightest = 0;
        for (int y = 1100; y < 1220; ++y)
            if (pixel (image, x, y).getGreen() > pixel (image, x, brightest).getGreen())
                brightest = y;
        EXPECT_EQ (brightest, 1156) << x;
    }
}

//==============================================================================
TEST (VectorPainter, TurnLoopCaptions)
{
    const juce::String prime = juce::String::fromUTF8 ("\xe2\x80\xb2");
    // The eight moves form a loop, so slot 8 repeats slot 0. Slot -1, just before the beat origin,
    // must wrap to the last entry, which a plain % would not do in C++ because it keeps the sign.
    const juce::String notation[] = { "R", "U", "R" + prime, "U" + prime, "F", "L" + prime, "M" + prime, "L" };
    for (int slot = 0; slot < 8; ++slot)
    {
        EXPECT_EQ (vectorCaption (slot), "MOVE " + notation[slot]);
        EXPECT_EQ (vectorCaption (slot + 8), vectorCaption (slot));
    }
    EXPECT_EQ (vectorCaption (-1), "MOVE L");

    VideoAnalyser a; // 120 bpm, beat origin 0
    // A slot lasts two beats, which is 1 s at this tempo, so 0.99 still belongs to slot 0.
    for (double t : { 0.0, 0.4, 0.99 })
        EXPECT_EQ (vectorCaption (vectorTurnAt (a, t).slot), "MOVE R") << t;
    // The slot itself is not wrapped: a time before the origin gives -1, and vectorCaption() does
    // the wrapping.
    EXPECT_EQ (vectorTurnAt (a, -0.01).slot, -1);
}

TEST (VectorPainter, TurnsStartAtZeroAndStayHighlighted)
{
    VideoAnalyser a;
    const auto start = vectorTurnAt (a, 3.0); // beat 6: slot 3
    EXPECT_EQ (start.slot, 3);
    EXPECT_EQ (start.angle, 0.0);
    EXPECT_TRUE (start.highlighted());

    // A turn takes 0.24 s and ends at a quarter turn. The highlight outlasts it, up to 1.6 times
    // that length, or 0.384 s after the start.
    const auto done = vectorTurnAt (a, 3.0 + 0.24); // u = 1: home again, still highlighted
    EXPECT_NEAR (std::abs (done.angle), juce::MathConstants<double>::halfPi, 1.0e-6);
    EXPECT_TRUE (done.highlighted());
    EXPECT_FALSE (vectorTurnAt (a, 3.0 + 0.24 * 1.6 + 1.0e-6).highlighted());

    // The two halves mirror each other: 0.25 gives 0.0625 and 0.75 gives 0.9375, which add up to
    // 1. Inputs outside 0 to 1 are clamped, so the turn cannot overshoot.
    EXPECT_EQ (cubicEase (0.25f), 4.0f * 0.25f * 0.25f * 0.25f);
    EXPECT_EQ (cubicEase (0.75f), 1.0f - 0.125f / 2.0f);
    EXPECT_EQ (cubicEase (-1.0f), 0.0f);
    EXPECT_EQ (cubicEase (2.0f), 1.0f);

    // M′ (slot 6, beats 12-13) turns the nine cubies of the middle slice x = 0.
    const auto middle = vectorTurnAt (a, 6.0);
    ASSERT_EQ (middle.move, (torvelin::CubeMove { 0, 0, 1 }));
    // Tries all 27 positions. Each hit must have x = 0, and a count of nine shows that none of
    // that slice is left out.
    int count = 0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z)
                if (middle.inTurningLayer (x, y, z))
                {
                    ++count;
                    EXPECT_EQ (x, 0);
                }
    EXPECT_EQ (count, 9);
}

TEST (ScopePainter, TriggerSearch)
{
    // A sine of period 100 samples, starting at 0.
    std::vector<float> sine (4800);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (double) i / 100.0 + 0.3);
    VideoAnalyser a;
    a.analyse (sine.data(), nullptr, (int) sine.size(), 48000.0, 120.0, 0.0, 0.0, false, false);
    // With the phase of 0.3 the sine rises through zero at about 95.2 in each period of 100,
    // between two samples. From 37 the crossing is therefore found at 96, from 500 at 596 and from
    // 1234 at 1296.
    for (int64_t s : { 37, 500, 1234 })
    {
        const auto i = findTrigger (a, s);
        EXPECT_GE (i, s);
        EXPECT_LT (i, s + 100);
        EXPECT_LE (a.sample (i - 1), 0.0f);
        EXPECT_GT (a.sample (i), 0.0f);
        // Six samples on, the wave is still climbing towards its crest a quarter period away, so
        // this tells a rising crossing from a falling one.
        EXPECT_LT (a.sample (i), a.sample (i + 6));
    }
    // Triggers a period apart land a period apart: the trace stands still.
    EXPECT_EQ (findTrigger (a, 537) - findTrigger (a, 437), 100);

    // From a negative start the first qualifying index at or after 0.
    const auto fromBefore = findTrigger (a, -50);
    EXPECT_GE (fromBefore, 0);
    EXPECT_EQ (fromBefore, findTrigger (a, 0));

    // The ramp falls from 1 towards -1 and passes zero only on the way down, so there is no rising
    // crossing to find.
    std::vector<float> falling (4800);
    for (size_t i = 0; i < falling.size(); ++i)
        falling[i] = 1.0f - 2.0f * (float) i / 4800.0f;
    VideoAnalyser f;
    f.analyse (falling.data(), nullptr, (int) falling.size(), 48000.0, 120.0, 0.0, 0.0, false, false);
    // When the search fails, the start index comes back unchanged, even a negative one, so callers
    // must be ready for an index before the first sample.
    EXPECT_EQ (findTrigger (f, 700), 700);
    EXPECT_EQ (findTrigger (f, -30), -30);
}
