/*
 * Checks what the editor does when a theme or size menu item is chosen, when its theme preview
 * ticks, and when news, shop and catalogue answers arrive. The tests call the menu handlers and
 * callbacks directly, then read the editor's members, the stored settings and the list of recorded
 * events. A theme travels through the shared currentThemeIndex and themeGeneration, and an editor
 * has caught up once its seenThemeGeneration equals the latter. Consent and start theme are set
 * before the editor opens, and events is cleared after opening so that later checks see just what
 * the test caused. One test drives FnTimer on its own, because the preview relies on a timer that
 * can delete itself.
 */
#include "support/MenuItems.h"
#include "support/OverlayRig.h"

#include "online/PackStore.h"

#include <gtest/gtest.h>

using namespace torvelin;
using torvelin::test::OverlayRig;

using torvelin::test::itemsOf;

namespace
{

    // Gathers the ticked items in menu order, so comparing with a one-element vector proves both
    // that the right item is ticked and that no other one is.
    std::vector<juce::String> tickedTexts (const juce::PopupMenu& menu)
    {
        std::vector<juce::String> ticked;
        for (const auto& i : itemsOf (menu))
            if (i.ticked)
                ticked.push_back (i.text);
        return ticked;
    }
}

using EditorMenus = OverlayRig;

//==============================================================================
TEST_F (EditorMenus, ThemeMenuListsTheSeventeenThemesAndTheUsageSwitch)
{
    const char* const names[] = { "ARCADE", "ULTRAVIOLET", "ACID", "MONO", "VECTOR", "RETRO", "SKETCH", "GOLDEN BEACH",
                                  "THROWED", "SLATE", "SESSION", "BLOOD MOON", "NEON RAIN", "CRATES", "KYOTO",
                                  "BLOSSOM", "CHRISTMAS" };
    for (int consent : { -1, 0, 1 })
    {
        startWithConsent (consent);
        setTheme (themeKyoto);
        auto editor = open();
        const auto items = itemsOf (editor->themeMenu());
        // 17 themes, a separator and the usage switch make 19. Theme ids are the index plus 1
        // because JUCE reports a dismissed menu as 0.
        ASSERT_EQ (items.size(), 19u);
        for (int i = 0; i < 17; ++i)
        {
            EXPECT_EQ (items[(size_t) i].id, i + 1);
            EXPECT_EQ (items[(size_t) i].text, names[i]);
            EXPECT_EQ (items[(size_t) i].ticked, i == themeKyoto) << names[i];
            EXPECT_TRUE (items[(size_t) i].enabled);
        }
        EXPECT_TRUE (items[17].separator);
        // Far above the theme ids 1 to 17, so the handler can tell the switch from a theme by its
        // id.
        EXPECT_EQ (items[18].id, 1000);
        EXPECT_EQ (items[18].text, "Share anonymous usage stats");
        // Consent has three states, but just 1 shows a tick; -1 and 0 look the same in the menu.
        EXPECT_EQ (items[18].ticked, consent == 1) << consent;
        EXPECT_TRUE (items[18].enabled);
    }
}

TEST_F (EditorMenus, ChoosingAThemeSetsAppliesAndRecordsIt)
{
    auto editor = open();
    auto& e = *editor;
    events.clear();

    // Id 11 is index 10 in the list, SESSION.
    e.themeMenuChosen (11);
    EXPECT_EQ (currentThemeIndex, themeSession);
    EXPECT_EQ (e.seenThemeGeneration, themeGeneration) << "applied to this editor";
    EXPECT_EQ (&e.getLookAndFeel(), &e.dawLookAndFeel);
    EXPECT_EQ (e.themeButton.getButtonText(), "SESSION");
    EXPECT_EQ (events, (decltype (events) { { "theme", "SESSION" } }));

    // The current theme again: set, applied and recorded again.
    const auto generation = themeGeneration;
    e.themeMenuChosen (11);
    // The generation moves even when the index stays the same, so it counts settings of the theme
    // rather than changes of it.
    EXPECT_NE (themeGeneration, generation);
    EXPECT_EQ (e.seenThemeGeneration, themeGeneration);
    EXPECT_EQ (events.size(), 2u);
    EXPECT_EQ (events.back(), std::make_pair (juce::String ("theme"), juce::String ("SESSION")));

    // Dismissed, or an id no item has: nothing.
    const auto before = themeGeneration;
    // 18 lies one past the last theme id, and 999 and 1001 lie on either side of the usage switch
    // at 1000.
    for (int id : { 0, -1, 18, 999, 1001 })
        e.themeMenuChosen (id);
    EXPECT_EQ (themeGeneration, before);
    EXPECT_EQ (currentThemeIndex, themeSession);
    EXPECT_EQ (events.size(), 2u);
}

