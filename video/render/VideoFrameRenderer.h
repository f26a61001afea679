#pragma once

#include "video/render/PainterKit.h"
#include "video/render/VideoAnalyser.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// One 9:16 video frame (1080 x 1920 frame units) for a moment of a recording: the title card, and on
// it the rounded screen with the chosen style's visual, scanlines, vignette, flicker, label and
// progress bar. The page's preview and each render job own a renderer of their own.
namespace viz
{

struct VideoStyle
{
    juce::String id;          // what the "vid_style" setting stores
    juce::String displayName; // the style chooser's name, also used in file names
    juce::String upperName;   // the title card's name
    int accentIndex = 0;      // the videoPalette row
};

// The eight styles; a row's position is its style index. Made once, read-only afterwards.
const std::vector<VideoStyle>& videoStyleTable();
// The index of the first style whose id is exactly `id`; 0 when none is.
int styleIndexFor (const juce::String& id);

// The texts of a video. Empty texts are left out (the handle shows "@yourname").
struct VideoOverlay
{
    juce::String handle { "yourname" };
    juce::String title;
    juce::String subtitle;
    juce::String caption;
    juce::String label;
};

// The screen in frame units and its corner radius.
const juce::Rectangle<float> screenRect { 60.0f, 350.0f, 960.0f, 960.0f };
constexpr float screenCornerRadius = 56.0f;

// How the title card lays out the overlay's texts (exposed for the tests).
struct TitleCardTexts
{
    juce::String handle;         // "@" and the handle
    float handleHeight = 100.0f; // the dot font's point height that fits 960 units (48 at least)
    juce::String titleLine;      // empty: left out
    juce::String tempo;          // "120 BPM"
    juce::StringArray captionLines;
    float captionHeight = 86.0f;
    std::vector<float> captionBaselines;
};
TitleCardTexts layOutTitleCard (const VideoOverlay& overlay, double beatSeconds);
// The caption's words wrapped at 960 units in Chakra Petch at a point height.
juce::StringArray wrapCaption (const juce::String& text, float height);

class VideoFrameRenderer
{
public:
    VideoFrameRenderer() = default;

    // Draws the frame for time t into g, whose area is 1080 x scale by 1920 x scale pixels; a
    // negative progress draws no bar.
    void renderFrame (juce::Graphics& g, VideoAnalyser& analyser, double t, float scale, float progress);

    // Forgets the painters' history (the style, texts and card stay).
    void reset();
    // New texts; the card is rebuilt before the next frame.
    void setOverlay (const VideoOverlay& texts);

    // Rebuilds the card (and the vignette kept with it) at a scale.
    void drawTitleCard (const VideoAnalyser& analyser, float scale);
    // The card's nine elements in frame units, onto any context (the cached card is made from it).
    void paintTitleCard (juce::Graphics& g, const VideoAnalyser& analyser) const;
    // The style's visual inside the screen (the painter the style chooses; none without samples).
    void paintStyle (juce::Graphics& g, VideoAnalyser& analyser, double t);

    // The palette row of the current style.
    PaletteRow palette() const noexcept;

    int32_t style = 0;
    VideoOverlay overlay;
    bool titleDirty = true;
    juce::Image titleCard;
    float titleScale = 0.0f;
    double titleBeat = 0.0;
    VideoHistory history;

    // Card rebuilds since construction.
    int titleRebuilds = 0;

private:
    // The screen's vignette over its box of whole pixels, made with the card.
    juce::Image vignette;
    juce::Point<int> vignetteOrigin;
};

// The painters: one per style, each drawing into the screen area at time t.
using Painter = void (*) (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double);
void paintVector (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double t);
void paintRadar (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double t);
void paintWaterfall (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double t);
void paintVitals (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double t);
void paintAnalyzer (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double t);
void paintPolar (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double t);
void paintScope (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double t);
void paintVu (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double t);

} // namespace viz
