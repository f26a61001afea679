/*
 * Keeps a spec text and its parsed params in step with the processor and with the knobs. A knob
 * move goes through knobChanged() and setSpecValue() to setSpec(), which reparses, marks the text
 * dirty and refreshes the knobs; the next timer tick while the page is visible hands it over. When
 * nothing is dirty, the same tick adopts a text that changed in the processor, without marking it
 * dirty. The timer also collects the gain reduction and pitch histories, freezes the live view
 * when playback stops, and ends key detection, whose result is written back as an ordinary spec
 * edit.
 */
#include "panels/VocalView.h"

#include "dsp/KeyFeed.h"
#include "dsp/KeyNames.h"
#include "editor/theme/ThemePalette.h"
#include "processor/TorvelinProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>

using torvelin::vox::VoxParams;

namespace
{
    constexpr int tickMs = 33;
    // Stage of each knob in binding order: 4, 3, 4 and 4 knobs. It must agree with firstKnob in
    // resized(), and a further stage knob needs an entry here because applyThemeColours() indexes
    // by knob.
    constexpr int stageOf[15] = { 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3 };
    // Palette slots of the four stages' knobs: the main accent, effect 1, effect 8, effect 9.
    juce::Colour stageColour (int stage)
    {
        const auto& pal = torvelin::currentPalette;
        switch (stage)
        {
            case 0: return pal.accent;
            case 1: return pal.effect[1];
            case 2: return pal.effect[8];
            default: return pal.effect[9];
        }
    }
}

//==================================================================================================
VocalView::VocalView (TorvelinProcessor& p) : processor (p)
{
    // Built before the knobs because each handler looks up its binding by index; the order and
    // size of the list must not change afterwards.
    knobBindings = makeStageBindings();

    for (size_t i = 0; i < knobBindings.size(); ++i)
    {
        auto* knob = stageKnobs.add (new Knob());
        setUpKnob (*knob, knobBindings[i]);
        knob->onValueChange = [this, i, knob] { knobChanged (knobBindings[i], knob->getValue()); };
        addAndMakeVisible (*knob);
    }

    // Tooltips go by position: 13 is the third reverb knob (11 to 14) and 9 the third delay knob
    // (7 to 10). Reordering the bindings moves them to the wrong knobs.
    stageKnobs[13]->setTooltip ("SHIMMER: an octave-up wash in the reverb");
    stageKnobs[9]->setTooltip ("DUCK: the delay gets out of the way while you're singing");

    const std::pair<Knob*, const char*> outputs[] = { { &spaceKnob, "SPACE" }, { &mixKnob, "MIX" }, { &outKnob, "OUT" } };
    for (const auto& [knob, label] : outputs)
    {
        knob->label = label;
        knob->outputStyle = true;
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        addAndMakeVisible (*knob);
    }
    // The shown figure is twice the knob's value, so 50 reads as 100%.
    spaceKnob.valueFormatter = [] (double x) { return juce::String (juce::roundToInt (2.0 * x)) + "%"; };
    mixKnob.valueFormatter = [] (double x) { return juce::String (juce::roundToInt (x)) + "%"; };
    outKnob.valueFormatter = [] (double x) { return juce::String (x, 1) + " dB"; };
    spaceKnob.setTooltip ("SPACE: how much delay, reverb and width (100% = as the preset was made)");

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    // These three knobs drive processor parameters, not the spec text. The attachments are
    // declared after the knobs, so they are destroyed first, while their sliders still exist.
    spaceAttachment = std::make_unique<Attachment> (processor.parameters, "intensity", spaceKnob);
    mixAttachment = std::make_unique<Attachment> (processor.parameters, "mix", mixKnob);
    outAttachment = std::make_unique<Attachment> (processor.parameters, "out", outKnob);

    // Assigned directly instead of through setSpec(), so opening the page does not mark the text
    // dirty and send it back to the processor.
    specText = processor.getVocalChainText();
    params = torvelin::vox::parseSpec (specText);
    deriveModes();

    rebuildVocalPresets();
    applyThemeColours();
    refreshKnobs();
    startTimer (tickMs);
}

