/*
 * Works one preset bar through its buttons, menu builders and dialog-result methods, then checks
 * the processor, the files in the data folder, the recorded events and the painted pixels. Dialog
 * and menu results are handed straight to the methods that receive them, so no test waits for a
 * user. Where a test needs a user preset, it writes the file first and rebuilds the bar's list
 * afterwards, since the bar finds presets by name in that list. Likes, settings and the theme live
 * outside the bar, so tests change them there and then refresh or repaint.
 */
#include "PresetBarRig.h"

// The preset bar: its layout and colours, stepping through the list, the name and heart, the
// painted buttons, saving, and the glyphs its fonts lack.

//==============================================================================
TEST_F (PresetBarTest, LayoutAndChildOrderAt440By36)
{
    // The cells run from x = 2 to 380 + 58 = 438, which leaves 2 pixels on the right of a 440 wide
    // bar. Gaps are 4 pixels, but 3 on both sides of the heart, which is also 2 pixels lower at
    // the top and ends 2 pixels higher.
    struct Case { juce::Component* c; juce::Rectangle<int> r; };
    for (const auto& c : { Case { &bar->previousButton, { 2, 2, 26, 32 } }, Case { &bar->nameButton, { 32, 2, 110, 32 } },
                           Case { &bar->heartButton, { 145, 4, 24, 28 } }, Case { &bar->nextButton, { 172, 2, 26, 32 } },
                           Case { &bar->packsButton, { 202, 2, 88, 32 } }, Case { &bar->feedbackButton, { 294, 2, 82, 32 } },
                           Case { &bar->saveButton, { 380, 2, 58, 32 } } })
        EXPECT_EQ (c.c->getBounds(), c.r) << c.c->getName();

    // This is the order in which the children were added, not their order on screen: the next
    // button is second here but fourth from the left.
    const juce::Component* order[] = { &bar->previousButton, &bar->nextButton, &bar->nameButton, &bar->saveButton,
                                        &bar->feedbackButton, &bar->packsButton, &bar->heartButton };
    ASSERT_EQ (bar->getNumChildComponents(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (bar->getChildComponent (i), order[i]) << i;

    // The arrows are not ASCII, so they have to go through fromUTF8; a plain literal would not be
    // read as UTF-8 by juce::String.
    EXPECT_EQ (bar->previousButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x97\x80"));
    EXPECT_EQ (bar->nextButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6"));
    EXPECT_EQ (bar->heartButton.getTooltip(), "Like this preset: saves it to LIKED, then put it in your own folders");
    EXPECT_EQ (bar->feedbackButton.getTooltip(), "Tell us what you think: bugs, ideas, your favourite presets");
    EXPECT_EQ (bar->packsButton.getTooltip(), "New preset packs in the store: try them before you buy");

    // A narrow bar gives its cells what is left and no negative size.
    bar->setBounds (0, 0, 100, 10);
    // The packs button alone takes 88 of these 100 pixels at full size, so the later cells run out
    // of room.
    for (auto* c : order)
        EXPECT_GE (c->getWidth(), 0);
}

TEST_F (PresetBarTest, StepsThroughFactoryThenUserPresetsWithWrapAround)
{
    // One step: the preset shown before it, the user presets on disk, the direction and the name
    // expected after it.
    struct Case
    {
        const char* from;
        std::vector<const char*> users;
        int direction;
        const char* expected;
    };
    // The list is the factory presets followed by the user's. INIT is not in it, so a step forward
    // lands on the first entry and a step back on the last. "zed" is written before "Alpha" and is
    // still expected last. With a user preset also called "Cubie Tape", the factory one counts as
    // current: the step goes from index 0 to "Sune Dust" and does not wrap round from the user's
    // copy.
    const Case cases[] = {
        { "INIT", {}, 1, "Cubie Tape" },
        { "INIT", {}, -1, "House Topline Dry Comp" },
        { "INIT", { "zed", "Alpha" }, -1, "zed" },
        { "House Topline Dry Comp", {}, 1, "Cubie Tape" },
        { "Cubie Tape", {}, -1, "House Topline Dry Comp" },
        { "Cubie Tape", { "Cubie Tape" }, 1, "Sune Dust" },
        { "Cubie Tape", { "Alpha" }, -1, "Alpha" },
        { "Alpha", { "Alpha" }, 1, "Cubie Tape" },
    };
    for (const auto& c : cases)
    {
        // Removes the user presets of the case before; writeUser creates the folder again when it
        // needs it.
        presets().deleteRecursively();
        for (auto* u : c.users)
            writeUser (u);
        processor->setPresetName (c.from);
        bar->rebuildPresetList();
        if (juce::String (c.from) == "Cubie Tape")
        {
            EXPECT_EQ (bar->currentIndex(), 0);
        }
        // Cleared after the set-up, so that the one "preset" event counted below comes from the
        // click.
        events.clear();
        const int counter = processor->changeCounter.load();
        (c.direction > 0 ? bar->nextButton : bar->previousButton).triggerClick();
        // triggerClick posts its click as a message, so nothing has happened until the message
        // loop has run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (processor->getPresetName(), c.expected) << c.from << " " << c.direction;
        EXPECT_EQ (bar->nameButton.getButtonText(), juce::String (c.expected).toUpperCase());
        EXPECT_EQ (processor->changeCounter.load(), counter + 1) << c.from;
        EXPECT_EQ (count ("preset"), 1) << c.from;
    }
}

TEST_F (PresetBarTest, RefreshNameShowsCategoryTooltipAndLike)
{
    writeUser ("Dusty One", "Lo-Fi + Vintage");
    bar->rebuildPresetList();
    processor->setPresetName ("Dusty One");
    bar->refreshName();
    EXPECT_EQ (bar->nameButton.getButtonText(), "DUSTY ONE");
    // The button gets the category in capitals while the tooltip keeps the spelling from the file.
    EXPECT_EQ (bar->nameButton.category, "LO-FI + VINTAGE");
    EXPECT_EQ (bar->nameButton.getTooltip(), "Lo-Fi + Vintage");
    EXPECT_FALSE (bar->likedFlag);

    // Changes the stored likes behind the bar's back; refreshName is what brings the heart up to
    // date.
    toggleLike ("Dusty One");
    bar->refreshName();
    EXPECT_TRUE (bar->likedFlag);

    // A name without a list entry is still shown, but there is no category to go with it, so the
    // tooltip falls back to the general one.
    processor->setPresetName ("Not In The List");
    bar->refreshName();
    EXPECT_EQ (bar->nameButton.getButtonText(), "NOT IN THE LIST");
    EXPECT_TRUE (bar->nameButton.category.isEmpty());
    EXPECT_EQ (bar->nameButton.getTooltip(), "Browse presets");
    EXPECT_FALSE (bar->likedFlag);
}

TEST_F (PresetBarTest, ThemeColoursOfTheTextButtons)
{
    auto colour = [] (juce::Button& b, int id) { return b.findColour (id).getARGB(); };
    // The three buttons have different types; the casts give the list one element type to loop
    // over.
    for (juce::Button* b : { (juce::Button*) &bar->previousButton, (juce::Button*) &bar->nextButton, (juce::Button*) &bar->nameButton })
    {
        // Written out as numbers instead of taken from currentPalette, so a changed palette value
        // makes the test fail.
        EXPECT_EQ (colour (*b, juce::TextButton::buttonColourId), 0xff101016u);
        EXPECT_EQ (colour (*b, juce::TextButton::textColourOffId), 0xffececf1u);
    }
    EXPECT_EQ (colour (bar->saveButton, juce::TextButton::textColourOffId), 0xffe8b84au);
    EXPECT_EQ (colour (bar->feedbackButton, juce::TextButton::textColourOffId), 0xff8a8aa0u);

    setTheme (themeSlate);
    // The colours are stored on the buttons, so they have to be set again after the palette has
    // changed.
    bar->applyThemeColours();
    EXPECT_EQ (colour (bar->saveButton, juce::TextButton::buttonColourId), 0xff4c575eu);
    EXPECT_EQ (colour (bar->saveButton, juce::TextButton::textColourOffId), 0xffffd060u);
}

//==============================================================================
TEST_F (PresetBarTest, HeartPixels)
{
    // An opaque ground, so a pixel nobody painted can be compared with it exactly.
    const juce::Colour ground (0xff202020);
    load ("Cubie Tape");
    bar->likedFlag = true;
    auto liked = drawnOn (ground, 440, 36, [&] (juce::Graphics& g) { bar->paintEntireComponent (g, true); });
    // The middle of the heart's cell: 145 + 12 = 157 across and 4 + 16 = 20 down. It is filled
    // when liked and left bare when not.
    EXPECT_EQ (argbAt (liked, 157, 20), 0xffe3264fu);

    bar->likedFlag = false;
    auto plain = drawnOn (ground, 440, 36, [&] (juce::Graphics& g) { bar->paintEntireComponent (g, true); });
    EXPECT_EQ (argbAt (plain, 157, 20), ground.getARGB());
    int outline = 0;
    // Covers the heart's cell, x 145 to 168 and y 4 to 31. The tolerance of 12 takes in edge
    // pixels that are slightly blended with the ground.
    for (int y = 4; y < 32; ++y)
        for (int x = 145; x < 169; ++x)
            outline += near (plain.getPixelAt (x, y), currentPalette.dimText, 12) ? 1 : 0;
    EXPECT_GT (outline, 10);

    // Painted by itself with the mouse over it, so the same middle is now at (12, 16). At strength
    // 64 of 255 the red part goes from 32 to about 32 + 195 * 64 / 255 = 81.
    auto hot = drawnOn (ground, 24, 28, [&] (juce::Graphics& g) { bar->heartButton.paintButton (g, true, false); });
    EXPECT_TRUE (near (hot.getPixelAt (12, 16), over (ground, juce::Colour (0xffe3264f), 64), 2));
}

TEST_F (PresetBarTest, PacksGlowIconAndSeenStrength)
{
    const juce::Colour ground (juce::Colours::black);
    auto paint = [&] { return drawnOn (ground, 440, 36, [&] (juce::Graphics& g) { bar->paintEntireComponent (g, true); }); };
    // Both pictures must be taken at the same phase, or the animation could change the glow
    // between them.
    ASSERT_EQ (bar->packsButton.phase, 0.0f);

    const auto fresh = paint();
    // Nothing on the bar is called between the two pictures, so the setting has to be looked up
    // while painting.
    setSetting ("packs_seen", "1");
    const auto seen = paint();
    // x = 200 is in the gap between the next button, which ends at 198, and the packs button,
    // which starts at 202. On black, what shows there is the glow alone, and its red value stands
    // for its strength.
    const float strong = (float) fresh.getPixelAt (200, 18).getRed();
    const float weak = (float) seen.getPixelAt (200, 18).getRed();
    ASSERT_GT (strong, 0.0f);
    EXPECT_NEAR (weak / strong, 0.6f, 0.1f);

    // White at 235 over the body, which shows a little higher up.
    const auto body = fresh.getPixelAt (214, 10);
    EXPECT_TRUE (near (fresh.getPixelAt (214, 13), over (body, juce::Colours::white, 235), 3))
        << fresh.getPixelAt (214, 13).toDisplayString (true);
}

TEST_F (PresetBarTest, PacksTickRepaintsTheGlowAroundTheButton)
{
    // JUCE drops repaints of a component that is not visible, so without this there would be
    // nothing to count.
    bar->setVisible (true);
    auto& counter = countRepaints (*bar);
    // Clears what has been counted up to now, so the numbers below belong to the tick.
    counter.take();
    bar->packsButton.timerCallback();
    EXPECT_GT (counter.count, 0);
    // The button covers x 202 to 290; 5 pixels more on either side give 197 to 295, which is 98
    // wide. Repainting the button alone would leave old glow around it.
    EXPECT_TRUE (counter.area.contains (juce::Rectangle<int> (197, 0, 98, 36))) << counter.area.toString();
    EXPECT_NEAR (bar->packsButton.phase, 1.0f / 30.0f, 1e-6f);
}

TEST_F (PresetBarTest, NameButtonInkCategoryDimAndNameMain)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    writeUser ("Dusty One", "Lo-Fi + Vintage");
    bar->rebuildPresetList();
    processor->setPresetName ("Dusty One");
    bar->refreshName();
    const auto image = drawnOn (juce::Colours::black, 440, 36, [&] (juce::Graphics& g) { bar->paintEntireComponent (g, true); });
    // Counts the pixels close to one colour. Text edges blend into the background and mostly fall
    // outside the tolerance, hence the low limits below.
    auto inkOf = [&] (juce::Rectangle<int> r, juce::Colour c) {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += near (image.getPixelAt (x, y), c, 10) ? 1 : 0;
        return n;
    };
    // The category sits in the upper part in the dim colour and the name below it in the main
    // colour. The two zero checks catch text in the wrong row, and text that spills into the 2
    // pixels above or below the button.
    EXPECT_GT (inkOf ({ 38, 5, 98, 12 }, currentPalette.dimText), 5);
    EXPECT_GT (inkOf ({ 38, 16, 98, 16 }, currentPalette.text), 20);
    EXPECT_EQ (inkOf ({ 32, 0, 110, 15 }, currentPalette.text), 0);
    EXPECT_EQ (inkOf ({ 32, 0, 110, 2 }, currentPalette.dimText) + inkOf ({ 32, 34, 110, 2 }, currentPalette.text), 0);
}

TEST_F (PresetBarTest, SketchWritesLowerCase)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    setTheme (themeSketch);
    bar->applyThemeColours();
    // Sets the category directly, since refreshName would turn it into capitals and the two
    // spellings could not be told apart.
    auto categoryPixels = [&] (const juce::String& category) {
        bar->nameButton.category = category;
        return drawn (110, 32, [&] (juce::Graphics& g) { bar->nameButton.paintButton (g, false, false); });
    };
    const auto upper = categoryPixels ("LO-FI + VINTAGE");
    const auto lower = categoryPixels ("lo-fi + vintage");
    // Equal pictures mean that painting changes the case. Only the top 14 rows are compared, where
    // the category is drawn.
    EXPECT_TRUE (sameRegion (upper, lower, { 0, 0, 110, 14 }));

    // "packs": the white label is as wide as the lower-case word.
    const auto packs = drawn (88, 32, [&] (juce::Graphics& g) { bar->packsButton.paintButton (g, false, false); });
    // Starting values outside the picture: the first white pixel replaces both. If none is found,
    // right stays below left and the ASSERT_GT stops the test.
    int left = 999, right = -1;
    // x starts at 30 to keep the white icon at the left of the button out of the measurement.
    for (int y = 0; y < 32; ++y)
        for (int x = 30; x < 88; ++x)
        {
            const auto c = packs.getPixelAt (x, y);
            if (c.getRed() > 248 && c.getGreen() > 248 && c.getBlue() > 248)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
            }
        }
    const auto font = torvelin::themedFont (15.0f, juce::Font::bold);
    const float lowerWidth = font.getStringWidthFloat ("packs"), upperWidth = font.getStringWidthFloat ("PACKS");
    ASSERT_GT (right, left);
    const float inkWidth = (float) (right - left + 1);
    // The inked width is never quite the width the font reports, so the test asks which of the two
    // words it is nearer to.
    EXPECT_LT (std::abs (inkWidth - lowerWidth), std::abs (inkWidth - upperWidth)) << inkWidth;
}

//==============================================================================
TEST_F (PresetBarTest, SaveDialogResults)
{
    // The dialog offers a default name until a preset is loaded, and the current preset's name
    // after that.
    EXPECT_EQ (bar->saveDialogInitialName(), "My Preset");
    load ("Cubie Tape");
    EXPECT_EQ (bar->saveDialogInitialName(), "Cubie Tape");

    // Outer spaces are trimmed. The file name loses the characters /, : and ?, giving "AB test",
    // while the preset inside keeps "A/B: test?" in full.
    bar->saveDialogClosed (1, "  A/B: test?  ");
    const auto file = presets().getChildFile ("AB test.torvelin");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (readPresetFile (file)->name, "A/B: test?");
    EXPECT_EQ (processor->getPresetName(), "A/B: test?");
    EXPECT_EQ (bar->nameButton.getButtonText(), "A/B: TEST?");
    EXPECT_EQ (bar->nameButton.category, "MY PRESETS");
    // User presets come after the factory ones, so a saved preset is found far down the list.
    EXPECT_GE (bar->currentIndex(), 2800);

    // Blank text with OK, a real name with Cancel, and empty text with OK: each must leave the
    // files and the name alone, and without a notice.
    for (auto [result, text] : { std::pair<int, const char*> { 1, "   " }, { 0, "Cancelled" }, { 1, "" } })
    {
        bar->saveDialogClosed (result, text);
        EXPECT_EQ (processor->getPresetName(), "A/B: test?");
    }
    EXPECT_EQ (loadUserPresets().size(), 1u);
    EXPECT_TRUE (notices.isEmpty());

    // A name no file may have: nothing written, nothing changed, and the user hears of it.
    bar->saveDialogClosed (1, "CON");
    // CON is a reserved device name on Windows; the refusal is expected on other systems too.
    EXPECT_EQ (loadUserPresets().size(), 1u);
    EXPECT_EQ (processor->getPresetName(), "A/B: test?");
    ASSERT_EQ (notices.size(), 1);
    EXPECT_EQ (notices[0], "NOT SAVED|TORVELIN couldn't write that preset. Try another name.");
}

TEST_F (PresetBarTest, NewFolderAndToggleFolder)
{
    load ("Cubie Tape");
    EXPECT_EQ (bar->newFolderMessage(), "Name your folder (808s, dark loops, client mixes...). \"CUBIE TAPE\" goes in first. It "
                                        "shows up as its own folder in the preset menu. Add more with the heart.");
    // The name is trimmed and put in capitals, and the copy takes the folder's name as its
    // category.
    bar->newFolderDialogClosed (1, "  chill  ");
    const auto copy = presetFoldersRoot().getChildFile ("CHILL").getChildFile ("Cubie Tape.torvelin");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (readPresetFile (copy)->category, "CHILL");
    EXPECT_EQ (count ("click", "NEW FOLDER"), 1);
    // The copy has the same name as the factory preset, which must stay the current one.
    EXPECT_EQ (bar->currentIndex(), 0);

    // 40 letters are cut to 32.
    bar->newFolderDialogClosed (1, juce::String::repeatedString ("x", 40));
    EXPECT_TRUE (presetFoldersRoot().getChildFile (juce::String::repeatedString ("X", 32)).isDirectory());
    bar->newFolderDialogClosed (1, "   ");
    bar->newFolderDialogClosed (0, "cancelled");
    EXPECT_FALSE (presetFoldersRoot().getChildFile ("CANCELLED").exists());
    EXPECT_EQ (count ("click", "NEW FOLDER"), 2);

    // Twice: written, then gone again.
    const auto handMade = presetFoldersRoot().getChildFile ("chill mix");
    // A folder the user made by hand keeps its own spelling, and so does the category written into
    // it.
    ASSERT_TRUE (handMade.createDirectory());
    events.clear();
    bar->toggleFolder (handMade);
    const auto inHandMade = handMade.getChildFile ("Cubie Tape.torvelin");
    EXPECT_TRUE (inHandMade.existsAsFile());
    EXPECT_EQ (readPresetFile (inHandMade)->category, "chill mix");
    juce::Array<juce::File> folders;
    // The call also fills folders, in the order of the menu. The menu itself is gone after this
    // line, so only the copied text and flags of the items may be used.
    const auto folderItems = itemsOf (bar->buildFolderMenu (folders));
    const auto* ticked = findItem (folderItems, "chill mix");
    ASSERT_NE (ticked, nullptr);
    EXPECT_TRUE (ticked->ticked);
    bar->toggleFolder (handMade);
    EXPECT_FALSE (inHandMade.exists());
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].second, "FOLDER ADD");
    EXPECT_EQ (events[1].second, "FOLDER REMOVE");

    // By index, as listed now.
    bar->toggleFolder (folders.indexOf (handMade));
    EXPECT_TRUE (inHandMade.existsAsFile());
    bar->toggleFolder (99);

    // INIT is not a preset that can be filed: neither call may write a copy, make a folder or
    // record an event.
    processor->setPresetName ("INIT");
    events.clear();
    bar->toggleFolder (handMade);
    bar->newFolderDialogClosed (1, "init folder");
    EXPECT_TRUE (events.empty());
    EXPECT_FALSE (presetFoldersRoot().getChildFile ("INIT FOLDER").exists());
}

