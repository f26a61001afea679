/*
 * Drives a real VideoPanel through opening, arming, recording, encoding and sharing, while PageRig
 * replaces its clocks, folders and video writer. Audio enters through play(), which writes to the
 * processor's capture ring, and the page picks it up in timerCallback(), so a test writes chunks
 * first and ticks afterwards. Page time is PageRig::now and moves by hand, but button clicks and
 * editor changes travel through the JUCE message queue and need a short dispatch loop before their
 * effect can be checked. The render job is a real thread, so a test that reaches encoding waits
 * for it in real time.
 */
#include <gtest/gtest.h>

#include "editor/theme/ThemePalette.h"
#include "platform/OpenLink.h"
#include "processor/TorvelinProcessor.h"
#include "support/PaintRig.h"
#include "support/ScopedDataFolder.h"
#include "support/VideoRecordings.h"
#include "userfiles/SettingsStore.h"
#include "video/VideoPanel.h"
#include "video/mp4/WriterCommon.h"

#include <memory>

namespace
{
    // A writer that takes everything and leaves a small file where the video would be.
    class AcceptingWriter : public viz::VideoWriter
    {
    public:
        // The file is written here because the save test checks that the video exists on disk and
        // that its name then counts as taken. The remaining methods just report success.
        explicit AcceptingWriter (juce::File f) : file (std::move (f)) { file.replaceWithText ("video"); }
        bool addVideoFrame (const juce::Image&) override { return true; }
        bool addAudio (const float*, const float*, int) override { return true; }
        bool finish() override { return true; }
        void abort() override {}
        juce::String getError() const override { return {}; }
        juce::File file;
    };

    // Member order matters: desktop is built from data.folder, and the page's callbacks read now,
    // closes and desktop through this. Declared last, page is destroyed first, while everything
    // its callbacks use is still alive. Because they capture this, a rig has to stay at one
    // address.
    struct PageRig
    {
        PageRig()
        {
            // The colour checks compare with the global current palette, so the theme is fixed
            // before a page exists.
            torvelin::setTheme (0);
            desktop.createDirectory();
            makePage();
        }

        // Called again on a living rig, this builds a second page over the same processor and
        // settings, which is how tests see what a reopened page restores. The hooks are assigned
        // after construction, so the constructor itself runs without them.
        void makePage()
        {
            page = std::make_unique<VideoPanel> (processor, [this] { ++closes; });
            page->setSize (1080, 860);
            page->millisecondClock = [this] { return now; };
            // juce::Time counts months from 0, so month 2 is March and the file names below read
            // 2026-03-14.
            page->localClock = [] { return juce::Time (2026, 2, 14, 21, 5, 9); };
            page->desktopFolder = [this] { return desktop; };
            page->writerFactory = [] (const juce::File& f, juce::String&) -> std::unique_ptr<viz::VideoWriter> {
                return std::make_unique<AcceptingWriter> (f);
            };
        }

        // One chunk of audio as the audio thread would write it.
        void play (int frames, double rate, bool playing, float level = 0.0f, double bpm = 120.0, double beat = 0.0)
        {
            // A new AudioBuffer has undefined contents, so the right channel is written as
            // explicit silence; the signal is in the left channel alone.
            juce::AudioBuffer<float> chunk (2, frames);
            for (int i = 0; i < frames; ++i)
                chunk.setSample (0, i, level * (float) std::sin (0.05 * i)), chunk.setSample (1, i, 0.0f);
            processor.captureRing.write (chunk, rate, bpm, beat, playing);
        }

        // `seconds` of chunks of 441 frames, a tick of the page's timer after every 33 ms of them.
        void playAndTick (double seconds, double rate, bool playing, float level = 0.0f)
        {
            // At 44.1 kHz a chunk is 10 ms, so the threshold of 33 ms is passed after the fourth
            // chunk: 40 ms of audio go with each 33 ms step of the page's clock. Chunks left over
            // at the end stay in the ring without a tick, and since starts from 0 again on the
            // next call.
            const int chunk = 441;
            double since = 0.0;
            for (double t = 0.0; t < seconds; t += chunk / rate)
            {
                play (chunk, rate, playing, level);
                since += chunk / rate;
                if (since >= 0.033)
                {
                    now += 33;
                    page->timerCallback();
                    since = 0.0;
                }
            }
        }

