// The cube view of the three themes that draw their own cube (RETRO, SKETCH, THROWED), at rest and
// in the middle of a hand turn, cut out of the editor's content so the page behind shows through.
#include "editor/TorvelinEditor.h"
#include "editor/theme/ThemePalette.h"
#include "processor/TorvelinProcessor.h"
#include "tests/screens/ThemeSheets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    constexpr double tick = 0.016;

    juce::Image shootCube (TorvelinEditor& editor)
    {
        auto& view = editor.cubeView;
        return editor.content.createComponentSnapshot (view.getBoundsInParent(), true, 1.0f);
    }

    // One hand turn sent, taken by the processor and started by the view at the clock's time.
    void startTurn (TorvelinProcessor& processor, CubeView& view, int moveIndex)
    {
        processor.pushCommand (torvelin::CubeCommand::move (torvelin::moveFromIndex (moveIndex)));
        processor.drainCommandsIfIdle();
        view.pumpEvents();
    }
}

int shootThemedCubes (TorvelinProcessor& processor, TorvelinEditor& editor, const juce::File& folder)
{
    auto& view = editor.cubeView;
    double now = 100.0;
    view.clock = [&now] { return now; };
    view.localTime = [] { return juce::Time (2024, 2, 5, 9, 5, 3, 0, true); };
    view.drips.random.setSeed (21);

    int failures = 0;
    auto save = [&] (const juce::String& name) {
        const auto file = folder.getChildFile (name);
        if (! writeScreenPng (shootCube (editor), file))
        {
            std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    };

    const std::pair<int, const char*> themes[] = { { torvelin::themeRetro, "05-retro" },
                                                   { torvelin::themeSketch, "06-sketch" },
                                                   { torvelin::themeThrowed, "08-throwed" } };
    int move = 4; // U, then R, F, ... round the outer faces
    for (const auto& [theme, name] : themes)
    {
        torvelin::setTheme (theme);
        editor.applyTheme();
        view.pumpEvents();
        save (juce::String ("cubeview-") + name + "-rest.png");

        if (theme == torvelin::themeThrowed)
        {
            // A few hand turns back to back with the drips stepping every tick, until a drop falls
            // in the middle of a turn.
            for (int turns = 0; turns < 12; ++turns)
            {
                startTurn (processor, view, move);
                move = (move + 2) % 12;
                for (int i = 0; i < 17; ++i)
                {
                    now += tick;
                    view.pumpEvents();
                    if (turns >= 3 && i == 3 && ! view.drips.drops.empty())
                        break;
                }
                if (turns >= 3 && ! view.drips.drops.empty() && view.turning)
                    break;
            }
        }
        else
        {
            startTurn (processor, view, move);
            move = (move + 2) % 12;
            now += 0.05; // a fifth of the way: the layer stands at about 55 degrees
        }
        save (juce::String ("cubeview-") + name + "-turn.png");

        // Let the turn end before the next theme.
        now += 0.5;
        view.pumpEvents();
    }
    return failures;
}
