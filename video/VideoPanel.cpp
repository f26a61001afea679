/*
 * Shows a page with a live preview and turns a stretch of the plugin's output into an .mp4. One
 * timer drives it: outside encoding it redraws the preview from processor.captureRing, while
 * recording it also measures how much audio has arrived, and while encoding it polls the Job. The
 * state goes from idle to recording to encoding and back to idle, and both cancelling and failing
 * lead to idle. The ring reads in the timer and the preview share captureLeft and captureRight as
 * scratch buffers, so their contents do not last from one step to the next.
 */
#include "video/VideoPanel.h"

#include "editor/HostKeys.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/WebService.h"
#include "platform/OpenLink.h"
#include "platform/UserFolders.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/SettingsStore.h"
#include "video/mp4/WriterCommon.h"

#include <cmath>

#ifndef TORVELIN_INSTAGRAM_HOST
 // A build may define these hosts itself. Each must be a string literal without scheme or path,
 // because the button handlers join it to the neighbouring literals at compile time.
 #define TORVELIN_INSTAGRAM_HOST "www.instagram.com"
#endif
#ifndef TORVELIN_TIKTOK_HOST
 #define TORVELIN_TIKTOK_HOST "www.tiktok.com"
#endif
#ifndef TORVELIN_YOUTUBE_HOST
 #define TORVELIN_YOUTUBE_HOST "www.youtube.com"
#endif

using namespace torvelin;

namespace
{
    // Rows of tiles are 52 apart: 44 for the tile and 8 for the gap.
    constexpr int headerTop = 176, tileHeight = 44, tileStep = 52;

    juce::String readyText() { return "Ready: press play in your DAW. Recording starts with your track."; }

    juce::Colour palette (int slot) { return slot == 0 ? currentPalette.accent : currentPalette.accent2; }

    // Divides each channel's distance from 255 by 1.15, so no channel can overflow: 0 becomes 33,
    // 140 becomes 155 and 255 stays. The result is opaque whatever alpha came in.
    juce::Colour brightened (juce::Colour c)
    {
        auto up = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0 - (255.0 - v) / 1.15); };
        return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()));
    }

    // Drops outer blanks and every leading @, so " @@name " gives "name" and a lone "@" gives an
    // empty handle.
    juce::String trimmedHandle (const juce::String& typed)
    {
        auto h = typed.trim();
        while (h.startsWithChar ('@'))
            h = h.substring (1);
        return h;
    }
}

