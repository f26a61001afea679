#include "dsp/KeyFeed.h"
#include "editor/theme/ThemePalette.h"
#include "support/ThemeChecks.h"
#include "support/VocalHost.h"
#include "support/VocalPageRig.h"
#include "support/PaintRig.h"
#include "support/RepaintCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using torvelin::test::CommaLocale;
using torvelin::test::VocalPageRig;
using torvelin::vox::VoxParams;

namespace
{
    const juce::String defaultComp = "c1=-20:3:10:120:3";

    // The compressor's items then one of each other stage: a chain with every stage on.
    const juce::String fullChain = "c1=-20:3:10:120:3;c2=4;gritmix=0.3;exc=0.5;pp=0.5:0.35:0.25:0.6;plate=2:0.3:300:5000";
}

//==================================================================================================
// Spec text

TEST (VocalSpecText, ReadsAndWritesOneKey)
{
    EXPECT_EQ (VocalView::getSpecValue ("a=1; c2 = 4 ;c2=9", "c2"), "9");
    EXPECT_EQ (VocalView::getSpecValue ("a=1; c2 = 4 ", "c2"), "4");
    EXPECT_EQ (VocalView::getSpecValue ("a=1;c2=4", "c3"), "");
    EXPECT_EQ (VocalView::getSpecValue ("a=1;c2;b=2", "c2"), "");
    EXPECT_EQ (VocalView::getSpecValue ("a=1;C2=4", "c2"), "");
    EXPECT_EQ (VocalView::getSpecValue ("", "c2"), "");

    struct Case { const char* spec; const char* key; const char* value; const char* result; };
    const Case cases[] = {
        { "a=1;; c2=4 ;b=2;c2=9", "c2", "6", "a=1;c2=6;b=2" },
        { "a=1;; c2=4 ;b=2;c2=9", "c2", "", "a=1;b=2" },
        { "", "hpf", "120", "hpf=120" },
        { "", "hpf", "", "" },
        { "a=1;C2=4", "c2", "5", "a=1;C2=4;c2=5" },
        { "junk; x ;a=1", "a", "2", "junk;x;a=2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VocalView::setSpecValue (c.spec, c.key, c.value), c.result) << c.spec << " / " << c.key;
}

TEST (VocalSpecText, NumbersAreFourSignificantDigitsInAnyLocale)
{
    const CommaLocale comma;
    EXPECT_EQ (VocalView::specNumber (12000.0), "1.2e+04");
    EXPECT_EQ (VocalView::specNumber (0.35f), "0.35");
    EXPECT_EQ (VocalView::specNumber (290.8f), "290.8");
    EXPECT_EQ (VocalView::specNumber (-20.0), "-20");
    EXPECT_EQ (VocalView::specNumber (2.5), "2.5");
    if (! comma.switched)
        GTEST_SKIP() << "no comma locale installed";
}

TEST (VocalSpecText, FormatsEachKeyAsTheParserReadsIt)
{
    VoxParams v;
    EXPECT_EQ (VocalView::formatSpecValue (v, "c1"), "-20:3:10:120:3");
    EXPECT_EQ (VocalView::formatSpecValue (v, "pp"), "0.5:0.4:0:0");
    EXPECT_EQ (VocalView::formatSpecValue (v, "tape"), "190:0.3:0");
    EXPECT_EQ (VocalView::formatSpecValue (v, "plate"), "2:0:300:6000");
    EXPECT_EQ (VocalView::formatSpecValue (v, "room"), "0.4:0");
    EXPECT_EQ (VocalView::formatSpecValue (v, "hpf"), "100");
    EXPECT_EQ (VocalView::formatSpecValue (v, "eq"), "");
    EXPECT_EQ (VocalView::formatSpecValue (v, "layers"), "");
    EXPECT_EQ (VocalView::formatSpecValue (v, "nothing"), "");
    v.eq.push_back ({ 1, 1000.0f, 3.0f });
    v.eq.push_back ({ 2, 8000.0f, -2.0f });
    EXPECT_EQ (VocalView::formatSpecValue (v, "eq"), "1:1000:3,2:8000:-2");
    v.plate[3] = 12000.0f;
    EXPECT_EQ (VocalView::formatSpecValue (v, "plate"), "2:0:300:1.2e+04");
    EXPECT_EQ (torvelin::vox::parseSpec ("plate=" + VocalView::formatSpecValue (v, "plate")).plate[3], 12000.0f);

    // Layers: up to the last one that sounds or whose pitch moved from where a new layer starts.
    VoxParams l;
    l.layers.push_back ({ 12.0f, 0.0f });
    l.layers.push_back ({ -12.0f, 0.0f });
    EXPECT_EQ (VocalView::formatSpecValue (l, "layers"), "");
    l.layers[1].semitones = -5.0f;
    EXPECT_EQ (VocalView::formatSpecValue (l, "layers"), "12:0,-5:0");
    l.layers.push_back ({ 7.0f, 0.0f });
    EXPECT_EQ (VocalView::formatSpecValue (l, "layers"), "12:0,-5:0");
    l.layers[2].gain = 0.5f;
    EXPECT_EQ (VocalView::formatSpecValue (l, "layers"), "12:0,-5:0,7:0.5");
}

//==================================================================================================
// Construction

using VocalPage = VocalPageRig;

TEST_F (VocalPage, BuildsFifteenStageKnobsAndThreeOutputKnobs)
{
    auto& p = build();
    struct Row { const char* label; double lo, hi, def, mid; };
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
    EXPECT_EQ (p.spaceKnob.shownText(), "70%");
    processor.setParameterPlain ("intensity", 50.0f);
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
    page->timerCallback();
    EXPECT_EQ (processor.getVocalChainText(), spec);
}

TEST_F (VocalPage, DelayAndReverbModesFollowTheMixes)
{
    struct Case { const char* spec; bool tape, room; };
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
    p.applyThemeColours();
    check ("SLATE");
    EXPECT_NE (knob (0).accent.getARGB(), 0xffe3264fu);
}

//==================================================================================================
// Bindings

TEST_F (VocalPage, ValueTexts)
{
    auto& p = build ("hpf=100");
    struct Case { int knob; double value; const char* text; };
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

    EXPECT_EQ (VocalView::hzText (999.6), "1000");
    EXPECT_EQ (VocalView::hzText (1500), "1.5k");
    EXPECT_EQ (VocalView::hzText (9999), "10.0k");
    EXPECT_EQ (VocalView::percentText (0.355), "36%");

    p.tapeDelay = true;
    EXPECT_EQ (p.knobBindings[7].formatter (0.33), "291 ms");
    p.roomReverb = true;
    EXPECT_EQ (p.knobBindings[11].formatter (0.0), "0.1 s");
    EXPECT_EQ (p.knobBindings[11].formatter (1.0), "1.5 s");
}

TEST_F (VocalPage, PingPongTimeReadsTheNearestNoteLength)
{
    struct Case { const char* spec; const char* text; };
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
    page->refreshKnobs();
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
        turn (knob (8), 0.35);
        turn (knob (2), 2.5);
        if (! comma.switched)
            GTEST_SKIP() << "no comma locale installed";
    }
    EXPECT_EQ (spec ("pp"), "0.5:0.35:0:0");
    EXPECT_EQ (spec ("c1"), "-20:3:2.5:120:3");
}

//==================================================================================================
// Pop-outs

namespace
{
    struct Shown
    {
        juce::Component parent;
        VocalView::PopoutPanel* panel = nullptr;

        ~Shown() { closeAll(); }

        // The page in the parent and the pop-out of a kind opened at its Shape button.
        VocalView::PopoutPanel* open (VocalView& page, int kind)
        {
            parent.addAndMakeVisible (page);
            panel = page.popout (kind, page.shapeButtons[kind]);
            return panel;
        }

        void closeAll()
        {
            // The box belongs to its modal callback, which the modal manager deletes once the
            // modal state has ended.
            for (int i = parent.getNumChildComponents(); --i >= 0;)
                if (auto* box = dynamic_cast<juce::CallOutBox*> (parent.getChildComponent (i)))
                    box->exitModalState (0);
            torvelin::test::pumpMessagesUntil ([this] { return boxes() == 0; });
        }
        int boxes() const
        {
            int n = 0;
            for (auto* c : parent.getChildren())
                n += dynamic_cast<juce::CallOutBox*> (c) != nullptr ? 1 : 0;
            return n;
        }
    };

    juce::StringArray labelsOf (const VocalView::PopoutPanel& panel)
    {
        juce::StringArray s;
        for (auto* k : panel.knobs)
            s.add (k->label);
        return s;
    }
}

TEST_F (VocalPage, PopoutsHoldTheirKnobs)
{
    struct Case { juce::String spec; int kind; const char* labels; int w, h; };
    const Case cases[] = {
        { "hpf=100", 0, "LOW CUT", 300, 130 },
        { "eq=0:80:0,1:1000:3,2:8000:-2", 0, "LOW CUT|1.0k|SHELF 8.0k", 300, 130 },
        { torvelin::vox::defaultVocalChainSpec(), 0, "LOW CUT|110|212|424|848|1.7k|3.5k|6.3k|9.8k|15k", 410, 230 },
        { "eq=1:100:1,1:200:1,1:300:1,1:400:1,1:500:1,1:600:1,1:700:1,1:800:1,1:900:1,1:1000:1,1:1100:1,1:1200:1", 0,
          "LOW CUT|100|200|300|400|500|600|700|800|900", 410, 230 },
        { "", 1, "DOUBLE|CHORUS|MICRO|FLANGE|THICK", 410, 130 },
        { "", 2, "LAYER 1 PITCH|LAYER 1 LEVEL|LAYER 2 PITCH|LAYER 2 LEVEL", 328, 130 },
    };
    for (const auto& c : cases)
    {
        Shown shown;
        auto& p = build (c.spec);
        shown.parent.setBounds (0, 0, 1080, 860);
        p.setTopLeftPosition (18, 70);
        shown.open (p, c.kind);
        ASSERT_NE (shown.panel, nullptr) << c.spec;
        EXPECT_EQ (shown.boxes(), 1);
        EXPECT_EQ (labelsOf (*shown.panel).joinIntoString ("|"), c.labels) << c.spec;
        EXPECT_EQ (shown.panel->getWidth(), c.w) << c.spec;
        EXPECT_EQ (shown.panel->getHeight(), c.h) << c.spec;
        const int n = shown.panel->knobs.size(), cols = juce::jmin (n, 5);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ (shown.panel->knobs[i]->getBounds(), juce::Rectangle<int> ((i % cols) * 82, (i / cols) * 100 + 28, 80, 96)) << i;
        const auto& pal = torvelin::currentPalette;
        EXPECT_EQ (shown.panel->colour, c.kind == 0 ? pal.accent3 : c.kind == 1 ? pal.accent2 : pal.accent4);
        shown.closeAll();
        p.getParentComponent()->removeChildComponent (&p);
    }
}

TEST_F (VocalPage, PopoutKnobsReadAndWriteTheirKeys)
{
    Shown shown;
    auto& p = build ("hpf=100;eq=1:1000:3,2:8000:-2");
    auto* eq = shown.open (p, 0);
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->title, juce::String (juce::CharPointer_UTF8 ("EQ  \xc2\xb7  TONE CURVE FROM THE PRESET")));
    auto& lowCut = *eq->knobs[0];
    EXPECT_EQ (lowCut.shownText(), "100 Hz");
    EXPECT_NEAR (lowCut.getSkewFactor(), std::log (0.5) / std::log (90.0 / 380.0), 1e-9);
    EXPECT_DOUBLE_EQ (lowCut.getDoubleClickReturnValue(), 100.0);
    EXPECT_DOUBLE_EQ (eq->knobs[1]->getDoubleClickReturnValue(), 3.0);
    EXPECT_DOUBLE_EQ (eq->knobs[2]->getDoubleClickReturnValue(), -2.0);
    EXPECT_EQ (eq->knobs[1]->shownText(), "+3.0 dB");
    EXPECT_EQ (eq->knobs[2]->shownText(), "-2.0 dB");

    turn (*eq->knobs[2], 4.0);
    EXPECT_EQ (spec ("eq"), "1:1000:3,2:8000:4");
    turn (lowCut, 150.0);
    EXPECT_EQ (spec ("hpf"), "150");

    // The second band taken away while the box is open: its knob reads 0 and writes nothing.
    p.setSpec ("eq=1:1000:3");
    EXPECT_EQ (eq->bindings[2].getter (p.params), 0.0);
    turn (*eq->knobs[2], -6.0);
    EXPECT_EQ (page->specText, "eq=1:1000:3");

    // A knob moved after the page has gone changes nothing and does not crash.
    shown.parent.removeChildComponent (&p);
    page.reset();
    const auto before = processor.getVocalChainText();
    EXPECT_EQ (before, "eq=1:1000:3");
    turn (*eq->knobs[1], 5.0);
    EXPECT_EQ (processor.getVocalChainText(), before);
}

