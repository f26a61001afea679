// The EQ graph alone at the MIX page's size (1032 x 370) in six themes, with a low cut, a selected
// bell, a moving dynamic high shelf and a soloed mid band over played noise; and, in ARCADE, the
// empty graph of a rack without a model.
#include "editor/theme/ThemePalette.h"
#include "panels/EqGraph.h"
#include "tests/screens/ThemeSheets.h"
#include "tests/support/EqGraphFixture.h"

#include <iostream>

int shootEqGraph (const juce::File& folder)
{
    int failures = 0;
    auto save = [&] (const juce::Image& image, const juce::File& file) {
        if (! writeScreenPng (image, file))
        {
            std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    };
    auto snapshot = [] (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); };

    {
        torvelin::test::HostHarness host;
        host.prepare (48000.0, 512);
        torvelin::mix::EqGraph graph (*host.processor);
        torvelin::test::showGraphFixture (host, graph, false);
        graph.hoverBand = 1;
        for (int theme : { torvelin::themeArcade, torvelin::themeVector, torvelin::themeRetro, torvelin::themeSketch,
                           torvelin::themeSlate, torvelin::themeSession })
        {
            torvelin::setTheme (theme);
            save (snapshot (graph), folder.getChildFile (screenFileName ("eqgraph", theme)));
        }
    }
    {
        torvelin::test::HostHarness host;
        host.prepare (48000.0, 512);
        torvelin::mix::EqGraph graph (*host.processor);
        graph.setSize (1032, 370);
        graph.refresh();
        torvelin::setTheme (torvelin::themeArcade);
        save (snapshot (graph), folder.getChildFile (screenFileName ("eqgraph-empty", torvelin::themeArcade)));
    }
    return failures;
}
