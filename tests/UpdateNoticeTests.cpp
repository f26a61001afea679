// The update card: its rectangles, what each click does, the header's version, its pixels, and the
// way from the feed to the card in a real editor.
#include "support/OnlineRig.h"
#include "support/PaintRig.h"
#include "support/RecordingOpener.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/UpdateNotice.h"

#include <gtest/gtest.h>

namespace
{
using namespace torvelin;
using RF = juce::Rectangle<float>;

// The page address is built on trustedDomain() because the main button opens nothing for any other
// host. With notes at 0 the list stays empty; with 3 it holds "Note 1" to "Note 3".
news::Item release (const juce::String& version, int notes = 0)
{
    news::Item item;
    item.latestVersion = version;
    item.latestTitle = "Big update";
    item.latestUrl = "https://" + trustedDomain() + "/download";
    for (int i = 0; i < notes; ++i)
        item.latestNotes.add ("Note " + juce::String (i + 1));
    return item;
}

// Each test gets its own fixture, so recorded openings, tracked events and the close count start
// empty. A click's effects are read from these three and from the stored settings.
struct CardTest : ::testing::Test
{
    // Declared first, so it is set up before the other members and torn down after them.
    test::ScopedDataFolder data;
    test::RecordingOpener opener;
    std::vector<std::pair<juce::String, juce::String>> events;
    int closes = 0;

    CardTest()
    {
        usage::setTrackSinkForTesting ([this] (const juce::String& e, const juce::String& d) { events.push_back ({ e, d }); });
    }
    // The theme is global state, so it is put back to themeArcade for whichever test runs next.
    ~CardTest() override { setTheme (themeArcade); }

    // Every fixed coordinate in these tests assumes this 1080 x 860 size. onClose only counts and
    // does not delete the card, so a test can still inspect the card after a click has closed it.
    std::unique_ptr<UpdateNotice> card (const news::Item& item)
    {
        auto c = std::make_unique<UpdateNotice> (item);
        c->setSize (1080, 860);
        c->onClose = [this] { ++closes; };
        return c;
    }