//==============================================================================
VideoPanel::VideoPanel (TorvelinProcessor& p, std::function<void()> closeCallback)
    : processor (p), onClose (std::move (closeCallback))
{
    desktopFolder = [] { return platform::desktopFolder(); };

    const auto& styles = viz::videoStyleTable();
    // The clamp keeps the index inside the table whatever the stored id leads to.
    styleIndex = juce::jlimit (0, (int) styles.size() - 1, viz::styleIndexFor (getSetting ("vid_style", "vector").toString()));
    // Going through text accepts both the numeric default and the stored "15" or "30"; any other
    // value means 15.
    lengthSeconds = getSetting ("vid_len", 15).toString().getIntValue() == 30 ? 30 : 15;

    previewRenderer.style = styleIndex;
    previewRenderer.reset();
    previewRenderer.titleDirty = true;

    struct EditorSpec
    {
        juce::TextEditor& editor;
        int maxLength;
        const char* hint;
    };
    for (const auto& spec : { EditorSpec { handleEditor, 32, "@yourname" }, EditorSpec { loopNameEditor, 40, "Optional" },
                              EditorSpec { captionEditor, 60, "Leave blank for none" } })
    {
        auto& e = spec.editor;
        addAndMakeVisible (e);
        e.setFont (themedFont (17.0f, 0));
        e.setIndents (10, 9);
        // Each edit reaches the preview at once, while the settings are written only on loss of
        // focus, on closing and when a recording is armed.
        e.onTextChange = [this] { previewRenderer.setOverlay (makeOverlay()); };
        e.onFocusLost = [this] { saveHandleAndTitle(); };
        e.setInputRestrictions (spec.maxLength);
        e.setTextToShowWhenEmpty (spec.hint, currentPalette.dimText);
        // A focused text editor handles Escape itself, so the panel's keyPressed would not see it.
        e.onEscapeKey = [this] { close(); };
    }
    // Passing false suppresses onTextChange. The overlay is set once further down, when the
    // editors are filled.
    handleEditor.setText (getSetting ("vid_handle", "").toString(), false);
    loopNameEditor.setText (getSetting ("vid_title", "").toString(), false);

    for (auto* b : { &fifteenButton, &thirtyButton, &makeButton, &closeButton })
        addAndMakeVisible (*b);
    // A click must not flip the buttons by itself: refreshControls derives both toggle states from
    // lengthSeconds, so exactly one is lit.
    fifteenButton.setClickingTogglesState (false);
    thirtyButton.setClickingTogglesState (false);
    fifteenButton.onClick = [this] { lengthSeconds = 15; setSetting ("vid_len", "15"); refreshControls(); };
    thirtyButton.onClick = [this] { lengthSeconds = 30; setSetting ("vid_len", "30"); refreshControls(); };
    makeButton.onClick = [this] { toggleRecording(); };

    // Added hidden; showShareRow makes them visible once a video has been saved.
    for (auto* b : { &instagramButton, &tiktokButton, &shortsButton, &folderButton })
        addChildComponent (*b);
    instagramButton.onClick = [this] { shareTo ("Instagram", "https://" TORVELIN_INSTAGRAM_HOST "/"); };
    tiktokButton.onClick = [this] { shareTo ("TikTok", "https://" TORVELIN_TIKTOK_HOST "/tiktokstudio/upload"); };
    shortsButton.onClick = [this] { shareTo ("YouTube Shorts", "https://" TORVELIN_YOUTUBE_HOST "/upload"); };
    folderButton.onClick = [this] { revealVideo(); };
    showShareRow (false);

    closeButton.setTooltip ("Close");
    closeButton.onClick = [this] { close(); };
    // The page keeps the keyboard (Escape closes it) rather than handing keys to the host.
    setWantsKeyboardFocus (true);
    setKeepsKeys (*this);

    previewRenderer.setOverlay (makeOverlay());
    // The sample rate is 0 until the host has prepared the plugin, so 48000 stands in. Arming here
    // gives the preview audio before any recording starts.
    const double rate = processor.getSampleRate();
    processor.captureRing.arm (rate > 0.0 ? rate : 48000.0);

    refreshControls();
    // About 30 ticks a second; the staleTicks limit in paint is counted in these ticks.
    startTimer (33);
}

VideoPanel::~VideoPanel()
{
    // With the timer stopped, no tick can meet a half-destroyed panel. The job goes next, while
    // the other members still exist.
    stopTimer();
    job.reset();
}

void VideoPanel::close()
{
    saveHandleAndTitle();
    // The callback comes last, so no member is touched after the owner has reacted to it.
    if (onClose)
        onClose();
}

bool VideoPanel::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    close();
    return true;
}

//==============================================================================
int VideoPanel::previewWidth() const
{
    // The preview is 80 lower than the panel and has a 9:16 shape; 86400 is 80 x 1080. A height of
    // 720 gives (777600 - 86400) / 1920 = 360, beside a preview height of 640.
    return juce::roundToInt ((getHeight() * 1080.0 - 86400.0) / 1920.0);
}

juce::Rectangle<int> VideoPanel::previewBounds() const
{
    return { 40, 40, previewWidth(), getHeight() - 80 };
}

juce::Rectangle<int> VideoPanel::styleTileBounds (int i) const
{
    // Two columns with a gap of 10 and a right margin of 40. For a panel 1000 wide and a preview
    // of 360, tiles are 250 wide and start at 450 and 710; tile 3 sits in the second row at y 228.
    const int x0 = previewWidth() + 90;
    const int tw = (getWidth() - previewWidth() - 140) / 2;
    return { x0 + (i % 2) * (tw + 10), headerTop + (i / 2) * tileStep, tw, tileHeight };
}

