// The video maker's frames at 1080 x 1920: each style on the beat fixture at t = 2.0 s (after the
// second of frames before it) with a handle, a title and a caption typed, and the frame of an analyser
// that holds no samples.
#include "tests/screens/ThemeSheets.h"
#include "tests/support/VideoRecordings.h"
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
