/*
 * Writes preset files into a temporary data folder, by saving a preset or byte by byte, then reads
 * the whole folder back and compares the list. The saving tests fix the exact text, the attribute
 * order and the file name. The loading tests fix what the reader does with missing, odd or
 * unreadable content, in which order presets are listed, and that a scan comes to an end. Saving
 * and loading meet only in the files on disk, so a change to the format has to be made on both
 * sides.
 */
#include "support/TempDataFolder.h"

#include "userfiles/PresetFolders.h"
#include "userfiles/UserFileIO.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#if ! defined (_WIN32)
 #include <unistd.h>
#endif

using torvelin::loadUserPresets;
using torvelin::PresetData;
using torvelin::saveUserPreset;

namespace
{
    class UserPresetFile : public torvelin::test::TempDataFolder
    {
    protected:
        std::vector<PresetData> load() { return loadUserPresets(); }

        // Returns a pointer into the list, so the list must outlive it and stay unchanged; callers
        // keep it in a local variable. The comparison is exact and the first match wins, with
        // nullptr if there is none.
        static const PresetData* named (const std::vector<PresetData>& list, const juce::String& name)
        {
            for (const auto& p : list)
                if (p.name == name)
                    return &p;
            return nullptr;
        }
    };

    // The name holds characters that the file name drops, and the category is not the one a saved
    // preset ends up with, so the golden test can show both changes. vox and pack keep their
    // defaults.
    PresetData goldenRecord()
    {
        PresetData p;
        p.name = "A/B: test?";
        p.category = "SOMETHING ELSE";
        p.moves = "0 3 14 7";
        p.intensity = 35.0f;
        p.mix = 100.0f;
        p.fxMode = 2;
        p.seqRun = true;
        p.seqRate = 1;
        p.seq = ". . . . . . . . . . . . . . . .";
        p.rack = "on=1;eq=1;au=0";
        return p;
    }

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
    // As wide as "<TORVELIN_PRESET " with its space (1 + 15 + 1 = 17), so wrapped attributes line
    // up below the first one.
    const std::string indent (17, ' ');
}

TEST_F (UserPresetFile, PresetsFolderIsMadeOnDemand)
{
    // Asking the fixture for the path creates nothing, so this check has to come before
    // userPresetsFolder(), which makes the folder.
    EXPECT_FALSE (presets().exists());
    EXPECT_EQ (torvelin::userPresetsFolder(), presets());
    EXPECT_TRUE (presets().isDirectory());
}

TEST_F (UserPresetFile, GoldenFileOfTheUsersOwnPreset)
{
    ASSERT_TRUE (saveUserPreset (goldenRecord()));

    // The slash, the colon and the question mark are left out of the file name, while the name
    // attribute inside keeps them.
    const auto file = presets().getChildFile ("AB test.torvelin");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = textOf (file);
    EXPECT_EQ (text, declaration
                         + "<TORVELIN_PRESET name=\"A/B: test?\" category=\"MY PRESETS\" moves=\"0 3 14 7\" intensity=\"35.0\"\r\n"
                         + indent + "mix=\"100.0\" fxMode=\"2\" seqRun=\"1\" seqRate=\"1\" seq=\". . . . . . . . . . . . . . . .\"\r\n"
                         + indent + "rack=\"on=1;eq=1;au=0\"/>\r\n");
    // The declaration with its blank line takes 42 bytes and the three lines of the element 92,
    // 102 and 42, each with its CR LF, together 278.
    EXPECT_EQ (text.size(), 278u);

    const auto list = load();
    ASSERT_EQ (list.size(), 1u);
    const auto& p = list[0];
    EXPECT_EQ (p.name, "A/B: test?");
    // The category given was "SOMETHING ELSE"; a saved preset is always filed under "MY PRESETS".
    EXPECT_EQ (p.category, "MY PRESETS");
    EXPECT_EQ (p.moves, "0 3 14 7");
    EXPECT_EQ (p.intensity, 35.0f);
    EXPECT_EQ (p.mix, 100.0f);
    EXPECT_EQ (p.fxMode, 2);
    EXPECT_TRUE (p.seqRun);
    EXPECT_EQ (p.seqRate, 1);
    EXPECT_EQ (p.seq, ". . . . . . . . . . . . . . . .");
    EXPECT_EQ (p.vox, "");
    EXPECT_EQ (p.rack, "on=1;eq=1;au=0");
}

