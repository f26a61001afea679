/*
 * Exercises the rack's text form, key=value items parted by semicolons, which getRackState writes
 * and setRackState reads. It also covers the two other users of the same parameters:
 * getRackSettings, which gathers them into a struct, and presets, which carry the text. Most tests
 * set parameters or text on a new processor and compare raw values afterwards. Bands count from 1
 * in text keys and parameter ids but from 0 in the settings, and a band's ten members keep one
 * order in ids and text: on, type, frequency, gain, Q, slope, stereo, dynamic, range, threshold.
 */
#include "processor/ParameterSet.h"
#include "processor/PresetData.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>

#include <map>

using torvelin::bandParamId;
namespace ids = torvelin::ParamIds;

namespace
{
    // Reads the cell in the parameter's own units, not the host's 0 to 1. The id must exist, since
    // rawParameter gives null for an unknown one.
    float plain (const TorvelinProcessor& p, const juce::String& id) { return p.rawParameter (id)->load(); }

    // A snapshot by id, taken before and after a call, so that a test can also show which
    // parameters did not move.
    std::map<juce::String, float> allValues (TorvelinProcessor& p)
    {
        std::map<juce::String, float> values;
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
                values[ranged->getParameterID()] = plain (p, ranged->getParameterID());
        return values;
    }

    // The parameters whose value differs between two snapshots.
    std::vector<juce::String> changed (const std::map<juce::String, float>& before, const std::map<juce::String, float>& after)
    {
        std::vector<juce::String> ids;
        // The comparison is exact, because an untouched cell keeps its bits. at() throws on a
        // missing id, so both maps must come from the same set of parameters.
        for (const auto& [id, value] : before)
            if (after.at (id) != value)
                ids.push_back (id);
        return ids;
    }

    // The scalars are written with two decimals in this fixed order. No band item follows, because
    // a fresh processor has no band switched on.
    const char* const freshState =
        "on=0.00;eq=0.00;au=0.00;eo=0.00;c=0.00;ca=40.00;cs=50.00;cm=100.00;tp=0.00;dr=0.00;or=0.00;gs=100.00;ph=0.00;rs=1.00;da=10.00;dl=150.00";
}

//==================================================================================================
TEST (RackState, FreshProcessorWritesTheSixteenScalars)
{
    TorvelinProcessor p;
    EXPECT_EQ (p.getRackState(), freshState);
}

TEST (RackState, EnabledBandsFollowTheScalarsInBandOrder)
{
    TorvelinProcessor p;
    p.setParameterPlain (bandParamId (3, 0), 1.0f);
    // Band items carry three decimals and all ten members, here the defaults apart from the
    // leading On.
    EXPECT_EQ (p.getRackState(), juce::String (freshState) + ";b3=1.000,0.000,1000.000,0.000,1.000,1.000,0.000,0.000,-6.000,-30.000");

    p.setParameterPlain (bandParamId (24, 0), 1.0f);
    p.setParameterPlain (bandParamId (24, 1), 3.0f);
    p.setParameterPlain (bandParamId (24, 2), 80.0f);
    p.setParameterPlain (bandParamId (24, 3), -6.5f);
    p.setParameterPlain (bandParamId (24, 4), 0.707f);
    p.setParameterPlain (bandParamId (24, 8), 12.25f);
    // Switched on after band 24 and yet written before it, since the order comes from the band
    // number.
    p.setParameterPlain (bandParamId (11, 0), 1.0f);
    p.setParameterPlain (ids::eqOut, -6.5f);
    p.setParameterPlain (ids::rackOn, 1.0f);

    const auto items = juce::StringArray::fromTokens (p.getRackState(), ";", "");
    // Sixteen scalars plus bands 3, 11 and 24 make 19 items, so the bands start at index 16.
    ASSERT_EQ (items.size(), 19);
    EXPECT_EQ (items[0], "on=1.00");
    EXPECT_EQ (items[3], "eo=-6.50");
    EXPECT_EQ (items[16], "b3=1.000,0.000,1000.000,0.000,1.000,1.000,0.000,0.000,-6.000,-30.000");
    EXPECT_TRUE (items[17].startsWith ("b11=1.000,"));
    EXPECT_EQ (items[18], "b24=1.000,3.000,80.000,-6.500,0.707,1.000,0.000,0.000,12.250,-30.000");
}

