// Whatever a host sends (samples, play-head positions, tempos) or a rack-state text holds, the
// processor's output stays finite, inside the soft clip, and back to normal sound soon after.

#include "dsp/CubeFxEngine.h"
#include "dsp/MoreFxEngine.h"
#include "dsp/PostFxEngine.h"
#include "dsp/vox/VoxParams.h"
#include "processor/ParameterSet.h"
#include "support/AllocationGuard.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

using torvelin::test::HostHarness;
namespace ids = torvelin::ParamIds;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr float clipCeiling = 0.99f;

    // A steady two-tone programme: 220 Hz and 3.1 kHz, a little apart in the two channels.
    void fillTone (juce::AudioBuffer<float>& b, int64_t start)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double t = (double) (start + i) / rate;
                b.setSample (ch, i, (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t + ch)
                                             + 0.06 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t)));
            }
    }

    double rms (const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
        return std::sqrt (sum / (double) (b.getNumChannels() * b.getNumSamples()));
    }

    // Every sample finite and inside the soft clip's ceiling.
    bool finiteAndBounded (const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! (std::abs (b.getSample (ch, i)) <= clipCeiling + 1e-6f))
                    return false;
        return true;
    }

    float peak (const juce::AudioBuffer<float>& b)
    {
        float m = 0.0f;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                m = std::max (m, std::abs (b.getSample (ch, i))); // NaN never wins: checked apart
        return m;
    }

    std::shared_ptr<torvelin::LoopData> sineLoop()
    {
        auto loop = std::make_shared<torvelin::LoopData>();
        loop->sampleRate = rate;
        loop->bpm = 120.0;
        loop->bars = 1;
        loop->audio.setSize (2, 96000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 96000; ++i)
                loop->audio.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * i / rate));
        return loop;
    }

    struct RackConfig
    {
        bool on;
        int order;
        int eqModel;   // 0 OFF, 4 CLEAN
        int phase;     // 0 ZERO LATENCY, 1 NATURAL, 2 LINEAR (at MEDIUM resolution)
    };

    // A processor rendering offline, so that the equaliser's kernels arrive at once and two runs
    // with the same input give the same output.
    std::unique_ptr<HostHarness> makeHost (int mode, const RackConfig& rack)
    {
        auto host = std::make_unique<HostHarness>();
        host->processor->setNonRealtime (true);
        host->prepare (rate, block);
        host->setParameter (ids::fxMode, (float) mode);
        host->setParameter (ids::intensity, 70.0f);
        host->setParameter (ids::rackOn, rack.on ? 1.0f : 0.0f);
        host->setParameter (ids::rackOrder, (float) rack.order);
        host->setParameter (ids::eqType, (float) rack.eqModel);
        host->setParameter (ids::eqPhase, (float) rack.phase);
        host->setParameter (ids::eqRes, 1.0f);
        host->setParameter (ids::compType, 1.0f); // FET
        host->setParameter (ids::compAmt, 60.0f);
        host->setParameter (ids::rackTape, 50.0f);
        host->setParameter (ids::rackDrift, 30.0f);
        host->setParameter (torvelin::bandParamId (0, 0).toRawUTF8(), 1.0f); // band 1 on
        host->setParameter (torvelin::bandParamId (0, 3).toRawUTF8(), 6.0f); // +6 dB
        host->playHead.set (120.0, 0.0, false);
        return host;
    }

    struct Spike
    {
        const char* what;
        float value;
        int length;      // samples from the chunk start
        bool outOfRange; // a value no music holds: recovery is checked from the second chunk on
    };

    const float inf = std::numeric_limits<float>::infinity();
    const Spike spikes[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), 1, true },
        { "+Inf", inf, 1, true },
        { "-Inf", -inf, 1, true },
        { "1e10", 1.0e10f, 1, true },
        { "1e25", 1.0e25f, 1, true },
        { "1e37", 1.0e37f, 1, true },
        { "-1e37", -1.0e37f, 1, true },
        { "burst of 1e30", 1.0e30f, 100, true },
        { "denormals", 1.0e-42f, block, true },
        { "DC 10", 10.0f, block, false },
    };
}

//==================================================================================================
// One spike in a steady programme, in every mode and rack configuration: the output stays finite and
// within the soft clip, and from the second chunk after the spike it is within 3 dB of the same run
// without it. DC 10 is a (very) loud but real signal: its reverb tails may ring on, so it only has
// to stay finite, bounded and audible.
class HostInputMode : public ::testing::TestWithParam<int> {};

