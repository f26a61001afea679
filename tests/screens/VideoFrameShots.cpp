// The video maker's frames at 1080 x 1920: each style on the beat fixture at t = 2.0 s (after the
// second of frames before it) with a handle, a title and a caption typed, and the frame of an analyser
// that holds no samples.
#include "editor/theme/ThemePalette.h"
#include "processor/TorvelinProcessor.h"
#include "tests/screens/ThemeSheets.h"
#include "tests/support/VideoRecordings.h"
#include "video/VideoPanel.h"
#include "video/render/VideoFrameRenderer.h"

#include <iostream>

int writeVideoFrames (const juce::File& folder)
{
    const auto recording = torvelin::test::beatRecording();
    viz::VideoAnalyser analyser, empty;
    analyser.analyse (recording.left.data(), recording.right.data(), recording.size(), recording.sampleRate, recording.bpm,
                      0.0, 0.0, true, false);

    viz::VideoOverlay texts;
    texts.handle = "dj_one";
    texts.title = "Night Drive";
    texts.caption = "flipped this loop in one night";

    int failures = 0;
    auto shoot = [&] (const char* name, int style, viz::VideoAnalyser& source) {
        viz::VideoFrameRenderer renderer;
        renderer.style = style;
        renderer.setOverlay (texts);
        juce::Image frame (juce::Image::ARGB, 1080, 1920, true, juce::SoftwareImageType());
        // A second of frames before the one shown, so the meters, bars and needles have moved.
        for (int index = 30; index <= 60; ++index)
        {
            juce::Graphics g (frame);
            renderer.renderFrame (g, source, index / 30.0, 1.0f, (float) index / 450.0f);
        }
        const auto file = folder.getChildFile (juce::String ("video-frame-") + name + ".png");
        if (! writeScreenPng (frame, file))
        {
            std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    };
    const auto& styles = viz::videoStyleTable();
    for (size_t style = 0; style < styles.size(); ++style)
        shoot (styles[style].id.toRawUTF8(), (int) style, analyser);
    shoot ("empty", 0, empty);

    // The page's preview size.
    {
        viz::VideoFrameRenderer renderer;
        renderer.setOverlay (texts);
        const float scale = 439.0f / 1080.0f;
        juce::Image frame (juce::Image::ARGB, 439, juce::roundToInt (1920.0f * scale), true, juce::SoftwareImageType());
        {
            juce::Graphics g (frame);
            renderer.renderFrame (g, analyser, 2.0, scale, -1.0f);
        }
        if (! writeScreenPng (frame, folder.getChildFile ("video-frame-vector-preview.png")))
            ++failures;
    }
    return failures;
}

// The MAKE A VIDEO page alone at 1080 x 860 in every theme, idle with the fixture in the capture
// ring (so the preview draws), and in ARCADE while a video is being made, at 42 %.
int writeVideoPages (TorvelinProcessor& processor, const juce::File& folder)
{
    int failures = 0;
    auto save = [&] (VideoPanel& page, const juce::String& name) {
        const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile (name);
        if (! writeScreenPng (image, file))
        {
            std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    };

    const auto recording = torvelin::test::beatRecording (7.0);
    for (int theme = 0; theme < torvelin::numThemes; ++theme)
    {
        torvelin::setTheme (theme);
        VideoPanel page (processor, [] {});
        page.setSize (1080, 860);
        page.handleEditor.setText ("dj_one", false);
        page.loopNameEditor.setText ("Night Drive", false);
        page.previewRenderer.setOverlay (page.makeOverlay());
        // The fixture written into the ring as the audio thread would, in 480-frame chunks.
        auto& ring = processor.captureRing;
        ring.arm (48000.0);
        const auto start = ring.total.load();
        for (int i = 0; i + 480 <= recording.size(); i += 480)
        {
            juce::AudioBuffer<float> chunk (2, 480);
            chunk.copyFrom (0, 0, recording.left.data() + i, 480);
            chunk.copyFrom (1, 0, recording.right.data() + i, 480);
            ring.write (chunk, 48000.0, 120.0, (double) (ring.total.load() - start) / 24000.0, true);
        }
        page.updatePreview();
        page.refreshControls();
        save (page, screenFileName ("video-page", theme));

        if (theme == torvelin::themeArcade)
        {
            page.state = VideoPanel::encoding;
            page.progress = 0.42f;
            page.setStatus ("Making your video... 42%", torvelin::currentPalette.accent2);
            page.refreshControls();
            save (page, screenFileName ("video-page", theme).replace (".png", "-encoding.png"));
            page.state = VideoPanel::idle;
        }
    }
    return failures;
}
