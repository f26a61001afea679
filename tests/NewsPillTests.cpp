// The news pill: its rectangle, when it shows, what a click does, its animation and its pixels.
#include "support/ImageProbe.h"
#include "support/OnlineRig.h"
#include "support/PaintRig.h"
#include "support/RecordingOpener.h"
#include "support/RepaintCounter.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/NewsPill.h"

#include <gtest/gtest.h>

namespace
{
using namespace torvelin;
using RF = juce::Rectangle<float>;

// The link is a trusted one, so a click on the pill can open it; size, loudness and colour keep
// their defaults until a test sets them.
news::Item newsItem (const juce::String& id, const juce::String& title = "HI")
{
    news::Item item;
    item.id = id;
    item.title = title;
    item.url = "https://" + trustedDomain() + "/news/1";
    return item;
}

struct PillTest : ::testing::Test
{
    // Members are built in this order and destroyed in reverse, so the data folder and the opener
    // are in place before the pill exists and outlast it.
    test::ScopedDataFolder data;
    test::RecordingOpener opener;
    NewsPill pill;

    // The rectangles and pixel positions in these tests are worked out for a box of 440 x 42.
    PillTest() { pill.setSize (440, 42); }
    // The theme is shared by the whole process, so it is put back here; otherwise a test that ends
    // in another theme would change the colours seen by the next one.
    ~PillTest() override { setTheme (themeArcade); }

    void release (juce::Point<float> at)
    {
        // Calls the handler directly, so no window or message loop is needed, and the hit test is
        // not asked first. That lets a test release at a point of its choice.
        pill.mouseUp (test::mouseEventAt (pill, at, at));
    }

    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, pill.getWidth(), pill.getHeight(), true);
        juce::Graphics g (image);
        // The ground is the theme's own background, so a pixel that the pill leaves alone compares
        // equal to currentPalette.background. Tests must therefore set the theme before they call
        // this.
        g.fillAll (currentPalette.background);
        pill.paintEntireComponent (g, true);
        return image;
    }
};

TEST_F (PillTest, RectangleInItsBoxAndInTinyOnes)
{
    pill.setItem (newsItem ("a"));
    // Both sizes end 5 px from the right edge and are centred in height: 75 + 360 = 435 and (42 -
    // 30) / 2 = 6, then for the large one 5 + 430 = 435 and (42 - 34) / 2 = 4.
    EXPECT_EQ (pill.pillBounds(), RF (75, 6, 360, 30));
    auto large = newsItem ("a");
    large.large = true;
    pill.setItem (large);
    EXPECT_EQ (pill.pillBounds(), RF (5, 4, 430, 34));

    pill.setSize (9, 5);
    // Where the margins leave no room the sides stop at zero. A negative width or height would go
    // on into the painting below.
    EXPECT_EQ (pill.pillBounds().getWidth(), 0.0f);
    EXPECT_EQ (pill.pillBounds().getHeight(), 0.0f);
    test::paintAlone (pill); // draws nothing harmful
    pill.setSize (0, 0);
    EXPECT_GE (pill.pillBounds().getX(), 0.0f);
}

TEST_F (PillTest, ShowsOnlyAnItemWithAnIdThatWasNotDismissed)
{
    EXPECT_FALSE (pill.isVisible()) << "hidden until the feed answers";
    EXPECT_FALSE (pill.isTimerRunning());

    // The stored id is compared exactly, case included: "abc" hides the pill while "Abc" and "abd"
    // show it. An empty id never shows, whatever is stored.
    setSetting ("news_seen", "abc");
    struct Case { juce::String id; bool shown; };
    for (const auto& c : { Case { "", false }, Case { "abc", false }, Case { "Abc", true }, Case { "abd", true } })
    {
        pill.setItem (newsItem (c.id, "Title"));
        EXPECT_EQ (pill.isVisible(), c.shown) << c.id;
        // The timer follows visibility, so a hidden pill costs no ticks. Text and tooltip are set
        // in both cases.
        EXPECT_EQ (pill.isTimerRunning(), c.shown) << c.id;
        EXPECT_EQ (pill.getTooltip(), "Title (click to open)");
        EXPECT_EQ (pill.pillText(), "Title");
    }
    // The last case above left the pill showing, so this checks that an empty record takes a
    // visible pill away and stops its timer.
    pill.setItem (news::Item());
    EXPECT_FALSE (pill.isVisible());
    EXPECT_FALSE (pill.isTimerRunning());
}