TEST_F (VocalPage, LayerPitchIsKeptAtLevelZero)
{
    Shown shown;
    auto& p = build ("hpf=100");
    auto* layers = shown.open (p, 2);
    ASSERT_NE (layers, nullptr);
    EXPECT_EQ (layers->knobs[0]->shownText(), "+12 st");
    EXPECT_EQ (layers->knobs[2]->shownText(), "-12 st");

    turn (*layers->knobs[0], 7.2);
    EXPECT_EQ (spec ("layers"), "7:0");
    turn (*layers->knobs[1], 0.5);
    EXPECT_EQ (spec ("layers"), "7:0.5");
    turn (*layers->knobs[3], 0.25);
    EXPECT_EQ (spec ("layers"), "7:0.5,-12:0.25");

    // Back at the defaults the key goes.
    turn (*layers->knobs[3], 0.0);
    turn (*layers->knobs[1], 0.0);
    turn (*layers->knobs[0], 12.0);
    EXPECT_EQ (spec ("layers"), "");
    EXPECT_EQ (page->specText, "hpf=100");
}

TEST_F (VocalPage, PopoutNeedsAParent)
{
    auto& p = build();
    EXPECT_EQ (p.popout (1, p.shapeButtons[1]), nullptr);
    EXPECT_EQ (p.popout (7, p.shapeButtons[1]), nullptr);
}