TEST (RackState, WritingIgnoresTheProcessLocale)
{
    const auto* previous = std::setlocale (LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text the pointer refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    // POSIX names first, then the Windows C runtime's name for the same locale.
    const bool switched = std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale (LC_NUMERIC, "fr_FR.UTF-8") != nullptr
                       || std::setlocale (LC_NUMERIC, "German_Germany.1252") != nullptr;

    TorvelinProcessor p;
    p.setParameterPlain (ids::eqOut, -6.5f);
    const auto text = p.getRackState();
    // The locale belongs to the whole process, so it is put back before the checks and the skip
    // below; otherwise later tests would inherit it.
    std::setlocale (LC_NUMERIC, saved.c_str());

    EXPECT_TRUE (text.contains ("eo=-6.50;"));
    // No band is on, so the text has no list commas and any comma would be a decimal one.
    EXPECT_FALSE (text.contains (","));
    if (! switched)
        GTEST_SKIP() << "no comma locale installed";
}

//==================================================================================================
TEST (RackState, EmptyTextChangesNothing)
{
    TorvelinProcessor p;
    // A band switched on and a scale of 50 are not the defaults, so a reset caused by empty text
    // would show up.
    p.setParameterPlain (bandParamId (5, 0), 1.0f);
    p.setParameterPlain (ids::eqScale, 50.0f);
    const auto before = allValues (p);
    p.setRackState ({});
    EXPECT_TRUE (changed (before, allValues (p)).empty());
    // Empty items between separators count as nothing, just like an empty text.
    p.setRackState (";;");
    EXPECT_TRUE (changed (before, allValues (p)).empty());
}

TEST (RackState, WithoutTheModelKeyOnlyTheNamedParametersMove)
{
    TorvelinProcessor p;
    p.setParameterPlain (bandParamId (5, 0), 1.0f);
    p.setParameterPlain (bandParamId (5, 7), 1.0f);
    p.setParameterPlain (ids::eqScale, 50.0f);
    const auto before = allValues (p);

    p.setRackState ("ca=70;tp=12.5;b7=1,2,440");
    const auto diff = changed (before, allValues (p));
    // The five are ca, tp and the first three members of band 7. Band 5 and the scale stay as they
    // were because the text has no "eq" item.
    EXPECT_EQ (diff.size(), 5u);
    EXPECT_EQ (plain (p, ids::compAmt), 70.0f);
    EXPECT_EQ (plain (p, ids::rackTape), 13.0f); // the parameter's step is 1
    EXPECT_EQ (plain (p, bandParamId (7, 0)), 1.0f);
    EXPECT_EQ (plain (p, bandParamId (7, 1)), 2.0f);
    EXPECT_NEAR (plain (p, bandParamId (7, 2)), 440.0f, 0.05f);
    EXPECT_EQ (plain (p, bandParamId (5, 0)), 1.0f);
    EXPECT_EQ (plain (p, bandParamId (5, 7)), 1.0f);
    EXPECT_EQ (plain (p, ids::eqScale), 50.0f);
}

TEST (RackState, TheModelKeyReplacesTheWholeBandSet)
{
    // The key works from any place: in the second text b9 comes before eq and still ends up on, so
    // the clearing must not undo bands named earlier in the text. Blanks around the key do not
    // hide it.
    for (const char* text : { "eq=2;b9=1", "b9=1;tp=4;eq=2", " eq = 2;b9=1" })
    {
        SCOPED_TRACE (text);
        TorvelinProcessor p;
        for (int n = 1; n <= 24; ++n)
        {
            p.setParameterPlain (bandParamId (n, 0), 1.0f);
            p.setParameterPlain (bandParamId (n, 7), 1.0f);
            p.setParameterPlain (bandParamId (n, 3), 4.0f);
        }
        p.setParameterPlain (ids::eqScale, 150.0f);

        p.setRackState (text);
        EXPECT_EQ (plain (p, ids::eqType), 2.0f);
        // None of the texts has a "gs" item; the model key by itself puts the gain scale back from
        // 150 to 100.
        EXPECT_EQ (plain (p, ids::eqScale), 100.0f);
        for (int n = 1; n <= 24; ++n)
        {
            EXPECT_EQ (plain (p, bandParamId (n, 0)), n == 9 ? 1.0f : 0.0f) << n;
            EXPECT_EQ (plain (p, bandParamId (n, 7)), 0.0f) << n;
            EXPECT_EQ (plain (p, bandParamId (n, 3)), 4.0f) << n; // only On and Dyn are cleared
        }
    }

    // "eq" without "=" still counts, and sets the model to OFF.
    TorvelinProcessor q;
    q.setParameterPlain (ids::eqType, 3.0f);
    q.setParameterPlain (bandParamId (1, 0), 1.0f);
    // An item without "=" reads as the number 0, and the bands are cleared just as with a written
    // model.
    q.setRackState ("tp=5;eq");
    EXPECT_EQ (plain (q, ids::eqType), 0.0f);
    EXPECT_EQ (plain (q, bandParamId (1, 0)), 0.0f);
    EXPECT_EQ (plain (q, ids::rackTape), 5.0f);
}

TEST (RackState, ValuesAreSnappedToTheirParameters)
{
    TorvelinProcessor p;
    // Text obeys the parameters' ranges and steps. An order of 30 stops at 23, a model of 2.6 goes
    // to 3, and 5 Hz rises to the lowest band frequency, 10.
    p.setRackState ("or=30");
    EXPECT_EQ (plain (p, ids::rackOrder), 23.0f);
    p.setRackState ("eq=2.6");
    EXPECT_EQ (plain (p, ids::eqType), 3.0f);
    p.setRackState ("b3=1,0,5");
    EXPECT_EQ (plain (p, bandParamId (3, 0)), 1.0f);
    EXPECT_EQ (plain (p, bandParamId (3, 1)), 0.0f);
    EXPECT_EQ (plain (p, bandParamId (3, 2)), 10.0f);
    p.setRackState ("eo=-40;ca=-5;gs=999");
    EXPECT_EQ (plain (p, ids::eqOut), -18.0f);
    EXPECT_EQ (plain (p, ids::compAmt), 0.0f);
    EXPECT_EQ (plain (p, ids::eqScale), 200.0f);
}

TEST (RackState, NumbersAreTheirLeadingDecimalPrefix)
{
    struct Case { const char* value; float expected; };
    // The reader takes the longest numeric start and drops the rest, so "2.5e1junk" is 25, and
    // "7e" is 7 because its exponent has no digits. Text without a number gives 0 and does not
    // keep the old value. 33.4 then snaps to 33, and 1e999 ends at the top of the range, 100.
    const Case cases[] = {
        { "33", 33.0f }, { "  33.4xyz", 33.0f }, { "abc", 0.0f }, { "", 0.0f }, { "1e1", 10.0f },
        { "2.5e1junk", 25.0f }, { "7e", 7.0f }, { "+12", 12.0f }, { ".6e2", 60.0f }, { "-", 0.0f },
        // Words are no numbers: a parameter never takes an infinity or a NaN from a text.
        { "nan", 0.0f }, { "inf", 0.0f }, { "-infinity", 0.0f }, { "1e999", 100.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        TorvelinProcessor p;
        // None of the expected results is 55, so each case proves that a value was written, the
        // zeros included.
        p.setParameterPlain (ids::compAmt, 55.0f);
        p.setRackState (juce::String ("ca=") + c.value);
        EXPECT_EQ (plain (p, ids::compAmt), c.expected);
        EXPECT_TRUE (std::isfinite (plain (p, ids::compAmt)));
    }

    TorvelinProcessor p;
    // The same rule for band pieces: the three words land in members 2, 3 and 4, that is
    // frequency, gain and Q.
    p.setRackState ("b2=1,0,nan,inf,-inf");
    EXPECT_TRUE (std::isfinite (plain (p, bandParamId (2, 2))));
    EXPECT_TRUE (std::isfinite (plain (p, bandParamId (2, 3))));
    EXPECT_TRUE (std::isfinite (plain (p, bandParamId (2, 4))));
}

TEST (RackState, KeysAreCaseSensitiveAndBandKeysStrict)
{
    TorvelinProcessor p;
    const auto before = allValues (p);
    // Band keys are "b" and a number from 1 to 24 without a leading zero, so b03 is refused
    // although it would read as 3. "EQ" must neither set the model nor clear the bands.
    p.setRackState ("EQ=1;B3=1;b0=1;b25=1;b100=1;bx=1;b03=1;b=1;b3x=1;on2=1;x=1");
    EXPECT_TRUE (changed (before, allValues (p)).empty());
}

TEST (RackState, BandPiecesBeyondTheTenthAreIgnoredAndMissingOnesKept)
{
    TorvelinProcessor p;
    p.setParameterPlain (bandParamId (4, 4), 3.0f);
    // Three pieces reach only members 0 to 2, so the Q set before, member 4, stays at 3.
    p.setRackState ("b4=1,2,500");
    EXPECT_EQ (plain (p, bandParamId (4, 4)), 3.0f);

    // Twelve pieces: the tenth, -20, goes to the threshold, and the two 99s have no member to go
    // to.
    p.setRackState ("b4=1,0,1000,2,1,1,0,0,-6,-20,99,99");
    EXPECT_EQ (plain (p, bandParamId (4, 9)), -20.0f);
    EXPECT_EQ (plain (p, bandParamId (4, 3)), 2.0f);

    // Later items win.
    p.setRackState ("ca=10;ca=20");
    EXPECT_EQ (plain (p, ids::compAmt), 20.0f);
}

TEST (RackState, RoundTripRestoresScalarsAndEnabledBands)
{
    TorvelinProcessor p;
    // A fixed seed gives the same values in each run, so a failure can be repeated.
    juce::Random r (99);
    const char* scalars[] = { ids::rackOn, ids::eqType, ids::eqAuto, ids::eqOut, ids::compType, ids::compAmt,
                              ids::compSpeed, ids::compMix, ids::rackTape, ids::rackDrift, ids::rackOrder,
                              ids::eqScale, ids::eqPhase, ids::eqRes, ids::eqAtk, ids::eqRel };
    // setValueNotifyingHost takes the normalised 0 to 1 that nextFloat gives, so a parameter may
    // land anywhere in its own range.
    for (auto* id : scalars)
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (id)))
            param->setValueNotifyingHost (r.nextFloat());
    for (int n = 1; n <= 24; ++n)
        for (int member = 0; member < 10; ++member)
            if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (bandParamId (n, member))))
                param->setValueNotifyingHost (r.nextFloat());

    TorvelinProcessor q;
    q.setParameterPlain (bandParamId (1, 2), 321.0f); // a band the text may leave disabled
    const float qHz = plain (q, bandParamId (1, 2));
    q.setRackState (p.getRackState());

    // Two decimals lose up to 0.005 and the bands' three decimals up to 0.0005; the tolerances of
    // 0.006 and 0.0006 lie just above that.
    for (auto* id : scalars)
        EXPECT_NEAR (plain (q, id), plain (p, id), 0.006f) << id;
    for (int n = 1; n <= 24; ++n)
    {
        const bool on = plain (p, bandParamId (n, 0)) >= 0.5f;
        EXPECT_EQ (plain (q, bandParamId (n, 0)), on ? 1.0f : 0.0f);
        if (on)
        {
            for (int member = 1; member < 10; ++member)
                EXPECT_NEAR (plain (q, bandParamId (n, member)), plain (p, bandParamId (n, member)), 0.0006f)
                    << bandParamId (n, member);
        }
        else
        {
            // The text leaves out bands that are off. The "eq" item switches them off in q as
            // well, together with Dyn, while their other members keep what q had, as the 321 Hz of
            // band 1 shows.
            EXPECT_EQ (plain (q, bandParamId (n, 7)), 0.0f);
            if (n == 1)
            {
                EXPECT_EQ (plain (q, bandParamId (1, 2)), qHz);
            }
        }
    }
    // Writing again gives the same text: once rounded to its decimals, a value does not drift with
    // further saves.
    EXPECT_EQ (q.getRackState(), p.getRackState());
}

