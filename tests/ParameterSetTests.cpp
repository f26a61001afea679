/*
 * Checks the parameters that a newly built processor offers its host: their order, ids, names,
 * ranges, defaults and display texts. Most tests share a fixture that owns one processor; they
 * reach parameters either by position in the host's list or by string id, and helpers read ids and
 * version hints through JUCE's derived parameter class. Expected values are written out literally,
 * so a changed id, position or text shows up as a failure.
 */
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // GoogleTest builds a new fixture for each test, so every test starts from an untouched
    // processor and no value set in one can leak into the next.
    struct ProcessorFixture : ::testing::Test
    {
        TorvelinProcessor p;

        juce::RangedAudioParameter& param (const juce::String& id)
        {
            auto* r = p.parameters.getParameter (id);
            EXPECT_NE (r, nullptr) << id;
            return *r;
        }
    };

    int versionHint (juce::AudioProcessorParameter* p)
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getVersionHint();
    }

    // The host list holds base-class pointers, which carry no string id, hence the cast.
    juce::String idOf (juce::AudioProcessorParameter* p)
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID();
    }
}

using ParameterSet = ProcessorFixture;

TEST_F (ParameterSet, HoldsAllParametersInHostOrder)
{
    const auto& all = p.getParameters();
    // Fatal on mismatch, because the checks below index the list at fixed positions up to 267.
    ASSERT_EQ (all.size(), 268);

    const char* globals[] = { "intensity", "mix", "out", "dry", "seqRun", "seqRate", "tempo", "loopOn", "fxMode",
                              "hiss", "loopLevel", "transpose", "rackOn", "eqType", "eqAuto", "eqOut", "eqScale",
                              "eqPhase", "eqRes", "eqAtk", "eqRel" };
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ (idOf (all[i]), globals[i]) << i;

    // The layout is 21 globals (0 to 20), 24 bands of 10 (21 to 260), then 7 more (261 to 267).
    // The last band member sits at 21 + 23 * 10 + 9 = 260.
    EXPECT_EQ (idOf (all[21]), "b1On");
    EXPECT_EQ (idOf (all[260]), "b24Thr");
    EXPECT_EQ (idOf (all[261]), "compType");
    EXPECT_EQ (idOf (all[267]), "rackOrder");

    // Bands count from 1 and members from 0: band 3, member 4 is at 21 + 2 * 10 + 4 = 45.
    for (int band = 1; band <= 24; ++band)
        for (int member = 0; member < 10; ++member)
            EXPECT_EQ (idOf (all[21 + (band - 1) * 10 + member]), torvelin::bandParamId (band, member));

    for (int i = 0; i < all.size(); ++i)
    {
        // The first twelve, up to "transpose" at 11, carry hint 1; everything from "rackOn" at 12
        // carries 2. JUCE uses the hint to order Audio Unit parameters, so an existing parameter
        // must keep its own.
        EXPECT_EQ (versionHint (all[i]), i < 12 ? 1 : 2) << idOf (all[i]);
        EXPECT_TRUE (all[i]->isAutomatable());
        EXPECT_FALSE (all[i]->isMetaParameter());
    }
}

TEST_F (ParameterSet, BandIdsAndNamesCarryNoLeadingZeros)
{
    // The 100 is a length limit, well above these names, so nothing is cut off.
    EXPECT_EQ (param ("b1Gain").getName (100), "EQ Band 1 Gain");
    EXPECT_EQ (param ("b10Gain").getName (100), "EQ Band 10 Gain");
    EXPECT_EQ (param ("b24Gain").getName (100), "EQ Band 24 Gain");
    EXPECT_EQ (param ("b7Hz").getName (100), "EQ Band 7 Freq");
    EXPECT_EQ (param ("b24Thr").getName (100), "EQ Band 24 Threshold");
    EXPECT_EQ (param ("b3St").getName (100), "EQ Band 3 Stereo");
    EXPECT_EQ (param ("b3Dyn").getName (100), "EQ Band 3 Dynamic");
    EXPECT_EQ (param ("b3Range").getName (100), "EQ Band 3 Dynamic Range");
    EXPECT_EQ (param ("tempo").getName (100), "Tempo (no host)");
    EXPECT_EQ (param ("dry").getName (100), "A/B Dry");
}

// A linear range from 10 to 22000 would have 11005 at its midpoint; the skewed mapping must give
// 630 there.
TEST_F (ParameterSet, CentredRangesPutTheCentreAtHalfWay)
{
    struct Case { const char* id; float centre; };
    const Case cases[] = { { "b1Hz", 630.0f }, { "b24Hz", 630.0f }, { "b5Q", 1.0f }, { "eqAtk", 10.0f }, { "eqRel", 150.0f } };
    // The tolerance is relative, 0.1 % of the centre: 0.63 at 630, but 0.001 at 1.
    for (const auto& c : cases)
        EXPECT_NEAR (param (c.id).convertFrom0to1 (0.5f), c.centre, c.centre * 1e-3f) << c.id;

    EXPECT_FLOAT_EQ (param ("b1Hz").convertFrom0to1 (0.0f), 10.0f);
    EXPECT_FLOAT_EQ (param ("b1Hz").convertFrom0to1 (1.0f), 22000.0f);
}

