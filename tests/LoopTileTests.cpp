// The NOW PLAYING tile: peaks, pixels and the WAV drag-out with its file naming and reuse rules.
#include "support/ImageProbe.h"
#include "support/PaintRig.h"
#include "support/TestSignals.h"

#include "editor/theme/ThemePalette.h"
#include "video/generator/LoopTile.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <csignal>
 #include <sys/resource.h>
#endif

using torvelin::LoopData;
using torvelin::LoopTile;

namespace
{
    std::shared_ptr<LoopData> exportLoop (int frames = 4800, double hz = 220.0)
    {
        auto loop = std::make_shared<LoopData>();
        loop->sampleRate = 48000.0;
        loop->audio = torvelin::test::sineBuffer (2, frames, hz, 48000.0, 0.5f);
        loop->seed = 255;
        loop->mood = "rage";
        loop->key = "G# min";
        loop->bpm = 139.6;
        loop->kit = "trap_Short";
        loop->style = "dark-trap";
        return loop;
    }

    struct Tile : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI juceUp;
        TorvelinProcessor processor;
        LoopTile tile { processor };
        juce::File music = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("torvelin-music-" + juce::Uuid().toString());
        juce::StringArray dragged;
        int drags = 0;

        void SetUp() override
        {
            music.createDirectory();
            tile.musicFolder = [this] { return music; };
            tile.externalDrag = [this] (const juce::StringArray& files) { dragged = files; ++drags; };
            tile.setSize (600, 160);
        }

        void TearDown() override { music.deleteRecursively(); }

        juce::File loopsFolder() const { return music.getChildFile ("TORVELIN Loops"); }

        void drag (int distance = 20)
        {
            tile.dragStarted = false; // a new gesture, as mouse down clears it
            tile.exportLoopWav (distance);
        }
    };
}

TEST_F (Tile, PeaksOfAShortLoopAndOfSilence)
{
    auto loop = std::make_shared<LoopData>();
    loop->audio.setSize (2, 300);
    loop->audio.clear();
    loop->audio.setSample (1, 299, -0.75f); // the last sample, in the last section
    loop->audio.setSample (0, 0, 0.5f);
    tile.setLoop (loop);
    ASSERT_TRUE (tile.hasPeaks);
    EXPECT_FLOAT_EQ (tile.peaks[0], 0.5f);
    EXPECT_FLOAT_EQ (tile.peaks[479], 0.75f); // every section holds at least one sample
    EXPECT_FLOAT_EQ (tile.peaks[200], 0.0f);

    loop->audio.clear();
    tile.setLoop (loop);
    for (float p : tile.peaks)
        EXPECT_EQ (p, 0.0f);
    tile.setLoop (nullptr);
    EXPECT_FALSE (tile.hasPeaks);
}

TEST_F (Tile, PixelsWithoutAndWithPeaks)
{
    using torvelin::currentPalette;
    auto empty = torvelin::test::paintAlone (tile);
    EXPECT_GT (torvelin::test::inkedPixels (empty, { 200, 40, 200, 40 }), 20); // "PRESS GENERATE" over the wave area
    EXPECT_TRUE (torvelin::test::near (empty.getPixelAt (300, 1), currentPalette.outline, 140)); // the outline's top edge
    EXPECT_GT (empty.getPixelAt (300, 1).getAlpha(), 0);

    auto loop = exportLoop();
    tile.setSize (1600, 160); // bars over two pixels wide, so one pixel of each is wholly covered
    tile.setLoop (loop);
    tile.drawnProgress = 0.5f;
    const auto image = torvelin::test::paintAlone (tile);
    const float step = (1600.0f - 78.0f) / 480.0f;
    const int waveMid = (160 - 40) / 2;
    auto barPixel = [&] (int i) { return image.getPixelAt ((int) std::ceil (i * step), waveMid); };
    EXPECT_EQ (barPixel (100).getARGB(), 0xffe8b84au);                           // played: the colour's own alpha
    EXPECT_EQ (barPixel (400).getAlpha(), 76);                                    // still to play
    EXPECT_EQ (barPixel (240).getARGB(), currentPalette.text.getARGB());          // the playhead
    EXPECT_EQ (image.getPixelAt (1600 - 78 + 30, 16).getAlpha(), 31);            // the DRAG box's fill

    EXPECT_EQ (torvelin::moodColour ("rage").getARGB(), 0xffe8b84au);
    EXPECT_EQ (torvelin::moodColour ("unknown"), currentPalette.accent);
}

