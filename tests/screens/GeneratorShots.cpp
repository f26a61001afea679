// The loop generator page with the scripted generator of the tests: a loop selected and playing at
// 40 %, in ARCADE. No user reaches this page, so the picture is the only way to look at it.
#include "editor/theme/ThemePalette.h"
#include "tests/screens/ThemeSheets.h"
#include "tests/support/ScriptedGenerator.h"
#include "video/generator/GeneratorPanel.h"

#include <iostream>

int shootGenerator (TorvelinProcessor& processor, const juce::File& folder)
{
    torvelin::setTheme (torvelin::themeArcade);

    auto generator = std::make_unique<torvelin::test::ScriptedGenerator>();
    auto* scripted = generator.get();
    torvelin::GeneratorPanel page (processor, std::move (generator));
    page.setSize (1080, 300);
    scripted->becomeReady();
    page.selectMood (2);
    page.generateOne();
    scripted->answerLoop (scripted->lastId());
    page.queueGenerateRequest (3, 77);
    scripted->answerLoop (scripted->lastId(), "dreamy", 77, 92.0);

    processor.loopPlayer.progress.store (0.4f);
    page.tick();

    const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
    juce::Image opaque (juce::Image::RGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (opaque);
        g.fillAll (torvelin::currentPalette.background);
        g.drawImageAt (image, 0, 0);
    }
    const auto file = folder.getChildFile ("generator-00-arcade.png");
    if (! writeScreenPng (opaque, file))
    {
        std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    processor.loopPlayer.progress.store (-1.0f);
    return 0;
}
