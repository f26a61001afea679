// The start-up cards and the consent bar, with the once-a-second step run by the test and the
// online answers delivered through the editor's own callbacks.
#include "support/OverlayRig.h"

#include "online/PackStore.h"

namespace
{
using namespace torvelin;
using namespace torvelin::test;
using R = juce::Rectangle<int>;

// Gives each test a process in which no card has been shown, a finished tour and a news feed that
// stays silent. Nothing then appears until the test delivers an answer and calls slowTick.
struct NoticesTest : OverlayRig
{
    NoticesTest()
    {
        // The flag is static and shared by all editors, and the tests run in one process. Without
        // the reset, a card shown in one test would keep the cards away in the next.
        TorvelinEditor::cardShownThisProcess = false;
        setSetting ("tour_done", "1");
        // The tests hand the editors their news; the feed itself never answers.
        news::holdDownloadForTesting();
    }
    // Clears the flag again for tests outside this fixture that run later in the same process.
    ~NoticesTest() override { TorvelinEditor::cardShownThisProcess = false; }

    // This program is 0.7.262.
    static void answerNews (TorvelinEditor& e, const char* latest)
    {
        // Only the version is filled in. Equal to the running program it means there is nothing to
        // update, while 0.8.0 is newer and calls for the update card.
        news::Item item;
        item.latestVersion = latest;
        e.newsCallback() (item);
    }

    // Delivers both shop answers, the weekly one first and then the catalogue, because the free
    // pack card waits for the two of them.
    static void answerShop (TorvelinEditor& e, int week, bool ok = true, juce::StringArray shelf = { "pack-17", "pack-4" })
    {
        shop::Weekly w;
        w.ok = ok;
        w.week = week;
        w.shelf = shelf;
        e.weeklyCallback() (w);
        packs::Pack pack;
        e.catalogueCallback() ({ pack }, true);
    }

    // JUCE paints children in order, so the last child is the one in front. A null component
    // counts as not in front.
    static bool inFront (TorvelinEditor& e, const juce::Component* c)
    {
        return c != nullptr && e.content.getChildren().getLast() == c;
    }

