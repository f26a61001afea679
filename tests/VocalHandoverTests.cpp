#include "dsp/vox/VoxParams.h"
#include "support/AllocationGuard.h"
#include "support/HostHarness.h"
#include "support/VocalHost.h"
#include "support/VoxSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

using torvelin::test::AllocationGuard;
using torvelin::test::HostHarness;
using torvelin::test::VocalHost;
using torvelin::vox::TrackPoint;
using torvelin::vox::VoxNote;
using torvelin::vox::VoxTuner;

namespace
{
    // Runs one block on another thread while the test holds `word`. A block that waited for the
    // word would not come back: after the timeout the word is released so that the test fails
    // instead of hanging. On success the word stays held.
    bool blockReturnsWhileHeld (VocalHost& host, torvelin::SpinWord& word)
    {
        auto done = std::async (std::launch::async, [&] { host.sing(); });
        if (done.wait_for (std::chrono::seconds (5)) == std::future_status::ready)
            return true;
        word.unlock();
        done.wait();
        return false;
    }

    std::vector<double> startsOf (const std::vector<VoxNote>& notes)
    {
        std::vector<double> s;
        for (const auto& n : notes)
            s.push_back (n.start);
        return s;
    }
}

//==============================================================================
// Settings

TEST (VocalHandover, EmptySpecStoresTheDefault)
{
    TorvelinProcessor p;
    p.setVocalChain ("hpf=80");
    p.setVocalChain ("");
    EXPECT_EQ (p.vocalChainText, torvelin::vox::defaultVocalChainSpec());
    EXPECT_EQ (p.vocalChainText.length(), 276);
    EXPECT_EQ (p.getVocalChainText(), p.vocalChainText);
    EXPECT_TRUE (p.voxParamsPending.load());
    EXPECT_EQ (p.pendingVoxParams.eq.size(), 9);
}

TEST (VocalHandover, TheFirstVocalChunkTakesTheDefaultChain)
{
    VocalHost host;
    host.start();
    EXPECT_TRUE (host.p().voxParamsPending.load()); // raised by the constructor and again by prepare
    EXPECT_EQ (host.chainParams().eq.size(), 0);    // the chain still has a default record

    host.sing();
    EXPECT_FALSE (host.p().voxParamsPending.load());
    EXPECT_EQ (host.chainParams().eq.size(), 9);
    EXPECT_EQ (host.chainParams().slaps.size(), 2);
    EXPECT_EQ (host.chainParams().speed, 10.0f);
    EXPECT_EQ (host.p().vocalChain.getEqCount(), 9); // and configured it

    // Every prepare hands the settings over again.
    host.processor->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (host.p().voxParamsPending.load());
}

TEST (VocalHandover, SettingsWaitForVocalChainModeAndOnlyTheNewestApplies)
{
    VocalHost host;
    host.start (48000.0, 512, 0);
    host.sing();
    host.p().setVocalChain ("hpf=80;speed=3");
    host.p().setVocalChain ("hpf=150");
    host.sing (3);
    EXPECT_TRUE (host.p().voxParamsPending.load());
    EXPECT_EQ (host.chainParams().hpf, 100.0f);

    host.setParameter ("fxMode", 7.0f);
    host.sing();
    EXPECT_FALSE (host.p().voxParamsPending.load());
    EXPECT_EQ (host.chainParams().hpf, 150.0f);
    EXPECT_EQ (host.chainParams().speed, 15.0f); // the first spec's speed never arrived
}

TEST (VocalHandover, AHeldSettingsWordDoesNotStallTheAudioThread)
{
    VocalHost host;
    host.start();
    host.sing();
    host.p().setVocalChain ("hpf=180");

    ASSERT_TRUE (host.p().voxParamsLock.tryLock()); // the message thread is mid-copy
    ASSERT_TRUE (blockReturnsWhileHeld (host, host.p().voxParamsLock));
    EXPECT_EQ (host.chainParams().hpf, 100.0f);
    EXPECT_TRUE (host.p().voxParamsPending.load());
    host.p().voxParamsLock.unlock();

    host.sing();
    EXPECT_EQ (host.chainParams().hpf, 180.0f);
    EXPECT_FALSE (host.p().voxParamsPending.load());
}

//==============================================================================
// Notes