TEST_F (EditorMenus, UsageSwitchFlipsTheConsentAndRemovesTheBarAtOnce)
{
    // Both -1 and 0 flip to 1, and 1 flips to 0, so a flip never leads back to -1.
    struct Case { int consent, after; bool optin; };
    for (const auto& c : { Case { -1, 1, true }, Case { 0, 1, true }, Case { 1, 0, false } })
    {
        SCOPED_TRACE (c.consent);
        startWithConsent (c.consent);
        auto editor = open();
        auto& e = *editor;
        // The bar is put in by hand, so there is one to remove for all three start values.
        e.consentBar = std::make_unique<usage::ConsentBar>();
        e.content.addAndMakeVisible (*e.consentBar);
        events.clear();

        e.themeMenuChosen (1000);
        EXPECT_EQ (usage::consent(), c.after);
        EXPECT_EQ (getSetting ("usage_ok", juce::var()).toString(), juce::String (c.after));
        EXPECT_EQ (e.consentBar, nullptr) << "removed at once, not in a later message";
        // An optin event is expected as the newest one just when the switch turns consent on.
        EXPECT_EQ (! events.empty() && events.back().first == "optin", c.optin);
        if (! c.optin)
        {
            // Turning consent off also drops the events still waiting to be sent.
            EXPECT_TRUE (usage::state().queue.isEmpty());
        }
    }
}

TEST_F (EditorMenus, SizeMenuTicksTheScaleOfTheWindow)
{
    auto editor = open();
    auto& e = *editor;
    const auto items = itemsOf (e.sizeMenu());
    const char* const texts[] = { "65%", "75%", "85%", "100%", "115%", "130%", "150%" };
    ASSERT_EQ (items.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (items[i].id, (int) i + 1);
        EXPECT_EQ (items[i].text, texts[i]);
        EXPECT_TRUE (items[i].enabled);
    }
    EXPECT_EQ (tickedTexts (e.sizeMenu()), std::vector<juce::String> { "100%" });

    // 1000 / 1080 is 0.926, and the nearest listed scales, 0.85 and 1.0, are both more than 0.07
    // away.
    e.setSize (1000, 796);
    EXPECT_TRUE (tickedTexts (e.sizeMenu()).empty()) << "0.926 is no listed scale";
    // 1100 / 1080 is 1.0185, so 100% is ticked although the window is not exactly that size.
    e.setSize (1100, 876);
    EXPECT_EQ (tickedTexts (e.sizeMenu()), std::vector<juce::String> { "100%" }) << "within 0.02";
}

TEST_F (EditorMenus, ChoosingASizeResizesTheWindowAndRemembersTheScale)
{
    auto editor = open();
    auto& e = *editor;
    struct Case { int id, width, height; const char* text; const char* stored; };
    // The window is the scale times 1080 by 860: id 7 gives 1.5, so 1620 by 1290. The scale is
    // stored as text with three decimals.
    for (const auto& c : { Case { 7, 1620, 1290, "150%", "1.500" }, Case { 1, 702, 559, "65%", "0.650" },
                           Case { 5, 1242, 989, "115%", "1.150" }, Case { 4, 1080, 860, "100%", "1.000" } })
    {
        e.sizeMenuChosen (c.id);
        EXPECT_EQ (e.getWidth(), c.width) << c.text;
        EXPECT_EQ (e.getHeight(), c.height) << c.text;
        EXPECT_EQ (e.sizeButton.getButtonText(), c.text);
        EXPECT_EQ (getSetting ("winScale2", juce::var()).toString(), c.stored);
        // The content keeps its 1080 by 860 coordinates at every scale, so overlays can be laid
        // out in fixed numbers.
        EXPECT_EQ (e.content.getBounds(), juce::Rectangle<int> (0, 0, 1080, 860));
    }
    // The loop above ended at 100%, so an ignored id must leave the width at 1080. 8 is one past
    // the last item.
    for (int id : { 0, -3, 8 })
        e.sizeMenuChosen (id);
    EXPECT_EQ (e.getWidth(), 1080);
}