//==================================================================================================
TEST (RackSettings, ReadEveryRackParameter)
{
    TorvelinProcessor p;
    const auto fresh = p.getRackSettings();
    EXPECT_FALSE (fresh.rackOn);
    EXPECT_EQ (fresh.compAmt, 40.0f);
    EXPECT_EQ (fresh.compSpeed, 50.0f);
    EXPECT_EQ (fresh.compMix, 100.0f);
    EXPECT_EQ (fresh.eq.soloBand, -1);
    EXPECT_EQ (fresh.eq.gainScale, 100.0f);
    EXPECT_EQ (fresh.eq.linearResolution, 1);
    EXPECT_EQ (fresh.eq.bands[0].freqHz, 1000.0f);

    // Each value differs from the fresh one, so a field that getRackSettings failed to fill from
    // its parameter would show.
    p.setRackState ("on=1;eq=3;au=1;eo=-4.5;c=2;ca=70;cs=20;cm=80;tp=15;dr=9;or=23;gs=-50;ph=2;rs=3;da=2.5;dl=400;"
                    "b6=1,7,2500,-3.5,2.2,4,3,1,6,-18");
    // The solo band is no item of the text; it sits in an atomic of its own, and getRackSettings
    // passes it on.
    p.soloBand.store (5);

    const auto s = p.getRackSettings();
    EXPECT_TRUE (s.rackOn);
    EXPECT_EQ (s.eq.model, 3);
    EXPECT_TRUE (s.eq.autoGain);
    EXPECT_FLOAT_EQ (s.eq.outputDb, -4.5f);
    EXPECT_EQ (s.compType, 2);
    EXPECT_EQ (s.compAmt, 70.0f);
    EXPECT_EQ (s.compSpeed, 20.0f);
    EXPECT_EQ (s.compMix, 80.0f);
    EXPECT_EQ (s.rackTape, 15.0f);
    EXPECT_EQ (s.rackDrift, 9.0f);
    EXPECT_EQ (s.rackOrder, 23);
    EXPECT_EQ (s.eq.gainScale, -50.0f);
    EXPECT_EQ (s.eq.phaseMode, 2);
    EXPECT_EQ (s.eq.linearResolution, 3);
    EXPECT_FLOAT_EQ (s.eq.dynAttackMs, 2.5f);
    EXPECT_EQ (s.eq.dynReleaseMs, 400.0f);
    EXPECT_EQ (s.eq.soloBand, 5);

    // Item b6 is index 5 here. Index 4, which is b5, was not named and stays off.
    const auto& b = s.eq.bands[5];
    EXPECT_TRUE (b.on);
    EXPECT_EQ (b.type, 7);
    EXPECT_NEAR (b.freqHz, 2500.0f, 0.05f);
    EXPECT_FLOAT_EQ (b.gainDb, -3.5f);
    EXPECT_NEAR (b.q, 2.2f, 0.0006f);
    EXPECT_EQ (b.slope, 4);
    EXPECT_EQ (b.stereo, 3);
    EXPECT_TRUE (b.dynamic);
    EXPECT_EQ (b.rangeDb, 6.0f);
    EXPECT_EQ (b.thresholdDb, -18.0f);
    EXPECT_FALSE (s.eq.bands[4].on);
}