//==================================================================================================
// Stage switches

TEST_F (VocalPage, CompressorOffStashesAndOnRestores)
{
    auto& p = build ("hpf=100;c1=-20:3:10:120:3;c2=4");
    ASSERT_TRUE (p.isStageOn (0));
    p.toggleStage (0);
    EXPECT_EQ (p.stageStash["comp"], "c1=-20:3:10:120:3;c2=4;");
    EXPECT_EQ (spec ("c1"), "-20:1:10:120:0");
    EXPECT_EQ (spec ("c2"), "1");
    EXPECT_FALSE (p.isStageOn (0));
    EXPECT_TRUE (p.specDirty);
    p.toggleStage (0);
    EXPECT_EQ (p.specText, "hpf=100;c1=-20:3:10:120:3;c2=4");
    EXPECT_TRUE (p.stageStash.empty());
    EXPECT_TRUE (p.isStageOn (0));
}

TEST_F (VocalPage, DelayAndReverbSwitches)
{
    auto& p = build ("hpf=100;pp=0.5:0.4:0.3:0;tape=300:0.3:0.2;e16=0.2:0.1;slaps=25:0.3:0");
    p.toggleStage (2);
    EXPECT_EQ (p.specText, "hpf=100");
    EXPECT_FALSE (p.isStageOn (2));
    p.stageStash.clear();
    p.toggleStage (2);
    EXPECT_EQ (p.specText, "hpf=100;pp=0.5:0.35:0.25:0.6");
    EXPECT_FALSE (p.tapeDelay);

    build ("hpf=100;room=0.4:0.2;shimmer=0.3");
    ASSERT_TRUE (page->roomReverb);
    page->toggleStage (3);
    EXPECT_EQ (page->specText, "hpf=100");
    page->stageStash.clear();
    page->toggleStage (3);
    EXPECT_EQ (page->specText, "hpf=100;plate=2:0.3:300:5000");
    EXPECT_FALSE (page->roomReverb);

    // Saturation writes zeros.
    page->toggleStage (1);
    EXPECT_EQ (spec ("gritmix"), "0");
    EXPECT_EQ (spec ("exc"), "0");
    page->toggleStage (1); // nothing was stashed: the stage's own items
    EXPECT_EQ (spec ("gritmix"), "0.3");
    EXPECT_EQ (spec ("exc"), "0.5");
    EXPECT_TRUE (page->isStageOn (1));
}