TEST_F (PresetBarTest, AFolderCopyOfAPackPresetKeepsItsPack)
{
    writeUser ("Pack One", "SOME PACK", 0, 4, "PACKS/SOME PACK");
    bar->rebuildPresetList();
    // The processor gets a name and nothing else, so pack 4 has to come from the list entry with
    // that name. The folder copy must carry it on.
    processor->setPresetName ("Pack One");
    EXPECT_EQ (bar->captureForFolder().pack, 4);
    bar->newFolderDialogClosed (1, "mine");
    EXPECT_EQ (readPresetFile (presetFoldersRoot().getChildFile ("MINE").getChildFile ("Pack One.torvelin"))->pack, 4);
}

//==============================================================================
TEST_F (PresetBarTest, LikePopUp)
{
    // No preset has been loaded yet, so there is nothing to like: no file entry, no event, and
    // setLiked reports false.
    bar->likeClicked();
    EXPECT_TRUE (readLikes().isEmpty());
    EXPECT_TRUE (events.empty());
    EXPECT_FALSE (bar->setLiked (true));

    load ("Cubie Tape");
    ASSERT_TRUE (bar->setLiked (true));
    EXPECT_TRUE (isLiked ("Cubie Tape"));
    EXPECT_TRUE (bar->likedFlag);
    EXPECT_EQ (count ("click", "LIKE"), 1);

    juce::Array<juce::File> folders;
    auto items = itemsOf (bar->buildLikeMenu (folders));
    // Without folders there are two headers, Unlike, a separator and the entry 100999.
    ASSERT_EQ (items.size(), 5u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, juce::String::fromUTF8 ("\xe2\x99\xa5 SAVED TO LIKED"));
    EXPECT_EQ (items[1].id, 102000);
    EXPECT_EQ (items[1].text, "Unlike");
    EXPECT_TRUE (items[2].separator);
    EXPECT_EQ (items[3].text, "ALSO PUT IT IN A FOLDER");
    EXPECT_EQ (items[4].id, 100999);

    const auto chill = presetFoldersRoot().getChildFile ("CHILL");
    ASSERT_TRUE (savePresetToFolder (bar->captureForFolder(), chill));
    items = itemsOf (bar->buildLikeMenu (folders));
    // One folder adds its own entry and a separator, 5 + 2 = 7. Folder ids start at 101000, and
    // the tick shows that the preset is already in there.
    ASSERT_EQ (items.size(), 7u);
    EXPECT_EQ (items[4].id, 101000);
    EXPECT_TRUE (items[4].ticked);
    EXPECT_TRUE (items[5].separator);
    EXPECT_EQ (items[6].id, 100999);

    bar->likeMenuChosen (0, folders); // dismissed
    EXPECT_TRUE (isLiked ("Cubie Tape"));
    // 101000 is position 0, CHILL. The preset is in it, so choosing it takes the copy out.
    bar->likeMenuChosen (101000, folders);
    EXPECT_FALSE (chill.getChildFile ("Cubie Tape.torvelin").exists());
    // Position 1 in a list of one folder: must do nothing.
    bar->likeMenuChosen (101001, folders);

    bar->likeMenuChosen (102000, folders);
    EXPECT_FALSE (isLiked ("Cubie Tape"));
    EXPECT_FALSE (bar->likedFlag);
    EXPECT_EQ (count ("click", "UNLIKE"), 1);
}