TEST (RackSettings, ThresholdsRoundingAndTheOrderClamp)
{
    TorvelinProcessor p;
    p.soloBand.store (-1);
    p.setParameterPlain (ids::rackOrder, 23.0f);
    auto s = p.getRackSettings();
    EXPECT_EQ (s.rackOrder, 23);
    EXPECT_EQ (s.eq.soloBand, -1);

    // The cells are the parameters' own values: what a host writes is what the rack reads.
    p.rawParameter (ids::rackOn)->store (0.5f);
    p.rawParameter (ids::eqType)->store (2.5f);       // halves go to even
    p.rawParameter (ids::compType)->store (3.5f);
    p.rawParameter (ids::rackOrder)->store (40.0f);   // clamped here
    p.rawParameter (bandParamId (2, 0))->store (0.51f);
    s = p.getRackSettings();
    // A switch needs more than one half: exactly 0.5 is off, and the band's 0.51 is on.
    EXPECT_FALSE (s.rackOn);
    EXPECT_EQ (s.eq.model, 2);
    // 3.5 goes up to 4 while the model's 2.5 goes down to 2, each to the even neighbour.
    EXPECT_EQ (s.compType, 4);
    EXPECT_EQ (s.rackOrder, 23);
    EXPECT_TRUE (s.eq.bands[1].on);

    // The lower end is clamped too, so the order stays within 0 to 23 whatever the cell holds.
    p.rawParameter (ids::rackOrder)->store (-3.0f);
    EXPECT_EQ (p.getRackSettings().rackOrder, 0);
}