void VideoPanel::resized()
{
    // half equals the width of a style tile, so the two upper editors line up with the tile
    // columns. The fixed y positions belong to the labels in paint, which sit 18 above their
    // controls, so both have to move together.
    const int w = getWidth(), x0 = previewWidth() + 90, w0 = w - x0 - 40, half = (w - x0 - 50) / 2;
    closeButton.setBounds (w - 58, 16, 42, 42);
    handleEditor.setBounds (x0, 412, half, 40);
    loopNameEditor.setBounds (x0 + half + 10, 412, half, 40);
    captionEditor.setBounds (x0, 486, w0, 40);
    fifteenButton.setBounds (x0, 556, 120, 36);
    thirtyButton.setBounds (x0 + 130, 556, 120, 36);
    makeButton.setBounds (x0, 616, w0, 54);
    const int q = (w - x0 - 70) / 4;
    juce::TextButton* row[] = { &instagramButton, &tiktokButton, &shortsButton, &folderButton };
    // The last button takes what the integer division leaves over: with w0 at 513, q is 120 and
    // the fourth button is 123 wide.
    for (int i = 0; i < 4; ++i)
        row[i]->setBounds (x0 + i * (q + 10), 764, i < 3 ? q : w0 - 3 * (q + 10), 40);
}

// Pushes the current palette, length and state into the child components. It has to run after each
// change of state or lengthSeconds, since the buttons do not follow those by themselves.
void VideoPanel::refreshControls()
{
    for (auto* e : { &handleEditor, &loopNameEditor, &captionEditor })
    {
        e->setColour (juce::TextEditor::backgroundColourId, currentPalette.background);
        e->setColour (juce::TextEditor::outlineColourId, currentPalette.outline);
        e->setColour (juce::TextEditor::focusedOutlineColourId, currentPalette.accent2);
        e->setColour (juce::TextEditor::textColourId, currentPalette.text);
        e->setColour (juce::CaretComponent::caretColourId, currentPalette.text);
        const auto font = themedFont (17.0f, 0);
        // Setting a colour or font alone affects only text typed later. This call also restyles
        // the text already there, taking the text colour set just above.
        e->applyFontToAllText (font, true);
    }
    for (auto* b : { &fifteenButton, &thirtyButton, &closeButton, &instagramButton, &tiktokButton, &shortsButton, &folderButton })
    {
        b->setColour (juce::TextButton::buttonColourId, currentPalette.panel);
        b->setColour (juce::TextButton::textColourOffId, currentPalette.text);
        b->setColour (juce::TextButton::buttonOnColourId, currentPalette.text);
        b->setColour (juce::TextButton::textColourOnId, juce::Colour (0xff050507));
    }
    fifteenButton.setToggleState (lengthSeconds == 15, juce::dontSendNotification);
    thirtyButton.setToggleState (lengthSeconds == 30, juce::dontSendNotification);
    // The button offers CANCEL in both busy states, matching toggleRecording.
    makeButton.setColour (juce::TextButton::buttonColourId, state != idle ? currentPalette.panel : palette (0));
    makeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    makeButton.setButtonText (state != idle ? "CANCEL" : "MAKE MY VIDEO");
    repaint();
}

//==============================================================================
void VideoPanel::drawSectionLabel (juce::Graphics& g, const juce::String& text, int y, int x)
{
    // A negative x stands for the left edge of the right-hand column.
    const int x0 = previewWidth() + 90, w0 = getWidth() - x0 - 40;
    g.setColour (currentPalette.dimText);
    g.setFont (themedFont (12.0f, 1));
    g.drawText (text, x < 0 ? x0 : x, y, w0, 16, juce::Justification::centredLeft, true);
}

void VideoPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight(), pw = previewWidth(), x0 = pw + 90, w0 = w - x0 - 40;

    // The cast picks the 0-255 overload; 247 lets a trace of what lies behind the panel show
    // through.
    g.fillAll (currentPalette.background.withAlpha ((juce::uint8) 247));

    // The frame surrounds previewBounds by 6 on each side.
    const juce::Rectangle<float> frame (34.0f, 34.0f, (float) pw + 12.0f, (float) h - 68.0f);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (frame, 22.0f);
    if (previewImage.isValid())
    {
        // The rounded clip must end with the image, or the outline and all text after it would be
        // cut off.
        g.saveState();
        juce::Path clip;
        clip.addRoundedRectangle (previewBounds().toFloat(), 16.0f);
        g.reduceClipRegion (clip);
        g.drawImage (previewImage, previewBounds().toFloat());
        g.restoreState();
    }
    g.setColour (currentPalette.outline);
    g.drawRoundedRectangle (frame, 22.0f, 1.5f);

    // Shown after more than 20 stale ticks, about 0.7 seconds. During a recording the status line
    // reports missing audio instead.
    if (staleTicks > 20 && state == idle)
    {
        // The plate is 64 high; the first terms centre it on the preview and the last moves it
        // down by 18% of the preview height. At a height of 720 that is 328 + 115.2 = 443.2.
        const juce::Rectangle<float> plate (60.0f, 40.0f + (float) ((h - 144) / 2) + 0.18f * (float) (h - 80), (float) pw - 40.0f, 64.0f);
        g.setColour (juce::Colours::black.withAlpha (0.72f));
        g.fillRoundedRectangle (plate, 14.0f);
        g.setColour (currentPalette.text);
        g.setFont (themedFont (16.0f, 1));
        g.drawFittedText ("Press play in your DAW:\nit draws TORVELIN's output", plate.toNearestInt(), juce::Justification::centred, 2);
    }

    g.setColour (palette (1));
    g.setFont (themedFont (13.0f, 1));
    g.drawText (juce::String::fromUTF8 ("MAKE IT \xc2\xb7 SHARE TO INSTAGRAM, TIKTOK + YOUTUBE SHORTS"), x0, 40, w0, 18,
                juce::Justification::centredLeft, true);
    g.setColour (currentPalette.text);
    g.setFont (themedFont (32.0f, 1));
    g.drawText ("TURN IT INTO A REEL / TIKTOK", x0, 62, w0, 40, juce::Justification::centredLeft, false);
    g.setColour (currentPalette.dimText);
    g.setFont (themedFont (15.0f, 0));
    g.drawFittedText ("A 9:16 video for Reels, TikTok and Shorts with your @ on it. Every frame is drawn from TORVELIN's actual output.",
                      x0, 106, w0, 40, juce::Justification::topLeft, 2);

    drawSectionLabel (g, "STYLE", 156);
    const auto& styles = viz::videoStyleTable();
    for (int i = 0; i < (int) styles.size(); ++i)
    {
        const auto tile = styleTileBounds (i).toFloat();
        const bool selected = i == styleIndex;
        g.setColour (selected ? brightened (currentPalette.panel) : currentPalette.background);
        g.fillRoundedRectangle (tile, 12.0f);
        g.setColour (selected ? currentPalette.text : currentPalette.outline);
        g.drawRoundedRectangle (tile.reduced (0.75f), 12.0f, selected ? 2.0f : 1.2f);
        const auto accent = viz::paletteRowFor (styles[(size_t) i].accentIndex).accent;
        g.setColour (accent.withAlpha (0.35f));
        g.fillEllipse (tile.getX() + 12.0f, tile.getY() + 13.0f, 18.0f, 18.0f);
        g.setColour (accent);
        g.fillEllipse (tile.getX() + 16.0f, tile.getY() + 17.0f, 10.0f, 10.0f);
        g.setColour (currentPalette.text);
        g.setFont (themedFont (16.0f, 1));
        g.drawText (styles[(size_t) i].displayName, (int) tile.getX() + 40, (int) tile.getY(), (int) tile.getWidth() - 40, tileHeight,
                    juce::Justification::centredLeft, true);
    }

    drawSectionLabel (g, "YOUR @", 394);
    drawSectionLabel (g, "LOOP NAME", 394, x0 + (w0 - 10) / 2 + 10);
    drawSectionLabel (g, "CAPTION (OPTIONAL)", 468);
    drawSectionLabel (g, "LENGTH", 538);

    if (status.isNotEmpty())
    {
        g.setColour (statusColour);
        g.setFont (themedFont (15.0f, 1));
        g.drawFittedText (status, x0, 680, w0, 40, juce::Justification::topLeft, 2);
    }
    // A negative progress means no bar; idle states set it to -1.
    if (progress >= 0.0f)
    {
        g.setColour (currentPalette.outline);
        g.fillRoundedRectangle ((float) x0, 724.0f, (float) w0, 8.0f, 4.0f);
        g.setColour (palette (state == recording ? 0 : 1));
        // The clamp matters because a tick may find more samples recorded than the video needs.
        g.fillRoundedRectangle ((float) x0, 724.0f, (float) w0 * juce::jlimit (0.0f, 1.0f, progress), 8.0f, 4.0f);
    }
    if (shareRowShown)
    {
        drawSectionLabel (g, "SHARE IT", 744);
        // The share row replaces the hint below, so painting ends here.
        return;
    }
    g.setColour (currentPalette.dimText);
    g.setFont (themedFont (13.0f, 0));
    g.drawFittedText ("Hit MAKE, then play your track: TORVELIN records its own output in real time, then writes an .mp4 to Desktop / TORVELIN Videos.",
                      x0, h - 74, w0, 36, juce::Justification::topLeft, 2);
}

