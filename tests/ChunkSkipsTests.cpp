#include "dsp/mix/MixRack.h"
#include "processor/ChunkScans.h"
#include "processor/ParameterSet.h"
#include "support/HostHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// What the audio road leaves out of a chunk where nothing it depends on moved: the rack's settings
// (given to the rack only where a rack parameter or the solo band moved), the input
// peaks (taken by the guard, kept while neither the loop nor the transposer changes the chunk) and
// the idle rack's dry ring. Each test moves what the shortcut must notice and checks it arrives.

using torvelin::test::HostHarness;
namespace ids = torvelin::ParamIds;

namespace
{
    // Every field of two settings records, with its name where they differ.
    std::string firstDifference (const torvelin::mix::RackSettings& a, const torvelin::mix::RackSettings& b)
    {
        auto differs = [] (auto x, auto y) { return std::memcmp (&x, &y, sizeof (x)) != 0; };
#define TORVELIN_FIELD(f) if (differs (a.f, b.f)) return #f;
        TORVELIN_FIELD (rackOn) TORVELIN_FIELD (compType) TORVELIN_FIELD (compAmt) TORVELIN_FIELD (compSpeed)
        TORVELIN_FIELD (compMix) TORVELIN_FIELD (rackTape) TORVELIN_FIELD (rackDrift) TORVELIN_FIELD (rackOrder)
        TORVELIN_FIELD (eq.model) TORVELIN_FIELD (eq.autoGain) TORVELIN_FIELD (eq.outputDb) TORVELIN_FIELD (eq.soloBand)
        TORVELIN_FIELD (eq.gainScale) TORVELIN_FIELD (eq.phaseMode) TORVELIN_FIELD (eq.linearResolution)
        TORVELIN_FIELD (eq.dynAttackMs) TORVELIN_FIELD (eq.dynReleaseMs)
        for (size_t i = 0; i < a.eq.bands.size(); ++i)
        {
            TORVELIN_FIELD (eq.bands[i].on) TORVELIN_FIELD (eq.bands[i].type) TORVELIN_FIELD (eq.bands[i].freqHz)
            TORVELIN_FIELD (eq.bands[i].gainDb) TORVELIN_FIELD (eq.bands[i].q) TORVELIN_FIELD (eq.bands[i].slope)
            TORVELIN_FIELD (eq.bands[i].stereo) TORVELIN_FIELD (eq.bands[i].dynamic) TORVELIN_FIELD (eq.bands[i].rangeDb)
            TORVELIN_FIELD (eq.bands[i].thresholdDb)
        }
#undef TORVELIN_FIELD
        return {};
    }

    std::vector<juce::String> rackParameterIds()
    {
        std::vector<juce::String> list { ids::rackOn, ids::eqType, ids::eqAuto, ids::eqOut, ids::compType,
                                         ids::compAmt, ids::compSpeed, ids::compMix, ids::rackTape, ids::rackDrift,
                                         ids::rackOrder, ids::eqScale, ids::eqPhase, ids::eqRes, ids::eqAtk, ids::eqRel };
        for (int band = 1; band <= torvelin::numEqBands; ++band)
            for (int member = 0; member < torvelin::paramsPerBand; ++member)
                list.push_back (torvelin::bandParamId (band, member));
        return list;
    }

    struct RackHost
    {
        HostHarness host;
        juce::AudioBuffer<float> block = torvelin::test::noiseBuffer (2, 512, 5, 0.3f);

        RackHost()
        {
            host.prepare (48000.0, 512);
            host.setParameter (ids::rackOn, 1.0f);
            host.setParameter (ids::eqType, 1.0f);
            chunk();
        }

        void chunk()
        {
            auto copy = block;
            host.process (copy);
        }

        TorvelinProcessor& processor() { return *host.processor; }
    };
}

// A move of any rack parameter between two chunks reaches the rack (and its equaliser) with the
// next chunk, however long the settings stood still before it.
TEST (RackSettingsBetweenChunks, EveryParameterReachesTheRackWithTheNextChunk)
{
    RackHost rack;
    auto& p = rack.processor();
    for (const auto& id : rackParameterIds())
    {
        for (int k = 0; k < 3; ++k)
            rack.chunk(); // settings standing still

        auto* parameter = p.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        const float before = parameter->getValue();
        parameter->setValueNotifyingHost (before < 0.5f ? 0.8f : 0.2f);
        ASSERT_NE (parameter->getValue(), before) << id;

        rack.chunk();
        const auto wanted = p.getRackSettings();
        EXPECT_EQ (firstDifference (p.mixRack.getSettings(), wanted), "") << id;
        EXPECT_EQ (firstDifference ({ false, p.mixRack.getEqualiser().getSettings() }, { false, wanted.eq }), "") << id;
    }
}

