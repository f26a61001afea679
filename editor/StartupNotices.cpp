// The start-up cards (the update card, else this week's free pack card) and the consent bar,
// decided once a second by the editor's tick.
#include "editor/TorvelinEditor.h"

#include "online/UsageTracker.h"
#include "userfiles/PresetBar.h"
#include "userfiles/SettingsStore.h"

using namespace torvelin;

bool TorvelinEditor::cardShownThisProcess = false;

bool TorvelinEditor::coveringPageOpen() const
{
    // The browser and the store belong to the preset bar but cover the whole window all the same;
    // a card or the bar over them would take the click meant for them.
    const bool presetPageOpen = presetBar != nullptr && (presetBar->browser != nullptr || presetBar->packStore != nullptr);
    return tourOverlay != nullptr || videoPanel != nullptr || presetPageOpen;
}

void TorvelinEditor::showNotices()
{
    for (int pass = 0; pass < 3; ++pass)
    {
        const bool tourDone = getIntSetting ("tour_done", 0) != 0;
        const bool blocked = coveringPageOpen();
        const bool cardShowing = updateNotice != nullptr || freePackNotice != nullptr;

        switch (updateCardState)
        {
            case 1:
                // The update card waits for neither another card nor the vocal page.
                if (! tourDone || blocked)
                    return;
                showUpdateCard();
                cardShownThisProcess = true;
                updateCardState = 3;
                break;

            case 2:
                if (cardShownThisProcess)
                {
                    updateCardState = 3;
                    return;
                }
                if (! (weeklyLoaded && catalogueLoaded && tourDone) || blocked || cardShowing || vocalMode)
                    return;
                if (showFreePackCard())
                    cardShownThisProcess = true;
                updateCardState = 3;
                break;

            default: // 0: the news has not answered; 3: done
                return;
        }
    }
}

void TorvelinEditor::showUpdateCard()
{
    updateNotice = std::make_unique<UpdateNotice> (newsItem);
    updateNotice->onClose = deferredClose (Overlay::updateNotice);
    content.addAndMakeVisible (*updateNotice);
    updateNotice->setBounds (content.getLocalBounds());
    updateNotice->toFront (false);
    usage::track ("update_card", newsItem.latestVersion);
}

bool TorvelinEditor::showFreePackCard()
{
    if (! weekly.ok || weekly.shelf.isEmpty())
        return false;
    if (getIntSetting ("freepack_seen_week", -1) == weekly.week)
        return false;

    // Written before the card exists: a week's card is shown once, across editors and runs.
    setSetting ("freepack_seen_week", juce::String (weekly.week));

    freePackNotice = std::make_unique<FreePackNotice> (weekly, catalogue);
    freePackNotice->onClose = deferredClose (Overlay::freePackNotice);
    freePackNotice->onOpenStore = openStoreCallback();
    freePackNotice->setVisible (true);
    content.addChildComponent (*freePackNotice);
    freePackNotice->setBounds (content.getLocalBounds());
    freePackNotice->toFront (false);
    usage::track ("freepack_card", juce::String (weekly.week));
    return true;
}

void TorvelinEditor::showConsentBarIfDue()
{
    if (! usage::consentBarDue (updateNotice != nullptr || freePackNotice != nullptr || consentBar != nullptr
                                || coveringPageOpen()))
        return;

    consentBar = std::make_unique<usage::ConsentBar>();
    consentBar->onDone = deferredClose (Overlay::consentBar);
    content.addAndMakeVisible (*consentBar);
    // The layout gives the bar its place at the bottom.
    resized();
    consentBar->toFront (false);
}