    // Only the release is delivered, with both positions equal, so the event carries no drag.
    static void clickAt (UpdateNotice& c, juce::Point<float> at) { c.mouseUp (test::mouseEventAt (c, at, at)); }
};

TEST_F (CardTest, RectanglesWithoutNotesAndWithSix)
{
    auto none = card (release ("0.8.0"));
    // The card is centred: (1080 - 620) / 2 = 230 and (860 - 300) / 2 = 280.
    EXPECT_EQ (none->cardBounds(), RF (230, 280, 620, 300));
    EXPECT_EQ (none->mainButtonBounds(), RF (380, 472, 320, 54));
    EXPECT_EQ (none->laterButtonBounds(), RF (485, 536, 110, 28));

    auto six = card (release ("0.8.0", 6));
    // Six notes add 162 px, 27 each, and the card stays centred: (860 - 462) / 2 = 199. Both
    // buttons keep their distance from the bottom edge: 661 - 553 = 108, just as 580 - 472 = 108
    // without notes.
    EXPECT_EQ (six->cardBounds(), RF (230, 199, 620, 462));
    EXPECT_EQ (six->mainButtonBounds(), RF (380, 553, 320, 54));
    EXPECT_EQ (six->laterButtonBounds(), RF (485, 617, 110, 28));

    // A short content area: the card keeps 15 px above and below.
    six->setSize (1080, 300);
    // The 462 px that six notes ask for do not fit, so the height becomes 300 - 2 * 15 = 270.
    EXPECT_EQ (six->cardBounds(), RF (230, 15, 620, 270));
    test::paintAlone (*six);
    six->setSize (10, 10);
    test::paintAlone (*six); // rows shrink to nothing; nothing goes wrong
}

TEST_F (CardTest, AClickInsideTheCardBetweenTheButtonsDoesNothing)
{
    auto c = card (release ("0.8.0"));
    clickAt (*c, { 540.0f, 400.0f });
    // The main button ends at y = 526 and LATER starts at 536, so 530 falls in the 10 px gap.
    clickAt (*c, { 540.0f, 530.0f }); // between GET THE UPDATE and LATER
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (events.empty());
    EXPECT_TRUE (opener.opened.isEmpty());
    // A running timer shows that the card still counts as open; the clicks that close it stop the
    // timer.
    EXPECT_TRUE (c->isTimerRunning());
}

TEST_F (CardTest, LaterOrTheBackdropPutsTheVersionOffForThreeDays)
{
    // The three points are inside LATER, far out on the backdrop, and one pixel left of the card's
    // edge at x = 230.
    for (const auto at : { juce::Point<float> (540.0f, 550.0f), juce::Point<float> (100.0f, 100.0f),
                           juce::Point<float> (229.0f, 400.0f) })
    {
        events.clear();
        closes = 0;
        // Emptied on every pass, so the value read below can only come from this pass's click.
        setSetting ("update_later", "");
        auto c = card (release ("0.8.0"));
        // The stored stamp is in whole seconds, so the clock is read on both sides of the click
        // and the stamp must lie between the two, ends included.
        const auto before = juce::Time::currentTimeMillis() / 1000;
        clickAt (*c, at);
        const auto after = juce::Time::currentTimeMillis() / 1000;
        EXPECT_EQ (closes, 1);
        EXPECT_FALSE (c->isTimerRunning());
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0], std::make_pair (juce::String ("click"), juce::String ("UPDATE LATER")));
        // The stored form is the version, an "@" and the time of the click in seconds.
        const auto stored = getSetting ("update_later", juce::var()).toString();
        EXPECT_TRUE (stored.startsWith ("0.8.0@")) << stored;
        const auto stamp = stored.fromFirstOccurrenceOf ("@", false, false).getLargeIntValue();
        EXPECT_GE (stamp, before);
        EXPECT_LE (stamp, after);
        EXPECT_TRUE (opener.opened.isEmpty());
        // The stored text is fed back to the due check at the moment of the click: 0.8.0 is newer
        // than 0.7.262, yet it is not due.
        EXPECT_FALSE (news::updateDueAt ("0.8.0", "0.7.262", stored, after));
    }
}

TEST_F (CardTest, GetTheUpdateOpensTheTrustedDownloadPageOnly)
{
    auto c = card (release ("0.8.0"));
    clickAt (*c, { 390.0f, 480.0f });
    EXPECT_EQ (closes, 1);
    EXPECT_FALSE (c->isTimerRunning());
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0], std::make_pair (juce::String ("click"), juce::String ("UPDATE 0.8.0")));
    ASSERT_EQ (opener.opened.size(), 1);
    EXPECT_EQ (opener.opened[0], "https://" + trustedDomain() + "/download");
    EXPECT_TRUE (getSetting ("update_later", juce::var (juce::String())).toString().isEmpty());

    // An untrusted page closes the card and opens nothing; nothing is put off.
    closes = 0;
    auto item = release ("0.8.0");
    // The trusted name is only the beginning of this host, so a check that compared just the
    // beginning would accept it.
    item.latestUrl = "https://" + trustedDomain() + ".evil.example/x";
    auto other = card (item);
    clickAt (*other, { 540.0f, 500.0f });
    EXPECT_EQ (closes, 1);
    // Still the one opening from the first card, since the opener is shared by both.
    EXPECT_EQ (opener.opened.size(), 1);
    EXPECT_TRUE (getSetting ("update_later", juce::var (juce::String())).toString().isEmpty());
}