TEST_F (ParameterSet, DefaultsAndTextsAreWhatTheHostShows)
{
    struct Case { const char* id; float plainDefault; const char* text; };
    // For choices the plain value is the index, so "seqRate" at 1 reads "1/8". Texts are compared
    // exactly, including the number of decimals.
    const Case cases[] = {
        { "intensity", 35.0f, "35" },
        { "mix", 100.0f, "100" },
        { "out", 0.0f, "0.0" },
        { "dry", 0.0f, "Off" },
        { "seqRate", 1.0f, "1/8" },
        { "tempo", 140.0f, "140" },
        { "loopOn", 1.0f, "On" },
        { "fxMode", 0.0f, "STUDIO" },
        { "hiss", 100.0f, "100" },
        { "loopLevel", 0.0f, "0.0" },
        { "transpose", 0.0f, "0" },
        { "rackOn", 0.0f, "Off" },
        { "eqType", 0.0f, "OFF" },
        { "eqOut", 0.0f, "0.0" },
        { "eqScale", 100.0f, "100" },
        { "eqPhase", 0.0f, "ZERO LATENCY" },
        { "eqRes", 1.0f, "MEDIUM" },
        { "eqAtk", 10.0f, "10.0" },
        { "eqRel", 150.0f, "150" },
        { "b1On", 0.0f, "Off" },
        { "b1Type", 0.0f, "BELL" },
        { "b1Hz", 1000.0f, "1000.0" },
        { "b1Gain", 0.0f, "0.00" },
        { "b1Q", 1.0f, "1.000" },
        { "b1Slope", 1.0f, "12 dB/oct" },
        { "b1St", 0.0f, "STEREO" },
        { "b1Range", -6.0f, "-6.00" },
        { "b1Thr", -30.0f, "-30.0" },
        { "compType", 0.0f, "OFF" },
        { "compAmt", 40.0f, "40" },
        { "compMix", 100.0f, "100" },
        { "rackOrder", 0.0f, "0" },
    };

    for (const auto& c : cases)
    {
        auto& prm = param (c.id);
        // The default is stored normalised and must be mapped back to plain units, whereas the raw
        // value below is already plain.
        EXPECT_NEAR (prm.convertFrom0to1 (prm.getDefaultValue()), c.plainDefault, 1e-3f) << c.id;
        EXPECT_NEAR (p.rawParameter (c.id)->load(), c.plainDefault, 1e-3f) << c.id;
        EXPECT_EQ (prm.getCurrentValueAsText(), c.text) << c.id;
    }

    auto& mode = param ("fxMode");
    // getText expects a normalised value, so index 5 is converted first.
    EXPECT_EQ (mode.getText (mode.convertTo0to1 (5.0f), 100), "BEAT TORVELIN");
}

TEST (ParameterNames, ChoiceTextsClampTheirIndex)
{
    // Indices below zero give the first name and those past the end the last: -3 acts as 0, 42 as
    // 9.
    EXPECT_EQ (torvelin::bandTypeName (-3), "BELL");
    EXPECT_EQ (torvelin::bandTypeName (9), "FLAT TILT");
    EXPECT_EQ (torvelin::bandTypeName (42), "FLAT TILT");
    EXPECT_EQ (torvelin::bandSlopeName (8), "BRICKWALL");
    EXPECT_EQ (torvelin::bandSlopeName (100), "BRICKWALL");
    EXPECT_EQ (torvelin::phaseModeName (2), "LINEAR PHASE");
    EXPECT_EQ (torvelin::eqResolutionName (-1), "LOW");
    EXPECT_EQ (torvelin::eqResolutionName (3), "MAX");
}

TEST_F (ParameterSet, FreshProcessorHasTheRackOffAndEveryBandOff)
{
    EXPECT_EQ (p.rawParameter ("rackOn")->load(), 0.0f);
    EXPECT_EQ (p.rawParameter ("eqType")->load(), 0.0f);
    EXPECT_EQ (p.rawParameter ("compType")->load(), 0.0f);
    EXPECT_EQ (p.rawParameter ("loopOn")->load(), 1.0f);
    // Member 0 is the band's on switch, as in "b1On".
    for (int band = 1; band <= 24; ++band)
        EXPECT_EQ (p.rawParameter (torvelin::bandParamId (band, 0))->load(), 0.0f) << band;
}
