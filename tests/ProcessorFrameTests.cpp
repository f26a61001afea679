/*
 * Checks what a host relies on apart from the sound: the processor's identity, the bus layouts it
 * takes, its start values, parameter snapping, the editor's size and the latency report. The tests
 * build the processor directly, or through HostHarness where blocks have to run, and read its
 * getters and public atomics. The latency tests store a pending value and then turn the message
 * loop, because the host is told from there and not at the moment of the store.
 */
#include "support/EditorRig.h"
#include "support/HostHarness.h"
#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

using torvelin::test::HostHarness;

namespace
{
    juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    }
}

TEST (ProcessorFrame, ReportsItsIdentityToTheHost)
{
    TorvelinProcessor p;
    EXPECT_EQ (p.getName(), "TORVELIN");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 6.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "TORVELIN"); // hosts' validators reject a nameless program
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getParameters().size(), torvelin::numParameters);
}

TEST (ProcessorFrame, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    using S = juce::AudioChannelSet;
    TorvelinProcessor p;

    struct Case { S in, out; bool accepted; };
    // Matching buses are not enough: the 5.1, quad and disabled pairs match and are still refused.
    const Case cases[] = {
        { S::stereo(), S::stereo(), true },
        { S::mono(), S::mono(), true },
        { S::mono(), S::stereo(), false },
        { S::stereo(), S::mono(), false },
        { S::create5point1(), S::create5point1(), false },
        { S::quadraphonic(), S::quadraphonic(), false },
        { S::disabled(), S::disabled(), false },
        { S::disabled(), S::stereo(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();

    // JUCE turns down a layout whose number of buses differs from the processor's before it asks
    // the processor itself.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (S::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noOutput));
}

TEST (ProcessorFrame, StartsSolvedWithRestsAndDefaults)
{
    TorvelinProcessor p;
    const auto snap = p.getSnapshot();
    EXPECT_EQ (snap.cube, torvelin::CubeState());
    EXPECT_EQ (snap.serial, 0u);
    EXPECT_EQ (snap.historyLength, 0);
    EXPECT_STREQ (snap.cubeFx.positionCode, "CLEAN");
    EXPECT_EQ (snap.lastMove[0], 0);

    for (auto& step : p.seqSteps)
        EXPECT_EQ (step.load(), -1);
    EXPECT_EQ (p.currentStep.load(), -1);
    EXPECT_EQ (p.getEngineVersion(), 2);
    EXPECT_EQ (p.getPresetName(), "INIT");
    EXPECT_EQ (p.getChunkSize(), 512);
    EXPECT_EQ (p.changeCounter.load(), 0);
    // Zero until an editor has written its scale; the saved state leaves the scale out as long as
    // it is zero.
    EXPECT_FLOAT_EQ (p.uiScale.load(), 0.0f);
    EXPECT_DOUBLE_EQ (p.hostTempo.load(), 140.0);
    EXPECT_EQ (p.soloBand.load(), -1);
    EXPECT_EQ (p.keyFeed.detectedKey.load(), -1);
    // Room reserved up front, so the first 4096 turns are recorded without a reallocation.
    EXPECT_GE (p.getHistory().capacity(), 4096u);
}

TEST (ProcessorFrame, TwoProcessorsLiveSideBySide)
{
    // Different rates and block sizes, interleaved, so that state shared between two instances
    // would show as a wrong chunk size.
    HostHarness a, b;
    a.prepare (44100.0, 256);
    b.prepare (48000.0, 512);
    auto blockA = a.silentBlock();
    auto blockB = b.silentBlock();
    a.process (blockA);
    b.process (blockB);
    EXPECT_EQ (a.processor->getChunkSize(), 256);
    EXPECT_EQ (b.processor->getChunkSize(), 512);
}

TEST (ProcessorFrame, SetParameterPlainSnapsToTheRange)
{
    TorvelinProcessor p;
    struct Case { const char* id; float in, expected; };
    // Values beyond the range stop at its end, others go to the nearest step: -7.3 becomes -7.5,
    // which is nearer than -7.0, and 3.456 becomes 3.46.
    const Case cases[] = {
        { "intensity", 42.4f, 42.0f },
        { "intensity", 250.0f, 100.0f },
        { "out", -7.3f, -7.5f },
        { "fxMode", 5.0f, 5.0f },
        { "transpose", -20.0f, -12.0f },
        { "b10Gain", 3.456f, 3.46f },
    };
    for (const auto& c : cases)
    {
        p.setParameterPlain (juce::String (c.id), c.in);
        EXPECT_NEAR (p.rawParameter (c.id)->load(), c.expected, 1e-4f) << c.id;
    }

    p.setParameterPlain (juce::String ("noSuchParameter"), 1.0f); // ignored
    EXPECT_EQ (p.rawParameter ("noSuchParameter"), nullptr);
}

TEST (ProcessorFrame, EditorTakesAndWritesBackItsScale)
{
    // A stored window scale, so the start size does not depend on a display (Wine has one).
    torvelin::test::ScopedDataFolder data;
    torvelin::setSetting ("winScale2", "1.000");
    TorvelinProcessor p;
    {
        // The inner scope destroys this editor before the scale changes, so the next one has to
        // read the new scale while it is built.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        EXPECT_EQ (editor->getWidth(), 1080);
        EXPECT_EQ (editor->getHeight(), 860);
        EXPECT_FLOAT_EQ (p.uiScale.load(), 1.0f);
    }
    // The processor's own scale goes before the stored setting: 1080 x 1.25 = 1350 wide, and the
    // editor writes back the ratio it really got.
    p.uiScale = 1.25f;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    EXPECT_EQ (editor->getWidth(), 1350);
    EXPECT_FLOAT_EQ (p.uiScale.load(), 1350.0f / 1080.0f);
}

TEST (ProcessorFrame, LatencyReachesTheHostFromTheMessageThread)
{
    struct Listener : juce::AudioProcessorListener
    {
        int latencyChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
        {
            // JUCE sends this callback for other changes too, so only those that name the latency
            // are counted.
            if (d.latencyChanged)
                ++latencyChanges;
        }
    } listener;

    TorvelinProcessor p;
    p.addListener (&listener);
    p.latencyUpdater.pendingLatency.store (480); // as the audio thread stores it

    torvelin::test::pumpMessagesUntil ([&] { return p.getLatencySamples() == 480; });
    EXPECT_EQ (p.getLatencySamples(), 480);
    EXPECT_EQ (listener.latencyChanges, 1);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (60); // unchanged: the host is not told again
    EXPECT_EQ (listener.latencyChanges, 1);
    p.removeListener (&listener);
}

TEST (ProcessorFrame, DestroyingWithALatencyChangePendingIsSafe)
{
    auto p = std::make_unique<TorvelinProcessor>();
    p->latencyUpdater.pendingLatency.store (64);
    p.reset();
    // Dispatching goes on after the processor is gone, so a callback still tied to the pending
    // value would run on a freed object here.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
}
