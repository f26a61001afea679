/*
 * Checks the liked-preset list and the kept/skipped history, both stored as text files in a
 * temporary folder. A load only starts the timing of a preset; its verdict is filed by a later
 * load or by notePresetKept, so the tests follow the preset under test with one of these. Time
 * comes from a fake clock and usage events go into a vector, so results depend on neither real
 * time nor a real sink, except in the last test.
 */
#include "support/TempDataFolder.h"

#include "userfiles/LikesAndHistory.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using torvelin::isLiked;
using torvelin::notePresetKept;
using torvelin::notePresetLoaded;
using torvelin::PresetData;
using torvelin::readForYou;
using torvelin::readLikes;
using torvelin::toggleLike;

namespace
{
    class LikesAndHistory : public torvelin::test::TempDataFolder
    {
    protected:
        // The installed clock hook reads this field through the fixture, so changing it moves time
        // for the tracker at once.
        juce::uint32 clock = 1000;
        std::vector<std::pair<juce::String, juce::String>> events;

        void SetUp() override
        {
            TempDataFolder::SetUp();
            torvelin::setLoadTrackerClockForTesting ([this] { return clock; });
            torvelin::usage::setTrackSinkForTesting ([this] (const juce::String& e, const juce::String& d) { events.emplace_back (e, d); });
        }

        juce::File likesFile() const { return presets().getChildFile ("liked.txt"); }
        juce::File historyFile() const { return presets().getChildFile ("for-you.txt"); }

        // The bytes are decoded as UTF-8 explicitly because juce::String's plain const char*
        // constructor expects ASCII.
        void load (const char* name, int fxMode = 0)
        {
            PresetData p;
            p.name = juce::String (juce::CharPointer_UTF8 (name));
            p.fxMode = fxMode;
            notePresetLoaded (p);
        }

        // The clock moves before the load, so ms is how long the previously loaded preset played,
        // not the one named here.
        void loadAfter (juce::uint32 ms, const char* name, int fxMode = 0)
        {
            clock += ms;
            load (name, fxMode);
        }

        // A missing file and an empty one both read as "", so tests that need the difference check
        // exists() themselves.
        std::string history() const { return historyFile().existsAsFile() ? textOf (historyFile()) : std::string(); }
    };
}

TEST_F (LikesAndHistory, LikesAreReadTrimmedWithoutEmptyLinesOrRepeats)
{
    writeBytes (likesFile(), " Lush Pad \r\n\r\nLush Pad\nbass\r\n");
    EXPECT_EQ (readLikes(), juce::StringArray ({ "Lush Pad", "bass" }));
    EXPECT_TRUE (isLiked ("Lush Pad"));
    EXPECT_FALSE (isLiked ("LUSH PAD")) << "names compare case-sensitively";
    EXPECT_TRUE (readLikes().size() == 2);
}

TEST_F (LikesAndHistory, ToggleWritesTheNameLineAndRemovesItAgain)
{
    // The result is the state after the call: true for now liked, false for not liked.
    EXPECT_TRUE (toggleLike ("Name"));
    EXPECT_EQ (textOf (likesFile()), "Name\r\n");
    EXPECT_TRUE (isLiked ("Name"));

    EXPECT_TRUE (toggleLike ("Other"));
    EXPECT_EQ (textOf (likesFile()), "Name\r\nOther\r\n");

    EXPECT_FALSE (toggleLike ("Name"));
    EXPECT_EQ (textOf (likesFile()), "Other\r\n");
    EXPECT_FALSE (toggleLike ("Other"));
    // Removing the last like leaves a zero-length file instead of deleting it.
    EXPECT_TRUE (likesFile().existsAsFile());
    EXPECT_EQ (likesFile().getSize(), 0);
}

TEST_F (LikesAndHistory, UnlikingRemovesEveryCopyAndKeepsTheRest)
{
    writeBytes (likesFile(), "bass\nLush Pad\nkeys\nLush Pad\n");
    EXPECT_FALSE (toggleLike ("Lush Pad"));
    EXPECT_EQ (textOf (likesFile()), "bass\r\nkeys\r\n");
}

