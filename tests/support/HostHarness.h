#pragma once

#include "processor/TorvelinProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <optional>
#include <vector>

namespace torvelin::test
{

// Runs the message loop until done() holds or the time is up (timers fire late on a busy machine).
template <typename Done>
bool pumpMessagesUntil (Done&& done, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return done();
}

// Reads every turn event the processor has queued for the editor.
inline std::vector<TorvelinProcessor::CubeEvent> drainEvents (TorvelinProcessor& p)
{
    std::vector<TorvelinProcessor::CubeEvent> all;
    TorvelinProcessor::CubeEvent batch[TorvelinProcessor::eventsPerRead];
    while (int n = p.readEvents (batch))
        all.insert (all.end(), batch, batch + n);
    return all;
}

// A play head whose position the test sets; empty position = a host that reports nothing.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    std::optional<PositionInfo> info;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (info)
            return *info;
        return {};
    }

    void set (double bpm, double ppq, bool playing)
    {
        PositionInfo p;
        p.setBpm (bpm);
        p.setPpqPosition (ppq);
        p.setIsPlaying (playing);
        info = p;
    }
};

// Plays the host: prepares the processor and hands it blocks under the callback lock, as a
// wrapper does.
struct HostHarness
{
    std::unique_ptr<TorvelinProcessor> processor = std::make_unique<TorvelinProcessor>();
    FakePlayHead playHead;
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2;

    void prepare (double sr = 48000.0, int block = 512, int numChannels = 2)
    {
        sampleRate = sr;
        blockSize = block;
        channels = numChannels;
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);
        processor->setRateAndBufferSizeDetails (sr, block);
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (sr, block);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        const juce::ScopedLock lock (processor->getCallbackLock());
        if (! processor->isSuspended())
            processor->processBlock (buffer, midi);
    }

    // A block of silence of the harness's size.
    juce::AudioBuffer<float> silentBlock (int numSamples = -1) const
    {
        juce::AudioBuffer<float> b (channels, numSamples < 0 ? blockSize : numSamples);
        b.clear();
        return b;
    }

    void processSilence (int numBlocks)
    {
        auto b = silentBlock();
        for (int i = 0; i < numBlocks; ++i)
        {
            b.clear();
            process (b);
        }
    }

    float parameterValue (const char* id) const { return processor->rawParameter (id)->load(); }
    void setParameter (const char* id, float plain) { processor->setParameterPlain (juce::String (id), plain); }
};

} // namespace torvelin::test
