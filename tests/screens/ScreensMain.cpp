// Writes the editor's content at its logical size, 1080 x 860, as PNG pictures: the cube page in
// each of the 17 themes, the cube page half-way through a hand turn, the move legend over the cube in
// ARCADE, RETRO and SKETCH, the guided tour on cards 0, 1 and 7 and the consent bar over the page in
// ARCADE and SKETCH, the vocal page in ARCADE, RETRO and SKETCH and the consent bar where the editor
// shows it (820 x 54 over the editor) in each theme; then the sheets of the themed look-and-feels and
// the picture themes' backgrounds; the menus, status line and tour cards of the editor in use
// (InUseShots.cpp); and the pages and panels, each from its own shots file. The pictures are for
// people to look at.
#include "editor/SequencerTools.h"
#include "editor/TorvelinEditor.h"
#include "editor/theme/ThemePalette.h"
#include "online/ConsentBar.h"
#include "online/UsageTracker.h"
#include "presets/factory/FactoryPresets.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/PresetBrowser.h"
#include "tests/screens/ThemeSheets.h"
#include "userfiles/SettingsStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int shootThemedCubes (TorvelinProcessor&, TorvelinEditor&, const juce::File& folder);
int shootOnline (TorvelinEditor&, const juce::File& folder);
int shootEditorInUse (TorvelinProcessor&, TorvelinEditor&, const juce::File& folder);
int shootEqGraph (const juce::File& folder);
int shootMixPanel (const juce::File& folder);
int writeVideoFrames (const juce::File& folder);
int writeVideoPages (TorvelinProcessor&, const juce::File& folder);
int shootVocalControls (const juce::File& folder);
int shootGenerator (TorvelinProcessor&, const juce::File& folder);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : juce::File (TORVELIN_SOURCE_DIR).getChildFile ("docs/screens");
    if (! folder.createDirectory())
    {
        std::cerr << "torvelin_screens: cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }

    // A settings folder of its own, so the user's settings are neither read nor written.
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("torvelin-screens", {}, false);
    data.createDirectory();
    torvelin::setDataFolderBaseForTesting (data);
    torvelin::setSetting ("winScale2", "1.000");

    int failures = 0;
    {
        TorvelinProcessor processor;
        std::unique_ptr<TorvelinEditor> editor (static_cast<TorvelinEditor*> (processor.createEditor()));

        // The whole content, or only the area of one child.
        auto shoot = [&] (const char* page, int theme, const juce::Component* only = nullptr) {
            torvelin::setTheme (theme);
            editor->applyTheme();
            const auto area = only != nullptr ? only->getBounds() : editor->content.getLocalBounds();
            const auto image = editor->content.createComponentSnapshot (area, true, 1.0f);
            const auto file = folder.getChildFile (screenFileName (page, theme));
            if (! writeScreenPng (image, file))
            {
                std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
                ++failures;
            }
        };

        // A played cube, so the meters, chips and steps show something: a few turns (no audio runs,
        // so the editor's tick carries them out itself once 150 ms have passed without a block),
        // a pattern in the sequencer and step 5 playing.
        double now = 100.0;
        editor->cubeView.clock = [&now] { return now; };
        juce::Thread::sleep (200);
        for (const auto& move : { torvelin::CubeMove { 0, 1, 1 }, torvelin::CubeMove { 1, 1, -1 }, torvelin::CubeMove { 2, 1, 1 },
                                  torvelin::CubeMove { 0, -1, -1 }, torvelin::CubeMove { 1, 0, 1 } })
            processor.pushCommand (torvelin::CubeCommand::move (move));
        for (int tick = 0; tick < 12; ++tick)
        {
            editor->timerCallback();
            now += 1.0;
        }
        torvelin::storeSteps (processor, torvelin::patternSteps (1));
        processor.currentStep = 5;
        editor->timerCallback();

        for (int theme = 0; theme < torvelin::numThemes; ++theme)
            shoot ("cube", theme);

        // A hand turn of R, caught at 40 % of its 0.26 s.
        processor.pushCommand (torvelin::CubeCommand::move ({ 0, 1, -1 }));
        editor->timerCallback();
        now += 0.4 * editor->cubeView.turnDuration;
        shoot ("turn", torvelin::themeArcade);
        shoot ("turn", torvelin::themeVector);
        now += 1.0;
        editor->timerCallback();

        failures += shootThemedCubes (processor, *editor, folder);
        failures += shootEditorInUse (processor, *editor, folder);

        // The move legend over the cube after two more twists, the last one R′.
        processor.pushCommand (torvelin::CubeCommand::move ({ 1, 1, -1 }));
        processor.pushCommand (torvelin::CubeCommand::move ({ 0, 1, 1 }));
        for (int tick = 0; tick < 4; ++tick)
        {
            editor->timerCallback();
            now += 1.0;
        }
        editor->toggleMoveLegend();
        for (int theme : { torvelin::themeArcade, torvelin::themeRetro, torvelin::themeSketch })
            shoot ("legend", theme);
        editor->toggleMoveLegend();

        // The guided tour on its welcome card, the cube card and the levels card.
        editor->startTour (true);
        for (int card : { 0, 1, 7 })
        {
            editor->tourOverlay->goToStep (card);
            const auto page = "tour" + juce::String (card);
            for (int theme : { torvelin::themeArcade, torvelin::themeSketch })
                shoot (page.toRawUTF8(), theme);
        }
        editor->startTour (false);

        // The consent bar at the bottom, as a first start shows it after the tour.
        editor->showConsentBarIfDue();
        for (int theme : { torvelin::themeArcade, torvelin::themeSketch })
            shoot ("consent", theme);
        editor->consentBar.reset();

        editor->selectFxMode (7);
        for (int theme : { torvelin::themeArcade, torvelin::themeRetro, torvelin::themeSketch })
            shoot ("vocal", theme);
        editor->selectFxMode (0);

        // Close-ups of the preset bar (liked before the store was opened, not liked after) and
        // the key box hearing C minor, transposed to E minor.
        {
            const auto& factory = torvelin::getFactoryPresets();
            processor.loadPreset (factory.front());
            torvelin::notePresetLoaded (factory.front());
            processor.keyFeed.detectedKey.store (12);
            processor.setParameterPlain (torvelin::ParamIds::transpose, 4.0f);
            editor->timerCallback();
            torvelin::toggleLike (factory.front().name);
            auto shootState = [&] (const char* page, int theme, const juce::Component* only, const char* state) {
                torvelin::setTheme (theme);
                editor->applyTheme();
                const auto image = editor->content.createComponentSnapshot (only->getBounds().expanded (6), true, 1.0f);
                const auto file = folder.getChildFile (screenFileName (page, theme).replace (".png", juce::String ("-") + state + ".png"));
                if (! writeScreenPng (image, file))
                    ++failures;
            };
            for (int theme : { 0, 4, 5, 6, 9, 10 })
            {
                torvelin::setSetting ("packs_seen", "0");
                editor->presetBar->refreshName();
                shootState ("presetbar", theme, editor->presetBar.get(), "liked-new-packs");
                torvelin::toggleLike (factory.front().name);
                torvelin::setSetting ("packs_seen", "1");
                editor->presetBar->refreshName();
                shootState ("presetbar", theme, editor->presetBar.get(), "not-liked-packs-seen");
                torvelin::toggleLike (factory.front().name);
                shootState ("keybox", theme, &editor->keyBox, "c-min-to-e-min");
            }
            processor.setParameterPlain (torvelin::ParamIds::transpose, 0.0f);
            processor.keyFeed.detectedKey.store (-1);
            editor->timerCallback();
            shootState ("keybox", torvelin::themeArcade, &editor->keyBox, "listening");
        }

        // The preset browser over the content: BEST OF with FOR YOU in six themes, then BY SOUND, a
        // search, MORE LIKE THIS and an empty LIKED tab in ARCADE.
        {
            const auto& factory = torvelin::getFactoryPresets();
            torvelin::ForYouHistory history;
            for (int i : { 0, 40, 700, 1500 })
                history.kept.add (factory[(size_t) i].name);
            torvelin::writeForYou (history);
            torvelin::setSetting ("preset_tab", "0");
            auto& bar = *editor->presetBar;
            bar.openBrowser();
            for (int theme : { 0, 4, 5, 6, 9, 10 })
            {
                torvelin::setTheme (theme);
                bar.browser->relayout();
                shoot ("browser", theme);
            }
            torvelin::setTheme (torvelin::themeArcade);
            bar.browser->selectTab (1);
            shoot ("browser-by-sound", torvelin::themeArcade);
            bar.browser->searchBox.setText ("vinyl", false);
            bar.browser->searchChanged();
            shoot ("browser-search", torvelin::themeArcade);
            bar.browser->showMoreLikeThis();
            shoot ("browser-more-like-this", torvelin::themeArcade);
            for (const auto& name : torvelin::readLikes())
                torvelin::toggleLike (name);
            bar.browser->selectTab (3);
            shoot ("browser-liked-empty", torvelin::themeArcade);
            bar.browser.reset();
            torvelin::setSetting ("preset_tab", "0");
        }

        editor->consentBar = std::make_unique<torvelin::usage::ConsentBar>();
        editor->content.addAndMakeVisible (*editor->consentBar);
        editor->resized();
        for (int theme = 0; theme < torvelin::numThemes; ++theme)
            shoot ("consent-bar", theme, editor->consentBar.get());
        editor->consentBar.reset();

        failures += writeVideoPages (processor, folder);
        failures += shootOnline (*editor, folder);
        failures += shootGenerator (processor, folder);
    }

    failures += shootVocalControls (folder);
    failures += writeThemeSheets (folder);
    failures += shootEqGraph (folder);
    failures += shootMixPanel (folder);
    failures += writeVideoFrames (folder);

    torvelin::setDataFolderBaseForTesting (juce::File());
    data.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
