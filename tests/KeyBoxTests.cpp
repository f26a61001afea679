// The key box: its layout, what it draws, transposing with -, + and the double-click, and the
// PICK KEY menu.
#include "support/ImageProbe.h"
#include "support/NativeWindow.h"
#include "support/PaintRig.h"
#include "support/ScopedDataFolder.h"

#include "editor/theme/SketchKit.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "panels/KeyBox.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"

#include <gtest/gtest.h>

using namespace torvelin;
using namespace torvelin::test;

namespace
{
    // Fixture holding one processor and one box built on it, at the size the pixel coordinates
    // below assume. The tests reach into the box's fields and methods directly, so key, transpose
    // and theme are set by hand, without playing audio through the processor.
    class KeyBoxTest : public ::testing::Test
    {
    protected:
        // The order of these three matters: members are destroyed in reverse, so the box goes
        // before the processor it refers to, and the data folder object outlives both.
        ScopedDataFolder data;
        TorvelinProcessor processor;
        KeyBox box { processor };

        KeyBoxTest()
        {
            // The theme is global state, so each test starts from arcade and the destructor puts
            // it back after the tests that switch to retro or sketch.
            setTheme (themeArcade);
            box.setBounds (0, 0, 296, 52);
        }

        ~KeyBoxTest() override { setTheme (themeArcade); }

        int transpose() const { return juce::roundToInt (processor.rawParameter (ParamIds::transpose)->load()); }

        // Sets a key and transpose on both sides: the processor's stored values and the box's own
        // shown copies. Without the copies, a paint or menu built right after could still use the
        // old ones. In the keys used here 12 is C MIN, 9 is A MAJ and -1 means no key heard.
        void show (int key, int t)
        {
            processor.keyFeed.detectedKey.store (key);
            processor.setParameterPlain (ParamIds::transpose, (float) t);
            box.shownKey = key;
            box.shownTranspose = t;
        }

        juce::Image paint (juce::Colour ground = juce::Colours::black)
        {
            // The image size must match the bounds set in the constructor. Painting the entire
            // component brings in the child buttons as well as the box's own drawing.
            return drawnOn (ground, 296, 52, [&] (juce::Graphics& g) { box.paintEntireComponent (g, true); });
        }

        // Plain copy of the menu item fields the tests check, so the list stays valid after the
        // local menu in menuItems() is gone.
        struct Item
        {
            int id;
            juce::String text;
            bool ticked, enabled, header, separator;
        };

        std::vector<Item> menuItems() const
        {
            std::vector<Item> items;
            const auto menu = box.buildKeyMenu();
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& i = it.getItem();
                items.push_back ({ i.itemID, i.text, i.isTicked, i.isEnabled, i.isSectionHeader, i.isSeparator });
            }
            return items;
        }

        // Counts the pixels close to a colour; the area's right and bottom edges are excluded.
        // Text edges are blended with the background, so callers ask for more than a few matches
        // rather than an exact count.
        static int inkNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 10)
        {
            int n = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    n += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
            return n;
        }
    };
}

TEST_F (KeyBoxTest, LayoutAndTooltips)
{
    EXPECT_EQ (box.downButton.getBounds(), juce::Rectangle<int> (88, 28, 28, 18));
    EXPECT_EQ (box.upButton.getBounds(), juce::Rectangle<int> (160, 28, 28, 18));
    EXPECT_EQ (box.pickButton.getBounds(), juce::Rectangle<int> (194, 28, 94, 18));
    EXPECT_EQ (box.downButton.getTooltip(), "Transpose down a semitone");
    EXPECT_EQ (box.upButton.getTooltip(), "Transpose up a semitone");
    EXPECT_EQ (box.pickButton.getTooltip(),
               "Pick the key you want: TORVELIN works out the transpose for you (C MIN loop -> E MIN = +4)");
    // Nothing has been shown yet: -2 differs from the -1 of "no key", and -99 lies outside the -12
    // to 12 transpose range.
    EXPECT_EQ (box.shownKey, -2);
    EXPECT_EQ (box.shownTranspose, -99);
}

TEST_F (KeyBoxTest, MinusAndPlusStepWithinTheRange)
{
    // The cases include both ends of the range, where a further step must leave the value at -12
    // or 12.
    struct Case { int from; bool up; int expected; };
    for (const auto& c : { Case { 0, true, 1 }, Case { 0, false, -1 }, Case { -12, false, -12 }, Case { 12, true, 12 },
                           Case { 11, true, 12 }, Case { -11, false, -12 } })
    {
        processor.setParameterPlain (ParamIds::transpose, (float) c.from);
        (c.up ? box.upButton : box.downButton).triggerClick();
        // triggerClick() only posts a message, so the loop has to run briefly before the new
        // transpose can be read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (transpose(), c.expected) << c.from << (c.up ? " +" : " -");
    }
    // A direct call far past the range is clamped as well: 40 becomes 12.
    box.setTranspose (40);
    EXPECT_EQ (transpose(), 12);
}