TEST_F (UserPresetFile, WriterOrderAndNumberForms)
{
    PresetData p;
    p.name = "Order";
    p.moves = "1";
    p.intensity = 33.5f;
    p.mix = 80.0f;
    p.fxMode = 7;
    p.vox = "tune=1";
    // Set so that the attribute count below can show that the pack number is not written.
    p.pack = 4;
    ASSERT_TRUE (saveUserPreset (p));

    const auto root = juce::parseXML (presets().getChildFile ("Order.torvelin"));
    ASSERT_NE (root, nullptr);
    const char* const order[] = { "name", "category", "moves", "intensity", "mix", "fxMode", "seqRun", "seqRate", "seq", "vox" };
    // seq is written even though it is empty here, whereas vox and rack appear only when they hold
    // text: the golden file above has a rack and no vox.
    ASSERT_EQ (root->getNumAttributes(), 10) << "no pack in the user's own file, no rack when empty";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (root->getAttributeName (i), order[i]);
    EXPECT_EQ (root->getStringAttribute ("intensity"), "33.5");
    EXPECT_EQ (root->getStringAttribute ("mix"), "80.0");
    EXPECT_EQ (root->getStringAttribute ("seqRun"), "0");
}

TEST_F (UserPresetFile, SavingAgainReplacesTheFile)
{
    auto p = goldenRecord();
    ASSERT_TRUE (saveUserPreset (p));
    p.moves = "5";
    ASSERT_TRUE (saveUserPreset (p));

    const auto list = load();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].moves, "5");
    // The pattern "*" matches any file, not just presets, so a leftover from writing would raise
    // the count to two.
    EXPECT_EQ (presets().findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no temporary file left";
}

// One table of hand-written files and what the reader makes of them.
TEST_F (UserPresetFile, ReaderTable)
{
    struct Case
    {
        const char* file;
        const char* content;
        const char* name;
        const char* category;
        float intensity;
        float mix;
        int fxMode;
        bool seqRun;
        int seqRate;
        int pack;
    };

    // Missing numbers become 35, 100, 0, 1 and 0, and seqRun false. The file name stands in for a
    // missing name but not for an empty one. Categories are trimmed, and a blank one becomes "MY
    // PRESETS". For seqRun, "true", "yes" and " 1" count as true, "2" does not. "12.5dB" reads as
    // 12.5 and "abc" as 0. Values that are not finite as a float give 0, "-1e300" included, since
    // it fits a double but not a float. fxMode is held within 0 to 8, so 12 becomes 8 and -3
    // becomes 0, while 400, seqRate 9 and pack -2 pass unchanged.
    const Case cases[] = {
        { "Warm Pad.torvelin", "<TORVELIN_PRESET/>", "Warm Pad", "MY PRESETS", 35, 100, 0, false, 1, 0 },
        { "blank category.torvelin", "<TORVELIN_PRESET name=\"Blank\" category=\"   \"/>", "Blank", "MY PRESETS", 35, 100, 0, false, 1, 0 },
        { "padded.torvelin", "<TORVELIN_PRESET name=\"Padded\" category=\"  DARK SPACE \"/>", "Padded", "DARK SPACE", 35, 100, 0, false, 1, 0 },
        { "empty name.torvelin", "<TORVELIN_PRESET name=\"\"/>", "", "MY PRESETS", 35, 100, 0, false, 1, 0 },
        { "true.torvelin", "<TORVELIN_PRESET name=\"T\" seqRun=\"true\"/>", "T", "MY PRESETS", 35, 100, 0, true, 1, 0 },
        { "yes.torvelin", "<TORVELIN_PRESET name=\"Y\" seqRun=\"yes\"/>", "Y", "MY PRESETS", 35, 100, 0, true, 1, 0 },
        { "spaced.torvelin", "<TORVELIN_PRESET name=\"S1\" seqRun=\" 1\"/>", "S1", "MY PRESETS", 35, 100, 0, true, 1, 0 },
        { "two.torvelin", "<TORVELIN_PRESET name=\"Two\" seqRun=\"2\"/>", "Two", "MY PRESETS", 35, 100, 0, false, 1, 0 },
        { "abc.torvelin", "<TORVELIN_PRESET name=\"Abc\" intensity=\"abc\" mix=\"12.5dB\"/>", "Abc", "MY PRESETS", 0, 12.5f, 0, false, 1, 0 },
        { "nan.torvelin", "<TORVELIN_PRESET name=\"NaN\" intensity=\"nan\" mix=\"inf\"/>", "NaN", "MY PRESETS", 0, 0, 0, false, 1, 0 },
        { "huge.torvelin", "<TORVELIN_PRESET name=\"Huge\" intensity=\"1e999\" mix=\"-1e300\"/>", "Huge", "MY PRESETS", 0, 0, 0, false, 1, 0 },
        { "loud.torvelin", "<TORVELIN_PRESET name=\"Loud\" intensity=\"400\" seqRate=\"9\" pack=\"-2\"/>", "Loud", "MY PRESETS", 400, 100, 0, false, 9, -2 },
        { "mode12.torvelin", "<TORVELIN_PRESET name=\"M12\" fxMode=\"12\"/>", "M12", "MY PRESETS", 35, 100, 8, false, 1, 0 },
        { "mode-3.torvelin", "<TORVELIN_PRESET name=\"M-3\" fxMode=\" -3\"/>", "M-3", "MY PRESETS", 35, 100, 0, false, 1, 0 },
        { "other root.torvelin", "<SOMETHING name=\"Other Root\" pack=\"12\" fxMode=\"5\"/>", "Other Root", "MY PRESETS", 35, 100, 5, false, 1, 12 },
    };

    for (const auto& c : cases)
        writeBytes (presets().getChildFile (c.file), c.content);
    writeBytes (presets().getChildFile ("broken.torvelin"), "<<TORVELIN_PRESET name=\"Broken\"/>");
    writeBytes (presets().getChildFile ("text.torvelin"), "name=\"Text\"");
    writeBytes (presets().getChildFile ("empty.torvelin"), "");
    // Its content would load; the extension alone keeps it out.
    writeBytes (presets().getChildFile ("not a preset.xml"), "<TORVELIN_PRESET name=\"Xml\"/>");

    const auto list = load();
    // The exact count matters, because the loop below looks up expected names and would not notice
    // an extra entry.
    EXPECT_EQ (list.size(), std::size (cases)) << "unparsable, empty and foreign files are left out";

    for (const auto& c : cases)
    {
        const auto* p = named (list, c.name);
        ASSERT_NE (p, nullptr) << c.file;
        EXPECT_EQ (p->category, c.category) << c.file;
        EXPECT_EQ (p->intensity, c.intensity) << c.file;
        EXPECT_EQ (p->mix, c.mix) << c.file;
        EXPECT_EQ (p->fxMode, c.fxMode) << c.file;
        EXPECT_EQ (p->seqRun, c.seqRun) << c.file;
        EXPECT_EQ (p->seqRate, c.seqRate) << c.file;
        EXPECT_EQ (p->pack, c.pack) << c.file;
        EXPECT_TRUE (std::isfinite (p->intensity) && std::isfinite (p->mix)) << c.file;
    }
}