        void tick (int ms = 33)
        {
            now += (juce::uint32) ms;
            page->timerCallback();
        }

        // Ticks until the render job is done (generous: the thread checker runs it far slower).
        void waitForJob()
        {
            // The deadline uses the real millisecond counter, not now, because the job works in
            // real time. On a timeout the loop simply ends with the state still encoding, and the
            // caller's check for idle fails.
            const auto deadline = juce::Time::getMillisecondCounter() + 240'000;
            while (page->state == VideoPanel::encoding && juce::Time::getMillisecondCounter() < deadline)
            {
                juce::Thread::sleep (10);
                tick();
            }
        }

        torvelin::test::ScopedDataFolder data;
        TorvelinProcessor processor;
        juce::File desktop = data.folder.getChildFile ("Desktop");
        juce::uint32 now = 1000;
        int closes = 0;
        std::unique_ptr<VideoPanel> page;
    };
}

TEST (VideoPage, GeometryAt1080By860)
{
    PageRig rig;
    auto& p = *rig.page;
    // The preview keeps the 9:16 shape of the video: 780 high gives 438.75 wide, rounded to 439.
    EXPECT_EQ (p.previewBounds(), juce::Rectangle<int> (40, 40, 439, 780));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (p.styleTileBounds (i), juce::Rectangle<int> (529 + (i % 2) * 260, 176 + (i / 2) * 52, 250, 44)) << i;
    // The right-hand column runs from x 529 to 1040. Two fields of 250 with a gap of 10 end at
    // 1039, while the full-width rows are 511 wide and the last share button takes 121 instead of
    // 120, so those reach 1040.
    EXPECT_EQ (p.handleEditor.getBounds(), juce::Rectangle<int> (529, 412, 250, 40));
    EXPECT_EQ (p.loopNameEditor.getBounds(), juce::Rectangle<int> (789, 412, 250, 40));
    EXPECT_EQ (p.captionEditor.getBounds(), juce::Rectangle<int> (529, 486, 511, 40));
    EXPECT_EQ (p.fifteenButton.getBounds(), juce::Rectangle<int> (529, 556, 120, 36));
    EXPECT_EQ (p.thirtyButton.getBounds(), juce::Rectangle<int> (659, 556, 120, 36));
    EXPECT_EQ (p.makeButton.getBounds(), juce::Rectangle<int> (529, 616, 511, 54));
    EXPECT_EQ (p.instagramButton.getBounds(), juce::Rectangle<int> (529, 764, 120, 40));
    EXPECT_EQ (p.tiktokButton.getBounds(), juce::Rectangle<int> (659, 764, 120, 40));
    EXPECT_EQ (p.shortsButton.getBounds(), juce::Rectangle<int> (789, 764, 120, 40));
    EXPECT_EQ (p.folderButton.getBounds(), juce::Rectangle<int> (919, 764, 121, 40));
    EXPECT_EQ (p.closeButton.getBounds(), juce::Rectangle<int> (1022, 16, 42, 42));
    EXPECT_FALSE (p.folderButton.isVisible());
    EXPECT_TRUE (rig.processor.captureRing.armed.load()); // armed on opening
}