TEST_P (HostInputMode, SpikesNeverBreakTheSound)
{
    const int mode = GetParam();
    const RackConfig racks[] = {
        { false, 0, 0, 0 }, { false, 0, 4, 2 },
        { true, 0, 4, 0 },  { true, 9, 4, 1 },  { true, 15, 0, 2 }, { true, 23, 4, 2 },
        { true, 9, 0, 0 },  { true, 15, 4, 0 }, { true, 0, 4, 1 },  { true, 23, 0, 1 },
    };
    constexpr int warmChunks = 12, checkFrom = 2, checkChunks = 4, settleChunks = 10;

    for (const auto& rack : racks)
        {
            auto clean = makeHost (mode, rack);
            auto hit = makeHost (mode, rack);
            juce::AudioBuffer<float> a (2, block), b (2, block);
            int64_t t = 0;

            auto step = [&] (const Spike* spike) {
                fillTone (a, t);
                fillTone (b, t);
                if (spike != nullptr)
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < spike->length; ++i)
                            b.setSample (ch, i, spike->value);
                clean->process (a);
                hit->process (b);
                t += block;
            };

            for (int k = 0; k < warmChunks; ++k)
                step (nullptr);

            for (const auto& spike : spikes)
            {
                const auto where = juce::String ("mode ") + juce::String (mode) + ", rack " + (rack.on ? "on" : "off")
                                 + " order " + juce::String (rack.order) + " eq " + juce::String (rack.eqModel) + " phase "
                                 + juce::String (rack.phase) + ", " + spike.what;
                step (&spike);
                ASSERT_TRUE (finiteAndBounded (b)) << where;

                double cleanSum = 0.0, hitSum = 0.0;
                for (int k = 1; k < checkFrom + checkChunks; ++k)
                {
                    step (nullptr);
                    ASSERT_TRUE (finiteAndBounded (b)) << where << ", chunk " << k;
                    if (k >= checkFrom)
                    {
                        cleanSum += rms (a) * rms (a);
                        hitSum += rms (b) * rms (b);
                    }
                }
                // The vocal chain tracks the pitch of what it hears, so the one silenced sample can
                // move its note choice and its level a little: there the guard promises a sound that
                // stays finite, bounded and near its level.
                const double tolerance = mode == 7 ? 10.0 : 3.0;
                if (spike.outOfRange && cleanSum > 1e-10)
                    EXPECT_NEAR (10.0 * std::log10 ((hitSum + 1e-20) / cleanSum), 0.0, tolerance) << where;
                else
                    EXPECT_GT (hitSum, 0.0) << where;

                for (int k = 0; k < settleChunks; ++k)
                    step (nullptr);
            }
        }
}

