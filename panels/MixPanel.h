#pragma once

#include "panels/EqGraph.h"
#include "panels/EqMatch.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class TorvelinProcessor;

namespace torvelin::mix
{

// The MIX RACK page over the whole editor: a header (title, randomiser, KEEP, ON, X), six vibes, the
// EQ graph, the band editor row for the band selected in the graph, four stage cards (EQ, COMP, TAPE,
// DRIFT) in the current rack order and a status line. It keeps no rack settings of its own: every
// control is bound to a parameter or acts through the processor, and a 33 ms timer brings the page
// in line with what changed behind its back. Message thread only.
class MixPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int timerMs = 33;
    static constexpr int numVibes = 6;

    MixPanel (TorvelinProcessor&, std::function<void()> onClose);
    ~MixPanel() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // One tick of the page's timer; public so tests can step it.
    void timerCallback() override;

    // A parameter written on the user's behalf (snapped, normalised, host-notified; no gesture).
    void setParameterValue (const juce::String& id, float value);
    int currentRackOrder() const;
    void syncFromParameters();
    std::vector<std::pair<juce::Slider*, const char*>> stageKnobs (int stage);
    std::vector<juce::Component*> stageControls (int stage);

    void layoutRack();
    void placeRackControl (juce::Component&, juce::Rectangle<int>);
    void placeTypeRow (juce::OwnedArray<juce::TextButton>& buttons, juce::Rectangle<int> row);

    void showBand (int band);
    void refreshBandEditor();

    void applyVibe (int index);
    // The rack-state text of the next random rack, drawn from `random`.
    juce::String randomRackText();
    void randomiseRack();
    void saveMix();

    // EQ MATCH: the menu (built apart from shown), its results, the chosen song, one tick's step.
    juce::PopupMenu buildMatchMenu() const;
    void showMatchMenu();
    void applyMatchMenuResult (int result);
    void songChosen (const juce::File& song);
    void runMatchStep();

    // What the painter writes on the cards and the status line.
    juce::String eqCardText() const;
    juce::String compCardText() const;
    juce::String statusLine() const;

    //==============================================================================
    TorvelinProcessor& processor;
    EqGraph graph;
    std::function<void()> onClose;

    juce::TextButton rackOnButton { "ON" }, closeButton { "X" }, randomButton, keepButton { "KEEP" },
        autoGainButton { "AUTO GAIN" }, addBandButton { "+ ADD BAND" }, soloButton { "SOLO" }, removeBandButton { "X" },
        dynButton { "DYN" }, matchButton { "MATCH" };
    std::unique_ptr<juce::ButtonParameterAttachment> rackOnAttachment, autoGainAttachment;
    juce::OwnedArray<juce::TextButton> vibeButtons, modelButtons, compButtons;
    juce::Slider outputKnob, scaleKnob, amountKnob, speedKnob, compMixKnob, tapeKnob, driftKnob;
    juce::Slider bandFreqSlider, bandGainSlider, bandQSlider, bandThresholdSlider, bandRangeSlider;
    juce::ComboBox bandTypeBox, bandSlopeBox, bandStereoBox, phaseBox, resolutionBox;
    std::array<std::unique_ptr<juce::SliderParameterAttachment>, 5> bandSliderAttachments;
    std::array<std::unique_ptr<juce::ComboBoxParameterAttachment>, 3> bandBoxAttachments;
    std::unique_ptr<juce::ComboBoxParameterAttachment> phaseAttachment, resolutionAttachment;
    EqMatcher matcher;
    std::unique_ptr<juce::FileChooser> songChooser;
    juce::String eqCardMessage; // a running EQ match's progress line, shown on the EQ card
    juce::String matchUndoState; // the rack as the last match found it; empty: nothing to undo
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> knobAttachments;

    juce::Rectangle<int> vibeLabelArea, statusArea, rackArea, meterArea, bandRowArea, eqTextArea, compTextArea,
        tapeTextArea, driftTextArea;
    std::array<juce::Rectangle<int>, 4> stageCards;
    std::map<juce::Component*, juce::Point<int>> homePositions;
    juce::String statusText { "Tap a vibe to start, or double-click the EQ graph to add a band" };
    int dragStage = -1, dragOffset = 0, dragStartX = 0;
    int laidOutOrder = -1;
    int shownEqType = -1, shownCompType = -1, shownPhase = -1;
    int selectedBand = -2; // the band the band row shows; -2 until the first selection
    int shownBandType = -1;
    bool shownBandDyn = false;
    float gainReductionDb = 0.0f;
    juce::Random random;
    std::array<int, 27> cubeStickers {};
    float cubeSpin = -1.0f;

    // The clock KEEP names its presets by; tests set their own.
    std::function<juce::Time()> clock = [] { return juce::Time::getCurrentTime(); };

private:
    void addKnob (juce::Slider&, const char* parameterId, const char* suffix);
    void chooseType (const char* parameterId, int index);
    void toggleDynamic();
    void endMatch (const juce::String& message);
    void dealStickers();
    float rawValue (const juce::String& id, float fallback = 0.0f) const;
    bool stageActive (int stage) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixPanel)
};

} // namespace torvelin::mix