    // Looks at direct children only and gives null when no button has that text, so callers assert
    // on the result before they click.
    static juce::Button* buttonLabelled (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }
};

//==============================================================================
TEST_F (NoticesTest, AFirstStartWaitsForTheTourThenShowsTheUpdateCardThenTheBar)
{
    // Takes back the finished tour that the fixture set, so this editor behaves as on a first
    // start.
    setSetting ("tour_done", "");
    auto editor = open();
    auto& e = *editor;
    e.startTour (true);
    answerNews (e, "0.8.0");
    // The news is already there, so the running tour alone is what holds the card back. The answer
    // is kept and used after the tour.
    e.slowTick();
    EXPECT_EQ (e.updateNotice, nullptr);
    EXPECT_EQ (e.consentBar, nullptr) << "not while the tour runs";

    runMessages();
    e.tourOverlay->skipButton.onClick();
    runMessages();
    ASSERT_EQ (e.tourOverlay, nullptr);

    e.slowTick();
    ASSERT_NE (e.updateNotice, nullptr);
    EXPECT_EQ (e.updateNotice->getBounds(), R (0, 0, 1080, 860));
    EXPECT_TRUE (e.updateNotice->isVisible());
    EXPECT_TRUE (inFront (e, e.updateNotice.get()));
    EXPECT_FALSE (e.updateNotice->hasKeyboardFocus (true));
    EXPECT_TRUE (recorded ("update_card", "0.8.0"));
    // State 3 means the question of cards is settled for this editor. The other tests show 0 while
    // there is no news and 2 while the free pack card still waits.
    EXPECT_EQ (e.updateCardState, 3);
    EXPECT_TRUE (TorvelinEditor::cardShownThisProcess);
    EXPECT_EQ (e.consentBar, nullptr) << "not while a card shows";

    // Dismissed: the card goes with the next message and the bar comes with the next second.
    e.updateNotice->onClose();
    // Closing is posted as a message and not done inside the callback. Deleting the card there
    // would destroy it while its own handler is still running.
    EXPECT_NE (e.updateNotice, nullptr);
    runMessages();
    EXPECT_EQ (e.updateNotice, nullptr);
    e.slowTick();
    ASSERT_NE (e.consentBar, nullptr);
    EXPECT_EQ (e.consentBar->getBounds(), R (130, 792, 820, 54));
    EXPECT_TRUE (inFront (e, e.consentBar.get()));
    EXPECT_EQ (e.updateNotice, nullptr) << "one card per editor";
}

TEST_F (NoticesTest, AnUpdateCardKeepsEveryEditorOfTheProcessFromTheFreePackCard)
{
    auto first = open();
    answerNews (*first, "0.8.0");
    answerShop (*first, 52);
    first->slowTick();
    EXPECT_NE (first->updateNotice, nullptr);
    EXPECT_EQ (first->freePackNotice, nullptr);
    // A second tick makes sure the free pack card does not follow once the update card has had its
    // turn.
    first->slowTick();
    EXPECT_EQ (first->freePackNotice, nullptr);

    auto second = open();
    answerNews (*second, "0.7.262");
    answerShop (*second, 52);
    second->slowTick();
    EXPECT_EQ (second->freePackNotice, nullptr);
    // This editor has no update and has shown nothing itself, yet it is settled too, because the
    // flag for the process is already set.
    EXPECT_EQ (second->updateCardState, 3);
    EXPECT_EQ ((int) getSetting ("freepack_seen_week", juce::var (-1)), -1) << "the week stays unseen for a later run";
    EXPECT_FALSE (recorded ("freepack_card", "52"));
}

// Both editors have the same answers, so the order of their ticks decides. The first one shows the
// card and sets the shared flag, and the second settles without a card.
TEST_F (NoticesTest, OfTwoEditorsOnlyTheFirstToPassTheChecksShowsTheFreePackCard)
{
    auto a = open();
    auto b = open();
    for (auto* e : { a.get(), b.get() })
    {
        answerNews (*e, "0.7.262");
        answerShop (*e, 52);
    }
    a->slowTick();
    ASSERT_NE (a->freePackNotice, nullptr);
    EXPECT_EQ (a->freePackNotice->getBounds(), R (0, 0, 1080, 860));
    EXPECT_TRUE (a->freePackNotice->isVisible());
    EXPECT_TRUE (inFront (*a, a->freePackNotice.get()));
    EXPECT_FALSE (a->freePackNotice->hasKeyboardFocus (true));
    // The week is stored when the card is shown and not when it is closed.
    EXPECT_EQ (getSetting ("freepack_seen_week", {}).toString(), "52");
    EXPECT_TRUE (recorded ("freepack_card", "52"));
    EXPECT_EQ (a->updateCardState, 3);

    b->slowTick();
    EXPECT_EQ (b->freePackNotice, nullptr);
    EXPECT_EQ (b->updateCardState, 3);
    a->freePackNotice->onClose();
    runMessages();
    EXPECT_EQ (a->freePackNotice, nullptr);
    // Closing the card does not clear the flag, so neither editor gets a second chance in this
    // process.
    b->slowTick();
    a->slowTick();
    EXPECT_EQ (b->freePackNotice, nullptr);
    EXPECT_EQ (a->freePackNotice, nullptr);
}

TEST_F (NoticesTest, ASeenWeekAFailedAnswerOrAnEmptyShelfEndTheCardsWithoutOne)
{
    struct Case { const char* name; int seen; bool ok; juce::StringArray shelf; };
    const Case cases[] = { { "week already seen", 52, true, { "pack-1" } },
                           { "answer not ok", -1, false, { "pack-1" } },
                           { "empty shelf", -1, true, {} } };
    for (const auto& c : cases)
    {
        // Reset for each case, so the case's own reason is what keeps the card away and not a card
        // from before.
        TorvelinEditor::cardShownThisProcess = false;
        setSetting ("freepack_seen_week", juce::String (c.seen));
        auto editor = open();
        answerNews (*editor, "0.7.262");
        answerShop (*editor, 52, c.ok, c.shelf);
        editor->slowTick();
        EXPECT_EQ (editor->freePackNotice, nullptr) << c.name;
        EXPECT_EQ (editor->updateCardState, 3) << c.name;
        // Settling without a card leaves the flag alone, so another editor in the process may
        // still show one.
        EXPECT_FALSE (TorvelinEditor::cardShownThisProcess) << c.name;
        // The stored week stays as it was, so a failed answer or an empty shelf does not use up
        // the week.
        EXPECT_EQ ((int) getSetting ("freepack_seen_week", juce::var (-1)), c.seen) << c.name;
    }
}

TEST_F (NoticesTest, TheFreePackCardWaitsForBothAnswersAndTheNews)
{
    auto editor = open();
    editor->slowTick();
    // Without news the state does not move, since an update card would come first.
    EXPECT_EQ (editor->updateCardState, 0);
    shop::Weekly w;
    w.ok = true;
    w.week = 7;
    w.shelf = { "pack-1" };
    editor->weeklyCallback() (w);
    answerNews (*editor, "0.7.262");
    editor->slowTick();
    EXPECT_EQ (editor->freePackNotice, nullptr) << "no catalogue yet";
    EXPECT_EQ (editor->updateCardState, 2);
    // A failed catalogue still counts as an answer. The card needs to know that the request has
    // ended, not that it succeeded.
    editor->catalogueCallback() ({}, false);
    editor->slowTick();
    EXPECT_NE (editor->freePackNotice, nullptr);
}

TEST_F (NoticesTest, TheVocalPageHoldsTheFreePackCardBackButNotTheUpdateCard)
{
    auto editor = open();
    editor->setVocalMode (true);
    answerNews (*editor, "0.7.262");
    answerShop (*editor, 52);
    editor->slowTick();
    EXPECT_EQ (editor->freePackNotice, nullptr);
    // The card is put off and not dropped: state 2 remains until the page is left, and the next
    // tick then shows it.
    EXPECT_EQ (editor->updateCardState, 2);
    editor->setVocalMode (false);
    editor->slowTick();
    EXPECT_NE (editor->freePackNotice, nullptr);

    // The first half has just shown a card, which would silence the second editor without this
    // reset.
    TorvelinEditor::cardShownThisProcess = false;
    auto other = open();
    other->setVocalMode (true);
    answerNews (*other, "0.8.0");
    other->slowTick();
    EXPECT_NE (other->updateNotice, nullptr);
}

TEST_F (NoticesTest, AnOpenVideoMakerHoldsBothCardsAndTheBarBack)
{
    auto editor = open();
    auto& e = *editor;
    e.showVideoPanel (true);
    e.slowTick();
    // No news has come yet, so the open panel alone holds the bar back here.
    EXPECT_EQ (e.consentBar, nullptr);
    answerNews (e, "0.8.0");
    e.slowTick();
    EXPECT_EQ (e.updateNotice, nullptr);
    e.showVideoPanel (false);
    e.slowTick();
    EXPECT_NE (e.updateNotice, nullptr);

    TorvelinEditor::cardShownThisProcess = false;
    auto other = open();
    other->showVideoPanel (true);
    answerNews (*other, "0.7.262");
    answerShop (*other, 9);
    other->slowTick();
    EXPECT_EQ (other->freePackNotice, nullptr);
    other->showVideoPanel (false);
    other->slowTick();
    EXPECT_NE (other->freePackNotice, nullptr);
    // The card has to be gone before the bar is tested, because a showing card holds the bar back
    // by itself.
    other->freePackNotice->onClose();
    runMessages();
    other->showVideoPanel (true);
    other->slowTick();
    EXPECT_EQ (other->consentBar, nullptr);
    other->showVideoPanel (false);
    other->slowTick();
    EXPECT_NE (other->consentBar, nullptr);
}

TEST_F (NoticesTest, TheMixPanelAndTheLegendHoldNothingBackAndTheCardOrBarComesInFront)
{
    auto editor = open();
    auto& e = *editor;
    e.showMixPanel (true);
    e.toggleMoveLegend();
    answerNews (e, "0.8.0");
    e.slowTick();
    ASSERT_NE (e.updateNotice, nullptr);
    EXPECT_TRUE (inFront (e, e.updateNotice.get()));
    e.updateNotice->onClose();
    runMessages();
    e.slowTick();
    ASSERT_NE (e.consentBar, nullptr);
    EXPECT_TRUE (inFront (e, e.consentBar.get()));
    // Both panels are still open, so the card and the bar came in front of them and did not
    // replace them.
    EXPECT_NE (e.mixPanel, nullptr);
    EXPECT_NE (e.moveLegend, nullptr);
}

TEST_F (NoticesTest, WithoutNewsNoCardComesButTheBarDoes)
{
    auto editor = open();
    editor->slowTick();
    EXPECT_EQ (editor->updateCardState, 0);
    EXPECT_EQ (editor->updateNotice, nullptr);
    // Missing news blocks the cards but not the bar, so a program without a connection can still
    // ask for consent.
    EXPECT_NE (editor->consentBar, nullptr);
}

TEST_F (NoticesTest, AnsweringTheBarClosesItWithTheNextMessageForGood)
{
    for (const char* answer : { "SURE", "NO THANKS" })
    {
        // Sets consent back to -1, the unanswered state, since the first round has stored an
        // answer that would keep the bar away in the second.
        startWithConsent (-1);
        auto editor = open();
        editor->slowTick();
        ASSERT_NE (editor->consentBar, nullptr);
        auto* button = buttonLabelled (*editor->consentBar, answer);
        ASSERT_NE (button, nullptr) << answer;
        button->onClick();
        EXPECT_NE (usage::consent(), -1) << answer;
        EXPECT_NE (editor->consentBar, nullptr) << answer << ": closed by the posted call, not in the click";
        runMessages();
        EXPECT_EQ (editor->consentBar, nullptr) << answer;
        editor->slowTick();
        EXPECT_EQ (editor->consentBar, nullptr) << answer;

        // The answer is not tied to the editor that received it, so one opened later does not ask
        // again.
        auto next = open();
        next->slowTick();
        EXPECT_EQ (next->consentBar, nullptr) << answer;
    }
}

TEST_F (NoticesTest, TheFreePackCardOpensTheStoreAtTheFreeShelf)
{
    auto editor = open();
    answerNews (*editor, "0.7.262");
    answerShop (*editor, 52);
    editor->slowTick();
    ASSERT_NE (editor->freePackNotice, nullptr);
    ASSERT_TRUE (editor->freePackNotice->onOpenStore);
    editor->freePackNotice->onOpenStore();
    ASSERT_NE (editor->presetBar->packStore, nullptr);
    EXPECT_TRUE (editor->presetBar->packStore->showFreeRequest);

    // With the preset bar gone the button does nothing.
    auto openStore = editor->freePackNotice->onOpenStore;
    // The callback was copied before the bar was destroyed, so it must look for the bar when it is
    // called and not rely on one that existed when the card was made.
    editor->presetBar.reset();
    openStore();
    EXPECT_EQ (editor->presetBar, nullptr);
}

TEST_F (NoticesTest, AnOpenPresetBrowserOrPackStoreHoldsTheCardsAndTheBarBack)
{
    // Member function pointers let one test body open and close both pages, so browser and store
    // are held to the same steps.
    struct Page
    {
        const char* name;
        void (PresetBar::*open)();
        void (PresetBar::*close)();
    };
    for (const Page& page : { Page { "browser", &PresetBar::openBrowser, &PresetBar::closeBrowser },
                              Page { "store", &PresetBar::openPackStore, &PresetBar::closePackStore } })
    {
        TorvelinEditor::cardShownThisProcess = false;
        // Both rounds use week 9, and the first one marks it as seen. Without clearing it the
        // second round would settle without a card.
        setSetting ("freepack_seen_week", "");
        auto editor = open();
        auto& e = *editor;
        auto& bar = *e.presetBar;
        (bar.*page.open)();
        ASSERT_TRUE (bar.browser != nullptr || bar.packStore != nullptr) << page.name;
        e.slowTick();
        EXPECT_EQ (e.consentBar, nullptr) << page.name;

        answerNews (e, "0.7.262");
        answerShop (e, 9);
        e.slowTick();
        EXPECT_EQ (e.freePackNotice, nullptr) << page.name;
        EXPECT_EQ (e.updateCardState, 2) << page.name << ": the card still waits";

        (bar.*page.close)();
        // The page is checked as gone only after the pending messages have run.
        runMessages();
        ASSERT_TRUE (bar.browser == nullptr && bar.packStore == nullptr) << page.name;
        // The editor's own (failing) download may have answered meanwhile: the test's answer is the last.
        answerShop (e, 9);
        e.slowTick();
        ASSERT_NE (e.freePackNotice, nullptr) << page.name;
        e.freePackNotice->onClose();
        runMessages();

        // The bar alone waits the same way.
        (bar.*page.open)();
        // The card has already had its turn here, so the open page is the one thing left to hold
        // the bar back.
        e.slowTick();
        EXPECT_EQ (e.consentBar, nullptr) << page.name;
        (bar.*page.close)();
        runMessages();
        e.slowTick();
        ASSERT_NE (e.consentBar, nullptr) << page.name;
        EXPECT_TRUE (inFront (e, e.consentBar.get())) << page.name;
    }
}

} // namespace
