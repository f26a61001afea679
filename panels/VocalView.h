#pragma once

#include "dsp/vox/VoxParams.h"
#include "processor/PresetData.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TorvelinProcessor;

// The VOCALS page: the vocal chain as one spec text that every control rewrites a key of. The page
// keeps its own copy of the text and its parse; the 33 ms timer hands an edited text to the
// processor, or takes the processor's text when it changed elsewhere (a preset, a restored
// project). Message thread only.
class VocalView : public juce::Component, public juce::Timer
{
public:
    // What a knob of the page edits: its caption, the spec key it writes ("delay" and "reverb"
    // stand for the delay and reverb the page shows), range, reset value, skew mid-point (0 =
    // linear), how it reads and writes a parsed chain, its value text and when it is enabled.
    struct KnobBinding
    {
        juce::String label;
        const char* key = "";
        double minimum = 0.0, maximum = 1.0;
        double defaultValue = 0.0;
        double midPoint = 0.0;
        std::function<double (const torvelin::vox::VoxParams&)> getter;
        std::function<void (torvelin::vox::VoxParams&, double)> setter;
        std::function<juce::String (double)> formatter;
        std::function<bool()> isEnabled = [] { return true; };
    };

    // The page's rotary control: a 270-degree arc in its accent colour, a body, a pointer, the value
    // text and the caption; below the dial on a stage knob, beside it on an output knob.
    class Knob : public juce::Slider
    {
    public:
        Knob() = default;
        ~Knob() override;

        void paint (juce::Graphics&) override;

        juce::String label;
        juce::Colour accent;
        std::function<juce::String (double)> valueFormatter;
        bool outputStyle = false;

        // The dial box and the two text boxes for a size (what paint draws into).
        struct Geometry
        {
            juce::Rectangle<float> dial, value, label;
            float radius = 0.0f, stroke = 0.0f;
        };
        static Geometry geometryFor (float width, float height, bool outputStyle);
        // The text the knob shows now.
        juce::String shownText() const;
    };

    // The knobs of one EQ, WIDTH or LAYERS pop-out. The box that shows it owns it; it edits the page
    // through a safe pointer, so a knob moved after the page has gone does nothing.
    class PopoutPanel : public juce::Component
    {
    public:
        PopoutPanel (VocalView& page, juce::String title, juce::Colour colour, std::vector<KnobBinding> bindings);
        ~PopoutPanel() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::String title;
        juce::Colour colour;
        std::vector<KnobBinding> bindings;
        juce::OwnedArray<Knob> knobs;

    private:
        juce::Component::SafePointer<VocalView> page;
    };

    // The vocal presets of one tab: a style name and the indices into `presets` of its mains [0]
    // and adlibs [1], ascending.
    struct PresetGroup
    {
        juce::String name;
        std::vector<int> presets[2];
    };

    // The piano roll's geometry for the current note view.
    struct NoteLayout
    {
        juce::Rectangle<int> area;
        float plotLeft = 0, plotTop = 0, plotWidth = 0, plotHeight = 0, rowHeight = 0;
        int topNote = 0;
        double viewStart = 0, viewSpan = 8;
        float xOf (double beats) const { return (float) ((beats - viewStart) / viewSpan * plotWidth + plotLeft); }
        float yOf (float pitch) const { return (topNote - pitch + 0.5f) * rowHeight + (float) area.getY(); }
    };

    explicit VocalView (TorvelinProcessor&);
    ~VocalView() override;

    //==============================================================================
    // The current palette on the knobs, then a repaint.
    void applyThemeColours();