TEST_F (PillTest, TheCloseAreaDismissesTheItemAndTheRestOpensItsLink)
{
    pill.setItem (newsItem ("n7"));
    ASSERT_TRUE (pill.isVisible());

    // Inside P, away from the close area: the link opens, nothing is stored.
    release ({ 200.0f, 21.0f });
    ASSERT_EQ (opener.opened.size(), 1);
    EXPECT_EQ (opener.opened[0], "https://" + trustedDomain() + "/news/1");
    EXPECT_TRUE (pill.isVisible());
    EXPECT_TRUE (getSetting ("news_seen", juce::var (juce::String())).toString().isEmpty());

    // 1 px outside P, inside the hit margin: taken by the pill, and nothing happens.
    EXPECT_TRUE (pill.hitTest (74, 21));
    EXPECT_TRUE (pill.hitTest (73, 21));
    EXPECT_FALSE (pill.hitTest (72, 21));
    EXPECT_FALSE (pill.hitTest (200, 3));
    // The hit margin catches the mouse but is not part of the link: the release has to be inside P
    // itself to open anything.
    release ({ 74.5f, 21.0f });
    EXPECT_EQ (opener.opened.size(), 1);
    EXPECT_TRUE (pill.isVisible());

    // The close area is the 24 x 24 square at (px + pw - 30, py + ph / 2 - 12).
    EXPECT_EQ (pill.closeArea(), RF (405, 9, 24, 24));
    // One pixel inside the corner of the close area. The area lies within P, so it has to be
    // tested before the link: the count of opened links must stay at 1.
    release ({ 406.0f, 10.0f });
    EXPECT_EQ (opener.opened.size(), 1);
    EXPECT_FALSE (pill.isVisible());
    EXPECT_FALSE (pill.isTimerRunning());
    EXPECT_EQ (getSetting ("news_seen", juce::var()).toString(), "n7");

    // The same id never shows again, also in a new pill.
    pill.setItem (newsItem ("n7"));
    EXPECT_FALSE (pill.isVisible());
}

TEST_F (PillTest, AnUntrustedLinkOrAnOpenerThatFailsChangesNothing)
{
    // The pill checks the link again at the click and does not rely on the feed parser, since an
    // item can also be handed to it directly, as here.
    for (const auto& url : { juce::String ("http://" + trustedDomain() + "/x"), juce::String ("https://elsewhere.example/"),
                             juce::String ("javascript:alert(1)"), juce::String() })
    {
        auto item = newsItem ("u");
        item.url = url;
        pill.setItem (item);
        release ({ 200.0f, 21.0f });
        EXPECT_TRUE (opener.opened.isEmpty()) << url;
        EXPECT_TRUE (pill.isVisible()) << url;
    }

    // The opener is asked once and says no. The item is not marked as seen, so the pill stays and
    // the user can click again.
    opener.answer = false; // as without xdg-open
    pill.setItem (newsItem ("u"));
    release ({ 200.0f, 21.0f });
    EXPECT_EQ (opener.opened.size(), 1);
    EXPECT_TRUE (pill.isVisible());
    EXPECT_TRUE (getSetting ("news_seen", juce::var (juce::String())).toString().isEmpty());
}

