// Writes the editor's content at its logical size, 1080 x 860, as PNG pictures: the cube page in
// each of the 17 themes, the cube page half-way through a hand turn, the move legend over the cube in
// ARCADE, RETRO and SKETCH, the guided tour on cards 0, 1 and 7 and the consent bar in ARCADE and
// SKETCH, and the vocal page in ARCADE. The pictures are for people to look at.
#include "editor/TorvelinEditor.h"
#include "editor/theme/ThemePalette.h"
#include "online/UsageTracker.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/SettingsStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    juce::String fileNameFor (const char* page, int theme)
    {
        return juce::String (page) + "-" + juce::String (theme).paddedLeft ('0', 2) + "-"
               + juce::String (torvelin::themeTable[(size_t) theme].name).toLowerCase().replaceCharacter (' ', '-')
               + ".png";
    }
}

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

        auto shoot = [&] (const char* page, int theme) {
            torvelin::setTheme (theme);
            editor->applyTheme();
            const auto image = editor->content.createComponentSnapshot (editor->content.getLocalBounds(), true, 1.0f);
            const auto file = folder.getChildFile (fileNameFor (page, theme));
            if (! writePng (image, file))
            {
                std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
                ++failures;
            }
        };

        for (int theme = 0; theme < torvelin::numThemes; ++theme)
            shoot ("cube", theme);

        // A hand turn of R, caught at 40 % of its 0.26 s: no audio runs, so the editor's tick
        // carries the move out itself.
        double now = 100.0;
        editor->cubeView.clock = [&now] { return now; };
        processor.pushCommand (torvelin::CubeCommand::move ({ 0, 1, -1 }));
        editor->timerCallback();
        now += 0.4 * editor->cubeView.turnDuration;
        shoot ("turn", torvelin::themeArcade);
        shoot ("turn", torvelin::themeVector);
        now += 1.0;
        editor->timerCallback();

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
        shoot ("vocal", torvelin::themeArcade);
    }

    torvelin::setDataFolderBaseForTesting (juce::File());
    data.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