VocalView::~VocalView()
{
    stopTimer();
    // A detection still listening stops the chain's collecting, and an edit of the last tick's
    // period still reaches the processor.
    if (detectState == 1)
        processor.vocalChain.getTuner().meter.enabled.exchange (false);
    if (specDirty)
        processor.setVocalChain (specText);
}

void VocalView::setUpKnob (Knob& knob, const KnobBinding& b)
{
    knob.label = b.label;
    knob.valueFormatter = b.formatter;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The range has to be set before the skew, which is worked out from the mid-point's place
    // within it. An interval of 0 keeps the knob continuous.
    knob.setRange (b.minimum, b.maximum, 0.0);
    if (b.midPoint > 0.0)
        knob.setSkewFactorFromMidPoint (b.midPoint);
    knob.setDoubleClickReturnValue (true, b.defaultValue);
}

void VocalView::applyThemeColours()
{
    for (int i = 0; i < stageKnobs.size(); ++i)
        stageKnobs[i]->accent = stageColour (stageOf[i]);
    spaceKnob.accent = torvelin::currentPalette.accent2;
    mixKnob.accent = torvelin::currentPalette.accent3;
    outKnob.accent = torvelin::currentPalette.text;
    repaint();
}

void VocalView::setKey (const juce::String& key, const juce::String& value)
{
    setSpec (setSpecValue (specText, key, value));
}

// Tape or room is shown only when it is active and its counterpart is not; with both active or
// both off, pp and plate are shown. Knob edits do not call this, so turning a knob to zero does
// not swap the box.
void VocalView::deriveModes()
{
    tapeDelay = params.pp[2] <= 0.0f && params.tape[2] > 0.0f;
    roomReverb = params.plate[1] <= 0.0f && params.room[1] > 0.0f;
}

//==================================================================================================
// Spec text

namespace
{
    juce::String itemName (const juce::String& item)
    {
        return item.upToFirstOccurrenceOf ("=", false, false).trim();
    }
}

juce::String VocalView::getSpecValue (const juce::String& spec, const juce::String& key)
{
    juce::String result;
    // There is no early exit, so a later duplicate wins: "c2=2;c2=4" gives 4. A later bare "c2"
    // gives an empty value.
    for (const auto& item : juce::StringArray::fromTokens (spec, ";", ""))
        if (item.isNotEmpty() && itemName (item) == key)
            result = item.containsChar ('=') ? item.fromFirstOccurrenceOf ("=", false, false).trim() : juce::String();
    return result;
}

juce::String VocalView::setSpecValue (const juce::String& spec, const juce::String& key, const juce::String& value)
{
    juce::StringArray kept;
    bool found = false;
    for (const auto& raw : juce::StringArray::fromTokens (spec, ";", ""))
    {
        const auto item = raw.trim();
        if (item.isEmpty())
            continue;
        if (itemName (item) != key)
        {
            kept.add (item);
            continue;
        }
        // Only the first match is rewritten and later ones are dropped: setting c2 to 3 in
        // "c2=2;exc=0.5;c2=4" gives "c2=3;exc=0.5".
        if (! found && value.isNotEmpty())
            kept.add (key + "=" + value);
        found = true;
    }
    // A key that was not in the text goes to the end; removing an absent key changes nothing but
    // the spacing.
    if (! found && value.isNotEmpty())
        kept.add (key + "=" + value);
    return kept.joinIntoString (";");
}

//==================================================================================================
// Spec loop

void VocalView::setSpec (const juce::String& text)
{
    specText = text;
    params = torvelin::vox::parseSpec (specText);
    // Only a flag is set here, so several edits between two ticks reach the processor as one text,
    // the latest.
    specDirty = true;
    refreshKnobs();
    repaint();
}

