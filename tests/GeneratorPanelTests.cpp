// The loop generator page with a scripted generator, headless: requests and their queue, the tick,
// answers, preview, layout and the editor's hosting of a page.
#include "support/EditorRig.h"
#include "support/HostHarness.h"
#include "support/ScriptedGenerator.h"

#include "video/generator/GeneratorPanel.h"

#include <gtest/gtest.h>

using torvelin::GeneratorPanel;
using torvelin::test::ScriptedGenerator;

namespace
{
    // Drives the page by hand: tests move the clock, call tick() and answer requests themselves,
    // so no timer or real generator takes part. The page is declared after the processor it is
    // built on and is therefore destroyed first.
    struct GeneratorPage : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI juceUp;
        TorvelinProcessor processor;
        // Not owned: the page holds the generator, so this pointer is good only as long as that
        // page lives.
        ScriptedGenerator* generator = nullptr;
        std::unique_ptr<GeneratorPanel> page;
        juce::uint32 now = 1000;
        int seeds = 100;

        // Can be called again within a test: assigning the new page destroys the old one with its
        // generator. The clock, the seed counter and the processor's loops carry over.
        void SetUp() override
        {
            auto g = std::make_unique<ScriptedGenerator>();
            // Taken before the move below, which leaves g empty.
            generator = g.get();
            page = std::make_unique<GeneratorPanel> (processor, std::move (g));
            // The hooks read the fixture's members at each call, so a test moves time just by
            // writing now, and each seed asked for is one higher than the last.
            page->millisecondClock = [this] { return now; };
            page->seedSource = [this] { return seeds++; };
            page->setSize (1000, 400);
        }

        // The tick after becomeReady() matters: GENERATE is checked as enabled only once both have
        // happened.
        void ready()
        {
            generator->becomeReady();
            page->tick();
        }

        juce::String status() const { return page->statusLabel.getText(); }

        // Counts filled slots, not the list's length: a batch that has just started has ten slots
        // and a count of 0.
        int loopCount() const
        {
            int current = -1;
            int n = 0;
            for (const auto& l : processor.getLoops (current))
                n += l != nullptr ? 1 : 0;
            return n;
        }

        int current() const
        {
            int c = -1;
            (void) processor.getLoops (c);
            return c;
        }

        // Gives null both for an empty slot and for an index past the end. The returned pointer
        // shares ownership, so the loop stays alive after its slot is replaced.
        std::shared_ptr<torvelin::LoopData> slot (int i) const
        {
            int c = -1;
            const auto loops = processor.getLoops (c);
            return i < (int) loops.size() ? loops[(size_t) i] : nullptr;
        }

        // JUCE keeps an object's properties in the order they were set, so comparing these names
        // also checks the order of the payload. The payload must hold an object.
        juce::StringArray propertyNames (const juce::var& payload) const
        {
            juce::StringArray names;
            for (const auto& p : payload.getDynamicObject()->getProperties())
                names.add (p.name.toString());
            return names;
        }
    };
}

TEST_F (GeneratorPage, NeverReadyKeepsGenerateDisabledAndSaysSoOnceOnThe1200thTick)
{
    EXPECT_EQ (status(), "Starting the generator...");
    page->generateOne(); // waits in the queue
    // Starts at 1, so it stops one tick short of the limit; the single tick after the checks is
    // the one that brings the message.
    for (int i = 1; i < GeneratorPanel::notReadyTicksLimit; ++i)
        page->tick();
    EXPECT_EQ (status(), "Starting the generator...");
    EXPECT_FALSE (page->generateButton.isEnabled());
    page->tick();
    EXPECT_EQ (status(), "The generator did not start. Close and reopen the plugin window.");
    // The label is emptied so that a second message, if one came during the next 2000 ticks, would
    // show.
    page->statusLabel.setText ({}, juce::dontSendNotification);
    for (int i = 0; i < 2000; ++i)
        page->tick();
    EXPECT_EQ (status(), ""); // once
    EXPECT_TRUE (generator->sent.empty());
    // Giving up does not drop the request: it still waits, unsent.
    EXPECT_EQ (page->queue.size(), 1u);
}