TEST_F (PillTest, TicksMoveThePhasesAndRepaintOnlyThePillWithItsGlow)
{
    pill.setItem (newsItem ("a"));
    auto& counter = test::countRepaints (pill);
    // Showing the item may have asked for a repaint of the whole pill already; from here on a tick
    // must ask for an area instead, because it runs many times.
    counter.whole = 0;
    pill.timerCallback();
    EXPECT_EQ (counter.take(), 1);
    EXPECT_EQ (counter.whole, 0);
    // P grown by 18, inside the 440 x 42 box.
    EXPECT_EQ (counter.lastArea, juce::Rectangle<int> (57, 0, 383, 42));
    EXPECT_NEAR (pill.pulsePhase, 1.0 / 42.0, 1e-12);
    // The sweep starts at 1.5, not at 0, and moves by 1/30 a tick; the pulse starts at 0 and moves
    // by 1/42.
    EXPECT_NEAR (pill.sweepPhase, 1.5 + 1.0 / 30.0, 1e-12);

    // These 1260 ticks are 30 turns of the pulse and 42 units of the sweep, over ten times its
    // range of 4, so both phases have to wrap and not just grow.
    for (int i = 0; i < 42 * 30; ++i)
        pill.timerCallback();
    EXPECT_GE (pill.pulsePhase, 0.0);
    EXPECT_LT (pill.pulsePhase, 1.0);
    EXPECT_GE (pill.sweepPhase, 0.0);
    EXPECT_LT (pill.sweepPhase, 4.0);

    // In a taller box the margin above and below is asked for too.
    pill.setSize (440, 80);
    pill.timerCallback();
    // P is now centred at y = 25, and 25 - 18 = 7 with a height of 30 + 36 = 66, so nothing is
    // clipped above or below.
    EXPECT_EQ (counter.lastArea, juce::Rectangle<int> (57, 7, 383, 66));
}

TEST_F (PillTest, ALongTitleShrinksInHalfPointsThenIsFitted)
{
    auto item = newsItem ("a", "A title of some length for the pill");
    pill.setItem (item);
    // Measures with the pill's own font, so the limits below fit whatever font the machine
    // provides.
    auto widthAt = [&] (float h) { return themedFont (h, juce::Font::bold).getStringWidthFloat (item.title); };
    EXPECT_EQ (pill.titleHeight (widthAt (14.0f) + 1.0f), 14.0f);
    // This width is just enough for 13.5 points and too little for 14, so the height goes down one
    // step of half a point.
    EXPECT_EQ (pill.titleHeight (widthAt (13.5f) + 0.01f), 13.5f);
    EXPECT_EQ (pill.titleHeight (widthAt (13.0f) + 0.01f), 13.0f);
    // At 12.5 the shrinking ends, even if the title is still too wide or there is no width at all.
    // What remains too long has to be fitted when it is drawn.
    EXPECT_EQ (pill.titleHeight (widthAt (12.5f) - 1.0f), 12.5f);
    EXPECT_EQ (pill.titleHeight (0.0f), 12.5f);
    item.large = true;
    pill.setItem (item);
    // A large item starts at 15.5 points instead of 14, and with ample width it keeps that.
    EXPECT_EQ (pill.titleHeight (1000.0f), 15.5f);
}