TEST_F (VocalPage, WhichStagesAreOn)
{
    struct Case { const char* spec; bool on[4]; };
    const Case cases[] = {
        { "hpf=100", { true, true, false, false } },
        { "c1=-20:1.01:10:120:3;c2=1.01;gritmix=0;exc=0", { false, false, false, false } },
        { "c1=-20:1.02:10:120:3;c2=1", { true, true, false, false } },
        { "e16=0.2:0.1", { true, true, true, false } },
        { "slaps=25:0.3:0", { true, true, true, false } },
        { "tape=300:0.3:0.1;room=0.4:0.1", { true, true, true, true } },
        { "plate=2:0.1:300:5000", { true, true, false, true } },
    };
    for (const auto& c : cases)
    {
        auto& p = build (c.spec);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ (p.isStageOn (s), c.on[s]) << c.spec << " stage " << s;
    }
}

TEST_F (VocalPage, AStageEditOrAnAdoptedSpecDropsTheStash)
{
    auto& p = build (fullChain);
    p.toggleStage (0);
    ASSERT_EQ (p.stageStash.count ("comp"), 1u);
    turn (knob (0), -30.0);
    EXPECT_EQ (p.stageStash.count ("comp"), 0u);
    p.toggleStage (0); // on: the defaults, not the stash
    EXPECT_EQ (spec ("c1"), "-20:3:10:120:3");
    EXPECT_EQ (spec ("c2"), "4");

    p.toggleStage (2);
    p.timerCallback(); // hands it over
    ASSERT_EQ (p.stageStash.count ("delay"), 1u);
    processor.setVocalChain ("hpf=90");
    p.timerCallback();
    EXPECT_TRUE (p.stageStash.empty());
    EXPECT_EQ (p.specText, "hpf=90");
}