TEST (VideoPage, SettingsChooseStyleAndLength)
{
    struct Case
    {
        // Stored strings and what the page must make of them. An unknown style falls back to index
        // 0, and a length other than a supported one falls back to 15 s, as "31" shows.
        const char* style;
        const char* length;
        int index, seconds;
    };
    for (const auto& c : { Case { "nonsense", "30", 0, 30 }, Case { "scope", "31", 6, 15 }, Case { "vu", "15", 7, 15 } })
    {
        PageRig rig;
        torvelin::setSetting ("vid_style", c.style);
        torvelin::setSetting ("vid_len", c.length);
        // The settings are read while a page is being built. The rig's first page was made before
        // they were stored, so a second one is needed to see them.
        rig.makePage();
        EXPECT_EQ (rig.page->styleIndex, c.index) << c.style;
        EXPECT_EQ (rig.page->previewRenderer.style, c.index);
        EXPECT_EQ (rig.page->lengthSeconds, c.seconds) << c.length;
    }

    PageRig rig;
    rig.page->handleEditor.setText ("  @dj_one ");
    rig.page->loopNameEditor.setText (" Night Drive ");
    rig.page->captionEditor.setText ("never kept");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the editors tell of changes asynchronously
    EXPECT_EQ (rig.page->previewRenderer.overlay.title, "Night Drive"); // the preview follows typing
    // Arming is what stores the handle and title here, trimmed of outer spaces. The caption
    // belongs to one video and is not stored, which the reopened page at the end confirms by
    // showing it empty.
    rig.page->arm();
    EXPECT_EQ (torvelin::getSetting ("vid_handle", "").toString(), "@dj_one");
    EXPECT_EQ (torvelin::getSetting ("vid_title", "").toString(), "Night Drive");
    // triggerClick() posts the click instead of running it, so the handler has not run until the
    // dispatch loop has turned.
    rig.page->thirtyButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (torvelin::getSetting ("vid_len", "").toString(), "30");
    rig.page->closeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rig.closes, 1);
    rig.makePage();
    EXPECT_EQ (rig.page->handleEditor.getText(), "@dj_one");
    EXPECT_TRUE (rig.page->captionEditor.getText().isEmpty());
}

TEST (VideoPage, RecordingStartsWithTheHostAndCountsTheTake)
{
    PageRig rig;
    auto& p = *rig.page;
    // This also gives the ring enough history for the page to start a take 0.1 s before the tick
    // that notices playback.
    rig.play (44100, 44100.0, false); // a second of silence before anything is armed
    p.arm();
    EXPECT_EQ (p.status, "Ready: press play in your DAW. Recording starts with your track.");
    EXPECT_EQ (p.makeButton.getButtonText(), "CANCEL");

    // The host plays (in silence): recording starts on the first tick, 0.1 s back.
    rig.play (441, 44100.0, true);
    // Read before the tick: 44,100 + 441 = 44,541 frames so far, so the take must begin at 44,541
    // - 4,410 = 40,131. Its length is 15 s at 44,100 Hz, or 661,500 frames.
    const auto total = rig.processor.captureRing.total.load();
    rig.tick();
    EXPECT_FALSE (p.waitingForStart);
    EXPECT_EQ (p.startSample, total - 4410);
    EXPECT_EQ (p.lengthSamples, 661500);

    // With the 0.1 s taken from before the start, the last tick sees a little over 7 s. The extra
    // 0.05 s keeps the count clear of the edge between 6 and 7.
    rig.playAndTick (6.95, 44100.0, true);
    EXPECT_TRUE (p.status.startsWith ("RECORDING 7 / 15 s")) << p.status;

    // No new audio for over 2.5 s: paused, and counting goes on where it stopped.
    for (int i = 0; i < 80; ++i)
        rig.tick();
    // 80 ticks of 33 ms make 2,640 ms without new audio; 75 of them would stay under the limit at
    // 2,475 ms.
    EXPECT_TRUE (p.status.startsWith ("PAUSED")) << p.status;
    // The take now holds about 7.5 s and the text still says 7, so seconds are rounded down. The
    // silent wall-clock time of the pause has not been counted.
    rig.playAndTick (0.5, 44100.0, true);
    EXPECT_TRUE (p.status.startsWith ("RECORDING 7 / 15 s")) << p.status;
    EXPECT_EQ (p.state, VideoPanel::recording);
}

TEST (VideoPage, WithoutATransportTheSignalStartsIt)
{
    PageRig rig;
    auto& p = *rig.page;
    rig.play (44100, 44100.0, false);
    p.arm();
    // With the transport stopped, new frames that hold silence must not start the take; it takes a
    // signal, as the last chunk shows with a level of 0.01.
    rig.play (441, 44100.0, false, 0.0f);
    rig.tick();
    EXPECT_TRUE (p.waitingForStart);
    for (int i = 0; i < 80; ++i)
        rig.tick();
    EXPECT_TRUE (p.status.startsWith ("Waiting for audio")) << p.status;
    rig.play (441, 44100.0, false, 0.01f);
    rig.tick();
    EXPECT_FALSE (p.waitingForStart);
}