TEST (VocalHandover, NotesAreSortedAndReachTheTunerAtTheNextVocalChunk)
{
    VocalHost host;
    host.start (48000.0, 512, 0);
    host.p().setVocalNotes ({ { 8.0, 9.0, 60.0f, 1.0f }, { 2.0, 3.0, 62.0f, 0.0f }, { 4.0, 5.0, 64.0f, -1.0f } });
    EXPECT_EQ (startsOf (host.p().vocalNotes), (std::vector<double> { 2.0, 4.0, 8.0 }));
    EXPECT_EQ (startsOf (host.p().getVocalNotes()), (std::vector<double> { 2.0, 4.0, 8.0 }));
    EXPECT_TRUE (host.p().voxNotesPending.load());

    host.sing();
    EXPECT_EQ (host.tuner().getNoteCount(), 0);

    host.setParameter ("fxMode", 7.0f);
    host.sing();
    EXPECT_FALSE (host.p().voxNotesPending.load());
    ASSERT_EQ (host.tuner().getNoteCount(), 3);
    EXPECT_EQ (host.tuner().getNote (0).start, 2.0);
    EXPECT_EQ (host.tuner().getNote (2).edit, 1.0f);

    // Setting the list from itself keeps it.
    host.p().setVocalNotes (host.p().vocalNotes);
    EXPECT_EQ (host.p().vocalNotes.size(), 3u);
}

TEST (VocalHandover, AHeldNotesWordDoesNotStallTheAudioThread)
{
    VocalHost host;
    host.start();
    host.sing();
    host.p().setVocalNotes ({ { 1.0, 2.0, 60.0f, 1.0f } });
    ASSERT_TRUE (host.p().voxNotesLock.tryLock());
    ASSERT_TRUE (blockReturnsWhileHeld (host, host.p().voxNotesLock));
    EXPECT_EQ (host.tuner().getNoteCount(), 0);
    EXPECT_TRUE (host.p().voxNotesPending.load());
    host.p().voxNotesLock.unlock();
    host.sing();
    EXPECT_EQ (host.tuner().getNoteCount(), 1);
}

TEST (VocalHandover, OnlyTheFirst1024NotesReachTheTuner)
{
    VocalHost host;
    host.start();
    std::vector<VoxNote> notes;
    for (int i = 1099; i >= 0; --i)
        notes.push_back ({ (double) i, i + 0.5, 60.0f, 2.0f });
    host.p().setVocalNotes (notes);
    host.sing();

    EXPECT_EQ (host.p().vocalNotes.size(), 1100u); // kept (and saved) whole
    ASSERT_EQ (host.tuner().getNoteCount(), 1024);
    EXPECT_EQ (host.tuner().getNote (0).start, 0.0);
    EXPECT_EQ (host.tuner().getNote (1023).start, 1023.0);
}

//==============================================================================
// Transport

TEST (VocalHandover, TheTunerHearsTheHostPositionAndPlayState)
{
    VocalHost host;
    host.start();
    const double beatsPerSample = 120.0 / 60.0 / 48000.0;
    for (int b = 0; b < 12; ++b)
    {
        host.playHead.set (120.0, 8.0 + b * 512 * beatsPerSample, true);
        host.sing();
    }

    // One point per analysis (every 256 samples), stamped with the host's beats.
    const auto track = host.tuner().pitchTrack();
    ASSERT_EQ (track.size(), 24u);
    EXPECT_NEAR (track.front().time, 8.0 + 255 * beatsPerSample, 1e-9);
    for (size_t k = 1; k < track.size(); ++k)
        EXPECT_NEAR (track[k].time - track[k - 1].time, 256 * beatsPerSample, 1e-9);

    host.playHead.set (120.0, 9.0, false);
    host.sing (4);
    EXPECT_EQ (host.tuner().trackCount.load(), 24u); // stopped: nothing recorded
}

//==============================================================================
// Note detection

namespace
{
    void recordTake (TorvelinProcessor& p, double from, double to, float target)
    {
        for (double t = from; t <= to + 1e-9; t += 0.05)
            p.vocalChain.getTuner().recordTrackPoint (t, target, target);
    }
}

TEST (VocalHandover, DetectingWithNothingRecordedChangesNothing)
{
    TorvelinProcessor p;
    p.setVocalNotes ({ { 0.0, 1.0, 60.0f, 1.0f } });
    EXPECT_EQ (p.detectVocalNotes(), 1);
    ASSERT_EQ (p.vocalNotes.size(), 1u);
    EXPECT_EQ (p.vocalNotes[0].edit, 1.0f);
    EXPECT_TRUE (p.vocalTrack.empty());
}