TEST_F (PillTest, LoudTextIsDarkOverALightColourAndWhiteOverADarkOne)
{
    auto item = newsItem ("a");
    item.loud = true;
    item.colour = juce::Colour (0xffffee88u); // luminance ~0.92
    pill.setItem (item);
    EXPECT_EQ (pill.textColour(), juce::Colour (0xff0a0a0du));
    item.colour = juce::Colour (0xff202080u);
    pill.setItem (item);
    EXPECT_EQ (pill.textColour(), juce::Colours::white);
    // The dark blue is still set: once the item is no longer loud, its colour has no say in the
    // text colour.
    item.loud = false;
    pill.setItem (item);
    EXPECT_EQ (pill.textColour(), currentPalette.text);

    // Without a colour of its own the pill takes the theme's third colour, theme by theme.
    item.colour = juce::Colour();
    pill.setItem (item);
    EXPECT_EQ (pill.pillColour(), currentPalette.accent3);
    // No setItem follows the change of theme, so the pill must look up its colour when asked and
    // not keep the one from before.
    setTheme (themeBlossom);
    EXPECT_EQ (pill.pillColour(), currentPalette.accent3);

    // Light themes' dark text would vanish on the near-black pill: the title is white there.
    item.loud = false;
    pill.setItem (item);
    for (int theme : { (int) themeSession, (int) themeBlossom })
    {
        setTheme (theme);
        // Checks the ground of the test first: if a theme's text were light, white text would
        // prove nothing about the rule for dark text.
        ASSERT_LT (notice::luminance (currentPalette.text), 0.55f) << theme;
        EXPECT_EQ (pill.textColour(), juce::Colours::white) << theme;
    }
    setTheme (themeArcade);
    EXPECT_EQ (pill.textColour(), currentPalette.text);

    // SKETCH keeps the main text colour for loud items too.
    item.loud = true;
    item.colour = juce::Colour (0xff202080u);
    pill.setItem (item);
    // The same dark blue gave white loud text in the other theme, so the result here comes from
    // the theme and not from the item's colour.
    setTheme (themeSketch);
    EXPECT_EQ (pill.textColour(), currentPalette.text);
}

TEST_F (PillTest, FirstPaintInArcade)
{
    setTheme (themeArcade);
    auto item = newsItem ("a", "HI");
    item.colour = juce::Colour (0xffff8800u);
    pill.setItem (item);
    const auto image = render();
    // A point in the body of the pill, to the right of the short title. The tolerance of 2 leaves
    // room for rounding in the blended layers, while the icon pixel below has to match exactly.
    EXPECT_TRUE (test::near (image.getPixelAt (283, 21), juce::Colour (25, 25, 32), 2)) << image.getPixelAt (283, 21).toString();
    EXPECT_EQ (image.getPixelAt (89, 16), currentPalette.sticker[1]);
    // The glow reaches past P; the box's corners stay clear.
    EXPECT_NE (image.getPixelAt (71, 21), currentPalette.background);
    EXPECT_EQ (image.getPixelAt (1, 1), currentPalette.background);
}

TEST_F (PillTest, SketchHasNoGlowGradientIconOrChevronAndTheTitleStartsAfterTheHatch)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    setTheme (themeSketch);
    auto item = newsItem ("a", "HI");
    item.colour = juce::Colour (0xffff8800u);
    pill.setItem (item);
    const auto withTitle = render();
    EXPECT_EQ (withTitle.getPixelAt (68, 21), currentPalette.background) << "no glow";
    EXPECT_EQ (withTitle.getPixelAt (300, 21), currentPalette.background) << "no gradient or sweep";
    EXPECT_EQ (withTitle.getPixelAt (390, 21), currentPalette.background) << "no chevron";
    // The same pixel shows the icon's colour in the arcade theme, so the two tests have to move
    // together if the icon moves.
    EXPECT_NE (withTitle.getPixelAt (89, 16), currentPalette.sticker[1]) << "no icon";

    // The second picture differs from the first in its title alone, so the leftmost pixel that is
    // not the same in both is where the text begins.
    item.title = {};
    pill.setItem (item);
    const auto without = render();
    // Larger than any x in the picture: if no pixel differs, the upper bound below fails instead
    // of passing by chance.
    int first = 1000;
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 440; ++x)
            if (withTitle.getPixelAt (x, y) != without.getPixelAt (x, y))
                first = std::min (first, x);
    // From px + ph / 2 + 10 = 100 (a glyph's side bearing may add a pixel or two).
    EXPECT_GE (first, 100);
    EXPECT_LE (first, 103);
}

