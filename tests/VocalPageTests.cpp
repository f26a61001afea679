/*
 * Checks the page as built, its knob bindings and its layout. A knob's position is derived from
 * the spec and the current delay and reverb modes, and turning it writes the matching item back
 * into specText. The flags tapeDelay and roomReverb decide whether the shared knobs work on tape
 * or ping-pong, and on room or plate. Tests that set these flags by hand call refreshKnobs before
 * they read a knob's position, because building is what normally sets both.
 */
#include "VocalPageSpecs.h"

//==================================================================================================
// Construction

TEST_F (VocalPage, BuildsFifteenStageKnobsAndThreeOutputKnobs)
{
    auto& p = build();
    struct Row { const char* label; double lo, hi, def, mid; };
    // The order is the knob index used throughout these tests: 0 to 3 compressor, 4 to 6
    // saturation, 7 to 10 delay, 11 to 14 reverb. Moving a row shifts the indices for the tests
    // below too. A mid of 0 stands for a linear knob.
    const Row rows[] = {
        { "THRESH", -40, 0, -20, 0 }, { "RATIO", 1, 12, 3, 4 },      { "ATTACK", 0.5, 60, 10, 10 },  { "RELEASE", 20, 600, 120, 120 },
        { "DRIVE", 1, 6, 1.8, 2.2 },  { "GRIT", 0, 1, 0.3, 0 },     { "AIR", 0, 1.5, 0.5, 0 },      { "TIME", 0, 1, 0.33, 0 },
        { "FDBK", 0, 0.95, 0.35, 0 }, { "DUCK", 0, 1, 0.5, 0 },     { "MIX", 0, 1, 0.3, 0 },        { "SIZE", 0, 1, 0.3, 0 },
        { "TONE", 1500, 12000, 5000, 4500 }, { "SHIMMER", 0, 1, 0, 0 }, { "MIX", 0, 1, 0.3, 0 },
    };
    ASSERT_EQ (p.stageKnobs.size(), 15);
    ASSERT_EQ (p.knobBindings.size(), 15u);
    for (int i = 0; i < 15; ++i)
    {
        const auto& r = rows[i];
        auto& k = knob (i);
        EXPECT_EQ (k.label, r.label) << i;
        EXPECT_DOUBLE_EQ (k.getMinimum(), r.lo) << i;
        EXPECT_DOUBLE_EQ (k.getMaximum(), r.hi) << i;
        EXPECT_DOUBLE_EQ (k.getInterval(), 0.0) << i;
        EXPECT_DOUBLE_EQ (k.getDoubleClickReturnValue(), r.def) << i;
        // This skew puts mid at half of the knob's travel, since the proportion raised to the skew
        // is then 0.5. For RATIO the proportion is (4 - 1) / (12 - 1) = 3/11, which gives about
        // 0.533.
        const double skew = r.mid > 0 ? std::log (0.5) / std::log ((r.mid - r.lo) / (r.hi - r.lo)) : 1.0;
        EXPECT_NEAR (k.getSkewFactor(), skew, 1e-9) << i;
        EXPECT_EQ (k.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << i;
        EXPECT_EQ (k.getTextBoxPosition(), juce::Slider::NoTextBox) << i;
        EXPECT_TRUE (k.isVisible()) << i;
        EXPECT_EQ (k.getParentComponent(), &p) << i;
    }
    EXPECT_NEAR (knob (1).getSkewFactor(), std::log (0.5) / std::log (3.0 / 11.0), 1e-12);

    EXPECT_EQ (knob (13).getTooltip(), "SHIMMER: an octave-up wash in the reverb");
    EXPECT_EQ (knob (9).getTooltip(), "DUCK: the delay gets out of the way while you're singing");
    EXPECT_EQ (p.spaceKnob.getTooltip(), "SPACE: how much delay, reverb and width (100% = as the preset was made)");

    EXPECT_EQ (p.spaceKnob.label, "SPACE");
    EXPECT_EQ (p.mixKnob.label, "MIX");
    EXPECT_EQ (p.outKnob.label, "OUT");
    for (auto* k : { &p.spaceKnob, &p.mixKnob, &p.outKnob })
        EXPECT_TRUE (k->outputStyle && k->isVisible());
    EXPECT_DOUBLE_EQ (p.outKnob.getMinimum(), -18.0);
    EXPECT_DOUBLE_EQ (p.outKnob.getMaximum(), 6.0);
    EXPECT_DOUBLE_EQ (p.mixKnob.getDoubleClickReturnValue(), 100.0);
}

TEST_F (VocalPage, SpaceReadsTwiceTheIntensity)
{
    auto& p = build();
    // The knob shows double the parameter, so 70% at the start means an intensity of 35, and 50
    // reads as 100%.
    EXPECT_EQ (p.spaceKnob.shownText(), "70%");
    processor.setParameterPlain ("intensity", 50.0f);
    // The knob follows a parameter change through the message loop, so the loop has to run before
    // the text is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (p.spaceKnob.shownText(), "100%");
    processor.setParameterPlain ("out", -3.5f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (p.outKnob.shownText(), "-3.5 dB");
    // The page's knobs move the cube page's parameters.
    turn (p.mixKnob, 40.0);
    EXPECT_FLOAT_EQ (processor.rawParameter ("mix")->load(), 40.0f);
}

TEST_F (VocalPage, BuildingChangesNothingInTheProcessor)
{
    // The item without a value and the stray space would not survive a rewrite untouched, because
    // setSpecValue trims the items. An unwanted write while building therefore shows up as changed
    // text.
    const juce::String spec = "pp=0.5:0.4:0:0;tape=300:0.3:0.2;odd; x=1";
    processor.setVocalChain (spec);
    juce::StringArray before;
    for (auto* param : processor.getParameters())
        before.add (juce::String (param->getValue()));

    auto& p = build();
    EXPECT_FALSE (p.specDirty);
    EXPECT_EQ (p.specText, spec);
    EXPECT_EQ (processor.getVocalChainText(), spec);
    int i = 0;
    for (auto* param : processor.getParameters())
        EXPECT_EQ (juce::String (param->getValue()), before[i++]) << param->getName (30);
    EXPECT_TRUE (p.tapeDelay);
    EXPECT_FALSE (p.roomReverb);
    // A tick with specDirty false must not write the page's text back either.
    page->timerCallback();
    EXPECT_EQ (processor.getVocalChainText(), spec);
}

TEST_F (VocalPage, DelayAndReverbModesFollowTheMixes)
{
    struct Case { const char* spec; bool tape, room; };
    // Tape mode needs a ping-pong mix (third field) of 0 and a tape mix above 0; room mode needs
    // the same of the plate and room mixes. With both mixed in, ping-pong and plate win, as the
    // second and fourth rows show.
    const Case cases[] = {
        { "pp=0.5:0.4:0:0;tape=300:0.3:0.2", true, false },
        { "pp=0.5:0.4:0.1:0;tape=300:0.3:0.2", false, false },
        { "plate=2:0:300:6000;room=0.5:0.2", false, true },
        { "plate=2:0.1:300:6000;room=0.5:0.2", false, false },
        { "tune=1;slaps=25:0.3:0,60:0.12:1;room=0.3:0.1", false, true }, // as the default chain: a room and no plate
    };
    for (const auto& c : cases)
    {
        auto& p = build (c.spec);
        EXPECT_EQ (p.tapeDelay, c.tape) << c.spec;
        EXPECT_EQ (p.roomReverb, c.room) << c.spec;
    }
}

TEST_F (VocalPage, KnobColoursFollowTheTheme)
{
    auto& p = build();
    auto check = [&] (const char* theme) {
        const auto& pal = torvelin::currentPalette;
        for (int i = 0; i < 15; ++i)
        {
            // The bounds 4, 7 and 11 are the first knobs of the saturation, delay and reverb
            // stages, so a stage shares one colour.
            const auto expected = i < 4 ? pal.accent : i < 7 ? pal.effect[1] : i < 11 ? pal.effect[8] : pal.effect[9];
            EXPECT_EQ (knob (i).accent, expected) << theme << " knob " << i;
        }
        EXPECT_EQ (p.spaceKnob.accent, pal.accent2) << theme;
        EXPECT_EQ (p.mixKnob.accent, pal.accent3) << theme;
        EXPECT_EQ (p.outKnob.accent, pal.text) << theme;
    };
    check ("ARCADE");
    EXPECT_EQ (knob (0).accent.getARGB(), 0xffe3264fu);
    EXPECT_EQ (knob (4).accent.getARGB(), 0xffd2672eu);
    EXPECT_EQ (knob (7).accent.getARGB(), 0xff3da9ffu);
    EXPECT_EQ (knob (11).accent.getARGB(), 0xffff5fd2u);
    EXPECT_EQ (p.spaceKnob.accent.getARGB(), 0xff35d6b4u);
    EXPECT_EQ (p.mixKnob.accent.getARGB(), 0xffe8b84au);
    EXPECT_EQ (p.outKnob.accent.getARGB(), 0xffececf1u);

    torvelin::test::ThemeScope slate (torvelin::themeSlate);
    // The knobs hold their own accent colours, so a changed palette reaches them through this
    // call.
    p.applyThemeColours();
    check ("SLATE");
    // Shows that the two themes differ here; with equal accents the check above would pass without
    // any recolouring.
    EXPECT_NE (knob (0).accent.getARGB(), 0xffe3264fu);
}

//==================================================================================================
// Bindings

TEST_F (VocalPage, ValueTexts)
{
    auto& p = build ("hpf=100");
    struct Case { int knob; double value; const char* text; };
    // Ratio and attack show one decimal below 10 and none from there on, judged after rounding:
    // 9.94 gives 9.9 but 9.96 gives 10, not 10.0. A whole ratio such as 3 drops its decimal.
    const Case cases[] = {
        { 0, -20, "-20 dB" },   { 1, 3, "3:1" },        { 1, 2.5, "2.5:1" },    { 1, 9.94, "9.9:1" },
        { 1, 9.96, "10:1" },    { 1, 11.6, "12:1" },    { 2, 9.94, "9.9 ms" },  { 2, 23.4, "23 ms" },
        { 3, 120, "120 ms" },   { 4, 1.8, "1.8" },      { 5, 0.3, "30%" },      { 6, 1.5, "150%" },
        { 7, 0.33, "1/8" },     { 7, 1.0, "1/2" },      { 7, 0.0, "1/16" },     { 8, 0.35, "35%" },
        { 11, 1.0, "6.0 s" },   { 11, 0.0, "0.3 s" },   { 12, 3000, "dark 3.0k" }, { 12, 5000, "warm 5.0k" },
        { 12, 12000, "bright 12k" }, { 12, 1500, "dark 1.5k" }, { 13, 0, "0%" }, { 14, 0.3, "30%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.knobBindings[(size_t) c.knob].formatter (c.value), c.text) << c.knob << " at " << c.value;

    // Here the form is chosen before rounding. 999.6 is below 1000, so it is rounded to a whole
    // number without the k, and 9999 keeps the one decimal that 12k does not have.
    EXPECT_EQ (VocalView::hzText (999.6), "1000");
    EXPECT_EQ (VocalView::hzText (1500), "1.5k");
    EXPECT_EQ (VocalView::hzText (9999), "10.0k");
    EXPECT_EQ (VocalView::percentText (0.355), "36%");

    p.tapeDelay = true;
    // The formatters read the mode flags when called, so no refresh is needed. Tape time is 40 +
    // 0.33 * 760 = 290.8 ms, shown as 291; the room's size runs from 0.1 to 1.5 s instead of 0.3
    // to 6.
    EXPECT_EQ (p.knobBindings[7].formatter (0.33), "291 ms");
    p.roomReverb = true;
    EXPECT_EQ (p.knobBindings[11].formatter (0.0), "0.1 s");
    EXPECT_EQ (p.knobBindings[11].formatter (1.0), "1.5 s");
}

TEST_F (VocalPage, PingPongTimeReadsTheNearestNoteLength)
{
    struct Case { const char* spec; const char* text; };
    // The first field counts quarter notes, so 0.5 is an eighth and 2 a half note. The two midway
    // values go different ways: 0.4375 to the longer note, 0.3125 to the shorter. Changing how
    // ties are resolved would break one of these rows. Values past the longest note, such as 9,
    // stay at 1/2.
    const Case cases[] = {
        { "pp=0.4375:0.4:0.3:0", "1/8" },  // midway between 1/16. and 1/8
        { "pp=0.3125:0.4:0.3:0", "1/16" }, // midway between 1/16 and 1/16.
        { "pp=2:0.4:0.3:0", "1/2" },
        { "pp=9:0.4:0.3:0", "1/2" },
        { "pp=0:0.4:0.3:0", "1/8" },       // not above 0: the eighth it writes
        { "hpf=100", "1/8" },               // no ping-pong item at all
    };
    for (const auto& c : cases)
    {
        build (c.spec);
        EXPECT_EQ (knob (7).shownText(), c.text) << c.spec;
    }
}

TEST_F (VocalPage, TimeWritesTheDelayItShows)
{
    auto& p = build ("hpf=100");
    turn (knob (7), 0.34);
    // The position snaps to the nearest note, so 0.34 writes exactly 0.5. The item did not exist
    // before, and its other fields are filled with the parser's defaults.
    EXPECT_EQ (spec ("pp"), "0.5:0.4:0:0");
    turn (knob (7), 1.0);
    EXPECT_EQ (spec ("pp"), "2:0.4:0:0");
    EXPECT_EQ (knob (7).shownText(), "1/2");

    // The first FDBK change keeps TIME where it showed it.
    build ("hpf=100");
    EXPECT_EQ (knob (7).shownText(), "1/8");
    turn (knob (8), 0.2);
    EXPECT_EQ (spec ("pp"), "0.5:0.2:0:0");
    EXPECT_EQ (knob (7).shownText(), "1/8");

    // Tape mode: no tape item reads as 190 ms; the default position writes 290.8 ms.
    build ("hpf=100");
    page->tapeDelay = true;
    // The flag alone moves no knob; the position has to be worked out again on the tape scale.
    page->refreshKnobs();
    // Tape TIME runs from 40 to 800 ms, so 190 ms sits at (190 - 40) / 760.
    EXPECT_NEAR (knob (7).getValue(), 150.0 / 760.0, 1e-6);
    EXPECT_NEAR (knob (7).getValue(), 0.1974, 1e-4);
    turn (knob (7), 0.33);
    EXPECT_EQ (spec ("tape"), "290.8:0.3:0");
    EXPECT_EQ (spec ("pp"), "");
    EXPECT_EQ (knob (7).shownText(), "291 ms");

    // Flipped back, the same knob writes the ping-pong item and leaves the tape's.
    page->tapeDelay = false;
    turn (knob (7), 0.5);
    EXPECT_EQ (spec ("pp"), "0.75:0.4:0:0");
    EXPECT_EQ (spec ("tape"), "290.8:0.3:0");
    (void) p;
}

TEST_F (VocalPage, SizeToneAndMixWriteThePlateOrTheRoom)
{
    build ("hpf=100");
    // The default plate of 2 s on a scale of 0.3 to 6 s: (2 - 0.3) / 5.7.
    EXPECT_NEAR (knob (11).getValue(), 1.7 / 5.7, 1e-6);
    EXPECT_EQ (knob (11).shownText(), "2.0 s");
    turn (knob (11), 1.0);
    EXPECT_EQ (spec ("plate"), "6:0:300:6000");
    EXPECT_EQ (knob (11).shownText(), "6.0 s");
    turn (knob (12), 12000.0);
    EXPECT_EQ (spec ("plate"), "6:0:300:1.2e+04");
    EXPECT_EQ (knob (12).shownText(), "bright 12k");

    build ("room=0.4:0.2");
    ASSERT_TRUE (page->roomReverb);
    // The room has its own scale of 0.1 to 1.5 s, so 0.4 sits at (0.4 - 0.1) / 1.4.
    EXPECT_NEAR (knob (11).getValue(), 0.3 / 1.4, 1e-6);
    turn (knob (14), 0.5);
    EXPECT_EQ (spec ("room"), "0.4:0.5");
    EXPECT_EQ (spec ("plate"), "");
}

TEST_F (VocalPage, KnobsOfTheOtherModeAreDisabled)
{
    build ("tape=300:0.3:0.2;room=0.4:0.2");
    ASSERT_TRUE (page->tapeDelay && page->roomReverb);
    const juce::String dash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    // DUCK, TONE and SHIMMER have no field in the tape or room item, which hold time, feedback and
    // mix, and size and mix.
    for (int i : { 9, 12, 13 })
    {
        EXPECT_FALSE (knob (i).isEnabled()) << i;
        EXPECT_EQ (knob (i).shownText(), dash) << i;
    }
    for (int i : { 7, 8, 10, 11, 14 })
        EXPECT_TRUE (knob (i).isEnabled()) << i;
    EXPECT_TRUE (page->spaceKnob.isEnabled());

    page->tapeDelay = false;
    page->roomReverb = false;
    page->refreshKnobs();
    for (int i : { 9, 12, 13 })
        EXPECT_TRUE (knob (i).isEnabled()) << i;
}

TEST_F (VocalPage, KnobEditsAreWrittenInTheCLocale)
{
    build ("hpf=100");
    {
        const CommaLocale comma;
        // Both values have a fraction, so a decimal comma would show in either item.
        turn (knob (8), 0.35);
        turn (knob (2), 2.5);
        if (! comma.switched)
            GTEST_SKIP() << "no comma locale installed";
    }
    EXPECT_EQ (spec ("pp"), "0.5:0.35:0:0");
    EXPECT_EQ (spec ("c1"), "-20:3:2.5:120:3");
}

//==================================================================================================
// Layout

TEST_F (VocalPage, LaysOutTheEditorsPage)
{
    auto& p = build();
    using R = juce::Rectangle<int>;
    struct Area { const char* name; const R& actual; R expected; };
    // The buttons at the right end 16 short of the page's 1044: 932 + 96, 916 + 112 and 908 + 120
    // all come to 1028.
    const Area areas[] = {
        { "soundArea", p.soundArea, R (0, 0, 1044, 58) },
        { "keyArea", p.keyArea, R (0, 66, 1044, 58) },
        { "tuneArea", p.tuneArea, R (0, 132, 1044, 268) },
        { "shapeArea", p.shapeArea, R (0, 410, 1044, 36) },
        { "outputArea", p.outputArea, R (0, 710, 1044, 62) },
        { "adlibButton", p.adlibButton, R (932, 12, 96, 34) },
        { "scaleButton", p.scaleButton, R (706, 76, 92, 38) },
        { "minButton", p.minButton, R (804, 76, 50, 38) },
        { "majButton", p.majButton, R (860, 76, 50, 38) },
        { "detectButton", p.detectButton, R (916, 76, 112, 38) },
        { "refreezeButton", p.refreezeButton, R (692, 140, 104, 30) },
        { "liveButton", p.liveButton, R (804, 140, 96, 30) },
        { "editButton", p.editButton, R (908, 140, 120, 30) },
        { "speedTrack", p.speedTrack, R (486, 151, 100, 8) },
        { "humanizeTrack", p.humanizeTrack, R (686, 151, 100, 8) },
        { "pitchArea", p.pitchArea, R (14, 178, 1016, 210) },
        { "rackButton", p.rackButton, R (602, 412, 112, 32) },
    };
    for (const auto& a : areas)
        EXPECT_EQ (a.actual, a.expected) << a.name;
    EXPECT_TRUE (p.groupTabs.empty());
    ASSERT_EQ (p.keyBoxes.size(), 12u);
    for (int j = 0; j < 12; ++j)
        EXPECT_EQ (p.keyBoxes[(size_t) j], R (juce::roundToInt (150 + 45.333333 * j), 76, 40, 38)) << j;
    // Positions are rounded from the exact sum, not added up from rounded steps: 150 + 2 * 45.333
    // = 240.67 gives 241, where two steps of 45 would give 240.
    EXPECT_EQ (p.keyBoxes[2], R (241, 76, 40, 38));

    const int xs[4] = { 722, 784, 866, 954 }, ws[4] = { 54, 74, 80, 90 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.shapeButtons[i], R (xs[i], 412, ws[i], 32)) << i;

    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (p.stageBoxes[k], R (263 * k, 450, 253, 252)) << k;
        EXPECT_EQ (p.stageGraphs[k], R (263 * k + 12, 490, 229, 70)) << k;
    }
    const int first[5] = { 0, 4, 7, 11, 15 };
    for (int k = 0; k < 4; ++k)
    {
        // The knobs share the box's 253 less 8 at either side, 237 in all: three get 79, four get
        // 59 after rounding down.
        const int w = k == 1 ? 79 : 59;
        for (int i = first[k]; i < first[k + 1]; ++i)
            EXPECT_EQ (knob (i).getBounds(), R (263 * k + 8 + (i - first[k]) * w, 574, w, 116)) << i;
    }
    EXPECT_EQ (p.spaceKnob.getBounds(), R (146, 718, 150, 46));
    EXPECT_EQ (p.mixKnob.getBounds(), R (296, 718, 150, 46));
    EXPECT_EQ (p.outKnob.getBounds(), R (446, 718, 150, 46));

    // One group: the tab step is the room left, at most 124.
    p.groups.push_back ({ "POP", {} });
    p.resized();
    // Tabs are laid out in resized, so a group added by hand has none until that call. The tab is
    // 116 wide, its step of 124 less a gap of 8.
    ASSERT_EQ (p.groupTabs.size(), 1u);
    EXPECT_EQ (p.groupTabs[0], R (150, 8, 116, 42));
}
