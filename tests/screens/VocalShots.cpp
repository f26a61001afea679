// The vocal page's knobs and pop-outs in six themes: a sheet of a stage knob and an output knob at
// the minimum, the middle, the maximum and disabled, and a sheet of the EQ, WIDTH and LAYERS
// pop-outs on the panel colour (the call-out box draws its own frame in the editor).
#include "editor/theme/ThemePalette.h"
#include "panels/VocalView.h"
#include "processor/TorvelinProcessor.h"
#include "tests/screens/ThemeSheets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    juce::Image knobSheet (VocalView& page)
    {
        const auto& pal = torvelin::currentPalette;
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
            stage.setValue (stageValues[disabled ? 1 : column], juce::dontSendNotification);
            output.setValue (outputValues[disabled ? 1 : column], juce::dontSendNotification);
            stage.setEnabled (! disabled);
            output.setEnabled (! disabled);
            stage.setSize (59, 116);
            output.setSize (150, 46);

            const int x = 10 + column * 170;
            {
                juce::Graphics::ScopedSaveState save (g);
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

    juce::Image popoutSheet (VocalView& page, juce::Component& parent)
    {
        const auto& pal = torvelin::currentPalette;
        juce::Image image (juce::Image::ARGB, 3 * 430, 250, true);
        juce::Graphics g (image);
        g.fillAll (pal.background);
        for (int kind = 0; kind < 3; ++kind)
        {
            auto* panel = page.popout (kind, page.shapeButtons[kind]);
            if (panel == nullptr)
                continue;
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (10 + kind * 430, 10);
            g.setColour (pal.panel);
            g.fillRoundedRectangle (panel->getLocalBounds().toFloat().expanded (4.0f), 6.0f);
            panel->paintEntireComponent (g, true);
        }
        for (int i = parent.getNumChildComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (parent.getChildComponent (i)))
                box->exitModalState (0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return image;
    }
}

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
    return failures;
}
