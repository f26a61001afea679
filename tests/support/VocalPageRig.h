#pragma once

#include "panels/VocalView.h"
#include "processor/TorvelinProcessor.h"
#include "support/PaintRig.h"
#include "support/ScopedDataFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

namespace torvelin::test
{

// A vocal page at the editor's size over a processor of its own, with a clock the test steps.
class VocalPageRig : public ::testing::Test
{
protected:
    ScopedDataFolder data;
    TorvelinProcessor processor;
    std::unique_ptr<VocalView> page;
    double now = 100.0;

    // A page over the processor's chain, after setting the spec when one is given.
    VocalView& build (const juce::String& spec = {})
    {
        if (spec.isNotEmpty())
            processor.setVocalChain (spec);
        page = std::make_unique<VocalView> (processor);
        page->clock = [this] { return now; };
        page->setBounds (0, 0, 1044, 772);
        page->setVisible (true);
        return *page;
    }

    torvelin::vox::VoxTuner& tuner() { return processor.vocalChain.getTuner(); }
    juce::String spec (const char* key) const { return VocalView::getSpecValue (page->specText, key); }
    VocalView::Knob& knob (int i) { return *page->stageKnobs[i]; }
    // A knob moved as a drag moves it: the change reaches the page at once.
    void turn (VocalView::Knob& k, double value) { k.setValue (value, juce::sendNotificationSync); }
};

// LC_NUMERIC switched to a locale with a decimal comma for a scope; `switched` says whether one was
// installed.
struct CommaLocale
{
    CommaLocale()
    {
        const auto* previous = std::setlocale (LC_NUMERIC, nullptr);
        saved = previous != nullptr ? previous : "C";
        // POSIX names first, then the Windows C runtime's name for the same locale.
        switched = std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale (LC_NUMERIC, "fr_FR.UTF-8") != nullptr
                || std::setlocale (LC_NUMERIC, "German_Germany.1252") != nullptr;
    }
    ~CommaLocale() { std::setlocale (LC_NUMERIC, saved.c_str()); }

    std::string saved;
    bool switched = false;
};

} // namespace torvelin::test
