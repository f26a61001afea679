/*
 * Checks the band menu of the equaliser graph in three steps: the items it is built with, what
 * each chosen id does to the band, and that a right click really opens it. The first two need no
 * window, since buildBandMenu() returns the menu as data and bandMenuHandler() returns the
 * function that takes the result. An id is a group base plus a value: 100 for the type, 200 for
 * the slope, 300 for the stereo mode. The ids from 400 are actions and those from 500 set the
 * dynamics' speed.
 */
#include "EqGraphRig.h"

//==============================================================================
namespace
{
    struct MenuEntry
    {
        int id;
        bool enabled, ticked;
    };

    // Flattens the menu in display order, so the last entry is the last item that can be chosen.
    std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> out;
        // The true makes the iterator enter submenus too.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            // Separators, section headers and the parents of submenus carry id 0 and cannot be
            // chosen.
            if (item.itemID != 0)
                out.push_back ({ item.itemID, item.isEnabled, item.isTicked });
        }
        return out;
    }

    // Returns null when no entry has the id. The pointer leads into the list, so the list has to
    // outlive it.
    const MenuEntry* find (const std::vector<MenuEntry>& list, int id)
    {
        for (const auto& e : list)
            if (e.id == id)
                return &e;
        return nullptr;
    }
}

TEST_F (EqGraphMenu, IsBuiltForTheBandItOpensOn)
{
    auto band = eqBand (BandType::highShelf, 4000.0f, 4.0f, 1.0f, mix::StereoMode::side);
    band.dynamic = true;
    writeBand (processor, 2, band);
    writeBand (processor, 4, eqBand (BandType::lowCut, 40.0f, 0.0f, 1.0f));
    processor.soloBand.store (2);
    graph->refresh();

    const auto menu = graph->buildBandMenu (2);
    juce::PopupMenu::MenuItemIterator first (menu);
    ASSERT_TRUE (first.next());
    EXPECT_TRUE (first.getItem().isSectionHeader);
    // The title counts from 1, while the band index counts from 0.
    EXPECT_EQ (first.getItem().text, "BAND 3");

    const auto shelf = entries (menu);
    for (int id = 100; id <= 109; ++id)
        EXPECT_EQ (find (shelf, id)->ticked, id == 102) << id;
    // The slope belongs to the cuts, so all its items are disabled for a shelf.
    for (int id = 200; id <= 208; ++id)
        EXPECT_FALSE (find (shelf, id)->enabled) << id;
    for (int id = 300; id <= 304; ++id)
        EXPECT_EQ (find (shelf, id)->ticked, id == 304) << id;
    EXPECT_TRUE (find (shelf, 403)->enabled);
    EXPECT_TRUE (find (shelf, 403)->ticked);
    EXPECT_TRUE (find (shelf, 400)->ticked);
    EXPECT_TRUE (find (shelf, 401)->enabled);
    EXPECT_TRUE (find (shelf, 404)->enabled);
    EXPECT_TRUE (find (shelf, 402)->enabled);
    EXPECT_EQ (shelf.back().id, 402) << "Remove band comes last";

    const auto cut = entries (graph->buildBandMenu (4));
    // The band was written without a slope of its own, so 201 shows the default of 1. The check of
    // 205 below makes sure that the others are enabled and merely not ticked.
    for (int id = 200; id <= 208; ++id)
        EXPECT_EQ (find (cut, id)->enabled && find (cut, id)->ticked, id == 201) << id;
    EXPECT_TRUE (find (cut, 205)->enabled);
    // A cut has no gain, so making it dynamic, setting its gain to zero (401) and inverting its
    // gain (404) are not offered.
    EXPECT_FALSE (find (cut, 403)->enabled);
    EXPECT_FALSE (find (cut, 401)->enabled);
    EXPECT_FALSE (find (cut, 404)->enabled);
    EXPECT_FALSE (find (cut, 400)->ticked);

    struct Speed
    {
        float attack;
        int ticked;
    };
    // The tick follows the attack alone, in ranges around the presets: below 3 is 500, from 3 to
    // below 25 is 501, and from 25 on is 502. The menu is built without a refresh, so it has to
    // read the parameter as it stands.
    for (const auto s : { Speed { 2.9f, 500 }, Speed { 3.0f, 501 }, Speed { 24.9f, 501 }, Speed { 25.0f, 502 } })
    {
        processor.setParameterPlain (ParamIds::eqAtk, s.attack);
        const auto list = entries (graph->buildBandMenu (2));
        for (int id = 500; id <= 502; ++id)
            EXPECT_EQ (find (list, id)->ticked, id == s.ticked) << s.attack << " " << id;
    }
}