//==============================================================================
// The glyphs the theme fonts lack come from the fallback.
class PresetBarGlyphs : public OverlayRig
{
};

TEST_F (PresetBarGlyphs, ArrowsAndHeartHaveInkInThePictureFontThemes)
{
    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    auto e = open();
    auto& bar = *e->presetBar;
    for (int theme : { (int) themeVector, (int) themeRetro, (int) themeSketch })
    {
        setTheme (theme);
        // The theme alone is not enough here; the editor has to pass it on to its buttons before
        // they are painted.
        e->applyTheme();
        for (auto* b : { &bar.previousButton, &bar.nextButton })
        {
            // The button is painted with and without its text. Frame and background are the same
            // in both, so the differing pixels are the glyph; a glyph missing from both fonts and
            // drawn as nothing would give 0.
            const auto text = b->getButtonText();
            const auto with = paintAlone (*b);
            b->setButtonText ({});
            const auto without = paintAlone (*b);
            b->setButtonText (text);
            int differing = 0;
            for (int y = 0; y < with.getHeight(); ++y)
                for (int x = 0; x < with.getWidth(); ++x)
                    differing += with.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
            EXPECT_GT (differing, 15) << theme << " " << text;
        }
        // The heart is not compared with an empty version; its inked pixels are counted directly.
        EXPECT_GT (inkedPixels (paintAlone (bar.heartButton)), 15) << theme;
    }
}
