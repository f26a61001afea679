#pragma once

#include "dsp/mix/EqDesign.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class TorvelinProcessor;

namespace torvelin
{
struct SpectrumFifo;
}

namespace torvelin::mix
{

// The frequency-response editor at the top of the MIX RACK page: a log axis from 20 Hz to 20 kHz,
// a switchable dB range, the rack's output spectrum (POST) and the equaliser's input (PRE), one curve
// per band, the combined response, the live movement of dynamic bands and numbered handles that the
// user drags, scrolls, double-clicks and right-clicks. It keeps no settings of its own apart from the
// dB range and the selection: it reads the parameters, the analyser rings and the dynamic gains the
// processor publishes, and changes the sound only through host-notified parameter writes and the
// processor's solo band. Message thread only.
class EqGraph : public juce::Component
{
public:
    static constexpr int numPoints = 220;
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2;
    // Refreshes after the equaliser's input last moved while PRE and the live dynamics still show.
    static constexpr int preShownTicks = 15;

    explicit EqGraph (TorvelinProcessor&);
    ~EqGraph() override;

    std::function<void (int)> onBandSelected;
    std::function<void()> onNeedsModel;
    std::function<void (const juce::String&)> onMessage;

    int selectedBand = -1;

    // Spectra, settings and curves brought up to date, then a repaint. The owner calls it every 33 ms.
    void refresh();

    void paint (juce::Graphics&) override;

    float frequencyToX (float hz) const noexcept;
    float gainToY (float db) const noexcept;
    juce::Point<float> handlePosition (const EqBand&) const noexcept;
    static juce::Colour bandColour (int index);
    static juce::String formatFrequency (float hz);
    int countActiveBands() const noexcept;

    // The level of a spectrum at x (0..1 across the width), tilted up 3 dB per octave about 1 kHz.
    float spectrumLevelAt (const std::array<float, numBins>& spectrum, float x) const noexcept;
    // Running sums of a spectrum's powers (sums[i] = the power of bins below i), and the level at x
    // read from them: what spectrumLevelAt gives, at one subtraction a point.
    static void powerSums (const std::array<float, numBins>& spectrum, std::array<double, numBins + 1>& sums) noexcept;
    float levelFromPowerSums (const std::array<double, numBins + 1>& sums, float x) const noexcept;
    // The rate stored with the rack output ring; a rate that is not above 0 reads as 44,100.
    double displaySampleRate() const noexcept;

    // The n newest samples of a ring in time order.
    static void copyLatest (const SpectrumFifo& ring, float* dest, int n) noexcept;

    //==============================================================================
    // Editing.
    void setSelectedBand (int band);
    void addBand (float hz, float db);
    int bandAt (juce::Point<float>) const noexcept;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // The band menu, built afresh for each opening, and what its result does. The handler holds a
    // safe pointer, so a result that arrives after the graph is gone does nothing.
    juce::PopupMenu buildBandMenu (int band) const;
    std::function<void (int)> bandMenuHandler (int band);
    void applyBandMenuResult (int band, int result);

    // The dB range button's area, in the graph's own coordinates.
    juce::Rectangle<float> rangeButtonArea() const noexcept;

    //==============================================================================
    // What refresh and the painter work from; public so the page's tests can look.
    TorvelinProcessor& processor;

    std::array<float, numBins> postSpectrum;
    std::array<float, numBins> preSpectrum;
    int lastPreCount = 0;
    int preStaleTicks = 1000;
    int dbRange = 18;
    EqSettings settings;
    bool curvesValid = false;
    bool dynamicActive = false;
    std::array<std::array<float, numPoints>, numBands> bandCurves {};
    std::array<std::array<float, numPoints>, numBands> bandDynamicCurves {};
    std::array<float, numPoints> totalCurve {};
    std::array<float, numPoints> dynamicTotalCurve {};
    // Each dynamic band's movement as the painter draws it: 0 while the equaliser stands still.
    std::array<float, numBands> liveDynamicDb {};
    int hoverBand = -1;
    int dragBand = -1;
    juce::Point<float> dragStart;
    float dragStartFreq = 1000.0f;
    float dragStartGain = 0.0f;

    int rebuildCount = 0; // rebuildCurves calls, for the tests

    void rebuildCurves();
    void updateDynamicCurve();
    void analyseSpectrum (const SpectrumFifo& ring, std::array<float, numBins>& spectrum);
    bool preShown() const noexcept { return preStaleTicks < preShownTicks; }
    juce::String readoutText (int band) const;
    // The line in the middle of the graph while there is nothing to edit yet; empty otherwise.
    juce::String hintText() const;

private:
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann };
    std::array<float, 2 * fftSize> fftBuffer {};
    std::array<double, numPoints> pointOmegaScale {}; // 2 pi f(j): divided by the rate, the point's omega

    // Step 3 of refresh: the settings copied, and the curves rebuilt when they changed.
    void takeSettings();
    // One band's response row planned at a gain: digital (zero latency) or analog.
    void bandResponse (const EqBand&, int model, double sr, double gainDb, bool digital, float* row) const noexcept;
    double curveRate() const noexcept;
    int curveModel() const noexcept;
    float scaledGain (const EqBand&) const noexcept;

    void setParameter (const juce::String& id, float value);
    void setBandParameter (int band, const char* suffix, float value);
    void setDragGesture (int band, bool begin);
    void endSolo (int band);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqGraph)
};

} // namespace torvelin::mix