void VocalView::refreshKnobs()
{
    for (int i = 0; i < stageKnobs.size(); ++i)
    {
        auto& knob = *stageKnobs[i];
        const auto& binding = knobBindings[(size_t) i];
        const bool enabled = binding.isEnabled();
        if (knob.isEnabled() != enabled)
            knob.setEnabled (enabled);
        // A knob under the mouse keeps its own position. Reading it back from the parsed text
        // would pull it to the value rounded to four digits.
        if (! isBeingDragged (knob))
        {
            // A notification here would run knobChanged(), which calls setSpec() and so this
            // method again.
            knob.setValue (binding.getter (params), juce::dontSendNotification);
            knob.repaint();
        }
    }
    spaceKnob.setEnabled (true);
}

const char* VocalView::stashOf (const juce::String& key)
{
    if (key == "c1")
        return "comp";
    if (key == "pp" || key == "tape")
        return "delay";
    if (key == "plate" || key == "room")
        return "reverb";
    return nullptr;
}

void VocalView::knobChanged (const KnobBinding& binding, double value)
{
    // The setter works on a copy, and only the one key is formatted from it. params itself changes
    // when setSpec() parses the new text, so text and parse cannot drift apart.
    auto copy = params;
    binding.setter (copy, value);

    juce::String key (binding.key);
    if (key == "delay")
        key = tapeDelay ? "tape" : "pp";
    else if (key == "reverb")
        key = roomReverb ? "room" : "plate";

    const auto newSpec = setSpecValue (specText, key, formatSpecValue (copy, key));
    // A hand edit makes the stashed settings out of date, so the next switch-on must not bring
    // them back.
    if (const auto* stash = stashOf (key))
        stageStash.erase (stash);
    // A move too small for four digits, such as 0.3 to 0.30001, formats to the same value and need
    // not mark the text dirty.
    if (newSpec != specText)
        setSpec (newSpec);
}

//==================================================================================================
// Layout

