#include "video/render/VideoFrameRenderer.h"

// The radar, waterfall, vitals, analyzer, polar and VU styles: until they are drawn, their frames
// show the screen alone.
namespace viz
{

void paintRadar (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double) {}
void paintWaterfall (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double) {}
void paintVitals (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double) {}
void paintAnalyzer (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double) {}
void paintPolar (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double) {}
void paintVu (VideoFrameRenderer&, juce::Graphics&, juce::Rectangle<float>, VideoAnalyser&, double) {}

} // namespace viz
