// The consent bar: layout, the two answers and their effects, theme changes, rendered pixels.
#include "support/OnlineRig.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/ConsentBar.h"

#include <gtest/gtest.h>

using namespace torvelin;
using R = juce::Rectangle<int>;

namespace
{
    // The bar drawn over the editor's background, as the editor shows it.
    juce::Image render (usage::ConsentBar& bar)
    {
        // The card is translucent, so the background must be filled first or the pixel checks
        // would compare against a blend with nothing.
        juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (currentPalette.background);
        bar.paintEntireComponent (g, false);
        return image;
    }

    // Compares red, green and blue one by one and leaves alpha out; the default of 2 absorbs
    // rounding in the blend.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // The theme is global, so the destructor puts it back even when an ASSERT leaves the test
    // early, and later tests see the arcade theme.
    struct ThemeRestore
    {
        ~ThemeRestore() { setTheme (themeArcade); }
    };
}

TEST (ConsentBar, LayoutAtItsSizeAndWhenNarrow)
{
    usage::ConsentBar bar;
    bar.setSize (820, 54);
    // Laid out from the right: 820 less a margin of 10 is 810, NO THANKS takes 110 from 700, a gap
    // of 8 follows, and SURE takes 120 from 572. The text runs from 14 to 16 short of SURE, which
    // is 542 wide, and the 42 px between the top and bottom margins of 6 make two rows of 21.
    EXPECT_EQ (bar.sureButton.getBounds(), R (572, 9, 120, 36));
    EXPECT_EQ (bar.noButton.getBounds(), R (700, 9, 110, 36));
    EXPECT_EQ (bar.titleRow(), R (14, 6, 542, 21));
    EXPECT_EQ (bar.bodyRow(), R (14, 27, 542, 21));
    EXPECT_EQ (bar.getIndexOfChildComponent (&bar.sureButton), 0);
    EXPECT_EQ (bar.sureButton.getButtonText(), "SURE");
    EXPECT_EQ (bar.noButton.getButtonText(), "NO THANKS");

    // The text gets the bar's width less 278, so 277 would give -1 and is held at 0, 278 gives
    // exactly 0 and 279 the first pixel.
    bar.setSize (277, 54);
    EXPECT_EQ (bar.titleRow().getWidth(), 0);
    EXPECT_EQ (bar.bodyRow().getWidth(), 0);
    bar.setSize (278, 54);
    EXPECT_EQ (bar.titleRow().getWidth(), 0);
    bar.setSize (279, 54);
    EXPECT_EQ (bar.titleRow().getWidth(), 1);

    // The side margins of 10 already need 20, so no width is left for either button.
    bar.setSize (19, 54);
    EXPECT_EQ (bar.sureButton.getWidth(), 0);
    EXPECT_EQ (bar.noButton.getWidth(), 0);
    bar.setSize (0, 0);
    EXPECT_TRUE (bar.sureButton.getBounds().isEmpty());
    render (bar); // nothing to draw, nothing goes wrong

    bar.setSize (100, 10); // shorter than its margins
    // NO THANKS is served first and takes all 80 px between the margins, short of its 110, leaving
    // SURE none. The height of 10 less 18 is held at 0.
    EXPECT_EQ (bar.noButton.getBounds(), R (10, 9, 80, 0));
    EXPECT_EQ (bar.sureButton.getWidth(), 0);
}

TEST (ConsentBar, SureStoresTheAnswerQueuesOptinAndSendsAtOnce)
{
    test::ScopedService service;
    service.server.route ("/api/usage", [] { test::LoopbackServer::Route r; r.status = 204; return r; }());
    // Queued before any answer is given, so it must travel as the first of the two events, with
    // optin as the second.
    usage::track ("click", "before");

    usage::ConsentBar bar;
    int done = 0;
    bar.onDone = [&] { ++done; };
    // triggerClick posts the click instead of running it, so the effects are there only after the
    // wait.
    bar.sureButton.triggerClick();
    ASSERT_TRUE (service.waitFor ([&] { return done == 1; }));
    EXPECT_EQ (getSetting ("usage_ok", juce::var()).toString(), "1");
    EXPECT_EQ (usage::consent(), 1);
    // Waited for separately, as the request may still be on its way when onDone runs.
    ASSERT_TRUE (service.waitForRequests (1));
    const auto body = juce::JSON::parse (service.server.requests()[0].bodyText());
    ASSERT_EQ (body["ev"].size(), 2);
    EXPECT_EQ (body["ev"][1][1].toString(), "optin");
    EXPECT_FALSE (usage::consentBarDue (false));
}