void VocalView::resized()
{
    const int W = getWidth(), H = getHeight();
    soundArea = { 0, 0, W, 58 };
    keyArea = { 0, 66, W, 58 };
    tuneArea = { 0, 132, W, 268 };
    shapeArea = { 0, 410, W, 36 };
    outputArea = { 0, 710, W, H - 710 };
    adlibButton = { W - 112, 12, 96, 34 };

    groupTabs.clear();
    const int n = (int) groups.size();
    // Tabs share the room left of the adlib button, at most 124 apart. At width 1000 there are 726
    // pixels: eight groups get a step of 90, five are held to 124.
    const int step = juce::jmin ((adlibButton.getX() - 162) / juce::jmax (n, 1), 124);
    for (int i = 0; i < n; ++i)
        groupTabs.push_back ({ 150 + i * step, soundArea.getY() + 8, step - 8, soundArea.getHeight() - 16 });

    const int keyRight = keyArea.getRight(), keyY = keyArea.getY() + 10, keyH = keyArea.getHeight() - 20;
    detectButton = { keyRight - 128, keyY, 112, keyH };
    majButton = { keyRight - 184, keyY, 50, keyH };
    minButton = { keyRight - 240, keyY, 50, keyH };
    scaleButton = { keyRight - 338, keyY, 92, keyH };
    keyBoxes.clear();
    // Spacing stays fractional and each box is rounded on its own, so rounding errors do not add
    // up. At width 1100 it is 50, and the last box ends at 745, left of the scale button at 762.
    const double m = (keyRight - 500) / 12.0;
    for (int j = 0; j < 12; ++j)
        keyBoxes.push_back ({ juce::roundToInt (150.0 + j * m), keyY, juce::roundToInt (m - 5.0), keyH });

    const int tuneRight = tuneArea.getRight(), tuneY = tuneArea.getY();
    refreezeButton = { tuneRight - 352, tuneY + 8, 104, 30 };
    liveButton = { tuneRight - 240, tuneY + 8, 96, 30 };
    editButton = { tuneRight - 136, tuneY + 8, 120, 30 };
    speedTrack = { tuneRight - 558, tuneY + 19, 100, 8 };
    humanizeTrack = { tuneRight - 358, tuneY + 19, 100, 8 };
    pitchArea = { tuneArea.getX() + 14, tuneY + 46, juce::jmax (0, tuneArea.getWidth() - 28),
                  juce::jmax (0, juce::jmax (0, tuneArea.getHeight() - 46) - 12) };

    const int shapeRight = shapeArea.getRight(), shapeY = shapeArea.getY() + 2, shapeH = shapeArea.getHeight() - 4;
    rackButton = { shapeRight - 442, shapeY, 112, shapeH };
    shapeButtons[0] = { shapeRight - 322, shapeY, 54, shapeH };
    shapeButtons[1] = { shapeRight - 260, shapeY, 74, shapeH };
    shapeButtons[2] = { shapeRight - 178, shapeY, 80, shapeH };
    shapeButtons[3] = { shapeRight - 90, shapeY, 90, shapeH };

    // Four boxes with three gaps of 10: at width 1000 each is 242 wide and the last ends at 998.
    const int G = (W - 30) / 4;
    const int inner = juce::jmax (0, G - 16);
    // First knob of each stage, with 15 as the end marker for the last one.
    const int firstKnob[5] = { 0, 4, 7, 11, 15 };
    for (int k = 0; k < 4; ++k)
    {
        const int x = (G + 10) * k;
        stageBoxes[k] = { x, 450, G, 252 };
        stageGraphs[k] = { x + 12, 490, juce::jmax (0, G - 24), 70 };
        const int width = inner / (k == 1 ? 3 : 4);
        for (int i = firstKnob[k]; i < firstKnob[k + 1] && i < stageKnobs.size(); ++i)
            stageKnobs[i]->setBounds (x + 8 + (i - firstKnob[k]) * width, 574, width, 116);
    }

    int left = outputArea.getX() + 146;
    int remaining = juce::jmax (0, juce::jmax (0, outputArea.getWidth() - 32) - 130);
    const int top = outputArea.getY() + 8, height = juce::jmax (0, outputArea.getHeight() - 16);
    for (auto* knob : { &spaceKnob, &mixKnob, &outKnob })
    {
        // Each knob takes up to 150 of what is left: a width of 500 leaves 338, giving 150, 150
        // and 38.
        const int w = juce::jmin (150, remaining);
        knob->setBounds (left, top, w, height);
        left += w;
        remaining -= w;
    }
}

//==================================================================================================
// Timer