//==============================================================================
TEST_F (EditorMenus, ThemePreviewCyclesEveryTickAndLeavingRestoresTheStart)
{
    // BLOSSOM is index 15 in the menu order, so its three ticks go 16, 0, 1 and cross the wrap;
    // ARCADE starts at 0 and does not.
    for (int start : { (int) themeArcade, (int) themeBlossom })
    {
        SCOPED_TRACE (start);
        setTheme (start);
        auto editor = open();
        auto& e = *editor;
        events.clear();
        // One function serves both directions: true starts the preview, false ends it and puts the
        // start theme back.
        auto preview = e.themePreview();

        preview (true);
        ASSERT_NE (e.previewTimer, nullptr);
        EXPECT_TRUE (e.previewTimer->isTimerRunning());
        // Ticks fall at 1.1, 2.2 and 3.3 seconds, which is why three of them fit into the 3.5
        // seconds below.
        EXPECT_EQ (e.previewTimer->getTimerInterval(), 1100);
        EXPECT_EQ (currentThemeIndex, start) << "the first change comes a period later";

        // 3.5 s: three ticks.
        for (int tick = 1; tick <= 3; ++tick)
        {
            // Ticks are called by hand, which keeps the test free of real waiting.
            e.previewTimer->timerCallback();
            EXPECT_EQ (currentThemeIndex, (start + tick) % 17);
            EXPECT_EQ (e.seenThemeGeneration, themeGeneration) << "applied";
        }
        ASSERT_NE (e.previewTimer, nullptr);

        preview (false);
        EXPECT_EQ (e.previewTimer, nullptr);
        EXPECT_EQ (currentThemeIndex, start);
        EXPECT_EQ (e.seenThemeGeneration, themeGeneration);

        // Entering again starts again from start + 1.
        preview (true);
        e.previewTimer->timerCallback();
        EXPECT_EQ (currentThemeIndex, (start + 1) % 17);
        preview (false);
        EXPECT_EQ (currentThemeIndex, start);
        EXPECT_TRUE (events.empty()) << "the preview records no usage";
    }
}

TEST_F (EditorMenus, AThemePickedDuringThePreviewEndsItAtItsNextTick)
{
    auto editor = open();
    auto& e = *editor;
    auto preview = e.themePreview();
    preview (true);
    e.previewTimer->timerCallback();
    ASSERT_EQ (currentThemeIndex, themeUltraviolet);

    // Menu ids are index plus 1. The pick changes the theme behind the preview's back: the last
    // tick had set ULTRAVIOLET, and the next one finds ACID.
    e.themeMenuChosen (themeAcid + 1);
    ASSERT_NE (e.previewTimer, nullptr);
    e.previewTimer->timerCallback();
    EXPECT_EQ (e.previewTimer, nullptr) << "the tick deleted its own timer";
    EXPECT_EQ (currentThemeIndex, themeAcid);

    // With the preview already over, leaving must not bring back the theme from before it, or the
    // user's pick would be lost.
    preview (false);
    EXPECT_EQ (currentThemeIndex, themeAcid);
}

TEST_F (EditorMenus, ThePreviewCannotTellItsOwnChoiceFromTheSameThemePicked)
{
    auto editor = open();
    auto& e = *editor;
    auto preview = e.themePreview();
    preview (true);
    e.previewTimer->timerCallback();
    e.previewTimer->timerCallback();
    ASSERT_EQ (currentThemeIndex, themeAcid);

    // This raises themeGeneration but leaves the index where the last tick put it. The preview
    // goes on, so it must judge by the index and not by the generation.
    e.themeMenuChosen (themeAcid + 1);
    e.previewTimer->timerCallback();
    ASSERT_NE (e.previewTimer, nullptr);
    EXPECT_EQ (currentThemeIndex, themeMono);

    // As the pick went unnoticed, leaving goes back to the theme from before the preview, ARCADE.
    preview (false);
    EXPECT_EQ (currentThemeIndex, themeArcade);
}