TEST_F (EqGraphMenu, ResultsChangeTheBandAndALateResultDoesNothing)
{
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 4.0f, 1.0f));
    graph->refresh();
    graph->setSelectedBand (0);
    // One handler serves all the results below with no refresh between them, so each has to act on
    // the band's current values: 404 turns 4 into -4, and 403 switches on and then off.
    auto handler = graph->bandMenuHandler (0);

    handler (404);
    EXPECT_EQ (bandValue (processor, 0, "Gain"), -4.0f);
    handler (401);
    EXPECT_EQ (bandValue (processor, 0, "Gain"), 0.0f);
    handler (103);
    EXPECT_EQ (bandValue (processor, 0, "Type"), 3.0f);
    handler (205);
    EXPECT_EQ (bandValue (processor, 0, "Slope"), 5.0f);
    handler (303);
    EXPECT_EQ (bandValue (processor, 0, "St"), 3.0f);
    handler (100);
    handler (403);
    EXPECT_EQ (bandValue (processor, 0, "Dyn"), 1.0f);
    handler (403);
    EXPECT_EQ (bandValue (processor, 0, "Dyn"), 0.0f);

    handler (501);
    EXPECT_NEAR (processor.rawParameter (ParamIds::eqAtk)->load(), 10.0f, 0.01f);
    EXPECT_NEAR (processor.rawParameter (ParamIds::eqRel)->load(), 150.0f, 0.01f);
    handler (502);
    EXPECT_NEAR (processor.rawParameter (ParamIds::eqAtk)->load(), 40.0f, 0.01f);
    EXPECT_NEAR (processor.rawParameter (ParamIds::eqRel)->load(), 500.0f, 0.01f);

    handler (400);
    EXPECT_EQ (processor.soloBand.load(), 0);
    handler (400);
    EXPECT_EQ (processor.soloBand.load(), -1);

    HostLog log (processor);
    // A menu closed without a choice reports 0, which must write nothing.
    handler (0);
    EXPECT_TRUE (log.changes.isEmpty());

    // Solos the band first, so that the removal has a solo to end.
    handler (400);
    handler (402);
    EXPECT_EQ (bandValue (processor, 0, "On"), 0.0f);
    EXPECT_EQ (processor.soloBand.load(), -1);
    EXPECT_EQ (graph->selectedBand, -1);

    // Switches the band on again, so that a removal by the late result would be seen. The log is
    // cleared afterwards because this write lands in it.
    processor.setParameterPlain ("b1On", 1.0f);
    graph.reset();
    log.changes.clear();
    handler (402);
    EXPECT_TRUE (log.changes.isEmpty()) << "the graph is gone";
    EXPECT_EQ (bandValue (processor, 0, "On"), 1.0f);
}

TEST (GuiEqGraph, ARightClickOnABandOpensItsMenu)
{
    if (! test::hasMainDisplay())
        GTEST_SKIP() << "no display";
    test::native::ignoreXErrors();

    test::HostHarness host;
    host.prepare();
    auto& processor = *host.processor;
    writeBand (processor, 0, eqBand (BandType::bell, 1000.0f, 0.0f, 1.0f));
    EqGraph graph (processor);
    graph.setSize (1032, 370);
    // The menu opens in a window of its own, so the graph has to be on the desktop for this test.
    graph.addToDesktop (0);
    graph.setVisible (true);
    graph.refresh();

    graph.mouseDown (mouse (graph, { 100.0f, 300.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    graph.mouseDown (mouse (graph, graph.handlePosition (graph.settings.bands[0]), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (graph.selectedBand, 0);
    EXPECT_EQ (graph.dragBand, -1) << "the right button does not drag";
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Lets the messages left by the closed menu run while the graph still exists.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    graph.removeFromDesktop();
}
