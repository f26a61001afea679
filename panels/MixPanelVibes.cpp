// The mix panel's vibes, the rack randomiser and KEEP.
#include "panels/MixPanel.h"
#include "panels/MixPanelParts.h"

#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/MixRack.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "processor/ParameterSet.h"
#include "platform/UserFolders.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/UserPresetFile.h"

#include <cmath>

namespace torvelin::mix
{

using namespace mixpanel;

//==============================================================================
// Vibes, randomiser and KEEP.
void MixPanel::applyVibe (int i)
{
    // An index outside the table is ignored and leaves the rack and the status untouched.
    if (i < 0 || i >= numVibes)
        return;
    // Ends any solo before the new rack arrives, so a band number from the old rack does not stay
    // soloed in the new one.
    processor.soloBand.exchange (-1);
    processor.setRackState (vibes[i].rack);
    statusText = juce::String (vibes[i].name) + ": " + vibes[i].description;
    // The selection belonged to the old bands, so it is dropped and the band row goes back to its
    // hint.
    graph.setSelectedBand (-1);
    repaint();
}

// Each draw that always happens has its own statement, which fixes the order in which numbers
// leave the generator. Moving or adding a draw changes all the values after it for the same
// generator state.
juce::String MixPanel::randomRackText()
{
    auto r = [this] { return random.nextFloat(); };
    auto rounded = [] (float v) { return juce::String (juce::roundToInt (v)); };
    auto oneDecimal = [] (float v) { return juce::String (v, 1); };

    // 1 to 4, so a random rack does not come with the EQ model off; c below works the same way.
    const int eq = random.nextInt (4) + 1;
    const float r2 = r();
    // Squaring favours low values within 20 to 120: a draw of 0.5 gives 45 and not 70.
    const float f1 = 20.0f + 100.0f * r2 * r2;
    const int s1 = random.nextInt (4);
    const float f2 = 60.0f + 100.0f * r();
    const float g2 = 10.0f * r() - 4.0f;
    // Spreads evenly in octaves from 300 to 4800: a draw of 0.5 gives 300 * 4 = 1200.
    const float f3 = 300.0f * std::pow (16.0f, r());
    const float g3 = 10.0f * r() - 5.0f;
    const float q3 = 1.4f * r() + 0.6f;
    const float f4 = 6000.0f + 8000.0f * r();
    const float g4 = 11.0f * r() - 6.0f;

    juce::String text;
    text << "on=1;eq=" << eq << ";au=0;eo=0"
         << ";b1=1,3," << rounded (f1) << ",0,1," << s1 << ",0"
         << ";b2=1,1," << rounded (f2) << "," << oneDecimal (g2) << ",1,1,0"
         << ";b3=1,0," << rounded (f3) << "," << oneDecimal (g3) << "," << juce::String (q3, 2) << ",1,0"
         << ";b4=1,2," << rounded (f4) << "," << oneDecimal (g4) << ",1,1,0";
    // One rack in three gets a fifth band.
    if (random.nextInt (3) == 0)
    {
        const float f5 = 2000.0f + 6000.0f * r();
        const float g5 = 7.0f * r() - 3.0f;
        text << ";b5=1,0," << rounded (f5) << "," << oneDecimal (g5) << ",1.5,1,4";
    }
    const int c = random.nextInt (4) + 1;
    const float ca = 20.0f + 50.0f * r();
    const float cs = 15.0f + 70.0f * r();
    const float cm = 60.0f + 40.0f * r();
    // Half the time 0, otherwise 10 to 75.
    const int tp = random.nextBool() ? juce::roundToInt (10.0f + 65.0f * r()) : 0;
    const int dr = random.nextBool() ? juce::roundToInt (10.0f + 55.0f * r()) : 0;
    // Two racks in three keep order 0. The others draw from 24 values, as many as four stages have
    // arrangements, and may still land on 0.
    const int order = random.nextInt (3) == 0 ? random.nextInt (24) : 0;
    text << ";c=" << c << ";ca=" << rounded (ca) << ";cs=" << rounded (cs) << ";cm=" << rounded (cm) << ";tp=" << tp << ";dr=" << dr
         << ";or=" << order;
    return text;
}

void MixPanel::randomiseRack()
{
    const auto text = randomRackText();
    processor.soloBand.exchange (-1);
    processor.setRackState (text);
    graph.setSelectedBand (-1);
    statusText = "DUZOVIROZ: new rack. Like it? Hit KEEP";
    // Restarts the cube's spin from the beginning, even if one is still running.
    cubeSpin = 0.0f;
    repaint();
}

void MixPanel::saveMix()
{
    // The name goes down to the second, so two saves within one second get the same name.
    const auto name = "MIX " + clock().formatted ("%m%d %H%M%S");
    auto preset = processor.capturePreset (name);
    // A mix kept from this page always carries the rack, also one that is switched off.
    if (preset.rack.isEmpty())
        preset.rack = processor.getRackState();
    statusText = saveUserPreset (preset) ? "Saved to MY PRESETS as " + name
                                         : juce::String ("Couldn't save the preset (is the Music folder writable?)");
    repaint();
}

} // namespace torvelin::mix