//==================================================================================================
// Whatever the play head says, for one block or for ten, in every mode with the loop playing and the
// sequencer running: each block returns in its usual time, the output is finite, and a good position
// afterwards plays on as normal.
TEST_P (HostInputMode, PlayHeadValuesThatMeanNothingAreIgnored)
{
    const int mode = GetParam();
    struct Bad { const char* what; double ppq; double bpm; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double dinf = std::numeric_limits<double>::infinity();
    const Bad bads[] = {
        { "position NaN", nan, 120.0 },      { "position +Inf", dinf, 120.0 }, { "position -Inf", -dinf, 120.0 },
        { "position 3e18", 3e18, 120.0 },    { "position 1e300", 1e300, 120.0 },
        { "position -1e300", -1e300, 120.0 }, { "tempo 0", 8.0, 0.0 },          { "tempo NaN", 8.0, nan },
        { "tempo 1e9", 8.0, 1e9 },
    };

    for (const int badBlocks : { 1, 10 })
        {
            HostHarness host;
            host.prepare (rate, block);
            host.setParameter (ids::fxMode, (float) mode);
            host.setParameter (ids::seqRun, 1.0f);
            host.setParameter (ids::seqRate, 2.0f);
            host.setParameter (ids::loopOn, 1.0f);
            for (int i = 0; i < 16; ++i)
                host.processor->seqSteps[(size_t) i].store (i);
            host.processor->loopPlayer.setLoop (sineLoop());

            juce::AudioBuffer<float> buffer (2, block);
            const double beatsPerBlock = block / rate * 2.0;
            double ppq = 0.0;
            int64_t t = 0;
            auto play = [&] (double position, double bpm) {
                host.playHead.set (bpm, position, true);
                fillTone (buffer, t);
                t += block;
                const auto start = std::chrono::steady_clock::now();
                host.process (buffer);
                return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            };

            for (int k = 0; k < 40; ++k, ppq += beatsPerBlock)
                play (ppq, 120.0);

            for (const auto& bad : bads)
            {
                const auto where = juce::String ("mode ") + juce::String (mode) + ", " + bad.what + " for "
                                 + juce::String (badBlocks);
                for (int k = 0; k < badBlocks; ++k, ppq += beatsPerBlock)
                {
                    EXPECT_LT (play (bad.ppq, bad.bpm), 0.5) << where; // an endless loop would never return
                    ASSERT_TRUE (finiteAndBounded (buffer)) << where;
                }

                const auto turnsBefore = host.processor->getHistory().size();
                for (int k = 0; k < 20; ++k, ppq += beatsPerBlock)
                {
                    play (ppq, 120.0);
                    ASSERT_TRUE (finiteAndBounded (buffer)) << where << ", good block " << k;
                }
                // Good positions again: the sound plays (tone and loop), the sequencer turns.
                EXPECT_GT (rms (buffer), 1e-3) << where;
                EXPECT_NE (host.processor->getHistory().size(), turnsBefore) << where;
                EXPECT_EQ (host.processor->hostTempo.load(), 120.0) << where;
            }
        }
}

INSTANTIATE_TEST_SUITE_P (FxModes, HostInputMode, ::testing::Range (0, 9));

TEST (HostInput, ABadTempoRunsTheBlockAtTheLastGoodOne)
{
    HostHarness host;
    host.prepare (rate, block);
    auto buffer = host.silentBlock();

    host.playHead.set (97.0, 4.0, true);
    host.process (buffer);
    EXPECT_EQ (host.processor->hostTempo.load(), 97.0);
    EXPECT_TRUE (host.processor->hostPlaying.load());

    for (const double bad : { 0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), 1e9 })
    {
        host.playHead.set (bad, 4.5, true);
        host.process (buffer);
        EXPECT_EQ (host.processor->hostTempo.load(), 97.0) << bad;
        EXPECT_FALSE (host.processor->hostPlaying.load()) << bad; // as if the host gave no position
        EXPECT_TRUE (std::isfinite (host.processor->hostBeatPosition.load())) << bad;
    }
}

//==================================================================================================
// Rack-state texts with values far outside every range, then a sane one: finite output, and the
// sound of the sane settings.
TEST (HostInput, RackStateTextsWithHugeValuesLeaveTheSoundWhole)
{
    const char* const texts[] = {
        "on=1;eq=4;c=2;ca=1e30;cs=1e30;cm=1e30;tp=1e30;dr=1e30;or=1e9;gs=1e30;eo=1e30;ph=2;rs=3;da=1e30;dl=1e30",
        "on=1;eq=4;c=4;ca=-1e30;cs=-1e30;cm=-1e30;tp=-1e30;dr=-1e30;or=-1e9;gs=-1e30;eo=-1e30;ph=-5;rs=-5",
        "on=1;eq=4;b1=1,0,1e30,1e30,1e30,1,0,1,1e30,1e30;b2=1,7,-1e30,-1e30,0,8,3,1,-1e30,-1e30",
        "on=1;eq=2;b1=1,9,nan,inf,-inf,nan,nan,1,inf,nan;ca=nan;cs=inf;tp=nan;dr=inf;gs=nan",
        "on=1;eq=4;c=2;ca=100;cs=0;b1=1,0,0,1e38,0.0000001,9,0,1,1e38,-1e38",
    };
    const char* const sane = "on=1;eq=4;c=1;ca=40;cs=50;cm=100;tp=20;dr=0;or=9;gs=100;eo=0;ph=0;rs=1;da=10;dl=150";

    // The reference: a processor that only ever had the sane text.
    auto render = [] (HostHarness& host, int chunks, int64_t& t) {
        juce::AudioBuffer<float> b (2, block);
        double sum = 0.0;
        for (int k = 0; k < chunks; ++k, t += block)
        {
            fillTone (b, t);
            host.process (b);
            EXPECT_TRUE (finiteAndBounded (b)) << "chunk " << k;
            sum += rms (b) * rms (b);
        }
        return std::sqrt (sum / chunks);
    };

    auto offlineHostWith = [] (const char* text) {
        auto host = std::make_unique<HostHarness>();
        host->processor->setNonRealtime (true);
        host->prepare (rate, block);
        host->processor->setRackState (text);
        return host;
    };

    auto reference = offlineHostWith (sane);
    int64_t tr = 0;
    render (*reference, 40, tr);
    const double expected = render (*reference, 20, tr);
    ASSERT_GT (expected, 1e-3);

    for (const auto* text : texts)
    {
        auto hostPtr = offlineHostWith (text);
        auto& host = *hostPtr;
        int64_t t = 0;
        render (host, 60, t);

        host.processor->setRackState (sane);
        host.prepare (rate, block);
        render (host, 40, t);
        const double after = render (host, 20, t);
        EXPECT_NEAR (20.0 * std::log10 (after / expected), 0.0, 1.0) << text;
    }
}