// A like is stored and compared by its trimmed name, so a name with blanks around it can be unliked,
// and a name with a line break never turns into two likes.
TEST_F (LikesAndHistory, LikesOfNamesALineCannotHoldAsTheyAre)
{
    EXPECT_TRUE (toggleLike (" Lush Pad "));
    EXPECT_EQ (textOf (likesFile()), "Lush Pad\r\n");
    EXPECT_TRUE (isLiked (" Lush Pad "));
    EXPECT_TRUE (isLiked ("Lush Pad"));
    EXPECT_FALSE (toggleLike (" Lush Pad "));
    EXPECT_FALSE (isLiked ("Lush Pad"));
    EXPECT_EQ (likesFile().getSize(), 0);

    writeBytes (likesFile(), "bass\r\n");
    for (const char* name : { "A\nB", "A\rB", "", "   " })
    {
        // False here means "not liked", as after a removal, but the file must keep its other line.
        EXPECT_FALSE (toggleLike (name)) << name;
        EXPECT_EQ (textOf (likesFile()), "bass\r\n") << "untouched";
        EXPECT_FALSE (isLiked (name));
    }
}

TEST_F (LikesAndHistory, SkippedWithinFourSecondsKeptAfterForty)
{
    load ("A");
    loadAfter (3000, "B");
    EXPECT_EQ (history(), "S A\r\n");

    // B played 45000 ms and is kept. Kept lines are written ahead of skipped ones, so B comes
    // first although A was filed earlier.
    loadAfter (45000, "C");
    EXPECT_EQ (history(), "K B\r\nS A\r\n");
}

TEST_F (LikesAndHistory, Thresholds)
{
    struct Case
    {
        juce::uint32 playedMs;
        const char* expected;
    };

    // Below 4000 ms is skipped, 4000 to 39999 files nothing, and 40000 upwards is kept. The last
    // value does not fit a signed 32-bit integer: it would turn negative and count as skipped.
    const Case cases[] = {
        { 0, "S A\r\n" },
        { 3999, "S A\r\n" },
        { 4000, "" },
        { 39999, "" },
        { 40000, "K A\r\n" },
        { 4000000000u, "K A\r\n" },
    };

    for (const auto& c : cases)
    {
        // Deleting the file is not enough: without the tracker reset, loading A would first file
        // the B left over from the previous case.
        historyFile().deleteFile();
        torvelin::resetLoadTrackerForTesting();
        load ("A");
        loadAfter (c.playedMs, "B");
        EXPECT_EQ (history(), c.expected) << c.playedMs;
    }
}

TEST_F (LikesAndHistory, ReloadingTheSamePresetSendsEventsAndFilesNothing)
{
    load ("A");
    loadAfter (10, "A");

    ASSERT_EQ (events.size(), 2u);
    for (const auto& e : events)
    {
        EXPECT_EQ (e.first, "preset");
        EXPECT_EQ (e.second, "A|STUDIO");
    }
    EXPECT_FALSE (historyFile().exists());

    // The reload did not restart the time: 40 s after the first load the preset is kept.
    clock += 39990;
    // 10 + 39990 is exactly 40000 ms since the first load. Counted from the reload it would be
    // 39990 and nothing would be filed.
    notePresetKept();
    EXPECT_EQ (history(), "K A\r\n");
}

TEST_F (LikesAndHistory, UsageDetailNamesTheFxMode)
{
    const std::pair<int, const char*> modes[] = { { 0, "STUDIO" }, { 1, "CHAOS" }, { 2, "AFTER HOURS" },
                                                  { 3, "VOCAL TEXTURE" }, { 4, "DRUMS" }, { 5, "BEAT TORVELIN" },
                                                  { 6, "GLITCH" }, { 7, "VOCAL CHAIN" }, { 8, "MORE FX" },
                                                  { 12, "?" }, { -1, "?" } };
    for (const auto& m : modes)
    {
        events.clear();
        load ("P", m.first);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].second, juce::String ("P|") + m.second);
    }
}

TEST_F (LikesAndHistory, KeptIsDecidedWhenTheGridAsksToo)
{
    load ("A");
    clock += 39999;
    notePresetKept();
    EXPECT_FALSE (historyFile().exists());
    clock += 1;
    notePresetKept();
    EXPECT_EQ (history(), "K A\r\n");

    // Filed once: neither a second call nor the next load files it again or as skipped.
    notePresetKept();
    loadAfter (1, "B");
    EXPECT_EQ (history(), "K A\r\n");
}