TEST_F (CardTest, HoverAndTicks)
{
    auto c = card (release ("0.8.0"));
    c->mouseMove (test::mouseEventAt (*c, { 390.0f, 480.0f }, { 390.0f, 480.0f }));
    EXPECT_TRUE (c->hoverMain);
    EXPECT_FALSE (c->hoverLater);
    c->mouseMove (test::mouseEventAt (*c, { 485.0f, 536.0f }, { 485.0f, 536.0f })); // the left and top edges count
    EXPECT_FALSE (c->hoverMain);
    EXPECT_TRUE (c->hoverLater);
    c->mouseMove (test::mouseEventAt (*c, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_FALSE (c->hoverMain || c->hoverLater);

    // Ticks are driven by hand, so the phase does not depend on real time. Each adds 1/48, and
    // after 1 + 47 = 48 ticks the phase has wrapped to 0 instead of reaching 1.
    c->timerCallback();
    EXPECT_EQ (c->ticks, 1);
    EXPECT_NEAR (c->pulsePhase, 1.0 / 48.0, 1e-12);
    for (int i = 0; i < 47; ++i)
        c->timerCallback();
    EXPECT_NEAR (c->pulsePhase, 0.0, 1e-9);
}

TEST_F (CardTest, TheHeaderShowsOneVAndTheTitleFallsBackToTheVersion)
{
    struct Case { juce::String version, header; };
    for (const auto& c : { Case { "v0.8.0", "TORVELIN.  v0.8.0" }, Case { "0.8.0", "TORVELIN.  v0.8.0" },
                           Case { "Vv0.8.0", "TORVELIN.  v0.8.0" } })
    {
        auto item = release (c.version);
        auto notice = card (item);
        EXPECT_EQ (notice->headerText(), c.header) << c.version;
        EXPECT_EQ (notice->titleText(), "Big update");
        // The first card has already been checked, so emptying the title here matters only to the
        // card built on the next line.
        item.latestTitle = {};
        EXPECT_EQ (card (item)->titleText(), "TORVELIN. " + c.version) << "the fallback keeps the version as written";
    }
}

TEST_F (CardTest, LongTextsStayInsideTheContentColumn)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    auto plain = card (release ("0.8.0"));
    // Both cards are set to the same tick, so fade and pulse match and differing pixels come from
    // the texts alone.
    plain->ticks = 8;
    auto item = release (juce::String ("0.8.0") + juce::String::repeatedString ("9", 120));
    item.latestTitle = juce::String::repeatedString ("W", 60);
    auto longer = card (item);
    longer->ticks = 8;
    const auto a = test::paintAlone (*plain), b = test::paintAlone (*longer);

    // The header row (y 332 to 352) and the title row (356 to 400) differ only inside the column
    // from x = 264 to 816.
    int left = 2000, right = -1;
    for (int y = 332; y < 400; ++y)
        for (int x = 0; x < 1080; ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                left = std::min (left, x);
                right = std::max (right, x);
            }
    // The column is the card inset by 34 px a side: 230 + 34 = 264 and 850 - 34 = 816.
    EXPECT_GE (left, 264);
    EXPECT_LE (right, 816);
    EXPECT_LT (left, 300) << "the long texts reach across the column";
    EXPECT_GT (right, 780);

    // Fitted down to at most 70 % of its width: a title 1.3 times too wide is still drawn whole, so
    // it is squeezed rather than cut: its ink spans nearly the column.
    const float column = 620.0f - 68.0f;
    const auto font = themedFont (34.0f, juce::Font::bold);
    juce::String squeezable;
    // Stops just short of 552 * 1.3 = 717.6 px. Fitting that into 552 needs a scale of about 0.77,
    // which is above the 0.7 limit.
    while (font.getStringWidthFloat (squeezable + "M") < column * 1.3f)
        squeezable << "M";
    item = release ("0.8.0");
    item.latestTitle = squeezable;
    auto squeezed = card (item);
    squeezed->ticks = 8;
    const auto c = test::paintAlone (*squeezed);
    int inkLeft = 2000, inkRight = -1;
    // The header is the same as on the plain card, so only the title rows are compared.
    for (int y = 356; y < 400; ++y)
        for (int x = 0; x < 1080; ++x)
            if (c.getPixelAt (x, y) != a.getPixelAt (x, y))
            {
                inkLeft = std::min (inkLeft, x);
                inkRight = std::max (inkRight, x);
            }
    EXPECT_GE (inkLeft, 264);
    EXPECT_LE (inkRight, 816);
    EXPECT_GT (inkRight - inkLeft, (int) (column * 0.9f));
}

TEST_F (CardTest, BackdropAfterTheFadeIn)
{
    auto c = card (release ("0.8.0", 3));
    for (int i = 0; i < 8; ++i)
        c->timerCallback();
    // Drawn over white so the backdrop's darkening can be measured: 255 falls to about 56 in each
    // channel.
    const auto image = test::drawnOn (juce::Colours::white, 1080, 860, [&] (juce::Graphics& g) { c->paintEntireComponent (g, true); });
    const auto p = image.getPixelAt (10, 10);
    EXPECT_NEAR (p.getRed(), 56, 1);
    EXPECT_NEAR (p.getGreen(), 56, 1);
    EXPECT_NEAR (p.getBlue(), 56, 1);
    // The colour stripe: the first segment in sticker colour 0 (card top 239.5, stripe from 265.5).
    EXPECT_EQ (image.getPixelAt (280, 269), currentPalette.sticker[0]);
}

//==============================================================================
TEST (UpdateNoticeEditor, FromTheFeedToTheCardAndTheDownloadPage)
{
    test::ScopedService service;
    test::RecordingOpener opener;
    setSetting ("winScale2", "1.000");
    setSetting ("tour_done", "1");
    // This flag is static and outlives any editor, so it is cleared before and after the test to
    // keep the result independent of test order.
    TorvelinEditor::cardShownThisProcess = false;
    const auto link = [] (const char* path) { return "https://" + trustedDomain() + path; };
    test::LoopbackServer::Route r;
    r.body = "{\"items\":[{\"id\":\"n1\",\"title\":\"New beats\",\"url\":\"" + link ("/n") + "\"}],"
             "\"latest\":{\"version\":\"v0.8.0\",\"url\":\"" + link ("/get") + "\",\"notes\":[\"Faster\"]}}";
    // The route is in place before the editor exists, so its first request already finds the feed.
    service.server.route ("/news.json", r);

    TorvelinProcessor processor;
    auto editor = test::makeEditor (processor);
    EXPECT_EQ (editor->updateCardState, 0);
    ASSERT_TRUE (service.waitFor ([&] { return editor->newsPill.isVisible() && editor->updateCardState != 0; }));
    EXPECT_EQ (editor->newsPill.pillText(), "New beats");
    EXPECT_EQ (editor->updateCardState, 1);

    // Called directly rather than waiting for a timer; this step turns the pending state 1 into a
    // visible card.
    editor->slowTick();
    ASSERT_NE (editor->updateNotice, nullptr);
    // JUCE paints the last child on top, so the card covers the rest of the content.
    EXPECT_EQ (editor->content.getChildren().getLast(), editor->updateNotice.get());
    EXPECT_EQ (editor->updateNotice->headerText(), "TORVELIN.  v0.8.0");

    auto& card = *editor->updateNotice;
    const auto at = card.mainButtonBounds().getCentre();
    card.mouseUp (test::mouseEventAt (card, at, at));
    ASSERT_EQ (opener.opened.size(), 1);
    EXPECT_EQ (opener.opened[0], link ("/get"));
    // Deleting the card inside mouseUp would destroy the object whose method is still running, so
    // the editor releases it afterwards. The card reference above must not be used once the wait
    // below succeeds.
    EXPECT_NE (editor->updateNotice, nullptr) << "closed later, never inside its own click";
    ASSERT_TRUE (service.waitFor ([&] { return editor->updateNotice == nullptr; }));
    // The editor must be gone before the processor it refers to.
    editor.reset();
    TorvelinEditor::cardShownThisProcess = false;
}

} // namespace
