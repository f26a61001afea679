// The MIX RACK page at the editor's logical size (1080 x 860): the DUSTY vibe with band 2 selected
// over played noise in six themes, the rack in order 23, and the COMP card in the middle of a drag.
#include "editor/theme/ThemePalette.h"
#include "panels/MixPanel.h"
#include "processor/ParameterSet.h"
#include "tests/screens/ThemeSheets.h"
#include "tests/support/HostHarness.h"
#include "tests/support/TestSignals.h"

#include <iostream>

int shootMixPanel (const juce::File& folder)
{
    int failures = 0;
    auto save = [&] (juce::Component& c, const juce::String& name) {
        const auto file = folder.getChildFile (name);
        if (! writeScreenPng (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), file))
        {
            std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    };

    torvelin::test::HostHarness host;
    host.prepare (48000.0, 512);
    auto& p = *host.processor;
    torvelin::mix::MixPanel page (p, {});
    page.setSize (1080, 860);
    page.applyVibe (0);
    p.setParameterPlain (torvelin::ParamIds::eqAuto, 1.0f);
    auto noise = torvelin::test::noiseBuffer (2, host.blockSize, 5, 0.3f);
    for (int i = 0; i < 24; ++i)
    {
        auto block = noise;
        host.process (block);
        page.timerCallback();
    }
    page.graph.setSelectedBand (1);
    page.timerCallback();

    for (int theme : { torvelin::themeArcade, torvelin::themeVector, torvelin::themeRetro, torvelin::themeSketch,
                       torvelin::themeSlate, torvelin::themeSession })
    {
        torvelin::setTheme (theme);
        save (page, screenFileName ("mix", theme));
    }
    torvelin::setTheme (torvelin::themeArcade);

    p.setParameterPlain (torvelin::ParamIds::rackOrder, 23.0f);
    page.timerCallback();
    save (page, screenFileName ("mix-order23", torvelin::themeArcade));

    // COMP picked up by its title and carried 150 px to the right.
    p.setParameterPlain (torvelin::ParamIds::rackOrder, 0.0f);
    page.timerCallback();
    const auto grip = page.stageCards[1].getPosition().translated (60, 12).toFloat();
    const auto now = juce::Time::getCurrentTime();
    auto at = [&] (juce::Point<float> pos) {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys::leftButtonModifier, 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, &page, &page, now, grip, now, 1, true);
    };
    page.mouseDown (at (grip));
    page.mouseDrag (at (grip.translated (150.0f, 0.0f)));
    save (page, screenFileName ("mix-drag", torvelin::themeArcade));
    page.mouseUp (at (grip.translated (150.0f, 0.0f)));
    return failures;
}