TEST_F (UserPresetFile, FoldersAndPacksAreListedWithTheirCategoriesSortedByName)
{
    // The files are written in the order b, c, a and in different folders, so the result depends
    // on neither. Sorting ignores case: by plain character codes "Banana" would come before
    // "apple".
    writeBytes (presets().getChildFile ("MY FOLDERS/X/b.torvelin"), "<TORVELIN_PRESET name=\"Banana\" category=\"X\"/>");
    writeBytes (presets().getChildFile ("PACKS/Y/c.torvelin"), "<TORVELIN_PRESET name=\"cherry\" category=\"Y PACK\" pack=\"3\"/>");
    writeBytes (presets().getChildFile ("a.torvelin"), "<TORVELIN_PRESET name=\"apple\"/>");

    const auto list = load();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, "apple");
    EXPECT_EQ (list[1].name, "Banana");
    EXPECT_EQ (list[1].category, "X");
    EXPECT_EQ (list[2].name, "cherry");
    // The folder is called Y, so the category comes from the attribute and not from the path.
    EXPECT_EQ (list[2].category, "Y PACK");
    EXPECT_EQ (list[2].pack, 3);
}

// A file far larger than any preset is skipped unread, and a link that leads back up the tree does
// not make the search go round for ever. The search runs on a thread of its own so that a scan that
// never ends fails the test instead of hanging the suite.
TEST_F (UserPresetFile, ScanEndsAndSkipsHugeFiles)
{
    writeBytes (presets().getChildFile ("kept.torvelin"), "<TORVELIN_PRESET name=\"Kept\"/>");
    writeBytes (presets().getChildFile ("MY FOLDERS/F/deep.torvelin"), "<TORVELIN_PRESET name=\"Deep\"/>");

    std::string huge = "<TORVELIN_PRESET name=\"Huge\" moves=\"";
    // 2 << 20 is 2097152 characters. The file is well-formed XML otherwise, so its absence from
    // the list is due to its size.
    huge.append (2u << 20, '1');
    huge += "\"/>";
    writeBytes (presets().getChildFile ("huge.torvelin"), huge);

   #if ! defined (_WIN32)
    ASSERT_EQ (symlink (presets().getFullPathName().toRawUTF8(), presets().getChildFile ("loop").getFullPathName().toRawUTF8()), 0);
    // Relative to the folder F that holds the link, "../.." is the presets folder again. Both
    // links thus lead to the root of the scan, one directly from the top and one from two levels
    // down.
    ASSERT_EQ (symlink ("../..", presets().getChildFile ("MY FOLDERS/F/up").getFullPathName().toRawUTF8()), 0);
   #endif

    // Shared with the thread, so that the promise stays alive for as long as either side needs it,
    // even after this function has given up waiting.
    auto done = std::make_shared<std::promise<std::vector<PresetData>>>();
    auto result = done->get_future();
    std::thread ([done] { done->set_value (loadUserPresets()); }).detach();

    if (result.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the preset scan did not end";
        // The detached thread would still be scanning, so the process ends here at once, without
        // running destructors that the thread could collide with.
        std::_Exit (1);
    }

    const auto list = result.get();
    // Exactly two: had a link been followed, "Kept" and "Deep" would be listed again under the
    // longer paths.
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].name, "Deep");
    EXPECT_EQ (list[1].name, "Kept");
}