// The solo band is no parameter: it reaches the rack (and its equaliser) with the next chunk too.
TEST (RackSettingsBetweenChunks, TheSoloBandReachesTheRack)
{
    RackHost rack;
    auto& p = rack.processor();
    for (const int band : { 3, -1, 0, 23, -1 })
    {
        for (int k = 0; k < 3; ++k)
            rack.chunk();
        p.soloBand.store (band);
        rack.chunk();
        EXPECT_EQ (p.mixRack.getSettings().eq.soloBand, band);
        EXPECT_EQ (p.mixRack.getEqualiser().getSettings().soloBand, band);
    }
}

// The rack's latency, and the one the host is told, follow the phase mode, with the rack on or off.
TEST (RackSettingsBetweenChunks, TheLatencyFollowsThePhaseModeOnAndOff)
{
    RackHost rack;
    auto& p = rack.processor();
    EXPECT_EQ (p.mixRack.getLatencySamples(), 0);

    for (const bool on : { true, false })
    {
        p.setParameterPlain (ids::rackOn, on ? 1.0f : 0.0f);
        for (const int mode : { 2, 1, 0, 2 })
        {
            p.setParameterPlain (ids::eqPhase, (float) mode);
            for (int k = 0; k < 2; ++k)
                rack.chunk();
            const int wanted = torvelin::mix::BandEq::latencyFor (mode, p.mixRack.getSettings().eq.linearResolution, 48000.0);
            EXPECT_EQ (p.mixRack.getLatencySamples(), wanted) << "mode " << mode << (on ? " on" : " off");
            EXPECT_EQ (p.latencyUpdater.pendingLatency.load(), wanted) << "mode " << mode << (on ? " on" : " off");
            if (mode != 0)
                EXPECT_GT (wanted, 0);
        }
    }
}

// Preparing again starts the rack afresh: the first chunk after it gives the rack its settings
// again, and the rack asks for them until it has had them.
TEST (RackSettingsBetweenChunks, APreparedRackWaitsForItsSettings)
{
    torvelin::mix::MixRack rack;
    rack.prepare (48000.0, 512);
    EXPECT_TRUE (rack.settingsPending());
    torvelin::mix::RackSettings s;
    s.rackOn = true;
    s.eq.model = 1;
    rack.setSettings (s);
    EXPECT_FALSE (rack.settingsPending());
    rack.prepare (44100.0, 256);
    EXPECT_TRUE (rack.settingsPending());

    RackHost host;
    auto& p = host.processor();
    p.setParameterPlain (torvelin::bandParamId (1, 3), -5.0f);
    p.prepareToPlay (44100.0, 512);
    host.chunk();
    EXPECT_FALSE (p.mixRack.settingsPending());
    EXPECT_EQ (firstDifference (p.mixRack.getSettings(), p.getRackSettings()), "");
}

// An idle rack at no latency leaves the chunk to the bit; the first chunks at a new latency read
// silence up to it, never the audio that passed while the rack sat idle.
TEST (IdleRack, PassesTheChunkThroughAndANewLatencyReadsNoStaleAudio)
{
    for (const int chunk : { 1, 37, 512 })
    {
        torvelin::mix::MixRack rack;
        rack.prepare (48000.0, 512);
        torvelin::mix::RackSettings s;
        s.eq.model = 1;
        s.eq.bands[0].on = true;
        s.eq.bands[0].gainDb = 6.0f;
        rack.setSettings (s);

        const auto noise = torvelin::test::noiseBuffer (2, 9000, 11, 0.5f);
        for (int start = 0; start + chunk <= noise.getNumSamples(); start += chunk)
        {
            for (const bool abDry : { false, true })
                ASSERT_TRUE (rack.passesThrough (abDry));
            juce::AudioBuffer<float> b (2, chunk);
            for (int ch = 0; ch < 2; ++ch)
                b.copyFrom (ch, 0, noise, ch, start, chunk);
            rack.process (b, chunk, false);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (b.getReadPointer (ch), noise.getReadPointer (ch, start), sizeof (float) * (size_t) chunk), 0);
        }

        s.eq.phaseMode = (int32_t) torvelin::mix::PhaseMode::linearPhase;
        rack.setSettings (s);
        const int latency = rack.getLatencySamples();
        ASSERT_GT (latency, 0);
        EXPECT_FALSE (rack.passesThrough (false));

        // Ones in: the delayed dry path gives zeros for exactly the latency, then the ones.
        int done = 0;
        while (done < latency + 2 * chunk)
        {
            juce::AudioBuffer<float> b (2, chunk);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, chunk);
            rack.process (b, chunk, false);
            for (int i = 0; i < chunk; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (b.getSample (ch, i), done + i < latency ? 0.0f : 1.0f) << "chunk " << chunk << " sample " << done + i;
            done += chunk;
        }

        s.rackOn = true;
        rack.setSettings (s);
        EXPECT_FALSE (rack.passesThrough (false));
    }
}