//==================================================================================================
// A tone, then silence from the moment of the first switch, then more phase-mode switches (also with
// the rack switched off and on in between, and with A/B Dry): no switch ever brings back the tone.
class PhaseSwitch : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P (PhaseSwitch, OnSilenceReplaysNothing)
{
    const int resolution = std::get<0> (GetParam());
    const int model = std::get<1> (GetParam());
    const std::vector<std::vector<int>> orders = {
        { 2, 0, 2 }, { 1, 0, 1 }, { 2, 1, 2 }, { 1, 2, 1 }, { 0, 2, 0, 1 }, { 2, 0, 1, 0, 2 },
    };
    enum Extra { none, rackOffOn, abDry };

    for (const auto& order : orders)
                for (const auto extra : { none, rackOffOn, abDry })
                {
                    HostHarness host;
                    host.prepare (rate, block);
                    host.setParameter (ids::rackOn, 1.0f);
                    host.setParameter (ids::eqType, (float) model);
                    host.setParameter (ids::eqRes, (float) resolution);
                    host.setParameter (ids::eqPhase, (float) order.front());
                    host.setParameter (ids::fxMode, 7.0f); // the vocal chain at mix 0: the input as it is
                    host.setParameter (ids::mix, 0.0f);
                    host.setParameter (ids::dry, extra == abDry ? 1.0f : 0.0f);

                    juce::AudioBuffer<float> b (2, block);
                    int64_t t = 0;
                    for (int k = 0; k < 100; ++k, t += block)
                    {
                        fillTone (b, t);
                        host.process (b);
                    }

                    const auto where = juce::String ("model ") + juce::String (model) + " res " + juce::String (resolution)
                                     + " order " + juce::String (order.front()) + ".." + juce::String (order.back())
                                     + " extra " + juce::String ((int) extra);

                    for (size_t s = 1; s < order.size(); ++s)
                    {
                        if (extra == rackOffOn)
                            host.setParameter (ids::rackOn, 0.0f);
                        host.setParameter (ids::eqPhase, (float) order[s]);
                        for (int k = 0; k < 40; ++k)
                        {
                            if (extra == rackOffOn && k == 10)
                                host.setParameter (ids::rackOn, 1.0f);
                            if (extra == abDry && k == 20)
                                host.setParameter (ids::dry, (s % 2) != 0 ? 0.0f : 1.0f);
                            b.clear();
                            host.process (b);
                            ASSERT_LT (peak (b), 3.2e-5f) << where << ", switch " << s << ", chunk " << k; // -90 dBFS
                        }
                    }
                }
}

// Resolutions MEDIUM and MAX; models OFF (the equaliser only delays) and CLEAN.
INSTANTIATE_TEST_SUITE_P (ResolutionsAndModels, PhaseSwitch,
                          ::testing::Combine (::testing::Values (1, 3), ::testing::Values (0, 4)));