TEST_F (GeneratorPage, ABatchSendsOneRequestAtATime)
{
    ready();
    EXPECT_TRUE (page->generateButton.isEnabled());
    page->generateBatch();
    int selected = 0;
    // The ten slots exist from the start but are empty, which is why the loop buttons stay
    // disabled until answers fill them.
    ASSERT_EQ (processor.getLoops (selected).size(), 10u);
    EXPECT_EQ (selected, -1);
    EXPECT_EQ (loopCount(), 0);
    for (auto& b : page->loopButtons)
        EXPECT_FALSE (b.isEnabled());

    ASSERT_EQ (generator->sent.size(), 1u);
    EXPECT_EQ (page->pending.size(), 1u);
    EXPECT_EQ (page->queue.size(), 9u);
    EXPECT_EQ (status(), "Batch: making loop 1 of 10...");

    // Each pass ticks, checks that exactly one more request has gone out, then answers it so that
    // the next may follow. Seeds are handed out in order from 100, so the last request, k = 9,
    // carries 109.
    for (int k = 0; k < 10; ++k)
    {
        page->tick();
        EXPECT_FALSE (page->generateButton.isEnabled());
        EXPECT_FALSE (page->batchButton.isEnabled());
        ASSERT_EQ (generator->sent.size(), (size_t) k + 1);
        if (k == 9)
            EXPECT_EQ (status(), "Batch: making loop 10 of 10...");
        EXPECT_EQ ((int) generator->sent.back().payload["seed"], 100 + k);
        generator->answerLoop (generator->lastId());
    }
    page->tick();
    EXPECT_TRUE (page->generateButton.isEnabled());
    EXPECT_EQ (loopCount(), 10);
    EXPECT_EQ (current(), -1); // a batch selects nothing
}

TEST_F (GeneratorPage, TwoSwapsWhilePendingLeaveOneAtTheEndWithTheLaterValues)
{
    ready();
    page->generateOne();
    generator->answerLoop (generator->lastId());
    // A swap works on the selected loop, so one has to be in place before the swaps below.
    ASSERT_EQ (current(), 0);

    page->generateOne(); // pending
    page->queueGenerateRequest (3, 7);
    // The synchronous notification runs the box's change handler before the call returns, so this
    // swap is already queued when the next line replaces it.
    page->bassBox.setSelectedId (3, juce::sendNotificationSync); // MOOG: a swap
    page->bassBox.setSelectedId (4, juce::sendNotificationSync); // REESE: replaces it
    // Two, not three: the plain request for slot 3 keeps its place at the front, and the second
    // swap took the place of the first.
    ASSERT_EQ (page->queue.size(), 2u);
    EXPECT_FALSE (page->queue.front().isSwap);
    EXPECT_TRUE (page->queue.back().isSwap);
    EXPECT_EQ (page->queue.back().payload["bassType"].toString(), "reese");
    EXPECT_EQ (page->queue.back().command, "swapBass");

    // NEXT SOUND with KIT SOUNDS off switches it on and asks with the next kit pick.
    EXPECT_FALSE (page->kitToggle.getToggleState());
    page->nextKitSound();
    EXPECT_TRUE (page->kitToggle.getToggleState());
    ASSERT_EQ (page->queue.size(), 2u);
    EXPECT_TRUE ((bool) page->queue.back().payload["kit"]);
    EXPECT_EQ ((int) page->queue.back().payload["kitPick"], 1);
    // There is no id here: a queued payload does not have one yet, while the payload of a sent
    // request ends with it.
    EXPECT_EQ (propertyNames (page->queue.back().payload),
               juce::StringArray ({ "srcId", "bassType", "kit", "kitPick", "mood", "bpm", "bars", "seed" }));
    EXPECT_EQ ((int) page->queue.back().payload["bpm"], 140);
    // Far from the 100 and up that the fixture's seed source hands out, so a swap does not draw a
    // fresh seed.
    EXPECT_EQ ((int) page->queue.back().payload["seed"], 255);
}

// The pick still advances and the toggle still goes on, so the choice counts for later requests;
// only the swap is left out, as there is no loop to swap.
TEST_F (GeneratorPage, NextSoundWithoutASelectedLoopQueuesNothing)
{
    ready();
    page->nextKitSound();
    EXPECT_EQ (page->kitPick, 1);
    EXPECT_TRUE (page->kitToggle.getToggleState());
    EXPECT_TRUE (page->queue.empty());
    EXPECT_TRUE (generator->sent.empty());
}