TEST (ConsentBar, NoThanksStoresTheAnswerDropsTheQueueAndTheFile)
{
    test::ScopedService service;
    usage::track ("click", "before");
    ASSERT_TRUE (dataFolder().createDirectory());
    // Planted so that its removal can be seen below; the folder is created first because the file
    // needs it.
    ASSERT_TRUE (usage::queueFile().replaceWithText ("[]"));

    usage::ConsentBar bar;
    int done = 0;
    bar.onDone = [&] { ++done; };
    bar.noButton.triggerClick();
    ASSERT_TRUE (service.waitFor ([&] { return done == 1; }));
    EXPECT_EQ (getSetting ("usage_ok", juce::var()).toString(), "0");
    EXPECT_TRUE (usage::state().queue.isEmpty());
    EXPECT_FALSE (usage::queueFile().exists());
    // The answer no is not reported either: neither the queued event nor the refusal reaches the
    // server.
    EXPECT_EQ (service.server.requestCount(), 0);
    EXPECT_FALSE (usage::consentBarDue (false));
}

TEST (ConsentBar, CardPixelAndThemeChangeAtTheNextPaint)
{
    ThemeRestore restore;
    setTheme (themeArcade);
    usage::ConsentBar bar;
    bar.setSize (820, 54);

    // Reads the live palette at each call, so after setTheme the same lambda gives the new theme's
    // card: its panel colour at 247/255 over its background.
    auto expected = [] { return currentPalette.background.overlaidWith (currentPalette.panel.withAlpha ((juce::uint8) 247)); };
    const auto arcade = render (bar);
    // x = 560 lies between the end of the text rows at 556 and the start of SURE at 572, so only
    // the bare card shows there.
    EXPECT_TRUE (near (arcade.getPixelAt (560, 27), expected())) << arcade.getPixelAt (560, 27).toString();
    // The outline in palette colour 2 on the left edge, half way down.
    EXPECT_TRUE (near (arcade.getPixelAt (1, 27), currentPalette.background.interpolatedWith (currentPalette.accent3, 0.75f), 40));

    // Text pixels: some of the title row is drawn in the main text colour.
    auto countNear = [] (const juce::Image& image, R area, juce::Colour c) {
        // The wide tolerance takes in glyph edges blended with the card, and a plain count avoids
        // tying the test to glyph shapes.
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += near (image.getPixelAt (x, y), c, 24) ? 1 : 0;
        return n;
    };
    EXPECT_GT (countNear (arcade, bar.titleRow(), currentPalette.text), 20);

    // Kept as a value before the theme changes, since expected() would afterwards answer for the
    // new one.
    const auto arcadeCard = expected();
    setTheme (themeBlossom);
    // Without a clear difference between the two cards, a bar still painting the old colours could
    // pass the next check.
    ASSERT_FALSE (near (expected(), arcadeCard, 8));
    const auto other = render (bar);
    EXPECT_TRUE (near (other.getPixelAt (560, 27), expected())) << other.getPixelAt (560, 27).toString();
    EXPECT_GT (countNear (other, bar.titleRow(), currentPalette.text), 20);

    // The title is set in the theme's font at paint time: its ink ends where that font's text ends.
    auto inkRight = [] (const juce::Image& image, R row) {
        const auto card = currentPalette.background.overlaidWith (currentPalette.panel.withAlpha ((juce::uint8) 247));
        // Sums the three channel differences; a pixel counts as ink when it is nearer the text
        // colour than the card, so faint glyph edges are left out.
        auto distance = [] (juce::Colour a, juce::Colour b) {
            return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
        };
        // Stays -1 when no ink is found, which is far enough from the expected edge to fail.
        int right = -1;
        for (int y = row.getY(); y < row.getBottom(); ++y)
            for (int x = row.getX(); x < row.getRight(); ++x)
                if (distance (image.getPixelAt (x, y), currentPalette.text) < distance (image.getPixelAt (x, y), card))
                    right = std::max (right, x);
        return right;
    };
    for (int theme : { (int) themeArcade, (int) themeSketch, (int) themeSlate })
    {
        setTheme (theme);
        const auto image = render (bar);
        // Measured after setTheme, so it uses the same theme as the painting. A title 200 px wide
        // should end near 14 + 200 = 214; one wider than the row is capped at its 542.
        const auto width = themedFont (13.0f, juce::Font::bold).getStringWidthFloat (usage::ConsentBar::titleText);
        const int expectedRight = 14 + (int) std::min (542.0f, width);
        EXPECT_NEAR (inkRight (image, bar.titleRow()), expectedRight, 4) << theme;
    }
}