TEST_F (EditorMenus, ThePreviewRunsOnTheMessageLoopAndEndsWithTheEditor)
{
    auto editor = open();
    auto preview = editor->themePreview();
    preview (true);
    // A shorter period, so the message loop shows the ticks quickly.
    editor->previewTimer->startTimer (10);
    // The limit of 200 rounds makes a timer that does not fire fail the check below instead of
    // hanging the test.
    for (int i = 0; i < 200 && currentThemeIndex == themeArcade; ++i)
        runMessages (5);
    EXPECT_NE (currentThemeIndex, themeArcade);
    editor.reset();
    // Runs the loop on past the editor's end: a preview timer that outlived it would tick into a
    // deleted object here.
    runMessages (40);
}

TEST (FnTimer, AFunctionThatDeletesItsOwnTimerEndsCleanly)
{
    // Captured by copy in the timer's function, so its use count tells whether that function still
    // exists: 2 while it does, 1 once it is gone.
    auto payload = std::make_shared<int> (7);
    std::unique_ptr<FnTimer> owner;
    int calls = 0;

    auto make = [&] {
        owner = std::make_unique<FnTimer>();
        owner->fn = [&owner, &calls, payload] {
            ++calls;
            // Deletes the timer, and with it the member fn, while this very function is still
            // running.
            owner.reset();
        };
    };

    make();
    EXPECT_EQ (payload.use_count(), 2);
    owner->timerCallback();
    EXPECT_EQ (owner, nullptr);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (payload.use_count(), 1) << "the function went with its timer";

    // The same from JUCE's timer dispatch.
    make();
    owner->startTimer (1);
    for (int i = 0; i < 200 && owner != nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (owner, nullptr);
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (payload.use_count(), 1);
    // Gives a tick left in the queue the chance to arrive; the count must stay at 2.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (calls, 2);

    // An empty function is no call at all.
    FnTimer idle;
    // Calling an empty std::function throws std::bad_function_call, which would fail this test.
    idle.timerCallback();
}

//==============================================================================
TEST_F (EditorMenus, NewsAnswerDecidesTheUpdateCardOnce)
{
    // The table below is written around this version, so it has to move along when the version
    // does.
    ASSERT_STREQ (JucePlugin_VersionString, "0.7.262");
    const juce::int64 now = 1790000000;
    struct Case
    {
        juce::String latest, later;
        // 1 means the card is due, 2 that it is not; 0 in updateCardState stands for not decided
        // yet.
        int decision;
    };
    // A postponement is kept as the version, an @ and the time in seconds; this makes the time lie
    // the given number of seconds before now.
    const auto stamp = [now] (juce::int64 ago) { return juce::String (now - ago); };
    // A postponement holds for 259200 seconds, three days: at 259199 the card still waits, at
    // 259200 it is due. It counts just for the version it names, and an unreadable time counts as
    // none. The smallest 64-bit number would overflow a plain subtraction from now. A latest
    // version without three numeric parts makes no card due.
    const Case cases[] = {
        { "0.7.262", "", 2 },
        { "0.7.261", "", 2 },
        { "0.7.263", "", 1 },
        { "v0.7.263", "", 1 },
        { "0.8.0", "", 1 },
        { "0.7.263", "0.7.263@" + stamp (86400), 2 },
        { "0.7.263", "0.7.263@" + stamp (259199), 2 },
        { "0.7.263", "0.7.263@" + stamp (259200), 1 },
        { "0.7.263", "0.7.263@" + stamp (345600), 1 },
        { "0.7.263", "0.7.260@" + stamp (0), 1 },
        { "0.7.263", "0.7.263", 1 },
        { "0.7.263", "0.7.263@garbage", 1 },
        { "0.7.263", "0.7.263@-9223372036854775808", 1 },
        { "", "", 2 },
        { "latest", "", 2 },
        { "0.7", "", 2 },
        { "0.7.x", "0.7.x@" + stamp (0), 2 },
    };

    auto editor = open();
    auto& e = *editor;
    // A fixed clock keeps the ages exact to the second, which the cases around 259200 need.
    e.secondsClock = [now] { return now; };
    const auto callback = e.newsCallback();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.latest + " / " + c.later);
        setSetting ("update_later", c.later);
        // Without this reset the first case would decide for all the others.
        e.updateCardState = 0;
        news::Item item;
        item.latestVersion = c.latest;
        item.title = "news " + c.latest;
        callback (item);
        EXPECT_EQ (e.updateCardState, c.decision);
        EXPECT_EQ (e.newsItem.title, item.title);
        EXPECT_EQ (TorvelinEditor::updateCardDecision (c.latest, "0.7.262", c.later, now), c.decision);
    }

    // Only the first answer decides; the record still follows the last one.
    setSetting ("update_later", "");
    e.updateCardState = 0;
    news::Item due, current;
    due.latestVersion = "0.7.263";
    current.latestVersion = "0.7.262";
    callback (due);
    callback (current);
    // The second answer alone would have given 2.
    EXPECT_EQ (e.updateCardState, 1);
    EXPECT_EQ (e.newsItem.latestVersion, "0.7.262");
}