void VocalView::timerCallback()
{
    // While hidden, an edit stays dirty until the page is shown again or destroyed.
    if (! isVisible())
        return;

    const double now = clock();
    auto& chain = processor.vocalChain;
    auto& tuner = chain.getTuner();

    // 1. Hand an edit over, or take a text set elsewhere.
    if (specDirty)
    {
        processor.setVocalChain (specText);
        specDirty = false;
    }
    else
    {
        const auto current = processor.getVocalChainText();
        if (current != specText)
        {
            specText = current;
            params = torvelin::vox::parseSpec (specText);
            // The stashed settings belong to the previous chain and must not be restored into this
            // one.
            stageStash.clear();
            deriveModes();
            refreshKnobs();
            repaint();
        }
    }

    // 2. Follow a preset loaded elsewhere: its tab's kind.
    if (const auto loaded = processor.getPresetName(); loaded != presetName)
    {
        presetName = loaded;
        // A negative kind means the preset is not in the list, and the current tab kind stays.
        if (const int kind = kindOfLoadedPreset(); kind >= 0)
            showAdlibs = kind;
        repaint();
    }

    // 3. Gain reduction.
    grHistory[grCount % 48] = chain.gainReduction.load (std::memory_order_relaxed);
    // The history is a ring of 48 ticks, about 1.6 s, with the newest value at (grCount - 1) % 48.
    ++grCount;

    // 4. Pitch follow: the live view drifts toward the median of the newest voiced frames.
    constexpr int ring = torvelin::vox::VoxTuner::displaySize;
    const auto count = tuner.displayCount.load (std::memory_order_relaxed);
    if ((double) count != lastPitchCount)
    {
        lastPitchCount = (double) count;
        lastPitchTime = now;
    }
    {
        std::array<float, 400> voiced;
        int n = 0;
        const int newest = (int) juce::jmin<uint32_t> (count, 400u);
        for (int i = 0; i < newest; ++i)
        {
            // Walks back from the newest frame. i stays below count, so the unsigned subtraction
            // cannot go below zero.
            const auto v = tuner.displayOutput[(size_t) ((count - 1u - (uint32_t) i) % (uint32_t) ring)].load (std::memory_order_relaxed);
            if (v > 0.0f && std::isfinite (v))
                voiced[(size_t) n++] = v;
        }
        if (n > 20)
        {
            // Partial ordering is enough to put the median in the middle slot; for an even count
            // it is the upper of the two middle values.
            std::nth_element (voiced.begin(), voiced.begin() + n / 2, voiced.begin() + n);
            const float median = voiced[(size_t) (n / 2)];
            // More than 12 away jumps straight there; otherwise the centre moves 6% of the gap per
            // tick, so 64 with a median of 69 becomes 64.3.
            pitchCentre = std::abs (median - pitchCentre) > 12.0f ? median : pitchCentre + 0.06f * (median - pitchCentre);
        }
    }

    // 5. Hold the live view at the first stop after the host played.
    const bool playing = processor.hostPlaying.load();
    if (playing)
    {
        hasPlayed = true;
        paused = false;
    }
    else if (wasPlaying && hasPlayed && ! paused)
    {
        frozenSung.assign (640, -1.0f);
        frozenTuned.assign (640, -1.0f);
        const auto c = (long long) tuner.displayCount.load (std::memory_order_relaxed);
        for (int j = 0; j < 640; ++j)
        {
            // Oldest frame first. With only 100 frames recorded, the first 540 slots have a
            // negative k and keep the -1 fill.
            const long long k = c - 640 + j;
            if (k < 0)
                continue;
            frozenSung[(size_t) j] = tuner.displayPitch[(size_t) (k % ring)].load (std::memory_order_relaxed);
            frozenTuned[(size_t) j] = tuner.displayOutput[(size_t) (k % ring)].load (std::memory_order_relaxed);
        }
        paused = true;
    }
    // Updated after the test above, which needs the previous tick's state to see the moment
    // playback stops.
    wasPlaying = playing;

    // 6. In the note editor, while the host plays, cut the newly recorded pitch into notes again
    //    (at most twice a second, never under a drag).
    if (processor.notesFrozen && playing && dragMode == 0 && now - lastAutoDetect > 0.5)
    {
        const int track = (int) tuner.trackCount.load (std::memory_order_relaxed);
        if (track != lastTrackCount)
        {
            lastTrackCount = track;
            lastAutoDetect = now;
            processor.detectVocalNotes();
            repaint (pitchArea);
        }
    }

    // 7. Keep the play position in the note view, unless the user moved it in the last 3 s.
    if (processor.notesFrozen && playing && now - lastViewChange > 3.0 && dragMode == 0)
    {
        const double position = processor.hostBeatPosition.load();
        // The view turns a page once the position passes 90% of it, and puts the position 10% in:
        // with a span of 8 from 0, 7.3 moves the start to 6.5.
        if (position < viewStart || position > viewStart + 0.9 * viewSpan)
            viewStart = juce::jmax (0.0, position - 0.1 * viewSpan);
    }

    // 8. Key detection.
    if (detectState == 1)
    {
        const auto& meter = tuner.meter;
        // Until the reset request is cleared, the total still belongs to the earlier take and
        // could end the detection at once.
        if (! meter.resetRequest.load() && meter.total.load() >= 8.0f)
            finishDetection();
    }
    else if (detectState == 2 && now - detectTime > 6.0)
    {
        detectState = 0;
        repaint (detectButton);
    }

    // 9. The live parts.
    repaint (pitchArea);
    repaint (stageGraphs[0]);
    repaint (detectButton.getUnion (liveButton));
}