TEST_F (GeneratorPage, PayloadsInOrderAndTheirValues)
{
    ready();
    processor.hostTempo.store (210.0);
    page->generateOne();
    const auto p = generator->sent.back().payload;
    EXPECT_EQ (generator->sent.back().command, "generate");
    EXPECT_EQ (propertyNames (p), juce::StringArray ({ "mood", "bassType", "kit", "kitPick", "bpm", "bars", "key", "scale", "seed", "id" }));
    EXPECT_EQ (p["mood"].toString(), "dark");
    EXPECT_EQ (p["bassType"].toString(), "auto");
    // The host's 210 is brought down to the upper limit of 200. Below, 59.4 comes up to 60, and a
    // tempo chosen in the box wins over the host's.
    EXPECT_EQ ((int) p["bpm"], 200);
    EXPECT_EQ ((int) p["bars"], 4);
    EXPECT_EQ ((int) p["key"], -1);
    EXPECT_EQ (p["scale"].toString(), "random");
    EXPECT_EQ ((int) p["id"], 1);

    processor.hostTempo.store (59.4);
    EXPECT_EQ (page->requestBpm(), 60);
    // Without a notification the box changes silently: no handler runs, and requestBpm() reads the
    // new choice when it is called.
    page->tempoBox.setSelectedId (4, juce::dontSendNotification); // "80 BPM"
    EXPECT_EQ (page->tempoBox.getText(), "80 BPM");
    EXPECT_EQ (page->requestBpm(), 80);

    // Ids outside a box's range send its first or last value.
    page->moodBox.setSelectedId (0, juce::dontSendNotification);
    page->bassBox.setSelectedId (0, juce::dontSendNotification);
    page->scaleBox.setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (page->moodName(), "dark");
    EXPECT_EQ (page->bassTypeName(), "auto");
    EXPECT_EQ (page->scaleName(), "random");
    page->selectMood (4);
    EXPECT_EQ (page->moodName(), "afterhours");
    EXPECT_TRUE (page->moodChips[4].getToggleState());
    EXPECT_FALSE (page->moodChips[0].getToggleState());
    page->barsBox.setSelectedId (2, juce::dontSendNotification);
    page->keyBox.setSelectedId (11, juce::dontSendNotification); // "A"
    // The first request has to be answered before the next can leave; otherwise sent.back() would
    // still be the old one.
    generator->answerLoop (generator->lastId());
    page->generateOne();
    EXPECT_EQ ((int) generator->sent.back().payload["bars"], 8);
    // Id 11 is sent as 9, two less: A lies nine semitones above C.
    EXPECT_EQ ((int) generator->sent.back().payload["key"], 9);
}

TEST_F (GeneratorPage, TimeOutAlsoAcrossTheCountersWrapSendsTheNext)
{
    // The second start is 256 ms before the 32-bit counter wraps, so 45001 ms later the clock
    // reads 44745. The elapsed time must still come out as 45001, not as a negative or huge value.
    for (const juce::uint32 start : { 1000u, 0xffffff00u })
    {
        // A fresh page and generator for each start, so the counts of sent requests begin at 0
        // again.
        SetUp();
        now = start;
        ready();
        page->generateOne();
        page->generateOne();
        ASSERT_EQ (generator->sent.size(), 1u);
        now = start + 45000u;
        page->tick();
        // At exactly 45000 ms the request is still waited for; it takes one more millisecond to
        // time out.
        EXPECT_EQ (page->pending.size(), 1u);
        now = start + 45001u; // wraps for the second start
        page->tick();
        EXPECT_EQ (status(), "Generating...") << start; // the next one left at once
        EXPECT_EQ (generator->sent.size(), 2u);

        // The late answer to the first is ignored: nothing placed, nothing sent.
        const int late = (int) generator->sent[0].payload["id"];
        // Its id is no longer pending, and that is what makes the page drop the answer.
        generator->answerLoop (late);
        EXPECT_EQ (loopCount(), 0);
        EXPECT_EQ (generator->sent.size(), 2u);
        EXPECT_EQ (page->pending.size(), 1u);
    }
}

// With an empty queue the message stays in view; in the test above the next request's
// "Generating..." took its place.
TEST_F (GeneratorPage, TimeOutTextWhenNothingWaits)
{
    ready();
    page->generateOne();
    now += 45001u;
    page->tick();
    EXPECT_TRUE (page->pending.empty());
    EXPECT_EQ (status(), "The generator timed out. Try again.");
}

