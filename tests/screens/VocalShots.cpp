// The vocal page in six themes: a sheet of a stage knob and an output knob at the minimum, the
// middle, the maximum and disabled; a sheet of the EQ, WIDTH and LAYERS pop-outs on the panel
// colour (the call-out box draws its own frame in the editor); and the whole page with no vocal
// presets, then over a small bank (three tabs) with a sung phrase live, paused, and in the note
// editor with edited notes.
#include "editor/theme/ThemePalette.h"
#include "panels/VocalView.h"
#include "processor/TorvelinProcessor.h"
#include "tests/screens/ThemeSheets.h"
#include "userfiles/UserPresetFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
    // Paints one pair of real page knobs four times rather than building copies, so their values,
    // sizes and enabled state change along the way. The bounds are saved first and put back at the
    // end, because the same page is used for the next theme.
    juce::Image knobSheet (VocalView& page)
    {
        const auto& pal = torvelin::currentPalette;
        // Four cells of 170 with a 10 pixel margin on both sides make 700. The height holds the
        // 116 high stage knob, the 46 high output knob and 40 of spacing.
        juce::Image image (juce::Image::ARGB, 4 * 170 + 20, 116 + 46 + 40, true);
        juce::Graphics g (image);
        g.fillAll (pal.background);

        auto& stage = *page.stageKnobs[0];
        auto& output = page.outKnob;
        const auto stageBounds = stage.getBounds();
        const auto outputBounds = output.getBounds();
        const double stageValues[3] = { stage.getMinimum(), -20.0, stage.getMaximum() };
        const double outputValues[3] = { output.getMinimum(), -6.0, output.getMaximum() };

        for (int column = 0; column < 4; ++column)
        {
            const bool disabled = column == 3;
            // The arrays have three entries, so the disabled fourth column reuses index 1, the
            // middle value. Without notification the slider's listeners are not told of these
            // values.
            stage.setValue (stageValues[disabled ? 1 : column], juce::dontSendNotification);
            output.setValue (outputValues[disabled ? 1 : column], juce::dontSendNotification);
            stage.setEnabled (! disabled);
            output.setEnabled (! disabled);
            stage.setSize (59, 116);
            output.setSize (150, 46);

            const int x = 10 + column * 170;
            {
                juce::Graphics::ScopedSaveState save (g);
                // The 59 wide stage knob is centred over the 150 wide output knob: (150 - 59) / 2
                // is 45 in whole pixels. setOrigin adds to the current origin, so each knob needs
                // its own saved state.
                g.setOrigin (x + 45, 10);
                stage.paintEntireComponent (g, true);
            }
            {
                juce::Graphics::ScopedSaveState save (g);
                g.setOrigin (x, 10 + 116 + 20);
                output.paintEntireComponent (g, true);
            }
        }
        stage.setEnabled (true);
        output.setEnabled (true);
        stage.setBounds (stageBounds);
        output.setBounds (outputBounds);
        page.refreshKnobs();
        return image;
    }

    // Opens the three pop-outs from the page's own buttons and paints their contents side by side,
    // 430 pixels apart. The parent must be the component that holds the call-out boxes, since they
    // are looked up among its children to be closed.
    juce::Image popoutSheet (VocalView& page, juce::Component& parent)
    {
        const auto& pal = torvelin::currentPalette;
        juce::Image image (juce::Image::ARGB, 3 * 430, 250, true);
        juce::Graphics g (image);
        g.fillAll (pal.background);
        for (int kind = 0; kind < 3; ++kind)
        {
            auto* panel = page.popout (kind, page.shapeButtons[kind]);
            // A kind that gives no panel leaves its cell blank, and the others keep their places.
            if (panel == nullptr)
                continue;
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (10 + kind * 430, 10);
            g.setColour (pal.panel);
            g.fillRoundedRectangle (panel->getLocalBounds().toFloat().expanded (4.0f), 6.0f);
            panel->paintEntireComponent (g, true);
        }
        // The boxes are closed only after the last panel has been painted. Counting down keeps the
        // remaining indexes valid should a child leave the parent during the loop.
        for (int i = parent.getNumChildComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (parent.getChildComponent (i)))
                box->exitModalState (0);
        // Leaving the modal state is finished through the message queue, which nothing else runs
        // here. These 50 ms let it complete before the next theme opens its own pop-outs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return image;
    }
}

