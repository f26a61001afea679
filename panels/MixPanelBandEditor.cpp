// The mix panel's band editor: the knobs of the band the graph selects.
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

namespace
{
    juce::String signedOneDecimal (double v)
    {
        // A negative number brings its own sign, so a plus is added for zero and above: 3 becomes
        // "+3.0" and -2.5 stays "-2.5".
        return (v >= 0.0 ? "+" : "") + juce::String (v, 1);
    }

    void setEnabledAndDimmed (juce::Component& c, bool enabled)
    {
        c.setEnabled (enabled);
        c.setAlpha (enabled ? 1.0f : 0.35f);
    }
}

//==============================================================================
// Band editor.
void MixPanel::showBand (int band)
{
    // The old attachments go before anything else. One left in place would keep the previous band
    // tied to the same slider, and loading the new band's values would write them into the old
    // one. With band -1 the method stops here and hides the row.
    for (auto& a : bandSliderAttachments)
        a.reset();
    for (auto& a : bandBoxAttachments)
        a.reset();

    for (juce::Component* c : { (juce::Component*) &bandTypeBox, (juce::Component*) &bandFreqSlider, (juce::Component*) &bandGainSlider,
                                (juce::Component*) &bandQSlider, (juce::Component*) &bandSlopeBox, (juce::Component*) &bandStereoBox,
                                (juce::Component*) &soloButton, (juce::Component*) &removeBandButton, (juce::Component*) &dynButton,
                                (juce::Component*) &bandThresholdSlider, (juce::Component*) &bandRangeSlider })
        c->setVisible (band >= 0);
    // Set before refreshBandEditor, which reads the band from this field and returns at once when
    // it is -1.
    selectedBand = band;

    if (band >= 0)
    {
        auto& params = processor.parameters;
        auto attachBox = [&] (int slot, juce::ComboBox& box, const char* suffix) {
            if (auto* p = params.getParameter (bandId (band, suffix)))
                bandBoxAttachments[(size_t) slot] = std::make_unique<juce::ComboBoxParameterAttachment> (*p, box);
        };
        auto attachBar = [&] (int slot, juce::Slider& bar, const char* suffix) {
            if (auto* p = params.getParameter (bandId (band, suffix)))
                bandSliderAttachments[(size_t) slot] = std::make_unique<juce::SliderParameterAttachment> (*p, bar);
        };
        attachBox (0, bandTypeBox, "Type");
        attachBar (0, bandFreqSlider, "Hz");
        attachBar (1, bandGainSlider, "Gain");
        attachBar (2, bandQSlider, "Q");
        attachBox (1, bandSlopeBox, "Slope");
        attachBox (2, bandStereoBox, "St");
        attachBar (3, bandThresholdSlider, "Thr");
        attachBar (4, bandRangeSlider, "Range");

        // The text functions come after the attachments, because an attachment installs its own
        // when it is made and would overwrite these. updateText below then redraws the value
        // already loaded in the new format.
        bandFreqSlider.textFromValueFunction = [] (double v) { return EqGraph::formatFrequency ((float) v); };
        bandGainSlider.textFromValueFunction = [] (double v) { return signedOneDecimal (v) + " dB"; };
        bandQSlider.textFromValueFunction = [] (double v) { return "Q " + juce::String (v, 2); };
        bandThresholdSlider.textFromValueFunction = [] (double v) { return "THR " + juce::String (v, 0); };
        bandRangeSlider.textFromValueFunction = [] (double v) { return "RNG " + signedOneDecimal (v); };
        const auto track = EqGraph::bandColour (band).withAlpha ((juce::uint8) 115);
        for (auto* bar : { &bandFreqSlider, &bandGainSlider, &bandQSlider, &bandThresholdSlider, &bandRangeSlider })
        {
            bar->updateText();
            bar->setColour (juce::Slider::trackColourId, track);
        }
        // Solo lives in the processor, not in a band parameter, so the button is lit by comparing
        // band numbers; the timer repeats this comparison later.
        soloButton.setToggleState (processor.soloBand.load() == band, juce::dontSendNotification);
    }

    refreshBandEditor();
    repaint();
}

void MixPanel::refreshBandEditor()
{
    if (selectedBand < 0)
        return;
    // The type decides which controls have an effect: slope belongs to the two cuts, and Q to
    // everything but the flat tilt. Threshold and range need a type that can be dynamic and the
    // band's Dyn switched on, so with Dyn at 0 the DYN button is usable while both bars are
    // dimmed. Dimming leaves the parameter values alone, and they return with a fitting type.
    const int t = juce::roundToInt (rawValue (bandId (selectedBand, "Type")));
    const bool dynamicType = isDynamicType (t);
    const bool gainType = isGainType (t);
    const bool cutType = t == (int) BandType::lowCut || t == (int) BandType::highCut;
    const bool dynOn = juce::roundToInt (rawValue (bandId (selectedBand, "Dyn"))) > 0;
    const bool dynActive = dynamicType && dynOn;

    setEnabledAndDimmed (bandGainSlider, gainType);
    setEnabledAndDimmed (bandSlopeBox, cutType);
    setEnabledAndDimmed (bandQSlider, t != (int) BandType::flatTilt);
    setEnabledAndDimmed (dynButton, dynamicType);
    setEnabledAndDimmed (bandThresholdSlider, dynActive);
    setEnabledAndDimmed (bandRangeSlider, dynActive);
    dynButton.setToggleState (dynOn, juce::dontSendNotification);
    // The timer calls this method again when the band's type or Dyn no longer matches these two
    // values.
    shownBandType = t;
    shownBandDyn = dynOn;
}

void MixPanel::toggleDynamic()
{
    if (selectedBand < 0)
        return;
    const auto id = bandId (selectedBand, "Dyn");
    if (auto* p = processor.parameters.getParameter (id))
    {
        const bool on = juce::roundToInt (rawValue (id)) > 0;
        // The begin and end calls mark the write as one user gesture, which is how a host knows to
        // record it as automation. The attachments do this for the other controls of the row, but
        // the DYN button has none.
        p->beginChangeGesture();
        setParameterValue (id, on ? 0.0f : 1.0f);
        p->endChangeGesture();
    }
    // The button does not toggle on a click, so its light and the two dynamic bars change here,
    // from the parameter.
    refreshBandEditor();
}

} // namespace torvelin::mix