TEST (VideoPage, ShorterLengthEndsTheTakeAndTheJobSavesIt)
{
    PageRig rig;
    auto& p = *rig.page;
    // Set directly on the page, so the take begins with a 30 s target and is still running after
    // 16 s.
    p.lengthSeconds = 30;
    p.arm();
    rig.playAndTick (16.0, 48000.0, true);
    EXPECT_EQ (p.state, VideoPanel::recording);
    // The change applies to the running take: 16 s are already more than the new 15 s, so the next
    // tick ends it and starts the job.
    p.fifteenButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    rig.tick();
    ASSERT_EQ (p.state, VideoPanel::encoding) << p.status;
    EXPECT_TRUE (p.status.startsWith ("Making your video..."));
    rig.waitForJob();
    EXPECT_EQ (p.state, VideoPanel::idle);
    EXPECT_EQ (p.status, juce::String::fromUTF8 ("Saved to Desktop \xe2\x80\xba TORVELIN Videos. Now share it:"));
    EXPECT_EQ (p.statusColour, torvelin::currentPalette.accent2);
    EXPECT_TRUE (p.shareRowShown);
    EXPECT_TRUE (p.folderButton.isVisible());
    EXPECT_EQ (p.lastFile, rig.desktop.getChildFile ("TORVELIN Videos/TORVELIN Vector Cube 2026-03-14 21.05.09.mp4"));
    EXPECT_TRUE (p.lastFile.existsAsFile());

    // A second take of the same second gets "_2".
    EXPECT_EQ (VideoPanel::videoFileFor (p.lastFile.getParentDirectory(), 0, juce::Time (2026, 2, 14, 21, 5, 9)).getFileName(),
               "TORVELIN Vector Cube 2026-03-14 21.05.09_2.mp4");
    // The suffix depends on the full name being taken. Style 6 has no file for that second yet, so
    // its name stays plain.
    EXPECT_EQ (VideoPanel::videoFileFor (p.lastFile.getParentDirectory(), 6, juce::Time (2026, 2, 14, 21, 5, 9)).getFileName(),
               "TORVELIN Scope 2026-03-14 21.05.09.mp4");
    // Arming again hides the share row.
    p.arm();
    EXPECT_FALSE (p.folderButton.isVisible());
}

TEST (VideoPage, InterruptedCancelledAndNowhereToWrite)
{
    {
        PageRig rig;
        auto& p = *rig.page;
        p.arm();
        rig.playAndTick (1.0, 48000.0, true);
        p.cancel();
        EXPECT_EQ (p.status, "Cancelled.");
        EXPECT_EQ (p.statusColour, torvelin::currentPalette.dimText);
        EXPECT_EQ (p.state, VideoPanel::idle);
        EXPECT_EQ (p.makeButton.getButtonText(), "MAKE MY VIDEO");
    }
    {
        // The ring laps the take before the last tick reads it.
        PageRig rig;
        auto& p = *rig.page;
        p.arm();
        // Just short of 15 s, so the take is still open when the ring is overrun.
        rig.playAndTick (14.9, 48000.0, true);
        // One write of 40 s without a tick in between: the page has no chance to read the start of
        // its take before it is overwritten.
        rig.play (48000 * 40, 48000.0, true);
        rig.tick();
        EXPECT_EQ (p.status, "The recording got interrupted. Try again.");
        EXPECT_EQ (p.statusColour, torvelin::currentPalette.accent);
        EXPECT_EQ (p.state, VideoPanel::idle);
    }
    {
        PageRig rig;
        auto& p = *rig.page;
        // Both folder hooks return an empty File, so there is no place for a video folder. The
        // state is back to idle straight after the ticks, with no waiting for a job.
        p.desktopFolder = [] { return juce::File(); };
        p.homeFolder = [] { return juce::File(); };
        p.arm();
        rig.playAndTick (15.2, 48000.0, true);
        EXPECT_EQ (p.status, "Couldn't make the video: Couldn't create the video file.");
        EXPECT_EQ (p.state, VideoPanel::idle);
    }
}

TEST (VideoPage, BeatOriginOfTheFirstFrame)
{
    // The result is the time of the last beat before the first frame, in seconds and so zero or
    // negative. At 120 bpm a beat lasts 0.5 s: beat 4.25 is 0.25 beats past 4, giving -0.125. Beat
    // -0.25 is 0.75 beats past -1, giving -0.375, so the fraction is taken downwards for negative
    // beats too.
    EXPECT_EQ (VideoPanel::beatOriginFor (4.0, 120.0), 0.0);
    EXPECT_NEAR (VideoPanel::beatOriginFor (4.25, 120.0), -0.125, 1.0e-12);
    EXPECT_NEAR (VideoPanel::beatOriginFor (-0.25, 120.0), -0.375, 1.0e-12);
}