TEST_F (VocalPage, CompressorSwitchWritesTheCLocale)
{
    auto& p = build ("c1=-20:3:2.5:120:3;c2=4");
    {
        const CommaLocale comma;
        p.toggleStage (0);
        if (! comma.switched)
            GTEST_SKIP() << "no comma locale installed";
    }
    EXPECT_EQ (spec ("c1"), "-20:1:2.5:120:0");
    EXPECT_FALSE (p.isStageOn (0));
}

//==================================================================================================
// Spec loop and timer

TEST_F (VocalPage, AKnobRewritesOneKeyAndTheTickHandsItOver)
{
    auto& p = build ("hpf=100;c1=-20:3:10:120:3;odd;x=1");
    turn (knob (0), -24.0);
    EXPECT_EQ (p.specText, "hpf=100;c1=-24:3:10:120:3;odd;x=1");
    EXPECT_TRUE (p.specDirty);
    EXPECT_EQ (processor.getVocalChainText(), "hpf=100;c1=-20:3:10:120:3;odd;x=1");
    p.timerCallback();
    EXPECT_FALSE (p.specDirty);
    EXPECT_EQ (processor.getVocalChainText(), p.specText);
    EXPECT_FLOAT_EQ (torvelin::vox::parseSpec (processor.getVocalChainText()).c1[0], -24.0f);

    // Inside one rounding step of the written number nothing changes.
    auto& repaints = torvelin::test::countRepaints (p);
    repaints.whole = 0;
    turn (knob (0), -24.00001);
    EXPECT_FALSE (p.specDirty);
    EXPECT_EQ (repaints.whole, 0);
}