TEST_F (GeneratorPage, AnswersPlaceLoopsAsDecided)
{
    ready();
    // A batch's slot 3: filled, its button enabled, nothing selected.
    page->queueGenerateRequest (3, 9);
    // The request named its slot, so the answer goes there although slots 0 to 2 are free, and the
    // selection is left alone.
    generator->answerLoop (generator->lastId());
    ASSERT_NE (slot (3), nullptr);
    EXPECT_TRUE (page->loopButtons[3].isEnabled());
    EXPECT_FALSE (page->loopButtons[2].isEnabled());
    EXPECT_EQ (current(), -1);
    EXPECT_EQ (slot (3)->mood, "rage");
    EXPECT_EQ (slot (3)->srcId, 41);

    // A single loop: the first free slot, selected and playing at once.
    page->generateOne();
    generator->answerLoop (generator->lastId());
    ASSERT_NE (slot (0), nullptr);
    EXPECT_EQ (current(), 0);
    EXPECT_EQ (processor.loopPlayer.getLoop(), slot (0));
    EXPECT_TRUE (page->loopButtons[0].getToggleState());
    EXPECT_EQ (status(), "");

    // A swap replaces the selected slot and plays it.
    const auto before = slot (0);
    page->swapBass();
    generator->answerLoop (generator->lastId(), "eerie");
    // Holding the old loop in before keeps its memory in use, so a new loop cannot land at the
    // same address and make this comparison misleading.
    EXPECT_NE (slot (0), before);
    EXPECT_EQ (slot (0)->mood, "eerie");
    EXPECT_EQ (processor.loopPlayer.getLoop(), slot (0));

    // Failures.
    page->generateOne();
    generator->answer (generator->lastId(), "error", "no samples");
    EXPECT_EQ (status(), "Generator error: no samples");
    page->generateOne();
    // Nine bytes without the terminator: the answer has a wav, but one that cannot be decoded, so
    // the text differs from that of a reported error.
    generator->answer (generator->lastId(), "wav", juce::var (juce::MemoryBlock ("not a wav", 9)));
    EXPECT_EQ (status(), "That loop could not be read. Try again.");
    // Slots 0 and 3 only: neither failure placed anything.
    EXPECT_EQ (loopCount(), 2);

    // A note.
    page->generateOne();
    // Reference counted: the var made from it for onAnswer takes ownership, so nothing deletes it
    // here.
    auto* a = new juce::DynamicObject();
    a->setProperty ("id", generator->lastId());
    a->setProperty ("wav", juce::var (ScriptedGenerator::loopWav()));
    a->setProperty ("note", "used a fallback kit");
    generator->onAnswer (juce::var (a));
    EXPECT_EQ (status(), "Generator: used a fallback kit");
    EXPECT_EQ (current(), 1); // the next free slot
}

TEST_F (GeneratorPage, PreviewPlaysTheSelectedLoopWhileTheHostIsStopped)
{
    ready();
    page->generateOne();
    generator->answerLoop (generator->lastId());

    processor.loopPlayer.prepare (48000.0);
    // Each chunk is cleared first, so the peak returned is only what the player itself put there.
    // The position stays at 0 as it would with a stopped host.
    auto play = [this] (bool hostPlaying) {
        juce::AudioBuffer<float> chunk (2, 512);
        chunk.clear();
        processor.loopPlayer.process (chunk, 512, 0.0, 120.0, hostPlaying);
        return chunk.getMagnitude (0, 512);
    };

    EXPECT_EQ (play (false), 0.0f); // stopped: silent
    page->previewToggle.setToggleState (true, juce::dontSendNotification);
    // Called by hand because the toggle was changed without a notification; it carries the
    // toggle's state to the player's flag.
    page->setPreview();
    EXPECT_TRUE (processor.loopPlayer.preview.load());
    float level = 0.0f;
    // Takes the peak over four chunks, 2048 samples or about 43 ms at 48 kHz, so the sound need
    // not be at level in the first one.
    for (int i = 0; i < 4; ++i)
        level = std::max (level, play (false));
    EXPECT_GT (level, 0.01f);
    EXPECT_GE (processor.loopPlayer.progress.load(), 0.0f);
    EXPECT_LT (processor.loopPlayer.progress.load(), 0.5f); // from its start

    // The tick mirrors the flag onto the toggle.
    processor.loopPlayer.preview.store (false);
    page->tick();
    EXPECT_FALSE (page->previewToggle.getToggleState());
    // The same 43 ms lets the sound die away; the chunk after that must be exactly 0.
    for (int i = 0; i < 4; ++i)
        play (false);
    EXPECT_EQ (play (false), 0.0f);
}