TEST (VideoPage, StyleTilesAndThePreview)
{
    PageRig rig;
    auto& p = *rig.page;
    // Under 8,192 frames no preview; the hint plate after the 21st stale tick.
    for (int i = 0; i < 21; ++i)
        rig.tick();
    EXPECT_FALSE (p.previewImage.isValid());
    EXPECT_EQ (p.staleTicks, 21);

    rig.playAndTick (1.0, 48000.0, true, 0.5f);
    EXPECT_TRUE (p.previewImage.isValid());
    // The image has the width of previewBounds(), so it is drawn without scaling across. The stale
    // count is 0 because the last tick followed fresh chunks.
    EXPECT_EQ (p.previewImage.getWidth(), 439);
    EXPECT_EQ (p.staleTicks, 0);

    // A tile click changes the style; during encoding it does nothing.
    const auto tile = p.styleTileBounds (6).getCentre();
    // The same point for press and release makes this a click and not a drag. Tile 6 is in the
    // left column of the fourth row, with its centre at (654, 354).
    p.mouseUp (torvelin::test::mouseEventAt (p, tile.toFloat(), tile.toFloat()));
    EXPECT_EQ (p.styleIndex, 6);
    EXPECT_EQ (p.previewRenderer.style, 6);
    EXPECT_EQ (torvelin::getSetting ("vid_style", "").toString(), "scope");

    // While a video is being made the tiles do not react.
    p.state = VideoPanel::encoding;
    // The state was set by hand and no job is running, so this tests the guard in the click
    // handling itself.
    const auto other = p.styleTileBounds (1).getCentre().toFloat();
    p.mouseUp (torvelin::test::mouseEventAt (p, other, other));
    EXPECT_EQ (p.styleIndex, 6);
    p.state = VideoPanel::idle;
}

TEST (VideoPage, ShareCaptionAndButtons)
{
    const auto domain = torvelin::trustedDomain();
    // Spaces and leading @ signs are stripped from the handle, then a single @ is put back, so it
    // makes no difference how the user typed it.
    EXPECT_EQ (VideoPanel::shareCaption (" @@dj_one "),
               juce::String::fromUTF8 ("Made with TORVELIN, the free cube FX plugin \xf0\x9f\xa7\x8a ") + domain
                   + "  @dj_one\n#torvelinplugin #producer #beats");
    // With nothing left of the handle, the first line must end at the domain, without the two
    // spaces or a lone @.
    for (const char* empty : { "@@@", "", "  " })
        EXPECT_TRUE (VideoPanel::shareCaption (empty).upToFirstOccurrenceOf ("\n", false, false).endsWith (domain)) << empty;

    PageRig rig;
    auto& p = *rig.page;
    juce::StringArray opened;
    // The opener is global and this one refers to the local list, so it has to be reset before the
    // list goes out of scope. It stands in for folders as well as web pages.
    torvelin::platform::setLinkOpenerForTesting ([&opened] (const juce::String& target) { opened.add (target); return true; });

    // No video yet: nothing happens.
    p.shareTo ("TikTok", "https://www.tiktok.com/tiktokstudio/upload");
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_TRUE (p.status.isEmpty());

    const auto video = rig.desktop.getChildFile ("TORVELIN Videos/take.mp4");
    video.create();
    p.lastFile = video;
    p.handleEditor.setText ("dj_one");
    p.shareTo ("TikTok", "https://www.tiktok.com/tiktokstudio/upload");
    EXPECT_EQ (p.status, juce::String::fromUTF8 ("Caption copied. Drag the video from the folder into TikTok \xe2\x80\x94 or AirDrop it to your phone and post from the app."));
    EXPECT_EQ (p.statusColour, torvelin::currentPalette.accent2);
    // The folder is opened first and the upload page second.
    ASSERT_EQ (opened.size(), 2);
    EXPECT_EQ (opened[0], video.getParentDirectory().getFullPathName());
    EXPECT_EQ (opened[opened.size() - 1], "https://www.tiktok.com/tiktokstudio/upload");

    // A remembered path is not enough: once the file is gone from disk, neither revealing nor
    // sharing opens anything.
    video.deleteFile();
    opened.clear();
    p.revealVideo();
    p.shareTo ("Instagram", "https://www.instagram.com/");
    EXPECT_TRUE (opened.isEmpty());
    torvelin::platform::setLinkOpenerForTesting ({});
}