TEST_F (VocalPage, ADraggedKnobKeepsItsValueWhileTheOthersFollow)
{
    auto& p = build ("c1=-20:3:10:120:3");
    p.isBeingDragged = [&] (const juce::Component& c) { return &c == &knob (0); };
    turn (knob (0), -30.0);
    p.timerCallback();
    processor.setVocalChain ("c1=-10:5:10:120:3");
    p.timerCallback();
    EXPECT_EQ (p.specText, "c1=-10:5:10:120:3");
    EXPECT_DOUBLE_EQ (knob (0).getValue(), -30.0);
    EXPECT_DOUBLE_EQ (knob (1).getValue(), 5.0);
}

TEST_F (VocalPage, ASpecSetElsewhereIsAdoptedUnlessAnEditIsPending)
{
    auto& p = build ("hpf=100");
    processor.setVocalChain ("tape=300:0.3:0.2;room=0.4:0.2");
    EXPECT_FALSE (p.tapeDelay);
    p.timerCallback();
    EXPECT_EQ (p.specText, "tape=300:0.3:0.2;room=0.4:0.2");
    EXPECT_TRUE (p.tapeDelay);
    EXPECT_TRUE (p.roomReverb);
    EXPECT_FALSE (p.specDirty);
    EXPECT_NEAR (knob (7).getValue(), 260.0 / 760.0, 1e-6);

    turn (knob (0), -30.0);
    processor.setVocalChain ("hpf=200");
    p.timerCallback();
    EXPECT_EQ (processor.getVocalChainText(), p.specText);
    EXPECT_TRUE (p.specText.contains ("c1=-30:"));
}

TEST_F (VocalPage, DestructionHandsOverTheLastEditAndStopsListening)
{
    auto& p = build ("hpf=100");
    turn (knob (0), -24.0);
    p.startOrFinishDetection();
    ASSERT_TRUE (tuner().meter.enabled.load());
    page.reset();
    EXPECT_EQ (VocalView::getSpecValue (processor.getVocalChainText(), "c1"), "-24:3:10:120:3");
    EXPECT_FALSE (tuner().meter.enabled.load());
}

TEST_F (VocalPage, AHiddenPageDoesNothingAtATick)
{
    auto& p = build ("hpf=100");
    turn (knob (0), -24.0);
    p.setVisible (false);
    tuner().meter.total = 9.0f;
    p.timerCallback();
    EXPECT_TRUE (p.specDirty);
    EXPECT_EQ (processor.getVocalChainText(), "hpf=100");
    EXPECT_EQ (p.grCount, 0);
}

TEST_F (VocalPage, GainReductionRing)
{
    auto& p = build();
    for (int i = 0; i < 50; ++i)
    {
        processor.vocalChain.gainReduction = (float) -i;
        p.timerCallback();
    }
    EXPECT_EQ (p.grCount, 50);
    EXPECT_FLOAT_EQ (p.grHistory[49 % 48], -49.0f);
    EXPECT_FLOAT_EQ (p.grHistory[48 % 48], -48.0f);
    EXPECT_FLOAT_EQ (p.grHistory[2], -2.0f);
}