namespace
{
    // A sung phrase in both display histories: four notes with a little drift, the tuned line on
    // the notes, short gaps between them.
    void singPhrase (TorvelinProcessor& processor)
    {
        auto& tuner = processor.vocalChain.getTuner();
        const float notes[4] = { 62.0f, 64.0f, 66.0f, 64.0f };
        for (int i = 0; i < 1024; ++i)
        {
            // A note takes 160 entries, the last 19 of them a gap, and everything before entry 384
            // is silent. Entry 384 falls in n = 2, so the visible line starts partway through a
            // 66, then goes 64, 62, 64 and ends in another 66.
            const int n = i / 160;
            const bool gap = i % 160 > 140 || i < 384;
            const float target = notes[n % 4];
            // The sung line swings from 0.55 below the target to 0.15 above it, while the tuned
            // line stays within 0.05, so the two can be told apart. Gaps hold -1 in both
            // histories.
            const float sung = target + 0.35f * std::sin ((float) i * 0.11f) - 0.2f;
            tuner.displayPitch[(size_t) i] = gap ? -1.0f : sung;
            tuner.displayOutput[(size_t) i] = gap ? -1.0f : target + 0.05f * std::sin ((float) i * 0.11f);
        }
        tuner.displayCount = 1024;
    }

    // A frozen take: the pitch track and its notes, two of them edited.
    void freezeTake (TorvelinProcessor& processor)
    {
        auto& tuner = processor.vocalChain.getTuner();
        const float notes[6] = { 62.0f, 64.0f, 66.0f, 64.0f, 62.0f, 59.0f };
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 60; ++k)
            {
                // Each note has 60 points 12.5 ms apart, covering 0.7375 s, and the next starts on
                // the following whole second. That leaves about 0.26 s without points between
                // notes; the whole take runs from 1.0 to 6.7375.
                const double t = 1.0 + i * 1.0 + k * 0.0125;
                tuner.recordTrackPoint (t, notes[i] + 0.3f * std::sin ((float) k * 0.3f), notes[i]);
            }
        processor.hostBeatPosition = 8.0;
        // Detection works on the track, so the points have to be recorded before this call.
        processor.detectVocalNotes();
        auto list = processor.getVocalNotes();
        if (list.size() > 2)
        {
            // The list is a local copy, so the edits reach the processor only through
            // setVocalNotes below. The size check covers the highest index used, 2.
            list[1].edit = 2.0f;
            list[2].edit = -0.35f;
        }
        processor.setVocalNotes (list);
    }

    // The page over the theme's background, as the editor shows it.
    juce::Image onBackground (VocalView& page)
    {
        juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (torvelin::currentPalette.background);
        page.paintEntireComponent (g, true);
        return image;
    }

    // Writes one preset file per entry, named after the preset, into the user presets folder.
    // Nothing here removes them again, so pictures that need an empty bank have to be taken
    // earlier.
    void writeBank()
    {
        struct Entry { const char* name; const char* category; const char* vox; };
        const Entry bank[] = {
            { "Glass Lead", "VOX POP MAINS", "key=2;scale=0;c1=-22:4:8:120:3;pp=0.5:0.35:0.22:0.6;plate=2.4:0.28:300:7000" },
            { "Sugar Ad", "VOX POP ADLIBS", "c1=-18:3:10:120:3;tape=240:0.4:0.3;room=0.5:0.2" },
            { "Night Lead", "VOX RNB MAINS", "c1=-24:5:6:90:4;pp=0.75:0.45:0.3:0.5;plate=3.2:0.35:300:3000" },
            { "Drill Lead", "VOX DRILL LEADS", "c1=-20:6:4:80:4;drive=3.4;gritmix=0.5;slaps=120:0.3:0,0:0.2:1;e16=0.3:0.2" },
        };
        for (const auto& e : bank)
        {
            torvelin::PresetData record;
            record.name = e.name;
            record.fxMode = 7;
            record.vox = e.vox;
            torvelin::writePresetFile (record, e.category, false, torvelin::userPresetsFolder().getChildFile (juce::String (e.name) + ".torvelin"));
        }
    }
}