    // One key of a spec text: the trimmed text after the first "=" of the last item named key
    // (exact case); empty when none.
    static juce::String getSpecValue (const juce::String& spec, const juce::String& key);
    // The spec with key set to value, the first occurrence keeping its place (an empty value removes
    // the key). Normalises: blank items and white space around items go, the key occurs once.
    static juce::String setSpecValue (const juce::String& spec, const juce::String& key, const juce::String& value);
    // One key's value of a parsed chain as the spec writes it, numbers as C's "%.4g" in any locale;
    // empty for a key the page does not write (and for an empty list).
    static juce::String formatSpecValue (const torvelin::vox::VoxParams&, const juce::String& key);
    // A number of the spec: four significant digits, trailing zeros dropped, in any locale.
    static juce::String specNumber (double);
    static juce::String percentText (double);
    static juce::String hzText (double);

    // The page's spec loop: make a text the page's own (marked for the next tick), bring the stage
    // knobs in line with it, and turn one knob's value into a one-key rewrite.
    void setSpec (const juce::String& text);
    void refreshKnobs();
    void knobChanged (const KnobBinding&, double value);

    // The four stages: COMPRESSOR, SATURATION, DELAY, REVERB.
    bool isStageOn (int stage) const;
    void toggleStage (int stage);
    // Opens the EQ (0), WIDTH (1) or LAYERS (2) pop-out pointing at an area of the page; null when
    // the page has no parent to show it in.
    PopoutPanel* popout (int kind, juce::Rectangle<int> area);
    // The knobs a pop-out of that kind holds now.
    std::vector<KnobBinding> popoutBindings (int kind);

    // DETECT: starts listening, or finishes when listening.
    void startOrFinishDetection();
    void finishDetection();

    // Vocal presets: the list and its tabs from the factory table and the user's files, the group
    // that holds the loaded preset (-1 none), loading one, and the two menus (built and answered
    // apart, so tests can read them without a desktop).
    void rebuildVocalPresets();
    int currentGroup() const;
    void applyVocalPreset (int index);
    // A category's tab name and kind (0 MAIN, 1 ADLIB).
    static std::pair<juce::String, int> presetGroupOf (const juce::String& category);
    void pressTab (int group);
    juce::PopupMenu groupMenu (int group) const;
    void groupMenuChosen (int result);
    juce::PopupMenu kindMenu() const;
    void kindMenuChosen (int result);

    // The note editor.
    NoteLayout noteLayout() const;
    void paintNotes (juce::Graphics&);
    int noteAt (juce::Point<float>) const;
    void setNoteEdit (int index, float edit);
    void freezeNotes();
    void showLiveView();
    void notePressed (const juce::MouseEvent&);
    void noteDragged (const juce::MouseEvent&);
    void noteDoubleClicked (const juce::MouseEvent&);
    void noteWheel (const juce::MouseEvent&, const juce::MouseWheelDetails&);
    // What the note editor draws: the sung and tuned traces of the frozen track, the beat lines
    // (beat, is a bar line), the status pill's text (empty: none), an edit's label, a row's label
    // and whether a row is marked (in the key's scale, or a natural without a key).
    std::pair<juce::Path, juce::Path> noteTraces (const NoteLayout&, const std::vector<torvelin::vox::VoxNote>&) const;
    std::vector<std::pair<long long, bool>> gridLines() const;
    juce::String noteStatus (bool anyNotes) const;
    static juce::String editLabel (float edit);
    static juce::String rowLabel (int note);
    bool rowMarked (int pitchClass) const;

    // Texts the page draws: the scale pill, the MIX RACK pill, a stage graph's label and the DELAY
    // graph's echo line.
    juce::String scaleText() const;
    juce::String rackText() const;
    juce::String stageLabel (int stage) const;
    juce::String echoLine() const;

    // The live pitch view's 640 frames: smoothed (a lone voiced frame dropped), and drawn as runs
    // from firstX to lastX in rows of a height below a top note.
    static constexpr int liveFrames = 640;
    static std::array<float, liveFrames> smoothTrace (const std::array<float, liveFrames>&);
    static juce::Path tracePath (const std::array<float, liveFrames>&, float firstX, float lastX, int topNote, float rowHeight, float top);