TEST_F (VocalPage, PitchCentreFollowsTheMedianOfTheNewestVoicedFrames)
{
    auto& p = build();
    auto& t = tuner();
    auto write = [&] (int count, float value, int voiced) {
        for (int i = 0; i < count; ++i)
            t.displayOutput[(size_t) (i % 1024)] = i >= count - voiced ? value : -1.0f;
        t.displayCount = (uint32_t) count;
    };
    write (500, 70.0f, 20);
    p.timerCallback();
    EXPECT_FLOAT_EQ (p.pitchCentre, 64.0f);
    EXPECT_EQ (p.lastPitchCount, 500.0);
    EXPECT_EQ (p.lastPitchTime, now);

    write (500, 70.0f, 21);
    p.timerCallback();
    EXPECT_NEAR (p.pitchCentre, 64.36f, 1e-4);

    write (1500, 90.0f, 400);
    p.timerCallback();
    EXPECT_FLOAT_EQ (p.pitchCentre, 90.0f);

    // Frames older than the newest 400 do not count.
    write (1500, 50.0f, 401);
    for (int i = 0; i < 1500; ++i)
        if (i >= 1500 - 400)
            t.displayOutput[(size_t) (i % 1024)] = -1.0f;
    p.timerCallback();
    EXPECT_FLOAT_EQ (p.pitchCentre, 90.0f);
}

TEST_F (VocalPage, TheFirstStopAfterPlayingHoldsTheView)
{
    auto& p = build();
    auto& t = tuner();
    for (int i = 0; i < 1024; ++i)
    {
        t.displayPitch[(size_t) i] = (float) i;
        t.displayOutput[(size_t) i] = (float) i + 0.5f;
    }
    t.displayCount = 1500;

    processor.hostPlaying = false;
    p.timerCallback();
    p.timerCallback();
    EXPECT_FALSE (p.paused); // stopped before it ever played

    processor.hostPlaying = true;
    p.timerCallback();
    processor.hostPlaying = false;
    p.timerCallback();
    ASSERT_TRUE (p.paused);
    ASSERT_EQ (p.frozenSung.size(), 640u);
    ASSERT_EQ (p.frozenTuned.size(), 640u);
    EXPECT_FLOAT_EQ (p.frozenSung[0], (float) ((1500 - 640) % 1024));
    EXPECT_FLOAT_EQ (p.frozenSung[639], (float) (1499 % 1024));
    EXPECT_FLOAT_EQ (p.frozenTuned[639], (float) (1499 % 1024) + 0.5f);

    processor.hostPlaying = true;
    p.timerCallback();
    EXPECT_FALSE (p.paused);

    // Fewer frames than the view holds: the older part stays unvoiced.
    build();
    t.displayCount = 100;
    processor.hostPlaying = true;
    page->timerCallback();
    processor.hostPlaying = false;
    page->timerCallback();
    EXPECT_FLOAT_EQ (page->frozenSung[539], -1.0f);
    EXPECT_FLOAT_EQ (page->frozenSung[540], 0.0f);
}

//==================================================================================================
// Key detection

namespace
{
    void setWeights (torvelin::vox::PitchClassMeter& meter, const std::array<double, 12>& profile, int tonic, float total)
    {
        for (int j = 0; j < 12; ++j)
            meter.weights[(size_t) j] = (float) profile[(size_t) (((j - tonic) % 12 + 12) % 12)];
        meter.total = total;
    }
}