TEST (VocalHandover, DetectedNotesCarryTheEditOfTheOldNoteOfTheirPitch)
{
    struct Case { float oldPitch, sung, edit; };
    const Case cases[] = { { 60.0f, 61.0f, 2.0f }, { 60.0f, 62.5f, 0.0f }, { 60.5f, 62.0f, 0.0f }, { 60.6f, 62.0f, 2.0f } };
    for (const auto& c : cases)
    {
        TorvelinProcessor p;
        p.setVocalNotes ({ { 0.0, 4.0, c.oldPitch, 2.0f } });
        recordTake (p, 1.0, 3.0, c.sung);
        EXPECT_EQ (p.detectVocalNotes(), 1);
        ASSERT_EQ (p.vocalNotes.size(), 1u);
        EXPECT_DOUBLE_EQ (p.vocalNotes[0].start, 1.0);
        EXPECT_NEAR (p.vocalNotes[0].end, 3.05, 1e-9);
        EXPECT_EQ (p.vocalNotes[0].note, (float) std::lround (c.sung));
        EXPECT_EQ (p.vocalNotes[0].edit, c.edit) << c.oldPitch << " " << c.sung;
        EXPECT_TRUE (p.voxNotesPending.load());
    }

    // The old note that overlaps most wins.
    TorvelinProcessor p;
    p.setVocalNotes ({ { 0.0, 1.5, 61.0f, 1.0f }, { 1.5, 4.0, 61.0f, 3.0f } });
    recordTake (p, 1.0, 3.0, 61.0f);
    p.detectVocalNotes();
    ASSERT_EQ (p.vocalNotes.size(), 1u);
    EXPECT_EQ (p.vocalNotes[0].edit, 3.0f);
}

TEST (VocalHandover, DetectingReplacesOnlyNotesInsideTheRecordedSpan)
{
    TorvelinProcessor p;
    p.setVocalNotes ({ { 0.0, 0.9, 55.0f, 1.0f },   // wholly before: kept
                       { 0.5, 1.2, 58.0f, 1.0f },   // partly inside: replaced
                       { 2.0, 2.5, 70.0f, 1.0f },   // inside: replaced
                       { 3.5, 4.0, 57.0f, -1.0f } }); // wholly after: kept
    p.vocalTrack = { { 0.5, 57.0f, 57.0f }, { 2.0, 50.0f, 50.0f }, { 20.0, 60.0f, 60.0f } };
    recordTake (p, 1.0, 3.0, 64.0f);

    EXPECT_EQ (p.detectVocalNotes(), 3);
    EXPECT_EQ (startsOf (p.vocalNotes), (std::vector<double> { 0.0, 1.0, 3.5 }));
    EXPECT_EQ (p.vocalNotes[0].edit, 1.0f);
    EXPECT_EQ (p.vocalNotes[1].note, 64.0f);
    EXPECT_EQ (p.vocalNotes[2].edit, -1.0f);

    // The gathered track: the old points outside the span, then the new ones, by time.
    ASSERT_EQ (p.vocalTrack.size(), 2u + 41u);
    EXPECT_EQ (p.vocalTrack.front().time, 0.5);
    EXPECT_EQ (p.vocalTrack.back().time, 20.0);
    for (size_t i = 1; i < p.vocalTrack.size(); ++i)
        EXPECT_LT (p.vocalTrack[i - 1].time, p.vocalTrack[i].time);
}

//==============================================================================
// The audio thread

TEST (VocalHandover, TakingOverSettingsAndNotesAllocatesNothing)
{
    VocalHost host;
    host.start (48000.0, 512, 0);
    host.playHead.set (120.0, 0.0, true);
    host.sing(); // other modes may settle lazily built state on their first block

    host.setParameter ("fxMode", 7.0f);
    {
        AllocationGuard guard; // the first VOCAL CHAIN chunk takes the default chain over
        host.sing();
        EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations";
    }
    ASSERT_FALSE (host.p().voxParamsPending.load());

    // The largest record a spec can make, reverbs with new times, and more notes than the tuner holds.
    std::string spec = "tune=1;layers=12:0.5,-12:0.4,7:0.3;room=1.5:0.3;plate=2:0.3:300:7000;shimmer=0.5;"
                       "pp=0.5:0.4:0.3:0.5;e16=0.3:0.2;tape=100:0.3:0.2;double=0.3;chorus=0.2;eq=";
    for (int i = 0; i < 16; ++i)
        spec += (i ? "," : "") + std::to_string (i % 3) + ":" + std::to_string (200 * (i + 1)) + ":3";
    spec += ";slaps=";
    for (int i = 0; i < 16; ++i)
        spec += (i ? "," : "") + std::to_string (20 + 10 * i) + ":0.1:" + std::to_string (i % 2);
    host.p().setVocalChain (spec);
    std::vector<VoxNote> notes;
    for (int i = 0; i < 1100; ++i)
        notes.push_back ({ i * 0.25, i * 0.25 + 0.2, 60.0f, 1.0f });
    host.p().setVocalNotes (notes);

    for (int b = 0; b < 20; ++b)
    {
        AllocationGuard guard;
        host.sing();
        ASSERT_TRUE (guard.clean()) << "block " << b << ": " << guard.allocations() << " allocations";
    }
    EXPECT_EQ (host.chainParams().layers.size(), 3);
    EXPECT_EQ (host.chainParams().slaps.size(), 16);
    EXPECT_EQ (host.tuner().getNoteCount(), 1024);
}