void VideoPanel::mouseUp (const juce::MouseEvent& e)
{
    // The running job already has its style. During a recording a change still counts, because
    // finishRecording reads styleIndex only at the end.
    if (state == encoding)
        return;
    const auto& styles = viz::videoStyleTable();
    for (int i = 0; i < (int) styles.size(); ++i)
        if (styleTileBounds (i).contains (e.getPosition()))
        {
            styleIndex = i;
            previewRenderer.style = juce::jlimit (0, (int) styles.size() - 1, i);
            previewRenderer.reset();
            previewRenderer.titleDirty = true;
            previewRenderer.setOverlay (makeOverlay());
            // The id is stored rather than the index, so the choice does not depend on the order
            // of the table.
            setSetting ("vid_style", styles[(size_t) i].id);
            repaint();
            return;
        }
}

//==============================================================================
void VideoPanel::saveHandleAndTitle()
{
    // The caption is deliberately absent from the settings and lasts only as long as the panel.
    setSetting ("vid_handle", handleEditor.getText().trim());
    setSetting ("vid_title", loopNameEditor.getText().trim());
}

// Serves both the preview and the finished video, so they carry the same texts. An @ typed into
// the handle is kept here; only shareCaption strips it.
viz::VideoOverlay VideoPanel::makeOverlay() const
{
    viz::VideoOverlay o;
    o.handle = handleEditor.getText().trim();
    o.title = loopNameEditor.getText().trim();
    o.caption = captionEditor.getText().trim();
    return o;
}

void VideoPanel::showShareRow (bool show)
{
    shareRowShown = show;
    for (auto* b : { &instagramButton, &tiktokButton, &shortsButton, &folderButton })
        b->setVisible (show);
    repaint();
}

// Sets text and colour together. The timer writes status directly and so keeps the colour of the
// last call here.
void VideoPanel::setStatus (const juce::String& text, juce::Colour colour)
{
    status = text;
    statusColour = colour;
    repaint();
}

void VideoPanel::toggleRecording()
{
    if (state != idle)
        cancel();
    else
        arm();
}

// Starts the recording state without fixing its first sample: the timer does that once the host
// plays or sound arrives.
void VideoPanel::arm()
{
    saveHandleAndTitle();
    showShareRow (false);

    auto& ring = processor.captureRing;
    const double rate = ring.sampleRate.load();
    // Seconds of audio the ring can hold, less a margin of 8192 samples; the inner minimum keeps
    // the unsigned subtraction from wrapping. A capacity of 1500000 at 48000 Hz gives 31.08,
    // enough for 30 seconds plus one.
    const double span = ring.capacity == 0 ? 0.0 : (double) (ring.capacity - std::min<uint64_t> (ring.capacity, 8192)) / std::max (rate, 1.0);
    if (span < lengthSeconds + 1)
        ring.arm (rate);

    waitingForStart = true;
    startSample = 0;
    // Read after the possible arm, so the comparison in the timer starts from the ring's current
    // count. Setting the clock too grants 2.5 seconds before audio counts as missing.
    lastTotal = ring.total.load();
    lastAudioMs = millisecondClock();
    state = recording;
    progress = 0.0f;
    setStatus (readyText(), palette (0));
    refreshControls();
}

// Drops a recording or a running encoding alike. The ring is left as it is, so the preview carries
// on.
void VideoPanel::cancel()
{
    job.reset();
    state = idle;
    progress = -1.0f;
    setStatus ("Cancelled.", currentPalette.dimText);
    refreshControls();
}

