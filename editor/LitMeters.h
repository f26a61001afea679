#pragma once

#include "processor/EditorHandover.h"
#include "dsp/EffectSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

class TorvelinProcessor;

// The what's-lit meters beside the cube: which post-FX effects are on (ten chips) and how hard each
// cube-FX effect is set (ten bars), or in MORE FX mode which effect leads and the 19 more-FX bars.
// Pressing or dragging a bar sets that effect's level: the command goes to the audio thread and the
// meter's own copy changes at once, so the bar follows the pointer before the next snapshot.
class LitMeters : public juce::Component
{
public:
    explicit LitMeters (TorvelinProcessor&);
    ~LitMeters() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The rows and bars of the present size and mode (shared by painting and dragging).
    struct Layout
    {
        float titleHeight = 0, headerY = 0, headerHeight = 0, top = 0, barArea = 0;
        int count = 10;
        float pitch = 0, labelStrip = 0, labelHeight = 0, barHeight = 0, gap = 4;

        juce::Rectangle<float> bar (int i) const
        {
            return { (float) i * pitch + gap, top, juce::jmax (pitch - 2.0f * gap, 0.0f), barHeight };
        }
        bool labelsTurned() const noexcept { return pitch < 56.0f; }
    };
    Layout layout() const noexcept;

    // The MORE FX header line: "MORE FX  ·  <lead> LEADS", or "... SOLVED = CLEAN" with no lead.
    juce::String moreFxHeader() const;

    // The settings last shown, copied from the snapshot by the editor tick.
    torvelin::CubeFxSettings cubeFx;
    torvelin::PostFxSettings postFx;
    torvelin::MoreFxSettings moreFx;
    bool moreFxMode = false;
    int dragBar = -1;
    uint32_t seenThemeGeneration = 0;

    // Takes the newest settings and mode; repaints only when something the meter shows changed
    // (or the theme did). Returns whether it repainted.
    bool show (const torvelin::CubeFxSettings&, const torvelin::PostFxSettings&, const torvelin::MoreFxSettings&,
               bool moreFxModeNow);

    // Where set-level commands go; empty: the processor's command queue. Tests catch them here.
    std::function<void (const torvelin::CubeCommand&)> commandSinkForTesting;

    static const char* const cubeFxSlotNames[torvelin::numCubeFxSlots];
    static const char* const moreFxSlotNames[torvelin::numMoreFxSlots];
    static const char* const postFxFlagNames[torvelin::numPostFxSlots];

private:
    void setLevelAt (const juce::MouseEvent&);
    void paintChips (juce::Graphics&, const Layout&);
    void paintBars (juce::Graphics&, const Layout&);

    TorvelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LitMeters)
};
