#pragma once

#include "editor/FnTimer.h"
#include "editor/HostKeys.h"
#include "editor/LitMeters.h"
#include "editor/MoveLegend.h"
#include "editor/SeqRow.h"
#include "editor/TourOverlay.h"
#include "editor/cube/CubeView.h"
#include "editor/theme/DawLookAndFeel.h"
#include "editor/theme/RetroLookAndFeel.h"
#include "editor/theme/SketchLookAndFeel.h"
#include "editor/theme/ThemeLookAndFeels.h"
#include "editor/theme/VectorLookAndFeel.h"
#include "online/ConsentBar.h"
#include "online/FreePackNotice.h"
#include "online/InstagramButton.h"
#include "online/NewsFeed.h"
#include "online/NewsPill.h"
#include "online/PackCatalogue.h"
#include "online/UpdateNotice.h"
#include "online/WeeklyShelf.h"
#include "panels/KeyBox.h"
#include "panels/MixPanel.h"
#include "panels/VocalView.h"
#include "userfiles/PresetBar.h"
#include "video/VideoPanel.h"
#include "video/generator/GeneratorPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TorvelinProcessor;

// The editor window, for the VST3 host and the standalone program alike. Every child lives in one
// content component of logical size 1080 x 860 that is drawn under one scale transform, so all
// coordinates of the editor and of the panels that open over it are 1080 x 860 coordinates.
//
// The members are declared in the order that fixes their destruction: the attachments after the
// controls they watch (so they go first), the look-and-feels after every component that draws with
// them.
class TorvelinEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int baseWidth = 1080;
    static constexpr int baseHeight = 860;
    static constexpr int tickMs = 16;
    static constexpr float minScale = 0.6f;
    static constexpr float maxScale = 1.6f;

    explicit TorvelinEditor (TorvelinProcessor&);
    ~TorvelinEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The start scale: the processor's scale when one is stored, else the setting "winScale2", else
    // fitted to the main display's user area (1 without a main display); clamped to 0.6-1.6. A
    // stored value that is not a finite number counts as absent.
    static float startScale (float processorScale, const juce::var& storedSetting,
                             std::optional<juce::Rectangle<int>> mainDisplayUserArea);
    // The window size for a scale: 1080 x 860 times the scale, to the nearest pixel.
    static juce::Rectangle<int> sizeForScale (float scale);

    // The theme's colours, fonts and look-and-feel on every control of this editor, then a new
    // layout and a repaint.
    void applyTheme();
    // The cube page (false) or the vocal page (true); ends with applyTheme.
    void setVocalMode (bool vocal);
    // Shows the sequencer group of the lower strip, unless the vocal page is up.
    void showSequencerPage();
    // Sets the FX mode parameter (host-notified) and shows the page that belongs to it.
    void selectFxMode (int mode);
    // Lays every child out in logical coordinates (after a resize, a theme or a page change).
    void layoutChildren();

    // Overlays. The panels open over the whole content, in front and with the keyboard focus;
    // false closes them. The legend toggles.
    void showVideoPanel (bool show);
    void showMixPanel (bool show);
    void toggleMoveLegend();

    // The overlays that close themselves from inside through a posted call.
    enum class Overlay { consentBar, updateNotice, freePackNotice, mixPanel, videoPanel, moveLegend };
    // The close (or done) callback an overlay of that kind gets: it posts the closing work and does
    // nothing else, so the overlay is never deleted inside its own mouse or key handler. The posted
    // call holds only a safe pointer and does nothing once the editor is gone.
    std::function<void()> deferredClose (Overlay which);
    // The posted work: deletes the overlay the member holds at that moment (if any) and, for all but
    // the legend, repaints the content.
    void closeOverlay (Overlay which);

    // The THEME and size menus, built for the buttons to show and handled by item id (0: dismissed).
    juce::PopupMenu themeMenu() const;
    void themeMenuChosen (int id);
    juce::PopupMenu sizeMenu() const;
    void sizeMenuChosen (int id);
    // The tour's THEMES step action: true when the step is entered, false when it is left. Its
    // start theme is the theme current when this is called.
    std::function<void (bool)> themePreview();

    // The guided tour: true opens it over the whole content (nothing while it is open; an open video
    // panel is closed first), false closes it. Its 13 cards read their targets from the children's
    // bounds whenever the tour asks.
    void startTour (bool show);
    std::vector<torvelin::TourStep> tourSteps();
    static constexpr int tourDelayMs = 600;

    // The start-up notices, decided once a second by the tick. The card scheduler shows the update
    // card when one is due, else this week's free pack card once, but only once the tour is done
    // and no page covers the window; then the consent bar step offers the bar while the statistics
    // question is unanswered and no card and no covering page is up. The mix rack covers nothing:
    // a card or the bar comes up in front of it.
    void showNotices();
    // The tour, the video maker, the preset browser or the pack store is open over the window.
    bool coveringPageOpen() const;
    void showUpdateCard();
    bool showFreePackCard();
    void showConsentBarIfDue();
    // Set once any editor of the process has shown a card: no free pack card comes after it.
    static bool cardShownThisProcess;

    // The callbacks registered with the online services; each holds a safe pointer and does nothing
    // once the editor is gone.
    std::function<void (const torvelin::news::Item&)> newsCallback();
    std::function<void (torvelin::shop::Weekly)> weeklyCallback();
    std::function<void (const std::vector<torvelin::packs::Pack>&, bool)> catalogueCallback();
    // The free-pack card's open-store callback (called after the card dismissed itself): the preset
    // bar's pack store, asked to show its free section.
    std::function<void()> openStoreCallback();
    // 1: the update card is due, 2: it is not (the latest version is not newer than this program's,
    // or the user put this very version off less than three days ago).
    static int updateCardDecision (const juce::String& latestVersion, const juce::String& programVersion,
                                   const juce::String& updateLater, juce::int64 nowSeconds);

    // The cube buttons: each pushes one command for the processor (or for the tick's fallback
    // while the host has stopped calling the processor).
    void undo();
    void shuffle();
    void solve();
    void daily();
    // The sequencer tools write the 16 step slots directly and repaint the sequencer row.
    void randomizeSteps();
    void showPatternMenu();
    void loadPattern (int menuId);
    void stepChosen (int step, int menuId);

    // The once-a-second work of the tick: the "mode" usage event, the statistics upload, the
    // start-up notices.
    void slowTick();
    static constexpr int ticksPerSecond = 60;

    // The logical content with every child.
    class Content : public juce::Component
    {
    public:
        explicit Content (TorvelinEditor& e) : editor (e)
        {
            setOpaque (true);
            torvelin::setMenuParent (*this); // pop-up menus open inside the editor's window
        }
        void paint (juce::Graphics& g) override { editor.paintContent (g); }

    private:
        TorvelinEditor& editor;
    };

    // A/B DRY: a tap of at most 350 ms latches the dry signal, a longer hold sounds dry only while
    // held; a press while it is on switches it off.
    class HoldAB : public juce::MouseListener
    {
    public:
        void mouseDown (const juce::MouseEvent&) override { press(); }
        void mouseUp (const juce::MouseEvent&) override { release(); }

        void press();
        void release();

        static constexpr juce::uint32 latchMs = 350;

        juce::Button* button = nullptr;
        bool wasOn = false;
        juce::uint32 pressTime = 0;
        // The millisecond clock; tests set their own.
        std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };
    };

    //==============================================================================
    // Members, in declaration order. Public: the overlays, the tick, the menus and the tests reach
    // them directly.
    bool constructed = false;
    Content content { *this };
    uint32_t seenThemeGeneration = 0;
    juce::TextButton themeButton, sizeButton, videoButton;
    std::unique_ptr<VideoPanel> videoPanel;
    // The loop generator page: nothing in the product sets it (no generator ships), so the
    // sequencer page always shows; an editor that creates one with a generator gets its tick.
    std::unique_ptr<torvelin::GeneratorPanel> generatorPanel;
    juce::TextButton mixButton;
    std::unique_ptr<torvelin::mix::MixPanel> mixPanel;
    bool rackShownOn = false;
    juce::TextButton tourButton;
    torvelin::social::InstagramButton followButton;
    juce::TextButton lettersButton;
    std::unique_ptr<MoveLegend> moveLegend;
    NewsPill newsPill;
    std::unique_ptr<torvelin::TourOverlay> tourOverlay;
    std::unique_ptr<torvelin::HostKeys> hostKeys;
    std::unique_ptr<torvelin::FnTimer> previewTimer;
    std::unique_ptr<torvelin::usage::ConsentBar> consentBar;
    int updateCardState = 0;
    std::unique_ptr<UpdateNotice> updateNotice;
    std::unique_ptr<FreePackNotice> freePackNotice;
    torvelin::news::Item newsItem;
    torvelin::shop::Weekly weekly;
    std::vector<torvelin::packs::Pack> catalogue;
    bool weeklyLoaded = false, catalogueLoaded = false;
    juce::uint32 openTime = 0;
    bool tourPending = false; // a first start whose tour has not been shown yet
    // The clocks of the open time (milliseconds) and of the news rule (seconds since 1970); tests
    // set their own.
    std::function<juce::uint32()> millisecondClock = [] { return juce::Time::getMillisecondCounter(); };
    std::function<juce::int64()> secondsClock = [] { return juce::Time::currentTimeMillis() / 1000; };
    int reportedMode = -1, modeReads = 0, tickCount = 0;
    TorvelinProcessor& processor;
    CubeView cubeView;
    KeyBox keyBox;
    LitMeters litMeters;
    SeqRow seqRow;
    std::unique_ptr<PresetBar> presetBar;
    std::unique_ptr<VocalView> vocalView;
    juce::TextButton beatFxTab, vocalsTab;
    juce::Rectangle<int> tabFrame;
    bool vocalMode = false;
    int lastCubeMode = 0;
    // The parameter the page tabs set; tests name one that does not exist.
    juce::String fxModeParameter { "fxMode" };
    int lastChangeCounter = 0;
    juce::Rectangle<int> mainPanel, meterPanel;
    HoldAB holdAB;
    juce::TextButton undoButton, shuffleButton, solveButton, dailyButton, abButton, runButton, randomizeButton,
        patternButton;
    juce::ComboBox rateBox, modeBox;
    juce::Slider intensitySlider, mixKnob, outKnob, hissKnob;
    juce::Label codeLabel, statusLabel, moveLabel;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    std::unique_ptr<SliderAttachment> intensityAttachment, mixAttachment, outAttachment, hissAttachment;
    std::unique_ptr<ButtonAttachment> dryAttachment, seqRunAttachment;
    std::unique_ptr<ComboBoxAttachment> seqRateAttachment, fxModeAttachment;
    torvelin::PlainLookAndFeel plainLookAndFeel;
    torvelin::VectorLookAndFeel vectorLookAndFeel;
    torvelin::RetroLookAndFeel retroLookAndFeel;
    torvelin::SketchLookAndFeel sketchLookAndFeel;
    torvelin::DawLookAndFeel dawLookAndFeel;
    juce::Image paperImage, goldenBeachImage, throwedImage;
    int shownStep = -2;
    // Everything the content paints behind the children, at device resolution, with its key (the
    // pixel scale, the theme, the page, the layout's rectangles and the captions) and how often it
    // was drawn.
    juce::Image backdropImage;
    uint64_t backdropImageKey = 0;
    int backdropDraws = 0;
    uint64_t backdropKey (float pixelScale) const;
    // The backdrop painted directly (what the cached picture holds), the cube view's own radial
    // backdrop included where it lies behind the view.
    void paintBackdrop (juce::Graphics&);
    bool cubeBackdropBehind() const;
    // The standalone program's sequencer caption says that nothing moves without audio: RUN is on
    // and no audio callback came for 150 ms. Set by the tick.
    bool noAudioShown = false;
    static constexpr juce::uint32 noAudioMs = 150;
    bool audioMissing() const;
    // A page that covers the cube view (the mix rack, the video maker): the view is not repainted
    // under it.
    bool cubeCoveredByPage() const { return mixPanel != nullptr || videoPanel != nullptr; }
    // The tooltips of every control, in the theme's look, after the usual delay.
    static constexpr int tooltipDelayMs = 700;
    juce::TooltipWindow tooltipWindow { this, tooltipDelayMs };
    // The sources of DAILY's local date and RANDOMIZE's draws; tests set their own.
    std::function<juce::Time()> localClock = [] { return juce::Time::getCurrentTime(); };
    std::function<juce::Random()> randomSource = [] { return juce::Random(); };
    // Where the cube buttons' commands go: the processor's command queue (tests listen in).
    std::function<void (const torvelin::CubeCommand&)> sendCommand;

    // The status line: "CHAOS p%   ·   MOVES n", p the distance from solved (0-48) in per cent.
    static juce::String statusText (int distance, int historyLength);
    // Sets the status line's text (no repaint when it stays the same) in the largest themed bold
    // font up to 14 in which it fits the cell on one line: never wrapped, cut or ellipsed.
    void showStatusText (const juce::String& text);
    void fitStatusFont();
    // The status line's font for a text and the width it must fit in.
    static juce::Font statusFontFor (const juce::String& text, float width);
    // The width the status label leaves its text: the cell less the label's border.
    float statusTextWidth() const;

    void timerCallback() override;

    // The header's version box: standard themes from right of the title to the page tabs' frame
    // (never narrower than 10); RETRO and SKETCH within the header area A, ending 4 px before the
    // frame.
    static juce::Rectangle<int> versionBox (int titleX, float titleWidth, int tabFrameLeft);
    static juce::Rectangle<int> retroSketchVersionBox (juce::Rectangle<int> headerArea, float titleWidth, int tabFrameLeft);
    // Where the RETRO and SKETCH tagline goes in the version box: after the version text, and only
    // when it fits whole (else an empty box: it is left out, never cut).
    static juce::Rectangle<int> taglineBox (juce::Rectangle<int> versionBoxOfHeader, float versionTextWidth, float taglineWidth);
    // The captions of the cube page with the boxes they are drawn in: above the sequencer row, the
    // intensity slider and the mix, out and hiss knobs.
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions() const;

private:
    // The buttons', tabs' and chips' actions, set once by the constructor.
    void connectActions();
    // Tick step 7: key detection over the processor's key feed.
    void detectKey();
    // Everything behind the children: background, header, tab frame, panel frames and captions.
    void paintContent (juce::Graphics&);
    void paintBackground (juce::Graphics&);
    void paintStandardHeader (juce::Graphics&, juce::Rectangle<int> headerArea);
    void paintRetroSketchHeader (juce::Graphics&, juce::Rectangle<int> headerArea);
    void paintRetroSketchPanels (juce::Graphics&);
    void paintCaptions (juce::Graphics&);
    // The x position of the page tabs' frame: right of the title and version, whose widths depend
    // on the theme's fonts.
    int tabFrameX() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TorvelinEditor)
};