TEST (VideoPage, PaintsItsPartsInTheThemeColours)
{
    PageRig rig;
    auto& p = *rig.page;
    const auto& pal = torvelin::currentPalette;
    auto image = torvelin::test::paintAlone (p);
    EXPECT_EQ (image.getPixelAt (37, 430), juce::Colours::black); // the preview's frame
    // A point in the empty strip between the preview, which ends at x 479, and the column at 529.
    // The page is slightly transparent, so alpha is checked alone and then set to 255 for the
    // comparison with the opaque palette colour.
    const auto page = image.getPixelAt (500, 300);
    EXPECT_EQ (page.getAlpha(), 247);
    EXPECT_TRUE (torvelin::test::near (page.withAlpha ((juce::uint8) 255), pal.background, 2));

    // The selected tile is the panel colour brightened by 0.15, the others the page colour.
    auto up = [] (juce::uint8 c) { return (int) std::lround (255.0 - (255.0 - c) / 1.15); };
    // The helper above repeats the arithmetic of juce::Colour::brighter (0.15): a channel of 26
    // becomes 255 - 229 / 1.15, about 56. Tile 0 is selected because the rig starts without a
    // stored style.
    const auto selected = image.getPixelAt (529 + 200, 176 + 22);
    EXPECT_NEAR (selected.getRed(), up (pal.panel.getRed()), 2);
    EXPECT_NEAR (selected.getGreen(), up (pal.panel.getGreen()), 2);
    EXPECT_TRUE (torvelin::test::near (image.getPixelAt (789 + 200, 176 + 22).withAlpha ((juce::uint8) 255), pal.background, 2));

    // While recording the progress track and bar; the main button reads CANCEL.
    p.arm();
    // 3 of 15 s fill about a fifth of the bar, so x 531 lies in the filled part and x 1030 in the
    // bare track.
    rig.playAndTick (3.0, 48000.0, true);
    image = torvelin::test::paintAlone (p);
    EXPECT_TRUE (torvelin::test::near (image.getPixelAt (531, 728), pal.accent, 3));  // the bar: palette 0 while recording
    EXPECT_TRUE (torvelin::test::near (image.getPixelAt (1030, 728), pal.outline, 3)); // the track
    EXPECT_EQ (p.makeButton.getButtonText(), "CANCEL");
}

TEST (VideoPage, EscapeClosesThePage)
{
    PageRig rig;
    rig.page->handleEditor.setText (" dj ");
    EXPECT_TRUE (rig.page->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (rig.closes, 1);
    EXPECT_EQ (torvelin::getSetting ("vid_handle", "").toString(), "dj");
    // Other keys return false and stay available to whoever handles them next.
    EXPECT_FALSE (rig.page->keyPressed (juce::KeyPress ('a')));
    // A focused text editor receives Escape before the page does, so it needs its own route to the
    // same closing code.
    rig.page->handleEditor.onEscapeKey();
    EXPECT_EQ (rig.closes, 2);
}

TEST (GuiVideoPage, ShareCopiesTheCaptionToTheClipboard)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs a display";
    PageRig rig;
    auto& p = *rig.page;
    // Keeps the test from opening a folder or browser; returning true reports success to the page.
    torvelin::platform::setLinkOpenerForTesting ([] (const juce::String&) { return true; });
    const auto video = rig.desktop.getChildFile ("TORVELIN Videos/take.mp4");
    video.create();
    p.lastFile = video;
    p.handleEditor.setText (" @@dj_one ");
    p.shareTo ("Instagram", "https://www.instagram.com/");
    // The raw handle goes into both sides, so the clipboard must hold the cleaned caption and not
    // the typed text.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), VideoPanel::shareCaption (" @@dj_one "));
    torvelin::platform::setLinkOpenerForTesting ({});
}