    // A path's sub-paths cut into dashes of a width (on and off lengths), ready to fill.
    static juce::Path dashed (const juce::Path&, float width, float on, float off);

    // Whether a pitch class is in the scale of a key (always with no key).
    static bool isInScale (int pitchClass, int key, bool minor);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================
    // Seams: a monotonic seconds clock, and whether a mouse is dragging a knob now.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };
    std::function<bool (const juce::Component&)> isBeingDragged = [] (const juce::Component& c) {
        for (auto& source : juce::Desktop::getInstance().getMouseSources())
            if (source.isDragging() && source.getComponentUnderMouse() == &c)
                return true;
        return false;
    };

    // Shows a menu at a page area and hands its answer over (asynchronously, JUCE's menu by default).
    std::function<void (juce::PopupMenu, juce::Rectangle<int>, std::function<void (int)>)> showMenu =
        [this] (juce::PopupMenu menu, juce::Rectangle<int> area, std::function<void (int)> chosen) {
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (area)), std::move (chosen));
        };

    // Called when the page's mix-rack chip is clicked; the editor opens or closes the mix panel.
    std::function<void()> onOpenMixRack;
    TorvelinProcessor& processor;
    juce::String specText;
    torvelin::vox::VoxParams params;
    bool specDirty = false;
    std::vector<torvelin::PresetData> presets;
    std::vector<PresetGroup> groups;
    int showAdlibs = 0;
    juce::String presetName;
    std::vector<KnobBinding> knobBindings;
    juce::OwnedArray<Knob> stageKnobs;
    Knob spaceKnob, mixKnob, outKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> spaceAttachment, mixAttachment, outAttachment;
    bool tapeDelay = false;
    bool roomReverb = false;
    std::map<juce::String, juce::String> stageStash;
    float grHistory[48] {};
    int grCount = 0;
    float pitchCentre = 64.0f;
    double lastPitchCount = 0.0;
    double lastPitchTime = -10.0;
    int sliderDrag = -1;
    double viewStart = 0.0;
    double viewSpan = 8.0;
    double lastViewChange = -10.0;
    float viewCentre = 64.0f;
    int dragNote = -1;
    int dragMode = 0;
    float dragStartEdit = 0.0f;
    double dragStartView = 0.0;
    juce::Point<float> mouseDownPos;
    juce::Rectangle<int> refreezeButton;
    bool wasPlaying = false, hasPlayed = false, paused = false;
    std::vector<float> frozenSung, frozenTuned;
    double lastAutoDetect = 0.0;
    int lastTrackCount = 0;
    int detectState = 0;
    double detectTime = 0.0;
    juce::String detectResult;
    juce::Rectangle<int> rackButton, soundArea, keyArea, tuneArea, shapeArea, outputArea, pitchArea, adlibButton,
        speedTrack, humanizeTrack, liveButton, editButton, detectButton, scaleButton, minButton, majButton;
    juce::Rectangle<int> stageBoxes[4], stageGraphs[4], shapeButtons[4];
    std::vector<juce::Rectangle<int>> groupTabs, keyBoxes;

private:
    // The delay and reverb the boxes show, from the parsed chain.
    void deriveModes();
    // Key "k" of the spec set to v (one edit through setSpec).
    void setKey (const juce::String& key, const juce::String& value);
    // Kind of the listed preset named like the processor's (the last match), or -1.
    int kindOfLoadedPreset() const;
    void paintLivePitch (juce::Graphics&);
    // The 13 note rows of the pitch view and the note editor: bands, separators, label chips and
    // the tonic mark.
    void paintRows (juce::Graphics&, juce::Rectangle<float> area, int topNote, float rowHeight) const;
    void paintStage (juce::Graphics&, int stage);
    // The stash name of the stage a key belongs to; null for a key of no stage.
    static const char* stashOf (const juce::String& key);
    std::vector<KnobBinding> makeStageBindings();
    void setUpKnob (Knob&, const KnobBinding&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocalView)
};