// Returns the number of pictures that could not be written; a failed one does not stop the rest.
// The steps build on each other: the live, paused and edit pictures share one processor and page,
// each starting from the state the last one left.
int shootVocalPage (const juce::File& folder)
{
    int failures = 0;
    auto write = [&] (const juce::Image& image, const char* name, int theme) {
        const auto file = folder.getChildFile (screenFileName (name, theme));
        if (! writeScreenPng (image, file))
        {
            std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    };
    const int themes[] = { torvelin::themeArcade, torvelin::themeVector, torvelin::themeRetro, torvelin::themeSketch,
                           torvelin::themeSlate, torvelin::themeSession };

    // Without a bank: the hint in the Sound row.
    {
        // This processor and page end with the block, before the bank is written. The pictures
        // show the hint only if the presets folder holds no vocal presets at this point.
        TorvelinProcessor processor;
        VocalView page (processor);
        page.setBounds (0, 0, 1044, 772);
        page.setVisible (true);
        for (int theme : themes)
        {
            torvelin::setTheme (theme);
            // The colours are taken from the current palette, so this has to follow setTheme.
            page.applyThemeColours();
            write (onBackground (page), "vocal-page-empty", theme);
        }
    }

    writeBank();
    TorvelinProcessor processor;
    VocalView page (processor);
    page.setBounds (0, 0, 1044, 772);
    page.setVisible (true);
    double now = 50.0;
    // The page reads its time from this variable, so time moves only when it is changed here: it
    // stays at 50.0 through all the ticks below and is 50.1 when the live pictures are painted.
    page.clock = [&now] { return now; };
    page.applyVocalPreset (0); // "Drill Lead" sorts first
    // Looked up by name, so the preset shown does not depend on how the bank is sorted.
    for (int i = 0; i < (int) page.presets.size(); ++i)
        if (page.presets[(size_t) i].name == "Glass Lead")
            page.applyVocalPreset (i);
    for (int i = 0; i < 48; ++i)
    {
        // Moves between -4 and -9: -4 at i = 0 and about -8.99 at i = 5. The timer callback is
        // called by hand, one tick per value, as no message loop runs here.
        processor.vocalChain.gainReduction = -4.0f - 5.0f * std::abs (std::sin ((float) i * 0.3f));
        page.timerCallback();
    }
    singPhrase (processor);
    page.timerCallback();
    now += 0.1;

    // Repaints the same state in each theme. There is no tick between the themes, so the six
    // pictures show the same moment.
    auto shoot = [&] (const char* name) {
        for (int theme : themes)
        {
            torvelin::setTheme (theme);
            page.applyThemeColours();
            write (onBackground (page), name, theme);
        }
    };
    shoot ("vocal-page-live");

    // The page needs one tick with the host playing and one with it stopped to see the change from
    // playing to paused.
    processor.hostPlaying = true;
    page.timerCallback();
    processor.hostPlaying = false;
    page.timerCallback();
    shoot ("vocal-page-paused");

    freezeTake (processor);
    processor.notesFrozen = true;
    // Set after the take is in place and with no tick before the pictures, so this is the view
    // that gets painted. The take's notes lie between 59 and 66, which puts 63 near the middle.
    page.viewStart = 0.0;
    page.viewCentre = 63.0f;
    shoot ("vocal-page-edit");
    processor.notesFrozen = false;

    // The theme is shared by the whole program, so it is set back for whatever is drawn next.
    torvelin::setTheme (torvelin::themeArcade);
    return failures;
}

// Takes the knob and pop-out sheets, then the whole page, and returns the failures of both. Here
// the page sits inside a parent, which popoutSheet needs to find the call-out boxes. The parent is
// declared first so that it outlives the page.
int shootVocalControls (const juce::File& folder)
{
    int failures = 0;
    TorvelinProcessor processor;
    juce::Component parent;
    parent.setBounds (0, 0, 1080, 860);
    VocalView page (processor);
    page.setBounds (18, 70, 1044, 772);
    parent.addAndMakeVisible (page);

    auto write = [&] (const juce::Image& image, const char* name, int theme) {
        const auto file = folder.getChildFile (screenFileName (name, theme));
        if (! writeScreenPng (image, file))
        {
            std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    };

    for (int theme : { torvelin::themeArcade, torvelin::themeVector, torvelin::themeRetro, torvelin::themeSketch,
                       torvelin::themeSlate, torvelin::themeSession })
    {
        torvelin::setTheme (theme);
        page.applyThemeColours();
        write (knobSheet (page), "vocal-knobs", theme);
        write (popoutSheet (page, parent), "vocal-popouts", theme);
    }
    torvelin::setTheme (torvelin::themeArcade);
    return failures + shootVocalPage (folder);
}