//==============================================================================
void VideoPanel::timerCallback()
{
    if (state != encoding)
        updatePreview();

    if (state == encoding)
    {
        pollJob();
        return;
    }
    if (state != recording)
        return;

    auto& ring = processor.captureRing;
    // Taken once, so that the start check, the progress and the end test of this tick agree while
    // audio keeps arriving.
    const uint64_t total = ring.total.load();
    const double rate = ring.sampleRate.load();
    const auto now = millisecondClock();
    if (total != lastTotal)
    {
        lastTotal = total;
        lastAudioMs = now;
    }
    // The unsigned 32-bit difference stays right when the millisecond counter wraps: from
    // 4294967000 to 204 is 500. Audio counts as flowing until 2.5 seconds pass without a new
    // sample.
    const bool flowing = (juce::uint32) (now - lastAudioMs) <= 2500u;

    if (waitingForStart)
    {
        // The newest 0.1 seconds, 4800 samples at 48000 Hz. Limiting n to total keeps total - n
        // from going below zero early on.
        const auto n = (int) std::min<uint64_t> ((uint64_t) (rate * 0.1), total);
        captureLeft.resize ((size_t) n);
        captureRight.resize ((size_t) n);
        float peak = 0.0f;
        if (n >= 1 && ring.read (total - (uint64_t) n, n, captureLeft.data(), captureRight.data()))
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (captureLeft[(size_t) i]) + std::abs (captureRight[(size_t) i]));

        // Either sign is enough: sound starts the recording even when the host reports no
        // playback, and playback starts it even during silence. If the read failed, peak is 0 and
        // only the playing flag counts.
        if (ring.playing.load() || peak > 0.0001f)
        {
            waitingForStart = false;
            startSample = total - (uint64_t) n; // 0.1 s back, so the first beat is not cut
        }
        else
        {
            status = flowing ? readyText()
                             : juce::String ("Waiting for audio: press play in your DAW (TORVELIN must be on a track that's playing).");
            repaint();
            return;
        }
    }

    // Worked out on each tick, so a new choice of length applies to a running recording. 15
    // seconds at 48000 Hz are 720000 samples.
    lengthSamples = (int) (lengthSeconds * rate);
    // Counted in samples rather than clock time: when the host stops sending audio the recording
    // pauses, and it goes on from there later.
    const uint64_t recorded = total - startSample;
    progress = lengthSamples > 0 ? (float) ((double) recorded / lengthSamples) : 0.0f;
    status = flowing ? "RECORDING " + juce::String ((int) ((double) recorded / rate)) + " / " + juce::String (lengthSeconds)
                           + juce::String::fromUTF8 (" s \xc2\xb7 keep your track playing")
                     : juce::String (juce::String::fromUTF8 ("PAUSED \xc2\xb7 your DAW stopped sending audio. Press play to keep recording."));
    // Comes after the status above, so the message set by finishRecording is the one that stays.
    if (recorded >= (uint64_t) lengthSamples)
        finishRecording (rate);
    repaint();
}

// Gives the time of the last beat at or before the recording's start, in seconds relative to it,
// so never positive. Beat 5.25 at 120 bpm gives -0.125. The tempo limits also rule out a division
// by zero.
double VideoPanel::beatOriginFor (double beat, double bpm) noexcept
{
    const double secondsPerBeat = 60.0 / juce::jlimit (40.0, 300.0, bpm);
    double phase = std::fmod (beat, 1.0);
    // fmod keeps the sign of its input: beat -0.25 must become phase 0.75, not -0.25.
    if (phase < 0.0)
        phase += 1.0;
    return -phase * secondsPerBeat;
}

juce::File VideoPanel::videoFileFor (const juce::File& folder, int style, juce::Time localTime)
{
    const auto& styles = viz::videoStyleTable();
    // The time uses dots because Windows does not allow colons in file names.
    const auto base = "TORVELIN " + styles[(size_t) juce::jlimit (0, (int) styles.size() - 1, style)].displayName + " "
                      + localTime.formatted ("%Y-%m-%d %H.%M.%S");
    auto file = folder.getChildFile (base + ".mp4");
    // A second video within the same second gets "_2", then "_3" and so on. The name is only found
    // free here; nothing is created.
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (base + "_" + juce::String (n) + ".mp4");
    return file;
}

juce::File VideoPanel::outputFolder() const
{
    // Without a Desktop (an empty or relative path would land at a drive's root), the home folder.
    for (const auto& base : { desktopFolder ? desktopFolder() : juce::File(), homeFolder ? homeFolder() : juce::File() })
    {
        const auto path = base.getFullPathName();
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
        {
            const auto folder = base.getChildFile ("TORVELIN Videos");
            // The first usable base decides: if its folder cannot be made, the result is invalid
            // and the home folder is not tried.
            return folder.createDirectory() ? folder : juce::File();
        }
    }
    return {};
}