// A preset file may come from a pack: its document type must not make the reader pull in another
// file (a local secret as the preset's name, or a device that never ends).
TEST_F (UserPresetFile, DocumentTypeNeverReadsAnotherFile)
{
    writeBytes (presets().getChildFile ("outside.dtd"), "<!ENTITY secret \"LEAKED\">");
    writeBytes (presets().getChildFile ("pack.torvelin"), "<?xml version=\"1.0\"?>\n<!DOCTYPE TORVELIN_PRESET SYSTEM \"outside.dtd\">\n"
                                                         "<TORVELIN_PRESET name=\"&secret;\" category=\"&secret;\"/>\n");
    // It is left open whether the preset is listed at all; an empty list passes too. What matters
    // is that the text of the entity appears in no name or category.
    for (const auto& p : load())
    {
        EXPECT_FALSE (p.name.contains ("LEAKED"));
        EXPECT_FALSE (p.category.contains ("LEAKED"));
    }
}

// A file that is no UTF-8 (a hand edit in an old editor) is read as Windows-1252, and one that holds
// only a byte-order mark is empty: neither is ever decoded past its end, and the others still list.
TEST_F (UserPresetFile, FilesThatAreNoUtf8AreReadSafely)
{
    writeBytes (presets().getChildFile ("kept.torvelin"), "<TORVELIN_PRESET name=\"Kept\"/>");
    // The byte f0 announces a UTF-8 sequence of four bytes, but the file ends right there. The
    // element is never closed either, so this file is not listed.
    writeBytes (presets().getChildFile ("cut.torvelin"), "<TORVELIN_PRESET name=\"Cut\xf0");
    // The byte e9 followed by a quote is not valid UTF-8. In Windows-1252 it is an e with an acute
    // accent, which is c3 a9 in UTF-8, as expected below.
    writeBytes (presets().getChildFile ("latin.torvelin"), "<TORVELIN_PRESET name=\"Caf\xe9\"/>");
    writeBytes (presets().getChildFile ("mark.torvelin"), "\xef\xbb\xbf");
    writeBytes (presets().getChildFile ("utf8.torvelin"), "<TORVELIN_PRESET name=\"Cr\xc3\xa8me\"/>");

    const auto list = load();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
    EXPECT_EQ (list[1].name, juce::String (juce::CharPointer_UTF8 ("Cr\xc3\xa8me")));
    EXPECT_EQ (list[2].name, "Kept");

    EXPECT_EQ (torvelin::decodeText ("\xef\xbb\xbf", 3), "");
    // The literal is split because a hex escape takes every hex digit that follows, and "ab" would
    // be read as part of it. Three bytes of mark and two of text make the length 5.
    EXPECT_EQ (torvelin::decodeText ("\xef\xbb\xbf" "ab", 5), "ab");
}

TEST_F (UserPresetFile, FileNamesOfPresetNames)
{
    EXPECT_EQ (torvelin::presetFileName ("A/B: test?"), "AB test.torvelin");
    // Dots are kept, so the two of the name and the one of the extension stand side by side. With
    // the extension added, ".." is an ordinary file name and no longer the parent folder.
    EXPECT_EQ (torvelin::presetFileName (".."), "...torvelin");
    EXPECT_EQ (torvelin::presetFileName ("~Dreamy"), "~Dreamy.torvelin");
}