//==================================================================================================
TEST (RackPresets, LoadAppliesTheRackTextAndCaptureWritesItWhenTheRackIsOn)
{
    TorvelinProcessor p;
    torvelin::PresetData preset;
    preset.name = "Rack Test";
    preset.category = "MY PRESETS";
    preset.rack = "on=1;eq=4;ca=65;b2=1,0,800,3,1,1,0,0,-6,-30";
    p.loadPreset (preset);

    // A processor left suspended after loading would stay silent in the host.
    EXPECT_FALSE (p.isSuspended());
    EXPECT_EQ (plain (p, ids::rackOn), 1.0f);
    EXPECT_EQ (plain (p, ids::eqType), 4.0f);
    EXPECT_EQ (plain (p, ids::compAmt), 65.0f);
    EXPECT_EQ (plain (p, bandParamId (2, 0)), 1.0f);
    EXPECT_NEAR (plain (p, bandParamId (2, 2)), 800.0f, 0.05f);

    const auto captured = p.capturePreset ("Mine");
    EXPECT_EQ (captured.rack, p.getRackState());
    EXPECT_TRUE (captured.rack.contains ("b2=1.000,0.000,800.000,3.000,"));

    // Loading the capture elsewhere rebuilds the rack.
    TorvelinProcessor q;
    q.loadPreset (captured);
    EXPECT_EQ (q.getRackState(), p.getRackState());

    // With the rack off nothing is captured.
    p.setParameterPlain (ids::rackOn, 0.0f);
    // Model and band are still set in the parameters; switching the rack off is enough to leave
    // them out of the capture.
    EXPECT_TRUE (p.capturePreset ("Off").rack.isEmpty());
}

TEST (RackPresets, TheRackTextIsAppliedWhileAudioRuns)
{
    torvelin::test::HostHarness h;
    h.prepare();
    h.processSilence (2);

    torvelin::PresetData preset;
    preset.name = "Linear";
    preset.category = "MY PRESETS";
    preset.rack = "on=1;eq=4;ph=2;b1=1,0,1000,6,1,1,0,0,-6,-30";
    h.processor->loadPreset (preset);
    h.processSilence (2);

    // The checks read what the mix rack itself holds, not the parameters, after two blocks have
    // run with the preset.
    EXPECT_EQ (h.processor->mixRack.getLatencySamples(), 2304);
    EXPECT_TRUE (h.processor->mixRack.getSettings().rackOn);
    EXPECT_TRUE (h.processor->mixRack.getSettings().eq.bands[0].on);
}
