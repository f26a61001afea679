#pragma once

#include "video/VideoRenderJob.h"
#include "video/render/VideoAnalyser.h"
#include "video/render/VideoFrameRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class TorvelinProcessor;

// The MAKE A VIDEO page over the whole editor (1080 x 860 logical units): a live 9:16 preview of the
// chosen style drawn from the program's own output, the eight style tiles, the handle, loop name and
// caption, 15 or 30 seconds and MAKE MY VIDEO; then the recording (in the 33 ms timer), the render
// job on its own thread and the share row. Message thread only.
class VideoPanel : public juce::Component, private juce::Timer
{
public:
    using Job = viz::VideoRenderJob;

    VideoPanel (TorvelinProcessor&, std::function<void()> onClose);
    ~VideoPanel() override;

    // Re-applies the theme's colours and fonts, the length toggles and the main button.
    void refreshControls();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    // Escape closes the page, as its close button does.
    bool keyPressed (const juce::KeyPress&) override;

    // MAKE MY VIDEO / CANCEL.
    void toggleRecording();
    void arm();
    void cancel();
    void setStatus (const juce::String& text, juce::Colour colour);
    void saveHandleAndTitle();
    viz::VideoOverlay makeOverlay() const;
    void showShareRow (bool show);
    void updatePreview();
    void shareTo (const char* serviceName, const juce::String& pageAddress);
    void revealVideo();
    // The share caption for the handle as typed.
    static juce::String shareCaption (const juce::String& handle);
    // "TORVELIN <style> <local time>.mp4" in the folder, with "_2", "_3", ... when taken.
    static juce::File videoFileFor (const juce::File& folder, int style, juce::Time localTime);
    // The time of the last beat at or before a frame at `beat`, relative to it (0 or negative).
    static double beatOriginFor (double beat, double bpm) noexcept;

    juce::Rectangle<int> styleTileBounds (int i) const;
    juce::Rectangle<int> previewBounds() const;
    int previewWidth() const;

    void timerCallback() override;

    enum RecordState { idle = 0, recording = 1, encoding = 2 };

    bool shareRowShown = false;
    TorvelinProcessor& processor;
    std::function<void()> onClose;
    viz::VideoAnalyser previewAnalyser;
    viz::VideoFrameRenderer previewRenderer;
    juce::Image previewImage;
    double previewBase = -1.0e9;
    uint64_t previewLastTotal = 0;
    int staleTicks = 0;
    int styleIndex = 0;
    int lengthSeconds = 15;

    juce::TextEditor handleEditor, loopNameEditor, captionEditor;
    juce::TextButton fifteenButton { "15 SEC" }, thirtyButton { "30 SEC" }, makeButton { "MAKE MY VIDEO" },
        instagramButton { "INSTAGRAM" }, tiktokButton { "TIKTOK" }, shortsButton { "YT SHORTS" },
        folderButton { "SHOW IN FOLDER" }, closeButton { juce::String::fromUTF8 ("\xc3\x97") };

    juce::String status;
    juce::Colour statusColour;
    float progress = -1.0f;
    int state = idle;
    uint64_t startSample = 0;
    uint64_t lastTotal = 0;
    int lengthSamples = 0;
    bool waitingForStart = false;
    juce::uint32 lastAudioMs = 0;
    std::vector<float> captureLeft, captureRight;
    double previewBeat = 0.0, previewBpm = 0.0;
    juce::File lastFile;
    std::unique_ptr<Job> job;

    // Seams for tests: the millisecond counter, local time, the Desktop and home folders, and what
    // makes the job's writer.
    std::function<juce::uint32()> millisecondClock = [] { return juce::Time::getMillisecondCounter(); };
    std::function<juce::Time()> localClock = [] { return juce::Time::getCurrentTime(); };
    std::function<juce::File()> desktopFolder;
    std::function<juce::File()> homeFolder = [] { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); };
    Job::WriterFactory writerFactory = &viz::VideoWriter::create;

private:
    void close();
    void finishRecording (double rate);
    void pollJob();
    void drawSectionLabel (juce::Graphics&, const juce::String& text, int y, int x = -1);
    juce::File outputFolder() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoPanel)
};
