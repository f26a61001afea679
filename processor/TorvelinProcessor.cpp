/*
 * Sets up the plug-in's processor and ties its parameters to the host. The constructor looks up
 * the parameters' atomic cells once and keeps the pointers in raw, so the audio side can read
 * values without a lookup by name. Changes made for the user go the other way, through
 * setParameterPlain, which also tells the host. Latency crosses threads through one atomic that a
 * message-thread timer polls.
 */
#include "processor/TorvelinProcessor.h"

#include "editor/TorvelinEditor.h"
#include "platform/ModulePin.h"
#include "processor/ParameterSet.h"

#include <cmath>

TorvelinProcessor::TorvelinProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", torvelin::createParameterLayout())
{
    cube.reset();

    torvelin::platform::pinModuleOnce();

    // -1 is a rest: advanceSequencer plays only values from 0 up.
    for (auto& step : seqSteps)
        step.store (-1);

    using namespace torvelin::ParamIds;
    // advanceSequencer dereferences these pointers unchecked, so each id must exist in the
    // parameter layout.
    raw.intensity = parameters.getRawParameterValue (intensity);
    raw.mix       = parameters.getRawParameterValue (mix);
    raw.out       = parameters.getRawParameterValue (out);
    raw.dry       = parameters.getRawParameterValue (dry);
    raw.seqRun    = parameters.getRawParameterValue (seqRun);
    raw.seqRate   = parameters.getRawParameterValue (seqRate);
    raw.tempo     = parameters.getRawParameterValue (tempo);
    raw.loopOn    = parameters.getRawParameterValue (loopOn);
    raw.loopLevel = parameters.getRawParameterValue (loopLevel);
    raw.fxMode    = parameters.getRawParameterValue (fxMode);
    raw.hiss      = parameters.getRawParameterValue (hiss);
    raw.transpose = parameters.getRawParameterValue (transpose);

    // Room is taken here so that recording a turn on the audio thread need not allocate.
    if (history.capacity() < (size_t) historyCapacity)
        history.reserve ((size_t) historyCapacity);

    // Resolves the rack parameter cells here, before any audio thread can ask for them.
    (void) getRackSettings();
    watchRackParameters (true);

    setVocalChain (torvelin::vox::defaultVocalChainSpec());

    publishSnapshot();
}

TorvelinProcessor::~TorvelinProcessor()
{
    watchRackParameters (false);
}

juce::AudioProcessorEditor* TorvelinProcessor::createEditor()
{
    return new TorvelinEditor (*this);
}

bool TorvelinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Mono to mono and stereo to stereo pass; mono to stereo is refused.
    return input == output;
}

void TorvelinProcessor::setParameterPlain (const juce::String& id, float plainValue)
{
    // JUCE's range snapping and normalising pass NaN and infinities straight through, and a host
    // would store them in its project: a value that is not finite is no value at all.
    if (! std::isfinite (plainValue))
        return;

    if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (id)))
    {
        const auto& range = p->getNormalisableRange();
        // Snapping works on plain values, so it comes before normalising: in a linear 0..10 range
        // with step 1, 3.4 snaps to 3 and is sent as 0.3.
        p->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    }
}

std::atomic<float>* TorvelinProcessor::rawParameter (const juce::String& id) const
{
    return parameters.getRawParameterValue (id);
}

void TorvelinProcessor::LatencyUpdater::handleLatencyUpdate()
{
    // Loaded once, so the value compared is the value reported even if the audio thread stores
    // another meanwhile.
    const int latency = pendingLatency.load();
    if (latency != owner.getLatencySamples())
        owner.setLatencySamples (latency);
}

int TorvelinProcessor::fxModeParameter() const noexcept
{
    // Rounds where a plain cast would truncate: 2.9999 gives mode 3, not 2.
    return (int) std::lrint (raw.fxMode->load());
}

// The JUCE entry point of both deliverables.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TorvelinProcessor();
}