TEST (VocalHandover, LoudInputStaysFiniteAtEveryRate)
{
    for (double sr : { 8000.0, 44100.0, 96000.0 })
    {
        VocalHost host;
        host.start (sr, 512);
        const int blocks = (int) (sr / 512.0) + 1;
        for (int b = 0; b < blocks; ++b)
        {
            host.sing (1, 6.0f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (host.block.getSample (ch, i))) << sr;
        }
        EXPECT_GT (host.block.getMagnitude (0, 0, 512), 0.05f) << sr;
        EXPECT_LT (host.block.getMagnitude (0, 0, 512), 1.0f) << sr;
    }
}

TEST (VocalHandover, EngineVersionReachesTheChain)
{
    VocalHost host;
    host.start();
    EXPECT_TRUE (host.tuner().pitchSyncOn()); // new instances use version 2
    host.p().vocalChain.setEngineVersion (1);
    EXPECT_FALSE (host.tuner().pitchSyncOn());
}

//==============================================================================
// A host restoring state on its own thread while the vocal page detects notes and the editor reads
// on the message thread, and audio runs on a third: nothing tears (the ThreadSanitizer build runs
// this too).
TEST (VocalHandover, StateRestoreDetectionEditorReadsAndAudioRunTogether)
{
    VocalHost host;
    host.start();
    host.playHead.set (120.0, 0.0, true);
    host.p().setVocalNotes ({ { 0.0, 1.0, 57.0f, 1.0f }, { 1.5, 2.5, 59.0f, -1.0f } });
    host.sing (200); // a recorded take for the detection to work on

    juce::MemoryBlock state;
    host.p().getStateInformation (state);

    std::atomic<bool> stop { false };
    std::atomic<int> restores { 0 }, detections { 0 }, blocks { 0 };

    std::thread audio ([&] {
        double ppq = 0.0;
        while (! stop.load())
        {
            host.playHead.set (120.0, ppq, true);
            host.sing();
            ppq += 512.0 / 48000.0 * 2.0;
            ++blocks;
        }
    });
    std::thread restorer ([&] {
        while (! stop.load())
        {
            host.p().setStateInformation (state.getData(), (int) state.getSize());
            ++restores;
        }
    });
    std::thread page ([&] {
        TorvelinProcessor::CubeEvent events[TorvelinProcessor::eventsPerRead];
        while (! stop.load())
        {
            host.p().detectVocalNotes();
            const auto notes = host.p().getVocalNotes();
            for (const auto& n : notes)
                ASSERT_TRUE (std::isfinite (n.start) && std::isfinite (n.end));
            (void) host.p().getVocalChainText();
            // The vocal page's reads, and an edited copy written back as its note editor does.
            const auto track = host.p().getVocalTrack();
            for (size_t i = 1; i < track.size(); ++i)
                ASSERT_LE (track[i - 1].time, track[i].time);
            ASSERT_TRUE (host.p().getPresetName().isNotEmpty());
            if (! notes.empty())
            {
                auto edited = notes;
                edited.front().edit = 0.5f;
                host.p().setVocalNotes (edited);
            }
            (void) host.p().getSnapshot();
            host.p().readEvents (events);
            ++detections;
        }
    });

    std::this_thread::sleep_for (std::chrono::seconds (3));
    stop.store (true);
    audio.join();
    restorer.join();
    page.join();

    EXPECT_GT (restores.load(), 10);
    EXPECT_GT (detections.load(), 10);
    EXPECT_GT (blocks.load(), 10);
    // Which of restore and detection came last decides the notes left at the stop (a detection
    // over a take that a restore has just begun again finds nothing in its span), so the end state
    // is checked by one more restore: the saved notes come back whole.
    host.p().setStateInformation (state.getData(), (int) state.getSize());
    const auto notes = host.p().getVocalNotes();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].note, 57.0f);
    EXPECT_EQ (notes[1].note, 59.0f);
}
