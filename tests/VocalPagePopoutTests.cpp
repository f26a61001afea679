/*
 * Opens the page's three kinds of pop-out (EQ, doubling and layers) and checks their knobs, layout
 * and two-way link with the spec. The page must first sit in a parent, because the box is shown
 * there; Shown supplies that parent and closes the boxes again. Turning a knob rewrites its own
 * entry in the page's spec, while the panel may outlive both the band it edits and the page
 * itself.
 */
#include "VocalPageSpecs.h"

//==================================================================================================
// Pop-outs

namespace
{
    // Holds the parent and the panel opened last. The parent does not own the page, which belongs
    // to the fixture, and panel is not cleared when its box is closed.
    struct Shown
    {
        juce::Component parent;
        VocalView::PopoutPanel* panel = nullptr;

        // Closing here lets the boxes go while their parent still exists.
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
            // Leaving the modal state is completed through the message queue, so messages have to
            // run until no box is left among the children.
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
    // The width is 82 a column for up to five columns, but at least 300; the height is 130 for one
    // row and 230 for two. Band entries starting with 0 get no knob, and of the twelve bands in
    // the fourth case nine are shown beside the low cut, ten knobs in all.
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
        // Knob 5 starts the second row: column 0, row 1, so x is 0 and y is 100 + 28 = 128.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ (shown.panel->knobs[i]->getBounds(), juce::Rectangle<int> ((i % cols) * 82, (i / cols) * 100 + 28, 80, 96)) << i;
        const auto& pal = torvelin::currentPalette;
        EXPECT_EQ (shown.panel->colour, c.kind == 0 ? pal.accent3 : c.kind == 1 ? pal.accent2 : pal.accent4);
        shown.closeAll();
        // The page is taken out of this parent after the boxes have closed, before the next round
        // builds another page.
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
    // This is the skew that puts the middle of the knob's travel 90 above the minimum of a range
    // 380 wide.
    EXPECT_NEAR (lowCut.getSkewFactor(), std::log (0.5) / std::log (90.0 / 380.0), 1e-9);
    EXPECT_DOUBLE_EQ (lowCut.getDoubleClickReturnValue(), 100.0);
    // A double click returns each band to the gain it had when the pop-out was opened, 3 and -2.
    EXPECT_DOUBLE_EQ (eq->knobs[1]->getDoubleClickReturnValue(), 3.0);
    EXPECT_DOUBLE_EQ (eq->knobs[2]->getDoubleClickReturnValue(), -2.0);
    EXPECT_EQ (eq->knobs[1]->shownText(), "+3.0 dB");
    EXPECT_EQ (eq->knobs[2]->shownText(), "-2.0 dB");

    // The third field of the second band changes; its type and frequency and the whole first band
    // stay as written.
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
    // From here p dangles. The page hands its text to the processor as it goes, so the text to
    // compare with is read after the reset.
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

    // The pitch snaps to a whole semitone, 7.2 to 7. It is written even at level 0, and layer 2 is
    // left out while it is at its defaults.
    turn (*layers->knobs[0], 7.2);
    EXPECT_EQ (spec ("layers"), "7:0");
    turn (*layers->knobs[1], 0.5);
    EXPECT_EQ (spec ("layers"), "7:0.5");
    // Raising the second layer's level brings its pitch of -12 into the text with it.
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
    // The page has not been put into a parent here, so popout returns null and opens no box.
    EXPECT_EQ (p.popout (1, p.shapeButtons[1]), nullptr);
    EXPECT_EQ (p.popout (7, p.shapeButtons[1]), nullptr);
}