TEST_F (KeyBoxTest, DoubleClickOnTheNumberResets)
{
    // The points straddle each edge of the number's area: x 118 to 157 and y 27 to 46 reset, one
    // pixel beyond on any side does not. That keeps the area clear of the minus button, which ends
    // at 116, and the plus button, which starts at 160.
    struct Case { float x, y; bool resets; };
    for (const auto& c : { Case { 118, 27, true }, Case { 157, 46, true }, Case { 140, 35, true }, Case { 117, 35, false },
                           Case { 158, 35, false }, Case { 140, 26, false }, Case { 140, 47, false }, Case { 30, 10, false } })
    {
        processor.setParameterPlain (ParamIds::transpose, 5.0f);
        box.mouseDoubleClick (mouseEventAt (box, { c.x, c.y }, { c.x, c.y }));
        EXPECT_EQ (transpose(), c.resets ? 0 : 5) << c.x << "," << c.y;
    }
}

TEST_F (KeyBoxTest, KeyMenuForCMinor)
{
    show (12, 0);
    const auto items = menuItems();
    // One header, twelve minor keys, a separator, a second header and twelve major keys: 1 + 12 +
    // 1 + 1 + 12 = 27.
    ASSERT_EQ (items.size(), 27u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "Loop is in C MIN. Change it to:");
    const char* firstList[] = { "C MIN   (original)", "C# MIN   (+1)", "D MIN   (+2)", "Eb MIN   (+3)", "E MIN   (+4)", "F MIN   (+5)",
                                "F# MIN   (+6)", "G MIN   (-5)", "Ab MIN   (-4)", "A MIN   (-3)", "Bb MIN   (-2)", "B MIN   (-1)" };
    // Each id is 100 plus the transpose, and the shorter way round is taken: G is 7 semitones
    // above C, so it becomes 7 - 12 = -5 and id 95. The ids therefore run from 95 to 106.
    const int firstIds[] = { 100, 101, 102, 103, 104, 105, 106, 95, 96, 97, 98, 99 };
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (items[(size_t) i + 1].text, firstList[i]);
        EXPECT_EQ (items[(size_t) i + 1].id, firstIds[i]);
        EXPECT_EQ (items[(size_t) i + 1].ticked, i == 0) << i;
        EXPECT_TRUE (items[(size_t) i + 1].enabled);
    }
    EXPECT_TRUE (items[13].separator);
    EXPECT_EQ (items[14].text, "Or a major key (same notes as its relative minor):");
    EXPECT_EQ (items[15].text, "C MAJ   (-3)");
    EXPECT_EQ (items[18].text, "Eb MAJ   (original)");
    // Eb MAJ shares its notes with C MIN, so it is ticked along with it at transpose 0.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (items[(size_t) i + 15].ticked, i == 3) << i;

    box.keyMenuChosen (104);
    EXPECT_EQ (transpose(), 4);
    // None of these may change the transpose: 0 is JUCE's result for a menu closed without a
    // choice, -1 is the id of the disabled hint, and 94 and 107 sit just outside the valid ids.
    for (int id : { 0, -1, 94, 107 })
    {
        box.keyMenuChosen (id);
        EXPECT_EQ (transpose(), 4) << id;
    }
    box.keyMenuChosen (95);
    EXPECT_EQ (transpose(), -5);
}

TEST_F (KeyBoxTest, KeyMenuTicksAndWithoutAKey)
{
    // A MAJ raised by 7 lands on E MAJ, which the menu lists as -5. The tick has to match by note,
    // not by the raw number, and its relative C# MIN is ticked too. The major list comes first
    // because the loop is in a major key.
    show (9, 7);
    auto items = menuItems();
    juce::StringArray ticked;
    for (const auto& i : items)
        if (i.ticked)
            ticked.add (i.text);
    EXPECT_EQ (ticked, juce::StringArray ({ "E MAJ   (-5)", "C# MIN   (-5)" }));
    EXPECT_EQ (items[14].text, "Or a minor key (same notes as its relative major):");

    show (-1, 3);
    items = menuItems();
    ASSERT_EQ (items.size(), 2u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "Play your loop first");
    EXPECT_EQ (items[1].id, -1);
    EXPECT_EQ (items[1].text, "TORVELIN needs a few seconds of audio to hear the key");
    EXPECT_FALSE (items[1].enabled);
}