// Runs on the timer tick that finds enough samples, and takes that tick's rate so that it matches
// lengthSamples.
void VideoPanel::finishRecording (double rate)
{
    auto& ring = processor.captureRing;
    std::vector<float> left ((size_t) lengthSamples, 0.0f), right ((size_t) lengthSamples, 0.0f);
    // Every failure returns the panel to idle and hides the bar, so the next click on the button
    // starts a new recording.
    auto fail = [this] (const juce::String& text) {
        state = idle;
        progress = -1.0f;
        setStatus (text, palette (0));
        refreshControls();
    };
    if (! ring.read (startSample, lengthSamples, left.data(), right.data()))
        return fail ("The recording got interrupted. Try again.");

    // One tempo, read at the end, serves the whole video, while the beat position is looked up for
    // its first sample.
    const double tempo = ring.bpm.load();
    const double beatOrigin = beatOriginFor (ring.beatAt (startSample), tempo);

    const auto folder = outputFolder();
    if (folder == juce::File())
        return fail (juce::String ("Couldn't make the video: ") + viz::mp4::text::cantCreateFile);
    const auto file = videoFileFor (folder, styleIndex, localClock());

    job.reset();
    // The samples move into the job, so left and right must not be used below. Style and overlay
    // are taken at this moment.
    job = std::make_unique<Job> (file, std::move (left), std::move (right), rate, tempo, beatOrigin, styleIndex, makeOverlay(),
                                 writerFactory);
    // The state changes to encoding only once the thread runs; a job that did not start is dropped
    // so that no tick polls it.
    if (! job->startThread())
    {
        job.reset();
        return fail (juce::String ("Couldn't make the video: ") + viz::mp4::text::cantStartEncoder);
    }
    state = encoding;
    progress = 0.0f;
    setStatus ("Making your video...", palette (1));
    refreshControls();
}

void VideoPanel::pollJob()
{
    if (job == nullptr)
        return;
    progress = job->progress.load();
    status = "Making your video... " + juce::String (juce::roundToInt (progress * 100.0f)) + "%";
    // error and file are read only once done is set, and copied before the job is destroyed.
    if (job->done.load())
    {
        const bool made = job->success.load();
        const auto error = job->error;
        // Set after a failure too, but only success shows the share row, and the share actions
        // check that the file exists.
        lastFile = job->file;
        // The thread may still be on its way out after setting done, so it gets up to two seconds
        // to end before its object goes.
        job->stopThread (2000);
        job.reset();
        state = idle;
        progress = -1.0f;
        if (made)
        {
            setStatus (juce::String::fromUTF8 ("Saved to Desktop \xe2\x80\xba TORVELIN Videos. Now share it:"), palette (1));
            showShareRow (true);
        }
        else
        {
            setStatus ("Couldn't make the video: " + error, palette (0));
        }
        refreshControls();
    }
    repaint();
}