TEST_F (VocalPage, DetectFindsTheKeyAndWritesIt)
{
    auto& p = build ("hpf=100");
    auto& meter = tuner().meter;
    p.startOrFinishDetection();
    EXPECT_TRUE (meter.resetRequest.load());
    EXPECT_TRUE (meter.enabled.load());
    EXPECT_EQ (p.detectState, 1);
    EXPECT_EQ (p.detectTime, now);

    meter.resetRequest = false; // the chain's next analysis served the reset
    setWeights (meter, torvelin::KeyFeed::majorProfile, 2, 7.9f);
    p.timerCallback();
    EXPECT_EQ (p.detectState, 1);
    meter.total = 8.0f;
    now += 1.0;
    p.timerCallback();
    EXPECT_EQ (p.detectState, 2);
    EXPECT_EQ (p.detectResult, "D MAJ");
    EXPECT_FALSE (meter.enabled.load());
    EXPECT_EQ (spec ("key"), "2");
    EXPECT_EQ (spec ("scale"), "0");
    EXPECT_TRUE (p.specDirty);

    now += 6.0;
    p.timerCallback();
    EXPECT_EQ (p.detectState, 2);
    now += 0.1;
    p.timerCallback();
    EXPECT_EQ (p.detectState, 0);

    // A minor key, finished at once by a second press.
    p.startOrFinishDetection();
    meter.resetRequest = false;
    setWeights (meter, torvelin::KeyFeed::minorProfile, 9, 3.0f);
    p.startOrFinishDetection();
    EXPECT_EQ (p.detectResult, "A MIN");
    EXPECT_EQ (spec ("key"), "9");
    EXPECT_EQ (spec ("scale"), "1");
}

TEST_F (VocalPage, DetectWithTooLittleSingingSaysNoVocal)
{
    auto& p = build ("hpf=100");
    auto& meter = tuner().meter;
    struct Case { float total; bool weights; const char* result; };
    const Case cases[] = { { 0.5f, true, "NO VOCAL" }, { 3.0f, false, "NO VOCAL" }, { 3.0f, true, "C MAJ" } };
    for (const auto& c : cases)
    {
        p.startOrFinishDetection();
        meter.resetRequest = false;
        for (auto& w : meter.weights)
            w = c.weights ? 1.0f : 0.0f; // equal weights: every key scores 0, C major is scanned first
        meter.total = c.total;
        p.startOrFinishDetection();
        EXPECT_EQ (p.detectResult, c.result) << c.total;
    }
    EXPECT_EQ (spec ("key"), "0");
}

TEST_F (VocalPage, DetectIgnoresTheWeightsOfAnEarlierTake)
{
    auto& p = build ("hpf=100");
    auto& meter = tuner().meter;
    setWeights (meter, torvelin::KeyFeed::majorProfile, 2, 8.0f);
    p.startOrFinishDetection(); // no audio runs, so the chain never serves the reset
    p.timerCallback();
    EXPECT_EQ (p.detectState, 1);
    p.startOrFinishDetection();
    EXPECT_EQ (p.detectResult, "NO VOCAL");
    EXPECT_EQ (spec ("key"), "");
}

TEST_F (VocalPage, DetectHearsASungNote)
{
    torvelin::test::VocalHost host;
    host.start();
    VocalView view (*host.processor);
    view.setVisible (true);
    view.startOrFinishDetection();
    // Nine seconds of a sung A.
    for (int block = 0; block < 9 * 48000 / 512 && view.detectState == 1; ++block)
    {
        host.sing();
        if (block % 3 == 0)
            view.timerCallback();
    }
    ASSERT_EQ (view.detectState, 2);
    EXPECT_EQ (view.detectResult, "A MAJ");
    EXPECT_EQ (VocalView::getSpecValue (view.specText, "key"), "9");
}

//==================================================================================================
// Layout

TEST_F (VocalPage, LaysOutTheEditorsPage)
{
    auto& p = build();
    using R = juce::Rectangle<int>;
    struct Area { const char* name; const R& actual; R expected; };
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
    ASSERT_EQ (p.groupTabs.size(), 1u);
    EXPECT_EQ (p.groupTabs[0], R (150, 8, 116, 42));
}