TEST_F (Tile, TheWorkedExampleDragsOutItsTwentyFourBitWavOnce)
{
    auto loop = exportLoop();
    tile.setLoop (loop);
    drag();
    const auto file = loopsFolder().getChildFile ("TORVELIN_RAGE_GMIN_140bpm_000000_trap.wav");
    ASSERT_EQ (drags, 1);
    EXPECT_EQ (dragged, juce::StringArray (file.getFullPathName()));
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    LoopData back;
    ASSERT_TRUE (torvelin::readLoopWav (back, bytes.getData(), bytes.getSize()));
    ASSERT_EQ (back.audio.getNumSamples(), loop->audio.getNumSamples());
    for (int i = 0; i < back.audio.getNumSamples(); i += 97)
        EXPECT_NEAR (back.audio.getSample (0, i), loop->audio.getSample (0, i), 1.0 / 8388608.0 + 1e-9);

    // The same loop again: the same file, not written again.
    const auto written = file.getLastModificationTime();
    file.setLastModificationTime (written - juce::RelativeTime::hours (1));
    const auto marked = file.getLastModificationTime();
    drag();
    EXPECT_EQ (drags, 2);
    EXPECT_EQ (dragged, juce::StringArray (file.getFullPathName()));
    EXPECT_EQ (file.getLastModificationTime(), marked);

    // Five pixels or less, or a drag already started in this gesture: nothing.
    tile.dragStarted = false;
    tile.exportLoopWav (5);
    EXPECT_EQ (drags, 2);
    tile.exportLoopWav (30);
    tile.exportLoopWav (40);
    EXPECT_EQ (drags, 3);
}

TEST_F (Tile, ARemadeLoopOfTheSameNameGoesToANewFileAndNoFileIsOverwritten)
{
    auto first = exportLoop();
    tile.setLoop (first);
    drag();
    const auto firstFile = loopsFolder().getChildFile ("TORVELIN_RAGE_GMIN_140bpm_000000_trap.wav");
    juce::MemoryBlock firstBytes;
    firstFile.loadFileAsData (firstBytes);

    // A bass swap keeps seed, mood, key and tempo: the same name, other audio.
    auto swapped = exportLoop (4800, 330.0);
    swapped->kit = "trap_Long";
    tile.setLoop (swapped);
    drag();
    const auto second = loopsFolder().getChildFile ("TORVELIN_RAGE_GMIN_140bpm_000000_trap_2.wav");
    EXPECT_EQ (dragged, juce::StringArray (second.getFullPathName()));
    juce::MemoryBlock now;
    firstFile.loadFileAsData (now);
    EXPECT_EQ (now, firstBytes); // the first file is unchanged

    // A file the user already has at the next name is left alone too.
    ASSERT_TRUE (loopsFolder().getChildFile ("TORVELIN_RAGE_GMIN_140bpm_000000_trap_3.wav").replaceWithText ("mine"));
    tile.setLoop (exportLoop (4800, 440.0));
    drag();
    EXPECT_EQ (dragged, juce::StringArray (loopsFolder().getChildFile ("TORVELIN_RAGE_GMIN_140bpm_000000_trap_4.wav").getFullPathName()));
    EXPECT_EQ (loopsFolder().getChildFile ("TORVELIN_RAGE_GMIN_140bpm_000000_trap_3.wav").loadFileAsString(), "mine");

    // And the swapped loop again finds its own file.
    tile.setLoop (swapped);
    drag();
    EXPECT_EQ (dragged, juce::StringArray (second.getFullPathName()));
}

#if JUCE_LINUX
TEST_F (Tile, AWriteThatFailsMidwayLeavesNoFileAndNoDrag)
{
    auto loop = exportLoop (30000); // 180 KB of 24-bit stereo
    tile.setLoop (loop);

    rlimit before {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    drag();
    setrlimit (RLIMIT_FSIZE, &before);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (drags, 0);
    EXPECT_FALSE (loopsFolder().getChildFile ("TORVELIN_RAGE_GMIN_140bpm_000000_trap.wav").exists());

    // With room again the next drag writes the whole file.
    drag();
    EXPECT_EQ (drags, 1);
}
#endif

TEST_F (Tile, NoMusicFolderWritesNothing)
{
    tile.setLoop (exportLoop());
    tile.musicFolder = [] { return juce::File(); };
    drag();
    EXPECT_EQ (drags, 0);
    EXPECT_EQ (tile.fileForLoop(), juce::File());
    EXPECT_FALSE (loopsFolder().exists());
}