//==============================================================================
void VideoPanel::updatePreview()
{
    auto& ring = processor.captureRing;
    if (! ring.armed.load())
        return;
    const uint64_t total = ring.total.load();
    const double rate = ring.sampleRate.load();
    // At most the last six seconds, or fewer while the ring has not received that many.
    const auto n = (int) std::min<uint64_t> ((uint64_t) (rate * 6.0), total);
    captureLeft.resize ((size_t) std::max (n, 0));
    captureRight.resize ((size_t) std::max (n, 0));
    // Below 8192 samples, about 0.17 seconds at 48000 Hz, the last image stays and the tick counts
    // as stale.
    if (n < 8192 || ! ring.read (total - (uint64_t) n, n, captureLeft.data(), captureRight.data()))
    {
        ++staleTicks;
        repaint();
        return;
    }

    const double tempo = ring.bpm.load();
    // Seconds of audio counted by the ring, not clock time. The analyser and the renderer are both
    // given times on this scale.
    const double now = (double) total / rate;
    const double secondsPerBeat = 60.0 / juce::jlimit (40.0, 300.0, tempo);
    const double beat = ring.beatAt (total);
    // A beat that runs backwards, as after a loop or rewind, or a new tempo makes the earlier
    // drawing state useless. The 0.05 tolerates small jitter, and the far negative base forces a
    // recompute below.
    if (beat < previewBeat - 0.05 || std::abs (tempo - previewBpm) > 0.01)
    {
        previewRenderer.reset();
        previewBase = -1.0e9;
    }
    previewBeat = beat;
    previewBpm = tempo;

    bool recompute = false;
    // Requests a recompute about every two seconds of audio, and also when the sample count has
    // started over, which puts now before the base.
    if (now - previewBase > 2.0 || now < previewBase)
    {
        previewBase = now;
        recompute = true;
    }
    // The window's start time and the time of beat zero are passed on the same scale as now: at 10
    // seconds, beat 8 and 120 bpm, beat zero lies at 6 seconds.
    previewAnalyser.analyse (captureLeft.data(), captureRight.data(), n, rate, tempo, (double) (total - (uint64_t) n) / rate,
                             now - beat * secondsPerBeat, recompute, true);

    float peak = 0.0f;
    for (int i = std::max (0, n - (int) (rate * 0.5)); i < n; ++i)
        peak = std::max (peak, std::abs (captureLeft[(size_t) i]) + std::abs (captureRight[(size_t) i]));
    // Fresh samples are not enough: the last half second must also be audible, so a silent track
    // brings up the hint as well.
    staleTicks = total != previewLastTotal && peak >= 0.0001f ? 0 : staleTicks + 1;
    previewLastTotal = total;

    // Renders at the screen's real pixel size, up to the full video width: a preview 360 wide at
    // scale 2 gives an image of 720 x 1280.
    const int u = juce::jlimit (90, 1080, juce::roundToInt ((float) previewWidth() * juce::Component::getApproximateScaleFactorForComponent (this)));
    const int height = juce::roundToInt (u * 1920.0 / 1080.0);
    // The image is reused until the width changes. It starts uncleared, so its contents come from
    // renderFrame alone.
    if (! previewImage.isValid() || previewImage.getWidth() != u)
        previewImage = juce::Image (juce::Image::ARGB, u, height, false);
    {
        // The block ends the drawing context before paint uses the image.
        juce::Graphics g (previewImage);
        // Draws a moment slightly behind the newest sample, so it lies within the analysed window.
        // The scale is relative to a width of 1080.
        previewRenderer.renderFrame (g, previewAnalyser, now - 0.03, (float) u / 1080.0f, -1.0f);
    }
    // Covers just the preview and its frame, sparing the rest of the page a redraw on each idle
    // tick.
    repaint (32, 32, previewWidth() + 16, getHeight() - 64);
}

//==============================================================================
juce::String VideoPanel::shareCaption (const juce::String& typedHandle)
{
    const auto handle = trimmedHandle (typedHandle);
    auto caption = juce::String::fromUTF8 ("Made with TORVELIN, the free cube FX plugin \xf0\x9f\xa7\x8a ") + trustedDomain();
    if (handle.isNotEmpty())
        caption << "  @" << handle;
    return caption + "\n#torvelinplugin #producer #beats";
}

void VideoPanel::shareTo (const char* serviceName, const juce::String& pageAddress)
{
    // The video may have been moved or deleted since it was saved; then neither the clipboard nor
    // the browser is touched.
    if (lastFile == juce::File() || ! lastFile.existsAsFile())
        return;
    // Nothing is uploaded: the caption goes to the clipboard, the folder and the service's page
    // open, and the user brings the two together.
    juce::SystemClipboard::copyTextToClipboard (shareCaption (handleEditor.getText()));
    revealVideo();
    platform::openLink (pageAddress);
    setStatus ("Caption copied. Drag the video from the folder into " + juce::String (serviceName)
                   + juce::String::fromUTF8 (" \xe2\x80\x94 or AirDrop it to your phone and post from the app."),
               palette (1));
}

void VideoPanel::revealVideo()
{
    // Checked here again because the folder button calls this directly.
    if (lastFile == juce::File() || ! lastFile.existsAsFile())
        return;
    // Through the launcher on every platform, so tests record the folder instead of opening a file
    // manager (under Wine an Explorer window stayed open for every test that saved a video).
    platform::openFolder (lastFile.getParentDirectory());
}
