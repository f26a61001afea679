/*
 * Tests the mix page in two settings: inside a whole editor, where the MIX button opens and closes
 * it, and as a lone MixPanel built straight on the processor. The tests call timerCallback by hand
 * after setting parameters, so host changes reach the graph without waiting for a real timer. In
 * the other direction, the graph reports selections, messages and the need for a model through
 * callbacks that the page answers at once.
 */
#include "support/OverlayRig.h"
#include "support/PaintRig.h"
#include "support/RepaintCounter.h"

#include "panels/MixPanel.h"
#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

using namespace torvelin;
using torvelin::test::OverlayRig;

using MixPage = OverlayRig;

TEST_F (MixPage, IsAnOpaquePageThatTakesTheClicksWhereTheCubeLies)
{
    auto editor = open();
    auto& e = *editor;
    e.mixButton.onClick();
    ASSERT_NE (e.mixPanel, nullptr);
    auto& page = *e.mixPanel;
    EXPECT_TRUE (page.isOpaque());

    const auto shot = e.content.createComponentSnapshot (e.content.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (shot.getPixelAt (600, 10).getARGB(), currentPalette.background.getARGB());

    // The hit may be a child of the page, since getComponentAt returns the deepest component at
    // that point.
    auto* hit = e.content.getComponentAt (e.cubeView.getBounds().getCentre());
    EXPECT_TRUE (hit == &page || page.isParentOf (hit));

    // On a page of 1080 by 860 this leaves 24 pixel margins: 24 + 1032 = 1056, and the status row
    // ends at 810 + 26 = 836.
    EXPECT_EQ (page.graph.getBounds(), juce::Rectangle<int> (24, 130, 1032, 370));
    EXPECT_EQ (page.closeButton.getBounds(), juce::Rectangle<int> (1016, 32, 36, 36));
    EXPECT_EQ (page.closeButton.getButtonText(), "X");
    EXPECT_EQ (page.statusArea, juce::Rectangle<int> (24, 810, 1032, 26));
    EXPECT_EQ (page.statusText, "Tap a vibe to start, or double-click the EQ graph to add a band");
}

TEST_F (MixPage, XClosesThePageOnceAfterTheMessageLoopAndEndsTheSolo)
{
    auto editor = open();
    auto& e = *editor;
    e.mixButton.onClick();
    ASSERT_NE (e.mixPanel, nullptr);
    processor.soloBand.store (4);

    // X only asks; the editor deletes the page in a later message.
    int closes = 0;
    // The editor's own handler is copied first, because the counting wrapper replaces it and must
    // still call it for the page to go away.
    auto close = e.mixPanel->onClose;
    e.mixPanel->onClose = [&closes, close] { ++closes; close(); };
    e.mixPanel->closeButton.onClick();
    EXPECT_EQ (closes, 1);
    // Deleting the page inside the click would destroy the button while its handler is still
    // running.
    EXPECT_NE (e.mixPanel, nullptr);
    runMessages();
    EXPECT_EQ (e.mixPanel, nullptr);
    EXPECT_EQ (processor.soloBand.load(), -1);
}

TEST_F (MixPage, TheTickRefreshesTheGraphAndDropsASelectionTheHostSwitchedOff)
{
    processor.setParameterPlain ("b1On", 1.0f);
    processor.setParameterPlain ("b1Gain", 6.0f);
    mix::MixPanel page (processor, {});
    page.setSize (1080, 860);
    page.timerCallback();
    EXPECT_EQ (page.graph.settings.bands[0].gainDb, 6.0f);

    page.graph.setSelectedBand (0);
    EXPECT_EQ (page.selectedBand, 0) << "the page hears the selection";

    // Automation shows within one tick.
    processor.setParameterPlain ("b1Gain", -3.0f);
    page.timerCallback();
    EXPECT_EQ (page.graph.settings.bands[0].gainDb, -3.0f);
    EXPECT_EQ (page.graph.selectedBand, 0);

    // Parameter names count bands from 1 and the arrays from 0, so b1On switches off the selected
    // band 0.
    processor.setParameterPlain ("b1On", 0.0f);
    page.timerCallback();
    EXPECT_EQ (page.graph.selectedBand, -1);
    EXPECT_EQ (page.selectedBand, -1);
}

TEST_F (MixPage, TheGraphsCallbacksPickAModelAndShowMessages)
{
    mix::MixPanel page (processor, {});
    page.setSize (1080, 860);
    ASSERT_TRUE (page.graph.onNeedsModel);
    page.graph.onNeedsModel();
    EXPECT_EQ (processor.rawParameter (ParamIds::eqType)->load(), 1.0f) << "TUBE";

    // Adding a band with the model OFF goes the same way.
    processor.setParameterPlain (ParamIds::eqType, 0.0f);
    page.timerCallback();
    page.graph.addBand (1000.0f, 0.0f);
    EXPECT_EQ (processor.rawParameter (ParamIds::eqType)->load(), 1.0f);

    page.graph.onMessage ("All 24 bands are in use: double-click one to remove it");
    EXPECT_EQ (page.statusText, "All 24 bands are in use: double-click one to remove it");
    const auto shot = test::paintAlone (page);
    // Runs after the first shot, as it clears the text on the same page.
    const auto blank = [&] {
        page.statusText.clear();
        return test::paintAlone (page);
    }();
    EXPECT_FALSE (test::sameRegion (shot, blank, page.statusArea));
}

TEST_F (MixPage, WhileOpenTheEditorTickLeavesTheCubeViewUnpainted)
{
    auto editor = open();
    auto& e = *editor;
    auto& cube = test::countRepaints (e.cubeView);
    for (int i = 0; i < 5; ++i)
        e.timerCallback();
    EXPECT_GT (cube.take(), 0) << "the cube page repaints its view";

    e.mixButton.onClick();
    // Discards the repaints counted while the page opened, so the zero below covers the sixty
    // ticks alone.
    cube.take();
    for (int i = 0; i < 60; ++i)
        e.timerCallback();
    EXPECT_EQ (cube.take(), 0);

    // The same button closes the page again, and one tick must be enough to resume painting.
    e.mixButton.onClick();
    e.timerCallback();
    EXPECT_GT (cube.take(), 0);
}