//==================================================================================================
// Key detection

void VocalView::startOrFinishDetection()
{
    if (detectState == 1)
    {
        finishDetection();
        return;
    }
    auto& meter = processor.vocalChain.getTuner().meter;
    // The reset is requested before collecting is enabled, so whoever sees the meter enabled also
    // finds the request already made.
    meter.resetRequest.exchange (true);
    meter.enabled.exchange (true);
    detectState = 1;
    detectTime = clock();
    detectResult = {};
    repaint (detectButton);
}

void VocalView::finishDetection()
{
    auto& meter = processor.vocalChain.getTuner().meter;
    meter.enabled.exchange (false);

    // The chain zeroes the weights only at its next analysis; until then they are an earlier take's.
    const bool stale = meter.resetRequest.load();
    std::array<double, 12> w {};
    double sum = 0.0;
    for (int j = 0; j < 12; ++j)
    {
        w[(size_t) j] = stale ? 0.0 : (double) meter.weights[(size_t) j].load();
        sum += w[(size_t) j];
    }
    const double total = stale ? 0.0 : (double) meter.total.load();

    // Set before the outcome is known, so a key and NO VOCAL alike are cleared by the timer after
    // 6 s.
    detectState = 2;
    detectTime = clock();

    // The negated comparisons also reject NaN. Finishing by hand needs a total of only 1, against
    // the 8 at which the timer finishes.
    if (! (total >= 1.0) || ! (sum > 0.0))
    {
        detectResult = "NO VOCAL";
        repaint();
        return;
    }

    // Pearson correlation of the twelve weights with a profile rotated to the tonic. Subtracting
    // the means and normalising makes the score independent of how much was collected.
    auto correlation = [&w] (const std::array<double, 12>& profile, int tonic) {
        double meanP = 0.0, meanW = 0.0;
        for (int j = 0; j < 12; ++j)
        {
            meanP += profile[(size_t) j];
            meanW += w[(size_t) j];
        }
        meanP /= 12.0;
        meanW /= 12.0;
        double num = 0.0, varP = 0.0, varW = 0.0;
        for (int j = 0; j < 12; ++j)
        {
            // The double modulo keeps the index in 0 to 11: for j = 0 and tonic 9, -9 becomes 3.
            const double dp = profile[(size_t) (((j - tonic) % 12 + 12) % 12)] - meanP;
            const double dw = w[(size_t) j] - meanW;
            num += dp * dw;
            varP += dp * dp;
            varW += dw * dw;
        }
        // The small term avoids dividing by zero when all twelve weights are equal; the score is
        // then about 0.
        return num / std::sqrt (varP * varW + 1e-12);
    };

    double best = -2.0;
    int bestTonic = 0;
    bool bestMinor = false;
    for (int mode = 0; mode < 2; ++mode)
        for (int tonic = 0; tonic < 12; ++tonic)
        {
            const double score = correlation (mode == 0 ? torvelin::KeyFeed::majorProfile : torvelin::KeyFeed::minorProfile, tonic);
            // Correlations do not go below -1, so the start value of -2 loses to the first
            // candidate. On a tie the earlier one stays, major before minor.
            if (score > best)
            {
                best = score;
                bestTonic = tonic;
                bestMinor = mode == 1;
            }
        }

    auto text = setSpecValue (specText, "key", juce::String (bestTonic));
    text = setSpecValue (text, "scale", bestMinor ? "1" : "0");
    // Minor keys follow the twelve major ones, so tonic 9 in minor is index 21.
    detectResult = torvelin::keyName (bestTonic + (bestMinor ? 12 : 0));
    // Key and scale go in as one edit, so the processor is not handed the new key with the old
    // scale.
    setSpec (text);
}