TEST_F (GeneratorPage, LayoutAtAThousandByFourHundredAndOnASmallPage)
{
    // rw = 404, lw = 560, d = 542.
    EXPECT_EQ (page->statusLabel.getBounds(), juce::Rectangle<int> (268, 12, 292, 18));
    EXPECT_EQ (page->moodChips[0].getBounds(), juce::Rectangle<int> (22, 38, 100, 34));
    EXPECT_EQ (page->generateButton.getBounds(), juce::Rectangle<int> (586, 14, 388, 54));
    EXPECT_EQ (page->batchButton.getBounds(), juce::Rectangle<int> (581, 77, 196, 30));
    // The two buttons share the column with a gap of 6 px: 581 + 196 = 777, then 783 + 196 = 979,
    // the right edge that the tempo box and the level slider also end on.
    EXPECT_EQ (page->nextSoundButton.getBounds(), juce::Rectangle<int> (783, 77, 196, 30));
    EXPECT_EQ (page->bassBox.getBounds(), juce::Rectangle<int> (581, 115, 128, 26));
    EXPECT_EQ (page->tempoBox.getBounds(), juce::Rectangle<int> (850, 149, 129, 26));
    EXPECT_EQ (page->loopButtons[0].getBounds(), juce::Rectangle<int> (580, 184, 36, 26));
    EXPECT_EQ (page->previewToggle.getBounds(), juce::Rectangle<int> (581, 219, 104, 26));
    EXPECT_EQ (page->loopOnToggle.getBounds(), juce::Rectangle<int> (691, 219, 84, 26));
    EXPECT_EQ (page->levelSlider.getBounds(), juce::Rectangle<int> (781, 220, 198, 24));
    // The generator's component stays a child of the page, one pixel in size and 2 px in from the
    // bottom right corner, and follows that corner when the page is resized.
    EXPECT_EQ (generator->child.getBounds(), juce::Rectangle<int> (998, 398, 1, 1));
    EXPECT_EQ (generator->child.getParentComponent(), page.get());

    // 200 high: the rows keep their places from the top while there is room, then shrink to nothing.
    page->setSize (1000, 200);
    EXPECT_EQ (page->generateButton.getBounds().getHeight(), 54);
    EXPECT_EQ (page->keyBox.getBounds().getY(), 149);
    // The rows end 12 px above the bottom, at 188. This row starts at 184 and so keeps 4 of its 26
    // px; the preview row would start at 219 and gets none.
    EXPECT_EQ (page->loopButtons[0].getBounds().getHeight(), 188 - 184);
    EXPECT_EQ (page->previewToggle.getBounds().getHeight(), 0);
    EXPECT_EQ (generator->child.getBounds(), juce::Rectangle<int> (998, 198, 1, 1));
}

TEST (GeneratorPageInEditor, TheEditorTicksAPageItHoldsAndDeletesIt)
{
    juce::ScopedJuceInitialiser_GUI juceUp;
    torvelin::test::ScopedDataFolder data;
    TorvelinProcessor processor;
    auto editor = torvelin::test::makeEditor (processor);
    EXPECT_EQ (editor->generatorPanel, nullptr); // nothing in the product sets it

    // Reports its destruction through a bool outside itself, as the generator cannot be asked once
    // the page has deleted it.
    struct Watched : ScriptedGenerator
    {
        bool* gone;
        explicit Watched (bool* g) : gone (g) {}
        ~Watched() override { *gone = true; }
    };
    bool gone = false;
    editor->generatorPanel = std::make_unique<GeneratorPanel> (processor, std::make_unique<Watched> (&gone));
    // Calls the timer's handler directly, without a message loop. The generator never becomes
    // ready, so notReadyTicks counts how many of these calls reached the page.
    for (int i = 0; i < GeneratorPanel::notReadyTicksLimit; ++i)
        editor->timerCallback();
    EXPECT_EQ (editor->generatorPanel->notReadyTicks, GeneratorPanel::notReadyTicksLimit);
    // The editor has to go here and not at the end of the scope: gone is declared after it, so it
    // would be destroyed first and the destructor of Watched would write to a dead variable.
    editor.reset();
    EXPECT_TRUE (gone);
}