TEST_F (LikesAndHistory, AtMostSixtyOfEachKindAndAKeptNameMovesToTheEnd)
{
    // Each load files the one before it, so P60 is filed only by Z. That makes 61 kept names, and
    // the limit of 60 drops the oldest, P0.
    for (int i = 0; i < 61; ++i)
        loadAfter (40000, juce::String ("P" + juce::String (i)).toRawUTF8());
    loadAfter (40000, "Z");

    auto h = readForYou();
    ASSERT_EQ (h.kept.size(), 60);
    EXPECT_EQ (h.kept[0], "P1");
    EXPECT_EQ (h.kept[59], "P60");

    // P5 was skipped once and is now kept again: it leaves the skipped lines and moves to the end.
    h.skipped.add ("P5");
    torvelin::writeForYou (h);
    // This load files Z as skipped after 1 ms; P5 itself is filed as kept only when Y arrives.
    loadAfter (1, "P5");
    loadAfter (40000, "Y");
    h = readForYou();
    EXPECT_EQ (h.kept.size(), 60);
    EXPECT_EQ (h.kept[59], "P5");
    EXPECT_FALSE (h.skipped.contains ("P5"));
    EXPECT_EQ (h.kept.indexOf ("P5"), 59) << "once";

    // S0 files Y and S60 stays unfiled. Z, Y and S0 to S59 make 62 skipped names, so the two
    // oldest drop out and S59 is last.
    for (int i = 0; i < 61; ++i)
        loadAfter (1, juce::String ("S" + juce::String (i)).toRawUTF8());
    h = readForYou();
    EXPECT_EQ (h.skipped.size(), 60);
    EXPECT_EQ (h.skipped[59], "S59") << "the last load is still being timed";
}

TEST_F (LikesAndHistory, InitAndNamesWithLineBreaksAreNeverFiled)
{
    load ("INIT");
    loadAfter (10, "A\nB");
    loadAfter (10, "C");
    loadAfter (50000, "INIT");
    loadAfter (50000, "D");
    EXPECT_EQ (history(), "K C\r\n");
    EXPECT_EQ (events.size(), 5u) << "every load is still reported";
}

TEST_F (LikesAndHistory, HistoryLinesAreReadByTheirPrefix)
{
    // "K " gives an empty kept name, while "X B", the blank line and "KC" are ignored. Blanks
    // after the prefix belong to the name, and the last line needs no line end.
    writeBytes (historyFile(), "K A\r\nK \r\nX B\r\n\r\nKC\nS  spaced \nS D\r\nK E");
    const auto h = readForYou();
    EXPECT_EQ (h.kept, juce::StringArray ({ "A", "", "E" }));
    EXPECT_EQ (h.skipped, juce::StringArray ({ " spaced ", "D" }));

    // A name containing a line break is left out on writing, since it would read back as two
    // lines.
    torvelin::writeForYou ({ { "one", "two\nlines" }, { "three" } });
    EXPECT_EQ (history(), "K one\r\nS three\r\n");
}

TEST_F (LikesAndHistory, ClockWrappingBetweenTwoLoads)
{
    // The clock wraps to 1999 at the second load; unsigned subtraction still gives 3000 ms.
    clock = 0xffffffffu - 1000u;
    load ("A");
    loadAfter (3000, "B");
    EXPECT_EQ (history(), "S A\r\n");

    torvelin::resetLoadTrackerForTesting();
    historyFile().deleteFile();
    clock = 0xffffffffu - 20000u;
    load ("C");
    loadAfter (45000, "D");
    EXPECT_EQ (history(), "K C\r\n");
}

TEST_F (LikesAndHistory, DefaultClockIsTheMillisecondCounter)
{
    // An empty function selects the built-in clock. The two loads follow each other directly, well
    // inside the four seconds.
    torvelin::setLoadTrackerClockForTesting ({});
    load ("A");
    load ("B");
    EXPECT_EQ (history(), "S A\r\n");
}