//==================================================================================================
// Whatever makes an engine's output non-finite (here vocal-chain specs whose stages run unstable),
// the chunk is silence and every state on the path starts clean: the output stays finite, and a
// sane spec afterwards plays at once instead of staying NaN.
TEST (HostInput, ANonFiniteEngineOutputIsSilencedAndThePathReset)
{
    for (const char* spec : { "c1=-20:3:10:120:780", "plate=2:0.5:300:-100" })
        for (const bool rackOn : { false, true })
        {
            HostHarness host;
            host.prepare (rate, block);
            host.setParameter (ids::fxMode, 7.0f);
            host.setParameter (ids::rackOn, rackOn ? 1.0f : 0.0f);
            host.setParameter (ids::eqType, 4.0f);
            host.processor->setVocalChain (spec);

            juce::AudioBuffer<float> b (2, block);
            int64_t t = 0;
            for (int k = 0; k < 200; ++k, t += block)
            {
                fillTone (b, t);
                {
                    // The guard's silencing and resets run on the audio thread: nothing allocated.
                    torvelin::test::AllocationGuard guard;
                    host.process (b);
                    if (k > 4)
                    {
                        ASSERT_TRUE (guard.clean()) << spec << ", chunk " << k;
                    }
                }
                ASSERT_TRUE (finiteAndBounded (b)) << spec << ", chunk " << k;
            }

            host.processor->setVocalChain (torvelin::vox::defaultVocalChainSpec());
            double sum = 0.0;
            for (int k = 0; k < 40; ++k, t += block)
            {
                fillTone (b, t);
                host.process (b);
                ASSERT_TRUE (finiteAndBounded (b)) << spec << ", after, chunk " << k;
                if (k >= 20)
                    sum += rms (b) * rms (b);
            }
            EXPECT_GT (std::sqrt (sum / 20.0), 0.01) << spec << (rackOn ? ", rack on" : ", rack off");
        }
}

//==================================================================================================
// The engines check the transport themselves too: a non-finite or absurd beat, or a tempo that is
// not finite, never becomes a loop count (the cube FX scheduler ran from ceil (+Inf) for ever) or an
// index, and a good transport afterwards plays finite sound.
TEST (HostInput, EnginesNeverTurnANonFiniteBeatIntoAnIndex)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double dinf = std::numeric_limits<double>::infinity();
    struct Bad { double beat, bpm; };
    const Bad bads[] = { { nan, 120.0 }, { dinf, 120.0 }, { -dinf, 120.0 }, { 3e18, 120.0 }, { 1e300, 120.0 },
                         { 4.0, nan }, { 4.0, dinf }, { 4.0, 0.0 }, { 4.0, 1e9 } };

    torvelin::CubeFxEngine cube;
    torvelin::CubeFxSettings cubeSettings;
    for (auto& slot : cubeSettings.slots)
    {
        slot.on = true;
        slot.level = 80;
    }
    cube.setSettings (cubeSettings);
    cube.setIntensity (80.0f);
    cube.prepare (rate, block);
    cube.setSettings (cubeSettings);

    auto post = std::make_unique<torvelin::PostFxEngine>();
    post->prepare (rate, block);
    torvelin::PostFxSettings postSettings;
    for (auto& on : postSettings.on)
        on = true;
    post->setSettings (postSettings);

    torvelin::MoreFxEngine more;
    more.prepare (rate, block);
    more.setIntensity (100.0f);
    torvelin::MoreFxSettings moreSettings;
    for (auto& slot : moreSettings.slots)
    {
        slot.on = true;
        slot.level = 60;
    }
    more.setSettings (moreSettings);

    juce::AudioBuffer<float> b (2, block);
    int64_t t = 0;
    double beat = 0.0;
    auto runAll = [&] (torvelin::BlockTransport transport) {
        for (int engine = 0; engine < 3; ++engine)
        {
            fillTone (b, t);
            if (engine == 0)
                cube.process (b, transport);
            else if (engine == 1)
                post->process (b, transport);
            else
                more.process (b, transport);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (b.getSample (ch, i)))
                        return engine;
        }
        return -1;
    };
    auto good = [&] {
        torvelin::BlockTransport tr;
        tr.bpm = 120.0;
        tr.positionValid = true;
        tr.beatPosition = beat;
        beat += block / rate * 2.0;
        t += block;
        return tr;
    };

    for (int k = 0; k < 20; ++k)
        ASSERT_EQ (runAll (good()), -1);

    for (const auto& bad : bads)
    {
        torvelin::BlockTransport tr;
        tr.bpm = bad.bpm;
        tr.positionValid = true;
        tr.beatPosition = bad.beat;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ (runAll (tr), -1) << bad.beat << " at " << bad.bpm << " bpm";
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 1.0);
        t += block;
        for (int k = 0; k < 10; ++k)
            ASSERT_EQ (runAll (good()), -1) << "after " << bad.beat << " at " << bad.bpm << " bpm, chunk " << k;
    }
}
