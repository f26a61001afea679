#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace torvelin::news
{

// The news feed reduced to one record: the first usable news item and the newest release. An
// empty record means that neither is known.
struct Item
{
    juce::String id, title, url;
    juce::Colour colour { 0x00000000 };
    bool large = false, loud = false;
    juce::String latestVersion, latestTitle, latestUrl;
    juce::StringArray latestNotes;

    // Whether the update notice is due: the latest release is newer than this build and the user
    // has not put this version off ("LATER") within the last three days.
    bool isUpdateDue() const;
};

// The update rule: latestVersion is newer than programVersion (a missing or unreadable latest
// version never is), and the "update_later" text ("<version>@<seconds>") does not put that very
// version off within the three days before nowSeconds. The stored stamp is compared without
// subtracting it, since a hand-edited file may make it any 64-bit value.
bool updateDueAt (const juce::String& latestVersion, const juce::String& programVersion,
                  const juce::String& updateLater, juce::int64 nowSeconds);

// major x 1,000,000 + minor x 10,000 + patch for "a.b.c" (leading "v"s trimmed, more parts
// ignored); 0 for anything else.
int versionNumber (const juce::String& versionText);

// The record of a feed's text: the latest release (readLatest) and the first item with an id, a
// title and a trusted link. Text that is not JSON gives the empty record.
Item parseFeed (const juce::String& text);

// Fills the four latest fields from the feed's "latest" object when it names a usable version and
// a trusted link; otherwise leaves them empty.
void readLatest (const juce::var& feed, Item& item);

// Answers on the message thread with the feed's record: at once when it is known (or the local
// "news-test.json" names an item or a release), otherwise when the one download of the process
// ends. A failed download answers with the empty record and is not tried again in this process.
void fetch (std::function<void (const Item&)> callback);

// Tests only: forgets the record, so the next fetch downloads again.
void resetForTesting();
// Tests only: until the next resetForTesting, fetches wait behind a download that never ends, so
// a test can hand its own answers to the callbacks it holds.
void holdDownloadForTesting();

} // namespace torvelin::news