TEST_F (KeyBoxTest, DrawsKeyArrowAndTransposeInTheAccent)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    show (12, 4);
    auto image = paint();
    const auto accent = currentPalette.accent3;
    const auto valueFont = themedFont (15.0f, juce::Font::bold);
    // The text starts at x 41, and the measured width of the key plus arrow tells where the target
    // key begins. The checks before it stop 2 pixels short, so blended edges of the accent text
    // are not counted.
    const int arrowEnd = 41 + (int) std::ceil (valueFont.getStringWidthFloat (juce::String (juce::CharPointer_UTF8 ("C MIN  \xe2\x86\x92  "))));
    EXPECT_GT (inkNear (image, { 41, 5, arrowEnd - 41 - 2, 20 }, currentPalette.text), 10);
    EXPECT_EQ (inkNear (image, { 41, 5, arrowEnd - 41 - 2, 20 }, accent), 0);
    EXPECT_GT (inkNear (image, { arrowEnd, 5, 80, 20 }, accent), 10);
    EXPECT_GT (inkNear (image, box.transposeNumberArea(), accent), 10);

    // With no transpose there is no target key to show, so the accent must vanish from the top row
    // and the number falls back to the normal text colour.
    show (12, 0);
    image = paint();
    EXPECT_EQ (inkNear (image, { 41, 5, 250, 20 }, accent), 0);
    EXPECT_GT (inkNear (image, box.transposeNumberArea(), currentPalette.text), 5);

    show (-1, 4);
    image = paint();
    EXPECT_GT (inkNear (image, { 41, 5, 120, 20 }, currentPalette.mutedText), 10);
    EXPECT_EQ (inkNear (image, { 41, 5, 250, 20 }, currentPalette.text, 4), 0);
}

TEST_F (KeyBoxTest, RetroAndSketchBackgrounds)
{
    setTheme (themeRetro);
    box.applyThemeColours();
    show (12, 0);
    // On a white ground, the dark pixels checked next can only come from the box itself; y 51 is
    // its last row.
    auto image = paint (juce::Colours::white);
    EXPECT_EQ (argbAt (image, 150, 51), 0xff000000u);
    EXPECT_EQ (argbAt (image, 250, 12), 0xff16151eu);

    setTheme (themeSketch);
    box.applyThemeColours();
    image = paint (juce::Colours::white);
    // Redraws the expected frame with the same line arguments, closing the loop through (side + 1)
    // % 4, so the last side runs back to the first corner. Only the top 4 rows and left 5 columns
    // are compared, as the labels and buttons lie further in.
    const auto frame = drawnOn (juce::Colours::white, 296, 52, [] (juce::Graphics& g) {
        const juce::Point<float> c[4] = { { 1, 1 }, { 295, 1 }, { 295, 51 }, { 1, 51 } };
        for (int side = 0; side < 4; ++side)
            drawSketchLine (g, c[side], c[(side + 1) % 4], 1.2f, 0.8f, 5150 + 977 * side, 2);
    });
    EXPECT_TRUE (sameRegion (image, frame, { 0, 0, 296, 4 }));
    EXPECT_TRUE (sameRegion (image, frame, { 0, 0, 5, 52 }));
}

TEST_F (KeyBoxTest, SketchLabelsAreLowerCase)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    setTheme (themeSketch);
    box.applyThemeColours();
    show (12, 0);
    const auto image = paint (juce::Colours::white);
    const auto font = themedFont (11.0f, juce::Font::bold);
    // Width of the ink from its leftmost to its rightmost dark column, both included: columns 12
    // to 60 give 49.
    auto inkWidth = [&] (juce::Rectangle<int> area) {
        int left = 9999, right = -1;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.8f)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }
        return (float) (right - left + 1);
    };
    for (auto [word, area] : { std::pair<const char*, juce::Rectangle<int>> { "transpose", { 10, 28, 77, 18 } },
                               { "key", { 11, 6, 30, 18 } } })
    {
        const float ink = inkWidth (area);
        const juce::String lower (word);
        // The letters are not read. The drawn width only has to lie nearer to the lower-case
        // measurement than to the upper-case one.
        EXPECT_LT (std::abs (ink - font.getStringWidthFloat (lower)), std::abs (ink - font.getStringWidthFloat (lower.toUpperCase())))
            << word << " " << ink;
    }
}

TEST (GuiKeyBox, AReleaseOnTheUpperHalfOpensTheMenu)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    native::ignoreXErrors();
    ScopedDataFolder data;
    TorvelinProcessor processor;
    KeyBox box (processor);
    box.setBounds (100, 100, 296, 52);
    box.addToDesktop (0);
    box.setVisible (true);

    // The menu window is made at once (a test process without focus may see it hidden soon after).
    box.mouseUp (mouseEventAt (box, { 60, 40 }, { 60, 40 }));
    // dismissAllActiveMenus() returns true only if a menu was open, so it serves as both the check
    // and the clean-up. The lower-half release and the one whose two points lie 20 pixels apart
    // must open nothing.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    box.mouseUp (mouseEventAt (box, { 60, 10 }, { 40, 10 }, true));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    box.mouseUp (mouseEventAt (box, { 60, 10 }, { 60, 10 }));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Lets the dismissed menu finish its pending messages while the box still exists.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    box.removeFromDesktop();
}
