// The MIX RACK page at the editor's logical size (1080 x 860): the DUSTY vibe with band 2 selected
// over played noise in six themes, the rack in order 23, the COMP card in the middle of a drag, and
// an EQ match running and done.
#include "editor/theme/ThemePalette.h"
#include "panels/MixPanel.h"
#include "processor/ParameterSet.h"
#include "tests/screens/ThemeSheets.h"
#include "tests/support/HostHarness.h"
#include "tests/support/TestSignals.h"

#include <iostream>

// Drives one processor and one panel page through a fixed chain of stages and saves a picture
// after each, so later pictures inherit the vibe, noise and parameters of earlier ones. The page's
// timer callback is called by hand after played blocks and parameter changes, before the picture
// that depends on them. Failed writes don't stop the run; they are counted and returned.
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
    // 24 blocks of 512 samples are 12288 samples, about a quarter of a second at 48 kHz. Each pass
    // processes a copy, so the source noise stays the same for the next block and for the match
    // below.
    for (int i = 0; i < 24; ++i)
    {
        auto block = noise;
        host.process (block);
        page.timerCallback();
    }
    // Bands count from 0 here, so index 1 is band 2.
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
    // The mouse-down position stays at the grip whatever pos is, so the drag event reports an
    // offset of 150 px from where it began.
    auto at = [&] (juce::Point<float> pos) {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys::leftButtonModifier, 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, &page, &page, now, grip, now, 1, true);
    };
    page.mouseDown (at (grip));
    page.mouseDrag (at (grip.translated (150.0f, 0.0f)));
    // Taken before mouseUp, while the drag is still under way.
    save (page, screenFileName ("mix-drag", torvelin::themeArcade));
    page.mouseUp (at (grip.translated (150.0f, 0.0f)));

    // EQ match: the EQ card's progress line half way, then the fitted bands.
    const auto song = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("torvelin-song", ".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (song), 48000.0, 1, 16, {}, 0));
        // Two seconds of two tones; their peaks add up to at most 0.6, so the 16-bit file does not
        // clip. The enclosing block destroys the writer, which completes the file, before
        // songChosen gets it.
        auto tones = torvelin::test::sineBuffer (1, 96000, 220.0, 48000.0, 0.4f);
        tones.addFrom (0, 0, torvelin::test::sineBuffer (1, 96000, 6000.0, 48000.0, 0.2f), 0, 0, 96000);
        writer->writeFromAudioSampleBuffer (tones, 0, 96000);
    }
    page.songChosen (song);
    torvelin::test::pumpMessagesUntil ([&] { return page.matcher.status() != torvelin::mix::SongReader::reading; }, 20000);
    // One tick plays 8 blocks, 4096 samples or about 85 ms, then updates the page. It stops early
    // once the matcher is inactive, so 40 ticks play at most 3.4 s and the later 200 at most 17 s.
    auto playTicks = [&] (int ticks) {
        for (int t = 0; t < ticks && page.matcher.active; ++t)
        {
            for (int i = 0; i < 8; ++i)
            {
                auto block = noise;
                host.process (block);
            }
            page.timerCallback();
        }
    };
    playTicks (40);
    save (page, screenFileName ("mix-match", torvelin::themeArcade));
    playTicks (200);
    save (page, screenFileName ("mix-matched", torvelin::themeArcade));
    song.deleteFile();
    return failures;
}