TEST_F (EditorMenus, WeeklyAndCatalogueAnswersAreStored)
{
    auto editor = open();
    auto& e = *editor;
    EXPECT_FALSE (e.weeklyLoaded);
    EXPECT_FALSE (e.catalogueLoaded);

    shop::Weekly weekly;
    weekly.ok = true;
    weekly.week = 2871;
    weekly.packs = 31;
    // Too large for 32 bits, so a narrowing on the way into the editor would show.
    weekly.ends = 1790000000000;
    weekly.shelf = { "pack-a", "pack-b" };
    e.weeklyCallback() (weekly);
    EXPECT_TRUE (e.weeklyLoaded);
    EXPECT_TRUE (e.weekly.ok);
    EXPECT_EQ (e.weekly.week, 2871);
    EXPECT_EQ (e.weekly.packs, 31);
    EXPECT_EQ (e.weekly.ends, 1790000000000);
    EXPECT_EQ (e.weekly.shelf, juce::StringArray ({ "pack-a", "pack-b" }));

    // A failed download still counts as loaded, with what it brought.
    e.catalogueCallback() ({ { "pack-a", "Pack A" } }, false);
    EXPECT_TRUE (e.catalogueLoaded);
    ASSERT_EQ (e.catalogue.size(), 1u);
    EXPECT_EQ (e.catalogue[0].name, "Pack A");
    // An empty answer replaces the earlier list instead of adding to it.
    e.catalogueCallback() ({}, true);
    EXPECT_TRUE (e.catalogueLoaded);
    EXPECT_TRUE (e.catalogue.empty());
    EXPECT_TRUE (e.weeklyLoaded);
}

TEST_F (EditorMenus, AnswersAfterTheEditorWasDeletedChangeNothing)
{
    auto first = open();
    auto news = first->newsCallback();
    auto weekly = first->weeklyCallback();
    auto catalogue = first->catalogueCallback();
    first.reset();

    // The second editor may get the address of the first, so a callback holding a plain pointer
    // could write into it unnoticed.
    auto second = open();
    news::Item item;
    item.latestVersion = "0.7.263";
    item.title = "late";
    news (item);
    shop::Weekly w;
    w.week = 5;
    weekly (w);
    catalogue ({ { "x", "X" } }, true);

    EXPECT_EQ (second->updateCardState, 0);
    EXPECT_TRUE (second->newsItem.title.isEmpty());
    EXPECT_FALSE (second->weeklyLoaded);
    EXPECT_FALSE (second->catalogueLoaded);
    EXPECT_TRUE (second->catalogue.empty());
}

TEST_F (EditorMenus, OpenStoreCallbackOpensTheStoreAtItsFreeSection)
{
    auto editor = open();
    auto openStore = editor->openStoreCallback();
    // Cleared so that the click found below comes from this call.
    events.clear();
    openStore();
    ASSERT_NE (editor->presetBar->packStore, nullptr);
    EXPECT_TRUE (editor->presetBar->packStore->showFreeRequest);
    EXPECT_EQ (editor->presetBar->packStore->getBounds(), juce::Rectangle<int> (0, 0, 1080, 860));
    EXPECT_TRUE (recorded ("click", "PACKS"));

    // Once the editor is gone: nothing.
    editor.reset();
    events.clear();
    openStore();
    EXPECT_TRUE (events.empty());
}