// The guard's peaks stand for the effects' input only while nothing joins the chunk after it: a
// loop playing into silence, or a transposer's tail after the input stopped, keeps the effects
// (and the silence sleep) awake.
TEST (InputPeaks, ALoopOrATransposedTailIntoSilenceKeepsTheEffectsAwake)
{
    {
        HostHarness host;
        host.prepare (48000.0, 512);
        auto loop = std::make_shared<torvelin::LoopData>();
        loop->audio.setSize (2, 4096);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
                loop->audio.setSample (ch, i, 0.3f * (float) std::sin (i * 0.05));
        host.processor->loopPlayer.setLoop (loop);
        host.setParameter (ids::loopOn, 1.0f);
        host.playHead.set (120.0, 0.0, true);
        host.processSilence (8);
        EXPECT_EQ (host.processor->cubeFx.getSilentSamples(), 0);

        host.setParameter (ids::loopOn, 0.0f);
        host.processSilence (1200); // the loop fades out; 12.8 s of silence after it
        EXPECT_GT (host.processor->cubeFx.getSilentSamples(), 0);
        EXPECT_TRUE (host.processor->isSleeping());
    }
    {
        HostHarness host;
        host.prepare (48000.0, 512);
        host.setParameter (ids::transpose, 7.0f);
        ASSERT_GT (host.processor->transposer.getLatencySamples(), 512);
        auto noise = torvelin::test::noiseBuffer (2, 512, 3, 0.4f);
        for (int k = 0; k < 40; ++k)
        {
            auto b = noise;
            host.process (b);
        }
        host.processSilence (1); // the input stops; the shifted sound still comes out of the line
        EXPECT_EQ (host.processor->cubeFx.getSilentSamples(), 0);
    }
}

// The guard and the scan against their plain loops, over lengths around every step width and
// samples of every kind (infinities, NaNs, values over the limit, signed zeros, denormals) at
// positions in the vector steps and in the tails.
TEST (ChunkScans, GiveThePlainLoopsBitsOverEveryLengthAndKindOfSample)
{
    const float specials[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                               2.0e4f, -1.0e4f, 1.0e4f, -0.0f, 0.0f, 1.0e-40f, std::numeric_limits<float>::max() };
    juce::Random r (17);
    for (const int n : { 0, 1, 7, 8, 9, 15, 16, 17, 31, 37, 64, 500, 512, 4096 })
        for (int trial = 0; trial < 40; ++trial)
        {
            std::vector<float> data ((size_t) n);
            for (auto& x : data)
                x = (r.nextFloat() - 0.5f) * (trial % 3 == 0 ? 3.0e4f : 2.0f);
            const int specialCount = trial % 4;
            for (int k = 0; k < specialCount && n > 0; ++k)
                data[(size_t) r.nextInt (n)] = specials[(size_t) r.nextInt ((int) std::size (specials))];

            // The plain loops: the guard, the largest magnitude (a NaN never wins), the exponent test.
            std::vector<float> guarded = data;
            float plainGuardPeak = 0.0f, plainPeak = 0.0f;
            bool plainNonFinite = false;
            for (auto& x : guarded)
            {
                x = std::abs (x) <= 1.0e4f ? x : 0.0f;
                plainGuardPeak = std::max (plainGuardPeak, std::abs (x));
            }
            for (const float x : data)
            {
                plainPeak = std::max (plainPeak, std::abs (x));
                plainNonFinite = plainNonFinite || ! std::isfinite (x);
            }

            std::vector<float> fast = data;
            const float guardPeak = torvelin::chunkscans::guardChannel (fast.data(), n, 1.0e4f);
            EXPECT_TRUE (n == 0 || std::memcmp (fast.data(), guarded.data(), sizeof (float) * (size_t) n) == 0) << n << " trial " << trial;
            EXPECT_EQ (guardPeak, plainGuardPeak) << n << " trial " << trial;

            bool nonFinite = false;
            const float peak = torvelin::chunkscans::scanChannel (data.data(), n, nonFinite);
            EXPECT_EQ (nonFinite, plainNonFinite) << n << " trial " << trial;
            if (! plainNonFinite)
                EXPECT_EQ (peak, plainPeak) << n << " trial " << trial;
        }
}