TEST (NewsPillFeed, ThePillAsksTheFeedAndAnAnswerAfterItIsGoneCallsNothing)
{
    test::ScopedService service;
    test::LoopbackServer::Route r;
    r.body = "{\"items\":[{\"id\":\"n1\",\"title\":\"Fresh\",\"url\":\"https://" + trustedDomain() + "/n\"}]}";
    r.delayMs = 150;
    service.server.route ("/news.json", r);

    // This pill asks for the feed and is destroyed while the answer is still 150 ms away. Its
    // callback comes before that of the next pill, as callers are served in order, so once
    // "waiting" shows, the call for the lost pill has been passed without harm.
    auto gone = std::make_unique<NewsPill>();
    gone.reset();
    NewsPill waiting;
    EXPECT_FALSE (waiting.isVisible());
    ASSERT_TRUE (service.waitFor ([&] { return waiting.isVisible(); }));
    EXPECT_EQ (waiting.pillText(), "Fresh");
    // Both pills asked during one download, so they share a single request.
    EXPECT_EQ (service.server.requestCount(), 1);

    // Loaded: a new pill gets the item inside its constructor.
    NewsPill later;
    EXPECT_TRUE (later.isVisible());
    EXPECT_EQ (later.pillText(), "Fresh");
}

} // namespace

namespace
{
// Every pixel within a step of rounding of the other image's.
bool nearPixels (const juce::Image& a, const juce::Image& b, int tolerance = 3)
{
    // The size is taken from the first image, so the second must be at least as large. One pixel
    // beyond the tolerance is enough to fail.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! test::near (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                return false;
    return true;
}

TEST (CachedShadow, DrawsWhatTheFrameworksShadowDrawsAlsoFromItsCache)
{
    juce::Path shape;
    // The half pixel in x puts the edges between pixels, so a mask placed at rounded positions
    // would show up in the comparison.
    shape.addRoundedRectangle (juce::Rectangle<float> (30.5f, 20.0f, 140.0f, 60.0f), 14.0f);
    const auto colour = juce::Colour (0xffe3264fu).withAlpha (0.4f);
    const auto framework = test::drawnOn (juce::Colours::white, 220, 130, [&] (juce::Graphics& g) {
        juce::DropShadow (colour, 18, { 0, 4 }).drawForPath (g, shape);
    });
    notice::CachedShadow cached;
    // The first pass has to make the mask and the second can draw from the stored one; both must
    // match the framework's picture.
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto ours = test::drawnOn (juce::Colours::white, 220, 130, [&] (juce::Graphics& g) { cached.draw (g, shape, colour, 18, { 0, 4 }); });
        EXPECT_TRUE (nearPixels (ours, framework)) << pass;
    }
    // Another colour from the same mask; another shape makes a new one.
    const auto other = juce::Colours::black.withAlpha (0.7f);
    const auto black = test::drawnOn (juce::Colours::white, 220, 130, [&] (juce::Graphics& g) {
        juce::DropShadow (other, 18, { 0, 4 }).drawForPath (g, shape);
    });
    EXPECT_TRUE (nearPixels (test::drawnOn (juce::Colours::white, 220, 130, [&] (juce::Graphics& g) { cached.draw (g, shape, other, 18, { 0, 4 }); }), black));
    // Makes sure the two colours differ by more than the tolerance, or a cache that kept the old
    // colour would pass unnoticed.
    EXPECT_FALSE (nearPixels (black, framework));
    // Moving the same path changes its points but not its size. A cache that compared sizes alone
    // would draw the shadow in its old place.
    shape.applyTransform (juce::AffineTransform::translation (7.0f, 3.0f));
    const auto moved = test::drawnOn (juce::Colours::white, 220, 130, [&] (juce::Graphics& g) {
        juce::DropShadow (other, 18, { 0, 4 }).drawForPath (g, shape);
    });
    EXPECT_TRUE (nearPixels (test::drawnOn (juce::Colours::white, 220, 130, [&] (juce::Graphics& g) { cached.draw (g, shape, other, 18, { 0, 4 }); }), moved));
    // The shift of 7 and 3 px is visible at this tolerance, so the match above could not have come
    // from the old mask.
    EXPECT_FALSE (nearPixels (moved, black));
}
} // namespace
